// sdl_backend.cpp -- the window back end on SDL2: message boxes so far; the
// window, its GL context and its events join it.
#include "platform/sdl/sdl_backend.h"

#include <SDL.h>

#include <cstdlib>

#include "platform/window.h"

namespace {

bool have_display() {
  const char* x = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

bool show_message_box(const char* title, const char* text) {
  // Without a display SDL would fail after a long wait for a connection.
  return have_display() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
}

}  // namespace

void sdl_backend_install() {
  WindowBackend b;
  b.message_box = show_message_box;
  window_backend_set(b);
}

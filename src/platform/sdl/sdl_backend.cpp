// sdl_backend.cpp -- the SDL back end behind the platform's window
// interface: one window for the game, and message boxes.
#include "platform/sdl/sdl_internal.h"

#include <cstdlib>

#include "platform/platform.h"

namespace {

Window* g_window = nullptr;

bool have_display() {
  const char* x = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

bool show_message_box(const char* title, const char* text) {
  // Without a display SDL would fail after a long wait for a connection.
  return have_display() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
}

std::string clipboard_text() {
  char* text = SDL_GetClipboardText();  // never null; "" on failure
  std::string out = text ? text : "";
  SDL_free(text);
  return out;
}

bool open(const char* title, int width, int height, int flags, const GlBufferBits& bits) {
  if (g_window) return true;
  g_window = open_gl_window(title, width, height, flags, bits.alpha, bits.depth, bits.stencil, bits.accumulation);
  return g_window != nullptr;
}

void close() {
  if (!g_window) return;
  close_gl_window(g_window);
  g_window = nullptr;
  // SDL stays up: quitting would close the display connection and unload
  // the GL driver before the leak checker could name its allocations.
}

void request(int width, int height, int flags) { request_video_mode(g_window, width, height, flags); }

int run(int (*body)(void*), void* arg) { return run_window(g_window, body, arg); }

void pump() {
  if (g_window) pump_window_events(g_window);
}

bool begin(FrameSize* size) { return begin_frame(g_window, size); }

bool end() { return g_window && end_frame(g_window); }

void* proc_address(const char* name) { return SDL_GL_GetProcAddress(name); }

}  // namespace

void sdl_backend_install() {
  WindowBackend b;
  b.list_display_modes = list_display_modes;
  b.open = open;
  b.close = close;
  b.request_video_mode = request;
  b.run = run;
  b.pump_events = pump;
  b.begin_frame = begin;
  b.end_frame = end;
  b.gl_proc_address = proc_address;
  b.message_box = show_message_box;
  b.clipboard_text = clipboard_text;
  window_backend_set(b);
  sdl_audio_install();
}

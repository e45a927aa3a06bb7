// window.cpp -- the installed window back end, and message boxes that fall
// back to standard error when no back end can show them.
#include "platform/window.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

WindowBackend g_backend;

}  // namespace

void window_backend_set(const WindowBackend& backend) { g_backend = backend; }
void window_backend_clear() { g_backend = WindowBackend{}; }

void window_pump_events() {
  if (g_backend.pump_events) g_backend.pump_events();
}

bool window_begin_frame(FrameSize* size) { return g_backend.begin_frame && g_backend.begin_frame(size); }

bool window_end_frame() { return g_backend.end_frame && g_backend.end_frame(); }

void message_box(const char* title, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // A scripted clock means a test: never wait for a click there.
  if (g_backend.message_box && !headless_active() && g_backend.message_box(title, text)) return;
  size_t n = strlen(text);
  fprintf(stderr, "%s: %s%s", title, text, n == 0 || text[n - 1] != '\n' ? "\n" : "");
}

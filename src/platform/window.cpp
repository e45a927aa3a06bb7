// window.cpp -- the installed window back end, the display-mode rules that
// every back end shares, and message boxes that fall back to standard error
// when no back end can show them.
#include "platform/window.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

// ---------------------------------------------------------------- display modes

namespace {

// The only depths a mode may have to enter the list; any other reported depth is logged as ignored
// and dropped.
bool depth_usable(int depth) { return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32; }

}  // namespace

// The desktop mode is added first so that it lands at index 0, which choose_fullscreen_mode uses
// as its fallback. The function reads count entries of reported.
std::vector<VideoMode> display_mode_list(const ReportedMode& desktop, const ReportedMode* reported, int count) {
  std::vector<VideoMode> list;
  auto add = [&](const ReportedMode& m, const char* what) {
    bool usable = depth_usable(m.depth);
    log_printf("%s %dx%dx%d@%dhz%s\n", what, m.width, m.height, m.depth, m.refresh, usable ? "" : " (ignored)");
    if (!usable) return;
    // A mode whose width, height and depth match an earlier entry is dropped. For example,
    // 1024x768x32 reported at 60 Hz and again at 75 Hz keeps only one entry.
    for (const VideoMode& v : list)
      if (v.width == m.width && v.height == m.height && v.depth == m.depth) return;
    list.push_back({m.width, m.height, m.depth});
  };
  // If the desktop depth is not usable, the desktop mode is not added, and index 0 becomes the
  // first kept reported mode, or the end entry if none is kept.
  add(desktop, "Registry mode is");
  for (int i = 0; i < count; i++) add(reported[i], "Found mode");
  list.push_back({});
  return list;
}

VideoMode choose_fullscreen_mode(const VideoMode* modes, int w, int h) {
  VideoMode desktop = modes[0];
  // Example: with modes 1920x1080, 1280x720 and 1024x768 and a wanted size of 1000x700, all three
  // fit. Their sums are 3000, 2000 and 1792, so 1024x768 wins. The strict less-than keeps the
  // earlier mode when two sums are equal.
  if (w == 0 || h == 0) return desktop;
  const VideoMode* best = nullptr;
  // The list must end with the all-zero entry. If the list holds only that entry, desktop is also
  // all zero.
  for (const VideoMode* m = modes; m->width || m->height || m->depth; m++) {
    if (m->width < w || m->height < h) continue;
    if (!best || m->width + m->height < best->width + best->height) best = m;
  }
  return best ? *best : desktop;
}

// ---------------------------------------------------------------- back end

namespace {

WindowBackend g_backend;
// Returned when there is no back end or the back end gives null, so callers can always scan up to
// the end entry.
const VideoMode NO_MODES[1] = {};

}  // namespace

void window_backend_set(const WindowBackend& backend) { g_backend = backend; }
void window_backend_clear() { g_backend = WindowBackend{}; }

const VideoMode* window_list_display_modes() {
  const VideoMode* modes = g_backend.list_display_modes ? g_backend.list_display_modes() : nullptr;
  return modes ? modes : NO_MODES;
}

bool window_open(const char* title, int width, int height, int flags, const GlBufferBits& bits) {
  if (!g_backend.open) {
    log_error("No window back end");
    return false;
  }
  return g_backend.open(title, width, height, flags, bits);
}

void window_close() {
  if (g_backend.close) g_backend.close();
}

void window_request_video_mode(int width, int height, int flags) {
  if (g_backend.request_video_mode) g_backend.request_video_mode(width, height, flags);
}

// Without a back end run entry, body runs directly on the calling thread.
int window_run(int (*body)(void* arg), void* arg) { return g_backend.run ? g_backend.run(body, arg) : body(arg); }

void window_pump_events() {
  if (g_backend.pump_events) g_backend.pump_events();
}

// Without begin_frame this returns false, so callers draw nothing and do not call
// window_end_frame.
bool window_begin_frame(FrameSize* size) { return g_backend.begin_frame && g_backend.begin_frame(size); }

bool window_end_frame() { return g_backend.end_frame && g_backend.end_frame(); }

void* window_gl_proc_address(const char* name) {
  return g_backend.gl_proc_address ? g_backend.gl_proc_address(name) : nullptr;
}

std::string window_clipboard_text() { return g_backend.clipboard_text ? g_backend.clipboard_text() : ""; }

void message_box(const char* title, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters plus the terminator.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // A scripted clock means a test: never wait for a click there.
  if (g_backend.message_box && !headless_active() && g_backend.message_box(title, text)) return;
  size_t n = strlen(text);
  // A newline is added only when the text does not already end with one, so empty text still
  // prints one.
  fprintf(stderr, "%s: %s%s", title, text, n == 0 || text[n - 1] != '\n' ? "\n" : "");
}

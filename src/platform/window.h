// window.h -- the window back end as start-up, the main loop and the
// renderer see it: display modes, the one window with its GL context,
// pumping the window system's messages, drawing and presenting a frame, and
// the message box. The game installs the SDL back end (platform/sdl); tests
// and tools install none, so nothing opens, nothing is drawn and boxes go
// to standard error.
#pragma once

#include <string>
#include <vector>

// ---------------------------------------------------------------- display modes

// A display mode; {0, 0, 0} ends a list.
struct VideoMode {
  int width = 0, height = 0;  // pixels
  int depth = 0;              // bits per pixel
};

// A mode as the display reports it, before the list keeps or drops it.
struct ReportedMode {
  int width = 0, height = 0;
  int depth = 0;    // bits per pixel
  int refresh = 0;  // Hz
};

// The display-mode list: the desktop's mode first, then every reported mode
// whose depth is 8, 15, 16, 24 or 32, an entry equal in size and depth to an
// earlier one left out (modes that differ only in refresh rate collapse),
// then the {0, 0, 0} end. Logs one line per mode, kept or ignored.
std::vector<VideoMode> display_mode_list(const ReportedMode& desktop, const ReportedMode* reported, int count);

// The fullscreen mode for a wanted size: among modes (up to the end entry)
// the one with width >= w and height >= h for which width + height - w - h is
// smallest, the first of equals; the desktop's size (modes[0]) when w or h is
// 0 or nothing fits.
VideoMode choose_fullscreen_mode(const VideoMode* modes, int w, int h);

// ---------------------------------------------------------------- the window

// Flags of open: the colour depth in the low 8 bits, plus these.
inline constexpr int WINDOW_NO_WINDOWED = 0x100;  // fullscreen only
inline constexpr int WINDOW_FULLSCREEN = 0x200;

// Bits of the window's own flags.
inline constexpr int WINDOW_MAY_BE_WINDOWED = 0x02;
inline constexpr int WINDOW_THREADED = 0x04;
inline constexpr int WINDOW_IS_FULLSCREEN = 0x08;
inline constexpr int WINDOW_ALWAYS = 0x10;

// The GL buffers asked for besides colour.
struct GlBufferBits {
  int alpha = 0, depth = 16, stencil = 0, accumulation = 0;
};

// The drawable's size for the frame under way, in pixels.
struct FrameSize {
  int width = 0, height = 0;
};

// What a back end supplies. A null entry behaves as if there were no window.
struct WindowBackend {
  // The display-mode list (see display_mode_list); an empty list (only the
  // end entry) when there is no display.
  const VideoMode* (*list_display_modes)() = nullptr;
  // Opens the one window with a current GL context; false after logging why
  // (last_error() then holds the reason).
  bool (*open)(const char* title, int width, int height, int flags, const GlBufferBits& bits) = nullptr;
  // Deletes the GL context and closes the window.
  void (*close)() = nullptr;
  // Asks for fullscreen (flags with WINDOW_FULLSCREEN) or windowed at
  // width x height, 0 x 0 meaning the desktop's size.
  void (*request_video_mode)(int width, int height, int flags) = nullptr;
  // Runs body with the GL context current: on the calling thread, or with
  // the "threaded" option on a game thread while the calling thread keeps
  // the window's messages flowing. Returns body's result.
  int (*run)(int (*body)(void* arg), void* arg) = nullptr;
  // Turns the window system's waiting messages into queued events.
  void (*pump_events)() = nullptr;
  // Starts a frame; false when nothing can be drawn now (no GL context,
  // hidden or minimised, or busy switching modes).
  bool (*begin_frame)(FrameSize* size) = nullptr;
  // Presents the frame that begin_frame started; false when it could not be
  // presented, which ends the main loop.
  bool (*end_frame)() = nullptr;
  // The address of a GL entry point, null when the driver has none (and
  // some drivers return one for any name).
  void* (*gl_proc_address)(const char* name) = nullptr;
  // A modal box with an OK button; false when none could be shown.
  bool (*message_box)(const char* title, const char* text) = nullptr;
  // The clipboard's text; "" when it holds none.
  std::string (*clipboard_text)() = nullptr;
};

// Installs the back end (the game's entry does this before start-up).
void window_backend_set(const WindowBackend& backend);
// Back to no back end (tests).
void window_backend_clear();

// The calls below go to the installed back end.

// Never null: without a back end, the list holds only its end entry.
const VideoMode* window_list_display_modes();
bool window_open(const char* title, int width, int height, int flags, const GlBufferBits& bits);
void window_close();
void window_request_video_mode(int width, int height, int flags);
int window_run(int (*body)(void* arg), void* arg);
// Call once a pass before taking events.
void window_pump_events();
// Call before drawing; draw and call window_end_frame only when it is true.
bool window_begin_frame(FrameSize* size);
bool window_end_frame();
void* window_gl_proc_address(const char* name);
// The clipboard's text ("" without a back end or text).
std::string window_clipboard_text();

// window.h -- the window back end as the main loop and start-up see it:
// pumping the window system's messages, drawing and presenting a frame, and
// the message box. The game installs the SDL back end (platform/sdl); tests
// and tools install none, so nothing is drawn and boxes go to standard error.
#pragma once

// The drawable's size for the frame under way, in pixels.
struct FrameSize {
  int width = 0, height = 0;
};

// What a back end supplies. A null entry behaves as if there were no window.
struct WindowBackend {
  // Turns the window system's waiting messages into queued events.
  void (*pump_events)() = nullptr;
  // Starts a frame; false when nothing can be drawn now (no GL context,
  // hidden, or busy switching modes).
  bool (*begin_frame)(FrameSize* size) = nullptr;
  // Presents the frame that begin_frame started; false when it could not be
  // presented, which ends the main loop.
  bool (*end_frame)() = nullptr;
  // A modal box with an OK button; false when none could be shown.
  bool (*message_box)(const char* title, const char* text) = nullptr;
};

// Installs the back end (the game's entry does this before start-up).
void window_backend_set(const WindowBackend& backend);
// Back to no back end (tests).
void window_backend_clear();

// Call once a pass before taking events.
void window_pump_events();
// Call before drawing; draw and call window_end_frame only when it is true.
bool window_begin_frame(FrameSize* size);
bool window_end_frame();

// sdl_backend.h -- the window back end on SDL2: the one window, its GL
// context, display modes, input events and the "threaded" mode. Only the
// game program (and the drawing tests) link it, so tools, the headless
// tests and the race server never need SDL or a display.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/window.h"

struct SDL_Window;

// Installs the SDL back end as the window back end (platform/window.h),
// driving one window. Call once at the top of main, before start-up.
void sdl_backend_install();
// Installs SDL's audio device as the audio back end (platform/audio.h) and
// sends SDL's log to ours; sdl_backend_install does this.
void sdl_audio_install();

// ---------------------------------------------------------------- the window

// Codes down now, so that losing focus can release them (keys and buttons).
inline constexpr int HELD_CODES = 8192 + 3;

struct Window {
  std::string title;
  int requested_width = 0, requested_height = 0;  // pixels; the desktop's size when 0 was asked
  int depth = 0;                                  // colour bits asked for
  int width = 0, height = 0;                      // drawable size now; under lock
  int fullscreen_width = 0, fullscreen_height = 0;  // the mode in use while fullscreen
  int flags = 0;                                  // WINDOW_MAY_BE_WINDOWED ... WINDOW_ALWAYS
  int option_fullscreen = 0, option_threaded = 0; // the platform options at the first open
  std::atomic<bool> closing{false};
  std::atomic<bool> busy{false};    // switching modes: no frame is drawn
  std::atomic<bool> hidden{false};  // hidden or minimised: no frame is drawn
  std::mutex lock;                  // held from begin_frame to end_frame, and to change size or busy
  SDL_Window* sdl = nullptr;
  void* gl_context = nullptr;       // SDL_GLContext
  std::thread::id owner;            // the thread that opened it: messages, mode switches, closing
  bool held[HELD_CODES] = {};       // by event code; owner thread only
  // A mode switch asked from the game thread, carried out by the owner.
  std::mutex request_lock;
  bool request_pending = false;
  int request_width = 0, request_height = 0, request_flags = 0;
  // The game thread's fatal path asks the owner to close the window.
  std::atomic<bool> close_requested{false};
  std::atomic<bool> torn_down{false};
  // Called on the owner thread while a mode switch holds the window busy (tests).
  void (*switch_observer)(Window* w) = nullptr;
};

// The display-mode list of display 0, built on first use and kept; only the
// end entry when there is no display.
const VideoMode* list_display_modes();

// A window without a GL context (begin_frame gives no frame); null after
// logging why. Flags: colour depth in the low 8 bits, WINDOW_FULLSCREEN,
// WINDOW_NO_WINDOWED. A 0 x 0 size is the desktop's size.
Window* open_window(const char* title, int width, int height, int flags);
// A window with a GL context made current on the calling thread; null after
// logging why (failures add SDL's reason, also in last_error()).
Window* open_gl_window(const char* title, int width, int height, int flags, int alpha_bits, int depth_bits,
                       int stencil_bits, int accumulation_bits);
// Deletes the context, then close_window. Called from another thread than
// the one that opened it (the fatal path of the threaded mode), it has the
// owner take the window down and waits for that, at most 2 s, leaving the
// record to be freed by a later call on the owner thread.
void close_gl_window(Window* w);
void close_window(Window* w);

// Takes the window lock and gives the drawable's size, or false (lock not
// taken) without a context, while hidden or minimised, or while busy.
bool begin_frame(Window* w, FrameSize* size);
// Presents the frame, releases the lock; false when the window is going.
bool end_frame(Window* w);
// Fullscreen (flags with WINDOW_FULLSCREEN, 0 x 0 for the desktop without a
// mode change) or windowed at width x height (0 x 0: the desktop's size).
// Carried out at once on the owner thread, else at its next message turn.
void request_video_mode(Window* w, int width, int height, int flags);

// Turns SDL's waiting events into queued events (the owner thread; from
// the game thread of the threaded mode it only yields).
void pump_window_events(Window* w);
// Runs body with the GL context current; threaded, on a game thread with a
// large stack while this thread runs the window's message loop.
int run_window(Window* w, int (*body)(void* arg), void* arg);

// Opens the input devices, as opening a window does (w is null for devices
// without a window): the system's key names when there is a window, the
// mouse, every joystick and game controller. Their events then come from the
// window's event pump, or from poll_devices on this thread.
void sdl_input_open(Window* w);
// Closes the devices, as closing the window does.
void sdl_input_close();

// A pointer position in window coordinates (as SDL reports the mouse) in
// the drawable's pixels (as frames are drawn and menu items kept); they
// differ on a scaled (HiDPI) display.
void pointer_to_drawable(int* x, int* y, int window_width, int window_height, int drawable_width,
                         int drawable_height);

// The event code of an SDL scancode: 4096 + the PC set-1 scan code (0x100
// for extended keys), or -1 for a key the PC keyboard does not have.
int key_code_of_scancode(int sdl_scancode);

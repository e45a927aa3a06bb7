// app.h -- the application core: the command line, start-up and shut-down,
// the main loop with its fixed simulation step, and the race frame step.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/common.h"
#include "physics/control.h"
#include "platform/window.h"

// ---------------------------------------------------------------- command line

struct ArgCursor {
  int remaining = 0;          // arguments not yet read
  char** next = nullptr;
  int end_of_options = 0;     // set once "--" has been seen
};

// True when the next argument is the option called name. Without a value
// place it must equal name and is consumed. With one, "--" ends the options
// (consumed, false); "name value" and "name=value" both yield the value,
// which is null when name stands last.
bool match_option(ArgCursor& cursor, const char* name, const char** value);

enum class OptionArg { None, Int, Float, File, Name, Text, Triple };

struct CommandOption {
  const char* name;
  OptionArg arg;
  const char* help;
  // Applies the value (null for OptionArg::None or when missing); false
  // means "Bad arg for <name>".
  bool (*apply)(const char* value);
};

// Every option in the order they are tried; the first match wins.
const CommandOption* command_options(int* count);

struct CommandLine {
  int exit_code = -1;          // -1: go on starting; otherwise return this from main
  bool open_home = false;      // "--open-home": open the folder, then exit 0
  std::string file;            // the demo to play, empty when none
  std::string output;          // text for standard output ("--help", "--version")
};

// Parses argv (argument 0 is the program) into the settings records.
// Messages meant for standard error are appended to errors.
CommandLine parse_command_line(int argc, char** argv, std::string* errors);

// The "--help" text, one line per option, made from the option table.
std::string command_line_help();

// ---------------------------------------------------------------- controls

inline constexpr int NO_KEY = -1;  // a binding or fixed key with no key code

// One row of the control binding table: which channel a key or axis drives.
struct ControlBinding {
  const char* label;       // "Throttle"
  int channel;             // Channel
  float sign;              // +1 or -1
  int key_code = NO_KEY;
  int axis = -1;           // axis handle, -1 = none (input devices)
  float axis_min = 0.0625f, axis_max = 0.9375f;
  float value = 0;         // current key value, 0 or 1
};

inline constexpr int BINDING_COUNT = 12;

// The working copy of the binding table (start-up step 1 copies the defaults).
std::array<ControlBinding, BINDING_COUNT>& control_bindings();
void control_bindings_reset();

// Sums every binding's sign x value into its channel. axis_values holds the
// raw reading (-32768..32767) of each binding's axis, or is null.
ControlChannels channels_from_bindings(const std::array<ControlBinding, BINDING_COUNT>& bindings,
                                       const float* axis_values);

// ---------------------------------------------------------------- main loop

enum ViewMode { VIEW_RIDER = 0, VIEW_EDITOR = 2, VIEW_CHASE = 3, VIEW_FREE = 4, VIEW_TITLE = 5 };

// Inputs of the time advance besides the clock.
struct PacingSettings {
  double lock_fps = 0;    // frames per second, 0 = off
  bool warp = false;
  bool online = false;
  int server_tick = 0, race_tick = 0, start_tick = 0;
};

// How long to sleep before this frame's advance is taken (0 = none). With
// lock-fps the advance follows the sleep; otherwise the frame starts again.
double pacing_sleep(double elapsed, const PacingSettings& s);
// The time (s) this frame advances the simulation, elapsed being the real
// time since the last frame, after any lock-fps sleep.
double pacing_advance(double elapsed, const PacingSettings& s);
// Online speed factor: slower when ahead of the server, faster when behind.
double catch_up_factor(const PacingSettings& s);

struct LoopClock {
  double last_frame = 0;      // s
  double target = 0;          // simulation time to reach, s
  double simulated = 0;       // simulation time reached, s
  double display = 0;         // elapsed display time, s
  double shortest = 1.0, longest = 0;  // frame times seen, s
};

// The frame's picture for the video and the screenshots: rows as GL reads
// them back, bottom first.
struct FramePicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rows_bottom_up;  // RGB
};

// Main-loop state that tests and the start-up code reach.
struct MainLoopState {
  LoopClock clock;
  PacingSettings pacing;
  ControlChannels channels;       // rebuilt every step
  AppliedControls applied{};      // last controls handed to the player's rider
  ControlMemory control_memory;
  int menu_page = -1;             // -1 = no menu
  bool menu_page_changed = false;
  bool paused = false;
  bool quit = false;
  bool mouse_held = false;
  int view = VIEW_TITLE;
  // Fixed keys and extra bindings, looked up by name at start-up.
  int key_esc = NO_KEY, key_pause = NO_KEY, key_step = NO_KEY, key_screenshot = NO_KEY;
  int key_rewind = NO_KEY, key_skip = NO_KEY;  // a played demo, 1 s back and forward
  double step_time = 0;           // s, the real time of the simulation step under way
  long frames_presented = 0;
  // "--record-video": frames go to video_fd until a write fails.
  bool recording = false;
  int video_fd = 1;
  bool screenshot_pending = false;  // taken from the next frame drawn
  FramePicture picture;             // the last frame read back; its buffer is reused
  // Called in every simulation step once the channels are built; lets a
  // test or a tool watch what each step saw. Null = none.
  void (*step_observer)(const MainLoopState&) = nullptr;
};

MainLoopState& main_loop();
void main_loop_reset(double now);

// One pass of the main loop: a frame drawn and presented when the window
// can be drawn, the time advance, the simulation steps with their input
// events, then the per-frame housekeeping.
void main_loop_pass();
// Runs passes until the quit flag is set.
void run_main_loop();

// ---------------------------------------------------------------- frames

// Writes one binary PPM ("P6\n%d %d\n255\n", rows top first) to fd. False
// when a write fails (a closed pipe); the caller stops recording then.
bool write_video_frame(int fd, const FramePicture& picture);
// Asks for a screenshot of the next frame drawn.
void take_screenshot();
// The number the first screenshot takes: one more than the largest n of the
// files named "screenshot" + decimal digits (+ anything), 1 when none. A
// number too large for the counter is ignored.
int first_screenshot_number(const char* const* files);
// Writes the picture as the next "@screenshot%03d.png" in the home folder
// and says so in the log and the message list. False when it could not.
bool save_screenshot(const FramePicture& picture);
// Forgets the screenshot counter (tests).
void screenshots_reset();

// ---------------------------------------------------------------- placeholder view

// The race seen from above until the scene exists: the track's map, its
// checkpoints as lines and every rider as a square of its slot's colour (5
// pixels, the viewed one 9). The map fills the largest square centred in
// the frame, x across and z down. In VIEW_TITLE only the clear colour.
void placeholder_view_draw(int width, int height, int view);
// The colour of a slot's square.
void placeholder_slot_colour(int slot, uint8_t rgb[3]);
// Deletes the map's texture (before the GL context goes).
void placeholder_view_release();

// ---------------------------------------------------------------- video modes

// The modes the "Video Mode" setting offers: "Default Fullscreen" and
// "Windowed" (both 0 x 0), then every display mode of the first mode's
// depth, named "%dx%d".
struct VideoModeList {
  std::vector<std::string> names;
  std::vector<FrameSize> sizes;
};
inline constexpr int VIDEO_MODE_DEFAULT_FULLSCREEN = 0;
inline constexpr int VIDEO_MODE_WINDOWED = 1;

VideoModeList build_video_mode_list(const VideoMode* modes);
// Opens the game's window by the "Video Mode" setting: "Windowed" at the
// configured size, another mode fullscreen at its size. A windowed size the
// window system refuses is tried again at 640 x 480, which then becomes the
// configured size, so one bad value in the configuration cannot stop every
// later start. False when no window could be opened (last_error() says why).
bool open_game_window(const VideoModeList& modes);

// ---------------------------------------------------------------- start-up

// The program: start-up, main loop, shut-down. Returns the exit code.
int kestrail_main(int argc, char** argv);
// Start-up up to the window: the home folder and log, the game data, the
// settings, the command line (into cl), the track list, recordings a killed
// game left. -1 to go on; otherwise main returns this code.
int startup_before_window(int argc, char** argv, CommandLine* cl);
// Start-up once the window is up: the physics world, the demo the command
// line names (its track is loaded; a refused one is said on standard
// error), the rider slots and the first race. False when no race loaded.
bool startup_first_race(const CommandLine& cl);
// Shut-down's part for the race: the riders, the demo played and the one
// recorded, the track and the physics world.
void shutdown_race();

// ---------------------------------------------------------------- player's settings

// Start-up, once the video-mode list is handed to the menus: the stability
// assists from "Stability", the skin lists, the configuration file, then
// the graphics settings derived from its sliders.
void start_up_settings();
// Shut-down, last, once the window is closed: writes the configuration
// file back. False when it could not be written (one log line says why).
bool shut_down_settings();

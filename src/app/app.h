// app.h -- the application core: the command line, start-up and shut-down,
// the main loop with its fixed simulation step, and the race frame step.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/common.h"
#include "common/settings.h"
#include "data/config.h"
#include "menus/menu.h"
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

// One row of the control binding table: which channel one of the menus'
// bindings (its key code, or its axis and the part of its travel) drives.
struct ControlBinding {
  const char* label;       // "Throttle"
  int channel;             // Channel
  float sign;              // +1 or -1
  BindingRecord* record;   // the binding the menus and the configuration file keep
  float value = 0;         // current key value, 0 or 1
};

inline constexpr int BINDING_COUNT = 12;

// The binding table (start-up's first step points it at the bindings).
std::array<ControlBinding, BINDING_COUNT>& control_bindings();
void control_bindings_reset();

// What an axis binding reads: the raw value (-32768..32767) as a fraction
// of full deflection, mapped from axis_min..axis_max onto 0..1. Equal bounds
// make a switch that is on past the bound (away from the centre).
float axis_binding_value(float raw, float axis_min, float axis_max);
// Sums every binding's sign x value into its channel. axis_values holds the
// raw reading of each binding's axis, or is null.
ControlChannels channels_from_bindings(const std::array<ControlBinding, BINDING_COUNT>& bindings,
                                       const float* axis_values);

// The fixed keys of the menus (menus/menu.h), looked up by name at start-up.
const MenuKeys& menu_keys();

// Once the first frame is up: the pointer's axes, every binding's key or
// axis by its name, then the menus' fixed keys. A name that finds nothing
// is logged and tried again when a device appears.
void bind_controls();
// Looks up again the names that found nothing, when a device appeared since
// the last call. Cheap; the main loop calls it every pass.
void rebind_new_devices();
// Shut-down, before the window closes: every open axis is released; the
// names stay for the configuration file.
void release_controls();
// The pointer in client pixels, from the "cursor-x" and "cursor-y" axes.
void read_pointer(int* x, int* y);

// Binding by pressing or moving ("Customize Controls"): starts watching for
// the binding (a BindingId): every axis of the control list is opened, one
// held away from its centre is ignored. A press of a named key, or the first
// axis moved past half its travel, becomes the binding; "esc" cancels.
void start_binding_capture(int binding);
// The binding being captured, -1 when none.
int binding_capture_target();
// A press while capturing: consumed (true) whatever it is.
bool capture_key_press(int code);
// Once a step while capturing: takes an axis moved past half its travel.
void capture_axes();
// Ends a capture without binding anything.
void cancel_binding_capture();

// ---------------------------------------------------------------- cameras

struct Terrain;
struct Rider;

// Where a view is drawn from: the eye (ft) and the orientation whose
// columns are the camera's right, up and backward axes in the world.
struct CameraView {
  Vec3 position;
  Mat3 orientation;
  Vec3 listener_velocity;  // ft/s, what the engine sound hears the listener move at
};

// The chase camera's orbit around a rider other than the player's own.
struct ChaseCamera {
  float orbit_angle = 0;     // rad, -pi..pi
  float orbit_distance = 10; // ft, at least 0.25
  float orbit_height = 5;    // ft
};

// The free camera: looks and moves along (sin yaw cos pitch, sin pitch,
// cos yaw cos pitch).
struct FreeCamera {
  Vec3 position;             // ft
  float yaw = 0, pitch = 0;  // rad; pitch -pi/2..pi/2
  float yaw_rate = 0, pitch_rate = 0;  // rad/s
  float speed = 0;           // ft/s, -100..100
};

// The ground height the cameras keep above at (x, z): the heights within
// 10 ft averaged, fading out over one more cell. 0 without a height field.
float camera_ground_height(const Terrain& t, float x, float z);
// The orientation looking from eye at target with the world's up; a view
// straight up or down takes +x as its right.
Mat3 camera_look_at(Vec3 eye, Vec3 target);
// The chase camera's horizontal direction behind the player's own rider:
// the bike's forward (x, z) at rest, the travel from 30 ft/s, blended
// from 10 ft/s; always the forward with rigid.
Vec3 chase_direction(Vec3 forward, Vec3 velocity, bool rigid);
// The chase camera for rider r: 10 ft behind its centre (the centre offset
// in its chassis frame) when own, else on the orbit; at least 5 ft over
// the camera ground height.
CameraView chase_camera(const Terrain& t, const Rider* r, bool own, const ChaseCamera& c, Vec3 centre_offset,
                        bool rigid);
// One simulation step of the orbit controls (another rider viewed).
void chase_camera_step(ChaseCamera& c, const ControlChannels& ch);
// One simulation step of the free camera: turn rates limited to pi rad/s²,
// speed from throttle and front brake, 2 ft over the ground; with sit/dab
// held it turns to follow the target (the viewed rider; none: null).
struct FollowTarget {
  Vec3 position;  // ft
  Vec3 velocity;  // ft/s
};
FollowTarget follow_target(const Rider* r);
void free_camera_step(FreeCamera& c, const Terrain& t, const ControlChannels& ch, const FollowTarget* follow,
                      bool paused);
Vec3 free_camera_forward(const FreeCamera& c);
CameraView free_camera_view(const FreeCamera& c);
// Puts the free camera at position looking at target, at rest.
void free_camera_aim(FreeCamera& c, Vec3 position, Vec3 target);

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
  bool paused = false;
  bool quit = false;
  bool mouse_held = false;
  int view = VIEW_TITLE;
  int pointer_x = 0, pointer_y = 0;  // pixels, read each pass for the menus
  double step_time = 0;           // s, the real time of the simulation step under way
  long frames_presented = 0;
  // "--record-video": frames go to video_fd until a write fails.
  bool recording = false;
  int video_fd = 1;
  bool screenshot_pending = false;  // taken from the next frame drawn
  FramePicture picture;             // the last frame read back; its buffer is reused
  ChaseCamera chase;
  FreeCamera free_camera;
  CameraView last_view;             // the 3-D view drawn last, where the free camera starts
  // Called in every simulation step once the channels are built; lets a
  // test or a tool watch what each step saw. Null = none.
  void (*step_observer)(const MainLoopState&) = nullptr;
  // Replaces the channels the player's bindings gave, in every step with
  // the player's rider viewed (a test's autopilot). Null = the bindings.
  void (*steer)(ControlChannels* channels) = nullptr;
};

MainLoopState& main_loop();
void main_loop_reset(double now);

// One pass of the main loop: a frame drawn and presented when the window
// can be drawn, the time advance, the simulation steps with their input
// events, then the per-frame housekeeping.
void main_loop_pass();
// Runs passes until the quit flag is set.
void run_main_loop();

// The 3-D view of a mode: the viewed rider's own camera (the free camera
// when no rider is viewed), the chase camera or the free camera; the
// title screen and the editor's view are the clear colour. Sets the
// listener velocity and remembers the view for the free camera's start.
void view_draw(int width, int height, int view);

// ---------------------------------------------------------------- screens

// Start-up, once the main loop's record exists: loading's status frames
// and "Loading track..." on the title screen, and the frame times the
// overlay's frame rate reads.
void screens_install();
// After the view of a mode is drawn: the title screen in VIEW_TITLE, the
// riding HUD in the rider's own and the chase views, and the overlay in
// every view, unless "--hidden-hud".
void hud_frame_draw(int view);
// "Paused" (unless "--hidden-pause") and, for a player online without a
// race slot, "Warmup mode - collisions disabled".
void notices_draw(bool paused);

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
// The list made at start-up, which "Video Mode" offers.
const VideoModeList& video_mode_list();
// What the menu pages start, as the game does it. Start-up installs them.
void install_menu_actions();
// The player changed the bike, a skin, the number or the name on the
// pages: the description is made again and, online, sent.
void send_setup_changes();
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
// Start-up once the window is open (on the thread that draws): waits for it
// to be drawable, sets GL up and presents the first frame, binds the
// controls, loads the first race and resets the main loop. False when no
// frame could be presented; shut down then as after the loop.
bool startup_with_window(const CommandLine& cl);
// Shut-down up to closing the window: the race, the controls' axes, the
// caches that hold GL objects.
void shutdown_with_window();

// ---------------------------------------------------------------- audio

// The engines' volume: 0 paused or in the editor; with a menu open 0 over
// the player's own rider and 0.25 over another; times "Volume" x 0.1.
float engine_master_volume(bool paused, int view, bool menu_open, bool viewed_local, double volume_setting);
// Before the window: opens the "--record-audio" file. False (said on
// standard error, naming it) when it cannot be opened: start-up ends.
bool open_audio_recording();
// Once the window is up: the readback at 88320/s for the recording, else
// the sound device unless "--nosound".
void start_audio_output();
// After every race frame step: one step's fragment (1380 bytes) into the
// recording. A write error is logged and ends the recording.
void record_audio_step();
// Main loop, once a frame after drawing: every engine voice fed for the
// view just drawn, then the output's own frame.
void update_engine_audio(float master_volume, const CameraView& view);
// Shut-down: every voice freed, the output closed, the recording closed.
void stop_audio_output();

// ---------------------------------------------------------------- player's settings

// Start-up, once the video-mode list is handed to the menus: the stability
// assists from "Stability", the skin lists, the configuration file, then
// the graphics settings derived from its sliders.
void start_up_settings();
// After the command line is read (before: the settings as the file left
// them): the window size and display levels it set are for this run only.
void keep_file_settings(const GameSettings& before);
// Shut-down, last, once the window is closed: writes the configuration
// file back, with the file's own values where the command line set one for
// this run and the player did not change it since. False when it could not
// be written (one log line says why).
bool shut_down_settings();

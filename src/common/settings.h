// settings.h -- the program-wide settings record: set by the configuration
// file and the command line, read by every subsystem that they steer.
#pragma once

#include <string>

#include "common/common.h"

struct GameSettings {
  int debug_level = 0;            // 1 "--debug", 2 "--super-debug": extra log lines
  bool practice = false;          // every robot rides as "tester"
  bool flat_shading = false;
  bool no_vertex_arrays = false;
  bool learn_lines = true;        // robots save what they learn
  int texture_detail = 0;         // 0..4, mip levels dropped from model textures
  int ground_texture_detail = 0;  // 0..4
  int roost_frequency = 0;        // 0..1000 particles per second budget
  float erode = 0;                // 0..1
  float ground_detail = 0;
  float max_detail_distance = 0;  // ft
  float max_detail_outer = 0;     // ft, max_detail_distance + 5
  float lod_scale = 1;            // 0.000001..1000000
  float lod_bias = 0;
  double fake_lag = 0;            // s, 0..1
  int fake_loss = 0;              // percent, 0..100
  int rotate_lineup = 0;
  bool editor_enabled = false;
  int draw_fps = 0, draw_time = 0, draw_ping = 1, draw_render_stats = 0;  // display levels
  bool accurate_skip = false;     // demo skip runs frame_step instead of jumping
  int window_width = 640, window_height = 480;  // pixels, the "Windowed" video mode
  std::string track;              // track directory to load at start
  std::string player_bike = "crf250(2009)";  // the "Bike" setting's key
  std::string player_name = "Ned Holeshot";  // the "Name" setting, at most 63 characters
  std::string player_number = "999";         // the "Number" setting, at most 3 characters
  int robot_skill = 0;            // 0 "Novice", 1 "Amateur", 2 "Expert"
  int spy = 0;                    // console spy flag
  int billboard_lookahead = 8;    // billboard draw optimisation look-ahead
  std::string server_address;
  std::string server_password;
};

// Settings that live only for this run of the program.
struct StartupSettings {
  float lock_fps = 0;             // frames per second, 0 = off
  bool warp = false;              // 100 steps a frame, races restart themselves
  bool nosound = false;
  std::string record_audio_file;  // empty = no recording
  bool record_video = false;      // raw frames to standard output
  bool show_pause_text = true;
  bool draw_hud = true;
  bool glfinish = false;
  int depth = 16;                 // window colour depth, bits
  Vec3 chase_center{0, 2.52f, 0.52f};  // ft, in the bike body's frame
  float orbit_distance = 10;      // ft
  float orbit_height = 5;         // ft
  int audio_samples_per_step = (int)(SIM_STEP * 88320);  // 690
};

inline constexpr int GATE_COUNT = 40;
inline constexpr int SERVER_HISTORY = 16;

// The player's settings that the menus show and the configuration file
// keeps, besides the bike settings (physics/bike_spec.h) and the ones the
// command line shares (GameSettings). A choice keeps the index of its
// current option; a slider keeps a double.
struct PlayerSettings {
  // Races and time trials.
  int record_demo = 0;             // "No", "Yes"
  double minutes = 0;              // race length; 0 = laps alone
  double laps = 5;
  int gate[GATE_COUNT] = {};       // "Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"
  double ghost_fade_distance = 10; // ft
  int time_trial_abort = 1;        // "No", "Yes": backing up aborts the attempt
  int playback_mode = 0;           // "Playback Only", "Race Against"
  // The rider.
  int bike = 0;                    // index of the "Bike" options; player_bike holds its key
  int rider_texture = 0, head_texture = 0, bike_texture = 0, wheel_texture = 0;  // skin list entries, 0 "default"
  // Graphics and sound.
  int video_mode = 0;              // entry of the video-mode list, 0 "Default Fullscreen"
  double ground_detail = 50;
  double ground_texture_detail = 9;
  int ground_texture_dim = 2;      // 32 << index pixels
  int ground_mipmaps = 1;
  int use_fbo = 1;
  int use_shader = 1;
  double roost_density = 250;
  int lens_flare = 1;
  int hide_rider = 0;
  int rigid_camera = 0;
  double model_detail = 50;
  double model_texture_detail = 9;
  double fov = 110;                // degrees
  double first_person_height = 0;
  double first_person_angle = 0;   // degrees
  double volume = 10;
  // The race server to connect to, and the ones used before, newest first.
  std::string server_name = "localhost";
  std::string server_history[SERVER_HISTORY];

  PlayerSettings() {
    // The player at gate 20 among robots at 18, 19 and 21 to 23.
    for (int g : {17, 18, 20, 21, 22}) gate[g] = 2;
    gate[19] = 1;
  }
};

GameSettings& game_settings();
StartupSettings& startup_settings();
PlayerSettings& player_settings();
// Back to the defaults above (start-up step 1, and tests).
void settings_reset();

// ---------------------------------------------------------------- derived graphics settings

// The menu sliders that the graphics settings derive from (configuration
// file), at their default values.
struct GraphicsSliders {
  float ground_geometric_detail = 50;  // 0..100
  float ground_texture_levels = 9;     // 0..10
  int ground_texture_resolution = 2;   // index into 32, 64, 128, ... 1024
  float model_geometric_detail = 50;   // 0..100
  float model_texture_detail = 9;      // 0..10
  float roost_density = 250;           // 0..1000
};

struct DerivedGraphics {
  float ground_detail;
  int ground_texture_detail;
  int ground_texture_size;  // pixels
  float lod_scale;
  float lod_bias;
  int texture_detail;
  int roost_frequency;
};

// The graphics settings the sliders stand for. A slider outside its range
// counts as the nearer end, a NaN or an infinity as the bottom.
DerivedGraphics derive_graphics(const GraphicsSliders& sliders);
// Derives the graphics settings from the sliders into game_settings(). Start-up
// calls it once the configuration is read; tools and tests that ride races
// call it with the default sliders, so that they ride as the game starts
// (roost on) rather than as settings_reset leaves the settings.
void apply_derived_graphics(const GraphicsSliders& sliders = GraphicsSliders{});
// The sliders as the player set them.
GraphicsSliders graphics_sliders(const PlayerSettings& p);

// ride.cpp -- the headless autopilot race shared by kestrail-ride and the
// race benchmark.
#include "ride.h"

#include <chrono>
#include <vector>

#include "autopilot.h"
#include "common/settings.h"
#include "data/data.h"
#include "demo/demo.h"
#include "physics/bike_spec.h"
#include "physics/control.h"
#include "physics/physics.h"
#include "physics/threads.h"
#include "platform/platform.h"
#include "race/race.h"
#include "race/race_step.h"
#include "robots/robots.h"
#include "track/track.h"

namespace {

struct Ride {
  AutopilotPath path;
  std::vector<Autopilot> pilots;
  double autopilot_seconds = 0;
};

Ride g_ride;

void free_riders() {
  end_demos();
  for (int slot = 0; slot < RACE_SLOTS; slot++) race_remove_rider(slot);
}

// Ridden here by an autopilot: the player and the robot entries no robot
// drives, not a demo's riders.
bool ridden_here(int slot) {
  const RaceState& rs = race_state();
  return rs.riders[slot] && rs.slot_kind[slot] != SLOT_REMOTE && rs.riders[slot]->robot_personality == 0;
}

void free_everything() {
  free_riders();
  clear_lines();
  track_unload();
  physics_shutdown();
}

}  // namespace

bool ride_prepare(std::string* error) {
  settings_reset();
  // The graphics settings start-up derives, roost included.
  apply_derived_graphics();
  bike_settings_reset();
  // The player's assists at the default "Stability", as start-up sets them.
  apply_stability_preset(bike_setting(SETTING_STABILITY));
  make_home_folder();
  if (const char* home = search_path(0)) log_open((std::string(home) + "ridelog.txt").c_str());
  if (!find_game_data()) {
    *error = "can't find game data (next to the program or in KT_HOME)";
    return false;
  }
  install_track_list();
  recover_demos();
  physics_init();
  race_install_physics_hooks();
  demo_install_hooks();
  race_state().race_tick = 0;
  return true;
}

bool ride_begin(const RideSetup& setup, std::string* error) {
  settings_reset();
  // The graphics settings start-up derives, roost included.
  apply_derived_graphics();
  bike_settings_reset();
  // The player's assists at the default "Stability", as start-up sets them.
  apply_stability_preset(bike_setting(SETTING_STABILITY));
  make_home_folder();
  if (const char* home = search_path(0)) log_open((std::string(home) + "ridelog.txt").c_str());
  if (!find_game_data()) {
    *error = "can't find game data (next to the program or in KT_HOME)";
    return false;
  }
  bool listed = false;
  for (const TrackListEntry& e : install_track_list()) listed = listed || e.directory == setup.track;
  if (!listed && (setup.demo.empty() || !setup.track.empty())) {
    *error = "no track named '" + setup.track + "'";
    return false;
  }
  // As start-up does: a recording a killed ride left is kept.
  recover_demos();

  physics_init();
  // The threads live on between rides; the game starts them once at start-up.
  if (setup.threads > 0)
    physics_threads_start(setup.threads, "--threads");
  else
    physics_threads_start(physics_thread_count_wanted(), physics_thread_count_reason());
  race_install_physics_hooks();
  robots_install_hooks();
  demo_install_hooks();
  // Every ride starts as a fresh program does, so that one setup is one race.
  race_state().race_tick = setup.seed;
  GameSettings& gs = game_settings();
  gs.track = setup.track;
  gs.erode = setup.erode;
  player_settings().record_demo = setup.record ? 1 : 0;
  gs.accurate_skip = setup.accurate_skip;
  gs.learn_lines = setup.learn;
  gs.practice = setup.practice;
  gs.robot_skill = setup.skill;
  gs.debug_level = setup.debug ? 1 : 0;
  if (!setup.bike.empty()) gs.player_bike = setup.bike;
  if (!setup.demo.empty()) {
    PlaybackMode mode = setup.race_against ? PlaybackMode::race_against : PlaybackMode::playback_only;
    bool loaded = play_demo(setup.demo, mode);
    if (!playback_refusal().empty() || !loaded) {
      *error = !playback_refusal().empty() ? playback_refusal() : "the demo's track could not be loaded";
      free_everything();
      return false;
    }
  } else {
    int lineup[RACE_SLOTS] = {};
    lineup[0] = setup.robots ? 2 : 1;
    for (int i = 1; i < setup.riders && i < RACE_SLOTS; i++) lineup[i] = 2;
    int length_ticks = setup.seconds > 0 ? (int)(setup.seconds / SIM_STEP) : 0;
    if (!load_race(lineup, false, setup.record, length_ticks, ride_laps(setup), setup.skill)) {
      *error = "track '" + setup.track + "' could not be loaded";
      clear_lines();
      physics_shutdown();
      return false;
    }
  }
  RaceState& rs = race_state();
  // Without robots the autopilot rides the robot entries, which no robot drives.
  if (!setup.robots)
    for (Rider* r : rs.riders)
      if (r) r->robot_personality = 0;
  if (!setup.demo_name.empty() && set_pending_demo_name(setup.demo_name.c_str()) != DemoNameResult::updated) {
    *error = demo_recording() ? "bad demo name '" + setup.demo_name + "'" : "--demo-name needs a recording";
    free_everything();
    return false;
  }
  // Every bike ridden here is ridden as the player rides: with the player's settings.
  bool any = false;
  for (int slot = 0; slot < RACE_SLOTS; slot++)
    if (ridden_here(slot)) {
      apply_rider_settings(rs.riders[slot]);
      apply_rider_masses(rs.riders[slot]);
      any = true;
    }

  AutopilotTuning tuning;
  float pace = clamp_finite(setup.pace, 0.5f, 1.0f);
  tuning.top_speed *= pace;
  tuning.corner_accel *= pace * pace;
  tuning.brake_accel *= pace;
  tuning.bump_speed *= pace;
  g_ride = Ride{};
  if (!autopilot_path_build(&g_ride.path, tuning) && any) {
    *error = "track '" + setup.track + "' has no checkpoints to ride";
    free_everything();
    return false;
  }
  g_ride.pilots.resize(RACE_SLOTS);
  for (Autopilot& a : g_ride.pilots) autopilot_start(&a, &g_ride.path, tuning);
  return true;
}

namespace {

// An autopilot reads the bodies and writes only its own record and its
// rider's controls, so the pilots may drive side by side.
struct Drivers {
  int slots[RACE_SLOTS];
};

void drive_one(int i, void* context) {
  int slot = static_cast<Drivers*>(context)->slots[i];
  autopilot_drive(&g_ride.pilots[(size_t)slot], race_state().riders[slot]);
}

}  // namespace

void ride_tick() {
  auto start = std::chrono::steady_clock::now();
  Drivers drivers;
  int n = 0;
  for (int slot = 0; slot < RACE_SLOTS; slot++)
    if (ridden_here(slot)) drivers.slots[n++] = slot;
  if (physics_parallel() && n > 1)
    team_for(n, drive_one, &drivers);
  else
    for (int i = 0; i < n; i++) drive_one(i, &drivers);
  g_ride.autopilot_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  frame_step();
}

Listener ride_listener(const Rider* r) {
  BodyState b;
  rider_body_state(r, BODY_TORSO, &b);
  const Vec3 eye{0, 0.5f, -0.4f};  // ft, in the torso's frame
  Listener l;
  l.position = {(float)b.position[0], (float)b.position[1], (float)b.position[2]};
  l.position.x += (float)(b.rotation[0][0] * eye.x + b.rotation[0][1] * eye.y + b.rotation[0][2] * eye.z);
  l.position.y += (float)(b.rotation[1][0] * eye.x + b.rotation[1][1] * eye.y + b.rotation[1][2] * eye.z);
  l.position.z += (float)(b.rotation[2][0] * eye.x + b.rotation[2][1] * eye.y + b.rotation[2][2] * eye.z);
  l.right = {(float)b.rotation[0][0], (float)b.rotation[1][0], (float)b.rotation[2][0]};
  l.velocity = {(float)b.linear[0], (float)b.linear[1], (float)b.linear[2]};
  return l;
}

double ride_autopilot_seconds() { return g_ride.autopilot_seconds; }

bool ride_robot_walking(int slot) {
  const RaceState& rs = race_state();
  const Rider* r = slot >= 0 && slot < RACE_SLOTS ? rs.riders[slot] : nullptr;
  return r && r->robot_personality != 0 && r->recovery_count != 0 && r->path_index < r->path.count &&
         (rs.race_tick - r->path_index_tick) * SIM_STEP > 19;
}

int ride_laps(const RideSetup& setup) { return setup.laps > 0 ? setup.laps : (setup.seconds > 0 ? 0 : 3); }

void ride_end() {
  save_lines();
  free_everything();
  g_ride = Ride{};
}

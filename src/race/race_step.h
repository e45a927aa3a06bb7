// race_step.h -- the race frame step and race loading: what the main loop,
// demos, robots, the network client, the race server, the series and the
// tools call to run a race, and the hooks through which the subsystems
// above race control take part in a race load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/common.h"

struct Rider;

// ---------------------------------------------------------------- frame step

// Advances every rider and the world by one step.
void frame_step();

// Where frame_step's time goes, for the benchmarks: seconds per phase.
struct FrameStepTimes {
  double contacts = 0;    // ground and object contacts; offline, rider against rider too
  double pairs = 0;       // online, the player against the remote riders
  double roost = 0;       // roost emission
  double world_step = 0;  // the physics library's world step
  double robots = 0;      // robots moving along their paths and choosing lines
  double robot_controls = 0;  // robots setting their controls
  double riders = 0;      // every rider's own forces and checkpoints
  double other = 0;       // roost flight, the gate, the clock
  double demos = 0;       // demo recording and playback, the time-trial lap cycle
  long steps = 0;
};
// Starts (or stops) timing frame_step's phases, from zero.
void frame_step_profile(bool on);
const FrameStepTimes& frame_step_times();

// What the network client does inside the frame step of an online race.
// A null entry has nothing to do.
struct OnlineHooks {
  // Step 1: every SLOT_REMOTE rider brought to this tick from the server's data.
  void (*remote_riders_to_tick)() = nullptr;
};
OnlineHooks& online_hooks();

// ---------------------------------------------------------------- race loading

// Ends the race under way and starts a new one: the lineup is 40 entries
// (0 empty, 1 the player, 2 a robot, 3 a robot on a 125, 4 on a 250, 5 a
// player from the server, 1000 + n robot number n), or null for a time
// trial. race_length_ticks 0 is a race of laps. False when the track could
// not be loaded; the previous riders are gone then.
bool load_race(const int* lineup, bool playback, bool record_demo, int race_length_ticks, int laps,
               int robot_skill);
// Puts the player back at the start of a new time-trial attempt.
void restart_time_trial();
// The slot the camera starts on after load_race, or the one chosen since.
int race_viewed_slot();
// Views another slot ("Previous Bike", "Next Bike"); one outside 0..39 is ignored.
void race_set_viewed_slot(int slot);
// A progress line while loading ("Loading bikes..."): drawn by the hook
// when one is installed, else logged at debug level 1.
void show_status(const char* text);

// What race loading hands the subsystems above it. Each installs its own
// entries; a null entry has nothing to do.
struct RaceLoadHooks {
  // Draws one status frame with the text.
  void (*show_status)(const char* text) = nullptr;
  // A new track is about to be loaded: the caches start a new generation.
  void (*track_changing)() = nullptr;
  // Every rider of the new race is built: the caches release what the
  // track and riders no longer use.
  void (*race_loaded)() = nullptr;
  // A rider was made for slot (any kind, ghosts too): its engine voice,
  // the bike skin's texture name ("" for the bike's own) naming its pipe.
  void (*rider_made)(int slot, const Rider* r, const char* bike_skin) = nullptr;
  // Slot's rider is about to be destroyed: what belongs to it goes first.
  void (*rider_removing)(int slot) = nullptr;
};
RaceLoadHooks& race_load_hooks();
// Destroys slot's rider (rider_removing told first) and leaves the slot
// empty (SLOT_REMOTE). Every rider of a race goes this way.
void race_remove_rider(int slot);

// ---------------------------------------------------------------- robots

// What robots do in a race: their riding lines through race loading and
// their driving in the frame step. The robots library installs them; a
// null entry has nothing to do.
struct RobotHooks {
  // The race before ends: its lines are saved (when learning) and forgotten.
  void (*lines_closing)() = nullptr;
  // The loaded track's lines for the robot skill (0 "Novice", 1 "Amateur",
  // 2 "Expert") are read and analysed.
  void (*lines_opening)(int skill) = nullptr;
  // A robot rider has been placed: its personality by roster key, and its
  // own random stream from seed.
  void (*robot_placed)(Rider* r, const char* personality, uint32_t seed) = nullptr;
  // Every rider of the new race exists: no line counts as picked yet.
  void (*race_ready)() = nullptr;
  // Frame step, for each robot in slot order before any rider's own
  // forces: the robot moves along its path and chooses its next line. The
  // choice reads and marks the lines every robot shares, so it runs here,
  // one robot after another.
  void (*plan_robot)(Rider* r) = nullptr;
  // Frame step, just before the robot's rider_step: its controls, from its
  // own rider and path and what the others' bodies show.
  void (*drive_robot)(Rider* r) = nullptr;
};
RobotHooks& robot_hooks();

// ---------------------------------------------------------------- demos

// A rider race loading puts in an empty slot for someone else: a rider of
// the demo being played. Texture names "" take the bike's own.
struct RemoteRider {
  std::string bike;    // bike key
  std::string number;  // number text
  std::string body, head, bike_skin, wheels;  // texture names
};

// The demo a race load plays, as its header gives it.
struct RacePlayback {
  std::string track;  // a directory of the track list
  int race_length_ticks = 0;
  int race_laps = 0;
  bool has_laps = false;  // false: the laps of the load stay
  int start_tick = 0;
  std::vector<RemoteRider> riders;  // in the header's order
};

// What demos do in a race: recording and playback each tick, their part of
// race loading and the time-trial lap cycle. The demo subsystem installs
// them; a null entry has nothing to do.
struct DemoHooks {
  // Once per frame step after the clock advanced, and once at load for tick 0.
  void (*record_frame)() = nullptr;
  void (*playback_step)() = nullptr;
  // The demo being played is closed, recording stops and the demo riders
  // of the last race are forgotten (race loading, the time-trial restart).
  void (*end_demos)() = nullptr;
  // Opens the demo this load plays; false when it was refused.
  bool (*open_playback)(RacePlayback* out) = nullptr;
  // The header's rider `index` now rides in `slot`.
  void (*demo_rider_placed)(int index, int slot) = nullptr;
  // The race is to be recorded; called once the riders exist.
  void (*start_recording)() = nullptr;
  // The time-trial player has just completed a lap (its timing noted):
  // the lap demos and the ghost, then the riders re-armed at the line.
  void (*time_trial_lap)(Rider* player) = nullptr;
};
DemoHooks& demo_hooks();

// Someone else's rider in slot: SLOT_REMOTE, placed at the slot's grid
// place with its bodies disabled, to be moved from outside. The rider of
// the slot before is destroyed. Null (slot empty) when it cannot be built.
Rider* race_add_remote_rider(int slot, const RemoteRider& who);

// Where slot j starts: behind gate bar j mod n, in row j div n.
struct GridPlace {
  float x, z;     // ft
  float heading;  // rad
};
GridPlace grid_place(int slot);
// The roster shuffle of a race load, from the generator as seeded.
void shuffle_roster(int order[80]);
// The roster row for lineup entry (2, 3, 4 or 1000 + number) at the cursor;
// 3, 4 and numbers swap their row into the cursor's place.
int roster_pick(int order[80], int cursor, int entry);
const char* roster_number(int row);
const char* roster_bike(int row);

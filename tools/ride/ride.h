// ride.h -- a race ridden headless by the autopilot on every bike, through
// the game's own race loading and frame step. kestrail-ride and the race
// benchmark both ride through here, so that their figures are one race's.
#pragma once

#include <string>

#include "race/series.h"
#include "sound/sound.h"

struct Rider;

struct RideSetup {
  std::string track;
  std::string bike;    // empty: the "Bike" setting's default
  int riders = 1;      // 1..40: the player's entry, then robot entries
  double seconds = 0;  // simulated s; 0 = a race of laps
  int laps = 0;        // 0 = not given (3 when no seconds either)
  float erode = 0;     // 0..1, as the game's "--erode"
  bool record = false;        // record the race into "@demos/default.ktdemo"
  std::string demo_name;      // where the recording is moved when it stops ("demos/" + name)
  std::string demo;           // a demo to play (a path, or "@" and a data name)
  bool race_against = false;  // the player's autopilot races the demo's riders
  bool accurate_skip = false; // a forward seek runs the frame step
  bool robots = false;        // every entry a robot of the game; the autopilot drives nobody
  int skill = 0;              // robot skill: 0 "Novice", 1 "Amateur", 2 "Expert"
  bool practice = false;      // every robot rides as "tester"
  bool learn = false;         // the lines learned are saved (at the end of the ride)
  float pace = 1;             // 0.5..1: the autopilot's speeds, as a share of its own
  bool debug = false;         // the verbose log lines, as the game's "--debug"
  int seed = 0;               // the race tick the race is loaded at: the roster and the gate drop
  int threads = 0;     // 0: as the game chooses (the "threads" option, else the CPUs)
};

// Settings as start-up leaves them (roost on, erosion as set up), the game
// data found, the track checked and the race loaded (with the demo, when
// one is given) with the robots' lines for the skill. Without robots every
// bike ridden here is on the player's settings and has an autopilot of its
// own, and no robot drives it: its clean stretches teach the line store as
// a player's do. With robots, the game's robots ride every entry. False
// with *error set when something is missing or the demo was refused;
// nothing is left loaded then.
bool ride_begin(const RideSetup& setup, std::string* error);

// Every autopilot (the riders ridden here, not a demo's or a robot's)
// through the setters, as the main loop applies the player's controls,
// then one frame_step.
void ride_tick();

// True while the robot in slot walks its bike (19 s without progress).
bool ride_robot_walking(int slot);

// Where r's rider hears the engines from: the eye the game's rider view
// uses (the lowest "First Person Height"), moving with the torso.
Listener ride_listener(const Rider* r);

// Seconds the autopilots took in ride_tick since ride_begin.
double ride_autopilot_seconds();

// The laps the race is run over: those given, else none for a timed race
// and 3 for a race of laps.
int ride_laps(const RideSetup& setup);

// The lines saved when learning, the recording closed (and moved to its
// name), riders, track and physics world freed.
void ride_end();

// Settings as start-up leaves them, the game data found, the track list,
// the physics world and the race's hooks in place, no race loaded. False
// with *error set when the data is missing.
bool ride_prepare(std::string* error);

// An online race: the autopilot rides as the player through the game's client.
struct OnlineRideSetup {
  std::string address;  // host[:port]
  std::string password;
  std::string name = "Autopilot";
  std::string number = "1";
  std::string bike;     // empty: the "Bike" setting's default
  int fake_lag_ms = 0;
  int fake_loss = 0;
  double restart_at = 0;  // race s at which to ask for a restart; 0: never
};
// Rides until the server ends the connection, printing a line a second and
// the slots, reliable streams and bytes at the end. The exit code: 0, or 1
// when refused or never racing.
int ride_online(const OnlineRideSetup& setup);

// ---------------------------------------------------------------- series

// A points series ridden event by event, the autopilot as the player and
// the game's robots as the entrants. The file is a ".series" file: a data
// name ("series/novice.series") or a path; its standings live in the home
// folder as the game keeps them ("@" + the data name, or "series/" + the
// file's own name, + "_standings").
// False with *error set when the data, the file or its tracks are missing.
bool ride_series_begin(const std::string& file, std::string* error);
// Enters the next counted event and rides it until the results are final
// (or a cap of ten minutes a lap after the gate drop, when the race is
// scored from its live order). False when the series is over or the event
// would not load.
bool ride_series_event(int seed);
// The series as ridden so far.
const Series& ride_series();
// Riders, track, lines and physics world freed.
void ride_series_end();

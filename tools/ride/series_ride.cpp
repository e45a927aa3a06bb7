// series_ride.cpp -- a points series ridden headless: each counted event
// loaded as the menus' "Enter Next Event" loads it, the autopilot riding
// the player's bike and the robots the rest, scored into the standings.
#include <filesystem>

#include "autopilot.h"
#include "data/data.h"
#include "demo/demo.h"
#include "physics/physics.h"
#include "race/race.h"
#include "race/race_step.h"
#include "ride.h"
#include "robots/robots.h"
#include "track/track.h"

namespace {

AutopilotPath g_path;
Autopilot g_pilot;

// The data listing's name for file, when the data has it; else "".
std::string listed_name(const std::string& file) {
  for (const char* const* name = list_files(); *name; name++)
    if (file == *name) return file;
  return "";
}

}  // namespace

bool ride_series_begin(const std::string& file, std::string* error) {
  if (!ride_prepare(error)) return false;
  robots_install_hooks();
  series_reset();
  std::string listed = listed_name(file);
  std::string path = listed.empty() ? file : "@" + listed;
  Stream* in = open_stream(path.c_str(), "r");
  if (!in) {
    *error = "can't read the series '" + file + "'";
    return false;
  }
  Series s;
  bool ok = series_parse(in, &s);
  close_stream(in);
  if (!ok) {
    *error = "the series '" + file + "' is malformed or names a track that is not installed";
    return false;
  }
  s.file = listed.empty() ? "series/" + std::filesystem::path(file).filename().string() : listed;
  s.standings_path = "@" + s.file + "_standings";
  Stream* standings = open_stream(s.standings_path.c_str(), "r");
  series_read_standings(s, standings);
  if (standings) close_stream(standings);
  series_list().push_back(std::move(s));
  return true;
}

bool ride_series_event(int seed) {
  RaceState& rs = race_state();
  rs.race_tick = seed;  // the roster shuffle and the gate drop
  if (!enter_next_event(0)) return false;
  int local = -1;
  for (int slot = 0; slot < RACE_SLOTS; slot++)
    if (rs.riders[slot] && rs.slot_kind[slot] == SLOT_LOCAL) local = slot;
  AutopilotTuning tuning;
  if (local >= 0) {
    apply_rider_settings(rs.riders[local]);
    apply_rider_masses(rs.riders[local]);
    if (!autopilot_path_build(&g_path, tuning)) local = -1;
    else autopilot_start(&g_pilot, &g_path, tuning);
  }
  int laps = std::max(rs.race_laps, 1);
  int stop = rs.start_tick + rs.race_length_ticks + (int)(laps * 600 / SIM_STEP);
  while (!rs.results_final && rs.race_tick < stop) {
    if (local >= 0) autopilot_drive(&g_pilot, rs.riders[local]);
    frame_step();
  }
  // Not over in time: scored from the order as it stands.
  series_race_finished();
  return true;
}

const Series& ride_series() { return series_list().front(); }

void ride_series_end() {
  end_demos();
  for (int slot = 0; slot < RACE_SLOTS; slot++) race_remove_rider(slot);
  clear_lines();
  if (!track_current().track_name.empty()) track_unload();
  physics_shutdown();
  series_reset();
}

// demo_fixture.h -- demos over the generated game data: a scratch home with
// the built archives, the track list installed, the demo hooks in place,
// and autopilot races to record.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "autopilot.h"
#include "common/settings.h"
#include "data/data.h"
#include "demo/demo.h"
#include "game_data_home.h"
#include "physics/bike_spec.h"
#include "physics/control.h"
#include "physics/physics.h"
#include "race/race.h"
#include "race/race_step.h"
#include "track/track.h"

inline std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void put_file(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The riders' crossing ticks, slot by slot.
using GateRecord = std::vector<std::vector<int>>;
inline GateRecord gate_record() {
  GateRecord out(RACE_SLOTS);
  for (int slot = 0; slot < RACE_SLOTS; slot++)
    if (const Rider* r = race_state().riders[slot])
      for (int i = 0; i < r->race.gate_count; i++) out[(size_t)slot].push_back(gate_time(r, i));
  return out;
}

// The live standings as (slot, gates, last tick) rows.
inline std::vector<std::array<int, 3>> standings_rows() {
  std::vector<std::array<int, 3>> rows;
  const Standings& s = race_state().live_order;
  for (int i = 0; i < s.count; i++) rows.push_back({s.entries[i].slot, s.entries[i].gate_count, s.entries[i].last_tick});
  return rows;
}

// Autopilot riders for the riders ridden here (not a demo's), as the
// player's controls ride them. brake_until holds the player (slot 0) on
// its brakes until that tick, for a slow lap.
struct AutopilotRace {
  AutopilotTuning tuning;
  AutopilotPath path;
  std::vector<Autopilot> pilots;
  int brake_until = -1;

  // A race of `riders` (slot 0 the player, the rest robots) on track; false
  // when it did not load.
  bool start(const char* track, int riders, int race_length_ticks, int laps, bool record) {
    game_settings().track = track;
    int lineup[RACE_SLOTS] = {};
    lineup[0] = 1;
    for (int i = 1; i < riders; i++) lineup[i] = 2;
    race_state().race_tick = 0;
    if (!load_race(lineup, false, record, race_length_ticks, laps, 0)) return false;
    ride_here();
    return true;
  }

  void ride_here() {
    for (int slot = 0; slot < RACE_SLOTS; slot++)
      if (Rider* r = race_state().riders[slot]; r && race_state().slot_kind[slot] != SLOT_REMOTE) {
        apply_rider_settings(r);
        apply_rider_masses(r);
      }
    path = AutopilotPath{};
    autopilot_path_build(&path, tuning);
    pilots.assign(RACE_SLOTS, Autopilot{});
    for (Autopilot& a : pilots) autopilot_start(&a, &path, tuning);
  }

  void step() {
    RaceState& rs = race_state();
    for (int slot = 0; slot < RACE_SLOTS; slot++)
      if (Rider* r = rs.riders[slot]; r && rs.slot_kind[slot] != SLOT_REMOTE) {
        autopilot_drive(&pilots[(size_t)slot], r);
        if (slot == 0 && rs.race_tick < brake_until) {
          set_throttle(r, 0);
          set_front_brake(r, 1);
          set_rear_brake(r, 1);
        }
      }
    frame_step();
  }

  void run_to(int tick) {
    while (race_state().race_tick < tick) step();
  }
};

class DemoFixture : public ::testing::Test {
 protected:
  inline static GameDataHome data;

  static void SetUpTestSuite() {
    data.open("demo");
    make_home_folder();
    settings_reset();
    bike_settings_reset();
    apply_stability_preset(bike_setting(SETTING_STABILITY));
    install_track_list();
    physics_init();
    race_install_physics_hooks();
    demo_install_hooks();
  }
  static void TearDownTestSuite() {
    demo_reset();
    free_race_world();
    data.close();
  }
  void TearDown() override {
    demo_reset();
    player_settings().record_demo = 0;
    game_settings().accurate_skip = false;
  }

  static std::filesystem::path home() { return data.home / "Kestrail"; }

  // Plays "@demos/<name>" alone from its start.
  static void play_alone(const std::string& name) {
    int lineup[RACE_SLOTS] = {};
    choose_demo("@demos/" + name);
    ASSERT_TRUE(load_race(lineup, true, false, 0, 10, 0));
    ASSERT_EQ(playback_refusal(), "");
  }

  AutopilotRace race;
};

// race_determinism_test.cpp -- a race is the same tick for tick when it
// starts from the same seed: demos and online races depend on it. Races run
// with the graphics settings start-up derives, so roost flies as in the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "race/race_step.h"
#include "common/settings.h"
#include "data/data.h"
#include "physics/control.h"
#include "physics/physics.h"
#include "physics/rider.h"
#include "assets/shape.h"
#include "physics/roost.h"
#include "platform/platform.h"
#include "race/race.h"
#include "track/track.h"
#include "game_data_home.h"

namespace {

// The bodies' hashes from seed 777 after twenty seconds, with the graphics
// settings start-up derives. Roost on leaves the bodies as they would be
// without it: thrown dirt touches no body, and roost draws from a generator
// of its own. With "--erode" 1 the dirt digs the ground the riders ride on,
// so the tracks' roost settings (how far the dirt flies) are in that hash.
// The test build and the release build give the same values.
constexpr uint64_t KNOWN_RACE_HASH = 9909711317006437137ull;
constexpr uint64_t KNOWN_ERODED_RACE_HASH = 13492555624448102432ull;

// Forty robots' entries from the gate, loaded from the seed tick, every
// bike on the player's settings as kestrail-ride rides them.
void load_forty(int seed_tick) {
  int lineup[RACE_SLOTS];
  for (int& e : lineup) e = 2;
  race_state().race_tick = seed_tick;
  EXPECT_TRUE(load_race(lineup, false, false, 0, 3, 0));
  for (Rider* r : race_state().riders)
    if (r) {
      apply_rider_settings(r);
      apply_rider_masses(r);
    }
}

// Forty riders from the gate: every one lets the clutch out at full
// throttle once the gate drops, so they pack into the first turn and meet
// each other. The mean distance their chassis moved (ft) goes to *moved.
uint64_t run_race(int seed_tick, int ticks, float* moved = nullptr) {
  load_forty(seed_tick);
  const RaceState& rs = race_state();
  Vec3 start[RACE_SLOTS];
  for (int slot = 0; slot < RACE_SLOTS; slot++) start[slot] = rider_chassis_position(rs.riders[slot]);
  for (int i = 0; i < ticks; i++) {
    bool go = rs.race_tick > rs.start_tick;
    for (int slot = 0; slot < RACE_SLOTS; slot++)
      if (Rider* r = rs.riders[slot]) {
        set_clutch(r, go ? 1.0f : 0.0f);
        set_throttle(r, go ? 1.0f : 0.0f);
        set_rear_brake(r, go ? 0.0f : 1.0f);
        set_steer(r, go ? 0.15f * (float)((slot % 3) - 1) : 0.0f);
      }
    frame_step();
  }
  if (moved) {
    float sum = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++) sum += vec3_length(rider_chassis_position(rs.riders[slot]) - start[slot]);
    *moved = sum / RACE_SLOTS;
  }
  return race_bodies_hash();
}

class RaceDeterminism : public ::testing::Test {
 protected:
  void SetUp() override {
    data.open("determinism");
    physics_init();
    settings_reset();
    apply_derived_graphics();
    game_settings().track = "rabbithill";
  }
  void TearDown() override {
    physics_threads_start(1, "test");
    free_race_world();
    settings_reset();
    data.close();
  }
  GameDataHome data;
  const int ticks = (int)(20 / SIM_STEP);
};

TEST_F(RaceDeterminism, SameSeedSameBodiesAfterTwentySeconds) {
  float moved = 0;
  uint64_t first = run_race(777, ticks, &moved);
  // A race, not forty bikes revving at the gate.
  EXPECT_GT(moved, 100);
  int start_first = race_state().start_tick;
  uint64_t second = run_race(777, ticks);
  EXPECT_EQ(race_state().start_tick, start_first);
  EXPECT_EQ(first, second);
  // A faster step must leave every contact and every bit of every body as
  // it was.
  EXPECT_EQ(first, KNOWN_RACE_HASH);
  // So must a step shared between threads, pile-ups and all.
  physics_threads_start(2, "test");
  EXPECT_TRUE(physics_parallel());
  EXPECT_EQ(run_race(777, ticks), KNOWN_RACE_HASH);
  physics_threads_start(1, "test");
  // A different seed shuffles the grid and moves the drop: another race.
  EXPECT_NE(run_race(778, 64), run_race(777, 64));
}

TEST_F(RaceDeterminism, ErodingRoostIsTheSameRaceEveryTime) {
  game_settings().erode = 1;
  uint64_t first = run_race(777, ticks);
  // The ground was dug: only a fresh copy of the track rides the same race,
  // here on two threads.
  track_unload();
  physics_threads_start(2, "test");
  uint64_t second = run_race(777, ticks);
  physics_threads_start(1, "test");
  EXPECT_EQ(first, second) << "one thread, then two";
  EXPECT_EQ(first, KNOWN_ERODED_RACE_HASH);
  EXPECT_NE(first, KNOWN_RACE_HASH);  // the dug ground changed the race
}

// What a race load drew from the race's generator, and where the ride left it.
struct DrawnRace {
  std::vector<std::string> numbers;  // the riders' number texts by slot
  int start_tick = 0;
  uint32_t next_draw = 0;  // the race's generator after the ride
  std::vector<std::string> next_numbers;  // the next race's, loaded after the ride
  int next_start_tick = 0;
  int most_particles = 0;  // roost particles in the air at once during the ride
};

DrawnRace draw_race(int roost_density) {
  game_settings().roost_frequency = roost_density;
  auto numbers = [] {
    std::vector<std::string> n;
    for (Rider* r : race_state().riders) n.push_back(r ? r->race.number_text : "");
    return n;
  };
  DrawnRace d;
  load_forty(777);
  d.numbers = numbers();
  d.start_tick = race_state().start_tick;
  // In first gear, clutch home and full throttle against the gate: the rear
  // wheels spin and throw roost.
  const RaceState& rs = race_state();
  for (int i = 0; i < 256; i++) {
    for (Rider* r : rs.riders)
      if (r) {
        set_clutch(r, 1);
        shift(r, 1);
        set_throttle(r, 1);
      }
    frame_step();
    d.most_particles = std::max(d.most_particles, roost_active_count());
  }
  d.next_draw = random_next();
  load_forty(rs.race_tick);
  d.next_numbers = numbers();
  d.next_start_tick = rs.start_tick;
  return d;
}

TEST_F(RaceDeterminism, RoostDensityLeavesTheRosterAndTheGateDrop) {
  DrawnRace none = draw_race(0), most = draw_race(1000);
  EXPECT_EQ(none.most_particles, 0);
  EXPECT_GT(most.most_particles, 0);
  EXPECT_EQ(none.numbers, most.numbers);
  EXPECT_EQ(none.start_tick, most.start_tick);
  EXPECT_EQ(none.next_draw, most.next_draw);
  EXPECT_EQ(none.next_numbers, most.next_numbers);
  EXPECT_EQ(none.next_start_tick, most.next_start_tick);
  EXPECT_NE(none.numbers, none.next_numbers);  // the numbers are the shuffle's, not fixed
}

}  // namespace

// race_determinism_test.cpp -- a race is the same tick for tick when it
// starts from the same seed: demos and online races depend on it.
#include <gtest/gtest.h>

#include <cstdint>

#include "race/race_step.h"
#include "common/settings.h"
#include "data/data.h"
#include "physics/control.h"
#include "physics/physics.h"
#include "physics/rider.h"
#include "assets/shape.h"
#include "platform/platform.h"
#include "race/race.h"
#include "assets/model.h"
#include "track/track.h"
#include "game_data_home.h"

namespace {

constexpr uint64_t KNOWN_RACE_HASH = 17753934718075016317ull;

// Forty riders from the gate: every one full throttle once the gate drops,
// so they pack into the first turn and meet each other.
uint64_t run_race(int seed_tick, int ticks) {
  int lineup[RACE_SLOTS];
  for (int& e : lineup) e = 2;
  race_state().race_tick = seed_tick;
  EXPECT_TRUE(load_race(lineup, false, false, 0, 3, 0));
  const RaceState& rs = race_state();
  for (int i = 0; i < ticks; i++) {
    bool go = rs.race_tick > rs.start_tick;
    for (int slot = 0; slot < RACE_SLOTS; slot++)
      if (Rider* r = rs.riders[slot]) {
        set_throttle(r, go ? 1.0f : 0.0f);
        set_rear_brake(r, go ? 0.0f : 1.0f);
        set_steer(r, go ? 0.15f * (float)((slot % 3) - 1) : 0.0f);
      }
    frame_step();
  }
  return race_bodies_hash();
}

TEST(RaceDeterminism, SameSeedSameBodiesAfterTwentySeconds) {
  GameDataHome data;
  data.open("determinism");
  physics_init();
  game_settings().track = "rabbithill";

  const int ticks = (int)(20 / SIM_STEP);
  uint64_t first = run_race(777, ticks);
  int start_first = race_state().start_tick;
  uint64_t second = run_race(777, ticks);
  EXPECT_EQ(race_state().start_tick, start_first);
  EXPECT_EQ(first, second);
  // The bodies' hash from seed 777, recorded by running this race on the
  // contact code as it stood before its speed-ups: faster contact
  // generation must leave every contact and every bit of every body as it
  // was. The test build and the release build give the same value.
  EXPECT_EQ(first, KNOWN_RACE_HASH);
  // A different seed shuffles the grid and moves the drop: another race.
  EXPECT_NE(run_race(778, 64), run_race(777, 64));

  free_race_world();
  data.close();
}

}  // namespace

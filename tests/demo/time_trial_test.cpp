// time_trial_test.cpp -- the time-trial ghost: the lap demo, the fastest lap
// kept only when beaten by a whole lap of this attempt, and the ghost of it
// riding from the second lap.
#include "demo_fixture.h"

namespace {

namespace fs = std::filesystem;

class TimeTrial : public DemoFixture {
 protected:
  void SetUp() override {
    fs::remove_all(home() / "arena");
    // A lap file from an earlier run stands ready to be taken for a lap.
    put_file(home() / "arena/lastlap.ktdemo", "KT05 1 0 1000 1800\narena\ncr125||||\n7\n" + std::string(390, '\0'));
    game_settings().track = "arena";
    race_state().race_tick = 77;
    ASSERT_TRUE(load_race(nullptr, false, false, 0, 1000, 0));
    race.ride_here();
  }

  // Rides until the player completes a lap and the lap cycle has put it
  // back before the line; false when that takes too long.
  bool ride_lap() {
    const RaceState& rs = race_state();
    int limit = rs.race_tick + 150 * 128;
    ghost_moved = false;
    Vec3 ghost_at = rs.riders[1] ? rider_chassis_position(rs.riders[1]) : Vec3{};
    for (;;) {
      int laps = laps_completed(rs.riders[0]), gates = rs.riders[0]->race.gate_count;
      race.step();
      if (rs.riders[1] && vec3_length(rider_chassis_position(rs.riders[1]) - ghost_at) > 100) ghost_moved = true;
      // The cycle re-arms the player at the line within the step that ended the lap.
      if (laps_completed(rs.riders[0]) != laps || rs.riders[0]->race.gate_count < gates) return true;
      if (rs.race_tick >= limit) return false;
    }
  }

  std::string fastest() const { return fs::exists(home() / "arena/fastlap.ktdemo") ? file_bytes(home() / "arena/fastlap.ktdemo") : ""; }
  std::string last() const { return file_bytes(home() / "arena/lastlap.ktdemo"); }
  bool ghost_rides() const { return race_state().riders[1] && race_state().slot_kind[1] == SLOT_REMOTE; }

  bool ghost_moved = false;
};

TEST_F(TimeTrial, TheGhostIsTheFastestWholeLap) {
  const RaceState& rs = race_state();
  ASSERT_TRUE(rs.time_trial);
  // The line is crossed first from the start place: no lap was ridden, and
  // the lap file of an earlier run is not one of this attempt.
  ASSERT_TRUE(ride_lap());
  EXPECT_EQ(fastest(), "");
  EXPECT_FALSE(ghost_rides());

  // Lap 1, ridden slowly, is the only lap: it becomes the fastest.
  race.brake_until = rs.race_tick + 3 * 128;
  ASSERT_TRUE(ride_lap());
  std::string lap1 = last();
  EXPECT_EQ(lap1.compare(0, 5, "KT05 "), 0);
  EXPECT_EQ(fastest(), lap1);
  EXPECT_TRUE(ghost_rides());

  // Lap 2 beats the ghost of lap 1: the fastest lap is now lap 2's.
  ASSERT_TRUE(ride_lap());
  EXPECT_TRUE(ghost_moved);  // the ghost rode lap 2 along
  EXPECT_GT(rs.last_lap_ticks, 0);
  std::string lap2 = last();
  EXPECT_NE(lap2, lap1);
  EXPECT_EQ(fastest(), lap2);
  EXPECT_EQ(rs.best_lap_ticks, rs.last_lap_ticks);

  // Lap 3, slow again, loses to the ghost of lap 2 and changes nothing.
  race.brake_until = rs.race_tick + 3 * 128;
  ASSERT_TRUE(ride_lap());
  EXPECT_TRUE(ghost_moved);
  EXPECT_NE(last(), lap2);
  EXPECT_EQ(fastest(), lap2);
  EXPECT_TRUE(ghost_rides());
}

// Backing up ends the attempt: the lap under way is no lap, even when no
// fastest lap exists yet to measure it against.
TEST_F(TimeTrial, AnAbortedAttemptNeverBecomesTheGhost) {
  const RaceState& rs = race_state();
  ASSERT_TRUE(ride_lap());
  race.run_to(rs.race_tick + 20 * 128);
  restart_time_trial();
  EXPECT_FALSE(demo_recording());
  race.ride_here();
  ASSERT_TRUE(ride_lap());
  EXPECT_EQ(fastest(), "");
  EXPECT_FALSE(ghost_rides());
  ASSERT_TRUE(ride_lap());
  EXPECT_EQ(fastest(), last());
  EXPECT_TRUE(ghost_rides());
}

}  // namespace

// threads_test.cpp -- a race step shared between threads rides the race of
// one thread bit for bit: every body after every second, the results file,
// and the riders that must step in slot order.
#include "ride_fixture.h"

#include <fstream>
#include <iterator>

namespace {

class SharedStep : public RideFixture {
 protected:
  void TearDown() override {
    physics_threads_start(1, "one thread again");
    race_install_physics_hooks();
  }

  // A full field from the gate on track: the bodies' hash after each second.
  std::vector<uint64_t> hashes_each_second(const char* track, int threads, int seconds) {
    physics_threads_start(threads, "test");
    start_race(track, RACE_SLOTS, 3);
    EXPECT_EQ(physics_parallel(), threads > 1);
    std::vector<uint64_t> hashes;
    for (int s = 0; s < seconds; s++) {
      for (int i = 0; i < (int)(1 / SIM_STEP); i++) step();
      hashes.push_back(race_bodies_hash());
    }
    return hashes;
  }

  // A race of laps to the end; the results file it writes.
  std::string results_file(const char* track, int riders, int laps, int threads) {
    physics_threads_start(threads, "test");
    std::filesystem::path file = std::string(search_path(0)) + "results.txt";
    std::filesystem::remove(file);
    start_race(track, riders, laps);
    // The date line is the only thing that may differ.
    RaceHooks hooks = race_hooks();
    hooks.calendar_time = [] { return 1700000000L; };
    race_set_hooks(hooks);
    const RaceState& rs = race_state();
    const int limit = (int)(600 / SIM_STEP);
    while (!rs.results_final && rs.race_tick < limit) step();
    EXPECT_TRUE(rs.results_final) << threads << " threads";
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(SharedStep, FortyRidersRideTheSameRaceOnTwoAndThreeThreads) {
  for (const char* track : {"rabbithill", "arena"}) {
    std::vector<uint64_t> one = hashes_each_second(track, 1, 20);
    int thrown = 0;
    for (int n : crashes) thrown += n;
    // A race worth comparing: riders meet, and some come off and step in order.
    EXPECT_GT(thrown, 0) << track;
    for (int threads : {2, 3}) {
      std::vector<uint64_t> many = hashes_each_second(track, threads, 20);
      ASSERT_EQ(many.size(), one.size());
      for (size_t s = 0; s < one.size(); s++)
        ASSERT_EQ(many[s], one[s]) << track << " on " << threads << " threads, after " << s + 1 << " s";
    }
  }
}

TEST_F(SharedStep, EightRidersTwoLapsWriteTheSameResults) {
  std::string one = results_file("rabbithill", 8, 2, 1);
  ASSERT_NE(one.find("\r\n"), std::string::npos) << "no results file";
  for (int threads : {2, 3}) EXPECT_EQ(results_file("rabbithill", 8, 2, threads), one) << threads << " threads";
}

// The finishing test a stopped, leaning rider asks before it pivots reads
// the standings, which the gate checks of the slots before it change in
// the same step. Here the test answers whether slot 0's gates were checked
// in this step: in slot order they were, so the rider in slot 1 finishes.
int g_gate_checks = 0;  // chassis positions read by check_gates this step
int g_asked = 0;
Vec3 counted_position(const Rider& r) {
  g_gate_checks++;
  return rider_chassis_position(&r);
}
bool finished_once_slot_zero_checked(Rider* r) {
  g_asked++;
  if (g_gate_checks == 0) return false;
  r->race.finished = true;
  return true;
}

TEST_F(SharedStep, AStoppedLeaningRiderAsksAfterTheSlotsBeforeItCrossed) {
  for (int threads : {1, 2}) {
    physics_threads_start(threads, "test");
    start_race("arena", 8, 1);
    ASSERT_EQ(physics_parallel(), threads > 1);
    RaceHooks hooks = race_physics_hooks();
    hooks.chassis_position = counted_position;
    race_set_hooks(hooks);
    set_pivot_finish_check(finished_once_slot_zero_checked);
    // Slot 1 at rest on its grid place, leaning 40 degrees, foot down,
    // past the first gate, in normal (not arcade) steering.
    Rider* r = rider(1);
    set_option(r, RiderOption::arcade, 0);
    Vec3 p = rider_chassis_position(r);
    reset_rider(r);
    turn_rider(r, 0, 0, 1, 0.7f);
    Vec3 built = rider_chassis_position(r);
    move_rider(r, p.x - built.x, p.y - built.y + 0.5f, p.z - built.z);
    set_gate_count(r, 1);
    g_gate_checks = g_asked = 0;
    set_dab(r, 1);
    frame_step();
    ASSERT_GT(g_asked, 0) << threads << " threads: the rider never asked, so this tests nothing";
    EXPECT_TRUE(r->race.finished) << threads << " threads: asked before slot 0's gates were checked";
  }
}

}  // namespace

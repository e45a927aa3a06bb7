// robot_race_test.cpp -- robots on the generated tracks as a fresh install
// has them: the shipped lines fit their tracks, forty robots leave the gate
// on them from an empty home folder, and their race is the same race twice
// and on several threads.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "data/data.h"
#include "physics/physics.h"
#include "game_data_home.h"
#include "race/race.h"
#include "race/race_step.h"
#include "ride.h"
#include "robots/robots.h"
#include "track/track.h"

namespace {

namespace fs = std::filesystem;

const char* const TRACKS[] = {"rabbithill", "arena"};
const char* const RETRAIN = "the shipped lines no longer fit the track: train them again with ./dev lines";

class RobotRace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { data.open("robot_race"); }
  static void TearDownTestSuite() { data.close(); }

  // A fresh install: nothing learned in the home folder.
  void SetUp() override { fs::remove_all(data.home / "Kestrail"); }
  // The threads live on between rides; the next test starts on one.
  void TearDown() override { physics_threads_start(1, "one thread again"); }

  // Forty robots of the skill on track, their race ridden on threads; or,
  // without robots, forty autopilots.
  void begin(const char* track, int skill, int threads, bool robots = true) {
    RideSetup setup;
    setup.track = track;
    setup.riders = RACE_SLOTS;
    setup.robots = robots;
    setup.skill = skill;
    setup.laps = 1;
    setup.threads = threads;
    setup.seed = 4321;
    std::string error;
    ASSERT_TRUE(ride_begin(setup, &error)) << error;
  }

  // Rides until `seconds` after the gate drop.
  void ride_after_drop(double seconds) {
    const RaceState& rs = race_state();
    const int until = rs.start_tick + (int)(seconds / SIM_STEP);
    while (rs.race_tick < until) ride_tick();
  }

  inline static GameDataHome data;
};

// The timed checkpoints of a lap list: its entries below LAP_ENTRY_UNUSED.
std::vector<const Checkpoint*> timed_checkpoints(const TrackTiming& t, int first, int count) {
  std::vector<const Checkpoint*> out;
  for (int i = first; i < first + count; i++) {
    int e = t.lap_gate_list[i];
    if (e < LAP_ENTRY_UNUSED && e >= 0 && e < t.checkpoint_count) out.push_back(&t.checkpoints[e]);
  }
  return out;
}

// How far (ft) a line's end lies outside a checkpoint's reach.
float beyond(const LineSample& p, const Checkpoint* c) {
  return std::hypot(p.x - c->x, p.z - c->z) - c->radius;
}

TEST_F(RobotRace, ShippedLinesFitTheirTracks) {
  constexpr float SLACK = 25;  // ft beyond a checkpoint's radius a line may begin or end
  for (const char* track : TRACKS) {
    begin(track, 0, 1);
    const TrackTiming& t = track_current().timing;
    std::vector<const Checkpoint*> first = timed_checkpoints(t, 0, t.first_lap_gates);
    std::vector<const Checkpoint*> normal = timed_checkpoints(t, t.first_lap_gates, t.normal_lap_gates);
    ASSERT_FALSE(normal.empty()) << track;
    for (int skill = 0; skill < 3; skill++) {
      std::string name = lines_file_name(track, skill);
      Stream* s = open_installed_stream(name.c_str());
      ASSERT_NE(s, nullptr) << name << " is not shipped: train the lines with ./dev lines";
      LineDatabase db;
      db.segments.resize(first.size() + normal.size());
      bool read = read_lines(&db, s);
      close_stream(s);
      ASSERT_TRUE(read) << name << ": another segment count; " << RETRAIN;
      for (size_t seg = 0; seg < db.segments.size(); seg++) {
        // Segment s runs from timed gate s - 1 to timed gate s; a normal lap
        // begins where the first lap or the last normal lap ended.
        std::vector<const Checkpoint*> starts;
        const Checkpoint* end;
        if (seg < first.size()) {
          end = first[seg];
          if (seg > 0) starts.push_back(first[seg - 1]);
        } else {
          size_t m = seg - first.size();
          end = normal[m];
          if (m > 0) starts.push_back(normal[m - 1]);
          else starts = {normal.back(), first.empty() ? normal.back() : first.back()};
        }
        // A segment may hold no line (robots ride past it); those it holds
        // must lie where the segment is.
        for (const LineSlot& line : db.segments[seg].slots) {
          if (!line.occupied()) continue;
          const LineSample& a = line.samples[0];
          const LineSample& b = line.samples[line.samples.count - 1];
          EXPECT_LE(beyond(b, end), SLACK) << name << " segment " << seg << ": " << RETRAIN;
          if (!starts.empty()) {
            float nearest = beyond(a, starts[0]);
            for (const Checkpoint* c : starts) nearest = std::min(nearest, beyond(a, c));
            EXPECT_LE(nearest, SLACK) << name << " segment " << seg << ": " << RETRAIN;
          }
        }
      }
    }
    ride_end();
  }
}

// With an empty home folder the robots ride the lines shipped in the
// archives: fifteen seconds after the drop every one keeps choosing lines
// and has left its place at the gate (a robot with nothing to follow
// stands there for the whole race). The pack still tangles at the first
// turn now and then, so a few may be caught there, near the gate.
TEST_F(RobotRace, FortyRobotsLeaveTheGateOnTheShippedLines) {
  for (const char* track : TRACKS) {
    begin(track, 2, 1);
    Vec3 grid[RACE_SLOTS];
    for (int slot = 0; slot < RACE_SLOTS; slot++) grid[slot] = rider_chassis_position(race_state().riders[slot]);
    ride_after_drop(15);
    int going = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
      const Rider* r = race_state().riders[slot];
      Vec3 p = rider_chassis_position(r);
      EXPECT_GE(r->next_segment, 2) << track << ": robot in slot " << slot << " found no lines to ride";
      float moved = std::hypot(p.x - grid[slot].x, p.z - grid[slot].z);
      EXPECT_GT(moved, 3.0f) << track << ": robot in slot " << slot << " never left its place";
      going += moved > 15.0f;
    }
    // One caught in the pile-up at the first turn may still be near the gate.
    EXPECT_GE(going, RACE_SLOTS - 4) << track << ": too few robots got going";
    ride_end();
    EXPECT_FALSE(fs::exists(data.home / "Kestrail" / track / "lines_expert")) << "a ride without learning wrote lines";
  }
}

// The bodies after ten seconds of racing: the same twice on one thread, and
// on two and three.
TEST_F(RobotRace, FortyRobotsRideTheSameRaceTwiceAndOnThreeThreads) {
  std::vector<uint64_t> hashes;
  for (int threads : {1, 1, 2, 3}) {
    begin("rabbithill", 2, threads);
    ride_after_drop(10);
    hashes.push_back(race_bodies_hash());
    ride_end();
  }
  for (size_t i = 1; i < hashes.size(); i++) EXPECT_EQ(hashes[i], hashes[0]) << "run " << i;
}

// The autopilots drive side by side when the step is shared: the same race.
TEST_F(RobotRace, FortyAutopilotsRideTheSameRaceOnTwoThreads) {
  std::vector<uint64_t> hashes;
  for (int threads : {1, 2}) {
    begin("rabbithill", 0, threads, false);
    EXPECT_EQ(physics_parallel(), threads > 1);
    ride_after_drop(5);
    hashes.push_back(race_bodies_hash());
    ride_end();
  }
  EXPECT_EQ(hashes[1], hashes[0]);
}

}  // namespace

// line_store_test.cpp -- the line store on small hand-made tracks and
// databases: segments through the lap lists, costs, continuity, eviction,
// the plans, the crossings that offer and refuse lines, and the lines files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/settings.h"
#include "data/data.h"
#include "platform/platform.h"
#include "race/race.h"
#include "robots/robots.h"
#include "track/track.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, which the
// later comparisons then fail against.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates the parent folders first, so a path under the fresh xdg home can be written. Binary mode
// keeps each "\n" as it is written.
void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A straight line along x at height z_off, from x0 to x1 in steps of 8 ft.
std::vector<LineSample> straight(float x0, float x1, float z, float speed = 30) {
  // Includes x1 when x1 - x0 is a multiple of 8 (the 1e-3 allows for float steps). For example,
  // straight(0, 96, 0) gives 13 samples and straight(0, 16, 0) gives 3. Every sample has height 3.
  std::vector<LineSample> s;
  for (float x = x0; x <= x1 + 1e-3f; x += 8) s.push_back({x, 3, z, speed, 0});
  return s;
}

// Points on a circle of radius r about the origin, from angle a0 to a1.
std::vector<LineSample> arc(float r, float a0, float a1, int n, float speed = 30) {
  std::vector<LineSample> s;
  for (int i = 0; i < n; i++) {
    // Spreads n samples evenly with both ends included. n must be at least 2, because the step
    // divides by n - 1.
    float a = a0 + (a1 - a0) * (float)i / (float)(n - 1);
    s.push_back({r * std::cos(a), 3, r * std::sin(a), speed, 0});
  }
  return s;
}

// Fixes own_ticks at 1000 and sets sum_pair_ticks to tests * pair, so the mean pair time equals
// pair. Each slot gets a fresh line_id, and the plan checks rely on those ids being distinct.
LineSlot make_slot(const std::vector<LineSample>& samples, int tests = 0, int failures = 0, int sum_own = 0,
                   int pair = 2000) {
  LineSlot s;
  for (const LineSample& p : samples) s.samples.push(p);
  s.tests = tests;
  s.failures = failures;
  s.sum_own_ticks = sum_own;
  s.own_ticks = 1000;
  s.pair_ticks = pair;
  s.sum_pair_ticks = tests * pair;
  s.line_id = next_line_id();
  return s;
}

// Each test runs in its own temporary root. KT_HOME points the installed data at root/install and
// XDG_DATA_HOME puts the home folder under root/xdg; the log goes to root/log.txt, which
// count_in_log reads.
class LineStore : public ::testing::Test {
 protected:
  fs::path root;

  void SetUp() override {
    char pattern[] = "/tmp/kt_lines_XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place, so root takes the name of the folder that
    // was actually created.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    fs::create_directories(root / "install");
    setenv("KT_HOME", (root / "install").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    // The data paths are reset only after both variables are set, so that installed and home files
    // resolve under root.
    data_paths_reset();
    settings_reset();
    log_reset();
    log_open((root / "log.txt").c_str());
    clear_lines();
    race_reset();
    // The track name becomes the folder that holds the lines files, as home_lines() spells out.
    track_current().track_name = "flat";
  }
  // Undoes SetUp: empties the store and the timing, unsets both variables and removes root, so no
  // lines or files carry over into the next test.
  void TearDown() override {
    clear_lines();
    race_reset();
    track_current().timing = TrackTiming{};
    track_current().track_name.clear();
    settings_reset();
    log_reset();
    unsetenv("KT_HOME");
    unsetenv("XDG_DATA_HOME");
    data_paths_reset();
    fs::remove_all(root);
  }

  // The lap lists as given; entries of 100000 and more divide nothing.
  void lap_lists(const std::vector<int>& first, const std::vector<int>& normal) {
    // Builds the lap lists from scratch. Checkpoint i sits at x = 10 * i, and the normal list is
    // stored directly after the first-lap list in lap_gate_list.
    TrackTiming& t = track_current().timing;
    t = TrackTiming{};
    t.checkpoint_count = (int)(first.size() + normal.size());
    for (int i = 0; i < t.checkpoint_count; i++) t.checkpoints[i] = Checkpoint{(float)i * 10, 3, 0, 1, 0, 0, 12};
    t.first_lap_gates = (int)first.size();
    t.normal_lap_gates = (int)normal.size();
    for (size_t i = 0; i < first.size(); i++) {
      t.lap_gate_list[i] = first[i];
      // Only entries below LAP_ENTRY_UNUSED count as line gates. For example, {0, 1,
      // LAP_ENTRY_UNUSED + 2, 3} gives 4 first-lap gates, of which 3 are line gates.
      t.first_lap_line_gates += first[i] < LAP_ENTRY_UNUSED;
    }
    for (size_t i = 0; i < normal.size(); i++) {
      t.lap_gate_list[first.size() + i] = normal[i];
      t.normal_lap_line_gates += normal[i] < LAP_ENTRY_UNUSED;
    }
  }

  // n first-lap and m normal-lap gates, every one timed; the store sized.
  void simple_track(int n, int m) {
    // Numbers the gates 0..n-1 for the first lap and n..n+m-1 for the normal lap. load_lines(0)
    // then sizes the store to one segment per timed gate, and reads lines_novice if that file
    // exists.
    std::vector<int> first, normal;
    for (int i = 0; i < n; i++) first.push_back(i);
    for (int i = 0; i < m; i++) normal.push_back(n + i);
    lap_lists(first, normal);
    load_lines(0);
    ASSERT_EQ((int)line_database().segments.size(), n + m);
  }

  std::string log_text() { return read_text(root / "log.txt"); }
  fs::path home_lines() { return root / "xdg" / "Kestrail" / "flat" / "lines_novice"; }
  // Uses at(), so a segment index past the store throws instead of reading out of range.
  int occupied(int seg) {
    int n = 0;
    for (const LineSlot& s : line_database().segments.at((size_t)seg).slots) n += s.occupied();
    return n;
  }
};

TEST_F(LineStore, SegmentsCountTimedGatesThroughTheLapLists) {
  // First lap: 4 gates, the third untimed; normal lap: 3 gates, the second untimed.
  lap_lists({0, 1, LAP_ENTRY_UNUSED + 2, 3}, {4, LAP_ENTRY_UNUSED + 5, 6});
  load_lines(0);
  // From gate_count 4 the normal lap repeats over database segments 3 and 4. In the last case, 301
  // - 4 = 297 is exactly 99 laps of 3 gates, so the segment is 3 + 99 * 2 = 201 and the database
  // segment is 3. Untimed gates (2, 5, 8) share their segment with the next gate.
  ASSERT_EQ(line_database().segments.size(), 5u);  // 3 + 2
  struct Case {
    int gate_count, segment, database, timed;
  } cases[] = {
      {0, 0, 0, 1}, {1, 1, 1, 1}, {2, 2, 2, 0}, {3, 2, 2, 1},  // the first lap
      {4, 3, 3, 1}, {5, 4, 4, 0}, {6, 4, 4, 1},                // the first normal lap
      {7, 5, 3, 1}, {8, 6, 4, 0}, {9, 6, 4, 1},                // the second
      {10, 7, 3, 1}, {301, 201, 3, 1},                         // and on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gate_count);
    EXPECT_EQ(segment_of(c.gate_count), c.segment);
    EXPECT_EQ(database_segment(segment_of(c.gate_count)), c.database);
    EXPECT_EQ(gate_is_timed(c.gate_count), c.timed == 1);
  }
}

TEST_F(LineStore, CostsPerLevel) {
  // Reading down the table, levels 0 and 1 stay unusable below 5 tests, level 2 needs one test,
  // and level 3 is finite even untested. In the fourth row the 1000 is the mean own time, 5000 /
  // 5.
  const double U = LINE_UNUSABLE;
  struct Case {
    int tests, failures, sum_own;
    double level[4];
  } cases[] = {
      {0, 0, 0, {U, U, U, 0}},
      {1, 0, 500, {U, U, 500, 5000}},                                           // bit length 1
      {4, 0, 4000, {U, U, 1000, 7000}},                                         // bit length 3
      {5, 1, 5000, {1000 + 640.0 / 6, 1000 + 640 * 8.0 / 42, 1000 + 640 * 4.0 / 6, 8000}},
      {10, 10, 10000, {1320, 1000 + 640 * 4.0 / 7, 1640, 1000.0 * (6 + 4)}},
      {1, 6, 700, {U, U, 1340, 100000}},  // tried often and mostly failed
  };
  for (const Case& c : cases) {
    LineSlot s = make_slot(straight(0, 16, 0), c.tests, c.failures, c.sum_own);
    for (int level = 0; level < 4; level++) {
      SCOPED_TRACE(::testing::Message() << "tests " << c.tests << " failures " << c.failures << " level " << level);
      EXPECT_NEAR(line_cost(s, level), c.level[level], 1e-6);
    }
  }
  // A default slot is unusable even at level 3.
  EXPECT_EQ(line_cost(LineSlot{}, 3), U);  // a free slot
}

TEST_F(LineStore, ContinuityFollowsTheTurningCircle) {
  // Cases store copies of the lines, while `from` points at bend and road, which outlive the
  // array. The thresholds read off the cases are: 2 ft wide of the circle passes and 4 ft fails; a
  // drop from 30 to 15 ft/s passes but to 14.5 fails.
  const float PI = 3.14159265f;
  LineSlot bend = make_slot(arc(50, 0, PI / 4, 6));
  LineSlot road = make_slot(straight(0, 64, 0));
  struct Case {
    const char* what;
    const LineSlot* from;
    LineSlot to;
    bool follows;
  } cases[] = {
      {"on around the same circle", &bend, make_slot(arc(50, PI / 4 + 0.1f, PI / 2, 5)), true},
      {"2 ft wide of it", &bend, make_slot(arc(52, PI / 4 + 0.1f, PI / 2, 5)), true},
      {"4 ft wide of it", &bend, make_slot(arc(54, PI / 4 + 0.1f, PI / 2, 5)), false},
      {"heading out of it", &bend, make_slot({{50 * 0.6f, 3, 50 * 0.8f, 30, 0}, {50 * 0.5f, 3, 54 * 0.9f, 30, 0}}), false},
      {"much slower", &bend, make_slot(arc(50, PI / 4 + 0.1f, PI / 2, 5, 14.5f)), false},
      {"15 ft/s slower", &bend, make_slot(arc(50, PI / 4 + 0.1f, PI / 2, 5, 15)), true},
      {"one sample", &bend, make_slot({{35, 3, 35, 30, 0}}), false},
      {"straight on", &road, make_slot(straight(72, 120, 0)), true},
      {"straight, 5 ft to the side", &road, make_slot(straight(72, 120, 5)), false},
      {"from two samples", nullptr, make_slot(straight(72, 120, 0)), false},
  };
  // With a null `from`, the case starts from this two-sample line (x 0 and 8), and that line is
  // expected to have nothing that may follow it.
  LineSlot short_line = make_slot(straight(0, 8, 0));
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(line_may_follow(c.from ? *c.from : short_line, c.to), c.follows);
  }
}

TEST_F(LineStore, EvictionVictims) {
  // Lines whose first samples lie together, but for slot 44's when lonely.
  auto segment_of_lines = [](int reliable, int reliable_pair, int unreliable_pair, bool lonely_last) {
    // Starts alternate between z 0 and z 0.5, so they lie together. With lonely_last, the last
    // slot (44) starts 50 ft away instead. The first `reliable` slots get 4 tests with 1 failure.
    LineSegment seg;
    for (int i = 0; i < LINES_PER_SEGMENT; i++) {
      bool lonely = lonely_last && i == LINES_PER_SEGMENT - 1;
      float z = lonely ? 50 : (float)(i % 2) * 0.5f;
      if (i < reliable)
        seg.slots[i] = make_slot(straight(0, 16, z), 4, 1, 4000, reliable_pair);
      else
        seg.slots[i] = make_slot(straight(0, 16, z), 0, 0, 0, unreliable_pair);
    }
    return seg;
  };
  {
    SCOPED_TRACE("the slowest expected time goes, the earliest on ties");
    LineSegment seg = segment_of_lines(0, 0, 1000, false);
    // Both slots tie at 1100, that is 1375 expected against 1250 for the rest, so slot 7 goes as
    // the earlier one.
    seg.slots[7].pair_ticks = 1100;
    seg.slots[9].pair_ticks = 1100;
    EXPECT_EQ(choose_victim(seg), 7);
    seg.slots[3].failures = 1;  // untested, failed: 1000 * 5/4 + 640
    EXPECT_EQ(choose_victim(seg), 3);
  }
  {
    SCOPED_TRACE("a lonely start counts three quarters");
    LineSegment seg = segment_of_lines(0, 0, 1000, true);
    seg.slots[44].pair_ticks = 1300;  // 1625 * 3/4 < 1100 * 5/4 + ...
    seg.slots[5].pair_ticks = 1100;
    EXPECT_EQ(choose_victim(seg), 5);
    seg.slots[44].pair_ticks = 1600;  // 2000 * 3/4 = 1500 > 1375
    EXPECT_EQ(choose_victim(seg), 44);
  }
  {
    SCOPED_TRACE("fewer than 23 reliable lines are never evicted");
    LineSegment seg = segment_of_lines(22, 3000, 1000, false);
    // With 22 reliable slots at pair 3000, the victim is still an untested slot of pair 1000, even
    // though the reliable ones are slower.
    int v = choose_victim(seg);
    EXPECT_GE(v, 22);
    seg = segment_of_lines(23, 3000, 1000, false);
    EXPECT_EQ(choose_victim(seg), 0);  // now the slow reliable ones may go
    seg = segment_of_lines(45, 3000, 1000, false);
    EXPECT_EQ(choose_victim(seg), 0);
  }
  {
    SCOPED_TRACE("none may go");
    LineSegment seg = segment_of_lines(10, 3000, 1000, false);
    // Only the ten reliable slots are left, fewer than the 23 that the case above needs before one
    // may go.
    for (int i = 10; i < LINES_PER_SEGMENT; i++) seg.slots[i] = LineSlot{};
    EXPECT_EQ(choose_victim(seg), -1);
  }
}

// A first lap of one segment and a normal lap of three, every line straight
// along x so that a line follows the line on its own side only.
TEST_F(LineStore, PlansFindTheBestLap) {
  // The normal lap near side costs 100 + 300 + 100 = 500 and far side 200 + 100 + 150 = 450.
  // Adding segment 0 gives near 550 against far 530, so every level plans the far side. Lines
  // never cross sides, so cost[0][1] has no path.
  simple_track(1, 3);
  LineDatabase& db = line_database();
  // Segment 0 (from the gate) and the three segments of the lap; slot 0
  // near side (z 0), slot 1 far side (z 10). Own times by side.
  const int near_cost[4] = {50, 100, 300, 100};
  const int far_cost[4] = {80, 200, 100, 150};
  int near_id[4], far_id[4];
  for (int seg = 0; seg < 4; seg++) {
    float x0 = (float)(seg == 0 ? -100 : (seg - 1) * 100);
    db.segments[(size_t)seg].slots[0] = make_slot(straight(x0, x0 + 96, 0), 5, 0, 5 * near_cost[seg]);
    db.segments[(size_t)seg].slots[1] = make_slot(straight(x0, x0 + 96, 10), 5, 0, 5 * far_cost[seg]);
    near_id[seg] = db.segments[(size_t)seg].slots[0].line_id;
    far_id[seg] = db.segments[(size_t)seg].slots[1].line_id;
  }
  SegmentPlan plan;
  plan_segments(1, 3, 0, &plan);
  EXPECT_EQ(plan.cost[0][0], 500);
  EXPECT_EQ(plan.cost[1][1], 450);
  EXPECT_EQ(plan.cost[0][1], PLAN_NO_PATH);
  EXPECT_EQ(plan.cost[2][2], PLAN_NO_PATH);  // free slots lead nowhere
  EXPECT_EQ(plan.back_at(3, 1, 1), 1);
  EXPECT_EQ(plan.back_at(2, 1, 1), 1);

  compute_level_plans();
  for (int level = 0; level < LINE_LEVELS; level++) {
    SCOPED_TRACE(level);
    EXPECT_EQ(db.plans[level], (std::vector<int>{far_id[0], far_id[1], far_id[2], far_id[3]}));
  }
  // With too few tests a planned line is named 0; level 0 then avoids it.
  db.segments[2].slots[1].tests = 4;
  db.segments[2].slots[1].sum_own_ticks = 4 * 100;
  compute_level_plans();
  EXPECT_EQ(db.plans[0], (std::vector<int>{near_id[0], near_id[1], near_id[2], near_id[3]}));
  EXPECT_EQ(db.plans[2], (std::vector<int>{far_id[0], far_id[1], 0, far_id[3]}));

  // A segment that holds no line (no clean pass was ever offered) is ridden
  // past, and the plan goes through it at no cost.
  for (LineSlot& slot : db.segments[2].slots) slot = LineSlot{};
  plan_segments(1, 3, 0, &plan);
  // With segment 2 empty, near costs 100 + 100 = 200 and far 200 + 150 = 350. Adding segment 0
  // gives 250 against 430, so the near side wins.
  EXPECT_EQ(plan.cost[0][0], 200);
  EXPECT_EQ(plan.cost[1][1], 350);
  compute_level_plans();
  EXPECT_EQ(db.plans[0], (std::vector<int>{near_id[0], near_id[1], 0, near_id[3]}));
}

// ---------------------------------------------------------------- crossings

class LineCrossings : public LineStore {
 protected:
  Rider rider;

  void SetUp() override {
    LineStore::SetUp();
    // Sets up three first-lap and three normal gates and starts a race on them. The crossings
    // tests count the auto pilot lines that end up in the log.
    game_settings().debug_level = 1;
    simple_track(3, 3);
    race_start(0, 3, 0, false);
  }

  // The rider rides race segment m on the given samples, reaching timed
  // gate m at tick and, when slow, with the slow state set.
  void ride(int m, const std::vector<LineSample>& samples, int tick, bool slow = false) {
    // Samples go into one of two buffers chosen by the parity of the segment, so consecutive
    // segments fill alternate buffers.
    for (const LineSample& p : samples) rider.line_buffers[segment_of(rider.race.gate_count) % 2].push(p);
    if (slow) rider.race.slow_state = 2;
    // Rides must come in gate order from 0. Each call records the gate time, runs the crossing
    // work, moves to the next gate and clears the slow state.
    ASSERT_EQ(rider.race.gate_count, m);
    rider.race.gate_times.set(m, tick);
    gate_crossed_work(&rider, 0);
    rider.race.gate_count = m + 1;
    rider.race.slow_state = 0;
  }
  int count_in_log(const std::string& text) {
    std::string log = log_text();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
    return n;
  }
};

TEST_F(LineCrossings, ASlowSegmentIsCanceled) {
  ride(0, straight(0, 96, 0), 400);
  ride(1, straight(100, 196, 0), 800, true);  // slow in segment 1: offered at gate 2
  ride(2, straight(200, 296, 0), 1200);
  ride(3, straight(300, 396, 0), 1600);
  // Segment 0 is stored when gate 2 is crossed and segment 2 when gate 4 is crossed. The slow
  // segment 1 is canceled rather than stored.
  EXPECT_EQ(occupied(0), 1);
  EXPECT_EQ(occupied(1), 0);
  EXPECT_EQ(occupied(2), 1);
  EXPECT_EQ(count_in_log("auto pilot: 1 canceled"), 1);
  const LineSlot& first = line_database().segments[0].slots[0];
  EXPECT_EQ(first.own_ticks, 400);  // from the gate drop
  // The pair time covers segments 0 and 1 together, from the drop to the gate 2 crossing at tick
  // 800.
  EXPECT_EQ(first.pair_ticks, 800);
}

TEST_F(LineCrossings, TheSameRideTwiceIsADuplicate) {
  for (int lap = 0; lap < 2; lap++) {
    // A fresh Rider restarts the gate count at 0, so the second lap offers exactly the same
    // samples and times as the first.
    rider = Rider{};
    ride(0, straight(0, 96, 0), 400);
    ride(1, straight(100, 196, 0), 800);
  }
  EXPECT_EQ(occupied(0), 1);
  EXPECT_EQ(count_in_log("auto pilot: 0 rejected (duplicate)"), 1);
}

TEST_F(LineCrossings, AFullSegmentTakesOnlyAMuchFasterLine) {
  LineDatabase& db = line_database();
  // 45 untested lines of pair time 1000 (expected 1250).
  for (int i = 0; i < LINES_PER_SEGMENT; i++) db.segments[0].slots[i] = make_slot(straight(0, 96, 0.1f * (float)i), 0, 0, 0, 1000);
  struct Case {
    int pair;
    bool taken;
  } cases[] = {{1001, false}, {1000, true}, {900, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pair);
    // Every pair time is reset each round, because an eviction in the round before may have
    // replaced a slot with a faster line.
    for (int i = 0; i < LINES_PER_SEGMENT; i++) db.segments[0].slots[i].pair_ticks = 1000;
    rider = Rider{};
    // The new line runs at z 20, clear of the full slots whose z runs from 0 to 4.4. A pair of
    // 1001 is refused as too slow, while 1000 and 900 each evict a line, which accounts for the
    // two evictions counted below.
    ride(0, straight(0, 96, 20), c.pair / 2);
    ride(1, straight(100, 196, 20), c.pair);
    bool found = false;
    for (const LineSlot& s : db.segments[0].slots) found = found || (s.samples.count > 0 && s.samples[0].z == 20);
    EXPECT_EQ(found, c.taken);
    EXPECT_EQ(occupied(0), LINES_PER_SEGMENT);
    for (LineSlot& s : db.segments[0].slots)
      if (s.samples.count > 0 && s.samples[0].z == 20) s.samples.data[0].z = 19;  // not a duplicate next time
  }
  EXPECT_EQ(count_in_log("auto pilot: 0 rejected (too slow)"), 1);
  EXPECT_EQ(count_in_log("auto pilot: evicting 0"), 2);
}

// ---------------------------------------------------------------- files

TEST_F(LineStore, AFileSavesBackByteForByte) {
  simple_track(1, 2);
  LineDatabase& db = line_database();
  // The expected header below lists 7 samples, own 1000, pair 2222, 12 tests, best own 999, sum
  // own 12345, sum pair 26664 (12 * 2222) and 3 failures. The leading "ct03 3\n1\n" gives three
  // segments with one slot in the first.
  db.segments[0].slots[3] = make_slot(arc(50, 0, 1, 7), 12, 3, 12345, 2222);
  db.segments[0].slots[3].best_own_ticks = 999;
  db.segments[2].slots[0] = make_slot({{1.5f, -2.25f, 1e6f, -31.125f, 0.0625f}, {2, 3, 4, 5, 6}});
  ASSERT_TRUE(save_lines());
  std::string first = read_text(home_lines());
  ASSERT_NE(first.find("ct03 3\n1\n7 1000 2222 12 999 1000000 12345 26664 3\n"), std::string::npos) << first;

  ASSERT_TRUE(load_lines(0));
  EXPECT_EQ(occupied(0), 1);
  EXPECT_EQ(occupied(1), 0);
  EXPECT_EQ(occupied(2), 1);
  // Removing the file before saving again shows that what was loaded back writes the identical
  // bytes.
  fs::remove(home_lines());
  ASSERT_TRUE(save_lines());
  EXPECT_EQ(read_text(home_lines()), first);
}

TEST_F(LineStore, HostileFilesLoadWhatIsSound) {
  simple_track(1, 1);
  // A slot of two samples: `sound` holds one such slot in segment 0 and two in segment 1. Each
  // case overwrites the home file and reloads it. A refused file (wrong format or segment count)
  // leaves the store empty; otherwise the sound slots are kept.
  const std::string slot = "2 100 200 0 1000000 1000000 0 0 0\n[1 2 3] 4 5\n[2 3 4] 5 6\n";
  struct Case {
    const char* what;
    std::string text;
    bool read;
    int seg0, seg1;
  } cases[] = {
      {"sound", "ct03 2\n1\n" + slot + "2\n" + slot + slot, true, 1, 2},
      {"another segment count", "ct03 3\n1\n" + slot + "1\n" + slot + "0\n", false, 0, 0},
      {"not a lines file", "ct04 2\n", false, 0, 0},
      {"2^31 samples", "ct03 2\n2\n2147483647 1 1 0 0 0 0 0 0\n[1 2 3] 4 5\n" + slot + "1\n" + slot, true, 0, 0},
      {"2^31 slots", "ct03 2\n2147483647\n" + slot + slot, true, 2, 0},
      {"a negative slot count", "ct03 2\n1\n" + slot + "-1\n" + slot, true, 1, 0},
      {"a negative sample count", "ct03 2\n2\n-5 1 1 0 0 0 0 0 0\n" + slot + "1\n" + slot, true, 0, 0},
      {"negative times", "ct03 2\n2\n2 -1 1 0 0 0 0 0 0\n[1 2 3] 4 5\n[2 3 4] 5 6\n" + slot + "1\n" + slot, true, 1, 1},
      {"nan", "ct03 2\n2\n2 1 1 0 0 0 0 0 0\n[1 nan 3] 4 5\n[2 3 4] 5 6\n" + slot + "1\n" + slot, true, 1, 1},
      {"infinity", "ct03 2\n1\n2 1 1 0 0 0 0 0 0\n[1 2 3] inf 5\n[2 3 4] 5 6\n1\n" + slot, true, 0, 1},
      {"a cut line", "ct03 2\n1\n" + slot + "1\n2 1 1 0 0 0 0 0 0\n[1 2 3] 4 5\n[2 3", true, 1, 0},
      {"a cut header", "ct03 2\n1\n" + slot + "1\n2 1 1 0", true, 1, 0},
      {"zero samples", "ct03 2\n1\n0 1 1 0 0 0 0 0 0\n1\n" + slot, true, 0, 1},
  };
  std::string fifty = "ct03 2\n50\n";
  for (int i = 0; i < 50; i++) fifty += slot;
  fifty += "1\n" + slot;
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_text(home_lines(), c.text);
    EXPECT_EQ(load_lines(0), c.read);
    EXPECT_EQ(occupied(0), c.seg0);
    EXPECT_EQ(occupied(1), c.seg1);
  }
  {
    // Fifty slots are read into the 45 the segment holds, and the segment after them is still
    // read.
    SCOPED_TRACE("50 slots in a segment");
    write_text(home_lines(), fifty);
    EXPECT_TRUE(load_lines(0));
    EXPECT_EQ(occupied(0), LINES_PER_SEGMENT);
    EXPECT_EQ(occupied(1), 1);
  }
}

TEST_F(LineStore, OutgrownCountersComeBack) {
  simple_track(1, 1);
  // The header reads 2 samples, 200000 tests, sum own 20000000, sum pair 400000000 and 70000
  // failures. After two halvings that is 50000 tests and 17500 failures, while the means stay at
  // 100 own and 2000 pair.
  write_text(home_lines(),
             "ct03 2\n1\n2 100 200 200000 1 1 20000000 400000000 70000\n[1 2 3] 4 5\n[2 3 4] 5 6\n0\n");
  ASSERT_TRUE(load_lines(0));
  const LineSlot& s = line_database().segments[0].slots[0];
  // Halved until the pair sum and the counts fit (two rounds), the means kept.
  EXPECT_EQ(s.tests, 50000);
  EXPECT_EQ(s.failures, 17500);
  EXPECT_EQ(s.sum_own_ticks, 50000 * 100);
  EXPECT_EQ(s.sum_pair_ticks, 50000 * 2000);
}

TEST_F(LineStore, ARefusedHomeFileGivesWayToTheInstalledOne) {
  simple_track(1, 1);
  const std::string slot = "2 100 200 0 1000000 1000000 0 0 0\n[1 2 3] 4 5\n[2 3 4] 5 6\n";
  write_text(root / "install" / "flat" / "lines_novice", "ct03 2\n1\n" + slot + "1\n" + slot);
  // This file claims 7 segments on a track of 2, so load_lines falls back to the installed
  // lines_novice.
  write_text(home_lines(), "ct03 7\n1\n" + slot);  // made for other gates
  ASSERT_TRUE(load_lines(0));
  EXPECT_EQ(occupied(0), 1);
  EXPECT_EQ(occupied(1), 1);
  // Saved over the refused file, as the next save would.
  ASSERT_TRUE(save_lines());
  EXPECT_EQ(read_text(home_lines()).substr(0, 7), "ct03 2\n");
}

TEST_F(LineStore, SavingWritesNothingItShouldNot) {
  simple_track(1, 1);
  {
    SCOPED_TRACE("no line: the installed lines stay visible");
    // With no line stored, save_lines reports false and writes no file.
    EXPECT_FALSE(save_lines());
    EXPECT_FALSE(fs::exists(home_lines()));
  }
  line_database().segments[0].slots[0] = make_slot(straight(0, 16, 0));
  {
    SCOPED_TRACE("learning off");
    game_settings().learn_lines = false;
    EXPECT_FALSE(save_lines());
    EXPECT_FALSE(fs::exists(home_lines()));
    game_settings().learn_lines = true;
  }
  {
    SCOPED_TRACE("a failed write keeps the old file");
    write_text(home_lines(), "old lines\n");
    // Pushing 2000 samples spread over the 45 slots makes the file larger than the 1024-byte limit
    // below.
    for (int i = 0; i < 2000; i++) line_database().segments[1].slots[i % 45].samples.push({1, 2, 3, 4, 5});
    struct rlimit old_limit, small{1024, 1024};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // SIGXFSZ is ignored so that going over the size limit fails the write instead of ending the
    // test process. Only the soft limit is lowered, and the hard limit is kept so the old limit
    // can be restored.
    signal(SIGXFSZ, SIG_IGN);
    small.rlim_max = old_limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool saved = save_lines();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(saved);
    EXPECT_EQ(read_text(home_lines()), "old lines\n");
  }
}

}  // namespace

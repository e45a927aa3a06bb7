// playback_test.cpp -- recorded races played back: the same file from the
// same race, the same bodies from the same file, the recorded standings,
// seeks that land where straight playback is, and playback's end.
#include <map>

#include "demo_fixture.h"
#include "demo/demo_internal.h"

namespace {

namespace fs = std::filesystem;

using Rows = std::vector<std::array<int, 3>>;

// kestrail-ride's race: 40 autopilot riders for a timed minute on
// rabbithill. Recording it is the costly part, so one test takes every
// question about it in turn.
class DemoRace : public DemoFixture {
 protected:
  static constexpr int LENGTH = 60 * 128;

  // The race recorded; the file's bytes.
  std::string record() {
    AutopilotRace r;
    EXPECT_TRUE(r.start("rabbithill", 40, LENGTH, 0, true));
    r.run_to(LENGTH);
    recorded = gate_record();
    end_demos();
    return file_bytes(home() / "demos/default.ktdemo");
  }

  GateRecord recorded;                         // the crossings of the race
  std::vector<uint64_t> hashes;                // straight playback, by race tick
  std::map<int, GateRecord> gates_at;          // at the ticks seeks land on
  std::map<int, Rows> rows_at;
};

TEST_F(DemoRace, FortyRidersForAMinute) {
  // The same race twice: the same bytes.
  std::string first = record();
  std::string second = record();
  ASSERT_GT(first.size(), 40u * FRAME_RECORD_BYTES * LENGTH);
  ASSERT_TRUE(first == second);
  EXPECT_EQ(first.compare(0, 5, "KT05 "), 0);
  fs::rename(home() / "demos/default.ktdemo", home() / "demos/race40.ktdemo");

  // Straight playback, keeping what the seeks below should find.
  const int landings[] = {0, 2432, 2560, 2688, 3840, 5760, 6016, 7680, 7681};
  play_alone("race40.ktdemo");
  const int64_t offset = demo_state().playback.frame_offset;
  EXPECT_EQ((int64_t)second.size() - offset, (int64_t)(LENGTH + 1) * 40 * FRAME_RECORD_BYTES);  // tick 0 on
  for (int t = 0; t <= LENGTH + 1; t++) {
    hashes.push_back(race_bodies_hash());
    for (int landing : landings)
      if (t == landing) {
        gates_at[t] = gate_record();
        rows_at[t] = standings_rows();
      }
    frame_step();
  }

  {
    SCOPED_TRACE("played twice: the same bodies every second");
    play_alone("race40.ktdemo");
    for (int t = 0; t <= LENGTH; t++) {
      if (t % 128 == 0) {
        ASSERT_EQ(race_bodies_hash(), hashes[(size_t)t]) << "tick " << t;
      }
      frame_step();
    }
  }

  {
    // Every gate the race crossed, a tick later: a frame recorded after a
    // tick's step is tested in the next one.
    SCOPED_TRACE("the recorded standings");
    const GateRecord& played = gates_at[LENGTH + 1];
    int crossings = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
      ASSERT_EQ(played[(size_t)slot].size(), recorded[(size_t)slot].size()) << "slot " << slot;
      for (size_t i = 0; i < played[(size_t)slot].size(); i++, crossings++)
        EXPECT_NEAR(played[(size_t)slot][i], recorded[(size_t)slot][i], 1) << "slot " << slot << " gate " << i;
    }
    EXPECT_GT(crossings, 200);
  }

  // Seeks land on the tick asked for, bodies and standings as straight
  // playback has them, and playing on is straight playback again.
  struct Seek {
    double from, by;  // s
  } seeks[] = {{0, 60}, {60, -30}, {20, 1}, {20, -1}, {45, 2}, {50, -3}, {19, 1}, {59, 1.0078125}};
  for (const Seek& c : seeks) {
    SCOPED_TRACE(testing::Message() << "seek at " << c.from << " s by " << c.by << " s");
    play_alone("race40.ktdemo");
    int from = (int)(c.from * 128), target = from + (int)(c.by * 128);
    while (race_state().race_tick < from) frame_step();
    ASSERT_TRUE(seek_playback(c.by));
    EXPECT_EQ(race_state().race_tick, target);
    EXPECT_EQ(race_bodies_hash(), hashes[(size_t)target]);
    if (gates_at.count(target)) {
      EXPECT_EQ(gate_record(), gates_at[target]);
      EXPECT_EQ(standings_rows(), rows_at[target]);
    }
    int later = std::min(target + 128, (int)hashes.size() - 1);
    while (race_state().race_tick < later) frame_step();
    EXPECT_EQ(race_bodies_hash(), hashes[(size_t)later]);
  }

  {
    SCOPED_TRACE("accurate skip: the race run on, without roost");
    play_alone("race40.ktdemo");
    game_settings().accurate_skip = true;
    int roost = game_settings().roost_frequency = 300;
    while (race_state().race_tick < 2432) frame_step();
    ASSERT_TRUE(seek_playback(1));
    EXPECT_EQ(race_state().race_tick, 2560);
    EXPECT_EQ(race_bodies_hash(), hashes[2560]);
    EXPECT_EQ(gate_record(), gates_at[2560]);
    EXPECT_EQ(game_settings().roost_frequency, roost);
    game_settings().accurate_skip = false;
  }

  {
    // With more demo riders than free slots the surplus are read and
    // skipped, and every placed rider rides its own records.
    SCOPED_TRACE("raced against by the player: 39 slots for 40 riders");
    ASSERT_TRUE(play_demo("@demos/race40.ktdemo", PlaybackMode::race_against));
    race.ride_here();
    const RaceState& rs = race_state();
    EXPECT_EQ(rs.slot_kind[0], SLOT_LOCAL);
    for (int t : {0, 1, 500, 3000}) {
      race.run_to(t);
      for (int slot = 1; slot < RACE_SLOTS; slot++) {
        ASSERT_EQ(rs.slot_kind[slot], SLOT_REMOTE);
        size_t at = (size_t)(offset + ((int64_t)t * 40 + slot - 1) * FRAME_RECORD_BYTES);
        double want[3];
        frame_chassis_position((const uint8_t*)second.data() + at, want);
        Vec3 p = rider_chassis_position(rs.riders[slot]);
        EXPECT_EQ(p.x, (float)want[0]) << "slot " << slot << " tick " << t;
        EXPECT_EQ(p.z, (float)want[2]) << "slot " << slot << " tick " << t;
      }
    }
    // Seeking belongs to playback alone.
    EXPECT_FALSE(seek_playback(1));
  }
}

// ---------------------------------------------------------------- one lap of arena

// One rider's lap of arena recorded to its finish and a second beyond.
class DemoLap : public DemoFixture {
 protected:
  inline static std::string lap;
  inline static int finish_tick = 0;  // when the race's results became final
  inline static int length = 0;       // ticks recorded after tick 0

  static void SetUpTestSuite() {
    DemoFixture::SetUpTestSuite();
    AutopilotRace race;
    ASSERT_TRUE(race.start("arena", 1, 0, 1, true));
    while (!race_state().results_final && race_state().race_tick < 200 * 128) race.step();
    ASSERT_TRUE(race_state().results_final);
    finish_tick = race_state().race_tick;
    race.run_to(finish_tick + 128);
    length = race_state().race_tick;
    end_demos();
    lap = file_bytes(home() / "demos/default.ktdemo");
    put_file(home() / "demos/lap.ktdemo", lap);
  }
};

TEST_F(DemoLap, RewindingOverTheFinishTakesItAwayAgain) {
  play_alone("lap.ktdemo");
  const RaceState& rs = race_state();
  while (!rs.results_final) frame_step();
  int final_tick = rs.race_tick;
  EXPECT_NEAR(final_tick, finish_tick, 1);  // a tick later, as every crossing
  GateRecord finished = gate_record();
  for (int i = 0; i < 20; i++) frame_step();

  ASSERT_TRUE(seek_playback(-1));
  EXPECT_FALSE(rs.results_final);
  EXPECT_FALSE(rs.riders[0]->race.finished);
  GateRecord rewound = gate_record();
  ASSERT_EQ(rewound[0].size(), finished[0].size() - 1);  // the finish line is gone
  for (int t : rewound[0]) EXPECT_LT(t, rs.race_tick);
  // Played on, the finish comes back at the same tick.
  while (!rs.results_final && rs.race_tick < final_tick + 10) frame_step();
  EXPECT_TRUE(rs.results_final);
  EXPECT_EQ(rs.race_tick, final_tick);
  EXPECT_EQ(gate_record(), finished);
}

TEST_F(DemoLap, SkippingBeyondTheEndLeavesTheLastPose) {
  play_alone("lap.ktdemo");
  for (int i = 0; i < 300; i++) frame_step();
  ASSERT_TRUE(seek_playback(1000));
  const RaceState& rs = race_state();
  EXPECT_EQ(rs.race_tick, 300 + 1000 * 128);
  EXPECT_TRUE(playback_ended());
  EXPECT_EQ(playback_engine_level(0), 0);
  double want[3];
  frame_chassis_position((const uint8_t*)lap.data() + lap.size() - FRAME_RECORD_BYTES, want);
  EXPECT_EQ(rider_chassis_position(rs.riders[0]).x, (float)want[0]);
  EXPECT_EQ(rider_chassis_position(rs.riders[0]).z, (float)want[2]);
  BodyState b;
  rider_body_state(rs.riders[0], BODY_FRONT_WHEEL, &b);
  EXPECT_EQ(b.linear[0] + b.linear[1] + b.linear[2] + b.angular[0] + b.angular[1] + b.angular[2], 0);
  // The finish it skipped over is taken as straight playback takes it.
  EXPECT_TRUE(rs.results_final);
  EXPECT_TRUE(rs.riders[0]->race.finished);
  // And back: playing again from a rewind.
  ASSERT_TRUE(seek_playback(-1000));
  EXPECT_EQ(rs.race_tick, 300);
  EXPECT_FALSE(playback_ended());
  EXPECT_EQ(playback_engine_level(0), 1);
}

TEST_F(DemoLap, RacingAgainstTheDefaultDemoNeverOverwritesIt) {
  put_file(home() / "demos/default.ktdemo", lap);
  fs::remove(home() / "demos/linked.ktdemo");
  fs::create_hard_link(home() / "demos/default.ktdemo", home() / "demos/linked.ktdemo");
  player_settings().record_demo = 1;
  // The same file, whatever it is called.
  for (const char* name : {"@demos/default.ktdemo", "@demos/linked.ktdemo"}) {
    messages_clear();
    ASSERT_TRUE(play_demo(name, PlaybackMode::race_against));
    EXPECT_EQ(std::string(message_line(0)), "Can't record and play from same file - recording disabled") << name;
    EXPECT_FALSE(demo_recording());
    race.ride_here();
    race.run_to(256);
    end_demos();
    EXPECT_TRUE(file_bytes(home() / "demos/default.ktdemo") == lap) << name;
  }
  // Another file: recorded as asked, playing only: never.
  ASSERT_TRUE(play_demo("@demos/lap.ktdemo", PlaybackMode::race_against));
  EXPECT_TRUE(demo_recording());
  ASSERT_TRUE(play_demo("@demos/lap.ktdemo", PlaybackMode::playback_only));
  EXPECT_FALSE(demo_recording());
  fs::remove(home() / "demos/linked.ktdemo");
}

// The player's autopilot races the demo of its own lap: the demo rider
// rides through the player all the way without touching it, so the race
// and its recording are the player's alone, byte for byte the lap again.
TEST_F(DemoLap, RacingAgainstADemoRecordsThePlayerAlone) {
  fs::remove(home() / "demos/default.ktdemo");
  player_settings().record_demo = 1;
  ASSERT_TRUE(play_demo("@demos/lap.ktdemo", PlaybackMode::race_against));
  ASSERT_TRUE(demo_recording());
  race.ride_here();
  const RaceState& rs = race_state();
  EXPECT_EQ(rs.slot_kind[0], SLOT_LOCAL);
  EXPECT_EQ(rs.slot_kind[1], SLOT_REMOTE);
  race.run_to(length);
  end_demos();
  EXPECT_TRUE(file_bytes(home() / "demos/default.ktdemo") == lap);
}

// A name given while recording moves the demo there when it stops, never
// over a demo of that name.
TEST_F(DemoLap, NamedDemosNeverReplaceAnother) {
  put_file(home() / "demos/mine.ktdemo", "mine");
  put_file(home() / "demos/mine-2.ktdemo", "mine too");
  EXPECT_EQ(set_pending_demo_name("mine"), DemoNameResult::not_recording);
  ASSERT_TRUE(race.start("arena", 1, 0, 1, true));
  EXPECT_EQ(set_pending_demo_name("../mine"), DemoNameResult::bad_name);
  EXPECT_EQ(set_pending_demo_name(".hidden"), DemoNameResult::bad_name);
  EXPECT_EQ(set_pending_demo_name(std::string(1017, 'n').c_str()), DemoNameResult::too_long);
  EXPECT_EQ(set_pending_demo_name("mine"), DemoNameResult::updated);
  race.run_to(64);
  messages_clear();
  stop_recording();
  EXPECT_EQ(file_bytes(home() / "demos/mine.ktdemo"), "mine");
  EXPECT_EQ(file_bytes(home() / "demos/mine-2.ktdemo"), "mine too");
  std::string saved = file_bytes(home() / "demos/mine-3.ktdemo");
  EXPECT_EQ(saved.compare(0, 5, "KT05 "), 0);
  EXPECT_FALSE(fs::exists(home() / "demos/default.ktdemo"));
  EXPECT_EQ(std::string(message_line(0)), "Demo saved as \"demos/mine-3.ktdemo\"");
  // A time trial's laps take no name.
  int* none = nullptr;
  ASSERT_TRUE(load_race(none, false, true, 0, 1000, 0));
  EXPECT_EQ(set_pending_demo_name("lap"), DemoNameResult::not_recording);
}

}  // namespace

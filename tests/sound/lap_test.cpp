// lap_test.cpp -- the engines as recorded headless over races on the
// generated "rabbithill": the pitch of an autopilot's lap follows its rpm,
// and a full field at the gate does not drown in clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game_data_home.h"
#include "platform/audio.h"
#include "race/race.h"
#include "ride.h"
#include "sound/pitch.h"
#include "sound/sound.h"

namespace {

constexpr int RATE = 88320;            // samples per second recorded
constexpr int PER_STEP = 690;          // samples per race step
constexpr int WINDOW = RATE / 4;       // 0.25 s

class LapRecording : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { data.open("soundlap"); }
  static void TearDownTestSuite() { data.close(); }
  inline static GameDataHome data;
};

// Rides setup headless, feeding the engines every 4 steps from slot 0's
// eye and keeping each step's fragment and slot 0's rpm, until done says
// so or max_seconds of race time.
struct Recording {
  std::vector<uint8_t> bytes;  // stereo
  std::vector<float> rpm;      // per step
  bool two_stroke = false;
};

template <typename Done>
Recording record(const RideSetup& setup, double max_seconds, Done done, int listener_slot = 0) {
  Recording out;
  sound_install_hooks();
  AudioDevice* device = audio_start_readback(nullptr, RATE, PER_STEP);
  EXPECT_NE(device, nullptr);
  std::string error;
  if (!ride_begin(setup, &error)) {
    ADD_FAILURE() << error;
    audio_stop(device);
    return out;
  }
  const RaceState& rs = race_state();
  out.two_stroke = rider_two_stroke(rs.riders[listener_slot]);
  for (int step = 0; step < max_seconds * 128 && !done(); step++) {
    ride_tick();
    if (rs.race_tick % 4 == 0) update_engine_sounds(1, ride_listener(rs.riders[listener_slot]));
    const uint8_t* f = audio_read_fragment(device);
    out.bytes.insert(out.bytes.end(), f, f + 2 * PER_STEP);
    out.rpm.push_back(rider_engine_rpm(rs.riders[listener_slot]));

  }
  ride_end();
  audio_stop(device);
  return out;
}

TEST_F(LapRecording, PitchFollowsTheRpmOverAnAutopilotLap) {
  RideSetup setup;
  setup.track = "rabbithill";
  setup.riders = 1;
  setup.laps = 1;
  Recording r = record(setup, 400, [] { return race_state().riders[0] && laps_completed(race_state().riders[0]) >= 1; });
  ASSERT_GT(r.rpm.size(), 128u * 30);
  std::vector<float> left;
  for (size_t i = 0; i < r.bytes.size(); i += 2) left.push_back(r.bytes[i] - 128.0f);
  // Windows of 0.25 s whose rpm was steady within 2 % while they were
  // synthesised (0.1 s ahead of playback).
  int steady = 0, right_pitch = 0;
  double firings_per_rev = r.two_stroke ? 1.0 : 0.5;
  for (size_t w = RATE; w + WINDOW <= left.size(); w += WINDOW) {
    size_t from = w / PER_STEP - 13, to = (w + WINDOW) / PER_STEP - 13;  // 0.1 s = 12.8 steps earlier
    auto [lo, hi] = std::minmax_element(r.rpm.begin() + (long)from, r.rpm.begin() + (long)to);
    if (*lo <= 0 || *hi > *lo * 1.02f) continue;
    double mean = 0;
    for (size_t k = from; k < to; k++) mean += r.rpm[k];
    mean /= (double)(to - from);
    double want = std::max(mean * firings_per_rev / 60, 20.0);
    double got = autocorrelation_pitch(left.data() + w, WINDOW, RATE, 15, 400);
    steady++;
    right_pitch += got >= want * 0.99 && got <= want * 1.035;
  }
  RecordProperty("steady_windows", steady);
  RecordProperty("windows_in_pitch", right_pitch);
  EXPECT_GE(steady, 30);
  // Steady rpm in a lap means the idle at the gate or the rev limit, where
  // the engine's torque is near 0 and half the firings misfire. There the
  // pipe of the default bike is heard too: it rings near 60 Hz, three times
  // the idle's firing rate, and at the limit its echo, one firing period
  // long and inverted, cancels the firings' fundamental while the misfires
  // ring the pipe at half of it. A few such windows are heard off the
  // firing rate; most are not.
  EXPECT_GE(right_pitch, steady * 85 / 100) << right_pitch << " of " << steady;
}

TEST_F(LapRecording, AFullFieldAtTheGateIsNotDrownedInClipping) {
  // 40 of the game's robots, heard from gate 20 for the first 20 s: revving
  // at the gate in bursts of full throttle, the drop and the start.
  RideSetup setup;
  setup.track = "rabbithill";
  setup.riders = 40;
  setup.robots = true;
  setup.seconds = 20;
  Recording r = record(setup, 20, [] { return false; }, 19);
  ASSERT_EQ(r.bytes.size(), 20u * 128 * 2 * PER_STEP);
  size_t clipped = 0, heard = 0;
  for (uint8_t b : r.bytes) {
    clipped += b == 0 || b == 255;
    heard += b != 128;
  }
  double share = (double)clipped / (double)r.bytes.size();
  RecordProperty("clipped_per_mille", (int)(share * 1000));
  EXPECT_GT(heard, r.bytes.size() / 2);
  EXPECT_LE(share, 0.15);
}

}  // namespace

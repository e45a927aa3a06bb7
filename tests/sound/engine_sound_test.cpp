// engine_sound_test.cpp -- pipes and their files, the firing rules, pitch
// against rpm, and the placement of the voice: Doppler, distance, pan and
// silence.
#include "sound/sound.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/common.h"
#include "platform/audio.h"
#include "platform/mixer.h"
#include "platform/platform.h"
#include "sound/pitch.h"

namespace {

namespace fs = std::filesystem;

std::unique_ptr<EngineSound> new_sound(bool two_stroke, const char* skin = nullptr, uint64_t seed = 1) {
  auto s = std::make_unique<EngineSound>();
  engine_sound_setup_bike(*s, nullptr, two_stroke, skin, seed);
  return s;
}

int delay_of(const EngineParams& p, int tap) { return RING_SAMPLES - p.tap_delay[tap]; }

// ---------------------------------------------------------------- tables and pipes

TEST(EngineTables, ExcitationsAsDefined) {
  const float* four = engine_excitation(false);
  const float* two = engine_excitation(true);
  for (int i : {0, 100, 255, 256, 511, 1023}) {
    double x = i / 1023.0;
    double f = (std::fabs(std::sin(3 * PI * x + 0.5246)) - 0.5) * 0.5;
    double t = 0;
    if (x < 0.25) {
      f += std::sin(16 * PI * x) * (1 - 4 * x);
      t = std::sin(8 * PI * x) * (1 - 4 * x);
    }
    EXPECT_NEAR(four[i], f, 1e-6) << i;
    EXPECT_NEAR(two[i], t, 1e-6) << i;
  }
  EXPECT_EQ(engine_builtin_params(false).firings_per_rev, 0.5f);
  EXPECT_EQ(engine_builtin_params(true).firings_per_rev, 1.0f);
  EXPECT_EQ(engine_builtin_params(true).torque_lo, -3.5f);
  EXPECT_EQ(engine_builtin_params(false).amp_closed, 0.5f);
}

TEST(PipeSet, SpreadsTapsOverTheLengthAndLeavesOthersAlone) {
  EngineParams p{};
  pipe_set(p, 2, 1, -0.5f, 3, 3);  // one tap: 2 x 2 / 1140.63 x 44100 = 154.6
  for (int t = 0; t < PIPE_TAPS; t++) {
    EXPECT_EQ(delay_of(p, t), t == 3 ? 154 : RING_SAMPLES) << t;
    EXPECT_EQ(p.tap_gain[t], t == 3 ? -0.5f : 0.0f) << t;
  }
  // The built-in four-stroke: 16 taps from 5 ft down by (k/15)^2 + k of 0.918/16.
  const EngineParams& f = engine_builtin_params(false);
  EXPECT_EQ(delay_of(f, 0), (int)(2 * 5.0 / 1140.63 * 44100));
  double last = 5.0 - (1 + 15) * 0.9182072 / 16;
  EXPECT_EQ(delay_of(f, 15), (int)(2 * last / 1140.63 * 44100));
  for (int t = 0; t < PIPE_TAPS; t++) EXPECT_FLOAT_EQ(f.tap_gain[t], -0.85f / 16);
  // Taps clamped into 0..15, the last never before the first.
  struct {
    int first, last;
    int set_from, set_to;
  } clamps[] = {{-4, 2, 0, 2}, {14, 99, 14, 15}, {9, 3, 9, 9}, {40, 50, 15, 15}};
  for (auto c : clamps) {
    EngineParams q{};
    pipe_set(q, 3, 1, 0.5f, c.first, c.last);
    for (int t = 0; t < PIPE_TAPS; t++)
      EXPECT_EQ(q.tap_gain[t] != 0, t >= c.set_from && t <= c.set_to) << c.first << ".." << c.last << " tap " << t;
  }
}

TEST(PipeSet, NoDelayLeavesTheRing) {
  for (float length : {-50.0f, -1.0f, 0.0f, 0.001f, 400.0f, 1e6f}) {
    EngineParams p{};
    pipe_set(p, length, 0.5f, -0.5f, 0, 15);
    for (int t = 0; t < PIPE_TAPS; t++) {
      EXPECT_GE(delay_of(p, t), 1) << length;
      EXPECT_LE(delay_of(p, t), RING_SAMPLES - 1) << length;
    }
  }
}

TEST(PipeFiles, CandidatesCutTheSkinNameAtEachDash) {
  struct {
    const char* skin;
    bool two_stroke;
    std::vector<std::string> files;
  } cases[] = {
      {"@crf250-alt1.png", false, {"@crf250-alt1.pipeinfo", "@crf250.pipeinfo", "@default250f.pipeinfo"}},
      {"@a-b-c.png", true, {"@a-b-c.pipeinfo", "@a-b.pipeinfo", "@a.pipeinfo", "@default125.pipeinfo"}},
      {"@crf250.png", false, {"@crf250.pipeinfo", "@default250f.pipeinfo"}},
      {"@yz250f_se-alt2.png", false, {"@yz250f_se-alt2.pipeinfo", "@yz250f_se.pipeinfo", "@default250f.pipeinfo"}},
      {"skins/my-bikes.d/kx125", true, {"skins/my-bikes.d/kx125.pipeinfo", "@default125.pipeinfo"}},
      {"@-x.png", true, {"@-x.pipeinfo", "@.pipeinfo", "@default125.pipeinfo"}},
      {"", true, {"@default125.pipeinfo"}},
      {nullptr, false, {"@default250f.pipeinfo"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pipe_file_candidates(c.skin, c.two_stroke), c.files) << (c.skin ? c.skin : "(none)");
}

class PipeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kt_sound_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    log_reset();
    log_open((dir / "log.txt").c_str());
  }
  void TearDown() override {
    log_reset();
    fs::remove_all(dir);
  }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
  std::string log_text() {
    log_reset();
    std::ifstream in(dir / "log.txt");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    log_open((dir / "log.txt").c_str());  // empty again for the next case
    return s;
  }
  fs::path dir;
};

TEST_F(PipeFileTest, LinesApplyInOrderAndBadOnesAreIgnored) {
  struct {
    const char* name;
    const char* text;
    int tap;
    int delay;  // 0: not looked at
    float gain;
    bool logged;
  } cases[] = {
      {"no pipe lines", "# only a comment\nexhaust 3 1 0.5\n", 0, 0, 0, false},
      {"missing numbers keep defaults", "pipe 2\n", 0, 154, -0.85f / 16, false},
      {"one tap", "pipe 2 1 -0.5 3 3\n", 3, 154, -0.5f, false},
      {"later lines win", "pipe 2 1 -0.5 3 3\npipe 4 1 0.25 3 3\n", 3, 309, 0.25f, false},
      {"comment after numbers", "pipe 2 1 -0.5 3 3 # 9 9\n", 3, 154, -0.5f, false},
      {"leading blanks, no final newline", "  \tpipe 2 1 -0.5 3 3", 3, 154, -0.5f, false},
      {"NaN", "pipe nan 1 -0.5 3 3\n", 3, 0, 0, true},
      {"inf gain", "pipe 2 1 inf 3 3\n", 3, 0, 0, true},
      {"1e30", "pipe 2 1e30 -0.5 3 3\n", 3, 0, 0, true},
      {"huge tap", "pipe 2 1 -0.5 1e300 3\n", 3, 0, 0, true},
      {"negative length", "pipe -3 1 -0.5 3 3\n", 3, 1, -0.5f, false},
  };
  for (const auto& c : cases) {
    std::string path = write("t.pipeinfo", c.text);
    EngineParams p = engine_builtin_params(false);
    ASSERT_TRUE(pipe_file_read(p, path.c_str())) << c.name;
    if (c.delay) {
      EXPECT_EQ(delay_of(p, c.tap), c.delay) << c.name;
    }
    EXPECT_FLOAT_EQ(p.tap_gain[c.tap], c.gain) << c.name;
    for (int t = 0; t < PIPE_TAPS; t++) {
      EXPECT_TRUE(std::isfinite(p.tap_gain[t])) << c.name;
      EXPECT_GE(delay_of(p, t), 1) << c.name;
    }
    EXPECT_EQ(log_text().find("Ignoring pipe line 1 of") != std::string::npos, c.logged) << c.name;
  }
}

TEST_F(PipeFileTest, SetUpFindsThePipeByTheSkinOrFallsBack) {
  write("crf250.pipeinfo", "pipe 4 1 -0.5 3 3\n");
  write("a.pipeinfo", "# dry\n");
  struct {
    const char* skin;
    bool two_stroke;
    const char* found;  // "" = built in
    bool dry;
  } cases[] = {
      {"crf250-alt1.png", false, "crf250.pipeinfo", false},
      {"crf250.png", false, "crf250.pipeinfo", false},
      {"a-b-c.png", true, "a.pipeinfo", true},
      {"kx125-alt1.png", true, "", false},
  };
  for (const auto& c : cases) {
    std::string skin = (dir / c.skin).string();
    auto s = new_sound(c.two_stroke, skin.c_str());
    std::string want = *c.found ? (dir / c.found).string() : "";
    EXPECT_EQ(s->pipe_file, want) << c.skin;
    float total = 0;
    for (float g : s->params.tap_gain) total += std::fabs(g);
    if (c.dry) {
      EXPECT_EQ(total, 0) << c.skin;
    }
    if (!*c.found) {
      // No file at all: the built-in block of the stroke.
      const EngineParams& b = engine_builtin_params(c.two_stroke);
      for (int t = 0; t < PIPE_TAPS; t++) EXPECT_EQ(s->params.tap_delay[t], b.tap_delay[t]) << c.skin;
      EXPECT_EQ(s->params.firings_per_rev, b.firings_per_rev);
    }
  }
  auto none = new_sound(false, nullptr);
  EXPECT_EQ(none->pipe_file, "");
}

// ---------------------------------------------------------------- firings

EngineInputs held(float rpm, float throttle = 1, float torque = 10) {
  EngineInputs in;
  in.rpm = rpm;
  in.throttle = throttle;
  in.torque = torque;
  return in;
}

TEST(Firings, TorqueSetsTheMisfiresAndZeroRpmFiresAt20Hz) {
  struct {
    float torque;
    int misfire_percent_lo, misfire_percent_hi;
  } cases[] = {{-2.5f, 100, 100}, {-9, 100, 100}, {2.5f, 0, 0}, {30, 0, 0}, {0, 35, 65}};
  for (auto c : cases) {
    auto s = new_sound(false);
    std::vector<float> out(4410);
    int misfires = 0, firings = 0;
    for (int k = 0; k < 400; k++) {
      int before = s->firing_count;
      engine_sound_render(*s, held(9000, 1, c.torque), out.data(), 441);
      if (s->firing_count != before) {
        firings++;
        misfires += s->misfire;
      }
    }
    ASSERT_GT(firings, 100);
    int percent = misfires * 100 / firings;
    EXPECT_GE(percent, c.misfire_percent_lo) << c.torque;
    EXPECT_LE(percent, c.misfire_percent_hi) << c.torque;
  }
  auto s = new_sound(false);
  std::vector<float> out(SYNTH_RATE * 2);
  engine_sound_render(*s, held(0), out.data(), (int)out.size());
  EXPECT_EQ(s->firing_hz, 20.0f);
  // 10 Hz for the first firing, 20 Hz after: about 39 in 2 s.
  EXPECT_NEAR(s->firing_count, 39, 1);
}

TEST(Firings, TheSoundsRandomStreamIsItsOwn) {
  random_seed(77);
  uint32_t expected = random_next();
  random_seed(77);
  auto a = new_sound(true, nullptr, 5), b = new_sound(true, nullptr, 5), c = new_sound(true, nullptr, 6);
  std::vector<float> x(44100), y(44100), z(44100);
  engine_sound_render(*a, held(8000, 1, 0), x.data(), 44100);
  engine_sound_render(*b, held(8000, 1, 0), y.data(), 44100);
  engine_sound_render(*c, held(8000, 1, 0), z.data(), 44100);
  EXPECT_EQ(random_next(), expected);  // the race's generator never moved
  EXPECT_EQ(x, y);                     // one seed, one sound
  EXPECT_NE(x, z);
}

// ---------------------------------------------------------------- pitch

TEST(Pitch, FollowsTheRpmDryAndThroughThePipes) {
  // Firing rate = rpm x firings per rev / 60, raised 1.6 % on average by
  // each firing's jitter.
  for (bool two_stroke : {false, true}) {
    for (bool dry : {true, false}) {
      for (float rpm : {3000.0f, 6000.0f, 9000.0f, 13500.0f}) {
        auto s = new_sound(two_stroke);
        if (dry) pipe_set(s->params, 1, 1, 0, 0, 15);
        std::vector<float> out(SYNTH_RATE / 2);
        engine_sound_render(*s, held(rpm), out.data(), (int)out.size());  // settle
        engine_sound_render(*s, held(rpm), out.data(), (int)out.size());
        double want = rpm * (two_stroke ? 1.0 : 0.5) / 60;
        double got = autocorrelation_pitch(out.data(), (int)out.size(), SYNTH_RATE, 15, 400);
        EXPECT_GE(got, want * 0.99) << rpm << (two_stroke ? " two" : " four") << (dry ? " dry" : " piped");
        EXPECT_LE(got, want * 1.035) << rpm << (two_stroke ? " two" : " four") << (dry ? " dry" : " piped");
      }
    }
  }
  // A four-stroke at idle: the 20 Hz floor.
  auto s = new_sound(false);
  std::vector<float> out(SYNTH_RATE);
  engine_sound_render(*s, held(1500, 0, 10), out.data(), SYNTH_RATE);
  engine_sound_render(*s, held(1500, 0, 10), out.data(), SYNTH_RATE);
  EXPECT_NEAR(autocorrelation_pitch(out.data(), SYNTH_RATE, SYNTH_RATE, 10, 400), 20.0, 0.4);
}

TEST(Pitch, AMisfiringEngineIsMeasuredAtItsFiringRate) {
  // With the torque at 0, as at idle and at the rev limit, half the
  // firings misfire at a quarter of the strength. Dry, nothing but the
  // firings repeats: the measure must still find their rate in the 0.25 s
  // windows the lap is measured in, not a multiple of their period.
  int all = 0, all_right = 0;
  for (bool two_stroke : {false, true}) {
    for (float rpm : {800.0f, 3000.0f, 6000.0f, 9000.0f, 13500.0f}) {
      auto s = new_sound(two_stroke, nullptr, 3);
      pipe_set(s->params, 1, 1, 0, 0, 15);
      std::vector<float> out(SYNTH_RATE / 4);
      engine_sound_render(*s, held(rpm, 1, 0), out.data(), (int)out.size());  // settle
      double want = std::max(rpm * (two_stroke ? 1.0 : 0.5) / 60, 20.0);
      int windows = 20, right = 0;
      for (int w = 0; w < windows; w++) {
        engine_sound_render(*s, held(rpm, 1, 0), out.data(), (int)out.size());
        double got = autocorrelation_pitch(out.data(), (int)out.size(), SYNTH_RATE, 15, 400);
        right += got >= want * 0.99 && got <= want * 1.035;
      }
      EXPECT_GE(right, windows * 70 / 100) << rpm << (two_stroke ? " two" : " four");
      all += windows;
      all_right += right;
    }
  }
  EXPECT_GE(all_right, all * 90 / 100);
}

// ---------------------------------------------------------------- placement

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = audio_start_readback(nullptr, 88320, 690);
    ASSERT_NE(device, nullptr);
    s = std::make_unique<EngineSound>();
  }
  void TearDown() override {
    engine_sound_free(*s);
    audio_stop(device);
  }
  // Runs the engine at rpm for seconds of 60 fps frames, the source held
  // at `in`; returns the readback's left and right channels.
  void run(EngineInputs in, const Listener& l, float master, double seconds, std::vector<float>* left,
           std::vector<float>* right) {
    int fragments = (int)(seconds * 128);
    for (int f = 0; f < fragments; f++) {
      // About two fragments a frame, as the game's 60 fps against 128 steps.
      if (f % 2 == 0) engine_sound_synthesize(*s, in, master, l);
      const uint8_t* b = audio_read_fragment(device);
      for (int i = 0; i < 690; i++) {
        left->push_back(b[2 * i] - 128.0f);
        right->push_back(b[2 * i + 1] - 128.0f);
      }
    }
  }
  AudioDevice* device = nullptr;
  std::unique_ptr<EngineSound> s;
};

double rms(const std::vector<float>& x, size_t from) {
  double sum = 0;
  for (size_t i = from; i < x.size(); i++) sum += (double)x[i] * x[i];
  return std::sqrt(sum / (double)(x.size() - from));
}

TEST_F(PlacementTest, DopplerRaisesAnApproachingBikeAndLowersAReceding) {
  const float mph60 = 88;  // ft/s
  struct {
    float velocity;  // toward the listener
    double shift;
  } cases[] = {{mph60, 1.084}, {-mph60, 0.928}};
  Listener l;  // at the origin, still
  double pitch[3] = {};
  for (int k = 0; k < 3; k++) {
    engine_sound_setup_bike(*s, device, false, nullptr, 3);
    pipe_set(s->params, 1, 1, 0, 0, 15);
    EngineInputs in = held(7000);
    in.position = {0, 0, -100};
    in.velocity = {0, 0, k < 2 ? cases[k].velocity : 0};
    std::vector<float> left, right;
    run(in, l, 1, 1.5, &left, &right);
    // The last second, after the 0.25 s the ring starts ahead.
    size_t from = left.size() - 88320;
    pitch[k] = autocorrelation_pitch(left.data() + from, 88320, 88320, 20, 200);
    ASSERT_GT(pitch[k], 0);
    engine_sound_free(*s);
  }
  for (int k = 0; k < 2; k++) EXPECT_NEAR(pitch[k] / pitch[2], cases[k].shift, 0.01) << cases[k].velocity;
  // The rate itself: b / a of the factor.
  EngineInputs in = held(7000);
  in.position = {0, 0, -100};
  in.velocity = {0, 0, mph60};
  EXPECT_NEAR(engine_sound_place(in, 1, 1, l).factor, 1 / (1 - 88 / 1140.63), 1e-4);
  in.velocity = {0, 0, -mph60};
  EXPECT_NEAR(engine_sound_place(in, 1, 1, l).factor, 1 / (1 + 88 / 1140.63), 1e-4);
  // A listener moving away from a still bike, and the floor of the factor.
  Listener moving = l;
  moving.velocity = {0, 0, 88};
  in.velocity = {};
  EXPECT_NEAR(engine_sound_place(in, 1, 1, moving).factor, 1 - 88 / 1140.63, 1e-4);
  in.velocity = {0, 0, 1100};
  EXPECT_EQ(engine_sound_place(in, 1, 1, moving).factor, 0.125f);
}

TEST_F(PlacementTest, DistanceHalvesAt49FeetAndPanPutsTheBikeAside) {
  Listener l;
  struct {
    Vec3 where;
    int volume, pan;
  } cases[] = {
      {{0, 0, -1}, 32767, 0},      {{0, 0, -49}, 16383, 0},     {{0, 0, -97}, 10922, 0},
      {{30, 0, 0}, 20426, 32767},  {{-30, 0, 0}, 20426, -32767}, {{0, 0, 0}, 32767, 0},
  };
  for (auto c : cases) {
    EngineInputs in = held(7000);
    in.position = c.where;
    Placement p = engine_sound_place(in, 1, 1, l);
    EXPECT_NEAR(p.volume, c.volume, 1) << c.where.x << " " << c.where.z;
    EXPECT_EQ(p.pan, c.pan) << c.where.x << " " << c.where.z;
  }
  EXPECT_EQ(engine_sound_place(held(7000), 0.25f, 0.5f, l).volume, (int)(0.125f * 32767));
  // Heard: the amplitude at 49 ft is half of that at 1 ft (within the
  // level steps), and a bike on the right is only in the right channel.
  double level[2];
  for (int k = 0; k < 2; k++) {
    engine_sound_setup_bike(*s, device, false, nullptr, 3);
    EngineInputs in = held(7000);
    in.position = {0, 0, k == 0 ? -1.0f : -49.0f};
    std::vector<float> left, right;
    run(in, l, 1, 1, &left, &right);
    level[k] = rms(left, left.size() / 2);
    engine_sound_free(*s);
  }
  EXPECT_NEAR(level[1] / level[0], 0.5, 0.05);
  engine_sound_setup_bike(*s, device, false, nullptr, 3);
  EngineInputs in = held(7000);
  in.position = {20, 0, 0};
  std::vector<float> left, right;
  run(in, l, 1, 1, &left, &right);
  EXPECT_EQ(rms(left, 0), 0);
  EXPECT_GT(rms(right, right.size() / 2), 5);
}

TEST_F(PlacementTest, SilentAtVolumeZeroAfterOneFragment) {
  engine_sound_setup_bike(*s, device, true, nullptr, 3);
  EngineInputs in = held(9000);
  in.position = {0, 0, -5};
  Listener l;
  std::vector<float> left, right;
  run(in, l, 1, 1, &left, &right);
  ASSERT_GT(rms(left, left.size() / 2), 5);
  // Muted (a pause, a menu over the player's rider, "Volume" 0): from the
  // next fragment on only 128s.
  engine_sound_synthesize(*s, in, 0, l);
  left.clear();
  right.clear();
  run(in, l, 0, 0.5, &left, &right);
  for (size_t i = 690; i < left.size(); i++) {
    ASSERT_EQ(left[i], 0) << i;
    ASSERT_EQ(right[i], 0) << i;
  }
}

TEST_F(PlacementTest, ALateFrameMakesAtMostPointTwoSeconds) {
  engine_sound_setup_bike(*s, device, false, nullptr, 3);
  Listener l;
  // The first frame: from 11025 up to 0.1 s ahead of position 0, cut to 8820.
  EXPECT_EQ(engine_sound_synthesize(*s, held(5000), 1, l), 8820);
  EXPECT_EQ(s->write_pos, 11025 + 8820);
  // Played on by far more than the ring ahead: the voice replays older
  // ring content and the synthesis never makes more than 8820 at once.
  for (int f = 0; f < 128; f++) audio_read_fragment(device);  // one second at 88320, half the 44100 ring rate
  int made = engine_sound_synthesize(*s, held(5000), 1, l);
  EXPECT_LE(made, 8820);
  EXPECT_GT(made, 0);
  EXPECT_LE(engine_sound_synthesize(*s, held(5000), 1, l), 8820);
}

}  // namespace

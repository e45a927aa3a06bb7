// audio_test.cpp -- the software mixer (volume table, levels, resampling,
// looping and one-shot ends, writes, the budget, zero crossings, output
// clamps) and the readback output.
#include "platform/audio.h"
#include "platform/mixer.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A voice created in m, deleted with the test.
struct TestVoice {
  Voice* v = nullptr;
  // A rate of 0 keeps the voice at the mixer's rate, so its samples are not resampled (see the
  // 22050/0 case below).
  TestVoice(Mixer* m, std::vector<uint8_t> bytes, int rate = 0)
      : v(mixer_voice_create(m, (int)bytes.size(), bytes.data(), rate)) {}
  ~TestVoice() { mixer_voice_free(v); }
};

// Byte 128 is the silent midpoint: mix_mono subtracts 128, so constant(n, 128 + 32) plays a steady
// +32.
std::vector<uint8_t> constant(int n, uint8_t value) { return std::vector<uint8_t>((size_t)n, value); }

// Byte i holds i + 1, so a resampled byte minus one gives the source index it came from. The
// values stay distinct only while n is at most 255.
std::vector<uint8_t> ramp(int n) {
  std::vector<uint8_t> b((size_t)n);
  for (int i = 0; i < n; i++) b[(size_t)i] = (uint8_t)(i + 1);
  return b;
}

// The fragment of a mono 16-bit-free mixer as signed values (byte - 128).
std::vector<int> mix_mono(Mixer* m) {
  const uint8_t* out = mixer_mix(m);
  std::vector<int> v;
  for (int i = 0; i < m->fragment_samples; i++) v.push_back(out[i] - 128);
  return v;
}

// Each row scales a signed sample by level/32 and rounds the magnitude toward zero, not down. For
// level 16 and s = -3, 3*16/32 = 1.5 gives -1, where flooring would give -2. For level 31 and s =
// 127, 3937/32 gives 123.
TEST(VolumeTable, ScalesByLevelOver32RoundingTheMagnitudeDown) {
  for (int level = 0; level < MIXER_LEVELS; level++) {
    const int8_t* row = mixer_volume_row(level);
    for (int s = -128; s <= 127; s++) {
      int magnitude = std::abs(s) * level / 32;
      ASSERT_EQ(row[s + 128], s < 0 ? -magnitude : magnitude) << "level " << level << " s " << s;
    }
  }
  struct {
    int level, s, scaled;
  } cases[] = {{31, 127, 123}, {31, -128, -124}, {15, 127, 59}, {15, -1, 0}, {1, 31, 0}, {1, 32, 1}, {16, -3, -1}};
  for (auto c : cases) EXPECT_EQ(mixer_volume_row(c.level)[c.s + 128], c.scaled);
}

// Pan and volume beyond 32767 act as 32767 (the 99999 and 40000 cases). A mono mixer puts the
// whole level in level[0], ignores pan, and leaves level[1] at 0.
TEST(MixerVoice, LevelsFollowVolumeAndPan) {
  struct {
    bool stereo;
    int volume, pan;
    int left, right;
  } cases[] = {
      {true, 32767, 0, 15, 15},     {true, 32767, 32767, 0, 31},  {true, 32767, -32768, 31, 0},
      {true, 32767, 99999, 0, 31},  {true, 0, 0, 0, 0},           {true, 16384, 0, 7, 8},
      {false, 32767, 0, 31, 0},     {false, 32767, 32767, 31, 0}, {true, 40000, 0, 15, 15},
  };
  for (auto c : cases) {
    Mixer m;
    // The arguments are rate, fragment length in samples, stereo, 16-bit output, and 16.
    mixer_init(&m, 22050, 64, c.stereo, false, 16);
    TestVoice t(&m, constant(8, 128));
    mixer_voice_set_volume(t.v, c.volume);
    mixer_voice_set_pan(t.v, c.pan);
    EXPECT_EQ(t.v->level[0], c.left) << c.volume << " " << c.pan << (c.stereo ? " stereo" : " mono");
    EXPECT_EQ(t.v->level[1], c.right) << c.volume << " " << c.pan << (c.stereo ? " stereo" : " mono");
  }
}

// The new length is length * mixer_rate / rate, rounded down but never below one sample. For
// 88320/44100, 10 samples give 20.03, so 20. For 1000000, 3 samples give 0.07, so 1. Each output
// sample takes the source sample at or before its position, so doubling repeats samples: 0, 1, 1,
// 2.
TEST(MixerVoice, IsResampledOnceAtCreation) {
  struct {
    int mixer_rate, length, rate;
    int new_length;
    std::vector<int> first;  // source index of the first samples
  } cases[] = {
      {22050, 100, 0, 100, {0, 1, 2, 3}},      {22050, 100, 22050, 100, {0, 1, 2, 3}},
      {22050, 100, 11025, 200, {0, 1, 1, 2}},  {22050, 100, 44100, 50, {0, 2, 4, 6}},
      {44100, 30, 22050, 60, {0, 1, 1, 2}},    {88320, 10, 44100, 20, {0, 0, 1, 1}},
      {22050, 3, 1000000, 1, {0}},
  };
  for (const auto& c : cases) {
    Mixer m;
    mixer_init(&m, c.mixer_rate, 64, true, false, 16);
    TestVoice t(&m, ramp(c.length), c.rate);
    ASSERT_NE(t.v, nullptr);
    ASSERT_EQ((int)t.v->block->bytes.size(), c.new_length) << c.rate;
    // Subtract one from the byte to get the ramp's source index.
    for (size_t i = 0; i < c.first.size(); i++) EXPECT_EQ(t.v->block->bytes[i], c.first[i] + 1) << c.rate << " " << i;
    EXPECT_EQ(t.v->rate, c.mixer_rate);
  }
}

// A length of zero or below gives no voice.
TEST(MixerVoice, RefusesAnEmptyVoice) {
  Mixer m;
  mixer_init(&m, 22050, 64, true, false, 16);
  EXPECT_EQ(mixer_voice_create(&m, 0, nullptr, 0), nullptr);
  EXPECT_EQ(mixer_voice_create(&m, -5, nullptr, 0), nullptr);
}

TEST(Mixing, LoopingVoiceWrapsAndOneShotEnds) {
  // Mono at full level 31: sample 128 + 32 mixes to 31.
  for (bool loop : {true, false}) {
    Mixer m;
    mixer_init(&m, 1000, 16, false, false, 16);
    std::vector<uint8_t> b = constant(10, 128 + 32);
    b[0] = 128 - 32;  // the first sample differs, so the wrap shows
    TestVoice t(&m, b);
    mixer_voice_set_loop(t.v, loop);
    mixer_voice_play(t.v);
    // With the previous level already at the new one there is no fade-in, so the first sample is
    // heard at full level.
    t.v->previous_level[0] = 31;  // heard already: no fade-in to wait for
    std::vector<int> out = mix_mono(&m);
    for (int i = 0; i < 16; i++) {
      // A 96 byte is -32 at level 31, which gives -31. The looping voice repeats it at outputs 0
      // and 10. The one-shot is silent from output 10 on.
      int expect = i < 10 || loop ? ((i % 10) == 0 ? -31 : 31) : 0;
      EXPECT_EQ(out[(size_t)i], expect) << (loop ? "loop " : "one-shot ") << i;
    }
    if (loop) {
      // Sixteen samples from position 0, wrapped at 10, leave the voice at 6.
      EXPECT_EQ(mixer_voice_position(t.v), 6);
      EXPECT_TRUE(t.v->flags & VOICE_PLAYING);
    } else {
      EXPECT_FALSE(t.v->flags & VOICE_PLAYING);
      EXPECT_EQ(mixer_voice_position(t.v), 0);
      // The ended voice has left the list at m.lists[0][31].
      EXPECT_EQ(m.lists[0][31], nullptr);
      std::vector<int> after = mix_mono(&m);
      for (int x : after) EXPECT_EQ(x, 0);
    }
  }
}

// The 10-sample voice ends exactly at the end of the 10-sample fragment. It stops in that mix, not
// one mix later.
TEST(Mixing, OneShotEndingOnTheFragmentEdgeEndsThenAndHalfRateSteps) {
  Mixer m;
  mixer_init(&m, 1000, 10, false, false, 16);
  TestVoice t(&m, constant(10, 200));
  mixer_voice_play(t.v);
  mixer_mix(&m);
  EXPECT_FALSE(t.v->flags & VOICE_PLAYING);
  // At half the mixer's rate a voice moves half a sample per output sample.
  TestVoice half(&m, constant(40, 200));
  mixer_voice_set_rate(half.v, 500);
  mixer_voice_set_loop(half.v, true);
  mixer_voice_play(half.v);
  mixer_mix(&m);
  EXPECT_EQ(mixer_voice_position(half.v), 5);
  mixer_mix(&m);
  EXPECT_EQ(mixer_voice_position(half.v), 10);
  // At 3500, one 10-sample fragment moves 35 source samples: 10 + 35 = 45, and 45 wrapped at 40
  // gives 5.
  mixer_voice_set_rate(half.v, 3500);
  mixer_mix(&m);
  EXPECT_EQ(mixer_voice_position(half.v), 5);  // 10 + 35 wrapped at 40
}

// A looping voice reports 0 before it has ever played. After a stop, it reports 0 once the next
// mix has run.
TEST(MixerVoice, PositionIsZeroWhileStoppedOrJustRestarted) {
  Mixer m;
  mixer_init(&m, 1000, 16, true, false, 16);
  TestVoice t(&m, constant(100, 128));
  mixer_voice_set_loop(t.v, true);
  EXPECT_EQ(mixer_voice_position(t.v), 0);
  mixer_voice_play(t.v);
  EXPECT_EQ(mixer_voice_position(t.v), 0);
  mixer_mix(&m);
  EXPECT_EQ(mixer_voice_position(t.v), 16);
  mixer_mix(&m);
  EXPECT_EQ(mixer_voice_position(t.v), 32);
  mixer_voice_play(t.v);  // restarted: from the start
  EXPECT_EQ(mixer_voice_position(t.v), 0);
  mixer_mix(&m);
  EXPECT_EQ(mixer_voice_position(t.v), 16);
  mixer_voice_stop(t.v);
  mixer_mix(&m);
  EXPECT_EQ(mixer_voice_position(t.v), 0);
  EXPECT_FALSE(t.v->flags & VOICE_PLAYING);
}

// Bytes go in one after another from position mod 6, wrapping at the end, so later bytes overwrite
// earlier ones. A position of -1 starts at 5. Nine bytes from 0 put 1 to 6 at 0 to 5, then 7, 8, 9
// over 0 to 2.
TEST(MixerVoice, WriteWrapsAtTheEndAndKeepsTheLastBytesOfALongWrite) {
  struct {
    const char* name;
    int position;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> block;
  } cases[] = {
      {"inside", 2, {1, 2}, {0, 0, 1, 2, 0, 0}},
      {"wrapping", 4, {1, 2, 3, 4}, {3, 4, 0, 0, 1, 2}},
      {"past the end", 9, {1, 2}, {0, 0, 0, 1, 2, 0}},
      {"negative", -1, {1, 2}, {2, 0, 0, 0, 0, 1}},
      {"exactly the length", 3, {1, 2, 3, 4, 5, 6}, {4, 5, 6, 1, 2, 3}},
      {"too long", 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {7, 8, 9, 4, 5, 6}},
      {"too long, wrapping", 1, {1, 2, 3, 4, 5, 6, 7, 8}, {6, 7, 8, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    Mixer m;
    mixer_init(&m, 1000, 16, true, false, 16);
    TestVoice t(&m, constant(6, 0));
    mixer_voice_write(t.v, (int)c.bytes.size(), c.bytes.data(), c.position);
    EXPECT_EQ(t.v->block->bytes, c.block) << c.name;
  }
}

// A duplicate copies volume and the loop flag but not playing, and points at the same block. The
// block's refs count how many voices hold it: writes through one voice show in the other, and
// freeing one leaves the block to the other.
TEST(MixerVoice, DuplicateSharesTheSamplesAndOutlivesTheOriginal) {
  Mixer m;
  mixer_init(&m, 1000, 4, false, false, 16);
  Voice* a = mixer_voice_create(&m, 4, constant(4, 128).data(), 0);
  mixer_voice_set_loop(a, true);
  mixer_voice_set_volume(a, 1000);
  Voice* b = mixer_voice_duplicate(a);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->block, a->block);
  EXPECT_EQ(b->block->refs, 2);
  EXPECT_EQ(b->volume, 1000);
  EXPECT_TRUE(b->flags & VOICE_LOOP);
  EXPECT_FALSE(b->flags & VOICE_PLAYING);
  uint8_t loud[4] = {160, 160, 160, 160};
  mixer_voice_write(a, 4, loud, 0);
  EXPECT_EQ(b->block->bytes[3], 160);
  mixer_voice_free(a);
  EXPECT_EQ(b->block->refs, 1);
  mixer_voice_set_volume(b, 32767);
  mixer_voice_play(b);
  b->previous_level[0] = 31;
  std::vector<int> out = mix_mono(&m);
  // The written 160 is +32, and at volume 32767 it mixes to 31.
  EXPECT_EQ(out[0], 31);
  mixer_voice_free(b);
  EXPECT_EQ(m.voices, 0);
}

TEST(Mixing, OnlyTheLoudestChannelsWithinTheBudgetAreHeard) {
  // 20 mono voices at levels 1 ... 20 of a sample of +32; 16 are heard,
  // the four quietest not, but all 20 move on.
  Mixer m;
  mixer_init(&m, 1000, 8, false, false, 16);
  std::vector<Voice*> voices;
  int heard = 0;
  for (int level = 1; level <= 20; level++) {
    Voice* v = mixer_voice_create(&m, 100, constant(100, 128 + 32).data(), 0);
    // For level 20, 21141 * 65535 >> 26 gives 1385475435 / 67108864, which is 20.6, so 20.
    mixer_voice_set_volume(v, level * 1057 + 1);  // level = volume * 65535 >> 26
    ASSERT_EQ(v->level[0], level);
    mixer_voice_play(v);
    v->previous_level[0] = level;
    voices.push_back(v);
    // A +32 sample at level L scales to 32*L/32 = L. The heard sum is 5 + ... + 20 = 210 - 10 =
    // 200.
    if (level > 4) heard += level;
  }
  std::vector<int> out = mix_mono(&m);
  // The sum is clamped to 126 (byte 255) in the output: look at the accumulator.
  EXPECT_EQ(m.accumulator[0][0], heard);
  // The four voices that were not heard still advance a full fragment of 8 samples.
  for (Voice* v : voices) EXPECT_EQ(mixer_voice_position(v), 8);
  for (Voice* v : voices) mixer_voice_free(v);
}

TEST(Mixing, AVolumeChangeWaitsForTheZeroCrossing) {
  Mixer m;
  mixer_init(&m, 1000, 8, false, false, 16);
  // +32, +32, +32, -32, ...: the top bit changes at sample 3.
  std::vector<uint8_t> b = {160, 160, 160, 96, 96, 160, 160, 160};
  TestVoice t(&m, b);
  mixer_voice_set_loop(t.v, true);
  mixer_voice_play(t.v);
  // Just played: from silence up to the new level at the crossing.
  std::vector<int> first = mix_mono(&m);
  EXPECT_EQ(first, (std::vector<int>{0, 0, 0, -31, -31, 31, 31, 31}));
  // The new level is taken only at the first crossing. The old 31 stays until then, and the next
  // fragment starts at 15.
  mixer_voice_set_volume(t.v, 16384);  // 31 -> 15
  std::vector<int> second = mix_mono(&m);
  EXPECT_EQ(second, (std::vector<int>{31, 31, 31, -15, -15, 15, 15, 15}));
  // Silenced: the old level until the crossing, then nothing from the next fragment on.
  mixer_voice_set_volume(t.v, 0);
  EXPECT_EQ(mix_mono(&m), (std::vector<int>{15, 15, 15, 0, 0, 0, 0, 0}));
  EXPECT_EQ(mix_mono(&m), (std::vector<int>(8, 0)));
}

// At level 31, three 255 samples sum to 3 * 123 = 369. Three 0 samples sum to -372. In stereo,
// each side's 15 still gives 3 * 59 = 177 or -180, so both go past the clamp.
TEST(Mixing, OutputClampsNeverWrap) {
  // Three full-scale voices, mono and stereo, 8- and 16-bit.
  struct {
    bool stereo, out16;
    uint8_t sample;
    int expect;  // the first output value: a byte, or a 16-bit word
  } cases[] = {
      {false, false, 255, 255}, {false, false, 0, 0},   {true, false, 255, 255},  {true, false, 0, 0},
      {false, true, 255, 0x7f00}, {false, true, 0, 0x8100}, {true, true, 255, 0x7f00},
  };
  for (auto c : cases) {
    Mixer m;
    mixer_init(&m, 1000, 4, c.stereo, c.out16, 16);
    std::vector<Voice*> vs;
    for (int i = 0; i < 3; i++) {
      Voice* v = mixer_voice_create(&m, 4, constant(4, c.sample).data(), 0);
      mixer_voice_set_loop(v, true);
      mixer_voice_play(v);
      // Both sides start at their level, so the first output is not held back by a fade-in.
      v->previous_level[0] = v->level[0];
      v->previous_level[1] = v->level[1];
      vs.push_back(v);
    }
    const uint8_t* out = mixer_mix(&m);
    // A 16-bit sample is read low byte first.
    int got = c.out16 ? out[0] | out[1] << 8 : out[0];
    EXPECT_EQ(got, c.expect) << c.stereo << c.out16 << (int)c.sample;
    if (c.stereo) {
      EXPECT_EQ(c.out16 ? out[2] | out[3] << 8 : out[1], c.expect);
    }
    for (Voice* v : vs) mixer_voice_free(v);
  }
  // Just inside and outside the clamps.
  struct {
    int acc;
    int byte;
    int word;
  } edges[] = {{-1000, 0, 0x8100}, {-128, 0, 0x8100}, {-127, 1, 0x8100}, {-126, 2, 0x8200}, {-1, 127, 0xff00},
               {0, 128, 0},        {1, 129, 0x0100},  {126, 254, 0x7e00}, {127, 255, 0x7f00}, {1000, 255, 0x7f00}};
  // The 8-bit output is acc + 128, kept within 0 to 255. The 16-bit output keeps acc within -127
  // to 127 and multiplies by 256. So -128 and -127 both give 0x8100, and -1 gives 0xff00.
  for (auto e : edges) {
    EXPECT_EQ(mixer_output8(e.acc), e.byte) << e.acc;
    EXPECT_EQ(mixer_output16(e.acc), e.word) << e.acc;
  }
}

// ---------------------------------------------------------------- the output

class AudioOutputTest : public ::testing::Test {
 protected:
  // The log file is named by process id. Clearing the device back end leaves audio_start with
  // nothing to open unless a test installs one.
  void SetUp() override {
    log_reset();
    options_reset();
    unsetenv("VORN_OPTIONS");
    log_file = std::filesystem::temp_directory_path() / ("kt_audio_test_" + std::to_string(getpid()) + ".txt");
    log_open(log_file.c_str());
    audio_device_backend_clear();
  }
  // A device left open is stopped, so the next test starts with no output.
  void TearDown() override {
    if (audio_device()) audio_stop(audio_device());
    unsetenv("VORN_OPTIONS");
    options_reset();
    log_reset();
    std::filesystem::remove(log_file);
  }
  std::string log_text() {
    std::ifstream in(log_file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path log_file;
};

TEST_F(AudioOutputTest, ReadbackMixesAStereoFragmentWhenAsked) {
  AudioDevice* d = audio_start_readback(nullptr, 88320, 690);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(audio_device(), d);
  EXPECT_EQ(audio_frame(d), 1);
  // A second start keeps the output that is open.
  EXPECT_EQ(audio_start(nullptr), d);
  std::vector<uint8_t> samples(1000, 200);
  Voice* v = voice_create(d, 1000, samples.data(), 0);
  ASSERT_NE(v, nullptr);
  voice_set_loop(v, true);
  voice_set_pan(v, 32767);  // right only
  voice_play(v);
  // Byte 200 is +72, and the level change waits for a crossing that a constant never makes. The
  // first fragment stays silent, and from the next fragment the level holds.
  const uint8_t* first = audio_read_fragment(d);
  ASSERT_NE(first, nullptr);
  // Faded in at the first zero crossing, which never comes: silence.
  EXPECT_EQ(first[0], 128);
  const uint8_t* f = audio_read_fragment(d);
  for (int i = 0; i < 690; i++) {
    ASSERT_EQ(f[2 * i], 128) << i;
    // Right only at level 31: 72 * 31 / 32 is 69.75, so 69, and the byte is 197. The left stays at
    // 128.
    ASSERT_EQ(f[2 * i + 1], 128 + 72 * 31 / 32) << i;
  }
  // Rate 0 keeps the voice at the output's rate, one sample per output sample.
  EXPECT_EQ(voice_position(v), 380);  // two fragments, 1380 samples, wrapped at 1000
  voice_free(v);
  audio_stop(d);
  EXPECT_EQ(audio_device(), nullptr);
  EXPECT_NE(log_text().find("Opening readback audio...\n"), std::string::npos);
  EXPECT_NE(log_text().find("Audio opened!\n"), std::string::npos);
}

TEST_F(AudioOutputTest, WithoutAnOutputEveryVoiceOperationIsHarmless) {
  EXPECT_EQ(audio_start(nullptr), nullptr);  // no device back end installed
  EXPECT_EQ(voice_create(nullptr, 10, nullptr, 0), nullptr);
  voice_play(nullptr);
  voice_set_volume(nullptr, 1);
  voice_write(nullptr, 1, nullptr, 0);
  EXPECT_EQ(voice_position(nullptr), 0);
  EXPECT_EQ(audio_read_fragment(nullptr), nullptr);
  EXPECT_EQ(audio_frame(nullptr), 0);
}

TEST_F(AudioOutputTest, DeviceBackEndIsTriedUnlessBothOptionsSayNo) {
  // Static, so the lambda can use it without a capture. Only a lambda without captures converts to
  // the open function pointer.
  static int opened = 0;
  AudioBackend b = readback_audio_backend();
  b.open = [](void*) -> AudioDevice* {
    opened++;
    return readback_audio_backend().open_readback(nullptr, 22050, 344);
  };
  audio_device_backend_set(b);
  struct {
    const char* options;
    bool tried;
  } cases[] = {{"", true}, {"[dsnd:no]", true}, {"[waveout:no]", true}, {"[dsnd:no][waveout:no]", false}};
  // Only when both options say no is the device back end skipped. Either one alone still opens it
  // once.
  for (auto c : cases) {
    setenv("VORN_OPTIONS", c.options, 1);
    options_reset();
    opened = 0;
    AudioDevice* d = audio_start(nullptr);
    EXPECT_EQ(d != nullptr, c.tried) << c.options;
    EXPECT_EQ(opened, c.tried ? 1 : 0) << c.options;
    audio_stop(d);
  }
}

// A rate of 7999 or 192001 falls back to 22050 with a complaint, while 8000 is kept. Mixahead is
// held between 1 and 32, and a negative channel count becomes 0.
TEST_F(AudioOutputTest, OptionsAreCheckedAndClamped) {
  struct {
    const char* options;
    int rate, channels, fragments;
    bool complaint;
  } cases[] = {
      {"", 22050, 16, 8, false},
      {"[sound-rate:44100][sound-channels:40][sound-mixahead:1000]", 44100, 40, 32, false},
      {"[sound-rate:7999][sound-mixahead:0]", 22050, 16, 1, true},
      {"[sound-rate:192001][sound-channels:-3]", 22050, 0, 8, true},
      {"[sound-rate:8000][sound-mixahead:-50]", 8000, 16, 1, false},
  };
  for (auto c : cases) {
    setenv("VORN_OPTIONS", c.options, 1);
    options_reset();
    // The log restarts for each case, so a complaint from an earlier case cannot count for this
    // one.
    log_reset();
    std::filesystem::remove(log_file);
    log_open(log_file.c_str());
    EXPECT_EQ(audio_option_rate(), c.rate) << c.options;
    EXPECT_EQ(audio_option_channels(), c.channels) << c.options;
    EXPECT_EQ(audio_option_mixahead_fragments(), c.fragments) << c.options;
    EXPECT_EQ(log_text().find("unrecognized setting for sound-rate\n") != std::string::npos, c.complaint)
        << c.options;
  }
}

}  // namespace

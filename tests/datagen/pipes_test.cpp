// pipes_test.cpp -- the generated exhaust pipes as the game finds them:
// every bike and skin resolves to its family's pipe, the families of one
// stroke sound apart (their spectra), and no pipe drives the 8-bit
// conversion into saturation.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/data.h"
#include "game_data_home.h"
#include "physics/bike_spec.h"
#include "pipes.h"
#include "sound/pitch.h"
#include "sound/sound.h"

namespace {

class Pipes : public ::testing::Test {
 protected:
  // The data is opened once for the whole suite and shared by every test through the inline static
  // member, so each test sees the same "pipedata" home.
  static void SetUpTestSuite() { data.open("pipedata"); }
  static void TearDownTestSuite() { data.close(); }
  inline static GameDataHome data;
};

// Each call builds a fresh EngineSound, so renders from one call never carry state into another;
// the tests read back the pipe_file that setup chose for the skin, and the seed lets two sounds of
// one skin differ only by seed.
std::unique_ptr<EngineSound> sound_for(const std::string& skin, bool two_stroke, uint64_t seed = 1) {
  auto s = std::make_unique<EngineSound>();
  engine_sound_setup_bike(*s, nullptr, two_stroke, skin.c_str(), seed);
  return s;
}

// "@crf250.png" -> "crf250".
std::string stem(const char* texture) {
  std::string s = texture;
  if (!s.empty() && s[0] == '@') s.erase(0, 1);
  // With no '.', rfind gives npos and substr keeps the whole string.
  return s.substr(0, s.rfind('.'));
}

TEST_F(Pipes, EveryBikeAndItsSkinsFindTheirFamilysPipe) {
  int skins = 0;
  // The catalogue and the file list are both null-terminated pointer arrays, so each loop ends at
  // the first null.
  for (const BikeSpec* const* b = bike_catalogue(); *b; b++) {
    const std::string family = stem((*b)->files.bike_texture);
    const std::string want = "@" + family + ".pipeinfo";
    bool two = (*b)->two_stroke != 0;
    EXPECT_EQ(sound_for((*b)->files.bike_texture, two)->pipe_file, want) << (*b)->name;
    // Its skins: the family's own file names with "-" and more after them.
    for (const char* const* f = list_files(); *f; f++) {
      std::string_view path = *f;
      // The trailing "-" keeps the family's own texture and longer names that merely share its
      // prefix out of the skins.
      if (!path.ends_with(".png") || !path.starts_with(family + "-")) continue;
      EXPECT_EQ(sound_for("@" + std::string(path), two)->pipe_file, want) << (*b)->name << " " << path;
      skins++;
    }
  }
  // Guards against a file list that matches nothing, which would pass the loop vacuously.
  EXPECT_GT(skins, 18);
  // Skins of no family take the stroke's default.
  EXPECT_EQ(sound_for("@mystery-alt1.png", true)->pipe_file, "@default125.pipeinfo");
  EXPECT_EQ(sound_for("@mystery.png", false)->pipe_file, "@default250f.pipeinfo");
}

EngineInputs full_throttle(float rpm) {
  EngineInputs in;
  in.rpm = rpm;
  in.throttle = 1;
  in.torque = 15;  // well above every torque_hi: no misfires
  return in;
}

// 2 s at rpm after 0.5 s to settle.
std::vector<float> two_seconds(EngineSound& s, float rpm) {
  // The first half second is rendered and thrown away; resize keeps those samples, but the second
  // render overwrites all of them.
  std::vector<float> out(SYNTH_RATE / 2);
  engine_sound_render(s, full_throttle(rpm), out.data(), (int)out.size());
  out.resize(SYNTH_RATE * 2);
  engine_sound_render(s, full_throttle(rpm), out.data(), (int)out.size());
  return out;
}

// Level in dB of each 1/6-octave band from 100 Hz to 5 kHz, less their mean.
std::vector<double> sixth_octave_spectrum(const std::vector<float>& x) {
  // Zero-padded to the next power of two at or above the sample count; the Hann window below spans
  // only the real samples.
  size_t n = 1;
  while (n < x.size()) n <<= 1;
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < x.size(); i++) {
    double w = 0.5 - 0.5 * std::cos(2 * M_PI * (double)i / (double)x.size());  // Hann
    a[i] = x[i] * w;
  }
  pitch_fft(a, false);
  std::vector<double> bands;
  // Each band's edges are 2^(1/6) apart, giving 34 bands: the last starts near 4525 Hz, and the
  // next start, near 5080 Hz, ends the loop.
  for (double lo = 100; lo < 5000; lo *= std::pow(2.0, 1.0 / 6)) {
    double hi = lo * std::pow(2.0, 1.0 / 6), power = 1e-12;
    // Bin k sits at k * SYNTH_RATE / n Hz; the 1e-12 floor turns an empty or silent band into -120
    // dB instead of log10(0).
    for (size_t k = (size_t)std::ceil(lo * n / SYNTH_RATE); k < (size_t)(hi * n / SYNTH_RATE); k++) power += std::norm(a[k]);
    bands.push_back(10 * std::log10(power));
  }
  // Subtracting the mean drops overall loudness, so only the spectrum's shape is compared.
  double mean = 0;
  for (double b : bands) mean += b;
  mean /= (double)bands.size();
  for (double& b : bands) b -= mean;
  return bands;
}

double rms_difference(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); i++) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum / (double)a.size());
}

TEST_F(Pipes, FamiliesOfOneStrokeSoundApart) {
  for (bool two : {false, true}) {
    struct Family {
      std::string name;
      std::vector<double> spectrum, other_seed;
    };
    std::vector<Family> families;
    for (const PipeDesc* p = pipe_descs(); p->name; p++) {
      if (p->two_stroke != two || strncmp(p->name, "default", 7) == 0) continue;
      std::string skin = std::string("@") + p->name + ".png";
      // A second seed of the same skin measures how far a spectrum moves by chance alone.
      auto a = sound_for(skin, two, 1), b = sound_for(skin, two, 2);
      ASSERT_EQ(a->pipe_file, "@" + std::string(p->name) + ".pipeinfo");
      families.push_back({p->name, sixth_octave_spectrum(two_seconds(*a, 9000)),
                          sixth_octave_spectrum(two_seconds(*b, 9000))});
    }
    ASSERT_EQ(families.size(), 5u);
    for (size_t i = 0; i < families.size(); i++)
      for (size_t j = i + 1; j < families.size(); j++) {
        double apart = rms_difference(families[i].spectrum, families[j].spectrum);
        double seeds = std::fmax(rms_difference(families[i].spectrum, families[i].other_seed),
                                 rms_difference(families[j].spectrum, families[j].other_seed));
        EXPECT_GE(apart, 2.0) << families[i].name << " " << families[j].name;
        // Two families must differ by at least 2 dB RMS and by twice the larger seed-only
        // difference of the pair.
        EXPECT_GE(apart, 2 * seeds) << families[i].name << " " << families[j].name << " seeds " << seeds;
      }
  }
}

TEST_F(Pipes, NoPipeSaturatesTheEightBitConversion) {
  for (const PipeDesc* p = pipe_descs(); p->name; p++) {
    auto s = sound_for(std::string("@") + p->name + ".png", p->two_stroke);
    for (float rpm : {3000.0f, 6000.0f, 9000.0f, 13500.0f}) {
      std::vector<float> y = two_seconds(*s, rpm);
      size_t clipped = 0;
      // Only values rounding outside 0..255 count: v = 1.005 gives 254.6, rounds to 255 and
      // passes, while v = 1.01 gives 255.27 and is clipped.
      for (float v : y) clipped += std::lround(v * 127 + 127) < 0 || std::lround(v * 127 + 127) > 255;
      EXPECT_LE((double)clipped / (double)y.size(), 0.05) << p->name << " at " << rpm;
    }
  }
}

}  // namespace

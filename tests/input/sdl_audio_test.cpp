// sdl_audio_test.cpp -- the SDL audio device back end under SDL's disk and
// dummy drivers: no sound card. The callback mixes whole fragments under
// the device lock; what it wrote is what the voices play.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a scratch folder named by process id, a log inside it, and options read without
// the caller's VORN_OPTIONS, with the SDL audio back end installed.
class SdlAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kt_sdl_audio_" + std::to_string(getpid()));
    fs::create_directories(dir);
    log_reset();
    unsetenv("VORN_LOGFILE");
    unsetenv("VORN_OPTIONS");
    // Reset after the unset so no outside options reach the device; the second test uses the same
    // pair to make its own options take effect.
    options_reset();
    log_open((dir / "log.txt").c_str());
    sdl_audio_install();
  }
  void TearDown() override {
    // A failed assertion can leave the device open; stopping it here comes before the back end is
    // cleared.
    if (audio_device()) audio_stop(audio_device());
    audio_device_backend_clear();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("VORN_OPTIONS");
    options_reset();
    log_reset();
    fs::remove_all(dir);
  }
  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  fs::path dir;
};

TEST_F(SdlAudio, TheDiskDriverGetsWhatTheVoicesPlay) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
  // An 8000 Hz rate, which the log check below expects to see.
  setenv("VORN_OPTIONS", "[sound-rate:8000][sound-mixahead:20]", 1);
  AudioDevice* d = audio_start(nullptr);
  ASSERT_NE(d, nullptr) << read(dir / "log.txt");
  // A square wave of +-64 around silence, panned hard right.
  std::vector<uint8_t> square(100);
  // 50 samples at 192 then 50 at 64, which is 128 plus and minus 64.
  for (size_t i = 0; i < square.size(); i++) square[i] = i < 50 ? 192 : 64;
  Voice* v = voice_create(d, (int)square.size(), square.data(), 0);
  ASSERT_NE(v, nullptr);
  voice_set_loop(v, true);
  voice_set_pan(v, 32767);
  voice_play(v);
  // Thirty frames about 10 ms apart give the callback time to mix several fragments into the file.
  for (int i = 0; i < 30; i++) {
    audio_frame(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  voice_free(v);
  audio_stop(d);
  std::string log = read(dir / "log.txt");
  EXPECT_NE(log.find("Opening SDL audio...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("SDL audio rate: 8000\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Audio opened!\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Closing audio\n"), std::string::npos) << log;
  std::string out = read(dir / "out.raw");
  ASSERT_GT(out.size(), 1000u);
  // Left silent, right the square at level 31: +-62.
  int left_heard = 0, right_high = 0, right_low = 0;
  // The file holds unsigned 8-bit stereo, left byte first; the bound skips an odd trailing byte.
  for (size_t i = 0; i + 1 < out.size(); i += 2) {
    left_heard += (uint8_t)out[i] != 128;
    right_high += (uint8_t)out[i + 1] == 128 + 62;
    right_low += (uint8_t)out[i + 1] == 128 - 62;
  }
  EXPECT_EQ(left_heard, 0);
  // More than 100 bytes at each level shows both halves of the wave were mixed.
  EXPECT_GT(right_high, 100);
  EXPECT_GT(right_low, 100);
}

TEST_F(SdlAudio, OpensUnderTheDummyDriverAndNotWhenBothOptionsSayNo) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  AudioDevice* d = audio_start(nullptr);
  ASSERT_NE(d, nullptr) << read(dir / "log.txt");
  EXPECT_EQ(audio_start(nullptr), d);  // already open: the same output
  Voice* v = voice_create(d, 1000, nullptr, 22050);
  ASSERT_NE(v, nullptr);
  voice_play(v);
  voice_set_volume(v, 20000);
  EXPECT_GE(voice_position(v), 0);
  voice_free(v);
  audio_stop(d);
  // Stopping also clears the current device, so the next start opens afresh.
  EXPECT_EQ(audio_device(), nullptr);

  setenv("VORN_OPTIONS", "[dsnd:no][waveout:no]", 1);
  options_reset();
  EXPECT_EQ(audio_start(nullptr), nullptr);
  // The search begins after "Closing audio", so the first opening does not count; no later
  // "Opening SDL audio" line means the refused start never tried SDL.
  EXPECT_EQ(read(dir / "log.txt").find("Opening SDL audio...\n", read(dir / "log.txt").find("Closing audio")),
            std::string::npos);
}

}  // namespace

// settings_startup_test.cpp -- the player's settings at start-up and the
// configuration written back at shut-down.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/app.h"
#include "common/settings.h"
#include "data/data.h"
#include "menus/setting_items.h"
#include "physics/bike_spec.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so the comparison with the fixture is byte for byte, line
// endings included; a file that cannot be opened reads as an empty string.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test gets its own scratch tree, named by process id and test name, so runs of different
// tests or processes never share a config file.
class SettingsStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("kt_app_settings_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id and test name may have left, so every
    // test starts from a tree with no config.
    fs::remove_all(root);
    home = root / "xdg" / "Kestrail";
    fs::create_directories(home);
    fs::create_directories(root / "data");
    // The environment is set before data_paths_reset so the reset picks up these folders; the
    // config then lives in xdg/Kestrail, which is the home folder the tests read and write.
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    setenv("KT_HOME", (root / "data").c_str(), 1);
    data_paths_reset();
    settings_reset();
    bike_settings_reset();
    bindings_reset();
  }
  void TearDown() override {
    // Unset before resetting the paths, so later tests do not resolve files into this tree once it
    // has been removed.
    unsetenv("KT_HOME");
    unsetenv("XDG_DATA_HOME");
    data_paths_reset();
    fs::remove_all(root);
  }
  fs::path root, home;
};

TEST_F(SettingsStartupTest, FreshStartWritesTheExpectedFile) {
  // No config exists yet, so these are the values a fresh player gets.
  start_up_settings();
  // The assists of the default "Stability", not the sliders' own defaults.
  EXPECT_EQ(bike_setting(SETTING_ROLL_DAMPING), 80);
  EXPECT_EQ(game_settings().roost_frequency, 250);
  // Writing back must succeed before the written file is compared with the committed fixture.
  ASSERT_TRUE(shut_down_settings());
  EXPECT_EQ(read_bytes(home / "config"), read_bytes(KT_TEST_DIR "/fixtures/fresh_config"));
}

TEST_F(SettingsStartupTest, GraphicsDeriveFromTheFilesSliders) {
  // The file is written before start_up_settings, which reads it; stability=50 is expected to give
  // a lower roll damping (65) than the fresh default's 80.
  std::ofstream(home / "config") << "roost_density=500\nground_detail=100\nground_texture_detail=7\n"
                                    "ground_texture_dim=512x512\nmodel_detail=0\nmodel_texture_detail=4\n"
                                    "stability=50\nlaps=3\n";
  // Every graphics value checked below is derived from the file's sliders at start-up rather than
  // stored directly.
  start_up_settings();
  const GameSettings& g = game_settings();
  EXPECT_EQ(g.roost_frequency, 500);
  EXPECT_FLOAT_EQ(g.ground_detail, 0.00125f);
  EXPECT_EQ(g.ground_texture_detail, 3);
  EXPECT_EQ(g.texture_detail, 6);
  EXPECT_FLOAT_EQ(g.lod_scale, 8);  // (100 - 0) * 0.02 = 2, cubed
  EXPECT_EQ(bike_setting(SETTING_ROLL_DAMPING), 65);
  EXPECT_EQ(player_settings().laps, 3);
}

}  // namespace

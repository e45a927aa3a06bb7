// startup_test.cpp -- start-up from the command line to the first race: a
// lone robot on "--track", nothing without it; a demo named there brings
// its track and riders; a refused one is said on standard error and the
// race starts as without it.
#include "app/app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/settings.h"
#include "demo/demo.h"
#include "game_data_home.h"
#include "race/race.h"
#include "render/render.h"
#include "track/track.h"

namespace {

namespace fs = std::filesystem;

class StartupWithADemo : public ::testing::Test {
 protected:
  void SetUp() override { data.open("startup"); }
  void TearDown() override {
    shutdown_race();
    demo_reset();
    // Start-up gave the renderer its hooks; the models it loaded go with them.
    render_remove_hooks();
    models_clear();
    shapes_clear();
    data.close();
  }

  // Start-up with "--track arena" and the file, to the first race.
  bool start(const fs::path& file) { return start_with({"--track", "arena", file.string()}); }
  bool start_with(std::vector<std::string> args) {
    args.insert(args.begin(), "kestrail");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    CommandLine cl;
    EXPECT_EQ(startup_before_window((int)argv.size(), argv.data(), &cl), -1);
    return startup_first_race(cl);
  }

  fs::path write(const char* name, const std::string& bytes) {
    fs::path p = data.home / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  GameDataHome data;
};

TEST_F(StartupWithADemo, ATrackAloneGivesALoneRobotAndNoTrackGivesNoRace) {
  ASSERT_TRUE(start_with({"--track", "arena"}));
  const RaceState& rs = race_state();
  EXPECT_EQ(track_current().track_name, "arena");
  ASSERT_NE(rs.riders[0], nullptr);
  EXPECT_EQ(rs.slot_kind[0], SLOT_ROBOT);
  for (int slot = 1; slot < RACE_SLOTS; slot++) EXPECT_EQ(rs.riders[slot], nullptr) << slot;
  shutdown_race();

  // Without "--track" the title screen waits under the menu; the "Track"
  // item still shows the default track.
  EXPECT_FALSE(start_with({}));
  EXPECT_TRUE(track_current().track_name.empty());
  EXPECT_TRUE(game_settings().track.empty());
  const ChoiceItem& track = menu_track_choice();
  ASSERT_GE(*track.current, 0);
  EXPECT_STREQ(track.options.texts[*track.current], "Rabbit Hill");
}

TEST_F(StartupWithADemo, StartsOnTheDemosTrackWithItsRiders) {
  fs::path demo = write("two.ktdemo", "KT05 2 0 4 1900\nrabbithill\nkx125||||\n31\nyz250f(2007)||||\n77\n" +
                                          std::string(10 * 2 * FRAME_RECORD_BYTES, '\x40'));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(start(demo));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const RaceState& rs = race_state();
  EXPECT_EQ(track_current().track_name, "rabbithill");
  EXPECT_EQ(rs.race_laps, 4);
  EXPECT_EQ(rs.start_tick, 1900);
  ASSERT_NE(rs.riders[0], nullptr);
  ASSERT_NE(rs.riders[1], nullptr);
  EXPECT_EQ(rs.riders[2], nullptr);
  EXPECT_EQ(rs.slot_kind[0], SLOT_REMOTE);
  EXPECT_EQ(std::string(rider_number_text(rs.riders[0])), "31");
  EXPECT_EQ(std::string(rider_bike_key(rs.riders[1])), "yz250f(2007)");
  EXPECT_TRUE(playback_open());
}

TEST_F(StartupWithADemo, ARefusedDemoIsSaidAndTheRaceStartsWithoutIt) {
  fs::path demo = write("new.ktdemo", "KT06 2 0 4 1900\nrabbithill\n");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(start(demo));
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "Can't play demo '" + demo.string() + "': version 6 not supported\n");
  const RaceState& rs = race_state();
  EXPECT_EQ(track_current().track_name, "arena");
  EXPECT_EQ(rs.slot_kind[0], SLOT_ROBOT);
  EXPECT_EQ(rs.riders[1], nullptr);
  EXPECT_FALSE(playback_open());
}

}  // namespace

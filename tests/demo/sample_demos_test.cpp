// sample_demos_test.cpp -- the sample demos the data build records: a new
// player's "Playback Race" lists one race per track, none of them the
// recorder's own "default.ktdemo", and each opens on its track with six
// riders and two laps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/data.h"
#include "demo/demo.h"
#include "game_data_home.h"
#include "race/race_step.h"
#include "track/track.h"

namespace {

namespace fs = std::filesystem;

TEST(SampleDemos, AFreshHomeListsARaceOfEachTrackThatPlays) {
  GameDataHome data;
  data.open("sample_demos");
  fs::create_symlink(fs::path(KT_BUILD_DIR) / "demos.saf", data.home / "data" / "demos.saf");
  data_paths_reset();
  ASSERT_TRUE(find_game_data());
  install_track_list();

  std::vector<DemoListEntry> list = build_demo_list();
  ASSERT_EQ(list.size(), 2u);
  const char* tracks[] = {"arena", "rabbithill"};  // the list is in name order
  for (size_t i = 0; i < list.size(); i++) {
    SCOPED_TRACE(list[i].path);
    EXPECT_EQ(list[i].name, std::string(tracks[i]) + " sample");
    EXPECT_NE(list[i].path, "demos/default.ktdemo");
    choose_demo("@" + list[i].path);
    RacePlayback demo;
    ASSERT_TRUE(open_playback(&demo)) << playback_refusal();
    EXPECT_EQ(demo.track, tracks[i]);
    EXPECT_EQ(demo.riders.size(), 6u);
    EXPECT_EQ(demo.race_laps, 2);
    close_playback();
  }
  demo_reset();
  data.close();
}

}  // namespace

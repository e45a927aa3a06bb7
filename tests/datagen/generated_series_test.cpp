// generated_series_test.cpp -- the series the data builder packs: each one
// loads (with its verbose log lines) and has the shape its level promises.
#include <gtest/gtest.h>

#include <set>

#include "common/settings.h"
#include "game_data_home.h"
#include "race/series.h"

class GeneratedSeriesTest : public ::testing::Test {
 protected:
  // Debug level 1 during loading makes load_series log the series and event lines that the first
  // test looks for. It is reset afterwards so later code runs quietly.
  void SetUp() override {
    data.open("generated_series");
    install_track_list();
    series_reset();
    game_settings().debug_level = 1;
    ASSERT_EQ(load_series(), 3);
    game_settings().debug_level = 0;
  }
  // Clearing the track list undoes the install made in SetUp.
  void TearDown() override {
    series_reset();
    track_list_set(nullptr, nullptr, 0);
    data.close();
  }
  // If the file is missing, it records a failure and still returns the first series, so the caller
  // has a reference to go on with.
  const Series& find(const std::string& file) {
    for (const Series& s : series_list())
      if (s.file == file) return s;
    ADD_FAILURE() << file << " not loaded";
    return series_list().front();
  }
  GameDataHome data;
};

TEST_F(GeneratedSeriesTest, EverySeriesLoadsWithItsLogLines) {
  std::string log = data.log_text();
  for (const Series& s : series_list()) {
    EXPECT_NE(log.find("series " + s.file + " (" + s.name + ")\n"), std::string::npos) << s.file;
    for (const SeriesEvent& e : s.events)
      EXPECT_NE(log.find("  event " + e.track + " (" + e.name + ")\n"), std::string::npos) << e.name;
    EXPECT_EQ(s.events_completed, 0);
    // Entrants: distinct roster numbers.
    std::set<int> numbers(s.numbers.begin(), s.numbers.end());
    EXPECT_EQ(numbers.size(), s.numbers.size()) << s.file;
    for (int n : s.numbers) EXPECT_TRUE(n >= 20 && n <= 99) << s.file << " " << n;
    ASSERT_FALSE(s.events.empty());
    EXPECT_TRUE(s.events.back().ends_meeting()) << s.file;
    EXPECT_GE(s.events[0].laps, 3) << s.file;
    EXPECT_LE(s.events[0].laps, 5) << s.file;
    // Points fall with position, to 0.
    for (const SeriesEvent& e : s.events) {
      // Points must never rise from one position to the next across the 40 places, falling from 25
      // for the winner to 0 for the fortieth.
      for (int p = 1; p < 40; p++) {
        EXPECT_LE(e.moto_points[p], e.moto_points[p - 1]);
        if (e.ends_meeting()) {
          EXPECT_LE(e.meeting_points[p], e.meeting_points[p - 1]);
        }
      }
      EXPECT_EQ(e.moto_points[0], 25);
      EXPECT_EQ(e.moto_points[39], 0);
    }
  }
}

TEST_F(GeneratedSeriesTest, EachLevelHasItsShape) {
  const Series& novice = find("series/novice.series");
  EXPECT_EQ(novice.skill, 0);
  EXPECT_LT(novice.entrants, 15);
  std::set<std::string> tracks;
  for (const SeriesEvent& e : novice.events) {
    EXPECT_TRUE(e.ends_meeting());
    tracks.insert(e.track);
  }
  EXPECT_EQ(tracks, (std::set<std::string>{"arena", "rabbithill"}));

  const Series& amateur = find("series/amateur.series");
  EXPECT_EQ(amateur.skill, 1);
  EXPECT_GE(amateur.entrants, 15);
  // Events alternate, with every odd-indexed one ending a meeting, so each meeting is two races.
  for (size_t i = 0; i < amateur.events.size(); i++) EXPECT_EQ(amateur.events[i].ends_meeting(), i % 2 == 1);

  const Series& expert = find("series/expert.series");
  EXPECT_EQ(expert.skill, 2);
  // run counts the events since the last meeting ended, and the longest meeting must be three
  // events. The last event ends a meeting, so no run is left uncounted.
  int longest = 0, run = 0;
  for (const SeriesEvent& e : expert.events) {
    EXPECT_EQ(e.track, "arena");
    EXPECT_GT(e.minutes, 0);
    EXPECT_GT(e.laps, 0);
    run++;
    if (e.ends_meeting()) longest = std::max(longest, run), run = 0;
  }
  EXPECT_EQ(longest, 3);
}

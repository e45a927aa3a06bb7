// series_ride_test.cpp -- two counted one-lap events of a series on the
// arena, ridden as kestrail-ride --series rides them: the standings follow
// each race's results file, and the second grid follows the gate table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/settings.h"
#include "game_data_home.h"
#include "race/race_step.h"
#include "race/series.h"
#include "ride.h"

namespace {

// The numbers of the finishers in results.txt, in their order.
std::vector<std::string> finishers(const std::filesystem::path& results) {
  std::ifstream in(results, std::ios::binary);
  std::string line;
  std::vector<std::string> numbers;
  std::getline(in, line);  // the race line
  std::getline(in, line);  // the headings
  while (std::getline(in, line) && line.find('|') != std::string::npos) {
    std::istringstream row(line);
    std::string number;
    row >> number;
    numbers.push_back(number);
  }
  return numbers;
}

// The entrants' numbers in the order the standings place them in event ev
// (every one finished, so every position is taken once).
std::vector<std::string> placed_in_order(const Series& s, int ev, const std::string& player) {
  std::vector<std::string> order((size_t)s.entrants + 1);
  const SeriesEvent& e = s.events[(size_t)ev];
  for (int i = 0; i <= s.entrants; i++)
    order[(size_t)e.positions[i]] = i < s.entrants ? std::to_string(s.numbers[(size_t)i]) : player;
  return order;
}

}  // namespace

TEST(SeriesRide, TwoEventsFollowTheResultsAndTheGateTable) {
  GameDataHome data;
  data.open("series_ride");
  std::string error;
  ASSERT_TRUE(ride_series_begin(std::string(KT_TEST_DIR) + "/fixtures/arena_pair.series", &error)) << error;
  const Series& s = ride_series();
  ASSERT_EQ(s.standings_path, "@series/arena_pair.series_standings");
  const std::filesystem::path results = data.home / "Kestrail" / "results.txt";
  const std::string player = game_settings().player_number;

  ASSERT_TRUE(ride_series_event(5));
  ASSERT_TRUE(race_state().results_final);
  EXPECT_EQ(s.events_completed, 1);
  EXPECT_EQ(placed_in_order(s, 0, player), finishers(results));

  // The second grid: from the last of the first event to its winner, on
  // every other gate from 6.
  std::vector<std::string> first = finishers(results);
  ASSERT_TRUE(ride_series_event(6));
  const RaceState& rs = race_state();
  const int table[] = {6, 8, 10};
  for (int k = 0; k < 3; k++) {
    const Rider* r = rs.riders[table[k]];
    ASSERT_NE(r, nullptr) << table[k];
    EXPECT_EQ(r->race.number_text, first[(size_t)(2 - k)]) << "slot " << table[k];
  }
  ASSERT_TRUE(rs.results_final);
  EXPECT_EQ(s.events_completed, 2);
  EXPECT_EQ(placed_in_order(s, 1, player), finishers(results));

  // The standings file holds both events, positions from 1.
  std::ifstream in(data.home / "Kestrail" / "series" / "arena_pair.series_standings");
  std::string line1, line2;
  std::getline(in, line1);
  std::getline(in, line2);
  auto line_of = [&](int ev) {
    std::string out;
    for (int i = 0; i <= s.entrants; i++) out += std::to_string(s.events[(size_t)ev].positions[i] + 1) + " ";
    return out;
  };
  EXPECT_EQ(line1, line_of(0));
  EXPECT_EQ(line2, line_of(1));
  EXPECT_FALSE(ride_series_event(7));  // the series is over
  ride_series_end();
  data.close();
}

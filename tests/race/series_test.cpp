// series_test.cpp -- series files and their rejections, standings files,
// meeting ranks, the standings view, event grids and scoring a counted race.
#include <fstream>
#include <sstream>

#include "data/data_internal.h"
#include "race/series.h"
#include "race_fixture.h"

namespace {

// These are the two installed track names; an event naming any other track, such as "moonbase", is
// rejected.
const std::string TRACKS[] = {"arena", "rabbithill"};

// 40 moto points falling 25, 22, 20, 18 ... and a meeting table of 50, 40, 30.
std::string points(bool ends_meeting) {
  std::string s;
  const int moto[] = {25, 22, 20, 18, 16};
  for (int i = 0; i < 40; i++) s += std::to_string(i < 5 ? moto[i] : 0) + " ";
  s += "\n";
  const int meeting[] = {50, 40, 30};
  for (int i = 0; i < 40; i++) s += std::to_string(ends_meeting && i < 3 ? meeting[i] : 0) + " ";
  return s + "\n";
}

std::string event_text(const std::string& name, const std::string& track, const std::string& length,
                       bool ends_meeting) {
  // The length is "minutes laps", so "0 3" is three laps and "2 1" is two minutes and one lap.
  return name + " " + track + " " + length + "\n" + points(ends_meeting);
}

// Two robots (20, 21) and the player: a one-race, a two-race and a
// three-race meeting, then a final event not yet ridden.
std::string hand_worked_series() {
  // The header holds the quoted name, an entrant count of 2, the skill word, the two robot numbers
  // and an event count of 7. "Amateur" parses as skill 1.
  std::string s = "\"Hand Worked Cup\"\n2 Amateur\n20 21\n7\n";
  s += event_text("One", "arena", "0 3", true);
  s += event_text("TwoA", "arena", "0 3", false);
  s += event_text("TwoB", "rabbithill", "0 3", true);
  s += event_text("ThreeA", "arena", "0 3", false);
  s += event_text("ThreeB", "arena", "0 3", false);
  s += event_text("ThreeC", "arena", "0 3", true);
  s += event_text("\"The Finale\"", "arena", "2 1", true);
  return s;
}

bool parse(const std::string& text, Series* out) {
  // The stream is closed whether or not the parse succeeds.
  Stream* in = open_memory_stream(text.data(), (int)text.size());
  bool ok = series_parse(in, out);
  close_stream(in);
  return ok;
}

void read_standings(Series& s, const std::string& text) {
  Stream* in = open_memory_stream(text.data(), (int)text.size());
  series_read_standings(s, in);
  close_stream(in);
}

std::string read_bytes(const std::filesystem::path& p) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Each test installs the two tracks and clears the series list both before and after, so series
// from one test never reach the next.
class SeriesTest : public RaceFixture {
 protected:
  void SetUp() override {
    RaceFixture::SetUp();
    track_list_set(TRACKS, TRACKS, 2);
    series_reset();
  }
  void TearDown() override {
    series_reset();
    track_list_set(nullptr, nullptr, 0);
    RaceFixture::TearDown();
  }
  // Paths starting with "@", such as the standings path used below, resolve under this directory,
  // which is where standings_file reads them.
  std::filesystem::path home() const { return scratch_ / "Kestrail"; }
};

// ---------------------------------------------------------------- files

TEST_F(SeriesTest, ParsesQuotedNamesSkillsAndEvents) {
  Series s;
  ASSERT_TRUE(parse(hand_worked_series(), &s));
  EXPECT_EQ(s.name, "Hand Worked Cup");
  EXPECT_EQ(s.skill, 1);
  // Entrants counts robots only; the player joins them as a third column in the standings lines.
  EXPECT_EQ(s.entrants, 2);
  EXPECT_EQ(s.numbers, (std::vector<int>{20, 21}));
  ASSERT_EQ(s.events.size(), 7u);
  // The quotes are stripped from the name.
  EXPECT_EQ(s.events[6].name, "The Finale");
  EXPECT_EQ(s.events[2].track, "rabbithill");
  EXPECT_EQ(s.events[6].minutes, 2);
  EXPECT_EQ(s.events[6].laps, 1);
  // Moto points are indexed from zero, so [1] is second place's 22.
  EXPECT_EQ(s.events[0].moto_points[1], 22);
  EXPECT_TRUE(s.events[0].ends_meeting());
  EXPECT_FALSE(s.events[1].ends_meeting());
  EXPECT_EQ(s.events_completed, 0);

  // Any skill word but the three means "Expert"; a long quoted name is cut at 1023.
  std::string long_name(1500, 'x');
  // Here the entrant count is 0 and one event "e" follows. "Legend" falls to Expert, skill 2.
  ASSERT_TRUE(parse("\"" + long_name + "\" 0 Legend 1 e arena 0 1 " + points(true), &s));
  EXPECT_EQ(s.skill, 2);
  EXPECT_EQ(s.name, std::string(1023, 'x'));
  // A series with no events still parses.
  ASSERT_TRUE(parse("Plain 0 Novice 0", &s));
  EXPECT_EQ(s.skill, 0);
  EXPECT_TRUE(s.events.empty());
}

TEST_F(SeriesTest, EveryRejectionRuleSkipsTheFile) {
  const std::string ev = event_text("E", "arena", "0 3", true);
  // Each case breaks one rule. Two of them are limits: 40 entrants is one past the 39 allowed.
  // 2147483000 plus the 1000 that marks a robot in a lineup (1020 for robot 20 in the grid tests)
  // would pass INT_MAX.
  struct Case {
    const char* why;
    std::string text;
  } cases[] = {
      {"empty file", ""},
      {"no entrant count", "Name"},
      {"no skill word", "Name 1"},
      {"entrants beyond 39", "Name 40 Novice " + std::string(40 * 3, ' ') + "0"},
      {"negative entrants", "Name -1 Novice 0"},
      {"fewer numbers than entrants", "Name 3 Novice 20 21"},
      {"a number that is no lineup entry", "Name 1 Novice 2147483000 1 " + ev},
      {"a negative number", "Name 1 Novice -5 1 " + ev},
      {"no event count", "Name 1 Novice 20"},
      {"negative event count", "Name 1 Novice 20 -1"},
      {"track not installed", "Name 1 Novice 20 1 " + event_text("E", "moonbase", "0 3", true)},
      {"negative minutes", "Name 1 Novice 20 1 " + event_text("E", "arena", "-1 3", true)},
      {"negative laps", "Name 1 Novice 20 1 " + event_text("E", "arena", "0 -3", true)},
      {"incomplete event", "Name 1 Novice 20 1 E arena 0 3 25 22 20"},
      {"fewer events than declared", "Name 1 Novice 20 2 " + ev},
      {"unclosed quote", "\"Name 1 Novice 20 0"},
      {"a word where a number goes", "Name 1 Novice 20 1 E arena zero 3 " + points(true)},
  };
  // Each text is parsed into a fresh Series and must fail.
  for (const Case& c : cases) {
    Series s;
    EXPECT_FALSE(parse(c.text, &s)) << c.why;
  }
}

TEST_F(SeriesTest, AHugeDeclaredEventCountEndingEarlyIsRejectedWithoutSizingStorage) {
  // Two billion events are declared, but only one full event and a cut-off second one follow.
  std::string text = "Name 1 Novice 20 2000000000 " + event_text("E", "arena", "0 3", true) + "E arena 0";
  Series s;
  EXPECT_FALSE(parse(text, &s));
  // Storage grew with what was read, not with the count.
  EXPECT_LE(s.events.capacity(), 16u);
}

// ---------------------------------------------------------------- standings

TEST_F(SeriesTest, StandingsLinesStopAtTheFirstBadOne) {
  struct Case {
    const char* why;
    std::string text;
    int completed;
  } cases[] = {
      {"two good lines", "2 1 3 \n1 2 3\n", 2},
      {"no line feed at the end", "2 1 3\n1 2 3", 2},
      {"an incomplete line stops", "2 1 3\n1 2\n1 2 3\n", 1},
      {"a zero is out of range", "2 1 3\n0 1 2\n", 1},
      {"beyond n + 1 is out of range", "2 1 3\n1 2 4\n", 1},
      {"more lines than events", "1 2 3\n1 2 3\n1 2 3\n1 2 3\n1 2 3\n1 2 3\n1 2 3\n1 2 3\n1 2 3\n", 7},
      {"an empty file", "", 0},
      {"an empty first line", "\n2 1 3\n", 0},
  };
  // Each case starts from the hand series, which has three columns and seven events. Lines are
  // taken up to the first bad one, meaning a short line or a place outside 1..3 (n + 1 for two
  // robots). A trailing space or a missing final line feed is accepted. Lines past the seventh are
  // ignored, and an empty first line stops the reading at once.
  for (const Case& c : cases) {
    Series s;
    ASSERT_TRUE(parse(hand_worked_series(), &s));
    read_standings(s, c.text);
    EXPECT_EQ(s.events_completed, c.completed) << c.why;
  }
  Series s;
  ASSERT_TRUE(parse(hand_worked_series(), &s));
  read_standings(s, "2 1 3\n");
  // Places are stored from zero: "2 1 3" becomes 1, 0, 2.
  EXPECT_EQ(s.events[0].positions[0], 1);
  EXPECT_EQ(s.events[0].positions[1], 0);
  EXPECT_EQ(s.events[0].positions[2], 2);
  // A null stream leaves nothing completed.
  series_read_standings(s, nullptr);  // unreadable: nothing completed
  EXPECT_EQ(s.events_completed, 0);
}

// Worked by hand: E1 r21 wins the one-race meeting; E2+E3 tie r20 and r21
// at 47, r21 better in the last race; E4..E6 the player 69, r21 67, r20 65.
// Totals r21 140, the player 110 (last rank 0) before r20 110 (last rank 2).
TEST_F(SeriesTest, HandWorkedMeetingsGiveEveryCellTotalAndOrder) {
  Series s;
  ASSERT_TRUE(parse(hand_worked_series(), &s));
  read_standings(s, "2 1 3\n1 2 3\n2 1 3\n3 2 1\n3 1 2\n1 3 2\n");
  ASSERT_EQ(s.events_completed, 6);
  // A meeting's rank is kept on its last event, events[2], counted from zero. That gives r20
  // second (1) and r21 first (0), after the 47-47 tie is decided by E3.
  EXPECT_EQ(s.events[2].meeting_rank[0], 1);
  EXPECT_EQ(s.events[2].meeting_rank[1], 0);

  // "7" is the player's number and fills the player's row. Each cell is the meeting points (50, 40
  // or 30 by rank), then the race places counted from one and joined by dashes. The finale is not
  // yet ridden, so there are three rounds and the title names it.
  SeriesView v = series_view(s, "7");
  EXPECT_EQ(v.title, "Next Event: The Finale");
  EXPECT_EQ(v.headings, (std::vector<std::string>{"Rd 1", "Rd 2", "Rd 3"}));
  ASSERT_EQ(v.rows.size(), 3u);
  struct Row {
    std::string number;
    int total;
    std::vector<std::string> cells;
  } want[] = {
      {"21", 140, {"50 (1)", "50 (2-1)", "40 (2-1-3)"}},
      {"7", 110, {"30 (3)", "30 (3-3)", "50 (1-2-2)"}},
      {"20", 110, {"40 (2)", "40 (1-2)", "30 (3-3-1)"}},
  };
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(v.rows[(size_t)i].number, want[i].number) << i;
    EXPECT_EQ(v.rows[(size_t)i].total, want[i].total) << i;
    EXPECT_EQ(v.rows[(size_t)i].cells, want[i].cells) << i;
  }

  // A meeting still being ridden shows its places without points.
  read_standings(s, "2 1 3\n1 2 3\n");
  v = series_view(s, "7");
  EXPECT_EQ(v.title, "Next Event: TwoB");
  ASSERT_EQ(v.rows[0].cells.size(), 2u);
  EXPECT_EQ(v.rows[0].number, "21");
  EXPECT_EQ(v.rows[0].cells[1], "- (2)");
  // Before any meeting the rows keep entrant order.
  read_standings(s, "");
  v = series_view(s, "7");
  EXPECT_EQ(v.rows[0].number, "20");
  EXPECT_EQ(v.rows[2].number, "7");
  // All done: the series' final standings.
  read_standings(s, "2 1 3\n1 2 3\n2 1 3\n3 2 1\n3 1 2\n1 3 2\n3 2 1\n");
  EXPECT_EQ(series_view(s, "7").title, "Hand Worked Cup Final Standings");
}

// ---------------------------------------------------------------- grids

TEST_F(SeriesTest, FirstEventGridIsEntrantOrder) {
  // A robot enters as 1000 plus its number, the player as 1 and an empty slot as 0.
  Series s;
  ASSERT_TRUE(parse(hand_worked_series(), &s));
  int lineup[RACE_SLOTS];
  series_event_lineup(s, lineup);
  EXPECT_EQ(lineup[0], 1020);
  EXPECT_EQ(lineup[1], 1021);
  EXPECT_EQ(lineup[2], 1);
  for (int i = 3; i < RACE_SLOTS; i++) EXPECT_EQ(lineup[i], 0);
}

TEST_F(SeriesTest, LaterGridsFollowTheGateTablesFromLastToFirst) {
  // Grids run from the last finisher to the winner along a gate table chosen by the robot count,
  // and a place equal to that count means unplaced. With 14 robots, the unplaced robots 12 and 13
  // (numbers 32, 33) take gates 6 and 8 in entrant order, and robot 11 takes 10, on up to the
  // winning player at 34. With 15 robots, the unplaced robot 14 takes gate 10 before the unplaced
  // player at 9, and the winner, robot 0, ends at 2.
  struct Case {
    int robots;
    std::vector<int> positions;         // per entrant, the player last
    std::vector<std::pair<int, int>> slots;  // slot, entry
  } cases[] = {
      // 14 robots: every other gate from 6; robots 12 and 13 both unplaced.
      {14,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 14, 0},
       {{6, 1032}, {8, 1033}, {10, 1031}, {12, 1030}, {14, 1029}, {16, 1028}, {18, 1027}, {20, 1026},
        {22, 1025}, {24, 1024}, {26, 1023}, {28, 1022}, {30, 1021}, {32, 1020}, {34, 1}}},
      // 15 robots: out from the middle; robot 14 and the player unplaced, the robot first.
      {15,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 15},
       {{10, 1034}, {9, 1}, {11, 1033}, {8, 1032}, {12, 1031}, {7, 1030}, {13, 1029}, {6, 1028},
        {14, 1027}, {5, 1026}, {15, 1025}, {4, 1024}, {16, 1023}, {3, 1022}, {17, 1021}, {2, 1020}}},
  };
  for (const Case& c : cases) {
    Series s;
    // Only what the grid reads is set: the robots and their numbers from 20 upward, two events
    // with the first completed, and that event's places.
    s.entrants = c.robots;
    for (int i = 0; i < c.robots; i++) s.numbers.push_back(20 + i);
    s.events.resize(2);
    s.events_completed = 1;
    for (int i = 0; i <= c.robots; i++) s.events[0].positions[i] = c.positions[(size_t)i];
    int lineup[RACE_SLOTS];
    series_event_lineup(s, lineup);
    // Any slot not listed must stay 0, empty.
    int want[RACE_SLOTS] = {};
    for (auto [slot, entry] : c.slots) want[slot] = entry;
    for (int i = 0; i < RACE_SLOTS; i++) EXPECT_EQ(lineup[i], want[i]) << c.robots << " robots, slot " << i;
  }
}

// ---------------------------------------------------------------- scoring

class SeriesScoringTest : public SeriesTest {
 protected:
  // Each test gets a three-robot cup of two one-lap events, each ending its meeting. Its file and
  // standings path are set by hand and it is pushed first, so cup() is index 0 and its standings
  // land under home().
  void SetUp() override {
    SeriesTest::SetUp();
    Series s;
    ASSERT_TRUE(parse("Cup 3 Novice 20 21 22 2 " + event_text("A", "arena", "0 1", true) +
                          event_text("B", "arena", "0 1", true),
                      &s));
    s.file = "series/cup.series";
    s.standings_path = "@series/cup.series_standings";
    series_list().push_back(s);
  }
  // The count is cleared first, so each call replaces the live order with the listed slots, leader
  // first.
  static void live_order(const std::vector<int>& slots) {
    Standings& o = race_state().live_order;
    o.count = 0;
    for (int slot : slots) o.entries[o.count++].slot = slot;
  }
  static const Series& cup() { return series_list()[0]; }
  std::string standings_file() const { return read_bytes(home() / "series" / "cup.series_standings"); }
};

TEST_F(SeriesScoringTest, LiveOrderScoresWhenAnotherRaceLoads) {
  add_rider(0, SLOT_ROBOT, "21");
  Rider* player = add_rider(1, SLOT_LOCAL, "20");  // numbered like a robot
  add_rider(2, SLOT_ROBOT, "20");
  add_rider(3, SLOT_REMOTE, "22");  // not a robot: takes no robot's place
  add_rider(4, SLOT_ROBOT, "21");   // a second 21: that entrant is placed once
  live_order({1, 0, 3, 4, 2});
  series_note_event_started(0, true);
  // series_pending reads 0 once the event starts and -1 once loading the next race has scored it.
  EXPECT_EQ(series_pending(), 0);
  series_race_loading();  // the next race load
  EXPECT_EQ(series_pending(), -1);
  ASSERT_EQ(cup().events_completed, 1);
  // The unfinished player is unplaced; 21 first, 20 second; 22 never came.
  const int* p = cup().events[0].positions;
  // Places count only robot slots, in live order, and each entrant is placed once. So 21 (slot 0)
  // is 0 and 20 (slot 2) is 1. 22, whose slot is not a robot, and the unfinished player get 3, the
  // unplaced value for three robots. The file writes each place plus one, with a space after each:
  // "2 1 4 4 ".
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 3);
  EXPECT_EQ(p[3], 3);
  EXPECT_EQ(standings_file(), "2 1 4 4 \n");

  // The next event, the player finished cleanly: placed from the live order.
  player->race.finished = true;
  // With the player finished, slot 1 places first (0), 21 second and 20 third. 22 stays unplaced,
  // and the new line "3 2 4 1 " is appended.
  live_order({1, 0, 2});
  series_note_event_started(0, true);
  series_race_finished();
  ASSERT_EQ(cup().events_completed, 2);
  EXPECT_EQ(cup().events[1].positions[3], 0);
  EXPECT_EQ(cup().events[1].positions[1], 1);
  EXPECT_EQ(standings_file(), "2 1 4 4 \n3 2 4 1 \n");
}

TEST_F(SeriesScoringTest, FinalResultsPlaceThePlayerEvenUnfinished) {
  add_rider(0, SLOT_LOCAL, "7");
  add_rider(1, SLOT_ROBOT, "22");
  // With results_final set the final order is used: robot 22 comes first and the unfinished player
  // second, position 1.
  Standings& f = race_state().final_order;
  f.count = 2;
  f.entries[0].slot = 1;
  f.entries[1].slot = 0;
  race_state().results_final = true;
  series_note_event_started(0, true);
  series_race_finished();
  ASSERT_EQ(cup().events_completed, 1);
  EXPECT_EQ(cup().events[0].positions[2], 0);
  EXPECT_EQ(cup().events[0].positions[3], 1);
}

TEST_F(SeriesScoringTest, PracticeAndAdvancedSeriesAreNotScored) {
  add_rider(0, SLOT_ROBOT, "20");
  live_order({0});
  // false marks the event as practice, so loading the next race scores nothing.
  series_note_event_started(0, false);  // practice
  series_race_loading();
  EXPECT_EQ(cup().events_completed, 0);

  series_note_event_started(0, true);
  // The series has moved on since the event was entered, so finishing scores nothing and no
  // standings file is written.
  series_list()[0].events_completed = 1;  // advanced since it was entered
  series_race_finished();
  EXPECT_EQ(cup().events_completed, 1);
  EXPECT_FALSE(std::filesystem::exists(home() / "series" / "cup.series_standings"));

  // Scored once only: a second call finds nothing pending.
  series_list()[0].events_completed = 0;
  series_note_event_started(0, true);
  series_race_finished();
  // The first finish scores the event and clears it as pending, so the second finish leaves the
  // count at 1.
  series_race_finished();
  EXPECT_EQ(cup().events_completed, 1);
}

TEST_F(SeriesScoringTest, ACutPlayerLeavingEarlyIsUnplaced) {
  set_track(3, {1, 2}, {0, 1, 2});
  Rider* player = add_rider(0, SLOT_LOCAL, "7");
  add_rider(1, SLOT_ROBOT, "20");
  // A clean rider sets the expected time of the section the player skips.
  Rider* other = add_rider(2, SLOT_ROBOT, "21");
  // The clean rider takes 1900 ticks from gate 0 to gate 1. The player reaches gate 2 only 200
  // ticks after gate 0, having skipped gate 1.
  record_gate_crossing(other, 0, 100);
  record_gate_crossing(other, 1, 2000);
  record_gate_crossing(player, 0, 100);
  record_gate_crossing(player, 2, 300);  // skipped gate 1, far too quick
  ASSERT_GT(rider_cutting_penalty_ticks(player), 0);
  player->race.finished = true;
  live_order({0, 1, 2});
  series_note_event_started(0, true);
  series_race_finished();
  // The penalised player is finished and first in the live order, yet is left unplaced (3), and
  // robot 20 moves up to first.
  EXPECT_EQ(cup().events[0].positions[3], 3);
  EXPECT_EQ(cup().events[0].positions[0], 0);
}

TEST_F(SeriesScoringTest, AFailedStandingsWriteKeepsTheOldFile) {
  series_list()[0].events_completed = 1;
  // A first save, with one event completed, writes a file to compare against.
  ASSERT_TRUE(series_save_standings(cup()));
  std::string before = standings_file();
  ASSERT_FALSE(before.empty());
  series_list()[0].events_completed = 2;
  // The hook fails the stream as it closes. The second save, with two events completed, must
  // report failure, leave the old bytes and show the message.
  series_hooks().standings_closing = stream_mark_failed;
  EXPECT_FALSE(series_save_standings(cup()));
  EXPECT_EQ(standings_file(), before);
  EXPECT_STREQ(message_line(0), "Can't save standings");
  EXPECT_EQ(cup().events_completed, 2);  // this run's results stand
}

TEST_F(SeriesScoringTest, ResetPointsHoldsAfterARestart) {
  namespace fs = std::filesystem;
  fs::create_directories(home() / "series");
  // The series and a one-line standings file are written to disk and the paths are reset.
  // load_series then reads them as at start-up: one series with one completed event.
  std::ofstream(home() / "series" / "cup.series")
      << "Cup 3 Novice 20 21 22 2 " << event_text("A", "arena", "0 1", true) << event_text("B", "arena", "0 1", true);
  std::ofstream(home() / "series" / "cup.series_standings") << "1 2 3 4\n";
  data_paths_reset();
  ASSERT_EQ(load_series(), 1);
  EXPECT_EQ(cup().events_completed, 1);
  EXPECT_EQ(cup().standings_path, "@series/cup.series_standings");
  // reset_points empties the file on disk as well, so the count stays 0 after loading again.
  reset_points(0);
  EXPECT_EQ(cup().events_completed, 0);
  data_paths_reset();
  ASSERT_EQ(load_series(), 1);  // the restart
  EXPECT_EQ(cup().events_completed, 0);
  EXPECT_EQ(standings_file(), "");
  EXPECT_EQ(series_display_names(), (std::vector<std::string>{"Cup"}));
  // A long name is cut with "...".
  series_list()[0].name = std::string(60, 'n');
  // A 60-character name is cut to 45 characters followed by "...".
  EXPECT_EQ(series_display_names()[0], std::string(45, 'n') + "...");
}

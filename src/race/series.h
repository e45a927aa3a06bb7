// series.h -- points series: the ".series" files, the standings kept in the
// home folder, meeting ranks and totals, what the Points Series pages show,
// and the events started and scored through race loading.
#pragma once

#include <string>
#include <vector>

#include "race/race.h"

struct Stream;

inline constexpr int SERIES_SLOTS = RACE_SLOTS;  // robot entrants + the player
inline constexpr int SERIES_STRING_LIMIT = 1023; // characters of a name or track
inline constexpr int SERIES_NUMBER_LIMIT = 1000000;  // largest entrant number

struct SeriesEvent {
  std::string name;
  std::string track;  // a directory of the installed track list
  int minutes = 0, laps = 0;
  int moto_points[SERIES_SLOTS] = {};     // by finishing position 1..40
  int meeting_points[SERIES_SLOTS] = {};  // by meeting rank; first entry 0: the meeting goes on
  int positions[SERIES_SLOTS] = {};       // 0-based finishing position per entrant; n unplaced
  int meeting_rank[SERIES_SLOTS] = {};    // 0-based, in the meeting this event ends
  bool ends_meeting() const { return meeting_points[0] != 0; }
};

struct Series {
  std::string file;            // listing name, "series/novice.series"
  std::string name;
  std::string standings_path;  // "@" + file + "_standings"
  int skill = 2;               // 0 "Novice", 1 "Amateur", 2 "Expert"
  int entrants = 0;            // robot entrants n; the player is entrant n
  std::vector<int> numbers;    // n roster numbers
  std::vector<SeriesEvent> events;
  int events_completed = 0;
};

// ---------------------------------------------------------------- files

// Parses one ".series" file. False (out left partial) when it is rejected:
// a field missing, a negative or too large entrant count (n + 1 > 40), an
// entrant number outside 0..1000000, a
// negative event count, minutes or laps, an event whose track is not in the
// installed track list, or an incomplete event. Events are stored as they
// are read, never sized from the count the file claims.
bool series_parse(Stream* s, Series* out);
// Reads the standings into the events (positions) and sets events_completed:
// one line per completed event, n + 1 positions counted from 1; an
// incomplete line or a value outside 1..n + 1 stops the reading. Then
// recomputes the meeting ranks. A null stream means no events completed.
void series_read_standings(Series& s, Stream* in);
// The meeting ranks of every completed event that ends a meeting.
void series_rank_meetings(Series& s);
// Writes the standings file atomically; false (old file kept, logged as
// "Can't save standings" and shown) when it cannot be written.
bool series_save_standings(const Series& s);

// Every ".series" file of the data listing, parsed, with its standings.
// Start-up calls it after the track list. Returns how many were loaded.
int load_series();
std::vector<Series>& series_list();
// The names the list page shows, long ones cut with "...".
std::vector<std::string> series_display_names();

// ---------------------------------------------------------------- standings view

struct SeriesRow {
  int entrant = 0;       // 0..n-1 robots, n the player
  std::string number;    // the robot's number, or the player's own
  int total = 0;
  std::vector<std::string> cells;  // one per meeting column
};

struct SeriesView {
  std::string title;                // "Next Event: ..." or "... Final Standings"
  std::vector<std::string> headings;  // "Rd %d"
  std::vector<SeriesRow> rows;      // by total, then better last rank
};

// What the one-series page draws, the player shown with player_number.
SeriesView series_view(const Series& s, const std::string& player_number);

// ---------------------------------------------------------------- events

// The lineup of the series' next event: the first event in entrant order
// (robot i in slot i, the player in slot n), later events on the gate table
// from the previous event's unplaced to its winner.
void series_event_lineup(const Series& s, int lineup[RACE_SLOTS]);

// What starting an event needs from above race control. Null entries do nothing.
struct SeriesHooks {
  // Leaves any server connection (the leave message, sent once) and resets it.
  void (*leave_server)() = nullptr;
  // The standings stream is about to be closed (tests make it fail here).
  void (*standings_closing)(Stream* s) = nullptr;
};
SeriesHooks& series_hooks();

// "Enter Next Event": starts series index's next event as a counted race.
// False when nothing started (all events done, no such series, the track
// would not load).
bool enter_next_event(int index);
// "Practice Next Event": the same race, not counted.
bool practice_next_event(int index);
// "Reset Points": no events completed, and the standings file rewritten
// empty at once so that a restart keeps it so.
void reset_points(int index);
// Scores a pending counted race from the final order (or the live order
// when not final). Called at the final results, before every race load
// and at shut-down; nothing happens unless a counted race is pending and
// its series has not advanced since it was entered.
void series_race_finished();
// Race loading's first act: a counted race left unfinished is scored from
// its current order, and the race loaded next is no series event unless
// an event start says so.
void series_race_loading();
// Series index's next event has just been loaded: counted (remembered as
// pending unless this series is being raced already) or practice.
void series_note_event_started(int index, bool counted);
// The series whose counted event is being raced, or -1.
int series_pending();
// The event a counted or practice race of a series runs (for the HUD's
// title); null when the race is no series event.
const SeriesEvent* series_current_event();
// Forgets every series and the pending race (tests).
void series_reset();

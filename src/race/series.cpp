// series.cpp -- points series files, standings files, meeting ranks and
// the standings view.
#include "race/series.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/settings.h"
#include "data/data.h"
#include "platform/platform.h"
#include "track/track.h"

namespace {

// Filled by load_series, which clears it first; series_list hands out a reference to it, so that
// reference sees each reload.
std::vector<Series> g_series;

// ---------------------------------------------------------------- tokens

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Returns the next character that is not blank without consuming it, or a negative value when the
// stream ends.
int skip_blanks(Stream* s) {
  int c = stream_peekc(s);
  while (c >= 0 && is_blank(c)) {
    stream_getc(s);
    c = stream_peekc(s);
  }
  return c;
}

// A string in double quotes or a single word, cut to 1023 characters; false
// when the input ends first (an unclosed quote counts as missing).
bool read_string(Stream* s, std::string* out) {
  out->clear();
  int c = skip_blanks(s);
  if (c < 0) return false;
  if (c == '"') {
    stream_getc(s);
    for (;;) {
      c = stream_getc(s);
      if (c < 0) return false;
      if (c == '"') return true;
      // Characters past the limit are still consumed but dropped, so reading resumes after the
      // closing quote.
      if ((int)out->size() < SERIES_STRING_LIMIT) out->push_back((char)c);
    }
  }
  // A bare word ends at the first blank or at the end of the stream; skip_blanks already saw a
  // non-blank, so the word has at least one character.
  while ((c = stream_peekc(s)) >= 0 && !is_blank(c)) {
    stream_getc(s);
    if ((int)out->size() < SERIES_STRING_LIMIT) out->push_back((char)c);
  }
  return true;
}

bool read_int(Stream* s, int* out) { return stream_scanf(s, "%d", out) == 1; }

int skill_index(const std::string& word) {
  if (word == "Novice") return 0;
  if (word == "Amateur") return 1;
  return 2;  // "Expert", and any word the file made up
}

bool read_event(Stream* s, SeriesEvent* e) {
  if (!read_string(s, &e->name) || !read_string(s, &e->track)) return false;
  if (!read_int(s, &e->minutes) || !read_int(s, &e->laps)) return false;
  if (e->minutes < 0 || e->laps < 0) return false;
  // An event is two strings, minutes and laps, then SERIES_SLOTS moto points and SERIES_SLOTS
  // meeting points, read in that order.
  for (int& p : e->moto_points)
    if (!read_int(s, &p)) return false;
  for (int& p : e->meeting_points)
    if (!read_int(s, &p)) return false;
  return true;
}

// Text fitted into width characters, the end replaced by "..." when cut.
std::string cut_name(const std::string& text, size_t width) {
  // Width must be at least 3: a 50-character name cut to 48 keeps its first 45 characters plus
  // "...".
  if (text.size() <= width) return text;
  return text.substr(0, width - 3) + "...";
}

// Completed events' indices grouped by meeting, each group ending with a
// meeting-ending event; a trailing unfinished meeting is the last group
// with ended = false.
struct Meeting {
  std::vector<int> events;
  bool ended = false;
};

// With five completed events where events 1 and 3 end meetings, this gives {0,1} and {2,3}, both
// ended, then {4} still open.
std::vector<Meeting> completed_meetings(const Series& s) {
  std::vector<Meeting> meetings;
  Meeting open;
  for (int e = 0; e < s.events_completed; e++) {
    open.events.push_back(e);
    if (s.events[(size_t)e].ends_meeting()) {
      open.ended = true;
      meetings.push_back(open);
      open = Meeting{};
    }
  }
  if (!open.events.empty()) meetings.push_back(open);
  return meetings;
}

}  // namespace

// ---------------------------------------------------------------- files

bool series_parse(Stream* s, Series* out) {
  if (!read_string(s, &out->name)) return false;
  int n;
  std::string skill;
  if (!read_int(s, &n) || !read_string(s, &skill)) return false;
  // The n robots plus the player must fit the slots, so n is at most SERIES_SLOTS - 1.
  if (n < 0 || n + 1 > SERIES_SLOTS) return false;
  out->entrants = n;
  out->skill = skill_index(skill);
  out->numbers.assign((size_t)n, 0);
  // A number becomes lineup entry number + 1000: one that cannot is refused.
  for (int& number : out->numbers)
    if (!read_int(s, &number) || number < 0 || number > SERIES_NUMBER_LIMIT) return false;
  int count;
  if (!read_int(s, &count) || count < 0) return false;
  out->events.clear();
  for (int i = 0; i < count; i++) {
    SeriesEvent e;
    if (!read_event(s, &e)) return false;
    if (!track_list_contains(e.track)) return false;
    // Until standings are read, every entrant holds position n, the last place.
    std::fill(std::begin(e.positions), std::end(e.positions), n);
    out->events.push_back(std::move(e));
  }
  // Completed events come only from the standings file, which series_read_standings reads after
  // parsing.
  out->events_completed = 0;
  return true;
}

void series_read_standings(Series& s, Stream* in) {
  // Reset first so that a null stream leaves no events completed and the ranking below does
  // nothing.
  s.events_completed = 0;
  int n = s.entrants;
  while (in && s.events_completed < (int)s.events.size()) {
    std::string line;
    int c;
    bool any = false;
    // Reads one line; c keeps the last character read, negative once the stream has ended.
    while ((c = stream_getc(in)) >= 0 && c != '\n') {
      any = true;
      // A line longer than any n + 1 numbers can be is damaged: its
      // numbers past the first n + 1 are never read anyway.
      if (line.size() < 4096) line.push_back((char)c);
    }
    if (!any && c < 0) break;
    int values[SERIES_SLOTS];
    int got = 0;
    const char* p = line.c_str();
    // strtol skips leading blanks; exactly n + 1 numbers are taken and anything after them on the
    // line is ignored.
    while (got < n + 1) {
      char* end;
      errno = 0;
      long v = std::strtol(p, &end, 10);
      if (end == p) break;
      // With n = 3 the values 1 to 4 are accepted and stored as 0 to 3.
      if (errno != 0 || v < 1 || v > n + 1) {
        got = -1;  // a position outside the field: this line and the rest are not trusted
        break;
      }
      values[got++] = (int)v - 1;
      p = end;
    }
    // A short or empty line stops the reading, so this and all later events stay uncompleted.
    if (got != n + 1) break;
    SeriesEvent& e = s.events[(size_t)s.events_completed];
    std::copy(values, values + n + 1, e.positions);
    s.events_completed++;
    // A final line without a newline still counts as an event, then reading stops.
    if (c < 0) break;
  }
  series_rank_meetings(s);
}

void series_rank_meetings(Series& s) {
  int n = s.entrants;
  // Each accumulator sums moto points over the events of the meeting being ridden.
  long long acc[SERIES_SLOTS] = {};  // points from a file may be large or negative
  for (int ev = 0; ev < s.events_completed; ev++) {
    SeriesEvent& e = s.events[(size_t)ev];
    for (int i = 0; i <= n; i++) acc[i] += e.moto_points[e.positions[i]];
    if (!e.ends_meeting()) continue;
    bool picked[SERIES_SLOTS] = {};
    // Selection by rank: each pass picks the unpicked entrant with the most points, a tie going to
    // the better finishing position in the event that ends the meeting; with 25 points each and
    // positions 3 and 1, the entrant placed 1 gets rank 0.
    for (int rank = 0; rank <= n; rank++) {
      int best = -1;
      for (int i = 0; i <= n; i++) {
        if (picked[i]) continue;  // even when negative points sank an accumulator below the mark
        if (best < 0 || acc[i] > acc[best] || (acc[i] == acc[best] && e.positions[i] < e.positions[best]))
          best = i;
      }
      picked[best] = true;
      e.meeting_rank[best] = rank;
      // Every accumulator ends at this value, so the next meeting starts level.
      acc[best] = -1000000;
    }
  }
}

bool series_save_standings(const Series& s) {
  Stream* f = open_stream(s.standings_path.c_str(), "w");
  bool ok = f != nullptr;
  if (f) {
    for (int ev = 0; ev < s.events_completed; ev++) {
      const SeriesEvent& e = s.events[(size_t)ev];
      // One line per completed event, positions written 1-based with a trailing space, the form
      // series_read_standings reads back.
      for (int i = 0; i <= s.entrants; i++) stream_printf(f, "%d ", e.positions[i] + 1);
      stream_putc(f, '\n');
    }
    if (series_hooks().standings_closing) series_hooks().standings_closing(f);
    // The result of closing the stream decides success, so a failed write that shows up at close
    // is reported.
    ok = close_stream(f);
  }
  if (!ok) {
    log_printf("Can't save standings\n");
    add_message("Can't save standings");
  }
  return ok;
}

int load_series() {
  g_series.clear();
  bool verbose = game_settings().debug_level >= 1;
  // The listing is a null-terminated array of names; only names ending in ".series" are read.
  for (const char* const* name = list_files(); *name; name++) {
    size_t len = strlen(*name);
    if (len < 7 || strcmp(*name + len - 7, ".series") != 0) continue;
    std::string path = std::string("@") + *name;
    Stream* in = open_stream(path.c_str(), "r");
    if (!in) continue;
    Series s;
    bool ok = series_parse(in, &s);
    close_stream(in);
    // A rejected file is logged and left out, so the returned count covers only parsed series.
    if (!ok) {
      log_printf("Skipping series %s: malformed, or an event's track is not installed\n", *name);
      continue;
    }
    s.file = *name;
    s.standings_path = path + "_standings";
    if (verbose) {
      log_printf("series %s (%s)\n", s.file.c_str(), s.name.c_str());
      for (const SeriesEvent& e : s.events) log_printf("  event %s (%s)\n", e.track.c_str(), e.name.c_str());
    }
    // A missing standings file yields a null stream, which reads as no events completed.
    Stream* standings = open_stream(s.standings_path.c_str(), "r");
    series_read_standings(s, standings);
    if (standings) close_stream(standings);
    g_series.push_back(std::move(s));
  }
  return (int)g_series.size();
}

std::vector<Series>& series_list() { return g_series; }

std::vector<std::string> series_display_names() {
  std::vector<std::string> names;
  for (const Series& s : g_series) names.push_back(cut_name(s.name, 48));
  return names;
}

// ---------------------------------------------------------------- view

SeriesView series_view(const Series& s, const std::string& player_number) {
  SeriesView v;
  char text[1024];
  if (s.events_completed < (int)s.events.size())
    snprintf(text, sizeof text, "Next Event: %.900s", s.events[(size_t)s.events_completed].name.c_str());
  else
    snprintf(text, sizeof text, "%.900s Final Standings", s.name.c_str());
  v.title = text;

  int n = s.entrants;
  std::vector<Meeting> meetings = completed_meetings(s);
  std::vector<int> last_rank((size_t)n + 1);
  // Each row starts with its entrant's own index as rank, so before any meeting ends, ties keep
  // entrant order.
  for (int i = 0; i <= n; i++) last_rank[(size_t)i] = i;  // before any meeting: entrant order
  for (int i = 0; i <= n; i++) {
    SeriesRow row;
    row.entrant = i;
    row.number = i < n ? std::to_string(s.numbers[(size_t)i]) : player_number;
    v.rows.push_back(row);
  }
  for (size_t m = 0; m < meetings.size(); m++) {
    snprintf(text, sizeof text, "Rd %d", (int)m + 1);
    v.headings.push_back(text);
    const Meeting& meeting = meetings[m];
    const SeriesEvent& last = s.events[(size_t)meeting.events.back()];
    for (int i = 0; i <= n; i++) {
      SeriesRow& row = v.rows[(size_t)i];
      std::string places;
      for (int ev : meeting.events) {
        if (!places.empty()) places += "-";
        // Finishing places of the meeting's events joined by dashes, e.g. "3-1".
        places += std::to_string(s.events[(size_t)ev].positions[i] + 1);
      }
      if (meeting.ended) {
        // Only ended meetings score: the rank from the event that ends the meeting picks the
        // points, so rank 0 gets meeting_points[0].
        int points = last.meeting_points[last.meeting_rank[i]];
        row.total += points;
        last_rank[(size_t)i] = last.meeting_rank[i];
        row.cells.push_back(std::to_string(points) + " (" + places + ")");
      } else {
        // A meeting still being ridden adds no points and leaves last_rank unchanged.
        row.cells.push_back("- (" + places + ")");  // the meeting is still being ridden
      }
    }
  }
  // Ranks within a meeting are all different, so for equal totals the better rank in the last
  // ended meeting decides.
  std::stable_sort(v.rows.begin(), v.rows.end(), [&](const SeriesRow& a, const SeriesRow& b) {
    if (a.total != b.total) return a.total > b.total;
    return last_rank[(size_t)a.entrant] < last_rank[(size_t)b.entrant];
  });
  return v;
}

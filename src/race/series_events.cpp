// series_events.cpp -- starting a series event (its grid, track and race)
// and scoring a counted one into the standings.
#include "race/series.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "common/settings.h"
#include "platform/platform.h"
#include "race/race_step.h"

namespace {

// The counted race being ridden: its series and how many events that series
// had completed when it was entered (a reset or another counted race since
// means it no longer counts).
struct Pending {
  int series = -1;
  int completed = 0;
};

// The series event the loaded race runs, counted or practice.
struct Current {
  int series = -1;
  int event = -1;
};

Pending g_pending;
Current g_current;
SeriesHooks g_hooks;

// Where the grid of a later event puts its entrants, first the one placed
// last before. A field under 15 robots spreads over every other gate.
constexpr int SMALL_GATE_TABLE[15] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34};
constexpr int LARGE_GATE_TABLE[RACE_SLOTS] = {10, 9,  11, 8,  12, 7,  13, 6,  14, 5,  15, 4,  16, 3,
                                              17, 2,  18, 1,  19, 0,  20, 21, 22, 23, 24, 25, 26, 27,
                                              28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};

int entry_of(const Series& s, int entrant) {
  return entrant < s.entrants ? s.numbers[(size_t)entrant] + 1000 : 1;
}

bool start_event(int index, bool counted) {
  std::vector<Series>& list = series_list();
  if (index < 0 || index >= (int)list.size()) return false;
  Series& s = list[(size_t)index];
  if (counted && g_pending.series == index && g_pending.completed == s.events_completed) return false;
  // A counted race still under way is scored first, so that this grid
  // follows its order.
  series_race_finished();
  if (s.events_completed >= (int)s.events.size()) return false;
  const SeriesEvent& e = s.events[(size_t)s.events_completed];
  if (g_hooks.leave_server) g_hooks.leave_server();
  int lineup[RACE_SLOTS];
  series_event_lineup(s, lineup);
  game_settings().track = e.track;
  double ticks = std::min(e.minutes * 60.0 / SIM_STEP, (double)INT_MAX);
  if (!load_race(lineup, false, player_settings().record_demo != 0, (int)ticks, e.laps, s.skill)) return false;
  series_note_event_started(index, counted);
  if (game_settings().debug_level >= 1) {
    log_printf("Series event %s (%s)\n", e.name.c_str(), counted ? "counted" : "practice");
    const RaceState& rs = race_state();
    for (int slot = 0; slot < RACE_SLOTS; slot++)
      if (rs.riders[slot]) log_printf("  slot %d number %s\n", slot, rs.riders[slot]->race.number_text.c_str());
  }
  return true;
}

}  // namespace

void series_note_event_started(int index, bool counted) {
  std::vector<Series>& list = series_list();
  if (index < 0 || index >= (int)list.size()) return;
  int completed = list[(size_t)index].events_completed;
  if (counted && g_pending.series != index) g_pending = {index, completed};
  g_current = {index, completed};
}

SeriesHooks& series_hooks() { return g_hooks; }

void series_event_lineup(const Series& s, int lineup[RACE_SLOTS]) {
  std::fill(lineup, lineup + RACE_SLOTS, 0);
  int n = s.entrants;
  if (s.events_completed == 0) {
    for (int i = 0; i <= n; i++) lineup[i] = entry_of(s, i);
    return;
  }
  const SeriesEvent& before = s.events[(size_t)s.events_completed - 1];
  const int* table = n < 15 ? SMALL_GATE_TABLE : LARGE_GATE_TABLE;
  int next = 0;
  for (int position = n; position >= 0; position--)
    for (int i = 0; i <= n; i++)
      if (before.positions[i] == position) lineup[table[next++]] = entry_of(s, i);
}

bool enter_next_event(int index) { return start_event(index, true); }
bool practice_next_event(int index) { return start_event(index, false); }

void reset_points(int index) {
  std::vector<Series>& list = series_list();
  if (index < 0 || index >= (int)list.size()) return;
  Series& s = list[(size_t)index];
  s.events_completed = 0;
  series_rank_meetings(s);
  if (g_pending.series == index) g_pending = Pending{};
  // Written now: left for the next counted race, a restart would bring the
  // old points back.
  series_save_standings(s);
}

void series_race_finished() {
  if (g_pending.series < 0) return;
  Pending p = g_pending;
  g_pending = Pending{};
  std::vector<Series>& list = series_list();
  if (p.series >= (int)list.size()) return;
  Series& s = list[(size_t)p.series];
  if (s.events_completed != p.completed || s.events_completed >= (int)s.events.size()) return;

  const RaceState& rs = race_state();
  SeriesEvent& e = s.events[(size_t)s.events_completed];
  int n = s.entrants;
  std::fill(e.positions, e.positions + n + 1, n);
  bool placed[SERIES_SLOTS] = {};
  const Standings& order = rs.results_final ? rs.final_order : rs.live_order;
  int position = 0;
  for (int k = 0; k < order.count; k++) {
    int slot = order.entries[k].slot;
    const Rider* r = rs.riders[slot];
    if (!r) continue;
    if (rs.slot_kind[slot] == SLOT_LOCAL) {
      bool counts = rs.results_final || (r->race.finished && rider_cutting_penalty_ticks(r) == 0);
      if (counts && !placed[n]) {
        e.positions[n] = position++;
        placed[n] = true;
      }
      continue;
    }
    // Only robots stand for robot entrants, and each entrant is placed once.
    if (rs.slot_kind[slot] != SLOT_ROBOT) continue;
    for (int i = 0; i < n; i++) {
      if (placed[i] || r->race.number_text != std::to_string(s.numbers[(size_t)i])) continue;
      e.positions[i] = position++;
      placed[i] = true;
      break;
    }
  }
  s.events_completed++;
  series_rank_meetings(s);
  series_save_standings(s);
}

void series_race_loading() {
  series_race_finished();
  g_current = Current{};
}

int series_pending() { return g_pending.series; }

const SeriesEvent* series_current_event() {
  const std::vector<Series>& list = series_list();
  if (g_current.series < 0 || g_current.series >= (int)list.size()) return nullptr;
  const Series& s = list[(size_t)g_current.series];
  if (g_current.event < 0 || g_current.event >= (int)s.events.size()) return nullptr;
  return &s.events[(size_t)g_current.event];
}

void series_reset() {
  series_list().clear();
  g_pending = Pending{};
  g_current = Current{};
  g_hooks = SeriesHooks{};
}

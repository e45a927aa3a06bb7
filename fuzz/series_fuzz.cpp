// series_fuzz.cpp -- ".series" files parsed against the two generated
// tracks; what is accepted holds together and its standings view draws.
// links: kt_race
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "data/data.h"
#include "race/series.h"
#include "track/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  static const std::string TRACKS[] = {"arena", "rabbithill"};
  track_list_set(TRACKS, TRACKS, 2);
  Stream* s = open_memory_stream(data, (int)size);
  if (!s) return 0;
  Series series;
  bool ok = series_parse(s, &series);
  close_stream(s);
  if (!ok) return 0;
  if (series.entrants < 0 || series.entrants + 1 > SERIES_SLOTS) abort();
  if ((int)series.numbers.size() != series.entrants) abort();
  if (series.skill < 0 || series.skill > 2) abort();
  for (const SeriesEvent& e : series.events) {
    if (!track_list_contains(e.track) || e.minutes < 0 || e.laps < 0) abort();
    if (e.name.size() > SERIES_STRING_LIMIT) abort();
  }
  // Every event completed with the field in entrant order: ranks and view.
  series.events_completed = (int)series.events.size();
  for (SeriesEvent& e : series.events)
    for (int i = 0; i <= series.entrants; i++) e.positions[i] = i;
  series_rank_meetings(series);
  SeriesView v = series_view(series, "1");
  if ((int)v.rows.size() != series.entrants + 1) abort();
  int lineup[RACE_SLOTS];
  series_event_lineup(series, lineup);
  return 0;
}

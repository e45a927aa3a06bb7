// standings_fuzz.cpp -- standings files read against a fixed series of
// three robots and five events (a one-, a two- and an unfinished meeting):
// positions stay inside the field and the view has a cell per meeting.
// links: kt_race
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "data/data.h"
#include "race/series.h"

namespace {

Series fixed_series() {
  Series s;
  s.name = "Fuzz Cup";
  s.entrants = 3;
  s.numbers = {20, 21, 22};
  const bool ends[] = {true, false, true, false, true};
  for (bool end : ends) {
    SeriesEvent e;
    e.name = "Event";
    e.track = "arena";
    e.laps = 1;
    for (int p = 0; p < 4; p++) e.moto_points[p] = 25 - 3 * p;
    if (end)
      for (int p = 0; p < 4; p++) e.meeting_points[p] = 50 - 10 * p;
    s.events.push_back(e);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  Series s = fixed_series();
  Stream* in = open_memory_stream(data, (int)size);
  if (!in) return 0;
  series_read_standings(s, in);
  close_stream(in);
  if (s.events_completed < 0 || s.events_completed > (int)s.events.size()) abort();
  for (int ev = 0; ev < s.events_completed; ev++)
    for (int i = 0; i <= s.entrants; i++) {
      const SeriesEvent& e = s.events[(size_t)ev];
      if (e.positions[i] < 0 || e.positions[i] > s.entrants) abort();
      if (e.ends_meeting() && (e.meeting_rank[i] < 0 || e.meeting_rank[i] > s.entrants)) abort();
    }
  SeriesView v = series_view(s, "7");
  for (const SeriesRow& r : v.rows)
    if (r.cells.size() != v.headings.size()) abort();
  return 0;
}

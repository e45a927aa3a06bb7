// line_file.cpp -- the lines files: "ct03" and the segment count, then per
// segment its occupied slots with their counters and samples. Read one line
// at a time so that a bad sample costs its slot and nothing after it.
#include "robots/robots_internal.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "common/settings.h"
#include "data/data.h"
#include "platform/platform.h"
#include "track/track.h"

namespace {

constexpr const char* SKILL_NAMES[3] = {"novice", "amateur", "expert"};
constexpr int COUNTER_LIMIT = 65535;
constexpr int SUM_LIMIT = 100000000;

// A line of the file (cut to 1023 characters; the rest of a longer one is
// read away and the line marked too long). Blank lines are passed over.
struct LineReader {
  Stream* s;
  char text[1024];
  bool too_long = false;

  bool next() {
    for (;;) {
      if (!stream_gets(s, text, sizeof text)) return false;
      size_t n = strlen(text);
      too_long = n == sizeof text - 1 && text[n - 1] != '\n';
      if (too_long) {
        for (int c = stream_getc(s); c >= 0 && c != '\n'; c = stream_getc(s)) {
        }
      }
      if (text[strspn(text, " \t\r\n")] != '\0') return true;
    }
  }
};

// Reads format from the text alone; true when it stored `values` values and
// nothing but blank space is left. The format ends in "%n".
template <class... Out>
bool parse_line(const LineReader& in, const char* format, int values, Out*... out) {
  if (in.too_long) return false;
  Stream* m = open_memory_stream(in.text, (int)strlen(in.text));
  if (!m) return false;
  int used = -1;
  int got = stream_scanf(m, format, out..., &used);
  close_stream(m);
  return got == values && used == (int)strlen(in.text);
}

bool finite_sample(const LineSample& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.speed) &&
         std::isfinite(p.lean);
}

// Counters that outgrew what a line's statistics need are halved until they
// fit, keeping the means, then capped.
void bring_back_counters(LineSlot& s) {
  for (int round = 0; round < 16 && (s.sum_pair_ticks > SUM_LIMIT || s.tests > COUNTER_LIMIT || s.failures > COUNTER_LIMIT);
       round++) {
    int old = s.tests;
    s.tests /= 2;
    if (old > 0) {
      s.sum_own_ticks = (int)((int64_t)s.tests * (s.sum_own_ticks / old));
      s.sum_pair_ticks = (int)((int64_t)s.tests * (s.sum_pair_ticks / old));
    }
    s.failures /= 2;
  }
  s.sum_own_ticks = std::min(s.sum_own_ticks, SUM_LIMIT);
  s.sum_pair_ticks = std::min(s.sum_pair_ticks, SUM_LIMIT);
  s.tests = std::min(s.tests, COUNTER_LIMIT);
  s.failures = std::min(s.failures, COUNTER_LIMIT);
}

bool regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string lines_file_name(const std::string& track, int skill) {
  return "@" + track + "/lines_" + SKILL_NAMES[clamp_finite(skill, 0, 2)];
}

bool read_lines(LineDatabase* db, Stream* s) {
  LineReader in{s};
  int count = -1;
  if (!in.next() || !parse_line(in, " ct03 %d %n", 1, &count) || count != (int)db->segments.size()) return false;
  for (int seg = 0; seg < count; seg++) {
    int slots = -1;
    // Reading stops at the first segment count that is not one.
    if (!in.next() || !parse_line(in, " %d %n", 1, &slots) || slots < 0) return true;
    if (robots_verbose()) log_printf("%d: %d\n", seg, slots);
    for (int i = 0; i < slots; i++) {
      LineSlot slot;
      int samples = -1;
      if (!in.next() ||
          !parse_line(in, " %d %d %d %d %d %d %d %d %d %n", 9, &samples, &slot.own_ticks, &slot.pair_ticks, &slot.tests,
                      &slot.best_own_ticks, &slot.best_pair_ticks, &slot.sum_own_ticks, &slot.sum_pair_ticks,
                      &slot.failures) ||
          samples < 0)
        return true;
      bool sound = slot.own_ticks >= 0 && slot.pair_ticks >= 0 && slot.tests >= 0 && slot.sum_own_ticks >= 0 &&
                   slot.sum_pair_ticks >= 0 && slot.failures >= 0;
      // Samples are taken as they parse: a count the file does not hold
      // allocates nothing. A sample that fails, or is not a finite number,
      // costs the slot; its lines are still read past.
      for (int k = 0; k < samples; k++) {
        if (!in.next()) return true;
        LineSample p;
        if (!parse_line(in, " [ %f %f %f ] %f %f %n", 5, &p.x, &p.y, &p.z, &p.speed, &p.lean) || !finite_sample(p)) {
          sound = false;
          continue;
        }
        if (sound && i < LINES_PER_SEGMENT && !slot.samples.push(p)) fatal_out_of_memory();
      }
      if (i >= LINES_PER_SEGMENT || !sound || samples == 0) continue;
      bring_back_counters(slot);
      slot.last_picked_tick = LINE_NEVER_PICKED;
      slot.line_id = next_line_id();
      db->segments[(size_t)seg].slots[i] = std::move(slot);
    }
  }
  return true;
}

bool write_lines(const LineDatabase& db, Stream* s) {
  bool ok = stream_printf(s, "ct03 %d\n", (int)db.segments.size()) > 0;
  for (const LineSegment& seg : db.segments) {
    int occupied = 0;
    for (const LineSlot& slot : seg.slots) occupied += slot.occupied();
    ok = stream_printf(s, "%d\n", occupied) > 0 && ok;
    for (const LineSlot& slot : seg.slots) {
      if (!slot.occupied()) continue;
      ok = stream_printf(s, "%d %d %d %d %d %d %d %d %d\n", slot.samples.count, slot.own_ticks, slot.pair_ticks,
                         slot.tests, slot.best_own_ticks, slot.best_pair_ticks, slot.sum_own_ticks,
                         slot.sum_pair_ticks, slot.failures) > 0 &&
           ok;
      for (const LineSample& p : slot.samples)
        ok = stream_printf(s, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean) > 0 && ok;
    }
  }
  return ok;
}

bool load_lines(int skill) {
  clear_lines();
  LineDatabase& db = line_database();
  const Track& track = track_current();
  const TrackTiming& t = track.timing;
  if (track.track_name.empty() || t.checkpoint_count <= 0 || t.first_lap_gates <= 0 || t.normal_lap_gates <= 0)
    return false;
  db.first_lap_segments = t.first_lap_line_gates;
  db.normal_lap_segments = t.normal_lap_line_gates;
  db.segments.resize((size_t)(db.first_lap_segments + db.normal_lap_segments));
  db.file = lines_file_name(track.track_name, skill);
  for (std::vector<int>& plan : db.plans) plan.assign(db.segments.size(), 0);
  if (db.segments.empty()) return false;

  // The home folder's learned lines come first. When they do not fit the
  // track (its gates changed) the installed lines serve instead, so that
  // robots never stand at the gate for want of lines that exist.
  std::string home = home_file_path(db.file.c_str());
  if (regular_file(home)) {
    Stream* s = open_stream(home.c_str(), "rb");
    bool read = s && read_lines(&db, s);
    close_stream(s);
    if (read) return true;
    log_printf("%s is no lines file for this track; reading the installed lines\n", home.c_str());
  }
  Stream* s = open_installed_stream(db.file.c_str());
  bool read = s && read_lines(&db, s);
  close_stream(s);
  return read;
}

bool save_lines() {
  const LineDatabase& db = line_database();
  if (!game_settings().learn_lines || db.segments.empty() || db.file.empty()) return false;
  // An empty store would only hide the installed lines behind it.
  bool any = false;
  for (const LineSegment& seg : db.segments)
    for (const LineSlot& slot : seg.slots) any = any || slot.occupied();
  if (!any) return false;
  Stream* s = open_stream(db.file.c_str(), "wb");
  if (!s) {
    log_printf("Can't write %s\n", home_file_path(db.file.c_str()).c_str());
    return false;
  }
  bool written = write_lines(db, s);
  if (!close_stream(s) || !written) {
    log_printf("Can't write %s; the lines there stay as they were\n", home_file_path(db.file.c_str()).c_str());
    return false;
  }
  return true;
}

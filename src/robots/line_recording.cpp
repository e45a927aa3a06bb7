// line_recording.cpp -- what the line store learns during a race: samples of
// the riders no robot drives, their clean stretches offered as new lines at
// the checkpoints, the robots' passes credited or charged to the lines
// they followed, and the slow-down of a robot that has finished.
#include "robots/robots_internal.h"

#include <cmath>

#include "physics/physics.h"
#include "platform/platform.h"
#include "race/race.h"

namespace {

constexpr int SAMPLE_TICKS = 32;  // four samples a second

bool robot_driven(const Rider* r) { return r->robot_personality != PERSONALITY_NONE; }

// The timed gate index before gate index e, or -1 (the start) when none.
int timed_gate_before(int e) {
  for (int i = e - 1; i >= 0; i--)
    if (gate_is_timed(i)) return i;
  return -1;
}

// The ticks of gates k0 (the start when -1), k1 and k2, when every gate
// from k0 (or the first) through k2 has a time.
bool stretch_times(const Rider* r, int k0, int k1, int k2, int* t0, int* t1, int* t2) {
  for (int i = std::max(k0, 0); i <= k2; i++)
    if (gate_time(r, i) < 0) return false;
  // The first segment runs from the gate drop, as the first lap does.
  *t0 = k0 < 0 ? race_state().start_tick : gate_time(r, k0);
  *t1 = gate_time(r, k1);
  *t2 = gate_time(r, k2);
  return true;
}

float ticks_seconds(int ticks) { return (float)(ticks * SIM_STEP); }

// The robot's position against its path around where it rides: within
// 4 ft of the piece it is on, and not riding much faster than planned there.
bool on_path(const Rider* r) {
  const SampleList& path = r->path;
  if (path.count < 2) return false;
  int n = std::clamp((int)path_position(r), 0, path.count - 2);
  Vec3 p = rider_chassis_position(r);
  Vec3 a = sample_position(path[n]), b = sample_position(path[n + 1]);
  Vec3 ab = b - a;
  float len2 = vec3_dot(ab, ab);
  float u = len2 > 0 ? std::clamp(vec3_dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
  Vec3 off = p - (a + ab * u);
  if (!(vec3_dot(off, off) <= 16)) return false;
  float speed = vec3_length(rider_chassis_velocity(r));
  return std::fabs(path[n].speed) >= 0.9375f * speed || std::fabs(path[n + 1].speed) >= 0.9375f * speed;
}

void clear_picks(Rider* r) {
  for (int& id : r->picked_ids) id = 0;
}

// A robot's pass of timed gate e, the end of race segment s.
void robot_crossing(Rider* r, int e, int s) {
  if (s <= 0) return;
  if (!on_path(r)) {
    charge_failure(s, r->picked_ids[s % 4]);
    clear_picks(r);
    return;
  }
  int k1 = timed_gate_before(e);
  int k0 = k1 >= 0 ? timed_gate_before(k1) : -1;
  int t0, t1, t2;
  int id = r->picked_ids[(s - 1) % 4];
  if (k1 < 0 || !stretch_times(r, k0, k1, e, &t0, &t1, &t2)) {
    charge_failure(s - 1, id);
    clear_picks(r);
    return;
  }
  LineSlot* line = find_line(database_segment(s - 1), id);
  if (!line) return;
  int own = t1 - t0, pair = t2 - t0;
  if (line->tests < INT32_MAX) line->tests++;
  line->best_own_ticks = std::min(line->best_own_ticks, own);
  line->best_pair_ticks = std::min(line->best_pair_ticks, pair);
  line->sum_own_ticks = (int)std::min<int64_t>((int64_t)line->sum_own_ticks + own, INT32_MAX);
  line->sum_pair_ticks = (int)std::min<int64_t>((int64_t)line->sum_pair_ticks + pair, INT32_MAX);
}

bool same_line(const SampleList& a, const SampleList& b) {
  if (a.count != b.count) return false;
  for (int i = 0; i < a.count; i++) {
    const LineSample &p = a[i], &q = b[i];
    float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    if (std::fabs(p.speed - q.speed) > 1.0f / 16 || dx * dx + dy * dy + dz * dz > 1.0f / 256) return false;
  }
  return true;
}

// The stretch a rider no robot drives has just finished riding (race
// segment m, buffer m mod 2) offered as a line of its database segment.
void offer_line(Rider* r, int m, int own, int pair) {
  LineDatabase& db = line_database();
  int seg = database_segment(m);
  SampleList& buffer = r->line_buffers[m % 2];
  bool verbose = robots_verbose();
  if (buffer.count == 0 || (r->bad_segment_bits & (1 << (m % 2)))) {
    if (verbose) log_printf("auto pilot: %d canceled\n", seg);
    return;
  }
  LineSegment& segment = db.segments[(size_t)seg];
  for (const LineSlot& s : segment.slots)
    if (s.occupied() && same_line(s.samples, buffer)) {
      if (verbose) log_printf("auto pilot: %d rejected (duplicate)\n", seg);
      return;
    }
  int target = -1;
  for (int i = 0; i < LINES_PER_SEGMENT && target < 0; i++)
    if (!segment.slots[i].occupied()) target = i;
  if (target < 0) target = choose_victim(segment);
  if (target < 0) return;
  LineSlot& old = segment.slots[target];
  int expected = expected_pair_ticks(old);
  if ((int64_t)expected < (int64_t)pair * 5 / 4) {
    if (verbose) log_printf("auto pilot: %d rejected (too slow)\n", seg);
    return;
  }
  if (verbose) {
    float mean_own = old.tests > 0 ? ticks_seconds(old.sum_own_ticks / old.tests) : 0;
    float mean_pair = old.tests > 0 ? ticks_seconds(old.sum_pair_ticks / old.tests) : 0;
    log_printf("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", seg,
               ticks_seconds(old.own_ticks), ticks_seconds(old.pair_ticks), old.tests, old.failures, mean_own,
               mean_pair, ticks_seconds(own), ticks_seconds(pair));
  }
  LineSlot fresh;
  fresh.samples = buffer;
  fresh.own_ticks = own;
  fresh.pair_ticks = pair;
  fresh.line_id = next_line_id();
  old = std::move(fresh);
}

// A crossing of timed gate e at offset 0 by a rider no robot drives.
void human_crossing(Rider* r, int e, int s) {
  if (s > 0) {
    int k1 = timed_gate_before(e);
    int k0 = k1 >= 0 ? timed_gate_before(k1) : -1;
    int t0, t1, t2;
    // A stretch whose gates were not all timed is silently not offered.
    if (k1 >= 0 && stretch_times(r, k0, k1, e, &t0, &t1, &t2)) offer_line(r, s - 1, t1 - t0, t2 - t0);
  }
  int next = segment_of(e + 1) % 2;
  r->line_buffers[next].clear();
  r->bad_segment_bits &= ~(1 << next);
}

}  // namespace

void record_line_sample_work(Rider* r) {
  if (robot_driven(r) || race_state().race_tick % SAMPLE_TICKS != 0) return;
  Vec3 p = rider_chassis_position(r);
  Vec3 v = rider_chassis_velocity(r);
  LineSample s{p.x, p.y, p.z, vec3_length(v), rider_lean_angle(r)};
  if (r->wheels[WHEEL_FRONT].depth <= 0 && r->wheels[WHEEL_REAR].depth <= 0) s.speed = -s.speed;
  // A body state that is not finite must never become part of a line.
  if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z) || !std::isfinite(s.speed) ||
      !std::isfinite(s.lean))
    return;
  // A sample that finds no room is dropped; the stretch is then simply shorter.
  r->line_buffers[segment_of(r->race.gate_count) % 2].push(s);
}

void gate_crossed_work(Rider* r, int offset) {
  int e = r->race.gate_count + offset;
  if (r->race.slow_state != 0) r->bad_segment_bits |= 1 << (segment_of(e) % 2);
  if (!gate_is_timed(e)) return;
  if (line_database().segments.empty()) {
    for (SampleList& b : r->line_buffers) b.clear();
    return;
  }
  int s = segment_of(e);
  if (robot_driven(r)) {
    robot_crossing(r, e, s);
    for (SampleList& b : r->line_buffers) b.clear();
  } else if (offset == 0) {
    human_crossing(r, e, s);
  } else {
    for (SampleList& b : r->line_buffers) b.clear();
  }
}

void slow_event_work(Rider* r) {
  if (!robot_driven(r)) return;
  int current = segment_of(r->race.gate_count);
  charge_failure(current, r->picked_ids[current % 4]);
  int last = gate_time(r, r->race.gate_count - 1);
  if (current > 0 && last >= 0 && race_state().race_tick - last < seconds_to_ticks(1))
    charge_failure(current - 1, r->picked_ids[(current - 1) % 4]);
  clear_picks(r);
}

void rider_finished_work(Rider* r) {
  if (!robot_driven(r)) return;
  // Slow to a quarter of the planned speed by the end of the path.
  SampleList& path = r->path;
  int end = path.count - 1, current = r->path_index;
  if (current >= end) return;
  for (int j = current; j <= end; j++) path[j].speed *= 0.25f + 0.75f * (float)(end - j) / (float)(end - current);
}

void seek_work(Rider* r) {
  for (SampleList& b : r->line_buffers) b.clear();
  r->bad_segment_bits |= 3;
}

// robots.cpp -- how the robots take part in a race: the hooks race control,
// race loading, the frame step and the pivot turn call, and where a
// stopped rider turns to on the recorded lines.
#include "robots/robots_internal.h"

#include "physics/control.h"
#include "physics/physics.h"
#include "race/line_hooks.h"
#include "race/race.h"
#include "race/race_step.h"

namespace {

// Saves before clearing: save_lines writes nothing when no slot holds a line, so clearing first
// would lose what was learned.
void lines_closing() {
  save_lines();
  clear_lines();
}

// Analysis runs on the freshly loaded lines, pruning crowded segments and building the level plans
// from them.
void lines_opening(int skill) {
  load_lines(skill);
  show_status("Analyzing lines...");
  analyze_lines();
}

void robot_placed(Rider* r, const char* key, uint32_t seed) {
  set_personality(r, key);
  seed_robot(r, seed);
}

// Clears every slot's pick time so no line counts as picked from an earlier race.
void race_ready() {
  for (LineSegment& seg : line_database().segments)
    for (LineSlot& s : seg.slots) s.last_picked_tick = LINE_NEVER_PICKED;
}

// The occupied slot of race segment s's database segment with the smallest
// recorded time (the lowest on ties, slot 0 when none is occupied).
const LineSlot* best_line(int race_segment) {
  LineDatabase& db = line_database();
  int seg = database_segment(race_segment);
  if (seg < 0 || seg >= (int)db.segments.size()) return nullptr;
  const LineSegment& segment = db.segments[(size_t)seg];
  int best = -1;
  for (int i = 0; i < LINES_PER_SEGMENT; i++)
    if (segment.slots[i].occupied() && (best < 0 || segment.slots[i].own_ticks < segment.slots[best].own_ticks)) best = i;
  // With no occupied slot, slot 0 is returned with no samples, which pivot_line_target rejects
  // through its count check.
  return &segment.slots[best < 0 ? 0 : best];
}

}  // namespace

bool pivot_line_target(const Rider* r, int depth, Vec3* out) {
  // A robot whose path still has points ahead aims at its current path point; other riders use the
  // recorded lines.
  if (r->robot_personality != PERSONALITY_NONE && r->path_index < r->path.count) {
    *out = sample_position(r->path[r->path_index]);
    return true;
  }
  if (line_database().segments.empty()) return false;
  int s = segment_of(r->race.gate_count) + depth;
  const LineSlot* line = best_line(s);
  // Depth 2 or more yields no target.
  if (!line || line->samples.count < 2 || depth >= 2) return false;
  const SampleList& samples = line->samples;
  Vec3 p = rider_chassis_position(r);
  int nearest = 0;
  float best = 0;
  for (int i = 0; i < samples.count; i++) {
    Vec3 d = sample_position(samples[i]) - p;
    float d2 = vec3_dot(d, d);
    if (i == 0 || d2 < best) {
      best = d2;
      nearest = i;
    }
  }
  if (nearest == samples.count - 1) {
    *out = pivot_target(r, depth + 1);
    return true;
  }
  // The aim is four samples past the nearest one on the best line.
  if (nearest + 4 < samples.count) {
    *out = sample_position(samples[nearest + 4]);
    return true;
  }
  // Overshooting the line's end carries into the next segment's best line: with 10 samples and
  // nearest 7, that is its sample 1, clamped to its last.
  const LineSlot* next = best_line(s + 1);
  if (next && next->samples.count > 0)
    *out = sample_position(next->samples[std::min(nearest + 4 - samples.count, next->samples.count - 1)]);
  else
    *out = sample_position(samples[nearest]);
  return true;
}

void robots_install_hooks() {
  LineHooks& lines = line_hooks();
  lines.record_sample = record_line_sample_work;
  lines.gate_crossed = gate_crossed_work;
  lines.slow_event = slow_event_work;
  lines.rider_finished = rider_finished_work;
  lines.seek = seek_work;
  RobotHooks& robots = robot_hooks();
  robots.lines_closing = lines_closing;
  robots.lines_opening = lines_opening;
  robots.robot_placed = robot_placed;
  robots.race_ready = race_ready;
  robots.plan_robot = robot_follow_path;
  robots.drive_robot = robot_controls;
  set_pivot_line_target(pivot_line_target);
}

// Switching profiling on or off also zeroes the gathered times.
void robots_profile(bool on) {
  RobotsState& s = robots_state();
  s.profiling = on;
  s.profile = RobotsProfile{};
}

const RobotsProfile& robots_profile_times() { return robots_state().profile; }

// robot_drive.cpp -- a robot's life in the race: its personality, moving
// its aim along the planned path, choosing the next segment's line and
// joining it on with a smooth curve, the start at the gate and the launch.
#include "robots/robots_internal.h"

#include <cmath>
#include <cstring>

#include "physics/control.h"
#include "physics/physics.h"
#include "platform/platform.h"
#include "race/race.h"
#include "race/race_step.h"

namespace {

constexpr Personality PERSONALITIES[] = {
    {"empty", 0, 0, 0, 0, 0},
    {"heron", 0, 0, 1.0f, 0.2f, 0.4f},
    {"falcon", 2, 1, 10.0f, 0.2f, 0.4f},
    {"osprey", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};
constexpr int PERSONALITY_COUNT = (int)(sizeof PERSONALITIES / sizeof PERSONALITIES[0]);

constexpr int PATH_POINTS_KEPT = 30;     // behind the aim when a line is appended
constexpr int CHOOSE_AHEAD_POINTS = 10;  // the next line is chosen this close to the path's end
constexpr int PLAN_SEGMENTS = 8;
constexpr int SEGMENTS_PASSED_OVER = 2;  // empty segments in a row a robot rides past

double race_clock() { return race_state().race_tick * SIM_STEP; }

// Uniform in [0, 1) from the robot's own stream (splitmix64).
float robot_uniform(Rider* r) {
  uint64_t z = (r->robot_random += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  return (float)(z >> 40) * (1.0f / 16777216.0f);
}

float horizontal_distance(Vec3 a, Vec3 b) {
  float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

void set_options(Rider* r) {
  r->options |= OPTION_STOP_WHEELIE_DRIVE | OPTION_STOP_WHEELIE_BRAKE | OPTION_FRONT_ANTILOCK | OPTION_REAR_ANTILOCK |
                OPTION_AUTO_SHIFT;
}

// ---------------------------------------------------------------- along the path

void advance(Rider* r) {
  SampleList& path = r->path;
  if (r->path_index < 0 || r->path_index >= path.count) return;
  ChassisView c = chassis_view(r);
  float reach = r->recovery_count == 3 ? 30.0f : 60.0f;
  Vec3 aim = sample_position(path[r->path_index]);
  float d = horizontal_distance(aim, c.position);
  if (!(d < reach)) return;
  if (d > 4 && r->path_index > 0) {
    // A point the bike must still turn round to: it stays the aim at a
    // hairpin until the bike faces along the path again.
    Vec3 prev = sample_position(path[r->path_index - 1]);
    float px = aim.x - prev.x, pz = aim.z - prev.z;
    Vec3 f = c.forward();
    if (px * px + pz * pz > 1 && px * f.x + pz * f.z < 0) return;
  }
  r->path_index++;
  r->path_index_tick = race_state().race_tick;
  r->recovery_count = std::max(r->recovery_count - 1, 0);
  if (r->path_index >= path.count) {
    path.clear();
    r->path_index = 0;
  }
}

// The match of line `line` with the end of the path so far (or, with too
// short a path, with where the bike stands).
float line_match(const Rider* r, const LineSlot& line) {
  const SampleList& path = r->path;
  if (!line.occupied()) return 0;
  if (path.count < 3) {
    Vec3 d = sample_position(line.samples[0]) - rider_chassis_position(r);
    float v = clampf((100 - vec3_length(d)) / 96, 0, 1);
    return 10 * v * v * v;
  }
  if (line.samples.count < 2) return 0;
  double cx, cz, radius;
  circle_through(path[path.count - 3], path[path.count - 2], path[path.count - 1], &cx, &cz, &radius);
  auto dist = [&](const LineSample& p) { return std::sqrt((p.x - cx) * (p.x - cx) + (p.z - cz) * (p.z - cz)); };
  float s = std::fabs(path[path.count - 1].speed);
  float d1 = (float)dist(line.samples[0]), d2 = (float)dist(line.samples[1]);
  float w = line.samples[0].speed;
  float a = clampf((15 + std::fabs(w) - s) * 0.2f, 0, 1);
  float b = clampf((5 - std::fabs((float)radius - d1)) * (2.0f / 7), 0, 1) * clampf((3 - std::fabs(d2 - d1)) * 0.5f, 0, 1);
  return a * b * b * b;
}

}  // namespace

// ---------------------------------------------------------------- personalities

const Personality& personality(int number) {
  return PERSONALITIES[number >= 0 && number < PERSONALITY_COUNT ? number : PERSONALITY_HERON];
}

void set_personality(Rider* r, const char* key) {
  for (int i = 1; i < PERSONALITY_COUNT; i++)
    if (key && strcmp(key, PERSONALITIES[i].key) == 0) {
      r->robot_personality = i;
      return;
    }
  log_printf("auto pilot personality '%s' not found\n", key ? key : "");
  r->robot_personality = PERSONALITY_HERON;
}

void seed_robot(Rider* r, uint32_t race_seed) {
  // Each robot draws from a stream of its own, so that robots driven on
  // several threads, or in another order, draw the same numbers.
  r->robot_random = ((uint64_t)race_seed << 32) ^ (uint64_t)(r->slot + 1) * 0x9e3779b97f4a7c15ull;
}

// ---------------------------------------------------------------- choosing lines

int robot_level(const Rider* r) {
  const Personality& p = personality(r->robot_personality);
  const RaceState& rs = race_state();
  const Standings& live = rs.live_order;
  int lead = 0;
  if (live.count >= 2 && rs.riders[live.entries[0].slot] == r) {
    const Rider* second = rs.riders[live.entries[1].slot];
    int gate = second ? second->race.gate_count - 1 : -1;
    int theirs = gate_time(second, gate), own = gate_time(r, gate);
    if (theirs >= 1 && own >= 1 && own < theirs) lead = theirs - own;
  }
  return lead * SIM_STEP > p.lead_threshold ? p.leading_level : p.level;
}

void append_line(Rider* r, const LineSlot& line) {
  SampleList& path = r->path;
  int segment = r->next_segment;
  r->picked_ids[segment % 4] = line.line_id;
  r->next_segment++;
  if (r->path_index >= PATH_POINTS_KEPT + 1) {
    path.drop_front(r->path_index - PATH_POINTS_KEPT);
    r->path_index = PATH_POINTS_KEPT;
  }
  if (path.count == 0)
    for (int i = 0; i < 5; i++) path.push(line.samples[0]);
  int c0 = path.count;
  int s = std::max(c0 - 5, r->path_index);
  // Points that find no room are dropped; the robot rides what it has.
  for (const LineSample& p : line.samples)
    if (!path.push(p)) break;
  if (c0 >= path.count) return;

  // The junction: a cubic from point s (or the bike) onto the line's first
  // sample, unless either end was flown.
  if (s < c0 && path[s].speed >= 0 && path[c0].speed >= 0) {
    float n = (float)(c0 - s);
    Vec3 p0, t0;
    if (s == 0) {
      ChassisView c = chassis_view(r);
      p0 = c.position;
      t0 = c.forward() * (7.5f * n);
    } else {
      p0 = sample_position(path[s]);
      t0 = (sample_position(path[s]) - sample_position(path[s - 1])) * n;
    }
    Vec3 p1 = sample_position(path[c0]);
    Vec3 t1 = c0 + 1 < path.count ? (sample_position(path[c0 + 1]) - p1) * n : Vec3{};
    Vec3 a2 = (p1 - p0) * 3 - t0 * 2 - t1;
    Vec3 a3 = (p0 - p1) * 2 + t0 + t1;
    float speed_s = path[s].speed, speed_c = path[c0].speed;
    float lean_s = path[s].lean, lean_c = path[c0].lean;
    for (int i = s + 1; i < c0; i++) {
      float u = (float)(i - s) / n;
      Vec3 q = p0 + t0 * u + a2 * (u * u) + a3 * (u * u * u);
      LineSample& pt = path[i];
      pt.x = q.x, pt.y = q.y, pt.z = q.z;
      pt.speed = std::min(pt.speed, speed_s + (speed_c - speed_s) * u);
      pt.lean = lean_s + (lean_c - lean_s) * u;
    }
  }
  if (segment == 0) {
    // The first line of the race: aim past the gate, and keep the stuck
    // test quiet through the start.
    int i = 1;
    Vec3 first = sample_position(path[0]);
    while (i < path.count && !(vec3_length(sample_position(path[i]) - first) > 10)) i++;
    r->path_index = i;
    r->path_index_tick = seconds_to_ticks(30);
  }
}

int choose_next_line(Rider* r) {
  LineDatabase& db = line_database();
  RaceState& rs = race_state();
  // A segment no rider could leave a line in (two checkpoints closer than
  // the samples lie apart) is passed over, and the junction bridges it:
  // the robot rode out its path there and stood for the rest of the race.
  int p = -1;
  for (int ahead = 0; ahead < SEGMENTS_PASSED_OVER + 1 && p < 0; ahead++) {
    int q = database_segment(r->next_segment + ahead);
    if (q < 0 || q >= (int)db.segments.size()) return -1;
    for (const LineSlot& s : db.segments[(size_t)q].slots)
      if (s.occupied()) {
        p = q;
        for (int k = 0; k < ahead; k++) r->picked_ids[(r->next_segment++) % 4] = 0;
        break;
      }
  }
  if (p < 0) return -1;
  LineSegment& segment = db.segments[(size_t)p];

  int level = robot_level(r);
  SegmentPlan plan;
  plan_segments(p, PLAN_SEGMENTS, level, &plan);
  double best_total[LINES_PER_SEGMENT];
  double cheapest = PLAN_NO_PATH;
  for (int l = 0; l < LINES_PER_SEGMENT; l++) {
    best_total[l] = PLAN_NO_PATH;
    for (int y = 0; y < LINES_PER_SEGMENT; y++) best_total[l] = std::min(best_total[l], plan.cost[l][y]);
    if (segment.slots[l].occupied()) cheapest = std::min(cheapest, best_total[l]);
  }
  double clock = race_clock();
  int plan_id = level < LINE_LEVELS ? db.plans[level][(size_t)p] : 0;
  int winner = 0;
  double winner_total = -1;
  float scores[LINES_PER_SEGMENT] = {}, matches[LINES_PER_SEGMENT] = {};
  for (int l = 0; l < LINES_PER_SEGMENT; l++) {
    const LineSlot& line = segment.slots[l];
    double score = 0;
    if (line.occupied()) {
      score = best_total[l] < 1 ? 1 : cheapest / best_total[l];
      // From 40 s into the race the robots come to follow the plan.
      if (plan_id != 0 && line.line_id == plan_id) score += std::clamp((clock - 40) * 0.05, 0.0, 1.0) * (1 - score);
      // Off the gate every line is nearly as good: robots spread over them.
      if (p == 0) score = 0.2 * score + 0.8;
    }
    float match = line_match(r, line);
    double recency = std::clamp((rs.race_tick - (double)line.last_picked_tick) * SIM_STEP / 3, 0.0, 1.0);
    double total = match + recency * score;
    scores[l] = (float)score;
    matches[l] = match;
    if (total > winner_total) {
      winner_total = total;
      winner = l;
    }
  }
  LineSlot& chosen = segment.slots[winner];
  if (robots_verbose())
    log_printf("auto pilot: picking %d score = %f match = %f last_picked = %f\n", winner, scores[winner],
               matches[winner], (rs.race_tick - (double)chosen.last_picked_tick) * SIM_STEP);
  chosen.last_picked_tick = rs.race_tick;
  if (chosen.occupied()) {
    // Lines ending where this one ends count as picked too, so the robots
    // that follow spread over other ways.
    const LineSample& end = chosen.samples[chosen.samples.count - 1];
    for (LineSlot& other : segment.slots) {
      if (!other.occupied()) continue;
      const LineSample& e = other.samples[other.samples.count - 1];
      float dx = e.x - end.x, dy = e.y - end.y, dz = e.z - end.z;
      if (dx * dx + dy * dy + dz * dz < 9) other.last_picked_tick = rs.race_tick;
    }
    append_line(r, chosen);
  }
  return winner;
}

// ---------------------------------------------------------------- the start

namespace {

// Brakes on, clutch in, foot down, in the gear the launch wants. A robot
// held at the gate is not stuck: the aim moves past the points within reach
// in the first ticks, and the stuck test must count from the launch, not
// from then.
void hold(Rider* r, float throttle) {
  r->path_index_tick = race_state().race_tick;
  set_dab(r, 1);
  r->options &= (uint8_t)~OPTION_AUTO_SHIFT;
  set_clutch(r, 0);
  set_front_brake(r, 1);
  set_rear_brake(r, 1);
  set_steer(r, 0);
  r->gear = r->spec.gear_ratio[1] > 0 ? 1 : 0;
  set_throttle(r, throttle);
}

// False when the start still has the robot this tick.
bool start_done(Rider* r) {
  double clock = race_clock();
  double gate = race_state().start_tick * SIM_STEP;
  const Personality& p = personality(r->robot_personality);
  if (r->launch_time == 0) r->launch_time = robot_uniform(r) * 2;
  if (clock < 5) {
    // Revving at the gate in bursts.
    if (r->launch_time > 0) {
      if (clock > r->launch_time) r->launch_time = -(float)(clock + 0.25 + robot_uniform(r) * 0.5);
    } else if (clock > -r->launch_time) {
      r->launch_time = (float)std::min(clock + 2 + robot_uniform(r) * 0.5, 5.0);
    }
    hold(r, r->launch_time < 0 ? 1.0f : 0.0f);
    return false;
  }
  if (r->launch_time <= 5) r->launch_time = 5.125f + robot_uniform(r) * 0.375f;
  if (r->launch_time < gate) {
    if (clock <= r->launch_time) {
      hold(r, 0);
      return false;
    }
    r->launch_time = (float)(gate + p.reaction_start + robot_uniform(r) * (p.reaction_end - p.reaction_start));
  }
  if (clock < r->launch_time) {
    hold(r, 1);
    return false;
  }
  if (clock < r->launch_time + 2) {
    // The bars follow the path from the first metre: a start lane may
    // narrow or bend before the launch is over.
    ride_path(r);
    float steer = r->steer;
    launch_robot(r, (float)(clock - r->launch_time));
    set_steer(r, steer);
    return false;
  }
  return true;
}

}  // namespace

void launch_robot(Rider* r, float seconds) {
  float c = clampf(4 * seconds, 0, 1);
  if (c >= 0.75f) {
    r->options |= OPTION_AUTO_SHIFT;
  } else {
    r->options &= (uint8_t)~OPTION_AUTO_SHIFT;
    r->gear = r->spec.gear_ratio[1] > 0 ? 1 : 0;
  }
  set_throttle(r, 1);
  set_dab(r, 1 - c);
  set_clutch(r, c);
  set_front_brake(r, 0);
  set_rear_brake(r, 0);
  set_steer(r, 0);
}

// ---------------------------------------------------------------- each tick

void robot_follow_path(Rider* r) {
  if (r->robot_personality == PERSONALITY_NONE) return;
  advance(r);
  if (r->path_index >= r->path.count - CHOOSE_AHEAD_POINTS && !line_database().segments.empty() &&
      !r->race.finished)
    choose_next_line(r);
}

void robot_controls(Rider* r) {
  if (r->robot_personality == PERSONALITY_NONE) return;
  set_options(r);
  if (r->path_index >= r->path.count) {
    // Nothing to follow: stand still, foot down.
    set_throttle(r, 0);
    set_clutch(r, 0);
    set_front_brake(r, 1);
    set_rear_brake(r, 1);
    set_steer(r, 0);
    set_dab(r, 1);
  } else if (race_clock() >= race_state().start_tick * SIM_STEP + 5 || start_done(r)) {
    if (r->recovery_count == 0)
      ride_path(r);
    else
      recover(r);
  }
}

void drive_robot(Rider* r) {
  robot_follow_path(r);
  robot_controls(r);
}

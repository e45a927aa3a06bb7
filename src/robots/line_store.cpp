// line_store.cpp -- the line database: segments through the lap lists, line
// ids, what a slot is expected to cost and which slot to evict, the costs
// of the four levels, which line may follow which, the dynamic program over
// segments, the pruning of crowded segments and the three level plans.
#include "robots/robots_internal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "common/settings.h"
#include "platform/platform.h"
#include "track/track.h"

namespace {

RobotsState g_robots;

const TrackTiming& timing() { return track_current().timing; }

bool entry_timed(int entry) { return entry < LAP_ENTRY_UNUSED; }

// Timed entries among list positions from .. from + n - 1.
int timed_entries(int from, int n) {
  const TrackTiming& t = timing();
  int count = 0;
  for (int i = 0; i < n; i++) count += entry_timed(t.lap_gate_list[from + i]);
  return count;
}

}  // namespace

RobotsState& robots_state() { return g_robots; }
LineDatabase& line_database() { return g_robots.db; }

bool robots_verbose() { return game_settings().debug_level >= 1; }

void clear_lines() {
  LineDatabase& db = g_robots.db;
  db = LineDatabase{};
}

int next_line_id() { return ++g_robots.last_line_id; }

// ---------------------------------------------------------------- segments

bool gate_is_timed(int gate_index) {
  const TrackTiming& t = timing();
  if (gate_index < 0 || t.first_lap_gates <= 0 || t.normal_lap_gates <= 0) return false;
  int pos = gate_index < t.first_lap_gates
                ? gate_index
                : t.first_lap_gates + (gate_index - t.first_lap_gates) % t.normal_lap_gates;
  return entry_timed(t.lap_gate_list[pos]);
}

int segment_of(int gate_count) {
  const TrackTiming& t = timing();
  if (gate_count <= 0 || t.first_lap_gates <= 0 || t.normal_lap_gates <= 0) return 0;
  if (gate_count < t.first_lap_gates) return timed_entries(0, gate_count);
  int past = gate_count - t.first_lap_gates;
  return t.first_lap_line_gates + past / t.normal_lap_gates * t.normal_lap_line_gates +
         timed_entries(t.first_lap_gates, past % t.normal_lap_gates);
}

int database_segment(int race_segment) {
  const LineDatabase& db = g_robots.db;
  if (race_segment < db.first_lap_segments || db.normal_lap_segments <= 0) return race_segment;
  return db.first_lap_segments + (race_segment - db.first_lap_segments) % db.normal_lap_segments;
}

LineSlot* find_line(int seg, int id) {
  LineDatabase& db = g_robots.db;
  if (id == 0 || seg < 0 || seg >= (int)db.segments.size()) return nullptr;
  for (LineSlot& s : db.segments[(size_t)seg].slots)
    if (s.line_id == id && s.occupied()) return &s;
  return nullptr;
}

void charge_failure(int race_segment, int id) {
  if (race_segment < 0) return;
  if (LineSlot* s = find_line(database_segment(race_segment), id))
    if (s->failures < INT32_MAX) s->failures++;
}

// ---------------------------------------------------------------- eviction

int expected_pair_ticks(const LineSlot& s) {
  if (s.tests <= 0) return (int)std::min<int64_t>((int64_t)s.pair_ticks * 5 / 4 + (s.failures > 0 ? 640 : 0), INT32_MAX);
  return s.sum_pair_ticks / s.tests + (int)((int64_t)640 * s.failures / ((int64_t)s.tests + s.failures));
}

int choose_victim(const LineSegment& segment) {
  double score[LINES_PER_SEGMENT];
  int reliable = 0;
  for (int i = 0; i < LINES_PER_SEGMENT; i++) {
    const LineSlot& s = segment.slots[i];
    if (!s.occupied()) continue;
    score[i] = expected_pair_ticks(s);
    // A line that starts where no other does is worth keeping: it is the
    // only way robots have from there.
    bool lonely = true;
    for (int j = 0; j < LINES_PER_SEGMENT && lonely; j++) {
      const LineSlot& o = segment.slots[j];
      if (j == i || !o.occupied()) continue;
      float dx = o.samples[0].x - s.samples[0].x, dy = o.samples[0].y - s.samples[0].y,
            dz = o.samples[0].z - s.samples[0].z;
      if (dx * dx + dy * dy + dz * dz < 4) lonely = false;
    }
    if (lonely) score[i] *= 0.75;
    if (s.failures < s.tests) reliable++;
  }
  int victim = -1;
  for (int i = 0; i < LINES_PER_SEGMENT; i++) {
    const LineSlot& s = segment.slots[i];
    if (!s.occupied()) continue;
    // Until 23 lines have proved themselves, the ones that have stay.
    if (reliable < 23 && s.failures < s.tests) continue;
    if (victim < 0 || score[i] > score[victim]) victim = i;
  }
  return victim;
}

// ---------------------------------------------------------------- costs and continuity

double line_cost(const LineSlot& s, int level) {
  if (!s.occupied()) return LINE_UNUSABLE;
  int tried = s.tests + s.failures;
  double f = tried > 0 ? (double)s.failures / tried : 0;
  auto tested = [&](double scale) {
    return (double)(s.sum_own_ticks / s.tests) + std::clamp(f * scale, 0.0, 1.0) * 640;
  };
  switch (level) {
    case 0: return s.tests >= 5 ? tested(1) : LINE_UNUSABLE;
    case 1: return s.tests >= 5 ? tested(8.0 / 7.0) : LINE_UNUSABLE;
    case 2: return s.tests >= 1 ? tested(4) : LINE_UNUSABLE;
    default: {
      // Exploring: the least tried lines first, lines that mostly fail last.
      if (tried > 5 && 4 * s.tests < s.failures) return 100000;
      unsigned weight = (unsigned)s.tests + 4u * (unsigned)s.failures;
      if (weight == 0) return 0;
      return 1000.0 * (std::bit_width(weight) + 4);
    }
  }
}

void circle_through(const LineSample& p0, const LineSample& p1, const LineSample& p2, double* cx, double* cz,
                    double* radius) {
  // Relative to the last point, where the radius is measured.
  double ax = (double)p0.x - p2.x, az = (double)p0.z - p2.z;
  double bx = (double)p1.x - p2.x, bz = (double)p1.z - p2.z;
  double d = 2 * (ax * bz - az * bx);
  double ux, uz;
  if (std::fabs(d) <= 1e-6) {
    // Nearly straight: a centre far out along the bisector of the last piece.
    double px = -bz, pz = bx;
    double len = std::sqrt(px * px + pz * pz);
    if (!(len > 0)) {
      px = -az, pz = ax;
      len = std::sqrt(px * px + pz * pz);
    }
    if (!(len > 0)) px = 1, pz = 0, len = 1;
    ux = bx / 2 + px / len * 1000000;
    uz = bz / 2 + pz / len * 1000000;
  } else {
    double a2 = ax * ax + az * az, b2 = bx * bx + bz * bz;
    ux = (bz * a2 - az * b2) / d;
    uz = (ax * b2 - bx * a2) / d;
  }
  *cx = p2.x + ux;
  *cz = p2.z + uz;
  *radius = std::sqrt(ux * ux + uz * uz);
}

namespace {

// What continuity needs of a line: the circle its end turns on.
struct LineEnd {
  bool usable = false;  // more than 2 samples
  double cx = 0, cz = 0, r = 0;
  float end_speed = 0;
};

LineEnd line_end(const LineSlot& s) {
  LineEnd e;
  int n = s.samples.count;
  if (n <= 2) return e;
  e.usable = true;
  circle_through(s.samples[n - 3], s.samples[n - 2], s.samples[n - 1], &e.cx, &e.cz, &e.r);
  e.end_speed = std::fabs(s.samples[n - 1].speed);
  return e;
}

double horizontal_distance(double cx, double cz, const LineSample& p) {
  double dx = p.x - cx, dz = p.z - cz;
  return std::sqrt(dx * dx + dz * dz);
}

bool may_follow(const LineEnd& e, const LineSlot& to) {
  if (!e.usable || to.samples.count <= 1) return false;
  if (e.end_speed > std::fabs(to.samples[0].speed) + 15) return false;
  double d1 = horizontal_distance(e.cx, e.cz, to.samples[0]);
  if (d1 < std::max(e.r - 2.5, 0.0) || d1 > e.r + 2.5) return false;
  double d2 = horizontal_distance(e.cx, e.cz, to.samples[1]);
  return std::fabs(d2 - d1) <= 2;
}

}  // namespace

bool line_may_follow(const LineSlot& from, const LineSlot& to) { return may_follow(line_end(from), to); }

// ---------------------------------------------------------------- plan_segments

void plan_segments(int first, int count, int level, SegmentPlan* out) {
  RobotsState& rs = g_robots;
  double started = rs.profiling ? robots_now() : 0;
  const LineDatabase& db = rs.db;
  constexpr int L = LINES_PER_SEGMENT;
  constexpr double NONE = PLAN_NO_PATH;
  out->first = first;
  out->count = count;
  out->back.assign((size_t)(std::max(count, 0) + 1) * L * L, (uint8_t)L);
  for (auto& row : out->cost)
    for (double& c : row) c = NONE;
  if (count < 1 || db.segments.empty()) return;

  auto segment = [&](int k) -> const LineSegment& { return db.segments[(size_t)database_segment(first + k)]; };
  auto empty = [](const LineSegment& seg) {
    for (const LineSlot& slot : seg.slots)
      if (slot.occupied()) return false;
    return true;
  };
  // A segment that holds no line (its stretch was never ridden cleanly)
  // stands for the segment before it at no cost, line for line, as robots
  // ride past it: otherwise one such segment leaves a whole lap unplanned.
  const LineSegment* lines = &segment(0);
  bool passed_over = false;
  double own[L];
  LineEnd ends[L];
  bool follows[L][L];
  // Which lines of segment k + 1 may follow which of segment k, and the
  // costs of segment k's lines.
  auto step_tables = [&](int k) {
    const LineSegment& from = *lines;
    const LineSegment& to = segment(k + 1);
    bool bridge = empty(to);
    for (int i = 0; i < L; i++) {
      bool here = from.slots[i].occupied();
      own[i] = !here ? NONE : passed_over ? 0 : line_cost(from.slots[i], level);
      ends[i] = line_end(from.slots[i]);
      for (int j = 0; j < L; j++)
        follows[i][j] = here && (bridge ? i == j : to.slots[j].occupied() && may_follow(ends[i], to.slots[j]));
    }
    passed_over = bridge;
    if (!bridge) lines = &to;
  };

  step_tables(0);
  for (int x = 0; x < L; x++)
    for (int y = 0; y < L; y++) out->cost[x][y] = follows[x][y] ? own[x] : NONE;

  double next[L][L];
  for (int k = 1; k < count; k++) {
    step_tables(k);
    for (int x = 0; x < L; x++) {
      for (int z = 0; z < L; z++) next[x][z] = NONE;
      for (int y = 0; y < L; y++) {
        double via = out->cost[x][y];
        if (via >= NONE) continue;
        via += own[y];
        for (int z = 0; z < L; z++) {
          if (!follows[y][z] || !(via < next[x][z])) continue;
          next[x][z] = via;
          out->back[((size_t)(k + 1) * L + x) * L + z] = (uint8_t)y;
        }
      }
    }
    std::copy(&next[0][0], &next[0][0] + L * L, &out->cost[0][0]);
  }
  if (rs.profiling) {
    rs.profile.plan_seconds += robots_now() - started;
    rs.profile.plans++;
  }
}

// ---------------------------------------------------------------- level plans

namespace {

// Writes the ids of the plan's lines: x at segment first, then back along
// the pointers from y at segment first + count (not written).
void store_plan(const SegmentPlan& plan, int x, int y, std::vector<int>* ids) {
  LineDatabase& db = g_robots.db;
  int line = y;
  for (int k = plan.count; k >= 1; k--) {
    int seg = database_segment(plan.first + k - 1);
    int here = k == 1 ? x : plan.back_at(k, x, line);
    if (here >= LINES_PER_SEGMENT) return;
    const LineSlot& s = db.segments[(size_t)seg].slots[here];
    (*ids)[(size_t)seg] = s.tests >= 5 ? s.line_id : 0;
    line = here;
  }
}

}  // namespace

void compute_level_plans() {
  LineDatabase& db = g_robots.db;
  const int segments = (int)db.segments.size();
  const int fls = db.first_lap_segments, nls = db.normal_lap_segments;
  SegmentPlan plan;
  for (int level = 0; level < LINE_LEVELS; level++) {
    db.plans[level].assign((size_t)segments, 0);
    if (nls <= 0 || segments == 0) continue;
    // The normal lap: the cheapest closed lap.
    plan_segments(fls, nls, level, &plan);
    int x = -1;
    for (int i = 0; i < LINES_PER_SEGMENT; i++)
      if (x < 0 || plan.cost[i][i] < plan.cost[x][x]) x = i;
    double normal = plan.cost[x][x];
    if (normal >= PLAN_NO_PATH) continue;
    store_plan(plan, x, x, &db.plans[level]);
    // The first lap: the cheapest way from the gate onto that lap.
    double first = 0;
    if (fls > 0) {
      plan_segments(0, fls, level, &plan);
      int w = -1;
      for (int i = 0; i < LINES_PER_SEGMENT; i++)
        if (w < 0 || plan.cost[i][x] < plan.cost[w][x]) w = i;
      first = plan.cost[w][x];
      if (first < PLAN_NO_PATH) store_plan(plan, w, x, &db.plans[level]);
    }
    if (robots_verbose()) {
      log_printf("First lap: %f\n", first * SIM_STEP);
      log_printf("Normal lap: %f\n", normal * SIM_STEP);
    }
  }
}

// ---------------------------------------------------------------- analysis

namespace {

double cross2(double ax, double az, double bx, double bz) { return ax * bz - az * bx; }

// Proper crossing of pieces p0-p1 and q0-q1 in the horizontal plane: the
// ends of each lie on different sides of the other's line.
bool pieces_cross(const LineSample& p0, const LineSample& p1, const LineSample& q0, const LineSample& q1) {
  double d1 = cross2(p1.x - p0.x, p1.z - p0.z, q0.x - p0.x, q0.z - p0.z);
  double d2 = cross2(p1.x - p0.x, p1.z - p0.z, q1.x - p0.x, q1.z - p0.z);
  if ((d1 > 0) == (d2 > 0) || d1 == 0 || d2 == 0) return false;
  double d3 = cross2(q1.x - q0.x, q1.z - q0.z, p0.x - q0.x, p0.z - q0.z);
  double d4 = cross2(q1.x - q0.x, q1.z - q0.z, p1.x - q0.x, p1.z - q0.z);
  return (d3 > 0) != (d4 > 0) && d3 != 0 && d4 != 0;
}

struct Box {
  float x0, x1, z0, z1;
};

Box box_of(const SampleList& s) {
  Box b{s[0].x, s[0].x, s[0].z, s[0].z};
  for (const LineSample& p : s) {
    b.x0 = std::min(b.x0, p.x), b.x1 = std::max(b.x1, p.x);
    b.z0 = std::min(b.z0, p.z), b.z1 = std::max(b.z1, p.z);
  }
  return b;
}

bool polylines_cross(const SampleList& a, const Box& ba, const SampleList& b, const Box& bb) {
  if (ba.x1 < bb.x0 || bb.x1 < ba.x0 || ba.z1 < bb.z0 || bb.z1 < ba.z0) return false;
  for (int i = 0; i + 1 < a.count; i++) {
    float ax0 = std::min(a[i].x, a[i + 1].x), ax1 = std::max(a[i].x, a[i + 1].x);
    float az0 = std::min(a[i].z, a[i + 1].z), az1 = std::max(a[i].z, a[i + 1].z);
    if (ax1 < bb.x0 || bb.x1 < ax0 || az1 < bb.z0 || bb.z1 < az0) continue;
    for (int j = 0; j + 1 < b.count; j++)
      if (pieces_cross(a[i], a[i + 1], b[j], b[j + 1])) return true;
  }
  return false;
}

int occupied_count(const LineSegment& seg) {
  int n = 0;
  for (const LineSlot& s : seg.slots) n += s.occupied();
  return n;
}

void free_slot(LineSlot& s) { s = LineSlot{}; }

// The slot whose line crosses the most others (at least one), or -1.
int most_crossed(const LineSegment& seg) {
  Box boxes[LINES_PER_SEGMENT];
  bool eligible[LINES_PER_SEGMENT];
  for (int i = 0; i < LINES_PER_SEGMENT; i++) {
    eligible[i] = seg.slots[i].samples.count >= 2;
    if (eligible[i]) boxes[i] = box_of(seg.slots[i].samples);
  }
  int crossings[LINES_PER_SEGMENT] = {};
  for (int i = 0; i < LINES_PER_SEGMENT; i++)
    for (int j = i + 1; j < LINES_PER_SEGMENT; j++)
      if (eligible[i] && eligible[j] && polylines_cross(seg.slots[i].samples, boxes[i], seg.slots[j].samples, boxes[j])) {
        crossings[i]++;
        crossings[j]++;
      }
  auto mean_pair = [](const LineSlot& s) { return s.tests > 0 ? s.sum_pair_ticks / s.tests : s.pair_ticks; };
  int best = -1;
  for (int i = 0; i < LINES_PER_SEGMENT; i++) {
    if (!eligible[i] || crossings[i] < 1) continue;
    if (best < 0 || crossings[i] > crossings[best]) {
      best = i;
      continue;
    }
    if (crossings[i] < crossings[best]) continue;
    const LineSlot &a = seg.slots[i], &b = seg.slots[best];
    bool a_tested = a.tests > 0, b_tested = b.tests > 0;
    if (a_tested != b_tested) {
      if (a_tested) best = i;
    } else if (mean_pair(a) < mean_pair(b)) {
      best = i;
    }
  }
  return best;
}

}  // namespace

void analyze_lines() {
  LineDatabase& db = g_robots.db;
  for (LineSegment& seg : db.segments) {
    // A crowded segment sheds lines that cut across the others, and one
    // more by the eviction rule each time, so new lines find room.
    for (int occupied = occupied_count(seg); occupied >= 44; occupied -= 2) {
      int crossed = most_crossed(seg);
      if (crossed >= 0) free_slot(seg.slots[crossed]);
      int victim = choose_victim(seg);
      if (victim >= 0) free_slot(seg.slots[victim]);
    }
  }
  compute_level_plans();
  for (LineSegment& seg : db.segments)
    for (LineSlot& s : seg.slots) s.last_picked_tick = LINE_NEVER_PICKED;
}

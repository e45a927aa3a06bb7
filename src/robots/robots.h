// robots.h -- robot riders: the store of riding lines learned from what
// riders ride (per track and skill, in the home folder), its analysis and
// plans, and the robots that choose among the lines and ride them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/common.h"
#include "physics/rider.h"

struct Stream;

// ---------------------------------------------------------------- the line store

inline constexpr int LINES_PER_SEGMENT = 45;
inline constexpr int LINE_TIME_NONE = 1000000;   // ticks: a time not yet known
inline constexpr int LINE_NEVER_PICKED = -1000000;
inline constexpr int LINE_LEVELS = 3;            // the planned levels 0..2; 3 explores
inline constexpr int LEVEL_EXPLORE = 3;
inline constexpr int LINE_UNUSABLE = 1000000;    // the cost of a line a level cannot use
inline constexpr int PLAN_NO_PATH = 100000000;   // plan_segments: no continuation

// One recorded way through one segment and how robots fared on it.
struct LineSlot {
  SampleList samples;               // 0 samples: the slot is free
  int own_ticks = LINE_TIME_NONE;   // recorded from the segment's start to its end
  int pair_ticks = LINE_TIME_NONE;  // from the same start to the end of the next segment
  int tests = 0;                    // timed passes by robots
  int best_own_ticks = LINE_TIME_NONE;
  int best_pair_ticks = LINE_TIME_NONE;
  int sum_own_ticks = 0;
  int sum_pair_ticks = 0;
  int failures = 0;                 // crashes and lost lines
  int last_picked_tick = LINE_NEVER_PICKED;
  int line_id = 0;                  // unique, increasing; 0 names no line

  bool occupied() const { return samples.count > 0; }
};

struct LineSegment {
  LineSlot slots[LINES_PER_SEGMENT];
};

// The lines of one track and skill. Segments: the timed gates of the first
// lap, then those of a normal lap.
struct LineDatabase {
  std::vector<LineSegment> segments;
  int first_lap_segments = 0;
  int normal_lap_segments = 0;
  std::string file;  // "@" + track + "/lines_" + skill: what save_lines writes
  // Per level 0..2 and database segment: the id of the planned line, 0
  // when that line has fewer than 5 tests (or there is no plan).
  std::vector<int> plans[LINE_LEVELS];
};

// The loaded database; empty (no segments) when the track has no timing.
LineDatabase& line_database();
// Every slot free and no segments: race loading (after saving) and shut-down.
void clear_lines();
// Line ids come from one counter for the whole run.
int next_line_id();

// The number of timed gates among gate indices 0 .. gate_count - 1, through
// the lap lists; the race segment a rider with that gate count is riding.
int segment_of(int gate_count);
// Race segment s as a database segment: the first lap's own, then the
// normal lap's over and over.
int database_segment(int race_segment);
// True when gate index i is a timed gate (one that divides segments).
bool gate_is_timed(int gate_index);

// The file for a skill (0 "Novice", 1 "Amateur", 2 "Expert") on a track.
std::string lines_file_name(const std::string& track, int skill);
// Empties the database and reads the skill's file for the loaded track: the
// home folder's learned file, or the installed one when there is none or
// the home folder's does not fit the track. True when a file was read.
bool load_lines(int skill);
// Reads a lines file from s into the (cleared, sized) database; false when
// the stream is no lines file for this segment count (nothing read then).
bool read_lines(LineDatabase* db, Stream* s);
// Writes the database to the file it was loaded for. Nothing when learning
// is off, when no track's lines are loaded, or when no slot holds a line
// (it would hide the installed lines). False when writing failed (the old
// file stays).
bool save_lines();
// Writes every occupied slot in the file format; false when a write failed.
bool write_lines(const LineDatabase& db, Stream* s);

// The expected pair time (ticks) of a slot: what a new line must beat.
int expected_pair_ticks(const LineSlot& slot);
// The slot to evict from a segment's occupied slots; -1 when none may go.
int choose_victim(const LineSegment& segment);
// Costs (ticks) of a slot at a level 0..3, as plan_segments weighs them.
double line_cost(const LineSlot& slot, int level);
// True when line `to` may follow line `from` (of the segment before).
bool line_may_follow(const LineSlot& from, const LineSlot& to);
// The centre (x, z) and radius of the circle through the horizontal
// positions of three points; nearly collinear points give a far centre.
void circle_through(const LineSample& p0, const LineSample& p1, const LineSample& p2, double* cx, double* cz,
                    double* radius);

// The dynamic program over n consecutive segments from race segment a
// (database-mapped): cost[x][y] is the cheapest way from line x of segment
// a to line y of segment a + n, y's own cost excluded (PLAN_NO_PATH when
// there is none); back_at(m, x, y), m = 2 .. n, the line of segment
// a + m - 1 that precedes line y of segment a + m on the cheapest way from
// x (45 when none).
struct SegmentPlan {
  int first = 0, count = 0;
  double cost[LINES_PER_SEGMENT][LINES_PER_SEGMENT];
  std::vector<uint8_t> back;  // [(k * 45 + x) * 45 + y]
  int back_at(int k, int x, int y) const { return back[((size_t)k * LINES_PER_SEGMENT + x) * LINES_PER_SEGMENT + y]; }
};
void plan_segments(int first, int count, int level, SegmentPlan* out);

// Prunes crowded segments and computes the three level plans.
void analyze_lines();
// The level plans alone (analyze_lines ends with them).
void compute_level_plans();

// ---------------------------------------------------------------- the line hooks

// What race control tells the line store (installed as its line hooks).
void record_line_sample_work(Rider* r);
void gate_crossed_work(Rider* r, int offset);
void slow_event_work(Rider* r);
void rider_finished_work(Rider* r);
void seek_work(Rider* r);

// ---------------------------------------------------------------- robot riding

// Personality numbers.
inline constexpr int PERSONALITY_NONE = 0;
inline constexpr int PERSONALITY_HERON = 1;
inline constexpr int PERSONALITY_FALCON = 2;
inline constexpr int PERSONALITY_OSPREY = 3;
inline constexpr int PERSONALITY_TESTER = 4;

struct Personality {
  const char* key;
  int level;              // the level when not leading by much
  int leading_level;      // the level when leading by more than the threshold
  float lead_threshold;   // s
  float reaction_start;   // s after the gate drop
  float reaction_end;     // s
};
const Personality& personality(int number);
// Stores the personality named key ("heron", "falcon", "osprey", "tester");
// an unknown key is logged and gives "heron".
void set_personality(Rider* r, const char* key);
// The robot's own random stream from a race seed and its slot.
void seed_robot(Rider* r, uint32_t race_seed);

// Once per tick for a robot: moves along the path, chooses the next line
// when needed and sets every control. The frame step calls its two halves.
void drive_robot(Rider* r);
// The first half: along the path and the line choice (touches the shared
// line store; one robot after another).
void robot_follow_path(Rider* r);
// The second half: the option bits and the controls, from the rider's own
// state and what the other riders' bodies show.
void robot_controls(Rider* r);

// The pieces, for tests.
float path_position(const Rider* r);
struct HeadingFrame {
  Vec3 a;  // lateral, the rider's right
  Vec3 b;  // backward
};
HeadingFrame heading_frame(Vec3 velocity);
float turn_radius_to(const Rider* r, Vec3 aim, float current_radius, const HeadingFrame& frame);
void speed_controls(Rider* r, float speed, float target_speed);
void launch_robot(Rider* r, float seconds);
void ride_path(Rider* r);
// Whether two riders' traffic rectangles (corners in the order left-rear,
// left-front ... as built) cross.
bool traffic_rectangles_cross(const Vec3 a[4], const Vec3 b[4]);
// The traffic rectangle of a rider at position p with velocity v.
void traffic_rectangle(Vec3 p, Vec3 v, Vec3 out[4]);
float traffic_speed(Rider* r, float current_radius, const HeadingFrame& frame, float speed, float target,
                    const Rider* other);
// The level a robot plans at now (its personality and its lead).
int robot_level(const Rider* r);
// The line chosen for the robot's next segment now, appended to its path;
// the slot, or -1 when nothing was chosen.
int choose_next_line(Rider* r);
// The stretch of line `slot` of database segment appended to the path.
void append_line(Rider* r, const LineSlot& line);

// The pivot turn's target from a robot's path or the recorded lines.
bool pivot_line_target(const Rider* r, int depth, Vec3* out);

// ---------------------------------------------------------------- set-up

// Installs the line hooks, the race-load and frame-step hooks and the pivot
// target. Call once at start-up, before the first race.
void robots_install_hooks();

// Time spent in plan_segments while profiling (benchmarks; the frame
// step times the robots' two halves).
struct RobotsProfile {
  double plan_seconds = 0;
  long plans = 0;
};
void robots_profile(bool on);
const RobotsProfile& robots_profile_times();

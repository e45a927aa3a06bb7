// robots_internal.h -- what the robots files share: the run-long state, the
// verbose log and small geometry helpers.
#pragma once

#include "robots/robots.h"

#include <chrono>

// The robots' program-wide state: the database of the loaded track and
// skill, the line id counter and the profile.
struct RobotsState {
  LineDatabase db;
  int last_line_id = 0;
  bool profiling = false;
  RobotsProfile profile;
};
RobotsState& robots_state();

// True when the log takes the verbose lines ("--debug").
bool robots_verbose();

inline float clampf(float v, float lo, float hi) { return clamp_finite(v, lo, hi); }

inline Vec3 sample_position(const LineSample& s) { return {s.x, s.y, s.z}; }

// Seconds on a steady clock, for the profile.
inline double robots_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What a robot reads of a chassis, from the physics world's doubles.
struct ChassisView {
  Vec3 position;  // ft
  Vec3 velocity;  // ft/s
  float rot[3][3] = {};  // by rows: column k is the body's k-th axis in the world

  Vec3 axis(int k) const { return {rot[0][k], rot[1][k], rot[2][k]}; }
  Vec3 forward() const { return -axis(2); }
  // A world direction in the chassis frame.
  Vec3 to_body(Vec3 w) const {
    return {rot[0][0] * w.x + rot[1][0] * w.y + rot[2][0] * w.z, rot[0][1] * w.x + rot[1][1] * w.y + rot[2][1] * w.z,
            rot[0][2] * w.x + rot[1][2] * w.y + rot[2][2] * w.z};
  }
};
ChassisView chassis_view(const Rider* r);
// The position (ft) and velocity (ft/s) of one of the rider's bodies.
void body_point(const Rider* r, int body, Vec3* position, Vec3* velocity);

// The recovery riding of a robot that lost its line (ride_path's sibling).
void recover(Rider* r);

// The slot of database segment seg holding line id, or null.
LineSlot* find_line(int seg, int id);
// One more failure for the line id of race segment s (none when 0).
void charge_failure(int race_segment, int id);

// rider_frame.cpp -- the rider frame record: a rider's state quantised into
// 39 bytes (26 in the older version 4), posed back from them, and the
// record between two.
#include "demo/demo.h"

#include <algorithm>
#include <cmath>

#include "physics/control.h"
#include "physics/physics.h"
#include "race/race.h"
#include "track/terrain.h"

namespace {

constexpr double M3 = 16777215;  // 3-byte fractions
constexpr double M2 = 65535;     // 2-byte fractions
constexpr double M1 = 255;       // 1-byte fractions
constexpr double RPM_PER_RAD_S = 9.549296585513721;
constexpr double MAX_RPM = 32768;
constexpr double TORSO_REACH = 16;  // ft, each axis of the torso's offset from the chassis

// Byte offsets of version 5; version 4 shares 0..19 and carries its
// posture byte at 20, then the wheels, drive and engine from 21.
enum : int {
  AT_X = 0, AT_Y = 3, AT_Z = 6, AT_QUAT = 9, AT_STEER = 17, AT_SWING = 18, AT_FORK = 19,
  AT_TORSO = 20, AT_TORSO_QUAT = 26, AT_FRONT_WHEEL = 34, AT_REAR_WHEEL = 35, AT_DRIVE = 36, AT_RPM = 37,
  V4_POSTURE = 20, V4_FRONT_WHEEL = 21, V4_REAR_WHEEL = 22, V4_DRIVE = 23, V4_RPM = 24,
};

constexpr int DRIVE_OFF_BIKE = 7;
constexpr int DRIVE_FOOT = 8;

// The terrain positions are measured on: its side and its base height.
struct Space {
  double side;  // ft
  double base;  // ft
};
Space space() {
  const Terrain& t = terrain_record();
  return {t.extent, t.base_height};
}

// The stored integer of a value in [lo, hi]: the value as a float, clamped
// (NaN to lo), scaled to m and floored.
uint32_t to_fraction(double value, double lo, double hi, double m) {
  if (!(hi > lo)) return 0;
  double v = (double)(float)value;
  if (!(v >= lo)) v = lo;
  if (v > hi) v = hi;
  double f = std::floor((v - lo) / (hi - lo) * m);
  return (uint32_t)std::min(f, m);
}
double from_fraction(uint32_t stored, double lo, double hi, double m) { return stored / m * (hi - lo) + lo; }

uint32_t read_le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = v << 8 | p[i];
  return v;
}
void write_le(uint8_t* p, int n, uint32_t v) {
  for (int i = 0; i < n; i++) p[i] = (uint8_t)(v >> (8 * i));
}

void put_quat(uint8_t* p, const double q[4]) {
  for (int i = 0; i < 4; i++) write_le(p + 2 * i, 2, to_fraction(q[i], -1, 1, M2));
}
// stored / 65535 * 2 - 1 per component, not renormalised.
void get_quat(const uint8_t* p, double q[4]) {
  for (int i = 0; i < 4; i++) q[i] = read_le(p + 2 * i, 2) / M2 * 2 - 1;
}

int clamp_int(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

uint8_t drive_byte(const Rider* r) {
  if (r->crash_timer >= 1) {
    int c = std::min(r->crash_timer, 1 << 20);
    return (uint8_t)(DRIVE_OFF_BIKE | std::min((c * 15 - 15) / 127, 15) << 4);
  }
  int gear = clamp_int(r->gear, 0, 6);
  double t = std::floor((double)r->throttle * 15);
  int throttle = t >= 0 ? (int)std::min(t, 15.0) : 0;  // NaN too
  return (uint8_t)(gear | (r->foot_out > 0 ? DRIVE_FOOT : 0) | throttle << 4);
}

void raise_foot(Rider* r) { r->foot_out = std::min(r->foot_out + (float)(8 * SIM_STEP), 1.0f); }

void apply_drive(Rider* r, uint8_t drive) {
  int low = drive & 7, high = drive >> 4;
  if (low == DRIVE_OFF_BIKE) {
    // Thrown off: the mount lets go and the feet start from the pegs.
    if (r->crash_timer == 0) crash_rider(r);
    r->throttle = 0;
    r->crash_timer = high * 127 / 15 + 1;
    raise_foot(r);
    return;
  }
  if (r->crash_timer > 0 || !rider_mounted(r)) attach_rider_mount(r);
  r->crash_timer = 0;
  int gear = std::min(low, 5);
  while (gear > 0 && !(r->spec.gear_ratio[gear] > 0)) gear--;
  r->gear = gear;
  r->throttle = high / 15.0f;
  if (drive & DRIVE_FOOT) raise_foot(r);
}

}  // namespace

int frame_record_bytes(int version) { return version == 4 ? FRAME_RECORD_V4_BYTES : FRAME_RECORD_BYTES; }

void encode_rider_frame(const Rider* r, uint8_t out[FRAME_RECORD_BYTES]) {
  Space s = space();
  RiderPose pose;
  rider_pose(r, &pose);
  const double* c = pose.chassis_position;
  write_le(out + AT_X, 3, to_fraction(c[0], 0, s.side, M3));
  write_le(out + AT_Y, 3, to_fraction(c[1], s.base, s.base + s.side, M3));
  write_le(out + AT_Z, 3, to_fraction(c[2], 0, s.side, M3));
  put_quat(out + AT_QUAT, pose.chassis_orientation);
  out[AT_STEER] = (uint8_t)to_fraction(pose.steering, -PI / 4, PI / 4, M1);
  out[AT_SWING] = (uint8_t)to_fraction(pose.swing_arm, -(double)r->spec.swing_arm.travel, 0, M1);
  out[AT_FORK] = (uint8_t)to_fraction(pose.fork, -(double)r->spec.fork.travel, 0, M1);
  for (int i = 0; i < 3; i++)
    write_le(out + AT_TORSO + 2 * i, 2, to_fraction(pose.torso_position[i] - c[i], -TORSO_REACH, TORSO_REACH, M2));
  put_quat(out + AT_TORSO_QUAT, pose.torso_orientation);
  out[AT_FRONT_WHEEL] = (uint8_t)to_fraction(pose.front_wheel, -PI, PI, M1);
  out[AT_REAR_WHEEL] = (uint8_t)to_fraction(pose.rear_wheel, -PI, PI, M1);
  out[AT_DRIVE] = drive_byte(r);
  write_le(out + AT_RPM, 2, to_fraction(r->engine_speed * RPM_PER_RAD_S, 0, MAX_RPM, M2));
}

void frame_chassis_position(const uint8_t* record, double out[3]) {
  Space s = space();
  out[0] = from_fraction(read_le(record + AT_X, 3), 0, s.side, M3);
  out[1] = from_fraction(read_le(record + AT_Y, 3), s.base, s.base + s.side, M3);
  out[2] = from_fraction(read_le(record + AT_Z, 3), 0, s.side, M3);
}

void apply_rider_frame(Rider* r, const uint8_t* record, int version, int b) {
  if (!r || (version != 4 && version != 5)) return;
  bool v4 = version == 4;
  // The bodies' places before the move give the velocities; before the
  // clock runs there is no move to speak of.
  bool running = race_state().race_tick > 0;
  BodyState before[BODY_COUNT];
  if (running)
    for (int i = 0; i < BODY_COUNT; i++) {
      rider_body_state(r, i, &before[i]);
      r->noted_positions[i] = {(float)before[i].position[0], (float)before[i].position[1],
                               (float)before[i].position[2]};
    }

  RiderPose pose;
  frame_chassis_position(record, pose.chassis_position);
  get_quat(record + AT_QUAT, pose.chassis_orientation);
  pose.steering = from_fraction(record[AT_STEER], -PI / 4, PI / 4, M1);
  pose.swing_arm = from_fraction(record[AT_SWING], -(double)r->spec.swing_arm.travel, 0, M1);
  pose.fork = from_fraction(record[AT_FORK], -(double)r->spec.fork.travel, 0, M1);
  if (v4) {
    pose.torso_on_posture_line = true;
    pose.posture = record[V4_POSTURE] / M1;
  } else {
    for (int i = 0; i < 3; i++)
      pose.torso_position[i] =
          pose.chassis_position[i] + from_fraction(read_le(record + AT_TORSO + 2 * i, 2), -TORSO_REACH, TORSO_REACH, M2);
    get_quat(record + AT_TORSO_QUAT, pose.torso_orientation);
  }
  pose.front_wheel = from_fraction(record[v4 ? V4_FRONT_WHEEL : AT_FRONT_WHEEL], -PI, PI, M1);
  pose.rear_wheel = from_fraction(record[v4 ? V4_REAR_WHEEL : AT_REAR_WHEEL], -PI, PI, M1);
  pose_rider(r, pose);

  apply_drive(r, record[v4 ? V4_DRIVE : AT_DRIVE]);
  double rpm = from_fraction(read_le(record + (v4 ? V4_RPM : AT_RPM), 2), 0, MAX_RPM, M2);
  r->engine_speed = (float)(rpm * PI / 30);

  if (b > 0 && running) {
    rider_velocities_from_motion(r, before, b * SIM_STEP);
    note_rider_positions(r);
  }
  // The feet follow as a local rider's do, so a foot put out comes back in.
  limbs_step(r);
}

// ---------------------------------------------------------------- interpolation

namespace {

// A fraction field worked on its stored integers, so that the ends give
// the stored values back exactly.
uint32_t between(uint32_t a, uint32_t b, double f, double m) {
  double v = a + f * ((double)b - (double)a);
  v = std::max(0.0, std::min(v, m));
  return (uint32_t)std::floor(v);
}

void between_field(uint8_t* out, const uint8_t* a, const uint8_t* b, int at, int n, double f, double m) {
  write_le(out + at, n, between(read_le(a + at, n), read_le(b + at, n), f, m));
}

void between_quat(uint8_t* out, const uint8_t* a, const uint8_t* b, int at, double f) {
  // The ends are the records themselves: renormalising would move them.
  if (f <= 0 || f >= 1) {
    for (int i = 0; i < 8; i++) out[at + i] = (f <= 0 ? a : b)[at + i];
    return;
  }
  double qa[4], qb[4], q[4];
  get_quat(a + at, qa);
  get_quat(b + at, qb);
  double dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
  double sign = dot < 0 ? -1 : 1;  // the same turn, the shorter way
  double len = 0;
  for (int i = 0; i < 4; i++) {
    q[i] = qa[i] + f * (sign * qb[i] - qa[i]);
    len += q[i] * q[i];
  }
  len = std::sqrt(len);
  for (int i = 0; i < 4; i++) q[i] = len > 0 ? q[i] / len : (i == 0);
  put_quat(out + at, q);
}

// Wheel angles as 0..255 of a turn: the shorter way across the wrap.
uint8_t between_angle(uint8_t a_stored, uint8_t n_stored, double f) {
  double a = a_stored, n = n_stored;
  if (n < a - 0.125 * M1)
    a -= M1;
  else if (n > a + 0.875 * M1)
    n -= M1;
  double v = a + f * (n - a);
  if (v < 0) v += M1;
  v = std::max(0.0, std::min(v, M1));
  return (uint8_t)std::floor(v);
}

uint8_t between_drive(uint8_t older, uint8_t newer, double f) {
  if (f >= 1) return newer;
  // The throttle (or crash time) and the foot are the older record's; only
  // the gear is interpolated, and only while both records are on the bike:
  // the off-bike mark 7 and the foot bit are no gears to blend.
  int og = older & 7, ng = newer & 7;
  int gear = og;
  if (og != DRIVE_OFF_BIKE && ng != DRIVE_OFF_BIKE) gear = (int)(og + f * (ng - og));
  return (uint8_t)((older & 0xF8) | gear);
}

}  // namespace

void interpolate_rider_frame(uint8_t out[FRAME_RECORD_BYTES], const uint8_t older[FRAME_RECORD_BYTES],
                             const uint8_t newer[FRAME_RECORD_BYTES], float fraction) {
  double f = std::isfinite(fraction) ? std::max(0.0, std::min((double)fraction, 1.0)) : 0;
  for (int at : {AT_X, AT_Y, AT_Z}) between_field(out, older, newer, at, 3, f, M3);
  between_quat(out, older, newer, AT_QUAT, f);
  for (int at : {AT_STEER, AT_SWING, AT_FORK}) between_field(out, older, newer, at, 1, f, M1);
  for (int i = 0; i < 3; i++) between_field(out, older, newer, AT_TORSO + 2 * i, 2, f, M2);
  between_quat(out, older, newer, AT_TORSO_QUAT, f);
  out[AT_FRONT_WHEEL] = between_angle(older[AT_FRONT_WHEEL], newer[AT_FRONT_WHEEL], f);
  out[AT_REAR_WHEEL] = between_angle(older[AT_REAR_WHEEL], newer[AT_REAR_WHEEL], f);
  out[AT_DRIVE] = between_drive(older[AT_DRIVE], newer[AT_DRIVE], f);
  between_field(out, older, newer, AT_RPM, 2, f, M2);
}

// cameras.cpp -- the chase and free cameras of the main loop, the ground
// height they keep above, and their controls in the simulation step.
#include "app/app.h"

#include <algorithm>
#include <cmath>

#include "physics/physics.h"
#include "physics/rider.h"
#include "track/terrain.h"

namespace {

// Brings an angle into -pi..pi by adding or taking away whole turns, so 4 rad becomes 4 - 2pi,
// about -2.28. A NaN or infinite angle gives 0, because subtracting 2pi from infinity never ends
// the loop.
float wrap_angle(float a) {
  if (!std::isfinite(a)) return 0;
  while (a > PI_F) a -= 2 * PI_F;
  while (a < -PI_F) a += 2 * PI_F;
  return a;
}

// Moves rate toward target by at most one step's change.
float rate_toward(float rate, float target) {
  // The rate moves by at most PI_F * SIM_STEP per call. That is the header's limit of pi rad/s² on
  // how fast a turn rate may change.
  float most = PI_F * (float)SIM_STEP;
  return rate + std::clamp(target - rate, -most, most);
}

Vec3 to_vec3(const double v[3]) { return {(float)v[0], (float)v[1], (float)v[2]}; }

}  // namespace

// Grid point (i, j) stands at (i * cell, j * cell), and its height is at heights[j * samples + i].
// Points within r = 10 ft weigh 1. Beyond that the weight falls linearly to 0 at r + cell. With a
// 4 ft cell, a point 12 ft away weighs (14 - 12) / 4 = 0.5.
float camera_ground_height(const Terrain& t, float x, float z) {
  // Writing !(cell > 0) also turns away a NaN cell size.
  if (t.samples <= 0 || !t.heights || !(t.cell > 0)) return 0;
  constexpr float r = 10;  // ft
  float cell = t.cell;
  // Positions far outside the field would make the loops endless: the
  // weights there are taken from the nearest stretch of the field.
  float lo = -2 * (r + cell), hi = t.extent + 2 * (r + cell);
  x = clamp_finite(x, lo, hi);
  z = clamp_finite(z, lo, hi);
  // The index box spans the grid from x - r to x + r (and the same for z), rounded outward to
  // whole cells.
  int i0 = (int)std::floor((x - r) / cell), i1 = (int)std::ceil((x + r) / cell);
  int j0 = (int)std::floor((z - r) / cell), j1 = (int)std::ceil((z + r) / cell);
  double sum = 0, weights = 0;
  int last = t.samples - 1;
  for (int j = j0; j <= j1; j++)
    for (int i = i0; i <= i1; i++) {
      float dx = (float)i * cell - x, dz = (float)j * cell - z;
      float e = dx * dx + dz * dz;
      float w;
      if (e < r * r)
        w = 1;
      else if (e < (r + cell) * (r + cell))
        w = (r + cell - std::sqrt(e)) / cell;
      else
        continue;
      // Indices off the field read the nearest edge sample, so the border heights carry on
      // outward.
      int ci = std::clamp(i, 0, last), cj = std::clamp(j, 0, last);
      sum += w * t.heights[(size_t)cj * t.samples + ci];
      weights += w;
    }
  // When no grid point got any weight, the box's lower corner is used, clamped onto the field.
  if (weights <= 0) {
    int ci = std::clamp(i0, 0, last), cj = std::clamp(j0, 0, last);
    return t.heights[(size_t)cj * t.samples + ci];
  }
  return (float)(sum / weights);
}

// Back points from the target to the eye. Then right = world up x back and up = back x right. For
// an eye at (0, 0, 10) looking at the origin this gives right = +x and up = +y.
Mat3 camera_look_at(Vec3 eye, Vec3 target) {
  Vec3 back = vec3_normalize(eye - target);
  if (vec3_dot(back, back) == 0) back = {0, 0, 1};
  Vec3 right = vec3_cross({0, 1, 0}, back);
  if (vec3_dot(right, right) < 1e-12f) right = {1, 0, 0};  // straight up or down
  right = vec3_normalize(right);
  Vec3 up = vec3_cross(back, right);
  Mat3 m;
  Vec3 cols[3] = {right, up, back};
  // The axes are stored as columns, so m.m[r][k] is component r of axis k.
  for (int k = 0; k < 3; k++) {
    m.m[0][k] = cols[k].x;
    m.m[1][k] = cols[k].y;
    m.m[2][k] = cols[k].z;
  }
  return m;
}

// Only the horizontal parts are used, and the result is not normalized. From 30 ft/s (speed² 900)
// the camera follows the travel. Between 10 and 30 ft/s the weight is s = (speed - 10) * 0.05, so
// at 20 ft/s it sits halfway between forward and travel.
Vec3 chase_direction(Vec3 forward, Vec3 velocity, bool rigid) {
  Vec3 f{forward.x, 0, forward.z};
  Vec3 v{velocity.x, 0, velocity.z};
  if (rigid) return f;
  float speed2 = vec3_dot(v, v);
  if (speed2 >= 900) return v;
  float s = std::clamp((std::sqrt(speed2) - 10) * 0.05f, 0.0f, 1.0f);
  return f + (v - f) * s;
}

CameraView chase_camera(const Terrain& t, const Rider* r, bool own, const ChaseCamera& c, Vec3 centre_offset,
                        bool rigid) {
  BodyState b;
  rider_body_state(r, BODY_CHASSIS, &b);
  // The centre offset is given in the chassis frame. Here it is turned into world axes by the
  // chassis rotation.
  Vec3 offset{(float)(b.rotation[0][0] * centre_offset.x + b.rotation[0][1] * centre_offset.y +
                      b.rotation[0][2] * centre_offset.z),
              (float)(b.rotation[1][0] * centre_offset.x + b.rotation[1][1] * centre_offset.y +
                      b.rotation[1][2] * centre_offset.z),
              (float)(b.rotation[2][0] * centre_offset.x + b.rotation[2][1] * centre_offset.y +
                      b.rotation[2][2] * centre_offset.z)};
  Vec3 p = to_vec3(b.position) + offset;
  CameraView view;
  Vec3 eye;
  if (own) {
    // Forward is the negated third column of the rotation, which is the chassis' -z axis in world
    // space.
    Vec3 forward{-(float)b.rotation[0][2], -(float)b.rotation[1][2], -(float)b.rotation[2][2]};
    Vec3 d = vec3_normalize(chase_direction(forward, to_vec3(b.linear), rigid));
    if (vec3_dot(d, d) == 0) d = {0, 0, -1};  // a bike pointing straight up, standing still
    eye = p - d * 10;
    eye.y = std::max(camera_ground_height(t, eye.x, eye.z) + 5, p.y + 5);
  } else {
    // An orbit angle of 0 puts the eye on the +z side of the rider.
    eye = p + Vec3{std::sin(c.orbit_angle), 0, std::cos(c.orbit_angle)} * c.orbit_distance;
    eye.y = std::max(camera_ground_height(t, eye.x, eye.z) + 5, p.y + c.orbit_height);
  }
  view.position = eye;
  view.orientation = camera_look_at(eye, p);
  // In both cases the listener moves with the chassis.
  view.listener_velocity = to_vec3(b.linear);
  return view;
}

// At full steer the orbit turns pi/512 rad per step. Throttle past half draws the camera in by
// 1/64 ft a step, down to 0.25 ft. Front brake moves it out by the same amount with no limit.
// Shift changes the height at 1 ft/s per unit.
void chase_camera_step(ChaseCamera& c, const ControlChannels& ch) {
  c.orbit_angle = wrap_angle(c.orbit_angle + ch.value[CH_STEER] * PI_F / 512);
  if (ch.value[CH_THROTTLE] > 0.5f) c.orbit_distance = std::max(c.orbit_distance - 1.0f / 64, 0.25f);
  if (ch.value[CH_FRONT_BRAKE] > 0.5f) c.orbit_distance += 1.0f / 64;
  c.orbit_height += (float)SIM_STEP * ch.value[CH_SHIFT];
}

FollowTarget follow_target(const Rider* r) {
  BodyState b;
  rider_body_state(r, BODY_CHASSIS, &b);
  return {to_vec3(b.position), to_vec3(b.linear)};
}

// Without a target, full steer asks for 3pi/8 rad/s of yaw and full shift for pi/4 rad/s of pitch.
// While following, the target rate is a feed-forward term plus a correction. The feed-forward is
// the rider's bearing change over one step of its velocity. The correction is the yaw error
// clamped to ±pi/2, and the pitch error times pi/4. When paused, the rider is not treated as
// moving.
void free_camera_step(FreeCamera& c, const Terrain& t, const ControlChannels& ch, const FollowTarget* follow,
                      bool paused) {
  float dt = (float)SIM_STEP;
  float target_yaw_rate = ch.value[CH_STEER] * 3 * PI_F / 8;
  float target_pitch_rate = ch.value[CH_SHIFT] * PI_F / 4;
  if (ch.value[CH_SIT_DAB] > 0.125f && follow) {
    Vec3 d = follow->position - c.position;
    Vec3 later = d + follow->velocity * dt;
    float bearing = std::atan2(d.x, d.z), bearing_later = std::atan2(later.x, later.z);
    float elevation = std::atan2(d.y, std::hypot(d.x, d.z));
    float elevation_later = std::atan2(later.y, std::hypot(later.x, later.z));
    float ff_yaw = 0, ff_pitch = 0;
    if (!paused) {
      ff_yaw = std::clamp(wrap_angle(bearing_later - bearing) / dt, -2 * PI_F, 2 * PI_F);
      ff_pitch = std::clamp((elevation_later - elevation) / dt, -2 * PI_F, 2 * PI_F);
    }
    float yaw_error = wrap_angle(bearing - c.yaw);
    float pitch_error = elevation - c.pitch;
    // A feed-forward that would turn the camera away from the error is dropped.
    if (ff_yaw * yaw_error < 0) ff_yaw = 0;
    if (ff_pitch * pitch_error < 0) ff_pitch = 0;
    target_yaw_rate = ff_yaw + std::clamp(yaw_error, -PI_F / 2, PI_F / 2);
    target_pitch_rate = ff_pitch + pitch_error * PI_F / 4;
  }
  c.yaw_rate = rate_toward(c.yaw_rate, target_yaw_rate);
  c.pitch_rate = rate_toward(c.pitch_rate, target_pitch_rate);
  c.yaw = wrap_angle(c.yaw + c.yaw_rate * dt);
  c.pitch = std::clamp(c.pitch + c.pitch_rate * dt, -PI_F / 2, PI_F / 2);
  // Drag of 60 ft/s² always pulls the speed toward 0. While the throttle is held, the speed
  // therefore grows by 20 ft/s² (80 - 60). A speed within one step's drag snaps to 0.
  if (ch.value[CH_THROTTLE] > 0.5f) c.speed = std::min(c.speed + 80 * dt, 100.0f);
  if (ch.value[CH_FRONT_BRAKE] > 0.5f) c.speed = std::max(c.speed - 80 * dt, -100.0f);
  float slow = 60 * dt;
  c.speed = std::fabs(c.speed) <= slow ? 0 : c.speed - std::copysign(slow, c.speed);
  if (std::fabs(c.speed) > 0.0001f) {
    c.position += free_camera_forward(c) * (c.speed * dt);
    // The 2 ft ground clearance is only kept while the camera moves.
    c.position.y = std::max(c.position.y, camera_ground_height(t, c.position.x, c.position.z) + 2);
  }
}

Vec3 free_camera_forward(const FreeCamera& c) {
  return {std::sin(c.yaw) * std::cos(c.pitch), std::sin(c.pitch), std::cos(c.yaw) * std::cos(c.pitch)};
}

CameraView free_camera_view(const FreeCamera& c) {
  CameraView view;
  view.position = c.position;
  view.orientation = camera_look_at(c.position, c.position + free_camera_forward(c));
  return view;
}

// Yaw and pitch invert free_camera_forward, so the camera then looks at the target. A target along
// +x gives yaw = atan2(1, 0) = pi/2.
void free_camera_aim(FreeCamera& c, Vec3 position, Vec3 target) {
  c.position = position;
  Vec3 d = target - position;
  c.yaw = std::atan2(d.x, d.z);
  c.pitch = std::atan2(d.y, std::hypot(d.x, d.z));
  c.yaw_rate = c.pitch_rate = c.speed = 0;
}

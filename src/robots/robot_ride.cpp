// robot_ride.cpp -- riding the planned path: where on it the bike is, the
// aim point and the turning radius that reaches it, the lean that radius
// needs within what the ground's grip allows, slowing for traffic and for
// take-offs, the roll-rate law that turns the lean into steering, the speed
// controls, and the slow recovery and walking of a robot that lost its way.
#include "robots/robots_internal.h"

#include <cmath>

#include "physics/control.h"
#include "physics/physics.h"
#include "race/race.h"
#include "track/terrain.h"

namespace {

constexpr float STRAIGHT_RADIUS = 1000000;  // ft: the radius of a bike that does not turn
constexpr float SAMPLE_SECONDS = 0.25f;     // between line samples

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

const LineSample& point_at(const SampleList& path, int i) { return path[std::clamp(i, 0, path.count - 1)]; }

// The point at path position q: between point c and c + 1, c = q truncated.
Vec3 position_at(const SampleList& path, float q) {
  int c = (int)std::floor(q);
  Vec3 a = sample_position(point_at(path, c)), b = sample_position(point_at(path, c + 1));
  return a + (b - a) * (q - (float)c);
}

// The first index from n on, among the next 20, where the path flies (this
// point and the next both airborne); -1 when there is none.
int jump_ahead(const SampleList& path, int n) {
  for (int i = n; i < n + 20 && i < path.count; i++)
    if (point_at(path, i).speed < 0 && point_at(path, i + 1).speed < 0) return i;
  return -1;
}

Vec3 horizontal(Vec3 v) { return {v.x, 0, v.z}; }

Vec3 unit_or_zero(Vec3 v) {
  float len = vec3_length(v);
  return len > 0 && std::isfinite(len) ? v * (1 / len) : Vec3{};
}

// Whether p lies inside the rectangle (or on its edges).
bool inside(const Vec3 rect[4], Vec3 p) {
  int sign = 0;
  for (int k = 0; k < 4; k++) {
    Vec3 a = rect[k], b = rect[(k + 1) % 4];
    float cross = (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x);
    int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
    if (s == 0) continue;
    if (sign == 0) sign = s;
    if (s != sign) return false;
  }
  return true;
}

// Which side of line a-b point p lies on; a point on the line counts as
// the non-negative side.
bool non_negative_side(Vec3 a, Vec3 b, Vec3 p) { return (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x) >= 0; }

bool edges_cross(Vec3 a0, Vec3 a1, Vec3 b0, Vec3 b1) {
  return non_negative_side(a0, a1, b0) != non_negative_side(a0, a1, b1) &&
         non_negative_side(b0, b1, a0) != non_negative_side(b0, b1, a1);
}

// The rider in the way of the robot: its traffic rectangle meets the
// robot's, it is nearer than any other such, and it lies ahead along the
// two riders' mean direction.
const Rider* rider_in_the_way(const Rider* r, const ChassisView& c) {
  const RaceState& rs = race_state();
  Vec3 own[4];
  traffic_rectangle(c.position, c.velocity, own);
  float own_reach = 12 + vec3_length(c.velocity);
  Vec3 e = unit_or_zero(c.velocity);
  float best = 1000000;
  const Rider* found = nullptr;
  for (const Rider* o : rs.riders) {
    if (!o || o == r) continue;
    Vec3 p, v;
    body_point(o, BODY_CHASSIS, &p, &v);
    float dx = p.x - c.position.x, dz = p.z - c.position.z;
    float d2 = dx * dx + dz * dz;
    if (!(d2 < best)) continue;
    // Rectangles this far apart cannot meet.
    float reach = own_reach + vec3_length(v);
    if (!(d2 < reach * reach)) continue;
    Vec3 theirs[4];
    traffic_rectangle(p, v, theirs);
    if (!traffic_rectangles_cross(own, theirs)) continue;
    Vec3 mean = e + unit_or_zero(v);
    if (!((p.x - c.position.x) * mean.x + (p.y - c.position.y) * mean.y + (p.z - c.position.z) * mean.z > 0)) continue;
    best = d2;
    found = o;
  }
  return found;
}

// The tile under (x, z) and its first friction point.
float ground_friction(const Terrain& t, float x, float z) {
  if (!t.tile_map || t.tile_side <= 0 || !(t.cell2 > 0)) return 1;
  auto index = [&](float v) {
    float f = v / t.cell2;
    if (!(f >= 0)) return 0;  // NaN too
    return f >= (float)(t.tile_side - 1) ? t.tile_side - 1 : (int)f;
  };
  int tile = t.tile_map[index(z) * t.tile_side + index(x)];
  return t.surfaces[tile].friction_value[0];
}

}  // namespace

// ---------------------------------------------------------------- the body

ChassisView chassis_view(const Rider* r) {
  BodyState s;
  rider_body_state(r, BODY_CHASSIS, &s);
  ChassisView c;
  c.position = {(float)s.position[0], (float)s.position[1], (float)s.position[2]};
  c.velocity = {(float)s.linear[0], (float)s.linear[1], (float)s.linear[2]};
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) c.rot[i][k] = (float)s.rotation[i][k];
  return c;
}

void body_point(const Rider* r, int body, Vec3* position, Vec3* velocity) {
  BodyState s;
  rider_body_state(r, body, &s);
  *position = {(float)s.position[0], (float)s.position[1], (float)s.position[2]};
  *velocity = {(float)s.linear[0], (float)s.linear[1], (float)s.linear[2]};
}

// ---------------------------------------------------------------- geometry

float path_position(const Rider* r) {
  const SampleList& path = r->path;
  if (r->path_index <= 0 || path.count == 0) return 0;
  ChassisView c = chassis_view(r);
  // Along the heading over the ground: a bike pitched up a face or nosing
  // down a landing would otherwise see the points just ahead as behind it.
  Vec3 f = unit_or_zero(horizontal(c.forward()));
  auto value = [&](int j) { return vec3_dot(horizontal(sample_position(path[j]) - c.position), f); };
  int j = std::min(r->path_index, path.count) - 1;
  float d = value(j), d_next = 0;
  bool has_next = false;
  while (d >= 0 && j > 0) {
    d_next = d;
    has_next = true;
    d = value(--j);
  }
  float base = d < 0 ? (float)(j + 1) : 0.0f;
  if (has_next && d_next > 0) return base + clampf(-d / (d_next - d), 0, 1);
  return base;
}

HeadingFrame heading_frame(Vec3 velocity) {
  float len = vec3_length(velocity);
  if (!(len > 0) || !std::isfinite(len)) return {{1, 0, 0}, {0, 0, 1}};
  Vec3 e = velocity * (1 / len);
  return {{-e.z, 0, e.x}, -e};
}

float turn_radius_to(const Rider* r, Vec3 aim, float current_radius, const HeadingFrame& frame) {
  Vec3 d = aim - chassis_view(r).position;
  double ahead = -vec3_dot(d, frame.b), side = vec3_dot(d, frame.a);
  if (!(ahead > 0)) return side < 0 ? -10.0f : 10.0f;
  // The current turning circle: centre (Rc, 0) in the (side, ahead) plane.
  double rc = std::isfinite(current_radius) ? current_radius : STRAIGHT_RADIUS;
  double ux = side - rc, uz = ahead;
  double len = std::sqrt(ux * ux + uz * uz);
  double qx = 0, qz = 0;  // with the aim at the centre, the bike's own point
  if (len > 0) {
    qx = rc + std::fabs(rc) * ux / len;
    qz = std::fabs(rc) * uz / len;
  }
  // Twice the aim's deviation from the circle the bike is on.
  double tx = side + 2 * (side - qx), tz = ahead + 2 * (ahead - qz);
  if (std::fabs(tx) < 1e-6) tx = tx < 0 ? -1e-6 : 1e-6;
  return (float)((tx * tx + tz * tz) / (2 * tx));
}

// ---------------------------------------------------------------- traffic

void traffic_rectangle(Vec3 p, Vec3 v, Vec3 out[4]) {
  HeadingFrame f = heading_frame(v);
  float s = vec3_length(v);
  if (!std::isfinite(s)) s = 0;
  Vec3 centre{p.x, 0, p.z};
  Vec3 a = horizontal(f.a), b = horizontal(f.b);
  out[0] = centre - a * 2 - b * (4 + s);
  out[1] = centre - a * 2 + b * 4;
  out[2] = centre + a * 2 + b * 4;
  out[3] = centre + a * 2 - b * (4 + s);
}

bool traffic_rectangles_cross(const Vec3 a[4], const Vec3 b[4]) {
  // Edges in the same place (left with left, rear with rear, ...), or one
  // rectangle reaching into the other: a rider straight ahead on the same
  // heading has only parallel edges to meet.
  for (int k = 0; k < 4; k++)
    if (edges_cross(a[k], a[(k + 1) % 4], b[k], b[(k + 1) % 4])) return true;
  for (int k = 0; k < 4; k++)
    if (inside(b, a[k]) || inside(a, b[k])) return true;
  return false;
}

float traffic_speed(Rider* r, float current_radius, const HeadingFrame& frame, float speed, float target,
                    const Rider* other) {
  const RaceState& rs = race_state();
  // How hard robots race each other: not at all in the first 3 s after the
  // drop, fully from 5 s to 20 s, then fading to 0.2 at 100 s.
  float t = std::min((float)((rs.race_tick - rs.start_tick) * SIM_STEP), 100.0f);
  float w = clampf((t - 3) * 0.5f, 0, 1) * clampf((120 - t) / 100, 0, 1);
  ChassisView c = chassis_view(r);
  Vec3 op, ov;
  body_point(other, BODY_CHASSIS, &op, &ov);
  float d = vec3_length(op - c.position);
  float rc = std::isfinite(current_radius) ? current_radius : STRAIGHT_RADIUS;
  Vec3 centre = c.position + frame.a * rc;
  Vec3 radial = unit_or_zero(op - centre);
  Vec3 across = ov - radial * vec3_dot(ov, radial);
  float their_speed = vec3_dot(across, frame.b) < 0 ? vec3_length(across) : 0;
  float margin = 8 * w + 12;
  if (d < margin) return std::min(target, (1 - 0.25f * w) * their_speed);
  if (their_speed < target) {
    float a = (speed - their_speed) / 5;  // s to come down to their speed at 5 ft/s^2
    float overrun = (speed * a - 2.5f * a * a) - (their_speed * a + d);
    if (overrun > -margin) {
      float x = clampf((overrun + margin) / 3, 0, 1);
      target += (their_speed - target) * x;
      // Slowed by traffic, the line is neither credited nor charged.
      for (int& id : r->picked_ids) id = 0;
    }
  }
  return target;
}

// ---------------------------------------------------------------- speed

void speed_controls(Rider* r, float speed, float target) {
  if (r->wheels[WHEEL_REAR].depth > 0) {
    if (speed < target - 1) {
      set_throttle(r, 1);
      set_front_brake(r, 0);
      set_rear_brake(r, 0);
    } else if (speed < target) {
      set_throttle(r, 1 - (speed - (target - 1)));
      set_front_brake(r, 0);
      set_rear_brake(r, 0);
    } else {
      set_throttle(r, 0);
      set_front_brake(r, clampf(speed - target, 0, 1));
      set_rear_brake(r, clampf(speed - target, 0, 1));
    }
    // In first gear the clutch comes in over the last 1000 rpm below the
    // speed automatic shifting goes down at.
    set_clutch(r, r->gear > 0 ? 1 : clampf((engine_rpm(r) - (r->spec.shift_down_rpm - 1000)) / 1000, 0, 1));
    return;
  }
  // In the air: throttle to lift a falling nose, the rear brake to drop a
  // rising one.
  ChassisView c = chassis_view(r);
  BodyState chassis;
  rider_body_state(r, BODY_CHASSIS, &chassis);
  Vec3 spin{(float)chassis.angular[0], (float)chassis.angular[1], (float)chassis.angular[2]};
  float w = c.to_body(spin).x;
  Vec3 pf, pr, v;
  body_point(r, BODY_FRONT_WHEEL, &pf, &v);
  body_point(r, BODY_REAR_WHEEL, &pr, &v);
  set_front_brake(r, 0);
  set_rear_brake(r, 0);
  if ((pr.y > pf.y && w < 0) || w < -PI_F / 4) {
    set_throttle(r, 1);
    set_clutch(r, 0.125f);
  } else {
    set_throttle(r, 0);
    if (pf.y > pr.y + 1 && w >= -PI_F / 8) {
      set_clutch(r, 0);
      set_rear_brake(r, 1);
    } else {
      set_clutch(r, 0.125f);
    }
  }
}

// ---------------------------------------------------------------- riding the path

void ride_path(Rider* r) {
  const RaceState& rs = race_state();
  const SampleList& path = r->path;
  if ((rs.race_tick - r->path_index_tick) * SIM_STEP > 3) {
    r->recovery_count = 3;
    return;
  }
  set_dab(r, 0);
  ChassisView c = chassis_view(r);
  float v = finite_or(vec3_length(c.velocity), 0);
  float lean = finite_or(rider_lean_angle(r), 0);
  float roll = finite_or(rider_roll_rate(r), 0);
  float f = path_position(r);
  int n = (int)f;

  float target = std::fabs(point_at(path, n).speed) +
                 (std::fabs(point_at(path, n + 1).speed) - std::fabs(point_at(path, n).speed)) * (f - (float)n);

  int x = jump_ahead(path, n);
  float to_jump = 1000000;
  if (x >= 0)
    to_jump = vec3_length(sample_position(point_at(path, n)) - c.position) / std::max(v, 0.01f) +
              (float)(x - n) * SAMPLE_SECONDS;

  HeadingFrame frame = heading_frame(c.velocity);

  // The load on the tyres and the turn the bike is in now.
  float load = 0;
  for (const WheelState& w : r->wheels)
    if (w.depth > 0) load += finite_or((float)w.contact_feedback.f1[1], 0);
  float k = std::max(load / (GRAVITY * r->total_mass) - 1, 1.0f);
  float max_roll = PI_F / k;
  float tan_lean = std::tan(lean);
  float current_radius = STRAIGHT_RADIUS;
  if (v > 0 && std::fabs(tan_lean) > 1e-9f)
    current_radius = std::clamp(-v * v / (GRAVITY * k * tan_lean), -STRAIGHT_RADIUS, STRAIGHT_RADIUS);

  if (const Rider* other = rider_in_the_way(r, c)) target = traffic_speed(r, current_radius, frame, v, target, other);

  // The aim point.
  Vec3 aim;
  float gain = 4;
  if (r->race.gate_count < 1) {
    aim = position_at(path, f + 4);
  } else {
    int straight = 0;
    for (int i = n + 1; i <= n + 6 && i < path.count; i++) {
      Vec3 d = horizontal(sample_position(path[i]) - c.position);
      float along = vec3_dot(d, frame.b), side = vec3_dot(d, frame.a);
      if (!(along < 0 && -along >= 8 * std::fabs(side))) break;
      straight++;
    }
    float g = clampf((20 - (float)straight) / 17, 0, 1);
    gain = 4 * g;
    max_roll *= g;
    if (to_jump < 2) {
      // Close to a take-off the robot lines up with the jump. The jump's
      // direction is laid from the robot's place on its line, not from the
      // bike: through a row of whoops, where a take-off is always near, an
      // aim laid from the bike never steers back and the bike drifts off
      // its line a little more with every jump.
      float z = clampf(2 * (2 - to_jump), 0, 1);
      Vec3 base = sample_position(point_at(path, n + 3));
      Vec3 along = sample_position(point_at(path, x + 3)) - sample_position(point_at(path, x));
      aim = base + (position_at(path, f) + along - base) * z;
    } else {
      aim = position_at(path, f + (straight >= 5 && std::fabs(lean) < PI_F / 8 ? 3.0f : 2.0f));
    }
  }

  float radius = turn_radius_to(r, aim, current_radius, frame);
  float wanted = std::atan2(-v * v / radius, GRAVITY * k);

  // The grip: the wanted lean stays within what the ground under the next
  // points and the front wheel allows about the ground's perpendicular.
  const Terrain& terrain = terrain_record();
  float before = wanted;
  auto limit = [&](float px, float pz) {
    if (!terrain.heights || !std::isfinite(px) || !std::isfinite(pz)) return;
    Vec3 normal = c.to_body(terrain_normal(terrain, px, pz));
    float slope = std::atan2(normal.x, normal.y);
    float mu = ground_friction(terrain, px, pz);
    float m = std::clamp(std::atan(finite_or(mu, 0)), 0.0f, 1.1780972f);
    float lo = lean - slope - m, hi = lean - slope + m;
    if (std::isfinite(lo) && std::isfinite(hi)) wanted = std::clamp(wanted, lo, hi);
  };
  for (int i = n + 4; i >= n; i--) limit(point_at(path, i).x, point_at(path, i).z);
  Vec3 front_position, front_velocity;
  body_point(r, BODY_FRONT_WHEEL, &front_position, &front_velocity);
  limit(front_position.x + 0.25f * front_velocity.x, front_position.z + 0.25f * front_velocity.z);
  if (wanted != before) {
    target = std::min(target, std::sqrt(GRAVITY * k * std::fabs(radius) * std::tan(std::fabs(wanted))));
    r->grip_limit_tick = rs.race_tick;
  }

  // A sliding front tyre takes the throttle away.
  float slide = finite_or(vec3_length(r->wheels[WHEEL_FRONT].contact_velocity), 0);
  float throttle_share = clampf((16 - slide) / 16, 0, 1);

  if (v < 7.5f) {
    wanted = 0;
    throttle_share = 1;
  } else if (v < 10) {
    float h = clampf((v - 7.5f) * 0.4f, 0, 1);
    wanted *= h;
    throttle_share = 1 - (1 - throttle_share) * h;
  }

  if (to_jump < 3) {
    // Into a take-off: no braking, no slowing, nearly upright.
    float j = clampf((3 - to_jump) * 0.5f, 0, 1);
    throttle_share += (1 - throttle_share) * j;
    target += (std::max(v, std::fabs(point_at(path, n).speed) + 2) - target) * j;
    float most = PI_F / 2 - j * 1.3744469f;
    wanted = std::clamp(wanted, -most, most);
    max_roll += (PI_F / 8 - max_roll) * clampf((3 - to_jump) / 3, 0, 1);
  }

  // The roll-rate law: roll toward the wanted lean, twice as fast back
  // toward upright.
  float want_roll = (wanted - lean) * gain;
  if ((lean >= 0 && want_roll < 0) || (lean < 0 && want_roll >= 0)) max_roll *= 2;
  want_roll = std::clamp(want_roll, -max_roll, max_roll);
  float e = clampf(want_roll - roll, -0.125f, 0.125f);
  float lean_steer = (roll - (want_roll - e)) * 4;

  // A gripping front tyre steers by the lean law; a sliding one follows
  // its own direction of travel. Just after the front wheel comes down
  // (while the landing damping fades) the roll rate is the landing's jolt,
  // not a lean the bike is making: read as one, it slammed the bars to full
  // lock on every touchdown in a row of whoops, and the bike went down.
  float bars = steering_controller(r, front_wheel_heading(r));
  float steer = bars;
  if (r->wheels[WHEEL_FRONT].depth > 0) {
    float landed = clampf(2 - r->landing_factor, 0, 1);
    steer = bars + (lean_steer - bars) * clampf((4 - slide) / 4, 0, 1) * landed;
  }
  set_steer(r, finite_or(steer, 0));

  speed_controls(r, v, finite_or(target, 0));

  // Standing on the rear wheel the bike cannot steer, and it falls over
  // the way it leans: no throttle until the front wheel is down again.
  if (r->wheels[WHEEL_FRONT].depth <= 0 && r->wheels[WHEEL_REAR].depth > 0) throttle_share = 0;
  float t = throttle_share * r->throttle;
  float shaped;
  if (rs.race_tick - r->grip_limit_tick < seconds_to_ticks(0.125))
    shaped = clampf(t, 0, r->throttle_memory + 1.0f / 32);  // rising slowly after a grip cut
  else
    shaped = std::min(std::max(t, r->throttle_memory - 1.0f / 32), 1.0f);  // falling slowly
  shaped = clampf(shaped, 0, 1);
  r->throttle_memory = shaped;
  set_throttle(r, shaped);
}

// ---------------------------------------------------------------- recovery

void recover(Rider* r) {
  const RaceState& rs = race_state();
  SampleList& path = r->path;
  if ((rs.race_tick - r->path_index_tick) * SIM_STEP > 40) {
    // Long lost: aim somewhere else along the path and start counting again.
    r->recovery_count = 3;
    r->path_index = rs.race_tick % path.count;
    r->path_index_tick = rs.race_tick;
  }
  Vec3 aim = sample_position(point_at(path, r->path_index));
  int n = (int)path_position(r);
  int x = jump_ahead(path, n);
  ChassisView c = chassis_view(r);

  if ((rs.race_tick - r->path_index_tick) * SIM_STEP <= 19) {
    // Riding back to the line, slowly and nearly upright.
    set_dab(r, 0);
    float v = finite_or(vec3_length(c.velocity), 0);
    float lean = finite_or(rider_lean_angle(r), 0);
    float roll = finite_or(rider_roll_rate(r), 0);
    Vec3 rel = c.to_body(aim - c.position);
    float most, target;
    if (v >= 20) {
      most = 0.5f, target = 15;
    } else if (v >= 10) {
      most = ((v - 10) * 0.1f * 2 / 3 + 1.0f / 3) * 0.5f, target = 15;
    } else {
      set_dab(r, 1);
      most = 1.0f / 6;
      target = std::fabs(lean) > 1.0f / 6 ? 5.0f : 15.0f;
    }
    float wanted;
    if (std::fabs(rel.x) > -rel.z)
      wanted = rel.x >= 0 ? -most : most;
    else
      wanted = rel.z != 0 ? clampf(0.5f * rel.x / rel.z, -most, most) : 0;
    // Normal riding comes back only after three advances made lined up.
    if (-rel.z < 4 * std::fabs(rel.x) || (x >= 0 && x <= n + 8)) r->recovery_count = 3;
    float e = clampf((wanted - lean) * 4, -4, 4);
    set_steer(r, finite_or(clampf((roll - e) * 2, -1, 1), 0));
    speed_controls(r, v, target);
    return;
  }

  // Walking the bike toward its aim, bars centred, carrying half its weight.
  Vec3 front, front_velocity;
  body_point(r, BODY_FRONT_WHEEL, &front, &front_velocity);
  Vec3 toward = unit_or_zero(horizontal(aim - front));
  rider_hold_velocity(r, BODY_FRONT_WHEEL, 2000, toward * 5);
  rider_add_force(r, BODY_CHASSIS, {0, 16 * r->total_mass, 0});
  float angle, rate;
  rider_steering_head(r, &angle, &rate);
  set_steer(r, finite_or(clampf(-(angle + rate) * 0.25f, -1, 1), 0));
  set_dab(r, 1);
  set_throttle(r, 0);
  set_clutch(r, 0);
  set_front_brake(r, 0);
  set_rear_brake(r, 0);
}

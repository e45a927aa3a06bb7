// assembly.cpp -- a rider and its bike as seven bodies and six joints:
// creation with its collision shapes, reset, placing, moving, network helpers,
// the per-step routine and the accessors.
#include "physics/physics_internal.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "data/data.h"
#include "physics/control.h"
#include "assets/shape.h"
#include "physics/suspension.h"
#include "physics/threads.h"
#include "platform/platform.h"
#include "track/terrain.h"

namespace {

// 60/(2π) turns rad/s into rpm; 3600/5280 turns ft/s into mph.
constexpr float RPM_PER_RAD_S = 9.549296585513721f;
constexpr float MPH_PER_FT_S = 0.6818181818181819f;
constexpr float MOUNT_ANCHOR_Z = -50;  // ft, build frame: far ahead, so the torso moves nearly straight up and down

// The build-frame position of each body.
Vec3 build_position(const BikeSpec& b, int body) {
  // BODY_TORSO falls to the default, and so does any index not listed.
  switch (body) {
    case BODY_CHASSIS: return b.chassis.centre;
    case BODY_FRONT_WHEEL: return b.front_wheel.centre;
    case BODY_REAR_WHEEL: return b.rear_wheel.centre;
    case BODY_FORK_UPPER: return b.fork.upper_centre;
    case BODY_FORK_LOWER: return b.fork.lower_centre;
    case BODY_SWING_ARM: return b.swing_arm.centre;
    default: return b.rider.torso_centre;
  }
}

// Follows the same body order as build_position; the torso uses the rider shape.
const char* shape_file(const BikeSpec& b, int body) {
  switch (body) {
    case BODY_CHASSIS: return b.files.frame_shape;
    case BODY_FRONT_WHEEL: return b.files.front_wheel_shape;
    case BODY_REAR_WHEEL: return b.files.rear_wheel_shape;
    case BODY_FORK_UPPER: return b.files.fork_upper_shape;
    case BODY_FORK_LOWER: return b.files.fork_lower_shape;
    case BODY_SWING_ARM: return b.files.swing_arm_shape;
    default: return b.files.rider_shape;
  }
}

// Points from the lower fork centre to the upper one and is not normalized. It serves as both the
// steering hinge axis and the fork slider axis.
Vec3 steering_axis(const BikeSpec& b) { return b.fork.upper_centre - b.fork.lower_centre; }

// ---------------------------------------------------------------- masses

void set_body_mass(dBodyID body, const BodyMass& m) {
  // The centre of mass is put at the body origin. The inertia is given by its diagonal and upper
  // off-diagonal entries, so the matrix is taken as symmetric.
  dMass mass;
  dMassSetParameters(&mass, m.mass, 0, 0, 0, m.inertia[0][0], m.inertia[1][1], m.inertia[2][2], m.inertia[0][1],
                     m.inertia[0][2], m.inertia[1][2]);
  dBodySetMass(body, &mass);
}

// Summing symmetric parts leaves a rounding-sized centre offset that the
// library refuses; the parts are placed about the body origin by design.
void centre_mass(dMass* m) { m->c[0] = m->c[1] = m->c[2] = 0; }

// A hub sphere plus 16 small spheres spaced π/8 apart on a circle of ring_radius in the y-z plane.
// For example, k = 4 gives a = π/2 and a sphere at (0, 0, ring_radius). The spin axis is therefore
// x, matching the axle hinges. The total mass is hub_mass + ring_mass.
dMass wheel_mass(const WheelSpec& w) {
  dMass m, s;
  dMassSetSphereTotal(&m, w.hub_mass, w.hub_radius);
  for (int k = 0; k < 16; k++) {
    double a = k * PI / 8;
    dMassSetSphereTotal(&s, w.ring_mass / 16, w.tube_radius);
    dMassTranslate(&s, 0, w.ring_radius * std::cos(a), w.ring_radius * std::sin(a));
    dMassAdd(&m, &s);
  }
  centre_mass(&m);
  return m;
}

// Two cylinders along y (direction 2), tube_spacing apart in x, with radius tube_spacing/8 and
// length two thirds of tube_length. The pair is then tilted about x by the angle between the fork
// centres, so the legs follow the rake. The result is used for both the upper and the lower fork
// body.
dMass fork_mass(const BikeSpec& b) {
  const ForkSpec& f = b.fork;
  dMass m, leg;
  dMassSetZero(&m);
  for (int side = -1; side <= 1; side += 2) {
    dMassSetCylinderTotal(&leg, f.mass / 2, 2, f.tube_spacing / 8, f.tube_length * 2 / 3);
    dMassTranslate(&leg, side * f.tube_spacing / 2, 0, 0);
    dMassAdd(&m, &leg);
  }
  dMatrix3 rot;
  dRFromAxisAndAngle(rot, 1, 0, 0,
                     std::atan((f.lower_centre.z - f.upper_centre.z) / (f.lower_centre.y - f.upper_centre.y)));
  dMassRotate(&m, rot);
  centre_mass(&m);
  return m;
}

// Two boxes, each arm_mass, so the total is twice arm_mass. Each has a square cross-section a
// quarter of the chassis width, lies at ±half the chassis width, and is as long as the
// pivot-to-axle distance. They are then rotated about x to lie along the line from pivot to axle.
dMass swing_arm_mass(const BikeSpec& b) {
  Vec3 axle = b.rear_wheel.centre, pivot = b.swing_arm.pivot;
  float w = b.chassis.box.x / 4;
  float l = vec3_length(axle - pivot);
  dMass m, arm;
  dMassSetZero(&m);
  for (int side = -1; side <= 1; side += 2) {
    dMassSetBoxTotal(&arm, b.swing_arm.arm_mass, w, w, l);
    dMassTranslate(&arm, side * b.chassis.box.x / 2, 0, 0);
    dMassAdd(&m, &arm);
  }
  dMatrix3 rot;
  dRFromAxisAndAngle(rot, 1, 0, 0, -std::atan((axle.y - pivot.y) / (axle.z - pivot.z)));
  dMassRotate(&m, rot);
  centre_mass(&m);
  return m;
}

// ---------------------------------------------------------------- joints

void set_mount_frame(Rider* r) {
  const BikeSpec& b = r->spec;
  dBodyID chassis = r->bodies[BODY_CHASSIS];
  Vec3 c = b.chassis.centre;
  dVector3 anchor, axis1, axis2;
  // The anchor sits at torso height but MOUNT_ANCHOR_Z in the build frame, so a small turn about
  // the chassis x axis through it moves the torso almost vertically. The frame is computed from
  // the chassis's current pose, so it is called again whenever the mount is reattached.
  dBodyGetRelPointPos(chassis, 0, b.rider.torso_centre.y - c.y, MOUNT_ANCHOR_Z - c.z, anchor);
  const double h = std::sqrt(0.5);
  // Axis 1 lies halfway between chassis up and chassis z; axis 2 is chassis x.
  dBodyVectorToWorld(chassis, 0, h, h, axis1);
  dBodyVectorToWorld(chassis, 1, 0, 0, axis2);
  dJointSetHinge2Anchor(r->joints[JOINT_RIDER_MOUNT], anchor[0], anchor[1], anchor[2]);
  dJointSetHinge2Axes(r->joints[JOINT_RIDER_MOUNT], axis1, axis2);
}

void create_joints(Rider* r) {
  const BikeSpec& b = r->spec;
  dWorldID world = physics_world();
  dBodyID* body = r->bodies;
  dJointID* j = r->joints;
  Vec3 steer = steering_axis(b);

  // Anchors and axes use build-frame values. They are only valid because the bodies still sit at
  // their build positions with no rotation; reset_rider runs after this.
  j[JOINT_FRONT_AXLE] = dJointCreateHinge(world, nullptr);
  dJointAttach(j[JOINT_FRONT_AXLE], body[BODY_FORK_LOWER], body[BODY_FRONT_WHEEL]);
  dJointSetHingeAnchor(j[JOINT_FRONT_AXLE], b.front_wheel.centre.x, b.front_wheel.centre.y, b.front_wheel.centre.z);
  dJointSetHingeAxis(j[JOINT_FRONT_AXLE], 1, 0, 0);

  j[JOINT_REAR_AXLE] = dJointCreateHinge(world, nullptr);
  dJointAttach(j[JOINT_REAR_AXLE], body[BODY_SWING_ARM], body[BODY_REAR_WHEEL]);
  dJointSetHingeAnchor(j[JOINT_REAR_AXLE], b.rear_wheel.centre.x, b.rear_wheel.centre.y, b.rear_wheel.centre.z);
  dJointSetHingeAxis(j[JOINT_REAR_AXLE], 1, 0, 0);

  j[JOINT_STEERING] = dJointCreateHinge(world, nullptr);
  dJointAttach(j[JOINT_STEERING], body[BODY_FORK_UPPER], body[BODY_CHASSIS]);
  dJointSetHingeAnchor(j[JOINT_STEERING], b.fork.upper_centre.x, b.fork.upper_centre.y, b.fork.upper_centre.z);
  dJointSetHingeAxis(j[JOINT_STEERING], steer.x, steer.y, steer.z);
  // Steering is stopped at ±45°.
  dJointSetHingeParam(j[JOINT_STEERING], dParamLoStop, -PI / 4);
  dJointSetHingeParam(j[JOINT_STEERING], dParamHiStop, PI / 4);

  j[JOINT_FORK_SLIDE] = dJointCreateSlider(world, nullptr);
  dJointAttach(j[JOINT_FORK_SLIDE], body[BODY_FORK_UPPER], body[BODY_FORK_LOWER]);
  dJointSetSliderAxis(j[JOINT_FORK_SLIDE], steer.x, steer.y, steer.z);
  dJointSetSliderParam(j[JOINT_FORK_SLIDE], dParamBounce, 0);
  // The stops let the fork only shorten, by up to travel, from its build length, with no bounce
  // off the stops.
  dJointSetSliderParam(j[JOINT_FORK_SLIDE], dParamLoStop, -b.fork.travel);
  dJointSetSliderParam(j[JOINT_FORK_SLIDE], dParamHiStop, 0);

  j[JOINT_SWING_ARM] = dJointCreateHinge(world, nullptr);
  dJointAttach(j[JOINT_SWING_ARM], body[BODY_SWING_ARM], body[BODY_CHASSIS]);
  dJointSetHingeAnchor(j[JOINT_SWING_ARM], b.swing_arm.pivot.x, b.swing_arm.pivot.y, b.swing_arm.pivot.z);
  dJointSetHingeAxis(j[JOINT_SWING_ARM], 1, 0, 0);
  dJointSetHingeParam(j[JOINT_SWING_ARM], dParamBounce, 0);
  dJointSetHingeParam(j[JOINT_SWING_ARM], dParamLoStop, -b.swing_arm.travel);
  dJointSetHingeParam(j[JOINT_SWING_ARM], dParamHiStop, 0);

  j[JOINT_RIDER_MOUNT] = dJointCreateHinge2(world, nullptr);
  dJointAttach(j[JOINT_RIDER_MOUNT], body[BODY_TORSO], body[BODY_CHASSIS]);
  set_mount_frame(r);
  // Equal stops at 0 hold axis 1 fixed. Only axis 2, chassis x through the distant anchor, stays
  // free.
  dJointSetHinge2Param(j[JOINT_RIDER_MOUNT], dParamLoStop, 0);
  dJointSetHinge2Param(j[JOINT_RIDER_MOUNT], dParamHiStop, 0);

  // Every joint reports its forces into joint_feedback, which cancel_joint_forces reads after the
  // step.
  for (int i = 0; i < JOINT_COUNT; i++) dJointSetFeedback(j[i], ode_feedback(&r->joint_feedback[i]));
}

}  // namespace

// ---------------------------------------------------------------- masses

void apply_rider_masses(Rider* r) {
  // Returns before the bodies exist. Otherwise the rider-held chassis and torso masses are
  // applied, and total_mass is summed again over every body.
  if (!r->bodies[BODY_CHASSIS]) return;
  set_body_mass(r->bodies[BODY_CHASSIS], r->chassis_mass);
  set_body_mass(r->bodies[BODY_TORSO], r->torso_mass);
  dMass m;
  r->total_mass = 0;
  for (dBodyID b : r->bodies) {
    dBodyGetMass(b, &m);
    r->total_mass += (float)m.mass;
  }
}

// ---------------------------------------------------------------- create and destroy

RiderHooks& rider_hooks() { return physics_state().rider_hooks; }

Rider* create_rider(const char* bike_key, int slot, const char* number_text, const char* rider_texture,
                    const char* head_texture, const char* bike_texture, const char* wheel_texture) {
  if (!physics_world()) {
    log_printf("create_rider: the physics world does not exist\n");
    return nullptr;
  }
  const BikeSpec* spec = find_bike_spec(bike_key ? bike_key : "");
  Rider* r = new (std::nothrow) Rider;
  // Each rider gets its own copy of each shape; destroy_rider frees only these copies.
  if (!r) fatal_out_of_memory();
  r->spec = *spec;
  const BikeSpec& b = r->spec;

  for (int i = 0; i < BODY_COUNT; i++) {
    r->shape_source[i] = load_shape(shape_file(b, i));
    r->shapes[i] = copy_shape(r->shape_source[i]);
  }
  const char* given[SKIN_GROUPS] = {bike_texture, wheel_texture, rider_texture, head_texture};
  // Null textures become empty strings, in the order bike, wheel, rider, head.
  for (int g = 0; g < SKIN_GROUPS; g++) r->skins[g] = given[g] ? given[g] : "";

  rider_set_creation_values(r);

  dWorldID world = physics_world();
  for (int i = 0; i < BODY_COUNT; i++) {
    r->bodies[i] = dBodyCreate(world);
    Vec3 p = build_position(b, i);
    dBodySetPosition(r->bodies[i], p.x, p.y, p.z);
  }
  // Fast wheel spin integrates badly without it.
  dBodySetFiniteRotationMode(r->bodies[BODY_FRONT_WHEEL], 1);
  dBodySetFiniteRotationMode(r->bodies[BODY_REAR_WHEEL], 1);
  dMass m = wheel_mass(b.front_wheel);
  dBodySetMass(r->bodies[BODY_FRONT_WHEEL], &m);
  m = wheel_mass(b.rear_wheel);
  dBodySetMass(r->bodies[BODY_REAR_WHEEL], &m);
  m = fork_mass(b);
  dBodySetMass(r->bodies[BODY_FORK_UPPER], &m);
  dBodySetMass(r->bodies[BODY_FORK_LOWER], &m);
  m = swing_arm_mass(b);
  dBodySetMass(r->bodies[BODY_SWING_ARM], &m);
  apply_rider_masses(r);

  const WheelSpec* wheel_specs[2] = {&b.front_wheel, &b.rear_wheel};
  for (int w = 0; w < 2; w++) {
    WheelState& ws = r->wheels[w];
    // Wheel slots follow WHEEL_FRONT, and the axle is body x, as in the axle hinges.
    ws.body = r->bodies[w == WHEEL_FRONT ? BODY_FRONT_WHEEL : BODY_REAR_WHEEL];
    ws.axle = {1, 0, 0};
    ws.ring_radius = wheel_specs[w]->ring_radius;
    ws.tube_radius = wheel_specs[w]->tube_radius;
  }

  // Joints need the bodies and masses in place. reset_rider must follow, because it remounts the
  // torso and clears the feedback the joints now write into.
  create_joints(r);
  reset_rider(r);
  physics_state().riders++;
  r->slot = slot;
  // For example, with NUMBER_TEXT_LENGTH 3, "1234" is kept as "123"; a null number gives an empty
  // string.
  r->race.number_text = std::string(number_text ? number_text : "").substr(0, NUMBER_TEXT_LENGTH);
  r->race.bike_key = r->spec.name;
  if (rider_hooks().created) rider_hooks().created(r);
  return r;
}

void destroy_rider(Rider* r) {
  if (!r) return;
  // The hook runs before teardown, so it still sees the bodies and joints. The count drops only
  // for a rider whose chassis was created, and never below zero.
  if (rider_hooks().destroying) rider_hooks().destroying(r);
  if (r->bodies[BODY_CHASSIS] && physics_state().riders > 0) physics_state().riders--;
  // Joints go before the bodies they attach.
  for (dJointID& j : r->joints) {
    if (j) dJointDestroy(j);
    j = nullptr;
  }
  for (dBodyID& b : r->bodies) {
    if (b) dBodyDestroy(b);
    b = nullptr;
  }
  for (Shape*& s : r->shapes) {
    free_shape(s);
    s = nullptr;
  }
  delete r;
}

// ---------------------------------------------------------------- placing

Vec3 rider_seat_offset(const Rider* r) { return r->spec.rider.torso_centre - r->spec.chassis.centre; }

void note_rider_positions(Rider* r) {
  for (int i = 0; i < BODY_COUNT; i++) r->noted_positions[i] = body_position(r->bodies[i]);
}

void reset_rider(Rider* r) {
  const BikeSpec& b = r->spec;
  // Every body returns to its build position with no rotation, the pose the joints were created
  // in. turn_rider relies on that.
  for (int i = 0; i < BODY_COUNT; i++) {
    dBodyID body = r->bodies[i];
    Vec3 p = build_position(b, i);
    dMatrix3 identity;
    dRSetIdentity(identity);
    dBodySetPosition(body, p.x, p.y, p.z);
    dBodySetRotation(body, identity);
    // Leftover velocities or forces from before the reset would act on
    // the first step after it.
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
  }
  // A crash detached the mount; the torso goes back on the seat and the
  // mount is attached again with its frame for the reset pose.
  remount_rider(r);

  note_rider_positions(r);
  for (JointFeedback& f : r->joint_feedback) f = JointFeedback{};
  for (WheelState& w : r->wheels) {
    w.depth = 0;
    w.contact_point = w.contact_velocity = w.contact_normal = Vec3{};
    w.contact_feedback = JointFeedback{};
  }

  r->throttle = r->clutch = r->front_brake = r->rear_brake = 0;
  r->steer = r->dab = r->foot_out = r->back_up = r->lean = 0;
  r->gear = 0;
  r->shift_input = 0;
  r->clutch_angle = 0;
  r->engine_speed = 0;
  r->bump_timer = 0;
  r->crash_timer = 0;
  for (Vec3& v : r->torso_velocity_history) v = Vec3{};
  // grip_limit_tick starts far below any race tick, and last_bump_tick at -1.
  r->landing_factor = 1;
  r->last_bump_tick = -1;
  r->steps_since_reset = 0;
  for (int i = 0; i < 2; i++) r->crash_foot[i] = r->crash_foot_velocity[i] = Vec3{};

  r->race.gate_count = 0;
  r->race.gate_times = GateTimes{};
  r->race.finished = false;
  r->race.slow_state = 0;
  // Line recording and the robot's path; race loading gives a robot its
  // personality again after placing it.
  for (SampleList& b : r->line_buffers) b.clear();
  r->bad_segment_bits = 0;
  for (int& id : r->picked_ids) id = 0;
  r->robot_personality = 0;
  r->path.clear();
  r->path_index = 0;
  r->next_segment = 0;
  r->path_index_tick = 0;
  r->recovery_count = 0;
  r->launch_time = 0;
  r->throttle_memory = 0;
  r->grip_limit_tick = -1000000;
}

// Only positions change; velocities and rotations are kept.
void move_rider(Rider* r, float dx, float dy, float dz) {
  for (dBodyID b : r->bodies) {
    const dReal* p = dBodyGetPosition(b);
    dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
  }
}

// Positions are rotated about the world origin, but each rotation is set to rot, not combined with
// the old one. The result is right only for bodies that start unrotated, as right after
// reset_rider.
void turn_rider(Rider* r, float ax, float ay, float az, float angle) {
  dMatrix3 rot;
  dRFromAxisAndAngle(rot, ax, ay, az, angle);
  for (dBodyID b : r->bodies) {
    const dReal* p = dBodyGetPosition(b);
    dVector3 q;
    dMultiply0_331(q, rot, p);
    dBodySetRotation(b, rot);
    dBodySetPosition(b, q[0], q[1], q[2]);
  }
}

// The starting height is the grid sample of the cell containing (x, z), clamped to the grid. The
// rider is then rebuilt and raised 0.25 ft per try until ground_contacts finds nothing. For
// example, ground at 10 ft that still touches on two tries places the rider at 10.5 ft.
void place_rider(Rider* r, float x, float z, float heading) {
  const Terrain& t = terrain_record();
  float h = 0;
  if (t.heights && t.cell > 0) {
    auto index = [&](float p) {
      float f = std::floor(p / t.cell);
      if (!(f >= 0)) return 0;  // NaN too
      return f > (float)(t.samples - 1) ? t.samples - 1 : (int)f;
    };
    // Rows run along z, columns along x.
    h = t.heights[index(z) * t.samples + index(x)];
  }
  // Far above any field a rider still touches nothing, so this ends; the
  // cap only guards against a ground that is not finite.
  constexpr int MAX_RAISES = 1 << 16;
  for (int i = 0;; i++) {
    reset_rider(r);
    turn_rider(r, 0, 1, 0, heading);
    move_rider(r, x, h, z);
    if (!ground_contacts(r)) break;
    if (i == MAX_RAISES) {
      // That is 16384 ft.
      log_printf("place_rider: still touching the ground %.0f ft up\n", 0.25 * MAX_RAISES);
      break;
    }
    h += 0.25f;
  }
  // The contacts the probes gathered are dropped.
  physics_empty_contacts();
  // The probes of the last try found nothing; the wheels start in the air.
  for (WheelState& w : r->wheels) w.depth = 0;
  note_rider_positions(r);
}

void enable_rider(Rider* r) {
  for (dBodyID b : r->bodies) dBodyEnable(b);
}

void disable_rider(Rider* r) {
  for (dBodyID b : r->bodies) dBodyDisable(b);
}

void save_rider_velocities(Rider* r) {
  for (int i = 0; i < BODY_COUNT; i++) {
    r->saved_linear[i] = vec3_from(dBodyGetLinearVel(r->bodies[i]));
    r->saved_angular[i] = vec3_from(dBodyGetAngularVel(r->bodies[i]));
  }
}

void restore_rider_velocities(Rider* r) {
  for (int i = 0; i < BODY_COUNT; i++) {
    Vec3 v = r->saved_linear[i], w = r->saved_angular[i];
    dBodySetLinearVel(r->bodies[i], v.x, v.y, v.z);
    dBodySetAngularVel(r->bodies[i], w.x, w.y, w.z);
  }
}

void extrapolate_rider(Rider* r, int n) {
  // n is clamped to 0..EXTRAPOLATE_MAX_TICKS. Every body moves from its noted position, not its
  // current one, so calling this again replaces the last guess instead of adding to it.
  n = n < 0 ? 0 : (n > EXTRAPOLATE_MAX_TICKS ? EXTRAPOLATE_MAX_TICKS : n);
  dBodyID chassis = r->bodies[BODY_CHASSIS];
  Vec3 move = body_velocity(chassis) * (float)(n * SIM_STEP);
  Vec3 down = -body_axis(chassis, 1);
  // The lowest point of the rear tyre is found along chassis down. If the ground is above it, the
  // whole rider is lifted by the difference: a tyre 0.4 ft under the terrain raises every body by
  // 0.4 ft.
  Vec3 tyre = r->noted_positions[BODY_REAR_WHEEL] + move + down * r->spec.rear_wheel.ring_radius;
  const Terrain& t = terrain_record();
  if (t.heights) {
    float ground = terrain_height(t, tyre.x, tyre.z);
    if (ground > tyre.y) move.y += ground - tyre.y;
  }
  for (int i = 0; i < BODY_COUNT; i++) {
    Vec3 p = r->noted_positions[i] + move;
    dBodySetPosition(r->bodies[i], p.x, p.y, p.z);
  }
}

// ---------------------------------------------------------------- crash

void crash_rider(Rider* r) {
  // Does nothing while a crash is running. Attaching to no bodies frees the torso from the
  // chassis.
  if (r->crash_timer > 0) return;
  dJointAttach(r->joints[JOINT_RIDER_MOUNT], nullptr, nullptr);
  // The feet leave from where they were on the bike (crash_timer still 0).
  FootPositions feet = foot_positions(r);
  for (int i = 0; i < 2; i++) {
    r->crash_foot[i] = feet.foot[i];
    r->crash_foot_velocity[i] = body_point_velocity(r->bodies[BODY_TORSO], r->crash_foot[i]);
  }
  // crash_timer is set only after the feet are read, because foot_positions reads it.
  r->crash_timer = 512;
}

void attach_rider_mount(Rider* r) {
  // Unlike remount_rider, the torso stays where it is; the mount frame is taken from the current
  // chassis pose.
  dJointAttach(r->joints[JOINT_RIDER_MOUNT], r->bodies[BODY_TORSO], r->bodies[BODY_CHASSIS]);
  set_mount_frame(r);
}

void remount_rider(Rider* r) {
  dBodyID chassis = r->bodies[BODY_CHASSIS];
  Vec3 seat = rider_seat_offset(r);
  dVector3 torso;
  // The torso is placed at its seat offset in the chassis frame and given the chassis's rotation.
  // Only then is it attached, so the joint records the seated pose.
  dBodyGetRelPointPos(chassis, seat.x, seat.y, seat.z, torso);
  dBodySetPosition(r->bodies[BODY_TORSO], torso[0], torso[1], torso[2]);
  dBodySetRotation(r->bodies[BODY_TORSO], dBodyGetRotation(chassis));
  dJointAttach(r->joints[JOINT_RIDER_MOUNT], r->bodies[BODY_TORSO], chassis);
  set_mount_frame(r);
}

// ---------------------------------------------------------------- step

namespace {

// The joints' constraint forces should cancel pairwise; what their error
// correction leaves over (the rider mount's anchor is 50 ft away) would
// push the whole bike, so it is taken off the chassis.
void cancel_joint_forces(Rider* r) {
  // Each joint's two forces are summed, and their torque about the chassis origin is added, each
  // force taken at its body's position. The chassis then gets the negated totals.
  const dReal* c = dBodyGetPosition(r->bodies[BODY_CHASSIS]);
  dVector3 force = {0, 0, 0}, torque = {0, 0, 0};
  for (int i = 0; i < JOINT_COUNT; i++) {
    dJointID j = r->joints[i];
    const JointFeedback& f = r->joint_feedback[i];
    dBodyID b1 = dJointGetBody(j, 0), b2 = dJointGetBody(j, 1);
    if (!b1 && !b2) continue;  // a detached mount carried no force
    for (int k = 0; k < 3; k++) {
      force[k] += f.f1[k] + f.f2[k];
      torque[k] += f.t1[k] + f.t2[k];
    }
    const dBodyID bodies[2] = {b1, b2};
    const dReal* forces[2] = {f.f1, f.f2};
    for (int s = 0; s < 2; s++) {
      if (!bodies[s]) continue;
      const dReal* p = dBodyGetPosition(bodies[s]);
      dVector3 arm = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
      const dReal* fv = forces[s];
      torque[0] += arm[1] * fv[2] - arm[2] * fv[1];
      torque[1] += arm[2] * fv[0] - arm[0] * fv[2];
      torque[2] += arm[0] * fv[1] - arm[1] * fv[0];
    }
  }
  dBodyAddForce(r->bodies[BODY_CHASSIS], -force[0], -force[1], -force[2]);
  dBodyAddTorque(r->bodies[BODY_CHASSIS], -torque[0], -torque[1], -torque[2]);
}

// rider_step of a rider driven here.
void step_local(Rider* r) {
  bump_decay(r);
  // Crash detection comes first, because crash_timer chooses between the crashed step and the
  // ground assists.
  detect_crash(r);
  if (r->crash_timer > 0)
    crashed_step(r);
  else
    ground_assists(r);
  rider_springs(r);
  suspension_forces(r);
  steering(r);
  drivetrain_step(r);
  steering_damping(r);
  // The feedback of the first world steps after a placement is the
  // settling of the joints, not a drift worth cancelling.
  if (r->steps_since_reset >= 2 && r->crash_timer == 0) cancel_joint_forces(r);
  foot_support(r);
  restore_assisted_controls(r);
  limbs_step(r);
  int tick = physics_race_tick();
  // The tick modulo 4 is kept non-negative: tick -1 gives ((-1 % 4) + 4) % 4 = 3.
  r->torso_velocity_history[((tick % 4) + 4) % 4] = body_velocity(r->bodies[BODY_TORSO]);
  // Counts steps for the settling test above; reset_rider sets it back to 0.
  r->steps_since_reset++;
}

// The joints of the riders stepped ahead, by their place among them.
std::vector<HeldJoints> ahead_joints;

// Carries the rider list through team_for's void* context to each worker.
struct AheadField {
  Rider* const* riders;
};

// Runs the whole local step on a worker between hold_joints for slot i and hold_joints(nullptr).
// rider_step later hands that slot to make_held_joints.
void step_one_ahead(int i, void* context) {
  Rider* r = static_cast<AheadField*>(context)->riders[i];
  hold_joints(&ahead_joints[(size_t)i]);
  step_local(r);
  hold_joints(nullptr);
}

}  // namespace

void rider_steps_ahead(Rider* const* riders, int n) {
  // Stepping ahead needs physics_parallel. Riders left out, or every rider when fewer than two
  // qualify, step later in rider_step as usual.
  if (!physics_parallel()) return;
  // A rider off the bike steps in order: getting back on attaches the mount
  // joint again, and the rest of that rider_step reads it.
  static std::vector<Rider*> ahead;
  ahead.clear();
  for (int i = 0; i < n; i++)
    if (riders[i]->crash_timer == 0 && !pivot_may_ask_finish(riders[i])) ahead.push_back(riders[i]);
  if (ahead.size() < 2) return;
  // Slots only grow, so steady use allocates no new slots.
  if (ahead_joints.size() < ahead.size()) ahead_joints.resize(ahead.size());
  for (size_t k = 0; k < ahead.size(); k++) {
    ahead[k]->held_step = (int)k;
    ahead_joints[k].joints.clear();
  }
  AheadField field{ahead.data()};
  team_for((int)ahead.size(), step_one_ahead, &field);
}

void rider_step(Rider* r, bool local) {
  // A rider already stepped ahead only has its held joints made here, and is marked as not held
  // for the next round.
  if (r->held_step >= 0) {
    make_held_joints(&ahead_joints[(size_t)r->held_step]);
    r->held_step = -1;
    return;
  }
  // A rider not driven here only has its forces and torques cleared; nothing else acts on it in
  // this step.
  if (!local) {
    for (dBodyID b : r->bodies) {
      dBodySetForce(b, 0, 0, 0);
      dBodySetTorque(b, 0, 0, 0);
    }
    return;
  }
  step_local(r);
}

// ---------------------------------------------------------------- accessors

dBodyID rider_chassis(const Rider* r) { return r->bodies[BODY_CHASSIS]; }
dBodyID rider_torso(const Rider* r) { return r->bodies[BODY_TORSO]; }

void rider_body_state(const Rider* r, int body, BodyState* out) {
  *out = BodyState{};
  dBodyID b = r && body >= 0 && body < BODY_COUNT ? r->bodies[body] : nullptr;
  if (!b) return;
  const dReal* p = dBodyGetPosition(b);
  const dReal* q = dBodyGetQuaternion(b);
  const dReal* m = dBodyGetRotation(b);
  const dReal* v = dBodyGetLinearVel(b);
  const dReal* w = dBodyGetAngularVel(b);
  for (int i = 0; i < 3; i++) {
    out->position[i] = p[i];
    out->linear[i] = v[i];
    out->angular[i] = w[i];
    // The library stores rotation as three rows of four; the fourth entry of each row is skipped.
    for (int k = 0; k < 3; k++) out->rotation[i][k] = m[i * 4 + k];
  }
  for (int i = 0; i < 4; i++) out->orientation[i] = q[i];
}

Vec3 rider_chassis_position(const Rider* r) {
  dBodyID b = r ? r->bodies[BODY_CHASSIS] : nullptr;
  return b ? body_position(b) : Vec3{};
}

Vec3 rider_chassis_velocity(const Rider* r) {
  dBodyID b = r ? r->bodies[BODY_CHASSIS] : nullptr;
  return b ? body_velocity(b) : Vec3{};
}

// The slider moves between -travel and 0, so negating it gives compression from 0 to travel:
// position -0.1 reads 0.1.
float rider_fork_compression(const Rider* r) { return -(float)dJointGetSliderPosition(r->joints[JOINT_FORK_SLIDE]); }

// The swing arm angle is negated the same way, so compression runs from 0 to its travel.
float rider_swing_arm_compression(const Rider* r) { return -(float)dJointGetHingeAngle(r->joints[JOINT_SWING_ARM]); }
int rider_gear(const Rider* r) { return r->gear; }
float rider_throttle(const Rider* r) { return r->throttle; }
float rider_clutch(const Rider* r) { return r->clutch; }
// For example, 100 rad/s reads about 955 rpm.
float rider_engine_rpm(const Rider* r) { return r->engine_speed * RPM_PER_RAD_S; }
bool rider_two_stroke(const Rider* r) { return r->spec.two_stroke != 0; }
const char* rider_number_text(const Rider* r) { return r->race.number_text.c_str(); }
const char* rider_bike_key(const Rider* r) { return r->spec.name; }

float rider_speedometer_mph(const Rider* r) {
  dBodyID chassis = r->bodies[BODY_CHASSIS];
  // Forward is chassis -z, so rolling backwards reads negative: 44 ft/s forward reads 30 mph.
  return -vec3_dot(body_velocity(chassis), body_axis(chassis, 2)) * MPH_PER_FT_S;
}

float rider_lean_angle(const Rider* r) {
  dBodyID chassis = r->bodies[BODY_CHASSIS];
  Vec3 up = body_axis(chassis, 1);
  Vec3 forward = -body_axis(chassis, 2);
  forward.y = 0;
  forward = vec3_normalize(forward);
  // o is the y part of up × forward. Upright, o is 0 and the result is 0; lying on one side or the
  // other gives about ±π/2. The clamp keeps rounding from taking acos outside its domain.
  float o = up.z * forward.x - up.x * forward.z;
  o = o < -1 ? -1 : (o > 1 ? 1 : o);
  return std::acos(o) - (float)(PI / 2);
}

// pose.cpp -- a rider posed from outside the simulation: the pose a frame
// record carries read from the bodies and joints, the bodies placed from
// such a pose through the assembly's geometry, and the velocities that a
// played-back or network rider moves with.
#include "physics/physics_internal.h"

#include <cmath>

namespace {

// The library reads a hinge as +a when its first body is turned by +a about
// the axis against its second. The steering head and the swing arm have the
// turning part first; the axles have the wheel second, so a wheel turned
// by +a against its fork or swing arm reads -a.
constexpr double FIRST_BODY_TURN = 1;

struct Transform {
  dMatrix3 R;   // rotation, the library's 3 x 4 rows
  dVector3 p;   // ft
};

void rotation(dMatrix3 out, Vec3 axis, double angle) { dRFromAxisAndAngle(out, axis.x, axis.y, axis.z, angle); }

// a * b for rotations.
void compose(dMatrix3 out, const dMatrix3 a, const dMatrix3 b) { dMultiply0_333(out, a, b); }

// R v for a build-frame vector.
void turn(dVector3 out, const dMatrix3 R, Vec3 v) {
  dVector3 in = {v.x, v.y, v.z, 0};
  dMultiply0_331(out, R, in);
}

// A body posed relative to the chassis's build pose, taken into the world
// by the chassis's own transform.
void place(dBodyID body, const Transform& chassis, Vec3 chassis_build, const Transform& local) {
  dMatrix3 R;
  compose(R, chassis.R, local.R);
  dVector3 rel = {local.p[0] - chassis_build.x, local.p[1] - chassis_build.y, local.p[2] - chassis_build.z, 0};
  dVector3 w;
  dMultiply0_331(w, chassis.R, rel);
  dBodySetPosition(body, chassis.p[0] + w[0], chassis.p[1] + w[1], chassis.p[2] + w[2]);
  dBodySetRotation(body, R);
}

void set_vec(dVector3 out, Vec3 v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
  out[3] = 0;
}

}  // namespace

void rider_pose(const Rider* r, RiderPose* out) {
  *out = RiderPose{};
  if (!r->bodies[BODY_CHASSIS]) return;
  BodyState chassis, torso;
  rider_body_state(r, BODY_CHASSIS, &chassis);
  rider_body_state(r, BODY_TORSO, &torso);
  for (int i = 0; i < 3; i++) {
    out->chassis_position[i] = chassis.position[i];
    out->torso_position[i] = torso.position[i];
  }
  for (int i = 0; i < 4; i++) {
    out->chassis_orientation[i] = chassis.orientation[i];
    out->torso_orientation[i] = torso.orientation[i];
  }
  out->steering = dJointGetHingeAngle(r->joints[JOINT_STEERING]);
  out->swing_arm = dJointGetHingeAngle(r->joints[JOINT_SWING_ARM]);
  out->fork = dJointGetSliderPosition(r->joints[JOINT_FORK_SLIDE]);
  out->front_wheel = dJointGetHingeAngle(r->joints[JOINT_FRONT_AXLE]);
  out->rear_wheel = dJointGetHingeAngle(r->joints[JOINT_REAR_AXLE]);
}

void pose_rider(Rider* r, const RiderPose& pose) {
  const BikeSpec& b = r->spec;
  dBodyID* body = r->bodies;

  dBodySetPosition(body[BODY_CHASSIS], pose.chassis_position[0], pose.chassis_position[1],
                   pose.chassis_position[2]);
  dQuaternion q = {pose.chassis_orientation[0], pose.chassis_orientation[1], pose.chassis_orientation[2],
                   pose.chassis_orientation[3]};
  dBodySetQuaternion(body[BODY_CHASSIS], q);
  // The dependent bodies hang from the chassis as the library now holds it.
  Transform chassis;
  const dReal* cr = dBodyGetRotation(body[BODY_CHASSIS]);
  const dReal* cp = dBodyGetPosition(body[BODY_CHASSIS]);
  for (int i = 0; i < 12; i++) chassis.R[i] = cr[i];
  for (int i = 0; i < 3; i++) chassis.p[i] = cp[i];
  const Vec3 C = b.chassis.centre;

  // Build-frame poses, the joints turned and slid from the build pose.
  Vec3 steer_axis = vec3_normalize(b.fork.upper_centre - b.fork.lower_centre);
  const Vec3 axle_axis{1, 0, 0};

  Transform fork_upper;
  rotation(fork_upper.R, steer_axis, FIRST_BODY_TURN * pose.steering);
  set_vec(fork_upper.p, b.fork.upper_centre);  // the steering anchor: it turns in place

  Transform fork_lower;
  for (int i = 0; i < 12; i++) fork_lower.R[i] = fork_upper.R[i];
  {
    // The slide moves the lower leg along the steering axis: a negative
    // position (compression) raises it toward the upper half.
    Vec3 rel = b.fork.lower_centre - b.fork.upper_centre;
    dVector3 t;
    turn(t, fork_upper.R, rel);
    dVector3 a;
    turn(a, fork_upper.R, steer_axis);
    for (int i = 0; i < 3; i++) fork_lower.p[i] = fork_upper.p[i] + t[i] - pose.fork * a[i];
  }

  Transform front_wheel;
  {
    dMatrix3 spin;
    rotation(spin, axle_axis, -FIRST_BODY_TURN * pose.front_wheel);
    compose(front_wheel.R, fork_lower.R, spin);
    dVector3 t;
    turn(t, fork_lower.R, b.front_wheel.centre - b.fork.lower_centre);
    for (int i = 0; i < 3; i++) front_wheel.p[i] = fork_lower.p[i] + t[i];
  }

  Transform swing_arm;
  rotation(swing_arm.R, axle_axis, FIRST_BODY_TURN * pose.swing_arm);
  {
    dVector3 t;
    turn(t, swing_arm.R, b.swing_arm.centre - b.swing_arm.pivot);
    Vec3 pivot = b.swing_arm.pivot;
    swing_arm.p[0] = pivot.x + t[0];
    swing_arm.p[1] = pivot.y + t[1];
    swing_arm.p[2] = pivot.z + t[2];
  }

  Transform rear_wheel;
  {
    dMatrix3 spin;
    rotation(spin, axle_axis, -FIRST_BODY_TURN * pose.rear_wheel);
    compose(rear_wheel.R, swing_arm.R, spin);
    dVector3 t;
    turn(t, swing_arm.R, b.rear_wheel.centre - b.swing_arm.centre);
    for (int i = 0; i < 3; i++) rear_wheel.p[i] = swing_arm.p[i] + t[i];
  }

  place(body[BODY_FORK_UPPER], chassis, C, fork_upper);
  place(body[BODY_FORK_LOWER], chassis, C, fork_lower);
  place(body[BODY_FRONT_WHEEL], chassis, C, front_wheel);
  place(body[BODY_SWING_ARM], chassis, C, swing_arm);
  place(body[BODY_REAR_WHEEL], chassis, C, rear_wheel);

  if (pose.torso_on_posture_line) {
    // Older records place the torso along the bike's posture line, turned with the chassis.
    const RiderBodySpec& rb = b.rider;
    double a = rb.posture_min + (rb.posture_max - rb.posture_min) * pose.posture;
    Vec3 d = vec3_normalize(rb.posture_direction);
    Vec3 seat = rider_seat_offset(r);
    dVector3 p;
    dBodyGetRelPointPos(body[BODY_CHASSIS], seat.x + a * d.x, seat.y + a * d.y, seat.z + a * d.z, p);
    dBodySetPosition(body[BODY_TORSO], p[0], p[1], p[2]);
    dBodySetRotation(body[BODY_TORSO], dBodyGetRotation(body[BODY_CHASSIS]));
  } else {
    dBodySetPosition(body[BODY_TORSO], pose.torso_position[0], pose.torso_position[1], pose.torso_position[2]);
    dQuaternion t = {pose.torso_orientation[0], pose.torso_orientation[1], pose.torso_orientation[2],
                     pose.torso_orientation[3]};
    dBodySetQuaternion(body[BODY_TORSO], t);
  }
}

void rider_velocities_from_motion(Rider* r, const BodyState before[BODY_COUNT], double seconds) {
  if (!(seconds > 0)) return;
  for (int i = 0; i < BODY_COUNT; i++) {
    dBodyID b = r->bodies[i];
    const dReal* p = dBodyGetPosition(b);
    const dReal* q = dBodyGetQuaternion(b);
    const double* p0 = before[i].position;
    dBodySetLinearVel(b, (p[0] - p0[0]) / seconds, (p[1] - p0[1]) / seconds, (p[2] - p0[2]) / seconds);
    // The turn from the old orientation to the new, q * conj(q0), along the shorter way.
    const double* q0 = before[i].orientation;
    double w = q[0] * q0[0] + q[1] * q0[1] + q[2] * q0[2] + q[3] * q0[3];
    double x = -q[0] * q0[1] + q[1] * q0[0] - q[2] * q0[3] + q[3] * q0[2];
    double y = -q[0] * q0[2] + q[1] * q0[3] + q[2] * q0[0] - q[3] * q0[1];
    double z = -q[0] * q0[3] - q[1] * q0[2] + q[2] * q0[1] + q[3] * q0[0];
    if (w < 0) {
      w = -w;
      x = -x;
      y = -y;
      z = -z;
    }
    double s = std::sqrt(x * x + y * y + z * z);
    double k = s > 1e-12 ? 2 * std::atan2(s, w) / s / seconds : 2 / seconds;
    dBodySetAngularVel(b, x * k, y * k, z * k);
  }
}

void halt_rider(Rider* r) {
  for (dBodyID b : r->bodies) {
    if (!b) continue;
    dBodySetLinearVel(b, 0, 0, 0);
    dBodySetAngularVel(b, 0, 0, 0);
  }
}

bool rider_mounted(const Rider* r) { return dJointGetBody(r->joints[JOINT_RIDER_MOUNT], 0) != nullptr; }

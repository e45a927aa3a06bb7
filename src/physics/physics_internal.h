// physics_internal.h -- what the physics files share: the physics library's
// world, conversions between the program's floats and the library's
// doubles, and contact joints.
#pragma once

#include <ode/ode.h>

#include <vector>

#include "physics/physics.h"

// The physics subsystem's state, program-wide: the world lives from
// physics_init to physics_shutdown, the hooks from start-up to exit. Each
// race's roost lives in roost.cpp, cleared by reset_roost.
struct PhysicsState {
  dWorldID world = nullptr;
  dJointGroupID contacts = nullptr;  // every contact and per-step motor joint
  int race_tick = 0;                 // the race clock the step functions read
  int riders = 0;                    // riders in the world, for the field-size rule
  bool stepping_on_team = false;     // the world steps through the team's threading
  RiderHooks rider_hooks;
  bool (*finish_check)(Rider* r) = nullptr;  // race control's, asked by the pivot turn
  // The robots' answer to pivot_target, asked first.
  bool (*pivot_line_target)(const Rider* r, int depth, Vec3* out) = nullptr;
};
PhysicsState& physics_state();

// The world and the step's joint group (created by physics_init). Only the
// physics files and their white-box tests and benchmark reach the library.
dWorldID physics_world();
dJointGroupID physics_contact_group();

// The library fills a JointFeedback as its own record of the same layout.
static_assert(sizeof(dReal) == sizeof(double), "the physics library is built in double precision");
static_assert(sizeof(JointFeedback) == sizeof(dJointFeedback));
inline dJointFeedback* ode_feedback(JointFeedback* f) { return reinterpret_cast<dJointFeedback*>(f); }

inline Vec3 vec3_from(const dReal* v) { return {(float)v[0], (float)v[1], (float)v[2]}; }

inline Mat3 mat3_from(const dReal* r) {
  Mat3 m;
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) m.m[i][k] = (float)r[i * 4 + k];
  return m;
}

inline Vec3 body_position(dBodyID b) { return vec3_from(dBodyGetPosition(b)); }
inline Vec3 body_velocity(dBodyID b) { return vec3_from(dBodyGetLinearVel(b)); }
inline Mat3 body_rotation(dBodyID b) { return mat3_from(dBodyGetRotation(b)); }
inline Vec3 body_point_velocity(dBodyID b, Vec3 p) {
  dVector3 v;
  dBodyGetPointVel(b, p.x, p.y, p.z, v);
  return vec3_from(v);
}
// The body's k-th axis in world space.
inline Vec3 body_axis(dBodyID b, int k) { return mat3_column(body_rotation(b), k); }

// The surface every contact here uses: friction pyramid, soft ERP and CFM
// from a spring k (lbf/ft) and damper c (lbf*s/ft), no bounce.
dContact contact_record(Vec3 point, Vec3 normal, float depth, float mu, float stiffness, float damping);
// A contact joint in the step's group between b1 (pushed along normal)
// and b2 (null: the static world), with optional feedback.
void contact_joint(const dContact& c, dBodyID b1, dBodyID b2, JointFeedback* feedback);
// An angular motor on body against the world for this step only: one axis
// in world coordinates, a target velocity (rad/s) and a maximum torque
// (lbf*ft, negative taken as 0).
void motor_joint(dBodyID body, Vec3 axis, float velocity, float max_torque);

// ---------------------------------------------------------------- held joints

// The joints of one rider's work done beside other riders' on another
// thread, and the statues it touched. The physics library's joint list is
// not to be written from two threads, and the order in which joints are
// made decides the order the world step takes them in: so they are held
// here and made afterwards in the riders' order, exactly as one thread
// would have made them.
struct HeldJoint {
  bool motor;         // an angular motor, else a contact joint
  dBodyID b1, b2;     // a motor's body is b1
  JointFeedback* feedback;
  dContact contact;   // contact joints
  Vec3 axis;          // motors: world axis, target velocity (rad/s) and most torque (lbf*ft)
  float velocity, max_torque;
};
struct HeldJoints {
  std::vector<HeldJoint> joints;
  std::vector<int> statues;  // statue indices touched, stamped with the race tick
};

// While a list is set, this thread's contact_joint and motor_joint calls
// and statue stamps go to it instead of the world. Null: to the world.
void hold_joints(HeldJoints* list);
HeldJoints* held_joints();
// Makes the held joints in the order they were held, stamps the statues,
// and empties the list.
void make_held_joints(HeldJoints* list);

// The seat point: rider_torso.centre - chassis.centre in the chassis frame.
Vec3 rider_seat_offset(const Rider* r);

// Puts the torso back on the seat with the chassis's orientation and
// attaches the rider mount again (the end of a crash).
void remount_rider(Rider* r);

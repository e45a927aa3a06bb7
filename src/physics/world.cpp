// world.cpp -- the one physics world and its contact group, the library's
// messages routed to the log, and the contact joints every part builds.
#include "physics/physics_internal.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "physics/threads.h"
#include "platform/platform.h"
#include "track/track.h"

namespace {

PhysicsState W;

// The smallest field whose step is shared between threads. Handing work
// over costs some tens of microseconds a step, more than a small field's
// whole step gains from a second thread.
constexpr int PARALLEL_FIELD = 4;

// The library would print to the terminal; its errors still end the
// program after the handler returns, but the reason is then in the log.
void log_library_message(const char* kind, int number, const char* format, va_list ap) {
  char text[1024];
  vsnprintf(text, sizeof text, format, ap);
  log_printf("ODE %s %d: %.1000s\n", kind, number, text);
}
void on_message(int number, const char* format, va_list ap) { log_library_message("message", number, format, ap); }
void on_debug(int number, const char* format, va_list ap) { log_library_message("debug", number, format, ap); }
void on_error(int number, const char* format, va_list ap) { log_library_message("error", number, format, ap); }

}  // namespace

PhysicsState& physics_state() { return W; }

void physics_init() {
  if (W.world) return;
  dSetMessageHandler(on_message);
  dSetDebugHandler(on_debug);
  dSetErrorHandler(on_error);
  dInitODE2(0);
  W.world = dWorldCreate();
  dWorldSetGravity(W.world, 0, -GRAVITY, 0);
  W.contacts = dJointGroupCreate(0);
  W.race_tick = 0;
  W.riders = 0;
  W.stepping_on_team = false;
}

void physics_shutdown() {
  if (!W.world) return;
  // Destroying a world that still holds grouped joints makes the library warn.
  dJointGroupEmpty(W.contacts);
  dJointGroupDestroy(W.contacts);
  // The world frees its threading objects through the functions it holds.
  if (W.stepping_on_team) dWorldSetStepThreadingImplementation(W.world, nullptr, nullptr);
  dWorldDestroy(W.world);
  dCloseODE();
  // The hooks stay: they belong to the program, not to this world.
  W.world = nullptr;
  W.contacts = nullptr;
  W.race_tick = 0;
  W.riders = 0;
  W.stepping_on_team = false;
}

// ---------------------------------------------------------------- threads

int physics_thread_count_wanted() {
  int option = option_int("threads", 0);
  return option > 0 ? option : available_cpus();
}

const char* physics_thread_count_reason() {
  return option_int("threads", 0) > 0 ? "the threads option" : "the CPUs this process may use";
}

void physics_threads_start(int count, const char* reason) {
  // More threads than this only queue for the same cores.
  constexpr int MOST_THREADS = 64;
  if (count < 1) count = 1;
  if (count > MOST_THREADS) count = MOST_THREADS;
  if (count != team_size()) team_start(count);
  log_printf("Physics: %d thread%s (%s), shared from %d riders on\n", count, count == 1 ? "" : "s", reason,
             PARALLEL_FIELD);
}

int physics_threads() { return team_size(); }

double physics_thread_wait_seconds() { return team_wait_seconds(); }
void physics_reset_thread_wait_seconds() { team_reset_wait_seconds(); }

bool physics_parallel() { return team_size() > 1 && W.riders >= PARALLEL_FIELD; }

void physics_step() {
  if (!W.world) return;
  // Islands are stepped side by side only through the team; alone, the
  // library's own single-threaded stepping is today's path exactly.
  bool team = physics_parallel();
  if (team != W.stepping_on_team) {
    if (team)
      dWorldSetStepThreadingImplementation(W.world, team_threading_functions(), team_threading_implementation());
    else
      dWorldSetStepThreadingImplementation(W.world, nullptr, nullptr);
    W.stepping_on_team = team;
  }
  dWorldStep(W.world, SIM_STEP);
  dJointGroupEmpty(W.contacts);
}

void physics_empty_contacts() {
  if (W.contacts) dJointGroupEmpty(W.contacts);
}

dWorldID physics_world() { return W.world; }
dJointGroupID physics_contact_group() { return W.contacts; }

void physics_set_race_tick(int tick) { W.race_tick = tick; }
int physics_race_tick() { return W.race_tick; }

// ---------------------------------------------------------------- contact joints

dContact contact_record(Vec3 point, Vec3 normal, float depth, float mu, float stiffness, float damping) {
  dContact c{};
  float erp, cfm;
  contact_erp_cfm(stiffness, damping, &erp, &cfm);
  c.surface.mode = dContactApprox1 | dContactSoftERP | dContactSoftCFM;
  c.surface.mu = mu;
  c.surface.soft_erp = erp;
  c.surface.soft_cfm = cfm;
  c.geom.pos[0] = point.x;
  c.geom.pos[1] = point.y;
  c.geom.pos[2] = point.z;
  c.geom.normal[0] = normal.x;
  c.geom.normal[1] = normal.y;
  c.geom.normal[2] = normal.z;
  c.geom.depth = depth;
  return c;
}

namespace {

thread_local HeldJoints* t_holding = nullptr;

void make_contact_joint(const dContact& c, dBodyID b1, dBodyID b2, JointFeedback* feedback) {
  dJointID j = dJointCreateContact(W.world, W.contacts, &c);
  dJointAttach(j, b1, b2);
  if (feedback) dJointSetFeedback(j, ode_feedback(feedback));
}

void make_motor_joint(dBodyID body, Vec3 axis, float velocity, float max_torque) {
  dJointID j = dJointCreateAMotor(W.world, W.contacts);
  dJointAttach(j, body, nullptr);
  dJointSetAMotorMode(j, dAMotorUser);
  dJointSetAMotorNumAxes(j, 1);
  dJointSetAMotorAxis(j, 0, 0, axis.x, axis.y, axis.z);
  dJointSetAMotorParam(j, dParamVel, velocity);
  dJointSetAMotorParam(j, dParamFMax, std::max(max_torque, 0.0f));
}

}  // namespace

void contact_joint(const dContact& c, dBodyID b1, dBodyID b2, JointFeedback* feedback) {
  if (t_holding) {
    HeldJoint h{};
    h.motor = false;
    h.b1 = b1;
    h.b2 = b2;
    h.feedback = feedback;
    h.contact = c;
    t_holding->joints.push_back(h);
    return;
  }
  make_contact_joint(c, b1, b2, feedback);
}

void motor_joint(dBodyID body, Vec3 axis, float velocity, float max_torque) {
  if (t_holding) {
    HeldJoint h{};
    h.motor = true;
    h.b1 = body;
    h.axis = axis;
    h.velocity = velocity;
    h.max_torque = max_torque;
    t_holding->joints.push_back(h);
    return;
  }
  make_motor_joint(body, axis, velocity, max_torque);
}

void hold_joints(HeldJoints* list) { t_holding = list; }
HeldJoints* held_joints() { return t_holding; }

void make_held_joints(HeldJoints* list) {
  for (const HeldJoint& h : list->joints) {
    if (h.motor)
      make_motor_joint(h.b1, h.axis, h.velocity, h.max_torque);
    else
      make_contact_joint(h.contact, h.b1, h.b2, h.feedback);
  }
  list->joints.clear();
  if (!list->statues.empty()) {
    GrowList<Statue>& statues = track_current().statues;
    for (int index : list->statues) statues[index].tick_stamp = W.race_tick;
    list->statues.clear();
  }
}

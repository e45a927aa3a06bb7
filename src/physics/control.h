// control.h -- what the rider does with the bike: the nine control setters,
// the engine, clutch, gearbox and brakes, the steering and the stability
// assists, the foot down, crashes and getting back on.
#pragma once

#include "physics/rider.h"

// ---------------------------------------------------------------- setters

// Called every step by the control code (or a test's autopilot) with the
// player's channels. Each clamps to its range, a NaN or an infinity to its
// low end; throttle, dab, back up and lean are stored as 0 while the rider
// is off the bike.
void set_steer(Rider* r, float v);        // -1..1
void set_throttle(Rider* r, float v);     // 0..1
void set_front_brake(Rider* r, float v);  // 0..1
void set_rear_brake(Rider* r, float v);   // 0..1
void set_clutch(Rider* r, float v);       // 0..1, 1 = engaged
void set_dab(Rider* r, float v);          // 0..1
void set_back_up(Rider* r, float v);      // 0..1
void set_lean(Rider* r, float v);         // -1..1, forward positive

// ---------------------------------------------------------------- drive train

// The shift channel of this step: +1, 0 or -1. Changes gear only when the
// input differs from last step's, so a held input shifts once.
void shift(Rider* r, int input);
// Drive and brake torques of one step and the engine's advance; called by
// rider_step after the world step.
void drivetrain_step(Rider* r);
// Engine speed in rpm.
float engine_rpm(const Rider* r);
// The engine's own torque (lbf*ft) now, from the tables, the throttle and
// the wheelie stop; the engine sound reads it.
float engine_torque(const Rider* r);
// Engine to rear wheel: gearbox ratio of the current gear times the primary
// and final drive; 0 when the gear is missing.
float overall_ratio(const Rider* r);

// ---------------------------------------------------------------- rider control steps

// rider_step's pieces, in the order it calls them.
void bump_decay(Rider* r);
void detect_crash(Rider* r);
void crashed_step(Rider* r);
// Saves the brakes and dab, which the assists may override for this step;
// restore_assisted_controls puts them back after foot_support.
void ground_assists(Rider* r);
void rider_springs(Rider* r);
void steering(Rider* r);
void steering_damping(Rider* r);
void foot_support(Rider* r);
// True when foot_support may ask race control's finishing test in this
// step (a stopped, leaning rider who may pivot). Its answer reads the
// standings, which other riders' gate crossings earlier in the same step
// change, so such a rider steps in slot order. Looser than the pivot turn's
// own tests, never narrower.
bool pivot_may_ask_finish(const Rider* r);
void restore_assisted_controls(Rider* r);
void limbs_step(Rider* r);

// Roll rate (rad/s) of the chassis about its own z axis.
float rider_roll_rate(const Rider* r);

// The lean-steering law: how far the rider may lean at speed (ft/s; rad,
// 2 pi meaning "any"), and the roll rate (rad/s) the bars then ask for at
// lean angle lean (rad) with the steer input.
float lean_allowance(const Rider* r, float speed, int exponent);
float wanted_roll_rate(const Rider* r, float speed, float lean, float steer);

// Where the feet are (world ft) and how far each is put down (0..1).
struct FootPositions {
  Vec3 foot[2];
  float weight[2];
};
FootPositions foot_positions(const Rider* r);

// The point a stopped rider pivots toward: a robot's planned path point,
// the best recorded line, or else the next checkpoint to cross.
Vec3 pivot_target(const Rider* r, int depth);
// The robots install where a robot's path or the recorded lines point; it
// answers false to leave the rider to the next checkpoint.
void set_pivot_line_target(bool (*line_target)(const Rider* r, int depth, Vec3* out));

// ---------------------------------------------------------------- what a robot reads and pulls

// The front wheel's heading (rad) relative to the fork: the direction it
// travels, 0 when it barely moves.
float front_wheel_heading(const Rider* r);
// The bars' controller toward the steering-head angle target (rad): the
// torque factor -2/3..2/3 before steering_strength.
float steering_controller(const Rider* r, float target);
// The steering head's hinge angle (rad) and rate (rad/s).
void rider_steering_head(const Rider* r, float* angle, float* rate);
// Pushes body `body` (RiderBody) horizontally toward velocity target (ft/s)
// with up to force lbf; nothing within 0.25 ft/s of it.
void rider_hold_velocity(Rider* r, int body, float force, Vec3 target);
// Adds force (lbf, world) at the centre of body `body`; a force that is
// not finite is dropped.
void rider_add_force(Rider* r, int body, Vec3 force);

// Race control installs the finishing test of the pivot turn (a rider
// whose race is over does not pivot); without one nobody has finished.
void set_pivot_finish_check(bool (*check)(Rider* r));

// ---------------------------------------------------------------- control channels

// The player's nine control channels, rebuilt every step from the bindings
// (or pressed by an autopilot or a robot).
enum Channel {
  CH_STEER,        // left +, right -
  CH_THROTTLE,
  CH_FRONT_BRAKE,
  CH_REAR_BRAKE,
  CH_SHIFT,        // up +, down -
  CH_CLUTCH_LEVER,
  CH_SIT_DAB,
  CH_BACK_UP,
  CH_LEAN,         // back +, forward -
  CHANNEL_COUNT
};

struct ControlChannels {
  float value[CHANNEL_COUNT] = {};
};

// What the player's channels do to the rider this step, in the order the
// rider setters take them.
struct AppliedControls {
  float steer, front_brake, rear_brake, throttle, dab, back_up, lean, clutch;
  int shift;  // +1 up, -1 down, 0 none
};

struct ControlMemory {
  float previous_dab_channel = 0;  // for sticky dab
  float held_dab = 0;              // 0 or 1, sticky dab's toggled state
};

// reverse_steering and sticky_dab are player settings; current_clutch is the
// rider's clutch value (1 = engaged).
AppliedControls controls_from_channels(const ControlChannels& ch, bool reverse_steering,
                                       bool sticky_dab, float current_clutch,
                                       ControlMemory& memory);

// The controls through the rider setters, in the order the setters take them.
void apply_controls(Rider* r, const AppliedControls& a);

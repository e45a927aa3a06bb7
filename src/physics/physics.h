// physics.h -- the physics world, riders as assemblies of bodies and joints
// in it, and every contact and suspension force the program generates.
#pragma once

#include "physics/contact.h"
#include "physics/rider.h"
#include "track/terrain.h"

// ---------------------------------------------------------------- world

// Creates the world (gravity 32 ft/s^2 down) and the contact group, and
// sends the library's messages to the log. Call once at start-up.
void physics_init();
// Empties the contact group and destroys it and the world. Destroy every
// rider first; their bodies and joints go with the world.
void physics_shutdown();
// One world step of SIM_STEP, then the step's contact and motor joints are
// discarded. Called once per race step after the contacts are generated.
void physics_step();
// Discards the joints grouped so far without stepping (placement).
void physics_empty_contacts();

// ---------------------------------------------------------------- threads

// The threads the race step may use: the "threads" platform option when it
// is above 0, else the CPUs this process may run on.
int physics_thread_count_wanted();
// Where that count comes from, for the log: "the threads option" or "the
// CPUs this process may use".
const char* physics_thread_count_reason();
// Makes the physics threads `count` strong, the calling thread counted
// (count - 1 workers, living until the next call or the end of the
// program), and logs the choice with `reason`. Call at start-up.
void physics_threads_start(int count, const char* reason);
int physics_threads();
// True when this step is shared between threads: more than one thread and
// a field big enough to gain. Otherwise every phase runs exactly as on one
// thread, in the same code.
bool physics_parallel();
// Seconds the race step's thread spent waiting for the others since the
// last reset (hand-offs and joining), for the benchmarks.
double physics_thread_wait_seconds();
void physics_reset_thread_wait_seconds();

// The race clock the step functions read (bump timers, histories, stamps).
// The race frame step sets it before the contacts of each step.
void physics_set_race_tick(int tick);
int physics_race_tick();

// ---------------------------------------------------------------- riders

// A rider on the bike named by bike_key (with the catalogue's fallback),
// built, reset and ready to place. Texture names may be null: the bike's
// own are used. Never null once physics_init has run.
Rider* create_rider(const char* bike_key, int slot, const char* number_text, const char* rider_texture,
                    const char* head_texture, const char* bike_texture, const char* wheel_texture);
// Destroys the bodies, joints and shapes and frees the record; null is ignored.
void destroy_rider(Rider* r);

// What the subsystems above physics (the renderer) do when a rider is made
// or unmade. Null entries do nothing.
struct RiderHooks {
  void (*created)(const Rider* r) = nullptr;     // at the end of create_rider
  void (*destroying)(const Rider* r) = nullptr;  // at the start of destroy_rider
};
RiderHooks& rider_hooks();

// Every body back to its build position and orientation at rest, the
// rider on the bike, controls, drive, timers and race fields cleared.
void reset_rider(Rider* r);
// Reset, turned to heading (rad about y) and lowered onto the ground at
// x, z (ft) from the height there, raised in 0.25 ft steps until nothing
// touches. The caller then enables the rider (or disables a network one).
void place_rider(Rider* r, float x, float z, float heading);
// Adds (dx, dy, dz) ft to every body's position.
void move_rider(Rider* r, float dx, float dy, float dz);
// Turns the whole assembly about the world origin: orientations become the
// rotation, positions p become R p. Meant for a freshly reset rider.
void turn_rider(Rider* r, float ax, float ay, float az, float angle);
void enable_rider(Rider* r);
// A disabled body does not move in the world step but still takes contacts.
void disable_rider(Rider* r);
// Remembers the current body positions in noted_positions.
void note_rider_positions(Rider* r);
// Around the world step for riders placed from the network.
void save_rider_velocities(Rider* r);
void restore_rider_velocities(Rider* r);
// Moves a network rider from its noted positions by n steps (0..64) of the
// chassis velocity, lifted so that the rear tyre does not sink.
void extrapolate_rider(Rider* r, int n);
inline constexpr int EXTRAPOLATE_MAX_TICKS = 64;  // the farthest a network rider is carried on

// The per-step forces of one rider, called after the world step. A rider
// not driven here (local false) only has its accumulators cleared. For a
// rider stepped ahead it only makes the joints that step held back.
void rider_step(Rider* r, bool local);
// When the step is shared between threads: rider_step for every rider of
// riders[0..n) (all driven here) that may step out of order, on all
// threads, their joints held back. rider_step then makes each one's joints
// in the caller's order, so the world is as if they had stepped in it.
void rider_steps_ahead(Rider* const* riders, int n);

// Gives the chassis and torso bodies the mass models in chassis_mass and
// torso_mass; call after set_rider_mass_distribution (apply_rider_settings).
void apply_rider_masses(Rider* r);

// Throws the rider off the bike: the mount is detached and the crash timer
// starts. Called by the contact code and the crash detection.
void crash_rider(Rider* r);

// A body's state as the physics library steps it, in its own doubles, so
// that hashes and records read exactly what the world holds.
struct BodyState {
  double position[3];     // ft
  double orientation[4];  // unit quaternion w, x, y, z
  double rotation[3][3];  // the same rotation as a matrix, by rows: column k is the body's k-th axis
  double linear[3];       // ft/s
  double angular[3];      // rad/s
};
// Body `body` (RiderBody) of r; all zero when r has no such body.
void rider_body_state(const Rider* r, int body, BodyState* out);
// The chassis's position (ft) and velocity (ft/s); the origin and zero for
// a rider without bodies.
Vec3 rider_chassis_position(const Rider* r);
Vec3 rider_chassis_velocity(const Rider* r);
// How far the fork (ft) and the swing arm (rad) are compressed from full
// extension.
float rider_fork_compression(const Rider* r);
float rider_swing_arm_compression(const Rider* r);

// ---------------------------------------------------------------- poses from outside

// A rider's pose as a frame record carries it: the chassis, the joint
// values the dependent bodies hang on, and the torso.
struct RiderPose {
  double chassis_position[3] = {};               // ft
  double chassis_orientation[4] = {1, 0, 0, 0};  // w, x, y, z
  double steering = 0;     // rad, steering-head hinge as the library reads it
  double swing_arm = 0;    // rad, swing-arm pivot hinge
  double fork = 0;         // ft, fork slide position (negative compressed)
  double front_wheel = 0;  // rad, front axle hinge
  double rear_wheel = 0;   // rad, rear axle hinge
  // Older records put the torso on the bike's posture line at this
  // fraction (0..1) from posture_min to posture_max, turned with the chassis.
  bool torso_on_posture_line = false;
  double posture = 0;
  double torso_position[3] = {};                 // ft
  double torso_orientation[4] = {1, 0, 0, 0};    // w, x, y, z
};
// The pose of r's bodies and joints now.
void rider_pose(const Rider* r, RiderPose* out);
// Places the chassis and torso as the pose says and hangs the forks, the
// swing arm and the wheels from the chassis through the assembly's
// geometry, so that every joint reads back the pose's value. Velocities
// are left alone; the library normalises the quaternions.
void pose_rider(Rider* r, const RiderPose& pose);
// Gives every body the velocity that took it from `before` to where it is
// now in `seconds`: the linear velocity of the move and the angular
// velocity of the turn, the shorter way round.
void rider_velocities_from_motion(Rider* r, const BodyState before[BODY_COUNT], double seconds);
// Every body at rest where it stands.
void halt_rider(Rider* r);
// Attaches the rider mount again with the torso where it is, for a rider
// posed back on the bike from outside (the reset puts it on the seat instead).
void attach_rider_mount(Rider* r);
// False while a crash has the rider mount detached.
bool rider_mounted(const Rider* r);

// Accessors.
BodyHandle rider_chassis(const Rider* r);
BodyHandle rider_torso(const Rider* r);
int rider_gear(const Rider* r);
float rider_throttle(const Rider* r);
float rider_clutch(const Rider* r);
float rider_engine_rpm(const Rider* r);
// Forward speed along the chassis's -z axis, mph.
float rider_speedometer_mph(const Rider* r);
bool rider_two_stroke(const Rider* r);
const char* rider_number_text(const Rider* r);
const char* rider_bike_key(const Rider* r);
// Lean angle of the chassis (rad): positive leaning toward its -x side.
float rider_lean_angle(const Rider* r);

// ---------------------------------------------------------------- contacts

// The deepest tyre or sphere penetration of the loaded terrain, without
// making a contact; false when nothing penetrates.
bool tyre_ground_probe(const WheelState& wheel, ContactGeometry* out);
bool sphere_ground_probe(Vec3 centre, float radius, ContactGeometry* out);

// A tile's friction coefficient and rolling-resistance pair at speed (ft/s).
float surface_friction(const Surface& s, float speed);
void surface_rolling(const Surface& s, float speed, float* a, float* b);

// Grip factor of the tyres: 1, lower in arcade mode as the bike leans.
float rider_grip_factor(const Rider* r);

// All ground contacts of one rider for this step; true when anything touched.
bool ground_contacts(Rider* r);
// Contacts between the rider and the statues near it.
void object_contacts(Rider* r);
// ground_contacts then object_contacts for every rider of riders[0..n),
// the joints made in that order. The riders are worked on side by side
// when the step is shared between threads.
void ground_contacts_all(Rider* const* riders, int n);
// Contacts between two riders, a the faster; returns b's part bits hit.
int rider_contacts(Rider* a, Rider* b, bool online);
// rider_contacts for every pair riders[i], riders[j] with i < j, in that
// order (the fastest first when the list is sorted by speed), each rider's
// reach worked out once for all its pairs. When the step is shared, the
// pairs are looked at side by side and their contacts made in that order.
void rider_contacts_all(Rider* const* riders, int n, bool online);
// ground_contacts_all(riders, n), then rider_contacts_all(by_speed, n,
// false): by_speed holds the same riders, fastest first (no contact changes
// a speed, so the order may be taken before them). When the step is shared,
// the riders' contacts and the pairs' geometry are worked on in one
// hand-over, and every joint made afterwards in that same order.
void field_contacts_all(Rider* const* riders, Rider* const* by_speed, int n);
// -1 when a's chassis moves faster than b's, 1 when slower, 0 when equal.
int compare_rider_speed(const Rider* a, const Rider* b);

// The fork and shock forces through their joints' motors (from rider_step).
void suspension_forces(Rider* r);

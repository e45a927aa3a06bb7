// rider.h -- the per-rider record: its bodies and joints in the physics
// world, wheel contact state, controls, timers, and the setters that turn
// the player's settings into the rider's derived values.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "physics/bike_spec.h"
#include "physics/rider_race.h"

struct Shape;

// Handles of the physics library's bodies and joints. Only the physics files
// see inside them; everyone else reads a body through rider_body_state.
struct dxBody;
struct dxJoint;
using BodyHandle = dxBody*;
using JointHandle = dxJoint*;

// Forces a joint applied in the last world step, filled by the physics
// library: force and torque on the first body, then on the second.
struct JointFeedback {
  double f1[4] = {}, t1[4] = {}, f2[4] = {}, t2[4] = {};  // lbf, lbf*ft; the 4th entry unused
};

// `options` bits.
inline constexpr uint8_t OPTION_ALWAYS = 1;                 // set on every rider
inline constexpr uint8_t OPTION_STOP_WHEELIE_DRIVE = 2;     // cut drive torque in a wheelie
inline constexpr uint8_t OPTION_STOP_WHEELIE_BRAKE = 4;     // release the front brake on the front wheel alone
inline constexpr uint8_t OPTION_FRONT_ANTILOCK = 8;
inline constexpr uint8_t OPTION_REAR_ANTILOCK = 16;
inline constexpr uint8_t OPTION_AUTO_SHIFT = 32;
inline constexpr uint8_t OPTION_AUTO_DAB = 64;
inline constexpr uint8_t OPTION_ARCADE = 128;

// Which group of `options` bits set_option writes.
enum class RiderOption { front_antilock, rear_antilock, stop_wheelies, auto_shift, auto_dab, arcade };

// Values for RiderOption::stop_wheelies (the switch's option index maps to these).
inline constexpr int STOP_WHEELIES_NO = 0;
inline constexpr int STOP_WHEELIES_YES = 3;         // both bits
inline constexpr int STOP_WHEELIES_FRONT_ONLY = 2;  // the brake bit only

// A body's mass model: total mass and the inertia about its centre in the
// body frame, as the physics library's box and sphere constructors give them.
struct BodyMass {
  float mass = 0;          // slug
  float inertia[3][3] = {};  // slug*ft^2
};

// Body order; the rider frame record and the network rely on it.
enum RiderBody : int {
  BODY_CHASSIS,
  BODY_FRONT_WHEEL,
  BODY_REAR_WHEEL,
  BODY_FORK_UPPER,
  BODY_FORK_LOWER,
  BODY_SWING_ARM,
  BODY_TORSO,
  BODY_COUNT
};

// Joint order.
enum RiderJoint : int {
  JOINT_FRONT_AXLE,    // hinge: fork lower, front wheel
  JOINT_REAR_AXLE,     // hinge: swing arm, rear wheel
  JOINT_STEERING,      // hinge: fork upper, chassis
  JOINT_FORK_SLIDE,    // slider: fork upper, fork lower
  JOINT_SWING_ARM,     // hinge: swing arm, chassis
  JOINT_RIDER_MOUNT,   // hinge-2: torso, chassis
  JOINT_COUNT
};

// Part bits reporting which parts of a rider were hit.
inline constexpr int PART_CHASSIS = 1;
inline constexpr int PART_FRONT_WHEEL = 2;
inline constexpr int PART_REAR_WHEEL = 4;
inline constexpr int PART_FORK_UPPER = 8;
inline constexpr int PART_FORK_LOWER = 16;
inline constexpr int PART_SWING_ARM = 32;
inline constexpr int PART_RIDER = 64;
inline constexpr int PART_FRONT_END = PART_FRONT_WHEEL | PART_FORK_LOWER;

// The bit of the part built on body b.
inline int part_bit(int body) { return 1 << body; }

enum WheelIndex : int { WHEEL_FRONT, WHEEL_REAR };

// One wheel's latest ground contact.
struct WheelState {
  BodyHandle body = nullptr;
  Vec3 axle{1, 0, 0};            // in the wheel's own frame
  float ring_radius = 0;         // ft
  float tube_radius = 0;         // ft
  Vec3 contact_point;            // ft, world: deepest tyre-ground contact of this step
  Vec3 contact_velocity;         // ft/s, the wheel body's velocity at that point
  Vec3 contact_normal;           // unit, ground normal there
  float depth = 0;               // ft; > 0 means the tyre touches the ground this step
  JointFeedback contact_feedback;  // of the tyre contact joint
};

// One point of a riding line or of a robot's planned path: where the
// chassis was, how fast and how far over. 20 bytes.
struct LineSample {
  float x = 0, y = 0, z = 0;  // ft, chassis position
  float speed = 0;            // ft/s; negative while neither wheel touched the ground
  float lean = 0;             // rad, the chassis roll about its direction of travel
};

// A growable list of samples: capacity 16 at first, doubling when full.
// A growth that cannot be had leaves the list as it was and push says so;
// the caller drops the sample or stops. Copies are deep so that a Rider
// stays a record that can be copied whole.
struct SampleList {
  LineSample* data = nullptr;
  int count = 0;
  int capacity = 0;

  SampleList() = default;
  SampleList(const SampleList& o) { *this = o; }
  SampleList(SampleList&& o) noexcept { *this = std::move(o); }
  SampleList& operator=(const SampleList& o) {
    if (this == &o) return *this;
    count = 0;
    if (o.count > capacity && !grow(o.count)) fatal_out_of_memory();
    if (o.count > 0) std::memcpy(data, o.data, sizeof(LineSample) * (size_t)o.count);
    count = o.count;
    return *this;
  }
  SampleList& operator=(SampleList&& o) noexcept {
    if (this != &o) {
      ::operator delete(data);
      data = std::exchange(o.data, nullptr);
      count = std::exchange(o.count, 0);
      capacity = std::exchange(o.capacity, 0);
    }
    return *this;
  }
  ~SampleList() { ::operator delete(data); }

  LineSample& operator[](int i) { return data[i]; }
  const LineSample& operator[](int i) const { return data[i]; }
  const LineSample* begin() const { return data; }
  const LineSample* end() const { return data + count; }

  // False when the list could not grow; nothing was added then.
  bool push(const LineSample& s) {
    if (count == capacity) {
      if (capacity > (1 << 26)) return false;
      if (!grow(capacity ? capacity * 2 : 16)) return false;
    }
    data[count++] = s;
    return true;
  }
  void clear() { count = 0; }
  // Drops the first n samples, keeping the order of the rest.
  void drop_front(int n) {
    if (n <= 0) return;
    if (n >= count) {
      count = 0;
      return;
    }
    std::memmove(data, data + n, sizeof(LineSample) * (size_t)(count - n));
    count -= n;
  }

 private:
  bool grow(int new_capacity) {
    auto* fresh = static_cast<LineSample*>(::operator new(sizeof(LineSample) * (size_t)new_capacity, std::nothrow));
    if (!fresh) return false;
    if (count > 0) std::memcpy(fresh, data, sizeof(LineSample) * (size_t)count);
    ::operator delete(data);
    data = fresh;
    capacity = new_capacity;
    return true;
  }
};

// The skin textures a rider was made with, by group.
enum SkinGroup : int { SKIN_BIKE, SKIN_WHEELS, SKIN_RIDER, SKIN_HEAD, SKIN_GROUPS };

inline constexpr int NUMBER_TEXT_LENGTH = 7;  // characters kept of a number text

struct Rider {
  BikeSpec spec;  // the rider's own copy; every later computation reads it
  RiderRace race;  // checkpoint progress and times, finish, race number and bike key

  // ---- physics world (assembly)
  BodyHandle bodies[BODY_COUNT] = {};
  JointHandle joints[JOINT_COUNT] = {};
  JointFeedback joint_feedback[JOINT_COUNT];
  WheelState wheels[2];
  float total_mass = 0;  // slug, the seven bodies together

  // Collision shapes in body order: the cached body-frame shape and the
  // rider's copy whose centres are overwritten with world positions when
  // tested. Null: that part never collides.
  const Shape* shape_source[BODY_COUNT] = {};
  Shape* shapes[BODY_COUNT] = {};

  // ---- controls (set by the control code or a robot each step)
  float throttle = 0;     // 0..1
  float clutch = 0;       // 0..1, 1 = engaged
  float front_brake = 0;  // 0..1
  float rear_brake = 0;   // 0..1
  float steer = 0;        // -1..1
  float dab = 0;          // 0..1, sit/dab
  float foot_out = 0;     // 0..1, how far the foot is out
  float back_up = 0;      // 0..1
  float lean = 0;         // -1..1, forward/back

  // ---- drive state
  int gear = 0;             // 0 = first gear
  int shift_input = 0;      // -1, 0, 1: the shift input seen last step
  float clutch_angle = 0;   // rad, -pi..pi
  float engine_speed = 0;   // rad/s

  // ---- crash and bump state
  int crash_timer = 0;        // ticks; > 0 while off the bike
  float bump_timer = 0;       // signed, decays toward 0 by 1 a step
  int last_bump_tick = -1;    // race_tick of the last rider-against-rider collision
  float landing_factor = 1;   // >= 1
  Vec3 crash_foot[2];         // ft, world
  Vec3 crash_foot_velocity[2];  // ft/s

  // ---- remembered motion
  Vec3 noted_positions[BODY_COUNT];  // ft, at the last placement, reset or applied frame
  Vec3 saved_linear[BODY_COUNT];     // ft/s, around a world step
  Vec3 saved_angular[BODY_COUNT];    // rad/s
  Vec3 torso_velocity_history[4];    // ft/s, indexed by race_tick mod 4
  int steps_since_reset = 0;         // rider_step calls since the last reset
  int held_step = -1;                // this step's rider_step ran ahead: its joints wait at this index

  // ---- line recording and robot fields, cleared by a reset (the race
  //      fields are in `race`). The line store and the robot driver own them.
  SampleList line_buffers[2];  // the stretch being ridden, by segment parity
  int bad_segment_bits = 0;    // bit 0 / 1: slow during an even / odd segment
  int picked_ids[4] = {};      // line ids followed, by race segment mod 4; cleared by a collision
  int robot_personality = 0;   // 0: no robot drives this rider
  SampleList path;             // the robot's planned path
  int path_index = 0;          // the path point aimed at
  int next_segment = 0;        // the race segment whose line is chosen next
  int path_index_tick = 0;     // race tick of the last advance of path_index
  int recovery_count = 0;      // 0 riding normally; 3 when stuck or off the line
  float launch_time = 0;       // s of race clock; the start timer, 0 = not drawn
  float throttle_memory = 0;   // the throttle the riding controller set last tick
  int grip_limit_tick = -1000000;  // race tick the grip last cut the wanted lean
  uint64_t robot_random = 0;   // the robot's own random stream (its start timing)

  // ---- identity
  int slot = -1;
  // The texture names asked for at creation; "" takes the bike's own. The
  // renderer loads the models and textures it draws the rider with from
  // these and the BikeSpec's file names.
  std::string skins[SKIN_GROUPS];

  // Derived from the settings by the setters below.
  float final_drive = 0;        // rear teeth / front teeth
  float fork_compression = 0;   // lbf*s/ft
  float fork_rebound = 0;       // lbf*s/ft
  float fork_spring = 0;        // lbf/ft
  float fork_preload = 0;       // ft
  float fork_air_gap = 0;       // ft
  float shock_compression = 0;  // lbf*s/ft
  float shock_rebound = 0;      // lbf*s/ft
  float shock_spring = 0;       // lbf/ft
  float shock_preload = 0;      // ft
  float rider_yspring = 0, rider_ydamping = 0;  // 0..1
  float rider_zspring = 0, rider_zdamping = 0;  // 0..1
  float roll_damping = 0;        // 0..200
  float leveling = 0;            // 0..200
  float roll_limit_factor = 0;   // 0..64
  float roll_limit_angle = 0;    // rad, 0..pi
  float steering_damping = 0;    // 0..100
  float steering_strength = 0;   // 0..200
  float max_steering_force = 0;  // 0..1000
  float direct_steering = 0;     // 0..1
  float slow_damping_speed = 0;  // ft/s, 0..100
  float slow_damping_factor = 0;    // 1..10
  float land_damping_falloff = 0;   // s, 0..1
  float land_damping_factor = 0;    // 1..3
  float auto_clutch_rpm = 0;        // rpm, 0..5000
  float front_brake_torque = 0;     // lbf*ft, 0..500
  float rear_brake_torque = 0;      // lbf*ft, 0..500
  float max_dab_speed = 0;          // ft/s, 16..30
  uint8_t options = 0;              // OPTION_ bits

  // Mass models from the rider mass distribution; the assembly gives them
  // to the chassis and torso bodies, whose positions they do not change.
  float mass_distribution = 0;  // share of rider_mass carried by the torso sphere
  BodyMass chassis_mass;
  BodyMass torso_mass;
};

// Sets the derived values to their values at creation (the bases, the range
// midpoints, the assist defaults, options 0b1101) and the mass models for a
// distribution of 1/3. Call right after copying the BikeSpec in.
void rider_set_creation_values(Rider* r);

// Copies every current bike setting into the rider through the setters.
// Call when a local rider is created and whenever one of the settings changes.
void apply_rider_settings(Rider* r);

// Whether the race server allows arcade physics; while it does not, the
// arcade option is stored as 0. Allowed until told otherwise.
void set_arcade_allowed(bool allowed);

// Each setter clamps its argument to the value's range before storing it; a
// NaN or an infinity becomes the low end of the range.
void set_leveling(Rider* r, float v);
void set_roll_damping(Rider* r, float v);
void set_roll_limit_angle(Rider* r, float radians);
void set_roll_limit_factor(Rider* r, float v);
void set_steering_damping(Rider* r, float v);
void set_steering_strength(Rider* r, float v);
void set_max_steering_force(Rider* r, float v);
void set_direct_steering(Rider* r, float v);
void set_slow_damping_speed(Rider* r, float ft_per_s);
void set_slow_damping_factor(Rider* r, float v);
void set_land_damping_falloff(Rider* r, float seconds);
void set_land_damping_factor(Rider* r, float v);
void set_auto_clutch_rpm(Rider* r, float rpm);
void set_front_brake_torque(Rider* r, float lbf_ft);
void set_rear_brake_torque(Rider* r, float lbf_ft);
void set_max_dab_speed(Rider* r, float ft_per_s);
// Anti-lock, auto shift, auto dab and arcade take 0/1; stop_wheelies takes
// STOP_WHEELIES_NO, _YES or _FRONT_ONLY.
void set_option(Rider* r, RiderOption which, int value);
// Teeth added to each sprocket (at most 1000 either way); a sprocket below
// 3 teeth counts as 3.
void set_sprockets(Rider* r, int front_adjust, int rear_adjust);
// Fractions: damping 0..2 of the base (1 at the middle click), the rest 0..1 of their ranges.
void set_fork(Rider* r, float compression, float rebound, float spring, float preload, float oil_level);
void set_shock(Rider* r, float compression, float rebound, float spring, float preload);
void set_rider_springs(Rider* r, float y, float z);   // 0..1 each
void set_rider_dampings(Rider* r, float y, float z);  // 0..1 each
// Share x of the rider's mass carried by the torso sphere; the rest rides in the chassis box.
void set_rider_mass_distribution(Rider* r, float x);

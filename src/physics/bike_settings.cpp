// bike_settings.cpp -- the player's bike settings, the stability preset,
// the workshop-unit texts and the rider setters that the settings feed.
#include "physics/bike_spec.h"
#include "physics/rider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// 5280 feet per mile over 3600 seconds per hour, about 1.4667. apply_rider_settings multiplies the
// dab speed by it, so 20 mph becomes 29.33 ft/s.
constexpr double MPH_TO_FT_PER_S = 5280.0 / 3600.0;

// ---------------------------------------------------------------- settings table

constexpr BikeSettingInfo slider(const char* key, const char* label, double def, double step,
                                 double min, double max) {
  // A slider has no option labels, and its null first option is what is_switch tests to tell the
  // two kinds apart.
  return {key, label, def, step, min, max, {nullptr, nullptr, nullptr}};
}
// A two-way switch stored as option index 0 or 1, with step 0 and range 0 to 1. The three-way
// stop_wheelies entry below is written out by hand with a maximum of 2.
constexpr BikeSettingInfo switch2(const char* key, const char* label, int def, const char* a,
                                  const char* b) {
  return {key, label, (double)def, 0, 0, 1, {a, b, nullptr}};
}

// In BikeSetting order.
constexpr BikeSettingInfo SETTINGS[SETTING_COUNT] = {
    slider("fork_compression_adjustment", "Fork Compression Damping", 50, 1, 0, 100),
    slider("fork_rebound_adjustment", "Fork Rebound Damping", 50, 1, 0, 100),
    slider("fork_spring_rate_adjustment", "Fork Spring Rate", 50, 1, 0, 100),
    slider("fork_preload_adjustment", "Fork Preload", 50, 1, 0, 100),
    slider("fork_oil_level_adjustment", "Fork Oil Level", 50, 1, 0, 100),
    slider("shock_compression_adjustment", "Shock Compression Damping", 50, 1, 0, 100),
    slider("shock_rebound_adjustment", "Shock Rebound Damping", 50, 1, 0, 100),
    slider("shock_spring_rate_adjustment", "Shock Spring Rate", 50, 1, 0, 100),
    slider("shock_preload_adjustment", "Shock Preload", 50, 1, 0, 100),
    slider("front_sprocket_adjustment", "Countershaft Sprocket", 0, 1, -2, 2),
    slider("rear_sprocket_adjustment", "Rear Sprocket", 0, 1, -2, 2),
    slider("brake_torque", "Braking Torque (Front)", 250, 10, 0, 500),
    slider("rear_brake_torque", "Braking Torque (Rear)", 250, 10, 0, 500),
    slider("auto_clutch_rpms", "Auto Clutch RPMs", 5000, 100, 0, 5000),
    slider("max_dab_speed", "Max Dab Speed (MPH)", 20, 1, 10, 20),
    slider("rider_yspring", "Rider Vertical Spring", 50, 1, 0, 100),
    slider("rider_ydamping", "Rider Vertical Damping", 50, 1, 0, 100),
    slider("rider_zspring", "Rider Forward Spring", 50, 1, 0, 100),
    slider("rider_zdamping", "Rider Forward Damping", 50, 1, 0, 100),
    slider("rider_mass_distribution", "Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5),
    slider("stability", "Stability", 100, 1, 0, 100),
    slider("leveling", "Leveling", 20, 1, 0, 100),
    slider("roll_damping", "Roll Damping", 60, 1, 0, 100),
    slider("roll_limit_angle", "Roll Limit Angle", 45, 1, 0, 180),
    slider("roll_limit_factor", "Roll Limit Factor", 10, 1, 0, 64),
    slider("steering_damping", "Steering Damping", 45, 1, 0, 100),
    slider("steering_strength", "Steering Strength", 75, 1, 0, 100),
    slider("max_steering_force", "Max Steering Force", 400, 5, 0, 1000),
    slider("direct_steering", "Direct Steering", 1, 0.125, 0, 1),
    slider("slow_damping_speed", "Slow Damping Speed", 40, 1, 0, 100),
    slider("slow_damping_factor", "Slow Damping Factor", 2, 0.25, 1, 10),
    slider("land_damping_falloff", "Landing Damping Falloff", 0.25, 0.0625, 0, 0.5),
    slider("land_damping_factor", "Landing Damping Factor", 2, 0.25, 1, 3),
    switch2("front_brake", "Front Brake", 1, "Normal", "Antilock"),
    switch2("rear_brake", "Rear Brake", 0, "Normal", "Antilock"),
    {"stop_wheelies", "Stop Wheelies", 0, 0, 0, 2, {"No", "Yes", "Front Only"}},
    switch2("auto_shift", "Automatic Shifting", 1, "No", "Yes"),
    switch2("auto_dab", "Dab When Stopped", 1, "No", "Yes"),
    switch2("arcade", "Arcade Physics", 1, "No", "Yes"),
    switch2("sticky_dab", "Sticky Sit/Dab", 0, "No", "Yes"),
    switch2("reverse_steering", "Reversed Steering", 1, "No", "Yes"),
    switch2("lean_indicator", "Lean Indicator", 1, "No", "Yes"),
};

// ---------------------------------------------------------------- stability preset

constexpr int PRESET_LEVELS = 6;
// One setting's values at the six stability levels; apply_stability_preset blends the two levels
// on either side of the current stability.
struct PresetRow {
  BikeSetting setting;
  double level[PRESET_LEVELS];
};
constexpr PresetRow STABILITY_PRESET[] = {
    {SETTING_LEVELING, {20, 20, 20, 20, 20, 20}},
    {SETTING_ROLL_DAMPING, {40, 50, 60, 70, 75, 80}},
    {SETTING_ROLL_LIMIT_ANGLE, {90, 45, 45, 40, 35, 35}},
    {SETTING_ROLL_LIMIT_FACTOR, {0, 5, 10, 32, 32, 32}},
    {SETTING_STEERING_DAMPING, {45, 45, 45, 45, 45, 45}},
    {SETTING_STEERING_STRENGTH, {75, 75, 75, 75, 75, 75}},
    {SETTING_DIRECT_STEERING, {1, 1, 1, 1, 1, 0}},
    {SETTING_MAX_STEERING_FORCE, {400, 400, 400, 400, 400, 400}},
    {SETTING_SLOW_DAMPING_SPEED, {40, 40, 40, 40, 40, 40}},
    {SETTING_SLOW_DAMPING_FACTOR, {1, 1, 1.5, 2, 2, 2}},
    {SETTING_LAND_DAMPING_FALLOFF, {0, 0.125, 0.25, 0.25, 0.25, 0.25}},
    {SETTING_LAND_DAMPING_FACTOR, {1, 1.5, 2, 2, 2, 2}},
};

// ---------------------------------------------------------------- state

// Program-wide: the settings live for the run; the configuration file and
// the menus read and write them. A slider keeps its number in value, a
// switch the index of its option in option.
struct SettingsState {
  // Both arrays hold an entry for every setting, but bike_setting reads only value for a slider
  // and only option for a switch.
  double value[SETTING_COUNT];
  int option[SETTING_COUNT];
  // Cleared by set_arcade_allowed to keep the arcade flag off whatever the setting says.
  // bike_settings_reset sets it back to true.
  bool arcade_allowed = true;
};
// Uses the same defaults as bike_settings_reset, computed once at start-up. A switch's
// default_value converts to its option index, so Front Brake starts at 1, 'Antilock'.
SettingsState S = [] {
  SettingsState s{};
  for (int i = 0; i < SETTING_COUNT; i++) {
    s.value[i] = SETTINGS[i].default_value;
    s.option[i] = (int)SETTINGS[i].default_value;
  }
  return s;
}();

// A setting is a switch exactly when its first option label is non-null, so a slider must keep all
// three of its options null.
bool is_switch(BikeSetting id) { return SETTINGS[id].options[0] != nullptr; }

// Far beyond every slider, and small enough that a setting scaled into a
// rider's units (degrees to radians, mph to ft/s) stays a finite float.
constexpr double SETTING_LIMIT = 1e6;
// A hand-edited adjustment is kept within this many teeth so that adding it
// to a sprocket can never overflow.
constexpr int SPROCKET_ADJUST_LIMIT = 1000;

// A setting as the rider setters take it. Stored values are kept as given
// (the setters clamp them to their own ranges), but a NaN or an infinity
// from a hand-edited file goes no further than here.
double setting(BikeSetting id) { return clamp_finite(bike_setting(id), -SETTING_LIMIT, SETTING_LIMIT); }
// std::lround rounds halves away from zero, so 0.5 gives 1 and -1.5 gives -2.
int setting_int(BikeSetting id) { return (int)std::lround(setting(id)); }

// t is clamped to [0, 1] first, so the result stays between lo and hi even when hi is below lo, as
// with the fork air gap.
float range_at(float lo, float hi, float t) { return lo + clamp_finite(t, 0, 1) * (hi - lo); }

// Box and sphere inertia of a given total mass, as the physics library's
// total-mass constructors compute them.
BodyMass box_mass(float mass, Vec3 size) {
  // Solid box about its centre: each axis gets mass / 12 times the sum of the squares of the other
  // two sizes. For example, mass 12 and a unit cube give 2 on each axis.
  BodyMass m;
  m.mass = mass;
  m.inertia[0][0] = mass / 12 * (size.y * size.y + size.z * size.z);
  m.inertia[1][1] = mass / 12 * (size.x * size.x + size.z * size.z);
  m.inertia[2][2] = mass / 12 * (size.x * size.x + size.y * size.y);
  return m;
}
BodyMass sphere_mass(float mass, float radius) {
  BodyMass m;
  m.mass = mass;
  // Solid sphere, 2/5 m r squared on every axis. The setters below pass radius 1, so the inertia
  // is 0.4 times the torso mass.
  float i = 0.4f * mass * radius * radius;
  m.inertia[0][0] = m.inertia[1][1] = m.inertia[2][2] = i;
  return m;
}

}  // namespace

// ---------------------------------------------------------------- settings

const BikeSettingInfo& bike_setting_info(BikeSetting id) { return SETTINGS[id]; }

bool bike_setting_is_switch(BikeSetting id) { return is_switch(id); }

// Counts the leading non-null labels, up to SETTING_MAX_OPTIONS: 0 for a slider, 2 for a switch2
// entry and 3 for Stop Wheelies.
int bike_setting_option_count(BikeSetting id) {
  int n = 0;
  while (n < SETTING_MAX_OPTIONS && SETTINGS[id].options[n]) n++;
  return n;
}

// Linear search by exact key. SETTING_COUNT, one past the last valid id, means a null key or no
// match, and callers must test for it before using the result as an index.
BikeSetting find_bike_setting(const char* key) {
  if (!key) return SETTING_COUNT;
  for (int i = 0; i < SETTING_COUNT; i++)
    if (strcmp(SETTINGS[i].key, key) == 0) return (BikeSetting)i;
  return SETTING_COUNT;
}

// A switch's option index comes back as a double, so callers read both kinds through one type.
double bike_setting(BikeSetting id) { return is_switch(id) ? S.option[id] : S.value[id]; }

void set_bike_setting(BikeSetting id, double value) {
  // A switch value is rounded and clamped to a valid index, so 1.6 on a two-option switch rounds
  // to 2 and is stored as 1. A slider is stored exactly as given and is only limited later, by
  // setting() and the rider setters.
  if (is_switch(id))
    S.option[id] = (int)clamp_finite(std::round(value), 0.0, (double)(bike_setting_option_count(id) - 1));
  else
    S.value[id] = value;
}

// These return pointers into the program-wide state, for menus that edit in place, and give
// nullptr for the other kind of setting. Writes through them bypass the rounding and clamping of
// set_bike_setting.
double* bike_setting_number(BikeSetting id) { return is_switch(id) ? nullptr : &S.value[id]; }

int* bike_setting_choice(BikeSetting id) { return is_switch(id) ? &S.option[id] : nullptr; }

// Also re-allows arcade physics, which at start-up is true through the member default.
void bike_settings_reset() {
  for (int i = 0; i < SETTING_COUNT; i++) {
    S.value[i] = SETTINGS[i].default_value;
    S.option[i] = (int)SETTINGS[i].default_value;
  }
  S.arcade_allowed = true;
}

void apply_stability_preset(double stability) {
  // Maps stability 0 to 100 onto level 0 to 5. For 70 the level is 3.5, giving i = 3 and f = 0.5,
  // so roll damping becomes 70 + 0.5 * (75 - 70) = 72.5 and roll limit angle 40 + 0.5 * (35 - 40)
  // = 37.5.
  double level = clamp_finite(stability * 5 * 0.01, 0, 5);
  // The upper clamp to 4 keeps i + 1 inside the six levels: stability 100 gives level 5, i = 4 and
  // f = 1, which lands exactly on the last column.
  int i = std::clamp((int)std::floor(level), 0, PRESET_LEVELS - 2);
  double f = level - i;
  for (const PresetRow& row : STABILITY_PRESET)
    S.value[row.setting] = row.level[i] + f * (row.level[i + 1] - row.level[i]);
}

// ---------------------------------------------------------------- workshop units

bool bike_setting_text(const BikeSpec& spec, BikeSetting id, double value, char* out, int out_size) {
  if (out_size > 0) out[0] = 0;
  if (!out || out_size <= 0) return false;
  // The 0 to 100 slider becomes t in [0, 1] for the range-based texts. The sprocket cases below
  // use value itself as a tooth offset.
  float t = (float)clamp_finite(value / 100, 0, 1);
  switch (id) {
    case SETTING_FORK_SPRING_RATE:  // per leg: the range is for both legs together
      // The fork factor is exactly half the shock factor below, which is how the per-leg figure is
      // given.
      snprintf(out, out_size, "%.3f kg/mm",
               range_at(spec.fork.spring_min, spec.fork.spring_max, t) * 0.0007440819724087572);
      return true;
    case SETTING_FORK_PRELOAD:
      // 304.8 is millimetres per foot, so preload half way, 0.04165 ft, prints as '12.69 mm'.
      snprintf(out, out_size, "%.2f mm", range_at(spec.fork.preload_min, spec.fork.preload_max, t) * 304.8);
      return true;
    case SETTING_FORK_OIL_LEVEL:
      // Because the air gap falls as the slider rises, 0 shows '127.00 mm' and 100 shows '76.20
      // mm'.
      snprintf(out, out_size, "%.2f mm", range_at(spec.fork.air_gap_min, spec.fork.air_gap_max, t) * 304.8);
      return true;
    case SETTING_SHOCK_SPRING_RATE:
      snprintf(out, out_size, "%.2f kg/mm",
               range_at(spec.shock.spring_min, spec.shock.spring_max, t) * 0.0014881639448175144);
      return true;
    case SETTING_SHOCK_PRELOAD:
      snprintf(out, out_size, "%.2f mm", range_at(spec.shock.preload_min, spec.shock.preload_max, t) * 304.8);
      return true;
    case SETTING_FRONT_SPROCKET:
      // This is the base sprocket plus the raw adjustment, so -2 on a 13-tooth countershaft reads
      // '11.00 teeth'. Unlike set_sprockets, it neither rounds nor applies the 3-tooth floor.
      snprintf(out, out_size, "%.2f teeth", spec.front_sprocket + value);
      return true;
    case SETTING_REAR_SPROCKET:
      snprintf(out, out_size, "%.2f teeth", spec.rear_sprocket + value);
      return true;
    // false tells the caller there is no workshop text for this setting.
    default:
      return false;
  }
}

// ---------------------------------------------------------------- rider setters

void set_arcade_allowed(bool allowed) { S.arcade_allowed = allowed; }

// Each setter clamps to its own range, which can be wider than the slider's. For example, leveling
// accepts up to 200 while its slider stops at 100.
void set_leveling(Rider* r, float v) { r->leveling = clamp_finite(v, 0, 200); }
void set_roll_damping(Rider* r, float v) { r->roll_damping = clamp_finite(v, 0, 200); }
// Takes radians; apply_rider_settings converts from the slider's degrees, and the 180-degree
// slider maximum reaches exactly the pi cap.
void set_roll_limit_angle(Rider* r, float radians) { r->roll_limit_angle = clamp_finite(radians, 0, (float)PI); }
void set_roll_limit_factor(Rider* r, float v) { r->roll_limit_factor = clamp_finite(v, 0, 64); }
void set_steering_damping(Rider* r, float v) { r->steering_damping = clamp_finite(v, 0, 100); }
void set_steering_strength(Rider* r, float v) { r->steering_strength = clamp_finite(v, 0, 200); }
void set_max_steering_force(Rider* r, float v) { r->max_steering_force = clamp_finite(v, 0, 1000); }
void set_direct_steering(Rider* r, float v) { r->direct_steering = clamp_finite(v, 0, 1); }
void set_slow_damping_speed(Rider* r, float v) { r->slow_damping_speed = clamp_finite(v, 0, 100); }
void set_slow_damping_factor(Rider* r, float v) { r->slow_damping_factor = clamp_finite(v, 1, 10); }
void set_land_damping_falloff(Rider* r, float v) { r->land_damping_falloff = clamp_finite(v, 0, 1); }
void set_land_damping_factor(Rider* r, float v) { r->land_damping_factor = clamp_finite(v, 1, 3); }
void set_auto_clutch_rpm(Rider* r, float v) { r->auto_clutch_rpm = clamp_finite(v, 0, 5000); }
void set_front_brake_torque(Rider* r, float v) { r->front_brake_torque = clamp_finite(v, 0, 500); }
void set_rear_brake_torque(Rider* r, float v) { r->rear_brake_torque = clamp_finite(v, 0, 500); }
// 15 + 1 to 15 + 15 ft/s: below 16 the foot would come down while still riding.
void set_max_dab_speed(Rider* r, float v) { r->max_dab_speed = clamp_finite(v, 16, 30); }

void set_option(Rider* r, RiderOption which, int value) {
  // bits is the mask this option owns, and set is the part of it to turn on. OPTION_ALWAYS is
  // added on every call, so it stays set however the options change.
  uint8_t bits = 0, set = 0;
  bool on = value != 0;
  switch (which) {
    case RiderOption::front_antilock: bits = OPTION_FRONT_ANTILOCK; break;
    case RiderOption::rear_antilock: bits = OPTION_REAR_ANTILOCK; break;
    case RiderOption::auto_shift: bits = OPTION_AUTO_SHIFT; break;
    case RiderOption::auto_dab: bits = OPTION_AUTO_DAB; break;
    case RiderOption::arcade:
      bits = OPTION_ARCADE;
      // Arcade can only be switched on while S.arcade_allowed is true. Allowing it again does not
      // change a rider until set_option or apply_rider_settings runs again.
      on = on && S.arcade_allowed;
      break;
    case RiderOption::stop_wheelies:
      bits = OPTION_STOP_WHEELIE_DRIVE | OPTION_STOP_WHEELIE_BRAKE;
      // The low two bits of value are shifted up one place and masked with bits, so only those
      // that land on the two wheelie flags survive. Both flags are replaced at once, and the early
      // return skips the single-flag path.
      set = (uint8_t)((value & 3) << 1) & bits;
      r->options = (uint8_t)((r->options & ~bits) | set | OPTION_ALWAYS);
      return;
  }
  set = on ? bits : 0;
  r->options = (uint8_t)((r->options & ~bits) | set | OPTION_ALWAYS);
}

void set_sprockets(Rider* r, int front_adjust, int rear_adjust) {
  // Each adjustment is clamped to ±1000 before the add, and the sum is floored at 3 teeth. An
  // rm125 at 12 front and 50 rear with adjustments -2 and 0 gives 50 / 10 = 5.0, while a front
  // adjustment of -20 on 13 teeth floors to 3.
  constexpr int L = SPROCKET_ADJUST_LIMIT;
  int front = std::max(r->spec.front_sprocket + clamp_finite(front_adjust, -L, L), 3);
  int rear = std::max(r->spec.rear_sprocket + clamp_finite(rear_adjust, -L, L), 3);
  r->final_drive = (float)rear / (float)front;
}

void set_fork(Rider* r, float compression, float rebound, float spring, float preload, float oil_level) {
  const ForkSpec& f = r->spec.fork;
  // Damping is a factor from 0 to 2 times the spec's base. apply_rider_settings passes slider *
  // 0.01 + 0.5, so sliders at 0, 50 and 100 give 30, 60 and 90 for the fork compression base of
  // 60.
  r->fork_compression = clamp_finite(compression, 0, 2) * f.compression_base;
  r->fork_rebound = clamp_finite(rebound, 0, 2) * f.rebound_base;
  // Spring, preload and oil level arrive as fractions in [0, 1] and are placed along the spec's
  // range by range_at.
  r->fork_spring = range_at(f.spring_min, f.spring_max, spring);
  r->fork_preload = range_at(f.preload_min, f.preload_max, preload);
  r->fork_air_gap = range_at(f.air_gap_min, f.air_gap_max, oil_level);
}

void set_shock(Rider* r, float compression, float rebound, float spring, float preload) {
  const ShockSpec& s = r->spec.shock;
  r->shock_compression = clamp_finite(compression, 0, 2) * s.compression_base;
  r->shock_rebound = clamp_finite(rebound, 0, 2) * s.rebound_base;
  r->shock_spring = range_at(s.spring_min, s.spring_max, spring);
  r->shock_preload = range_at(s.preload_min, s.preload_max, preload);
}

// Both values are fractions in [0, 1], which apply_rider_settings gets by scaling the 0 to 100
// sliders by 0.01.
void set_rider_springs(Rider* r, float y, float z) {
  r->rider_yspring = clamp_finite(y, 0, 1);
  r->rider_zspring = clamp_finite(z, 0, 1);
}

void set_rider_dampings(Rider* r, float y, float z) {
  r->rider_ydamping = clamp_finite(y, 0, 1);
  r->rider_zdamping = clamp_finite(z, 0, 1);
}

// Clamped to the slider's range: a share outside [0, 1] from a hand-edited
// file would give a body a negative mass, which the physics library rejects.
void set_rider_mass_distribution(Rider* r, float x) {
  // share is the part of the rider's mass put on the torso sphere, and the rest goes onto the
  // chassis box. With the rider mass of 4.6875 and share 0.33, the torso gets 1.546875 and the
  // chassis 3.140625 plus its own mass.
  float share = clamp_finite(x, 0.33f, 0.5f);
  const BikeSpec& b = r->spec;
  r->mass_distribution = share;
  r->chassis_mass = box_mass((1 - share) * b.rider.mass + b.chassis.mass, b.chassis.box);
  r->torso_mass = sphere_mass(share * b.rider.mass, 1.0f);
}

// ---------------------------------------------------------------- whole rider

void rider_set_creation_values(Rider* r) {
  // Sets starting values from the spec alone, not from the stored settings; apply_rider_settings,
  // when called, overwrites every field set here. Some differ from the slider defaults: slow
  // damping speed is 0 against 40, max dab speed 30 ft/s against 20 mph (29.33 ft/s), and the
  // share exactly 1/3 against 0.33.
  const BikeSpec& b = r->spec;
  // Applies the same 3-tooth floor as set_sprockets, with no adjustment; crf250 gives 51 / 13,
  // about 3.923.
  r->final_drive = (float)std::max(b.rear_sprocket, 3) / (float)std::max(b.front_sprocket, 3);
  r->fork_compression = b.fork.compression_base;
  r->fork_rebound = b.fork.rebound_base;
  // Springs and preloads start at the middle of their ranges, while the air gap starts at its
  // minimum end.
  r->fork_spring = (b.fork.spring_min + b.fork.spring_max) * 0.5f;
  r->fork_preload = (b.fork.preload_min + b.fork.preload_max) * 0.5f;
  r->fork_air_gap = b.fork.air_gap_min;
  r->shock_compression = b.shock.compression_base;
  r->shock_rebound = b.shock.rebound_base;
  r->shock_spring = (b.shock.spring_min + b.shock.spring_max) * 0.5f;
  r->shock_preload = (b.shock.preload_min + b.shock.preload_max) * 0.5f;
  r->rider_yspring = r->rider_ydamping = r->rider_zspring = r->rider_zdamping = 0.5f;
  r->roll_damping = 60;
  r->leveling = 20;
  r->roll_limit_factor = 10;
  r->roll_limit_angle = (float)(PI / 4);
  r->steering_damping = 45;
  r->steering_strength = 75;
  r->max_steering_force = 400;
  r->direct_steering = 1;
  r->slow_damping_speed = 0;
  r->slow_damping_factor = 1;
  r->land_damping_falloff = 0.25f;
  r->land_damping_factor = 2;
  r->auto_clutch_rpm = 5000;
  r->front_brake_torque = 250;
  r->rear_brake_torque = 250;
  r->max_dab_speed = 30;
  r->options = OPTION_ALWAYS | OPTION_STOP_WHEELIE_BRAKE | OPTION_FRONT_ANTILOCK;
  const float share = 1.0f / 3.0f;
  r->mass_distribution = share;
  // Uses the same split as set_rider_mass_distribution, at share 1/3.
  r->chassis_mass = box_mass((1 - share) * b.rider.mass + b.chassis.mass, b.chassis.box);
  r->torso_mass = sphere_mass(share * b.rider.mass, 1.0f);
}

void apply_rider_settings(Rider* r) {
  // v converts a setting straight to float. The settings that need a unit change or an offset are
  // written out with setting() instead.
  auto v = [](BikeSetting id) { return (float)setting(id); };
  set_leveling(r, v(SETTING_LEVELING));
  set_roll_damping(r, v(SETTING_ROLL_DAMPING));
  // Converts degrees to radians: the default 45 becomes about 0.785.
  set_roll_limit_angle(r, (float)(setting(SETTING_ROLL_LIMIT_ANGLE) * PI / 180));
  set_roll_limit_factor(r, v(SETTING_ROLL_LIMIT_FACTOR));
  set_steering_damping(r, v(SETTING_STEERING_DAMPING));
  set_steering_strength(r, v(SETTING_STEERING_STRENGTH));
  set_max_steering_force(r, v(SETTING_MAX_STEERING_FORCE));
  // Switch options arrive as their rounded index. For the two-way switches, index 1 turns the flag
  // on, because set_option treats any non-zero value as on.
  set_option(r, RiderOption::arcade, setting_int(SETTING_ARCADE));
  set_option(r, RiderOption::front_antilock, setting_int(SETTING_FRONT_BRAKE));
  set_option(r, RiderOption::rear_antilock, setting_int(SETTING_REAR_BRAKE));
  constexpr int STOP_WHEELIE_VALUES[3] = {STOP_WHEELIES_NO, STOP_WHEELIES_YES, STOP_WHEELIES_FRONT_ONLY};
  // STOP_WHEELIE_VALUES turns option index 0, 1 or 2 into the value set_option expects. The clamp
  // keeps the index inside the array even when the option was written directly through
  // bike_setting_choice.
  set_option(r, RiderOption::stop_wheelies, STOP_WHEELIE_VALUES[clamp_finite(setting_int(SETTING_STOP_WHEELIES), 0, 2)]);
  set_option(r, RiderOption::auto_shift, setting_int(SETTING_AUTO_SHIFT));
  set_option(r, RiderOption::auto_dab, setting_int(SETTING_AUTO_DAB));
  set_direct_steering(r, v(SETTING_DIRECT_STEERING));
  set_slow_damping_speed(r, v(SETTING_SLOW_DAMPING_SPEED));
  set_slow_damping_factor(r, v(SETTING_SLOW_DAMPING_FACTOR));
  set_land_damping_falloff(r, v(SETTING_LAND_DAMPING_FALLOFF));
  set_land_damping_factor(r, v(SETTING_LAND_DAMPING_FACTOR));
  set_auto_clutch_rpm(r, v(SETTING_AUTO_CLUTCH_RPMS));
  set_front_brake_torque(r, v(SETTING_BRAKE_TORQUE));
  set_rear_brake_torque(r, v(SETTING_REAR_BRAKE_TORQUE));
  // The slider's mph are converted to ft/s before the setter's 16 to 30 clamp. 20 mph is 29.33
  // ft/s, and the slider minimum of 10 mph, 14.67 ft/s, is raised to 16.
  set_max_dab_speed(r, (float)(setting(SETTING_MAX_DAB_SPEED) * MPH_TO_FT_PER_S));
  // Adjustments are rounded to whole teeth here, so 1.4 gives 1 and -1.5 gives -2.
  set_sprockets(r, setting_int(SETTING_FRONT_SPROCKET), setting_int(SETTING_REAR_SPROCKET));
  // Damping sliders map to factors 0.5 to 1.5 around the spec's base. The other fork sliders map
  // to fractions 0 to 1 of their ranges.
  set_fork(r, (float)(setting(SETTING_FORK_COMPRESSION) * 0.01 + 0.5),
           (float)(setting(SETTING_FORK_REBOUND) * 0.01 + 0.5), (float)(setting(SETTING_FORK_SPRING_RATE) * 0.01),
           (float)(setting(SETTING_FORK_PRELOAD) * 0.01), (float)(setting(SETTING_FORK_OIL_LEVEL) * 0.01));
  set_shock(r, (float)(setting(SETTING_SHOCK_COMPRESSION) * 0.01 + 0.5),
            (float)(setting(SETTING_SHOCK_REBOUND) * 0.01 + 0.5),
            (float)(setting(SETTING_SHOCK_SPRING_RATE) * 0.01), (float)(setting(SETTING_SHOCK_PRELOAD) * 0.01));
  set_rider_springs(r, (float)(setting(SETTING_RIDER_YSPRING) * 0.01), (float)(setting(SETTING_RIDER_ZSPRING) * 0.01));
  set_rider_dampings(r, (float)(setting(SETTING_RIDER_YDAMPING) * 0.01),
                     (float)(setting(SETTING_RIDER_ZDAMPING) * 0.01));
  // Passed as is, since the setter's 0.33 to 0.5 clamp matches the slider's range.
  set_rider_mass_distribution(r, v(SETTING_RIDER_MASS_DISTRIBUTION));
}

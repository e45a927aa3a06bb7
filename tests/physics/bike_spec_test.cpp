// bike_spec_test.cpp -- the bike catalogue, its fallback search, the
// settings, the stability preset and the rider setters.
#include "physics/bike_spec.h"
#include "physics/rider.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// Fixture for the bike catalogue, settings and rider setter tests; the settings it resets are
// shared by every test, so each test starts from the defaults.
class BikeSpecTest : public ::testing::Test {
 protected:
  // Settings go back to their defaults and the message log is cleared, so message_line(0) only
  // shows text written by the test that reads it.
  void SetUp() override {
    bike_settings_reset();
    messages_clear();
  }
  // Resets the settings again so values a test changed do not carry into the next test.
  void TearDown() override { bike_settings_reset(); }

  // Builds the rider through find_bike_spec, so an unknown key falls back to another model and
  // logs a message instead of failing; the rider is returned by value, so each case gets a fresh
  // one.
  static Rider make_rider(const char* key) {
    Rider r;
    r.spec = *find_bike_spec(key);
    rider_set_creation_values(&r);
    return r;
  }
};

// The catalogue keeps a fixed order that tests and fallbacks rely on, and the slot at BIKE_COUNT
// holds the null terminator that the loops below stop on.
TEST_F(BikeSpecTest, CatalogueHoldsEighteenModelsInOrder) {
  constexpr const char* KEYS[BIKE_COUNT] = {
      "crf250(2009)", "kx250f(2009)", "rmz250(2009)", "yz250f(2009)", "crf250(2008)", "kx250f(2008)",
      "rmz250(2008)", "yz250f(2008)", "cr125",        "kx125",        "rm125",        "yz125",
      "125sx",        "crf250(2007)", "kx250f(2007)", "rmz250(2007)", "yz250f(2007)", "yz250f_se(2006)"};
  const BikeSpec* const* list = bike_catalogue();
  for (int i = 0; i < BIKE_COUNT; i++) {
    ASSERT_NE(list[i], nullptr) << i;
    EXPECT_STREQ(list[i]->name, KEYS[i]);
  }
  EXPECT_EQ(list[BIKE_COUNT], nullptr);
}

// Every torque table keeps the shape the engine model relies on: five
// entries of 5, a positive run to a single 0, the engine braking past it
// down to -11, and the closed table ending at -23.
TEST_F(BikeSpecTest, TorqueTablesHaveTheirShape) {
  // Walks the catalogue until its null terminator, so the count does not have to be written here.
  for (const BikeSpec* const* b = bike_catalogue(); *b; b++) {
    const BikeSpec& s = **b;
    SCOPED_TRACE(s.name);
    for (int i = 0; i < 5; i++) EXPECT_EQ(s.torque_open[i], 5);
    // The scan starts at index 5 because the first five entries were checked to be 5; it stops at
    // the first entry that is not positive.
    int zero = 5;
    while (zero < TORQUE_ENTRIES && s.torque_open[zero] > 0) zero++;
    // The scan must stop inside the table; otherwise the indexing below would read past it.
    ASSERT_LT(zero, TORQUE_ENTRIES);
    EXPECT_EQ(s.torque_open[zero], 0);
    // The curve holds until past the rated maximum engine speed.
    EXPECT_GE(zero * TORQUE_ENTRY_RPM, s.max_rpm);
    EXPECT_EQ(s.torque_open[48], -11);
    EXPECT_EQ(s.torque_open[49], -11);
    // From the zero onward the open-throttle curve may only fall or stay level, down to the -11 at
    // the last two entries.
    for (int i = zero + 1; i < TORQUE_ENTRIES; i++) EXPECT_LE(s.torque_open[i], s.torque_open[i - 1]);
    EXPECT_EQ(s.torque_closed[0], 2);
    EXPECT_EQ(s.torque_closed[1], 1);
    EXPECT_EQ(s.torque_closed[48], -23);
    EXPECT_EQ(s.torque_closed[49], -23);
    // The two-stroke flag must match a "125" in the name: for example "125sx" and "cr125" give 1,
    // and "yz250f(2007)" gives 0.
    EXPECT_EQ(s.two_stroke, strstr(s.name, "125") ? 1 : 0);
  }
  const BikeSpec* ref = lookup_bike_spec("yz250f(2007)");
  EXPECT_FLOAT_EQ(ref->torque_open[17], 18.3f);  // 8499 rpm
  EXPECT_EQ(ref->torque_open[27], 0);            // 13500 rpm
  EXPECT_EQ(ref->torque_open[28], -1);
  const BikeSpec* sx = lookup_bike_spec("125sx");
  EXPECT_FLOAT_EQ(sx->torque_closed[22], -10);
  EXPECT_FLOAT_EQ(sx->torque_closed[23], -10);
  EXPECT_FLOAT_EQ(sx->torque_closed[24], -11);
  EXPECT_FLOAT_EQ(sx->torque_open[21], 17.407f);
  const BikeSpec* y9 = lookup_bike_spec("yz250f(2009)");
  // The 2009 yz250f reaches zero one entry later than the 2007 model, whose entry 27 is already 0,
  // so entry 27 is checked only within a band.
  EXPECT_GE(y9->torque_open[27], 13.2f);
  EXPECT_LE(y9->torque_open[27], 14.4f);
  EXPECT_EQ(y9->torque_open[28], 0);
}

// Each model is compared with the 2007 yz250f as a reference, on the fields where models are meant
// to differ or agree.
TEST_F(BikeSpecTest, ModelsDifferOnlyWhereListed) {
  const BikeSpec* ref = lookup_bike_spec("yz250f(2007)");
  const BikeSpec* cr = lookup_bike_spec("cr125");
  const BikeSpec* rm = lookup_bike_spec("rm125");
  EXPECT_FLOAT_EQ(ref->chassis.mass, 4.24f);
  EXPECT_FLOAT_EQ(cr->chassis.mass, 3.65375f);
  EXPECT_EQ(rm->front_sprocket, 12);
  EXPECT_FLOAT_EQ(rm->max_rpm, 13750);
  EXPECT_FLOAT_EQ(cr->gear_ratio[5], -1);  // a five-speed
  EXPECT_GT(rm->gear_ratio[5], 0);
  EXPECT_FLOAT_EQ(cr->front_wheel.ring_radius, ref->front_wheel.ring_radius);
  EXPECT_STREQ(ref->files.frame_shape, "@generic_frame.shp");
  EXPECT_STREQ(ref->files.bike_texture, "@yz250f.png");
  EXPECT_STREQ(lookup_bike_spec("yz250f_se(2006)")->files.bike_texture, "@yz250f_se.png");
  EXPECT_STREQ(lookup_bike_spec("crf250(2009)")->files.frame_model, "@crf250_frame.qm");
  // Compares pointers: both models must share the same extra-point table, not just equal copies.
  EXPECT_EQ(ref->extra_points, cr->extra_points);
  EXPECT_FLOAT_EQ(ref->extra_points[4].y, -2.208f);
}

// One lookup case: the key, the model name expected back, and whether a fallback message should be
// logged.
struct FindCase {
  const char* key;
  const char* expect;
  bool message;
};

// Exact keys return their own record silently; any other key returns a substitute and logs a
// message. Keys containing "250f" or "125" get the first catalogue record containing that text,
// and anything else gets kx250f(2009).
TEST_F(BikeSpecTest, FindBikeSpecFallsBackWithAMessage) {
  const FindCase cases[] = {
      {"yz250f(2007)", "yz250f(2007)", false},
      {"125sx", "125sx", false},
      {"yz250f", "kx250f(2009)", true},   // contains "250f", first such record
      {"ktm125sx", "cr125", true},        // contains "125"
      {"", "kx250f(2009)", true},
      {"dirtbike", "kx250f(2009)", true},
      {"YZ250F(2007)", "kx250f(2009)", true},  // keys are case-sensitive
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.key);
    // Cleared per case so message_line(0) reflects only this lookup.
    messages_clear();
    const BikeSpec* b = find_bike_spec(c.key);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->name, c.expect);
    if (c.message) {
      // The fallback message names the requested key and the model used in its place.
      std::string want = std::string("bike info for '") + c.key + "' not found using '" + c.expect + "' instead";
      EXPECT_EQ(want, message_line(0));
    } else {
      // An exact hit must leave the message line empty.
      EXPECT_STREQ(message_line(0), "");
    }
  }
}

// The key in the message is cut to its first 20 characters: "a_very_long_bike_nam" is exactly 20.
TEST_F(BikeSpecTest, FallbackMessageCutsKeysToTwentyCharacters) {
  find_bike_spec("a_very_long_bike_name_that_goes_on");
  EXPECT_STREQ(message_line(0), "bike info for 'a_very_long_bike_nam' not found using 'kx250f(2009)' instead");
}

// Unlike find_bike_spec, lookup_bike_spec has no fallback: partial, empty and null keys give
// nullptr, and no message is logged.
TEST_F(BikeSpecTest, LookupIsExactOnly) {
  EXPECT_EQ(lookup_bike_spec("yz250f"), nullptr);
  EXPECT_EQ(lookup_bike_spec(""), nullptr);
  EXPECT_EQ(lookup_bike_spec(nullptr), nullptr);
  EXPECT_STREQ(lookup_bike_spec("kx125")->name, "kx125");
  EXPECT_STREQ(message_line(0), "");
}

// SETTING_COUNT serves as the not-found result, including for a null key.
TEST_F(BikeSpecTest, SettingsTableFindsKeys) {
  EXPECT_EQ(find_bike_setting("stability"), SETTING_STABILITY);
  EXPECT_EQ(find_bike_setting("lean_indicator"), SETTING_LEAN_INDICATOR);
  EXPECT_EQ(find_bike_setting("nonsense"), SETTING_COUNT);
  EXPECT_EQ(find_bike_setting(nullptr), SETTING_COUNT);
  EXPECT_TRUE(bike_setting_is_switch(SETTING_STOP_WHEELIES));
  EXPECT_FALSE(bike_setting_is_switch(SETTING_STABILITY));
  EXPECT_STREQ(bike_setting_info(SETTING_STOP_WHEELIES).options[2], "Front Only");
  EXPECT_STREQ(bike_setting_info(SETTING_MAX_DAB_SPEED).label, "Max Dab Speed (MPH)");
  // Every row's default lies in its range.
  for (int i = 0; i < SETTING_COUNT; i++) {
    const BikeSettingInfo& info = bike_setting_info((BikeSetting)i);
    EXPECT_GE(info.default_value, info.min) << info.key;
    EXPECT_LE(info.default_value, info.max) << info.key;
    // After the reset in SetUp, every setting's current value equals its row default.
    EXPECT_EQ(bike_setting((BikeSetting)i), info.default_value) << info.key;
  }
}

// The settings a stability value is expected to write, in the order they are checked.
struct PresetCase {
  double stability;
  double roll_damping, roll_limit_angle, roll_limit_factor, slow_damping_factor;
  double land_falloff, land_factor, direct_steering;
};

// Stability maps to a level of stability/20, clamped to 0..5, and values between levels are
// interpolated: 50 gives level 2.5, halfway between rows 2 and 3, and 10 gives level 0.5. Leveling
// and maximum steering force stay at 20 and 400 in every case.
TEST_F(BikeSpecTest, StabilityPresetInterpolatesLevels) {
  const PresetCase cases[] = {
      {100, 80, 35, 32, 2, 0.25, 2, 0},      // row 5 exactly
      {50, 65, 42.5, 21, 1.75, 0.25, 2, 1},  // level 2.5
      {0, 40, 90, 0, 1, 0, 1, 1},
      {-30, 40, 90, 0, 1, 0, 1, 1},          // clamped to level 0
      {250, 80, 35, 32, 2, 0.25, 2, 0},      // clamped to level 5
      {90, 77.5, 35, 32, 2, 0.25, 2, 0.5},   // level 4.5
      {10, 45, 67.5, 2.5, 1, 0.0625, 1.25, 1},
  };
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(c.stability);
    // The preset writes the global settings, not a rider, so results are read back with
    // bike_setting.
    apply_stability_preset(c.stability);
    EXPECT_NEAR(bike_setting(SETTING_ROLL_DAMPING), c.roll_damping, 1e-9);
    EXPECT_NEAR(bike_setting(SETTING_ROLL_LIMIT_ANGLE), c.roll_limit_angle, 1e-9);
    EXPECT_NEAR(bike_setting(SETTING_ROLL_LIMIT_FACTOR), c.roll_limit_factor, 1e-9);
    EXPECT_NEAR(bike_setting(SETTING_SLOW_DAMPING_FACTOR), c.slow_damping_factor, 1e-9);
    EXPECT_NEAR(bike_setting(SETTING_LAND_DAMPING_FALLOFF), c.land_falloff, 1e-9);
    EXPECT_NEAR(bike_setting(SETTING_LAND_DAMPING_FACTOR), c.land_factor, 1e-9);
    EXPECT_NEAR(bike_setting(SETTING_DIRECT_STEERING), c.direct_steering, 1e-9);
    EXPECT_EQ(bike_setting(SETTING_LEVELING), 20);
    EXPECT_EQ(bike_setting(SETTING_MAX_STEERING_FORCE), 400);
  }
}

// The final drive is rear over front teeth (48/13), the fork spring starts midway between its
// limits, and the chassis carries two thirds of the rider's 4.6875 mass while the torso keeps one
// third.
TEST_F(BikeSpecTest, CreationValues) {
  Rider r = make_rider("yz250f(2007)");
  EXPECT_FLOAT_EQ(r.final_drive, 48.0f / 13.0f);
  EXPECT_FLOAT_EQ(r.fork_compression, 60);
  EXPECT_FLOAT_EQ(r.fork_spring, (510.696f + 698.848f) / 2);
  EXPECT_FLOAT_EQ(r.fork_air_gap, 0.41667f);
  EXPECT_FLOAT_EQ(r.shock_rebound, 600);
  EXPECT_FLOAT_EQ(r.roll_limit_angle, (float)(M_PI / 4));
  EXPECT_FLOAT_EQ(r.max_dab_speed, 30);
  EXPECT_EQ(r.options, 0b1101);
  EXPECT_FLOAT_EQ(r.chassis_mass.mass, 4.24f + 4.6875f * 2 / 3);
  EXPECT_FLOAT_EQ(r.torso_mass.mass, 4.6875f / 3);
}

struct SprocketCase {
  const char* bike;
  int front_adjust, rear_adjust;
  float final_drive;
};

// Adjustments add teeth to the model's own sprockets, and any count below 3 is treated as 3. The
// rm125 has 12 front and 50 rear teeth, so -2 front gives 50/10, and +2 front with -2 rear gives
// 48/14.
TEST_F(BikeSpecTest, SprocketsAdjustAndClampAtThreeTeeth) {
  const SprocketCase cases[] = {
      {"rm125", -2, 0, 50.0f / 10},       // 12 - 2 teeth
      {"rm125", 2, -2, 48.0f / 14},
      {"yz250f(2007)", 0, 0, 48.0f / 13},
      {"yz250f(2007)", -20, 0, 48.0f / 3},  // below 3 counts as 3
      {"yz250f(2007)", 0, -60, 3.0f / 13},
  };
  for (const SprocketCase& c : cases) {
    Rider r = make_rider(c.bike);
    set_sprockets(&r, c.front_adjust, c.rear_adjust);
    EXPECT_FLOAT_EQ(r.final_drive, c.final_drive) << c.bike << " " << c.front_adjust << " " << c.rear_adjust;
  }
  // Through the settings: the menu's -2 on the rm125 countershaft.
  Rider r = make_rider("rm125");
  set_bike_setting(SETTING_FRONT_SPROCKET, -2);
  apply_rider_settings(&r);
  // The front-sprocket setting goes through the same adjustment: 50 / (12 - 2) = 5.
  EXPECT_FLOAT_EQ(r.final_drive, 5.0f);
}

// The setter and a pointer to the field it writes, so a single loop can check any float setter.
struct ClampCase {
  const char* name;
  void (*set)(Rider*, float);
  float Rider::*field;
  float in, out;
};

// Values beyond a limit come back as that limit, and in-range values pass through unchanged
// (steering strength 150, dab speed 20). Roll limit angle stops at pi, and 14.67 dab speed rises
// to the minimum of 16.
TEST_F(BikeSpecTest, SettersClampToTheirRanges) {
  const ClampCase cases[] = {
      {"leveling", set_leveling, &Rider::leveling, 250, 200},
      {"leveling low", set_leveling, &Rider::leveling, -1, 0},
      {"roll damping", set_roll_damping, &Rider::roll_damping, 300, 200},
      {"roll limit angle", set_roll_limit_angle, &Rider::roll_limit_angle, 4, (float)M_PI},
      {"roll limit factor", set_roll_limit_factor, &Rider::roll_limit_factor, 65, 64},
      {"steering damping", set_steering_damping, &Rider::steering_damping, 101, 100},
      {"steering strength", set_steering_strength, &Rider::steering_strength, 150, 150},
      {"max steering force", set_max_steering_force, &Rider::max_steering_force, 2000, 1000},
      {"direct steering", set_direct_steering, &Rider::direct_steering, 1.5f, 1},
      {"slow damping speed", set_slow_damping_speed, &Rider::slow_damping_speed, -5, 0},
      {"slow damping factor", set_slow_damping_factor, &Rider::slow_damping_factor, 0.5f, 1},
      {"land falloff", set_land_damping_falloff, &Rider::land_damping_falloff, 2, 1},
      {"land factor", set_land_damping_factor, &Rider::land_damping_factor, 5, 3},
      {"auto clutch", set_auto_clutch_rpm, &Rider::auto_clutch_rpm, 6000, 5000},
      {"front brake", set_front_brake_torque, &Rider::front_brake_torque, 900, 500},
      {"rear brake", set_rear_brake_torque, &Rider::rear_brake_torque, -10, 0},
      {"dab low", set_max_dab_speed, &Rider::max_dab_speed, 14.6666667f, 16},
      {"dab high", set_max_dab_speed, &Rider::max_dab_speed, 40, 30},
      {"dab inside", set_max_dab_speed, &Rider::max_dab_speed, 20, 20},
  };
  for (const ClampCase& c : cases) {
    // Fresh rider per case so one clamp cannot mask another.
    Rider r = make_rider("kx125");
    c.set(&r, c.in);
    EXPECT_FLOAT_EQ(r.*c.field, c.out) << c.name;
  }
}

// Numbers as a hand-edited file gives them: not a number, infinite, and too
// large for a float.
constexpr const char* NON_FINITE[] = {"nan", "inf", "-inf", "1e39"};

// Every value the settings derive stays finite and inside its range.
void expect_settings_values_in_range(const Rider& r, const std::string& what) {
  // Checks every derived rider value for finiteness and range; the suspension ranges come from the
  // bike's own spec.
  SCOPED_TRACE(what);
  const BikeSpec& b = r.spec;
  // Damping ranges run to twice the spec's base value. Fork air gap uses min and max of its two
  // limits because the gap shrinks as the spring stiffens (0.41667 down to 0.25 on the yz250f), so
  // its "min" limit can be the larger one.
  const struct {
    const char* name;
    float value, lo, hi;
  } fields[] = {
      {"leveling", r.leveling, 0, 200},
      {"roll damping", r.roll_damping, 0, 200},
      {"roll limit angle", r.roll_limit_angle, 0, (float)M_PI},
      {"roll limit factor", r.roll_limit_factor, 0, 64},
      {"steering damping", r.steering_damping, 0, 100},
      {"steering strength", r.steering_strength, 0, 200},
      {"max steering force", r.max_steering_force, 0, 1000},
      {"direct steering", r.direct_steering, 0, 1},
      {"slow damping speed", r.slow_damping_speed, 0, 100},
      {"slow damping factor", r.slow_damping_factor, 1, 10},
      {"land falloff", r.land_damping_falloff, 0, 1},
      {"land factor", r.land_damping_factor, 1, 3},
      {"auto clutch", r.auto_clutch_rpm, 0, 5000},
      {"front brake", r.front_brake_torque, 0, 500},
      {"rear brake", r.rear_brake_torque, 0, 500},
      {"max dab speed", r.max_dab_speed, 16, 30},
      {"rider y spring", r.rider_yspring, 0, 1},
      {"rider z spring", r.rider_zspring, 0, 1},
      {"rider y damping", r.rider_ydamping, 0, 1},
      {"rider z damping", r.rider_zdamping, 0, 1},
      {"fork compression", r.fork_compression, 0, 2 * b.fork.compression_base},
      {"fork rebound", r.fork_rebound, 0, 2 * b.fork.rebound_base},
      {"fork spring", r.fork_spring, b.fork.spring_min, b.fork.spring_max},
      {"fork preload", r.fork_preload, b.fork.preload_min, b.fork.preload_max},
      {"fork air gap", r.fork_air_gap, std::min(b.fork.air_gap_min, b.fork.air_gap_max),
       std::max(b.fork.air_gap_min, b.fork.air_gap_max)},
      {"shock compression", r.shock_compression, 0, 2 * b.shock.compression_base},
      {"shock rebound", r.shock_rebound, 0, 2 * b.shock.rebound_base},
      {"shock spring", r.shock_spring, b.shock.spring_min, b.shock.spring_max},
      {"shock preload", r.shock_preload, b.shock.preload_min, b.shock.preload_max},
      {"mass distribution", r.mass_distribution, 0.33f, 0.5f},
      {"final drive", r.final_drive, 3.0f / 2003, 2003.0f / 3},
      {"chassis mass", r.chassis_mass.mass, b.chassis.mass, b.chassis.mass + b.rider.mass},
      {"torso mass", r.torso_mass.mass, 0, b.rider.mass},
  };
  for (const auto& f : fields) {
    EXPECT_TRUE(std::isfinite(f.value)) << f.name;
    EXPECT_GE(f.value, f.lo) << f.name;
    EXPECT_LE(f.value, f.hi) << f.name;
  }
  // The always-on option bit must survive any setter input.
  EXPECT_TRUE(r.options & OPTION_ALWAYS);
}

TEST_F(BikeSpecTest, NonFiniteSetterArgumentsLeaveTheRiderInRange) {
  struct Setter {
    const char* name;
    void (*set)(Rider*, float);
  };
  // Setters taking several values get the same bad number in every argument through captureless
  // lambdas, which convert to the plain function pointer the table holds.
  const Setter setters[] = {
      {"leveling", set_leveling},
      {"roll damping", set_roll_damping},
      {"roll limit angle", set_roll_limit_angle},
      {"roll limit factor", set_roll_limit_factor},
      {"steering damping", set_steering_damping},
      {"steering strength", set_steering_strength},
      {"max steering force", set_max_steering_force},
      {"direct steering", set_direct_steering},
      {"slow damping speed", set_slow_damping_speed},
      {"slow damping factor", set_slow_damping_factor},
      {"land falloff", set_land_damping_falloff},
      {"land factor", set_land_damping_factor},
      {"auto clutch", set_auto_clutch_rpm},
      {"front brake", set_front_brake_torque},
      {"rear brake", set_rear_brake_torque},
      {"max dab speed", set_max_dab_speed},
      {"fork", [](Rider* r, float v) { set_fork(r, v, v, v, v, v); }},
      {"shock", [](Rider* r, float v) { set_shock(r, v, v, v, v); }},
      {"rider springs", [](Rider* r, float v) { set_rider_springs(r, v, v); }},
      {"rider dampings", [](Rider* r, float v) { set_rider_dampings(r, v, v); }},
      {"mass distribution", set_rider_mass_distribution},
  };
  for (const Setter& s : setters)
    for (const char* text : NON_FINITE) {
      // A fresh rider for each setter and input, so one bad value is tested at a time.
      Rider r = make_rider("yz250f(2007)");
      s.set(&r, std::strtof(text, nullptr));
      expect_settings_values_in_range(r, std::string(s.name) + " " + text);
    }
  // Sprocket adjustments are whole teeth: the extremes must not overflow.
  for (int adjust : {INT_MAX, INT_MIN}) {
    Rider r = make_rider("yz250f(2007)");
    // Front and rear get opposite extremes, so the sum or ratio cannot cancel out to a sane value.
    set_sprockets(&r, adjust, adjust == INT_MAX ? INT_MIN : INT_MAX);
    expect_settings_values_in_range(r, "sprockets " + std::to_string(adjust));
  }
}

// Settings are doubles: "1e39" parsed with strtod is finite there but too large for a float,
// unlike the strtof values fed to the setters above.
TEST_F(BikeSpecTest, NonFiniteSettingsLeaveTheRiderInRange) {
  for (int id = 0; id < SETTING_COUNT; id++)
    for (const char* text : NON_FINITE) {
      // Reset per case so only the one setting under test holds a bad value.
      bike_settings_reset();
      set_bike_setting((BikeSetting)id, std::strtod(text, nullptr));
      Rider r = make_rider("kx125");
      apply_rider_settings(&r);
      expect_settings_values_in_range(r, std::string(bike_setting_info((BikeSetting)id).key) + " " + text);
    }
  // The stability slider rewrites the assists from its own value.
  for (const char* text : NON_FINITE) {
    bike_settings_reset();
    // The stability preset derives the assist settings from its input, so a non-finite slider
    // value must not spread into them.
    apply_stability_preset(std::strtod(text, nullptr));
    Rider r = make_rider("kx125");
    apply_rider_settings(&r);
    expect_settings_values_in_range(r, std::string("stability preset ") + text);
  }
}

// The setting is in MPH and the rider value in ft/s: 10 MPH is 14.67 ft/s, raised to the floor of
// 16, while 20 MPH gives 29.33, inside 16..30.
TEST_F(BikeSpecTest, MaxDabSpeedTenMphIsStoredAsSixteenFeetPerSecond) {
  Rider r = make_rider("yz250f(2007)");
  set_bike_setting(SETTING_MAX_DAB_SPEED, 10);  // 14.67 ft/s
  apply_rider_settings(&r);
  EXPECT_FLOAT_EQ(r.max_dab_speed, 16);
  set_bike_setting(SETTING_MAX_DAB_SPEED, 20);  // 29.33 ft/s
  apply_rider_settings(&r);
  EXPECT_NEAR(r.max_dab_speed, 29.3333f, 1e-3);
}

// With a share of 0.5 the torso gets 4.6875 * 0.5 = 2.34375, and the chassis gets 4.24 plus that,
// 6.58375.
TEST_F(BikeSpecTest, MassDistributionHalfSplitsTheRider) {
  Rider r = make_rider("yz250f(2007)");
  set_rider_mass_distribution(&r, 0.5f);
  EXPECT_FLOAT_EQ(r.torso_mass.mass, 2.34375f);
  EXPECT_FLOAT_EQ(r.chassis_mass.mass, 6.58375f);
  // Inertia of a unit-radius sphere and of the chassis box at those masses.
  EXPECT_FLOAT_EQ(r.torso_mass.inertia[0][0], 0.4f * 2.34375f);
  EXPECT_FLOAT_EQ(r.chassis_mass.inertia[0][0], 6.58375f / 12 * (1.6667f * 1.6667f * 2));
  // A hand-edited share outside the slider keeps the masses positive.
  set_rider_mass_distribution(&r, 3);
  EXPECT_FLOAT_EQ(r.torso_mass.mass, 2.34375f);
  set_rider_mass_distribution(&r, -1);
  EXPECT_GT(r.torso_mass.mass, 0);
  EXPECT_GT(r.chassis_mass.mass, 4.24f);
}

// A click of c gives the fork compression base * (0.5 + c/100), clamped at 0: with base 60, 50
// gives 60, 150 gives 120 and -80 gives 0. The spring position uses c/100 clamped to 0..1, and the
// shock scales to its 800 base.
TEST_F(BikeSpecTest, ForkAndShockFromSettings) {
  Rider r = make_rider("yz250f(2007)");
  const struct {
    double click;
    float compression, rebound, spring_fraction;
  } cases[] = {{50, 60, 30, 0.5f}, {0, 30, 15, 0}, {100, 90, 45, 1}, {150, 120, 60, 1}, {-80, 0, 0, 0}};
  for (const auto& c : cases) {
    for (BikeSetting s : {SETTING_FORK_COMPRESSION, SETTING_FORK_REBOUND, SETTING_FORK_SPRING_RATE,
                          SETTING_FORK_PRELOAD, SETTING_FORK_OIL_LEVEL, SETTING_SHOCK_COMPRESSION,
                          SETTING_SHOCK_REBOUND, SETTING_SHOCK_SPRING_RATE, SETTING_SHOCK_PRELOAD})
      set_bike_setting(s, c.click);
    apply_rider_settings(&r);
    SCOPED_TRACE(c.click);
    EXPECT_FLOAT_EQ(r.fork_compression, c.compression);
    EXPECT_FLOAT_EQ(r.fork_rebound, c.rebound);
    EXPECT_FLOAT_EQ(r.fork_spring, 510.696f + c.spring_fraction * (698.848f - 510.696f));
    EXPECT_FLOAT_EQ(r.fork_air_gap, 0.41667f + c.spring_fraction * (0.25f - 0.41667f));
    EXPECT_FLOAT_EQ(r.shock_compression, c.compression / 60 * 800);
    EXPECT_FLOAT_EQ(r.shock_preload, c.spring_fraction * 0.0275f);
  }
}

// Option bits are rebuilt from the switch settings on each apply_rider_settings call.
TEST_F(BikeSpecTest, OptionsFollowTheSwitches) {
  Rider r = make_rider("yz250f(2007)");
  apply_rider_settings(&r);
  // Defaults: antilock front, stop wheelies "No", auto shift, auto dab, arcade.
  EXPECT_EQ(r.options, OPTION_ALWAYS | OPTION_FRONT_ANTILOCK | OPTION_AUTO_SHIFT | OPTION_AUTO_DAB | OPTION_ARCADE);
  // Stop-wheelie index 0 sets neither bit, index 1 sets both, and index 2 sets only the brake bit.
  const struct {
    int index;
    uint8_t bits;
  } wheelies[] = {{0, 0}, {1, OPTION_STOP_WHEELIE_DRIVE | OPTION_STOP_WHEELIE_BRAKE}, {2, OPTION_STOP_WHEELIE_BRAKE}};
  for (const auto& w : wheelies) {
    set_bike_setting(SETTING_STOP_WHEELIES, w.index);
    apply_rider_settings(&r);
    EXPECT_EQ(r.options & (OPTION_STOP_WHEELIE_DRIVE | OPTION_STOP_WHEELIE_BRAKE), w.bits) << w.index;
  }
  set_bike_setting(SETTING_FRONT_BRAKE, 0);
  set_bike_setting(SETTING_REAR_BRAKE, 1);
  set_bike_setting(SETTING_AUTO_SHIFT, 0);
  apply_rider_settings(&r);
  // Front brake 0 drops front antilock, rear brake 1 adds rear antilock, and auto shift 0 drops
  // auto shift.
  EXPECT_EQ(r.options & (OPTION_FRONT_ANTILOCK | OPTION_REAR_ANTILOCK | OPTION_AUTO_SHIFT), OPTION_REAR_ANTILOCK);
  EXPECT_TRUE(r.options & OPTION_ALWAYS);
  // A server that disables arcade physics wins over the switch.
  set_arcade_allowed(false);
  apply_rider_settings(&r);
  EXPECT_FALSE(r.options & OPTION_ARCADE);
  set_arcade_allowed(true);
  apply_rider_settings(&r);
  EXPECT_TRUE(r.options & OPTION_ARCADE);
}

// Stability 50 writes level 2.5 assists. The roll limit angle is a setting in degrees, stored on
// the rider in radians.
TEST_F(BikeSpecTest, AssistsFromSettingsInRadiansAndRanges) {
  Rider r = make_rider("yz250f(2007)");
  apply_stability_preset(50);
  apply_rider_settings(&r);
  EXPECT_FLOAT_EQ(r.roll_damping, 65);
  EXPECT_FLOAT_EQ(r.roll_limit_angle, (float)(42.5 * M_PI / 180));
  EXPECT_FLOAT_EQ(r.roll_limit_factor, 21);
  EXPECT_FLOAT_EQ(r.slow_damping_factor, 1.75f);
  EXPECT_FLOAT_EQ(r.slow_damping_speed, 40);
  EXPECT_FLOAT_EQ(r.rider_yspring, 0.5f);
}

struct TextCase {
  BikeSetting id;
  double value;
  const char* text;
};

// Values are clamped to the setting's range before formatting, so 250 prints like 100. Sprocket
// text is the resulting tooth count: 13 - 2 = 11 and 48 + 1 = 49.
TEST_F(BikeSpecTest, WorkshopUnits) {
  const BikeSpec& b = *lookup_bike_spec("yz250f(2007)");
  const TextCase cases[] = {
      {SETTING_FORK_SPRING_RATE, 0, "0.380 kg/mm"},
      {SETTING_FORK_SPRING_RATE, 100, "0.520 kg/mm"},
      {SETTING_FORK_SPRING_RATE, 250, "0.520 kg/mm"},  // clamped to the range
      {SETTING_FORK_PRELOAD, 100, "25.39 mm"},
      {SETTING_FORK_OIL_LEVEL, 0, "127.00 mm"},
      {SETTING_FORK_OIL_LEVEL, 100, "76.20 mm"},
      {SETTING_SHOCK_SPRING_RATE, 0, "3.30 kg/mm"},
      {SETTING_SHOCK_PRELOAD, 100, "8.38 mm"},
      {SETTING_FRONT_SPROCKET, -2, "11.00 teeth"},
      {SETTING_REAR_SPROCKET, 1, "49.00 teeth"},
  };
  char text[64];
  for (const TextCase& c : cases) {
    ASSERT_TRUE(bike_setting_text(b, c.id, c.value, text, sizeof text)) << c.text;
    EXPECT_STREQ(text, c.text);
  }
  // Settings without a workshop unit return false and leave an empty string.
  EXPECT_FALSE(bike_setting_text(b, SETTING_STABILITY, 50, text, sizeof text));
  EXPECT_STREQ(text, "");
  // A 6-byte buffer keeps only five characters plus the terminator, so "48.00 teeth" is cut to
  // "48.00" and the call still succeeds.
  char small[6];
  ASSERT_TRUE(bike_setting_text(b, SETTING_REAR_SPROCKET, 0, small, sizeof small));
  EXPECT_STREQ(small, "48.00");
}

}  // namespace

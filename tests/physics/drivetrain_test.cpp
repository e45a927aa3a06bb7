// drivetrain_test.cpp -- gear changes, the torque tables, the clutch and its
// automatic band, the engine coasting, automatic shifting and the brakes.
#include <cmath>

#include "physics/control.h"
#include "world_fixture.h"

namespace {

// Converts rad/s to rpm, since 60 / (2 * pi) = 9.5493; engine_speed is kept in rad/s, so every rpm
// below is divided by it first (8499 rpm is about 890 rad/s).
constexpr float RPM = 9.549296585513721f;  // rpm per rad/s

using Drivetrain = PhysicsWorld;

TEST_F(Drivetrain, ShiftingStopsAtTheGearsTheBikeHasAndActsOnChangesOnly) {
  Rider* r = add_rider(128, 128, 0);
  // The cases treat gear index 4 as the top gear; this stops the test when a sixth ratio is
  // present, because a zero or negative ratio at index 5 is taken as the end of the list.
  ASSERT_LE(r->spec.gear_ratio[5], 0) << "the reference bike has five speeds";
  struct Case {
    const char* name;
    int gear_before;
    // Fed to shift() in order; 0 is the lever released, and a repeated value is a held lever,
    // which must not shift again.
    int inputs[4];
    int gear_after;
  };
  const Case cases[] = {
      {"up from fifth stays in fifth", 4, {1, 0, 1, 0}, 4},
      {"down from first stays in first", 0, {-1, 0, -1, 0}, 0},
      {"held up shifts once", 0, {1, 1, 1, 1}, 1},
      {"released and pressed again shifts again", 0, {1, 0, 1, 1}, 2},
      {"up then down", 2, {1, -1, 0, 0}, 2},
      {"out of range is ignored", 1, {2, -2, 5, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r->gear = c.gear_before;
    // Clears the remembered lever input so that a lever held at the end of the previous case
    // doesn't swallow this case's first press.
    r->shift_input = 0;
    for (int in : c.inputs) shift(r, in);
    EXPECT_EQ(r->gear, c.gear_after);
  }
  // Off the bike the lever does nothing.
  r->gear = 1;
  r->shift_input = 0;
  // A running crash timer puts the rider off the bike, so even a fresh press from a released lever
  // must leave the gear alone.
  r->crash_timer = 10;
  shift(r, 1);
  EXPECT_EQ(r->gear, 1);
}

TEST_F(Drivetrain, ReferenceTorqueTable) {
  Rider* r = add_rider(128, 128, 0);
  set_throttle(r, 1);
  struct Case {
    float rpm, torque;
  };
  // Full throttle, with each rpm converted to rad/s before engine_torque reads it; the table may
  // give negative torque at high rpm, as the 24999 case expects -11.
  for (Case c : {Case{8499, 18.3f}, Case{13500, 0}, Case{0, 5}, Case{24999, -11}}) {
    SCOPED_TRACE(c.rpm);
    r->engine_speed = c.rpm / RPM;
    EXPECT_FLOAT_EQ(engine_torque(r), c.torque);
  }
  // Closed throttle: entries 0 to 3 are 2, 1, 0, 0.
  set_throttle(r, 0);
  // 400 rpm falls where the closed-throttle entries give 1, and 1700 rpm where they have reached
  // 0.
  r->engine_speed = 400 / RPM;
  EXPECT_FLOAT_EQ(engine_torque(r), 1);
  r->engine_speed = 1700 / RPM;
  EXPECT_FLOAT_EQ(engine_torque(r), 0);
}

// The clutch torque on a wheel at rest, wound 0.01 rad: T = (7500 * 0.01 +
// 0.75 * engine speed) * e^2, read back from the rear wheel's accumulator.
TEST_F(Drivetrain, AutomaticClutchBitesOverTwoThousandRpm) {
  Rider* r = add_rider(128, 128, 0);
  // With the automatic band starting at 5000 rpm, the factors below show no bite at or under 5000,
  // full bite from 7000 and a quarter at 6000. The quarter is consistent with an engagement of 0.5
  // that is squared. The lever scales that engagement too, so at 9000 rpm with the lever at 0.5
  // the factor is again 0.25.
  set_auto_clutch_rpm(r, 5000);
  struct Case {
    float rpm, lever, factor;
  };
  const Case cases[] = {{4000, 1, 0}, {5000, 1, 0}, {6000, 1, 0.25f}, {7000, 1, 1}, {9000, 1, 1}, {9000, 0.5f, 0.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rpm);
    dBodyID wheel = r->bodies[BODY_REAR_WHEEL];
    // The body's torque accumulator is cleared first, so that only this step's clutch torque is
    // read back.
    dBodySetTorque(wheel, 0, 0, 0);
    set_clutch(r, c.lever);
    r->engine_speed = c.rpm / RPM;
    // Sets the clutch 0.01 rad ahead of the rear axle's hinge angle, so the wind-up term in the
    // formula is exactly 0.01.
    r->clutch_angle = (float)dJointGetHingeAngle(r->joints[JOINT_REAR_AXLE]) + 0.01f;
    drivetrain_step(r);
    const dReal* t = dBodyGetTorque(wheel);
    dVector3 local;
    // The world torque is turned into the wheel's own frame; the clutch acts about the wheel's
    // local x axis and comes out negative.
    dBodyVectorFromWorld(wheel, t[0], t[1], t[2], local);
    // For example, at 7000 rpm the engine turns at 733 rad/s, giving 75 + 0.75 * 733, about 625,
    // times a factor of 1.
    float expected = (7500 * 0.01f + 0.75f * c.rpm / RPM) * c.factor;
    // The tolerance is 0.1% of the expected value plus 1e-3, so the zero-torque cases still have
    // some slack.
    EXPECT_NEAR(-local[0], expected, 1e-3f * expected + 1e-3f);
  }
}

// A runaway clutch wind-up (seen after a blown-up online restart) must come
// back within a half turn in one step; the old subtract-2π loop never ended
// on angles where 2π is below a float's spacing.
TEST_F(Drivetrain, HugeClutchAngleIsWrappedInOneStep) {
  Rider* r = add_rider(128, 128, 0);
  set_clutch(r, 1);
  // At the three large magnitudes, adjacent floats lie further apart than 2 pi; 1000 is an
  // ordinary wind-up that still needs wrapping.
  for (float a : {-6.75e12f, 3.0e9f, 1e30f, 1000.0f}) {
    SCOPED_TRACE(a);
    r->engine_speed = 0;
    r->clutch_angle = a;
    drivetrain_step(r);
    EXPECT_TRUE(std::isfinite(r->clutch_angle));
    // 3.1416 is just above pi, so a result that lands exactly on plus or minus pi still passes.
    EXPECT_LE(std::fabs(r->clutch_angle), 3.1416f);
  }
}

TEST_F(Drivetrain, FreeEngineCoastsDownAndSpinsUpToItsTableZeros) {
  Rider* r = add_rider(128, 128, 0);
  set_clutch(r, 0);
  set_throttle(r, 0);
  r->engine_speed = 10000 / RPM;
  // With the clutch out and the throttle closed, the engine coasts from 10000 rpm and must settle
  // just above the 1700 rpm where the closed-throttle torque reaches 0.
  for (int i = 0; i < 20 * 128; i++) drivetrain_step(r);
  EXPECT_GT(engine_rpm(r), 1700);
  EXPECT_LE(engine_rpm(r), 1750);
  r->engine_speed = 0;
  // Started from rest, the free engine must spin up and settle between 750 and 800 rpm.
  for (int i = 0; i < 20 * 128; i++) drivetrain_step(r);
  EXPECT_GE(engine_rpm(r), 750);
  EXPECT_LT(engine_rpm(r), 800);
}

TEST_F(Drivetrain, AutomaticShiftingNeedsALoadedGrippingRearWheel) {
  struct Case {
    const char* name;
    bool in_air;
    float slide;  // ft/s of the rear contact
    int gear_after;
  };
  const Case cases[] = {
      {"loaded and gripping shifts up", false, 0.5f, 1},
      {"spinning on the ground keeps the gear", false, 3, 0},
      {"in the air keeps the gear", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh world, so the previous case's airborne or settled rider doesn't carry
    // over.
    TearDown();
    SetUp();
    Rider* r = add_rider(128, 128, 0);
    set_option(r, RiderOption::auto_shift, 1);
    if (c.in_air) {
      move_rider(r, 0, 20, 0);
      run(0.25);
    } else {
      run(0.5);  // settles onto the suspension
      // A negative swing-arm angle shows the rear suspension is compressed, that is, the rear
      // wheel is loaded.
      ASSERT_LT(dJointGetHingeAngle(r->joints[JOINT_SWING_ARM]), -0.01);
      // The rear contact is forced: a slide of 0.5 ft/s is meant as gripping and 3 ft/s as
      // spinning.
      r->wheels[WHEEL_REAR].depth = 0.05f;
      r->wheels[WHEEL_REAR].contact_velocity = {0, 0, c.slide};
    }
    // The rear wheel turning for well above the up-shift rpm in first.
    float n = overall_ratio(r);
    // The rear-wheel rate in rad/s at which the engine would turn 1000 rpm above the up-shift rpm
    // through the overall ratio.
    float rate = (r->spec.shift_up_rpm + 1000) / RPM / n;
    const dReal* arm = dBodyGetAngularVel(r->bodies[BODY_SWING_ARM]);
    // The rate is set relative to the swing arm, so that the axle hinge itself sees it.
    dBodySetAngularVel(r->bodies[BODY_REAR_WHEEL], arm[0] - rate, arm[1], arm[2]);
    ASSERT_GT(dJointGetHingeAngleRate(r->joints[JOINT_REAR_AXLE]), 0.9 * rate);
    physics_set_race_tick(64);
    r->gear = 0;
    drivetrain_step(r);
    EXPECT_EQ(r->gear, c.gear_after);
  }
}

TEST_F(Drivetrain, FrontBrakeLetsGoEntirelyWhileSlidingOrOnTheFrontWheelAlone) {
  Rider* r = add_rider(128, 128, 0);
  // Judging by the cases, a front slide of 1.9 ft/s keeps the front brake while 2.1 ft/s releases
  // it, and a rear slide of 5 ft/s releases the rear. With no-wheelies on, a front wheel touching
  // alone gets no front brake. In the air, both brakes keep their full torque.
  set_front_brake_torque(r, 250);
  set_rear_brake_torque(r, 200);
  set_option(r, RiderOption::front_antilock, 1);
  set_option(r, RiderOption::rear_antilock, 1);
  set_option(r, RiderOption::stop_wheelies, STOP_WHEELIES_YES);
  set_front_brake(r, 1);
  set_rear_brake(r, 1);
  struct Case {
    const char* name;
    float front_depth, front_slide, rear_depth, rear_slide;
    float front_torque, rear_torque;
  };
  const Case cases[] = {
      {"both gripping", 0.05f, 1.9f, 0.05f, 1.9f, 250, 200},
      {"front sliding", 0.05f, 2.1f, 0.05f, 0, 0, 200},
      {"rear sliding", 0.05f, 0, 0.05f, 5, 250, 0},
      {"front alone: no stoppie", 0.05f, 0, 0, 0, 0, 200},
      {"both in the air", 0, 9, 0, 9, 250, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r->wheels[WHEEL_FRONT].depth = c.front_depth;
    r->wheels[WHEEL_FRONT].contact_velocity = {c.front_slide, 0, 0};
    r->wheels[WHEEL_REAR].depth = c.rear_depth;
    r->wheels[WHEEL_REAR].contact_velocity = {0, 0, c.rear_slide};
    drivetrain_step(r);
    EXPECT_FLOAT_EQ(dJointGetHingeParam(r->joints[JOINT_FRONT_AXLE], dParamFMax), c.front_torque);
    EXPECT_FLOAT_EQ(dJointGetHingeParam(r->joints[JOINT_REAR_AXLE], dParamFMax), c.rear_torque);
    // A hinge motor with target velocity 0 and a torque limit of FMax acts as the brake, so the
    // target velocity must stay 0.
    EXPECT_EQ(dJointGetHingeParam(r->joints[JOINT_FRONT_AXLE], dParamVel), 0);
  }
}

}  // namespace

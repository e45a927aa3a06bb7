// pose_test.cpp -- posing a rider from outside: the joints read back the pose,
// a simulated assembly is rebuilt from its own pose, and the velocities of
// a posed move.
#include <cmath>

#include "world_fixture.h"

namespace {

using PoseTest = PhysicsWorld;


// A chassis turned about a slanted axis, so no axis of the build frame survives.
RiderPose tilted_pose(double steering, double swing_arm, double fork, double front, double rear) {
  RiderPose p;
  p.chassis_position[0] = 100;
  p.chassis_position[1] = 20;
  p.chassis_position[2] = 80;
  Quat q = quat_from_axis_angle(vec3_normalize(Vec3{0.3f, 1, -0.2f}), 2.1f);
  p.chassis_orientation[0] = q.w;
  p.chassis_orientation[1] = q.x;
  p.chassis_orientation[2] = q.y;
  p.chassis_orientation[3] = q.z;
  p.steering = steering;
  p.swing_arm = swing_arm;
  p.fork = fork;
  p.front_wheel = front;
  p.rear_wheel = rear;
  p.torso_position[0] = 101;
  p.torso_position[1] = 23;
  p.torso_position[2] = 79.5;
  return p;
}

TEST_F(PoseTest, JointsReadBackThePose) {
  Rider* r = create_rider("yz250f(2007)", 0, "1", nullptr, nullptr, nullptr, nullptr);
  riders.push_back(r);
  const float F = r->spec.fork.travel, L = r->spec.swing_arm.travel;
  struct Case {
    double steering, swing_arm, fork, front, rear;
  } cases[] = {
      {0, 0, 0, 0, 0},
      {PI / 4, -L, -F, PI * 0.999, -PI * 0.999},
      {-PI / 4, -L / 2, -F / 3, -2.5, 1.25},
      {0.1, -0.01, -0.001, 0.5, -3},
  };
  for (const Case& c : cases) {
    RiderPose want = tilted_pose(c.steering, c.swing_arm, c.fork, c.front, c.rear);
    pose_rider(r, want);
    RiderPose got;
    rider_pose(r, &got);
    EXPECT_NEAR(got.steering, c.steering, 1e-9) << c.steering;
    EXPECT_NEAR(got.swing_arm, c.swing_arm, 1e-9) << c.swing_arm;
    EXPECT_NEAR(got.fork, c.fork, 1e-7) << c.fork;  // the axis is kept in floats
    EXPECT_NEAR(got.front_wheel, c.front, 1e-9) << c.front;
    EXPECT_NEAR(got.rear_wheel, c.rear, 1e-9) << c.rear;
    for (int i = 0; i < 3; i++) {
      EXPECT_DOUBLE_EQ(got.chassis_position[i], want.chassis_position[i]);
      EXPECT_DOUBLE_EQ(got.torso_position[i], want.torso_position[i]);
    }
    for (int i = 0; i < 4; i++) EXPECT_NEAR(got.chassis_orientation[i], want.chassis_orientation[i], 1e-7);
  }
}

// A rider that has ridden, crashed into a bump and settled has every joint
// somewhere off its build pose; a second rider posed from the first's pose
// must have every body where the first has it.
TEST_F(PoseTest, ASimulatedAssemblyIsRebuiltFromItsPose) {
  ground([](float x, float z) { return 3.0f + 0.6f * std::sin(x * 0.3f) * std::cos(z * 0.2f); });
  Rider* a = add_rider(60, 60, 0.7f);
  hold_torso(a);
  launch(a, Vec3{-12, 0, -14});
  run(0.6);
  Rider* b = create_rider("yz250f(2007)", 1, "2", nullptr, nullptr, nullptr, nullptr);
  riders.push_back(b);
  RiderPose pose;
  rider_pose(a, &pose);
  EXPECT_LT(pose.fork, -1e-4);  // the ride left the fork and the shock working
  EXPECT_LT(pose.swing_arm, -1e-4);
  pose_rider(b, pose);
  for (int i = 0; i < BODY_COUNT; i++) {
    BodyState sa, sb;
    rider_body_state(a, i, &sa);
    rider_body_state(b, i, &sb);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(sa.position[k], sb.position[k], 1e-4) << "body " << i;
    for (int row = 0; row < 3; row++)
      for (int k = 0; k < 3; k++) EXPECT_NEAR(sa.rotation[row][k], sb.rotation[row][k], 1e-4) << "body " << i;
  }
}

TEST_F(PoseTest, OlderRecordsSeatTheTorsoOnThePostureLine) {
  Rider* r = create_rider("yz250f(2007)", 0, "1", nullptr, nullptr, nullptr, nullptr);
  riders.push_back(r);
  RiderPose p = tilted_pose(0, 0, 0, 0, 0);
  p.torso_on_posture_line = true;
  p.posture = 0.25;
  pose_rider(r, p);
  const RiderBodySpec& rb = r->spec.rider;
  float a = rb.posture_min + (rb.posture_max - rb.posture_min) * 0.25f;
  Vec3 local = rb.torso_centre - r->spec.chassis.centre + vec3_normalize(rb.posture_direction) * a;
  BodyState chassis, torso;
  rider_body_state(r, BODY_CHASSIS, &chassis);
  rider_body_state(r, BODY_TORSO, &torso);
  for (int i = 0; i < 3; i++) {
    double w = chassis.position[i] + chassis.rotation[i][0] * local.x + chassis.rotation[i][1] * local.y +
               chassis.rotation[i][2] * local.z;
    EXPECT_NEAR(torso.position[i], w, 1e-5);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(torso.rotation[i][k], chassis.rotation[i][k], 1e-9);
  }
}

TEST_F(PoseTest, VelocitiesOfAPosedMove) {
  Rider* r = create_rider("yz250f(2007)", 0, "1", nullptr, nullptr, nullptr, nullptr);
  riders.push_back(r);
  RiderPose p = tilted_pose(0, 0, 0, 0, 0);
  pose_rider(r, p);
  BodyState before[BODY_COUNT];
  for (int i = 0; i < BODY_COUNT; i++) rider_body_state(r, i, &before[i]);
  // Half a second later: 3 ft along x and a turn of 0.2 rad about world y.
  const double dt = 0.5;
  Quat turn = quat_from_axis_angle(Vec3{0, 1, 0}, 0.2f);
  Quat q0{(float)p.chassis_orientation[0], (float)p.chassis_orientation[1], (float)p.chassis_orientation[2],
          (float)p.chassis_orientation[3]};
  Quat q1 = quat_multiply(turn, q0);
  // The same turn written as the negated quaternion is the same motion.
  p.chassis_orientation[0] = -q1.w;
  p.chassis_orientation[1] = -q1.x;
  p.chassis_orientation[2] = -q1.y;
  p.chassis_orientation[3] = -q1.z;
  p.chassis_position[0] += 3;
  p.torso_position[0] += 3;
  pose_rider(r, p);
  rider_velocities_from_motion(r, before, dt);
  BodyState c;
  rider_body_state(r, BODY_CHASSIS, &c);
  EXPECT_NEAR(c.linear[0], 6, 1e-5);
  EXPECT_NEAR(c.linear[1], 0, 1e-5);
  EXPECT_NEAR(c.angular[0], 0, 1e-5);
  EXPECT_NEAR(c.angular[1], 0.4, 1e-5);
  EXPECT_NEAR(c.angular[2], 0, 1e-5);
  halt_rider(r);
  for (int i = 0; i < BODY_COUNT; i++) {
    rider_body_state(r, i, &c);
    for (int k = 0; k < 3; k++) EXPECT_EQ(c.linear[k] + c.angular[k], 0) << i;
  }
}

TEST_F(PoseTest, MountDetachedByACrashIsAttachedWhereTheTorsoStands) {
  Rider* r = add_rider(60, 60, 0);
  crash_rider(r);
  EXPECT_FALSE(rider_mounted(r));
  const dReal* seat = dBodyGetPosition(r->bodies[BODY_TORSO]);
  dBodySetPosition(r->bodies[BODY_TORSO], seat[0] + 0.5, seat[1] + 1, seat[2]);
  BodyState before;
  rider_body_state(r, BODY_TORSO, &before);
  attach_rider_mount(r);
  EXPECT_TRUE(rider_mounted(r));
  BodyState after;
  rider_body_state(r, BODY_TORSO, &after);
  for (int k = 0; k < 3; k++) EXPECT_EQ(after.position[k], before.position[k]);
}

}  // namespace

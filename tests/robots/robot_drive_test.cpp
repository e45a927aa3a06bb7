// robot_drive_test.cpp -- robots on flat ground with lines laid by hand:
// standing at the gate with nothing to follow, the start and the launch,
// and riding round a circle of lines.
#include "robot_world.h"

namespace {

class RobotDrive : public RobotWorld {
 protected:
  // Four gates on a circle of radius 60 about (128, 128), and lines along
  // it: segment 0 runs up to the first gate, then a quarter circle each.
  static constexpr float CX = 128, CZ = 128, RADIUS = 60, SPEED = 30;

  void circle_gates() {
    std::vector<Checkpoint> gates;
    for (int k = 0; k < 4; k++) {
      float a = (float)k * PI_F / 2;
      gates.push_back({CX + RADIUS * std::cos(a), 3, CZ + RADIUS * std::sin(a), -std::sin(a), 0, std::cos(a), 12});
    }
    set_gates(gates);
  }
  void circle_lines(int segments) {
    float y = chassis_height();
    float step = SPEED * 0.25f / RADIUS;
    auto arc = [&](float from, float to) {
      std::vector<LineSample> s;
      for (float a = from; a <= to + 1e-4f; a += step)
        s.push_back({CX + RADIUS * std::cos(a), y, CZ + RADIUS * std::sin(a), SPEED, 0});
      return s;
    };
    add_line(0, arc(-0.6f, 0));
    for (int seg = 1; seg < segments; seg++) {
      float a0 = (float)((seg - 1) % 4) * PI_F / 2;
      add_line(seg, arc(a0, a0 + PI_F / 2 - step * 0.5f));
    }
  }
  Rider* robot_on_circle() {
    float a = -0.6f;
    return add_robot(0, CX + RADIUS * std::cos(a), CZ + RADIUS * std::sin(a), std::atan2(std::sin(a), -std::cos(a)));
  }
};

TEST_F(RobotDrive, WithNoLinesItStandsAtTheGateBrakesOnFootDown) {
  circle_gates();
  start();
  Rider* r = robot_on_circle();
  Vec3 p0 = rider_chassis_position(r);
  run(20);
  Vec3 p = rider_chassis_position(r);
  EXPECT_EQ(r->path.count, 0);
  EXPECT_LT(std::hypot(p.x - p0.x, p.z - p0.z), 1.0f);
  EXPECT_EQ(r->throttle, 0);
  EXPECT_EQ(r->front_brake, 1);
  EXPECT_EQ(r->rear_brake, 1);
  EXPECT_EQ(r->dab, 1);
  EXPECT_EQ(r->race.gate_count, 0);
}

TEST_F(RobotDrive, RevsHoldsReactsAndLaunchesInSecondGear) {
  circle_gates();
  start(seconds_to_ticks(8));
  circle_lines(8);
  Rider* r = robot_on_circle();
  const double G = 8;
  int revving = 0, quiet = 0;
  run(4.9, [&] {
    EXPECT_EQ(r->front_brake, 1);
    EXPECT_EQ(r->clutch, 0);
    (r->throttle == 1 ? revving : quiet)++;
  });
  // Bursts of 0.25 to 0.75 s every 2 to 2.5 s.
  EXPECT_GT(revving, 0);
  EXPECT_GT(quiet, revving);
  run(G - clock() - 0.1);
  // The reaction: 0.2 to 0.4 s after the drop for a heron.
  EXPECT_GE(r->launch_time, G + 0.2);
  EXPECT_LT(r->launch_time, G + 0.4);
  // Brakes on at full throttle, clutch in, second gear.
  EXPECT_EQ(r->throttle, 1);
  EXPECT_EQ(r->front_brake, 1);
  EXPECT_EQ(r->clutch, 0);
  EXPECT_EQ(r->gear, 1);
  EXPECT_FALSE(r->options & OPTION_AUTO_SHIFT);
  Vec3 p0 = rider_chassis_position(r);
  run(r->launch_time - clock() + 0.125);
  // Half way through letting the clutch out.
  EXPECT_NEAR(r->clutch, 0.5f, 0.07f);
  EXPECT_EQ(r->front_brake, 0);
  EXPECT_EQ(r->gear, 1);
  run(2);
  EXPECT_TRUE(r->options & OPTION_AUTO_SHIFT);
  Vec3 p = rider_chassis_position(r);
  EXPECT_GT(std::hypot(p.x - p0.x, p.z - p0.z), 10.0f);
}

TEST_F(RobotDrive, RidesRoundACircleOfLines) {
  circle_gates();
  start();
  circle_lines(8);
  Rider* r = robot_on_circle();
  float worst = 0;
  int crashes = 0;
  bool crashed = false;
  run(40, [&] {
    Vec3 p = rider_chassis_position(r);
    float d = std::hypot(p.x - CX, p.z - CZ) - RADIUS;
    if (clock() > 25) worst = std::max(worst, std::fabs(d));
    if (r->crash_timer > 0 && !crashed) crashes++;
    crashed = r->crash_timer > 0;
  });
  EXPECT_EQ(crashes, 0);
  EXPECT_EQ(r->recovery_count, 0);
  // Laps of 377 ft at 30 ft/s from the drop at 5 s: 35 s make 2.8 laps.
  EXPECT_GE(r->race.gate_count, 10);
  EXPECT_LT(worst, 6.0f);
}

}  // namespace

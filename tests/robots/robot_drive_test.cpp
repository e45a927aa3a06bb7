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
  // Held at the gate for 8 s, it still launched into normal riding, and the
  // stuck test now counts from its last advance, not from 30 s.
  EXPECT_EQ(r->recovery_count, 0);
  int now = race_state().race_tick;
  EXPECT_LE(r->path_index_tick, now);
  EXPECT_GT(r->path_index_tick, now - seconds_to_ticks(1));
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

// A segment too short to hold a sample has no line: the robot joins the
// next segment's line on and rides on instead of stopping at its path's end.
TEST_F(RobotDrive, ASegmentWithoutLinesIsRiddenPast) {
  circle_gates();
  start();
  circle_lines(8);
  for (LineSlot& slot : line_database().segments[2].slots) slot = LineSlot{};
  Rider* r = robot_on_circle();
  run(40);
  EXPECT_GE(r->race.gate_count, 10);
  EXPECT_EQ(r->crash_timer, 0);
}

TEST_F(RobotDrive, TwoRobotsInASegmentWithin3sPickApart) {
  circle_gates();
  start();
  float y = chassis_height();
  // Three lines of segment 1 from the same start: B ends within 3 ft of A.
  auto line = [&](float end_z) {
    std::vector<LineSample> s;
    for (int i = 0; i <= 8; i++) s.push_back({188, y, 128 + (end_z - 128) * (float)i / 8 + 0.01f * end_z, 30, 0});
    return s;
  };
  add_line(1, line(200));
  add_line(1, line(202));
  add_line(1, line(230));
  Rider* a = add_robot(0, 188, 120, 0);
  Rider* b = add_robot(1, 190, 120, 0);
  run(10);
  for (Rider* r : {a, b}) {
    r->path.clear();
    r->path_index = 0;
    r->next_segment = 1;
  }
  EXPECT_EQ(choose_next_line(a), 0);
  // The first robot's pick and the line ending near it are recent: the
  // second takes the third line.
  EXPECT_EQ(choose_next_line(b), 2);
  EXPECT_EQ(a->next_segment, 2);
  EXPECT_EQ(b->next_segment, 2);
  EXPECT_EQ(a->picked_ids[1], line_database().segments[1].slots[0].line_id);
  EXPECT_EQ(b->picked_ids[1], line_database().segments[1].slots[2].line_id);
}

TEST_F(RobotDrive, AFalconLeadingByMoreThan10sPlansAtLevel1) {
  circle_gates();
  start();
  Rider* falcon = add_robot(0, 150, 100, 0, "falcon");
  Rider* other = add_robot(1, 150, 140, 0, "heron");
  // Ahead by more than 10 s at the gate the second passed last; by 10 s
  // exactly; behind.
  struct Case {
    int falcon_tick, other_tick, level;
  } cases[] = {{1000, 1000 + 1281, 1}, {1000, 1000 + 1280, 2}, {1000 + 1281, 1000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other_tick - c.falcon_tick);
    for (Rider* r : {falcon, other}) {
      r->race.gate_times.set(0, 700);
      r->race.gate_count = 2;
    }
    falcon->race.gate_times.set(1, c.falcon_tick);
    other->race.gate_times.set(1, c.other_tick);
    update_standings();
    EXPECT_EQ(robot_level(falcon), c.level);
  }
}

TEST_F(RobotDrive, BeforeATakeOffItLinesUpDoesNotBrakeAndStaysNearlyUpright) {
  circle_gates();
  start(0);
  // A straight line along z = 60 that slows to 12 ft/s just before it
  // flies from x = 160 on: a row of jumps, as whoops are recorded.
  float y = chassis_height();
  std::vector<LineSample> road;
  for (float x = 64; x <= 420; x += 7.5f) {
    float speed = x < 130 ? 30.0f : (x < 160 ? 12.0f : -30.0f);
    road.push_back({x, y, 60, speed, 0});
  }
  add_line(0, road);
  Rider* r = add_robot(0, 60, 60, -PI_F / 2);
  run(8);
  ASSERT_GT(r->path.count, 0);
  ASSERT_LT(rider_chassis_position(r).x, 125.0f);
  // Past a gate, as on a lap, the aim lines up with the jump; and from
  // x = 130 on its line lies 6 ft to the side of the bike.
  r->race.gate_count = 1;
  for (int i = 0; i < r->path.count; i++)
    if (r->path[i].x >= 130) r->path[i].z += 6;
  int braking = 0, checked = 0;
  float most_lean = 0, offset = -1;
  run(5, [&] {
    Vec3 p = rider_chassis_position(r);
    if (p.x > 142 && p.x < 160) {
      checked++;
      if (r->front_brake > 0 || r->rear_brake > 0) braking++;
      most_lean = std::max(most_lean, std::fabs(rider_lean_angle(r)));
    }
    if (p.x >= 220 && offset < 0) offset = std::fabs(p.z - 66);
  });
  ASSERT_GT(checked, 0);
  EXPECT_EQ(braking, 0);  // the line's 12 ft/s do not slow it down
  EXPECT_LE(most_lean, PI_F / 16 + 0.05f);
  // Through the jumps it steered back onto its line instead of flying on
  // parallel to it.
  ASSERT_GE(offset, 0);
  EXPECT_LT(offset, 2.0f);
}

TEST_F(RobotDrive, After19sWithoutProgressTheBikeIsWalked) {
  circle_gates();
  start(0);
  float y = chassis_height();
  std::vector<LineSample> road;
  for (float x = 60; x <= 240; x += 8) road.push_back({x, y, 60, 30, 0});
  add_line(0, road);
  Rider* r = add_robot(0, 70, 60, -PI_F / 2);
  run(6);
  ASSERT_GT(r->path.count, 0);
  auto stale = [&] { r->path_index_tick = race_state().race_tick - seconds_to_ticks(20); };
  stale();
  Vec3 p0 = rider_chassis_position(r);
  const LineSample aim = r->path[r->path_index];
  run(3, stale);
  // The chassis went straight for its aim at 5 ft/s, foot down, no drive.
  Vec3 moved = rider_chassis_position(r) - p0;
  Vec3 toward = Vec3{aim.x, p0.y, aim.z} - p0;
  float along = (moved.x * toward.x + moved.z * toward.z) / std::hypot(toward.x, toward.z);
  EXPECT_NEAR(along, 15.0f, 2.5f);
  EXPECT_LT(std::fabs(moved.x * toward.z - moved.z * toward.x) / std::hypot(toward.x, toward.z), 1.0f);
  EXPECT_EQ(r->dab, 1);
  EXPECT_EQ(r->throttle, 0);
  EXPECT_EQ(r->front_brake, 0);
  EXPECT_EQ(r->crash_timer, 0);
}

}  // namespace

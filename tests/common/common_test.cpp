// common_test.cpp -- finite clamping, rotations, quaternions, lists, the
// message ring, random numbers.
#include "common/common.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

namespace {

TEST(ClampFinite, NonFiniteBecomesTheLowEndAndTheRestIsClamped) {
  struct Case {
    const char* text;  // as a file or the command line would give it
    double as_double;  // what clamp_finite<double> makes of it in -5..5
    float as_float;    // and clamp_finite<float> in 0.5..2
  } cases[] = {
      {"nan", -5, 0.5f},
      {"inf", -5, 0.5f},
      {"-inf", -5, 0.5f},
      {"1e39", 5, 0.5f},  // finite as a double, infinite as a float
      {"-1e39", -5, 0.5f},
      {"3", 3, 2},
      {"-0.25", -0.25, 0.5f},
      {"1.5", 1.5, 1.5f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clamp_finite(std::strtod(c.text, nullptr), -5, 5), c.as_double) << c.text;
    EXPECT_EQ(clamp_finite(std::strtof(c.text, nullptr), 0.5f, 2), c.as_float) << c.text;
  }
  EXPECT_EQ(clamp_finite(std::numeric_limits<int>::max(), 0, 1000), 1000);
  EXPECT_EQ(clamp_finite(-7, 0, 1000), 0);
  EXPECT_EQ(clamp_finite(250, 0, 1000), 250);
}

void expect_mat_near(const Mat3& a, const Mat3& b) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-5f) << i << "," << j;
}

TEST(Rotation, QuaternionAndMatrixAgree) {
  struct Case {
    Vec3 axis;
    float angle;
  } cases[] = {{{0, 1, 0}, 0.7f}, {{1, 0, 0}, -2.5f}, {{1, 2, 3}, 3.1f}, {{0, 0, 1}, 3.14159f},
               {{-1, 0.5f, 0.2f}, 1.9f}};
  for (const Case& c : cases) {
    Quat q = quat_from_axis_angle(c.axis, c.angle);
    Mat3 r = quat_to_mat3(q);
    expect_mat_near(quat_to_mat3(mat3_to_quat(r)), r);
    // Rotating the axis leaves it in place; the rotation is orthonormal.
    Vec3 u = vec3_normalize(c.axis);
    Vec3 ru = mat3_mul(r, u);
    EXPECT_NEAR(ru.x, u.x, 1e-5f);
    EXPECT_NEAR(ru.y, u.y, 1e-5f);
    EXPECT_NEAR(ru.z, u.z, 1e-5f);
    expect_mat_near(mat3_multiply(r, mat3_transpose(r)), Mat3{});
  }
}

TEST(Rotation, RightHandedAboutY) {
  // A quarter turn about +y takes -z (a bike's forward) to -x.
  Vec3 v = mat3_mul(mat3_axis_angle({0, 1, 0}, 1.5707963f), {0, 0, -1});
  EXPECT_NEAR(v.x, -1, 1e-6f);
  EXPECT_NEAR(v.z, 0, 1e-6f);
}

TEST(Rotation, QuaternionProductComposesRotations) {
  Quat a = quat_from_axis_angle({0, 1, 0}, 0.4f), b = quat_from_axis_angle({1, 0, 0}, 1.1f);
  expect_mat_near(quat_to_mat3(quat_multiply(a, b)),
                  mat3_multiply(quat_to_mat3(a), quat_to_mat3(b)));
}

TEST(Rotation, SlerpTakesTheShortWayAndHitsItsEnds) {
  Quat a = quat_from_axis_angle({0, 1, 0}, 0.2f), b = quat_from_axis_angle({0, 1, 0}, 1.0f);
  Quat nb = {-b.w, -b.x, -b.y, -b.z};
  expect_mat_near(quat_to_mat3(quat_slerp(a, nb, 0.5f)),
                  quat_to_mat3(quat_from_axis_angle({0, 1, 0}, 0.6f)));
  expect_mat_near(quat_to_mat3(quat_slerp(a, b, 0)), quat_to_mat3(a));
  expect_mat_near(quat_to_mat3(quat_slerp(a, b, 1)), quat_to_mat3(b));
}

TEST(GrowList, CapacityStartsAt16AndDoubles) {
  GrowList<std::string> list;
  EXPECT_EQ(list.capacity, 0);
  list.push("first");
  EXPECT_EQ(list.capacity, 16);
  for (int i = 1; i < 17; i++) list.push(std::to_string(i));
  EXPECT_EQ(list.capacity, 32);
  EXPECT_EQ(list.count, 17);
  EXPECT_EQ(list[0], "first");
  EXPECT_EQ(list[16], "16");
  list.remove_swap(0);
  EXPECT_EQ(list[0], "16");
  EXPECT_EQ(list.count, 16);
  GrowList<std::string> moved = std::move(list);
  EXPECT_EQ(moved.count, 16);
  EXPECT_EQ(list.count, 0);
}

TEST(MessageList, RingCutsLinesAndShowsAtMostFive) {
  messages_clear();
  messages_advance(10.0);
  std::string longline(200, 'x');
  add_message(longline.c_str());
  EXPECT_EQ(std::string(message_line(0)).size(), 127u);
  for (int i = 0; i < 1005; i++) add_message(std::to_string(i).c_str());
  EXPECT_STREQ(message_line(0), "1004");
  EXPECT_STREQ(message_line(999), "5");  // the ring wrapped past line 999
  EXPECT_EQ(messages_shown(), 5);
  // Visible for 2 s after the last line, then one line fewer every 5 s.
  messages_advance(11.9);
  EXPECT_EQ(messages_shown(), 5);
  messages_advance(12.1);
  EXPECT_EQ(messages_shown(), 4);
  messages_advance(16.0);
  EXPECT_EQ(messages_shown(), 4);
  messages_advance(17.2);
  EXPECT_EQ(messages_shown(), 3);
}

TEST(Random, Mt19937ReferenceOutput) {
  // The generator's published check: the 10000th output for seed 5489.
  random_seed(5489);
  uint32_t v = 0;
  for (int i = 0; i < 10000; i++) v = random_next();
  EXPECT_EQ(v, 4123659995u);
  // Seeding again restarts the sequence.
  random_seed(17);
  uint32_t first = random_next();
  random_seed(17);
  EXPECT_EQ(random_next(), first);
}

}  // namespace

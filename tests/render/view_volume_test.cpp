// view_volume_test.cpp -- the camera's view volume: which spheres it sees.
#include "render/view_volume.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A camera at the origin looking down -z, 4:3 frame widened to 16:9.
constexpr float TX = 0.75f * 16 / 9, TY = 0.75f;

Mat3 yaw(float radians) {
  Mat3 m;
  float c = std::cos(radians), s = std::sin(radians);
  // Columns: right, up, back of a camera turned left by the angle.
  m.m[0][0] = c, m.m[0][1] = 0, m.m[0][2] = s;
  m.m[1][0] = 0, m.m[1][1] = 1, m.m[1][2] = 0;
  m.m[2][0] = -s, m.m[2][1] = 0, m.m[2][2] = c;
  return m;
}

TEST(ViewVolume, SeesWhatReachesInsideEveryPlane) {
  ViewVolume v = view_volume({0, 0, 0}, yaw(0), TX, TY, 0.25f);
  // The right edge at 10 ft ahead lies at x = TX * 10; a sphere's distance
  // from that plane is its overhang shrunk by sqrt(1 + TX^2).
  float right_edge = TX * 10, side_scale = std::sqrt(1 + TX * TX);
  float top_edge = TY * 10, top_scale = std::sqrt(1 + TY * TY);
  struct Case {
    Vec3 centre;
    float radius;
    bool seen;
  } cases[] = {
      {{0, 0, -10}, 0.1f, true},
      {{0, 0, 10}, 1, false},    // behind
      {{0, 0, 10}, 11, true},    // behind, but reaching past the eye
      {{right_edge + 0.5f * side_scale, 0, -10}, 0.45f, false},
      {{right_edge + 0.5f * side_scale, 0, -10}, 0.55f, true},
      {{-right_edge - 0.5f * side_scale, 0, -10}, 0.45f, false},
      {{0, top_edge + 0.5f * top_scale, -10}, 0.45f, false},
      {{0, -top_edge - 0.5f * top_scale, -10}, 0.55f, true},
      {{0, 0, -0.1f}, 0.1f, false},  // short of the near plane
      {{0, 0, -0.1f}, 0.2f, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(view_volume_sees(v, c.centre, c.radius), c.seen)
        << c.centre.x << " " << c.centre.y << " " << c.centre.z << " r " << c.radius;
}

TEST(ViewVolume, FollowsTheCameraAcrossTheWorld) {
  // Turned left a quarter turn and moved: it looks down -x from (100, 5, 100).
  ViewVolume v = view_volume({100, 5, 100}, yaw(PI_F / 2), TX, TY, 0.25f);
  EXPECT_TRUE(view_volume_sees(v, {80, 5, 100}, 1));
  EXPECT_FALSE(view_volume_sees(v, {120, 5, 100}, 1));   // behind it now
  EXPECT_FALSE(view_volume_sees(v, {100, 5, 80}, 1));    // straight to its right
  EXPECT_TRUE(view_volume_sees(v, {80, 5, 100 + 0.5f * 20 * TX}, 1));
}

}  // namespace

// camera_test.cpp -- the chase and free cameras: the ground height they keep
// above, the chase direction, and the free camera's rate limit and follow
// mode.
#include "app/app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "physics/control.h"
#include "track/terrain.h"

namespace {

// A field of samples x samples at cell ft, every height base.
struct Field {
  std::vector<float> heights;
  Terrain t;
  Field(int samples, float cell, float base) : heights((size_t)samples * samples, base) {
    t.heights = heights.data();
    t.samples = samples;
    t.cell = cell;
    t.extent = cell * (float)(samples - 1);
  }
  ~Field() { t.heights = nullptr; }
  float& at(int i, int j) { return heights[(size_t)j * t.samples + i]; }
};

TEST(CameraGroundHeight, SamplesWeighInsideTheRadiusFadeInTheRingAndNotBeyond) {
  // One raised sample at a time against a level field: the mean rises by
  // that sample's share, so the ratio to a sample inside the radius is its
  // weight (the total weight is the same for the same point).
  constexpr float CELL = 4, H = 100;
  const float x = 40, z = 40;  // on sample (10, 10)
  struct Case {
    int i, j;
    float weight;
  } cases[] = {
      {10, 10, 1},                               // under the point
      {12, 11, 1},                               // e = 80 < 100
      {12, 12, (10 + CELL - std::sqrt(128.0f)) / CELL},  // in the ring
      {13, 10, (10 + CELL - 12) / CELL},          // in the ring
      {14, 10, 0},                               // e = 256: beyond
      {13, 13, 0},                               // beyond
  };
  Field inside(64, CELL, 0);
  inside.at(10, 10) = H;
  float one = camera_ground_height(inside.t, x, z);
  ASSERT_GT(one, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.i << "," << c.j);
    Field f(64, CELL, 0);
    f.at(c.i, c.j) = H;
    EXPECT_NEAR(camera_ground_height(f.t, x, z) / one, c.weight, 1e-4);
  }
  Field level(64, CELL, 7);
  EXPECT_NEAR(camera_ground_height(level.t, 100, 120), 7, 1e-4);
}

TEST(CameraGroundHeight, AtTheFieldsEdgeHeightsComeFromTheClampedSamples) {
  Field f(16, 4, 0);
  for (int j = 0; j < 16; j++) f.at(0, j) = 9;  // the first column
  // Just outside the left edge every weighted sample reads column 0.
  EXPECT_NEAR(camera_ground_height(f.t, -14, 30), 9, 1e-4);
  // Far beyond, no sample weighs anything: the height at the first column and row.
  f.at(0, 0) = 5;
  EXPECT_NEAR(camera_ground_height(f.t, -1e6f, -1e6f), 5, 1e-4);
  EXPECT_TRUE(std::isfinite(camera_ground_height(f.t, NAN, INFINITY)));
  Terrain none;
  EXPECT_EQ(camera_ground_height(none, 1, 1), 0);
}

TEST(ChaseDirection, FollowsTheTravelFromThirtyFeetASecondUnlessRigid) {
  const Vec3 forward{0, -0.2f, -1};  // nose down a little: the height part goes
  struct Case {
    float speed;  // ft/s, sideways to the bike
    bool rigid;
    Vec3 want;
  } cases[] = {
      {0, false, {0, 0, -1}},
      {20, false, {10, 0, -0.5f}},  // half way: s = (20 - 10) x 0.05
      {35, false, {35, 0, 0}},
      {35, true, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    Vec3 d = chase_direction(forward, {c.speed, 3, 0}, c.rigid);
    EXPECT_NEAR(d.x, c.want.x, 1e-5);
    EXPECT_EQ(d.y, 0);
    EXPECT_NEAR(d.z, c.want.z, 1e-5);
  }
}

TEST(CameraLookAt, ColumnsAreRightUpAndBack) {
  Mat3 m = camera_look_at({0, 0, 10}, {0, 0, 0});
  Vec3 right = mat3_column(m, 0), up = mat3_column(m, 1), back = mat3_column(m, 2);
  EXPECT_NEAR(right.x, 1, 1e-6);
  EXPECT_NEAR(up.y, 1, 1e-6);
  EXPECT_NEAR(back.z, 1, 1e-6);
  // Straight down still gives a rotation.
  Mat3 down = camera_look_at({0, 10, 0}, {0, 0, 0});
  EXPECT_NEAR(vec3_length(mat3_column(down, 0)), 1, 1e-6);
  EXPECT_NEAR(vec3_dot(mat3_column(down, 0), mat3_column(down, 2)), 0, 1e-6);
}

TEST(FreeCamera, TurnRateChangesByAtMostPiPerSecondSquared) {
  Field f(32, 4, 0);
  FreeCamera c;
  c.position = {60, 10, 60};
  ControlChannels ch;
  ch.value[CH_STEER] = 1;  // wants 3 pi / 8 rad/s
  free_camera_step(c, f.t, ch, nullptr, false);
  EXPECT_NEAR(c.yaw_rate, PI_F * SIM_STEP, 1e-6);
  for (int i = 0; i < 128; i++) free_camera_step(c, f.t, ch, nullptr, false);
  EXPECT_NEAR(c.yaw_rate, 3 * PI_F / 8, 1e-5);
  // Throttle: +80 and -60 ft/s² a step, up to 100 ft/s.
  ch = ControlChannels{};
  ch.value[CH_THROTTLE] = 1;
  free_camera_step(c, f.t, ch, nullptr, false);
  EXPECT_NEAR(c.speed, 20 * SIM_STEP, 1e-5);
  for (int i = 0; i < 1000; i++) free_camera_step(c, f.t, ch, nullptr, false);
  EXPECT_NEAR(c.speed, 100 - 60 * SIM_STEP, 1e-3);
  // It keeps 2 ft over the ground.
  c.pitch = -PI_F / 2;
  c.pitch_rate = 0;
  ch = ControlChannels{};
  for (int i = 0; i < 256; i++) free_camera_step(c, f.t, ch, nullptr, false);
  EXPECT_GE(c.position.y, 2 - 1e-4);
}

TEST(FreeCamera, FollowModeHoldsARiderCrossingTheView) {
  // 40 mph across the view 100 ft away, the camera looking straight at
  // where it starts; sit/dab held.
  Field f(64, 4, 0);
  FreeCamera c;
  free_camera_aim(c, {100, 10, 200}, {100, 10, 100});
  FollowTarget target{{100, 10, 100}, {40 / 0.6818182f, 0, 0}};
  ControlChannels ch;
  ch.value[CH_SIT_DAB] = 1;
  for (int i = 0; i < 2 * 128; i++) {
    free_camera_step(c, f.t, ch, &target, false);
    target.position += target.velocity * (float)SIM_STEP;
  }
  Vec3 to = vec3_normalize(target.position - c.position);
  float off = std::acos(std::clamp(vec3_dot(to, free_camera_forward(c)), -1.0f, 1.0f));
  EXPECT_LT(off, 3 * PI_F / 180) << off * 180 / PI_F << " degrees off centre";
  // Without sit/dab it does not turn.
  FreeCamera still;
  free_camera_aim(still, {100, 10, 200}, {100, 10, 100});
  float yaw = still.yaw;
  for (int i = 0; i < 128; i++) free_camera_step(still, f.t, ControlChannels{}, &target, false);
  EXPECT_EQ(still.yaw, yaw);
}

}  // namespace

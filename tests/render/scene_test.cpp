// scene_test.cpp -- the scene's arithmetic without GL: the projection's
// angles, the billboards' keys, sort and texture grouping, the limb
// solver, and the flaggers' state across loads.
#include "render/scene.h"

#include "race/race.h"
#include "race/race_step.h"
#include "render/render.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(Projection, WideFramesKeepTheVerticalAngleOfFourByThree) {
  ViewTangents four_three = view_tangents_for(90, 640, 480);
  EXPECT_NEAR(four_three.x, 1, 1e-6);  // tan 45°
  EXPECT_NEAR(four_three.y, 0.75f, 1e-6);
  ViewTangents wide = view_tangents_for(90, 1280, 720);
  EXPECT_NEAR(wide.y, four_three.y, 1e-6);
  EXPECT_NEAR(wide.x, 0.75f * 1280 / 720, 1e-5);
  // A tall frame keeps the horizontal angle instead.
  ViewTangents tall = view_tangents_for(90, 480, 640);
  EXPECT_NEAR(tall.x, 1, 1e-6);
  EXPECT_NEAR(tall.y, 640.0f / 480, 1e-5);
  // A frame without size (a minimised window) still gives finite angles.
  ViewTangents none = view_tangents_for(90, 0, 0);
  EXPECT_TRUE(std::isfinite(none.x) && std::isfinite(none.y));
}

TEST(GhostFade, UnseenWithinHalfTheDistanceOpaqueFromItAndPlainAtZero) {
  struct Case {
    float d, g, fade;
  } cases[] = {
      {0, 10, 0},    {5, 10, 0},    // within G/2, and exactly at it: unseen
      {7.5f, 10, 0.5f},  {10, 10, 1}, {50, 10, 1},
      {0, 0, 1},     {3, 0, 1},     // no fade distance: drawn plainly
      {3, -4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.d << " ft, fade distance " << c.g);
    float f = ghost_fade(c.d, c.g);
    EXPECT_TRUE(std::isfinite(f));
    EXPECT_NEAR(f, c.fade, 1e-6);
  }
}

TEST(RobotLines, FadeWithTheSquareOfTheDistanceDownToASixteenth) {
  struct Case {
    float d, alpha;
  } cases[] = {{0, 1}, {10, 0.9f}, {20, 0.6f}, {30, 0.1f}, {31, 0.0625f}, {5000, 0.0625f}};
  for (const Case& c : cases) EXPECT_NEAR(robot_line_alpha(c.d), c.alpha, 1e-5) << c.d;
}

TEST(BillboardKey, DepthAlongTheViewAxisClampedIntoTheUnsignedRange) {
  const Vec3 c{0, 0, 1};
  EXPECT_EQ(billboard_key(c, {0, 0, 0}, 0), 1u << 24);
  EXPECT_EQ(billboard_key(c, {5, 7, -1}, 0), (1u << 24) - 1024);
  EXPECT_EQ(billboard_key(c, {0, 0, -1}, 0.5f), (1u << 24) - 512);
  // Far beyond either end: no wrap-around to the other end of the order.
  EXPECT_EQ(billboard_key(c, {0, 0, -1e6f}, 0), 0u);
  EXPECT_EQ(billboard_key(c, {0, 0, 1e7f}, 0), 4294967295u);
  EXPECT_EQ(billboard_key(c, {0, 0, NAN}, 0), 0u);
}

TEST(BillboardSort, AscendingAndStableOverEveryByte) {
  std::vector<uint32_t> keys = {0x01020304, 5, 0xff000000, 5, 0x00010000, 0, 0x01020304, 0x00000100};
  std::vector<int> list = {0, 1, 2, 3, 4, 5, 6, 7}, scratch(list.size());
  billboard_radix_sort(list, scratch, keys);
  std::vector<int> want = {5, 1, 3, 7, 4, 0, 6, 2};  // equal keys keep their order
  EXPECT_EQ(list, want);
  // Only the listed indices take part.
  std::vector<int> some = {6, 2, 1}, s2(3);
  billboard_radix_sort(some, s2, keys);
  EXPECT_EQ(some, (std::vector<int>{1, 6, 2}));
  std::vector<int> empty, s3;
  billboard_radix_sort(empty, s3, keys);
  EXPECT_TRUE(empty.empty());
}

TEST(BillboardGrouping, MovesASameTextureEntryForwardOnlyPastEntriesItDoesNotOverlap) {
  // Four billboards ahead of the eye (looking along -z), 1 ft wide, at x.
  auto ends = [](const std::vector<float>& xs, std::vector<Vec3>* left, std::vector<Vec3>* right) {
    for (float x : xs) {
      left->push_back({x - 0.5f, 0, -10});
      right->push_back({x + 0.5f, 0, -10});
    }
  };
  std::vector<unsigned> textures = {1, 2, 3, 1};
  struct Case {
    std::vector<float> xs;
    int lookahead;
    std::vector<int> want;
  } cases[] = {
      {{0, 5, 10, 20}, 8, {0, 3, 1, 2}},   // apart: texture 1 drawn together
      {{0, 5, 20, 20.5f}, 8, {0, 1, 2, 3}},  // the last overlaps the third it would pass
      {{0, 5, 10, 20}, 3, {0, 1, 2, 3}},   // beyond the look-ahead
      {{0, 5, 10, 20}, 1, {0, 1, 2, 3}},
      {{0, 5, 10, 20}, 0, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lookahead);
    std::vector<Vec3> left, right;
    ends(c.xs, &left, &right);
    std::vector<int> list = {0, 1, 2, 3};
    billboard_group_textures(list, c.lookahead, textures, left, right);
    EXPECT_EQ(list, c.want);
  }
}

TEST(LimbJoint, KeepsTheLimbLengthsOnTheHintsSideAndNeverStraightens) {
  const Vec3 root{0, 0, 0};
  struct Case {
    Vec3 end;
    Vec3 hint;
  } cases[] = {
      {{0, -2, 0}, {0, -1, -5}},
      {{1, -1.5f, 0.5f}, {3, 0, 0}},
      {{0, -1.2f, 0}, {0, -1, 5}},
  };
  for (const Case& c : cases) {
    Vec3 j = limb_joint(root, c.end, 1.3f, 1.7f, c.hint);
    EXPECT_NEAR(vec3_length(j - root), 1.3f, 1e-4);
    EXPECT_NEAR(vec3_length(c.end - j), 1.7f, 1e-4);
    Vec3 u = vec3_normalize(c.end - root);
    Vec3 side = (j - root) - u * vec3_dot(j - root, u), hint = (c.hint - root) - u * vec3_dot(c.hint - root, u);
    EXPECT_GT(vec3_dot(side, hint), 0);
  }
  // Beyond reach: bent at 95 % of the limb's length along the line.
  Vec3 j = limb_joint(root, {0, -10, 0}, 1, 1, {0, 0, -1});
  EXPECT_NEAR(-j.y, 0.95f, 1e-4);
  EXPECT_NEAR(vec3_length(j), 1, 1e-4);
  EXPECT_LT(j.z, 0);
}

}  // namespace

namespace {

// A track of one finish flagger whose four textures are references the
// renderer has no image for (so no GL is needed).
void flagger_track() {
  track_reset();
  race_reset();
  Track& t = track_current();
  t.billboards.push(Billboard{});
  t.has_finish_flagger = true;
  t.finish_flagger.billboard = 0;
  for (int i = 0; i < 4; i++) t.finish_flagger.textures[i] = 1000 + i;
}

}  // namespace

TEST(Flaggers, ALoadForgetsWhatTheyShowedSoTheAnimationsStartAgain) {
  struct Case {
    const char* load;
    void (*hook)();
  };
  render_install_hooks();
  const Case cases[] = {{"race load", race_load_hooks().race_loaded},
                        {"track change", race_load_hooks().track_changing}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load);
    flagger_track();
    scene_flaggers_update();
    int shown = scene_flagger_shown(-2);
    EXPECT_GE(shown, 1000);
    EXPECT_LE(shown, 1003);
    EXPECT_EQ(track_current().billboards[0].texture, shown);
    ASSERT_NE(c.hook, nullptr);
    c.hook();
    // Kept, the next race's first frame would see no change and leave the
    // animation paused or running from the old race's tick.
    EXPECT_EQ(scene_flagger_shown(-2), -1);
    flagger_track();
    scene_flaggers_update();
    EXPECT_EQ(scene_flagger_shown(-2), shown);
  }
  render_remove_hooks();
  track_reset();
  race_reset();
}

// ground_test.cpp -- what the ground is drawn with: the level-of-detail
// errors of the mesh, computed whole or in pieces, and the marks of the
// ground textures that edits make dirty.
#include "render/render.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <tuple>
#include <vector>
#include <memory>

#include "track/terrain.h"
#include "track/field_fixture.h"

namespace {

// ---------------------------------------------------------------- LOD errors

TEST(TerrainLod, FlatFieldHasTheDistanceTermsOnly) {
  auto t = make_field(2, 2.0f, [](int, int) { return 3.0f; });
  GroundDrawing g;
  ground_drawing_init(g, *t);
  g.geometry_detail = 50;
  ASSERT_TRUE(terrain_lod_errors(*t, g, INT_MAX));
  // A leaf (level 2): half the diagonal of its 4 ft square.
  float leaf = t->extent * 0.25f * 0.70710678f;
  EXPECT_NEAR(g.node_error[5], leaf * leaf, 1e-3f);
  // Every parent is at least as large as its children.
  for (int i = 0; i < 5; i++) EXPECT_GE(g.node_error[0], g.node_error[i]);
  EXPECT_TRUE(terrain_lod_errors(*t, g, 0));  // nothing left to do for this generation
  terrain_free(*t);
}

TEST(TerrainLod, InterruptedComputationMatchesTheFullOne) {
  auto full = bumpy_field(3);
  auto pieces = bumpy_field(3);
  GroundDrawing gf, gp;
  ground_drawing_init(gf, *full);
  ground_drawing_init(gp, *pieces);
  gf.geometry_detail = gp.geometry_detail = 10;
  ASSERT_TRUE(terrain_lod_errors(*full, gf, INT_MAX));
  int calls = 0;
  for (int budget : {1, 7, 30}) {
    pieces->lod_generation++;
    calls = 0;
    while (!terrain_lod_errors(*pieces, gp, budget)) ASSERT_LT(++calls, 100000);
    EXPECT_GT(calls, 1) << budget;
    for (int i = 0; i < gf.node_count; i++) ASSERT_FLOAT_EQ(gp.node_error[(size_t)i], gf.node_error[(size_t)i]) << i;
  }
  terrain_free(*full);
  terrain_free(*pieces);
}

// ---------------------------------------------------------------- dirty marks

TEST(GroundMarks, LowDetailTexturesCoveringARegion) {
  // 1025 samples a side: three low-detail textures of 448 samples plus a
  // 32-sample border; columns 470..475 lie in the first two.
  auto big = make_field(9, 1.0f, [](int, int) { return 0.0f; });
  GroundDrawing g;
  ground_drawing_init(g, *big);
  ASSERT_EQ(g.low_detail_side, 3);
  ground_mark_region(g, 470, 475, 0, 0);
  EXPECT_EQ(g.low_detail_dirty[0] & 0x3f, 0x03);
  ground_mark_region(g, 900, 2000, 900, 900);
  EXPECT_EQ(g.low_detail_dirty[1] & 1, 1);  // texture (2, 2) is bit 8
  // Every ground block starts out to be painted.
  EXPECT_EQ(g.block_dirty[0], 0xff);
  terrain_free(*big);
}

// ---------------------------------------------------------------- decals

// A 128 ft field (bins of 16 ft) with four decals: one in bin (0, 0), one
// in (2, 0), one across (0, 0) and (1, 0), one in (0, 6).
std::unique_ptr<Terrain> decal_field() {
  auto t = make_field(6, 1.0f, [](int, int) { return 0.0f; });
  for (auto [x, z, size] : {std::tuple{8.0f, 8.0f, 2.0f}, {40.0f, 8.0f, 2.0f}, {16.0f, 8.0f, 4.0f}, {8.0f, 100.0f, 2.0f}})
    t->decals.push(decal_make(x, z, 0, size, 1));
  t->has_decals = true;
  decal_bins_rebuild(*t);
  return t;
}

TEST(GroundDecals, QueriesMergeTheBinsOrGiveOneBinsOwnList) {
  auto t = decal_field();
  GroundDrawing g;
  ground_drawing_init(g, *t);
  const float nan = std::nanf("");
  struct Case {
    float x0, z0, x1, z1;
    std::vector<int> want;
  } cases[] = {
      {1, 1, 3, 3, {0, 2}},                 // one bin: its own list, decal 2 although it misses the rectangle
      {1, 1, 40, 10, {0, 1, 2}},            // three bins merged, each decal once
      {0, 0, 128, 128, {0, 1, 2, 3}},
      {-100, -100, -50, -50, {0, 2}},       // outside the field: the nearest bin
      {500, 1, 900, 3, {}},                 // bin (7, 0) is empty
      {nan, nan, nan, nan, {0, 2}},
      {0, 90, 20, 1e30f, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.z0) + " " + std::to_string(c.x1) + "," + std::to_string(c.z1));
    const std::vector<int>& got = decals_in_rect(g, *t, c.x0, c.z0, c.x1, c.z1);
    EXPECT_EQ(got, c.want);
  }
  terrain_free(*t);
}

TEST(GroundDecals, MarkingADecalMarksItsBlockAndStampsTheSlotsUnderIt) {
  auto t = make_field(6, 1.0f, [](int, int) { return 0.0f; });
  t->decals.push(decal_make(62, 64, 0, 2, 1));  // samples 61..63 by 63..65
  GroundDrawing g;
  ground_drawing_init(g, *t);
  std::fill(g.block_dirty.begin(), g.block_dirty.end(), 0);
  g.camera_cell_x = g.camera_cell_z = 64;
  g.stamp_counter = 5;
  g.level_stamp[0][1][1] = 3;  // an older change keeps its stamp
  ground_mark_decal(g, *t, 0);
  EXPECT_EQ(g.block_dirty[0] & 1, 1);
  // Level 0's window starts at texture 30 (samples 60..62) both ways.
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      int want = (r == 1 || r == 2) && (c == 0 || c == 1) ? 5 : 0;
      if (r == 1 && c == 1) want = 3;
      EXPECT_EQ(g.level_stamp[0][r][c], want) << r << "," << c;
    }
  // Before the first frame there are no windows to stamp.
  GroundDrawing fresh;
  ground_drawing_init(fresh, *t);
  fresh.stamp_counter = 5;
  ground_mark_decal(fresh, *t, 0);
  for (int lv = 0; lv < 6; lv++)
    for (auto& row : fresh.level_stamp[lv])
      for (int s : row) EXPECT_EQ(s, 0);
  ground_mark_decal(fresh, *t, 7);  // no such decal
  terrain_free(*t);
}

}  // namespace

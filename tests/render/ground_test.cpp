// ground_test.cpp -- what the ground is drawn with: the level-of-detail
// errors of the mesh, computed whole or in pieces, and the marks of the
// ground textures that edits make dirty.
#include "render/render.h"

#include <gtest/gtest.h>

#include <climits>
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

}  // namespace

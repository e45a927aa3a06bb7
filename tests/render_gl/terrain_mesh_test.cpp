// terrain_mesh_test.cpp -- the ground mesh terrain_draw emits, recorded fan
// by fan: it covers the field once with upward triangles, has no
// T-junctions and no holes, refines around the eye, and copes with an eye
// outside the field.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

#include "render/ground_internal.h"
#include "render_gl/gl_fixture.h"
#include "render_gl/mesh_check.h"
#include "render_gl/view.h"
#include "track/field_fixture.h"

namespace {

class TerrainMesh : public GlTest {
 protected:
  void TearDown() override {
    ground_observe_fans(nullptr, nullptr);
    glDisable(GL_TEXTURE_2D);
    ground_drawing_free(g);
    if (t) terrain_free(*t);
    GlTest::TearDown();
  }
  void use(std::unique_ptr<Terrain> field, float detail) {
    t = std::move(field);
    ground_drawing_init(g, *t);
    g.geometry_detail = detail;
    ASSERT_TRUE(terrain_lod_errors(*t, g, INT_MAX));
  }
  EmittedMesh draw(const Eye& e) {
    EmittedMesh mesh;
    ground_observe_fans(EmittedMesh::record, &mesh);
    ground_set_camera(g, e.position, e.forward);
    set_view(e, GL_TEST_WIDTH, GL_TEST_HEIGHT);
    terrain_draw(g, *t);
    ground_observe_fans(nullptr, nullptr);
    return mesh;
  }
  std::unique_ptr<Terrain> t;
  GroundDrawing g;
};

// Hills of a few feet in every direction, so nodes split by their shape.
float rolling(int c, int r) { return 6 * std::sin(c * 0.21f) * std::cos(r * 0.17f) + 2 * std::sin(c * 0.9f + r * 0.5f); }

TEST_F(TerrainMesh, FlatFieldIsTheWindowsAndARingAroundTheEye) {
  use(make_field(6, 2.0f, [](int, int) { return 0.0f; }), 0.0025f);
  // On flat ground every error is the distance terms alone.
  EXPECT_NEAR(g.node_error[(size_t)ground_level_base(6)], std::pow(256 * 0.015625f * 0.70710678f, 2), 1e-2);
  Eye e = eye_at(128, 60, 128, 0, -90);
  EmittedMesh mesh = draw(e);
  MeshReport report = check_mesh(mesh, t->samples);
  EXPECT_EQ(report.downward, 0);
  EXPECT_EQ(report.t_junctions, 0) << report.first_problem;
  EXPECT_EQ(report.open_edges, 0) << report.first_problem;
  EXPECT_DOUBLE_EQ(report.area, 128.0 * 128.0);  // samples², the field once
  // The finest fans stay near the eye (sample 64, 64); the far corners are coarse.
  int finest_far = 0, coarse_corner = 0;
  for (const EmittedFan& f : mesh.fans) {
    int cx = f.samples[0][0], cz = f.samples[0][1];
    double d = std::hypot(cx - 64, cz - 64);
    if (f.level == 6 && d > 40) finest_far++;
    if (f.level <= 3 && d > 60) coarse_corner++;
  }
  EXPECT_EQ(finest_far, 0);
  EXPECT_GT(coarse_corner, 0);
  EXPECT_EQ(g.fans, (int)mesh.fans.size());
  EXPECT_EQ(g.ground_polygons, report.ring_points);
}

TEST_F(TerrainMesh, HillsHaveNoTJunctionsAndNoHolesFromAnyEye) {
  use(make_field(7, 2.0f, rolling), 0.01f);
  struct Pose {
    float x, y, z, yaw, pitch;
    bool sees_all;  // looking straight down from high enough that nothing is culled
  } poses[] = {
      {256, 400, 256, 0, -90, true},  {40, 300, 470, 0, -90, true}, {100, 12, 100, 225, -5, false},
      {500, 30, 20, 60, -15, false},   {256, 8, 256, 90, 0, false},
  };
  for (const Pose& p : poses) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.z) + " yaw " + std::to_string(p.yaw));
    EmittedMesh mesh = draw(eye_at(p.x, p.y, p.z, p.yaw, p.pitch));
    MeshReport report = check_mesh(mesh, t->samples);
    EXPECT_GT(mesh.fans.size(), 10u);
    EXPECT_EQ(report.downward, 0);
    EXPECT_EQ(report.t_junctions, 0) << report.first_problem;
    if (p.sees_all) {
      EXPECT_EQ(report.open_edges, 0) << report.first_problem;
      EXPECT_DOUBLE_EQ(report.area, 256.0 * 256.0);
    }
  }
}

TEST_F(TerrainMesh, EyeOutsideTheField) {
  use(make_field(6, 2.0f, rolling), 0.01f);
  // Outside a corner, looking in: the windows clamp to the corner and the
  // mesh is whole where it is seen.
  EmittedMesh in = draw(eye_toward(-60, 30, -60, 128, 0, 128));
  MeshReport report = check_mesh(in, t->samples);
  EXPECT_GT(in.fans.size(), 10u);
  EXPECT_EQ(report.t_junctions, 0) << report.first_problem;
  bool corner_leaf = false;
  for (const EmittedFan& f : in.fans) corner_leaf = corner_leaf || (f.level == 6 && f.x == 0 && f.z == 0);
  EXPECT_TRUE(corner_leaf);
  // Beyond the far edge, looking away: the corner test culls everything.
  EmittedMesh away = draw(eye_at(400, 30, 128, 90, 0));  // yaw 90 looks along -x... toward the field
  EXPECT_GT(away.fans.size(), 0u);
  EmittedMesh behind = draw(eye_at(400, 30, 128, -90, 0));  // along +x, away from it
  EXPECT_EQ(behind.fans.size(), 0u);
  EXPECT_EQ(g.ground_polygons, 0);
}

}  // namespace

// painter_test.cpp -- the ground of the generated "rabbithill" as the game
// loads it: drawn far to near with depth test "always" it must look as it
// does drawn with a real depth test, from the gate, across valleys and
// down jump faces; and its mesh from above is whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game_data_home.h"
#include "render_gl/gl_fixture.h"
#include "render_gl/mesh_check.h"
#include "render_gl/view.h"
#include "track/track.h"

namespace {

class Rabbithill : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    data.open("render_gl");
    apply_derived_graphics();  // the ground as the game starts with it
    render_install_hooks();
    install_track_list();
    track_current().track_name = "rabbithill";
    ASSERT_TRUE(track_load());
  }
  void TearDown() override {
    if (!track_current().track_name.empty()) track_unload();
    render_remove_hooks();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    GlTest::TearDown();
    track_reset();
    data.close();
  }

  // The ground from e, its textures brought up to date first.
  void draw_ground(const Eye& e, GLenum depth_function, bool clear) {
    GroundDrawing& g = ground_drawing();
    ground_set_camera(g, e.position, e.forward);
    if (clear) {
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    set_view(e, GL_TEST_WIDTH, GL_TEST_HEIGHT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(depth_function);
    glDepthMask(GL_TRUE);
    terrain_draw(g, terrain_record());
  }

  static std::vector<float> read_depth() {
    std::vector<float> depth((size_t)GL_TEST_WIDTH * GL_TEST_HEIGHT);
    glReadPixels(0, 0, GL_TEST_WIDTH, GL_TEST_HEIGHT, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    return depth;
  }

  GameDataHome data;
};

// Twenty eyes over the track: behind the gate, along the course at rider
// height, high on hillsides across the valleys, and down the steepest
// faces along the lap.
std::vector<Eye> poses() {
  const Track& track = track_current();
  const Terrain& t = terrain_record();
  std::vector<Eye> out;
  const GateBar& bar = track.gate_bars[track.gate_bar_count / 2];
  float gx = bar.x + 10 * std::sin(bar.angle), gz = bar.z + 10 * std::cos(bar.angle);
  out.push_back(Eye{{gx, terrain_height(t, gx, gz) + 5, gz}, {-std::sin(bar.angle), 0, -std::cos(bar.angle)}});
  const TrackTiming& tm = track.timing;
  int n = tm.checkpoint_count;
  // Along the course, looking at the next checkpoint.
  for (int k = 0; k < 9; k++) {
    const Checkpoint& a = tm.checkpoints[k * n / 9];
    const Checkpoint& b = tm.checkpoints[(k * n / 9 + 1) % n];
    out.push_back(eye_toward(a.x, terrain_height(t, a.x, a.z) + 5, a.z, b.x, terrain_height(t, b.x, b.z) + 3, b.z));
  }
  // The highest ground of each quarter of the field, looking across to the
  // middle of the opposite quarter.
  for (int q = 0; q < 4; q++) {
    int c0 = (q & 1) * t.samples / 2, r0 = (q >> 1) * t.samples / 2;
    int best_c = c0, best_r = r0;
    for (int r = r0; r < r0 + t.samples / 2; r += 4)
      for (int c = c0; c < c0 + t.samples / 2; c += 4)
        if (t.heights[(size_t)r * t.samples + c] > t.heights[(size_t)best_r * t.samples + best_c]) best_c = c, best_r = r;
    float x = best_c * t.cell, z = best_r * t.cell;
    float tx = t.extent - x, tz = t.extent - z;
    out.push_back(eye_toward(x, terrain_height(t, x, z) + 6, z, tx, terrain_height(t, tx, tz), tz));
  }
  // The steepest drops between neighbouring checkpoints: standing above
  // the lip, looking down the face.
  std::vector<std::pair<float, int>> drops;
  for (int k = 0; k < n; k++) {
    const Checkpoint& a = tm.checkpoints[k];
    const Checkpoint& b = tm.checkpoints[(k + 1) % n];
    float best = 0;
    for (int s = 0; s < 40; s++) {
      float u = s / 40.0f, v = (s + 1) / 40.0f;
      float h0 = terrain_height(t, a.x + (b.x - a.x) * u, a.z + (b.z - a.z) * u);
      float h1 = terrain_height(t, a.x + (b.x - a.x) * v, a.z + (b.z - a.z) * v);
      best = std::max(best, h0 - h1);
    }
    drops.push_back({best, k});
  }
  std::sort(drops.rbegin(), drops.rend());
  for (int i = 0; i < 4; i++) {
    const Checkpoint& a = tm.checkpoints[drops[(size_t)i].second];
    const Checkpoint& b = tm.checkpoints[(drops[(size_t)i].second + 1) % n];
    float best_u = 0, best = -1e9f;
    for (int s = 0; s < 40; s++) {
      float u = s / 40.0f, v = (s + 1) / 40.0f;
      float d = terrain_height(t, a.x + (b.x - a.x) * u, a.z + (b.z - a.z) * u) -
                terrain_height(t, a.x + (b.x - a.x) * v, a.z + (b.z - a.z) * v);
      if (d > best) best = d, best_u = u;
    }
    float x = a.x + (b.x - a.x) * best_u, z = a.z + (b.z - a.z) * best_u;
    float ex = x + (b.x - a.x) * 0.15f, ez = z + (b.z - a.z) * 0.15f;
    out.push_back(eye_toward(x, terrain_height(t, x, z) + 5, z, ex, terrain_height(t, ex, ez), ez));
  }
  // Two more, from the air: a hill's shoulder and the whole field.
  out.push_back(eye_at(t.extent * 0.3f, t.max_height + 40, t.extent * 0.8f, 135, -20));
  out.push_back(eye_at(t.extent / 2, t.max_height + 400, t.extent * 1.1f, 0, -35));
  return out;
}

TEST_F(Rabbithill, FarToNearAgreesWithTheDepthTest) {
  std::vector<Eye> eyes = poses();
  ASSERT_EQ(eyes.size(), 20u);
  GroundDrawing& g = ground_drawing();
  for (size_t i = 0; i < eyes.size(); i++) {
    SCOPED_TRACE("pose " + std::to_string(i));
    const Eye& e = eyes[i];
    ground_set_camera(g, e.position, e.forward);
    for (int f = 0; f < 3; f++) ground_textures_update(g, terrain_record(), GL_TEST_WIDTH, GL_TEST_HEIGHT);
    draw_ground(e, GL_ALWAYS, true);
    std::vector<uint8_t> painter = read_frame();
    std::vector<float> painter_depth = read_depth();
    draw_ground(e, GL_LESS, true);
    std::vector<uint8_t> tested = read_frame();
    std::vector<float> tested_depth = read_depth();
    int agree = 0, ground = 0, depth_agree = 0;
    for (size_t p = 0; p < painter_depth.size(); p++) {
      const uint8_t* a = &painter[p * 3];
      const uint8_t* b = &tested[p * 3];
      agree += std::abs(a[0] - b[0]) <= 2 && std::abs(a[1] - b[1]) <= 2 && std::abs(a[2] - b[2]) <= 2;
      depth_agree += std::fabs(painter_depth[p] - tested_depth[p]) <= 1e-5f;
      ground += tested_depth[p] < 1;
    }
    double total = (double)painter_depth.size();
    EXPECT_GT(ground, (int)(total * 0.2)) << "the ground fills too little of the view";
    EXPECT_GE(agree / total, 0.995) << agree << " of " << total;
    EXPECT_GE(depth_agree / total, 0.995) << depth_agree << " of " << total;
  }
}

TEST_F(Rabbithill, LoadsItsDecalsAndItsMeshIsWhole) {
  const Terrain& t = terrain_record();
  EXPECT_TRUE(t.has_decals);
  EXPECT_GT(t.decals.count, 20);
  for (const Decal& d : t.decals) EXPECT_NE(track_texture(d.texture), 0u) << d.texture_name;
  // The ground from high above: every inner edge shared, no T-junctions.
  EmittedMesh mesh;
  ground_observe_fans(EmittedMesh::record, &mesh);
  Eye e = eye_at(t.extent * 0.4f, t.max_height + 3000, t.extent * 0.6f, 0, -90);
  draw_ground(e, GL_ALWAYS, true);
  ground_observe_fans(nullptr, nullptr);
  MeshReport report = check_mesh(mesh, t.samples);
  EXPECT_EQ(report.downward, 0);
  EXPECT_EQ(report.t_junctions, 0) << report.first_problem;
  EXPECT_EQ(report.open_edges, 0) << report.first_problem;
  EXPECT_DOUBLE_EQ(report.area, 1024.0 * 1024.0);
  // The larger statues have their stand-ins.
  bool tower = false;
  for (const StatueDrawing& s : track_drawing().statues)
    if (s.model && std::string(s.model->name) == "@tower.qm") tower = s.model->next_lod && s.model->next_lod->next_lod;
  EXPECT_TRUE(tower);
}

}  // namespace

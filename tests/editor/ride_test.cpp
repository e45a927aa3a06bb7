// ride_test.cpp -- an edited track rides like any other: a ramp painted
// beside the racing line of "arena" and a tabletop raised 1 ft across it,
// saved into the home folder, then kestrail-ride rides two laps of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "game_data_home.h"
#include "physics/settle.h"
#include "ride.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

TEST(EditedArena, SavedRampAndTabletopRideTwoLaps) {
  GameDataHome data;
  data.open("editor_ride");
  make_home_folder();
  track_hooks().editor_setup = editor_setup;
  track_hooks().editor_free = editor_free;
  editor_free();
  editor_state().settings = EditorSettings{};
  track_current().track_name = "arena";
  ASSERT_TRUE(track_load());
  Terrain& t = terrain_record();
  EditorState& e = editor_state();
  e.width = 1024, e.height = 768;
  float k = editor_feet_per_pixel(e, t);
  ASSERT_GE(track_current().timing.checkpoint_count, 3);

  // The ramp: 4 ft up over 20 ft, 30 ft to the side of the second gate.
  const Checkpoint& c = track_current().timing.checkpoints[1];
  float len = std::hypot(c.nx, c.nz);
  float dx = c.nx / len, dz = c.nz / len, sx = -dz, sz = dx;
  float rx = c.x + sx * 30, rz = c.z + sz * 30;
  Gradient g;
  g.x0 = rx - dx * 10, g.z0 = rz - dz * 10, g.x1 = rx + dx * 10, g.z1 = rz + dz * 10;
  gradient_insert_point(g, 0, 0, 0, 0);
  gradient_insert_point(g, 1, 20, 4, 0);
  e.gradients.push(std::move(g));
  e.selected_gradient = 0;
  e.mode = MODE_LINEAR_ADD;
  e.settings.strength = 1;
  e.settings.focus = 1;
  e.settings.radius = 10 / k;
  editor_push_snapshot(t);
  editor_brush_pass(t, rx, rz, k);
  float ramp_top = terrain_height(t, rx + dx * 9, rz + dz * 9) - e.stroke_start[(size_t)std::lround((rz + dz * 9) / t.cell) * t.samples + (size_t)std::lround((rx + dx * 9) / t.cell)];
  EXPECT_GT(ramp_top, 2.5f);

  // The tabletop: the third gate's ground 1 ft higher, its edges falling over 20 ft.
  const Checkpoint& top = track_current().timing.checkpoints[2];
  e.mode = MODE_RAISE;
  e.settings.focus = 0.5;
  e.settings.radius = 40 / k;
  float before = terrain_height(t, top.x, top.z);
  editor_push_snapshot(t);
  editor_brush_pass(t, top.x, top.z, k);
  EXPECT_NEAR(terrain_height(t, top.x, top.z), before + 1, 1e-3f);
  ASSERT_TRUE(editor_save(t));
  track_unload();

  std::string command = std::string(KT_BUILD_DIR) + "/kestrail-ride --track arena --riders 1 --laps 2 2>&1; echo exit=$?";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_TRUE(p);
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) output.append(buffer, n);
  pclose(p);
  EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
  EXPECT_NE(output.find("\nlaps=2 "), std::string::npos) << output;
  track_hooks() = TrackHooks{};
  data.close();
}

// Ground raised 3 ft under a rider standing behind the gate: settling puts
// its wheels on the new ground (touching within half a foot, clear of it an
// eighth higher) and the race rides on.
TEST(EditedArena, RiderSettlesOnGroundRaisedUnderIt) {
  GameDataHome data;
  data.open("editor_settle");
  make_home_folder();
  track_hooks().editor_setup = editor_setup;
  track_hooks().editor_free = editor_free;
  editor_free();
  editor_state().settings = EditorSettings{};
  RideSetup setup;
  setup.track = "arena";
  setup.laps = 1;
  std::string error;
  ASSERT_TRUE(ride_begin(setup, &error)) << error;
  for (int i = 0; i < 256; i++) ride_tick();
  Rider* r = race_state().riders[0];
  ASSERT_TRUE(r);
  Terrain& t = terrain_record();
  EditorState& e = editor_state();
  ASSERT_TRUE(e.active);
  e.width = 1024, e.height = 768;
  float k = editor_feet_per_pixel(e, t);
  Vec3 p = rider_chassis_position(r);
  e.mode = MODE_RAISE;
  e.settings.strength = 3;
  e.settings.focus = 1;
  e.settings.radius = 20 / k;
  editor_push_snapshot(t);
  editor_brush_pass(t, p.x, p.z, k);
  physics_empty_contacts();
  EXPECT_TRUE(ground_contacts(r));  // buried
  physics_empty_contacts();
  settle_rider(r);
  move_rider(r, 0, 0.125f, 0);
  EXPECT_FALSE(ground_contacts(r));
  physics_empty_contacts();
  move_rider(r, 0, -0.625f, 0);
  EXPECT_TRUE(ground_contacts(r));
  physics_empty_contacts();
  move_rider(r, 0, 0.5f, 0);
  for (int i = 0; i < 512; i++) ride_tick();
  Vec3 q = rider_chassis_position(r);
  EXPECT_GT(q.y, terrain_height(t, q.x, q.z));
  ride_end();
  shapes_clear();
  track_hooks() = TrackHooks{};
  data.close();
}

}  // namespace

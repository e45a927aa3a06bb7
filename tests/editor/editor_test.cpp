// editor_test.cpp -- gradient profiles and tools, the edinfo file, the
// object tools on a loaded track, saving every file or none, and the
// POV-Ray export.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "assets/shape.h"
#include "data/data.h"
#include "data/data_internal.h"
#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_test_util.h"

namespace {

// Builds a gradient whose axis runs from (x0, z0) to (x1, z1) and appends each (s, h, type) triple
// in the order given, because every insert goes at the current point count. An empty list leaves
// the gradient with no points.
Gradient make_gradient(float x0, float z0, float x1, float z1,
                       std::initializer_list<std::tuple<float, float, int>> points) {
  Gradient g;
  g.x0 = x0, g.z0 = z0, g.x1 = x1, g.z1 = z1;
  for (auto [s, h, type] : points) gradient_insert_point(g, g.points.count, s, h, type);
  return g;
}

// ---------------------------------------------------------------- profiles

TEST(GradientProfile, HandWorkedValues) {
  struct Case {
    const char* what;
    std::initializer_list<std::tuple<float, float, int>> points;
    float s, h;
  };
  // The easy rows trace as follows. "empty" gives 0. "straight middle" interpolates 0..10 over
  // 0..100, so s = 50 gives 5. Before the first point the first height (3) holds, and after the
  // last point the last height (5) holds.
  const Case cases[] = {
      {"empty", {}, 5, 0},
      {"straight middle", {{0, 0, 0}, {100, 10, 0}}, 50, 5},
      {"before the first", {{10, 3, 0}, {20, 5, 0}}, -4, 3},
      {"after the last", {{10, 3, 0}, {20, 5, 0}}, 40, 5},
      // Two curves: slopes 1, mean 0, -1; T = 10, 0 on the first segment.
      {"curve, curve: midpoint", {{0, 0, 1}, {10, 10, 1}, {20, 0, 0}}, 5, 6.25f},
      {"curve, curve: quarter", {{0, 0, 1}, {10, 10, 1}, {20, 0, 0}}, 2.5f, 2.96875f},
      {"curve, curve: second half", {{0, 0, 1}, {10, 10, 1}, {20, 0, 0}}, 15, 6.25f},
      // A curve before a straight takes the straight's slope: a line here.
      {"curve into straight", {{0, 0, 1}, {10, 10, 0}, {20, 20, 0}}, 5, 5},
      // A curve after a straight starts with its slope (1) and ends flat.
      {"straight into curve", {{0, 0, 0}, {10, 10, 1}, {20, 10, 0}}, 15, 11.25f},
  };
  // Every case shares the axis (0, 0)–(100, 0), so s is plain distance along x. The streamed name
  // identifies a failing row.
  for (const Case& c : cases) {
    Gradient g = make_gradient(0, 0, 100, 0, c.points);
    EXPECT_NEAR(gradient_profile(g, c.s), c.h, 1e-4f) << c.what;
  }
}

TEST(GradientProfile, LinearAndRadialValues) {
  // The axis offset is (60, 80), 100 ft long, with unit direction (0.6, 0.8). The point offset
  // (30, 40) projects to 0.6·30 + 0.8·40 = 50, where the profile is 5. Adding (80, -60), which is
  // perpendicular, keeps the projection at 50.
  Gradient g = make_gradient(10, 20, 10 + 60, 20 + 80, {{0, 0, 0}, {100, 10, 0}});  // axis along (0.6, 0.8)
  EXPECT_NEAR(gradient_linear_value(g, 10 + 30, 20 + 40), 5, 1e-4f);
  // Across the axis the linear value stays the same.
  EXPECT_NEAR(gradient_linear_value(g, 10 + 30 + 80, 20 + 40 - 60), 5, 1e-4f);
  // The offset (80, -60) projects to 0 and lies 100 ft from the axis, giving height 10. The next
  // point's offset (10, -70) projects to -50, which is behind the start. Its distance from the
  // axis line is |-0.8·10 + 0.6·-70| = 50, so it gives 5, not its 70.7 ft from the start.
  EXPECT_NEAR(gradient_radial_value(g, 10 + 80, 20 - 60), 10, 1e-4f);  // 100 ft across, in front of nothing
  // Behind the start the radial value uses the distance from the axis line.
  EXPECT_NEAR(gradient_radial_value(g, 10 - 30 + 40, 20 - 40 - 30), 5, 1e-4f);
}

// ---------------------------------------------------------------- tools

// The editor on a 256 ft flat field viewed 256 pixels high at Zoom 0: the pick size is 2.56 ft.
struct GradientTools : ::testing::Test {
  Terrain t;
  // Resets the editor and its settings before setup so that state left by an earlier test cannot
  // leak in. Fixing the window at 256 px and the zoom at 0 is what gives the 2.56 ft pick size the
  // presses below rely on.
  void SetUp() override {
    editor_free();
    editor_state().settings = EditorSettings{};
    terrain_init_grid(t, 6, 2.0f);
    editor_setup(t);
    EditorState& e = editor_state();
    e.width = e.height = 256;
    e.settings.zoom = 0;
  }
  void TearDown() override {
    editor_free();
    terrain_free(t);
  }
  float pick() { return editor_pick_size(editor_state(), t); }
  // Pushes the gradient, makes it the selected one, and returns a reference to the stored element.
  // The tests use that reference to watch the tool edit it in place.
  Gradient& add(Gradient g) {
    EditorState& e = editor_state();
    e.gradients.push(std::move(g));
    e.selected_gradient = e.gradients.count - 1;
    return e.gradients[e.selected_gradient];
  }
};

TEST_F(GradientTools, PlacementMovesEndsOrTheWholeGradient) {
  EditorState& e = editor_state();
  e.mode = MODE_GRADIENT_PLACEMENT;
  Gradient& flat = add(make_gradient(100, 100, 140, 100, {{0, 0, 0}, {40, 0, 0}}));
  // The press lands 0.5 ft from the start, well inside the 2.56 ft pick size, so handle 1 (the
  // start) is grabbed.
  gradient_tool_press(100.5f, 100, pick());
  EXPECT_EQ(e.drag_handle, 1);
  gradient_tool_drag(90, 130);
  gradient_tool_release();
  // Flat: only the start moved, and the profile spans the new axis.
  EXPECT_FLOAT_EQ(flat.x0, 90);
  EXPECT_FLOAT_EQ(flat.x1, 140);
  // The start moved to (90, 130) while the end stayed at (140, 100). The last point's s is
  // stretched to the new axis length, hypot(50, 30) ≈ 58.3.
  EXPECT_FLOAT_EQ(flat.points[1].s, std::hypot(50.0f, 30.0f));
  // A second gradient, 30 ft long, with a raised curved middle point. Dragging its ends behaves
  // unlike the flat one above.
  Gradient& shaped = add(make_gradient(20, 20, 50, 20, {{0, 0, 0}, {15, 4, 1}, {30, 0, 0}}));
  gradient_tool_press(50, 20.5f, pick());
  EXPECT_EQ(e.drag_handle, 2);
  // The pointer direction from the start (20, 20) is straight +z. Because the length is kept at
  // 30, the end lands at (20, 50), not at the pointer's (20, 60).
  gradient_tool_drag(20, 60);  // straight up: the length stays 30
  EXPECT_FLOAT_EQ(shaped.x1, 20);
  EXPECT_FLOAT_EQ(shaped.z1, 50);
  // Grabbing the start of this shaped gradient and dragging by (5, 5) moves both ends. So x0
  // becomes 25 and z1 goes from 50 to 55.
  gradient_tool_press(20, 20, pick());
  gradient_tool_drag(25, 25);
  EXPECT_FLOAT_EQ(shaped.x0, 25);
  EXPECT_FLOAT_EQ(shaped.z1, 55);
  // Pressing beside any gradient's end selects it.
  gradient_tool_press(140.5f, 100, pick());
  EXPECT_EQ(e.drag_handle, 0);
  EXPECT_EQ(e.selected_gradient, 0);
}

TEST_F(GradientTools, EditInsertsRoundsAndRemoves) {
  EditorState& e = editor_state();
  e.mode = MODE_GRADIENT_EDIT;
  Gradient& g = add(make_gradient(0, 100, 40, 100, {{0, 0, 1}, {40, 0, 0}}));
  // With granularity 0.5, s and h snap to halves. The height is read from how far the pointer lies
  // on the smaller-z side of the axis at z = 100. Here s = 10.3 rounds to 10.5, and h = 100 − 97.2
  // = 2.8 rounds to 3.0.
  e.settings.granularity = 0.5;
  gradient_tool_press(10.3f, 97.2f, pick());  // between the two points: inserted
  ASSERT_EQ(g.points.count, 3);
  EXPECT_EQ(e.selected_point, 1);
  EXPECT_FLOAT_EQ(g.points[1].s, 10.5f);
  EXPECT_FLOAT_EQ(g.points[1].h, 3.0f);
  EXPECT_EQ(g.point_types[1], 1);  // the type of the point before
  // Traced the same way, s = 20.1 rounds to 20 and h = 100 − 95.1 = 4.9 rounds to 5.
  gradient_tool_drag(20.1f, 95.1f);
  EXPECT_FLOAT_EQ(g.points[1].s, 20);
  EXPECT_FLOAT_EQ(g.points[1].h, 5);
  // Dragged past its neighbour it goes, and the drag ends.
  gradient_tool_drag(45, 95);
  EXPECT_EQ(g.points.count, 2);
  EXPECT_EQ(e.selected_point, -1);
  gradient_tool_drag(30, 80);
  EXPECT_EQ(g.points.count, 2);
  // The end points take only a new height.
  gradient_tool_press(40, 100, pick());
  EXPECT_EQ(e.selected_point, 1);
  gradient_tool_drag(33, 90);
  EXPECT_FLOAT_EQ(g.points[1].s, 40);
  EXPECT_FLOAT_EQ(g.points[1].h, 10);
}

TEST_F(GradientTools, ButtonsAndFlatten) {
  EditorState& e = editor_state();
  // With no gradient selected, copy does nothing but report it in the status text.
  gradient_copy();
  EXPECT_EQ(e.status_text, "No gradient selected");
  e.view_x = 120, e.view_z = 80;
  // A new gradient is centred on the view point (120, 80). Its axis is 100 ft along x, from 70 to
  // 170, with its end point at s = 100.
  gradient_new(t);
  ASSERT_EQ(e.gradients.count, 1);
  EXPECT_FLOAT_EQ(e.gradients[0].x0, 70);
  EXPECT_FLOAT_EQ(e.gradients[0].x1, 170);
  EXPECT_FLOAT_EQ(e.gradients[0].points[1].s, 100);
  // The copy becomes the selected second gradient, moved 10 ft off in z. The check takes fabs, so
  // either side passes.
  gradient_copy();
  ASSERT_EQ(e.gradients.count, 2);
  EXPECT_EQ(e.selected_gradient, 1);
  EXPECT_FLOAT_EQ(std::fabs(e.gradients[1].z0 - 80), 10);
  // Each sample's height is 0.25 times its column, so the ground rises steadily with x and the
  // profile points have distinct heights.
  for (int i = 0; i < t.samples * t.samples; i++) t.heights[i] = (float)(i % t.samples) * 0.25f;  // rises along x
  e.settings.spacing = 30;
  gradient_set_from_terrain(t);
  const Gradient& g = e.gradients[1];
  ASSERT_EQ(g.points.count, 5);  // 0, 30, 60, 90 and the end at 100
  // Point 1 sits at s = 30 from x0 = 70, that is at x = 100 on the axis line z = z0. Its height is
  // sampled from the terrain there.
  EXPECT_NEAR(g.points[1].h, terrain_height(t, 100, g.z0), 1e-4f);
  EXPECT_FLOAT_EQ(g.points[4].s, 100);
  // Flattening leaves only the two end points, and the end height becomes 0.
  gradient_flatten_selected();
  EXPECT_EQ(g.points.count, 2);
  EXPECT_EQ(g.points[1].h, 0);
}

// ---------------------------------------------------------------- tiles

TEST(TilePainting, NeighboursTakeTheTransitionTiles) {
  // Clears editor state from other tests. The painting pass reads the tile settings from
  // editor_state().
  editor_free();
  Terrain t;
  terrain_init_grid(t, 3, 1.0f);  // 8 x 8 tile cells of 2 ft
  // Two plain tiles, then eight transition tiles whose names carry a four-digit code after the two
  // plain names they join.
  const char* names[] = {"grass.png", "dirt.png", "grass-dirt-1100.png", "grass-dirt-0011.png",
                         "grass-dirt-1010.png", "grass-dirt-0101.png", "grass-dirt-1000.png",
                         "grass-dirt-0100.png", "grass-dirt-0010.png", "grass-dirt-0001.png"};
  t.tile_count = 10;
  for (int i = 0; i < 10; i++) t.tile_names[i] = names[i];
  for (int i = 0; i < 10; i++) {
    int code = tile_corner_code(names[i], t.tile_names, 10);
    // The two plain names get -1 from tile_corner_code. Each of them instead gets its own index in
    // bits 8–15 and 16–23, while the transition tiles keep the parsed code.
    t.tile_corner_codes[i] = code == -1 ? (uint32_t)(i << 16 | i << 8) : (uint32_t)code;
    t.tile_textures[i] = i + 1;
  }
  editor_setup(t);
  EditorState& e = editor_state();
  // This paints tile 1 (dirt) with radius 1, which covers one cell at this scale.
  e.settings.tile = 1;
  e.settings.radius = 1;
  tile_paint_pass(t, 9, 9, 0.5f);  // the centre of cell (4, 4)
  auto at = [&](int c, int r) { return (int)t.tile_map[r * 8 + c]; };
  struct Case { int c, r, tile; };
  // The painted centre cell (4, 4) becomes dirt. Each of its eight neighbours takes a different
  // transition tile, 2 through 9, chosen by which of its corners touch dirt. Cells two away keep
  // grass (0).
  for (Case k : {Case{4, 4, 1}, Case{4, 5, 2}, Case{4, 3, 3}, Case{5, 4, 4}, Case{3, 4, 5}, Case{5, 5, 6},
                 Case{3, 5, 7}, Case{5, 3, 8}, Case{3, 3, 9}, Case{2, 2, 0}, Case{6, 4, 0}})
    EXPECT_EQ(at(k.c, k.r), k.tile) << k.c << "," << k.r;
  EXPECT_TRUE(t.modified);
  // Frozen ground keeps its tiles.
  t.frozen = true;
  t.modified = false;
  // On frozen ground, cell (0, 0) keeps grass and modified stays false. The pass changed nothing,
  // not even the flag.
  tile_paint_pass(t, 1, 1, 0.5f);
  EXPECT_EQ(at(0, 0), 0);
  EXPECT_FALSE(t.modified);
  editor_free();
  terrain_free(t);
}

// ---------------------------------------------------------------- edinfo

TEST(Edinfo, RoundTripKeepsTheGradients) {
  GrowList<Gradient> out, in;
  out.push(make_gradient(1.5f, 2, 30, 40.25f, {{0, 0, 0}, {12.5f, 3, 1}, {50, -2, 0}}));
  // A gradient with no points must survive the round trip as zero points, not be dropped.
  out.push(make_gradient(-5, 6, 7, 8, {}));
  // The file lives under the build directory and is deleted right after it is read back.
  std::string path = std::string(KT_BUILD_DIR) + "/edinfo_roundtrip";
  Stream* w = open_stream(path.c_str(), "wb");
  ASSERT_TRUE(w);
  edinfo_write(w, out);
  // The write counts as successful only if close_stream reports success, so a failed flush also
  // fails the test.
  ASSERT_TRUE(close_stream(w));
  Stream* r = open_stream(path.c_str(), "rb");
  ASSERT_TRUE(r);
  edinfo_parse(r, in);
  close_stream(r);
  std::remove(path.c_str());
  ASSERT_EQ(in.count, 2);
  EXPECT_FLOAT_EQ(in[0].x0, 1.5f);
  EXPECT_FLOAT_EQ(in[0].z1, 40.25f);
  ASSERT_EQ(in[0].points.count, 3);
  EXPECT_FLOAT_EQ(in[0].points[1].s, 12.5f);
  EXPECT_EQ(in[0].point_types[1], 1);
  EXPECT_FLOAT_EQ(in[0].points[2].h, -2);
  EXPECT_EQ(in[1].points.count, 0);
}

TEST(Edinfo, OddLinesAreSurvived) {
  // Only the third add_gradient line starts a gradient: "1 2 3" has too few numbers and the nan
  // line is rejected. That gradient keeps two points, "0 0 1" and "1 4 2". The 5000-character line
  // swallows the add_point glued to its end, and "0 2 7" is dropped because s = 2 comes before 4.
  std::string text = "add_point 1 5 5\n"                       // before any gradient: ignored
                     "add_gradient 1 2 3\n"                     // too few numbers
                     "add_gradient 0 0 10 0\n"
                     "add_point 0 0 1\n" +
                     std::string(5000, 'x') + "add_point 0 9 9\n" +  // one long line, ignored whole
                     "add_point 1 4 2\n"
                     "add_point 0 2 7\n"                        // out of order
                     "add_gradient nan 0 1 1\n"
                     "garbage\n\n\x01\xff";
  GrowList<Gradient> in;
  Stream* s = open_memory_stream(text.data(), (int)text.size());
  edinfo_parse(s, in);
  close_stream(s);
  // The count is 1, so neither the short add_gradient line nor the nan one created a gradient.
  ASSERT_EQ(in.count, 1);
  ASSERT_EQ(in[0].points.count, 2);
  EXPECT_FLOAT_EQ(in[0].points[1].s, 4);
  std::mt19937 gen(5);
  for (int round = 0; round < 50; round++) {
    std::string junk(2000, ' ');
    // gen() % 33 picks from exactly the 33 characters of the literal, newline included. Each of 50
    // rounds parses 2000 of them, and only a normal return is checked.
    for (char& c : junk) c = "add_gradient_point 0123456789.-e\n"[gen() % 33];
    GrowList<Gradient> g;
    Stream* j = open_memory_stream(junk.data(), (int)junk.size());
    edinfo_parse(j, g);
    close_stream(j);
  }
}

// ---------------------------------------------------------------- a loaded track

class EditedTrack : public ::testing::Test {
 protected:
  // Builds a scratch data tree and clears shapes and editor state. It then wires the track hooks
  // so that loading "small" sets up the editor, and asserts the editor came up active.
  void load(const char* scratch) {
    tree = std::make_unique<ScratchTree>(scratch);
    shapes_clear();
    editor_free();
    editor_state().settings = EditorSettings{};
    track_hooks().editor_setup = editor_setup;
    track_hooks().editor_free = editor_free;
    track_current().track_name = "small";
    ASSERT_TRUE(track_load());
    EditorState& e = editor_state();
    ASSERT_TRUE(e.active);
    e.width = e.height = 256;
    e.settings.zoom = 0;  // a foot a pixel, the pick size 2.56 ft
  }
  // Restores the hooks, track list, and stream fail hook that tests may change, so later tests
  // start clean. The scratch tree is released last, after the track has been unloaded.
  void TearDown() override {
    track_unload();
    track_hooks() = TrackHooks{};
    track_list_set(nullptr, nullptr, 0);
    shapes_clear();
    stream_set_fail_hook(nullptr);
    tree.reset();
  }
  // The pointer at ground point (x, z).
  void point_at(float x, float z) {
    // At zoom 0, one pixel is one foot and the 256 px window is centred on the view point. So
    // ground (x, z) maps to pixel (x − view_x + 128, z − view_z + 128).
    EditorState& e = editor_state();
    e.pointer_x = x - e.view_x + 128;
    e.pointer_y = z - e.view_z + 128;
  }
  void press(int mode, float x, float z) {
    editor_state().mode = mode;
    point_at(x, z);
    object_tool_press(terrain_record(), x, z);
  }
  // Reads every file in the home copy of "small" into a name-to-bytes map, or an empty map if the
  // folder is absent. Comparing two maps shows whether a save touched any file.
  std::map<std::string, std::string> home_files() const {
    std::map<std::string, std::string> files;
    fs::path dir = fs::path(tree->home_dir()) / "small";
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      files[entry.path().filename().string()] = ss.str();
    }
    return files;
  }
  std::unique_ptr<ScratchTree> tree;
};

TEST_F(EditedTrack, GateDragsAndFrozenGround) {
  load("editor_gates");
  Terrain& t = terrain_record();
  Checkpoint& c = track_current().timing.checkpoints[1];  // 5 ft at (100, 100) facing +z
  // The press lands 5.5 ft ahead of the gate centre along +z, close to the 5 ft radius handle, so
  // handle 2 is grabbed.
  press(MODE_TIMING_GATE, 100, 105.5f);
  EXPECT_EQ(editor_state().drag_handle, 2);
  // The handle drag sets the gate's normal to the pointer offset (6, 8) and the radius to its
  // length, hypot(6, 8) = 10.
  object_tool_drag(t, 106, 108);
  EXPECT_FLOAT_EQ(c.nx, 6);
  EXPECT_FLOAT_EQ(c.nz, 8);
  EXPECT_FLOAT_EQ(c.radius, 10);
  press(MODE_TIMING_GATE, 100.5f, 100);
  EXPECT_EQ(editor_state().drag_handle, 1);
  object_tool_drag(t, 90, 95);
  EXPECT_FLOAT_EQ(c.x, 90);
  EXPECT_FLOAT_EQ(c.z, 95);
  EXPECT_TRUE(t.modified);
  // Online the ground is frozen: gates and statues stay.
  t.frozen = true;
  object_tool_drag(t, 10, 10);
  EXPECT_FLOAT_EQ(c.x, 90);
  Track& tr = track_current();
  int statue = tr.first_track_statue;
  float sx = tr.statues[statue].x;
  press(MODE_STATUES, sx, tr.statues[statue].z);
  EXPECT_EQ(editor_state().drag_handle, 1);
  object_tool_drag(t, sx + 20, 10);
  EXPECT_FLOAT_EQ(tr.statues[statue].x, sx);
}

TEST_F(EditedTrack, BillboardTrailAndDeletion) {
  load("editor_billboards");
  Track& tr = track_current();
  Terrain& t = terrain_record();
  int first = tr.first_track_billboard;
  ASSERT_GT(first, PARTICLE_BILLBOARDS);  // the flaggers' billboards stand between
  int before = tr.billboards.count;
  press(MODE_BILLBOARDS, 35, 45);  // the bush: 4 ft, width ratio 1
  // Pressing on the bush selects it, the billboard after the first track billboard.
  EXPECT_EQ(editor_state().selected_billboard, first + 1);
  EXPECT_FLOAT_EQ((float)editor_state().settings.height, 0);
  // A press away from any billboard adds a new one copied from the selection, so it carries the
  // bush's texture name.
  press(MODE_BILLBOARDS, 100, 200);  // away from any: a copy of the bush
  ASSERT_EQ(tr.billboards.count, before + 1);
  EXPECT_EQ(tr.billboards[before].texture_name, "@bush.png");
  // Spacing 1: the trail goes on every 4 ft.
  for (float x = 100.5f; x <= 112.1f; x += 0.5f) {
    point_at(x, 200);
    object_tool_drag(t, x, 200);
  }
  ASSERT_EQ(tr.billboards.count, before + 4);
  for (int i = before + 1; i < tr.billboards.count; i++)
    EXPECT_NEAR(tr.billboards[i].x - tr.billboards[i - 1].x, 4, 0.51f);
  // Deleting never reaches the particles or the flaggers' billboards.
  int flagger = tr.flaggers[0].billboard;
  Billboard& fb = tr.billboards[flagger];
  int count = tr.billboards.count;
  // Both keys are consumed (true) but remove nothing. The first points at a flagger's billboard
  // and the second at the origin, where the free particles stand.
  EXPECT_TRUE(object_tool_key(t, 'x', fb.x, fb.z));
  EXPECT_TRUE(object_tool_key(t, 127, 0, 0));  // where the free particles stand
  EXPECT_EQ(tr.billboards.count, count);
  // Deleting the trail billboard at x ≈ 104 lowers the count by one. The flagger's stored index is
  // unchanged because it lies below the removed entry.
  EXPECT_TRUE(object_tool_key(t, 'x', 104, 200));
  EXPECT_EQ(tr.billboards.count, count - 1);
  EXPECT_EQ(tr.flaggers[0].billboard, flagger);
}

TEST_F(EditedTrack, StatueTurnDuplicateAndDeletion) {
  load("editor_statues");
  Track& tr = track_current();
  Terrain& t = terrain_record();
  int s0 = tr.first_track_statue;  // angle 5.0: faces the camera, never turned
  ASSERT_EQ(tr.statues.count - s0, 3);
  // The turn handle's position scales with the pick size, so the presses below are placed from it.
  float q = editor_pick_size(editor_state(), t);
  struct Case { int statue; float dx, dz; float expect; };
  // The rock at (70, 70) with angle -7 stays below -2pi; the barrel turns plainly.
  for (Case c : {Case{s0 + 2, 0, -10, 0}, Case{s0 + 2, -10, 0, PI_F / 2}, Case{s0 + 1, 0, -10, -4 * PI_F},
                 Case{s0 + 0, 0, -10, 5.0f}}) {
    Statue& st = tr.statues[c.statue];
    // The turn handle sits 4 pick sizes behind the statue, opposite its facing direction (sin,
    // cos).
    float hx = st.x - 4 * q * std::sin(st.angle), hz = st.z - 4 * q * std::cos(st.angle);
    press(MODE_STATUES, hx, hz);
    ASSERT_EQ(editor_state().selected_statue, c.statue);
    ASSERT_EQ(editor_state().drag_handle, 2);
    // The drag turns the statue so its back faces the pointer. An offset (0, −10) gives angle 0
    // and (−10, 0) gives π/2. A statue with a large negative angle keeps that winding, so the
    // result is −4π rather than 0.
    object_tool_drag(t, st.x + c.dx, st.z + c.dz);
    EXPECT_NEAR(st.angle, c.expect, 1e-5f) << c.statue;
  }
  // "d" copies the selected statue to the pointer.
  int count = tr.statues.count;
  editor_state().mode = MODE_STATUES;
  // In statue mode, "d" adds a copy of the selection at the given point (120, 120).
  EXPECT_TRUE(object_tool_key(t, 'd', 120, 120));
  ASSERT_EQ(tr.statues.count, count + 1);
  EXPECT_FLOAT_EQ(tr.statues[count].x, 120);
  // The starting-gate bars' statues are never removed.
  for (int i = 0; i < track_current().gate_bar_count; i++) {
    const Statue& bar = tr.statues[tr.gate_bars[i].statue];
    // Delete on each starting-gate bar's statue is consumed without removing it.
    EXPECT_TRUE(object_tool_key(t, 127, bar.x, bar.z));
  }
  EXPECT_EQ(tr.statues.count, count + 1);
  EXPECT_TRUE(object_tool_key(t, 'x', 120, 120));
  EXPECT_EQ(tr.statues.count, count);
}

TEST_F(EditedTrack, DecalsPlacedTurnedAndRemoved) {
  load("editor_decals");
  Terrain& t = terrain_record();
  ASSERT_GT(t.decals.count, 0);
  EditorState& e = editor_state();
  const Decal first = t.decals[0];
  // The press at an existing decal's own point selects it with handle 1.
  press(MODE_DECALS, first.x, first.z);
  EXPECT_EQ(e.selected_decal, 0);
  EXPECT_EQ(e.drag_handle, 1);
  e.settings.orientation = ORIENT_FLOW;
  e.settings.granularity = 0.5;  // right angles
  // A press on empty ground copies the selected decal there and selects the copy.
  press(MODE_DECALS, 200, 200);  // a copy at the pointer
  int n = t.decals.count;
  EXPECT_EQ(e.selected_decal, n - 1);
  // The spacing between laid decals is decal_spacing times the decal size. Dragging just past one
  // gap lays exactly one new decal.
  float gap = (float)e.settings.decal_spacing * first.size;
  object_tool_drag(t, 200 + gap + 0.1f, 200);
  ASSERT_EQ(t.decals.count, n + 1);
  EXPECT_NEAR(t.decals[n].angle, PI_F / 2, 1e-5f);  // along the drag, toward +x
  // The uppercase key removes two decals here, the copy and the one laid by the drag, taking the
  // count from n + 1 to n − 1.
  EXPECT_TRUE(object_tool_key(t, 'X', 200, 200));
  EXPECT_EQ(t.decals.count, n - 1);
}

TEST_F(EditedTrack, SaveIsEveryFileOrNone) {
  load("editor_save");
  Terrain& t = terrain_record();
  EditorState& e = editor_state();
  e.mode = MODE_RAISE;
  e.settings.strength = 3;
  // A raise pass changes the heights, and the new gradient gives edinfo content, so every file has
  // something to write.
  editor_brush_pass(t, 64, 64, editor_feet_per_pixel(e, t));
  gradient_new(t);
  ASSERT_TRUE(editor_save(t));
  const auto saved = home_files();
  ASSERT_TRUE(saved.count("terrain.hf") && saved.count("terrain.png") && saved.count("edinfo") &&
              saved.count("billboards") && saved.count("statues") && saved.count("timing_gates"));
  // These further edits make the next save differ from the saved bytes. Any partly written file
  // would then show up in the comparison.
  editor_brush_pass(t, 30, 30, editor_feet_per_pixel(e, t));
  track_current().timing.checkpoints[0].x += 3;
  // Static so that the lambda below can read it without a capture.
  static std::string failing;
  for (const auto& [name, bytes] : saved) {
    failing = "/" + name;
    // The hook returns true for any stream path ending in "/" plus this file's name. That fails
    // one file per round.
    stream_set_fail_hook([](const char* target) {
      std::string s = target;
      return s.size() >= failing.size() && s.compare(s.size() - failing.size(), failing.size(), failing) == 0;
    });
    messages_clear();
    e.status_text = "";
    // The key is consumed and the status reports failure. The folder must still equal the earlier
    // save byte for byte, even when only one of the six files failed.
    EXPECT_TRUE(editor_key('s', true));
    EXPECT_EQ(e.status_text, "Save failed") << name;
    EXPECT_EQ(home_files(), saved) << "failing " << name;
  }
  stream_set_fail_hook(nullptr);
  EXPECT_TRUE(editor_key('s', true));
  EXPECT_EQ(e.status_text, "Saved!");
}

TEST_F(EditedTrack, SavedTrackReloadsTheSame) {
  load("editor_reload");
  Terrain& t = terrain_record();
  EditorState& e = editor_state();
  // Saving, unloading and loading again makes the track state come only from the saved files.
  auto save_and_reload = [&] {
    ASSERT_TRUE(editor_save(t));
    track_unload();
    track_current().track_name = "small";
    ASSERT_TRUE(track_load());
  };
  // The files as the writers write them, once they have been written.
  save_and_reload();
  uint8_t digest[20];
  // Keeps the 20-byte digest of the first reload for comparison after later edits.
  std::copy(track_current().track_digest, track_current().track_digest + 20, digest);
  // A billboard-only change keeps the digest.
  press(MODE_BILLBOARDS, 35, 45);
  press(MODE_BILLBOARDS, 150, 150);
  save_and_reload();
  EXPECT_TRUE(std::equal(digest, digest + 20, track_current().track_digest));
  // A height edit changes it; the heights, tiles, decals and gradients come back.
  e.mode = MODE_RAISE;
  e.settings.strength = 5;
  editor_brush_pass(t, 80, 80, editor_feet_per_pixel(e, t));
  gradient_new(t);
  std::vector<float> heights(t.heights, t.heights + t.samples * t.samples);
  std::vector<uint8_t> tiles(t.tile_map, t.tile_map + t.tile_side * t.tile_side);
  int decals = t.decals.count;
  float range = t.max_height - t.min_height;
  save_and_reload();
  EXPECT_FALSE(std::equal(digest, digest + 20, track_current().track_digest));
  // The tolerance is one step of a 16-bit scale across the height range, plus 1% slack, since
  // heights come back only to that precision.
  for (size_t i = 0; i < heights.size(); i++) ASSERT_NEAR(t.heights[i], heights[i], range / 65535 * 1.01f) << i;
  EXPECT_EQ(std::vector<uint8_t>(t.tile_map, t.tile_map + t.tile_side * t.tile_side), tiles);
  EXPECT_EQ(t.decals.count, decals);
  EXPECT_EQ(editor_state().gradients.count, 1);
}

// A model of two one-triangle meshes, and statues that use it twice.
const char* const CONE_QM = "QM1\n"
                            "16 0 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 1 0 0 1 0 0 1\n0 1 2\n"
                            "16 0 1 1 1 3 1\n0 0 0 0 1 0 0 0\n0 0 1 0 1 0 1 0\n0 1 0 0 1 0 0 1\n2 1 0\n";

// Every "{" closed; each mesh2's face indices below its vertex count and
// as many as it declares.
void check_pov_structure(const std::string& pov) {
  // Walks the text keeping a brace depth that must never go negative and must end at zero.
  int depth = 0;
  for (char c : pov) {
    depth += c == '{' ? 1 : c == '}' ? -1 : 0;
    ASSERT_GE(depth, 0);
  }
  EXPECT_EQ(depth, 0);
  for (size_t at = pov.find("mesh2 {"); at != std::string::npos; at = pov.find("mesh2 {", at + 1)) {
    int vertices = -1, faces = -1;
    size_t v = pov.find("vertex_vectors {", at), f = pov.find("face_indices {", at);
    ASSERT_NE(f, std::string::npos);
    // Skips the 16 characters of "vertex_vectors {" to read the vertex count. The 14 below skip
    // "face_indices {".
    sscanf(pov.c_str() + v + 16, "%d", &vertices);
    const char* p = pov.c_str() + f + 14;
    ASSERT_EQ(sscanf(p, "%d", &faces), 1);
    int seen = 0;
    // Counts each <a, b, c> triple up to the first "}" after face_indices. Every index must be
    // below the vertex count, and the count must equal the declared number of faces.
    for (const char* q = strchr(p, '<'); q && q < pov.c_str() + pov.find('}', f); q = strchr(q + 1, '<')) {
      int a, b, c;
      ASSERT_EQ(sscanf(q, "<%d,%d,%d>", &a, &b, &c), 3);
      for (int i : {a, b, c}) EXPECT_TRUE(i >= 0 && i < vertices) << i;
      seen++;
    }
    EXPECT_EQ(seen, faces);
  }
}

TEST_F(EditedTrack, PovExportStructure) {
  load("editor_pov");
  tree->write("cone.qm", CONE_QM);
  // Two statues share the cone model, and only the first is given a texture.
  statue_create(20, 0, 30, 0.5f, "@cone.qm", "@cone.ppm", nullptr);
  statue_create(40, 0, 30, 1.0f, "@cone.qm", nullptr, nullptr);
  ASSERT_TRUE(pov_export());
  std::ifstream in(tree->home_dir() + "/small/track.pov");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string pov = ss.str();
  check_pov_structure(pov);
  // The model once, both meshes, declared before the statues use it.
  size_t declared = pov.find("#declare cone_ = union {\nmesh2 {");
  ASSERT_NE(declared, std::string::npos) << pov.substr(0, 600);
  // The model is declared only once, even though two statues use it.
  EXPECT_EQ(pov.find("#declare cone_ = ", declared + 1), std::string::npos);
  // A second "mesh2 {" after the first one in the declaration shows both meshes of the model were
  // written.
  EXPECT_NE(pov.find("mesh2 {", pov.find("mesh2 {", declared) + 1), std::string::npos);
  size_t objects = 0;
  // Each statue instance appears as an indented "cone_" line, and each must come after the
  // declaration.
  for (size_t at = pov.find("\t\tcone_\n"); at != std::string::npos; at = pov.find("\t\tcone_\n", at + 1)) {
    EXPECT_LT(declared, at);
    objects++;
  }
  EXPECT_EQ(objects, 2u);  // the fixture's own statues have no readable model
  EXPECT_NE(pov.find("\t\ttexture { uv_mapping pigment { image_map { ppm \"cone.ppm\"} } scale <1,-1,1> }\n"),
            std::string::npos);
  EXPECT_NE(pov.find("#declare ground = height_field {\n\tpng \"terrain.png\"\n"), std::string::npos);
  const Terrain& t = terrain_record();
  char scale[160];
  // The ground's scale is the terrain extent across and its height range upward, formatted with %f
  // exactly as the export is expected to write it.
  snprintf(scale, sizeof scale, "\tscale <%f,%f,%f>\n", t.extent, t.max_height - t.min_height, t.extent);
  EXPECT_NE(pov.find(scale), std::string::npos);
  EXPECT_NE(pov.find("\ttree()\n"), std::string::npos);
  struct Case { const char* name; const char* id; };
  // Pins pov_identifier's exact outputs, including "_" for an empty name.
  for (Case c : {Case{"@models/cone.qm", "_cone"}, Case{"@cone.qm", "cone_"}, Case{"wood.png", "wood_"}, Case{"3d.png", "_3d"}, Case{"@a-b.c.ppm", "a_b_c"}, Case{"", "_"}})
    EXPECT_EQ(pov_identifier(c.name), c.id) << c.name;
}

// POV-Ray itself parses and renders a scene around the export: one macro
// per billboard texture, the ground, the statues and the billboards.
TEST_F(EditedTrack, PovRayRendersTheExport) {
  load("editor_povray");
  tree->write("cone.qm", CONE_QM);
  statue_create(20, 0, 30, 0.5f, "@cone.qm", "@cone.ppm", nullptr);
  statue_create(40, 0, 30, 1.0f, "@cone.qm", nullptr, nullptr);
  // Saving first writes terrain.png beside the scene, which the exported height_field reads.
  ASSERT_TRUE(editor_save(terrain_record()));  // terrain.png beside the scene
  ASSERT_TRUE(pov_export());
  std::string dir = tree->home_dir() + "/small";
  // A 1×1 PPM makes the cone texture named by the export exist when POV-Ray parses it.
  std::ofstream(dir + "/cone.ppm", std::ios::binary) << "P6\n1 1\n255\n" << std::string("\x80\x40\x20", 3);
  std::ofstream wrapper(dir + "/wrapper.pov");
  wrapper << "camera { location <128, 150, -60> look_at <128, 0, 128> }\n"
             "light_source { <0, 500, 0> color rgb 1 }\n";
  std::vector<std::string> macros;
  // Declares one macro per distinct billboard identifier, skipping billboards whose texture is 0.
  // Each macro draws a small green box, so every macro the export calls is defined.
  for (const Billboard& b : track_current().billboards) {
    if (b.texture == 0) continue;
    std::string id = pov_identifier(b.texture_name);
    if (std::find(macros.begin(), macros.end(), id) != macros.end()) continue;
    macros.push_back(id);
    wrapper << "#macro " << id << "() box { <0, 0, 0>, <1, 4, 0.1> pigment { rgb <0, 1, 0> } } #end\n";
  }
  wrapper << "#include \"track.pov\"\n"
             "object { ground pigment { rgb <0.6, 0.5, 0.3> } }\n"
             "object { statues }\n"
             "object { billboards }\n";
  wrapper.close();
  // POV-Ray runs in the scene folder with HOME pointed there, rendering 64×48 with no display
  // window. The echoed "exit=$?" records its status in the output, because pclose's result is not
  // checked.
  std::string command = "cd '" + dir + "' && HOME='" + dir +
                        "' povray +Iwrapper.pov +Oout.png +W64 +H48 -D -V +FN 2>&1; echo \"exit=$?\"";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_TRUE(p);
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) output.append(buffer, n);
  pclose(p);
  // The test passes only on a zero exit status, no parse error in the output, and an image
  // actually written.
  EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
  EXPECT_EQ(output.find("Parse Error"), std::string::npos) << output;
  EXPECT_TRUE(fs::exists(dir + "/out.png")) << output;
}

}  // namespace

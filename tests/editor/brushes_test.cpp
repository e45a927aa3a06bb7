// brushes_test.cpp -- the editor's brushes, Snap and undo ring on small
// in-memory fields, held to plain references.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "track/field_fixture.h"
#include "track/terrain.h"

namespace {

// A fresh editor on a field; the view 64 pixels high, so one pixel is
// extent / 64 ft at Zoom 0.
struct EditorField {
  std::unique_ptr<Terrain> t;
  explicit EditorField(std::unique_ptr<Terrain> field) : t(std::move(field)) {
    editor_free();
    editor_state().settings = EditorSettings{};
    editor_setup(*t);
    EditorState& e = editor_state();
    e.width = 64, e.height = 64;
    e.settings.zoom = 0;
  }
  ~EditorField() {
    editor_free();
    terrain_free(*t);
  }
  float k() const { return editor_feet_per_pixel(editor_state(), *t); }
  float h(int c, int r) const { return t->heights[r * t->samples + c]; }
  // A new stroke in the current mode at (x, z): the press's snapshot, then one pass.
  void stroke(float x, float z) {
    editor_push_snapshot(*t);
    editor_brush_pass(*t, x, z, k());
  }
};

std::unique_ptr<Terrain> random_field(int m, float cell, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-5, 5);
  return make_field(m, cell, [&](int, int) { return d(gen); });
}

TEST(EditorView, ScreenToGroundAndBrushReach) {
  auto t = make_field(6, 32.0f, [](int, int) { return 0.0f; });
  ASSERT_FLOAT_EQ(t->extent, 4096);
  EditorState e;
  e.width = 1024, e.height = 768;
  e.settings.zoom = 1;
  e.view_x = e.view_z = 2048;
  // Radius 64 at Zoom 1 on a 4096 ft track viewed 768 pixels high.
  EXPECT_NEAR(64 * editor_feet_per_pixel(e, *t), 170.67f, 0.01f);
  float x, z;
  editor_screen_to_ground(e, *t, 512, 384, &x, &z);
  EXPECT_FLOAT_EQ(x, 2048);
  EXPECT_FLOAT_EQ(z, 2048);
  editor_screen_to_ground(e, *t, 512 + 768, 384 - 384, &x, &z);
  EXPECT_FLOAT_EQ(x, 2048 + 2048);
  EXPECT_FLOAT_EQ(z, 2048 - 1024);
  terrain_free(*t);
}

TEST(Brushes, RaiseGoesOnceAStrokeAndFocusShapesTheWeight) {
  EditorField f(make_field(3, 2.0f, [](int, int) { return 1.0f; }));  // 17 x 17, 32 ft
  EditorState& e = editor_state();
  e.mode = MODE_RAISE;
  e.settings.strength = 2;
  e.settings.focus = 0;
  e.settings.radius = 32;  // half a foot a pixel: R = 16 ft
  float cx = 16, cz = 16, R = 16;
  f.stroke(cx, cz);
  for (int r = 0; r < 17; r++)
    for (int c = 0; c < 17; c++) {
      float d = std::hypot(c * 2.0f - cx, r * 2.0f - cz);
      float t = d / R;
      float expect = d < R ? 1 + 2 * (2 * t * t * t - 3 * t * t + 1) : 1;
      EXPECT_NEAR(f.h(c, r), expect, 1e-4f) << c << "," << r;
    }
  // Held over the spot the target stays measured from the stroke's start.
  editor_brush_pass(*f.t, cx, cz, f.k());
  EXPECT_NEAR(f.h(8, 8), 3, 1e-5f);
  // A new stroke raises again; with Focus 1 the whole disc is at full weight.
  e.settings.focus = 1;
  f.stroke(cx, cz);
  EXPECT_NEAR(f.h(8, 8), 5, 1e-5f);
  EXPECT_NEAR(f.h(8 + 7, 8), 1 + 2 * (2 * std::pow(14.f / 16, 3.f) - 3 * std::pow(14.f / 16, 2.f) + 1) + 2, 1e-4f);
  EXPECT_TRUE(f.t->modified);
  EXPECT_TRUE(e.edit_pending);
  EXPECT_EQ(e.status_text, "Update needed!");
  EXPECT_GE(f.t->max_height, 5);
}

TEST(Brushes, SmoothIsTheDiscMeanOfTheStrokeStart) {
  for (int strength : {1, 3, 6}) {
    EditorField f(random_field(4, 1.0f, 7u + strength));  // 33 x 33
    EditorState& e = editor_state();
    e.mode = MODE_SMOOTH;
    e.settings.strength = strength;
    e.settings.focus = 1;
    e.settings.radius = 36;  // half a foot a pixel: R = 18 ft, reaching the edges
    std::vector<float> before(f.t->heights, f.t->heights + 33 * 33);
    f.stroke(16, 16);
    int checked = 0;
    for (int r = 0; r < 33; r++)
      for (int c = 0; c < 33; c++) {
        if (std::hypot(c - 16.0f, r - 16.0f) >= 18) continue;
        float mean = smooth_disc_mean(before.data(), 33, c, r, strength);
        ASSERT_NEAR(f.h(c, r), mean, 1e-4f) << "strength " << strength << " at " << c << "," << r;
        checked++;
      }
    EXPECT_GT(checked, 800);
  }
}

TEST(Brushes, SubModeAndFrozen) {
  EditorField f(random_field(3, 1.0f, 3));
  EditorState& e = editor_state();
  std::vector<float> before(f.t->heights, f.t->heights + 17 * 17);
  e.mode = MODE_SMOOTH;
  e.settings.strength = 3;
  e.settings.focus = 1;
  e.settings.radius = 20;  // a quarter foot a pixel: R = 5 ft
  e.settings.submode = SUBMODE_RAISE_ONLY;
  f.stroke(8, 8);
  int raised = 0;
  for (size_t i = 0; i < before.size(); i++) {
    EXPECT_GE(f.t->heights[i], before[i]);
    raised += f.t->heights[i] > before[i];
  }
  EXPECT_GT(raised, 10);
  e.settings.submode = SUBMODE_ASSIGN;
  std::vector<float> now(f.t->heights, f.t->heights + 17 * 17);
  f.t->frozen = true;
  f.t->modified = false;
  for (int mode : {MODE_RAISE, MODE_LOWER, MODE_SMOOTH, MODE_LINEAR_PAINT}) {
    e.mode = mode;
    f.stroke(8, 8);
  }
  e.mode = MODE_SNAP;
  editor_snap_pass(*f.t, 8, 8);
  EXPECT_EQ(std::vector<float>(f.t->heights, f.t->heights + 17 * 17), now);
  EXPECT_FALSE(f.t->modified);
}

TEST(Brushes, SmudgeDragsTheGroundAlong) {
  // A step: high at low x. Dragging toward +x pulls the high ground along.
  EditorField f(make_field(3, 1.0f, [](int c, int) { return c < 8 ? 4.0f : 0.0f; }));
  EditorState& e = editor_state();
  e.mode = MODE_SMUDGE;
  e.settings.strength = 4;
  e.settings.focus = 1;
  e.settings.radius = 12;  // a quarter foot a pixel: R = 3 ft
  editor_push_snapshot(*f.t);
  e.smudge_anchor[0] = 7, e.smudge_anchor[1] = 8;
  // Less than a foot from the anchor nothing happens.
  editor_brush_pass(*f.t, 7.5f, 8, f.k());
  EXPECT_EQ(f.h(8, 8), 0);
  editor_brush_pass(*f.t, 9, 8, f.k());
  // The anchor trails one foot behind, and the smudge looks back along it.
  EXPECT_FLOAT_EQ(e.smudge_anchor[0], 8);
  EXPECT_GT(f.h(9, 8), 0);
  EXPECT_LT(f.h(9, 8), 4);
}

TEST(Snap, LevelAndCoarseSurface) {
  struct Case { float cell, strength; int n; };
  for (Case c : {Case{1, 0.5f, 0}, Case{1, 1, 0}, Case{1, 1.5f, 1}, Case{1, 4, 2}, Case{2, 5, 2}, Case{1, 1000, 4}})
    EXPECT_EQ(snap_level(c.cell, c.strength, 3), c.n) << c.cell << " " << c.strength;
  EditorField f(random_field(3, 1.0f, 11));
  std::vector<float> before(f.t->heights, f.t->heights + 17 * 17);
  EditorState& e = editor_state();
  e.mode = MODE_SNAP;
  e.settings.strength = 4;  // n = 2: blocks of 4 x 4 samples
  editor_push_snapshot(*f.t);
  editor_snap_pass(*f.t, 5.5f, 9.2f);  // the block of columns 4..7, rows 8..11
  for (int r = 0; r < 17; r++)
    for (int c = 0; c < 17; c++) {
      bool inside = c >= 4 && c <= 7 && r >= 8 && r <= 11;
      float expect = before[r * 17 + c];
      if (inside) {
        // Plain reference: the coarse grid's triangle under the sample.
        Terrain coarse;
        terrain_init_grid(coarse, 1, 4.0f);
        for (int rr = 0; rr < 5; rr++)
          for (int cc = 0; cc < 5; cc++) coarse.heights[rr * 5 + cc] = before[rr * 4 * 17 + cc * 4];
        expect = terrain_height(coarse, (float)c, (float)r);
        terrain_free(coarse);
      }
      EXPECT_NEAR(f.h(c, r), expect, 1e-5f) << c << "," << r;
    }
  // A corner sample of the coarse grid keeps its height.
  EXPECT_EQ(f.h(4, 8), before[8 * 17 + 4]);
}

TEST(Undo, RingAfterThreeEightAndTwelveStrokes) {
  for (int strokes : {3, 8, 12}) {
    EditorField f(make_field(2, 1.0f, [](int, int) { return 0.0f; }));
    EditorState& e = editor_state();
    e.mode = MODE_RAISE;
    e.settings.strength = 1;
    e.settings.focus = 1;
    e.settings.radius = 64;  // R = 8 ft: the whole field
    for (int i = 0; i < strokes; i++) f.stroke(4, 4);
    EXPECT_FLOAT_EQ(f.h(4, 4), (float)strokes);
    // Each undo steps one stroke back, down to the oldest kept state.
    int kept = std::min(strokes, UNDO_LEVELS - 1);
    for (int i = 1; i <= kept; i++) {
      editor_undo(*f.t);
      EXPECT_EQ(e.status_text, "Undo!");
      EXPECT_FLOAT_EQ(f.h(4, 4), (float)(strokes - i)) << strokes << " strokes, undo " << i;
    }
    int generation = f.t->lod_generation;
    editor_undo(*f.t);
    EXPECT_EQ(e.status_text, "No more undo levels!");
    EXPECT_FLOAT_EQ(f.h(4, 4), (float)(strokes - kept));
    EXPECT_EQ(f.t->lod_generation, generation);
    EXPECT_EQ(e.undo_count, 1);
  }
}

}  // namespace

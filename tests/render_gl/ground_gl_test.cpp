// ground_gl_test.cpp -- the ground's painted textures on a real GL context,
// over a field of two tiles in a known pattern: tiles, decals and shading
// as the textures hold them, with frame buffers and on the copy path; the
// windows following the eye; dug ground showing after the refresh; and a
// frame buffer that fails.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "render/ground_internal.h"
#include "render_gl/gl_fixture.h"
#include "render_gl/view.h"
#include "track/track.h"
#include "track/track_test_util.h"

namespace {

std::string ppm(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::string data;
  for (int i = 0; i < w * h; i++) data += {(char)r, (char)g, (char)b};
  return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + data;
}

// The tile of cell (cx, cz): red (0) and blue (1) in 8 x 8-cell squares.
int tile_at(int cx, int cz) { return (cx / 8 + cz / 8) % 2; }

struct Rgb {
  int r, g, b;
};

// What a painted texture shows for a cell: the tile's colour, full with
// shading 128 (cells 0..31 across), half with 64 (cells 32..63).
Rgb expected(int cx, int cz) {
  int v = cx < 32 ? 255 : 128;
  return tile_at(cx, cz) == 0 ? Rgb{v, 0, 0} : Rgb{0, 0, v};
}

class GroundGl : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    tree = std::make_unique<ScratchTree>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    tree->write("red.ppm", ppm(16, 16, 255, 0, 0));
    tree->write("blue.ppm", ppm(16, 16, 0, 0, 255));
    // An opaque green decal.
    std::string q7(4 * 4 * 4, '\0');
    q7[1] = (char)255, q7[3] = (char)255;
    tree->write("mark.q7", "Q7 4 4\n" + q7);
    render_install_hooks();
  }
  void TearDown() override {
    glDisable(GL_TEXTURE_2D);
    ground_observe_fans(nullptr, nullptr);
    render_remove_hooks();
    track_reset();
    tree.reset();
    GlTest::TearDown();
  }

  // The field, as the loaded track's ground, with its drawing records.
  void build(bool decals, bool fbo = true) {
    gl_apply_settings(true, fbo, true);
    Terrain& t = terrain_record();
    terrain_init_grid(t, 6, 1.0f);
    t.tile_count = 2;
    t.tile_textures[0] = texture_ref("@red.ppm");
    t.tile_textures[1] = texture_ref("@blue.ppm");
    for (int cz = 0; cz < 64; cz++)
      for (int cx = 0; cx < 64; cx++) t.tile_map[cz * 64 + cx] = (uint8_t)tile_at(cx, cz);
    for (int r = 0; r < t.samples; r++)
      for (int c = 0; c < t.samples; c++) memset(&t.shading[((size_t)r * t.samples + c) * 3], c < 64 ? 128 : 64, 3);
    if (decals) {
      t.has_decals = true;
      Decal d = decal_make(20, 41, 0, 4, 1);
      d.texture = texture_ref("@mark.q7");
      t.decals.push(d);
      decal_bins_rebuild(t);
    }
    GroundDrawing& g = ground_drawing();
    ground_drawing_init(g, t);
    ASSERT_TRUE(terrain_lod_errors(t, g, INT_MAX));
    low_detail_build(g, t);
    ground_textures_create(g, t);
    ASSERT_TRUE(g.textures_made);
  }

  void frame(float x, float z) {
    const float position[3] = {x, 20, z}, down[3] = {0, -1, 0};
    ground_set_camera(ground_drawing(), position, down);
    ground_textures_update(ground_drawing(), terrain_record(), GL_TEST_WIDTH, GL_TEST_HEIGHT);
  }

  // The colour a K x K ground texture shows at the centre of area cell
  // (i, j) of the n x n cells it covers.
  static Rgb texel(TextureId id, int i, int j, int n) {
    int w, h;
    std::vector<uint8_t> px = texture_pixels(id, 0, &w, &h);
    int x = (2 * i + 1) * w / (2 * n), y = (2 * j + 1) * h / (2 * n);
    const uint8_t* p = &px[((size_t)y * w + x) * 3];
    return {p[0], p[1], p[2]};
  }

  static int ready_count(int level) {
    int n = 0;
    for (auto& row : ground_drawing().level_ready[level])
      for (int r : row) n += r;
    return n;
  }

  std::unique_ptr<ScratchTree> tree;
};

void expect_rgb(Rgb got, Rgb want, const char* what) {
  EXPECT_NEAR(got.r, want.r, 3) << what;
  EXPECT_NEAR(got.g, want.g, 3) << what;
  EXPECT_NEAR(got.b, want.b, 3) << what;
}

// ---------------------------------------------------------------- painting

TEST_F(GroundGl, TexturesShowTilesDecalsAndShadingWithFrameBuffersAndOnTheCopyPath) {
  for (bool fbo : {true, false}) {
    SCOPED_TRACE(fbo ? "frame buffer objects" : "copy path");
    messages_clear();
    build(true, fbo);
    GroundDrawing& g = ground_drawing();
    EXPECT_EQ(g.framebuffer != 0, fbo);
    EXPECT_EQ(g.ground_texture_size, 128);
    EXPECT_EQ(message_line(0), std::string(fbo ? "Using frame buffer objects" : ""));
    frame(10, 10);
    EXPECT_EQ(g.blocks_painted, 1);
    TextureId block = g.block_textures[0];
    for (auto [cx, cz] : {std::pair{5, 5}, {13, 5}, {5, 60}, {45, 5}, {40, 9}, {60, 60}}) {
      std::string where = std::to_string(cx) + "," + std::to_string(cz);
      expect_rgb(texel(block, cx, cz, 64), expected(cx, cz), where.c_str());
    }
    // The decal at (20, 41) ft, 4 ft across: cell (10, 20), drawn over the tile.
    expect_rgb(texel(block, 10, 20, 64), Rgb{0, 255, 0}, "decal");
    expect_rgb(texel(block, 12, 20, 64), expected(12, 20), "beside the decal");
    // Every level texture in turn, coarsest first, one a frame.
    int frames = 0;
    while (ready_count(0) < 16 && frames < 200) frame(10, 10), frames++;
    // Levels 4 down to 0 (a 64-cell field has no level 5 window), the first
    // painted with the blocks.
    EXPECT_EQ(frames, 16 * 5 - 1);
    for (int level : {0, 2, 4}) {
      int ox = ground_window_origin(g.camera_cell_x, level, 6), oz = ground_window_origin(g.camera_cell_z, level, 6);
      int n = 1 << level;
      for (int r = 0; r < 4; r += 3)
        for (int c = 0; c < 4; c += 3) {
          int cx = ((ox + c) << level) + n / 2, cz = ((oz + r) << level) + n / 2;
          std::string where = "level " + std::to_string(level) + " cell " + std::to_string(cx) + "," + std::to_string(cz);
          expect_rgb(texel(g.level_textures[level][r][c], n / 2, n / 2, n), expected(cx, cz), where.c_str());
        }
    }
    frame(10, 10);
    EXPECT_EQ(g.ground_texture_quads, 0);  // nothing left to paint
    render_remove_hooks();
    track_reset();
    render_install_hooks();
    gl_reset();
    gl_setup(gl_test_proc);
  }
}

TEST_F(GroundGl, WithoutDecalsThePassIsSkipped) {
  build(false);
  GroundDrawing& g = ground_drawing();
  frame(10, 10);
  frame(10, 10);  // the first level-4 texture: 16 x 16 cells
  EXPECT_EQ(g.ground_texture_quads, 256);
  EXPECT_EQ(g.decal_lists[0].capacity(), 0u);  // never asked
  expect_rgb(texel(g.block_textures[0], 10, 20, 64), expected(10, 20), "no decal");
}

TEST_F(GroundGl, DugGroundShowsInTheTexturesWithinAFewFrames) {
  build(false);
  GroundDrawing& g = ground_drawing();
  Terrain& t = terrain_record();
  frame(10, 10);
  expect_rgb(texel(g.block_textures[0], 5, 5, 64), expected(5, 5), "before");
  // A roost digging one spot: each bump darkens it a little.
  for (int i = 0; i < 150; i++) terrain_bump(t, 10.5f, 10.5f, -0.01f, i);
  EXPECT_EQ((int)t.pending_changes.size(), 150);
  int generation = t.lod_generation;
  frame(10, 10);
  expect_rgb(texel(g.block_textures[0], 5, 5, 64), expected(5, 5), "not yet refreshed");
  int frames = 0;
  while (texel(g.block_textures[0], 5, 5, 64).r > 200 && frames < 5) {
    EXPECT_EQ(terrain_apply_changes(t, 1000), frames == 0 ? 150 : 0);
    terrain_refresh();
    frame(10, 10);
    frames++;
  }
  EXPECT_LE(frames, 2);
  EXPECT_LT(texel(g.block_textures[0], 5, 5, 64).r, 200);
  expect_rgb(texel(g.block_textures[0], 20, 20, 64), expected(20, 20), "away from the dug spot");
  EXPECT_EQ(t.lod_generation, generation + 1);  // once for the whole batch
  EXPECT_TRUE(t.pending_changes.empty());
}

TEST_F(GroundGl, AFailingFrameBufferPostsOnceAndTheGroundGoesOnByCopying) {
  build(false);
  GroundDrawing& g = ground_drawing();
  // A block texture without a picture cannot be drawn into.
  texture_delete(g.block_textures[0]);
  GLuint bare = 0;
  glGenTextures(1, &bare);
  g.block_textures[0] = bare;
  messages_clear();
  frame(10, 10);
  EXPECT_EQ(std::string(message_line(0)).rfind("Framebuffer error ", 0), 0u) << message_line(0);
  EXPECT_EQ(g.framebuffer, 0u);
  EXPECT_TRUE(g.copy_path);
  for (int i = 0; i < 5; i++) frame(10, 10);
  EXPECT_STREQ(message_line(1), "");  // once
  expect_rgb(texel(g.block_textures[0], 5, 5, 64), expected(5, 5), "painted by copying");
  // And the ground draws.
  Eye e = eye_at(32, 40, 32, 0, -90);
  ground_set_camera(g, e.position, e.forward);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  set_view(e, GL_TEST_WIDTH, GL_TEST_HEIGHT);
  terrain_draw(g, terrain_record());
  std::vector<uint8_t> picture = read_frame();
  const uint8_t* centre = pixel(picture, GL_TEST_WIDTH / 2, GL_TEST_HEIGHT / 2);
  EXPECT_GT(centre[0] + centre[2], 100);
}

// ---------------------------------------------------------------- windows and slots

TEST_F(GroundGl, SlotsKeepTheirPicturesWhenTheEyeCrossesATextureBoundary) {
  build(false);
  GroundDrawing& g = ground_drawing();
  // Sample 62 to 64 moves the level-0 window one texture east and no other.
  for (int i = 0; i < 100; i++) frame(62.5f, 62.5f);
  ASSERT_EQ(ready_count(0), 16);
  TextureId before[4][4];
  memcpy(before, g.level_textures[0], sizeof before);
  int old_origins[6];
  for (int lv = 0; lv < 5; lv++) old_origins[lv] = ground_window_origin(g.camera_cell_x, lv, 6);
  frame(64.5f, 62.5f);
  for (int lv = 1; lv < 5; lv++) EXPECT_EQ(ground_window_origin(g.camera_cell_x, lv, 6), old_origins[lv]) << lv;
  int ox = ground_window_origin(g.camera_cell_x, 0, 6), oz = ground_window_origin(g.camera_cell_z, 0, 6);
  ASSERT_EQ(ox, old_origins[0] + 1);
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 3; c++) {
      EXPECT_EQ(g.level_textures[0][r][c], before[r][c + 1]);
      EXPECT_EQ(g.level_ready[0][r][c], 1);
      expect_rgb(texel(g.level_textures[0][r][c], 0, 0, 1), expected(ox + c, oz + r), "kept");
    }
  // The column that entered is painted, one slot a frame.
  EXPECT_EQ(ready_count(0), 13);
  for (int i = 0; i < 3; i++) frame(64.5f, 62.5f);
  EXPECT_EQ(ready_count(0), 16);
  for (int r = 0; r < 4; r++) expect_rgb(texel(g.level_textures[0][r][3], 0, 0, 1), expected(ox + 3, oz + r), "new");
}

TEST_F(GroundGl, WindowsClampToTheFieldsEdges) {
  build(false);
  GroundDrawing& g = ground_drawing();
  struct Case {
    float x, z;
    int level, ox, oz;
  } cases[] = {
      {-500, -500, 0, 0, 0},   {-500, -500, 4, 0, 0},   {1e6f, 1e6f, 0, 60, 60},
      {1e6f, 3, 2, 12, 0},     {128, 128, 3, 4, 4},     {0.5f, 127.5f, 1, 0, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.z) + " level " + std::to_string(c.level));
    frame(c.x, c.z);
    EXPECT_EQ(ground_window_origin(g.camera_cell_x, c.level, 6), c.ox);
    EXPECT_EQ(ground_window_origin(g.camera_cell_z, c.level, 6), c.oz);
  }
  // The painted slots stay inside the field: the far corner's level-0 slot
  // shows the last cell.
  for (int i = 0; i < 100; i++) frame(1e6f, 1e6f);
  expect_rgb(texel(g.level_textures[0][3][3], 0, 0, 1), expected(63, 63), "last cell");
}

TEST_F(GroundGl, NoLevelTexturesFromLevelSixOn) {
  game_settings().ground_texture_detail = 6;
  build(false);
  GroundDrawing& g = ground_drawing();
  EXPECT_EQ(g.min_level, 6);
  frame(10, 10);
  for (int i = 0; i < 20; i++) {
    frame(10, 10);
    EXPECT_EQ(g.textures_painted, 0);
  }
  for (int lv = 0; lv < 6; lv++) EXPECT_EQ(ready_count(lv), 0);
  // Every fan then uses the block.
  int fans = 0, blocks = 0;
  auto count = [](void* ctx, const GroundFan& f) {
    int* n = static_cast<int*>(ctx);
    n[0]++;
    n[1] += f.texture_level == 6;
  };
  int counts[2] = {0, 0};
  ground_observe_fans(count, counts);
  Eye e = eye_at(10, 30, 10, 45, -30);
  ground_set_camera(g, e.position, e.forward);
  set_view(e, GL_TEST_WIDTH, GL_TEST_HEIGHT);
  terrain_draw(g, terrain_record());
  fans = counts[0], blocks = counts[1];
  EXPECT_GT(fans, 0);
  EXPECT_EQ(blocks, fans);
}

TEST_F(GroundGl, AllSlotsAreRepaintedAfterTheCameraCellIsReset) {
  build(false);
  GroundDrawing& g = ground_drawing();
  EXPECT_EQ(g.camera_cell_x, -1000000);
  for (int lv = 0; lv < 6; lv++) EXPECT_EQ(ready_count(lv), 0);
  frame(30, 30);
  EXPECT_EQ(ready_count(4), 1);  // the first slot of the coarsest window
  for (int i = 0; i < 100; i++) frame(30, 30);
  for (int lv = 0; lv < 5; lv++) EXPECT_EQ(ready_count(lv), 16) << lv;
  terrain_refresh_all();
  frame(30, 30);
  int ready = 0;
  for (int lv = 0; lv < 6; lv++) ready += ready_count(lv);
  EXPECT_EQ(ready, 1);
}

TEST_F(GroundGl, StampCounterWrapsToOne) {
  build(false);
  GroundDrawing& g = ground_drawing();
  Eye e = eye_at(32, 40, 32, 0, -60);
  ground_set_camera(g, e.position, e.forward);
  set_view(e, GL_TEST_WIDTH, GL_TEST_HEIGHT);
  g.stamp_counter = INT_MAX - 1;
  terrain_draw(g, terrain_record());
  EXPECT_EQ(g.stamp_counter, INT_MAX);
  terrain_draw(g, terrain_record());
  EXPECT_EQ(g.stamp_counter, 1);
  // A decal entered now stamps the slots under it with the new count, and
  // the oldest stamp is painted first.
  for (int i = 0; i < 100; i++) frame(20, 40);
  Terrain& t = terrain_record();
  t.has_decals = true;
  Decal d = decal_make(20, 41, 0, 4, 1);
  d.texture = texture_ref("@mark.q7");
  t.decals.push(d);
  g.stamp_counter = 7;
  decal_bins_rebuild(t);
  int stamped = 0;
  for (int lv = 0; lv < 5; lv++)
    for (auto& row : g.level_stamp[lv])
      for (int s : row) {
        EXPECT_TRUE(s == 0 || s == 7);
        stamped += s == 7;
      }
  EXPECT_GE(stamped, 5);  // at least one slot of each level
  for (int i = 0; i < stamped; i++) frame(20, 40);
  for (int lv = 0; lv < 5; lv++)
    for (auto& row : g.level_stamp[lv])
      for (int s : row) EXPECT_EQ(s, 0);
  int ox = ground_window_origin(g.camera_cell_x, 0, 6), oz = ground_window_origin(g.camera_cell_z, 0, 6);
  EXPECT_TRUE(ox <= 10 && 10 < ox + 4 && oz <= 20 && 20 < oz + 4);
  expect_rgb(texel(g.level_textures[0][20 - oz][10 - ox], 0, 0, 1), Rgb{0, 255, 0}, "decal painted");
}

}  // namespace

// texture_gl_test.cpp -- the texture cache on a real GL context: what the
// driver holds after a load (sizes, levels, wrap modes, texels), the cache's
// names and generations, its memory count, animations, and a track reload
// that keeps what the next track shares.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "assets/image.h"
#include "race/race_step.h"
#include "track/track.h"
#include "render_gl/gl_fixture.h"
#include "track/track_test_util.h"

namespace {

// A P6 picture of w x h pixels, every pixel rgb.
std::string ppm(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::string data;
  for (int i = 0; i < w * h; i++) data += {(char)r, (char)g, (char)b};
  return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + data;
}

// A Q7 frame of w x h pixels, all (v, v, v, 255).
std::string q7(int w, int h, int v) {
  std::string data((size_t)(w * h * 4), '\0');
  data[0] = data[1] = data[2] = (char)v;
  data[3] = (char)255;
  return "Q7 " + std::to_string(w) + " " + std::to_string(h) + "\n" + data;
}

int level_width(TextureId id, int level) {
  glBindTexture(GL_TEXTURE_2D, id);
  GLint w = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
  glBindTexture(GL_TEXTURE_2D, 0);
  return w;
}

int level_height(TextureId id, int level) {
  glBindTexture(GL_TEXTURE_2D, id);
  GLint h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
  glBindTexture(GL_TEXTURE_2D, 0);
  return h;
}

GLint parameter(TextureId id, GLenum which) {
  glBindTexture(GL_TEXTURE_2D, id);
  GLint v = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, which, &v);
  glBindTexture(GL_TEXTURE_2D, 0);
  return v;
}

class TextureGl : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    tree = std::make_unique<ScratchTree>(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    tree.reset();
    GlTest::TearDown();
  }
  std::unique_ptr<ScratchTree> tree;
};

// ---------------------------------------------------------------- names and sizes

TEST_F(TextureGl, OneEntryPerNameAndCaseMismatchWarns) {
  tree->write("rock.ppm", ppm(8, 8, 200, 100, 50));
  TextureId a = texture_load("@rock.ppm");
  ASSERT_NE(a, 0u);
  unsigned long memory = texture_memory();
  // 8x8, 4x4, 2x2 and 1x1 levels of RGB.
  EXPECT_EQ(memory, (unsigned long)(64 + 16 + 4 + 1) * 3);
  EXPECT_EQ(texture_load("@rock.ppm"), a);
  EXPECT_EQ(texture_memory(), memory);
  EXPECT_STREQ(message_line(0), "");
  EXPECT_EQ(texture_load("@ROCK.ppm"), a);
  EXPECT_STREQ(message_line(0), "Warning: case mismatch on '@ROCK.ppm'");
  EXPECT_STREQ(texture_name(a), "@rock.ppm");
  EXPECT_EQ(texture_name(a + 1000), nullptr);
  EXPECT_TRUE(glIsTexture(a));
}

TEST_F(TextureGl, SizesAsUploaded) {
  tree->write("big.ppm", ppm(1024, 1024, 10, 20, 30));
  tree->write("odd.ppm", ppm(300, 200, 10, 20, 30));
  tree->write("wide.ppm", ppm(256, 64, 10, 20, 30));
  game_settings().texture_detail = 3;
  struct Case {
    const char* name;
    int width, height;
  } cases[] = {
      {"@big.ppm", 128, 128},    // three levels dropped
      {"!@big.ppm", 1024, 1024}, // full detail: an entry of its own
      {"@odd.ppm", 256, 128},    // 512 x 256 once resampled, then one level dropped
      {"!@odd.ppm", 512, 256},
      {"@wide.ppm", 256, 64},    // never reduced below 128 in its smaller side
  };
  std::vector<TextureId> ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextureId id = texture_load(c.name);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(level_width(id, 0), c.width);
    EXPECT_EQ(level_height(id, 0), c.height);
    ids.push_back(id);
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_STREQ(texture_name(ids[1]), "!@big.ppm");
  EXPECT_STREQ(message_line(0), "Warning: Non power of 2 texture '!@odd.ppm'");
  EXPECT_STREQ(message_line(1), "Warning: Non power of 2 texture '@odd.ppm'");
  // Every level down to 1 x 1 is there, halving each side to no less than 1.
  game_settings().texture_detail = 0;
  tree->write("strip.ppm", ppm(4, 2, 1, 2, 3));
  TextureId strip = texture_load("@strip.ppm");
  EXPECT_EQ(level_width(strip, 1), 2);
  EXPECT_EQ(level_height(strip, 1), 1);
  EXPECT_EQ(level_width(strip, 2), 1);
  EXPECT_EQ(level_height(strip, 2), 1);
}

TEST_F(TextureGl, RepeatFlagsFromTheName) {
  struct Case {
    const char* file;
    GLint s, t;
  } cases[] = {
      {"a-hrepeat.ppm", GL_REPEAT, GL_CLAMP_TO_EDGE},
      {"b-vrepeat.ppm", GL_CLAMP_TO_EDGE, GL_REPEAT},
      {"c-repeat.ppm", GL_REPEAT, GL_REPEAT},
      {"d-repeatx.ppm", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},  // the word must end at the dot
      {"plain.ppm", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    tree->write(c.file, ppm(4, 4, 1, 2, 3));
    TextureId id = texture_load((std::string("@") + c.file).c_str());
    ASSERT_NE(id, 0u);
    EXPECT_EQ(parameter(id, GL_TEXTURE_WRAP_S), c.s);
    EXPECT_EQ(parameter(id, GL_TEXTURE_WRAP_T), c.t);
    // The driver has clamp-to-edge, so the smoother filter.
    EXPECT_EQ(parameter(id, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(parameter(id, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  }
}

TEST_F(TextureGl, BorderColourIsTheCommonestEdgeColour) {
  // An 8x8 picture with a green rim but for two red pixels, blue inside.
  std::vector<uint8_t> image((size_t)mip_chain_bytes(8, 8, 3));
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      uint8_t* p = &image[((size_t)y * 8 + x) * 3];
      bool rim = x == 0 || y == 0 || x == 7 || y == 7;
      p[0] = 0, p[1] = rim ? 250 : 0, p[2] = rim ? 0 : 255;
    }
  image[0] = 255, image[1] = 0;
  image[3] = 255, image[4] = 0;
  mip_chain_build(image.data(), 8, 8, 3, false);
  TextureId rgb = texture_create(image.data(), 8, 8, 3, false, false);
  float border[4];
  glBindTexture(GL_TEXTURE_2D, rgb);
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  EXPECT_NEAR(border[0], 0, 1e-3);
  EXPECT_NEAR(border[1], 1, 1e-3);  // 250 falls in the top of eight levels
  EXPECT_NEAR(border[2], 0, 1e-3);
  std::vector<uint8_t> rgba((size_t)mip_chain_bytes(4, 4, 4), 255);
  TextureId with_alpha = texture_create(rgba.data(), 4, 4, 4, false, false);
  glBindTexture(GL_TEXTURE_2D, with_alpha);
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  EXPECT_EQ(border[3], 0);
  EXPECT_EQ(border[0], 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  texture_delete(rgb);
  texture_delete(with_alpha);
}

// Only what has no alpha channel may be drawn without blending; a deleted
// id (which GL hands out again) is forgotten.
TEST_F(TextureGl, OpaqueOnlyWithoutAnAlphaChannel) {
  std::vector<uint8_t> rgb((size_t)mip_chain_bytes(4, 4, 3), 200), rgba((size_t)mip_chain_bytes(4, 4, 4), 255);
  TextureId solid = texture_create(rgb.data(), 4, 4, 3, false, false);
  TextureId clear = texture_create(rgba.data(), 4, 4, 4, false, false);
  ASSERT_NE(solid, 0u);
  EXPECT_TRUE(texture_opaque(solid));
  EXPECT_FALSE(texture_opaque(clear));
  EXPECT_FALSE(texture_opaque(0));
  texture_delete(solid);
  EXPECT_FALSE(texture_opaque(solid));
  TextureId again = texture_create(rgba.data(), 4, 4, 4, false, false);
  EXPECT_FALSE(texture_opaque(again));
  texture_delete(again);
  texture_delete(clear);
}

// ---------------------------------------------------------------- the readers behind the cache

TEST_F(TextureGl, PredictedImagesDecodeToTheirTexels) {
  std::string zeros(4 * 4 * 3, '\0');
  tree->write("black.q6", "Q6 4 4\n" + zeros);
  std::string one = zeros;
  one[0] = 10;  // the first red difference, carried right and down by the prediction
  tree->write("red.q6", "Q6 4 4\n" + one);
  int w, h;
  std::vector<uint8_t> black = texture_pixels(texture_load("@black.q6"), 0, &w, &h);
  ASSERT_EQ(w * h, 16);
  for (uint8_t v : black) EXPECT_EQ(v, 0);
  std::vector<uint8_t> red = texture_pixels(texture_load("@red.q6"), 0, &w, &h);
  for (size_t i = 0; i < red.size(); i += 3) {
    EXPECT_EQ(red[i], 10) << i;
    EXPECT_EQ(red[i + 1], 0) << i;
    EXPECT_EQ(red[i + 2], 0) << i;
  }
}

TEST_F(TextureGl, UnreadableFilesGiveNoTexture) {
  tree->write("junk.png", "this is no picture at all");
  tree->write("bad.seq", "ANIM1 2 2 1 1 0 1\n" + q7(2, 2, 1) + q7(2, 4, 1));
  EXPECT_EQ(texture_load("@junk.png"), 0u);
  EXPECT_EQ(texture_load("@bad.seq"), 0u);
  EXPECT_STREQ(message_line(0), "Width/height mismatch reading .seq");
  // A missing file says so only when debugging.
  messages_clear();
  EXPECT_EQ(texture_load("@missing.png"), 0u);
  EXPECT_STREQ(message_line(0), "");
  game_settings().debug_level = 1;
  EXPECT_EQ(texture_load("!@missing.png"), 0u);
  EXPECT_STREQ(message_line(0), "Can't open texture \"@missing.png\"");
  EXPECT_EQ(texture_memory(), 0u);
}

// ---------------------------------------------------------------- animations

TEST_F(TextureGl, AnimationShowsItsSequenceAndHoldsTheLastEntry) {
  // Frames 0, 1, 2 grey 10, 20, 30; the sequence shows 2, 0, 1 without looping.
  tree->write("flag.seq", "ANIM1 3 3 4 0\n2 0 1\n" + q7(2, 2, 10) + q7(2, 2, 20) + q7(2, 2, 30));
  TextureId id = texture_load("@flag.seq");
  ASSERT_NE(id, 0u);
  auto shown = [&] {
    int w, h;
    return (int)texture_pixels(id, 0, &w, &h)[0];
  };
  EXPECT_EQ(shown(), 30);  // the first entry's frame
  texture_animation_start(id, 100);
  struct Step {
    int tick, frame, grey;
  } steps[] = {{100, 2, 30}, {103, 2, 30}, {104, 0, 10}, {107, 0, 10}, {108, 1, 20}, {5000, 1, 20}, {50, 2, 30}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.tick);
    textures_animate(s.tick);
    EXPECT_EQ(texture_animation_frame(id), s.frame);
    EXPECT_EQ(shown(), s.grey);
  }
  // Paused, it keeps its frame whatever the tick; started again it counts
  // from the new start.
  texture_animation_pause(id);
  textures_animate(104);
  EXPECT_EQ(texture_animation_frame(id), 2);
  texture_animation_start(id, 200);
  textures_animate(205);
  EXPECT_EQ(shown(), 10);
  // Other ids are ignored.
  texture_animation_start(id + 77, 0);
  texture_animation_pause(id + 77);
  EXPECT_EQ(texture_animation_frame(id + 77), -1);
}

// ---------------------------------------------------------------- generations

TEST_F(TextureGl, ATrackReloadKeepsWhatTheNextTrackSharesAndDeletesTheRest) {
  render_install_hooks();
  // Two tracks: the fixture and a copy that keeps its grass and drops its dirt.
  tree->write("grass.png", ppm(4, 4, 30, 160, 40));
  tree->write("dirt.png", ppm(4, 4, 120, 80, 40));
  tree->write("sand.png", ppm(4, 4, 220, 200, 140));
  fs::copy(tree->track_dir(), tree->data_dir() + "/other", fs::copy_options::recursive);
  tree->write("other/tileinfo", "texture @grass.png\naddtile\ntexture @sand.png\naddtile\n");
  tree->remove("other/decals");
  game_settings().debug_level = 1;

  auto load = [&](const char* name) {
    if (!track_current().track_name.empty()) track_unload();
    race_load_hooks().track_changing();
    track_current().track_name = name;
    bool ok = track_load();
    race_load_hooks().race_loaded();
    return ok;
  };
  ASSERT_TRUE(load("small"));
  const Terrain& t = terrain_record();
  TextureId grass = track_texture(t.tile_textures[0]), dirt = track_texture(t.tile_textures[1]);
  ASSERT_NE(grass, 0u);
  ASSERT_NE(dirt, 0u);
  EXPECT_EQ(texture_generation(), 1);
  unsigned long first_memory = texture_memory();
  EXPECT_GT(first_memory, 0u);

  // The shared file is never read again: it may even be gone.
  tree->remove("grass.png");
  messages_clear();
  ASSERT_TRUE(load("other"));
  EXPECT_EQ(track_texture(terrain_record().tile_textures[0]), grass);
  EXPECT_TRUE(glIsTexture(grass));
  EXPECT_FALSE(glIsTexture(dirt));
  EXPECT_EQ(texture_name(dirt), nullptr);
  EXPECT_TRUE(message_posted((std::string("deleting tid ") + std::to_string(dirt) + " (@dirt.png)").c_str()));
  // The new track's memory counts the shared texture again.
  EXPECT_EQ(texture_generation(), 2);
  EXPECT_GE(texture_memory(), 2 * (4 * 4 + 2 * 2 + 1) * 3u);
  EXPECT_TRUE(message_posted(" MB texture memory used"));
  track_unload();
  render_remove_hooks();
  track_reset();
}

TEST_F(TextureGl, TexturesBeforeTheFirstTrackArePermanent) {
  tree->write("font.ppm", ppm(4, 4, 255, 255, 255));
  tree->write("statue.ppm", ppm(4, 4, 1, 1, 1));
  TextureId font = texture_load("@font.ppm");
  textures_new_generation();
  TextureId statue = texture_load("@statue.ppm");
  textures_new_generation();
  textures_release_stale();
  EXPECT_TRUE(glIsTexture(font));
  EXPECT_FALSE(glIsTexture(statue));
  EXPECT_EQ(texture_load("@font.ppm"), font);
}

}  // namespace

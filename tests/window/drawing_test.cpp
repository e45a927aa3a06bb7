// drawing_test.cpp -- the game's drawing pass on a race of the generated
// data: the placeholder view's map and riders, and numbered screenshots
// read from the frame before it is presented.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "assets/image.h"
#include "common/settings.h"
#include "game_data_home.h"
#include "physics/physics.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/window.h"
#include "race/race.h"
#include "race/race_step.h"
#include "render/gl_setup.h"
#include "render/render.h"
#include "track/terrain.h"

namespace {

namespace fs = std::filesystem;

void* proc(const char* name) { return window_gl_proc_address(name); }

// One race on "rabbithill" and the game's window through the SDL back end,
// shared by the cases: loading it is the slow part.
class DrawingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home.open("window_drawing");
    make_home_folder();
    // Left by earlier runs: the numbering must step over the numbered one
    // and ignore the others.
    for (const char* name : {"screenshot7.png", "screenshot-3.png", "screenshots.txt"})
      std::ofstream(std::string(search_path(0)) + name) << "x";
    physics_init();
    race_install_physics_hooks();
    game_settings().track = "rabbithill";
    int lineup[RACE_SLOTS] = {};
    lineup[20] = 1;
    for (int slot : {18, 19, 21, 22, 23}) lineup[slot] = 2;
    loaded = load_race(lineup, false, false, 0, 1000, 0);
    sdl_backend_install();
    opened = window_open("kt drawing test", 640, 480, 24, GlBufferBits{});
    FrameSize size;
    if (opened && window_begin_frame(&size)) {
      gl_setup(proc);
      gl_initial_state(false);
      window_end_frame();
    }
  }
  static void TearDownTestSuite() {
    placeholder_view_release();
    window_close();
    window_backend_clear();
    gl_reset();
    free_race_world();
    models_clear();
    screenshots_reset();
    home.close();
  }
  void SetUp() override {
    ASSERT_TRUE(getenv("DISPLAY")) << "no X display: run the drawing tests under xvfb-run";
    ASSERT_TRUE(loaded) << home.log_text();
    ASSERT_TRUE(opened) << last_error();
  }

  // Draws the view into a frame and reads it back, top row first.
  static std::vector<uint8_t> draw(int view, FrameSize* size) {
    std::vector<uint8_t> rows, top_first;
    if (!window_begin_frame(size)) return top_first;
    placeholder_view_draw(size->width, size->height, view);
    gl_read_back(size->width, size->height, rows);
    window_end_frame();
    size_t row = (size_t)size->width * 3;
    for (int y = size->height - 1; y >= 0; y--) top_first.insert(top_first.end(), &rows[y * row], &rows[(y + 1) * row]);
    return top_first;
  }

  static GameDataHome home;
  static bool loaded, opened;
};

GameDataHome DrawingTest::home;
bool DrawingTest::loaded = false, DrawingTest::opened = false;

TEST_F(DrawingTest, TitleViewIsTheClearColourAlone) {
  FrameSize size;
  std::vector<uint8_t> px = draw(VIEW_TITLE, &size);
  ASSERT_EQ(px.size(), (size_t)640 * 480 * 3);
  int other = 0;
  for (size_t i = 0; i < px.size(); i += 3) other += px[i] != 50 || px[i + 1] != 153 || px[i + 2] != 204;
  EXPECT_EQ(other, 0);
}

TEST_F(DrawingTest, ViewedRiderSquareLiesWhereItsPositionMaps) {
  FrameSize size;
  std::vector<uint8_t> px = draw(VIEW_RIDER, &size);
  ASSERT_EQ(size.width, 640);
  int slot = race_viewed_slot();
  const Rider* r = race_state().riders[slot];
  ASSERT_NE(r, nullptr);
  // The map is the largest centred square, x across and z down.
  float extent = terrain_record().extent, side = 480;
  Vec3 p = rider_chassis_position(r);
  int cx = (int)std::floor((640 - side) / 2 + p.x / extent * side);
  int cy = (int)std::floor(p.z / extent * side);
  uint8_t colour[3];
  placeholder_slot_colour(slot, colour);
  auto is_colour = [&](int x, int y) {
    const uint8_t* q = &px[((size_t)y * 640 + x) * 3];
    return q[0] == colour[0] && q[1] == colour[1] && q[2] == colour[2];
  };
  int inside = 0;
  for (int dy = -4; dy <= 4; dy++)
    for (int dx = -4; dx <= 4; dx++) inside += is_colour(cx + dx, cy + dy);
  EXPECT_EQ(inside, 81) << "square at " << cx << "," << cy;
  // Nine pixels across, no more.
  for (int d : {-5, 5}) {
    EXPECT_FALSE(is_colour(cx + d, cy)) << d;
    EXPECT_FALSE(is_colour(cx, cy + d)) << d;
  }
}

TEST_F(DrawingTest, ScreenshotTakesTheNextNumberAndTheFrameTopRowFirst) {
  main_loop_reset(clock_seconds());
  main_loop().paused = true;  // the same picture can be drawn again below
  take_screenshot();
  main_loop_pass();
  std::string first = std::string(search_path(0)) + "screenshot008.png";
  ASSERT_TRUE(fs::exists(first)) << home.log_text();
  EXPECT_STREQ(message_line(0), "Saved \"screenshot008.png\"");
  EXPECT_NE(home.log_text().find("Saved \"screenshot008.png\"\n"), std::string::npos);

  FrameSize size;
  std::vector<uint8_t> frame = draw(main_loop().view, &size);
  Image* shot = png_read_texture(first.c_str());
  ASSERT_NE(shot, nullptr);
  ASSERT_EQ(shot->width, size.width);
  ASSERT_EQ(shot->height, size.height);
  ASSERT_EQ(shot->channels, 3);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), shot->pixels));
  image_free(shot);

  take_screenshot();
  main_loop_pass();
  EXPECT_TRUE(fs::exists(std::string(search_path(0)) + "screenshot009.png"));
}

}  // namespace

// hud_drawing_test.cpp -- the title screen and the riding HUD drawn by
// Mesa over a race of the generated data, at 1280 x 720 and 640 x 480,
// and looked at where each piece must stand. The pictures are kept in
// the build folder's "pictures" for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "assets/image.h"
#include "common/settings.h"
#include "game_data_home.h"
#include "physics/bike_spec.h"
#include "physics/physics.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/window.h"
#include "race/race.h"
#include "race/race_step.h"
#include "render/gl_setup.h"
#include "render/hud.h"
#include "render/render.h"
#include "render/scene.h"
#include "track/terrain.h"

#include <GL/gl.h>

namespace {

namespace fs = std::filesystem;

void* proc(const char* name) { return window_gl_proc_address(name); }

struct Size {
  int width, height;
};
constexpr Size SIZES[] = {{1280, 720}, {640, 480}};

// A frame read back, top row first.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[((size_t)y * width + x) * 3]; }
};

struct Centroid {
  double x = 0, y = 0;
  int count = 0;
};

// Pixels of the box [x0, x1) x [y0, y1) that pass the test.
template <class Test>
Centroid find(const Picture& p, int x0, int y0, int x1, int y1, Test test) {
  Centroid c;
  for (int y = std::max(y0, 0); y < std::min(y1, p.height); y++)
    for (int x = std::max(x0, 0); x < std::min(x1, p.width); x++)
      if (test(p.at(x, y))) c.x += x + 0.5, c.y += y + 0.5, c.count++;
  if (c.count) c.x /= c.count, c.y /= c.count;
  return c;
}

bool red(const uint8_t* p) { return p[0] > 150 && p[1] < 70 && p[2] < 70; }
bool lit(const uint8_t* p) { return p[0] + p[1] + p[2] > 30; }

class HudDrawingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home.open("hud_drawing");
    make_home_folder();
    physics_init();
    race_install_physics_hooks();
    game_settings().track = "rabbithill";
    sdl_backend_install();
    opened = window_open("kt hud drawing test", 1280, 720, 24, GlBufferBits{});
    FrameSize size;
    if (opened && window_begin_frame(&size)) {
      gl_setup(proc);
      gl_initial_state(false);
      render_install_hooks();
      fonts_load();
      hud_images_load();
      int lineup[RACE_SLOTS] = {};
      lineup[20] = 1;
      for (int slot : {18, 19, 21}) lineup[slot] = 2;
      loaded = load_race(lineup, false, false, 0, 1000, 0);
      window_end_frame();
    }
  }
  static void TearDownTestSuite() {
    FrameSize size;
    if (opened && window_begin_frame(&size)) {
      free_race_world();
      track_unload();
      models_clear();
      fonts_forget();
      textures_clear();
      window_end_frame();
    }
    render_remove_hooks();
    window_close();
    window_backend_clear();
    gl_reset();
    home.close();
  }
  void SetUp() override {
    ASSERT_TRUE(getenv("DISPLAY")) << "no X display: run the drawing tests under xvfb-run";
    ASSERT_TRUE(opened) << last_error();
    ASSERT_TRUE(loaded) << home.log_text();
  }

  // Draws into the lower left w x h of the window and reads it back.
  template <class F>
  static Picture draw(Size s, const char* keep, F drawing) {
    Picture p;
    FrameSize frame;
    if (!window_begin_frame(&frame)) return p;
    glViewport(0, 0, frame.width, frame.height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    projection_set(s.width, s.height);
    drawing(s.width, s.height);
    std::vector<uint8_t> rows;
    gl_read_back(s.width, s.height, rows);
    window_end_frame();
    p.width = s.width, p.height = s.height;
    size_t row = (size_t)s.width * 3;
    for (int y = s.height - 1; y >= 0; y--) p.rgb.insert(p.rgb.end(), &rows[y * row], &rows[(y + 1) * row]);
    fs::create_directories(KT_BUILD_DIR "/pictures");
    std::string name = std::string(KT_BUILD_DIR "/pictures/") + keep + "_" + std::to_string(s.width) + "x" +
                       std::to_string(s.height) + ".png";
    EXPECT_TRUE(png_write_rgb(name.c_str(), rows.data(), s.width, s.height));
    return p;
  }

  static GameDataHome home;
  static bool loaded, opened;
};

GameDataHome HudDrawingTest::home;
bool HudDrawingTest::loaded = false, HudDrawingTest::opened = false;

}  // namespace

TEST_F(HudDrawingTest, TitleScreenCentresItsPictureWithTheLabelLowerRight) {
  for (Size s : SIZES) {
    Picture p = draw(s, "title", [](int, int) { title_screen_draw("Loading track..."); });
    ASSERT_EQ(p.width, s.width);
    int w = s.width, h = s.height, side = h / 2;  // the picture's side is view_tan_y: a quarter of the height each way
    int x0 = (w - side) / 2, y0 = (h - side) / 2;
    // The picture fills its square and nothing beside it is lit but the texts.
    Centroid inside = find(p, x0 + 3, y0 + 3, x0 + side - 3, y0 + side - 3, lit);
    EXPECT_GT(inside.count, (side - 6) * (side - 6) * 97 / 100) << w;
    EXPECT_NEAR(inside.x, w / 2.0, 3) << w;
    EXPECT_NEAR(inside.y, h / 2.0, 3) << w;
    EXPECT_EQ(find(p, 0, h / 25 + 2, x0 - 3, h - h / 32 - 4, lit).count, 0) << w;
    EXPECT_EQ(find(p, x0 + side + 3, h / 25 + 2, w, h - h / 32 - 4, lit).count, 0) << w;
    // The build label: grey letters in the last 1/32 of the height, ending at the right edge.
    Centroid label = find(p, 0, h - h / 32 - 2, w, h, [](const uint8_t* q) { return q[0] > 120; });
    EXPECT_GT(label.count, 20) << w;
    EXPECT_GT(label.x, w * 0.7) << w;
    Centroid right_end = find(p, w - w / 40, h - h / 32 - 2, w, h, [](const uint8_t* q) { return q[0] > 120; });
    EXPECT_GT(right_end.count, 0) << w;
    // The status line, white on line 0 of 25 from the left.
    Centroid status = find(p, 0, 0, w, h / 25, [](const uint8_t* q) { return q[0] > 200 && q[1] > 200 && q[2] > 200; });
    EXPECT_GT(status.count, 20) << w;
    EXPECT_LT(status.x, w / 4.0) << w;
  }
}

TEST_F(HudDrawingTest, RidingHudPutsEachPieceInItsCorner) {
  int slot = race_viewed_slot();
  Rider* r = race_state().riders[slot];
  ASSERT_NE(r, nullptr);
  r->engine_speed = 8000 / 9.549296585513721f;  // rad/s: the needle straight up
  for (Size s : SIZES) {
    // Over black: no scene colour mistaken for a piece.
    Picture p = draw(s, "riding_hud", [slot](int, int) { riding_hud_draw(slot); });
    ASSERT_EQ(p.width, s.width);
    int w = s.width, h = s.height;
    // The tachometer's square in the lower right; its needle from the
    // centre straight up.
    double tach = 0.2334025 * h;  // pixels a side: 2 x 0.2334025 view_tan_y
    double cx = w - tach / 2, cy = h - tach / 2;
    Centroid needle = find(p, (int)(cx - tach / 4), (int)(cy - tach * 0.4), (int)(cx + tach / 4), (int)(cy - tach * 0.14), red);
    EXPECT_GT(needle.count, 10) << w;
    EXPECT_NEAR(needle.x, cx, 2) << w;
    // The dial fills the square about its centre.
    Centroid dial = find(p, (int)(w - tach), (int)(h - tach), w, h, lit);
    EXPECT_GT(dial.count, tach * tach * 0.7) << w;
    EXPECT_NEAR(dial.x, cx, tach * 0.05) << w;
    EXPECT_NEAR(dial.y, cy, tach * 0.05) << w;
    // The pit board in the lower left: its light slate, plain where no text is.
    double board = 0.6227179 * h / 2;  // pixels a side
    Centroid slate = find(p, (int)(board * 0.18), (int)(h - board * 0.77), (int)(board * 0.3), (int)(h - board * 0.3),
                          [](const uint8_t* q) { return q[0] > 200 && q[1] > 200 && q[2] > 190; });
    int area = (int)(board * 0.12) * (int)(board * 0.47);
    EXPECT_GT(slate.count, area * 8 / 10) << w;
    // The map's square in the upper right, the viewed rider's red arrow
    // where the rider is.
    double map = 0.4668050 * h / 2;
    float extent = terrain_record().extent;
    Vec3 at = rider_chassis_position(r);
    double ax = w - map + at.x / extent * map, ay = at.z / extent * map;
    Centroid arrow = find(p, (int)(w - map), 0, w, (int)map + 1, red);
    EXPECT_GT(arrow.count, 3) << w;
    EXPECT_NEAR(arrow.x, ax, 4) << w;
    EXPECT_NEAR(arrow.y, ay, 4) << w;
  }
}

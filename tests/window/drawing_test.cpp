// drawing_test.cpp -- the game's drawing pass on a race of the generated
// data: the scene from each camera at 640 x 360, written as PNGs for a
// person to look at, and numbered screenshots read from the frame before
// it is presented.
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
#include "render/scene.h"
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
    sdl_backend_install();
    opened = window_open("kt drawing test", 640, 360, 24, GlBufferBits{});
    FrameSize size;
    // The race loads with the window's GL context current, as the game's
    // does: the renderer's hooks make the track's and riders' textures.
    if (opened && window_begin_frame(&size)) {
      gl_setup(proc);
      gl_initial_state(false);
      render_install_hooks();
      int lineup[RACE_SLOTS] = {};
      lineup[20] = 1;
      for (int slot : {18, 19, 21, 22, 23}) lineup[slot] = 2;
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
      textures_clear();
      window_end_frame();
    }
    render_remove_hooks();
    window_close();
    window_backend_clear();
    gl_reset();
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
    return draw_with([view](int w, int h) { view_draw(w, h, view); }, size);
  }
  template <class F>
  static std::vector<uint8_t> draw_with(F drawing, FrameSize* size) {
    std::vector<uint8_t> rows, top_first;
    if (!window_begin_frame(size)) return top_first;
    drawing(size->width, size->height);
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
  ASSERT_EQ(px.size(), (size_t)640 * 360 * 3);
  int other = 0;
  for (size_t i = 0; i < px.size(); i += 3) other += px[i] != 50 || px[i + 1] != 153 || px[i + 2] != 204;
  EXPECT_EQ(other, 0);
}

// Writes a picture (top row first) where a person can look at it.
void keep_picture(const char* name, const std::vector<uint8_t>& top_first, const FrameSize& size) {
  fs::create_directories(KT_BUILD_DIR "/pictures");
  std::vector<uint8_t> bottom_first;
  size_t row = (size_t)size.width * 3;
  for (int y = size.height - 1; y >= 0; y--)
    bottom_first.insert(bottom_first.end(), &top_first[y * row], &top_first[(y + 1) * row]);
  EXPECT_TRUE(png_write_rgb((std::string(KT_BUILD_DIR "/pictures/") + name).c_str(), bottom_first.data(), size.width,
                            size.height));
}

TEST_F(DrawingTest, ChaseViewAtTheGateIsSkyAboveGroundWithTheRidersInTheMiddle) {
  int slot = race_viewed_slot();
  const Rider* player = race_state().riders[slot];
  ASSERT_NE(player, nullptr);
  CameraView camera = chase_camera(terrain_record(), player, true, ChaseCamera{}, startup_settings().chase_center,
                                   false);
  EXPECT_GE(camera.position.y, camera_ground_height(terrain_record(), camera.position.x, camera.position.z) + 5 - 1e-3);
  FrameSize size;
  auto scene = [&](int w, int h) { world_render(camera.position, camera.orientation, -1, w, h); };
  std::vector<uint8_t> with = draw_with(scene, &size);
  ASSERT_EQ(size.height, 360);
  keep_picture("chase_gate.png", with, size);
  // The same without riders.
  RaceState& rs = race_state();
  Rider* kept[RACE_SLOTS];
  std::copy(std::begin(rs.riders), std::end(rs.riders), kept);
  std::fill(std::begin(rs.riders), std::end(rs.riders), nullptr);
  std::vector<uint8_t> without = draw_with(scene, &size);
  std::copy(kept, kept + RACE_SLOTS, rs.riders);
  keep_picture("chase_gate_no_riders.png", without, size);

  // The top sixth is sky: bright, blue above red and green.
  int sky = 0, top = 0;
  for (int y = 0; y < 60; y++)
    for (int x = 0; x < 640; x++, top++) {
      const uint8_t* p = &with[((size_t)y * 640 + x) * 3];
      sky += p[2] > p[0] && p[2] >= p[1] && p[0] + p[1] + p[2] > 300;
    }
  EXPECT_GT(sky, top * 9 / 10);
  // The bottom third is ground: no sky colour there.
  int ground = 0, bottom = 0;
  for (int y = 240; y < 360; y++)
    for (int x = 0; x < 640; x++, bottom++) {
      const uint8_t* p = &with[((size_t)y * 640 + x) * 3];
      ground += !(p[2] > p[0] + 20 && p[2] > p[1]);
    }
  EXPECT_GT(ground, bottom * 9 / 10);
  // Most of what the riders change lies in the middle third.
  long thirds[3] = {};
  for (int y = 0; y < 360; y++)
    for (int x = 0; x < 640; x++)
      for (int k = 0; k < 3; k++) {
        size_t i = ((size_t)y * 640 + x) * 3 + k;
        thirds[y / 120] += std::abs((int)with[i] - (int)without[i]);
      }
  EXPECT_GT(thirds[1], 0) << "the riders changed nothing";
  EXPECT_GT(thirds[1], thirds[0] + thirds[2]);
}

// Pixels that differ between two pictures by more than a little, as a mask.
std::vector<bool> differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<bool> mask(a.size() / 3);
  for (size_t i = 0; i < mask.size(); i++) {
    int d = 0;
    for (int k = 0; k < 3; k++) d += std::abs((int)a[3 * i + k] - (int)b[3 * i + k]);
    mask[i] = d > 24;
  }
  return mask;
}

TEST_F(DrawingTest, OwnViewShowsTheBarsAndTheFrontOfTheBikeLowInTheMiddle) {
  // At the gate as loaded and again once the bike has settled on its
  // springs with the rider sitting: the torso sinks and moves forward then.
  int slot = race_viewed_slot();
  Rider* player = race_state().riders[slot];
  ASSERT_NE(player, nullptr);
  RiderDrawing* d = const_cast<RiderDrawing*>(rider_drawing(player));
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->fork_upper, nullptr);
  for (int settle : {0, 256}) {
    SCOPED_TRACE(settle);
    for (int i = 0; i < settle; i++) frame_step();
    Vec3 eye;
    Mat3 orientation;
    rider_view_camera(player, &eye, &orientation);
    FrameSize size;
    auto scene = [&](int w, int h) { world_render(eye, orientation, slot, w, h); };
    std::vector<uint8_t> with = draw_with(scene, &size);
    ASSERT_EQ(size.height, 360);
    keep_picture(settle ? "own_view_settled.png" : "own_view_gate.png", with, size);
    // The fork upper carries the bar, the front fender over the wheel and
    // the front plate.
    Mesh* front = d->fork_upper;
    d->fork_upper = nullptr;
    std::vector<uint8_t> no_front = draw_with(scene, &size);
    d->fork_upper = front;
    RaceState& rs = race_state();
    rs.riders[slot] = nullptr;
    std::vector<uint8_t> no_bike = draw_with(scene, &size);
    rs.riders[slot] = player;

    // What the bike and the rider's arms cover lies low and about the
    // middle, and nothing of it in the top third: the eye is not inside
    // the rider.
    auto spread = [](const std::vector<bool>& mask, const char* what) {
      long count = 0, top = 0, sum_x = 0, sum_y = 0;
      for (int y = 0; y < 360; y++)
        for (int x = 0; x < 640; x++)
          if (mask[(size_t)y * 640 + x]) count++, sum_x += x, sum_y += y, top += y < 120;
      SCOPED_TRACE(what);
      EXPECT_GT(count, 640 * 360 / 100) << "hardly seen";
      if (count == 0) return;
      // (a few pixels change between frames anyway as the ground repaints)
      EXPECT_LT(top, count / 100 + 8) << "in the top third";
      EXPECT_NEAR((double)sum_x / count, 320, 48) << "off the middle";
      EXPECT_GT((double)sum_y / count, 220) << "not low";
    };
    std::vector<bool> bike = differing(with, no_bike), bar = differing(with, no_front);
    spread(bike, "bike");
    spread(bar, "bar and front");
    // The bar crosses the middle of the lower half.
    long middle = 0;
    for (int y = 180; y < 360; y++)
      for (int x = 213; x < 427; x++) middle += bar[(size_t)y * 640 + x];
    EXPECT_GT(middle, 214 * 180 / 10);
  }
}

TEST_F(DrawingTest, LensFlaresShowOnlyOverABrightSunInView) {
  const Lighting& l = track_lighting();
  ASSERT_GT(l.flares.count, 0) << "rabbithill has a sun flare";
  const Flare& sun = l.flares[0];
  ASSERT_EQ(sun.kind, 1);
  Vec3 towards = vec3_normalize(sun.position);
  Vec3 eye = rider_chassis_position(race_state().riders[race_viewed_slot()]) + Vec3{0, 8, 0};
  PlayerSettings& ps = player_settings();
  GameSettings& gs = game_settings();
  // Pixels that change when the flares are switched on.
  auto flare_pixels = [&](Vec3 look) {
    Mat3 orientation = camera_look_at(eye, eye + look);
    FrameSize size;
    auto scene = [&](int w, int h) { world_render(eye, orientation, -1, w, h); };
    ps.lens_flare = 0;
    std::vector<uint8_t> off = draw_with(scene, &size);
    ps.lens_flare = 1;
    std::vector<uint8_t> on = draw_with(scene, &size);
    std::vector<bool> mask = differing(on, off);
    if (!gs.flat_shading && look.y > 0) keep_picture("sun_flare.png", on, size);
    return std::count(mask.begin(), mask.end(), true);
  };
  EXPECT_GT(flare_pixels(towards), 640 * 360 / 200) << "the sun in the middle of the view";
  // Looking away, and the sun behind a dark pixel (the flat-shaded view
  // has no sky, only the clear colour).
  EXPECT_EQ(flare_pixels(Vec3{-towards.x, 0, -towards.z}), 0);
  gs.flat_shading = true;
  EXPECT_EQ(flare_pixels(towards), 0);
  gs.flat_shading = false;
}

TEST_F(DrawingTest, StartFlaggerStandsUntilFiveSecondsThenShowsAndWalks) {
  const Track& t = track_current();
  ASSERT_TRUE(t.has_start_flagger);
  const StartFlagger& f = t.start_flagger;
  ASSERT_GE(f.billboard, 0);
  ASSERT_GT(f.walk_time, 0);
  Vec3 eye = rider_chassis_position(race_state().riders[race_viewed_slot()]) + Vec3{0, 8, 10};
  Mat3 orientation = camera_look_at(eye, eye + Vec3{0, 0, -1});
  auto shown_at = [&](double seconds, int texture, float walked) {
    SCOPED_TRACE(seconds);
    while (race_state().race_tick * SIM_STEP < seconds) frame_step();
    FrameSize size;
    draw_with([&](int w, int h) { world_render(eye, orientation, -1, w, h); }, &size);
    const Billboard& b = t.billboards[f.billboard];
    EXPECT_EQ(b.texture, f.textures[texture]);
    EXPECT_NEAR(b.x, f.from.x + walked * (f.to.x - f.from.x), 0.01f);
    EXPECT_NEAR(b.z, f.from.z + walked * (f.to.z - f.from.z), 0.01f);
  };
  ASSERT_LT(race_state().race_tick * SIM_STEP, 4.9);
  shown_at(4.9, 0, 0);   // before 5 s: the first picture, at from
  shown_at(5.2, 1, 0);
  shown_at(5.5, 2, 0);
  shown_at(6 + f.walk_time / 2, 3, 0.5f);  // walking, half way
}

TEST_F(DrawingTest, EveryViewDrawsTheScene) {
  struct Case {
    int view;
    const char* file;
  } cases[] = {{VIEW_RIDER, "own_view.png"}, {VIEW_CHASE, "chase_view.png"}, {VIEW_FREE, "free_view.png"}};
  main_loop().last_view = chase_camera(terrain_record(), race_state().riders[race_viewed_slot()], true,
                                       ChaseCamera{}, startup_settings().chase_center, false);
  Vec3 eye = main_loop().last_view.position;
  free_camera_aim(main_loop().free_camera, eye + Vec3{0, 20, 0}, rider_chassis_position(race_state().riders[race_viewed_slot()]));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    FrameSize size;
    std::vector<uint8_t> px = draw(c.view, &size);
    ASSERT_EQ(px.size(), (size_t)640 * 360 * 3);
    keep_picture(c.file, px, size);
    // Not the clear colour alone: sky and ground were drawn.
    int clear = 0;
    for (size_t i = 0; i < px.size(); i += 3) clear += px[i] == 50 && px[i + 1] == 153 && px[i + 2] == 204;
    EXPECT_LT(clear, 640 * 360 / 2);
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

  // The frame the screenshot was read from, turned top row first (drawing
  // it again would differ: the ground's textures are painted over frames).
  const FramePicture& picture = main_loop().picture;
  FrameSize size{picture.width, picture.height};
  ASSERT_GT(size.width, 0);
  std::vector<uint8_t> frame;
  size_t row = (size_t)size.width * 3;
  for (int y = size.height - 1; y >= 0; y--)
    frame.insert(frame.end(), &picture.rows_bottom_up[y * row], &picture.rows_bottom_up[(y + 1) * row]);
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

// menu_walk_test.cpp -- a new player's first race from the menus alone, in
// the game in-process with the real back end on the test's X server: from
// a fresh home folder, "Bike Setup" to choose "kx125", back, "New Race",
// "Arena Supercross" from "Choose Track", one lap, the player alone at the
// gate, "Start"; the player's rider is steered by the autopilot (the only
// thing not done through the menus); "Final Results" are drawn and
// "results.txt" written; then "esc", "Quit" and a key end the game. The
// walk is made with the keyboard, with a game controller and with the
// mouse, each alone.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/app.h"
#include "assets/image.h"
#include "autopilot.h"
#include "common/settings.h"
#include "demo/demo.h"
#include "game_data_home.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/window.h"
#include "race/race.h"
#include "render/hud.h"
#include "render/render.h"
#include "virtual_pad.h"

namespace {

namespace fs = std::filesystem;

// The player's autopilot, started on the first step of each race.
struct Steering {
  AutopilotPath path;
  Autopilot pilot;
  const Rider* rider = nullptr;
};
Steering* g_steering = nullptr;

void steer_with_autopilot(ControlChannels* channels) {
  Steering& s = *g_steering;
  const RaceState& rs = race_state();
  const Rider* r = rs.riders[race_viewed_slot()];
  if (r != s.rider) {
    s.rider = r;
    AutopilotTuning tuning;
    s.path = AutopilotPath{};
    autopilot_path_build(&s.path, tuning);
    autopilot_start(&s.pilot, &s.path, tuning);
  }
  *channels = autopilot_channels(&s.pilot, r);
}

// How the player moves through the menus; each press is given passes of
// the main loop through `step`.
class Hands {
 public:
  virtual ~Hands() = default;
  std::function<void()> step;
  virtual void up() = 0;
  virtual void down() = 0;
  virtual void left() = 0;
  virtual void right() = 0;
  virtual void enter() = 0;
  virtual void esc() = 0;
  // Hands that can point go straight to an item or to a slider's value.
  virtual bool point_at(int /*item*/) { return false; }
  virtual bool set_number(int /*item*/, double /*value*/) { return false; }
};

class MenuWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(getenv("DISPLAY")) << "no X display: run the drawing tests under xvfb-run";
    data.open("menu_walk");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    sdl_backend_install();
    headless_start(5000000);
    g_steering = &steering;
  }
  void TearDown() override {
    if (running) stop();
    if (pad_index() >= 0) SDL_JoystickDetachVirtual(pad_index());
    main_loop().steer = nullptr;
    hud_observe(nullptr, nullptr);
    g_steering = nullptr;
    window_backend_clear();
    headless_stop();
    demo_reset();
    render_remove_hooks();
    data.close();
  }

  // Start-up as the game does it with no arguments, in a 640 x 480 window.
  void start() {
    std::string args[] = {"kestrail"};
    char* argv[] = {args[0].data()};
    ASSERT_EQ(startup_before_window(1, argv, &command_line), -1);
    player_settings().video_mode = VIDEO_MODE_WINDOWED;
    game_settings().window_width = 640;
    game_settings().window_height = 480;
    ASSERT_TRUE(open_game_window(build_video_mode_list(window_list_display_modes()))) << last_error();
    ASSERT_TRUE(startup_with_window(command_line));
    running = true;
    main_loop().steer = steer_with_autopilot;
  }
  void stop() {
    shutdown_with_window();
    window_close();
    shut_down_settings();
    running = false;
  }

  // Passes of `per_pass` steps each until `ms` of simulation passed.
  void run(int ms, int per_pass) {
    main_loop().pacing.lock_fps = 128.0f / (float)per_pass;
    for (int t = 0; t < ms; t += 1000 * per_pass / 128) main_loop_pass();
  }
  void pass() { run(1, 2); }

  void plug_pad() {
    pad_instance = attach_virtual_pad("Kestrail Pad");
    ASSERT_GE(pad_instance, 0) << SDL_GetError();
  }
  int pad_index() { return virtual_pad_index(pad_instance); }

  // ------------------------------------------------------------ the walk

  const char* label(int item) { return menu_item(item).label; }
  std::string shown(int item) {
    MenuItemView v = menu_item(item);
    if (v.choice && v.choice->current && *v.choice->current >= 0 && *v.choice->current < v.choice->options.count)
      return v.choice->options.texts[*v.choice->current];
    return "";
  }
  // Moves the cursor to the item, as the player would, one press at a time.
  void go_to(Hands& h, int item) {
    if (h.point_at(item)) {
      ASSERT_EQ(menu_state().cursor, item) << menu_title() << ": the pointer missed \"" << label(item) << "\"";
      return;
    }
    for (int guard = 0; guard < 100 && menu_state().cursor != item; guard++)
      menu_state().cursor < item ? h.down() : h.up();
    ASSERT_EQ(menu_state().cursor, item) << menu_title();
  }
  int find(const char* wanted) {
    for (int i = 0; i < menu_item_count(); i++)
      if (strcmp(label(i), wanted) == 0) return i;
    ADD_FAILURE() << "no \"" << wanted << "\" on \"" << menu_title() << "\"";
    return 0;
  }
  void press_item(Hands& h, const char* wanted) {
    go_to(h, find(wanted));
    h.enter();
  }
  // Steps a choice with left until it shows the option.
  void choose(Hands& h, const char* item, const char* option) {
    go_to(h, find(item));
    for (int guard = 0; guard < 50 && shown(menu_state().cursor) != option; guard++) h.left();
    EXPECT_EQ(shown(menu_state().cursor), option) << item;
  }

  // The whole walk; the hands also press the key that leaves the quit screen.
  void walk(Hands& h) {
    start();
    ASSERT_EQ(menu_state().page, PAGE_MAIN);
    EXPECT_TRUE(menu_state().first_run);
    pass();

    press_item(h, "Bike Setup");
    ASSERT_EQ(menu_state().page, PAGE_BIKE_SETUP);
    choose(h, "Bike", "kx125");
    press_item(h, "Back to Main Menu");
    ASSERT_EQ(menu_state().page, PAGE_MAIN);

    press_item(h, "New Race");
    ASSERT_EQ(menu_state().page, PAGE_NEW_RACE);
    press_item(h, "Track");
    ASSERT_EQ(menu_state().page, PAGE_LIST);
    press_item(h, "Arena Supercross");
    ASSERT_EQ(menu_state().page, PAGE_NEW_RACE);
    int laps = find("Laps");
    go_to(h, laps);
    if (!h.set_number(laps, 1))
      for (int guard = 0; guard < 100 && player_settings().laps > 1; guard++) h.left();
    EXPECT_EQ(player_settings().laps, 1);
    // The player alone: the robots' gates emptied, the player's kept.
    for (int i = 0; i < menu_item_count(); i++) {
      MenuItemView v = menu_item(i);
      if (v.choice && strncmp(v.label, "Gate", 4) == 0 && shown(i) != "Empty" && shown(i) != "Human")
        choose(h, v.label, "Empty");
    }
    press_item(h, "Start");
    ASSERT_EQ(menu_state().page, PAGE_CLOSED);

    const RaceState& rs = race_state();
    EXPECT_EQ(track_current().track_name, "arena");
    EXPECT_EQ(rs.race_laps, 1);
    int player = race_viewed_slot();
    ASSERT_GE(player, 0);
    ASSERT_EQ(rs.slot_kind[player], SLOT_LOCAL);
    EXPECT_STREQ(rider_bike_key(rs.riders[player]), "kx125");
    EXPECT_FALSE(menu_state().first_run);

    // The lap, 64 steps a frame, until the results are final.
    for (int s = 0; s < 240 && !rs.results_final; s++) run(1000, 64);
    ASSERT_TRUE(rs.results_final) << "the autopilot never finished: " << data.log_text();
    std::string texts;
    hud_observe(
        [](void* context, const HudShape& shape) {
          if (shape.kind == HUD_TEXT) *(std::string*)context += std::string(shape.text) + "\n";
        },
        &texts);
    pass();
    hud_observe(nullptr, nullptr);
    EXPECT_NE(texts.find("Final Results\n"), std::string::npos) << texts;
    std::ifstream results(data.home / "Kestrail" / "results.txt");
    std::string first_line;
    EXPECT_TRUE(std::getline(results, first_line)) << "no results.txt";

    h.esc();
    ASSERT_EQ(menu_state().page, PAGE_MAIN);
    press_item(h, "Quit");
    ASSERT_EQ(menu_state().page, PAGE_QUIT);
    EXPECT_FALSE(main_loop().quit);
    h.enter();
    EXPECT_TRUE(main_loop().quit);
    stop();
    // What was chosen is there for the next start.
    std::ifstream config(data.home / "Kestrail" / "config");
    std::string text((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("kx125"), std::string::npos) << text;
  }

  GameDataHome data;
  CommandLine command_line;
  bool running = false;
  SDL_JoystickID pad_instance = -1;
  Steering steering;
};

// Keys as SDL reports them, a press and a release a pass each.
class Keyboard : public Hands {
 public:
  void up() override { tap(SDL_SCANCODE_UP); }
  void down() override { tap(SDL_SCANCODE_DOWN); }
  void left() override { tap(SDL_SCANCODE_LEFT); }
  void right() override { tap(SDL_SCANCODE_RIGHT); }
  void enter() override { tap(SDL_SCANCODE_RETURN); }
  void esc() override { tap(SDL_SCANCODE_ESCAPE); }

 private:
  void tap(SDL_Scancode sc) {
    for (bool down : {true, false}) {
      SDL_Event e{};
      e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.scancode = sc;
      e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
      SDL_PushEvent(&e);
      step();
    }
  }
};

// The virtual pad's buttons in the standard layout: d-pad, A, Start.
class Pad : public Hands {
 public:
  explicit Pad(SDL_JoystickID id) : id_(id) {}
  void up() override { tap(SDL_CONTROLLER_BUTTON_DPAD_UP); }
  void down() override { tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN); }
  void left() override { tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT); }
  void right() override { tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT); }
  void enter() override { tap(SDL_CONTROLLER_BUTTON_A); }
  void esc() override { tap(SDL_CONTROLLER_BUTTON_START); }

 private:
  void tap(SDL_GameControllerButton b) {
    SDL_Joystick* j = SDL_JoystickFromInstanceID(id_);
    ASSERT_NE(j, nullptr);
    for (Uint8 down : {1, 0}) {
      SDL_JoystickSetVirtualButton(j, b, down);
      step();
    }
  }
  SDL_JoystickID id_;
};

// The pointer moved over an item and the left button clicked; the right
// button is the mouse's "esc".
class Mouse : public Hands {
 public:
  void up() override { ADD_FAILURE() << "a mouse has no up"; }
  void down() override { ADD_FAILURE() << "a mouse has no down"; }
  void left() override { click(SDL_BUTTON_LEFT); }
  void right() override { click(SDL_BUTTON_LEFT); }
  void enter() override { click(SDL_BUTTON_LEFT); }
  void esc() override { click(SDL_BUTTON_RIGHT); }
  bool point_at(int item) override {
    const ItemRect* r = menu_item(item).rect;
    if (!r || r->width <= 0) return false;
    move(r->x + r->width / 2, r->y + r->height / 2);
    return true;
  }
  bool set_number(int item, double value) override {
    const NumberItem* n = menu_item(item).number;
    if (!n || n->bar_right <= n->bar_left) return false;
    double fraction = (value - n->min) / (n->max - n->min);
    move(n->bar_left + (int)std::lround(fraction * (n->bar_right - n->bar_left)), n->rect.y + n->rect.height / 2);
    click(SDL_BUTTON_LEFT);
    return true;
  }

 private:
  void move(int x, int y) {
    SDL_WarpMouseInWindow(SDL_GL_GetCurrentWindow(), x, y);
    step();
    step();
  }
  void click(int button) {
    for (bool down : {true, false}) {
      SDL_Event e{};
      e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
      e.button.button = (Uint8)button;
      SDL_PushEvent(&e);
      step();
    }
  }
};

TEST_F(MenuWalk, ANewPlayerRacesFromTheMenusWithTheKeyboard) {
  Keyboard keys;
  keys.step = [this] { pass(); };
  walk(keys);
}

TEST_F(MenuWalk, ANewPlayerRacesFromTheMenusWithAGameControllerAlone) {
  plug_pad();
  Pad pad(pad_instance);
  pad.step = [this] { pass(); };
  walk(pad);
}

TEST_F(MenuWalk, ANewPlayerRacesFromTheMenusWithTheMouseAlone) {
  Mouse mouse;
  mouse.step = [this] { pass(); };
  walk(mouse);
}

// ---------------------------------------------------------------- the main menu's picture

// Texts drawn in one pass.
std::string texts_of_a_pass(const std::function<void()>& pass) {
  std::string texts;
  hud_observe(
      [](void* context, const HudShape& shape) {
        if (shape.kind == HUD_TEXT) *(std::string*)context += std::string(shape.text) + "\n";
      },
      &texts);
  pass();
  hud_observe(nullptr, nullptr);
  return texts;
}

// The mean of r + g + b over a rectangle of a bottom-up RGB picture, the
// rectangle in top-down window pixels.
double brightness(const FramePicture& p, int x0, int y0, int x1, int y1) {
  double sum = 0;
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(p.height, y1); y++)
    for (int x = std::max(0, x0); x < std::min(p.width, x1); x++, n++) {
      const uint8_t* px = &p.rows_bottom_up[((size_t)(p.height - 1 - y) * p.width + x) * 3];
      sum += px[0] + px[1] + px[2];
    }
  return n ? sum / n : 0;
}

// Page 0 over the title screen at 640 x 480, against a committed picture.
// Refresh the picture, after a change meant to alter it, with
//   KT_REFRESH_REFERENCES=1 ctest --test-dir build/test -R '^window$'
// and look at it before committing it.
TEST_F(MenuWalk, TheMainMenuOverTheTitleScreenLooksAsItShould) {
  start();
  ASSERT_EQ(menu_state().page, PAGE_MAIN);
  ASSERT_EQ(main_loop().view, VIEW_TITLE);
  // Five seconds in, the disclaimer still shows.
  run(5000, 16);
  const char* disclaimer = "Although this software depicts real objects and places, it is not";
  main_loop().screenshot_pending = true;
  std::string texts = texts_of_a_pass([this] { run(1, 1); });
  EXPECT_NE(texts.find(disclaimer), std::string::npos) << texts;
  FramePicture menu = main_loop().picture;
  ASSERT_EQ(menu.width, 640);
  ASSERT_EQ(menu.height, 480);

  // Nine boxes top to bottom inside the window, apart; the selected one
  // light, the others dark.
  ASSERT_EQ(menu_item_count(), 9);
  double light[9];
  for (int i = 0; i < 9; i++) {
    const ItemRect& r = *menu_item(i).rect;
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.x + r.width, 640);
    EXPECT_LE(r.y + r.height, 480);
    if (i > 0) {
      EXPECT_GE(r.y, menu_item(i - 1).rect->y + menu_item(i - 1).rect->height) << i;
    }
    // The box's left end, clear of its centred label.
    light[i] = brightness(menu, r.x + 2, r.y + 2, r.x + r.width / 6, r.y + r.height - 2);
  }
  for (int i = 1; i < 9; i++) EXPECT_GT(light[0], light[i] + 150) << "box " << i;

  // Every page first lays grey (0.2) at half opacity over what lies
  // behind it: the title screen's black above the boxes and its picture
  // below them, against the title screen alone.
  const ItemRect& first = *menu_item(0).rect;
  const ItemRect& last = *menu_item(8).rect;
  menu_open(PAGE_CLOSED);
  main_loop().screenshot_pending = true;
  run(1, 1);
  FramePicture title = main_loop().picture;
  menu_open(PAGE_MAIN);
  struct Area {
    int x0, y0, x1, y1;
  } areas[] = {{0, 0, 640, first.y - 4}, {first.x + 4, last.y + last.height + 4, first.x + first.width - 4, 400}};
  for (const Area& a : areas) {
    double error = 0;
    int n = 0;
    for (int y = a.y0; y < a.y1; y++)
      for (int x = a.x0; x < a.x1; x++, n++)
        for (int c = 0; c < 3; c++) {
          size_t at = ((size_t)(479 - y) * 640 + x) * 3 + c;
          error += std::abs(menu.rows_bottom_up[at] - (0.5 * title.rows_bottom_up[at] + 0.5 * 0.2 * 255));
        }
    ASSERT_GT(n, 1000) << "area " << a.y0;
    EXPECT_LT(error / (3.0 * n), 2.0) << "area " << a.y0 << ": not darkened as a menu page should";
  }

  // Ten seconds in, the disclaimer has gone.
  run(5000, 16);
  texts = texts_of_a_pass([this] { run(1, 1); });
  EXPECT_EQ(texts.find(disclaimer), std::string::npos) << texts;

  // Against the committed picture: at most 0.5 % of the pixels more than
  // 8/255 off in any channel. The build labels in the lower right corner
  // carry the source's date, so they are left out.
  fs::path reference = fs::path(KT_SOURCE_DIR) / "tests/window/fixtures/main_menu_640x480.png";
  if (getenv("KT_REFRESH_REFERENCES")) {
    fs::create_directories(reference.parent_path());
    ASSERT_TRUE(png_write_rgb(reference.c_str(), menu.rows_bottom_up.data(), 640, 480));
  }
  Image* want = png_read_texture(reference.c_str());
  ASSERT_NE(want, nullptr) << reference;
  ASSERT_EQ(want->width, 640);
  ASSERT_EQ(want->height, 480);
  long off = 0;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) {
      if (x >= 440 && y >= 450) continue;
      const uint8_t* got = &menu.rows_bottom_up[((size_t)(479 - y) * 640 + x) * 3];
      const uint8_t* ref = &want->pixels[((size_t)y * 640 + x) * want->channels];
      bool differs = false;
      for (int c = 0; c < 3; c++) differs = differs || std::abs(got[c] - ref[c]) > 8;
      off += differs;
    }
  image_free(want);
  EXPECT_LE(off, 640 * 480 / 200) << off << " pixels differ from " << reference;
}

}  // namespace

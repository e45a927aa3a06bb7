// game_input_test.cpp -- the game in-process with the real back end on the
// test's X server: riding from the keyboard's default keys with SDL key
// events, and a virtual game pad bound by moving its trigger, unplugged,
// plugged back and found again after a restart; two identical pads and a
// pad with a hostile name plugged into the running game; the mouse.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "common/settings.h"
#include "demo/demo.h"
#include "game_data_home.h"
#include "menus/setting_items.h"
#include "physics/physics.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/window.h"
#include "race/race.h"
#include "race/race_step.h"
#include "render/render.h"
#include "virtual_pad.h"

namespace {

namespace fs = std::filesystem;

class GameInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(getenv("DISPLAY")) << "no X display: run the drawing tests under xvfb-run";
    data.open("game_input");
    // Xvfb has no window manager to give the window the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    sdl_backend_install();
    headless_start(5000000);
  }
  void TearDown() override {
    if (running) stop();
    if (pad_index() >= 0) SDL_JoystickDetachVirtual(pad_index());
    for (SDL_JoystickID id : others)
      for (int i = 0; i < SDL_NumJoysticks(); i++)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    window_backend_clear();
    headless_stop();
    demo_reset();
    render_remove_hooks();
    data.close();
  }

  // Start-up as the game does it, in a small window, then the player alone
  // at the gate of "rabbithill".
  void start() {
    std::string args[] = {"kestrail", "--track", "rabbithill"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data()};
    ASSERT_EQ(startup_before_window(3, argv, &command_line), -1);
    player_settings().video_mode = VIDEO_MODE_WINDOWED;
    game_settings().window_width = 320;
    game_settings().window_height = 240;
    for (int i = 0; i < GATE_COUNT; i++) player_settings().gate[i] = i == 19 ? 1 : 0;
    ASSERT_TRUE(open_game_window(build_video_mode_list(window_list_display_modes()))) << last_error();
    ASSERT_TRUE(startup_with_window(command_line));
    running = true;
    // Start-up shows the menu over a lone robot; the player's race starts
    // as "New Race" and "Start" start it.
    ASSERT_EQ(menu_state().page, PAGE_MAIN);
    menu_handle_key(menu_keys().enter);
    menu_handle_key(menu_keys().down);
    menu_handle_key(menu_keys().enter);
    ASSERT_EQ(menu_state().page, PAGE_CLOSED);
  }
  void stop() {
    shutdown_with_window();
    window_close();
    shut_down_settings();
    running = false;
  }

  // Runs passes of `per_pass` steps each until `ms` of simulation passed.
  void run(int ms, int per_pass = 16) {
    main_loop().pacing.lock_fps = 128.0f / (float)per_pass;
    for (int t = 0; t < ms; t += 1000 * per_pass / 128) main_loop_pass();
  }
  // One pass of exactly one step.
  void step() { run(1, 1); }

  static void key(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    SDL_PushEvent(&e);
  }

  Rider* player() { return race_state().riders[race_viewed_slot()]; }

  // The virtual pad: a game controller SDL maps itself.
  void plug_pad() {
    pad_instance = attach_virtual_pad("Kestrail Pad");
    ASSERT_GE(pad_instance, 0) << SDL_GetError();
  }
  int pad_index() { return virtual_pad_index(pad_instance); }
  // Another virtual joystick, detached at the end of the test.
  SDL_JoystickID plug_other(const char* name, SDL_JoystickType type) {
    SDL_JoystickID id = attach_virtual_pad(name, type);
    EXPECT_GE(id, 0) << SDL_GetError();
    others.push_back(id);
    return id;
  }
  // The right trigger as the pad reports it raw: -32768 released, 32767 full.
  void trigger(int raw) {
    SDL_Joystick* j = SDL_JoystickFromInstanceID(pad_instance);
    ASSERT_NE(j, nullptr);
    SDL_JoystickSetVirtualAxis(j, 5, (Sint16)raw);
  }

  GameDataHome data;
  CommandLine command_line;
  bool running = false;
  SDL_JoystickID pad_instance = -1;
  std::vector<SDL_JoystickID> others;
};

TEST_F(GameInput, RidingFromTheKeyboardsDefaultKeys) {
  start();
  Rider* r = player();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(race_state().slot_kind[race_viewed_slot()], SLOT_LOCAL);
  run(500);

  // "up" shifts: one step in which the automatic gearbox takes no decision.
  while (race_state().race_tick % 32 == 0) step();
  int gear = rider_gear(r);
  key(SDL_SCANCODE_UP, true);
  step();
  EXPECT_EQ(rider_gear(r), gear + 1);
  key(SDL_SCANCODE_UP, false);
  step();

  // "pause" stops the race clock, and starts it again.
  key(SDL_SCANCODE_PAUSE, true);
  key(SDL_SCANCODE_PAUSE, false);
  step();
  int held = race_state().race_tick;
  run(500);
  EXPECT_TRUE(main_loop().paused);
  EXPECT_EQ(race_state().race_tick, held);
  key(SDL_SCANCODE_PAUSE, true);
  key(SDL_SCANCODE_PAUSE, false);
  run(500);
  EXPECT_GT(race_state().race_tick, held);

  // "s": a screenshot of the next frame.
  key(SDL_SCANCODE_S, true);
  key(SDL_SCANCODE_S, false);
  run(250);
  EXPECT_TRUE(fs::exists(data.home / "Kestrail" / "screenshot001.png")) << data.log_text();

  // "x" held from the gate's drop for 4 s.
  int drop = race_state().start_tick;
  while (race_state().race_tick < drop) step();
  key(SDL_SCANCODE_X, true);
  run(4000);
  EXPECT_EQ(rider_throttle(r), 1.0f);
  EXPECT_GT(rider_speedometer_mph(r), 20.0f);
  EXPECT_EQ(race_state().race_tick - drop, 512);
  key(SDL_SCANCODE_X, false);
  step();
  EXPECT_EQ(rider_throttle(r), 0.0f);
}

TEST_F(GameInput, APadsTriggerBoundByMovingDrivesTheThrottle) {
  start();
  plug_pad();
  step();
  ASSERT_NE(find_device("Gamepad1"), nullptr) << data.log_text();

  // "Customize Controls": the throttle, by moving. The raw trigger rests at
  // its end, so only the game controller's trigger can take it.
  start_binding_capture(BIND_THROTTLE);
  EXPECT_NE(data.log_text().find("\tKestrailPad axis 5 Ignored (not centered)\n"), std::string::npos);
  trigger(32767);
  step();
  const BindingRecord& b = bindings()[BIND_THROTTLE];
  EXPECT_EQ(binding_capture_target(), -1);
  EXPECT_EQ(b.axis_name, "Gamepad1 axis 5");
  EXPECT_EQ(b.axis_min, 0.0625f);
  EXPECT_EQ(b.axis_max, 0.9375f);
  step();
  EXPECT_EQ(rider_throttle(player()), 1.0f);

  // Unplugged at full throttle: closed the very next step.
  SDL_JoystickDetachVirtual(pad_index());
  pad_instance = -1;
  step();
  EXPECT_EQ(main_loop().channels.value[CH_THROTTLE], 0.0f);
  EXPECT_EQ(rider_throttle(player()), 0.0f);

  // Plugged back: the same binding works.
  plug_pad();
  step();
  trigger(-32768);
  step();
  EXPECT_EQ(rider_throttle(player()), 0.0f);
  trigger(32767);
  step();
  EXPECT_EQ(rider_throttle(player()), 1.0f);

  // A restart finds the binding in the file and the pad under its name.
  stop();
  bindings_reset();
  start();
  EXPECT_EQ(b.axis_name, "Gamepad1 axis 5");
  ASSERT_NE(b.axis, nullptr);
  trigger(-32768);
  step();
  EXPECT_EQ(rider_throttle(player()), 0.0f);
  trigger(32767);
  step();
  EXPECT_EQ(rider_throttle(player()), 1.0f);
}

TEST_F(GameInput, IdenticalPadsAndAHostileNamePluggedIntoTheGame) {
  start();
  step();
  plug_other("Twin Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER);
  plug_other("Twin Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER);
  // "%s%n" and 300 more characters, dots, spaces and a line break among them.
  std::string hostile = "%s%n";
  for (int i = 0; i < 60; i++) hostile += i == 30 ? "\n" : "Pa.d x";
  std::string kept;
  for (char c : hostile)
    if (c != ' ' && c != '.' && c != '\n') kept += c;
  std::string cut = kept.substr(0, DEVICE_NAME_MAX);
  SDL_JoystickID odd = plug_other(hostile.c_str(), SDL_JOYSTICK_TYPE_UNKNOWN);
  step();

  // Two identical pads: the second takes "#2", and each has its gamepad view.
  InputDevice* first = find_device("TwinPad");
  InputDevice* second = find_device("TwinPad#2");
  ASSERT_TRUE(first && second) << data.log_text();
  EXPECT_NE(first->id, second->id);
  EXPECT_EQ(find_device("Joystick1"), first);
  EXPECT_EQ(find_device("Joystick2"), second);
  EXPECT_NE(find_device("Gamepad1"), nullptr);
  EXPECT_NE(find_device("Gamepad2"), nullptr);

  // The hostile name: listed by its cut name, logged with its "%" signs.
  ASSERT_NE(find_device(cut.c_str()), nullptr) << data.log_text();
  auto list = watch_axes();
  EXPECT_NE(std::find(list.begin(), list.end(), "TwinPad#2 axis 0"), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), cut + " axis 0"), list.end());
  std::string log = data.log_text();
  EXPECT_NE(log.find(cut + " (%s%nPa"), std::string::npos) << log;
  EXPECT_NE(log.find("Adding axis \"" + cut + " axis 0\"\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Pa.d x\nPa.d"), std::string::npos);

  // Bound by its cut name in the configuration file, found at the next start.
  stop();
  fs::path config = data.home / "Kestrail" / "config";
  std::ofstream(config, std::ios::app) << "front_brake_key=(k)" << cut << " button 4\n";
  bindings_reset();
  start();
  EXPECT_EQ(bindings()[BIND_FRONT_BRAKE].key_name, cut + " button 4");
  ASSERT_NE(bindings()[BIND_FRONT_BRAKE].key_code, 0) << data.log_text();
  SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID(odd), 4, 1);
  step();
  EXPECT_EQ(main_loop().channels.value[CH_FRONT_BRAKE], 1.0f);
  SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID(odd), 4, 0);
  step();
  EXPECT_EQ(main_loop().channels.value[CH_FRONT_BRAKE], 0.0f);
  // And written back the same way.
  stop();
  std::ifstream in(config);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\nfront_brake_key=(k)" + cut + " button 4\n"), std::string::npos) << text;
  bindings_reset();
}

TEST_F(GameInput, TheMouseButtonsAxesAndRelativeMode) {
  start();
  step();
  InputDevice* mouse = find_device("Mouse");
  ASSERT_NE(mouse, nullptr);
  EXPECT_EQ(mouse->axes.size(), 3u);
  EXPECT_EQ(mouse->buttons.size(), 5u);
  EXPECT_FALSE(mouse->in_use());
  EXPECT_FALSE(SDL_GetRelativeMouseMode());

  // Bound from the file: the right button (1) brakes the front, the first
  // extra button (3) the rear.
  stop();
  fs::path config = data.home / "Kestrail" / "config";
  std::ofstream(config, std::ios::app) << "front_brake_key=(k)mouse-right\nrear_brake_key=(k)Mouse button 3\n";
  bindings_reset();
  start();
  step();
  mouse = find_device("Mouse");  // a new window, a new device list
  ASSERT_NE(mouse, nullptr);
  EXPECT_TRUE(mouse->in_use());
  EXPECT_TRUE(SDL_GetRelativeMouseMode()) << data.log_text();
  auto click = [](int button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.button = (Uint8)button;
    SDL_PushEvent(&e);
  };
  click(SDL_BUTTON_RIGHT, true);
  click(SDL_BUTTON_X1, true);
  step();
  EXPECT_EQ(main_loop().channels.value[CH_FRONT_BRAKE], 1.0f);
  EXPECT_EQ(main_loop().channels.value[CH_REAR_BRAKE], 1.0f);
  click(SDL_BUTTON_RIGHT, false);
  click(SDL_BUTTON_X1, false);
  click(SDL_BUTTON_LEFT, true);  // button 0, bound to nothing
  step();
  EXPECT_EQ(main_loop().channels.value[CH_FRONT_BRAKE], 0.0f);
  EXPECT_EQ(main_loop().channels.value[CH_REAR_BRAKE], 0.0f);
  click(SDL_BUTTON_LEFT, false);

  // Relative axes: x, y and the wheel gather movement until read.
  AxisHandle* x = open_axis("mouse-x");
  AxisHandle* y = open_axis("mouse-y");
  AxisHandle* wheel = open_axis("Mouse axis 2");
  ASSERT_TRUE(x && y && wheel);
  for (int i = 0; i < 2; i++) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = 5;
    e.motion.yrel = -7;
    SDL_PushEvent(&e);
  }
  SDL_Event w{};
  w.type = SDL_MOUSEWHEEL;
  w.wheel.y = 2;
  w.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  SDL_PushEvent(&w);
  step();
  EXPECT_EQ(read_axis(x), 10);
  EXPECT_EQ(read_axis(y), -14);
  EXPECT_EQ(read_axis(wheel), 2);
  EXPECT_EQ(read_axis(x), 0);
  for (AxisHandle* h : {x, y, wheel}) close_axis(h);

  // A menu gives the pointer back from the next frame's events on.
  key(SDL_SCANCODE_ESCAPE, true);
  key(SDL_SCANCODE_ESCAPE, false);
  step();
  ASSERT_GE(menu_state().page, 0);
  window_pump_events();
  EXPECT_FALSE(SDL_GetRelativeMouseMode());
  key(SDL_SCANCODE_ESCAPE, true);
  key(SDL_SCANCODE_ESCAPE, false);
  step();
  EXPECT_EQ(menu_state().page, -1);
  window_pump_events();
  EXPECT_TRUE(SDL_GetRelativeMouseMode());
  bindings_reset();
}

}  // namespace

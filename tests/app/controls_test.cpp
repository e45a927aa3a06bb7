// controls_test.cpp -- the player's controls over fake devices: bindings
// looked up at start and again when their device appears, axes driving the
// channels, unplugging, binding by moving and by pressing, and switching the
// viewed bike in a race.
#include "app/app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/settings.h"
#include "demo/demo.h"
#include "fake_devices.h"
#include "game_data_home.h"
#include "menus/setting_items.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "race/race.h"
#include "race/race_step.h"
#include "render/render.h"
#include "track/track.h"

namespace {

namespace fs = std::filesystem;

constexpr int KEY(int scan) { return KEY_SCAN_BASE + scan; }

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_path = fs::temp_directory_path() / ("kt_controls_test_" + std::to_string(getpid()) + ".txt");
    log_reset();
    unsetenv("VORN_LOGFILE");
    log_open(log_path.c_str());
    aliases_clear();
    settings_reset();
    bindings_reset();
    control_bindings_reset();
    events_clear();
    headless_start(100000);
    race_reset();
    main_loop_reset(clock_seconds());
    main_loop().pacing.lock_fps = 128;  // one step a pass
    track_current().track_name = "a track";  // the race view without a race
  }
  void TearDown() override {
    release_controls();
    input_close();
    bindings_reset();
    aliases_clear();
    track_current().track_name.clear();
    events_clear();
    headless_stop();
    log_reset();
    fs::remove(log_path);
  }
  std::string log_text() {
    std::ifstream in(log_path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Posts now and runs one step.
  void press(int code, bool down = true) {
    int s, us;
    clock_now(&s, &us);
    post_event(code, down, s, us);
    step();
  }
  void step() {
    headless_advance_ms(8);
    main_loop_pass();
  }
  float channel(int c) { return main_loop().channels.value[c]; }
  fs::path log_path;
};

TEST_F(ControlsTest, BindingsWaitForTheirDeviceAndGoWithIt) {
  BindingRecord& throttle = bindings()[BIND_THROTTLE];
  binding_clear(&throttle);
  throttle.axis_name = "Pad axis 1";
  throttle.axis_min = 0.0625f;
  throttle.axis_max = 0.9375f;
  BindingRecord& brake = bindings()[BIND_FRONT_BRAKE];
  binding_clear(&brake);
  brake.key_name = "Pad button 2";
  FakeDevices::open({});
  bind_controls();
  EXPECT_EQ(throttle.axis, nullptr);
  EXPECT_EQ(brake.key_code, 0);
  EXPECT_EQ(bindings()[BIND_LEFT].key_code, KEY(0x14B));  // "left"
  EXPECT_EQ(bindings()[BIND_DAB].key_code, KEY(0x11D));   // "right ctrl"
  EXPECT_EQ(menu_keys().keypad_enter, KEY(0x11C));
  EXPECT_EQ(menu_keys().cursor_left, KEY_MOUSE_LEFT);
  EXPECT_NE(log_text().find("Can't find the control \"Pad axis 1\" for \"Throttle\"\n"), std::string::npos);

  // Plugged in during the race: found on the next pass.
  InputDevice* pad = input_attach_device(FakeDevices::pad("Pad", 2, 4), nullptr);
  input_device_axis(pad, 1, 32767);
  step();
  ASSERT_NE(throttle.axis, nullptr);
  EXPECT_EQ(brake.key_code, pad->id + 2);
  EXPECT_EQ(channel(CH_THROTTLE), 1.0f);
  input_device_button(pad, 2, true, clock_ms());
  step();
  EXPECT_EQ(channel(CH_FRONT_BRAKE), 1.0f);

  // Unplugged at full throttle with the brake held: both let go at once.
  input_detach_device(pad);
  step();
  EXPECT_EQ(channel(CH_THROTTLE), 0.0f);
  EXPECT_EQ(channel(CH_FRONT_BRAKE), 0.0f);
  // Back: the same handle reads it again.
  pad = input_attach_device(FakeDevices::pad("Pad", 2, 4), nullptr);
  input_device_axis(pad, 1, 16384);
  step();
  EXPECT_NEAR(channel(CH_THROTTLE), (0.5f - 0.0625f) / 0.875f, 1e-5f);
}

TEST_F(ControlsTest, CaptureByMovingTakesTheAxisMovedFurthestButNotOneHeld) {
  game_settings().debug_level = 1;
  FakeDevices::open({FakeDevices::pad("Pad", 3, 4)});
  InputDevice* pad = find_device("Pad");
  input_device_axis(pad, 2, 32767);  // held over when watching starts
  bind_controls();
  start_binding_capture(BIND_THROTTLE);
  EXPECT_EQ(binding_capture_target(), BIND_THROTTLE);
  std::string log = log_text();
  for (const char* line : {"Watching pots\n", "\tPad axis 0 Ok\n", "\tPad axis 1 Ok\n",
                           "\tPad axis 2 Ignored (not centered)\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  input_device_axis(pad, 0, 10000);  // 0.31: not yet
  step();
  EXPECT_EQ(binding_capture_target(), BIND_THROTTLE);
  input_device_axis(pad, 0, 17000);
  input_device_axis(pad, 1, -20000);  // the furthest, the other way
  step();
  EXPECT_EQ(binding_capture_target(), -1);
  const BindingRecord& b = bindings()[BIND_THROTTLE];
  EXPECT_EQ(b.axis_name, "Pad axis 1");
  EXPECT_TRUE(b.key_name.empty());
  EXPECT_EQ(b.key_code, 0);
  EXPECT_EQ(b.axis_min, -0.0625f);
  EXPECT_EQ(b.axis_max, -0.9375f);
  EXPECT_NE(log_text().find("Done watching pots\n"), std::string::npos);
  // It drives the throttle at once; the held axis 2 never took part.
  input_device_axis(pad, 1, -32768);
  step();
  EXPECT_EQ(channel(CH_THROTTLE), 1.0f);
  EXPECT_EQ(pad->refs, 1);  // the watched axes were let go
}

TEST_F(ControlsTest, CaptureByPressing) {
  FakeDevices::open({FakeDevices::pad("Pad", 1, 4)});
  bind_controls();
  struct Case {
    const char* what;
    int binding;
    int code;
    bool ends;             // the capture is over
    const char* key_name;  // the binding's key name afterwards
  } cases[] = {
      {"a typed character waits on", BIND_THROTTLE, 'q', false, "x"},
      {"esc cancels", BIND_THROTTLE, KEY(1), true, "x"},
      {"a key", BIND_THROTTLE, KEY(0x2E), true, "C"},
      {"\"pause\" binds, not pauses", BIND_CLUTCH, KEY(0x45), true, "Pause"},
      {"a pad's button", BIND_FRONT_BRAKE, 0, true, "Pad button 3"},
      {"a scan code without a name", BIND_REAR_BRAKE, KEY(0x54), true, "0x54"},
      {"a mouse button", BIND_DAB, KEY_MOUSE_RIGHT, true, "Mouse Right"},
  };
  InputDevice* pad = find_device("Pad");
  for (Case& c : cases) {
    if (c.code == 0) c.code = pad->id + 3;
    // As "Customize Controls" starts it: the page stays open throughout.
    menu_open(PAGE_CONTROLS);
    start_binding_capture(c.binding);
    if (c.code >= DEVICE_ID_STEP) {
      input_device_button(pad, 3, true, clock_ms());  // watching puts the pad in use
      step();
      input_device_button(pad, 3, false, clock_ms());
    } else {
      press(c.code);
    }
    press(c.code, false);
    EXPECT_EQ(binding_capture_target() == -1, c.ends) << c.what;
    EXPECT_EQ(bindings()[c.binding].key_name, c.key_name) << c.what;
    EXPECT_FALSE(main_loop().paused) << c.what;
    EXPECT_EQ(menu_state().page, PAGE_CONTROLS) << c.what;
    cancel_binding_capture();
  }
  menu_open(PAGE_CLOSED);
  // The captured button still works once the watched axes are let go.
  EXPECT_EQ(pad->refs, 0);
  input_device_button(pad, 3, true, clock_ms());
  step();
  EXPECT_EQ(channel(CH_FRONT_BRAKE), 1.0f);
  // A key replaces an axis binding, whose handle is closed.
  BindingRecord& t = bindings()[BIND_THROTTLE];
  binding_clear(&t);
  t.axis_name = "Pad axis 0";
  t.axis = open_axis("Pad axis 0");
  EXPECT_EQ(pad->refs, 1);
  start_binding_capture(BIND_THROTTLE);
  press(KEY(0x2D));
  EXPECT_EQ(t.key_name, "X");
  // The Enter that started a capture, held and repeating, binds nothing;
  // pressed again after letting go, it binds.
  press(KEY(0x1C));
  start_binding_capture(BIND_CLUTCH);
  press(KEY(0x1C));
  EXPECT_EQ(binding_capture_target(), BIND_CLUTCH);
  press(KEY(0x1C), false);
  press(KEY(0x1C));
  EXPECT_EQ(binding_capture_target(), -1);
  EXPECT_EQ(bindings()[BIND_CLUTCH].key_name, "Enter");
  press(KEY(0x1C), false);
  EXPECT_EQ(t.axis, nullptr);
  EXPECT_TRUE(t.axis_name.empty());
  EXPECT_EQ(pad->refs, 0);
}

// Previous and next bike in a real race on the generated data.
class BikeSwitching : public ::testing::Test {
 protected:
  void SetUp() override {
    data.open("controls_bikes");
    std::string args[] = {"kestrail", "--track", "arena"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data()};
    CommandLine cl;
    ASSERT_EQ(startup_before_window(3, argv, &cl), -1);
    ASSERT_TRUE(startup_first_race(cl));
    bind_controls();
    // The player's race, as "New Race" and "Start" start it.
    menu_open(PAGE_NEW_RACE);
    menu_handle_key(menu_keys().down);
    menu_handle_key(menu_keys().enter);
    ASSERT_EQ(menu_state().page, PAGE_CLOSED);
    headless_start(100000);
    main_loop_reset(clock_seconds());
    main_loop().pacing.lock_fps = 128;
  }
  void TearDown() override {
    release_controls();
    headless_stop();
    shutdown_race();
    demo_reset();
    render_remove_hooks();
    models_clear();
    shapes_clear();
    data.close();
  }
  void press(int code) {
    int s, us;
    clock_now(&s, &us);
    post_event(code, true, s, us);
    headless_advance_ms(8);
    main_loop_pass();
  }
  GameDataHome data;
};

TEST_F(BikeSwitching, ThePlayerWatchesTheirOwnRiderUnlessSpying) {
  const RaceState& rs = race_state();
  const int next = bindings()[BIND_NEXT_BIKE].key_code, previous = bindings()[BIND_PREVIOUS_BIKE].key_code;
  ASSERT_NE(next, 0);
  int own = race_viewed_slot();
  ASSERT_EQ(rs.slot_kind[own], SLOT_LOCAL);
  ASSERT_GE(rs.live_order.count, 3);
  press(next);
  EXPECT_EQ(race_viewed_slot(), own);  // offline, riding: refused

  // Spying, along the list to both ends and no further.
  game_settings().spy = 1;
  const Standings& list = rs.live_order;
  for (int i = 0; i < RACE_SLOTS; i++) press(previous);
  EXPECT_EQ(race_viewed_slot(), list.entries[0].slot);
  for (int i = 0; i < RACE_SLOTS; i++) press(next);
  EXPECT_EQ(race_viewed_slot(), list.entries[list.count - 1].slot);
  // Watching a robot needs no spying.
  game_settings().spy = 0;
  int robot = list.entries[0].slot == own ? 1 : 0;
  race_set_viewed_slot(list.entries[robot].slot);
  press(next);
  EXPECT_EQ(race_viewed_slot(), list.entries[robot + 1].slot);
  // From a slot that is not in the list, both go to its last entry.
  int empty = 0;
  while (rs.riders[empty]) empty++;
  race_set_viewed_slot(empty);
  press(previous);
  EXPECT_EQ(race_viewed_slot(), rs.live_order.entries[rs.live_order.count - 1].slot);
}

TEST_F(BikeSwitching, TheMenuHoldsTheRaceOnlyOverThePlayersOwnRider) {
  const RaceState& rs = race_state();
  int own = race_viewed_slot();
  ASSERT_EQ(rs.slot_kind[own], SLOT_LOCAL);
  press(menu_keys().esc);
  ASSERT_EQ(menu_state().page, PAGE_MAIN);
  auto passes = [] {
    for (int i = 0; i < 4; i++) headless_advance_ms(8), main_loop_pass();
  };
  int held = rs.race_tick;
  passes();
  EXPECT_EQ(rs.race_tick, held);
  // A robot viewed (as at start-up, where one rides alone): it goes on.
  int robot = rs.live_order.entries[0].slot == own ? rs.live_order.entries[1].slot : rs.live_order.entries[0].slot;
  race_set_viewed_slot(robot);
  passes();
  EXPECT_GT(rs.race_tick, held);
}

}  // namespace

// menu_test.cpp -- the menu pages driven by key presses: the items'
// behaviour (wrapping choices, clamped and clicked sliders, text editing),
// the cursor, the list chooser, the server history, and what the pages
// start, seen through the actions they call.
#include "menus/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/common.h"
#include "common/settings.h"
#include "physics/bike_spec.h"
#include "fake_devices.h"
#include "platform/platform.h"

namespace {

// Codes the tests press in place of platform keys; SetUp binds them to the menu's fixed keys, and
// they stay clear of the characters the tests type (' ', 'x', '*', 'q', 8, 9, 127, 233).
constexpr int UP = 5001, DOWN = 5002, LEFT = 5003, RIGHT = 5004, ENTER = 5005, KP_ENTER = 5006, ESC = 5007,
              PAGE_UP = 5008, PAGE_DOWN = 5009;

// What the pages asked of the game.
struct Calls {
  // Counts every load_race call, so a test can tell one start from two.
  int load_races = 0;
  // The GATE_COUNT gates the last start passed; it stays empty when that start passed no lineup.
  std::vector<int> lineup;
  bool lineup_null = false;
  bool record = false;
  // These stay -1 until load_race runs, so a start that never happened cannot pass by matching a
  // default.
  int length_ticks = -1, laps = -1, skill = -1;
  // Read from the game settings while load_race runs, so it shows which track a start used, not
  // the one chosen later.
  std::string track;
  int disconnects = 0;
  std::string demo;
  int demo_mode = -1, demo_human = -1;
  std::string connected_to;
  int captures = 0, capture_binding = -1;
  int closes = 0;
  // What the connected action answers; tests set it to put the pages in online mode.
  bool connected = false;
};
// The actions are lambdas without captures, so they record into this global; SetUp clears it
// before each test.
Calls g_calls;

class MenuTest : public ::testing::Test {
 protected:
  // Resets the settings, bindings, keys, menu state and actions, so no test depends on another
  // test's presses or on the order the tests run.
  void SetUp() override {
    g_calls = Calls{};
    settings_reset();
    bike_settings_reset();
    bindings_reset();
    MenuKeys& k = menu_fixed_keys();
    k = MenuKeys{};
    k.up = UP, k.down = DOWN, k.left = LEFT, k.right = RIGHT, k.enter = ENTER, k.keypad_enter = KP_ENTER;
    k.esc = ESC, k.cursor_left = KEY_MOUSE_LEFT, k.page_up = PAGE_UP, k.page_down = PAGE_DOWN;
    menu_state() = MenuState{};
    MenuActions& a = menu_actions();
    a = MenuActions{};
    // Returns true unless playback was asked for, so the pages see a successful race load.
    a.load_race = [](const int* lineup, bool playback, bool record, int ticks, int laps, int skill) {
      g_calls.load_races++;
      g_calls.lineup_null = lineup == nullptr;
      // With a null lineup both bounds are null, so the vector is emptied rather than read from a
      // null pointer.
      g_calls.lineup.assign(lineup ? lineup : nullptr, lineup ? lineup + GATE_COUNT : nullptr);
      g_calls.record = record;
      g_calls.length_ticks = ticks;
      g_calls.laps = laps;
      g_calls.skill = skill;
      g_calls.track = game_settings().track;
      return !playback;
    };
    a.connected = [] { return g_calls.connected; };
    a.disconnect = [] { g_calls.disconnects++; };
    a.play_demo = [](const std::string& file, int mode, int human) {
      g_calls.demo = file;
      g_calls.demo_mode = mode;
      g_calls.demo_human = human;
      return true;
    };
    // Twenty-five names, so the playback list needs a second page holding only five entries.
    a.demo_names = [] {
      std::vector<std::string> names;
      for (int i = 0; i < 25; i++) names.push_back("demos/d" + std::to_string(i) + ".ktdemo");
      return names;
    };
    // Keeps the last server name passed, which may be empty.
    a.connect_to = [](const char* server) { g_calls.connected_to = server; };
    a.start_capture = [](int binding) {
      g_calls.captures++;
      g_calls.capture_binding = binding;
    };
    a.menu_closed = [] { g_calls.closes++; };
    // Two tracks, so a right press on the track choice moves from "arena" to "rabbithill".
    menu_set_tracks({"arena", "rabbithill"}, {"Arena", "Rabbit Hill"});
  }

  // Passes the code to menu_handle_key once per repeat, the same path as a real key press.
  static void press(int code, int times = 1) {
    for (int i = 0; i < times; i++) menu_handle_key(code);
  }
  // Opens the page with the cursor on item.
  static void at(int page, int item) {
    // Sets the cursor after menu_open, so any cursor value that menu_open sets is replaced.
    menu_open(page);
    menu_state().cursor = item;
  }
};

TEST_F(MenuTest, CursorStaysOnThePageAndDownOnTheLastItemKeepsIt) {
  menu_open(PAGE_MAIN);
  press(UP);
  EXPECT_EQ(menu_state().cursor, 0);
  // Main has nine items (0 to 8): up at the top and twenty downs both stop at the ends without
  // wrapping.
  press(DOWN, 20);
  EXPECT_EQ(menu_state().cursor, 8);
  EXPECT_STREQ(menu_item(8).label, "Quit");
}

TEST_F(MenuTest, ChoicesWrapBothWays) {
  // Wrapping: right from the last option (2) gives 0, and left from 0 gives 2; enter and space
  // step forward like right.
  at(PAGE_NEW_RACE, 4);  // "Robot Skill": three options
  int& skill = game_settings().robot_skill;
  skill = 2;
  press(RIGHT);
  EXPECT_EQ(skill, 0);
  press(LEFT);
  EXPECT_EQ(skill, 2);
  press(ENTER);
  EXPECT_EQ(skill, 0);
  press(' ');
  EXPECT_EQ(skill, 1);
}

// The row spans x 100..400 and y 50..70, and the bar maps 200..300 onto 0..10, which is ten pixels
// per unit. For example, x=224 gives 2.4, which rounds to 2. A click at y=70 is on the row's
// bottom edge, so it counts as below it.
TEST_F(MenuTest, SlidersStepClampAndTakeClicks) {
  NumberItem n;
  double value = 5;
  n.value = &value;
  n.step = 1, n.min = 0, n.max = 10;
  n.rect = {100, 50, 300, 20};
  n.bar_left = 200, n.bar_right = 300;
  struct Case {
    const char* what;
    int x, y;
    double step;
    double expected;  // the value after the click; -1 = unchanged
  } cases[] = {
      {"left end", 200, 55, 1, 0},
      {"right end", 300, 55, 1, 10},
      {"15 beyond the left", 185, 55, 1, 0},
      {"15 beyond the right", 315, 55, 1, 10},
      {"16 beyond the left", 184, 55, 1, -1},
      {"16 beyond the right", 316, 55, 1, -1},
      {"rounds to the nearer step", 224, 55, 1, 2},
      {"rounds up at the half", 225, 55, 1, 3},
      {"a fine step", 211, 55, 0.125, 1.125},
      {"below the item", 250, 70, 1, -1},
  };
  // Each case runs as a click and then as a drag from the same pointer position, and both must
  // give the same value.
  for (const Case& c : cases) {
    value = 5;
    n.step = c.step;
    menu_state().pointer_x = c.x, menu_state().pointer_y = c.y;
    // For the fine step, x=211 gives 1.1, which is 8.8 steps of 0.125; that rounds to 9 steps, or
    // 1.125.
    number_key(n, KEY_MOUSE_LEFT);
    EXPECT_DOUBLE_EQ(value, c.expected < 0 ? 5 : c.expected) << c.what;
    value = 5;
    number_key(n, MENU_DRAG);
    EXPECT_DOUBLE_EQ(value, c.expected < 0 ? 5 : c.expected) << c.what << " (drag)";
  }
  // Right at the maximum keeps the value at the maximum.
  value = 10;
  n.step = 1;
  number_key(n, RIGHT);
  EXPECT_EQ(value, 10);

  // The mass distribution runs 0.33 to 0.5 in hundredths: 17 steps reach
  // the end however the sums round, the 18th stays there.
  NumberItem& mass = setting_items().bike_number[SETTING_RIDER_MASS_DISTRIBUTION];
  *mass.value = mass.min;
  // 0.33 plus seventeen steps of 0.01 is 0.5. Float sums can land just above or below it, so the
  // test allows a small error and checks that the float value does not pass the end.
  for (int i = 0; i < 17; i++) number_key(mass, RIGHT);
  EXPECT_NEAR(*mass.value, 0.5, 1e-9);
  number_key(mass, RIGHT);
  EXPECT_NEAR(*mass.value, 0.5, 1e-9);
  EXPECT_LE((float)*mass.value, 0.5f);
}

// The field holds at most five characters. Code 8 deletes to the left, 127 deletes at the cursor,
// 233 is stored as the single byte 0xe9, and tab (9) is ignored.
TEST_F(MenuTest, TextEditing) {
  struct Case {
    const char* what;
    const char* before;
    int cursor;
    bool insert;
    int code;
    const char* after;
    int cursor_after;
  } cases[] = {
      {"backspace at the start", "abc", 0, true, 8, "abc", 0},
      {"backspace", "abc", 2, true, 8, "ac", 1},
      {"delete at the end", "abc", 3, true, 127, "abc", 3},
      {"delete", "abc", 1, true, 127, "ac", 1},
      {"insert", "abc", 1, true, 'x', "axbc", 2},
      {"replace", "abc", 1, false, 'x', "axc", 2},
      {"replace at the end appends", "abc", 3, false, 'x', "abcx", 4},
      {"a full field takes nothing at its end", "abcde", 5, true, 'x', "abcde", 5},
      {"a full field keeps its length on insert", "abcde", 2, true, 'x', "abxcd", 3},
      {"a high character", "ab", 2, true, 233, "ab\xe9", 3},
      {"a control character is not text", "ab", 1, true, 9, "ab", 1},
      {"left at the start", "ab", 0, true, LEFT, "ab", 0},
      {"right at the end", "ab", 2, true, RIGHT, "ab", 2},
  };
  // Each case builds a new TextItem, so the cursor and insert mode come only from the case.
  for (const Case& c : cases) {
    std::string s = c.before;
    TextItem t;
    t.text = &s;
    t.max_length = 5;
    t.cursor = c.cursor;
    t.insert = c.insert;
    text_key(t, c.code);
    EXPECT_EQ(s, c.after) << c.what;
    EXPECT_EQ(t.cursor, c.cursor_after) << c.what;
  }
}

// A history position of -1 means none is chosen. Page up moves to older entries, skips one equal
// to the text, and stops before an empty slot; page down from the newest goes back to -1 and keeps
// the text.
TEST_F(MenuTest, ServerHistoryBrowsing) {
  PlayerSettings& p = player_settings();
  struct Case {
    const char* what;
    std::vector<std::string> history;  // newest first
    std::string text;
    int position;
    std::vector<int> keys;
    std::string text_after;
    int position_after;
  } cases[] = {
      {"page up from none goes to the newest", {"a", "b"}, "x", -1, {PAGE_UP}, "a", 0},
      {"page up skips a newest equal to the text", {"a", "b"}, "a", -1, {PAGE_UP}, "b", 1},
      {"page up stops at an empty slot", {"a"}, "x", 0, {PAGE_UP}, "x", 0},
      {"page down moves newer", {"a", "b"}, "b", 1, {PAGE_DOWN}, "a", 0},
      {"page down from the newest resets, text kept", {"a", "b"}, "a", 0, {PAGE_DOWN}, "a", -1},
      {"up twice then down", {"a", "b", "c"}, "x", -1, {PAGE_UP, PAGE_UP, PAGE_DOWN}, "a", 0},
  };
  for (const Case& c : cases) {
    // Slots past the case's history are emptied, so no entries are left over from the previous
    // case.
    for (int i = 0; i < SERVER_HISTORY; i++) p.server_history[i] = i < (int)c.history.size() ? c.history[i] : "";
    p.server_name = c.text;
    at(PAGE_MULTIPLAYER, 3);
    menu_state().history_position = c.position;
    for (int k : c.keys) press(k);
    EXPECT_EQ(p.server_name, c.text_after) << c.what;
    EXPECT_EQ(menu_state().history_position, c.position_after) << c.what;
    // Whatever the text becomes, the edit cursor must stay within it.
    EXPECT_LE(setting_items().server_name.cursor, (int)p.server_name.size()) << c.what;
  }
}

TEST_F(MenuTest, ConnectRemembersTheServer) {
  PlayerSettings& p = player_settings();
  for (int i = 0; i < SERVER_HISTORY; i++) p.server_history[i] = "old" + std::to_string(i);
  struct Case {
    const char* what;
    std::string text;
    std::string newest_after, oldest_after;
  } cases[] = {
      {"a new name pushes the oldest out", "new", "new", "old14"},
      {"the same name again is not repeated", "new", "new", "old14"},
      {"an empty text is not remembered", "", "new", "old14"},
  };
  // The cases share one history and run in order. The first pushes every entry one slot down, so
  // the last slot gets the entry that was second to last. The second case finds "new" already
  // newest and changes nothing.
  for (const Case& c : cases) {
    p.server_name = c.text;
    at(PAGE_MULTIPLAYER, 1);
    menu_state().history_position = 3;
    press(ENTER);
    EXPECT_EQ(p.server_history[0], c.newest_after) << c.what;
    EXPECT_EQ(p.server_history[SERVER_HISTORY - 1], c.oldest_after) << c.what;
    EXPECT_EQ(menu_state().history_position, -1) << c.what;
    // Even an empty name is passed to connect_to and closes the menu; it is only left out of the
    // history.
    EXPECT_EQ(g_calls.connected_to, c.text) << c.what;
    EXPECT_EQ(menu_state().page, PAGE_CLOSED) << c.what;
  }
}

TEST_F(MenuTest, ListChooserPagesAndSkipsEmptyRows) {
  // 25 demos: the second page shows five, and the cursor skips the rest.
  menu_open(PAGE_PLAYBACK);
  // The list rows start at item 3.
  press(DOWN, 3);
  EXPECT_EQ(menu_state().cursor, 3);
  press(DOWN, 30);
  // On the first page, twenty downs reach "Next Page" at item 23.
  EXPECT_EQ(menu_state().cursor, 23);  // "Next Page"
  press(ENTER);
  EXPECT_EQ(menu_state().demo_page, 1);
  EXPECT_STREQ(menu_item(3).label, "d20");  // listed by name, played by path
  EXPECT_EQ(menu_item(8).kind, MenuItemKind::None);
  // On the second page only rows 3 to 7 hold demos, so up from item 23 skips the empty rows 8 to
  // 22.
  press(UP);
  EXPECT_EQ(menu_state().cursor, 7);  // the fifth entry, over 15 empty rows
  press(DOWN);
  EXPECT_EQ(menu_state().cursor, 23);
  press(ENTER);
  EXPECT_EQ(menu_state().demo_page, 1) << "no page past the last";
}

TEST_F(MenuTest, ChoiceListPageSetsTheChoiceAndReturns) {
  at(PAGE_BIKE_SETUP, 8);  // "Bike Graphics"
  SettingItems& it = setting_items();
  // Static, so the pointers that the option list keeps into these strings stay valid after the
  // test returns.
  static std::vector<std::string> names;
  static std::vector<const char*> texts;
  names.clear(), texts.clear();
  for (int i = 0; i < 25; i++) names.push_back("skin" + std::to_string(i));
  for (const std::string& n : names) texts.push_back(n.c_str());
  it.bike_texture.options = {texts.data(), (int)texts.size()};
  player_settings().bike_texture = 22;
  press(ENTER);
  ASSERT_EQ(menu_state().page, PAGE_LIST);
  EXPECT_STREQ(menu_title(), "Choose Bike Graphics");
  // With 25 skins, choice 22 is on the second page.
  EXPECT_EQ(menu_state().list_page, 1) << "opens on the current choice's page";
  at(PAGE_LIST, 0);
  menu_state().list_page = 1;
  // Entries start at item 2 here, so cursor 4 on page 1 is entry 22.
  menu_state().cursor = 4;  // the third entry of the second page
  press(ENTER);
  EXPECT_EQ(player_settings().bike_texture, 22);
  EXPECT_EQ(menu_state().page, PAGE_BIKE_SETUP);
  EXPECT_EQ(menu_state().cursor, 0);
  EXPECT_TRUE(menu_state().setup_changed);
}

// Both starts happen while connected, so each one disconnects, loads a race and closes the menu.
TEST_F(MenuTest, StartTakesTheLineupAndRotatesIt) {
  PlayerSettings& p = player_settings();
  game_settings().rotate_lineup = 1;
  p.minutes = 2;
  p.laps = 3;
  p.record_demo = 1;
  game_settings().robot_skill = 2;
  int first[GATE_COUNT];
  std::copy(p.gate, p.gate + GATE_COUNT, first);
  g_calls.connected = true;
  menu_state().first_run = true;
  for (int start = 0; start < 2; start++) {
    at(PAGE_NEW_RACE, 1);
    press(ENTER);
    EXPECT_EQ(menu_state().page, PAGE_CLOSED);
  }
  EXPECT_EQ(g_calls.load_races, 2);
  EXPECT_EQ(g_calls.disconnects, 2);
  EXPECT_EQ(g_calls.record, true);
  // Two minutes is 120 seconds of SIM_STEP ticks, truncated to an int.
  EXPECT_EQ(g_calls.length_ticks, (int)(2 * 60 / SIM_STEP));
  EXPECT_EQ(g_calls.laps, 3);
  EXPECT_EQ(g_calls.skill, 2);
  // The second start took the lineup rotated once; afterwards it is on by two.
  for (int i = 0; i < GATE_COUNT; i++) {
    // The second start's lineup is the first lineup moved up one gate, and p.gate has moved two
    // gates after both starts.
    EXPECT_EQ(g_calls.lineup[(size_t)((i + 1) % GATE_COUNT)], first[i]) << i;
    EXPECT_EQ(p.gate[(i + 2) % GATE_COUNT], first[i]) << i;
  }
  EXPECT_EQ(g_calls.closes, 2) << "the configuration is written as the menu closes";
  EXPECT_FALSE(menu_state().first_run) << "the first race ends the first run's card";
}

TEST_F(MenuTest, TimeTrialAndTrackChoice) {
  // Item 2 is the track choice and item 1 starts the trial.
  at(PAGE_TIME_TRIAL, 2);
  game_settings().track = "arena";
  menu_set_tracks({"arena", "rabbithill"}, {"Arena", "Rabbit Hill"});
  press(RIGHT);
  EXPECT_EQ(game_settings().track, "rabbithill");
  at(PAGE_TIME_TRIAL, 1);
  press(KP_ENTER);
  // A time trial passes no lineup, 1000 laps and zero ticks, on the track chosen just before.
  EXPECT_TRUE(g_calls.lineup_null);
  EXPECT_EQ(g_calls.laps, 1000);
  EXPECT_EQ(g_calls.length_ticks, 0);
  EXPECT_EQ(g_calls.track, "rabbithill");
}

// In mode 1 the demo's human is seated at the lowest gate holding 1, or at 0 when no gate does.
// Mode 0 always seats at 0.
TEST_F(MenuTest, RaceAgainstSeatsTheHumanAtTheFirstHumanGate) {
  PlayerSettings& p = player_settings();
  struct Case {
    int mode;
    int human_gate;  // -1: none
    int expected_slot;
  } cases[] = {{1, 19, 19}, {1, 4, 4}, {1, -1, 0}, {0, 4, 0}};
  for (const Case& c : cases) {
    for (int& g : p.gate) g = 2;
    if (c.human_gate >= 0) p.gate[c.human_gate] = 1;
    p.playback_mode = c.mode;
    // Item 4 is the second list row, so the demo played is d1, passed with an '@' before its path.
    at(PAGE_PLAYBACK, 4);
    press(ENTER);
    EXPECT_EQ(g_calls.demo, "@demos/d1.ktdemo");
    EXPECT_EQ(g_calls.demo_mode, c.mode);
    EXPECT_EQ(g_calls.demo_human, c.expected_slot) << c.human_gate;
  }
}

// The binding passed is the cursor minus one: item 3 gives 2, and item 5 gives 4.
TEST_F(MenuTest, CaptureStartsOnEnterOrClickButNotSpace) {
  at(PAGE_CONTROLS, 3);
  press(' ');
  EXPECT_EQ(g_calls.captures, 0);
  press(ENTER);
  EXPECT_EQ(g_calls.capture_binding, 2);
  ItemRect& row = *menu_item(5).rect;
  row = {10, 100, 200, 20};
  menu_hover(20, 105);
  EXPECT_EQ(menu_state().cursor, 5);
  press(KEY_MOUSE_LEFT);
  EXPECT_EQ(g_calls.capture_binding, 4);
  // y=135 is below the row's 100..120, so neither the cursor nor the capture count changes.
  menu_hover(20, 135);  // outside: the cursor stays, a click does nothing
  press(KEY_MOUSE_LEFT);
  EXPECT_EQ(g_calls.captures, 2);
}

TEST_F(MenuTest, BikeSetupEffects) {
  PlayerSettings& p = player_settings();
  // "*" on "Stability" opens the advanced page.
  at(PAGE_BIKE_SETUP, 10);
  press('*');
  EXPECT_EQ(menu_state().page, PAGE_STABILITY);
  // A new whole number of "Stability" presets the advanced items.
  double& stability = *bike_setting_number(SETTING_STABILITY);
  double& leveling = *bike_setting_number(SETTING_LEVELING);
  stability = 1.5;
  apply_stability_preset(stability);
  leveling = 12345;
  at(PAGE_BIKE_SETUP, 10);
  NumberItem& st = setting_items().bike_number[SETTING_STABILITY];
  double step = st.step;
  // The step within 1.x is tested only if one step cannot cross into 2. The loop after it steps
  // until the whole number changes or the maximum is reached.
  if (std::floor(stability + step) == std::floor(stability)) {
    press(RIGHT);  // within the same whole number: nothing is preset
    EXPECT_EQ(leveling, 12345);
  }
  while (std::floor(stability) == 1 && stability < st.max) press(RIGHT);
  EXPECT_NE(leveling, 12345);
  // "Arcade Physics" stays off online.
  g_calls.connected = true;
  // Item 15 is Arcade Physics, which stays 0 while connected.
  at(PAGE_BIKE_SETUP, 15);
  press(RIGHT);
  EXPECT_EQ(*bike_setting_choice(SETTING_ARCADE), 0);
  // A new bike marks the setup changed and puts the bike graphics back.
  p.bike_texture = 1;
  menu_state().setup_changed = false;
  // Item 3 picks the bike. Changing it resets the bike graphics to 0 and marks the setup changed.
  at(PAGE_BIKE_SETUP, 3);
  press(RIGHT);
  EXPECT_EQ(p.bike, 1);
  EXPECT_EQ(p.bike_texture, 0);
  EXPECT_TRUE(menu_state().setup_changed);
}

TEST_F(MenuTest, QuitScreen) {
  menu_open(PAGE_MAIN);
  // Eight downs reach Quit. Esc on the quit page closes the menu without quitting, and 'q' there
  // sets quit.
  press(DOWN, 8);
  press(ENTER);
  EXPECT_EQ(menu_state().page, PAGE_QUIT);
  EXPECT_TRUE(menu_state().page_changed);
  press(ESC);
  EXPECT_EQ(menu_state().page, PAGE_CLOSED);
  EXPECT_FALSE(menu_state().quit);
  menu_open(PAGE_QUIT);
  press('q');
  EXPECT_TRUE(menu_state().quit);
}

TEST_F(MenuTest, GameControllerDrivesTheMenus) {
  // A fake gamepad replaces the real devices, and input_close at the end shuts it again.
  FakeDevices::open({FakeDevices::pad("Pad", GAMEPAD_AXES, GAMEPAD_BUTTONS, DeviceKind::Gamepad)});
  InputDevice* pad = nullptr;
  for (InputDevice* d : input_devices())
    if (d->kind == DeviceKind::Gamepad) pad = d;
  ASSERT_NE(pad, nullptr);
  // Clears the menu's gamepad state, so an earlier test's held buttons or stick timing cannot
  // repeat here.
  menu_gamepad_reset();
  double t = 0;
  // Each button change is followed by a menu step 0.01 s later, so presses are seen in order.
  auto hold = [&](int button, bool down) {
    input_device_button(pad, button, down, clock_ms());
    menu_gamepad_step(t += 0.01);
  };
  // Start opens the menu; the d-pad moves; a held stick repeats.
  hold(6, true), hold(6, false);
  ASSERT_EQ(menu_state().page, PAGE_MAIN);
  hold(12, true), hold(12, false);
  EXPECT_EQ(menu_state().cursor, 1);
  input_device_axis(pad, 1, 30000);
  menu_gamepad_step(t += 0.01);
  EXPECT_EQ(menu_state().cursor, 2);
  menu_gamepad_step(t += 0.2);
  EXPECT_EQ(menu_state().cursor, 2) << "no repeat before 0.4 s";
  // After the first 0.2 s with no repeat, each of these three steps of 0.25 s adds one move,
  // taking the cursor from 2 to 5.
  for (int i = 0; i < 3; i++) menu_gamepad_step(t += 0.25);
  EXPECT_EQ(menu_state().cursor, 5) << "repeats while held";
  input_device_axis(pad, 1, 10000);  // under half: released
  menu_gamepad_step(t += 0.01);
  // A chooses "Bike Setup"; B goes back through its "Back to Main Menu".
  hold(0, true), hold(0, false);
  EXPECT_EQ(menu_state().page, PAGE_BIKE_SETUP);
  menu_state().cursor = 4;
  hold(1, true), hold(1, false);
  EXPECT_EQ(menu_state().page, PAGE_MAIN);
  // B on the main menu closes it.
  hold(1, true), hold(1, false);
  EXPECT_EQ(menu_state().page, PAGE_CLOSED);
  // With the menu closed nothing but Start reaches it.
  hold(0, true), hold(0, false);
  EXPECT_EQ(menu_state().page, PAGE_CLOSED);
  input_close();
}

}  // namespace

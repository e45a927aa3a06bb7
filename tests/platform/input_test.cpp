// input_test.cpp -- control names and the device list with fake devices:
// names to key codes and back, device names, ids and their probing, button
// and axis lookups, events and their stamps, unplugging and plugging back,
// the roll call's log.
#include "platform/input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fake_devices.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// Scan-code keys are KEY_SCAN_BASE plus the scan code, so KEY(30) is the code of scan code 30.
constexpr int KEY(int scan) { return KEY_SCAN_BASE + scan; }

// Each test logs to a per-process temp file and starts from cleared aliases, system key names and
// event queue, on a scripted clock at 50000 ms. TearDown closes the input devices before clearing
// the same state, so no device outlives its test.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_path = fs::temp_directory_path() / ("kt_input_test_" + std::to_string(getpid()) + ".txt");
    log_reset();
    // An environment path beats the one passed to log_open, so a leftover VORN_LOGFILE would send
    // this log elsewhere.
    unsetenv("VORN_LOGFILE");
    log_open(log_path.c_str());
    aliases_clear();
    clear_system_key_names();
    events_clear();
    headless_start(50000);
  }
  void TearDown() override {
    input_close();
    aliases_clear();
    clear_system_key_names();
    events_clear();
    headless_stop();
    log_reset();
    fs::remove(log_path);
  }
  // Reads the whole log file while the log stays open, so a test sees the lines written so far.
  std::string log_text() {
    std::ifstream in(log_path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Every event queued, as (code, value).
  static std::vector<std::pair<int, float>> events() {
    // Takes events with next_event, which asks no time, so every queued event comes out and the
    // queue is left empty for the next check.
    std::vector<std::pair<int, float>> out;
    int code;
    float value;
    while (next_event(&code, &value)) out.push_back({code, value});
    return out;
  }
  fs::path log_path;
};

// ---------------------------------------------------------------- key names

TEST_F(InputTest, NamesGiveKeyCodes) {
  // Names match whatever the case, and an underscore or tab stands for a space, but "pageup" and a
  // trailing space fail. Hex names need a lower-case "0x", take any number of leading zeros and
  // stop at 0x1ff. Both " " and "_" name Space.
  struct Case {
    const char* name;
    bool found;
    int code;
  } cases[] = {
      {"Page Up", true, KEY(0x149)},   {"page up", true, KEY(0x149)},  {"page_up", true, KEY(0x149)},
      {"PAGE UP", true, KEY(0x149)},   {"page\tup", true, KEY(0x149)}, {"pageup", false, 0},
      {"0x1c", true, KEY(28)},         {"0x1C", true, KEY(28)},        {"0x1ff", true, KEY(511)},
      {"0x200", false, 0},             {"0x", false, 0},               {"0x1cz", false, 0},
      {"0X1c", false, 0},              {"0x-1", false, 0},             {"0x00000000000000001c", true, KEY(28)},
      {"Esc", true, KEY(1)},           {"0", true, KEY(11)},           {"1", true, KEY(2)},
      {"A", true, KEY(30)},            {"a", true, KEY(30)},           {"Enter", true, KEY(28)},
      {"Right Ctrl", true, KEY(0x11D)}, {"right ctrl", true, KEY(0x11D)}, {"Up", true, KEY(0x148)},
      {"Left", true, KEY(0x14B)},      {"Pause", true, KEY(69)},       {"Num Lock", true, KEY(0x145)},
      {"Keypad /", true, KEY(0x135)},  {"Keypad Enter", true, KEY(0x11C)}, {" ", true, KEY(0x39)},
      {"_", true, KEY(0x39)},          {"Space", true, KEY(0x39)},     {"`", true, KEY(0x29)},
      {"\\", true, KEY(0x2B)},         {"Keypad .", true, KEY(0x53)},  {".", true, KEY(0x34)},
      {"Close", true, KEY_CLOSE},      {"Mouse Left", true, KEY_MOUSE_LEFT}, {"mouse_middle", true, KEY_MOUSE_MIDDLE},
      {"Mouse Right", true, KEY_MOUSE_RIGHT}, {"", false, 0},          {"Nothing", false, 0},
      {"Esc ", false, 0},
  };
  for (const Case& c : cases) {
    // Starting at -7 shows that a failed lookup leaves the code as it was.
    int code = -7;
    EXPECT_EQ(key_code_from_name(c.name, &code), c.found) << "\"" << c.name << "\"";
    EXPECT_EQ(code, c.found ? c.code : -7) << "\"" << c.name << "\"";  // a failure leaves the code
  }
}

// Every table entry resolves to KEY(scan_code). key_name gives back the first entry with that scan
// code, found by walking the table from index 0.
TEST_F(InputTest, EveryTableNameFindsItsKeyAndNamesItBack) {
  for (int i = 0; i < KEY_TABLE_SIZE; i++) {
    const KeyTableEntry& k = key_table_entry(i);
    int code = 0;
    ASSERT_TRUE(key_code_from_name(k.name, &code)) << k.name;
    EXPECT_EQ(code, KEY(k.scan_code)) << k.name;
    // A code named twice (" " and "Space") takes its first name.
    int first = 0;
    while (key_table_entry(first).scan_code != k.scan_code) first++;
    EXPECT_STREQ(key_name(code), key_table_entry(first).name) << k.name;
  }
  EXPECT_STREQ(key_table_entry(0).name, "Esc");
  EXPECT_STREQ(key_table_entry(KEY_TABLE_SIZE - 1).name, "Keypad .");
}

// System names are searched before the table: "A" now finds 0x10 rather than 0x1E, yet table names
// such as "Enter" still resolve. key_name prefers the system name and falls back to the table's.
TEST_F(InputTest, SystemKeyNamesComeFirstAndNameKeysBack) {
  // A layout where the key at 0x10 types "A" (AZERTY), and the system's own
  // name for Enter.
  set_system_key_name(0x10, "A");
  set_system_key_name(0x1C, "Return");
  int code = 0;
  EXPECT_TRUE(key_code_from_name("A", &code));
  EXPECT_EQ(code, KEY(0x10));
  EXPECT_TRUE(key_code_from_name("return", &code));
  EXPECT_EQ(code, KEY(0x1C));
  EXPECT_TRUE(key_code_from_name("Enter", &code));  // the table still knows it
  EXPECT_EQ(code, KEY(0x1C));
  EXPECT_STREQ(key_name(KEY(0x1C)), "Return");
  EXPECT_STREQ(key_name(KEY(0x1E)), "A");  // no system name there: the table's
  // A scan code with no name at all is named "0x" plus lower-case hex, up to 0x1ff. Typed
  // characters, 0, codes past 0x1ff and codes on an unknown device id have no name.
  struct Case {
    int code;
    const char* name;  // null: none
  } cases[] = {
      {KEY(0x54), "0x54"},      // no name anywhere
      {KEY(0x1FF), "0x1ff"},
      {KEY_MOUSE_MIDDLE, "Mouse Middle"},
      {KEY_CLOSE, "Close"},
      {'a', nullptr},           // a typed character
      {KEY(512), nullptr},
      {0, nullptr},
      {3 * DEVICE_ID_STEP, nullptr},  // no such device
  };
  for (const Case& c : cases) {
    const char* name = key_name(c.code);
    if (c.name) {
      EXPECT_STREQ(name, c.name) << c.code;
    } else {
      EXPECT_EQ(name, nullptr) << c.code;
    }
  }
  // Names come from one pool: the same text is the same pointer for the run.
  EXPECT_EQ(key_name(KEY(0x54)), intern_name("0x54"));
  // With the system names cleared, the table's "Enter" names 0x1C again.
  clear_system_key_names();
  EXPECT_STREQ(key_name(KEY(0x1C)), "Enter");
}

// ---------------------------------------------------------------- device names and ids

TEST_F(InputTest, DeviceIdsHashNamesAndSkipTakenOnesAndZero) {
  // As the cases show, even-placed characters are summed, the 8-bit sum of the odd-placed ones is
  // added times 256, the total is taken mod 32768, and the result is scaled by DEVICE_ID_STEP.
  EXPECT_EQ(device_id_hash("ab"), ('a' + 256 * 'b') * DEVICE_ID_STEP);
  // Odd-placed characters sum in 8 bits.
  EXPECT_EQ(device_id_hash("a\xff" "a\xff" "a\xff"), ((3 * 'a' + 256 * ((3 * 255) % 256)) % 32768) * DEVICE_ID_STEP);
  // Only the sum of each place parity counts: "aab" and "baa" both have even places a + b and odd
  // place a, so they collide.
  EXPECT_EQ(device_id_hash("aab"), device_id_hash("baa"));
  // Even-placed 64 x 4 = 256, odd-placed 96 x 3 + 95 = 383 = 127 in 8 bits:
  // 256 + 256 x 127 = 32768, id 0.
  EXPECT_EQ(device_id_hash("@`@`@`@_"), 0);

  // Three pads whose names hash to one id, that id again, and 0. The second takes the next step
  // and the third is moved off 0.
  FakeDevices::open({FakeDevices::pad("aab", 1, 4), FakeDevices::pad("baa", 1, 4), FakeDevices::pad("@`@`@`@_", 1, 4)});
  InputDevice* a = find_device("aab");
  InputDevice* b = find_device("baa");
  InputDevice* zero = find_device("@`@`@`@_");
  ASSERT_TRUE(a && b && zero);
  EXPECT_EQ(a->id, device_id_hash("aab"));
  EXPECT_EQ(b->id, a->id + DEVICE_ID_STEP);  // taken: the next one
  // Id 0 would make its buttons typed characters 0..3.
  EXPECT_EQ(zero->id, DEVICE_ID_STEP);
  // A device button's code is the device id plus the button number, and key_name names it
  // "<device> button N".
  int code = 0;
  ASSERT_TRUE(lookup_key("@`@`@`@_ button 2", &code));
  EXPECT_EQ(code, DEVICE_ID_STEP + 2);
  EXPECT_STREQ(key_name(code), "@`@`@`@_ button 2");
}

// Spaces, dots, tabs and line breaks are dropped from names. A repeated name gets "#2", "#3" and
// so on, with the suffix kept within 63 characters (61 L's plus "#2"). A name left empty becomes
// "Device", and "Ä" survives.
TEST_F(InputTest, DeviceNamesAreCleanedCutAndMadeUnique) {
  std::string long_name(70, 'L');
  std::string cut63(63, 'L');
  FakeDevices::open({
      FakeDevices::pad("Pad", 2, 4),
      FakeDevices::pad("Pad", 2, 4),
      FakeDevices::pad("P a.d", 2, 4),       // cleans to "Pad": a third
      FakeDevices::pad(long_name.c_str(), 1, 1),
      FakeDevices::pad(long_name.c_str(), 1, 1),
      FakeDevices::pad("Two\nLines\r", 1, 1),
      FakeDevices::pad(" . \t", 1, 1),       // nothing left
      FakeDevices::pad("Ä", 1, 1),
  });
  std::vector<std::string> names;
  for (InputDevice* d : input_devices()) names.push_back(d->name);
  // "cursor" leads the list although no fake device was opened for it. "P a.d" cleans to "Pad" and
  // so becomes "Pad#3".
  std::vector<std::string> expected = {"cursor",     "Pad", "Pad#2", "Pad#3", cut63, std::string(61, 'L') + "#2",
                                       "TwoLines", "Device", "Ä"};
  EXPECT_EQ(names, expected);
  // The N-th joystick also answers to "JoystickN".
  EXPECT_EQ(find_device("Joystick2"), find_device("Pad#2"));
  EXPECT_EQ(find_device("Joystick4"), find_device(cut63.c_str()));
  // Every name stays bindable: a lookup reads 63 characters at most.
  for (const std::string& n : expected) {
    if (n == "cursor") continue;
    int code = 0;
    EXPECT_TRUE(lookup_key((n + " button 0").c_str(), &code)) << n;
    EXPECT_TRUE(lookup_key((n + ".key[0]").c_str(), &code)) << n;
  }
  // The uncut 70-character name runs past the 63 characters a lookup reads, so the binding fails
  // and the code stays at -3.
  int code = -3;
  EXPECT_FALSE(lookup_key((long_name + " button 0").c_str(), &code));
  EXPECT_EQ(code, -3);
  // A UTF-8 character is never cut in half.
  EXPECT_EQ(clean_device_name("\xc3\x84\xc3\x84", 3), "\xc3\x84");
  EXPECT_EQ(clean_device_name("ab\xe2\x82\xac", 4), "ab");
}

// ---------------------------------------------------------------- buttons and axes

TEST_F(InputTest, ButtonAndAxisNamesInBothForms) {
  // "Pad" has 3 axes and 300 buttons, and "Small" has 2 axes and 10 buttons. An alias is resolved
  // before the lookup.
  FakeDevices::open({FakeDevices::pad("Pad", 3, 300), FakeDevices::pad("Small", 2, 10)});
  add_alias("fire", "Small.key[9]");
  const int pad = find_device("Pad")->id, small = find_device("Small")->id;
  // Only buttons 0..255 can be named, even on a 300-button pad. Each case shows
  // "joystick-<letter>-<n>" picking the joystick by letter (a for the first, b for the second) and
  // button n - 1. Malformed brackets, signs and overlong numbers fail.
  struct Case {
    const char* name;
    bool found;
    int code;
  } keys[] = {
      {"Pad.key[3]", true, pad + 3},       {"Pad button 3", true, pad + 3},
      {"  Pad   button   3  ", true, pad + 3}, {"Pad button 255", true, pad + 255},
      {"Pad button 256", false, 0},        {"Pad.key[256]", false, 0},
      {"Small button 9", true, small + 9}, {"Small button 10", false, 0},
      {"fire", true, small + 9},           {"joystick-a-2", true, pad + 1},
      {"joystick-b-1", true, small + 0},   {"Pad.key[3", false, 0},
      {"Pad.key[3]x", false, 0},           {"Pad.key[-1]", false, 0},
      {"Pad button -1", false, 0},         {"Pad button 99999999999", false, 0},
      {"Pad.axis[0]", false, 0},           {"Nobody button 1", false, 0},
      {"Pad button", false, 0},            {".key[1]", false, 0},
      {"x", true, KEY(0x2D)},
  };
  for (const Case& c : keys) {
    int code = -1;
    EXPECT_EQ(lookup_key(c.name, &code), c.found) << c.name;
    EXPECT_EQ(code, c.found ? c.code : -1) << c.name;
  }
  EXPECT_STREQ(key_name(pad + 3), "Pad button 3");
  EXPECT_EQ(key_name(pad + 256), nullptr);  // a name could not bind it back

  // "Pad axis 3" fails because Pad has only axes 0..2. "joystick-a-y" is axis 1, and "cursor-x" is
  // axis 0 of the cursor, which has no axis 2.
  struct AxisCase {
    const char* name;
    bool found;
    int axis;
  } axes[] = {
      {"Pad.axis[2]", true, 2},  {"Pad axis 2", true, 2}, {"Pad axis 3", false, 0},
      {"joystick-a-y", true, 1}, {"cursor-x", true, 0},   {"cursor.axis[2]", false, 0},
      {"Pad.key[0]", false, 0},  {"", false, 0},
  };
  for (const AxisCase& c : axes) {
    AxisHandle* h = open_axis(c.name);
    EXPECT_EQ(h != nullptr, c.found) << c.name;
    if (h) {
      EXPECT_EQ(h->axis, c.axis) << c.name;
    }
    // The null handles of failed opens are passed here as well.
    close_axis(h);
  }
}

TEST_F(InputTest, AxesReadAbsoluteRelativeAndThePointer) {
  DeviceShape mouse = FakeDevices::pad("Mouse", 3, 5, DeviceKind::Mouse);
  mouse.relative = true;
  FakeDevices::open({FakeDevices::pad("Pad", 2, 0), mouse});
  // cursor-x and cursor-y read the pointer position held by FakeDevices, not a device axis.
  FakeDevices::pointer_x = 321;
  FakeDevices::pointer_y = 45;
  AxisHandle* stick = open_axis("Pad axis 1");
  AxisHandle* mx = open_axis("mouse-x");
  AxisHandle* cx = open_axis("cursor-x");
  AxisHandle* cy = open_axis("cursor-y");
  ASSERT_TRUE(stick && mx && cx && cy);
  InputDevice* pad = find_device("Pad");
  InputDevice* m = find_device("Mouse");
  input_device_axis(pad, 1, -40000);  // beyond the end: clamped
  EXPECT_EQ(read_axis(stick), -32768);
  input_device_axis(pad, 1, 1234);
  EXPECT_EQ(read_axis(stick), 1234);
  EXPECT_EQ(read_axis(stick), 1234);  // absolute: it stays
  // Relative moves add up until they are read: 5 - 2 = 3, and that read starts the count again
  // from 0.
  input_device_axis(m, 0, 5);
  input_device_axis(m, 0, -2);
  EXPECT_EQ(read_axis(mx), 3);  // relative: the movement since the last read
  EXPECT_EQ(read_axis(mx), 0);
  EXPECT_EQ(read_axis(cx), 321);
  EXPECT_EQ(read_axis(cy), 45);
  // Only absolute axes are watched.
  EXPECT_EQ(watch_axes(), (std::vector<std::string>{"Pad axis 0", "Pad axis 1"}));
  for (AxisHandle* h : {stick, mx, cx, cy}) close_axis(h);
}

// 150 axes and 600 buttons are cut to 100 and 500. The log names the first one dropped, counting
// from 0, and the count line gives the numbers kept.
TEST_F(InputTest, TooManyAxesAndButtonsAreCutWithAMessage) {
  FakeDevices::open({FakeDevices::pad("Huge", 150, 600)});
  InputDevice* d = find_device("Huge");
  EXPECT_EQ(d->axes.size(), 100u);
  EXPECT_EQ(d->buttons.size(), 500u);
  std::string log = log_text();
  EXPECT_NE(log.find("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"axis 100\"\n"),
            std::string::npos);
  EXPECT_NE(log.find("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"button 500\"\n"),
            std::string::npos);
  EXPECT_NE(log.find("100 axes, 500 keys\n"), std::string::npos);
}

// A name full of format directives must reach the log as plain text. The cleaned name is logged
// with the raw one in parentheses, and each expected line is searched for from where the previous
// one was found, so the order is checked too.
TEST_F(InputTest, RollCallLogsEveryDeviceAndItsAxes) {
  FakeDevices::open({FakeDevices::pad("%s%n Pad", 2, 3)});
  std::string log = log_text();
  const char* lines[] = {"DirectInput roll call...\n", "%s%nPad (%s%n Pad)\n", "2 axes, 3 keys\n",
                         "axis 0 is absolute\n",      "axis 1 is absolute\n", "Adding axis \"%s%nPad axis 0\"\n",
                         "Adding axis \"%s%nPad axis 1\"\n", "End of DirectInput roll call\n"};
  size_t at = 0;
  for (const char* line : lines) {
    size_t next = log.find(line, at);
    ASSERT_NE(next, std::string::npos) << "\"" << line << "\" missing or out of order\n" << log;
    at = next;
  }
  // Closing logs one line for the whole list and a "Killing" line for each device.
  input_close();
  log = log_text();
  EXPECT_NE(log.find("Closing input devices\n"), std::string::npos);
  EXPECT_NE(log.find("Killing %s%nPad\n"), std::string::npos);
}

// ---------------------------------------------------------------- events, unplugging

TEST_F(InputTest, ButtonsPostEventsOnlyWhileInUse) {
  FakeDevices::open({FakeDevices::pad("Pad", 1, 4)});
  InputDevice* d = find_device("Pad");
  // Button 0 is never looked up, so its press and release post nothing. Once lookup_key has named
  // button 1, that button's changes post (code, 1) and (code, 0).
  input_device_button(d, 0, true, clock_ms());
  EXPECT_TRUE(events().empty());  // nothing bound on it yet
  input_device_button(d, 0, false, clock_ms());
  int code = 0;
  ASSERT_TRUE(lookup_key("Pad button 1", &code));
  input_device_button(d, 1, true, clock_ms());
  input_device_button(d, 1, true, clock_ms());  // no change: no event
  input_device_button(d, 1, false, clock_ms());
  input_device_button(d, 9, true, clock_ms());  // no such button
  auto seen = events();
  EXPECT_EQ(seen, (std::vector<std::pair<int, float>>{{code, 1.0f}, {code, 0.0f}}));
}

// now - 20 is taken as it stands (49 s 980000 us). now + 300 would lie ahead of the clock, so it
// is stamped now and the adjustment becomes 300. Later device stamps are moved back by that
// adjustment.
TEST_F(InputTest, StampsAheadOfTheClockRaiseTheAdjustment) {
  FakeDevices::open({FakeDevices::pad("Pad", 1, 2)});
  InputDevice* d = find_device("Pad");
  int code = 0;
  ASSERT_TRUE(lookup_key("Pad button 0", &code));
  uint32_t now = clock_ms();  // 50000
  input_device_button(d, 0, true, now - 20);
  input_device_button(d, 0, false, now + 300);  // would lie ahead: stamped now
  EXPECT_EQ(d->stamp_adjust_ms, 300);
  headless_advance_ms(20);
  // After the 20 ms advance the clock reads 50020, and 50310 - 300 = 50010 is not ahead of it, so
  // the adjustment stays at 300.
  input_device_button(d, 0, true, now + 310);  // 10 ms after the last on the device's clock
  EXPECT_EQ(d->stamp_adjust_ms, 300);
  float value;
  // The three events are stamped 49.98 s, 50.00 s and 50.01 s, and each boundary is probed 1 ms
  // short of its stamp.
  ASSERT_TRUE(next_event_before(49, 980000, &code, &value));
  EXPECT_EQ(value, 1.0f);
  EXPECT_FALSE(next_event_before(49, 999000, &code, &value));
  ASSERT_TRUE(next_event_before(50, 0, &code, &value));
  EXPECT_EQ(value, 0.0f);
  EXPECT_FALSE(next_event_before(50, 9000, &code, &value));
  ASSERT_TRUE(next_event_before(50, 10000, &code, &value));
  EXPECT_EQ(value, 1.0f);
  input_close();
  std::string log = log_text();
  size_t killed = log.find("Killing Pad\n");
  ASSERT_NE(killed, std::string::npos) << log;
  // The adjustment is reported after that device's "Killing" line.
  EXPECT_NE(log.find("] Timestamp adjustment was 300\n", killed), std::string::npos) << log;
}

TEST_F(InputTest, UnpluggedDevicesReleaseReadZeroAndComeBackUnderTheirId) {
  FakeDevices::open({FakeDevices::pad("Pad", 2, 4), FakeDevices::pad("Pad", 2, 4)});
  InputDevice* first = find_device("Pad");
  InputDevice* second = find_device("Pad#2");
  int id = second->id;
  int code = 0;
  ASSERT_TRUE(lookup_key("Pad#2 button 3", &code));
  AxisHandle* h = open_axis("Pad#2 axis 0");
  ASSERT_NE(h, nullptr);
  input_device_axis(second, 0, 32767);
  input_device_button(second, 3, true, clock_ms());
  // Drains the press, so the release made by the detach is the only event checked afterwards.
  events();
  // Saved so the reattach below can be seen to raise the generation.
  uint32_t generation = input_device_generation();

  input_detach_device(second);
  EXPECT_EQ(events(), (std::vector<std::pair<int, float>>{{code, 0.0f}}));  // the held button lets go
  EXPECT_EQ(read_axis(h), 0);
  input_device_button(second, 3, true, clock_ms());  // gone: nothing
  EXPECT_TRUE(events().empty());

  // Back under the same name: the same record, id and handle; a third pad
  // of that name meanwhile is a new one.
  InputDevice* back = input_attach_device(FakeDevices::pad("Pad", 2, 4), nullptr);
  EXPECT_EQ(back, second);
  EXPECT_EQ(back->id, id);
  EXPECT_GT(input_device_generation(), generation);
  input_device_axis(back, 0, -500);
  EXPECT_EQ(read_axis(h), -500);
  input_device_button(back, 3, true, clock_ms());
  EXPECT_EQ(events(), (std::vector<std::pair<int, float>>{{code, 1.0f}}));
  // Both "Pad" and "Pad#2" are attached again at this point, so the next pad of that name is a new
  // record.
  InputDevice* third = input_attach_device(FakeDevices::pad("Pad", 2, 4), nullptr);
  EXPECT_EQ(third->name, "Pad#3");
  EXPECT_NE(third, first);
  // The control list names each axis once.
  auto list = watch_axes();
  // The reattached device's axes are not listed a second time.
  EXPECT_EQ(std::count(list.begin(), list.end(), "Pad#2 axis 0"), 1);
  close_axis(h);
}

TEST_F(InputTest, HandlesOutliveTheDeviceList) {
  FakeDevices::open({FakeDevices::pad("Pad", 1, 1)});
  AxisHandle* h = open_axis("Pad axis 0");
  input_device_axis(find_device("Pad"), 0, 99);
  // Once the list is closed, the handle reads 0 and the name no longer finds a device.
  input_close();
  EXPECT_EQ(read_axis(h), 0);
  EXPECT_EQ(find_device("Pad"), nullptr);
  close_axis(h);  // frees the record kept for it
}

// Relative mouse mode is wanted only while a mouse control is in use and no menu is open.
TEST_F(InputTest, RelativeMouseOnlyWhileInUseWithoutAMenu) {
  DeviceShape mouse = FakeDevices::pad("Mouse", 3, 5, DeviceKind::Mouse);
  mouse.relative = true;
  FakeDevices::open({mouse});
  EXPECT_FALSE(input_wants_relative_mouse());
  AxisHandle* h = open_axis("mouse-x");
  EXPECT_TRUE(input_wants_relative_mouse());
  input_set_menu_open(true);
  EXPECT_FALSE(input_wants_relative_mouse());
  input_set_menu_open(false);
  close_axis(h);
  EXPECT_FALSE(input_wants_relative_mouse());
  int code;
  // Looking up a mouse button also counts as use, and it keeps counting with no handle open.
  // "mouse-right" is the mouse's button 1.
  ASSERT_TRUE(lookup_key("mouse-right", &code));
  EXPECT_EQ(code, find_device("Mouse")->id + 1);
  EXPECT_TRUE(input_wants_relative_mouse());
}

}  // namespace

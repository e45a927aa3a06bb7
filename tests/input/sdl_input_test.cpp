// sdl_input_test.cpp -- joysticks and game controllers through SDL's virtual
// joysticks, without a window: the roll call, the game controller view and
// its aliases, hats as four buttons each, two identical pads, a hostile device
// name, plugging in, out and back, and button stamps.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/config.h"
#include "menus/setting_items.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"

namespace {

namespace fs = std::filesystem;

class SdlInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  void SetUp() override {
    log_path = fs::temp_directory_path() / ("kt_sdl_input_" + std::to_string(getpid()) + ".txt");
    log_reset();
    unsetenv("VORN_LOGFILE");
    log_open(log_path.c_str());
    aliases_clear();
    // What earlier tests left in SDL's queue means nothing here.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    events_clear();
  }
  void TearDown() override {
    for (SDL_JoystickID id : attached) detach(id);
    sdl_input_close();
    events_clear();
    aliases_clear();
    log_reset();
    fs::remove(log_path);
  }

  // A virtual game pad with the standard layout (SDL maps it itself), or a
  // joystick SDL has no mapping for; its instance id.
  SDL_JoystickID attach(const char* name, SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = (Uint16)type;
    d.naxes = 6;
    d.nbuttons = 15;
    d.button_mask = (1u << 15) - 1;
    d.axis_mask = (1u << 6) - 1;
    d.name = name;
    // A make and model, so that a mapping can name it by them.
    d.vendor_id = 0x1234;
    d.product_id = 0x5678;
    int index = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    attached.push_back(id);
    return id;
  }
  void detach(SDL_JoystickID id) {
    for (int i = 0; i < SDL_NumJoysticks(); i++)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    attached.erase(std::remove(attached.begin(), attached.end(), id), attached.end());
  }
  // The back end keeps the pad open; moving it needs that handle.
  static void move(SDL_JoystickID id, int axis, int value) {
    SDL_JoystickSetVirtualAxis(SDL_JoystickFromInstanceID(id), axis, (Sint16)value);
    poll_devices();
  }
  static void button(SDL_JoystickID id, int b, bool down) {
    SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID(id), b, down ? 1 : 0);
    poll_devices();
  }
  std::string log_text() {
    std::ifstream in(log_path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::vector<std::pair<int, float>> events() {
    std::vector<std::pair<int, float>> out;
    int code;
    float value;
    while (next_event(&code, &value)) out.push_back({code, value});
    return out;
  }
  static std::vector<std::string> device_names() {
    std::vector<std::string> names;
    for (InputDevice* d : input_devices()) names.push_back(d->name);
    return names;
  }
  fs::path log_path;
  std::vector<SDL_JoystickID> attached;
};

TEST_F(SdlInput, APadIsRolledAsAJoystickAndAGamepad) {
  SDL_JoystickID id = attach("Kestrail Test Pad");
  sdl_input_open(nullptr);
  poll_devices();  // the pad's own arrival event finds it known
  EXPECT_EQ(device_names(), (std::vector<std::string>{"cursor", "Mouse", "KestrailTestPad", "Gamepad1"}));
  InputDevice* raw = find_device("KestrailTestPad");
  InputDevice* pad = find_device("Gamepad1");
  ASSERT_TRUE(raw && pad);
  EXPECT_EQ(find_device("Joystick1"), raw);
  EXPECT_EQ(raw->axes.size(), 6u);
  EXPECT_EQ(raw->buttons.size(), 15u);
  EXPECT_EQ(pad->axes.size(), (size_t)GAMEPAD_AXES);
  EXPECT_EQ(pad->buttons.size(), (size_t)GAMEPAD_BUTTONS);
  std::string log = log_text();
  size_t at = 0;
  for (const char* line : {"DirectInput roll call...\n", "Mouse (SDL mouse)\n", "KestrailTestPad (Kestrail Test Pad ",
                           "6 axes, 15 keys\n", "Adding axis \"KestrailTestPad axis 5\"\n", "Gamepad1 (",
                           "6 axes, 15 keys\n", "Adding axis \"Gamepad1 axis 5\"\n", "End of DirectInput roll call\n"}) {
    size_t next = log.find(line, at);
    ASSERT_NE(next, std::string::npos) << "\"" << line << "\" missing or out of order\n" << log;
    at = next;
  }

  // Raw triggers rest at one end, the gamepad's at 0.
  AxisHandle* raw_trigger = open_axis("KestrailTestPad axis 5");
  AxisHandle* trigger = open_axis("gamepad-a-right-trigger");
  AxisHandle* stick = open_axis("joystick-a-x");
  ASSERT_TRUE(raw_trigger && trigger && stick);
  EXPECT_EQ(trigger->device, pad);
  EXPECT_EQ(trigger->axis, 5);
  EXPECT_EQ(read_axis(raw_trigger), -32768);
  EXPECT_EQ(read_axis(trigger), 0);
  move(id, 5, 32767);
  move(id, 0, -12345);
  EXPECT_EQ(read_axis(raw_trigger), 32767);
  EXPECT_EQ(read_axis(trigger), 32767);
  EXPECT_EQ(read_axis(stick), -12345);
  // Open axes put the raw joystick in use; its buttons would post too.
  for (AxisHandle* h : {raw_trigger, trigger, stick}) close_axis(h);

  // A gamepad button by its alias, pressed and let go, stamped by SDL's time.
  int code = 0;
  ASSERT_TRUE(lookup_key("gamepad-a-button-a", &code));
  EXPECT_EQ(code, pad->id);
  EXPECT_STREQ(key_name(code), "Gamepad1 button 0");
  int s, us;
  clock_now(&s, &us);
  button(id, 0, true);
  button(id, 0, false);
  float value;
  ASSERT_TRUE(next_event_before(s + 1, us, &code, &value));
  EXPECT_EQ(code, pad->id);
  EXPECT_EQ(value, 1.0f);
  ASSERT_TRUE(next_event(&code, &value));
  EXPECT_EQ(value, 0.0f);
  EXPECT_TRUE(events().empty());  // the raw joystick's own button is not bound
}

TEST_F(SdlInput, AMappingInTheHomeFolderMakesAJoystickAGamepad) {
  SDL_JoystickID id = attach("Plain Stick", SDL_JOYSTICK_TYPE_UNKNOWN);
  int index = 0;
  while (SDL_JoystickGetDeviceInstanceID(index) != id) index++;
  char guid[33];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
  ASSERT_FALSE(SDL_IsGameController(index));
  fs::path file = fs::temp_directory_path() / ("kt_gamecontrollerdb_" + std::to_string(getpid()) + ".txt");
  std::ofstream(file) << guid << ",Plain Stick,a:b1,b:b0,leftx:a0,lefty:a1,righttrigger:a2,platform:Linux,\n";
  input_set_mapping_file(file.c_str());
  sdl_input_open(nullptr);
  input_set_mapping_file("");
  fs::remove(file);
  InputDevice* pad = find_device("Gamepad1");
  ASSERT_NE(pad, nullptr) << log_text();
  EXPECT_EQ(pad->base_name, "PlainStick");
  EXPECT_NE(log_text().find("1 game controller mappings from"), std::string::npos);
  // Its button 1 is the pad's "a".
  int code = 0;
  ASSERT_TRUE(lookup_key("gamepad-a-button-a", &code));
  button(id, 1, true);
  EXPECT_EQ(events(), (std::vector<std::pair<int, float>>{{pad->id, 1.0f}}));
}

TEST_F(SdlInput, TwoIdenticalPadsGetANumberedName) {
  attach("Twin Pad");
  attach("Twin Pad");
  sdl_input_open(nullptr);
  EXPECT_EQ(device_names(), (std::vector<std::string>{"cursor", "Mouse", "TwinPad", "Gamepad1", "TwinPad#2", "Gamepad2"}));
  EXPECT_EQ(find_device("Joystick2"), find_device("TwinPad#2"));
  EXPECT_NE(find_device("TwinPad")->id, find_device("TwinPad#2")->id);
  auto list = watch_axes();
  EXPECT_NE(std::find(list.begin(), list.end(), "TwinPad#2 axis 3"), list.end());
  AxisHandle* h = open_axis("joystick-b-y");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->device, find_device("TwinPad#2"));
  close_axis(h);
}

TEST_F(SdlInput, AHostileNameIsListedLoggedAndBoundByItsCutName) {
  std::string hostile = "%s%n";
  for (int i = 0; i < 60; i++) hostile += i == 30 ? "\n" : "Pa.d x";  // 300 more, a line break among them
  std::string kept;
  for (char c : hostile)
    if (c != ' ' && c != '.' && c != '\n') kept += c;
  std::string cut = kept.substr(0, DEVICE_NAME_MAX);
  SDL_JoystickID id = attach(hostile.c_str());
  sdl_input_open(nullptr);
  ASSERT_NE(find_device(cut.c_str()), nullptr) << "devices: " << device_names().size();
  auto list = watch_axes();
  EXPECT_NE(std::find(list.begin(), list.end(), cut + " axis 0"), list.end());
  std::string log = log_text();
  EXPECT_NE(log.find(cut + " (%s%nPa"), std::string::npos) << log;  // the "%" signs intact
  EXPECT_NE(log.find("Adding axis \"" + cut + " axis 0\"\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Pa.d x\nPa.d"), std::string::npos);  // the break never splits a log line

  // Bound by its cut name, through the configuration file and back.
  BindingRecord& b = bindings()[BIND_FRONT_BRAKE];
  binding_clear(&b);
  b.key_name = cut + " button 4";
  std::vector<ConfigEntry> table = config_table();
  std::string text = config_text(table);
  EXPECT_NE(text.find("front_brake_key=(k)" + cut + " button 4\n"), std::string::npos);
  binding_clear(&b);
  config_apply_line(table, ("front_brake_key=(k)" + cut + " button 4\n").c_str());
  int code = 0;
  ASSERT_TRUE(lookup_key(b.key_name.c_str(), &code));
  EXPECT_EQ(code, find_device(cut.c_str())->id + 4);
  button(id, 4, true);
  EXPECT_EQ(events(), (std::vector<std::pair<int, float>>{{code, 1.0f}}));
  bindings_reset();
}

TEST_F(SdlInput, PadsComeGoAndComeBackUnderTheirIds) {
  sdl_input_open(nullptr);
  EXPECT_EQ(find_device("Gamepad1"), nullptr);
  uint32_t generation = input_device_generation();
  SDL_JoystickID id = attach("Hot Pad");
  poll_devices();
  InputDevice* raw = find_device("HotPad");
  InputDevice* pad = find_device("Gamepad1");
  ASSERT_TRUE(raw && pad);
  EXPECT_NE(input_device_generation(), generation);
  EXPECT_NE(log_text().find("HotPad (Hot Pad "), std::string::npos);
  int code = 0;
  ASSERT_TRUE(lookup_key("Gamepad1 button 2", &code));
  AxisHandle* trigger = open_axis("Gamepad1 axis 5");
  ASSERT_NE(trigger, nullptr);
  int pad_id = pad->id;
  button(id, 2, true);
  move(id, 5, 32767);
  EXPECT_EQ(events(), (std::vector<std::pair<int, float>>{{code, 1.0f}}));
  EXPECT_EQ(read_axis(trigger), 32767);

  // Unplugged with the button held and the trigger full on.
  detach(id);
  poll_devices();
  EXPECT_EQ(events(), (std::vector<std::pair<int, float>>{{code, 0.0f}}));
  EXPECT_EQ(read_axis(trigger), 0);
  EXPECT_FALSE(pad->connected);

  // Back: the same records, ids and handles.
  id = attach("Hot Pad");
  poll_devices();
  EXPECT_EQ(find_device("Gamepad1"), pad);
  EXPECT_EQ(find_device("HotPad"), raw);
  EXPECT_EQ(pad->id, pad_id);
  EXPECT_EQ(find_device("Gamepad2"), nullptr);
  move(id, 5, -32768);
  EXPECT_EQ(read_axis(trigger), 0);
  move(id, 5, 32767);
  EXPECT_EQ(read_axis(trigger), 32767);
  button(id, 2, true);
  EXPECT_EQ(events(), (std::vector<std::pair<int, float>>{{code, 1.0f}}));
  close_axis(trigger);
  sdl_input_close();
  std::string log = log_text();
  EXPECT_NE(log.find("Closing input devices\n"), std::string::npos);
  EXPECT_NE(log.find("Killing Gamepad1\n"), std::string::npos);
}

TEST_F(SdlInput, EachHatIsFourButtonsAfterTheOthers) {
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  d.naxes = 2;
  d.nbuttons = 3;
  d.nhats = 2;
  d.name = "Hat Stick";
  int index = SDL_JoystickAttachVirtualEx(&d);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
  attached.push_back(id);
  sdl_input_open(nullptr);
  InputDevice* stick = find_device("HatStick");
  ASSERT_NE(stick, nullptr) << log_text();
  EXPECT_EQ(stick->buttons.size(), 3u + 2 * 4);
  EXPECT_NE(log_text().find("2 axes, 11 keys\n"), std::string::npos) << log_text();
  int code = 0;
  ASSERT_TRUE(lookup_key("HatStick button 10", &code));  // the last: hat 1's left; the stick in use
  EXPECT_FALSE(lookup_key("HatStick button 11", &code));
  SDL_Joystick* j = SDL_JoystickFromInstanceID(id);
  ASSERT_NE(j, nullptr);
  int base = stick->id + 3;
  // Up, right, down, left.
  SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_RIGHTUP);
  poll_devices();
  EXPECT_EQ(events(), (std::vector<std::pair<int, float>>{{base + 0, 1.0f}, {base + 1, 1.0f}}));
  SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_DOWN);
  poll_devices();
  EXPECT_EQ(events(), (std::vector<std::pair<int, float>>{{base + 0, 0.0f}, {base + 1, 0.0f}, {base + 2, 1.0f}}));
  SDL_JoystickSetVirtualHat(j, 1, SDL_HAT_LEFT);
  poll_devices();
  EXPECT_EQ(events(), (std::vector<std::pair<int, float>>{{base + 7, 1.0f}}));
  EXPECT_STREQ(key_name(base + 7), "HatStick button 10");
  // The plain buttons keep their numbers below the hats'.
  button(id, 2, true);
  EXPECT_EQ(events(), (std::vector<std::pair<int, float>>{{stick->id + 2, 1.0f}}));
}

}  // namespace

namespace {

// The pointer in the drawable's pixels, where menu items are kept, on a
// display that scales the window and on one that does not.
TEST(PointerScale, WindowCoordinatesBecomeDrawablePixels) {
  struct Case {
    int x, y, ww, wh, dw, dh, want_x, want_y;
  } cases[] = {
      {100, 50, 640, 480, 640, 480, 100, 50},     // no scaling
      {100, 50, 640, 480, 1280, 960, 200, 100},   // twice as many pixels
      {639, 479, 640, 480, 960, 720, 958, 718},   // one and a half, the far corner
      {100, 50, 0, 0, 1280, 960, 100, 50},        // sizes not known yet
  };
  for (const Case& c : cases) {
    int x = c.x, y = c.y;
    pointer_to_drawable(&x, &y, c.ww, c.wh, c.dw, c.dh);
    EXPECT_EQ(x, c.want_x) << c.ww << " -> " << c.dw;
    EXPECT_EQ(y, c.want_y) << c.wh << " -> " << c.dh;
  }
}

}  // namespace

// config_fuzz.cpp -- the configuration file over arbitrary bytes: afterwards
// every number is finite and in its range, every choice names an option,
// every text fits its item, every axis bound is finite, every binding's name
// is found or refused by the key and axis lookups over two fake devices
// (and what is found is a code or an axis that exists), and writing,
// reading that back and writing again gives the same file.
// links: kt_menus
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/config.h"
#include "data/data.h"
#include "menus/setting_items.h"
#include "platform/input.h"
#include "platform/platform.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

void read_bytes(const void* data, size_t size, ConfigTable table) {
  Stream* s = open_memory_stream(data, (int)size);
  check(s != nullptr);
  config_read_stream(s, table);
  close_stream(s);
}

void check_settings(ConfigTable table) {
  for (const ConfigEntry& e : table) {
    switch (e.kind) {
      case ConfigKind::Number: {
        double v = *e.number;
        check(std::isfinite(v) && (float)v >= (float)e.min && (float)v <= (float)e.max);
        break;
      }
      case ConfigKind::Choice:
        check(*e.integer >= 0 && *e.integer < e.options->count);
        break;
      case ConfigKind::Text:
        check(e.text->size() <= (size_t)e.max_length);
        break;
      case ConfigKind::Binding: {
        const BindingRecord& b = *e.binding;
        check(std::isfinite(b.axis_min) && std::isfinite(b.axis_max));
        check(std::fabs(b.axis_min) <= 1 && std::fabs(b.axis_max) <= 1);
        check(b.key_name.find('\n') == std::string::npos && b.axis_name.find('\n') == std::string::npos);
        break;
      }
      default:
        break;
    }
  }
}

// A joystick and the game controller view of a pad, with few enough buttons
// and axes that a name can ask for one past the end.
void open_fake_devices() {
  InputBackend b;
  b.roll_call = [] {
    DeviceShape stick;
    stick.name = "Fuzz Pad";
    stick.axes = 4;
    stick.buttons = 12;
    input_attach_device(stick, nullptr);
    DeviceShape pad = stick;
    pad.kind = DeviceKind::Gamepad;
    pad.axes = GAMEPAD_AXES;
    pad.buttons = GAMEPAD_BUTTONS;
    input_attach_device(pad, nullptr);
  };
  b.cursor_position = [](int* x, int* y) {
    *x = *y = 0;
    return true;
  };
  input_open(b);
}

bool is_device_button(int code) {
  for (InputDevice* d : input_devices()) {
    int n = code - d->id;
    if (d->kind != DeviceKind::Cursor && n >= 0 && n < (int)d->buttons.size() && n < BOUND_BUTTONS) return true;
  }
  return false;
}

void check_lookups(ConfigTable table) {
  for (const ConfigEntry& e : table) {
    if (e.kind != ConfigKind::Binding) continue;
    const BindingRecord& b = *e.binding;
    int code = -1;
    if (!b.key_name.empty() && lookup_key(b.key_name.c_str(), &code)) {
      bool keyboard = code >= KEY_SCAN_BASE && code < KEY_SCAN_BASE + SCAN_CODE_COUNT;
      bool special = code == KEY_CLOSE || code == KEY_MOUSE_LEFT || code == KEY_MOUSE_MIDDLE || code == KEY_MOUSE_RIGHT;
      check(keyboard || special || is_device_button(code));
      check(key_name(code) != nullptr);
    } else {
      check(code == -1);  // a refusal leaves the code
    }
    if (!b.axis_name.empty()) {
      AxisHandle* h = open_axis(b.axis_name.c_str());
      if (h) {
        check(h->axis >= 0 && h->axis < (int)h->device->axes.size());
        close_axis(h);
      }
    }
  }
  for (InputDevice* d : input_devices()) check(d->refs == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    // No skin files: the lists hold "default" alone, read from nowhere real.
    setenv("XDG_DATA_HOME", "/nonexistent/kestrail-fuzz", 1);
    setenv("KT_HOME", "/nonexistent/kestrail-fuzz", 1);
    data_paths_reset();
    open_fake_devices();
    return true;
  }();
  (void)once;
  settings_reset();
  bike_settings_reset();
  bindings_reset();
  build_skin_lists();
  std::vector<ConfigEntry> table = config_table();
  read_bytes(data, size, table);
  check_settings(table);
  check_lookups(table);
  std::string first = config_text(table);
  read_bytes(first.data(), first.size(), table);
  check(config_text(table) == first);
  return 0;
}

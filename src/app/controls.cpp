// controls.cpp -- the player's controls: the binding table and the nine
// channels it makes, looking the bindings' names up once the window exists
// and again when a device appears, the menus' fixed keys, and binding a
// control by pressing or moving it.
#include "app/app.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/settings.h"
#include "menus/setting_items.h"
#include "platform/input.h"
#include "platform/platform.h"

// ---------------------------------------------------------------- binding table

namespace {

struct BindingRow {
  const char* label;
  int channel;
  float sign;
  BindingId binding;
};
constexpr BindingRow BINDING_ROWS[BINDING_COUNT] = {
    {"Left", CH_STEER, +1, BIND_LEFT},
    {"Right", CH_STEER, -1, BIND_RIGHT},
    {"Throttle", CH_THROTTLE, +1, BIND_THROTTLE},
    {"Front Brake", CH_FRONT_BRAKE, +1, BIND_FRONT_BRAKE},
    {"Rear Brake", CH_REAR_BRAKE, +1, BIND_REAR_BRAKE},
    {"Upshift", CH_SHIFT, +1, BIND_UPSHIFT},
    {"Downshift", CH_SHIFT, -1, BIND_DOWNSHIFT},
    {"Clutch", CH_CLUTCH_LEVER, +1, BIND_CLUTCH},
    {"Sit/Dab", CH_SIT_DAB, +1, BIND_DAB},
    {"Back up", CH_BACK_UP, +1, BIND_BACK_UP},
    {"Lean Forward", CH_LEAN, -1, BIND_LEAN_FORWARD},
    {"Lean Backward", CH_LEAN, +1, BIND_LEAN_BACKWARD},
};

// The eight bindings besides the table, in the order start-up binds them.
constexpr BindingId EXTRA_BINDINGS[] = {BIND_PAUSE,     BIND_STEP,          BIND_REWIND, BIND_SKIP,
                                        BIND_NEXT_BIKE, BIND_PREVIOUS_BIKE, BIND_CHAT,   BIND_SCREENSHOT};

struct WatchedAxis {
  std::string name;  // as the control list names it
  AxisHandle* axis;
};

struct ControlsState {
  std::array<ControlBinding, BINDING_COUNT> table;
  AxisHandle* cursor_x = nullptr;
  AxisHandle* cursor_y = nullptr;
  uint32_t device_generation = 0;  // the devices seen when the names were last looked up
  int capture = -1;                // BindingId being bound by pressing or moving
  std::vector<WatchedAxis> watched;
};

ControlsState g_controls;

// Half of an axis's travel: an axis held past it when watching starts is
// not centred.
constexpr int NOT_CENTRED = 16384;

bool debug() { return game_settings().debug_level >= 1; }

// Looks a binding's name up when it has found nothing yet; false when it
// still finds nothing.
bool resolve(BindingRecord& b) {
  if (!b.key_name.empty()) {
    if (b.key_code != 0) return true;
    int code;
    if (!lookup_key(b.key_name.c_str(), &code)) return false;
    b.key_code = code;
    return true;
  }
  if (!b.axis_name.empty() && !b.axis) b.axis = open_axis(b.axis_name.c_str());
  return b.axis_name.empty() || b.axis;
}

template <typename F>
void each_bound(F f) {
  for (const BindingRow& row : BINDING_ROWS) f(bindings()[row.binding]);
  for (BindingId id : EXTRA_BINDINGS) f(bindings()[id]);
}

int fixed_key(const char* name) {
  int code = 0;
  if (!lookup_key(name, &code)) log_printf("Can't find the key \"%s\"\n", name);
  return code;
}

void end_capture() {
  for (WatchedAxis& w : g_controls.watched) close_axis(w.axis);
  g_controls.watched.clear();
  g_controls.capture = -1;
  if (debug()) log_printf("Done watching pots\n");
}

}  // namespace

std::array<ControlBinding, BINDING_COUNT>& control_bindings() { return g_controls.table; }

void control_bindings_reset() {
  for (int i = 0; i < BINDING_COUNT; i++) {
    const BindingRow& row = BINDING_ROWS[i];
    g_controls.table[i] = ControlBinding{row.label, row.channel, row.sign, &bindings()[row.binding], 0};
  }
}

float axis_binding_value(float raw, float axis_min, float axis_max) {
  float x = raw / 32768.0f;
  if (axis_max == axis_min) {
    // No travel to spread 0..1 over: on once past the bound.
    if (axis_min >= 0) return x > axis_min ? 1.0f : 0.0f;
    return x < axis_min ? 1.0f : 0.0f;
  }
  return std::clamp((x - axis_min) / (axis_max - axis_min), 0.0f, 1.0f);
}

ControlChannels channels_from_bindings(const std::array<ControlBinding, BINDING_COUNT>& table,
                                       const float* axis_values) {
  ControlChannels ch;
  for (int i = 0; i < BINDING_COUNT; i++) {
    const ControlBinding& b = table[i];
    float v = b.value;
    if (b.record && b.record->axis && axis_values)
      v = axis_binding_value(axis_values[i], b.record->axis_min, b.record->axis_max);
    ch.value[b.channel] += b.sign * v;
  }
  return ch;
}

// ---------------------------------------------------------------- looking names up

const MenuKeys& menu_keys() { return menu_fixed_keys(); }

void bind_controls() {
  close_axis(g_controls.cursor_x);
  close_axis(g_controls.cursor_y);
  g_controls.cursor_x = open_axis("cursor-x");
  g_controls.cursor_y = open_axis("cursor-y");
  g_controls.device_generation = input_device_generation();
  each_bound([](BindingRecord& b) {
    // Codes from an earlier window's devices mean nothing now.
    if (!b.key_name.empty()) b.key_code = 0;
    if (resolve(b)) return;
    const std::string& name = b.key_name.empty() ? b.axis_name : b.key_name;
    log_printf("Can't find the control \"%s\" for \"%s\"\n", name.c_str(), b.label);
  });
  MenuKeys& k = menu_fixed_keys();
  k.up = fixed_key("up");
  k.down = fixed_key("down");
  k.left = fixed_key("left");
  k.right = fixed_key("right");
  k.enter = fixed_key("enter");
  k.keypad_enter = fixed_key("keypad enter");
  k.esc = fixed_key("esc");
  k.pause = fixed_key("pause");
  k.cursor_left = fixed_key("cursor-left");
  k.cursor_right = fixed_key("cursor-right");
  k.page_up = fixed_key("page up");
  k.page_down = fixed_key("page down");
}

void rebind_new_devices() {
  uint32_t generation = input_device_generation();
  if (generation == g_controls.device_generation) return;
  g_controls.device_generation = generation;
  each_bound([](BindingRecord& b) {
    bool waiting = (!b.key_name.empty() && b.key_code == 0) || (!b.axis_name.empty() && !b.axis);
    if (waiting && resolve(b))
      log_printf("\"%s\" is bound to \"%s\"\n", b.label, b.key_name.empty() ? b.axis_name.c_str() : b.key_name.c_str());
  });
}

void release_controls() {
  if (g_controls.capture >= 0) end_capture();
  close_axis(g_controls.cursor_x);
  close_axis(g_controls.cursor_y);
  g_controls.cursor_x = g_controls.cursor_y = nullptr;
  each_bound([](BindingRecord& b) {
    close_axis(b.axis);
    b.axis = nullptr;
  });
}

void read_pointer(int* x, int* y) {
  *x = read_axis(g_controls.cursor_x);
  *y = read_axis(g_controls.cursor_y);
}

// ---------------------------------------------------------------- binding by pressing or moving

void start_binding_capture(int binding) {
  if (binding < 0 || binding >= BINDINGS) return;
  if (g_controls.capture >= 0) end_capture();
  if (debug()) log_printf("Watching pots\n");
  for (const std::string& name : watch_axes()) {
    AxisHandle* h = open_axis(name.c_str());
    if (h && std::abs(read_axis(h)) > NOT_CENTRED) {
      // A raw trigger resting at one end, a stick held over: it would win
      // at once.
      close_axis(h);
      log_printf("\t%s Ignored (not centered)\n", name.c_str());
      continue;
    }
    if (debug()) log_printf("\t%s %s\n", name.c_str(), h ? "Ok" : "Failed");
    if (h) g_controls.watched.push_back({name, h});
  }
  g_controls.capture = binding;
}

int binding_capture_target() { return g_controls.capture; }

bool capture_key_press(int code) {
  if (g_controls.capture < 0) return false;
  if (code != 0 && code == menu_fixed_keys().esc) {
    end_capture();
    return true;
  }
  const char* name = key_name(code);
  if (!name) return true;  // a typed character: no name to keep
  // The name must bring this key back at the next start; a system name two
  // keys share does not, so such a key keeps its scan code's number.
  int found = 0;
  char hex[16];
  if ((!lookup_key(name, &found) || found != code) && code >= KEY_SCAN_BASE &&
      code < KEY_SCAN_BASE + SCAN_CODE_COUNT) {
    snprintf(hex, sizeof hex, "0x%x", code - KEY_SCAN_BASE);
    name = hex;
  }
  BindingRecord& b = bindings()[g_controls.capture];
  binding_clear(&b);
  b.key_name = name;
  b.key_code = code;
  end_capture();
  return true;
}

void capture_axes() {
  if (g_controls.capture < 0 || g_controls.watched.empty()) return;
  int best = -1;
  float best_value = 0;
  for (size_t i = 0; i < g_controls.watched.size(); i++) {
    float v = (float)read_axis(g_controls.watched[i].axis) / 32768.0f;
    if (best < 0 || std::fabs(v) > std::fabs(best_value)) {
      best = (int)i;
      best_value = v;
    }
  }
  if (std::fabs(best_value) <= 0.5f) return;
  WatchedAxis taken = g_controls.watched[(size_t)best];
  g_controls.watched.erase(g_controls.watched.begin() + best);
  BindingRecord& b = bindings()[g_controls.capture];
  binding_clear(&b);
  b.axis = taken.axis;
  b.axis_name = taken.name;
  b.axis_min = best_value > 0 ? 0.0625f : -0.0625f;
  b.axis_max = best_value > 0 ? 0.9375f : -0.9375f;
  end_capture();
}

void cancel_binding_capture() {
  if (g_controls.capture >= 0) end_capture();
}

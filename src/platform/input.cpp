// input.cpp -- control names (the key table, the system's key names, the
// name pool, lookups both ways) and the device list the back ends fill.
#include "platform/input.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/platform.h"

// ---------------------------------------------------------------- key names

namespace {

// A name for a code outside the scan-code range. These are searched before the system's names and
// the key table, both from a name and from a code.
struct SpecialName {
  const char* name;
  int code;
};
constexpr SpecialName SPECIAL_NAMES[] = {
    {"Close", KEY_CLOSE},
    {"Mouse Left", KEY_MOUSE_LEFT},
    {"Mouse Middle", KEY_MOUSE_MIDDLE},
    {"Mouse Right", KEY_MOUSE_RIGHT},
};

// In the order the names are searched: a name found twice (" " and "Space")
// gives its first entry's code, a code named twice its first entry's name.
constexpr KeyTableEntry KEY_TABLE[KEY_TABLE_SIZE] = {
    {"Esc", 0x01},
    {"0", 0x0B}, {"1", 0x02}, {"2", 0x03}, {"3", 0x04}, {"4", 0x05},
    {"5", 0x06}, {"6", 0x07}, {"7", 0x08}, {"8", 0x09}, {"9", 0x0A},
    {"A", 0x1E}, {"B", 0x30}, {"C", 0x2E}, {"D", 0x20}, {"E", 0x12}, {"F", 0x21}, {"G", 0x22},
    {"H", 0x23}, {"I", 0x17}, {"J", 0x24}, {"K", 0x25}, {"L", 0x26}, {"M", 0x32}, {"N", 0x31},
    {"O", 0x18}, {"P", 0x19}, {"Q", 0x10}, {"R", 0x13}, {"S", 0x1F}, {"T", 0x14}, {"U", 0x16},
    {"V", 0x2F}, {"W", 0x11}, {"X", 0x2D}, {"Y", 0x15}, {"Z", 0x2C},
    {"-", 0x0C}, {"=", 0x0D}, {"[", 0x1A}, {"]", 0x1B}, {";", 0x27}, {"'", 0x28},
    {"`", 0x29}, {"\\", 0x2B}, {",", 0x33}, {".", 0x34}, {"/", 0x35},
    {"Backspace", 0x0E}, {"Tab", 0x0F}, {"Enter", 0x1C}, {"Left Ctrl", 0x1D},
    {"Left Shift", 0x2A}, {"Right Shift", 0x36}, {"Space", 0x39}, {" ", 0x39},
    {"Caps Lock", 0x3A}, {"Right Ctrl", 0x11D}, {"Insert", 0x152}, {"Delete", 0x153},
    {"Home", 0x147}, {"End", 0x14F}, {"Page Up", 0x149}, {"Page Down", 0x151},
    {"Up", 0x148}, {"Down", 0x150}, {"Left", 0x14B}, {"Right", 0x14D},
    {"F1", 0x3B}, {"F2", 0x3C}, {"F3", 0x3D}, {"F4", 0x3E}, {"F5", 0x3F}, {"F6", 0x40},
    {"F7", 0x41}, {"F8", 0x42}, {"F9", 0x43}, {"F10", 0x44}, {"F11", 0x57}, {"F12", 0x58},
    {"Pause", 0x45}, {"Num Lock", 0x145},
    {"Keypad /", 0x135}, {"Keypad *", 0x37}, {"Keypad -", 0x4A}, {"Keypad 7", 0x47},
    {"Keypad 8", 0x48}, {"Keypad 9", 0x49}, {"Keypad +", 0x4E}, {"Keypad 4", 0x4B},
    {"Keypad 5", 0x4C}, {"Keypad 6", 0x4D}, {"Keypad 1", 0x4F}, {"Keypad 2", 0x50},
    {"Keypad 3", 0x51}, {"Keypad Enter", 0x11C}, {"Keypad 0", 0x52}, {"Keypad .", 0x53},
};

// Everything below is shared by the thread that reads events and, with the
// "threaded" option, the window's thread that feeds the devices. Recursive:
// a back end's roll call attaches devices from inside input_open.
std::recursive_mutex g_lock;

// system holds the system's name for each scan code. pool keeps one copy of every name handed out;
// a std::set node never moves, so each c_str() pointer stays valid while its node exists, and
// std::less<> lets find take a string_view without building a string.
struct NameState {
  std::string system[SCAN_CODE_COUNT];  // "" = the system has no name
  std::set<std::string, std::less<>> pool;
};

// Created on first use, so a lookup made during another file's static initialisation finds it
// ready.
NameState& names() {
  static NameState s;
  return s;
}

// Underscores and every kind of white space become one blank, and ASCII capitals become small
// letters: "left_CTRL" and "Left Ctrl" both read "left ctrl". Lengths must still match, so "Left
// Ctrl" with two blanks does not.
char loose(char c) {
  if (c == '_' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return ' ';
  return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

bool loose_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (loose(a[i]) != loose(b[i])) return false;
  return true;
}

using Compare = bool (*)(std::string_view, std::string_view);

bool exact_equal(std::string_view a, std::string_view b) { return a == b; }

// The special names, the system's names, the table: the first that matches.
bool search_names(std::string_view name, Compare same, int* code) {
  for (const SpecialName& s : SPECIAL_NAMES)
    if (same(name, s.name)) return *code = s.code, true;
  const NameState& n = names();
  for (int i = 0; i < SCAN_CODE_COUNT; i++)
    if (!n.system[i].empty() && same(name, n.system[i])) return *code = KEY_SCAN_BASE + i, true;
  for (const KeyTableEntry& k : KEY_TABLE)
    if (same(name, k.name)) return *code = KEY_SCAN_BASE + k.scan_code, true;
  return false;
}

// "0x" and hexadecimal digits up to 511.
bool hex_scan_code(std::string_view name, int* scan) {
  // Only a small "0x" prefix is taken, but digits in either case. The bound is checked after every
  // digit, so a long string fails before it can overflow; leading zeros, as in "0x0001", are
  // accepted.
  if (name.size() < 3 || name.substr(0, 2) != "0x") return false;
  int value = 0;
  for (char c : name.substr(2)) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    value = value * 16 + digit;
    if (value >= SCAN_CODE_COUNT) return false;
  }
  *scan = value;
  return true;
}

}  // namespace

// An index out of range gives the first entry instead of reading past the table.
const KeyTableEntry& key_table_entry(int i) { return KEY_TABLE[i >= 0 && i < KEY_TABLE_SIZE ? i : 0]; }

void set_system_key_name(int scan_code, const char* name) {
  if (scan_code < 0 || scan_code >= SCAN_CODE_COUNT) return;
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  // Null clears the name. The text is copied, so the caller's buffer need not live on.
  names().system[scan_code] = name ? name : "";
}

const char* system_key_name(int scan_code) {
  if (scan_code < 0 || scan_code >= SCAN_CODE_COUNT) return "";
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  // Interned, so the pointer stays good after the name is later replaced or cleared; a scan code
  // with no name gives an interned empty string.
  return intern_name(names().system[scan_code].c_str());
}

void clear_system_key_names() {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  for (std::string& s : names().system) s.clear();
}

// The pool only grows in this file, so equal names always give the same pointer, and each pointer
// lasts as long as the program.
const char* intern_name(const char* name) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  auto& pool = names().pool;
  auto it = pool.find(std::string_view(name));
  if (it == pool.end()) it = pool.emplace(name).first;
  return it->c_str();
}

bool key_code_from_name(const char* name, int* code) {
  if (!name) return false;
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  std::string_view n = name;
  // Exact comparison runs through all three sources before the loose one, so an exact match in the
  // key table beats a loose match among the special names. The hex form comes last, after both
  // passes.
  if (search_names(n, exact_equal, code) || search_names(n, loose_equal, code)) return true;
  int scan;
  if (!hex_scan_code(n, &scan)) return false;
  *code = KEY_SCAN_BASE + scan;
  return true;
}

// ---------------------------------------------------------------- device names

std::string clean_device_name(const char* name, int max_length) {
  // Bytes up to a blank, dots and DEL are dropped; bytes from 0x80 up are kept, so UTF-8 names
  // survive.
  std::string out;
  for (const char* p = name ? name : ""; *p; p++) {
    unsigned char c = (unsigned char)*p;
    // A blank or a dot would end the name in a lookup, a control character
    // (a line break) would split a line of the configuration file.
    if (c <= ' ' || c == '.' || c == 0x7f) continue;
    out += (char)c;
  }
  // The cut is in bytes. Example: "Pad\xC3\xA9" cut to 4 leaves "Pad\xC3"; the last byte is a lead
  // byte of a 2-byte sequence with only 1 byte left, so it is dropped too, giving "Pad". A
  // negative max_length gives an empty name.
  if ((int)out.size() > max_length) {
    out.resize((size_t)std::max(max_length, 0));
    // Not the first bytes of a character whose rest was cut.
    size_t end = out.size();
    size_t lead = end;
    while (lead > 0 && ((unsigned char)out[lead - 1] & 0xC0) == 0x80) lead--;
    if (lead > 0 && (unsigned char)out[lead - 1] >= 0xC0) {
      unsigned char c = (unsigned char)out[lead - 1];
      size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (end - (lead - 1) < length) out.resize(lead - 1);
    }
  }
  return out;
}

// name must not be null. Bytes at even positions add into 16 bits, bytes at odd positions into 8
// bits. For "ab": even = 97, odd = 98, and (97 + 256 * 98) % 32768 = 25185, times DEVICE_ID_STEP.
// An empty name gives 0, which free_device_id then steps past.
int device_id_hash(const char* name) {
  uint16_t even = 0;
  uint8_t odd = 0;
  for (size_t i = 0; name[i]; i++) {
    if (i % 2 == 0)
      even = (uint16_t)(even + (unsigned char)name[i]);
    else
      odd = (uint8_t)(odd + (unsigned char)name[i]);
  }
  return (int)(((uint32_t)even + 256u * odd) % 32768u) * DEVICE_ID_STEP;
}

// ---------------------------------------------------------------- device list

namespace {

struct AliasRow {
  const char* name;
  const char* value;
};

// Defined once the roll call is done, so that a binding file can name the
// first devices by role rather than by make.
constexpr AliasRow DEVICE_ALIASES[] = {
    {"mouse-x", "Mouse.axis[0]"},         {"mouse-y", "Mouse.axis[1]"},
    {"mouse-left", "Mouse.key[0]"},       {"mouse-right", "Mouse.key[1]"},
    {"mouse-middle", "Mouse.key[2]"},
    {"joystick-a-x", "Joystick1.axis[0]"}, {"joystick-a-y", "Joystick1.axis[1]"},
    {"joystick-a-1", "Joystick1.key[0]"},  {"joystick-a-2", "Joystick1.key[1]"},
    {"joystick-b-x", "Joystick2.axis[0]"}, {"joystick-b-y", "Joystick2.axis[1]"},
    {"joystick-b-1", "Joystick2.key[0]"},  {"joystick-b-2", "Joystick2.key[1]"},
};

// The game controllers' aliases: "gamepad-a-..." for Gamepad1, "gamepad-b-..." for Gamepad2.
constexpr const char* GAMEPAD_AXIS_ALIASES[GAMEPAD_AXES] = {"left-x",       "left-y",       "right-x",
                                                            "right-y",      "left-trigger", "right-trigger"};
// Index i names Gamepad<n>.key[i]; the axis list does the same for axis[i].
constexpr const char* GAMEPAD_BUTTON_ALIASES[GAMEPAD_BUTTONS] = {
    "button-a",  "button-b",    "button-x",     "button-y",      "back",
    "guide",     "start",       "left-stick",   "right-stick",   "left-shoulder",
    "right-shoulder", "dpad-up", "dpad-down",   "dpad-left",     "dpad-right"};

// Records are held by unique_ptr, so an InputDevice* handed out stays valid while the vector
// grows. control_list holds the names of absolute axes for watch_axes; mapping_file is only stored
// and handed back here.
struct DeviceState {
  bool open = false;
  InputBackend backend;
  std::vector<std::unique_ptr<InputDevice>> devices;  // in order of first appearance
  std::vector<std::string> control_list;
  bool menu_open = false;
  std::string mapping_file;
};

DeviceState g_devices;
// Atomic, so input_device_generation reads it without taking g_lock; each input_attach_device adds
// 1.
std::atomic<uint32_t> g_generation{0};

// The alias is added only when resolve_alias returns the very pointer it was given, so an alias
// already defined for that name is kept.
void add_alias_once(const char* name, const char* value) {
  if (resolve_alias(name) == name) add_alias(name, value);
}

// Example: pad index 1 and axis 4 give "gamepad-b-left-trigger" for "Gamepad2.axis[4]".
void define_device_aliases() {
  for (const AliasRow& a : DEVICE_ALIASES) add_alias_once(a.name, a.value);
  const char* letters[] = {"a", "b"};
  for (int pad = 0; pad < 2; pad++) {
    char name[64], value[64];
    for (int i = 0; i < GAMEPAD_AXES; i++) {
      snprintf(name, sizeof name, "gamepad-%s-%s", letters[pad], GAMEPAD_AXIS_ALIASES[i]);
      snprintf(value, sizeof value, "Gamepad%d.axis[%d]", pad + 1, i);
      add_alias_once(name, value);
    }
    for (int i = 0; i < GAMEPAD_BUTTONS; i++) {
      snprintf(name, sizeof name, "gamepad-%s-%s", letters[pad], GAMEPAD_BUTTON_ALIASES[i]);
      snprintf(value, sizeof value, "Gamepad%d.key[%d]", pad + 1, i);
      add_alias_once(name, value);
    }
  }
}

// The live devices: records kept only for handles of a closed list are not.
template <typename F>
void each_device(F f) {
  for (auto& d : g_devices.devices)
    if (!d->closed) f(d.get());
}

// Both the display name and the joystick number name count, so no device can take a name such as
// "Joystick1" that another answers to.
bool name_taken(const std::string& name) {
  bool taken = false;
  each_device([&](InputDevice* d) { taken = taken || d->name == name || d->number_name == name; });
  return taken;
}

bool id_taken(int id) {
  bool taken = false;
  each_device([&](InputDevice* d) { taken = taken || d->id == id; });
  return taken;
}

// The hash's id, or the next free multiple of 65536 after it; never 0,
// whose buttons would read as typed characters. 0 when every id is taken.
int free_device_id(const std::string& name) {
  // Probes slot by slot from the hash's slot and wraps after 32767; slot 0 is always passed over.
  // Example: if slot 32767 is taken, 0 is skipped and slot 1 is tried next.
  int slot = device_id_hash(name.c_str()) / DEVICE_ID_STEP;
  for (int tries = 0; tries < 32768; tries++, slot = (slot + 1) % 32768)
    if (slot != 0 && !id_taken(slot * DEVICE_ID_STEP)) return slot * DEVICE_ID_STEP;
  return 0;
}

// base, or base + "#2", "#3", ... with base cut so the whole stays within a
// lookup's 63 characters.
std::string unique_name(const std::string& base) {
  // "Pad" taken gives "Pad#2", then "Pad#3" and so on; the base is cut through clean_device_name,
  // which also keeps a UTF-8 character whole.
  if (!name_taken(base)) return base;
  for (int n = 2;; n++) {
    std::string suffix = "#" + std::to_string(n);
    std::string name = clean_device_name(base.c_str(), DEVICE_NAME_MAX - (int)suffix.size()) + suffix;
    if (!name_taken(name)) return name;
  }
}

// Disconnected records count as long as they are not closed, so a new gamepad does not reuse the
// number of one that was unplugged.
int count_kind(DeviceKind kind) {
  int n = 0;
  each_device([&](InputDevice* d) { n += d->kind == kind; });
  return n;
}

// For the log: the system's name on one line.
std::string printable(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out)
    if ((unsigned char)c < ' ' || c == 0x7f) c = '?';
  return out;
}

// The first match in order of first appearance. number_name is compared only when set.
InputDevice* find_live_device(std::string_view name) {
  InputDevice* found = nullptr;
  each_device([&](InputDevice* d) {
    if (!found && (d->name == name || (!d->number_name.empty() && d->number_name == name))) found = d;
  });
  return found;
}

// Codes below DEVICE_ID_STEP are keys and special codes. A device code is its id plus a button
// number: rounding down to a multiple of DEVICE_ID_STEP finds the id, e.g. 3 * DEVICE_ID_STEP + 5
// gives device 3 * DEVICE_ID_STEP, button 5.
InputDevice* device_of_code(int code) {
  if (code < DEVICE_ID_STEP) return nullptr;
  int id = code / DEVICE_ID_STEP * DEVICE_ID_STEP;
  InputDevice* found = nullptr;
  each_device([&](InputDevice* d) {
    if (d->id == id) found = d;
  });
  return found;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Decimal digits up to a billion.
bool read_index(std::string_view s, size_t* at, int* out) {
  size_t i = *at;
  long value = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    value = value * 10 + (s[i] - '0');
    if (value > 1000000000L) return false;
    i++;
  }
  if (i == *at) return false;
  *at = i;
  *out = (int)value;
  return true;
}

// "Dev.<dotted>[n]" or "Dev <spaced> n": a device name of 1..63 characters
// and an index.
bool parse_device_control(std::string_view s, const char* dotted, const char* spaced, std::string* device,
                          int* index) {
  // Dotted form, e.g. "Mouse.axis[0]": device "Mouse", index 0. The device name ends at the first
  // dot, which is safe because clean_device_name drops dots from every name. Anything else after
  // the index makes this form fail and the spaced form is tried.
  size_t dot = s.find('.');
  if (dot != std::string_view::npos && dot > 0 && dot <= (size_t)DEVICE_NAME_MAX) {
    std::string prefix = std::string(dotted) + "[";
    size_t at = dot + 1;
    if (s.substr(at, prefix.size()) == prefix) {
      at += prefix.size();
      int n;
      if (read_index(s, &at, &n) && at + 1 == s.size() && s[at] == ']') {
        *device = std::string(s.substr(0, dot));
        *index = n;
        return true;
      }
    }
  }
  // Spaced form, e.g. "  Mouse axis 0 ": white space may lead and trail, and at least one blank
  // must follow the device name.
  size_t at = 0;
  while (at < s.size() && is_space(s[at])) at++;
  size_t start = at;
  while (at < s.size() && !is_space(s[at])) at++;
  size_t length = at - start;
  if (length == 0 || length > (size_t)DEVICE_NAME_MAX) return false;
  std::string_view name = s.substr(start, length);
  if (at == s.size()) return false;
  while (at < s.size() && is_space(s[at])) at++;
  std::string_view word = spaced;
  if (s.substr(at, word.size()) != word) return false;
  at += word.size();
  while (at < s.size() && is_space(s[at])) at++;
  int n;
  if (!read_index(s, &at, &n)) return false;
  while (at < s.size() && is_space(s[at])) at++;
  if (at != s.size()) return false;
  *device = std::string(name);
  *index = n;
  return true;
}

void post_at(int code, bool pressed, uint32_t ms) {
  // 61234 ms becomes 61 s and 234000 µs.
  post_event(code, pressed, (int)(ms / 1000), (int)(ms % 1000) * 1000);
}

InputDevice* add_record(std::unique_ptr<InputDevice> d) {
  g_devices.devices.push_back(std::move(d));
  return g_devices.devices.back().get();
}

}  // namespace

bool lookup_key(const char* name, int* code) {
  if (!name) return false;
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  // Aliases are resolved first, so "mouse-left" is looked up as "Mouse.key[0]".
  const char* resolved = resolve_alias(name);
  if (key_code_from_name(resolved, code)) return true;
  std::string device;
  int n;
  if (!parse_device_control(resolved, "key", "button", &device, &n)) return false;
  InputDevice* d = find_live_device(device);
  if (!d || n >= BOUND_BUTTONS || n >= (int)d->buttons.size()) return false;
  // Marks that some binding names this device's buttons.
  d->buttons_bound = true;
  *code = d->id + n;
  return true;
}

// The reverse of lookup_key: each name given here reads back to its code. A scan code with neither
// a system nor a table name gives hex, e.g. "0x60", which hex_scan_code parses again; a device
// button gives "Name button n", the spaced form parse_device_control reads.
const char* key_name(int code) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  for (const SpecialName& s : SPECIAL_NAMES)
    if (code == s.code) return intern_name(s.name);
  if (code >= KEY_SCAN_BASE && code < KEY_SCAN_BASE + SCAN_CODE_COUNT) {
    int scan = code - KEY_SCAN_BASE;
    const std::string& system = names().system[scan];
    if (!system.empty()) return intern_name(system.c_str());
    for (const KeyTableEntry& k : KEY_TABLE)
      if (k.scan_code == scan) return intern_name(k.name);
    char hex[16];
    snprintf(hex, sizeof hex, "0x%x", scan);
    return intern_name(hex);
  }
  // Buttons past 255 cannot be named back to a code: no name, so they are
  // never bound.
  InputDevice* d = device_of_code(code);
  int button = code - (d ? d->id : 0);
  if (!d || button >= BOUND_BUTTONS || button >= (int)d->buttons.size()) return nullptr;
  char text[1100];
  snprintf(text, sizeof text, "%.1000s button %d", d->name.c_str(), button);
  return intern_name(text);
}

InputDevice* find_device(const char* name) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  return find_live_device(name ? name : "");
}

// A snapshot: the pointers stay valid only as long as their records, which input_close or
// close_axis may erase.
std::vector<InputDevice*> input_devices() {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  std::vector<InputDevice*> out;
  each_device([&](InputDevice* d) { out.push_back(d); });
  return out;
}

void input_open(const InputBackend& backend) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  // Opening again first closes the devices open now.
  if (g_devices.open) input_close();
  g_devices.open = true;
  g_devices.backend = backend;
  g_devices.menu_open = false;
  // The cursor is always the first record, and the only one of its kind; its axes read the back
  // end's pointer position.
  auto cursor = std::make_unique<InputDevice>();
  cursor->name = cursor->base_name = "cursor";
  cursor->kind = DeviceKind::Cursor;
  cursor->axes.assign(2, 0);
  cursor->id = free_device_id(cursor->name);
  add_record(std::move(cursor));
  add_alias_once("cursor-left", "Mouse Left");
  add_alias_once("cursor-middle", "Mouse Middle");
  add_alias_once("cursor-right", "Mouse Right");
  add_alias_once("cursor-x", "cursor.axis[0]");
  add_alias_once("cursor-y", "cursor.axis[1]");
  log_printf("DirectInput roll call...\n");
  // The roll call may call input_attach_device on this thread while g_lock is held; the recursive
  // mutex lets it.
  if (backend.roll_call) backend.roll_call();
  log_printf("End of DirectInput roll call\n");
  define_device_aliases();
}

void input_close() {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  log_printf("Closing input devices\n");
  auto& list = g_devices.devices;
  for (auto it = list.begin(); it != list.end();) {
    InputDevice* d = it->get();
    // Closed records are kept only for their handles and have no back end left to release.
    if (d->closed) {
      ++it;
      continue;
    }
    if (d->kind != DeviceKind::Cursor) {
      log_printf("Killing %s\n", d->name.c_str());
      if (d->stamp_adjust_ms) log_printf("Timestamp adjustment was %d\n", d->stamp_adjust_ms);
    }
    if (d->backend && g_devices.backend.release) g_devices.backend.release(d);
    d->backend = nullptr;
    d->connected = false;
    // A record an axis handle still holds is marked closed instead of freed; close_axis erases it
    // when the last handle goes.
    if (d->refs > 0) {
      d->closed = true;  // freed with its last handle
      ++it;
    } else {
      it = list.erase(it);
    }
  }
  g_devices.control_list.clear();
  g_devices.backend = InputBackend{};
  g_devices.open = false;
  g_devices.menu_open = false;
}

bool input_is_open() {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  return g_devices.open;
}

InputDevice* input_attach_device(const DeviceShape& shape, void* backend) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  std::string base = clean_device_name(shape.name);
  if (base.empty()) base = "Device";
  int axes = std::min(std::max(shape.axes, 0), MAX_DEVICE_AXES);
  int buttons = std::min(std::max(shape.buttons, 0), MAX_DEVICE_BUTTONS);

  // A device that comes back is matched to a disconnected record of the same kind and cleaned
  // name, so it keeps its name, id and open handles.
  InputDevice* d = nullptr;
  each_device([&](InputDevice* e) {
    if (!d && !e->connected && e->kind == shape.kind && e->base_name == base) d = e;
  });
  if (!d) {
    auto fresh = std::make_unique<InputDevice>();
    fresh->kind = shape.kind;
    fresh->base_name = base;
    // Gamepads are named by count, not by make: the first is "Gamepad1" because the count is taken
    // before the new record is added.
    if (shape.kind == DeviceKind::Gamepad)
      fresh->name = unique_name("Gamepad" + std::to_string(count_kind(DeviceKind::Gamepad) + 1));
    else
      fresh->name = unique_name(base);
    if (shape.kind == DeviceKind::Joystick)
      fresh->number_name = "Joystick" + std::to_string(count_kind(DeviceKind::Joystick) + 1);
    fresh->id = free_device_id(fresh->name);
    // With no id left the device is not recorded and the back end gets null.
    if (fresh->id == 0) {
      log_printf("No device id left for \"%s\"\n", fresh->name.c_str());
      return nullptr;
    }
    d = add_record(std::move(fresh));
  }
  d->connected = true;
  d->backend = backend;
  d->relative = shape.relative;
  // Values restart at 0 on every attach, reconnection included.
  d->axes.assign((size_t)axes, 0);
  d->buttons.assign((size_t)buttons, 0);

  log_printf("%s (%s)\n", d->name.c_str(), printable(shape.product && *shape.product ? shape.product : shape.name).c_str());
  if (shape.axes > MAX_DEVICE_AXES)
    log_printf("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"axis %d\"\n", MAX_DEVICE_AXES);
  if (shape.buttons > MAX_DEVICE_BUTTONS)
    log_printf("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"button %d\"\n",
               MAX_DEVICE_BUTTONS);
  log_printf("%d axes, %d keys\n", axes, buttons);
  for (int i = 0; i < axes; i++) log_printf("axis %d is %s\n", i, d->relative ? "relative" : "absolute");
  // Only absolute axes are offered to watch_axes; a name already listed, as on reconnection, is
  // not added twice.
  if (!d->relative) {
    for (int i = 0; i < axes; i++) {
      char name[256];
      snprintf(name, sizeof name, "%.200s axis %d", d->name.c_str(), i);
      bool known = false;
      for (const std::string& c : g_devices.control_list) known = known || c == name;
      if (known) continue;
      log_printf("Adding axis \"%s\"\n", name);
      g_devices.control_list.push_back(name);
    }
  }
  g_generation++;
  return d;
}

void input_detach_device(InputDevice* d) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (!d || !d->connected) return;
  uint32_t now = clock_ms();
  // A button left held would never see its release, so each is released now, stamped with the
  // current time; events are posted only for a device in use.
  for (size_t b = 0; b < d->buttons.size(); b++) {
    if (d->buttons[b] && d->in_use()) post_at(d->id + (int)b, false, now);
    d->buttons[b] = 0;
  }
  for (int& a : d->axes) a = 0;
  d->connected = false;
  d->backend = nullptr;
  log_printf("Lost %s\n", d->name.c_str());
}

void input_device_axis(InputDevice* d, int axis, int value) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (!d || !d->connected || axis < 0 || axis >= (int)d->axes.size()) return;
  int& a = d->axes[(size_t)axis];
  // Relative movement adds up until read_axis takes it, clamped to ±1000000000. Absolute values
  // are clamped to [-AXIS_FULL_SCALE - 1, AXIS_FULL_SCALE].
  if (d->relative) {
    // Movement gathers until read; a flood of it saturates rather than wraps.
    int64_t sum = (int64_t)a + value;
    a = (int)std::min<int64_t>(std::max<int64_t>(sum, -1000000000), 1000000000);
  } else {
    a = std::min(std::max(value, -AXIS_FULL_SCALE - 1), AXIS_FULL_SCALE);
  }
}

void input_device_button(InputDevice* d, int button, bool pressed, uint32_t stamp_ms) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (!d || !d->connected || button < 0 || button >= (int)d->buttons.size()) return;
  uint8_t state = pressed ? 1 : 0;
  // A repeated state posts nothing, so each event is a real change.
  if (d->buttons[(size_t)button] == state) return;
  d->buttons[(size_t)button] = state;
  if (!d->in_use()) return;
  uint32_t stamp = stamp_ms - (uint32_t)d->stamp_adjust_ms;
  uint32_t now = clock_ms();
  // The difference is taken in unsigned 32 bits and read as signed, so it holds when the
  // millisecond clock wraps. Example: stamp 5030, now 5000, adjustment 0: ahead is 30, the event
  // is posted at 5000 and a later stamp of 6040 becomes 6010.
  int32_t ahead = (int32_t)(stamp - now);
  if (ahead > 0) {
    // An event from the future would wait for its time; from now on this
    // device's stamps are moved back by that much.
    d->stamp_adjust_ms += ahead;
    stamp = now;
  }
  post_at(d->id + button, pressed, stamp);
}

uint32_t input_device_generation() { return g_generation.load(); }

void input_set_mapping_file(const char* path) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  g_devices.mapping_file = path ? path : "";
}

std::string input_mapping_file() {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  return g_devices.mapping_file;
}

void input_set_menu_open(bool open) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  g_devices.menu_open = open;
}

bool input_wants_relative_mouse() {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  // While a menu is open the mouse is never asked to be relative; otherwise any connected mouse in
  // use asks for it.
  if (g_devices.menu_open) return false;
  bool wanted = false;
  each_device([&](InputDevice* d) { wanted = wanted || (d->kind == DeviceKind::Mouse && d->connected && d->in_use()); });
  return wanted;
}

// ---------------------------------------------------------------- axes

AxisHandle* open_axis(const char* name) {
  if (!name) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  std::string device;
  int n;
  if (!parse_device_control(resolve_alias(name), "axis", "axis", &device, &n)) return nullptr;
  InputDevice* d = find_live_device(device);
  if (!d || n >= (int)d->axes.size()) return nullptr;
  // The handle holds a reference that keeps the record alive past input_close, until close_axis.
  d->refs++;
  return new AxisHandle{d, n};
}

void close_axis(AxisHandle* h) {
  if (!h) return;
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  InputDevice* d = h->device;
  delete h;
  // A record is erased only when it is both closed and free of handles.
  if (--d->refs > 0 || !d->closed) return;
  auto& list = g_devices.devices;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->get() == d) {
      list.erase(it);
      break;
    }
}

int read_axis(AxisHandle* h) {
  if (!h) return 0;
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  InputDevice* d = h->device;
  if (d->closed || !d->connected || h->axis >= (int)d->axes.size()) return 0;
  // The cursor's axes come from the back end's pointer position, 0 when the back end has none to
  // give.
  if (d->kind == DeviceKind::Cursor) {
    int xy[2] = {0, 0};
    if (!g_devices.backend.cursor_position || !g_devices.backend.cursor_position(&xy[0], &xy[1])) return 0;
    return xy[h->axis];
  }
  int& a = d->axes[(size_t)h->axis];
  int value = a;
  // Relative axes are emptied on each read, so a read gives the movement since the last one;
  // absolute values stay.
  if (d->relative) a = 0;
  return value;
}

std::vector<std::string> watch_axes() {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  return g_devices.control_list;
}

void poll_devices() {
  void (*poll)() = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    // The poll pointer is copied under the lock because input_open and input_close replace the
    // back end table.
    poll = g_devices.backend.poll;
  }
  // Outside the lock: the back end takes it device by device.
  if (poll) poll();
}

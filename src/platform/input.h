// input.h -- control names and input devices: the names of keys, buttons
// and axes that the player reads and the configuration file keeps, turned
// into key codes and axis handles and back; the device list that a back end
// fills (the pointer, the mouse, joysticks and game controllers), their
// buttons posted as time-stamped events and their axes read on demand; the
// control list that binding by moving watches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------- key codes and names

// Key codes besides those of platform.h: a device's button n is the
// device's id + n, ids being multiples of DEVICE_ID_STEP; 0..255 are typed
// characters (events only, never bound).
inline constexpr int DEVICE_ID_STEP = 65536;
inline constexpr int SCAN_CODE_COUNT = 512;     // PC set 1 with 0x100 for the extended keys
inline constexpr int KEY_TABLE_SIZE = 98;       // the key name table, by scan code
inline constexpr int DEVICE_NAME_MAX = 63;      // characters a lookup reads of a device name
inline constexpr int BOUND_BUTTONS = 256;       // buttons a name can bind: 0..255
inline constexpr int MAX_DEVICE_AXES = 100;
inline constexpr int MAX_DEVICE_BUTTONS = 500;
inline constexpr int AXIS_FULL_SCALE = 32767;   // an absolute axis reads -32767..32767 (a raw trigger -32768)

// The key name table's entry i (0 .. KEY_TABLE_SIZE - 1): its name and scan code.
struct KeyTableEntry {
  const char* name;
  int scan_code;
};
const KeyTableEntry& key_table_entry(int i);

// The window system's name of a scan code (layout-aware), set by the back end
// once a window is open; "" when it has none. Names outside 0..511 are ignored.
void set_system_key_name(int scan_code, const char* name);
const char* system_key_name(int scan_code);
void clear_system_key_names();

// The name pool: name's copy, kept for the whole run, one per distinct text.
const char* intern_name(const char* name);

// A name's key code without aliases or devices: one of the four special
// names, a system key name, a table name; then the same three compared
// loosely (letters without case, blanks and "_" as a space); then "0x" and
// a hexadecimal scan code up to 511. False, code untouched, otherwise.
bool key_code_from_name(const char* name, int* code);
// A control name's key code: the name through the aliases, then
// key_code_from_name, then a device button "Dev.key[n]" or "Dev button n"
// (n below 256 and the device's button count), which puts the device in
// use. False, code untouched, when the name names nothing.
bool lookup_key(const char* name, int* code);
// The name of a key code, from the pool: a special name, "Dev button n" for
// a device button below 256, a keyboard key's system or table name or
// "0x%x"; null for any other code.
const char* key_name(int code);

// ---------------------------------------------------------------- devices

enum class DeviceKind { Cursor, Mouse, Joystick, Gamepad };

// A game controller's standard layout, as "GamepadN" offers it: axes left x,
// left y, right x, right y, left trigger, right trigger (triggers rest at 0);
// buttons a, b, x, y, back, guide, start, left and right stick clicks, left
// and right shoulders, d-pad up, down, left, right.
inline constexpr int GAMEPAD_AXES = 6;
inline constexpr int GAMEPAD_BUTTONS = 15;

// One input device. The back end describes it and feeds it values; the
// record outlives an unplugging, so the handles open on it stay good and a
// device back under the same name takes its record and id again.
struct InputDevice {
  std::string name;             // unique; no blanks, dots or control characters; at most 63 characters
  std::string base_name;        // the cleaned name before any "#2": how a returning device is known
  std::string number_name;      // "Joystick3" for the third joystick seen, else ""
  DeviceKind kind = DeviceKind::Joystick;
  int id = 0;                   // a non-zero multiple of DEVICE_ID_STEP
  int refs = 0;                 // open axis handles
  bool buttons_bound = false;   // a name bound one of its buttons
  bool connected = true;
  bool closed = false;          // the device list was closed with handles still open
  bool relative = false;        // axes report movement since the last read
  std::vector<int> axes;        // current values, full scale +-32767 (relative: movement gathered)
  std::vector<uint8_t> buttons; // last state, 1 = down
  int stamp_adjust_ms = 0;      // grows when the back end's stamps would lie ahead of the clock
  void* backend = nullptr;      // the back end's own record, null while unplugged

  // Its buttons post events while it is in use.
  bool in_use() const { return refs > 0 || buttons_bound; }
};

// What a back end tells about a device that appears.
struct DeviceShape {
  const char* name = "";     // the system's name, cleaned and cut here
  const char* product = "";  // shown in the log beside the name
  DeviceKind kind = DeviceKind::Joystick;
  int axes = 0, buttons = 0; // as many as it has; the first 100 and 500 are kept
  bool relative = false;
};

// What the platform asks of a device back end. Null entries do nothing.
struct InputBackend {
  // Between the roll-call lines of input_open: attaches every device present.
  void (*roll_call)() = nullptr;
  // Takes the devices' waiting changes; may be called from any thread.
  void (*poll)() = nullptr;
  // The pointer in the window's client area, pixels; false without one.
  bool (*cursor_position)(int* x, int* y) = nullptr;
  // The device list is closing: the back end lets go of the device.
  void (*release)(InputDevice* d) = nullptr;
};

// Sets the device list up for a window: the "cursor" device and the
// "cursor-*" aliases (the window's mouse buttons and the pointer), the roll call of the back end's devices between "DirectInput
// roll call...\n" and "End of DirectInput roll call\n", then the device
// aliases. Closes an earlier list first.
void input_open(const InputBackend& backend);
// Logs "Closing input devices\n", then "Killing %s\n" (and the time-stamp
// adjustment when there was one) for each device, and forgets the list
// and the control list. Handles still open read 0 until closed.
void input_close();
// True between input_open and input_close.
bool input_is_open();

// A device appears (roll call or hot-plug): a disconnected record of the
// same kind and name takes it back, else a new record gets a unique name
// and id; logged, its absolute axes join the control list. Null when no id
// is left.
InputDevice* input_attach_device(const DeviceShape& shape, void* backend);
// A device goes: its held buttons are released (events stamped now), its
// axes read 0, its record and handles stay.
void input_detach_device(InputDevice* d);
// An axis moved: absolute axes take the value, relative ones add it.
void input_device_axis(InputDevice* d, int axis, int value);
// A button changed at stamp_ms on the clock_ms scale. A device in use posts
// the change, stamped stamp_ms less its adjustment; a stamp that would lie
// ahead of the clock raises the adjustment to make it now.
void input_device_button(InputDevice* d, int button, bool pressed, uint32_t stamp_ms);
// Counts the devices that appeared; binding names that found nothing are
// worth looking up again when it changed.
uint32_t input_device_generation();
// The device called name (or answering to its "JoystickN"), null when none.
InputDevice* find_device(const char* name);
// Every device record, for the back end and tests; valid until the next
// attach or close.
std::vector<InputDevice*> input_devices();

// A file of extra game controller mappings, in the window system's form, that
// the back end reads when it starts its devices ("gamecontrollerdb.txt" in
// the home folder); "" for none.
void input_set_mapping_file(const char* path);
std::string input_mapping_file();

// The mouse is read as relative movement while it is in use and no menu
// wants the pointer; the back end asks, the main loop says when a menu is open.
void input_set_menu_open(bool open);
bool input_wants_relative_mouse();

// The id a device name hashes to, before any probing past taken ids:
// ((sum of the even-placed characters, 16 bits) + 256 x (sum of the
// odd-placed ones, 8 bits)) mod 32768, times 65536.
int device_id_hash(const char* name);
// A system device name as the device list keeps it: no blanks, dots or
// control characters, at most max_length characters, not ending inside a
// UTF-8 character.
std::string clean_device_name(const char* name, int max_length = DEVICE_NAME_MAX);

// ---------------------------------------------------------------- axes

// An open axis: one reference on its device.
struct AxisHandle {
  InputDevice* device;
  int axis;
};

// "Dev.axis[n]" or "Dev axis n" (after the aliases), n below the device's
// axis count; null when the name names no axis.
AxisHandle* open_axis(const char* name);
// Drops the handle (null is fine).
void close_axis(AxisHandle* h);
// Full scale +-32767 for an absolute axis; for a relative one the movement
// since the last read; for the pointer its position in client pixels. 0
// while the device is unplugged.
int read_axis(AxisHandle* h);
// The control list: "%.200s axis %d" of every absolute device axis seen,
// without repeats; what binding by moving watches.
std::vector<std::string> watch_axes();
// Lets the back end take its devices' waiting changes (the event queue
// asks when it is empty).
void poll_devices();

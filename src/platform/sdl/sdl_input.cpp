// sdl_input.cpp -- the input devices on SDL2: the mouse, every joystick and,
// for a joystick SDL has a mapping for, its game controller view; their
// events fed to the platform's device records, hot-plugging, the pointer
// and relative mouse mode.
#include "platform/sdl/sdl_internal.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/input.h"
#include "platform/platform.h"

namespace {

// One joystick SDL has opened, and its game controller view when it has one.
struct SdlPad {
  SDL_JoystickID instance = -1;
  SDL_Joystick* joystick = nullptr;
  SDL_GameController* controller = nullptr;
  // raw is the joystick's own record, with its SDL buttons first and then four buttons per hat.
  // pad is the game controller view, and stays null when SDL has no mapping or the view failed to
  // open or attach.
  InputDevice* raw = nullptr;
  InputDevice* pad = nullptr;
  int sdl_buttons = 0;  // buttons before the hats' four each
  int hats = 0;
};

struct InputState {
  bool open = false;
  // joysticks_started and joysticks_failed latch the subsystem start. Once it has failed, it is
  // not tried again for the rest of the run, because close never resets either flag.
  bool joysticks_started = false;
  bool joysticks_failed = false;
  std::thread::id owner;      // the thread that takes SDL's events
  Window* window = nullptr;
  InputDevice* mouse = nullptr;
  std::vector<std::unique_ptr<SdlPad>> pads;
  uint32_t stamp_offset_ms = 0;  // clock_ms less SDL's ticks when the devices opened
  // relative_mouse holds what SDL was last asked for, so the mode is set only when the wish
  // changes.
  bool relative_mouse = false;
};

InputState g_input;

// The platform's time of an SDL event stamp.
uint32_t device_stamp(uint32_t sdl_timestamp) { return sdl_timestamp + g_input.stamp_offset_ms; }

// Control bytes and DEL become '?', so "Pad\n" turns into "Pad?". A null name gives an empty
// string.
std::string one_line(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s)
    if ((unsigned char)c < ' ' || c == 0x7f) c = '?';
  return s;
}

bool start_joysticks() {
  if (g_input.joysticks_started) return true;
  if (g_input.joysticks_failed) return false;
  // Starting the game controller subsystem also starts SDL's joystick subsystem.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    // Keyboard and pointer go on without them.
    log_printf("Can't start the joystick subsystem: %s\n", SDL_GetError());
    g_input.joysticks_failed = true;
    return false;
  }
  g_input.joysticks_started = true;
  return true;
}

// The player's own mappings, read at every roll call so that a file
// written while the game runs counts from the next window on.
void read_mapping_file() {
  std::string mappings = input_mapping_file();
  if (mappings.empty()) return;
  // Opening the file first means a missing file is skipped quietly instead of being logged as a
  // failed read.
  FILE* f = fopen(mappings.c_str(), "rb");
  if (!f) return;
  fclose(f);
  int added = SDL_GameControllerAddMappingsFromFile(mappings.c_str());
  if (added < 0)
    log_printf("Can't read game controller mappings from \"%s\": %s\n", mappings.c_str(), SDL_GetError());
  else
    log_printf("%d game controller mappings from \"%s\"\n", added, mappings.c_str());
}

// Linear search by instance id. It returns null for events from a joystick that never attached.
SdlPad* pad_of_instance(SDL_JoystickID instance) {
  for (auto& p : g_input.pads)
    if (p->instance == instance) return p.get();
  return nullptr;
}

// Closes the SDL handles but keeps the record. The pointers are cleared, so a second call does
// nothing.
void close_pad(SdlPad* p) {
  if (p->controller) SDL_GameControllerClose(p->controller);
  if (p->joystick) SDL_JoystickClose(p->joystick);
  p->controller = nullptr;
  p->joystick = nullptr;
}

// Hat h, direction k maps to button sdl_buttons + 4*h + k. With 12 buttons, hat 1 and value 6
// (right and down), buttons 17 and 18 go down and buttons 16 and 19 go up.
void set_hat(SdlPad* p, int hat, int value, uint32_t ms) {
  // Up, right, down, left, as SDL's bits 1, 2, 4, 8.
  for (int k = 0; k < 4; k++)
    input_device_button(p->raw, p->sdl_buttons + 4 * hat + k, (value & (1 << k)) != 0, ms);
}

// index is SDL's device index, not an instance id.
void attach_joystick(int index) {
  if (!g_input.joysticks_started) return;
  SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
  if (instance < 0 || pad_of_instance(instance)) return;  // the roll call took it already
  const char* name = SDL_JoystickNameForIndex(index);
  SDL_Joystick* j = SDL_JoystickOpen(index);
  if (!j) {
    log_printf("Can't create \"%s\"\n", one_line(name).c_str());
    return;
  }
  auto p = std::make_unique<SdlPad>();
  p->instance = SDL_JoystickInstanceID(j);
  p->joystick = j;
  p->sdl_buttons = std::max(SDL_JoystickNumButtons(j), 0);
  p->hats = std::max(SDL_JoystickNumHats(j), 0);
  int axes = std::max(SDL_JoystickNumAxes(j), 0);
  char guid[33];
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(j), guid, sizeof guid);
  DeviceShape shape;
  shape.name = name ? name : "";
  std::string product = one_line(name) + " " + guid;
  shape.product = product.c_str();
  shape.kind = DeviceKind::Joystick;
  shape.axes = axes;
  // The 64-bit sum keeps a huge button or hat count from overflowing int before the cap is
  // applied.
  shape.buttons = (int)std::min<int64_t>((int64_t)p->sdl_buttons + 4 * (int64_t)p->hats, MAX_DEVICE_BUTTONS + 1);
  p->raw = input_attach_device(shape, p.get());
  // If the device is refused, the SDL handles are closed here and the unique_ptr frees the record
  // on return.
  if (!p->raw) {
    close_pad(p.get());
    return;
  }
  // The current state is read in, so a button held while the joystick is plugged in starts out
  // down.
  uint32_t now = clock_ms();
  for (int a = 0; a < std::min(axes, MAX_DEVICE_AXES); a++) input_device_axis(p->raw, a, SDL_JoystickGetAxis(j, a));
  for (int b = 0; b < p->sdl_buttons; b++) input_device_button(p->raw, b, SDL_JoystickGetButton(j, b) != 0, now);
  for (int h = 0; h < p->hats; h++) set_hat(p.get(), h, SDL_JoystickGetHat(j, h), now);

  // The controller view is a second device record that shares this SdlPad as its owner.
  if (SDL_IsGameController(index)) {
    p->controller = SDL_GameControllerOpen(index);
    if (p->controller) {
      DeviceShape view;
      view.name = shape.name;
      const char* mapping = SDL_GameControllerName(p->controller);
      std::string what = one_line(mapping ? mapping : name) + " " + guid;
      view.product = what.c_str();
      view.kind = DeviceKind::Gamepad;
      view.axes = GAMEPAD_AXES;
      view.buttons = GAMEPAD_BUTTONS;
      p->pad = input_attach_device(view, p.get());
      // Both loops stop at once if the view was not attached.
      for (int a = 0; p->pad && a < GAMEPAD_AXES; a++)
        input_device_axis(p->pad, a, SDL_GameControllerGetAxis(p->controller, (SDL_GameControllerAxis)a));
      for (int b = 0; p->pad && b < GAMEPAD_BUTTONS; b++)
        input_device_button(p->pad, b, SDL_GameControllerGetButton(p->controller, (SDL_GameControllerButton)b) != 0,
                            now);
    } else {
      // The raw joystick record stays attached, and pad stays null.
      log_printf("Can't open \"%s\" as a game controller: %s\n", p->raw->name.c_str(), SDL_GetError());
    }
  }
  // The pad is kept only after its raw record has attached.
  g_input.pads.push_back(std::move(p));
}

void detach_joystick(SDL_JoystickID instance) {
  SdlPad* p = pad_of_instance(instance);
  if (!p) return;
  input_detach_device(p->raw);
  input_detach_device(p->pad);
  close_pad(p);
  for (auto it = g_input.pads.begin(); it != g_input.pads.end(); ++it)
    if (it->get() == p) {
      g_input.pads.erase(it);
      break;
    }
}

// Left, right and middle take 0, 1 and 2. X1 (SDL button 4) and X2 (SDL button 5) fall through to
// 3 and 4.
int mouse_button_index(int sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return sdl_button - 1;  // X1 3, X2 4
  }
}

void roll_call() {
  DeviceShape mouse;
  mouse.name = "Mouse";
  mouse.product = "SDL mouse";
  mouse.kind = DeviceKind::Mouse;
  mouse.axes = 3;  // x, y, wheel
  mouse.buttons = 5;
  mouse.relative = true;
  // The mouse is attached before joysticks are tried, so it is present even when the joystick
  // subsystem fails.
  g_input.mouse = input_attach_device(mouse, &g_input);
  if (!start_joysticks()) return;
  read_mapping_file();
  int count = SDL_NumJoysticks();
  // attach_joystick skips instances that are already open, so a roll call can run again without
  // duplicates.
  for (int i = 0; i < count; i++) attach_joystick(i);
}

void poll() {
  // SDL's event queue belongs to the thread that opened the devices; with
  // the "threaded" option the window's thread feeds them.
  if (!g_input.open || std::this_thread::get_id() != g_input.owner) return;
  SDL_PumpEvents();
  SDL_Event events[32];
  int n;
  // The event range covers only joystick and controller events, so keyboard, mouse and window
  // events stay queued for the window's loop. Events are taken in batches of 32 until the range is
  // empty.
  while ((n = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_JOYAXISMOTION, SDL_FINGERDOWN - 1)) > 0)
    for (int i = 0; i < n; i++) handle_device_event(events[i]);
}

// Reports false without a window. Otherwise the position is converted from window coordinates to
// drawable pixels.
bool cursor_position(int* x, int* y) {
  if (!g_input.window) return false;
  SDL_GetMouseState(x, y);
  if (SDL_Window* sdl = g_input.window->sdl) {
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(sdl, &ww, &wh);
    SDL_GL_GetDrawableSize(sdl, &dw, &dh);
    pointer_to_drawable(x, y, ww, wh, dw, dh);
  }
  return true;
}

}  // namespace

// With an 800x600 window, a 1600x1200 drawable and the pointer at (100,50), the result is
// (200,100). long long keeps the product from overflowing int.
void pointer_to_drawable(int* x, int* y, int window_width, int window_height, int drawable_width,
                         int drawable_height) {
  // Sizes not known yet (no context, a window going away): left as reported.
  if (window_width <= 0 || window_height <= 0 || drawable_width <= 0 || drawable_height <= 0) return;
  *x = (int)((long long)*x * drawable_width / window_width);
  *y = (int)((long long)*y * drawable_height / window_height);
}

void sdl_input_open(Window* w) {
  // Opening again first closes the previous devices.
  if (g_input.open) sdl_input_close();
  g_input.open = true;
  g_input.window = w;
  g_input.owner = std::this_thread::get_id();
  // With clock_ms at 5000 and SDL's ticks at 1200, the offset is 3800, so an event stamped 1300
  // reads as 5100. Unsigned wraparound keeps this correct even if the clock is behind the ticks.
  g_input.stamp_offset_ms = clock_ms() - SDL_GetTicks();
  g_input.relative_mouse = false;
  // Layout-aware names need the window system.
  if (w) read_system_key_names();
  InputBackend b;
  b.roll_call = roll_call;
  b.poll = poll;
  b.cursor_position = cursor_position;
  input_open(b);
}

void sdl_input_close() {
  // Relative mode is turned off before input closes, so the pointer is not left captured.
  if (g_input.relative_mouse) SDL_SetRelativeMouseMode(SDL_FALSE);
  input_close();
  // Pads are closed after input_close; the records are then freed by clear().
  for (auto& p : g_input.pads) close_pad(p.get());
  g_input.pads.clear();
  g_input.mouse = nullptr;
  g_input.window = nullptr;
  g_input.relative_mouse = false;
  g_input.open = false;
}

void handle_device_event(const SDL_Event& e) {
  if (!g_input.open) return;
  switch (e.type) {
    case SDL_JOYAXISMOTION:
      if (SdlPad* p = pad_of_instance(e.jaxis.which)) input_device_axis(p->raw, e.jaxis.axis, e.jaxis.value);
      break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      if (SdlPad* p = pad_of_instance(e.jbutton.which))
        if (e.jbutton.button < p->sdl_buttons)
          input_device_button(p->raw, e.jbutton.button, e.jbutton.state == SDL_PRESSED, device_stamp(e.jbutton.timestamp));
      break;
    case SDL_JOYHATMOTION:
      if (SdlPad* p = pad_of_instance(e.jhat.which))
        if (e.jhat.hat < p->hats) set_hat(p, e.jhat.hat, e.jhat.value, device_stamp(e.jhat.timestamp));
      break;
    case SDL_CONTROLLERAXISMOTION:
      if (SdlPad* p = pad_of_instance(e.caxis.which))
        if (p->pad) input_device_axis(p->pad, e.caxis.axis, e.caxis.value);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (SdlPad* p = pad_of_instance(e.cbutton.which))
        if (p->pad)
          input_device_button(p->pad, e.cbutton.button, e.cbutton.state == SDL_PRESSED, device_stamp(e.cbutton.timestamp));
      break;
    // For an added device, which is a device index; for a removed device it is an instance id.
    case SDL_JOYDEVICEADDED: attach_joystick(e.jdevice.which); break;
    case SDL_JOYDEVICEREMOVED: detach_joystick(e.jdevice.which); break;
    case SDL_MOUSEMOTION:
      // Mouse events that SDL makes from touches are skipped.
      if (e.motion.which != SDL_TOUCH_MOUSEID) {
        input_device_axis(g_input.mouse, 0, e.motion.xrel);
        input_device_axis(g_input.mouse, 1, e.motion.yrel);
      }
      break;
    case SDL_MOUSEWHEEL:
      if (e.wheel.which != SDL_TOUCH_MOUSEID)
        input_device_axis(g_input.mouse, 2, e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.which != SDL_TOUCH_MOUSEID)
        input_device_button(g_input.mouse, mouse_button_index(e.button.button), e.button.state == SDL_PRESSED,
                            device_stamp(e.button.timestamp));
      break;
    default: break;
  }
}

void sdl_input_update_mouse_mode() {
  if (!g_input.open || !g_input.window) return;
  bool want = input_wants_relative_mouse();
  if (want == g_input.relative_mouse) return;
  // The flag changes before SDL is called, so a failed switch is not retried until the wish
  // changes.
  g_input.relative_mouse = want;
  if (SDL_SetRelativeMouseMode(want ? SDL_TRUE : SDL_FALSE) != 0)
    log_printf("Can't %s relative mouse mode: %s\n", want ? "start" : "end", SDL_GetError());
}

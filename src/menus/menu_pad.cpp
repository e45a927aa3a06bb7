// menu_pad.cpp -- a game controller in the menus: its d-pad and left stick
// move the cursor, A chooses, B goes back, Start is "esc", the shoulders
// turn list pages. Read from the controllers' state each pass rather than
// from events, so a controller works in the menus before anything binds
// it, and at once when it is plugged in.
#include <cstddef>

#include "menus/menu.h"
#include "platform/input.h"

namespace {

// The standard layout's buttons and the stick, as the device list keeps them.
enum PadButton { PAD_A = 0, PAD_B = 1, PAD_START = 6, PAD_LEFT_SHOULDER = 9, PAD_RIGHT_SHOULDER = 10,
                 PAD_UP = 11, PAD_DOWN = 12, PAD_LEFT = 13, PAD_RIGHT = 14 };
enum PadAction { ACT_UP, ACT_DOWN, ACT_LEFT, ACT_RIGHT, ACT_ENTER, ACT_BACK, ACT_ESC, ACT_PAGE_UP, ACT_PAGE_DOWN,
                 ACTIONS };

// Held directions repeat: first after 0.4 s, then every 0.12 s.
constexpr double FIRST_REPEAT = 0.4, REPEAT = 0.12;
constexpr bool REPEATS[ACTIONS] = {true, true, true, true, false, false, false, true, true};

struct PadState {
  bool held[ACTIONS] = {};
  double next[ACTIONS] = {};
};
PadState g_pad;

bool button(const InputDevice& d, int b) { return b < (int)d.buttons.size() && d.buttons[(size_t)b]; }
int axis(const InputDevice& d, int a) { return a < (int)d.axes.size() ? d.axes[(size_t)a] : 0; }

// B: the page's way back.
void go_back() {
  MenuState& s = menu_state();
  if (s.page == PAGE_MAIN || s.page == PAGE_QUIT) {
    menu_open(PAGE_CLOSED);
    return;
  }
  // Item 0 of every other page is its "Back..." button (or "Cancel").
  s.cursor = 0;
  menu_handle_key(menu_fixed_keys().enter);
}

void act(int action) {
  const MenuKeys& k = menu_fixed_keys();
  switch (action) {
    case ACT_UP: menu_handle_key(k.up); break;
    case ACT_DOWN: menu_handle_key(k.down); break;
    case ACT_LEFT: menu_handle_key(k.left); break;
    case ACT_RIGHT: menu_handle_key(k.right); break;
    case ACT_ENTER: menu_handle_key(k.enter); break;
    case ACT_BACK: go_back(); break;
    case ACT_ESC:
      // As "esc" in the main loop: the menu opens, or closes.
      menu_open(menu_state().page < 0 ? PAGE_MAIN : PAGE_CLOSED);
      break;
    case ACT_PAGE_UP: menu_handle_key(k.page_up); break;
    case ACT_PAGE_DOWN: menu_handle_key(k.page_down); break;
  }
}

}  // namespace

void menu_gamepad_step(double now) {
  bool down[ACTIONS] = {};
  for (const InputDevice* d : input_devices()) {
    if (d->kind != DeviceKind::Gamepad || !d->connected) continue;
    const int half = AXIS_FULL_SCALE / 2;
    down[ACT_UP] |= button(*d, PAD_UP) || axis(*d, 1) < -half;
    down[ACT_DOWN] |= button(*d, PAD_DOWN) || axis(*d, 1) > half;
    down[ACT_LEFT] |= button(*d, PAD_LEFT) || axis(*d, 0) < -half;
    down[ACT_RIGHT] |= button(*d, PAD_RIGHT) || axis(*d, 0) > half;
    down[ACT_ENTER] |= button(*d, PAD_A);
    down[ACT_BACK] |= button(*d, PAD_B);
    down[ACT_ESC] |= button(*d, PAD_START);
    down[ACT_PAGE_UP] |= button(*d, PAD_LEFT_SHOULDER);
    down[ACT_PAGE_DOWN] |= button(*d, PAD_RIGHT_SHOULDER);
  }
  for (int a = 0; a < ACTIONS; a++) {
    bool was = g_pad.held[a];
    g_pad.held[a] = down[a];
    if (!down[a]) continue;
    // Start opens the menu as "esc" does; everything else needs it open.
    if (menu_state().page < 0 && a != ACT_ESC) continue;
    if (!was) {
      g_pad.next[a] = now + FIRST_REPEAT;
      act(a);
    } else if (REPEATS[a] && now >= g_pad.next[a]) {
      g_pad.next[a] = now + REPEAT;
      act(a);
    }
  }
}

void menu_gamepad_reset() { g_pad = PadState{}; }

// sdl_events.cpp -- SDL's events turned into the platform's time-stamped
// input events: keys by PC scan code, typed characters, mouse buttons, the
// close request, and the releases that losing focus implies.
#include "platform/sdl/sdl_internal.h"

#include <csignal>
#include <cstdint>

#include "platform/platform.h"

// ---------------------------------------------------------------- scan codes

namespace {

struct ScanCodeRow {
  SDL_Scancode sdl;
  int set1;  // PC scan-code set 1; 0x100 marks the extended (E0) keys
};

// Every key of a PC keyboard. Two keys keep the platform's own numbers:
// Pause reads 0x45 and Num Lock the extended 0x145, the reverse of what the
// keyboard sends, so bindings saved by older versions keep their keys.
constexpr ScanCodeRow SCAN_CODES[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},      {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},           {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},           {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},           {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},           {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},           {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},      {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},         {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},           {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},           {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},           {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},           {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},           {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},       {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},           {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},           {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},           {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},           {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},   {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},       {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},   {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},           {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},           {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},           {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},           {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},      {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},      {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},        {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},          {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},          {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},          {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},          {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},         {SDL_SCANCODE_PAUSE, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},  {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},        {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},        {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},     {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},        {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},        {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},         {SDL_SCANCODE_KP_EQUALS, 0x59},
    {SDL_SCANCODE_F13, 0x64},         {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},         {SDL_SCANCODE_F16, 0x67},
    {SDL_SCANCODE_F17, 0x68},         {SDL_SCANCODE_F18, 0x69},
    {SDL_SCANCODE_F19, 0x6A},         {SDL_SCANCODE_F20, 0x6B},
    {SDL_SCANCODE_F21, 0x6C},         {SDL_SCANCODE_F22, 0x6D},
    {SDL_SCANCODE_F23, 0x6E},         {SDL_SCANCODE_INTERNATIONAL2, 0x70},
    {SDL_SCANCODE_LANG2, 0x71},       {SDL_SCANCODE_LANG1, 0x72},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73}, {SDL_SCANCODE_F24, 0x76},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79}, {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D}, {SDL_SCANCODE_KP_COMMA, 0x7E},
    // Extended keys.
    {SDL_SCANCODE_AUDIOPREV, 0x110},  {SDL_SCANCODE_AUDIONEXT, 0x119},
    {SDL_SCANCODE_KP_ENTER, 0x11C},   {SDL_SCANCODE_RCTRL, 0x11D},
    {SDL_SCANCODE_MUTE, 0x120},       {SDL_SCANCODE_AUDIOMUTE, 0x120},
    {SDL_SCANCODE_CALCULATOR, 0x121}, {SDL_SCANCODE_AUDIOPLAY, 0x122},
    {SDL_SCANCODE_AUDIOSTOP, 0x124},  {SDL_SCANCODE_VOLUMEDOWN, 0x12E},
    {SDL_SCANCODE_VOLUMEUP, 0x130},   {SDL_SCANCODE_AC_HOME, 0x132},
    {SDL_SCANCODE_WWW, 0x132},        {SDL_SCANCODE_KP_DIVIDE, 0x135},
    {SDL_SCANCODE_PRINTSCREEN, 0x137}, {SDL_SCANCODE_RALT, 0x138},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x145}, {SDL_SCANCODE_HOME, 0x147},
    {SDL_SCANCODE_UP, 0x148},         {SDL_SCANCODE_PAGEUP, 0x149},
    {SDL_SCANCODE_LEFT, 0x14B},       {SDL_SCANCODE_RIGHT, 0x14D},
    {SDL_SCANCODE_END, 0x14F},        {SDL_SCANCODE_DOWN, 0x150},
    {SDL_SCANCODE_PAGEDOWN, 0x151},   {SDL_SCANCODE_INSERT, 0x152},
    {SDL_SCANCODE_DELETE, 0x153},     {SDL_SCANCODE_LGUI, 0x15B},
    {SDL_SCANCODE_RGUI, 0x15C},       {SDL_SCANCODE_APPLICATION, 0x15D},
    {SDL_SCANCODE_POWER, 0x15E},      {SDL_SCANCODE_SLEEP, 0x15F},
    {SDL_SCANCODE_AC_SEARCH, 0x165},  {SDL_SCANCODE_AC_BOOKMARKS, 0x166},
    {SDL_SCANCODE_AC_REFRESH, 0x167}, {SDL_SCANCODE_AC_STOP, 0x168},
    {SDL_SCANCODE_AC_FORWARD, 0x169}, {SDL_SCANCODE_AC_BACK, 0x16A},
    {SDL_SCANCODE_COMPUTER, 0x16B},   {SDL_SCANCODE_MAIL, 0x16C},
    {SDL_SCANCODE_MEDIASELECT, 0x16D},
};

// Keys that type no text in SDL but a character in the game (Tab switches
// the view, Backspace and Enter edit the chat line).
struct CharacterKey {
  SDL_Scancode sdl;
  int character;
};
constexpr CharacterKey CHARACTER_KEYS[] = {
    {SDL_SCANCODE_TAB, 9},       {SDL_SCANCODE_BACKSPACE, 8}, {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_KP_ENTER, 13}, {SDL_SCANCODE_ESCAPE, 27},   {SDL_SCANCODE_DELETE, 127},
};

}  // namespace

int key_code_of_scancode(int sdl_scancode) {
  for (const ScanCodeRow& row : SCAN_CODES)
    if (row.sdl == sdl_scancode) return KEY_SCAN_BASE + row.set1;
  return -1;
}

// ---------------------------------------------------------------- stamps

namespace {

// SDL stamps an event with its own millisecond count when the event enters
// its queue; the stamp moves to our clock by the age of the event, so it is
// never in the future.
uint32_t stamp_ms(uint32_t sdl_timestamp) {
  uint32_t now = clock_ms();
  int32_t age = (int32_t)(SDL_GetTicks() - sdl_timestamp);
  return age > 0 ? now - (uint32_t)age : now;
}

void post_at(int code, bool pressed, uint32_t ms) {
  post_event(code, pressed, (int)(ms / 1000), (int)(ms % 1000) * 1000);
}

void press(Window* w, int code, uint32_t ms) {
  if (code >= 0 && code < HELD_CODES) w->held[code] = true;
  post_at(code, true, ms);
}

// A release of a code that is not down (already released by a focus loss,
// or pressed before the window opened) is not posted.
void release(Window* w, int code, uint32_t ms) {
  if (code < 0 || code >= HELD_CODES || !w->held[code]) return;
  w->held[code] = false;
  post_at(code, false, ms);
}

void release_all(Window* w, uint32_t ms) {
  for (int code = 0; code < HELD_CODES; code++) release(w, code, ms);
}

// Latin-1 characters of UTF-8 text; other characters are not events.
void post_text(const char* text, uint32_t ms) {
  const unsigned char* p = (const unsigned char*)text;
  while (*p) {
    int c = *p, extra = 0;
    if (c >= 0xF0) c &= 0x07, extra = 3;
    else if (c >= 0xE0) c &= 0x0F, extra = 2;
    else if (c >= 0xC0) c &= 0x1F, extra = 1;
    else if (c >= 0x80) c = -1;  // a stray continuation byte
    p++;
    for (; extra > 0 && (*p & 0xC0) == 0x80; extra--, p++) c = (c << 6) | (*p & 0x3F);
    if (extra > 0) c = -1;  // cut short
    if (c >= 0 && c <= 255) post_at(c, true, ms);
  }
}

int mouse_code(int button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return KEY_MOUSE_LEFT;
    case SDL_BUTTON_MIDDLE: return KEY_MOUSE_MIDDLE;
    case SDL_BUTTON_RIGHT: return KEY_MOUSE_RIGHT;
    default: return -1;
  }
}

void note_visibility(Window* w) {
  uint32_t f = SDL_GetWindowFlags(w->sdl);
  w->hidden = (f & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
}

void note_size(Window* w) {
  int width, height;
  SDL_GL_GetDrawableSize(w->sdl, &width, &height);
  {
    std::lock_guard<std::mutex> guard(w->lock);
    w->width = width;
    w->height = height;
  }
  log_printf("WM_SIZE message %dx%d\n", width, height);
}

void handle_window_event(Window* w, const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: note_size(w); break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_EXPOSED: note_visibility(w); break;
    // The window stays open: the game decides what closing means.
    case SDL_WINDOWEVENT_CLOSE: post_at(KEY_CLOSE, true, clock_ms()); break;
    // Keys and buttons let go while another window has the focus would
    // otherwise stay down for the game.
    case SDL_WINDOWEVENT_FOCUS_LOST: release_all(w, stamp_ms(e.timestamp)); break;
    default: break;
  }
}

volatile sig_atomic_t g_hangup = 0;

void on_hangup(int) { g_hangup = 1; }

}  // namespace

void handle_sdl_event(Window* w, const SDL_Event& e) {
  if (w->closing) return;
  switch (e.type) {
    case SDL_KEYDOWN: {
      uint32_t ms = stamp_ms(e.key.timestamp);
      SDL_Scancode sc = e.key.keysym.scancode;
      // Window managers usually turn Alt-F4 into a close request; without
      // one it would do nothing.
      if (sc == SDL_SCANCODE_F4 && (e.key.keysym.mod & KMOD_ALT) && !e.key.repeat) post_at(KEY_CLOSE, true, ms);
      int code = key_code_of_scancode(sc);
      if (code >= 0) press(w, code, ms);  // autorepeat presses again
      for (const CharacterKey& k : CHARACTER_KEYS)
        if (k.sdl == sc) post_at(k.character, true, ms);
      break;
    }
    case SDL_KEYUP:
      release(w, key_code_of_scancode(e.key.keysym.scancode), stamp_ms(e.key.timestamp));
      break;
    case SDL_TEXTINPUT: post_text(e.text.text, stamp_ms(e.text.timestamp)); break;
    case SDL_MOUSEBUTTONDOWN: {
      int code = mouse_code(e.button.button);
      if (code >= 0) press(w, code, stamp_ms(e.button.timestamp));
      break;
    }
    case SDL_MOUSEBUTTONUP: release(w, mouse_code(e.button.button), stamp_ms(e.button.timestamp)); break;
    // SIGINT, SIGTERM and the session ending.
    case SDL_QUIT: post_at(KEY_CLOSE, true, clock_ms()); break;
    case SDL_WINDOWEVENT:
      if (e.window.windowID == SDL_GetWindowID(w->sdl)) handle_window_event(w, e.window);
      break;
    default: break;
  }
}

void catch_hangup() {
  struct sigaction old;
  if (sigaction(SIGHUP, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = on_hangup;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, nullptr);
}

void check_hangup() {
  if (!g_hangup) return;
  g_hangup = 0;
  post_at(KEY_CLOSE, true, clock_ms());
}

// window_test.cpp -- the SDL back end on a real X server: frames, sizes,
// fullscreen, refused sizes, the close request, the event queue, keys by
// scan code and losing focus.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/window.h"
#include "window/window_fixture.h"
#include "x11_input.h"

namespace {

using Events = std::vector<std::pair<int, float>>;

TEST_F(WindowFixture, FramesOnlyWithAContextWhileShown) {
  // open_window makes a window without the GL context that open_gl_window gives, so begin_frame
  // must refuse it even while the window is shown.
  Window* plain = open_window("kt plain window", 320, 240, 24);
  ASSERT_NE(plain, nullptr) << last_error();
  FrameSize size;
  EXPECT_FALSE(begin_frame(plain, &size));  // no GL context
  close_window(plain);

  ASSERT_NE(open(400, 300), nullptr) << last_error();
  FrameSize first = frame_size();
  EXPECT_EQ(first.width, 400);
  EXPECT_EQ(first.height, 300);
  // Bare Xvfb has no window manager to minimise with; hiding is the same
  // case for the frame: nothing to draw on.
  SDL_HideWindow(window->sdl);
  // The hide is seen only after pump_window_events has handled SDL's hide event and set
  // window->hidden, so the wait comes before the frame check.
  ASSERT_TRUE(pump_until([&] { return window->hidden.load(); }));
  EXPECT_EQ(frame_size().width, -1);
  SDL_ShowWindow(window->sdl);
  // Showing again takes effect asynchronously too, so frame_size is polled until the 400-wide
  // frame returns, and each try begins and ends a frame.
  EXPECT_TRUE(pump_until([&] { return frame_size().width == 400; }));
}

TEST_F(WindowFixture, ResizedWindowGivesItsNewSize) {
  ASSERT_NE(open(400, 300), nullptr) << last_error();
  // The new size reaches the back end only through the window's events, so each poll pumps them
  // before it begins a frame.
  SDL_SetWindowSize(window->sdl, 500, 360);
  EXPECT_TRUE(pump_until([&] {
    FrameSize s = frame_size();
    return s.width == 500 && s.height == 360;
  })) << frame_size().width << "x" << frame_size().height;
}

TEST_F(WindowFixture, FullscreenAndBack) {
  // The frame size is compared against list_display_modes()[0], so the test relies on the first
  // listed mode being the desktop's current one.
  const VideoMode desktop = list_display_modes()[0];
  ASSERT_GT(desktop.width, 0);
  // "Default Fullscreen": the desktop's size, no mode change.
  ASSERT_NE(open(0, 0, 24 | WINDOW_FULLSCREEN), nullptr) << last_error();
  EXPECT_TRUE(window->flags & WINDOW_IS_FULLSCREEN);
  EXPECT_TRUE(pump_until([&] { return frame_size().width == desktop.width; }));
  EXPECT_EQ(frame_size().height, desktop.height);

  // Leaving fullscreen for a 640x480 window must also clear WINDOW_IS_FULLSCREEN, which is checked
  // once the frame shows the new size.
  request_video_mode(window, 640, 480, 24);
  EXPECT_TRUE(pump_until([&] {
    FrameSize s = frame_size();
    return s.width == 640 && s.height == 480;
  })) << frame_size().width << "x" << frame_size().height;
  EXPECT_FALSE(window->flags & WINDOW_IS_FULLSCREEN);

  // A second switch into fullscreen after leaving it must give the desktop's size again, not the
  // windowed 640x480.
  request_video_mode(window, 0, 0, 24 | WINDOW_FULLSCREEN);
  EXPECT_TRUE(pump_until([&] { return frame_size().width == desktop.width; }));
  EXPECT_TRUE(window->flags & WINDOW_IS_FULLSCREEN);
}

TEST_F(WindowFixture, RefusedSizesFailWithAReason) {
  struct Case {
    int width, height;
    const char* reason;
  } cases[] = {
      {-5, 480, "Bad window size -5x480"},
      {100000, 480, "Can't create window!"},  // beyond what SDL makes
  };
  for (const Case& c : cases) {
    // Each reason only has to appear somewhere in last_error, so extra text around it still
    // passes.
    EXPECT_EQ(open(c.width, c.height), nullptr) << c.width;
    EXPECT_NE(std::string(last_error()).find(c.reason), std::string::npos) << last_error();
  }
}

TEST_F(WindowFixture, CloseButtonQueuesCloseAndTheWindowStays) {
  ASSERT_NE(open(320, 240), nullptr) << last_error();
  X11Input x;
  ASSERT_TRUE(x.open());
  // The close request comes through the X server, as a window manager's would, rather than as an
  // SDL event pushed in by the test.
  x.send_close(X11Input::window_of(window->sdl));
  Events got;
  ASSERT_TRUE(pump_until([&] {
    Events e = take_events();
    got.insert(got.end(), e.begin(), e.end());
    return !got.empty();
  }));
  // Exactly one event: the request becomes a KEY_CLOSE press with value 1, and the window is not
  // destroyed by it.
  EXPECT_EQ(got, (Events{{KEY_CLOSE, 1.0f}}));
  EXPECT_EQ(frame_size().width, 320);  // still open and drawable
}

TEST_F(WindowFixture, The257thEventIsLost) {
  ASSERT_NE(open(320, 240), nullptr) << last_error();
  // Events queued by opening the window are pumped and dropped first, so the count below holds
  // only the pushed keys.
  pump_window_events(window);
  events_clear();
  // Pushes one more key-down than the queue holds; the taken count must stop at EVENT_QUEUE_SIZE.
  // Alternating A and S makes each press differ from the one before it.
  for (int i = 0; i < EVENT_QUEUE_SIZE + 1; i++) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(window->sdl);
    e.key.keysym.scancode = i % 2 ? SDL_SCANCODE_A : SDL_SCANCODE_S;
    SDL_PushEvent(&e);
  }
  pump_window_events(window);
  EXPECT_EQ((int)take_events().size(), EVENT_QUEUE_SIZE);
}

TEST(ScanCodes, TellingKeys) {
  struct Case {
    SDL_Scancode key;
    int scan;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, 1},       {SDL_SCANCODE_0, 11},          {SDL_SCANCODE_1, 2},
      {SDL_SCANCODE_A, 30},           {SDL_SCANCODE_RETURN, 28},     {SDL_SCANCODE_RCTRL, 0x11D},
      {SDL_SCANCODE_PAGEUP, 0x149},   {SDL_SCANCODE_UP, 0x148},      {SDL_SCANCODE_LEFT, 0x14B},
      {SDL_SCANCODE_PAUSE, 69},       {SDL_SCANCODE_NUMLOCKCLEAR, 0x145}, {SDL_SCANCODE_KP_DIVIDE, 0x135},
      {SDL_SCANCODE_KP_ENTER, 0x11C}, {SDL_SCANCODE_SPACE, 57},      {SDL_SCANCODE_F12, 0x58},
      {SDL_SCANCODE_RALT, 0x138},     {SDL_SCANCODE_DELETE, 0x153},  {SDL_SCANCODE_LGUI, 0x15B},
  };
  // Extended keys carry 0x100 on top of the PC scan code, for example 0x148 for Up and 0x11D for
  // right Ctrl.
  for (const Case& c : cases) EXPECT_EQ(key_code_of_scancode(c.key), KEY_SCAN_BASE + c.scan) << c.key;
  // A key a PC keyboard lacks gives no event.
  EXPECT_EQ(key_code_of_scancode(SDL_SCANCODE_AC_BOOKMARKS + 100), -1);
  // Every scan code stays within the 512 the key codes leave room for.
  for (int sc = 0; sc < SDL_NUM_SCANCODES; sc++) {
    int code = key_code_of_scancode(sc);
    // A code of -1 marks a key with no code, so only the others are bounded.
    if (code >= 0) {
      EXPECT_LT(code, KEY_SCAN_BASE + 512) << sc;
    }
  }
}

TEST_F(WindowFixture, KeysThroughTheXServerByScanCodeWithTheirCharacters) {
  ASSERT_NE(open(320, 240), nullptr) << last_error();
  X11Input x;
  ASSERT_TRUE(x.open());
  // XTest keys go to whichever window has the X input focus, so the focus is set and awaited
  // before any key is sent.
  x.focus(X11Input::window_of(window->sdl));
  ASSERT_TRUE(pump_until([&] { return SDL_GetKeyboardFocus() == window->sdl; }));
  // Events from gaining the focus are dropped so that only the keys' own events are compared.
  events_clear();
  struct Case {
    const char* keysym;
    int scan;
    int character;  // -1: types none
  } cases[] = {
      {"Tab", 0x0F, 9},         {"a", 0x1E, 'a'},         {"Return", 0x1C, 13},
      {"BackSpace", 0x0E, 8},   {"Escape", 0x01, 27},     {"Delete", 0x153, 127},
      {"KP_Enter", 0x11C, 13},  {"Up", 0x148, -1},        {"Control_R", 0x11D, -1},
      {"Pause", 69, -1},        {"1", 0x02, '1'},         {"space", 0x39, ' '},
  };
  for (const Case& c : cases) {
    x.key(c.keysym, true);
    x.key(c.keysym, false);
    Events expected = {{KEY_SCAN_BASE + c.scan, 1.0f}};
    // A key that types a character queues that character as its own event, with value 1, between
    // the press and the release.
    if (c.character >= 0) expected.push_back({c.character, 1.0f});
    expected.push_back({KEY_SCAN_BASE + c.scan, 0.0f});
    Events got;
    // The wait result is not asserted: a shortfall shows up as a mismatch in the comparison below.
    pump_until([&] {
      Events e = take_events();
      got.insert(got.end(), e.begin(), e.end());
      return got.size() >= expected.size();
    });
    SDL_Delay(20);  // anything late would show now
    pump_window_events(window);
    Events late = take_events();
    got.insert(got.end(), late.begin(), late.end());
    EXPECT_EQ(got, expected) << c.keysym;
  }
}

TEST_F(WindowFixture, StampsAreNeverInTheFuture) {
  ASSERT_NE(open(320, 240), nullptr) << last_error();
  X11Input x;
  ASSERT_TRUE(x.open());
  x.focus(X11Input::window_of(window->sdl));
  ASSERT_TRUE(pump_until([&] { return SDL_GetKeyboardFocus() == window->sdl; }));
  events_clear();
  x.key("b", true);
  x.key("b", false);
  SDL_Delay(30);
  pump_window_events(window);
  int s, us, code, taken = 0;
  float value;
  clock_now(&s, &us);
  while (next_event_before(s, us, &code, &value)) taken++;
  EXPECT_EQ(taken, 3);  // press, 'b', release: all stamped by now
  // Nothing is left after that, so next_event_before held back no event.
  EXPECT_FALSE(next_event(&code, &value));
}

TEST_F(WindowFixture, LosingFocusReleasesHeldKeysAndButtons) {
  ASSERT_NE(open(320, 240), nullptr) << last_error();
  X11Input x;
  ASSERT_TRUE(x.open());
  int wx, wy;
  SDL_GetWindowPosition(window->sdl, &wx, &wy);
  // The pointer is placed over the window so that the button press lands on it.
  x.move_pointer(wx + 100, wy + 100);
  x.focus(X11Input::window_of(window->sdl));
  ASSERT_TRUE(pump_until([&] { return SDL_GetKeyboardFocus() == window->sdl; }));
  SDL_Delay(50);  // SDL ignores a click that comes with the focus
  events_clear();
  x.key("s", true);
  x.button(1, true);
  Events got;
  ASSERT_TRUE(pump_until([&] {
    Events e = take_events();
    got.insert(got.end(), e.begin(), e.end());
    return got.size() >= 3;  // the key, its 's', the button
  }));
  // Another window takes the focus with both still down.
  unsigned long other = x.make_window();
  x.focus(other);
  got.clear();
  // The releases that losing the focus produces are collected here. The wait is not asserted,
  // because the check at the end compares their sorted set.
  pump_until([&] {
    Events e = take_events();
    got.insert(got.end(), e.begin(), e.end());
    return got.size() >= 2;
  });
  // Releasing the real key and button after the focus has moved must add no second release to this
  // window's queue.
  x.key("s", false);
  x.button(1, false);
  SDL_Delay(30);
  pump_window_events(window);
  Events late = take_events();  // the real releases come to the other window, or are not repeated
  got.insert(got.end(), late.begin(), late.end());
  // 0x1F is the scan code of S, the key pressed above.
  Events expected = {{KEY_SCAN_BASE + 0x1F, 0.0f}, {KEY_MOUSE_LEFT, 0.0f}};
  // The key's and the button's releases on focus loss come in no fixed order, so both lists are
  // sorted before they are compared.
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

}  // namespace

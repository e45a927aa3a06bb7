// window_fixture.h -- for the drawing tests: a real window on the test's own
// X server, waiting on the window system, and the events it queued.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tests run under xvfb-run; without a display they must fail,
    // not pass by doing nothing.
    const char* display = getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "no X display: run the drawing tests under xvfb-run";
    events_clear();
  }
  void TearDown() override {
    close_gl_window(window);
    window = nullptr;
    events_clear();
  }

  // A GL window of the given size and flags (colour depth in the low bits).
  Window* open(int width, int height, int flags = 24) {
    window = open_gl_window("kt drawing test", width, height, flags, 0, 16, 0, 0);
    return window;
  }

  // Pumps the window's events until done() holds, at most ms milliseconds.
  bool pump_until(const std::function<bool()>& done, int ms = 3000) {
    for (int waited = 0; waited <= ms; waited += 5) {
      pump_window_events(window);
      if (done()) return true;
      SDL_Delay(5);
    }
    return false;
  }

  // The size of a frame begun now, or -1 x -1 when no frame can begin.
  FrameSize frame_size() {
    FrameSize size{-1, -1};
    if (!begin_frame(window, &size)) return {-1, -1};
    end_frame(window);
    return size;
  }

  // Every queued event, oldest first.
  static std::vector<std::pair<int, float>> take_events() {
    std::vector<std::pair<int, float>> out;
    int code;
    float value;
    while (next_event(&code, &value)) out.push_back({code, value});
    return out;
  }

  Window* window = nullptr;
};

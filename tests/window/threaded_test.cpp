// threaded_test.cpp -- the "threaded" mode: the main loop on a game thread
// while the first thread keeps the window's messages flowing, so that mode
// switches stall no simulation and key stamps are exact.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/app.h"
#include "common/settings.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/window.h"
#include "race/race.h"
#include "track/track.h"
#include "window/window_fixture.h"
#include "x11_input.h"

namespace {

// The main loop reaches the window through the back-end interface.
Window* g_window = nullptr;

void install_backend(Window* w) {
  g_window = w;
  WindowBackend b;
  b.pump_events = [] { pump_window_events(g_window); };
  b.begin_frame = [](FrameSize* s) { return begin_frame(g_window, s); };
  b.end_frame = [] { return end_frame(g_window); };
  window_backend_set(b);
}

class ThreadedTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_NE(open(320, 240), nullptr) << last_error();
    window->flags |= WINDOW_THREADED;
    install_backend(window);
    settings_reset();
    control_bindings_reset();
    race_reset();
    track_current().track_name = "a track";  // the race view without a race
  }
  void TearDown() override {
    track_current().track_name.clear();
    window_backend_clear();
    WindowFixture::TearDown();
  }
};

struct SwitchRun {
  std::atomic<bool> switch_done{false};
  int busy_passes = 0;
  long frames_while_busy = 0;
  int ticks_while_busy = 0;
  long frames_after = 0;
};
SwitchRun* g_switch = nullptr;

TEST_F(ThreadedTest, ModeSwitchDrawsNoFrameWhileStepsGoOn) {
  SwitchRun run;
  g_switch = &run;
  // The switch itself takes a while, as a real display's mode change does.
  window->switch_observer = [](Window*) { SDL_Delay(400); };
  main_loop_reset(clock_seconds());
  int result = run_window(window, [](void*) {
    SwitchRun& r = *g_switch;
    MainLoopState& L = main_loop();
    for (int pass = 0; pass < 2000; pass++) {
      bool busy_before = g_window->busy;
      long frames = L.frames_presented;
      int ticks = race_state().race_tick;
      main_loop_pass();
      if (busy_before && g_window->busy) {
        r.busy_passes++;
        r.frames_while_busy += L.frames_presented - frames;
        r.ticks_while_busy += race_state().race_tick - ticks;
      }
      if (pass == 5) request_video_mode(g_window, 0, 0, 24 | WINDOW_FULLSCREEN);
      if (!g_window->busy && g_window->flags & WINDOW_IS_FULLSCREEN) {
        long before = L.frames_presented;
        main_loop_pass();
        r.frames_after = L.frames_presented - before;
        break;
      }
    }
    return 7;
  }, nullptr);
  EXPECT_EQ(result, 7);
  EXPECT_GT(run.busy_passes, 0);
  EXPECT_EQ(run.frames_while_busy, 0);
  EXPECT_GT(run.ticks_while_busy, 20);  // 400 ms is over 50 steps
  EXPECT_EQ(run.frames_after, 1);       // drawing resumes
}

struct StepSeen {
  double time;  // s
  float throttle;
};
std::vector<StepSeen>* g_steps = nullptr;
std::atomic<int> g_passes{0};

TEST_F(ThreadedTest, KeyLandsInTheStepHoldingItsTime) {
  X11Input x;
  ASSERT_TRUE(x.open());
  x.focus(X11Input::window_of(window->sdl));
  ASSERT_TRUE(pump_until([&] { return SDL_GetKeyboardFocus() == window->sdl; }));
  events_clear();
  control_bindings()[2].key_code = KEY_SCAN_BASE + 0x1E;  // "Throttle" on A
  std::vector<StepSeen> steps;
  g_steps = &steps;
  g_passes = 0;
  main_loop_reset(clock_seconds());
  main_loop().pacing.lock_fps = 10;  // 100 ms frames of 12 or 13 steps
  main_loop().step_observer = [](const MainLoopState& L) {
    g_steps->push_back({L.step_time, L.channels.value[CH_THROTTLE]});
  };

  // 50 ms into a frame: the loop sleeps then, and catches the steps up at
  // the frame's end.
  std::atomic<double> sent{0};
  std::thread sender([&] {
    while (g_passes < 3) SDL_Delay(1);
    SDL_Delay(50);
    X11Input keys;
    if (!keys.open()) return;
    sent = clock_seconds();
    keys.key("a", true);
  });
  run_window(window, [](void*) {
    for (int pass = 0; pass < 8; pass++, g_passes++) main_loop_pass();
    return 0;
  }, nullptr);
  sender.join();
  x.key("a", false);
  main_loop().step_observer = nullptr;

  ASSERT_GT(sent, 0);
  size_t on = 0;
  while (on < steps.size() && steps[on].throttle == 0) on++;
  ASSERT_LT(on, steps.size()) << "the key never arrived";
  ASSERT_GT(on, 0u);
  // Stamped on arrival (the clock counts whole milliseconds): the step
  // before missed it, the first step at or after it took it.
  EXPECT_LT(steps[on - 1].time, sent + 0.003) << "sent at " << sent;
  EXPECT_GE(steps[on].time, sent - 0.001) << "sent at " << sent;
}

}  // namespace

// game_window_test.cpp -- the game's window by the "Video Mode" setting,
// and a configured size the window system refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app.h"
#include "common/settings.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/window.h"

namespace {

namespace fs = std::filesystem;

// Each case opens the window with one video-mode entry and one configured size, begins a single
// frame to learn the drawn size, then reads the log for the 640x480 fallback message.
TEST(GameWindow, VideoModesAndRefusedSizes) {
  ASSERT_TRUE(getenv("DISPLAY")) << "no X display: run the drawing tests under xvfb-run";
  // The process id in the name keeps concurrent runs from sharing one log file.
  fs::path log = fs::temp_directory_path() / ("kt_game_window_" + std::to_string(getpid()) + ".txt");
  log_reset();
  unsetenv("VORN_LOGFILE");
  // The test later reads this file for the retry message, so the log output is directed to it
  // before the back end starts.
  log_printf("VORN_LOGFILE=%s", log.c_str());
  sdl_backend_install();
  VideoModeList modes = build_video_mode_list(window_list_display_modes());
  // The first display mode is the desktop's; the fullscreen and unknown-mode cases expect a frame
  // of its size.
  const VideoMode desktop = window_list_display_modes()[0];
  struct Case {
    const char* what;
    int mode;                    // entry of the video-mode list
    int width, height;           // the configured windowed size
    int frame_w, frame_h;        // the frame drawn
    // True where the configured width (-5 or 100000) cannot be opened and 640x480 is used instead.
    bool retried;
  } cases[] = {
      {"Windowed", VIDEO_MODE_WINDOWED, 500, 400, 500, 400, false},
      {"Windowed", VIDEO_MODE_WINDOWED, -5, 480, 640, 480, true},
      {"Windowed", VIDEO_MODE_WINDOWED, 100000, 480, 640, 480, true},
      {"Default Fullscreen", VIDEO_MODE_DEFAULT_FULLSCREEN, 500, 400, desktop.width, desktop.height, false},
      {"a mode the display no longer offers", 99, 500, 400, desktop.width, desktop.height, false},
  };
  for (const Case& c : cases) {
    // Settings are reset each case so the 640x480 kept by a retried case does not carry into the
    // next one.
    settings_reset();
    GameSettings& gs = game_settings();
    player_settings().video_mode = c.mode;
    gs.window_width = c.width;
    gs.window_height = c.height;
    ASSERT_TRUE(open_game_window(modes)) << c.what << " " << c.width << ": " << last_error();
    FrameSize size;
    ASSERT_TRUE(window_begin_frame(&size)) << c.what;
    window_end_frame();
    EXPECT_EQ(size.width, c.frame_w) << c.what << " " << c.width;
    EXPECT_EQ(size.height, c.frame_h) << c.what << " " << c.width;
    window_close();
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // Every retried case keeps height 480, so only the width varies in the expected message.
    std::string retry = "Can't open a " + std::to_string(c.width) + "x480 window: trying 640x480\n";
    EXPECT_EQ(text.str().find(retry) != std::string::npos, c.retried) << c.what << " " << c.width;
    if (c.retried) {
      // Kept, so the next start does not fail on the same value.
      EXPECT_EQ(gs.window_width, 640);
      EXPECT_EQ(gs.window_height, 480);
    }
  }
  window_backend_clear();
  log_reset();
  fs::remove(log);
}

}  // namespace

// display_modes_test.cpp -- the display-mode list and the fullscreen mode
// chosen for a wanted size, as pure functions over a given list.
#include "platform/window.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"

namespace {

TEST(DisplayModes, DesktopFirstDuplicatesAndOddDepthsLeftOut) {
  ReportedMode desktop{1024, 768, 24, 60};
  ReportedMode reported[] = {
      {1024, 768, 24, 60}, {1024, 768, 24, 75},  // differ only in refresh rate
      {800, 600, 24, 60},  {800, 600, 16, 60},   // a different depth is another mode
      {640, 480, 12, 60},                        // no such depth: ignored
      {800, 600, 24, 85},
  };
  std::vector<VideoMode> list = display_mode_list(desktop, reported, 6);
  ASSERT_EQ(list.size(), 4u);
  struct Expect {
    int w, h, d;
  } expected[] = {{1024, 768, 24}, {800, 600, 24}, {800, 600, 16}, {0, 0, 0}};
  for (size_t i = 0; i < list.size(); i++) {
    EXPECT_EQ(list[i].width, expected[i].w) << i;
    EXPECT_EQ(list[i].height, expected[i].h) << i;
    EXPECT_EQ(list[i].depth, expected[i].d) << i;
  }
}

TEST(DisplayModes, FullscreenModeForAWantedSize) {
  // The desktop's mode comes first, as display_mode_list makes it.
  const VideoMode modes[] = {{1280, 1024, 32}, {800, 600, 32}, {1024, 768, 32}, {1092, 700, 32},
                             {1280, 720, 32},  {0, 0, 0}};
  struct Case {
    const char* what;
    int w, h;
    int expect_w, expect_h;
  } cases[] = {
      {"an offered size", 800, 600, 800, 600},
      {"the smallest that holds it", 900, 600, 1024, 768},
      {"nothing holds it: the desktop", 4000, 3000, 1280, 1024},
      {"no size: the desktop", 0, 0, 1280, 1024},
      {"width alone zero: the desktop", 0, 600, 1280, 1024},
      {"equal sums (1024 x 768, 1092 x 700): the first listed", 1000, 700, 1024, 768},
  };
  for (const Case& c : cases) {
    VideoMode m = choose_fullscreen_mode(modes, c.w, c.h);
    EXPECT_EQ(m.width, c.expect_w) << c.what;
    EXPECT_EQ(m.height, c.expect_h) << c.what;
  }
}

}  // namespace

// frame_capture_test.cpp -- the recorded video's frames, the screenshot
// numbers and the video-mode list.
#include "app/app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Screenshots, FirstNumberFollowsTheLargestWithDigits) {
  struct Case {
    const char* what;
    std::vector<const char*> files;
    int first;
  } cases[] = {
      {"none", {}, 1},
      {"largest counts, whatever follows", {"screenshot007.png", "screenshot12.ppm", "screenshot3.png"}, 13},
      // A sign is not a digit: read as %u it wrapped to a huge number.
      {"sign and letters ignored", {"screenshot7.png", "screenshot-3.png", "screenshots.txt"}, 8},
      {"too large for an int", {"screenshot2.png", "screenshot99999999999.png", "screenshot2147483647.png"}, 3},
      {"elsewhere in the tree", {"demos/screenshot50.png", "xscreenshot60.png", "screenshot4x.png"}, 5},
  };
  for (const Case& c : cases) {
    std::vector<const char*> files = c.files;
    files.push_back(nullptr);
    EXPECT_EQ(first_screenshot_number(files.data()), c.first) << c.what;
  }
}

TEST(RecordVideo, BinaryPpmTopRowFirst) {
  // More rows than one gathered write takes, through a pipe far smaller
  // than the frame.
  FramePicture p;
  p.width = 50;
  p.height = 1500;
  for (int y = 0; y < p.height; y++)  // bottom row first: row y from the bottom holds y
    for (int x = 0; x < p.width * 3; x++) p.rows_bottom_up.push_back((uint8_t)(y % 251));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) got.append(buffer, (size_t)n);
  });
  EXPECT_TRUE(write_video_frame(fds[1], p));
  close(fds[1]);
  reader.join();
  close(fds[0]);
  std::string expected = "P6\n50 1500\n255\n";
  for (int y = p.height - 1; y >= 0; y--) expected += std::string(150, (char)(y % 251));
  EXPECT_TRUE(got == expected) << got.size() << " bytes, " << expected.size() << " expected";
}

TEST(RecordVideo, ClosedReaderFailsTheWriteNotTheProgram) {
  signal(SIGPIPE, SIG_IGN);  // as start-up does
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  FramePicture p;
  p.width = p.height = 4;
  p.rows_bottom_up.assign(48, 7);
  EXPECT_FALSE(write_video_frame(fds[1], p));
  close(fds[1]);
}

TEST(VideoModes, TheTwoNamedModesThenTheFirstModesDepth) {
  const VideoMode modes[] = {{1920, 1080, 24}, {1280, 720, 24}, {1280, 720, 16}, {800, 600, 24}, {0, 0, 0}};
  VideoModeList list = build_video_mode_list(modes);
  std::vector<std::string> names = {"Default Fullscreen", "Windowed", "1920x1080", "1280x720", "800x600"};
  EXPECT_EQ(list.names, names);
  ASSERT_EQ(list.sizes.size(), names.size());
  EXPECT_EQ(list.sizes[0].width, 0);
  EXPECT_EQ(list.sizes[1].width, 0);
  EXPECT_EQ(list.sizes[3].width, 1280);
  EXPECT_EQ(list.sizes[3].height, 720);
  // Without a display there are only the two named modes.
  const VideoMode none[] = {{0, 0, 0}};
  EXPECT_EQ(build_video_mode_list(none).names.size(), 2u);
}

}  // namespace

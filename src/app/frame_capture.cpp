// frame_capture.cpp -- frames leaving the program: the raw video of
// "--record-video" and the numbered screenshots.
#include "app/app.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "assets/image.h"
#include "data/data.h"
#include "platform/platform.h"

// ---------------------------------------------------------------- video

namespace {

bool write_all(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t done = write(fd, data, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    n -= (size_t)done;
  }
  return true;
}

}  // namespace

bool write_video_frame(int fd, const FramePicture& picture) {
  char header[64];
  int header_bytes = snprintf(header, sizeof header, "P6\n%d %d\n255\n", picture.width, picture.height);
  size_t row = (size_t)picture.width * 3;
  // One write for the whole frame: the reader of a pipe sees whole frames
  // sooner, and the cost is a copy.
  std::vector<uint8_t> out((size_t)header_bytes + row * (size_t)picture.height);
  memcpy(out.data(), header, (size_t)header_bytes);
  uint8_t* dst = out.data() + header_bytes;
  for (int y = picture.height - 1; y >= 0; y--, dst += row)
    memcpy(dst, picture.rows_bottom_up.data() + (size_t)y * row, row);
  return write_all(fd, out.data(), out.size());
}

// ---------------------------------------------------------------- screenshots

namespace {

struct ScreenshotState {
  int next = 0;  // 0: the files are not scanned yet
};

ScreenshotState g_screenshots;

}  // namespace

int first_screenshot_number(const char* const* files) {
  static constexpr char PREFIX[] = "screenshot";
  long long largest = 0;
  for (const char* const* f = files; *f; f++) {
    const char* name = *f;
    if (strncmp(name, PREFIX, sizeof PREFIX - 1) != 0) continue;
    const char* p = name + sizeof PREFIX - 1;
    // Digits only: a sign would read "screenshot-3" as a huge number.
    if (*p < '0' || *p > '9') continue;
    long long n = 0;
    for (; *p >= '0' && *p <= '9' && n < INT_MAX; p++) n = n * 10 + (*p - '0');
    if (*p >= '0' && *p <= '9') continue;
    if (n < INT_MAX && n > largest) largest = n;  // the counter must be able to pass it
  }
  return (int)largest + 1;
}

void take_screenshot() { main_loop().screenshot_pending = true; }

bool save_screenshot(const FramePicture& picture) {
  if (g_screenshots.next == 0) g_screenshots.next = first_screenshot_number(list_files());
  if (g_screenshots.next == INT_MAX) {
    post_message("Can't save a screenshot: every number is taken");
    return false;
  }
  int n = g_screenshots.next++;
  char name[64];
  snprintf(name, sizeof name, "@screenshot%03d.png", n);
  if (!png_write_rgb(name, picture.rows_bottom_up.data(), picture.width, picture.height)) {
    post_message("Can't save \"%s\"", name + 1);
    return false;
  }
  post_message("Saved \"%s\"", name + 1);
  return true;
}

void screenshots_reset() { g_screenshots = ScreenshotState{}; }

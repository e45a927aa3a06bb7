// frame_capture.cpp -- frames leaving the program: the raw video of
// "--record-video" and the numbered screenshots.
#include "app/app.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "assets/image.h"
#include "data/data.h"
#include "platform/platform.h"

// ---------------------------------------------------------------- video

bool write_video_frame(int fd, const FramePicture& picture) {
  char header[64];
  int header_bytes = snprintf(header, sizeof header, "P6\n%d %d\n255\n", picture.width, picture.height);
  // The rows straight from the read-back, top row first, gathered into as
  // few writes as the system allows: no copy of the frame.
  size_t row = (size_t)picture.width * 3;
  std::vector<iovec> parts;
  parts.reserve((size_t)picture.height + 1);
  parts.push_back({header, (size_t)header_bytes});
  for (int y = picture.height - 1; y >= 0; y--)
    parts.push_back({const_cast<uint8_t*>(picture.rows_bottom_up.data()) + (size_t)y * row, row});
  size_t next = 0;
  while (next < parts.size()) {
    int count = (int)std::min(parts.size() - next, (size_t)IOV_MAX);
    ssize_t done = writev(fd, &parts[next], count);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    // Past the parts written whole, into the one written in part.
    while (next < parts.size() && (size_t)done >= parts[next].iov_len) done -= (ssize_t)parts[next++].iov_len;
    if (done > 0) {
      parts[next].iov_base = static_cast<char*>(parts[next].iov_base) + done;
      parts[next].iov_len -= (size_t)done;
    }
  }
  return true;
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

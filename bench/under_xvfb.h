// under_xvfb.h -- the drawing benchmarks measure Mesa's software GL on a
// screen of their own: the first start runs itself again under xvfb-run.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Returns when this process is the one under xvfb-run (marker set); else
// starts it and returns only on failure, with the exit code to give.
inline int rerun_under_xvfb(const char* marker, const char* name, int argc, char** argv, int width, int height) {
  if (getenv(marker)) return -1;
  setenv(marker, "1", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  char self[4096];
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return 1;
  self[len] = '\0';
  char screen[64];
  snprintf(screen, sizeof screen, "-screen 0 %dx%dx24 -nolisten tcp", std::max(width, 1280), std::max(height, 720));
  std::vector<char*> args = {(char*)"xvfb-run", (char*)"-a", (char*)"-s", screen, self};
  for (int i = 1; i < argc; i++) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp("xvfb-run", args.data());
  fprintf(stderr, "%s: xvfb-run: ", name);
  perror(nullptr);
  return 1;
}

// window_bench.cpp -- the game's window on a virtual X server of its own
// (Mesa's software rasteriser, as on a machine without a GPU): frames of
// the rider's own view per second at 1280 x 720, what "--record-video" adds to a frame,
// and how long the game takes from its start to its first frame on
// "rabbithill".
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "common/settings.h"
#include "physics/physics.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/window.h"
#include "race/race.h"
#include "render/render.h"
#include "race/race_step.h"
#include "render/gl_setup.h"

namespace {

constexpr int WIDTH = 1280, HEIGHT = 720;

// A race on "rabbithill" in a 1280 x 720 window, made once.
void set_up_window() {
  static bool done = [] {
    setenv("KT_HOME", KT_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", "/tmp/kt_window_bench_home", 1);
    setenv("VORN_OPTIONS", "[vsync:off]", 1);  // measure drawing, not the display's rate
    physics_init();
    race_install_physics_hooks();
    game_settings().track = "rabbithill";
    sdl_backend_install();
    if (!window_open("kt window bench", WIDTH, HEIGHT, 24, GlBufferBits{})) {
      fprintf(stderr, "window_bench: %s\n", last_error());
      std::abort();
    }
    FrameSize size;
    if (!window_begin_frame(&size) || size.width != WIDTH || size.height != HEIGHT) std::abort();
    gl_setup(window_gl_proc_address);
    gl_initial_state(false);
    // The race loads with the GL context current, as the game's does.
    render_install_hooks();
    int lineup[RACE_SLOTS] = {};
    lineup[20] = 1;
    for (int slot : {18, 19, 21, 22, 23}) lineup[slot] = 2;
    if (!load_race(lineup, false, false, 0, 1000, 0)) {
      fprintf(stderr, "window_bench: can't load rabbithill\n");
      std::abort();
    }
    window_end_frame();
    return true;
  }();
  (void)done;
}

// One frame of the rider's own view drawn and presented.
void BM_RiderViewFrame(benchmark::State& state) {
  set_up_window();
  for (auto _ : state) {
    FrameSize size;
    if (!window_begin_frame(&size)) std::abort();
    view_draw(size.width, size.height, VIEW_RIDER);
    window_end_frame();
  }
  state.SetItemsProcessed(state.iterations());  // frames: items_per_second is frames/s
  state.SetLabel("1280x720");
}
BENCHMARK(BM_RiderViewFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// What "--record-video" adds to a frame: the read-back of the finished
// frame and its PPM into a pipe that a reader drains, as an encoder would.
void BM_RecordVideoFrame(benchmark::State& state) {
  set_up_window();
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  std::thread reader([&] {
    std::vector<char> sink(1 << 20);
    while (read(fds[0], sink.data(), sink.size()) > 0) {
    }
  });
  FramePicture picture;
  for (auto _ : state) {
    state.PauseTiming();
    FrameSize size;
    if (!window_begin_frame(&size)) std::abort();
    view_draw(size.width, size.height, VIEW_RIDER);
    gl_finish();  // the drawing itself is not the recording's cost
    state.ResumeTiming();
    picture.width = size.width;
    picture.height = size.height;
    gl_read_back(size.width, size.height, picture.rows_bottom_up);
    if (!write_video_frame(fds[1], picture)) std::abort();
    state.PauseTiming();
    window_end_frame();
    state.ResumeTiming();
  }
  close(fds[1]);
  reader.join();
  close(fds[0]);
  state.SetBytesProcessed(state.iterations() * (int64_t)WIDTH * HEIGHT * 3);
  state.SetLabel("1280x720, target <= 5 ms");
}
BENCHMARK(BM_RecordVideoFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// From starting "kestrail --track rabbithill" to its first frame: the first
// recorded frame's bytes on its standard output.
void BM_StartToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) std::abort();
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      setenv("XDG_DATA_HOME", "/tmp/kt_window_bench_home", 1);
      unsetenv("KT_HOME");
      unsetenv("VORN_OPTIONS");
      setenv("VORN_LOGFILE", "/tmp/kt_window_bench_home/game_log.txt", 1);
      execl(KT_GAME, KT_GAME, "--track", "rabbithill", "--record-video", (char*)nullptr);
      _exit(127);
    }
    close(out[1]);
    char byte;
    bool got = read(out[0], &byte, 1) == 1;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kill(pid, SIGTERM);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!got) {
      state.SkipWithError("the game drew no frame");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetLabel("target < 2 s");
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

// Runs itself again under an X server of its own, so the numbers do not
// depend on the desktop it was started from.
int main(int argc, char** argv) {
  if (!getenv("KT_WINDOW_BENCH_XVFB")) {
    setenv("KT_WINDOW_BENCH_XVFB", "1", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    std::vector<char*> args = {(char*)"xvfb-run", (char*)"-a", (char*)"-s",
                               (char*)"-screen 0 1920x1080x24 -nolisten tcp", self};
    for (int i = 1; i < argc; i++) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    perror("window_bench: xvfb-run");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

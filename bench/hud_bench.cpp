// hud_bench.cpp -- the riding HUD and the overlay at 1280 x 720 on Mesa's
// software rasteriser: a race of 40 riders on "rabbithill" with the final
// results of all 40 (one of them penalised), every statistics line, the
// frame rate, the race time and five messages; the cost of drawing them
// over a frame, finished with glFinish. Target: at most 2 ms a frame.
//
// usage: kt_hud_bench [benchmark options]; KT_HUD_BENCH_PNG=FILE also
// writes one frame of the rider's view with the HUD and the results.
// KT_HUD_BENCH_RACE_PNG=FILE instead rides a two-lap race of four
// autopilots to its end and writes the rider's view over the final
// results, with each rider's penalty.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/app.h"
#include "assets/image.h"
#include "common/settings.h"
#include "physics/physics.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/window.h"
#include "race/race.h"
#include "race/race_step.h"
#include "render/gl_setup.h"
#include "render/hud.h"
#include "render/render.h"
#include "render/scene.h"
#include "ride.h"
#include "track/track.h"
#include "under_xvfb.h"

#include <GL/gl.h>

namespace {

constexpr int WIDTH = 1280, HEIGHT = 720;
double g_shortest = 1, g_longest = 0;

// Every rider has ridden three laps, a second apart at each gate, and
// finished; the final order is the slot order, the tenth rider cut and
// lost a lap for it.
void stage_results() {
  RaceState& rs = race_state();
  const TrackTiming& t = track_current().timing;
  int gates = t.first_lap_gates + 2 * t.normal_lap_gates;
  Standings& order = rs.final_order;
  order.count = 0;
  for (int slot = 0; slot < RACE_SLOTS; slot++) {
    Rider* r = rs.riders[slot];
    if (!r) continue;
    for (int g = 0; g < gates; g++) record_gate_crossing(r, g, rs.start_tick + 900 * (g + 1) + 128 * order.count);
    r->race.finished = true;
    StandingEntry& e = order.entries[order.count++];
    e.slot = slot;
    e.gate_count = gates;
    e.last_tick = gate_time(r, gates - 1);
    if (order.count == 10) e.laps_lost = 1, e.penalty_ticks = 300, e.last_tick += 300;
  }
  rs.live_order = order;
  rs.results_final = true;
  rs.race_tick = rs.start_tick + 100 * 128;
}

bool open_window();

void set_up() {
  static bool done = [] {
    if (!open_window()) std::abort();
    physics_init();
    race_install_physics_hooks();
    game_settings().track = "rabbithill";
    int lineup[RACE_SLOTS];
    for (int& e : lineup) e = 2;
    lineup[20] = 1;
    if (!load_race(lineup, false, false, 0, 3, 0)) {
      fprintf(stderr, "hud_bench: can't load rabbithill\n");
      std::abort();
    }
    window_end_frame();
    stage_results();
    GameSettings& gs = game_settings();
    gs.draw_fps = gs.draw_time = gs.draw_render_stats = 1;
    overlay_watch_frame_times(&g_shortest, &g_longest);
    for (const char* m : {"Saved \"screenshot001.png\"", "26 MB texture memory used", "Using frame buffer objects",
                          "15 second false start penalty", "Disconnecting"})
      add_message(m);
    return true;
  }();
  (void)done;
}

void write_picture(const char* path) {
  FrameSize size;
  if (!window_begin_frame(&size)) return;
  view_draw(size.width, size.height, VIEW_RIDER);
  riding_hud_draw(race_viewed_slot());
  g_longest = 1.0 / 60;
  overlay_draw(race_viewed_slot());
  std::vector<uint8_t> rows;
  gl_read_back(size.width, size.height, rows);
  window_end_frame();
  if (!png_write_rgb(path, rows.data(), size.width, size.height)) fprintf(stderr, "hud_bench: can't write %s\n", path);
}

// Draws over a cleared frame and times it to the last pixel.
// The process's CPU time (s), llvmpipe's rasterising threads included: on
// a shared machine the wall clock also counts the waits for a core.
double process_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

template <class F>
void time_drawing(benchmark::State& state, F drawing) {
  set_up();
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FrameSize size;
    if (!window_begin_frame(&size)) std::abort();
    projection_set(size.width, size.height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl_finish();
    g_longest = 1.0 / 60;  // a frame rate to show
    state.ResumeTiming();
    double before = process_cpu_seconds();
    drawing();
    gl_finish();
    cpu += process_cpu_seconds() - before;
    state.PauseTiming();
    window_end_frame();
    state.ResumeTiming();
  }
  state.counters["all_threads_cpu_ms"] = benchmark::Counter(cpu * 1000 / (double)state.iterations());
}

// The HUD and the 40-row overlay: the figure the target is for.
void BM_HudAndOverlay(benchmark::State& state) {
  time_drawing(state, [] {
    riding_hud_draw(race_viewed_slot());
    overlay_draw(race_viewed_slot());
  });
  state.SetLabel("1280x720, 40 result rows, target <= 2 ms");
}
BENCHMARK(BM_HudAndOverlay)->UseRealTime()->Unit(benchmark::kMillisecond);

// The parts alone.
void BM_RidingHud(benchmark::State& state) {
  time_drawing(state, [] { riding_hud_draw(race_viewed_slot()); });
}
BENCHMARK(BM_RidingHud)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Overlay(benchmark::State& state) {
  time_drawing(state, [] { overlay_draw(race_viewed_slot()); });
}
BENCHMARK(BM_Overlay)->UseRealTime()->Unit(benchmark::kMillisecond);

// The window, GL and the HUD's images, with no race loaded.
bool open_window() {
  setenv("KT_HOME", KT_DATA_DIR, 1);
  setenv("XDG_DATA_HOME", "/tmp/kt_hud_bench_home", 1);
  setenv("VORN_OPTIONS", "[vsync:off]", 1);
  sdl_backend_install();
  if (!window_open("kt hud bench", WIDTH, HEIGHT, 24, GlBufferBits{})) {
    fprintf(stderr, "hud_bench: %s\n", last_error());
    return false;
  }
  FrameSize size;
  if (!window_begin_frame(&size)) return false;
  gl_setup(window_gl_proc_address);
  gl_initial_state(false);
  render_install_hooks();
  fonts_load();
  hud_images_load();
  return true;
}

int ride_to_results(const char* path) {
  if (!open_window()) return 1;
  RideSetup setup;
  setup.track = "rabbithill";
  setup.riders = 4;
  setup.laps = 2;
  std::string error;
  if (!ride_begin(setup, &error)) {
    fprintf(stderr, "hud_bench: %s\n", error.c_str());
    return 1;
  }
  window_end_frame();
  const RaceState& rs = race_state();
  for (int step = 0; step < 900 * 128 && !rs.results_final; step++) ride_tick();
  if (!rs.results_final) {
    fprintf(stderr, "hud_bench: the race did not end\n");
    return 1;
  }
  GameSettings& gs = game_settings();
  gs.draw_time = 1;
  write_picture(path);
  printf("%s: the final results after %.1f s\n", path, (rs.race_tick - rs.start_tick) * SIM_STEP);
  for (int i = 0; i < rs.final_order.count; i++) {
    const StandingEntry& e = rs.final_order.entries[i];
    printf("  %s: %d laps lost, %.2f s added\n", rs.riders[e.slot]->race.number_text.c_str(), e.laps_lost,
           e.penalty_ticks * SIM_STEP);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int code = rerun_under_xvfb("KT_HUD_BENCH_XVFB", "hud_bench", argc, argv, WIDTH, HEIGHT);
  if (code >= 0) return code;
  if (const char* png = getenv("KT_HUD_BENCH_RACE_PNG")) return ride_to_results(png);
  benchmark::Initialize(&argc, argv);
  if (const char* png = getenv("KT_HUD_BENCH_PNG")) {
    set_up();
    write_picture(png);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

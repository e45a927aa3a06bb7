// demo_bench.cpp -- demos at the size that matters: seeking a minute forward
// and back in a five-minute 40-rider demo, the accurate skip, straight
// playback's speed, and what recording costs a 40-rider race step.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/settings.h"
#include "data/data.h"
#include "demo/demo.h"
#include "demo/demo_internal.h"  // white-box: the standings kept for seeks
#include "race/race.h"
#include "race/race_step.h"
#include "ride.h"

namespace {

constexpr double DEMO_SECONDS = 300;
const char* const HOME = "/tmp/kt_demo_bench_home";
const char* const DEMO = "@demos/bench-5min-40.ktdemo";

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void use_built_data() {
  static bool done = [] {
    setenv("KT_HOME", KT_DATA_DIR, 1);  // the built archives
    setenv("XDG_DATA_HOME", HOME, 1);
    return true;
  }();
  (void)done;
}

// kestrail-ride's 40-rider race for five minutes, recorded once and kept
// between runs of the benchmark: recording it takes a minute or more.
void make_demo() {
  use_built_data();
  std::string path = std::string(HOME) + "/Kestrail/demos/bench-5min-40.ktdemo";
  if (std::filesystem::exists(path)) return;
  RideSetup setup;
  setup.track = "rabbithill";
  setup.riders = 40;
  setup.seconds = DEMO_SECONDS;
  setup.record = true;
  setup.demo_name = "bench-5min-40";
  std::string error;
  if (!ride_begin(setup, &error)) {
    fprintf(stderr, "demo_bench: %s\n", error.c_str());
    std::abort();
  }
  while (race_state().race_tick < seconds_to_ticks(DEMO_SECONDS)) ride_tick();
  ride_end();
}

void play(double at_seconds) {
  make_demo();
  RideSetup setup;
  setup.demo = DEMO;
  std::string error;
  if (!ride_begin(setup, &error)) {
    fprintf(stderr, "demo_bench: %s\n", error.c_str());
    std::abort();
  }
  if (at_seconds > 0 && !seek_playback(at_seconds)) std::abort();
}

// Seeks forget the standings kept beyond a tick, so that the next seek
// past it takes every crossing as a first visit does.
void forget_standings_after(int tick) {
  auto& kept = demo_state().playback.snapshots;
  while (!kept.empty() && kept.back().tick > tick) kept.pop_back();
}

// A minute forward from 2:00, crossings of the skipped frames included.
void BM_SeekForward60s(benchmark::State& state) {
  play(120);
  for (auto _ : state) {
    state.PauseTiming();
    forget_standings_after(seconds_to_ticks(120));
    if (!seek_playback(120 - race_state().race_tick * SIM_STEP)) std::abort();
    state.ResumeTiming();
    if (!seek_playback(60)) std::abort();
  }
  ride_end();
}
BENCHMARK(BM_SeekForward60s)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

// A minute back from 3:15: the standings kept at 2:10, then five seconds of crossings.
void BM_Rewind60s(benchmark::State& state) {
  play(195);
  for (auto _ : state) {
    state.PauseTiming();
    if (!seek_playback(195 - race_state().race_tick * SIM_STEP)) std::abort();
    state.ResumeTiming();
    if (!seek_playback(-60)) std::abort();
  }
  ride_end();
}
BENCHMARK(BM_Rewind60s)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

// A minute forward from 2:00 by running the frame step, without roost.
void BM_AccurateSkip60s(benchmark::State& state) {
  play(120);
  game_settings().accurate_skip = true;
  for (auto _ : state) {
    state.PauseTiming();
    game_settings().accurate_skip = false;
    if (!seek_playback(120 - race_state().race_tick * SIM_STEP)) std::abort();
    game_settings().accurate_skip = true;
    state.ResumeTiming();
    if (!seek_playback(60)) std::abort();
  }
  game_settings().accurate_skip = false;
  ride_end();
}
BENCHMARK(BM_AccurateSkip60s)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Straight playback of the five minutes, 40 riders on screen.
void BM_Playback(benchmark::State& state) {
  double seconds = 0;
  long ticks = 0;
  for (auto _ : state) {
    play(0);
    double t0 = now_seconds();
    while (!playback_ended()) {
      frame_step();
      ticks++;
    }
    seconds += now_seconds() - t0;
    ride_end();
  }
  state.counters["x_real_time"] = (double)ticks * SIM_STEP / seconds;
}
BENCHMARK(BM_Playback)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// kestrail-ride's 40-rider minute with recording on: recording's part of each step.
void BM_RecordingShare(benchmark::State& state) {
  use_built_data();
  double share = 0, per_step_us = 0;
  for (auto _ : state) {
    RideSetup setup;
    setup.track = "rabbithill";
    setup.riders = 40;
    setup.seconds = 60;
    setup.record = true;
    std::string error;
    if (!ride_begin(setup, &error)) std::abort();
    frame_step_profile(true);
    double t0 = now_seconds();
    while (race_state().race_tick < seconds_to_ticks(60)) ride_tick();
    double wall = now_seconds() - t0;
    const FrameStepTimes& t = frame_step_times();
    share = t.demos / wall;
    per_step_us = t.demos / (double)t.steps * 1e6;
    frame_step_profile(false);
    ride_end();
  }
  state.counters["recording_share"] = share;
  state.counters["recording_us_per_step"] = per_step_us;
}
BENCHMARK(BM_RecordingShare)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// race_bench.cpp -- kestrail-ride's race, headless: 1 and 40 autopilot
// riders from the rabbithill gate for 60 s of race time, through load_race
// and frame_step as the game runs them, on one thread and on as many as
// the game would use, with the time split by phase; and riders resting at
// the gate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "race/race_step.h"
#include "common/common.h"
#include "physics/control.h"
#include "physics/physics.h"
#include "race/race.h"
#include "ride.h"
#include "robots/robots.h"

namespace {

constexpr double RACE_SECONDS = 60;

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void use_built_data() {
  static bool done = [] {
    setenv("KT_HOME", KT_DATA_DIR, 1);  // the built archives
    setenv("XDG_DATA_HOME", "/tmp/kt_race_bench_home", 1);
    return true;
  }();
  (void)done;
}

// threads 0: as many as the game would use.
void begin(int riders, double seconds, int threads, bool robots = false) {
  use_built_data();
  RideSetup setup;
  setup.track = "rabbithill";
  setup.riders = riders;
  setup.seconds = seconds;
  setup.robots = robots;
  setup.threads = threads;
  std::string error;
  if (!ride_begin(setup, &error)) {
    fprintf(stderr, "race_bench: %s\n", error.c_str());
    std::abort();
  }
}

// As `kestrail-ride --track rabbithill --riders N --seconds 60 [--threads T]`.
void BM_Race(benchmark::State& state) {
  int n = (int)state.range(0);
  const int ticks = (int)(RACE_SECONDS / SIM_STEP);
  double seconds = 0, autopilot = 0, waits = 0;
  FrameStepTimes total;
  for (auto _ : state) {
    begin(n, RACE_SECONDS, (int)state.range(1));
    frame_step_profile(true);
    physics_reset_thread_wait_seconds();
    double t0 = now_seconds();
    while (race_state().race_tick < ticks) ride_tick();
    seconds += now_seconds() - t0;
    autopilot += ride_autopilot_seconds();
    waits += physics_thread_wait_seconds();
    const FrameStepTimes& t = frame_step_times();
    total.world_step += t.world_step;
    total.contacts += t.contacts;
    total.pairs += t.pairs;
    total.riders += t.riders;
    state.counters["threads"] = physics_parallel() ? physics_threads() : 1;
    frame_step_profile(false);
    ride_end();
  }
  double steps = (double)ticks * (double)state.iterations();
  state.counters["steps_per_s"] = steps / seconds;
  state.counters["x_real_time"] = steps / seconds * SIM_STEP;
  state.counters["us_per_rider_step"] = seconds / steps / n * 1e6;
  state.counters["world_step_share"] = total.world_step / seconds;
  state.counters["contacts_share"] = total.contacts / seconds;
  state.counters["pairs_share"] = total.pairs / seconds;  // online only: offline they are in contacts
  state.counters["rider_steps_share"] = total.riders / seconds;
  state.counters["autopilot_share"] = autopilot / seconds;
  state.counters["handoff_wait_share"] = waits / seconds;
  // The fastest the race could run were everything else free: the world
  // step alone, and the world step with the contacts it needs.
  state.counters["world_step_limit_x"] = steps / total.world_step * SIM_STEP;
  state.counters["contacts_and_world_step_limit_x"] =
      steps / (total.world_step + total.contacts + total.pairs) * SIM_STEP;
}
// {riders, threads}: one rider and forty on one thread, and both as the
// game runs them (threads 0).
BENCHMARK(BM_Race)
    ->ArgNames({"riders", "threads"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({40, 1})
    ->Args({40, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// As `kestrail-ride --track rabbithill --riders 40 --robots --seconds 60`
// on the shipped lines (an empty home folder, as a fresh install has): the
// robots' share of the time, and the share of plan_segments in it.
void BM_RobotRace(benchmark::State& state) {
  use_built_data();
  std::filesystem::remove_all("/tmp/kt_race_bench_home");
  int n = (int)state.range(0);
  const int ticks = (int)(RACE_SECONDS / SIM_STEP);
  double seconds = 0, robots = 0, controls = 0, plans = 0;
  for (auto _ : state) {
    begin(n, RACE_SECONDS, 0, true);
    frame_step_profile(true);
    robots_profile(true);
    double t0 = now_seconds();
    while (race_state().race_tick < ticks) ride_tick();
    seconds += now_seconds() - t0;
    robots += frame_step_times().robots;
    controls += frame_step_times().robot_controls;
    plans += robots_profile_times().plan_seconds;
    robots_profile(false);
    frame_step_profile(false);
    ride_end();
  }
  double steps = (double)ticks * (double)state.iterations();
  state.counters["steps_per_s"] = steps / seconds;
  state.counters["x_real_time"] = steps / seconds * SIM_STEP;
  state.counters["drive_robot_share"] = (robots + controls) / seconds;
  state.counters["plan_segments_share"] = plans / seconds;
}
BENCHMARK(BM_RobotRace)->Arg(40)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Riders resting at the rabbithill gate on their brakes with a foot down:
// what standing still costs, split the same way.
void BM_RestingAtTheGate(benchmark::State& state) {
  int n = (int)state.range(0);
  begin(n, RACE_SECONDS, 0);
  auto hold = [] {
    for (Rider* r : race_state().riders)
      if (r) {
        set_front_brake(r, 1);
        set_rear_brake(r, 1);
        set_clutch(r, 0);
        set_dab(r, 1);
      }
  };
  for (int i = 0; i < 256; i++) {  // settle on the suspension first
    hold();
    frame_step();
  }
  frame_step_profile(true);
  for (auto _ : state) {
    hold();
    frame_step();
  }
  const FrameStepTimes& t = frame_step_times();
  double per = 1e6 / ((double)t.steps * n);
  state.counters["contacts_us"] = t.contacts * per;
  state.counters["pairs_us"] = t.pairs * per;
  state.counters["world_step_us"] = t.world_step * per;
  state.counters["rider_steps_us"] = t.riders * per;
  frame_step_profile(false);
  ride_end();
}
BENCHMARK(BM_RestingAtTheGate)->Arg(1)->Arg(40)->MinTime(3)->Unit(benchmark::kMicrosecond);

}  // namespace

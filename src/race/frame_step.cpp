// frame_step.cpp -- the race frame step: every rider and the world advanced
// by one step, in the fixed order demos, online races and robots rely on.
#include "race/race_step.h"

#include <algorithm>
#include <ctime>

#include "physics/physics.h"
#include "physics/roost.h"
#include "race/race.h"

namespace {

FrameStepTimes g_times;
bool g_profiling = false;

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Adds the time since the last mark to one phase, when profiling.
struct PhaseClock {
  double mark = g_profiling ? now_seconds() : 0;
  void to(double& phase) {
    if (!g_profiling) return;
    double t = now_seconds();
    phase += t - mark;
    mark = t;
  }
};

// The riders of the slots, in slot order, that contact is generated for here.
int contact_riders(Rider** out, bool online) {
  RaceState& rs = race_state();
  int k = 0;
  for (int slot = 0; slot < RACE_SLOTS; slot++) {
    Rider* r = rs.riders[slot];
    if (!r) continue;
    if (online ? rs.slot_kind[slot] != SLOT_LOCAL : rs.slot_kind[slot] == SLOT_REMOTE) continue;
    out[k++] = r;
  }
  return k;
}

OnlineHooks g_online;

}  // namespace

OnlineHooks& online_hooks() { return g_online; }

void frame_step_profile(bool on) {
  g_profiling = on;
  g_times = FrameStepTimes{};
}

const FrameStepTimes& frame_step_times() { return g_times; }

void frame_step() {
  RaceState& rs = race_state();
  bool online = rs.online;
  PhaseClock clock;
  // 1. Online, the remote riders brought to this tick from the server's data.
  if (online && g_online.remote_riders_to_tick) g_online.remote_riders_to_tick();
  // 2. A time trial remembers the laps of the player and the ghost.
  int player_laps = rs.riders[0] ? laps_completed(rs.riders[0]) : 0;
  int ghost_laps = rs.riders[1] ? laps_completed(rs.riders[1]) : 0;
  // 3. Ground and object contacts, then every pair of riders, fastest first.
  //    No contact changes a speed, so the order is taken first; offline,
  //    the riders' contacts and where the pairs touch are looked at
  //    together (the pairs' time is then counted with the contacts').
  Rider* in_slots[RACE_SLOTS];
  int n = contact_riders(in_slots, online);
  Rider* riders[RACE_SLOTS];
  std::copy(in_slots, in_slots + n, riders);
  std::stable_sort(riders, riders + n,
                   [](const Rider* a, const Rider* b) { return compare_rider_speed(a, b) < 0; });
  if (online)
    ground_contacts_all(in_slots, n);
  else
    field_contacts_all(in_slots, riders, n);
  clock.to(g_times.contacts);
  // Online, the player (holding a race slot) meets the remote riders whose
  // last state is recent enough to be carried on to this tick, fastest
  // first, with only front ends meeting front ends. One heard from longer
  // ago is drawn short of where it has gone (a lagging or lossy network):
  // meeting it would knock the player over with a rider that is not there.
  Rider* remote[RACE_SLOTS];
  int m = 0;
  for (int slot = 0; slot < RACE_SLOTS && online; slot++) {
    Rider* r = rs.riders[slot];
    if (r && rs.slot_kind[slot] == SLOT_REMOTE) remote[m++] = r;
  }
  if (online && rs.my_slot >= 0 && rs.my_slot < RACE_SLOTS && rs.slot_kind[rs.my_slot] == SLOT_LOCAL &&
      rs.riders[rs.my_slot]) {
    Rider* player = rs.riders[rs.my_slot];
    Rider* heard[RACE_SLOTS];
    int h = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
      Rider* r = rs.riders[slot];
      if (r && rs.slot_kind[slot] == SLOT_REMOTE && rs.race_tick - rs.last_state_tick[slot] <= EXTRAPOLATE_MAX_TICKS)
        heard[h++] = r;
    }
    std::stable_sort(heard, heard + h,
                     [](const Rider* a, const Rider* b) { return compare_rider_speed(a, b) < 0; });
    for (int i = 0; i < h; i++) rider_contacts(player, heard[i], true);
  }
  clock.to(g_times.pairs);
  // 4. Roost emission from every rider, in rotating order.
  Rider* present[RACE_SLOTS];
  bool local[RACE_SLOTS];
  int k = 0;
  for (int slot = 0; slot < RACE_SLOTS; slot++)
    if (rs.riders[slot]) {
      present[k] = rs.riders[slot];
      local[k++] = rs.slot_kind[slot] != SLOT_REMOTE;
    }
  emit_roost_all(present, local, k);
  clock.to(g_times.roost);
  // 5-7. The world step; online, the remote riders keep their velocities.
  for (int i = 0; i < m; i++) save_rider_velocities(remote[i]);
  physics_step();
  for (int i = 0; i < m; i++) restore_rider_velocities(remote[i]);
  clock.to(g_times.world_step);
  // 8. Robots move along their paths and choose lines, one after another,
  //    and set their controls; then per slot: the false-start rule, the
  //    rider's own forces, and checkpoint crossing. A robot reads only
  //    bodies' places and speeds and its own record, which no rider's step
  //    changes, so driving every robot first rides the same race as driving
  //    each just before its step. Offline, the riders that can step out of
  //    order then step side by side; the loop makes their joints in slot
  //    order.
  const RobotHooks& robots = robot_hooks();
  if (robots.plan_robot)
    for (int slot = 0; slot < RACE_SLOTS; slot++)
      if (rs.riders[slot] && rs.slot_kind[slot] == SLOT_ROBOT) robots.plan_robot(rs.riders[slot]);
  clock.to(g_times.robots);
  if (robots.drive_robot)
    for (int slot = 0; slot < RACE_SLOTS; slot++)
      if (rs.riders[slot] && rs.slot_kind[slot] == SLOT_ROBOT) robots.drive_robot(rs.riders[slot]);
  clock.to(g_times.robot_controls);
  if (!online) rider_steps_ahead(riders, n);
  for (int slot = 0; slot < RACE_SLOTS; slot++) {
    Rider* r = rs.riders[slot];
    if (!r) continue;
    SlotKind kind = rs.slot_kind[slot];
    if (online && kind == SLOT_REMOTE) disable_rider(r);
    if (online && kind == SLOT_LOCAL) apply_false_start_rule(r);
    rider_step(r, kind != SLOT_REMOTE);
    if (!online || kind == SLOT_LOCAL) check_gates(r);
  }
  clock.to(g_times.riders);
  // 9. Roost flight and the starting gate.
  step_roost();
  animate_starting_gate();
  // 10.
  race_advance_tick();
  physics_set_race_tick(rs.race_tick);
  clock.to(g_times.other);
  // 11. This tick's demo frames: the one recorded, then the one played.
  const DemoHooks& demo = demo_hooks();
  if (demo.record_frame) demo.record_frame();
  if (demo.playback_step) demo.playback_step();
  // 12. Time-trial laps: the ghost's is timed; the player's ends the lap,
  //     whose demo may become the ghost, and re-arms everyone at the line.
  if (rs.time_trial) {
    if (rs.riders[1] && laps_completed(rs.riders[1]) != ghost_laps) time_trial_ghost_lap(rs.riders[1]);
    if (Rider* player = rs.riders[0]; player && laps_completed(player) != player_laps) {
      time_trial_player_lap(player);
      if (demo.time_trial_lap)
        demo.time_trial_lap(player);
      else
        time_trial_rearm(player);
    }
  }
  clock.to(g_times.demos);
  g_times.steps++;
}

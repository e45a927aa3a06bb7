// online_ride.cpp -- kestrail-ride --connect: the autopilot rides an
// online race as the player, through the game's own client, race loading
// and frame step, paced on the real clock as the game's main loop paces
// itself (at most 0.125 s caught up a pass, the online catch-up speed).
#include "ride.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "autopilot.h"
#include "common/settings.h"
#include "net/client.h"
#include "net/online.h"
#include "physics/physics.h"
#include "platform/platform.h"
#include "race/race.h"
#include "race/race_step.h"
#include "track/track.h"

namespace {

struct OnlineRide {
  AutopilotPath path;
  Autopilot pilot;
  uint32_t piloted_race = 0;  // the race the autopilot was built for
  bool piloting = false;
};

// The gate times of a slot folded into one number (FNV-1a).
uint64_t times_hash(const Rider* r) {
  uint64_t h = 14695981039346656037ull;
  if (!r) return h;
  for (int i = 0; i < r->race.gate_count; ++i) {
    uint32_t t = (uint32_t)gate_time(r, i);
    for (int b = 0; b < 4; ++b) h = (h ^ ((t >> (8 * b)) & 255)) * 1099511628211ull;
  }
  return h;
}

const char* const STATE_NAMES[16] = {"contacting", "", "", "identifying", "", "track", "", "riders", "", "waiting",
                                     "", "racing", "", "", "restarting", "leaving"};

}  // namespace

int ride_online(const OnlineRideSetup& setup) {
  std::string error;
  if (!ride_prepare(&error)) {
    fprintf(stderr, "kestrail-ride: %s\n", error.c_str());
    return 1;
  }
  GameSettings& gs = game_settings();
  if (!setup.bike.empty()) gs.player_bike = setup.bike;
  client_install_game_hooks();
  client_set_description({gs.player_bike, "", "", "", "", setup.number, setup.name});
  client_set_password(setup.password.c_str());
  client_set_fake_network(setup.fake_lag_ms, setup.fake_loss);
  connect_to(setup.address.c_str());

  OnlineRide ride;
  AutopilotTuning tuning;
  bool connected = false, raced = false, restart_sent = false;
  int own_slot = NET_SLOTS;  // the slot the server gave, kept after it ends the connection
  // As the game's main loop: real time since the last pass (at most
  // 0.125 s), times the catch-up speed, is added to the target, and steps
  // run while the simulated clock trails it. The remainder carries over: at
  // a speed below 1 a pass of one step's real time is less than a step, and
  // dropping it would stop the client (and its pump) altogether.
  double last_pass = clock_seconds();
  double target = last_pass, simulated = last_pass;
  double last_print = last_pass, started = last_pass;
  int exit_code = 0;
  for (;;) {
    double now = clock_seconds();
    const ClientView& v = client_view();
    // The main loop's catch-up: behind the server it runs faster, ahead slower.
    double factor = v.clock_seen ? client_catch_up_factor(v.last_server_tick, race_state().race_tick,
                                                          race_state().start_tick)
                                 : 1.0;
    double elapsed = std::min(now - last_pass, 0.125);
    if (elapsed < SIM_STEP) {
      sleep_for(0, (int)((SIM_STEP - elapsed) * 1e6));
      continue;
    }
    last_pass = now;
    target += elapsed * factor;
    while (simulated + SIM_STEP <= target) {
      simulated += SIM_STEP;
      // A new race: the autopilot for the player's rider on this track. Only
      // once the race is loaded: a restart names the new race before its
      // riders exist, and a pilot started then would steer the old rider and
      // carry its place on the line into the new race.
      RaceState& rs = race_state();
      bool loaded = v.conn_state == CONN_WAITING || v.conn_state == CONN_RACING;
      if (loaded && v.race_id != ride.piloted_race) {
        ride.piloted_race = v.race_id;
        ride.piloting = false;
        Rider* me = v.my_slot < NET_SLOTS ? rs.riders[v.my_slot] : nullptr;
        if (me && v.race_slot < NET_SLOTS && autopilot_path_build(&ride.path, tuning)) {
          apply_rider_settings(me);
          apply_rider_masses(me);
          autopilot_start(&ride.pilot, &ride.path, tuning);
          ride.piloting = true;
        }
      }
      if (ride.piloting && v.my_slot < NET_SLOTS && rs.riders[v.my_slot])
        autopilot_drive(&ride.pilot, rs.riders[v.my_slot]);
      client_pump();
      if (client_online()) connected = true;
      if (v.my_slot < NET_SLOTS) own_slot = v.my_slot;
      if (v.conn_state == CONN_RACING) raced = true;
      if (v.clock_seen && client_online() && v.conn_state != CONN_LEAVING && ride.piloted_race == v.race_id) frame_step();
      if (setup.restart_at > 0 && !restart_sent && v.conn_state == CONN_RACING &&
          rs.race_tick >= seconds_to_ticks(setup.restart_at)) {
        request_restart();
        restart_sent = true;
      }
    }
    if (now - last_print >= 1.0) {
      last_print = now;
      const RaceState& rs = race_state();
      Rider* me = v.my_slot < NET_SLOTS ? rs.riders[v.my_slot] : nullptr;
      printf("t=%.0f tick=%d server_tick=%lld state=%s ping_ms=%.0f gates=%d\n", now - started, rs.race_tick,
             (long long)v.last_server_tick, STATE_NAMES[std::clamp(v.conn_state, 0, 15)],
             v.own_ping * SIM_STEP * 1000, me ? me->race.gate_count : 0);
      fflush(stdout);
    }
    if (connected && !client_online()) break;
    if (!connected && v.server_text.empty()) {
      exit_code = 1;
      break;
    }
  }
  const ClientView& v = client_view();
  if (!raced) {
    // Why: the server's notice comes before its "Disconnected".
    for (int i = 2; i >= 0; --i)
      if (*message_line(i)) fprintf(stderr, "kestrail-ride: %s\n", message_line(i));
    exit_code = 1;
  }
  const RaceState& rs = race_state();
  for (int slot = 0; slot < RACE_SLOTS; ++slot) {
    const Rider* r = rs.riders[slot];
    if (!r) continue;
    printf("slot=%d gates=%d times_hash=%016llx\n", slot, r->race.gate_count, (unsigned long long)times_hash(r));
  }
  double seconds = std::max(clock_seconds() - started, 1e-9);
  printf("reliable_sent=%llu sent_hash=%016llx reliable_handled=%llu handled_hash=%016llx\n",
         (unsigned long long)v.reliable_sent, (unsigned long long)v.sent_hash, (unsigned long long)v.reliable_handled,
         (unsigned long long)v.handled_hash);
  // The same line as the server prints for this connection.
  printf("stream slot=%d down=%llu down_hash=%016llx up=%llu up_hash=%016llx\n", own_slot,
         (unsigned long long)v.reliable_handled, (unsigned long long)v.handled_hash,
         (unsigned long long)v.reliable_queued, (unsigned long long)v.sent_hash);
  printf("bytes_up_per_s=%.0f bytes_down_per_s=%.0f\n", v.bytes_up / seconds, v.bytes_down / seconds);
  fflush(stdout);
  ride_end();
  return exit_code;
}

// main.cpp -- kestrail-server: hosts LAN races on one track, headless.
// Loads the track for its digest and checkpoints, then runs the server at
// 128 Hz, sleeping in poll between ticks, until SIGINT or SIGTERM, or the
// given number of races.
#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/common.h"
#include "data/data.h"
#include "platform/platform.h"
#include "race_control.h"
#include "server.h"
#include "track/track.h"

namespace {

volatile sig_atomic_t g_stop = 0;

// Every slot's gate times as the server holds them, as kestrail-ride prints
// them, so that a race's processes can be compared line by line.
void print_gate_times() {
  for (int slot = 0; slot < NET_SLOTS; ++slot) {
    const std::vector<int>& times = server_gate_times(slot);
    if (times.empty()) continue;
    uint64_t h = 14695981039346656037ull;
    for (int t : times)
      for (int b = 0; b < 4; ++b) h = (h ^ (((uint32_t)t >> (8 * b)) & 255)) * 1099511628211ull;
    printf("slot=%d gates=%d times_hash=%016llx\n", slot, (int)times.size(), (unsigned long long)h);
  }
  fflush(stdout);
}
void on_signal(int) { g_stop = 1; }

bool load_track(const std::string& name, ServerTrack* out, std::string* error) {
  make_home_folder();
  if (!find_game_data()) {
    *error = "can't find game data (next to the program or in KT_HOME)";
    return false;
  }
  install_track_list();
  if (!track_list_contains(name)) {
    *error = "no track named '" + name + "'";
    return false;
  }
  track_current().track_name = name;
  if (!track_load()) {
    *error = "can't load track '" + name + "'";
    return false;
  }
  out->name = name;
  memcpy(out->digest, track_current().track_digest, 20);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ServerOptions options;
  std::string error;
  if (!parse_server_options(argc, argv, &options, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  ServerTrack track;
  if (!load_track(options.track, &track, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  track.finish_gate_count = server_finish_gate_count(options.laps);
  server_install_race_control();
  if (!server_start(options, track, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  char text[32];
  net_address_text(server_address(), text, sizeof text);
  printf("listening on %s\n", text);
  fflush(stdout);
  double next = clock_seconds();
  while (!g_stop && !server_view().done) {
    double now = clock_seconds();
    if (now < next) {
      // Sleeps until the next tick; a datagram does not wake it early, the
      // tick reads everything waiting.
      poll(nullptr, 0, (int)((next - now) * 1000) + 1);
      continue;
    }
    int finished = server_view().races_finished;
    server_step(now);
    if (server_view().races_finished != finished) print_gate_times();
    next += SIM_STEP;
    if (now - next > 1) next = now;  // after a stall, no burst of ticks
  }
  server_stop();
  server_race_control_end();  // the rider records go before the program's end
  // Every connection's reliable messages both ways, as kestrail-ride prints
  // its own, so that a race's processes can show each was taken once and in
  // order.
  for (int slot = 0; slot < NET_SLOTS; ++slot) {
    const ServerStream& st = server_stream(slot);
    if (!st.used) continue;
    printf("stream slot=%d down=%llu down_hash=%016llx up=%llu up_hash=%016llx\n", slot,
           (unsigned long long)st.down, (unsigned long long)st.down_hash, (unsigned long long)st.up,
           (unsigned long long)st.up_hash);
  }
  fflush(stdout);
  track_unload();
  return 0;
}

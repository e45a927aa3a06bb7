// server.h -- the race server: clients keyed by address, the handshake,
// the lobby, the clock, the state relay, reliable messages per client and
// race restarts. One server per process; the program's main loop calls
// server_step at 128 Hz.
#pragma once

#include <cstdint>
#include <string>

#include "net/net.h"
#include "net/protocol.h"

struct ServerOptions {
  int port = NET_DEFAULT_PORT;  // 0: any free port
  std::string bind;             // empty: every interface
  std::string track = "rabbithill";
  int laps = 3;
  int minutes = 0;
  int start_seconds = 20;
  int wait_riders = 2;
  std::string password;
  bool no_arcade = false;
  int races = 0;  // 0: without end
  int fake_lag_ms = 0;
  int fake_loss = 0;
};
// Reads the command line (argv[0] is the program). False with the message
// for a bad or unknown option or value.
bool parse_server_options(int argc, char** argv, ServerOptions* out, std::string* error);

// The race's track as the server announces it.
struct ServerTrack {
  std::string name;
  uint8_t digest[20] = {};
  int finish_gate_count = 0;  // gates a rider passes to finish; 0: never
};

struct ServerView {
  int clients = 0;     // connected
  int riding = 0;      // clients in the race
  uint32_t race_id = 0;
  int tick = 0;        // race ticks; stays 0 until the clock starts
  bool clock_running = false;
  int races_finished = 0;
  bool done = false;   // --races reached and every queue drained
};

// The reliable messages of one slot's connection, both ways, counted and
// hashed as the client counts them (reliable_stream_hash), so that a race
// can show every message was taken once and in order. Kept after the
// client leaves, until another takes the slot.
struct ServerStream {
  bool used = false;
  uint64_t down = 0, down_hash = 0;  // queued for the client
  uint64_t up = 0, up_hash = 0;      // taken from it, in sequence
};

// Race control for the server's races. The program sets them to keep the
// standings and write "results.txt" with the game's own race control; with
// none set (in-process tests, where the client owns race control) the
// server finishes a race when every rider reached the finish gate count.
struct ServerRaceHooks {
  // The riders of a race, once the lobby has taken them: length (ticks, 0:
  // none), laps (0: a timed race), the start tick and each racing slot's
  // number and bike.
  void (*race_begins)(int race_length_ticks, int laps, int start_tick) = nullptr;
  void (*rider_enters)(int slot, const RiderDescription& rider) = nullptr;
  void (*crossing)(int slot, int gate, int tick) = nullptr;
  void (*state)(int slot, int tick) = nullptr;
  // Each tick of a running clock; true once the results are final.
  bool (*race_over)(int tick) = nullptr;
  // The final order: slots, fills out, returns how many; finish_tick[i]
  // the tick of the last gate of a finisher, -1 for one who did not finish.
  int (*final_order)(int slots[NET_SLOTS], int finish_tick[NET_SLOTS]) = nullptr;
};
ServerRaceHooks& server_race_hooks();

// Opens the socket and starts the first race; false with the error.
bool server_start(const ServerOptions& options, const ServerTrack& track, std::string* error);
// The address the socket is bound to.
NetAddress server_address();
// One tick at now (s): reads and answers everything waiting, advances the
// race clock, sends states, crossings and resends.
void server_step(double now);
// Type 15 to every client, then closes the socket.
void server_stop();
const ServerView& server_view();
// A slot's gate times as the server holds them (-1 for a gap).
const std::vector<int>& server_gate_times(int slot);
const ServerStream& server_stream(int slot);

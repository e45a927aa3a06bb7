// client.h -- the race-server client: contacting and identifying, the
// race handshake, the clock, the state streams up and down, the reliable
// messages (crossings, chat, options) and leaving. The game reaches it
// through these functions; it reaches race loading, tracks and riders
// through ClientHooks, so tests and fuzzers need no game data.
#pragma once

#include <cstdint>
#include <string>

#include "net/net.h"
#include "net/protocol.h"

inline constexpr int CLIENT_RING = 128;  // buffered states per slot: one second

enum ClientConnState : int {
  CONN_CONTACTING = 0,
  CONN_IDENTIFYING = 3,
  CONN_TRACK_ACKED = 5,
  CONN_RIDER_ACKED = 7,
  CONN_WAITING = 9,
  CONN_RACING = 11,
  CONN_RESTARTING = 14,
  CONN_LEAVING = 15,
};

// One slot's ring of received states; tick -1 marks an empty entry.
struct StateRing {
  int tick[CLIENT_RING];
  uint8_t record[CLIENT_RING][NET_RECORD_BYTES];
  int newest = 0;
};

struct ClientSlot {
  bool described = false;
  RiderDescription description;
  int last_tick = -1;  // tick of the last state received
  int ping = 0;        // ticks
  StateRing ring;
};

// What the client asks of the game. A null entry does nothing or answers
// false/zero.
struct ClientHooks {
  // True when the track directory is one of the installed tracks.
  bool (*track_installed)(const std::string& name) = nullptr;
  // Loads the server's race on the named track: lineup entries 1 (the
  // player, in my_slot), 5 (a remote player) or 0; the descriptions of the
  // described slots. digest_out gets the loaded track's digest. False when
  // the race could not be loaded.
  bool (*load_race)(const std::string& track, const int lineup[NET_SLOTS], const ClientSlot* slots, int my_slot,
                    int race_length_ticks, int laps, int start_tick, uint8_t digest_out[20]) = nullptr;
  // True when the slot holds a rider (and, for remote, is SLOT_REMOTE).
  bool (*has_rider)(int slot) = nullptr;
  bool (*is_remote_rider)(int slot) = nullptr;
  // The slot's current state; zeros when it has no rider.
  void (*encode_state)(int slot, uint8_t out[NET_RECORD_BYTES]) = nullptr;
  // Poses a remote rider from a received record; b ticks since its last.
  void (*apply_state)(int slot, const uint8_t record[NET_RECORD_BYTES], int b) = nullptr;
  void (*note_remote_state)(int slot, int tick) = nullptr;
  // The player's progress: gates passed and the tick of gate i.
  int (*own_gate_count)() = nullptr;
  int (*own_gate_time)(int gate) = nullptr;
  // A crossing reported by the server for someone else, then the standings.
  void (*remote_crossing)(int slot, int gate, int tick) = nullptr;
  void (*crossings_done)() = nullptr;
  // Arcade physics off for every local rider; true when any had it on.
  bool (*arcade_off)() = nullptr;
};
ClientHooks& client_hooks();

// The connection as the client keeps it; read-only outside the client.
struct ClientView {
  std::string server_text;
  int net_socket = -1;
  int conn_state = CONN_CONTACTING;
  int my_slot = NET_SLOTS;
  int race_slot = NET_SLOTS;
  uint32_t connection_id = 0;
  uint32_t race_id = 0;
  int net_race_length = 0, net_race_laps = 0, net_start_tick = 0;
  std::string track;
  uint8_t server_track_digest[20] = {};
  int last_rider_ack = NET_SLOTS;
  int64_t last_server_tick = 0;
  bool clock_seen = false;  // a clock arrived since the last race load
  double last_action_time = 0;  // s
  uint32_t send_seq = 0, recv_seq = 0;
  int outgoing = 0;  // reliable messages queued
  int early = 0;     // reliable messages held for their predecessors
  int reported_gate_count = 0;
  bool rider_info_changed = false;
  bool no_arcade = false;
  int own_ping = 0;  // ticks
  uint32_t value13 = 0;
  uint64_t reliable_sent = 0, reliable_handled = 0;  // acknowledged by the server; taken from it
  uint64_t reliable_queued = 0;
  uint64_t sent_hash = 0, handled_hash = 0;  // reliable_stream_hash of the queued and the taken
  uint64_t bytes_up = 0, bytes_down = 0;  // payload, without UDP/IP headers
  uint64_t datagrams_up = 0, datagrams_down = 0;
};
const ClientView& client_view();
const ClientSlot& client_slot(int slot);

// Once per simulation step from the main loop: connects, reads and answers
// the server, resends and sends what is due.
void client_pump();
// The address to join ("host[:port]"); the next pump starts contacting.
void connect_to(const char* text);
// Leaves: at once while contacting, else through state 15.
void leave_server();
// Sends a restart request once, while racing.
void request_restart();
// Queues a chat line (cut to 466 bytes) as a reliable message.
void send_chat(const char* text);
// The buffered state of a slot at a tick, into out.
void state_at(int slot, int tick, uint8_t out[NET_RECORD_BYTES]);
// True while a socket is open.
bool client_online();
// The player's settings for the connection.
void client_set_password(const char* password);  // null or "" for none
void client_set_description(const RiderDescription& own);
void client_set_fake_network(int lag_ms, int loss_percent);
// The player changed bike, skins, number or name while online.
void client_rider_changed();
// Sends one leave datagram and drops the connection at once (shut-down,
// an offline race or a demo chosen).
void client_leave_now();
// Closes everything and forgets the connection (tests).
void client_reset();

// The main loop's speed factor while online: behind the server it runs
// faster (more so before the start), ahead slower.
double client_catch_up_factor(int64_t server_tick, int race_tick, int start_tick);

// client.cpp -- the race-server client: the connection's state machine,
// the reliable layer, the per-slot state rings and the catch-up speed.
#include "net/client.h"
#include "net/client_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "common/common.h"
#include "demo/demo.h"
#include "platform/platform.h"
#include "race/race.h"

namespace {

// Handshake packets (hello, info, acks, ready, restart, leave) are repeated at this interval until
// the server answers. An accepted answer zeroes last_action_time, so the next step goes out at
// once.
constexpr double RESEND_INTERVAL = 1.0;      // s, periodic handshake sends
constexpr double RELIABLE_RESEND = 0.5;      // s
// Caps the early map. A message that arrives ahead of order while the map already holds 256 is
// dropped and must be resent by the server.
constexpr int MAX_EARLY = 256;               // reliable messages held ahead
// Measured as the unsigned difference from recv_seq. With recv_seq 10, sequence 1034 is still held
// and 1035 is dropped.
constexpr uint32_t EARLY_WINDOW = 1024;      // how far ahead of recv_seq one is held
constexpr int MAX_OUTGOING = 4096;           // reliable messages queued at most
constexpr int MAX_QUEUED_BYTES = 500;
constexpr size_t MAX_HELD_CROSSINGS = 40 * 1024;  // crossings kept for a race not yet loaded

// One queued reliable message, encoded once at queue time so that every resend sends the same
// bytes.
struct Outgoing {
  double resend_time = 0;  // s; 0: at the next pump
  uint32_t sequence = 0;
  std::vector<uint8_t> bytes;
};

// A reliable message that arrived before its predecessors, kept until recv_seq reaches its
// sequence.
struct Early {
  uint8_t inner = 0;
  std::string payload;
};

// The connection, cleared on disconnect.
struct ClientState {
  ClientView view;
  NetAddress server;
  std::deque<Outgoing> outgoing;
  std::map<uint32_t, Early> early;  // by sequence
  // Crossings of the current race that came before it was loaded here (a
  // client still in the handshake, or restarting): applied once it is.
  struct HeldCrossing {
    uint32_t race;
    GateCrossing crossing;
  };
  std::vector<HeldCrossing> held_crossings;
  ClientSlot slots[NET_SLOTS];
  double last_receive_error_shown = -1e9;  // s
  int last_state_sent_tick = -1;  // one state datagram per tick, however often pumped
};

// Settings that outlive connections.
struct ClientSettings {
  std::string password;
  RiderDescription own;
  int fake_lag_ms = 0;
  int fake_loss = 0;
  ClientHooks hooks;
};

// Marks every ring entry empty with tick -1, which state_at and push_ring rely on. A zeroed ring
// would read as states at tick 0.
ClientState* new_state() {
  ClientState* c = new ClientState;
  for (ClientSlot& s : c->slots) {
    std::fill(std::begin(s.ring.tick), std::end(s.ring.tick), -1);
    memset(s.ring.record, 0, sizeof s.ring.record);
  }
  return c;
}
ClientState* C = new_state();  // large (the rings); lives for the program
ClientSettings S;

// Seconds from the platform clock, used for resend timing and error throttling.
double now() { return clock_seconds(); }
int race_tick() { return race_state().race_tick; }
// Bounds every tick taken from a datagram before it is cast to int or stored.
bool tick_in_range(int64_t t) { return t >= 0 && t <= NET_MAX_TICK; }

void clear_ring(StateRing& ring) {
  std::fill(std::begin(ring.tick), std::end(ring.tick), -1);
  memset(ring.record, 0, sizeof ring.record);
  ring.newest = 0;
}

// Ignores a second push for the tick already at the newest entry, so several pumps in one tick
// store one state. Once all 128 entries are used, each new state overwrites the oldest.
void push_ring(StateRing& ring, int tick, const uint8_t* record) {
  if (ring.tick[ring.newest] == tick) return;
  ring.newest = (ring.newest + 1) % CLIENT_RING;
  ring.tick[ring.newest] = tick;
  memcpy(ring.record[ring.newest], record, NET_RECORD_BYTES);
}

// Forgets every slot's description and received states, so a new race starts with no stale remote
// riders.
void clear_slots() {
  for (ClientSlot& s : C->slots) {
    s.described = false;
    s.description = RiderDescription{};
    s.last_tick = -1;
    s.ping = 0;
    clear_ring(s.ring);
  }
}

bool has_slot() { return C->view.my_slot >= 0 && C->view.my_slot < NET_SLOTS; }
// race_slot NET_SLOTS means the client has no rider in this race; no state is sent and the own
// slot's incoming states are not skipped.
bool rides() { return C->view.race_slot < NET_SLOTS; }
bool has_rider(int slot) { return S.hooks.has_rider && S.hooks.has_rider(slot); }

// ---------------------------------------------------------------- sending

void send_bytes(const uint8_t* bytes, int n) {
  // Does nothing without a socket or when encoding produced no bytes. Only successful sends count
  // toward bytes_up and datagrams_up.
  if (C->view.net_socket < 0 || n <= 0) return;
  if (net_send(C->view.net_socket, bytes, n, C->server) < 0) {
    if (net_error_text()) post_message("sendto error (%.100s)", net_error_text());
    return;
  }
  C->view.bytes_up += (uint64_t)n;
  ++C->view.datagrams_up;
}

// Stamps the slot and connection id that the server assigned in its hello reply onto every
// unreliable packet.
void send_client(ClientPacket p) {
  p.slot = (uint32_t)C->view.my_slot;
  p.connection_id = C->view.connection_id;
  uint8_t out[NET_MAX_DATAGRAM];
  send_bytes(out, encode_client_packet(p, out, sizeof out));
}

// Queues a message for stop-and-wait delivery: resend_reliable sends only the head, and only an
// ack of the head's sequence removes it.
void queue_reliable(uint8_t inner, const std::string& payload) {
  if ((int)C->outgoing.size() >= MAX_OUTGOING) {
    log_printf("Reliable queue full, message dropped\n");
    return;
  }
  ClientPacket p;
  p.type = PACKET_RELIABLE;
  p.slot = (uint32_t)C->view.my_slot;
  p.connection_id = C->view.connection_id;
  // The sequence is taken before encoding, so every queued message has a distinct number.
  p.sequence = C->view.send_seq++;
  p.inner = inner;
  p.text = payload;
  Outgoing o;
  o.sequence = p.sequence;
  o.bytes.resize(MAX_QUEUED_BYTES);
  int n = encode_client_packet(p, o.bytes.data(), MAX_QUEUED_BYTES);
  if (n <= 0) return;
  o.bytes.resize((size_t)n);
  // The hash and count are updated only for a message that encoded and was queued. They can be
  // compared with the server's handled stream.
  C->view.sent_hash = reliable_stream_hash(C->view.sent_hash, inner, payload);
  ++C->view.reliable_queued;
  C->outgoing.push_back(std::move(o));
  C->view.outgoing = (int)C->outgoing.size();
}

std::string own_description(int limit) { return format_rider_description(S.own, limit); }

// Sends the one packet that the current connection state calls for. CONN_RACING matches no case
// and sends nothing here, because racing_sends covers it.
void periodic_send() {
  ClientView& v = C->view;
  ClientPacket p;
  p.race_id = v.race_id;
  switch (v.conn_state) {
    case CONN_CONTACTING:
      post_message("Contacting server\n");
      p.type = PACKET_HELLO;
      // The hello carries only whether a password is set. The proof goes in the client info, once
      // a connection id exists to bind it to.
      p.has_password = S.password.empty() ? 0 : 1;
      p.version = CLIENT_PROTOCOL_VERSION;
      {
        uint8_t out[16];
        send_bytes(out, encode_client_packet(p, out, sizeof out));
      }
      return;
    case CONN_IDENTIFYING:
      post_message("Sending client info\n");
      p.type = PACKET_CLIENT_INFO;
      p.proof = S.password.empty() ? 0 : password_proof(S.password, v.connection_id);
      p.text = own_description(NET_INFO_DESCRIPTION_BYTES);
      break;
    case CONN_TRACK_ACKED:
      post_message("Sending track acknowledgment\n");
      p.type = PACKET_TRACK_ACK;
      break;
    case CONN_RIDER_ACKED:
      post_message("Sending bike acknowledgment %d\n", v.last_rider_ack);
      p.type = PACKET_RIDER_ACK;
      p.rider_ack = (uint32_t)v.last_rider_ack;
      break;
    case CONN_WAITING:
      p.type = PACKET_READY;
      break;
    case CONN_RESTARTING:
      post_message("Sending restart\n");
      p.type = PACKET_RESTART;
      break;
    case CONN_LEAVING:
      post_message("Disconnecting\n");
      p.type = PACKET_LEAVE;
      break;
    default:
      return;
  }
  send_client(p);
}

// ---------------------------------------------------------------- reset

void close_connection() {
  // Drops the connection but carries the traffic and reliable-stream counters over to the fresh
  // view, so they add up across connections; client_reset clears them as well.
  if (C->view.net_socket >= 0) net_close(C->view.net_socket);
  ClientView fresh;
  fresh.reliable_sent = C->view.reliable_sent;
  fresh.reliable_queued = C->view.reliable_queued;
  fresh.reliable_handled = C->view.reliable_handled;
  fresh.sent_hash = C->view.sent_hash;
  fresh.handled_hash = C->view.handled_hash;
  fresh.bytes_up = C->view.bytes_up;
  fresh.bytes_down = C->view.bytes_down;
  fresh.datagrams_up = C->view.datagrams_up;
  fresh.datagrams_down = C->view.datagrams_down;
  C->view = fresh;
  C->outgoing.clear();
  C->early.clear();
  C->held_crossings.clear();
  C->last_state_sent_tick = -1;
  race_state().online = false;
}

// ---------------------------------------------------------------- reliable reception

// True once this race's entry has loaded it here.
bool race_loaded() { return C->view.conn_state == CONN_WAITING || C->view.conn_state == CONN_RACING; }

// Passes on valid crossings by other riders that have a rider here. crossings_done runs once per
// list, even when every entry was skipped.
void apply_crossings(const std::vector<GateCrossing>& list) {
  for (const GateCrossing& c : list) {
    if (c.slot >= (uint32_t)NET_SLOTS || (int)c.slot == C->view.my_slot || !has_rider((int)c.slot)) continue;
    if (c.gate > NET_MAX_GATE_INDEX || !tick_in_range(c.tick)) continue;
    if (S.hooks.remote_crossing) S.hooks.remote_crossing((int)c.slot, (int)c.gate, (int)c.tick);
  }
  if (S.hooks.crossings_done) S.hooks.crossings_done();
}

// Each message taken in sequence order is counted and hashed before dispatch, unknown types
// included, so handled_hash matches the sender's sent_hash stream.
void handle_inner(uint8_t inner, const std::string& payload) {
  ClientView& v = C->view;
  ++v.reliable_handled;
  v.handled_hash = reliable_stream_hash(v.handled_hash, inner, payload);
  switch (inner) {
    case INNER_TEXT:
      post_message("%s", strip_control(payload).c_str());
      break;
    case INNER_GATE_CROSSING: {
      uint32_t race = 0;
      std::vector<GateCrossing> list;
      if (!decode_crossings(payload, &race, &list)) break;
      // While a race is loaded, only crossings of that race apply. Before loading, crossings of
      // this race or a later one are held until load_server_race.
      if (race_loaded()) {
        if (race == v.race_id) apply_crossings(list);
      } else if (race >= v.race_id) {
        // The server relays crossings to every client it knows; one still
        // in the handshake (its race info maybe lost, so not yet knowing
        // the race) would find no riders and lose them for good.
        for (const GateCrossing& c : list)
          if (C->held_crossings.size() < MAX_HELD_CROSSINGS) C->held_crossings.push_back({race, c});
      }
      break;
    }
    case INNER_OPTION:
      if (payload == "no_arcade") {
        v.no_arcade = true;
        if (S.hooks.arcade_off && S.hooks.arcade_off()) post_message("Arcade physics disabled");
      }
      break;
    default:
      break;
  }
}

// Acks every reliable packet, duplicates too, so the server stops resending. An old duplicate
// gives a wrapped, huge "ahead" and is only acked.
void receive_reliable(const ServerPacket& p) {
  ClientView& v = C->view;
  ClientPacket ack;
  ack.type = PACKET_ACK;
  ack.sequence = p.sequence;
  send_client(ack);
  uint32_t ahead = p.sequence - v.recv_seq;  // wraps: "below" is far ahead
  if (ahead == 0) {
    handle_inner(p.inner, p.text);
    ++v.recv_seq;
    // Drains held messages in order: with recv_seq 10 and 11 and 12 held, the arrival of 10
    // handles 10, 11 and 12, leaving recv_seq at 13.
    for (auto it = C->early.find(v.recv_seq); it != C->early.end(); it = C->early.find(v.recv_seq)) {
      Early e = std::move(it->second);
      C->early.erase(it);
      handle_inner(e.inner, e.payload);
      ++v.recv_seq;
    }
  } else if (ahead <= EARLY_WINDOW && (int)C->early.size() < MAX_EARLY) {
    // emplace keeps the first copy when the same early sequence arrives twice.
    C->early.emplace(p.sequence, Early{p.inner, p.text});
  }
  v.early = (int)C->early.size();
}

// ---------------------------------------------------------------- handling

// The race clock part of types 10 and 11.
void handle_clock(const ServerPacket& p) {
  ClientView& v = C->view;
  // echo is the client tick that the server reflects back, so the ping in ticks is the current
  // tick minus it. A zero echo is ignored.
  if (p.echo != 0 && tick_in_range(p.echo)) v.own_ping = (int)((int64_t)race_tick() - p.echo);
  if (!v.clock_seen) {
    v.clock_seen = true;
    // The first clock after a race load sets the local race tick to the server's tick. Later
    // clocks only feed last_server_tick, which never decreases.
    race_state().race_tick = (int)p.server_tick;
  }
  if ((int64_t)p.server_tick > v.last_server_tick) v.last_server_tick = p.server_tick;
  if (v.conn_state == CONN_WAITING) {
    char text[64];
    // Truncates to whole minutes. A race with no length reports only its laps.
    int minutes = (int)(v.net_race_length * SIM_STEP / 60);
    if (v.net_race_length > 0 && v.net_race_laps > 0)
      snprintf(text, sizeof text, "%d minutes + %d laps", minutes, v.net_race_laps);
    else if (v.net_race_length > 0)
      snprintf(text, sizeof text, "%d minutes", minutes);
    else
      snprintf(text, sizeof text, "%d laps", v.net_race_laps);
    post_message("%s", text);
    // The first clock or state while waiting starts the race; client_pump then switches from
    // handshake resends to racing_sends.
    v.conn_state = CONN_RACING;
  }
}

// Stores each newer state of a remote rider. Entries for bad slots or ticks, for riders that are
// not remote, and for ticks at or before the slot's last are skipped, so late and duplicate
// datagrams never move a rider backwards.
void handle_states(const ServerPacket& p) {
  ClientView& v = C->view;
  for (const StateEntry& e : p.states) {
    if (e.slot >= (uint32_t)NET_SLOTS || !tick_in_range(e.tick)) continue;
    int slot = (int)e.slot;
    if (slot == v.my_slot && rides()) continue;
    if (!(S.hooks.is_remote_rider && S.hooks.is_remote_rider(slot))) continue;
    ClientSlot& s = C->slots[slot];
    int tick = (int)e.tick;
    if (tick <= s.last_tick) continue;
    // The rider is posed only when this client rides. The gap in ticks since the previous state is
    // passed, 0 for the first.
    if (rides() && S.hooks.apply_state) S.hooks.apply_state(slot, e.record, s.last_tick >= 0 ? tick - s.last_tick : 0);
    s.ping = (int)std::min<uint32_t>(e.ping, (uint32_t)NET_MAX_TICK);
    s.last_tick = tick;
    if (S.hooks.note_remote_state) S.hooks.note_remote_state(slot, tick);
    push_ring(s.ring, tick, e.record);
  }
  if (p.cut_short) post_message("State packet too small");
}

// Entry into the race: marks the own slot described with the server's copy of the description. It
// builds the lineup as 5 for each described slot and 1 for the own slot, which overrides, then
// loads the race through the hook.
void load_server_race(const ServerPacket& p) {
  ClientView& v = C->view;
  RiderDescription own;
  parse_rider_description(p.text, &own);
  C->slots[v.my_slot].described = true;
  C->slots[v.my_slot].description = own;
  v.race_slot = (int)p.slot;
  int lineup[NET_SLOTS] = {};
  for (int i = 0; i < NET_SLOTS; ++i) lineup[i] = C->slots[i].described ? 5 : 0;
  lineup[v.my_slot] = 1;
  uint8_t digest[20] = {};
  v.clock_seen = false;
  v.reported_gate_count = 0;
  bool loaded = S.hooks.load_race && S.hooks.load_race(v.track, lineup, C->slots, v.my_slot, v.net_race_length,
                                                       v.net_race_laps, v.net_start_tick, digest);
  race_state().online = true;
  v.conn_state = CONN_WAITING;
  // A failed load or a digest that differs from the one in the race info ends the connection;
  // leaving follows through CONN_LEAVING.
  if (!loaded || memcmp(digest, v.server_track_digest, 20) != 0) {
    post_message("Client track modified - does not match server's track (%.100s)\n", v.track.c_str());
    v.conn_state = CONN_LEAVING;
  } else if (!C->held_crossings.empty()) {
    std::vector<GateCrossing> list;
    for (const ClientState::HeldCrossing& h : C->held_crossings)
      if (h.race == v.race_id) list.push_back(h.crossing);
    if (!list.empty()) apply_crossings(list);
  }
  // Held crossings are dropped whether or not they applied. Those of other races are no longer
  // needed once this race is loaded.
  C->held_crossings.clear();
}

// Decodes one datagram and applies it only when it fits the current state; every other packet is
// ignored. Each accepted handshake step sets the flag that makes the reply go out on the next
// pump.
void handle_datagram(const uint8_t* data, int length) {
  ServerPacket p;
  if (!decode_server_packet(data, length, &p)) return;
  ClientView& v = C->view;
  int state = v.conn_state;
  bool handshake = false;
  switch (p.type) {
    case PACKET_SERVER_FULL:
      post_message("Server is full\n");
      break;
    case PACKET_HELLO_REPLY:
      // A reply outside CONN_CONTACTING, for example a repeat after the client moved on, is
      // ignored so the slot and id stay fixed.
      if (state != CONN_CONTACTING || p.slot >= (uint32_t)NET_SLOTS) break;
      v.my_slot = (int)p.slot;
      v.connection_id = p.connection_id;
      handshake = true;
      if (p.version != SERVER_PROTOCOL_VERSION) {
        post_message("Server version does not match client version\n");
        v.conn_state = CONN_LEAVING;
      } else {
        v.conn_state = CONN_IDENTIFYING;
      }
      break;
    case PACKET_RACE_INFO:
      if ((state != CONN_IDENTIFYING && state != CONN_RESTARTING) || !has_slot()) break;
      // Once a race id is known, race info for another race is ignored; a restart sets the new id
      // before its race info is taken.
      if (v.race_id != 0 && p.race_id != v.race_id) break;
      if (!tick_in_range(p.race_length) || !tick_in_range(p.start_tick) || p.laps > 1000000) break;
      handshake = true;
      v.race_id = p.race_id;
      v.net_race_length = (int)p.race_length;
      v.net_race_laps = (int)p.laps;
      v.net_start_tick = (int)p.start_tick;
      memcpy(v.server_track_digest, p.digest, 20);
      v.track = strip_control(p.text);
      if (!(S.hooks.track_installed && S.hooks.track_installed(v.track))) {
        post_message("Can't find track '%.150s'\n", v.track.c_str());
        v.conn_state = CONN_LEAVING;
        break;
      }
      clear_slots();
      // NET_SLOTS in race_slot and last_rider_ack means no race slot and no description
      // acknowledged yet.
      v.race_slot = NET_SLOTS;
      v.last_rider_ack = NET_SLOTS;
      v.last_server_tick = 0;
      v.conn_state = CONN_TRACK_ACKED;
      break;
    case PACKET_RIDER_DESCRIPTION:
      if ((state != CONN_TRACK_ACKED && state != CONN_RIDER_ACKED) || !has_slot() || p.race_id != v.race_id) break;
      if (p.slot >= (uint32_t)NET_SLOTS) break;
      // Descriptions come in ascending slot order. A repeat of a slot at or below the last one
      // acknowledged is dropped, and the periodic ack repeats it.
      if (v.last_rider_ack != NET_SLOTS && (int)p.slot <= v.last_rider_ack) break;
      handshake = true;
      parse_rider_description(p.text, &C->slots[p.slot].description);
      C->slots[p.slot].described = true;
      v.last_rider_ack = (int)p.slot;
      v.conn_state = CONN_RIDER_ACKED;
      break;
    case PACKET_ENTRY:
      if ((state != CONN_TRACK_ACKED && state != CONN_RIDER_ACKED) || !has_slot() || p.race_id != v.race_id) break;
      // NET_SLOTS is accepted here and leaves rides() false, so the client follows the race
      // without a rider.
      if (p.slot > (uint32_t)NET_SLOTS) break;
      handshake = true;
      load_server_race(p);
      break;
    case PACKET_CLOCK:
    case PACKET_STATE:
      if ((state != CONN_WAITING && state != CONN_RACING) || !has_slot() || p.race_id != v.race_id) break;
      if (!tick_in_range(p.server_tick)) break;
      // Only the first clock or state, the one that moves WAITING to RACING, counts as a handshake
      // step.
      if (state == CONN_WAITING) handshake = true;
      if (p.type == PACKET_STATE) handle_states(p);
      handle_clock(p);
      break;
    case PACKET_RESTART_REQUEST:
      if ((state == CONN_WAITING || state == CONN_RACING) && has_slot()) v.value13 = p.value;
      break;
    case PACKET_RESTART:
      // Only a newer race id restarts. Held crossings of older races are discarded, and the client
      // re-enters the race-info handshake through CONN_RESTARTING.
      if ((state == CONN_WAITING || state == CONN_RACING) && has_slot() && p.race_id > v.race_id) {
        v.race_id = p.race_id;
        std::erase_if(C->held_crossings, [&](const ClientState::HeldCrossing& h) { return h.race < v.race_id; });
        v.conn_state = CONN_RESTARTING;
        handshake = true;
      }
      break;
    case PACKET_LEAVE:
      post_message("Disconnected\n");
      close_connection();
      break;
    case PACKET_NOTICE:
      post_message("%s", strip_control(p.text).c_str());
      break;
    case PACKET_RELIABLE:
      receive_reliable(p);
      break;
    case PACKET_ACK:
      // Removes the head only, because only the head is ever in flight; an ack for any other
      // sequence is stale.
      if (!C->outgoing.empty() && C->outgoing.front().sequence == p.sequence) {
        C->outgoing.pop_front();
        ++v.reliable_sent;
        v.outgoing = (int)C->outgoing.size();
      }
      break;
    default:
      break;
  }
  // The answer to an accepted handshake step goes at once.
  if (handshake) v.last_action_time = 0;
}

// ---------------------------------------------------------------- pump steps

void start_connection() {
  // On a failed resolve or socket, the address is cleared so the next pump does not retry at every
  // step.
  ClientView& v = C->view;
  NetAddress at;
  if (!net_resolve(&at, v.server_text.c_str(), NET_DEFAULT_PORT)) {
    post_message("Can't resolve address\n");
    v.server_text.clear();
    return;
  }
  int sock = net_open();
  if (sock < 0) {
    post_message("Can't create socket\n");
    v.server_text.clear();
    return;
  }
  if (S.fake_lag_ms || S.fake_loss) net_simulate(sock, S.fake_lag_ms, S.fake_loss);
  C->server = at;
  v.net_socket = sock;
  v.conn_state = CONN_CONTACTING;
  // The hello goes at once, and the resend interval counts from now.
  v.last_action_time = now();
  periodic_send();
}

// Records the own state in the own ring every pump, so state_at can answer for the own slot as it
// does for remote ones.
void push_own_state() {
  ClientView& v = C->view;
  if (!has_slot() || !rides() || !has_rider(v.my_slot) || !S.hooks.encode_state) return;
  uint8_t record[NET_RECORD_BYTES];
  S.hooks.encode_state(v.my_slot, record);
  push_ring(C->slots[v.my_slot].ring, race_tick(), record);
}

// Reads until the socket reports nothing more or fails. A LEAVE handled inside closes the socket
// and ends the loop.
void receive_all() {
  uint8_t buffer[NET_MAX_DATAGRAM];
  while (C->view.net_socket >= 0) {
    NetAddress from;
    int n = net_receive(C->view.net_socket, buffer, sizeof buffer, &from);
    if (n < 0) {
      if (net_error_text()) {
        // Shown once a second at most: an unreachable server repeats it every step.
        double t = now();
        if (t - C->last_receive_error_shown >= 1.0) {
          post_message("recvfrom error (%.100s)", net_error_text());
          C->last_receive_error_shown = t;
        }
      }
      return;
    }
    // Only the server speaks to us.
    if (!(from == C->server)) continue;
    // Only datagrams from the server address count as received traffic.
    C->view.bytes_down += (uint64_t)n;
    ++C->view.datagrams_down;
    handle_datagram(buffer, std::min(n, (int)sizeof buffer));
  }
}

// Sends the head at most once per RELIABLE_RESEND. A fresh head has resend_time 0 and goes out at
// the next pump.
void resend_reliable() {
  if (C->outgoing.empty()) return;
  Outgoing& head = C->outgoing.front();
  double t = now();
  if (head.resend_time > t) return;
  send_bytes(head.bytes.data(), (int)head.bytes.size());
  head.resend_time = t + RELIABLE_RESEND;
}

// While racing: reports a new gate count as a crossing of the last gate passed. A drop in the
// count is only recorded. It also sends a state every fourth tick, once per tick, and queues the
// description when it changed.
void racing_sends() {
  ClientView& v = C->view;
  if (rides() && has_slot() && has_rider(v.my_slot) && S.hooks.own_gate_count) {
    int count = S.hooks.own_gate_count();
    if (count != v.reported_gate_count) {
      if (count > 0) {
        int tick = S.hooks.own_gate_time ? S.hooks.own_gate_time(count - 1) : 0;
        queue_reliable(INNER_GATE_CROSSING, encode_own_crossing(v.race_id, (uint32_t)(count - 1), (uint32_t)tick));
      }
      v.reported_gate_count = count;
    }
  }
  if (race_tick() % 4 == 0 && race_tick() != C->last_state_sent_tick && has_slot() && rides() &&
      has_rider(v.my_slot)) {
    C->last_state_sent_tick = race_tick();
    ClientPacket p;
    p.type = PACKET_STATE;
    p.race_id = v.race_id;
    p.server_tick = (uint32_t)v.last_server_tick;
    p.tick = (uint32_t)race_tick();
    if (S.hooks.encode_state) S.hooks.encode_state(v.my_slot, p.record);
    send_client(p);
  }
  if (v.rider_info_changed) {
    queue_reliable(INNER_RIDER_DESCRIPTION, own_description(NET_RELIABLE_DESCRIPTION_BYTES));
    v.rider_info_changed = false;
  }
}

}  // namespace

// ---------------------------------------------------------------- interface

ClientHooks& client_hooks() { return S.hooks; }
const ClientView& client_view() { return C->view; }
// Out-of-range slots are clamped, so any int gives a valid reference.
const ClientSlot& client_slot(int slot) { return C->slots[std::clamp(slot, 0, NET_SLOTS - 1)]; }
bool client_online() { return C->view.net_socket >= 0; }

// Each step runs in this order: own state into the ring, reading, then resending, and last the
// racing or handshake sends. Reading can close the socket, hence the check after it.
void client_pump() {
  ClientView& v = C->view;
  if (v.net_socket < 0) {
    if (!v.server_text.empty()) start_connection();
    return;
  }
  push_own_state();
  receive_all();
  if (v.net_socket < 0) return;
  resend_reliable();
  if (v.conn_state == CONN_RACING) {
    racing_sends();
  } else {
    double t = now();
    if (v.last_action_time == 0 || t - v.last_action_time >= RESEND_INTERVAL) {
      v.last_action_time = t;
      periodic_send();
    }
  }
}

void connect_to(const char* text) {
  if (client_online()) return;
  std::string s = text ? text : "";
  // A leading "kestrail:" (9 characters) is removed. The address is only stored and is ignored
  // while a socket is open.
  if (s.rfind("kestrail:", 0) == 0) s.erase(0, 9);
  C->view.server_text = s;
}

// Without a socket this only cancels a pending connect. Otherwise LEAVING with last_action_time 0
// sends a leave at the next pump and repeats it each second until the server's leave closes the
// connection.
void leave_server() {
  if (!client_online()) {
    C->view.server_text.clear();
    return;
  }
  if (C->view.conn_state == CONN_CONTACTING) {
    post_message("Disconnected\n");
    close_connection();
    return;
  }
  C->view.conn_state = CONN_LEAVING;
  C->view.last_action_time = 0;
}

void request_restart() {
  if (!client_online() || C->view.conn_state != CONN_RACING) return;
  post_message("Requesting restart\n");
  ClientPacket p;
  p.type = PACKET_RESTART_REQUEST;
  send_client(p);
}

void send_chat(const char* text) {
  if (!client_online() || !text) return;
  std::string s(text);
  if ((int)s.size() > NET_CHAT_BYTES) s.resize(NET_CHAT_BYTES);
  queue_reliable(INNER_TEXT, s);
}

// Walks back from the newest entry to the first one older than tick; c is then the entry after it.
// With b at tick 100, c at tick 104 and a request for 102, f is 0.5 and the two records are
// blended. An empty ring, or a ring whose 128 entries are all at or after tick, falls back to the
// slot's live state.
void state_at(int slot, int tick, uint8_t out[NET_RECORD_BYTES]) {
  memset(out, 0, NET_RECORD_BYTES);
  if (slot < 0 || slot >= NET_SLOTS) return;
  const StateRing& ring = C->slots[slot].ring;
  int b = ring.newest;
  int steps = 0;
  while (steps < CLIENT_RING && ring.tick[b] != -1 && ring.tick[b] >= tick) {
    b = (b + CLIENT_RING - 1) % CLIENT_RING;
    ++steps;
  }
  int c = (b + 1) % CLIENT_RING;
  bool found = steps < CLIENT_RING;
  if (!found || (ring.tick[b] == -1 && (steps == 0 || ring.tick[c] == -1))) {
    if (has_rider(slot) && S.hooks.encode_state) S.hooks.encode_state(slot, out);
    return;
  }
  // When b is empty, c is the oldest stored state, which is at or after tick, so it is the closest
  // there is.
  if (ring.tick[b] == -1 || ring.tick[c] == tick) {
    memcpy(out, ring.record[c], NET_RECORD_BYTES);
    return;
  }
  if (steps == 0) {
    // Beyond the newest state: the newest is the closest there is.
    memcpy(out, ring.record[b], NET_RECORD_BYTES);
    return;
  }
  float f = (float)(tick - ring.tick[b]) / (float)(ring.tick[c] - ring.tick[b]);
  interpolate_rider_frame(out, ring.record[b], ring.record[c], f);
}

void client_set_password(const char* password) { S.password = password ? password : ""; }
void client_set_description(const RiderDescription& own) { S.own = own; }
// Lag is clamped to 0..1000 ms and loss to 0..100 percent. They apply only to sockets opened
// afterwards, in start_connection.
void client_set_fake_network(int lag_ms, int loss_percent) {
  S.fake_lag_ms = std::clamp(lag_ms, 0, 1000);
  S.fake_loss = std::clamp(loss_percent, 0, 100);
}

void client_rider_changed() {
  if (client_online()) C->view.rider_info_changed = true;
}

void client_leave_now() {
  if (!client_online()) return;
  ClientPacket p;
  p.type = PACKET_LEAVE;
  send_client(p);
  post_message("Disconnecting\n");
  close_connection();
}

// Unlike close_connection, this also clears the slots and the counters it carries over.
void client_reset() {
  close_connection();
  clear_slots();
  C->view = ClientView{};
  C->last_receive_error_shown = -1e9;
}

// d is the time in seconds by which the client trails the server, less one step. At equal ticks d
// is minus one step, giving a factor just under 1. The factor falls to 0.5 at a second ahead.
// Behind after the start, it rises to 1.125 at d of 0.125 s; before the start, it rises to 4 at d
// of 1 s.
double client_catch_up_factor(int64_t server_tick, int race_tick, int start_tick) {
  double d = (double)(server_tick - race_tick - 1) * SIM_STEP;
  if (d < 0) return 0.5 + 0.5 * std::clamp(d + 1, 0.0, 1.0);
  if (race_tick >= start_tick) return 1 + 0.125 * std::clamp(8 * d, 0.0, 1.0);
  return 1 + 3 * std::clamp(d, 0.0, 1.0);
}

// ---------------------------------------------------------------- tests and fuzzers

void client_take_datagram(const uint8_t* data, int length) {
  // Feeds a datagram as if received, cut to the largest datagram size the receive buffer holds.
  if (length > 0) handle_datagram(data, std::min(length, NET_MAX_DATAGRAM));
}

// Puts the connection straight into a given state for tests. The fixed connection id 1 and the
// empty acknowledgment let later packets pass handle_datagram's checks.
void client_force_state(int conn_state, int my_slot, int race_slot, uint32_t race_id) {
  ClientView& v = C->view;
  v.conn_state = conn_state;
  v.my_slot = my_slot;
  v.race_slot = race_slot;
  v.race_id = race_id;
  v.last_rider_ack = NET_SLOTS;
  v.connection_id = 1;
}

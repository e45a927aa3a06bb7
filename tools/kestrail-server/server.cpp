// server.cpp -- the race server's clients, handshake, lobby, clock, state
// relay and reliable messages.
#include "server.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <vector>

#include "common/common.h"

namespace {

// send_reliables sends or resends only the first 16 entries of a client's queue in a step. Later
// entries wait until earlier ones are acknowledged and erased.
constexpr int MAX_IN_FLIGHT = 16;
// A sent message that gets no acknowledgment is sent again once this much time has passed since
// its last send.
constexpr double RELIABLE_RESEND = 0.5;       // s
constexpr double LOBBY_WAIT = 30;             // s after the first identified client
constexpr double READY_WAIT = 10;             // s for the racers to say ready
constexpr double SILENT_DROP = 30;            // s
constexpr double HANDSHAKE_DROP = 10;         // s
constexpr double KEEPALIVE = 5;               // s, watchers
constexpr double NEXT_RACE_DELAY = 10;        // s after the results
constexpr double STALE_NUDGE = 0.5;           // s between restarts to a client in an earlier race
// MAX_EARLY caps how many out-of-order reliable messages one client may have held. EARLY_WINDOW
// caps how far ahead of recv_seq, as an unsigned difference, a held sequence may be.
constexpr int MAX_EARLY = 256;
constexpr uint32_t EARLY_WINDOW = 1024;
// When the queue is full, queue_reliable drops the new message before it takes a sequence number.
constexpr int MAX_QUEUED = 1024;              // reliable messages per client

// One reliable message, encoded once so that every resend reuses the same bytes. A resend of 0
// also makes an acknowledgment for it be ignored.
struct Reliable {
  uint32_t sequence = 0;
  double resend = 0;  // s; 0 never sent
  std::vector<uint8_t> bytes;
};

// One slot's connection. Assigning Client{} frees the slot and clears every field, including both
// sequence counters. The index in SV.clients is the slot number and also indexes SV.streams.
struct Client {
  bool used = false;
  NetAddress at;
  uint32_t connection_id = 0;
  bool identified = false;
  bool racing = false;  // in the current race (else watching)
  bool ready = false;
  double last_heard = 0;  // s
  double joined = 0;      // s
  std::string description;  // as the client sent it
  std::string name;
  // Stays -1 until the first accepted state; a state whose tick is not above it is ignored.
  int64_t newest_tick = -1;
  uint8_t record[NET_RECORD_BYTES] = {};
  // The server tick when the state arrived, minus the server tick the client echoed in that state.
  int ping = 0;  // ticks
  // send_seq is the next sequence to queue; recv_seq is the next one expected from the client.
  // Both wrap as unsigned 32-bit counters.
  uint32_t send_seq = 0, recv_seq = 0;
  std::deque<Reliable> out;
  // Reliable messages that arrived ahead of recv_seq, keyed by sequence and holding their inner
  // type and payload, until the gap before them fills.
  std::map<uint32_t, std::pair<uint8_t, std::string>> early;
  // Starts far in the past so that the first chat passes the one-a-second check.
  double last_chat = -1e9;
  double last_keepalive = 0;
  double last_restart_nudge = -1e9;  // s, a restart sent to a client in an earlier race
  // Index is the gate number, value is the tick of its crossing; -1 marks a skipped gate.
  std::vector<int> gate_times;
  bool finished = false;
};

// The process's single server state. now is the time passed to the current server_step, and every
// timer compares against it.
struct Server {
  ServerOptions options;
  ServerTrack track;
  int sock = -1;
  Client clients[NET_SLOTS];
  ServerView view;
  double now = 0;
  // new_race sets it if identified clients remain; otherwise the first client info sets it. The
  // lobby's LOBBY_WAIT counts from here.
  double first_identified = -1;  // s, lobby timer
  bool lobby_open = false;       // the race has taken its riders
  double clock_wait_from = -1;   // s
  // While this is >= 0, check_finish does nothing, and server_step counts toward the next race or
  // the end.
  double results_at = -1;        // s, when the last results went out
  // Gate crossings received since the last running tick; they go out as one batch to every
  // identified client, then are cleared.
  std::vector<GateCrossing> pending;  // crossings to relay
  // Indexed like clients. A drop does not reset them; only a new client taking the slot does.
  ServerStream streams[NET_SLOTS];
  std::mt19937 random{std::random_device{}()};
};
Server SV;
// Every hook starts null; the program fills them through server_race_hooks.
ServerRaceHooks HOOKS;
// Returned for an out-of-range slot, so callers always get a valid reference.
const std::vector<int> NO_TIMES;

// ---------------------------------------------------------------- sending

void send_to(const Client& c, const ServerPacket& p) {
  uint8_t out[NET_MAX_DATAGRAM];
  // If encoding fails (n <= 0), nothing is sent.
  int n = encode_server_packet(p, out, sizeof out);
  if (n > 0) net_send(SV.sock, out, n, c.at);
}

void send_to_address(NetAddress at, const ServerPacket& p) {
  uint8_t out[NET_MAX_DATAGRAM];
  int n = encode_server_packet(p, out, sizeof out);
  if (n > 0) net_send(SV.sock, out, n, at);
}

void queue_reliable(Client& c, uint8_t inner, const std::string& payload) {
  if ((int)c.out.size() >= MAX_QUEUED) return;
  ServerPacket p;
  p.type = PACKET_RELIABLE;
  p.sequence = c.send_seq++;
  p.inner = inner;
  p.text = payload;
  Reliable r;
  r.sequence = p.sequence;
  r.bytes.resize(NET_MAX_DATAGRAM);
  int n = encode_server_packet(p, r.bytes.data(), (int)r.bytes.size());
  if (n <= 0) return;
  r.bytes.resize((size_t)n);
  c.out.push_back(std::move(r));
  // The slot comes from pointer arithmetic, so c must be an element of SV.clients.
  ServerStream& st = SV.streams[&c - SV.clients];
  ++st.down;
  // The stream counts and hashes only messages actually queued, in sequence order.
  st.down_hash = reliable_stream_hash(st.down_hash, inner, payload);
}

// Only identified clients get the text, each under its own next sequence number.
void tell_all(const std::string& text) {
  for (Client& c : SV.clients)
    if (c.used && c.identified) queue_reliable(c, INNER_TEXT, text);
}

// For example, --minutes 3 gives seconds_to_ticks(180). With --minutes 0 the length is
// seconds_to_ticks(0).
int race_length_ticks() { return seconds_to_ticks(SV.options.minutes * 60.0); }

// The race id is a parameter so that stale_race can answer in a client's older race id with the
// current options and track.
void race_info(const Client& c, uint32_t race_id) {
  ServerPacket p;
  p.type = PACKET_RACE_INFO;
  p.race_id = race_id;
  p.race_length = (uint32_t)race_length_ticks();
  p.laps = (uint32_t)SV.options.laps;
  p.start_tick = (uint32_t)seconds_to_ticks(SV.options.start_seconds);
  memcpy(p.digest, SV.track.digest, 20);
  p.text = SV.track.name;
  send_to(c, p);
}

// The lowest described (racing) slot above `above`, other than the
// client's own; -1 when none.
int next_described(int own, int above) {
  // A scan starting at above + 1 lets a rider acknowledgment for slot k continue with the next
  // racer after k.
  for (int s = above + 1; s < NET_SLOTS; ++s)
    if (s != own && SV.clients[s].used && SV.clients[s].racing) return s;
  return -1;
}

// Each call moves a client one step through the racers' descriptions, then to its entry. Example:
// racers in slots 0, 2 and 5, own slot 2. Ack -1 describes 0, ack 0 describes 5, ack 5 sends the
// entry for slot 2.
void describe_or_enter(int own, int above) {
  const Client& c = SV.clients[own];
  int s = next_described(own, above);
  ServerPacket p;
  p.race_id = SV.view.race_id;
  if (s >= 0) {
    p.type = PACKET_RIDER_DESCRIPTION;
    p.slot = (uint32_t)s;
    p.text = SV.clients[s].description;
  } else {
    p.type = PACKET_ENTRY;
    // A watcher's entry carries NET_SLOTS as its slot.
    p.slot = c.racing ? (uint32_t)own : (uint32_t)NET_SLOTS;
    p.text = c.description;
  }
  send_to(c, p);
}

// The leave is sent three times, unreliably, since nothing acknowledges it. The name is copied
// first because Client{} clears it; a null why announces nothing.
void drop(Client& c, const char* why) {
  ServerPacket bye;
  bye.type = PACKET_LEAVE;
  for (int i = 0; i < 3; ++i) send_to(c, bye);
  std::string name = c.name;
  bool was_identified = c.identified;
  c = Client{};
  if (was_identified && why) tell_all(name + " " + why);
}

// ---------------------------------------------------------------- races

void refresh_counts() {
  // The counts are rebuilt from scratch every step.
  SV.view.clients = 0;
  SV.view.riding = 0;
  for (const Client& c : SV.clients) {
    if (!c.used) continue;
    ++SV.view.clients;
    if (c.racing) ++SV.view.riding;
  }
}

// A new race that takes every identified client.
void new_race() {
  // The view starts at race id 0, so the first race is 1. stale_race treats a client race id of 0
  // as never stale.
  ++SV.view.race_id;
  SV.view.tick = 0;
  SV.view.clock_running = false;
  SV.lobby_open = false;
  SV.first_identified = -1;
  SV.clock_wait_from = -1;
  SV.results_at = -1;
  SV.pending.clear();
  // Per-race fields are reset in every slot; connections, identities and reliable queues are kept.
  for (Client& c : SV.clients) {
    c.racing = false;
    c.ready = false;
    c.newest_tick = -1;
    c.gate_times.clear();
    c.finished = false;
    // The lobby timer restarts now for clients still identified, so each race waits up to
    // LOBBY_WAIT again.
    if (c.used && c.identified && SV.first_identified < 0) SV.first_identified = SV.now;
  }
}

// The restart goes once, unreliably, to identified clients; stale_race leads on those that miss
// it.
void restart_race() {
  new_race();
  ServerPacket p;
  p.type = PACKET_RESTART;
  p.race_id = SV.view.race_id;
  for (Client& c : SV.clients)
    if (c.used && c.identified) send_to(c, p);
}

// Opens the race to the identified clients once enough are there, or the
// lobby has waited long enough.
void update_lobby() {
  if (SV.lobby_open) return;
  int identified = 0;
  for (const Client& c : SV.clients) identified += c.used && c.identified;
  if (identified == 0) return;
  // The lobby opens when wait_riders clients are identified, or after LOBBY_WAIT. Example:
  // wait_riders 2, one client identified at t=5 → opens at t=35.
  if (identified < SV.options.wait_riders && SV.now - SV.first_identified < LOBBY_WAIT) return;
  SV.lobby_open = true;
  SV.clock_wait_from = SV.now;
  // Only clients identified at this moment race; later arrivals watch.
  for (Client& c : SV.clients) c.racing = c.used && c.identified;
  if (HOOKS.race_begins)
    HOOKS.race_begins(race_length_ticks(), SV.options.laps, seconds_to_ticks(SV.options.start_seconds));
  for (int s = 0; s < NET_SLOTS && HOOKS.rider_enters; ++s) {
    RiderDescription d;
    // A racer whose description no longer parses is not reported to rider_enters.
    if (SV.clients[s].racing && parse_rider_description(SV.clients[s].description, &d)) HOOKS.rider_enters(s, d);
  }
}

void results() {
  // The 1 << 30 tick sorts non-finishers after every finisher; ties are ordered by slot.
  std::vector<std::pair<int, int>> order;  // finish tick (1 << 30: did not finish), slot
  if (HOOKS.final_order) {
    int slots[NET_SLOTS], ticks[NET_SLOTS];
    // The hook's count is clamped, out-of-range slots are skipped, and a negative tick becomes
    // DNF. The hook's order is kept unsorted.
    int n = std::clamp(HOOKS.final_order(slots, ticks), 0, NET_SLOTS);
    for (int i = 0; i < n; ++i)
      if (slots[i] >= 0 && slots[i] < NET_SLOTS) order.push_back({ticks[i] >= 0 ? ticks[i] : 1 << 30, slots[i]});
  } else {
    for (int s = 0; s < NET_SLOTS; ++s) {
      const Client& c = SV.clients[s];
      // Without hooks, racers with no recorded crossing are left out. A finisher's time is the
      // tick of its highest recorded gate.
      if (c.used && c.racing && !c.gate_times.empty())
        order.push_back({c.finished ? c.gate_times.back() : 1 << 30, s});
    }
    std::sort(order.begin(), order.end());
  }
  tell_all("Final results");
  int place = 1;
  for (auto [tick, s] : order) {
    char line[160];
    // Time is the finish tick minus the start tick, in seconds; names are cut to 60 characters.
    // Place numbers count DNF lines too.
    if (tick < (1 << 30))
      snprintf(line, sizeof line, "%d. %.60s %.2f", place++, SV.clients[s].name.c_str(),
               (tick - seconds_to_ticks(SV.options.start_seconds)) * SIM_STEP);
    else
      snprintf(line, sizeof line, "%d. %.60s DNF", place++, SV.clients[s].name.c_str());
    tell_all(line);
  }
  // Setting results_at makes check_finish return early from now on and starts the delay in
  // server_step.
  ++SV.view.races_finished;
  SV.results_at = SV.now;
}

void check_finish() {
  if (SV.results_at >= 0 || !SV.view.clock_running) return;
  // With a race_over hook, that hook alone decides the finish.
  if (HOOKS.race_over) {
    if (HOOKS.race_over(SV.view.tick)) results();
    return;
  }
  bool any = false;
  for (const Client& c : SV.clients) {
    if (!c.used || !c.racing) continue;
    any = true;
    // A rider silent for a second no longer holds the results back.
    bool silent = SV.now - c.last_heard >= 1.0;
    // A single unfinished racer heard within the last second holds the results back.
    if (!c.finished && !silent) return;
  }
  // With no racing clients, no results are announced.
  if (any) results();
}

// ---------------------------------------------------------------- reliable reception

void handle_inner(int slot, uint8_t inner, const std::string& payload) {
  Client& c = SV.clients[slot];
  ServerStream& st = SV.streams[slot];
  ++st.up;
  // Every inner message is counted and hashed before any check, including ones rejected below.
  st.up_hash = reliable_stream_hash(st.up_hash, inner, payload);
  switch (inner) {
    case INNER_GATE_CROSSING: {
      uint32_t race = 0;
      GateCrossing g;
      // A crossing from another race, or from a watcher, is dropped after being counted.
      if (!decode_own_crossing(payload, &race, &g) || race != SV.view.race_id || !c.racing) break;
      if (g.gate > NET_MAX_GATE_INDEX || g.tick > (uint32_t)NET_MAX_TICK) break;
      int gate = (int)g.gate;
      // Going back lowers the count; a skip leaves gaps.
      if ((int)c.gate_times.size() > gate + 1) c.gate_times.resize((size_t)gate + 1);
      if ((int)c.gate_times.size() <= gate) c.gate_times.resize((size_t)gate + 1, -1);
      c.gate_times[(size_t)gate] = (int)g.tick;
      // Recomputed on each crossing, so going back below the finish count clears it. A
      // finish_gate_count of 0 never finishes.
      c.finished = SV.track.finish_gate_count > 0 && gate + 1 >= SV.track.finish_gate_count;
      // The crossing is relayed to every identified client on the next running tick, the sender
      // included.
      SV.pending.push_back({(uint32_t)slot, g.gate, g.tick});
      if (HOOKS.crossing) HOOKS.crossing(slot, gate, (int)g.tick);
      break;
    }
    case INNER_TEXT:
      // Excess chat is dropped, not delayed, though the stream has already counted it.
      if (SV.now - c.last_chat < 1.0) break;  // one a second per sender
      c.last_chat = SV.now;
      // Control characters are stripped and the text is cut to NET_CHAT_BYTES before the name is
      // prefixed.
      tell_all(c.name + ": " + strip_control(payload).substr(0, NET_CHAT_BYTES));
      break;
    case INNER_RIDER_DESCRIPTION: {
      RiderDescription d;
      // An unparsable description leaves the old description and name in place.
      if (parse_rider_description(payload, &d)) {
        c.description = payload;
        c.name = d.name;
      }
      break;
    }
    default:
      break;
  }
}

void receive_reliable(int slot, const ClientPacket& p) {
  Client& c = SV.clients[slot];
  ServerPacket ack;
  ack.type = PACKET_ACK;
  ack.sequence = p.sequence;
  // Every reliable datagram is acknowledged, even duplicates and ones not held, so the client can
  // stop resending them.
  send_to(c, ack);
  // Unsigned subtraction: an old duplicate wraps to a huge value beyond EARLY_WINDOW and is
  // ignored. Example: recv_seq 10, sequence 9 → 0xFFFFFFFF.
  uint32_t ahead = p.sequence - c.recv_seq;
  if (ahead == 0) {
    handle_inner(slot, p.inner, p.text);
    ++c.recv_seq;
    // Drains held messages while they are consecutive. Holding 11, 12 and 14 after handling 10
    // delivers 11 and 12 and keeps 14.
    for (auto it = c.early.find(c.recv_seq); it != c.early.end(); it = c.early.find(c.recv_seq)) {
      auto [inner, text] = std::move(it->second);
      c.early.erase(it);
      handle_inner(slot, inner, text);
      ++c.recv_seq;
    }
  } else if (ahead <= EARLY_WINDOW && (int)c.early.size() < MAX_EARLY) {
    // emplace keeps the first copy if a held sequence arrives twice.
    c.early.emplace(p.sequence, std::make_pair(p.inner, p.text));
  }
}

// ---------------------------------------------------------------- datagrams

// A client still in an earlier race: it missed the restart (type 14 goes
// once, unreliably) or was in the handshake when the race changed, where it
// takes no restart. Each reply leads it one step on within its own race id
// until it waits for the clock, and there a restart brings it to this race:
// its restart acknowledgment gets its race's info, its track or rider
// acknowledgment an entry as a watcher, its ready or state a restart (at
// most one each half second). True when the datagram was such.
bool stale_race(Client& c, const ClientPacket& p) {
  uint32_t race = SV.view.race_id;
  // Only an identified client with a nonzero race id below the current one counts as stale. A
  // higher id is left to the caller's own race-id check.
  if (!c.identified || p.race_id == race || p.race_id == 0 || p.race_id > race) return false;
  ServerPacket reply;
  switch (p.type) {
    case PACKET_RESTART:
      race_info(c, p.race_id);
      return true;
    case PACKET_TRACK_ACK:
    case PACKET_RIDER_ACK:
      reply.type = PACKET_ENTRY;
      reply.race_id = p.race_id;
      reply.slot = NET_SLOTS;
      reply.text = c.description;
      send_to(c, reply);
      return true;
    default:
      // Extra nudges within STALE_NUDGE are swallowed; the datagram still counts as handled.
      if (SV.now - c.last_restart_nudge < STALE_NUDGE) return true;
      c.last_restart_nudge = SV.now;
      reply.type = PACKET_RESTART;
      reply.race_id = race;
      send_to(c, reply);
      return true;
  }
}

// The address is the only key, found by linear scan.
int slot_of(NetAddress at) {
  for (int s = 0; s < NET_SLOTS; ++s)
    if (SV.clients[s].used && SV.clients[s].at == at) return s;
  return -1;
}

void handle_hello(NetAddress from, const ClientPacket& p) {
  int s = slot_of(from);
  // A new address takes the lowest free slot and a fresh random connection id. A known address
  // keeps its slot and id and simply gets the reply again.
  if (s < 0) {
    for (int i = 0; i < NET_SLOTS && s < 0; ++i)
      if (!SV.clients[i].used) s = i;
    if (s < 0) {
      ServerPacket full;
      full.type = PACKET_SERVER_FULL;
      send_to_address(from, full);
      return;
    }
    Client& c = SV.clients[s];
    c = Client{};
    c.used = true;
    c.at = from;
    c.connection_id = SV.random();
    // The slot's stream counters start over for the new connection.
    SV.streams[s] = ServerStream{};
    SV.streams[s].used = true;
    c.joined = SV.now;
    c.last_heard = SV.now;
  }
  (void)p;
  ServerPacket reply;
  reply.type = PACKET_HELLO_REPLY;
  reply.slot = (uint32_t)s;
  reply.connection_id = SV.clients[s].connection_id;
  reply.version = SERVER_PROTOCOL_VERSION;
  send_to(SV.clients[s], reply);
}

void handle_datagram(NetAddress from, const uint8_t* data, int length) {
  ClientPacket p;
  if (!decode_client_packet(data, length, &p)) return;
  if (p.type == PACKET_HELLO) {
    handle_hello(from, p);
    return;
  }
  int s = slot_of(from);
  // Datagrams that fail these checks are ignored and do not refresh last_heard.
  if (s < 0 || p.slot != (uint32_t)s || p.connection_id != SV.clients[s].connection_id) return;
  Client& c = SV.clients[s];
  c.last_heard = SV.now;
  uint32_t race = SV.view.race_id;
  switch (p.type) {
    case PACKET_CLIENT_INFO: {
      // The proof binds the password to this connection's random id.
      if (!SV.options.password.empty() && p.proof != password_proof(SV.options.password, c.connection_id)) {
        ServerPacket notice;
        notice.type = PACKET_NOTICE;
        notice.text = "Wrong password";
        send_to(c, notice);
        drop(c, nullptr);
        break;
      }
      RiderDescription d;
      if (!parse_rider_description(p.text, &d)) break;
      // Repeated client info updates the description and resends race info, but announces the name
      // only once.
      bool first = !c.identified;
      c.description = p.text;
      c.name = d.name;
      c.identified = true;
      // Starts the lobby timer if no earlier client has.
      if (SV.first_identified < 0) SV.first_identified = SV.now;
      if (first) tell_all(c.name + " joined");
      race_info(c, SV.view.race_id);
      break;
    }
    case PACKET_TRACK_ACK:
      if (stale_race(c, p)) break;
      if (p.race_id != race || !c.identified) break;
      update_lobby();
      // Until the lobby opens, a track acknowledgment gets no reply; after it opens, the
      // description chain starts below slot 0.
      if (SV.lobby_open) describe_or_enter(s, -1);
      break;
    case PACKET_RIDER_ACK:
      if (stale_race(c, p)) break;
      // rider_ack must be a slot index, since it is the slot last described.
      if (p.race_id != race || !c.identified || !SV.lobby_open || p.rider_ack >= (uint32_t)NET_SLOTS) break;
      describe_or_enter(s, (int)p.rider_ack);
      break;
    case PACKET_READY: {
      if (stale_race(c, p)) break;
      if (p.race_id != race || !c.identified || !SV.lobby_open) break;
      c.ready = true;
      ServerPacket clock;
      clock.type = PACKET_CLOCK;
      clock.race_id = race;
      clock.server_tick = (uint32_t)SV.view.tick;
      clock.echo = c.newest_tick > 0 ? (uint32_t)c.newest_tick : 0;
      // Racers get the clock only once it runs; watchers get it at once.
      if (SV.view.clock_running || !c.racing) send_to(c, clock);
      if (SV.options.no_arcade && c.send_seq == 0) queue_reliable(c, INNER_OPTION, "no_arcade");
      break;
    }
    case PACKET_STATE:
      if (stale_race(c, p)) break;
      if (p.race_id != race || !c.racing || p.tick > (uint32_t)NET_MAX_TICK) break;
      // Only newer states are kept; late or repeated ones change nothing.
      if ((int64_t)p.tick > c.newest_tick) {
        c.newest_tick = p.tick;
        memcpy(c.record, p.record, NET_RECORD_BYTES);
        // A server_tick ahead of the current tick leaves ping unchanged.
        if (p.server_tick <= (uint32_t)SV.view.tick) c.ping = SV.view.tick - (int)p.server_tick;
        if (HOOKS.state) HOOKS.state(s, SV.view.tick);
      }
      break;
    case PACKET_RESTART_REQUEST:
      // Any identified client, racer or watcher, may restart the race.
      if (!c.identified) break;
      tell_all(c.name + " restarted the race");
      restart_race();
      break;
    case PACKET_RESTART:
      if (stale_race(c, p)) break;
      if (p.race_id == race && c.identified) race_info(c, race);
      break;
    case PACKET_LEAVE: {
      ServerPacket bye;
      bye.type = PACKET_LEAVE;
      send_to(c, bye);
      std::string name = c.name;
      bool told = c.identified;
      // The slot is freed at once; its stream stays until another client takes it.
      c = Client{};
      if (told) tell_all(name + " left");
      break;
    }
    case PACKET_RELIABLE:
      if (c.identified) receive_reliable(s, p);
      break;
    case PACKET_ACK:
      for (auto it = c.out.begin(); it != c.out.end(); ++it) {
        // Only an entry already sent is removed; an acknowledgment for a never-sent sequence is
        // ignored.
        if (it->sequence == p.sequence && it->resend > 0) {
          c.out.erase(it);
          break;
        }
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- each tick

void send_states() {
  // Each ready client gets the latest state of every other racer that has sent one, split into
  // datagrams of NET_MAX_STATES_PER_DATAGRAM entries.
  for (int s = 0; s < NET_SLOTS; ++s) {
    Client& c = SV.clients[s];
    if (!c.used || !c.ready) continue;
    ServerPacket p;
    p.type = PACKET_STATE;
    p.race_id = SV.view.race_id;
    p.server_tick = (uint32_t)SV.view.tick;
    p.echo = c.newest_tick > 0 ? (uint32_t)c.newest_tick : 0;
    for (int o = 0; o < NET_SLOTS; ++o) {
      const Client& other = SV.clients[o];
      if (o == s || !other.used || !other.racing || other.newest_tick < 0) continue;
      StateEntry e;
      e.slot = (uint32_t)o;
      e.ping = (uint32_t)std::clamp(other.ping, 0, (1 << 26) - 1);
      e.tick = (uint32_t)other.newest_tick;
      memcpy(e.record, other.record, NET_RECORD_BYTES);
      p.states.push_back(e);
      if ((int)p.states.size() == NET_MAX_STATES_PER_DATAGRAM) {
        send_to(c, p);
        p.states.clear();
      }
    }
    // Sent even with no states, still carrying the server tick and echo.
    if (!p.states.empty() || SV.view.tick % 4 == 0) send_to(c, p);
  }
}

void send_reliables() {
  for (Client& c : SV.clients) {
    if (!c.used) continue;
    int n = 0;
    for (Reliable& r : c.out) {
      // n counts queue positions, not sends, so entries past the 16th wait even when earlier ones
      // need no resend.
      if (++n > MAX_IN_FLIGHT) break;
      // Never-sent entries go now; sent ones go again after RELIABLE_RESEND.
      if (r.resend == 0 || SV.now - r.resend >= RELIABLE_RESEND) {
        net_send(SV.sock, r.bytes.data(), (int)r.bytes.size(), c.at);
        r.resend = SV.now;
      }
    }
  }
}

void check_silence() {
  for (Client& c : SV.clients) {
    if (!c.used) continue;
    // The result is SILENT_DROP for identified clients and HANDSHAKE_DROP otherwise: 30 s or 10 s
    // since last heard.
    double limit = c.ready ? SILENT_DROP : (c.identified ? SILENT_DROP : HANDSHAKE_DROP);
    if (!c.identified && SV.now - c.joined > HANDSHAKE_DROP) limit = HANDSHAKE_DROP;
    if (SV.now - c.last_heard > limit) drop(c, "timed out");
    else if (c.identified && !c.racing && SV.now - c.last_keepalive >= KEEPALIVE) {
      c.last_keepalive = SV.now;
      queue_reliable(c, INNER_OPTION, "keepalive");
    }
  }
}

}  // namespace

bool parse_server_options(int argc, char** argv, ServerOptions* out, std::string* error) {
  struct IntOption {
    const char* name;
    int* value;
    int min, max;
  };
  // Each of these takes the next argument as a base-10 integer within [min, max].
  const IntOption ints[] = {
      {"--port", &out->port, 0, 65535},          {"--laps", &out->laps, 0, 1000},
      {"--minutes", &out->minutes, 0, 10000},     {"--start-seconds", &out->start_seconds, 0, 3600},
      {"--wait-riders", &out->wait_riders, 1, NET_SLOTS}, {"--races", &out->races, 0, 1000000},
      {"--fake-lag", &out->fake_lag_ms, 0, 1000}, {"--fake-loss", &out->fake_loss, 0, 100},
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--no-arcade") {
      out->no_arcade = true;
      continue;
    }
    bool known = false;
    for (const IntOption& o : ints) {
      if (a != o.name) continue;
      known = true;
      char* end = nullptr;
      long v = i + 1 < argc ? strtol(argv[i + 1], &end, 10) : 0;
      // Example: "--laps 3x" fails on the trailing character and "--port 70000" fails the range,
      // as does a missing value.
      if (i + 1 >= argc || end == argv[i + 1] || *end || v < o.min || v > o.max) {
        *error = "Bad arg for " + a;
        return false;
      }
      *o.value = (int)v;
      ++i;
    }
    if (known) continue;
    // These take the next argument as text, which must be non-empty.
    if (a == "--bind" || a == "--track" || a == "--password") {
      if (i + 1 >= argc || !*argv[i + 1]) {
        *error = "Bad arg for " + a;
        return false;
      }
      std::string v = argv[++i];
      if (a == "--bind") out->bind = v;
      else if (a == "--track") out->track = v;
      else out->password = v;
      continue;
    }
    *error = "Unknown option " + a;
    return false;
  }
  // A race needs laps or minutes; the error is reported against --laps.
  if (out->laps == 0 && out->minutes == 0) {
    *error = "Bad arg for --laps";
    return false;
  }
  return true;
}

bool server_start(const ServerOptions& options, const ServerTrack& track, std::string* error) {
  SV.options = options;
  SV.track = track;
  // All clients, streams and the view are reset, so a restart starts clean; new_race then makes
  // race id 1.
  for (Client& c : SV.clients) c = Client{};
  for (ServerStream& st : SV.streams) st = ServerStream{};
  SV.view = ServerView{};
  NetAddress at{0, (uint16_t)options.port};
  if (!options.bind.empty()) {
    // An address only; the port is --port's, which may be 0.
    if (!net_resolve(&at, options.bind.c_str(), 1)) {
      *error = "Can't resolve address " + options.bind;
      return false;
    }
    at.port = (uint16_t)options.port;
  }
  SV.sock = net_open();
  if (SV.sock < 0 || !net_bind(SV.sock, at)) {
    *error = std::string("Can't open the socket (") + (net_error_text() ? net_error_text() : "?") + ")";
    // On failure the socket is left at -1, so server_step and server_stop do nothing.
    if (SV.sock >= 0) net_close(SV.sock);
    SV.sock = -1;
    return false;
  }
  if (options.fake_lag_ms || options.fake_loss) net_simulate(SV.sock, options.fake_lag_ms, options.fake_loss);
  SV.now = 0;
  new_race();
  return true;
}

NetAddress server_address() {
  NetAddress at;
  if (SV.sock < 0 || !net_local_address(SV.sock, &at)) return {};
  return at;
}

// Each step, in order: take every waiting datagram, update the lobby, start the clock, advance the
// tick and finish, relay crossings, send states, handle the end of a race, then send reliables,
// check silence and recount.
void server_step(double now) {
  if (SV.sock < 0) return;
  SV.now = now;
  uint8_t buffer[NET_MAX_DATAGRAM];
  for (;;) {
    NetAddress from;
    int n = net_receive(SV.sock, buffer, sizeof buffer, &from);
    if (n < 0) break;
    // The length is clamped to the buffer before decoding.
    handle_datagram(from, buffer, std::min(n, (int)sizeof buffer));
  }
  update_lobby();
  if (SV.lobby_open && !SV.view.clock_running) {
    bool all_ready = true;
    for (const Client& c : SV.clients)
      if (c.used && c.racing && !c.ready) all_ready = false;
    // The clock starts once every racer is ready, or READY_WAIT after the lobby opened. Example:
    // lobby opens at t=40, one racer never ready → clock starts at t=50.
    if (all_ready || now - SV.clock_wait_from >= READY_WAIT) SV.view.clock_running = true;
  }
  if (SV.view.clock_running) {
    ++SV.view.tick;
    check_finish();
    if (!SV.pending.empty()) {
      std::string batch = encode_crossings(SV.view.race_id, SV.pending);
      for (Client& c : SV.clients)
        if (c.used && c.identified) queue_reliable(c, INNER_GATE_CROSSING, batch);
      SV.pending.clear();
    }
    // States go out on every fourth tick of the running clock.
    if (SV.view.tick % 4 == 0) send_states();
  }
  if (SV.results_at >= 0) {
    // With races 0 there is never a last race.
    bool last = SV.options.races > 0 && SV.view.races_finished >= SV.options.races;
    if (last) {
      bool drained = true;
      for (const Client& c : SV.clients) drained = drained && c.out.empty();
      // Waits until every queue is empty, so the results get acknowledged, or until 10 s pass.
      if (drained || now - SV.results_at > 10) {
        for (Client& c : SV.clients)
          if (c.used) drop(c, nullptr);
        SV.view.done = true;
      }
    } else if (now - SV.results_at >= NEXT_RACE_DELAY) {
      restart_race();
    }
  }
  // Resends run after this step's queueing, so newly queued messages go out in the same step.
  send_reliables();
  check_silence();
  refresh_counts();
}

// Clients are dropped without an announcement before the socket closes.
void server_stop() {
  if (SV.sock < 0) return;
  for (Client& c : SV.clients)
    if (c.used) drop(c, nullptr);
  net_close(SV.sock);
  SV.sock = -1;
}

const ServerView& server_view() { return SV.view; }

ServerRaceHooks& server_race_hooks() { return HOOKS; }

const ServerStream& server_stream(int slot) {
  static const ServerStream none;
  // An out-of-range slot gets a static default stream.
  return slot >= 0 && slot < NET_SLOTS ? SV.streams[slot] : none;
}

const std::vector<int>& server_gate_times(int slot) {
  if (slot < 0 || slot >= NET_SLOTS) return NO_TIMES;
  return SV.clients[slot].gate_times;
}

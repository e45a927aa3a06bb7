// net_bench.cpp -- the protocol's traffic and the server's cost, on
// loopback with the server in-process: what a racing client sends and
// receives a second (payload, and with 28 bytes of UDP and IPv4 header a
// datagram), and the server's CPU time per client-second with 8, 16 and 40
// synthetic racing clients, with how many clients one core serves at 128 Hz.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/common.h"
#include "net/client.h"
#include "net/net.h"
#include "net/protocol.h"
#include "race/race.h"
#include "server.h"

namespace {

constexpr uint32_t LOOPBACK = 0x7f000001;
constexpr int HEADER_BYTES = 28;  // IPv4 20 + UDP 8

double thread_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// A racing client made of raw datagrams: the handshake, a state every
// fourth tick, and acknowledgments of everything reliable.
struct Synthetic {
  int sock = -1;
  NetAddress server;
  uint32_t slot = 40, connection = 0, race = 0;
  int state = 0;  // 0 hello, 3 info sent, 9 ready, 11 racing
  uint32_t server_tick = 0;
  int tick = 0;
  ClientPacket last;  // the handshake step, repeated once a second as the game's client does
  bool has_last = false;

  void send(ClientPacket p) {
    if (p.type != PACKET_ACK && p.type != PACKET_STATE) {
      last = p;
      has_last = true;
    }
    p.slot = slot;
    p.connection_id = connection;
    p.race_id = race;
    uint8_t out[NET_MAX_DATAGRAM];
    int n = encode_client_packet(p, out, sizeof out);
    net_send(sock, out, n, server);
  }
  void pump(int step) {
    uint8_t b[NET_MAX_DATAGRAM];
    NetAddress from;
    int n;
    while ((n = net_receive(sock, b, sizeof b, &from)) >= 0) {
      ServerPacket p;
      if (!decode_server_packet(b, n, &p)) continue;
      ClientPacket reply;
      switch (p.type) {
        case PACKET_HELLO_REPLY:
          slot = p.slot;
          connection = p.connection_id;
          reply.type = PACKET_CLIENT_INFO;
          reply.text = "cr125\n" + std::to_string(slot) + "\nSynthetic";
          send(reply);
          state = 3;
          break;
        case PACKET_RACE_INFO:
        case PACKET_RESTART:
          race = p.race_id;
          reply.type = p.type == PACKET_RESTART ? PACKET_RESTART : PACKET_TRACK_ACK;
          send(reply);
          break;
        case PACKET_RIDER_DESCRIPTION:
          reply.type = PACKET_RIDER_ACK;
          reply.rider_ack = p.slot;
          send(reply);
          break;
        case PACKET_ENTRY:
          reply.type = PACKET_READY;
          send(reply);
          state = 9;
          break;
        case PACKET_CLOCK:
        case PACKET_STATE:
          if (state != 11) tick = (int)p.server_tick;
          state = 11;
          server_tick = std::max(server_tick, p.server_tick);
          break;
        case PACKET_RELIABLE:
          reply.type = PACKET_ACK;
          reply.sequence = p.sequence;
          send(reply);
          break;
        default:
          break;
      }
    }
    if (state == 0 && step % 128 == 0) {
      ClientPacket hello;
      hello.type = PACKET_HELLO;
      hello.version = CLIENT_PROTOCOL_VERSION;
      send(hello);
    }
    if (state != 0 && state != 11 && has_last && step % 128 == 0) send(last);
    if (state == 11) {
      ++tick;
      if (tick % 4 == 0) {
        ClientPacket s;
        s.type = PACKET_STATE;
        s.server_tick = server_tick;
        s.tick = (uint32_t)tick;
        for (int i = 0; i < NET_RECORD_BYTES; ++i) s.record[i] = (uint8_t)(tick + i);
        send(s);
      }
    }
  }
};

struct Rig {
  std::vector<Synthetic> clients;
  double now = 0;
  int step = 0;
  double server_cpu = 0;  // s

  explicit Rig(int n) {
    ServerOptions o;
    o.port = 0;
    o.bind = "127.0.0.1";
    o.wait_riders = n;
    o.laps = 1000;
    o.start_seconds = 1;
    ServerTrack track;
    track.name = "arena";
    std::string error;
    if (!server_start(o, track, &error)) abort();
    NetAddress at = server_address();
    clients.resize((size_t)n);
    for (Synthetic& c : clients) {
      c.sock = net_open();
      net_bind(c.sock, {LOOPBACK, 0});
      c.server = at;
    }
  }
  ~Rig() {
    server_stop();
    for (Synthetic& c : clients) net_close(c.sock);
  }
  void tick(bool synthetic = true) {
    if (synthetic)
      for (Synthetic& c : clients) c.pump(step);
    double t0 = thread_cpu_seconds();
    server_step(now);
    server_cpu += thread_cpu_seconds() - t0;
    now += SIM_STEP;
    ++step;
  }
  bool all_racing() const {
    for (const Synthetic& c : clients)
      if (c.state != 11) return false;
    return true;
  }
};

// The server's CPU time with n racing clients.
void BM_ServerLoop(benchmark::State& state) {
  int n = (int)state.range(0);
  Rig rig(n);
  for (int i = 0; i < 128 * 20 && !rig.all_racing(); ++i) rig.tick();
  if (!rig.all_racing()) {
    state.SkipWithError("the synthetic clients never raced");
    return;
  }
  rig.server_cpu = 0;
  long ticks = 0;
  for (auto _ : state) {
    rig.tick();
    ++ticks;
  }
  double client_seconds = n * ticks * SIM_STEP;
  double us_per_client_second = rig.server_cpu * 1e6 / client_seconds;
  state.counters["cpu_us_per_client_s"] = us_per_client_second;
  state.counters["clients_per_core"] = 1e6 / us_per_client_second;
  state.counters["core_share_at_n"] = n * us_per_client_second / 1e6;
}
BENCHMARK(BM_ServerLoop)->Arg(8)->Arg(16)->Arg(40)->Iterations(128 * 30)->Unit(benchmark::kMicrosecond);

// The game's client racing against the server and seven synthetic riders:
// its bytes a second up and down.
void BM_ClientTraffic(benchmark::State& state) {
  Rig rig(8);
  client_reset();
  ClientHooks& h = client_hooks();
  h = ClientHooks{};
  h.track_installed = [](const std::string&) { return true; };
  h.load_race = [](const std::string&, const int*, const ClientSlot*, int, int, int, int, uint8_t digest[20]) {
    memset(digest, 0, 20);
    return true;
  };
  h.has_rider = [](int) { return true; };
  h.is_remote_rider = [](int slot) { return slot != client_view().my_slot; };
  h.encode_state = [](int slot, uint8_t out[NET_RECORD_BYTES]) { memset(out, slot, NET_RECORD_BYTES); };
  static int gates = 0;
  h.own_gate_count = [] { return gates; };
  h.own_gate_time = [](int g) { return g * 300; };
  client_set_description({"cr125", "", "", "", "", "1", "Bench"});
  // The game's client takes the eighth place: seven synthetic clients ride.
  rig.clients.pop_back();
  char text[32];
  snprintf(text, sizeof text, "127.0.0.1:%u", (unsigned)server_address().port);
  connect_to(text);
  race_state().race_tick = 0;
  for (int i = 0; i < 128 * 20 && (client_view().conn_state != CONN_RACING || !rig.all_racing()); ++i) {
    client_pump();
    if (client_view().clock_seen) race_advance_tick();
    rig.tick();
  }
  if (client_view().conn_state != CONN_RACING) {
    state.SkipWithError("the client never raced");
    return;
  }
  ClientView start = client_view();
  long ticks = 0;
  for (auto _ : state) {
    // A gate every three seconds, as a quick lap of the generated tracks has.
    if (ticks % 384 == 0) ++gates;
    client_pump();
    race_advance_tick();
    rig.tick();
    ++ticks;
  }
  const ClientView& v = client_view();
  double seconds = ticks * SIM_STEP;
  double up = (double)(v.bytes_up - start.bytes_up), down = (double)(v.bytes_down - start.bytes_down);
  double up_n = (double)(v.datagrams_up - start.datagrams_up), down_n = (double)(v.datagrams_down - start.datagrams_down);
  state.counters["up_payload_B_per_s"] = up / seconds;
  state.counters["up_with_headers_B_per_s"] = (up + HEADER_BYTES * up_n) / seconds;
  state.counters["down_payload_B_per_s"] = down / seconds;
  state.counters["down_with_headers_B_per_s"] = (down + HEADER_BYTES * down_n) / seconds;
  client_reset();
  client_hooks() = ClientHooks{};
}
BENCHMARK(BM_ClientTraffic)->Iterations(128 * 30)->Unit(benchmark::kMicrosecond);

}  // namespace

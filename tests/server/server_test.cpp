// server_test.cpp -- the race server in-process on 127.0.0.1 with the
// headless clock: options, slots by address, the full server, the
// password, and the game's own client riding against it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/common.h"
#include "game_data_home.h"
#include "net/client.h"
#include "platform/platform.h"
#include "race/race.h"
#include "race_control.h"
#include "server.h"

namespace {

constexpr uint32_t LOOPBACK = 0x7f000001;

TEST(ServerOptions, Table) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    const char* error;
  };
  const Case cases[] = {
      {{}, true, ""},
      {{"--port", "0", "--laps", "1", "--start-seconds", "5", "--wait-riders", "8", "--races", "2"}, true, ""},
      {{"--port", "70000"}, false, "Bad arg for --port"},
      {{"--port"}, false, "Bad arg for --port"},
      {{"--laps", "x"}, false, "Bad arg for --laps"},
      {{"--wait-riders", "41"}, false, "Bad arg for --wait-riders"},
      {{"--fake-loss", "101"}, false, "Bad arg for --fake-loss"},
      {{"--track", ""}, false, "Bad arg for --track"},
      {{"--frobnicate"}, false, "Unknown option --frobnicate"},
      {{"--laps", "0"}, false, "Bad arg for --laps"},
      {{"--laps", "0", "--minutes", "5", "--no-arcade", "--password", "secret"}, true, ""},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv{(char*)"kestrail-server"};
    for (const char* a : c.args) argv.push_back((char*)a);
    ServerOptions o;
    std::string error;
    EXPECT_EQ(parse_server_options((int)argv.size(), argv.data(), &o, &error), c.ok) << error;
    EXPECT_EQ(error, c.error);
  }
  ServerOptions o;
  std::string error;
  EXPECT_EQ(o.port, 19800);
  EXPECT_EQ(o.track, "rabbithill");
  EXPECT_EQ(o.laps, 3);
  EXPECT_EQ(o.start_seconds, 20);
  EXPECT_EQ(o.wait_riders, 2);
}

// A client made by hand: one socket speaking raw datagrams.
struct Scripted {
  int sock = -1;
  Scripted() {
    sock = net_open();
    EXPECT_TRUE(net_bind(sock, {LOOPBACK, 0}));
  }
  ~Scripted() { net_close(sock); }
  void send(const ClientPacket& p) {
    uint8_t out[NET_MAX_DATAGRAM];
    int n = encode_client_packet(p, out, sizeof out);
    ASSERT_GT(n, 0);
    NetAddress to = server_address();
    to.host = LOOPBACK;
    ASSERT_EQ(net_send(sock, out, n, to), n);
  }
  std::vector<ServerPacket> read() {
    std::vector<ServerPacket> got;
    uint8_t b[NET_MAX_DATAGRAM];
    NetAddress from;
    int n;
    while ((n = net_receive(sock, b, sizeof b, &from)) >= 0) {
      ServerPacket p;
      EXPECT_TRUE(decode_server_packet(b, n, &p));
      got.push_back(p);
    }
    return got;
  }
  void hello() {
    ClientPacket p;
    p.type = PACKET_HELLO;
    p.version = CLIENT_PROTOCOL_VERSION;
    send(p);
  }
};

class ServerTest : public ::testing::Test {
 protected:
  void start(ServerOptions o) {
    headless_start(1000);
    o.port = 0;
    o.bind = "127.0.0.1";
    ServerTrack track;
    track.name = "arena";
    for (int i = 0; i < 20; ++i) track.digest[i] = (uint8_t)(i * 3);
    track.finish_gate_count = 3;
    std::string error;
    ASSERT_TRUE(server_start(o, track, &error)) << error;
  }
  void TearDown() override {
    server_stop();
    server_race_hooks() = ServerRaceHooks{};
    client_reset();
    client_hooks() = ClientHooks{};
    headless_stop();
  }
  // One tick of the server, then everything the scripted clients see.
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      server_step(clock_seconds());
      headless_advance_ms(8);
    }
  }
  // A scripted client that said hello and described its rider, with the
  // slot and connection the server gave it.
  struct Who {
    Scripted* s;
    uint32_t slot = 0, id = 0;
  };
  void join(Who& w) {
    w.s->hello();
    tick();
    std::vector<ServerPacket> got = w.s->read();
    ASSERT_EQ(got.size(), 1u);
    w.slot = got[0].slot;
    w.id = got[0].connection_id;
    ClientPacket info;
    info.type = PACKET_CLIENT_INFO;
    info.slot = w.slot;
    info.connection_id = w.id;
    info.text = "cr125\n1\nRider";
    w.s->send(info);
    tick();
  }
};

TEST_F(ServerTest, SlotsByAddressFullServerAndPassword) {
  ServerOptions o;
  o.password = "secret";
  start(o);
  std::vector<Scripted> clients(41);
  Scripted& first = clients[0];
  first.hello();
  tick();
  std::vector<ServerPacket> got = first.read();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].type, PACKET_HELLO_REPLY);
  EXPECT_EQ(got[0].version, SERVER_PROTOCOL_VERSION);
  uint32_t slot = got[0].slot, id = got[0].connection_id;
  first.hello();  // a repeated hello: the same slot and id
  tick();
  got = first.read();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].slot, slot);
  EXPECT_EQ(got[0].connection_id, id);
  for (int i = 1; i < 41; ++i) clients[i].hello();
  tick();
  got = clients[40].read();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, PACKET_SERVER_FULL);
  EXPECT_EQ(server_view().clients, 40);
  // A wrong proof: the notice, then type 15.
  ClientPacket info;
  info.type = PACKET_CLIENT_INFO;
  info.slot = slot;
  info.connection_id = id;
  info.proof = password_proof("Secret", id);
  info.text = "cr125\n1\nEve";
  first.send(info);
  tick();
  got = first.read();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0].type, PACKET_NOTICE);
  EXPECT_EQ(got[0].text, "Wrong password");
  EXPECT_EQ(got[1].type, PACKET_LEAVE);
  EXPECT_EQ(server_view().clients, 39);
  // Datagrams with the wrong connection id are ignored.
  Scripted& second = clients[1];
  info.slot = 1;
  info.connection_id = 0;
  second.send(info);
  tick();
  for (const ServerPacket& p : second.read()) EXPECT_NE(p.type, PACKET_RACE_INFO);
}

// The game's client, with a race of hooks, rides against the server.
struct Ride {
  int gate_count = 0;
  std::vector<int> gate_times;
  int loads = 0;
};
Ride RIDE;

void install_client_hooks() {
  ClientHooks& h = client_hooks();
  h = ClientHooks{};
  h.track_installed = [](const std::string& name) { return name == "arena"; };
  h.load_race = [](const std::string&, const int*, const ClientSlot*, int, int, int, int, uint8_t digest[20]) {
    ++RIDE.loads;
    for (int i = 0; i < 20; ++i) digest[i] = (uint8_t)(i * 3);
    return true;
  };
  h.has_rider = [](int) { return true; };
  h.is_remote_rider = [](int slot) { return slot != client_view().my_slot; };
  h.encode_state = [](int slot, uint8_t out[NET_RECORD_BYTES]) { memset(out, slot, NET_RECORD_BYTES); };
  h.own_gate_count = [] { return RIDE.gate_count; };
  h.own_gate_time = [](int g) { return RIDE.gate_times[(size_t)g]; };
}

TEST_F(ServerTest, TheGamesClientJoinsRacesAndReportsCrossings) {
  ServerOptions o;
  o.wait_riders = 1;
  o.laps = 1;
  o.start_seconds = 5;
  start(o);
  RIDE = Ride{};
  install_client_hooks();
  client_reset();
  client_set_description({"cr125", "", "", "", "", "7", "Ann"});
  race_state().race_tick = 0;
  char text[32];
  NetAddress at = server_address();
  snprintf(text, sizeof text, "127.0.0.1:%u", (unsigned)at.port);
  connect_to(text);
  // The main loop's order: the pump, then the race step once the clock came.
  auto run = [&](int ticks) {
    for (int i = 0; i < ticks; ++i) {
      client_pump();
      if (client_view().clock_seen) race_advance_tick();
      tick();
    }
  };
  run(200);
  ASSERT_EQ(client_view().conn_state, CONN_RACING);
  EXPECT_EQ(client_view().race_slot, client_view().my_slot);
  EXPECT_EQ(RIDE.loads, 1);
  EXPECT_TRUE(server_view().clock_running);
  // Behind by no more than the loopback's round trip.
  EXPECT_LE(std::abs(server_view().tick - race_state().race_tick), 4);
  int slot = client_view().my_slot;
  RIDE.gate_times = {700, 800, 900};
  RIDE.gate_count = 1;
  run(20);
  RIDE.gate_count = 3;
  run(20);
  EXPECT_EQ(server_gate_times(slot), (std::vector<int>{700, -1, 900}));
  run(2);
  EXPECT_EQ(server_view().races_finished, 1);  // the only rider finished
  // A restart request restarts at once, and the client goes round again.
  RIDE.gate_count = 0;
  request_restart();
  run(200);
  EXPECT_EQ(server_view().race_id, 2u);
  EXPECT_EQ(client_view().race_id, server_view().race_id);
  EXPECT_EQ(client_view().conn_state, CONN_RACING);
  EXPECT_EQ(RIDE.loads, 2);
  leave_server();
  run(5);
  EXPECT_FALSE(client_online());
  EXPECT_EQ(server_view().clients, 0);
}

// Two scripted clients in an open race, then hostile datagrams from them
// and from a stranger: cut at every length, wrong connection and race ids,
// seeded random bytes. The server keeps both clients, their slots, the race
// and their gate times.
TEST_F(ServerTest, HostileDatagramsChangeNothing) {
  ServerOptions o;
  o.wait_riders = 2;
  start(o);
  Scripted a, b, stranger;
  Who who[2] = {{&a}, {&b}};
  for (Who& w : who) {
    join(w);
    ASSERT_FALSE(HasFatalFailure());
  }
  uint32_t race = server_view().race_id;
  for (Who& w : who) {
    ClientPacket p;
    p.slot = w.slot;
    p.connection_id = w.id;
    p.race_id = race;
    p.type = PACKET_READY;
    w.s->send(p);
    tick();
    p.type = PACKET_RELIABLE;
    p.inner = INNER_GATE_CROSSING;
    p.sequence = 0;
    p.text = encode_own_crossing(race, 0, 700);
    w.s->send(p);
    tick(3);
  }
  ASSERT_EQ(server_view().clients, 2);
  ASSERT_EQ(server_view().riding, 2);
  const std::vector<int> times = {700};
  ASSERT_EQ(server_gate_times((int)who[0].slot), times);
  // Every client datagram cut at every length, from both clients and the stranger.
  std::vector<ClientPacket> kinds;
  for (uint8_t type : {PACKET_CLIENT_INFO, PACKET_TRACK_ACK, PACKET_RIDER_ACK, PACKET_READY, PACKET_STATE,
                       PACKET_RESTART_REQUEST, PACKET_RESTART, PACKET_LEAVE, PACKET_RELIABLE, PACKET_ACK}) {
    ClientPacket p;
    p.type = type;
    p.slot = who[0].slot;
    p.connection_id = who[0].id;
    p.race_id = race;
    p.inner = INNER_GATE_CROSSING;
    p.sequence = 1;
    p.text = encode_own_crossing(race, 1, 800);
    kinds.push_back(p);
  }
  NetAddress to = server_address();
  to.host = LOOPBACK;
  for (const ClientPacket& p : kinds) {
    uint8_t bytes[NET_MAX_DATAGRAM];
    int n = encode_client_packet(p, bytes, sizeof bytes);
    for (int cut = 1; cut < client_packet_min_length(p.type); ++cut) {
      net_send(a.sock, bytes, cut, to);
      net_send(stranger.sock, bytes, n, to);  // whole, but from an unknown address
    }
    tick();
    // Wrong connection id, wrong slot, wrong race id: whole datagrams ignored.
    ClientPacket wrong = p;
    wrong.connection_id ^= 1;
    a.send(wrong);
    wrong = p;
    wrong.slot = who[1].slot;
    a.send(wrong);
    if (p.type != PACKET_LEAVE && p.type != PACKET_RESTART_REQUEST && p.type != PACKET_RELIABLE &&
        p.type != PACKET_CLIENT_INFO && p.type != PACKET_ACK) {
      wrong = p;
      wrong.race_id = race + 5;
      a.send(wrong);
    }
    tick();
  }
  // Seeded random datagrams, type bytes of every kind except leave and
  // restart; from the two clients every other one carries their slot and
  // connection id, so that it reaches the handling of its type.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int i = 0; i < 100000; ++i) {
    uint8_t d[200];
    int n = 1 + (int)(next() % sizeof d);
    for (int k = 0; k < n; ++k) d[k] = (uint8_t)next();
    do d[0] = (uint8_t)(next() % 20);
    while (d[0] == PACKET_LEAVE || d[0] == PACKET_RESTART_REQUEST || d[0] == PACKET_HELLO);
    Scripted& from = (i % 3 == 0) ? stranger : (i % 3 == 1 ? a : b);
    const Who& w = who[i % 3 == 2 ? 1 : 0];
    if (i % 3 != 0 && i % 2 == 0 && n >= 9) {
      for (int k = 0; k < 4; ++k) {
        d[1 + k] = (uint8_t)(w.slot >> (8 * k));
        d[5 + k] = (uint8_t)(w.id >> (8 * k));
      }
    }
    net_send(from.sock, d, n, to);
    if (i % 50 == 0) tick();
  }
  tick(4);
  EXPECT_EQ(server_view().clients, 2);
  EXPECT_EQ(server_view().riding, 2);
  EXPECT_EQ(server_view().race_id, race);
  EXPECT_EQ(server_gate_times((int)who[0].slot), times);
  EXPECT_EQ(server_gate_times((int)who[1].slot), times);
}

// A client left in an earlier race (its restart lost, or the race changed
// while it was in the handshake) is led into the new one: its state or
// ready gets the restart (at most once each half second), its track or
// rider acknowledgment an entry as a watcher of its race, its restart
// acknowledgment its race's info.
TEST_F(ServerTest, AClientLeftInAnEarlierRaceIsLedIntoTheNewOne) {
  ServerOptions o;
  o.wait_riders = 2;
  start(o);
  Scripted a, b;
  Who who[2] = {{&a}, {&b}};
  for (Who& w : who) {
    join(w);
    ASSERT_FALSE(HasFatalFailure());
  }
  auto packet = [&](const Who& w, uint8_t type, uint32_t race) {
    ClientPacket p;
    p.type = type;
    p.slot = w.slot;
    p.connection_id = w.id;
    p.race_id = race;
    return p;
  };
  for (Who& w : who) w.s->send(packet(w, PACKET_READY, 1));
  tick(10);
  a.send(packet(who[0], PACKET_RESTART_REQUEST, 0));
  tick();
  ASSERT_EQ(server_view().race_id, 2u);
  a.read();
  b.read();  // b's restart is lost
  auto only = [&](uint8_t type) {
    std::vector<ServerPacket> got;
    for (const ServerPacket& p : b.read())
      if (p.type == type) got.push_back(p);
    return got;
  };
  b.send(packet(who[1], PACKET_STATE, 1));
  tick();
  std::vector<ServerPacket> got = only(PACKET_RESTART);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].race_id, 2u);
  b.send(packet(who[1], PACKET_READY, 1));
  tick();
  EXPECT_TRUE(only(PACKET_RESTART).empty());  // not again within half a second
  tick(70);
  b.read();
  b.send(packet(who[1], PACKET_READY, 1));
  tick();
  EXPECT_EQ(only(PACKET_RESTART).size(), 1u);
  for (uint8_t type : {PACKET_TRACK_ACK, PACKET_RIDER_ACK}) {
    b.send(packet(who[1], type, 1));
    tick();
    got = only(PACKET_ENTRY);
    ASSERT_EQ(got.size(), 1u) << (int)type;
    EXPECT_EQ(got[0].race_id, 1u);
    EXPECT_EQ(got[0].slot, (uint32_t)NET_SLOTS);
  }
  b.send(packet(who[1], PACKET_RESTART, 1));
  tick();
  got = only(PACKET_RACE_INFO);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].race_id, 1u);
  EXPECT_EQ(server_view().clients, 2);
}

// A timed race ("--minutes 1") kept by the game's race control on the
// arena's gates: the race info carries the length and no laps; when time
// runs out the leader's lap under way is the last, so the race is not over
// at the minute but once that lap is done, and the results follow.
TEST_F(ServerTest, ATimedRaceEndsWithTheLapUnderWayWhenTimeRunsOut) {
  GameDataHome data;
  data.open("server_timed_race");
  install_track_list();
  track_current().track_name = "arena";
  ASSERT_TRUE(track_load());
  int lap1_end = lap_end_gate(1), lap2_end = lap_end_gate(2);
  ServerOptions o;
  o.minutes = 1;
  o.laps = 0;
  o.wait_riders = 1;
  o.start_seconds = 5;
  server_install_race_control();
  start(o);
  Scripted a;
  Who w{&a};
  join(w);
  ASSERT_FALSE(HasFatalFailure());
  bool announced = false;
  for (const ServerPacket& p : a.read()) {
    if (p.type != PACKET_RACE_INFO) continue;
    announced = true;
    EXPECT_EQ(p.race_length, 7680u);  // 60 s of ticks
    EXPECT_EQ(p.laps, 0u);
    EXPECT_EQ(p.start_tick, 640u);
  }
  ASSERT_TRUE(announced);
  uint32_t race = server_view().race_id;
  auto packet = [&](uint8_t type) {
    ClientPacket p;
    p.type = type;
    p.slot = w.slot;
    p.connection_id = w.id;
    p.race_id = race;
    return p;
  };
  a.send(packet(PACKET_TRACK_ACK));
  tick();
  a.send(packet(PACKET_READY));
  tick();
  ASSERT_TRUE(server_view().clock_running);
  // The rider's crossings, gate i of the race at tick[i]; its state every
  // fourth tick, so that it never counts as silent.
  std::vector<int> ticks;
  for (int g = 0; g <= lap1_end; ++g) ticks.push_back(700 + 150 * g);   // lap 1 well inside the minute
  for (int g = lap1_end + 1; g <= lap2_end; ++g) ticks.push_back(7800 + 20 * g);  // lap 2 after it
  uint32_t sequence = 0;
  size_t sent = 0;
  bool over_at_time = true;
  std::string results;
  // The server's messages, each acknowledged (16 at most are in flight).
  uint32_t next_down = 0;
  auto take_texts = [&] {
    for (const ServerPacket& p : a.read()) {
      if (p.type != PACKET_RELIABLE) continue;
      ClientPacket ack = packet(PACKET_ACK);
      ack.sequence = p.sequence;
      a.send(ack);
      if (p.sequence != next_down) continue;
      ++next_down;
      if (p.inner == INNER_TEXT) results += p.text + "\n";
    }
  };
  for (int i = 0; i < 12000 && server_view().races_finished == 0; ++i) {
    int now = server_view().tick;
    while (sent < ticks.size() && ticks[sent] <= now) {
      ClientPacket p = packet(PACKET_RELIABLE);
      p.sequence = sequence++;
      p.inner = INNER_GATE_CROSSING;
      p.text = encode_own_crossing(race, (uint32_t)sent, (uint32_t)ticks[sent]);
      a.send(p);
      ++sent;
    }
    if (now % 4 == 0) {
      ClientPacket p = packet(PACKET_STATE);
      p.tick = (uint32_t)now;
      p.server_tick = (uint32_t)now;
      a.send(p);
    }
    tick();
    if (now == 7700) over_at_time = server_view().races_finished != 0;
    take_texts();
  }
  EXPECT_FALSE(over_at_time) << "over when the minute ran out, before the lap under way was done";
  ASSERT_EQ(server_view().races_finished, 1);
  EXPECT_EQ(sent, ticks.size());
  EXPECT_GE(server_view().tick, ticks.back());
  EXPECT_LE(server_view().tick, ticks.back() + 8);
  for (int i = 0; i < 200; ++i) {  // the results' reliable messages
    tick();
    take_texts();
  }
  char winner[64];
  snprintf(winner, sizeof winner, "1. Rider %.2f", (ticks.back() - 640) * SIM_STEP);
  EXPECT_NE(results.find("Final results"), std::string::npos) << results;
  EXPECT_NE(results.find(winner), std::string::npos) << results;
  std::ifstream written(data.home / "Kestrail" / "results.txt");
  EXPECT_TRUE(written.good());
  server_stop();
  server_race_control_end();
  track_unload();
  data.close();
}

}  // namespace

// client_test.cpp -- the client against a scripted server on 127.0.0.1,
// on the headless clock, with a race made of hooks: the handshake, the
// clock, states both ways, reliable messages, leaving, the state buffer
// lookup and the catch-up speed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/common.h"
#include "demo/demo.h"
#include "net/client.h"
#include "platform/platform.h"
#include "race/race.h"

namespace {

constexpr uint32_t LOOPBACK = 0x7f000001;
// The id the server hands out in its hello reply; the client must repeat it in its client info and
// in its leave.
constexpr uint32_t CONNECTION = 0x12345678;

// The race the hooks show the client.
struct FakeRace {
  // Set from the lineup on each load: a nonzero entry is a rider, 5 marks a remote rider.
  bool riders[NET_SLOTS] = {};
  bool remote[NET_SLOTS] = {};
  int loads = 0;
  int lineup[NET_SLOTS] = {};
  std::string loaded_track;
  // What load_race reports as the loaded track's digest; SetUp fills it with 1 to 20 and the race
  // info sends the same bytes, so a changed byte makes the tracks differ.
  uint8_t digest[20] = {};
  int gate_count = 0;
  std::vector<int> gate_times;
  struct Applied {
    int slot, b;
    uint8_t first_byte;
  };
  // Each state the client applies: slot, the b argument, and the record's first byte, which
  // identifies what was sent.
  std::vector<Applied> applied;
  struct Crossing {
    int slot, gate, tick;
  };
  std::vector<Crossing> crossings;
  // Counts the crossings_done calls.
  int standings_updates = 0;
  bool arcade = true;
};
FakeRace RACE;

void install_hooks() {
  ClientHooks& h = client_hooks();
  h = ClientHooks{};
  // Only "arena" counts as installed; any other track name is refused.
  h.track_installed = [](const std::string& name) { return name == "arena"; };
  h.load_race = [](const std::string& track, const int lineup[NET_SLOTS], const ClientSlot*, int my_slot, int, int,
                   int, uint8_t digest_out[20]) {
    ++RACE.loads;
    RACE.loaded_track = track;
    memcpy(RACE.lineup, lineup, sizeof RACE.lineup);
    for (int i = 0; i < NET_SLOTS; ++i) {
      RACE.riders[i] = lineup[i] != 0;
      RACE.remote[i] = lineup[i] == 5;
    }
    (void)my_slot;
    memcpy(digest_out, RACE.digest, 20);
    return true;
  };
  h.has_rider = [](int slot) { return RACE.riders[slot]; };
  h.is_remote_rider = [](int slot) { return RACE.riders[slot] && RACE.remote[slot]; };
  // Fills the whole record with 100 + slot, so slot 3's own state starts with 103.
  h.encode_state = [](int slot, uint8_t out[NET_RECORD_BYTES]) { memset(out, 100 + slot, NET_RECORD_BYTES); };
  h.apply_state = [](int slot, const uint8_t record[NET_RECORD_BYTES], int b) {
    RACE.applied.push_back({slot, b, record[0]});
  };
  h.own_gate_count = [] { return RACE.gate_count; };
  // Gates beyond the list, and listed gates marked -1, have no time.
  h.own_gate_time = [](int gate) { return gate < (int)RACE.gate_times.size() ? RACE.gate_times[gate] : -1; };
  h.remote_crossing = [](int slot, int gate, int tick) { RACE.crossings.push_back({slot, gate, tick}); };
  h.crossings_done = [] { ++RACE.standings_updates; };
  // Returns whether arcade was on before turning it off.
  h.arcade_off = [] {
    bool was = RACE.arcade;
    RACE.arcade = false;
    return was;
  };
}

// True when one of the newest 40 message lines begins with text.
bool saw(const char* text) {
  // message_line(0) is the newest line; the match is a prefix match.
  for (int i = 0; i < 40; ++i)
    if (strncmp(message_line(i), text, strlen(text)) == 0) return true;
  return false;
}

// A scripted server: a socket on 127.0.0.1 that reads what the client sends
// and answers with datagrams built from records.
struct Peer {
  // Binds port 0 on loopback so the system picks a free port; at holds the address the client is
  // told to dial.
  int sock = -1;
  NetAddress at;
  NetAddress client_at;
  Peer() {
    sock = net_open();
    EXPECT_TRUE(net_bind(sock, {LOOPBACK, 0}));
    EXPECT_TRUE(net_local_address(sock, &at));
  }
  ~Peer() { net_close(sock); }
  std::vector<ClientPacket> read() {
    std::vector<ClientPacket> got;
    uint8_t buffer[NET_MAX_DATAGRAM];
    NetAddress from;
    int n;
    // Drains every waiting datagram until net_receive reports nothing; client_at is learnt from
    // the sender, so the peer can only send after reading at least one client packet.
    while ((n = net_receive(sock, buffer, sizeof buffer, &from)) >= 0) {
      client_at = from;
      ClientPacket p;
      EXPECT_TRUE(decode_client_packet(buffer, n, &p)) << "type " << (int)buffer[0] << " length " << n;
      got.push_back(p);
    }
    return got;
  }
  // Encodes the packet and sends it to the client's learnt address; the send must take the whole
  // datagram.
  void send(const ServerPacket& p) {
    uint8_t out[NET_MAX_DATAGRAM];
    int n = encode_server_packet(p, out, sizeof out);
    ASSERT_GT(n, 0);
    ASSERT_EQ(net_send(sock, out, n, client_at), n);
  }
  // Sends bytes as given, used for datagrams cut short on purpose.
  void send_raw(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(net_send(sock, bytes.data(), (int)bytes.size(), client_at), (int)bytes.size());
  }
};

std::vector<uint8_t> types_of(const std::vector<ClientPacket>& list) {
  std::vector<uint8_t> t;
  for (const ClientPacket& p : list) t.push_back(p.type);
  return t;
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client runs on the headless clock, which only moves when a test advances it, so every
    // resend timing below is exact.
    headless_start(5000);
    messages_clear();
    RACE = FakeRace{};
    for (int i = 0; i < 20; ++i) RACE.digest[i] = (uint8_t)(i + 1);
    install_hooks();
    client_reset();
    client_set_password(nullptr);
    client_set_fake_network(0, 0);
    // Bike, four empty fields, number and name; the client info carries them as
    // "cr125||||\n7\nAnn".
    client_set_description({"cr125", "", "", "", "", "7", "Ann"});
    race_state().race_tick = 0;
    // Matches the race info's start_tick of 2560.
    race_state().start_tick = 2560;
  }
  void TearDown() override {
    client_reset();
    client_hooks() = ClientHooks{};
    headless_stop();
  }

  // Pumps once and returns what the peer received.
  std::vector<ClientPacket> pump() {
    client_pump();
    return peer.read();
  }

  // Race id 7 is the race the handshake loads; packets with another id are checked against it.
  ServerPacket server(uint8_t type) {
    ServerPacket p;
    p.type = type;
    p.race_id = 7;
    return p;
  }

  // Dials the peer's own port; the first pump must send exactly one hello, which also teaches the
  // peer the client's address.
  void connect() {
    char text[40];
    snprintf(text, sizeof text, "127.0.0.1:%u", (unsigned)peer.at.port);
    connect_to(text);
    std::vector<ClientPacket> got = pump();
    ASSERT_EQ(types_of(got), std::vector<uint8_t>{PACKET_HELLO});
    EXPECT_EQ(got[0].version, CLIENT_PROTOCOL_VERSION);
  }

  // Through the handshake to the entry: slots 5 and 9 described, the
  // player in slot 3 riding race slot 3.
  void to_waiting(bool connected = false) {
    if (!connected) connect();
    ServerPacket reply = server(PACKET_HELLO_REPLY);
    reply.slot = 3;
    reply.connection_id = CONNECTION;
    reply.version = SERVER_PROTOCOL_VERSION;
    peer.send(reply);
    ASSERT_EQ(types_of(pump()), std::vector<uint8_t>{PACKET_CLIENT_INFO});
    ServerPacket info = server(PACKET_RACE_INFO);
    info.laps = 3;
    info.start_tick = 2560;
    memcpy(info.digest, RACE.digest, 20);
    info.text = "arena";
    peer.send(info);
    ASSERT_EQ(types_of(pump()), std::vector<uint8_t>{PACKET_TRACK_ACK});
    for (int slot : {5, 9}) {
      ServerPacket d = server(PACKET_RIDER_DESCRIPTION);
      d.slot = (uint32_t)slot;
      d.text = "cr250\n" + std::to_string(slot) + "\nRider";
      peer.send(d);
      std::vector<ClientPacket> got = pump();
      ASSERT_EQ(types_of(got), std::vector<uint8_t>{PACKET_RIDER_ACK});
      EXPECT_EQ(got[0].rider_ack, (uint32_t)slot);
    }
    ServerPacket entry = server(PACKET_ENTRY);
    entry.slot = 3;
    entry.text = "cr125\n7\nAnn";
    peer.send(entry);
    ASSERT_EQ(types_of(pump()), std::vector<uint8_t>{PACKET_READY});
    ASSERT_EQ(client_view().conn_state, CONN_WAITING);
  }

  // The first clock after the entry moves the client from waiting to racing.
  void to_racing(int server_tick = 1000) {
    to_waiting();
    ServerPacket clock = server(PACKET_CLOCK);
    clock.server_tick = (uint32_t)server_tick;
    peer.send(clock);
    pump();
    ASSERT_EQ(client_view().conn_state, CONN_RACING);
  }

  Peer peer;
};

TEST_F(ClientTest, HandshakeToRacing) {
  connect();
  EXPECT_EQ(client_view().conn_state, CONN_CONTACTING);
  EXPECT_TRUE(saw("Contacting server"));
  // The hello again once a second, never sooner.
  headless_advance_ms(999);
  EXPECT_TRUE(pump().empty());
  headless_advance_ms(1);
  EXPECT_EQ(types_of(pump()), std::vector<uint8_t>{PACKET_HELLO});
  messages_clear();
  to_waiting(true);
  EXPECT_EQ(client_view().my_slot, 3);
  EXPECT_EQ(client_view().connection_id, CONNECTION);
  EXPECT_EQ(client_view().race_slot, 3);
  EXPECT_EQ(RACE.loads, 1);
  EXPECT_EQ(RACE.loaded_track, "arena");
  // The lineup marks the player's own race slot with 1 and the described remote slots with 5.
  EXPECT_EQ(RACE.lineup[3], 1);
  EXPECT_EQ(RACE.lineup[5], 5);
  EXPECT_EQ(RACE.lineup[9], 5);
  EXPECT_EQ(RACE.lineup[0], 0);
  EXPECT_TRUE(saw("Sending client info"));
  EXPECT_TRUE(saw("Sending track acknowledgment"));
  EXPECT_TRUE(saw("Sending bike acknowledgment 9"));
  EXPECT_EQ(client_slot(9).description.name, "Rider");
  ServerPacket clock = server(PACKET_CLOCK);
  clock.server_tick = 1000;
  peer.send(clock);
  pump();
  EXPECT_EQ(client_view().conn_state, CONN_RACING);
  EXPECT_EQ(race_state().race_tick, 1000);
  EXPECT_TRUE(saw("3 laps"));
  // Only the first clock sets the race clock; later ones raise last_server_tick.
  race_state().race_tick = 1001;
  clock.server_tick = 1100;
  peer.send(clock);
  pump();
  EXPECT_EQ(race_state().race_tick, 1001);
  EXPECT_EQ(client_view().last_server_tick, 1100);
}

TEST_F(ClientTest, PasswordProofAndDescriptionInTheClientInfo) {
  client_set_password("secret");
  connect();
  ServerPacket reply = server(PACKET_HELLO_REPLY);
  reply.slot = 2;
  reply.connection_id = CONNECTION;
  reply.version = 4;
  peer.send(reply);
  std::vector<ClientPacket> got = pump();
  ASSERT_EQ(got.size(), 1u);
  // The proof is compared as a whole word; the slot and connection id echo the hello reply.
  EXPECT_EQ(got[0].proof, 0xdc6f875cu);  // bytes 5c 87 6f dc
  EXPECT_EQ(got[0].slot, 2u);
  EXPECT_EQ(got[0].connection_id, CONNECTION);
  EXPECT_EQ(got[0].text, "cr125||||\n7\nAnn");
}

TEST_F(ClientTest, HandshakeRefusals) {
  struct Case {
    const char* name;
    uint32_t version;
    const char* track;
    uint8_t digest_byte;
    const char* message;
  };
  const Case cases[] = {
      {"version 5", 5, "arena", 1, "Server version does not match client version"},
      {"version 9", 9, "arena", 1, "Server version does not match client version"},
      {"unknown track", 4, "nowhere", 1, "Can't find track 'nowhere'"},
      {"modified track", 4, "arena", 99, "Client track modified - does not match server's track (arena)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client_reset();
    messages_clear();
    connect();
    ServerPacket reply = server(PACKET_HELLO_REPLY);
    reply.slot = 1;
    reply.connection_id = CONNECTION;
    reply.version = c.version;
    peer.send(reply);
    pump();
    // Each later stage runs only if the client reached its state, so a case stops at whichever
    // packet it refuses; every refusal ends in the leaving state.
    if (client_view().conn_state == CONN_IDENTIFYING) {
      ServerPacket info = server(PACKET_RACE_INFO);
      memcpy(info.digest, RACE.digest, 20);
      info.digest[0] = c.digest_byte;
      info.text = c.track;
      peer.send(info);
      pump();
    }
    if (client_view().conn_state == CONN_TRACK_ACKED) {
      ServerPacket entry = server(PACKET_ENTRY);
      entry.slot = 1;
      entry.text = "cr125\n7\nAnn";
      peer.send(entry);
      pump();
    }
    EXPECT_TRUE(saw(c.message));
    EXPECT_EQ(client_view().conn_state, CONN_LEAVING);
    // Leaving repeats the leave once a second until the server answers.
    headless_advance_ms(1000);
    std::vector<ClientPacket> got = pump();
    ASSERT_EQ(types_of(got), std::vector<uint8_t>{PACKET_LEAVE});
    EXPECT_EQ(got[0].connection_id, CONNECTION);
    peer.send(server(PACKET_LEAVE));
    pump();
    EXPECT_FALSE(client_online());
    EXPECT_TRUE(saw("Disconnected"));
    // After the server answers the leave, the slot goes back to NET_SLOTS and the server text is
    // cleared.
    EXPECT_EQ(client_view().my_slot, NET_SLOTS);
    EXPECT_EQ(client_view().server_text, "");
  }
}

TEST_F(ClientTest, RiderDescriptionsOnlyInRisingSlotOrder) {
  connect();
  ServerPacket reply = server(PACKET_HELLO_REPLY);
  reply.slot = 0;
  reply.connection_id = CONNECTION;
  reply.version = 4;
  peer.send(reply);
  pump();
  ServerPacket info = server(PACKET_RACE_INFO);
  memcpy(info.digest, RACE.digest, 20);
  info.text = "arena";
  peer.send(info);
  pump();
  struct Step {
    uint32_t race_id, slot;
    int ack_after;
  };
  // Each step gives race id, slot and the last ack expected after it: a lower or repeated slot,
  // another race's id, slot 40 and 0xffffffff leave the ack at 6; slot 8 then 39 raise it.
  const Step steps[] = {{7, 6, 6}, {7, 4, 6}, {7, 6, 6}, {8, 8, 6}, {7, 40, 6}, {7, 0xffffffff, 6}, {7, 8, 8}, {7, 39, 39}};
  for (const Step& s : steps) {
    ServerPacket d = server(PACKET_RIDER_DESCRIPTION);
    d.race_id = s.race_id;
    d.slot = s.slot;
    d.text = "cr250\n1\nX";
    peer.send(d);
    pump();
    EXPECT_EQ(client_view().last_rider_ack, s.ack_after) << s.slot;
  }
  EXPECT_FALSE(client_slot(4).described);
  EXPECT_TRUE(client_slot(39).described);
}

TEST_F(ClientTest, OnlyTheServersAddressIsHeard) {
  connect();
  Peer stranger;
  // The stranger sends from its own port to the client; the client, bound to the server's address,
  // drops both packets, so even the leave leaves it contacting.
  stranger.client_at = peer.client_at;  // learnt from the hello
  ServerPacket reply = server(PACKET_HELLO_REPLY);
  reply.slot = 1;
  reply.version = 4;
  stranger.send(reply);
  stranger.send(server(PACKET_LEAVE));
  pump();
  EXPECT_EQ(client_view().conn_state, CONN_CONTACTING);
  EXPECT_TRUE(client_online());
}

TEST_F(ClientTest, StateUpEveryFourTicksWithTheServersTick) {
  to_racing(1000);
  std::vector<uint32_t> ticks;
  for (int i = 0; i < 16; ++i) {
    for (const ClientPacket& p : pump()) {
      if (p.type != PACKET_STATE) continue;
      ticks.push_back(p.tick);
      EXPECT_EQ(p.server_tick, 1000u);
      EXPECT_EQ(p.race_id, 7u);
      // Every upward state carries the last server tick heard and the own record from
      // encode_state.
      EXPECT_EQ(p.record[0], 103);  // slot 3's state
    }
    race_advance_tick();
  }
  // Tick 1000's went with the first clock; a second pump in a tick sends nothing more.
  EXPECT_EQ(ticks, (std::vector<uint32_t>{1004, 1008, 1012}));
  // The own slot's ring holds the last tick pumped, 1015, the sixteenth tick counted from 1000.
  EXPECT_EQ(client_slot(3).ring.tick[client_slot(3).ring.newest], 1015);
}

TEST_F(ClientTest, StatesDownAppliedPushedAndChecked) {
  to_racing(1000);
  ServerPacket s = server(PACKET_STATE);
  s.server_tick = 1010;
  s.echo = 996;
  auto entry = [](uint32_t slot, uint32_t tick, uint8_t fill) {
    StateEntry e;
    e.slot = slot;
    e.ping = 12;
    e.tick = tick;
    memset(e.record, fill, NET_RECORD_BYTES);
    return e;
  };
  // Slot 5 twice (the older second one is stale), slot 4 has no rider,
  // slot 3 is our own, 63 is out of range.
  s.states = {entry(5, 990, 1), entry(5, 980, 2), entry(4, 990, 3), entry(3, 990, 4), entry(63, 990, 5),
              entry(9, 1 << 31, 6)};
  peer.send(s);
  pump();
  ASSERT_EQ(RACE.applied.size(), 1u);
  EXPECT_EQ(RACE.applied[0].slot, 5);
  EXPECT_EQ(RACE.applied[0].b, 0);
  EXPECT_EQ(client_slot(5).last_tick, 990);
  EXPECT_EQ(client_slot(5).ping, 12);
  EXPECT_EQ(client_view().last_server_tick, 1010);
  // The own ping is the race tick, 1000, less the echoed 996.
  EXPECT_EQ(client_view().own_ping, 1000 - 996);
  s.states = {entry(5, 994, 7)};
  peer.send(s);
  pump();
  ASSERT_EQ(RACE.applied.size(), 2u);
  // b is 0 for the slot's first applied state and 4 for the state four ticks later.
  EXPECT_EQ(RACE.applied[1].b, 4);
  uint8_t out[NET_RECORD_BYTES];
  state_at(5, 994, out);
  EXPECT_EQ(out[0], 7);
  // Announcing more records than it holds: the complete ones, and the message.
  s.states = {entry(5, 998, 8), entry(9, 998, 9)};
  uint8_t bytes[NET_MAX_DATAGRAM];
  int n = encode_server_packet(s, bytes, sizeof bytes);
  // Dropping the last byte leaves slot 9's record incomplete; slot 5's complete record is still
  // applied.
  peer.send_raw(std::vector<uint8_t>(bytes, bytes + n - 1));
  pump();
  EXPECT_EQ(client_slot(5).last_tick, 998);
  EXPECT_EQ(client_slot(9).last_tick, -1);
  EXPECT_TRUE(saw("State packet too small"));
}

TEST_F(ClientTest, ReliableDownOnceAndInOrder) {
  to_racing();
  auto reliable = [&](uint32_t seq, const std::string& text) {
    ServerPacket p;
    p.type = PACKET_RELIABLE;
    p.sequence = seq;
    p.inner = INNER_TEXT;
    p.text = text;
    peer.send(p);
  };
  reliable(1, "second");
  reliable(0, "first");
  reliable(0, "first again");  // a duplicate
  reliable(5000, "far ahead");  // beyond the window: dropped
  reliable(2, "third\x07");
  std::vector<ClientPacket> got = pump();
  std::vector<uint32_t> acks;
  for (const ClientPacket& p : got)
    if (p.type == PACKET_ACK) acks.push_back(p.sequence);
  // Every reliable is acknowledged, even a duplicate or one beyond the window.
  EXPECT_EQ(acks, (std::vector<uint32_t>{1, 0, 0, 5000, 2}));
  // Messages are shown in sequence order whatever the arrival order, and the bell character is
  // stripped.
  EXPECT_STREQ(message_line(0), "third");
  EXPECT_STREQ(message_line(1), "second");
  EXPECT_STREQ(message_line(2), "first");
  EXPECT_EQ(client_view().recv_seq, 3u);
  EXPECT_EQ(client_view().reliable_handled, 3u);
  EXPECT_EQ(client_view().early, 0);
}

TEST_F(ClientTest, ReliableUpOneInFlightResentUntilAcknowledged) {
  to_racing();
  // Only one reliable is in flight at a time; the second waits until the first is acknowledged.
  send_chat("hello");
  send_chat(std::string(600, 'x').c_str());
  std::vector<ClientPacket> reliables;
  auto collect = [&] {
    for (const ClientPacket& p : pump())
      if (p.type == PACKET_RELIABLE) reliables.push_back(p);
  };
  collect();
  ASSERT_EQ(reliables.size(), 1u);
  EXPECT_EQ(reliables[0].sequence, 0u);
  EXPECT_EQ(reliables[0].text, "hello");
  // The resend comes at 500 ms exactly, not at 499.
  headless_advance_ms(499);
  collect();
  EXPECT_EQ(reliables.size(), 1u);
  headless_advance_ms(1);
  collect();
  ASSERT_EQ(reliables.size(), 2u);
  EXPECT_EQ(reliables[1].sequence, 0u);
  ServerPacket ack;
  ack.type = PACKET_ACK;
  ack.sequence = 1;  // not the head: nothing
  peer.send(ack);
  collect();
  // An ack for a sequence other than the head frees nothing, so both messages stay queued.
  EXPECT_EQ(client_view().outgoing, 2);
  ack.sequence = 0;
  peer.send(ack);
  // Two pumps: the first takes the acknowledged message off, the second sends the next; the
  // 600-character chat is cut to NET_CHAT_BYTES.
  collect();
  collect();
  ASSERT_EQ(reliables.size(), 3u);
  EXPECT_EQ(reliables[2].sequence, 1u);
  EXPECT_EQ(reliables[2].text.size(), (size_t)NET_CHAT_BYTES);
}

TEST_F(ClientTest, CrossingReportedAtEveryGateCountChange) {
  to_racing();
  RACE.gate_times = {2600, 2700, -1, 2900};
  std::vector<std::pair<int, int>> reported;  // gate, tick
  uint32_t next_seq = 0;
  // Only a change in the gate count reports anything, and only the newest gate: from 2 to 4 gate 3
  // is sent, and a count of 0 sends nothing.
  for (int count : {1, 1, 2, 4, 2, 0, 1}) {
    RACE.gate_count = count;
    // Queued in one pump, sent in the next, acknowledged, taken off.
    for (int round = 0; round < 3; ++round) {
      for (const ClientPacket& p : pump()) {
        if (p.type != PACKET_RELIABLE) continue;
        ServerPacket ack;
        ack.type = PACKET_ACK;
        ack.sequence = p.sequence;
        peer.send(ack);
        // Resends of sequences already seen are acknowledged again but not counted twice.
        if (p.sequence < next_seq) continue;
        next_seq = p.sequence + 1;
        uint32_t race = 0;
        GateCrossing c;
        ASSERT_TRUE(decode_own_crossing(p.text, &race, &c));
        EXPECT_EQ(race, 7u);
        reported.push_back({(int)c.gate, (int)c.tick});
      }
    }
  }
  EXPECT_EQ(reported, (std::vector<std::pair<int, int>>{{0, 2600}, {1, 2700}, {3, 2900}, {1, 2700}, {0, 2600}}));
}

TEST_F(ClientTest, CrossingsOptionsAndNoticesFromTheServer) {
  to_racing();
  ServerPacket p;
  p.type = PACKET_RELIABLE;
  p.sequence = 0;
  p.inner = INNER_GATE_CROSSING;
  // Only two of these reach the race: slot 5's, and slot 9's gate 65536; slot 3 is our own, slot 4
  // has no rider, 40 is out of range, and gate 65537 and tick 0x40000001 are refused.
  p.text = encode_crossings(7, {{5, 0, 2600}, {3, 0, 2601}, {4, 0, 2602}, {40, 0, 2603}, {9, 65537, 2604},
                                {9, 1, 0x40000001}, {9, 65536, 2605}});
  peer.send(p);
  p.sequence = 1;
  // A crossing for race 6 is ignored in race 7.
  p.text = encode_crossings(6, {{5, 1, 2700}});  // another race
  peer.send(p);
  p.sequence = 2;
  p.inner = INNER_OPTION;
  p.text = "no_arcade";
  peer.send(p);
  ServerPacket notice;
  notice.type = PACKET_NOTICE;
  notice.text = "Be\x1b nice";
  peer.send(notice);
  pump();
  ASSERT_EQ(RACE.crossings.size(), 2u);
  EXPECT_EQ(RACE.crossings[0].slot, 5);
  EXPECT_EQ(RACE.crossings[1].gate, 65536);
  // One standings update per batch, not per crossing.
  EXPECT_EQ(RACE.standings_updates, 1);
  EXPECT_TRUE(client_view().no_arcade);
  EXPECT_TRUE(saw("Arcade physics disabled"));
  EXPECT_TRUE(saw("Be nice"));
}

// The server relays crossings to every client it knows, one still in the
// handshake too (its race info perhaps lost): they wait for the race to be
// loaded, and only those of the race loaded count.
TEST_F(ClientTest, CrossingsBeforeTheRaceIsLoadedWaitForIt) {
  connect();
  ServerPacket p;
  p.type = PACKET_RELIABLE;
  p.inner = INNER_GATE_CROSSING;
  p.sequence = 0;
  p.text = encode_crossings(7, {{5, 0, 2600}});
  peer.send(p);
  p.sequence = 1;
  p.text = encode_crossings(6, {{9, 0, 2500}});  // an earlier race
  peer.send(p);
  // Both crossings are acknowledged straight away though no race is loaded; they are held, not
  // applied.
  EXPECT_EQ(types_of(pump()), (std::vector<uint8_t>{PACKET_ACK, PACKET_ACK}));
  EXPECT_TRUE(RACE.crossings.empty());
  to_waiting(true);
  // Once the race loads, race 7's held crossing is applied and race 6's is dropped.
  ASSERT_EQ(RACE.crossings.size(), 1u);
  EXPECT_EQ(RACE.crossings[0].slot, 5);
  EXPECT_EQ(RACE.crossings[0].tick, 2600);
  EXPECT_EQ(RACE.standings_updates, 1);
  // Restarting: the new race's crossings wait for its entry, the old race's are dropped.
  ServerPacket clock = server(PACKET_CLOCK);
  clock.server_tick = 1000;
  peer.send(clock);
  pump();
  ServerPacket restart;
  restart.type = PACKET_RESTART;
  restart.race_id = 8;
  peer.send(restart);
  pump();
  ASSERT_EQ(client_view().conn_state, CONN_RESTARTING);
  p.sequence = 2;
  p.text = encode_crossings(8, {{9, 0, 700}});
  peer.send(p);
  p.sequence = 3;
  p.text = encode_crossings(7, {{5, 1, 2700}});
  peer.send(p);
  pump();
  // Neither crossing is applied during the restart: race 8's waits for its entry, race 7's is
  // dropped.
  EXPECT_EQ(RACE.crossings.size(), 1u);
  ServerPacket info = server(PACKET_RACE_INFO);
  info.race_id = 8;
  memcpy(info.digest, RACE.digest, 20);
  info.text = "arena";
  peer.send(info);
  pump();
  ServerPacket d = server(PACKET_RIDER_DESCRIPTION);
  d.race_id = 8;
  d.slot = 9;
  d.text = "cr250\n9\nRider";
  peer.send(d);
  pump();
  ServerPacket entry = server(PACKET_ENTRY);
  entry.race_id = 8;
  entry.slot = 3;
  entry.text = "cr125\n7\nAnn";
  peer.send(entry);
  pump();
  ASSERT_EQ(client_view().conn_state, CONN_WAITING);
  ASSERT_EQ(RACE.crossings.size(), 2u);
  EXPECT_EQ(RACE.crossings[1].slot, 9);
  EXPECT_EQ(RACE.crossings[1].tick, 700);
}

TEST_F(ClientTest, RestartGoesBackThroughTheTrack) {
  to_racing();
  ServerPacket restart;
  restart.type = PACKET_RESTART;
  // A restart is accepted only for a race id above the current one.
  restart.race_id = 7;  // not above: ignored
  peer.send(restart);
  pump();
  EXPECT_EQ(client_view().conn_state, CONN_RACING);
  restart.race_id = 8;
  peer.send(restart);
  std::vector<ClientPacket> got = pump();
  EXPECT_EQ(client_view().conn_state, CONN_RESTARTING);
  ASSERT_FALSE(got.empty());
  // The client answers with a restart carrying the new race id.
  EXPECT_EQ(got.back().type, PACKET_RESTART);
  EXPECT_EQ(got.back().race_id, 8u);
  ServerPacket info = server(PACKET_RACE_INFO);
  info.race_id = 8;
  memcpy(info.digest, RACE.digest, 20);
  info.text = "arena";
  peer.send(info);
  got = pump();
  EXPECT_EQ(client_view().conn_state, CONN_TRACK_ACKED);
  // The new race info clears the race slot and the rider descriptions until the entry comes.
  EXPECT_EQ(client_view().race_slot, NET_SLOTS);
  EXPECT_FALSE(client_slot(5).described);
}

TEST_F(ClientTest, LeavingWhileContactingDropsAtOnce) {
  connect();
  // Still contacting, so there is nothing to leave: the client drops at once and sends no leave.
  leave_server();
  EXPECT_FALSE(client_online());
  EXPECT_TRUE(saw("Disconnected"));
  EXPECT_TRUE(pump().empty());
}

TEST_F(ClientTest, LeaveNowSendsOneLeave) {
  to_racing();
  // Sends the leave at once with the own slot and goes offline without waiting for an answer; the
  // peer reads directly, with no pump.
  client_leave_now();
  std::vector<ClientPacket> got = peer.read();
  ASSERT_EQ(types_of(got), std::vector<uint8_t>{PACKET_LEAVE});
  EXPECT_EQ(got[0].slot, 3u);
  EXPECT_FALSE(client_online());
}

TEST_F(ClientTest, UnresolvableAddress) {
  // Names under .invalid never resolve, so the client reports the failure and stays offline.
  connect_to("no-such-host.invalid:19800");
  client_pump();
  EXPECT_FALSE(client_online());
  EXPECT_TRUE(saw("Can't resolve address"));
  EXPECT_EQ(client_view().server_text, "");
}

TEST_F(ClientTest, StateAtTable) {
  to_racing();
  uint8_t out[NET_RECORD_BYTES];
  // Empty: the slot's current state (the hooks encode 100 + slot).
  state_at(5, 500, out);
  EXPECT_EQ(out[0], 105);
  state_at(4, 500, out);  // no rider: zeros
  EXPECT_EQ(out[0], 0);
  auto feed = [&](uint32_t tick, uint8_t fill) {
    ServerPacket s = server(PACKET_STATE);
    s.server_tick = 1000;
    StateEntry e;
    e.slot = 5;
    e.tick = tick;
    memset(e.record, fill, NET_RECORD_BYTES);
    s.states = {e};
    peer.send(s);
    pump();
  };
  feed(100, 10);
  feed(104, 20);
  struct Case {
    int tick;
    int expect;  // first byte
  };
  // A tick before the oldest of the two held states gives the oldest, one after the newest gives
  // the newest.
  const Case cases[] = {{90, 10}, {100, 10}, {104, 20}, {200, 20}};
  for (const Case& c : cases) {
    state_at(5, c.tick, out);
    EXPECT_EQ(out[0], c.expect) << c.tick;
  }
  // Between two: the interpolated record equals the demo's interpolation.
  uint8_t a[NET_RECORD_BYTES], b[NET_RECORD_BYTES], mid[NET_RECORD_BYTES];
  memset(a, 10, sizeof a);
  memset(b, 20, sizeof b);
  interpolate_rider_frame(mid, a, b, 0.5f);
  state_at(5, 102, out);
  EXPECT_EQ(memcmp(out, mid, NET_RECORD_BYTES), 0);
  // Ring wrap: 200 more states; the oldest kept is 128 back.
  for (int i = 0; i < 200; ++i) feed((uint32_t)(200 + i), (uint8_t)i);
  state_at(5, 399, out);
  EXPECT_EQ(out[0], 199);
  state_at(5, 273, out);  // the oldest but one held, found at the end of the walk
  EXPECT_EQ(out[0], 73);
  state_at(5, 272, out);  // nothing older than the target held: the current state
  EXPECT_EQ(out[0], 105);
  state_at(5, 150, out);
  EXPECT_EQ(out[0], 105);
}

TEST(CatchUp, SpeedTable) {
  struct Case {
    int64_t server;
    int race;
    int start;
    double factor;
  };
  // Behind the server the factor rises above 1, capped at 1.125 once racing and up to 4.0 before
  // the start; ahead of it the factor falls, down to 0.5.
  const Case cases[] = {
      {1065, 1000, 500, 1.125},  // 0.5 s behind, racing
      {1065, 1000, 2000, 2.5},   // 0.5 s behind, before the start
      {1001, 1000, 500, 1.0},    // just behind
      {937, 1000, 500, 0.75},    // 0.5 s ahead
      {800, 1000, 500, 0.5},     // far ahead
      {5000, 1000, 500, 1.125},  // far behind, racing
      {5000, 1000, 2000, 4.0},   // far behind, before the start
  };
  for (const Case& c : cases)
    EXPECT_NEAR(client_catch_up_factor(c.server, c.race, c.start), c.factor, 0.005) << c.server << " " << c.race;
}

}  // namespace

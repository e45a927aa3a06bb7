// hostile_test.cpp -- a racing client fed what a broken or hostile server
// might send: every datagram cut short, wrong race ids, slots and ticks out
// of range, floods of early reliable messages and seeded random datagrams.
// It must carry on in its state, slots and race unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "net/client.h"
#include "net/client_internal.h"
#include "race/race.h"

namespace {

struct Seen {
  std::vector<int> gates;  // every remote crossing's gate
  int applied = 0;
} SEEN;

void install() {
  ClientHooks& h = client_hooks();
  h = ClientHooks{};
  h.track_installed = [](const std::string& name) { return name == "arena"; };
  h.has_rider = [](int slot) { return slot != 4; };
  h.is_remote_rider = [](int slot) { return slot != 3 && slot != 4; };
  h.apply_state = [](int, const uint8_t*, int) { ++SEEN.applied; };
  h.remote_crossing = [](int, int gate, int tick) {
    SEEN.gates.push_back(gate);
    EXPECT_GE(tick, 0);
  };
}

std::vector<uint8_t> golden(const std::string& name) {
  std::ifstream in(std::string(KT_TEST_DIR) + "/fixtures/golden/" + name);
  std::vector<uint8_t> bytes;
  std::string line, word;
  while (std::getline(in, line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    while (words >> word) bytes.push_back((uint8_t)std::stoul(word, nullptr, 16));
  }
  return bytes;
}

std::vector<uint8_t> encode(const ServerPacket& p) {
  std::vector<uint8_t> out(NET_MAX_DATAGRAM);
  out.resize((size_t)encode_server_packet(p, out.data(), (int)out.size()));
  return out;
}

void take(const std::vector<uint8_t>& d) { client_take_datagram(d.data(), (int)d.size()); }

class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install();
    client_reset();
    SEEN = Seen{};
    race_state().race_tick = 1000;
    client_force_state(CONN_RACING, 3, 3, 7);
  }
  void TearDown() override {
    client_reset();
    client_hooks() = ClientHooks{};
  }
  void expect_unchanged() {
    const ClientView& v = client_view();
    EXPECT_EQ(v.conn_state, CONN_RACING);
    EXPECT_EQ(v.my_slot, 3);
    EXPECT_EQ(v.race_slot, 3);
    EXPECT_EQ(v.race_id, 7u);
    EXPECT_EQ(race_state().race_tick, 1000);
    for (int g : SEEN.gates) EXPECT_LE(g, 65536);
  }
};

TEST_F(HostileTest, EveryDatagramCutAtEveryLength) {
  const char* files[] = {"server_hello_reply.hex", "server_race_info.hex", "server_rider_description.hex",
                         "server_entry.hex",       "server_clock.hex",     "server_states.hex",
                         "server_value.hex",       "server_notice.hex",    "server_reliable_text.hex",
                         "server_reliable_crossings.hex", "server_reliable_option.hex", "server_ack.hex"};
  for (const char* f : files) {
    std::vector<uint8_t> d = golden(f);
    ASSERT_FALSE(d.empty()) << f;
    for (size_t n = 1; n < d.size(); ++n) {
      std::vector<uint8_t> cut(d.begin(), d.begin() + (long)n);
      take(cut);
    }
    expect_unchanged();
  }
}

TEST_F(HostileTest, WrongRaceIdsSlotsAndTicksAreIgnored) {
  ServerPacket clock;
  clock.type = PACKET_CLOCK;
  clock.race_id = 6;
  clock.server_tick = 5000;
  take(encode(clock));
  EXPECT_EQ(client_view().last_server_tick, 0);
  clock.race_id = 7;
  clock.server_tick = 0x40000001;  // beyond 2^30
  take(encode(clock));
  EXPECT_EQ(client_view().last_server_tick, 0);
  clock.server_tick = 0xffffffff;
  take(encode(clock));
  EXPECT_EQ(client_view().last_server_tick, 0);

  ServerPacket states;
  states.type = PACKET_STATE;
  states.race_id = 7;
  states.server_tick = 1000;
  StateEntry e;
  e.tick = 990;
  for (uint32_t slot : {40u, 63u, 4u, 3u}) {  // out of range, no rider, our own
    e.slot = slot;
    states.states.push_back(e);
  }
  e.slot = 5;
  e.tick = 0x80000000;  // tick out of range
  states.states.push_back(e);
  take(encode(states));
  EXPECT_EQ(SEEN.applied, 0);
  for (int s = 0; s < NET_SLOTS; ++s) EXPECT_EQ(client_slot(s).last_tick, -1) << s;

  ServerPacket reliable;
  reliable.type = PACKET_RELIABLE;
  reliable.inner = INNER_GATE_CROSSING;
  reliable.sequence = 0;
  reliable.text = encode_crossings(7, {{0xffffffff, 1, 10}, {40, 1, 10}, {5, 65537, 10}, {5, 0xffffffff, 10},
                                       {5, 2, 0x40000001}, {5, 2, 0xffffffff}, {3, 1, 10}, {4, 1, 10}});
  // A count far beyond the records held.
  reliable.text[4] = reliable.text[5] = reliable.text[6] = reliable.text[7] = (char)0x7f;
  take(encode(reliable));
  EXPECT_TRUE(SEEN.gates.empty());
  expect_unchanged();
}

TEST_F(HostileTest, EarlyMessagesAreBounded) {
  ServerPacket reliable;
  reliable.type = PACKET_RELIABLE;
  reliable.inner = INNER_TEXT;
  reliable.text = "x";
  for (uint32_t seq = 1; seq < 2000; ++seq) {
    reliable.sequence = seq;
    take(encode(reliable));
  }
  EXPECT_EQ(client_view().early, 256);
  reliable.sequence = 0xfffffff0;  // "behind" after wrapping: ignored
  take(encode(reliable));
  reliable.sequence = 5000;
  take(encode(reliable));
  EXPECT_EQ(client_view().early, 256);
  // The missing first one releases the 256 held in order.
  reliable.sequence = 0;
  take(encode(reliable));
  EXPECT_EQ(client_view().recv_seq, 257u);
  EXPECT_EQ(client_view().early, 0);
  expect_unchanged();
}

TEST_F(HostileTest, SeededRandomDatagrams) {
  std::mt19937 random(20261212);
  // Types that legitimately end or restart the race (15, 14) are left out:
  // the rest must never move the client out of its race.
  const uint8_t types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 200};
  std::vector<uint8_t> d;
  for (int i = 0; i < 100000; ++i) {
    int n = (int)(random() % 120);
    if (random() % 16 == 0) n = (int)(random() % NET_MAX_DATAGRAM) + 1;
    d.resize((size_t)n + 1);
    for (uint8_t& b : d) b = (uint8_t)random();
    d[0] = types[random() % sizeof types];
    // Often a plausible race id, so the handling past the checks runs.
    if (d.size() >= 5 && random() % 2) {
      d[1] = 7;
      d[2] = d[3] = d[4] = 0;
    }
    if (d[0] == PACKET_STATE && d.size() >= 17 && random() % 2) {
      d[13] = (uint8_t)(random() % 25);
      d[14] = d[15] = d[16] = 0;
    }
    take(d);
    race_state().race_tick = 1000;
  }
  expect_unchanged();
}

}  // namespace

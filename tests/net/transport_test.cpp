// transport_test.cpp -- resolving, sending and receiving on 127.0.0.1, the
// simulated network on the headless clock, and oversized datagrams.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/net.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t LOOPBACK = 0x7f000001;

// Two sockets on 127.0.0.1 with any free ports, closed at the end.
struct SocketPair {
  int a = -1, b = -1;
  NetAddress a_at, b_at;
  SocketPair() {
    a = net_open();
    b = net_open();
    EXPECT_GE(a, 0);
    EXPECT_GE(b, 0);
    // Port 0 lets the system choose a free port; net_local_address then reads back the chosen one
    // so each socket knows where to send.
    EXPECT_TRUE(net_bind(a, {LOOPBACK, 0}));
    EXPECT_TRUE(net_bind(b, {LOOPBACK, 0}));
    EXPECT_TRUE(net_local_address(a, &a_at));
    EXPECT_TRUE(net_local_address(b, &b_at));
  }
  ~SocketPair() {
    net_close(a);
    net_close(b);
  }
};

// Starts the headless clock at 1000 for the simulated network; declared before SocketPair in each
// test, so it stops only after the sockets close.
struct HeadlessClock {
  HeadlessClock() { headless_start(1000); }
  ~HeadlessClock() { headless_stop(); }
};

void send_numbered(const SocketPair& p, int first, int count) {
  // ASSERT_EQ in a void helper returns only from the helper, so the calling test carries on after
  // a failed send.
  for (int i = first; i < first + count; ++i) ASSERT_EQ(net_send(p.a, &i, 4, p.b_at), 4);
}

// Every datagram waiting on b now, as the numbers they carry.
std::vector<int> receive_all(const SocketPair& p) {
  std::vector<int> got;
  int value = 0;
  NetAddress from;
  // Stops on the first call that does not return 4, which is -1 once nothing is waiting; no error
  // text must be set by then.
  while (net_receive(p.b, &value, 4, &from) == 4) {
    EXPECT_EQ(from, p.a_at);
    got.push_back(value);
  }
  EXPECT_EQ(net_error_text(), nullptr);
  return got;
}

TEST(Transport, ResolveTable) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t port;
  };
  const Case cases[] = {
      {"localhost:1234", true, 1234},  {"localhost", true, 19800},   {"127.0.0.1:65535", true, 65535},
      {"localhost:abc", false, 0},     {"localhost:", false, 0},     {"localhost:70000", false, 0},
      {"localhost:0", false, 0},       {"localhost:+12", false, 0},  {"::1", false, 0},
      {"", false, 0},                  {":1234", false, 0},
  };
  for (const Case& c : cases) {
    // Starts as {1, 1}, so every successful case must overwrite both fields.
    NetAddress at{1, 1};
    EXPECT_EQ(net_resolve(&at, c.text, 19800), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(at.host, LOOPBACK) << c.text;
      EXPECT_EQ(at.port, c.port) << c.text;
    }
    EXPECT_EQ(net_error_text(), nullptr) << c.text;
  }
  EXPECT_TRUE(net_started());
  char text[32];
  net_address_text({LOOPBACK, 19800}, text, sizeof text);
  EXPECT_STREQ(text, "127.0.0.1:19800");
}

TEST(Transport, SendsAndReceivesInOrderWithTheSource) {
  SocketPair p;
  int value = 0;
  NetAddress from;
  // An empty socket returns -1 with no error text.
  EXPECT_EQ(net_receive(p.b, &value, 4, &from), -1);
  EXPECT_EQ(net_error_text(), nullptr);  // nothing waiting is no error
  send_numbered(p, 0, 50);
  std::vector<int> got = receive_all(p);
  ASSERT_EQ(got.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i], i);
}

TEST(Transport, DatagramsOverTheLimitAreDroppedWhole) {
  SocketPair p;
  std::vector<uint8_t> big(3000, 7), limit(NET_MAX_DATAGRAM, 9);
  ASSERT_EQ(net_send(p.a, big.data(), (int)big.size(), p.b_at), 3000);
  // The 3000-byte send is reported as sent in full, but the receive that follows yields the
  // NET_MAX_DATAGRAM one, so the oversized datagram never arrives.
  ASSERT_EQ(net_send(p.a, limit.data(), (int)limit.size(), p.b_at), NET_MAX_DATAGRAM);
  std::vector<uint8_t> in(4096, 0);
  NetAddress from;
  EXPECT_EQ(net_receive(p.b, in.data(), (int)in.size(), &from), NET_MAX_DATAGRAM);
  EXPECT_EQ(in[0], 9);
  // The byte just past the datagram stays 0, so nothing beyond the returned length was written.
  EXPECT_EQ(in[NET_MAX_DATAGRAM], 0);
  // A smaller buffer takes the start and reports the whole length.
  ASSERT_EQ(net_send(p.a, limit.data(), 100, p.b_at), 100);
  uint8_t small[10] = {};
  // Returns the full 100 while copying only 10 bytes; the rest is discarded, so the next receive
  // finds nothing.
  EXPECT_EQ(net_receive(p.b, small, 10, &from), 100);
  EXPECT_EQ(small[9], 9);
  EXPECT_EQ(net_receive(p.b, in.data(), (int)in.size(), &from), -1);
  EXPECT_EQ(net_error_text(), nullptr);
}

TEST(Transport, ErrorsAreNamedBySymbol) {
  int sock = net_open();
  ASSERT_GE(sock, 0);
  net_close(sock);
  int value = 1;
  EXPECT_EQ(net_send(sock, &value, 4, {LOOPBACK, 9}), -1);
  ASSERT_NE(net_error_text(), nullptr);
  EXPECT_STREQ(net_error_text(), "EBADF");
  NetAddress from;
  EXPECT_EQ(net_receive(sock, &value, 4, &from), -1);
  EXPECT_STREQ(net_error_text(), "EBADF");
  // Every call clears the name first.
  NetAddress at;
  EXPECT_TRUE(net_resolve(&at, "127.0.0.1", 1));
  EXPECT_EQ(net_error_text(), nullptr);
}

TEST(SimulatedNetwork, FullLossDeliversNothing) {
  HeadlessClock clock;
  SocketPair p;
  // Arguments here read as lag in milliseconds and loss in percent, applied on the receiving
  // socket b.
  net_simulate(p.b, 0, 100);
  for (int round = 0; round < 20; ++round) {
    send_numbered(p, round * 100, 100);
    EXPECT_TRUE(receive_all(p).empty());
    headless_advance_ms(100);
  }
}

TEST(SimulatedNetwork, NoLossDeliversAllInOrder) {
  HeadlessClock clock;
  SocketPair p;
  // With 100 ms of lag and rounds 50 ms apart, the last round is still held after the loop; the
  // extra 100 ms releases it.
  net_simulate(p.b, 100, 0);
  std::vector<int> got;
  for (int round = 0; round < 20; ++round) {
    send_numbered(p, round * 100, 100);
    for (int v : receive_all(p)) got.push_back(v);
    headless_advance_ms(50);
  }
  headless_advance_ms(100);
  for (int v : receive_all(p)) got.push_back(v);
  ASSERT_EQ(got.size(), 2000u);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(got[i], i);
}

TEST(SimulatedNetwork, ThirtyPercentLossDropsThirtyPercent) {
  HeadlessClock clock;
  SocketPair p;
  // Seeding the loss draw makes the dropped share repeatable; 10000 datagrams must land within 2
  // points of 30 percent and stay in order.
  net_seed_loss(12345);
  net_simulate(p.b, 0, 30);
  std::vector<int> got;
  // In batches, so the socket's own buffer never drops any.
  for (int round = 0; round < 100; ++round) {
    send_numbered(p, round * 100, 100);
    for (int v : receive_all(p)) got.push_back(v);
  }
  double lost = 1.0 - got.size() / 10000.0;
  EXPECT_NEAR(lost, 0.30, 0.02);
  for (size_t i = 1; i < got.size(); ++i) ASSERT_LT(got[i - 1], got[i]);
}

TEST(SimulatedNetwork, LagDeliversExactlyAfterTheRead) {
  HeadlessClock clock;
  SocketPair p;
  // Lag counts from the moment a receive reads a datagram off the socket: 0 to 2 are read at t and
  // released at t + 250, datagram 3 is read at t + 100 and released at t + 350.
  net_simulate(p.b, 250, 0);
  send_numbered(p, 0, 3);
  EXPECT_TRUE(receive_all(p).empty());  // read and stamped now
  headless_advance_ms(100);
  send_numbered(p, 3, 1);
  EXPECT_TRUE(receive_all(p).empty());  // 3 is read 0.1 s after the others
  headless_advance_ms(149);
  EXPECT_TRUE(receive_all(p).empty());
  headless_advance_ms(1);
  EXPECT_EQ(receive_all(p), (std::vector<int>{0, 1, 2}));
  headless_advance_ms(99);
  EXPECT_TRUE(receive_all(p).empty());
  headless_advance_ms(1);
  EXPECT_EQ(receive_all(p), (std::vector<int>{3}));
}

TEST(SimulatedNetwork, ValuesAreClampedAndOffDeliversWhatWasHeld) {
  HeadlessClock clock;
  SocketPair p;
  // 5000 is clamped to 1000 ms and -3 to no loss, so both datagrams come out exactly 1000 ms
  // later.
  net_simulate(p.b, 5000, -3);  // 1 s, no loss
  send_numbered(p, 0, 2);
  EXPECT_TRUE(receive_all(p).empty());
  headless_advance_ms(999);
  EXPECT_TRUE(receive_all(p).empty());
  headless_advance_ms(1);
  EXPECT_EQ(receive_all(p), (std::vector<int>{0, 1}));
  net_simulate(p.b, 100, 0);
  send_numbered(p, 2, 1);
  EXPECT_TRUE(receive_all(p).empty());
  // Turning the simulation off releases the held datagram 2 before the new 3, keeping their order.
  net_simulate(p.b, 0, 0);
  send_numbered(p, 3, 1);
  EXPECT_EQ(receive_all(p), (std::vector<int>{2, 3}));
}

}  // namespace

// chat_online_test.cpp -- the chat line against a race server on
// 127.0.0.1: a line reaches the server as the player's words and is told to
// another client as "name: text"; a second line within two seconds never
// leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/chat.h"
#include "common/common.h"
#include "menus/menu.h"
#include "net/client.h"
#include "net/protocol.h"
#include "net/net.h"
#include "platform/platform.h"
#include "race/race.h"
#include "server.h"

namespace {

constexpr uint32_t LOOPBACK = 0x7f000001;
// A key code outside the character range, installed as the menu's Enter key in SetUp.
constexpr int ENTER = 1002;
// The clock the chat hook reads; the test moves it to land inside or past the spam rule.
double g_now = 100;

// A second client made by hand, reading what the server tells it.
struct Listener {
  int sock;
  uint32_t slot = 0, id = 0;
  Listener() {
    sock = net_open();
    EXPECT_TRUE(net_bind(sock, {LOOPBACK, 0}));
  }
  ~Listener() { net_close(sock); }
  void send(const ClientPacket& p) {
    uint8_t out[NET_MAX_DATAGRAM];
    int n = encode_client_packet(p, out, sizeof out);
    // Only the port is taken from server_address; the host is set to loopback.
    NetAddress to = server_address();
    to.host = LOOPBACK;
    net_send(sock, out, n, to);
  }
  // The texts of the reliable messages received, each sequence once.
  std::vector<std::string> texts;
  std::vector<uint32_t> seen;
  // Drains every waiting datagram and takes slot and connection id from the hello reply. It
  // acknowledges every reliable packet, duplicates included, and records a text only the first
  // time its sequence number appears, so a resend is never counted twice.
  void read() {
    uint8_t b[NET_MAX_DATAGRAM];
    NetAddress from;
    int n;
    while ((n = net_receive(sock, b, sizeof b, &from)) >= 0) {
      ServerPacket p;
      if (!decode_server_packet(b, n, &p)) continue;
      if (p.type == PACKET_HELLO_REPLY) slot = p.slot, id = p.connection_id;
      if (p.type != PACKET_RELIABLE) continue;
      ClientPacket ack;
      ack.type = PACKET_ACK;
      ack.slot = slot;
      ack.connection_id = id;
      ack.sequence = p.sequence;
      send(ack);
      if (p.inner != INNER_TEXT || std::find(seen.begin(), seen.end(), p.sequence) != seen.end()) continue;
      seen.push_back(p.sequence);
      texts.push_back(p.text);
    }
  }
};

}  // namespace

class ChatOnline : public ::testing::Test {
 protected:
  // Starts a headless clock and a server on port 0 on loopback, then resets chat, menus and
  // client. The hooks say only "arena" is installed, race loading succeeds with an all-zero
  // digest, and no slot holds a local rider.
  void SetUp() override {
    headless_start(1000);
    ServerOptions o;
    o.port = 0;
    o.bind = "127.0.0.1";
    o.wait_riders = 8;  // no race starts: the test is about words
    ServerTrack track;
    track.name = "arena";
    std::string error;
    ASSERT_TRUE(server_start(o, track, &error)) << error;
    chat_reset();
    chat_hooks().now = [] { return g_now; };
    menu_state() = MenuState{};
    menu_fixed_keys() = MenuKeys{};
    menu_fixed_keys().enter = ENTER;
    client_reset();
    client_hooks() = ClientHooks{};
    ClientHooks& h = client_hooks();
    h.track_installed = [](const std::string& name) { return name == "arena"; };
    h.load_race = [](const std::string&, const int*, const ClientSlot*, int, int, int, int, uint8_t digest[20]) {
      memset(digest, 0, 20);
      return true;
    };
    h.has_rider = [](int) { return false; };
    messages_clear();
  }
  void TearDown() override {
    client_leave_now();
    server_stop();
    client_reset();
    chat_reset();
    headless_stop();
  }
  // Each tick pumps the client, steps the server at the headless clock, advances that clock 8 ms
  // and drains the listener, so 40 ticks cover 320 ms.
  void run(int ticks, Listener& l) {
    for (int i = 0; i < ticks; i++) {
      client_pump();
      server_step(clock_seconds());
      headless_advance_ms(8);
      l.read();
    }
  }
  // Types the text through the chat line key by key and presses Enter, as a player would.
  static void say(const std::string& text) {
    chat_open();
    for (char c : text) chat_key((unsigned char)c, false);
    chat_key(ENTER, false);
  }
};

TEST_F(ChatOnline, ALineReachesAnotherClientOnceAndASecondTooSoonNever) {
  Listener other;
  ClientPacket hello;
  hello.type = PACKET_HELLO;
  hello.version = CLIENT_PROTOCOL_VERSION;
  // The listener says hello first so it holds a slot before the client joins as Ann; once the
  // listener sends its own info, the client must be online.
  other.send(hello);
  client_set_description({"cr125", "", "", "", "", "7", "Ann"});
  char address[32];
  snprintf(address, sizeof address, "127.0.0.1:%u", (unsigned)server_address().port);
  connect_to(address);
  run(20, other);
  ClientPacket info;
  info.type = PACKET_CLIENT_INFO;
  info.slot = other.slot;
  info.connection_id = other.id;
  info.text = "cr125\n1\nBob";
  other.send(info);
  run(40, other);
  // On failure, the first two message lines show why the client did not come online.
  ASSERT_TRUE(client_online()) << message_line(0) << " / " << message_line(1);
  other.texts.clear();

  say("hello there");
  EXPECT_EQ(chat_state().line, "");
  run(40, other);
  int heard = 0;
  // The line must arrive exactly once, prefixed with the sender's name.
  for (const std::string& t : other.texts) heard += t == "Ann: hello there";
  EXPECT_EQ(heard, 1);

  g_now += 1.5;
  say("again");
  EXPECT_STREQ(message_line(0), "No one likes a spammer");
  run(200, other);  // well past the server's own one-a-second rule
  for (const std::string& t : other.texts) EXPECT_EQ(t.find("again"), std::string::npos) << t;
}

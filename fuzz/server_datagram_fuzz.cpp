// server_datagram_fuzz.cpp -- datagrams from four clients into a server
// with an open race: each input is a run of {source 0..3, 2-byte
// little-endian length, bytes}. The server answers on a socket of its own
// on 127.0.0.1 and must keep its counts in range.
// links: kt_server
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/net.h"
#include "server.h"

namespace {

constexpr uint32_t LOOPBACK = 0x7f000001;
int g_sources[4] = {-1, -1, -1, -1};

bool setup() {
  ServerOptions o;
  o.port = 0;
  o.bind = "127.0.0.1";
  o.wait_riders = 1;
  o.password = "secret";
  ServerTrack track;
  track.name = "arena";
  track.finish_gate_count = 3;
  std::string error;
  if (!server_start(o, track, &error)) abort();
  for (int& s : g_sources) {
    s = net_open();
    net_bind(s, {LOOPBACK, 0});
  }
  return true;
}

void drain(int sock) {
  uint8_t b[NET_MAX_DATAGRAM];
  NetAddress from;
  while (net_receive(sock, b, sizeof b, &from) >= 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = setup();
  (void)ready;
  static double now = 0;
  NetAddress to = server_address();
  to.host = LOOPBACK;
  size_t at = 0;
  while (at + 3 <= size) {
    int source = data[at] & 3;
    size_t n = data[at + 1] | (size_t)data[at + 2] << 8;
    at += 3;
    if (n > size - at) n = size - at;
    if (n > 0) net_send(g_sources[source], data + at, (int)n, to);
    at += n;
    now += 1.0 / 128;
    server_step(now);
    const ServerView& v = server_view();
    if (v.clients < 0 || v.clients > 40 || v.riding > v.clients) abort();
  }
  for (int s : g_sources) drain(s);
  return 0;
}

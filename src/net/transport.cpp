// transport.cpp -- UDP sockets over POSIX, address resolution, error names
// and the simulated bad network on reception.
#include "net/net.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One datagram held in a socket's simulated delay queue; data is sized to the protocol maximum, so
// any datagram receive_raw accepts fits whole.
struct FakeDatagram {
  double arrival = 0;  // s, platform clock when read from the socket
  int length = 0;
  NetAddress from;
  uint8_t data[NET_MAX_DATAGRAM];
};

// A socket's simulated network: its delay queue, oldest first. Slots are
// kept for reuse so a busy socket allocates nothing once warm.
struct FakeNet {
  double lag = 0;     // s, 0..1
  int loss = 0;       // percent, 0..100
  std::deque<std::unique_ptr<FakeDatagram>> queue;
  std::vector<std::unique_ptr<FakeDatagram>> spare;
};

// All state of this file, shared by every socket. error is the name of the last failure or null.
// error_buffer backs that text when errno has no name. fake maps a socket descriptor to its
// simulated network. loss_random starts from a fixed seed, so drop decisions repeat from run to
// run unless net_seed_loss reseeds it.
struct NetState {
  bool started = false;
  const char* error = nullptr;
  char error_buffer[64] = {};
  std::map<int, FakeNet> fake;
  std::mt19937 loss_random{0x4b657374u};
};
NetState NET;

// EAGAIN, EWOULDBLOCK and EINTR leave error null, so a -1 return with a null error means nothing
// is available yet and the call can be retried. Any other code becomes its errno name, such as
// "ECONNREFUSED", or "errno 123" when glibc knows no name.
void name_error(int code) {
  if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR) {
    NET.error = nullptr;
    return;
  }
  const char* name = strerrorname_np(code);
  if (name) {
    NET.error = name;
  } else {
    snprintf(NET.error_buffer, sizeof NET.error_buffer, "errno %d", code);
    NET.error = NET.error_buffer;
  }
}

// NetAddress keeps host and port in host byte order; sockaddr_in wants network order.
sockaddr_in to_sockaddr(NetAddress a) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_port = htons(a.port);
  s.sin_addr.s_addr = htonl(a.host);
  return s;
}

NetAddress from_sockaddr(const sockaddr_in& s) { return {ntohl(s.sin_addr.s_addr), ntohs(s.sin_port)}; }

// A port only when every character is a digit and the value is 1..65535.
int parse_port(const char* text) {
  // Empty text gives 0, and so does "0", which callers read as no port. The range check inside the
  // loop stops long digit strings from overflowing: "70000" returns 0 once the value passes 65535,
  // while "8080" returns 8080.
  if (!*text) return 0;
  long value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    value = value * 10 + (*p - '0');
    if (value > 65535) return 0;
  }
  return (int)value;
}

// One datagram straight from the socket, as net_receive describes.
int receive_raw(int sock, void* buffer, int size, NetAddress* from) {
  // When the caller's buffer is smaller than the protocol maximum, the datagram lands here first,
  // so recvfrom is always given the full maximum length.
  uint8_t bounce[NET_MAX_DATAGRAM];
  for (;;) {
    sockaddr_in s{};
    socklen_t slen = sizeof s;
    // MSG_TRUNC makes the call report the datagram's real length, so one
    // too long for the protocol is seen and dropped rather than cut.
    void* into = size >= NET_MAX_DATAGRAM ? buffer : bounce;
    ssize_t n = recvfrom(sock, into, NET_MAX_DATAGRAM, MSG_TRUNC, (sockaddr*)&s, &slen);
    if (n < 0) {
      name_error(errno);
      return -1;
    }
    // The over-long datagram is already consumed from the socket, so the loop reads the next one.
    // It ends when the socket is empty, which comes back as -1 with a null error.
    if (n > NET_MAX_DATAGRAM) continue;
    // Only size bytes are copied, but the real length is returned, so a caller can see that its
    // buffer was too small.
    if (into == bounce) memcpy(buffer, bounce, std::min<size_t>((size_t)n, (size_t)size));
    if (from) *from = from_sockaddr(s);
    return (int)n;
  }
}

// Percent is scaled onto 0..9999 draws. For example, loss 30 drops a datagram when the draw is
// below 3000, about 30% of the time. At 0 and at 100 no random number is consumed.
bool lose_one(FakeNet& f) {
  if (f.loss <= 0) return false;
  if (f.loss >= 100) return true;
  return (int)(NET.loss_random() % 10000u) < f.loss * 100;
}

// The socket is first drained into the queue, up to NET_FAKE_QUEUE entries. Every entry read in
// one call gets the same arrival time, and lost ones go straight back to spare. Only the front is
// then delivered, once lag has passed. With lag 0.2 s and a read at 10.0 s, the datagram is
// returned by the first call made at 10.2 s or later; earlier calls return -1 with a null error.
int receive_simulated(int sock, FakeNet& f, void* buffer, int size, NetAddress* from) {
  double now = clock_seconds();
  while ((int)f.queue.size() < NET_FAKE_QUEUE) {
    std::unique_ptr<FakeDatagram> d;
    if (!f.spare.empty()) {
      d = std::move(f.spare.back());
      f.spare.pop_back();
    } else {
      d = std::make_unique<FakeDatagram>();
    }
    int n = receive_raw(sock, d->data, NET_MAX_DATAGRAM, &d->from);
    if (n < 0) {
      f.spare.push_back(std::move(d));
      // A real socket error is reported at once. Would-block only ends the draining, and delivery
      // goes ahead.
      if (NET.error) return -1;
      break;
    }
    d->length = n;
    d->arrival = now;
    if (lose_one(f)) {
      f.spare.push_back(std::move(d));
      continue;
    }
    f.queue.push_back(std::move(d));
  }
  if (f.queue.empty() || f.queue.front()->arrival + f.lag > now) return -1;
  std::unique_ptr<FakeDatagram> d = std::move(f.queue.front());
  f.queue.pop_front();
  // std::max keeps a negative size from copying anything. As in receive_raw, the full length is
  // returned even when only part was copied.
  memcpy(buffer, d->data, (size_t)std::min(d->length, std::max(size, 0)));
  if (from) *from = d->from;
  int n = d->length;
  f.spare.push_back(std::move(d));
  return n;
}

}  // namespace

bool net_started() { return NET.started; }
const char* net_error_text() { return NET.error; }

// The text is split at its last colon, but only when what follows parses as a port. For example,
// "host:1234" gives host "host" and port 1234, while "host:abc" is passed whole with default_port.
// Only the first IPv4 result is used. Failures here return false without setting an error name.
bool net_resolve(NetAddress* out, const char* text, int default_port) {
  NET.error = nullptr;
  NET.started = true;
  std::string host = text ? text : "";
  int port = default_port;
  size_t colon = host.rfind(':');
  if (colon != std::string::npos) {
    int p = parse_port(host.c_str() + colon + 1);
    if (p) {
      port = p;
      host.resize(colon);
    }
  }
  if (host.empty() || port < 1 || port > 65535) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
  bool ok = list->ai_family == AF_INET && list->ai_addrlen >= sizeof(sockaddr_in);
  if (ok) {
    *out = from_sockaddr(*(const sockaddr_in*)list->ai_addr);
    out->port = (uint16_t)port;
  }
  freeaddrinfo(list);
  return ok;
}

void net_address_text(NetAddress a, char* out, int out_size) {
  snprintf(out, (size_t)out_size, "%u.%u.%u.%u:%u", a.host >> 24, (a.host >> 16) & 255, (a.host >> 8) & 255,
           a.host & 255, (unsigned)a.port);
}

int net_open() {
  NET.error = nullptr;
  NET.started = true;
  // The socket is non-blocking, so receives return at once with EAGAIN when nothing has arrived.
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    name_error(errno);
    // If errno was one of the retry codes, name_error left error null. Setting it here means a
    // failed open always has text.
    if (!NET.error) NET.error = "EAGAIN";
    return -1;
  }
  return sock;
}

bool net_bind(int sock, NetAddress at) {
  NET.error = nullptr;
  sockaddr_in s = to_sockaddr(at);
  if (bind(sock, (const sockaddr*)&s, sizeof s) != 0) {
    name_error(errno);
    return false;
  }
  return true;
}

bool net_local_address(int sock, NetAddress* out) {
  NET.error = nullptr;
  sockaddr_in s{};
  socklen_t len = sizeof s;
  if (getsockname(sock, (sockaddr*)&s, &len) != 0) {
    name_error(errno);
    return false;
  }
  *out = from_sockaddr(s);
  return true;
}

int net_send(int sock, const void* bytes, int length, NetAddress to) {
  NET.error = nullptr;
  sockaddr_in s = to_sockaddr(to);
  // A negative length sends an empty datagram.
  ssize_t n = sendto(sock, bytes, (size_t)std::max(length, 0), 0, (const sockaddr*)&s, sizeof s);
  if (n < 0) {
    name_error(errno);
    // A full send buffer is not an error to show, but nothing went out.
    return -1;
  }
  return (int)n;
}

int net_receive(int sock, void* buffer, int size, NetAddress* from) {
  NET.error = nullptr;
  auto it = NET.fake.find(sock);
  if (it != NET.fake.end()) {
    FakeNet& f = it->second;
    // The simulated path is also kept while the queue still holds datagrams after lag and loss are
    // set back to 0. This way the queued datagrams come out before newer ones are read directly.
    if (f.lag > 0 || f.loss > 0 || !f.queue.empty()) return receive_simulated(sock, f, buffer, size, from);
  }
  return receive_raw(sock, buffer, size, from);
}

void net_close(int sock) {
  NET.error = nullptr;
  // The simulation entry goes before the descriptor is closed: a later socket given the same
  // number must not inherit its queue.
  NET.fake.erase(sock);
  if (sock >= 0) close(sock);
}

// No socket is closed here; only the simulation entries and the started flag are cleared.
void net_shutdown() {
  NET.fake.clear();
  NET.started = false;
}

void net_simulate(int sock, int lag_ms, int loss_percent) {
  // operator[] creates the entry when absent. Setting 0 and 0 keeps it, and net_receive bypasses
  // it once its queue is empty.
  FakeNet& f = NET.fake[sock];
  // For example, 250 ms gives 0.25 s, and 5000 ms is capped at 1.0 s.
  f.lag = std::clamp(lag_ms, 0, 1000) / 1000.0;
  f.loss = std::clamp(loss_percent, 0, 100);
}

void net_seed_loss(uint32_t seed) { NET.loss_random.seed(seed); }

// net.h -- UDP transport: resolving "host[:port]", a non-blocking IPv4
// datagram socket, sending and receiving, naming socket errors, and a
// simulated bad network (delay and loss of received datagrams).
#pragma once

#include <cstdint>

// An IPv4 address and port, both in host byte order.
struct NetAddress {
  uint32_t host = 0;  // 127.0.0.1 is 0x7f000001
  uint16_t port = 0;
};
inline bool operator==(NetAddress a, NetAddress b) { return a.host == b.host && a.port == b.port; }

// The largest datagram taken; a longer one is dropped whole on reception.
inline constexpr int NET_MAX_DATAGRAM = 2048;
// Datagrams the simulated network holds back at most, per socket.
inline constexpr int NET_FAKE_QUEUE = 1024;

// True once a resolve or open has run; sockets need no library start here.
bool net_started();
// The symbolic name of the last socket error ("ENETUNREACH"), or nullptr.
// Every call below clears it first.
const char* net_error_text();

// Resolves text with an optional ":port" after the last colon. The port
// counts only when everything after the colon is decimal digits in
// 1..65535; otherwise the whole text is the host and default_port is used.
// IPv4 only, the first address returned. False on failure (no error name).
bool net_resolve(NetAddress* out, const char* text, int default_port);
// "a.b.c.d:port" into out (at least 22 bytes).
void net_address_text(NetAddress a, char* out, int out_size);
// A non-blocking, close-on-exec IPv4 datagram socket, or -1 with the
// error named.
int net_open();
// Binds the socket to the address (host 0: every interface; port 0: any
// free port). False with the error named.
bool net_bind(int sock, NetAddress at);
// The address the socket is bound to; false with the error named.
bool net_local_address(int sock, NetAddress* out);
// Bytes sent, or -1 with the error named.
int net_send(int sock, const void* bytes, int length, NetAddress to);
// The length of the next datagram (copied up to size bytes), or -1:
// -1 with no error name when nothing is waiting, -1 with a name on a real
// error. A datagram over NET_MAX_DATAGRAM bytes is dropped whole. With a
// simulated network set on the socket, reception goes through it.
int net_receive(int sock, void* buffer, int size, NetAddress* from);
// Closes the socket and forgets its simulated network.
void net_close(int sock);
// Closes nothing; clears the started flag (at program exit).
void net_shutdown();

// Simulates a bad network on one socket's reception: each datagram read is
// dropped with probability loss_percent/100 and the rest delivered in order
// lag_ms after they were read, on the platform clock. Clamped to 0..1000 ms
// and 0..100 %; both 0 switches the simulation off (queued datagrams are
// still delivered first).
void net_simulate(int sock, int lag_ms, int loss_percent);
// Seeds the simulated loss's own generator (never the race's).
void net_seed_loss(uint32_t seed);

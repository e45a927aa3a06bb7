// client_datagram_fuzz.cpp -- datagrams from the server into a client in
// any state: the first byte picks the state, the second the client's race
// slot, then datagrams follow, each after its 2-byte little-endian length.
// The client's own numbers must stay in their ranges.
// links: kt_net
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/client.h"
#include "net/client_internal.h"
#include "race/race.h"

namespace {

constexpr int STATES[] = {CONN_CONTACTING, CONN_IDENTIFYING, CONN_TRACK_ACKED, CONN_RIDER_ACKED,
                          CONN_WAITING,    CONN_RACING,      CONN_RESTARTING,  CONN_LEAVING};

void install() {
  ClientHooks& h = client_hooks();
  h.track_installed = [](const std::string& name) { return name == "arena"; };
  h.load_race = [](const std::string&, const int*, const ClientSlot*, int, int, int, int, uint8_t digest[20]) {
    memset(digest, 0, 20);
    return true;
  };
  h.has_rider = [](int slot) { return slot % 3 != 0; };
  h.is_remote_rider = [](int slot) { return slot % 3 == 1; };
  h.encode_state = [](int slot, uint8_t out[NET_RECORD_BYTES]) { memset(out, slot, NET_RECORD_BYTES); };
  h.own_gate_count = [] { return 2; };
  h.own_gate_time = [](int gate) { return gate * 100; };
}

void check() {
  const ClientView& v = client_view();
  if (v.my_slot < 0 || v.my_slot > NET_SLOTS || v.race_slot < 0 || v.race_slot > NET_SLOTS) abort();
  if (v.last_rider_ack < 0 || v.last_rider_ack > NET_SLOTS || v.early > 256) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (install(), true);
  (void)ready;
  if (size < 2) return 0;
  client_reset();
  race_state().race_tick = 1000;
  client_force_state(STATES[data[0] % 8], 3, data[1] % 41, 7);
  size_t at = 2;
  while (at + 2 <= size) {
    size_t n = data[at] | (size_t)data[at + 1] << 8;
    at += 2;
    if (n > size - at) n = size - at;
    client_take_datagram(data + at, (int)n);
    at += n;
    check();
  }
  uint8_t out[NET_RECORD_BYTES];
  for (int slot = 0; slot < NET_SLOTS; ++slot) state_at(slot, 990 + slot, out);
  client_reset();
  return 0;
}

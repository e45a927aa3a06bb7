// client_internal.h -- ways into the client for tests and fuzzers: handing
// it a datagram as if from the server, and putting it in a state without
// the handshake.
#pragma once

#include <cstdint>

// Handles one datagram as if the server had sent it (no socket needed).
void client_take_datagram(const uint8_t* data, int length);
// The connection as if the handshake had reached conn_state: my_slot,
// race_slot and race_id set, the last rider acknowledgment 40.
void client_force_state(int conn_state, int my_slot, int race_slot, uint32_t race_id);

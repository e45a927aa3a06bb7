// protocol.h -- the race-server protocol's datagrams as records: every
// packet the client sends and every packet the server sends, encoded and
// decoded through bounds-checked little-endian accessors, the rider
// description text and the password proof. Shared by the client and the
// server so both speak the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t CLIENT_PROTOCOL_VERSION = 9;  // sent in the hello
inline constexpr uint32_t SERVER_PROTOCOL_VERSION = 4;  // the only one taken back
inline constexpr int NET_DEFAULT_PORT = 19800;
inline constexpr int NET_SLOTS = 40;         // slot 40 means none / watching
inline constexpr int NET_RECORD_BYTES = 39;  // the rider frame record, version 5
inline constexpr int NET_STATE_RECORD_BYTES = 47;
inline constexpr int NET_MAX_STATES_PER_DATAGRAM = 21;
inline constexpr int NET_RELIABLE_PAYLOAD = 500 - 14;  // a queued message is at most 500 bytes
inline constexpr int NET_CHAT_BYTES = 466;
inline constexpr int NET_INFO_DESCRIPTION_BYTES = 982;       // rider description in the client info
inline constexpr int NET_RELIABLE_DESCRIPTION_BYTES = 465;   // rider description in a reliable message
inline constexpr uint32_t NET_MAX_GATE_INDEX = 65536;
inline constexpr int64_t NET_MAX_TICK = int64_t(1) << 30;

// Packet types (byte 0). Both directions share numbers; the direction
// decides the meaning.
enum PacketType : uint8_t {
  PACKET_HELLO = 0,              // client
  PACKET_SERVER_FULL = 1,        // server
  PACKET_HELLO_REPLY = 2,        // server
  PACKET_CLIENT_INFO = 3,        // client
  PACKET_RACE_INFO = 4,          // server
  PACKET_TRACK_ACK = 5,          // client
  PACKET_RIDER_DESCRIPTION = 6,  // server
  PACKET_RIDER_ACK = 7,          // client
  PACKET_ENTRY = 8,              // server
  PACKET_READY = 9,              // client
  PACKET_CLOCK = 10,             // server
  PACKET_STATE = 11,             // client: own state; server: everybody's states
  PACKET_RESTART_REQUEST = 13,   // client; from the server a stored value
  PACKET_RESTART = 14,           // client: restart ack; server: restart
  PACKET_LEAVE = 15,             // client: leave; server: disconnected
  PACKET_NOTICE = 16,            // server
  PACKET_RELIABLE = 17,          // both
  PACKET_ACK = 18,               // both
};

// Inner types of reliable messages.
enum InnerType : uint8_t {
  INNER_RIDER_DESCRIPTION = 3,  // client
  INNER_TEXT = 19,              // both: chat up, messages down
  INNER_GATE_CROSSING = 21,     // both
  INNER_OPTION = 24,            // server
};

// ---------------------------------------------------------------- byte access

// Reads little-endian values; reading past the end gives 0 and clears ok.
struct PacketReader {
  const uint8_t* data = nullptr;
  int size = 0;
  int pos = 0;
  bool ok = true;
};
uint8_t read_u8(PacketReader& r);
uint32_t read_u32(PacketReader& r);
void read_bytes(PacketReader& r, uint8_t* out, int n);
// Everything from pos to the end, as text.
std::string read_rest(PacketReader& r);

// Writes little-endian values; writing past capacity writes nothing more
// and clears ok.
struct PacketWriter {
  uint8_t* data = nullptr;
  int capacity = 0;
  int size = 0;
  bool ok = true;
};
void write_u8(PacketWriter& w, uint8_t v);
void write_u32(PacketWriter& w, uint32_t v);
void write_bytes(PacketWriter& w, const void* bytes, int n);

// ---------------------------------------------------------------- client packets

// One datagram the client sends; which fields count depends on type.
struct ClientPacket {
  uint8_t type = 0;
  uint8_t has_password = 0;            // hello
  uint32_t attributes = 0;             // hello: the client attribute word
  uint32_t version = 0;                // hello
  uint32_t slot = 0;                   // every type but the hello
  uint32_t connection_id = 0;          // every type but the hello
  uint32_t proof = 0;                  // client info, as the 4 bytes read little-endian
  uint8_t attribute_block[28] = {};    // client info
  uint32_t race_id = 0;                // track ack, rider ack, ready, state, restart ack
  uint32_t rider_ack = 0;              // rider ack: last acknowledged description slot
  uint32_t server_tick = 0;            // state: last_server_tick
  uint32_t tick = 0;                   // state: own race tick
  uint8_t record[NET_RECORD_BYTES] = {};  // state
  uint32_t sequence = 0;               // reliable, ack
  uint8_t inner = 0;                   // reliable
  std::string text;                    // client info: description; reliable: payload
};

// The datagram for p into out; its length, or 0 when it does not fit or the
// type is not one the client sends.
int encode_client_packet(const ClientPacket& p, uint8_t* out, int capacity);
// Reads a client datagram. False when the type is unknown or the datagram
// is shorter than its type's fixed part.
bool decode_client_packet(const uint8_t* data, int length, ClientPacket* out);
// The fixed length of a client packet type, -1 for a type the client never sends.
int client_packet_min_length(uint8_t type);

// ---------------------------------------------------------------- server packets

// One record of a states datagram.
struct StateEntry {
  uint32_t slot = 0;  // bits 0..5 of the first word
  uint32_t ping = 0;  // ticks, bits 6..31
  uint32_t tick = 0;
  uint8_t record[NET_RECORD_BYTES] = {};
};

struct ServerPacket {
  uint8_t type = 0;
  uint32_t slot = 0;            // hello reply: the client's slot; rider description: its slot; entry: race slot value
  uint32_t connection_id = 0;   // hello reply
  uint32_t version = 0;         // hello reply
  uint32_t race_id = 0;         // race info, rider description, entry, clock, states, restart
  uint32_t race_length = 0;     // race info, ticks
  uint32_t laps = 0;            // race info
  uint32_t start_tick = 0;      // race info
  uint8_t digest[20] = {};      // race info
  uint32_t server_tick = 0;     // clock, states
  uint32_t echo = 0;            // clock, states
  uint32_t declared = 0;        // states: the record count the datagram announces
  bool cut_short = false;       // states: fewer complete records than declared
  std::vector<StateEntry> states;
  uint32_t value = 0;           // type 13
  uint32_t sequence = 0;        // reliable, ack
  uint8_t inner = 0;            // reliable
  std::string text;             // track name, description, notice, reliable payload
};

// As encode_client_packet, for the server's datagrams; states writes
// declared = states.size().
int encode_server_packet(const ServerPacket& p, uint8_t* out, int capacity);
// Reads a server datagram: false on an unknown type or one shorter than its
// fixed part. A states datagram keeps its complete records and sets cut_short.
bool decode_server_packet(const uint8_t* data, int length, ServerPacket* out);
int server_packet_min_length(uint8_t type);

// ---------------------------------------------------------------- reliable payloads

struct GateCrossing {
  uint32_t slot = 0;   // only in the server's batches
  uint32_t gate = 0;   // gate index
  uint32_t tick = 0;
};
// The client's inner 21 payload: race id, gate index, tick (12 bytes).
std::string encode_own_crossing(uint32_t race_id, uint32_t gate, uint32_t tick);
bool decode_own_crossing(std::string_view payload, uint32_t* race_id, GateCrossing* out);
// The server's inner 21 payload: race id, count, then {slot, gate, tick}.
std::string encode_crossings(uint32_t race_id, const std::vector<GateCrossing>& list);
// Only complete records are taken, however many the count announces.
bool decode_crossings(std::string_view payload, uint32_t* race_id, std::vector<GateCrossing>* out);

// One reliable message folded into the hash of a stream of them (FNV-1a
// over the inner type and the payload; 0 stands for the empty stream), so
// that both ends can show they took the same messages in the same order.
uint64_t reliable_stream_hash(uint64_t h, uint8_t inner, std::string_view payload);

// ---------------------------------------------------------------- rider description and proof

struct RiderDescription {
  std::string bike, body, skin, wheels, head;  // textures: "@" names, empty when absent
  std::string number;                          // at most 3 characters
  std::string name;
};
// "bike|body|skin|wheels|head\nnumber\nname", or the short form
// "bike\nnumber\nname" when the long one exceeds limit bytes.
std::string format_rider_description(const RiderDescription& d, int limit);
// Either form. Texture names other than "@" names without ".." count as
// absent; control characters are taken out of number and name; the number
// is cut to 3 characters. False when there are not three lines.
bool parse_rider_description(std::string_view text, RiderDescription* out);
// The text with control characters (below 32, and 127) taken out.
std::string strip_control(std::string_view text);

// The password proof as read little-endian from bytes 9..12: the first four
// bytes of the digest of the password and the connection id, reversed.
uint32_t password_proof(std::string_view password, uint32_t connection_id);

// protocol.cpp -- encoding and decoding the protocol's datagrams, its
// reliable payloads, rider descriptions and the password proof.
#include "net/protocol.h"

#include <cstring>

#include "data/data.h"

// ---------------------------------------------------------------- byte access

uint8_t read_u8(PacketReader& r) {
  // A read that would pass the end, or that follows a failed read, gives 0 and leaves ok false for
  // good. A decoder can therefore read every field without checking and test ok once at the end.
  if (!r.ok || r.pos + 1 > r.size) {
    r.ok = false;
    return 0;
  }
  return r.data[r.pos++];
}

uint32_t read_u32(PacketReader& r) {
  if (!r.ok || r.pos + 4 > r.size) {
    r.ok = false;
    return 0;
  }
  const uint8_t* p = r.data + r.pos;
  r.pos += 4;
  // Least significant byte first: the bytes 01 02 03 04 read as 0x04030201.
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void read_bytes(PacketReader& r, uint8_t* out, int n) {
  // On failure the n output bytes are zero-filled, so the caller's buffer never keeps stale bytes.
  // A negative n also fails and writes nothing.
  if (!r.ok || n < 0 || r.pos + n > r.size) {
    r.ok = false;
    memset(out, 0, (size_t)(n > 0 ? n : 0));
    return;
  }
  memcpy(out, r.data + r.pos, (size_t)n);
  r.pos += n;
}

std::string read_rest(PacketReader& r) {
  // Gives an empty string when the reader has failed or nothing remains. Otherwise it takes every
  // byte left, NULs included, and moves pos to the end, so any later fixed read fails.
  if (!r.ok || r.pos >= r.size) return {};
  std::string s((const char*)r.data + r.pos, (size_t)(r.size - r.pos));
  r.pos = r.size;
  return s;
}

void write_u8(PacketWriter& w, uint8_t v) { write_bytes(w, &v, 1); }

void write_u32(PacketWriter& w, uint32_t v) {
  // Written least significant byte first, the inverse of read_u32.
  uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
  write_bytes(w, b, 4);
}

void write_bytes(PacketWriter& w, const void* bytes, int n) {
  // A write that would pass capacity writes nothing at all, not part of the value, and every later
  // write is skipped too. The encoders then return 0.
  if (!w.ok || n < 0 || w.size + n > w.capacity) {
    w.ok = false;
    return;
  }
  // A zero-length write copies nothing but still succeeds, so an empty text adds no bytes.
  if (n) memcpy(w.data + w.size, bytes, (size_t)n);
  w.size += n;
}

// ---------------------------------------------------------------- client packets

int client_packet_min_length(uint8_t type) {
  // Every fixed part counts the type byte plus, for all but the hello, slot and connection id (9
  // bytes). The state's 60 is 9, plus race id, server tick and tick (12), plus the 39-byte record.
  // Client info's 41 is 9 + proof 4 + the 28-byte block.
  switch (type) {
    case PACKET_HELLO: return 13;
    case PACKET_CLIENT_INFO: return 41;
    case PACKET_TRACK_ACK: return 13;
    case PACKET_RIDER_ACK: return 17;
    case PACKET_READY: return 13;
    case PACKET_STATE: return 60;
    case PACKET_RESTART_REQUEST: return 13;
    case PACKET_RESTART: return 13;
    case PACKET_LEAVE: return 9;
    case PACKET_RELIABLE: return 14;
    case PACKET_ACK: return 13;
    default: return -1;
  }
}

int encode_client_packet(const ClientPacket& p, uint8_t* out, int capacity) {
  // A type the client never sends gives 0, the same result as overflowing capacity.
  if (client_packet_min_length(p.type) < 0) return 0;
  PacketWriter w{out, capacity};
  write_u8(w, p.type);
  if (p.type == PACKET_HELLO) {
    // The hello has its own layout, 13 bytes in all: password flag, three zero bytes, attributes,
    // version. It carries no slot or connection id.
    write_u8(w, p.has_password ? 1 : 0);
    uint8_t zero[3] = {};
    write_bytes(w, zero, 3);
    write_u32(w, p.attributes);
    write_u32(w, p.version);
    return w.ok ? w.size : 0;
  }
  // Every other client packet starts with slot and connection id after the type byte.
  write_u32(w, p.slot);
  write_u32(w, p.connection_id);
  switch (p.type) {
    case PACKET_CLIENT_INFO:
      write_u32(w, p.proof);
      write_bytes(w, p.attribute_block, sizeof p.attribute_block);
      write_bytes(w, p.text.data(), (int)p.text.size());
      break;
    case PACKET_TRACK_ACK:
    case PACKET_READY:
    case PACKET_RESTART:
      write_u32(w, p.race_id);
      break;
    case PACKET_RIDER_ACK:
      write_u32(w, p.race_id);
      write_u32(w, p.rider_ack);
      break;
    case PACKET_STATE:
      write_u32(w, p.race_id);
      write_u32(w, p.server_tick);
      write_u32(w, p.tick);
      write_bytes(w, p.record, NET_RECORD_BYTES);
      break;
    case PACKET_RESTART_REQUEST:
      // The restart request always carries the constant 1, which the decoder reads and discards.
      write_u32(w, 1);
      break;
    case PACKET_RELIABLE:
      write_u32(w, p.sequence);
      write_u8(w, p.inner);
      write_bytes(w, p.text.data(), (int)p.text.size());
      break;
    case PACKET_ACK:
      write_u32(w, p.sequence);
      break;
    default:
      break;
  }
  return w.ok ? w.size : 0;
}

bool decode_client_packet(const uint8_t* data, int length, ClientPacket* out) {
  *out = ClientPacket{};
  if (length < 1) return false;
  int min = client_packet_min_length(data[0]);
  // Checking the fixed length before any read leaves only the variable tails, text and state
  // records, to the reader's own bounds checks.
  if (min < 0 || length < min) return false;
  PacketReader r{data, length};
  out->type = read_u8(r);
  if (out->type == PACKET_HELLO) {
    out->has_password = read_u8(r);
    // The padding is skipped by moving pos directly. The check above already guaranteed all 13
    // bytes, so the reads after it stay in bounds.
    r.pos += 3;
    out->attributes = read_u32(r);
    out->version = read_u32(r);
    return r.ok;
  }
  out->slot = read_u32(r);
  out->connection_id = read_u32(r);
  switch (out->type) {
    case PACKET_CLIENT_INFO:
      out->proof = read_u32(r);
      read_bytes(r, out->attribute_block, sizeof out->attribute_block);
      out->text = read_rest(r);
      break;
    case PACKET_TRACK_ACK:
    case PACKET_READY:
    case PACKET_RESTART:
      out->race_id = read_u32(r);
      break;
    case PACKET_RIDER_ACK:
      out->race_id = read_u32(r);
      out->rider_ack = read_u32(r);
      break;
    case PACKET_STATE:
      out->race_id = read_u32(r);
      out->server_tick = read_u32(r);
      out->tick = read_u32(r);
      read_bytes(r, out->record, NET_RECORD_BYTES);
      break;
    case PACKET_RESTART_REQUEST:
      read_u32(r);
      break;
    case PACKET_RELIABLE:
      out->sequence = read_u32(r);
      out->inner = read_u8(r);
      out->text = read_rest(r);
      break;
    case PACKET_ACK:
      out->sequence = read_u32(r);
      break;
    default:
      break;
  }
  return r.ok;
}

// ---------------------------------------------------------------- server packets

int server_packet_min_length(uint8_t type) {
  // The server's fixed parts: race info's 37 is type + race id, length, laps, start tick (16) +
  // the 20-byte digest. The states' 17 is type + race id, server tick, echo and the record count.
  switch (type) {
    case PACKET_SERVER_FULL: return 1;
    case PACKET_HELLO_REPLY: return 13;
    case PACKET_RACE_INFO: return 37;
    case PACKET_RIDER_DESCRIPTION: return 9;
    case PACKET_ENTRY: return 9;
    case PACKET_CLOCK: return 13;
    case PACKET_STATE: return 17;
    case PACKET_RESTART_REQUEST: return 5;
    case PACKET_RESTART: return 5;
    case PACKET_LEAVE: return 1;
    case PACKET_NOTICE: return 1;
    case PACKET_RELIABLE: return 6;
    case PACKET_ACK: return 5;
    default: return -1;
  }
}

int encode_server_packet(const ServerPacket& p, uint8_t* out, int capacity) {
  if (server_packet_min_length(p.type) < 0) return 0;
  PacketWriter w{out, capacity};
  write_u8(w, p.type);
  switch (p.type) {
    case PACKET_HELLO_REPLY:
      write_u32(w, p.slot);
      write_u32(w, p.connection_id);
      write_u32(w, p.version);
      break;
    case PACKET_RACE_INFO:
      write_u32(w, p.race_id);
      write_u32(w, p.race_length);
      write_u32(w, p.laps);
      write_u32(w, p.start_tick);
      write_bytes(w, p.digest, 20);
      write_bytes(w, p.text.data(), (int)p.text.size());
      break;
    case PACKET_RIDER_DESCRIPTION:
    case PACKET_ENTRY:
      write_u32(w, p.race_id);
      write_u32(w, p.slot);
      write_bytes(w, p.text.data(), (int)p.text.size());
      break;
    case PACKET_CLOCK:
    case PACKET_STATE:
      write_u32(w, p.race_id);
      write_u32(w, p.server_tick);
      write_u32(w, p.echo);
      if (p.type == PACKET_STATE) {
        // The count written always equals states.size(), so a decoder finds declared matching the
        // records.
        write_u32(w, (uint32_t)p.states.size());
        for (const StateEntry& s : p.states) {
          // The slot keeps only its low 6 bits and the ping sits above them: slot 7 with ping 3
          // packs to 7 | 3<<6 = 199. A ping of 2^26 or more loses its top bits.
          write_u32(w, (s.slot & 63u) | s.ping << 6);
          write_u32(w, s.tick);
          write_bytes(w, s.record, NET_RECORD_BYTES);
        }
      }
      break;
    case PACKET_RESTART_REQUEST:
      write_u32(w, p.value);
      break;
    case PACKET_RESTART:
      write_u32(w, p.race_id);
      break;
    case PACKET_NOTICE:
      write_bytes(w, p.text.data(), (int)p.text.size());
      break;
    case PACKET_RELIABLE:
      write_u32(w, p.sequence);
      write_u8(w, p.inner);
      write_bytes(w, p.text.data(), (int)p.text.size());
      break;
    case PACKET_ACK:
      write_u32(w, p.sequence);
      break;
    default:
      break;
  }
  return w.ok ? w.size : 0;
}

bool decode_server_packet(const uint8_t* data, int length, ServerPacket* out) {
  *out = ServerPacket{};
  if (length < 1) return false;
  int min = server_packet_min_length(data[0]);
  if (min < 0 || length < min) return false;
  PacketReader r{data, length};
  out->type = read_u8(r);
  switch (out->type) {
    case PACKET_HELLO_REPLY:
      out->slot = read_u32(r);
      out->connection_id = read_u32(r);
      out->version = read_u32(r);
      break;
    case PACKET_RACE_INFO:
      out->race_id = read_u32(r);
      out->race_length = read_u32(r);
      out->laps = read_u32(r);
      out->start_tick = read_u32(r);
      read_bytes(r, out->digest, 20);
      out->text = read_rest(r);
      break;
    case PACKET_RIDER_DESCRIPTION:
    case PACKET_ENTRY:
      out->race_id = read_u32(r);
      out->slot = read_u32(r);
      out->text = read_rest(r);
      break;
    case PACKET_CLOCK:
    case PACKET_STATE:
      out->race_id = read_u32(r);
      out->server_tick = read_u32(r);
      out->echo = read_u32(r);
      if (out->type == PACKET_STATE) {
        out->declared = read_u32(r);
        // Only as many as the datagram holds, however many it announces.
        uint32_t room = (uint32_t)(length - r.pos) / NET_STATE_RECORD_BYTES;
        uint32_t n = out->declared < room ? out->declared : room;
        out->cut_short = n < out->declared;
        // Capping by room also bounds this allocation by the datagram's size, whatever count it
        // announces.
        out->states.resize(n);
        for (StateEntry& s : out->states) {
          uint32_t word = read_u32(r);
          s.slot = word & 63u;
          s.ping = word >> 6;
          s.tick = read_u32(r);
          read_bytes(r, s.record, NET_RECORD_BYTES);
        }
      }
      break;
    case PACKET_RESTART_REQUEST:
      out->value = read_u32(r);
      break;
    case PACKET_RESTART:
      out->race_id = read_u32(r);
      break;
    case PACKET_NOTICE:
      out->text = read_rest(r);
      break;
    case PACKET_RELIABLE:
      out->sequence = read_u32(r);
      out->inner = read_u8(r);
      out->text = read_rest(r);
      break;
    case PACKET_ACK:
      out->sequence = read_u32(r);
      break;
    default:
      break;
  }
  return r.ok;
}

// ---------------------------------------------------------------- reliable payloads

std::string encode_own_crossing(uint32_t race_id, uint32_t gate, uint32_t tick) {
  // Always exactly 12 bytes, so the writer cannot overflow and its ok is not checked.
  uint8_t b[12];
  PacketWriter w{b, 12};
  write_u32(w, race_id);
  write_u32(w, gate);
  write_u32(w, tick);
  return std::string((const char*)b, 12);
}

bool decode_own_crossing(std::string_view payload, uint32_t* race_id, GateCrossing* out) {
  PacketReader r{(const uint8_t*)payload.data(), (int)payload.size()};
  *race_id = read_u32(r);
  // The client's own crossing carries no slot, so slot is set to 0. A payload longer than 12 bytes
  // is accepted with its extra bytes ignored.
  out->slot = 0;
  out->gate = read_u32(r);
  out->tick = read_u32(r);
  return r.ok;
}

std::string encode_crossings(uint32_t race_id, const std::vector<GateCrossing>& list) {
  // The buffer is sized exactly: an 8-byte header plus 12 per crossing, so 3 crossings give 44
  // bytes.
  std::string s(8 + 12 * list.size(), '\0');
  PacketWriter w{(uint8_t*)s.data(), (int)s.size()};
  write_u32(w, race_id);
  write_u32(w, (uint32_t)list.size());
  for (const GateCrossing& c : list) {
    write_u32(w, c.slot);
    write_u32(w, c.gate);
    write_u32(w, c.tick);
  }
  return s;
}

bool decode_crossings(std::string_view payload, uint32_t* race_id, std::vector<GateCrossing>* out) {
  out->clear();
  PacketReader r{(const uint8_t*)payload.data(), (int)payload.size()};
  *race_id = read_u32(r);
  uint32_t count = read_u32(r);
  if (!r.ok) return false;
  // As with the states, the count is cut to the whole 12-byte records left. A 20-byte payload
  // announcing a million crossings yields room = 12/12 = 1 crossing, and the call still returns
  // true.
  uint32_t room = (uint32_t)(r.size - r.pos) / 12;
  if (count > room) count = room;
  out->resize(count);
  for (GateCrossing& c : *out) {
    c.slot = read_u32(r);
    c.gate = read_u32(r);
    c.tick = read_u32(r);
  }
  return r.ok;
}

// ---------------------------------------------------------------- rider description and proof

uint64_t reliable_stream_hash(uint64_t h, uint8_t inner, std::string_view payload) {
  // A hash of 0 stands for the empty stream and is replaced by the 64-bit FNV-1a offset basis
  // before folding.
  if (h == 0) h = 14695981039346656037ull;
  // The inner type is folded in before the payload, so the same payload under two inner types
  // hashes differently.
  h = (h ^ inner) * 1099511628211ull;
  for (unsigned char c : payload) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string strip_control(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text)
    if ((unsigned char)c >= 32 && c != 127) s += c;
  return s;
}

std::string format_rider_description(const RiderDescription& d, int limit) {
  // Tries the long form first. If that exceeds limit, the short form drops the textures. If even
  // that is too long it is cut to limit bytes, which can end inside the name, and a limit of 0 or
  // less gives an empty string.
  std::string s = d.bike + "|" + d.body + "|" + d.skin + "|" + d.wheels + "|" + d.head + "\n" + d.number + "\n" + d.name;
  if ((int)s.size() <= limit) return s;
  s = d.bike + "\n" + d.number + "\n" + d.name;
  if ((int)s.size() > limit) s.resize(limit > 0 ? (size_t)limit : 0);
  return s;
}

namespace {

// A texture name from another machine: only "@" data names, never one that
// climbs out of the data folders.
std::string safe_texture(std::string_view name) {
  // Rejects a name shorter than 2, one not starting with '@', or one with ".." anywhere, then any
  // control character. A rejected name becomes empty, which the description treats as absent.
  if (name.size() < 2 || name[0] != '@' || name.find("..") != std::string_view::npos) return {};
  for (char c : name)
    if ((unsigned char)c < 32 || c == 127) return {};
  return std::string(name);
}

}  // namespace

bool parse_rider_description(std::string_view text, RiderDescription* out) {
  *out = RiderDescription{};
  // Both newlines must exist. The name is everything after the second, and any further newlines in
  // it are stripped as control characters.
  size_t first = text.find('\n');
  if (first == std::string_view::npos) return false;
  size_t second = text.find('\n', first + 1);
  if (second == std::string_view::npos) return false;
  std::string_view head = text.substr(0, first);
  std::string_view fields[5];
  int n = 0;
  size_t start = 0;
  // Splits the first line on '|' into at most five fields, the fifth taking the rest including any
  // further bars. A line with no bar gives a single field, which is the short form.
  for (;;) {
    size_t bar = head.find('|', start);
    if (n == 4 || bar == std::string_view::npos) {
      fields[n++] = head.substr(start);
      break;
    }
    fields[n++] = head.substr(start, bar - start);
    start = bar + 1;
  }
  out->bike = strip_control(fields[0]);
  // Textures are read only when all five fields exist. With two to four fields only the bike is
  // taken and the textures stay empty.
  if (n == 5) {
    out->body = safe_texture(fields[1]);
    out->skin = safe_texture(fields[2]);
    out->wheels = safe_texture(fields[3]);
    out->head = safe_texture(fields[4]);
  }
  out->number = strip_control(text.substr(first + 1, second - first - 1));
  // The cut counts bytes, so a multibyte character in the number can be split.
  if (out->number.size() > 3) out->number.resize(3);
  out->name = strip_control(text.substr(second + 1));
  return true;
}

uint32_t password_proof(std::string_view password, uint32_t connection_id) {
  DigestState state;
  digest_init(&state);
  // The digest covers the password followed by the connection id, least significant byte first.
  digest_update(&state, password.data(), password.size());
  uint8_t id[4] = {(uint8_t)connection_id, (uint8_t)(connection_id >> 8), (uint8_t)(connection_id >> 16),
                   (uint8_t)(connection_id >> 24)};
  digest_update(&state, id, 4);
  // Of the 20 digest bytes only the first four reach the proof.
  uint8_t d[20];
  digest_final(&state, d);
  // Byte 9 carries digest byte 3, ..., byte 12 digest byte 0.
  return (uint32_t)d[3] | (uint32_t)d[2] << 8 | (uint32_t)d[1] << 16 | (uint32_t)d[0] << 24;
}

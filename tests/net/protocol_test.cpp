// protocol_test.cpp -- every datagram of both directions against hex
// fixtures written by hand, the minimum lengths, the reliable payloads,
// rider descriptions at their limits and the password proof.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "net/protocol.h"

namespace {

// Hex bytes from a fixture; '#' starts a comment to the end of the line.
std::vector<uint8_t> read_hex(const std::string& name) {
  // KT_TEST_DIR gives the test directory; a missing file fails EXPECT_TRUE but still returns an
  // empty vector, which every caller then stops on with ASSERT_FALSE(golden.empty()) or a size
  // check.
  std::ifstream in(std::string(KT_TEST_DIR) + "/fixtures/golden/" + name);
  EXPECT_TRUE(in) << name;
  std::vector<uint8_t> bytes;
  std::string line;
  while (std::getline(in, line)) {
    // When the line has no '#', find returns npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    // Each whitespace-separated word is read as base-16; a word that is not hex makes std::stoul
    // throw, and the uint8_t cast keeps only the low eight bits of a larger value.
    std::string word;
    while (words >> word) bytes.push_back((uint8_t)std::stoul(word, nullptr, 16));
  }
  return bytes;
}

// Short-form rider description, newline-separated: bike "cr125", number "7", name "Ann", the same
// shape format_rider_description produces below its limit.
const std::string DESCRIPTION = "cr125\n7\nAnn";
// Also feeds password_proof, so the proof bytes in client_info_secret.hex depend on this exact
// value.
constexpr uint32_t CONNECTION = 0x12345678;
constexpr uint32_t RACE = 0x0a0b0c0d;

// Writes NET_RECORD_BYTES bytes counting up from first (0 gives 00 01 02 ..., wrapping through the
// cast), or all 0xff when first is negative.
void fill_record(uint8_t* record, int first) {
  for (int i = 0; i < NET_RECORD_BYTES; ++i) record[i] = (uint8_t)(first < 0 ? 0xff : first + i);
}

// Shared header for most client cases: slot 2 plus the two ids; cases whose fixture carries no
// race id set race_id back to 0 afterwards.
ClientPacket client(uint8_t type) {
  ClientPacket p;
  p.type = type;
  p.slot = 2;
  p.connection_id = CONNECTION;
  p.race_id = RACE;
  return p;
}

// make is a function so every test builds a fresh packet instead of sharing one that an earlier
// encode or decode could touch.
struct ClientCase {
  const char* file;
  std::function<ClientPacket()> make;
};

// Each packet must encode to exactly its fixture's bytes, and the fixture's first byte is looked
// up as the packet type for the minimum-length checks.
const ClientCase CLIENT_CASES[] = {
    {"client_hello.hex", [] { ClientPacket p; p.type = PACKET_HELLO; p.has_password = 1; p.attributes = 0x01020304;
                              // Built without client(), so slot and both ids keep the ClientPacket
                              // defaults.
                              p.version = CLIENT_PROTOCOL_VERSION; return p; }},
    {"client_info_secret.hex", [] { ClientPacket p = client(PACKET_CLIENT_INFO); p.race_id = 0;
                                    // The proof of "secret" against CONNECTION;
                                    // PasswordProofForSecret reads the same fixture and checks
                                    // bytes 9 and 12 of it.
                                    p.proof = password_proof("secret", CONNECTION); p.text = DESCRIPTION; return p; }},
    {"client_track_ack.hex", [] { return client(PACKET_TRACK_ACK); }},
    {"client_rider_ack.hex", [] { ClientPacket p = client(PACKET_RIDER_ACK); p.rider_ack = 39; return p; }},
    {"client_ready.hex", [] { return client(PACKET_READY); }},
    {"client_state.hex", [] { ClientPacket p = client(PACKET_STATE); p.server_tick = 1000; p.tick = 996;
                              fill_record(p.record, 0); return p; }},
    {"client_restart_request.hex", [] { ClientPacket p = client(PACKET_RESTART_REQUEST); p.race_id = 0; return p; }},
    {"client_restart_ack.hex", [] { return client(PACKET_RESTART); }},
    {"client_leave.hex", [] { ClientPacket p = client(PACKET_LEAVE); p.race_id = 0; return p; }},
    {"client_reliable_chat.hex", [] { ClientPacket p = client(PACKET_RELIABLE); p.race_id = 0; p.sequence = 5;
                                      p.inner = INNER_TEXT; p.text = "hi"; return p; }},
    {"client_reliable_crossing.hex", [] { ClientPacket p = client(PACKET_RELIABLE); p.race_id = 0; p.sequence = 6;
                                          // The crossing travels as the bytes of
                                          // encode_own_crossing in text; decode_own_crossing below
                                          // refuses an 11-character string.
                                          p.inner = INNER_GATE_CROSSING; p.text = encode_own_crossing(RACE, 4, 3000);
                                          return p; }},
    {"client_ack.hex", [] { ClientPacket p = client(PACKET_ACK); p.race_id = 0; p.sequence = 258; return p; }},
};

// Shared header for server cases that carry race 7; the others are built from a bare ServerPacket.
ServerPacket server(uint8_t type) {
  ServerPacket p;
  p.type = type;
  p.race_id = 7;
  return p;
}

struct ServerCase {
  const char* file;
  std::function<ServerPacket()> make;
};

const ServerCase SERVER_CASES[] = {
    {"server_full.hex", [] { ServerPacket p; p.type = PACKET_SERVER_FULL; return p; }},
    {"server_hello_reply.hex", [] { ServerPacket p; p.type = PACKET_HELLO_REPLY; p.slot = 3; p.connection_id = CONNECTION;
                                    p.version = SERVER_PROTOCOL_VERSION; return p; }},
    {"server_race_info.hex", [] { ServerPacket p = server(PACKET_RACE_INFO); p.laps = 3; p.start_tick = 2560;
                                  // Digest bytes 1, 2, ..., 20, so any reordering in the encoder
                                  // shows against the fixture.
                                  for (int i = 0; i < 20; ++i) p.digest[i] = (uint8_t)(i + 1);
                                  p.text = "arena"; return p; }},
    {"server_rider_description.hex", [] { ServerPacket p = server(PACKET_RIDER_DESCRIPTION); p.slot = 5;
                                          p.text = "cr125\n12\nBo"; return p; }},
    {"server_entry.hex", [] { ServerPacket p = server(PACKET_ENTRY); p.slot = 3; p.text = DESCRIPTION; return p; }},
    {"server_clock.hex", [] { ServerPacket p = server(PACKET_CLOCK); p.server_tick = 1000; p.echo = 996; return p; }},
    {"server_states.hex", [] { ServerPacket p = server(PACKET_STATE); p.server_tick = 1000; p.echo = 996;
                               // declared must match states.size() here;
                               // StatesAnnouncingMoreThanTheyHoldKeepTheCompleteOnes later
                               // rewrites this count in the bytes.
                               p.declared = 2; p.states.resize(2);
                               p.states[0].slot = 5; p.states[0].ping = 10; p.states[0].tick = 992;
                               fill_record(p.states[0].record, 0);
                               // Second state leaves ping at its default and fills its record with
                               // 0xff, so both record fill patterns are covered.
                               p.states[1].slot = 39; p.states[1].tick = 988; fill_record(p.states[1].record, -1);
                               return p; }},
    {"server_value.hex", [] { ServerPacket p; p.type = PACKET_RESTART_REQUEST; p.value = 42; return p; }},
    {"server_restart.hex", [] { ServerPacket p; p.type = PACKET_RESTART; p.race_id = 8; return p; }},
    {"server_disconnected.hex", [] { ServerPacket p; p.type = PACKET_LEAVE; return p; }},
    {"server_notice.hex", [] { ServerPacket p; p.type = PACKET_NOTICE; p.text = "Wrong password"; return p; }},
    {"server_reliable_text.hex", [] { ServerPacket p; p.type = PACKET_RELIABLE; p.sequence = 0; p.inner = INNER_TEXT;
                                      p.text = "Bo: hi"; return p; }},
    {"server_reliable_crossings.hex", [] { ServerPacket p; p.type = PACKET_RELIABLE; p.sequence = 1;
                                           p.inner = INNER_GATE_CROSSING;
                                           // Crossings as {slot, gate, tick};
                                           // CrossingBatchesTakeOnlyCompleteRecords decodes this
                                           // same batch and reads slot 39, gate 1, tick 2700 back
                                           // from the second.
                                           p.text = encode_crossings(7, {{5, 0, 2600}, {39, 1, 2700}}); return p; }},
    {"server_reliable_option.hex", [] { ServerPacket p; p.type = PACKET_RELIABLE; p.sequence = 2;
                                        p.inner = INNER_OPTION; p.text = "no_arcade"; return p; }},
    {"server_ack.hex", [] { ServerPacket p; p.type = PACKET_ACK; p.sequence = 3; return p; }},
};

// Encodes into a 4096-byte buffer and trims it to the returned length; a return of zero or below
// gives an empty vector, so a refused encode shows as a mismatch against the fixture.
template <typename Packet>
std::vector<uint8_t> encoded(const Packet& p, int (*encode)(const Packet&, uint8_t*, int)) {
  std::vector<uint8_t> out(4096);
  int n = encode(p, out.data(), (int)out.size());
  out.resize((size_t)std::max(n, 0));
  return out;
}

// Three checks per fixture: the built packet encodes to it, decoding then re-encoding it gives the
// same bytes (so every wire field survives the round trip), and its length meets the minimum for
// its type byte.
TEST(GoldenBytes, ClientPacketsMatchByteForByte) {
  for (const ClientCase& c : CLIENT_CASES) {
    std::vector<uint8_t> golden = read_hex(c.file);
    ASSERT_FALSE(golden.empty()) << c.file;
    EXPECT_EQ(encoded(c.make(), encode_client_packet), golden) << c.file;
    ClientPacket back;
    ASSERT_TRUE(decode_client_packet(golden.data(), (int)golden.size(), &back)) << c.file;
    EXPECT_EQ(encoded(back, encode_client_packet), golden) << c.file;
    EXPECT_EQ((int)golden.size() >= client_packet_min_length(golden[0]), true) << c.file;
  }
}

// Same round trip as the client cases, and a complete fixture must not be marked cut_short.
TEST(GoldenBytes, ServerPacketsMatchByteForByte) {
  for (const ServerCase& c : SERVER_CASES) {
    std::vector<uint8_t> golden = read_hex(c.file);
    ASSERT_FALSE(golden.empty()) << c.file;
    EXPECT_EQ(encoded(c.make(), encode_server_packet), golden) << c.file;
    ServerPacket back;
    ASSERT_TRUE(decode_server_packet(golden.data(), (int)golden.size(), &back)) << c.file;
    EXPECT_FALSE(back.cut_short) << c.file;
    EXPECT_EQ(encoded(back, encode_server_packet), golden) << c.file;
  }
}

// Bytes 9 to 12 of the info datagram hold the proof least significant byte first: 0xdc6f875c puts
// 0x5c at byte 9 and 0xdc at byte 12.
TEST(GoldenBytes, PasswordProofForSecret) {
  std::vector<uint8_t> golden = read_hex("client_info_secret.hex");
  ASSERT_GE(golden.size(), 13u);
  EXPECT_EQ(golden[9], 0x5c);
  EXPECT_EQ(golden[12], 0xdc);
  EXPECT_EQ(password_proof("secret", CONNECTION), 0xdc6f875cu);
  // The proof must change with both the connection id and the password's letter case.
  EXPECT_NE(password_proof("secret", CONNECTION + 1), password_proof("secret", CONNECTION));
  EXPECT_NE(password_proof("Secret", CONNECTION), password_proof("secret", CONNECTION));
}

// Every datagram cut at every length below its fixed part is refused, and
// no cut reads past the end (the sanitizers watch the copies).
TEST(Decoding, EveryCutBelowTheFixedPartIsRefused) {
  // For every length n below the full size, decoding must succeed exactly when n reaches the
  // type's minimum; n = 0 must be refused even if a minimum were 0.
  for (const ClientCase& c : CLIENT_CASES) {
    std::vector<uint8_t> golden = read_hex(c.file);
    int min = client_packet_min_length(golden[0]);
    for (int n = 0; n < (int)golden.size(); ++n) {
      std::vector<uint8_t> cut(golden.begin(), golden.begin() + n);
      ClientPacket p;
      EXPECT_EQ(decode_client_packet(cut.data(), n, &p), n >= min && n > 0) << c.file << " at " << n;
    }
  }
  for (const ServerCase& c : SERVER_CASES) {
    std::vector<uint8_t> golden = read_hex(c.file);
    int min = server_packet_min_length(golden[0]);
    for (int n = 0; n < (int)golden.size(); ++n) {
      std::vector<uint8_t> cut(golden.begin(), golden.begin() + n);
      ServerPacket p;
      EXPECT_EQ(decode_server_packet(cut.data(), n, &p), n >= min && n > 0) << c.file << " at " << n;
    }
  }
  // Byte 12 followed by zeros, and then byte 200, must be refused by both decoders.
  uint8_t unknown[20] = {12};
  ClientPacket cp;
  ServerPacket sp;
  EXPECT_FALSE(decode_client_packet(unknown, 20, &cp));
  EXPECT_FALSE(decode_server_packet(unknown, 20, &sp));
  unknown[0] = 200;
  EXPECT_FALSE(decode_client_packet(unknown, 20, &cp));
  EXPECT_FALSE(decode_server_packet(unknown, 20, &sp));
}

// Each case takes cut bytes off the end and writes count over the announced number of states in
// bytes 13 to 16, least significant first.
TEST(Decoding, StatesAnnouncingMoreThanTheyHoldKeepTheCompleteOnes) {
  std::vector<uint8_t> golden = read_hex("server_states.hex");
  struct Case {
    int cut;       // bytes taken off the end
    uint32_t count;  // announced
    size_t kept;
    bool short_;
  };
  // Cutting 47 bytes still leaves the first state whole but cutting 48 does not; 0xffffffff
  // announced over two complete states keeps both and sets cut_short, while announcing 1 over two
  // keeps one and does not.
  const Case cases[] = {{0, 2, 2, false}, {1, 2, 1, true}, {47, 2, 1, true}, {48, 2, 0, true},
                        {0, 0xffffffff, 2, true}, {0, 1, 1, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> d(golden.begin(), golden.end() - c.cut);
    d[13] = (uint8_t)c.count;
    d[14] = (uint8_t)(c.count >> 8);
    d[15] = (uint8_t)(c.count >> 16);
    d[16] = (uint8_t)(c.count >> 24);
    ServerPacket p;
    ASSERT_TRUE(decode_server_packet(d.data(), (int)d.size(), &p));
    EXPECT_EQ(p.states.size(), c.kept) << c.cut << " " << c.count;
    EXPECT_EQ(p.cut_short, c.short_) << c.cut << " " << c.count;
  }
}

TEST(Decoding, CrossingBatchesTakeOnlyCompleteRecords) {
  // After the two-record batch decodes, the one-byte-short copy must leave list at size 1, not 3,
  // so decode_crossings replaces the list instead of appending to it.
  std::string full = encode_crossings(7, {{5, 0, 2600}, {39, 1, 2700}});
  uint32_t race = 0;
  std::vector<GateCrossing> list;
  ASSERT_TRUE(decode_crossings(full, &race, &list));
  EXPECT_EQ(race, 7u);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].slot, 39u);
  EXPECT_EQ(list[1].gate, 1u);
  EXPECT_EQ(list[1].tick, 2700u);
  ASSERT_TRUE(decode_crossings(std::string_view(full).substr(0, full.size() - 1), &race, &list));
  EXPECT_EQ(list.size(), 1u);
  std::string huge = full;
  // Overwriting bytes 4 to 7 with 0xff announces a huge count, yet only the two records really
  // present come back.
  huge[4] = huge[5] = huge[6] = huge[7] = (char)0xff;
  ASSERT_TRUE(decode_crossings(huge, &race, &list));
  EXPECT_EQ(list.size(), 2u);
  // A 7-byte prefix is refused outright rather than giving an empty list.
  EXPECT_FALSE(decode_crossings(std::string_view(full).substr(0, 7), &race, &list));
  GateCrossing own;
  EXPECT_TRUE(decode_own_crossing(encode_own_crossing(RACE, 4, 3000), &race, &own));
  EXPECT_EQ(own.gate, 4u);
  EXPECT_FALSE(decode_own_crossing("12345678901", &race, &own));
}

TEST(RiderDescription, LongFormUpToTheLimitThenShortForm) {
  RiderDescription d{"yz250f(2007)", "@skins/rider1.png", "@skins/bike1.png", "@skins/wheels.png", "@skins/head.png",
                     "7", "Ann"};
  // Long form: bike and four skin paths joined by '|', then the number and the name on their own
  // lines, fitting within the given limit.
  std::string full = format_rider_description(d, 1000);
  EXPECT_EQ(full, "yz250f(2007)|@skins/rider1.png|@skins/bike1.png|@skins/wheels.png|@skins/head.png\n7\nAnn");
  for (int limit : {NET_INFO_DESCRIPTION_BYTES, NET_RELIABLE_DESCRIPTION_BYTES}) {
    RiderDescription fit = d;
    // The name "Ann" in full is 3 characters, so a name of limit - full.size() + 3 characters
    // makes the long form exactly limit bytes long.
    fit.name = std::string((size_t)limit - full.size() + 3, 'x');  // exactly at the limit
    EXPECT_EQ((int)format_rider_description(fit, limit).size(), limit);
    EXPECT_NE(format_rider_description(fit, limit).find('|'), std::string::npos);
    // One byte over the limit drops every skin path and keeps only bike, number and name, which
    // parse back with an empty body.
    fit.name += "y";  // one over: the short form
    std::string short_form = format_rider_description(fit, limit);
    EXPECT_EQ(short_form, "yz250f(2007)\n7\n" + fit.name);
    RiderDescription back;
    ASSERT_TRUE(parse_rider_description(short_form, &back));
    EXPECT_EQ(back.bike, "yz250f(2007)");
    EXPECT_EQ(back.name, fit.name);
    EXPECT_EQ(back.body, "");
  }
  RiderDescription back;
  ASSERT_TRUE(parse_rider_description(full, &back));
  // The third '|' field parses as skin and the fifth as head; the hostile cases below show the
  // second is body.
  EXPECT_EQ(back.skin, "@skins/bike1.png");
  EXPECT_EQ(back.head, "@skins/head.png");
}

TEST(RiderDescription, HostileTextsAreMended) {
  struct Case {
    const char* text;
    bool ok;
    const char* body;
    const char* number;
    const char* name;
  };
  // Traced results: a body survives only as "@a.png" here, while "/etc/passwd", "@../../x.png" and
  // a lone "@" come back empty; "12345" comes back as "123"; ESC and DEL are dropped from the
  // name; text without a name line, or empty text, is refused.
  const Case cases[] = {
      {"cr125|@a.png|||\n12\nBo", true, "@a.png", "12", "Bo"},
      {"cr125|/etc/passwd|||\n1\nBo", true, "", "1", "Bo"},
      {"cr125|@../../x.png|||\n1\nBo", true, "", "1", "Bo"},
      {"cr125|@|||\n1\nBo", true, "", "1", "Bo"},
      {"cr125\n12345\nB\x1b[2Jo\x7f", true, "", "123", "B[2Jo"},
      {"cr125\n\x01\x02\n\n\n", true, "", "", ""},
      {"cr125\n1", false, "", "", ""},
      {"", false, "", "", ""},
      {"a|b|c|d|e|f|g\n1\nx", true, "", "1", "x"},
  };
  for (const Case& c : cases) {
    RiderDescription d;
    EXPECT_EQ(parse_rider_description(c.text, &d), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(d.body, c.body) << c.text;
    EXPECT_EQ(d.number, c.number) << c.text;
    EXPECT_EQ(d.name, c.name) << c.text;
  }
}

TEST(ByteAccess, ReadsAndWritesStopAtTheEnds) {
  uint8_t b[6] = {1, 2, 3, 4, 5, 6};
  PacketReader r{b, 6};
  // Little-endian: bytes 01 02 03 04 read as 0x04030201.
  EXPECT_EQ(read_u32(r), 0x04030201u);
  // Only 2 of the 4 bytes remain, so the read returns 0, clears ok, and every later read returns 0
  // even though bytes are left.
  EXPECT_EQ(read_u32(r), 0u);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(read_u8(r), 0);  // stays refused
  uint8_t out[5] = {};
  PacketWriter w{out, 5};
  write_u32(w, 0xa1b2c3d4);
  EXPECT_TRUE(w.ok);
  // The second write needs 4 bytes with 1 free: ok clears, size stays 4 and out[4] stays 0, so
  // nothing partial is written.
  write_u32(w, 1);
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(w.size, 4);
  EXPECT_EQ(out[0], 0xd4);
  EXPECT_EQ(out[4], 0);
  ClientPacket big;
  big.type = PACKET_RELIABLE;
  big.text.assign(600, 'a');
  uint8_t small[500];
  // 600 bytes of text cannot fit 500, so the encoder returns 0 instead of a cut datagram.
  EXPECT_EQ(encode_client_packet(big, small, sizeof small), 0);
}

}  // namespace

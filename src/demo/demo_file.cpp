// demo_file.cpp -- the text header of a demo file: read with every rule a
// file from elsewhere must pass, and written for a recording.
#include "demo/demo_internal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/data.h"
#include "race/race.h"
#include "track/track.h"

namespace {

constexpr int LINE_BYTES = 1024;  // every header line is read into this much
constexpr int NUMBER_TEXT_KEPT = 3;

enum class Line { whole, cut_short, too_long };

// One header line without its line feed: what there was of it when the
// file ended first, or as much as fills the buffer (with the line feed and
// the NUL) of a longer line.
Line read_line(Stream* s, std::string* out) {
  out->clear();
  while ((int)out->size() < LINE_BYTES - 2) {
    int c = stream_getc(s);
    if (c < 0) return Line::cut_short;
    if (c == '\n') return Line::whole;
    *out += (char)c;
  }
  if (stream_peekc(s) == '\n') {
    stream_getc(s);
    return Line::whole;
  }
  return stream_peekc(s) < 0 ? Line::cut_short : Line::too_long;
}

// Up to `want` whitespace-separated ints after the text; false when one
// does not fit an int. count gets how many were read.
bool read_numbers(const char* p, int* values, int want, int* count) {
  *count = 0;
  while (*count < want) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\v' || *p == '\f') p++;
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(p, &end, 10);
    if (end == p) return true;
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    values[(*count)++] = (int)v;
    p = end;
  }
  return true;
}

// Data names only: "@" and a relative path that stays inside the search
// paths, in plain printable characters. Anything else could name a device
// or a FIFO for the texture loader to open.
bool data_name(const std::string& name) {
  if (name.size() < 2 || name[0] != '@' || name[1] == '/') return false;
  for (char c : name)
    if ((unsigned char)c < 0x20 || (unsigned char)c > 0x7e || c == '\\') return false;
  size_t start = 1;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

// The text of a refused header for messages: printable and short.
std::string shown(const std::string& text) {
  std::string out;
  for (char c : text.substr(0, 64)) out += (unsigned char)c >= 0x20 && (unsigned char)c < 0x7f ? c : '?';
  if (text.size() > 64) out += "...";
  return out;
}

bool fail(std::string* why, const std::string& text) {
  *why = text;
  return false;
}

// A texture field as the header may write it: a name without the
// separators of the format, or nothing.
std::string header_field(const std::string& name) {
  for (char c : name)
    if (c == '|' || (unsigned char)c < 0x20) return "";
  return name;
}

}  // namespace

bool read_demo_header(Stream* s, DemoHeader* out, std::string* why, bool check_track) {
  *out = DemoHeader{};
  std::string line;
  Line got = read_line(s, &line);
  if (line.compare(0, 2, "KT") != 0) return fail(why, "not a demo");
  if (got == Line::too_long) return fail(why, "header line too long");
  int numbers[5] = {};
  int count = 0;
  if (!read_numbers(line.c_str() + 2, numbers, 5, &count) || count < 3) return fail(why, "not a demo");
  out->version = numbers[0];
  if (out->version != 4 && out->version != 5)
    return fail(why, "version " + std::to_string(out->version) + " not supported");
  out->riders = numbers[1];
  if (out->riders < 0) return fail(why, "not a demo");
  out->race_length_ticks = numbers[2];
  out->has_laps = count >= 4;
  out->race_laps = out->has_laps ? numbers[3] : 0;
  out->start_tick = count >= 5 ? numbers[4] : seconds_to_ticks(14);
  if (got == Line::cut_short) return fail(why, "header cut short");

  got = read_line(s, &line);
  if (got == Line::cut_short) return fail(why, "header cut short");
  if (got == Line::too_long) return fail(why, "header line too long");
  if (check_track && !track_list_contains(line)) return fail(why, "track '" + shown(line) + "' not installed");
  out->track = line;

  // Only lines that are there are kept, and only as many riders as slots:
  // a header's rider count alone never decides what is allocated.
  for (int i = 0; i < out->riders; i++) {
    std::string skins, number;
    got = read_line(s, &skins);
    if (got == Line::whole) got = read_line(s, &number);
    if (got == Line::cut_short) return fail(why, "header cut short");
    if (got == Line::too_long) return fail(why, "header line too long");
    if (out->rider_list.size() >= (size_t)RACE_SLOTS) continue;
    RemoteRider who;
    std::string fields[5];
    int field = 0;
    for (char c : skins) {
      if (c == '|') {
        if (++field == 5) break;
        continue;
      }
      fields[field] += c;
    }
    who.bike = fields[0];
    // Fields missing at the end, and names that are no data names, keep the bike's own.
    std::string* textures[4] = {&who.body, &who.bike_skin, &who.wheels, &who.head};
    for (int k = 0; k < 4; k++)
      if (data_name(fields[k + 1])) *textures[k] = fields[k + 1];
    for (char c : number.substr(0, NUMBER_TEXT_KEPT)) {
      if ((unsigned char)c < 0x20) break;
      who.number += c;
    }
    out->rider_list.push_back(who);
  }
  out->frame_offset = stream_tell(s);
  return true;
}

bool write_demo_header(Stream* s, const DemoHeader& h) {
  stream_printf(s, "KT%02d %d %d %d %d\n", h.version, h.riders, h.race_length_ticks, h.race_laps, h.start_tick);
  stream_printf(s, "%s\n", header_field(h.track).c_str());
  for (const RemoteRider& who : h.rider_list) {
    stream_printf(s, "%s|%s|%s|%s|%s\n", header_field(who.bike).c_str(), header_field(who.body).c_str(),
                  header_field(who.bike_skin).c_str(), header_field(who.wheels).c_str(),
                  header_field(who.head).c_str());
    stream_printf(s, "%s\n", header_field(who.number).c_str());
  }
  return stream_flush(s) == 0;
}

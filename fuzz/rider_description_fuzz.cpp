// rider_description_fuzz.cpp -- rider descriptions from other machines:
// whatever is parsed names no texture outside the data folders and holds
// no control character in the number or name.
// links: kt_net
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/protocol.h"

namespace {

bool clean(const std::string& s) {
  for (char c : s)
    if ((unsigned char)c < 32 || c == 127) return false;
  return true;
}

bool safe_texture(const std::string& s) {
  return s.empty() || (s[0] == '@' && s.find("..") == std::string::npos && clean(s));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RiderDescription d;
  if (!parse_rider_description(std::string_view((const char*)data, size), &d)) return 0;
  if (!clean(d.number) || !clean(d.name) || d.number.size() > 3) abort();
  if (!safe_texture(d.body) || !safe_texture(d.skin) || !safe_texture(d.wheels) || !safe_texture(d.head)) abort();
  // Written back whole, it reads the same.
  std::string text = format_rider_description(d, 1 << 30);
  RiderDescription again;
  if (!parse_rider_description(text, &again)) abort();
  if (again.bike != d.bike || again.body != d.body || again.head != d.head || again.number != d.number ||
      again.name != d.name)
    abort();
  return 0;
}

// lines_fuzz.cpp -- lines files read into a store of three segments; what
// was read is written, read again and written again to the same bytes.
// links: kt_robots
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "data/data.h"
#include "robots/robots.h"

namespace {

std::string written(const LineDatabase& db, const std::string& path) {
  Stream* out = open_stream(path.c_str(), "wb");
  if (!out) abort();
  bool ok = write_lines(db, out);
  if (!close_stream(out) || !ok) abort();
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  LineDatabase db;
  db.segments.resize(3);
  Stream* s = open_memory_stream(data, (int)size);
  if (!s) return 0;
  bool read = read_lines(&db, s);
  close_stream(s);
  if (!read) return 0;
  const std::string path = "/tmp/kt_lines_fuzz_" + std::to_string(getpid());
  std::string first = written(db, path);
  LineDatabase again;
  again.segments.resize(3);
  Stream* back = open_memory_stream(first.data(), (int)first.size());
  if (!back || !read_lines(&again, back)) abort();
  close_stream(back);
  std::string second = written(again, path);
  unlink(path.c_str());
  if (first != second) abort();
  return 0;
}

// data_internal.h -- the stream record and the archive header reader,
// shared inside the data layer and with its tests and fuzz targets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/common.h"
#include "data/data.h"

struct z_stream_s;

struct Stream {
  FILE* file = nullptr;
  // Offsets are 64-bit: a long demo outgrows 2 GB.
  int64_t base = 0;              // offset of the data in the container
  int64_t limit = INT64_MAX;     // readable bytes: a member's size, else the largest offset
  int64_t position = 0;          // bytes delivered so far
  int pushback = -1;       // one look-ahead byte, -1 when empty
  // gzip data
  bool compressed = false;
  z_stream_s* z = nullptr;
  int compressed_left = 0; // compressed bytes not yet read from the file
  bool ended = false;
  unsigned char* in = nullptr;      // 16384-byte input buffer
  unsigned char* window = nullptr;  // 1024-byte output window
  int window_pos = 0, window_len = 0;
  // writing
  bool writing = false;
  bool failed = false;     // a write failed: close keeps the old file
  std::string target, temp;  // the temporary is locked until close_stream
};

// Makes the stream's close fail and keep the old file, as a failed write
// does; lets tests stand in for a full disk.
void stream_mark_failed(Stream* s);
// Tests stand in for a full disk on chosen files: while set, a written
// stream whose target (full path) the hook answers true for fails at close.
using StreamFailHook = bool (*)(const char* target);
void stream_set_fail_hook(StreamFailHook hook);

// Wraps an open file as a reading stream over limit bytes from its current
// position (base is that position), decompressing gzip data when asked.
// Null, with f closed, when compressed data has a bad header.
Stream* open_stream_on_file(FILE* f, int64_t base, int64_t limit, bool compressed);

struct SafMember {
  std::string name;  // runs of "/" collapsed
  int offset;        // in the container
  int size;          // bytes
};

// Reads a .saf header from f, whose position is base bytes into its
// container. False when the header is not well formed.
bool saf_read_header(FILE* f, int base, std::vector<SafMember>* members);

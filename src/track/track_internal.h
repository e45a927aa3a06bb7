// track_internal.h -- helpers the track's own files share: allocation that
// ends the program when memory runs out, line reading, angles and lap lists.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/common.h"
#include "track/track.h"

// ---------------------------------------------------------------- state

// What the track subsystem keeps from start-up to exit.
struct TrackRunState {
  std::vector<std::string> list_directories, list_titles;  // the track list of start-up
  TrackHooks hooks;
  // Lighting outlives a track: the fog colour stays until a "fog" line sets it.
  Lighting lighting;
};

// The loaded track, from track_load to track_unload.
struct LoadedTrackState {
  Track track;
  Terrain terrain;
  // The texture names the track's files used; index 0 stands for none.
  std::vector<std::string> texture_names{""};
  std::unordered_map<std::string, int> texture_refs;
  Flare flare_under_way;  // the lighting file's flare whose elements are being read
};

TrackRunState& track_run_state();
LoadedTrackState& loaded_track();

// Zeroed storage for n records; running out of memory is fatal.
template <class T>
T* track_calloc(size_t n) {
  void* p = calloc(n ? n : 1, sizeof(T));
  if (!p) fatal_out_of_memory();
  return static_cast<T*>(p);
}

// True when the stream opens (the file exists somewhere the name reaches).
bool track_file_exists(const char* name);

// Brings every lap-list entry into range for count checkpoints: negative
// entries become 0 and the checkpoint part is limited to count - 1, the
// LAP_ENTRY_UNUSED mark kept.
int lap_entry_normalise(int entry, int count);
struct Stream;
// Reads one line (without its line end) into line; false at the end of input.
bool read_line(Stream* s, std::string& line);

// Wraps an angle (rad) outside -pi..pi into it.
float angle_wrap(float a);

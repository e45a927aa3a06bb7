// demo_internal.h -- what the demo files share: the recording and playback
// records and the header writer.
#pragma once

#include <string>
#include <vector>

#include "demo/demo.h"
#include "race/race.h"

struct Stream;

// The race's standings as they stood at a tick of a pure playback, so that
// a seek can start from the nearest one instead of the demo's start.
struct StandingsSnapshot {
  int tick = 0;  // the state at this race_tick: crossings before it taken
  RiderRace riders[RACE_SLOTS];
  int halfway_lap = 0, final_lap = 0;
  bool results_final = false;
  Standings final_order;  // live_order follows from the riders' gates
};

// The demo being recorded.
struct Recording {
  Stream* file = nullptr;
  std::string target;             // the "@" name the file replaces when it closes
  std::vector<int> slots;         // recorded slots, in slot order
  std::vector<uint8_t> frame;     // the frame being written
  bool lap = false;               // a time-trial lap started by the lap cycle at the line
  std::string pending_name;       // "namedemo": where "@demos/default.ktdemo" goes at the stop
};

// The demo being played.
struct Playback {
  Stream* file = nullptr;
  std::string name;
  int version = 0;
  int record_bytes = 0;
  int64_t riders = 0;           // records per frame
  int64_t frame_bytes = 0;      // riders * record_bytes
  int64_t frame_offset = 0;     // of frame 0 in the file
  int64_t next_frame = 0;       // the frame playback_step reads next
  bool ended = false;
  std::vector<int> slots;       // the slot of header rider i, -1 when it got none
  std::vector<uint8_t> frame;   // the placed riders' records of one frame
  float level[RACE_SLOTS] = {};
  std::vector<StandingsSnapshot> snapshots;  // by tick, for seeks
};

// Demo state that lives for the run; each race's part is reset by end_demos.
struct DemoState {
  Recording recording;
  Playback playback;
  std::string chosen;            // the demo the next load with playback plays
  std::string refusal;           // the last "Can't play demo" message
};
DemoState& demo_state();

// Writes the header of h (its version, riders and rider list as given).
bool write_demo_header(Stream* s, const DemoHeader& h);
// Opens a demo for playing; false with why set.
bool playback_open_file(const std::string& name, DemoHeader* header, std::string* why);

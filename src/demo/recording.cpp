// recording.cpp -- recording a race into a demo file: the header, a frame
// per tick flushed into the temporary file, the file made whole at the
// stop and moved to its chosen name, and recordings a killed game left.
#include "demo/demo_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "data/data.h"
#include "physics/physics.h"
#include "platform/platform.h"
#include "race/race.h"
#include "track/track.h"

namespace {

constexpr const char* DEFAULT_DEMO = "@demos/default.ktdemo";
constexpr const char* DEMO_SUFFIX = ".ktdemo";
constexpr int NAME_LIMIT = 1016;  // characters of a demo name before its suffix

bool ends_with(const std::string& s, const char* suffix) {
  size_t n = strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Offline the riders ridden here; online every rider while the player
// races, the others' while spectating. Ghosts and played-back riders are
// never recorded offline.
bool slot_recorded(int slot) {
  const RaceState& rs = race_state();
  if (!rs.riders[slot]) return false;
  SlotKind kind = rs.slot_kind[slot];
  if (!rs.online) return kind == SLOT_LOCAL || kind == SLOT_ROBOT;
  bool spectating = rs.my_slot == NO_RACE_SLOT;
  return !spectating || kind == SLOT_REMOTE || kind == SLOT_ROBOT;
}

RemoteRider identity(const Rider* r) {
  RemoteRider who;
  who.bike = r->spec.name ? r->spec.name : "";
  who.number = r->race.number_text;
  who.body = r->skins[SKIN_RIDER];
  who.bike_skin = r->skins[SKIN_BIKE];
  who.wheels = r->skins[SKIN_WHEELS];
  who.head = r->skins[SKIN_HEAD];
  return who;
}

// "name.ktdemo", "name-2.ktdemo", ...
std::string numbered(const std::string& name, int n) {
  if (n == 1) return name;
  std::string stem = name.substr(0, name.size() - strlen(DEMO_SUFFIX));
  return stem + "-" + std::to_string(n) + DEMO_SUFFIX;
}

// Moves from to the first free name of the series in the home folder's
// "demos/"; "" when it could not be moved.
std::string move_to_free_name(const std::string& from, const std::string& name) {
  for (int n = 1; n < 10000; n++) {
    std::string to = "@demos/" + numbered(name, n);
    if (move_file_no_replace(from.c_str(), to.c_str())) return to.substr(1);
    if (errno != EEXIST) break;
  }
  return "";
}

}  // namespace

bool start_recording() {
  DemoState& g = demo_state();
  stop_recording();
  const RaceState& rs = race_state();
  Recording& rec = g.recording;
  if (rs.online && !demo_net_hooks().state_at) {
    log_printf("Not recording: an online race is recorded from the race server's rider states\n");
    return false;
  }
  const std::string& track = track_current().track_name;
  rec.target = rs.time_trial ? "@" + track + "/lastlap.ktdemo" : DEFAULT_DEMO;
  // A demo that cannot be created leaves the race unrecorded, silently.
  rec.file = open_stream(rec.target.c_str(), "wb");
  if (!rec.file) return false;
  rec.lap = false;
  rec.slots.clear();
  DemoHeader h;
  h.version = 5;
  h.race_length_ticks = rs.race_length_ticks;
  h.race_laps = rs.race_laps;
  h.start_tick = rs.start_tick;
  h.track = track;
  for (int slot = 0; slot < RACE_SLOTS; slot++)
    if (slot_recorded(slot)) {
      rec.slots.push_back(slot);
      h.rider_list.push_back(identity(rs.riders[slot]));
    }
  h.riders = (int)rec.slots.size();
  rec.frame.assign(rec.slots.size() * FRAME_RECORD_BYTES, 0);
  write_demo_header(rec.file, h);
  return true;
}

void record_frame() {
  Recording& rec = demo_state().recording;
  if (!rec.file) return;
  const RaceState& rs = race_state();
  for (size_t i = 0; i < rec.slots.size(); i++) {
    uint8_t* out = &rec.frame[i * FRAME_RECORD_BYTES];
    int slot = rec.slots[i];
    if (rs.online) {
      // Frame k holds tick k: the server's states lag 127 ticks behind the race.
      if (rs.race_tick < 127 || !demo_net_hooks().state_at(slot, rs.race_tick - 127, out)) continue;
    } else if (const Rider* r = rs.riders[slot]) {
      encode_rider_frame(r, out);
    }
    // A rider gone from its slot keeps its last record.
  }
  if (rs.online && rs.race_tick < 127) return;
  stream_write(rec.file, rec.frame.data(), (int)rec.frame.size());
  stream_flush(rec.file);
}

void stop_recording() {
  Recording& rec = demo_state().recording;
  if (!rec.file) return;
  bool whole = close_stream(rec.file);
  rec.file = nullptr;
  rec.lap = false;
  std::string name = std::move(rec.pending_name);
  rec.pending_name.clear();
  if (!whole) {
    log_printf("Demo %s could not be written whole; the one before is kept\n", rec.target.c_str());
    return;
  }
  if (name.empty() || rec.target != DEFAULT_DEMO) return;
  std::string used = move_to_free_name(DEFAULT_DEMO, name);
  if (used.empty())
    post_message("Demo could not be saved as \"demos/%.900s\"", name.c_str());
  else
    post_message("Demo saved as \"%.900s\"", used.c_str());
}

bool demo_recording() { return demo_state().recording.file != nullptr; }

DemoNameResult set_pending_demo_name(const char* name) {
  Recording& rec = demo_state().recording;
  if (!rec.file || race_state().time_trial) return DemoNameResult::not_recording;
  std::string n = name ? name : "";
  if (n.size() > NAME_LIMIT) return DemoNameResult::too_long;
  if (n.empty() || n[0] == '.' || n.find('/') != std::string::npos || n.find('\\') != std::string::npos)
    return DemoNameResult::bad_name;
  for (char c : n)
    if ((unsigned char)c < 0x20) return DemoNameResult::bad_name;
  if (!ends_with(n, DEMO_SUFFIX)) n += DEMO_SUFFIX;
  if (n == DEMO_SUFFIX) return DemoNameResult::bad_name;
  rec.pending_name = n;
  return DemoNameResult::updated;
}

// ---------------------------------------------------------------- recovery

namespace {

// True when the temporary holds at least a whole header.
bool holds_a_header(const std::string& path) {
  Stream* s = open_stream(path.c_str(), "rb");
  if (!s) return false;
  DemoHeader h;
  std::string why;
  bool ok = read_demo_header(s, &h, &why, false);
  close_stream(s);
  return ok;
}

}  // namespace

void recover_demos() {
  for (const UnfinishedWrite& w : unfinished_writes("demos/")) {
    if (!ends_with(w.target, DEMO_SUFFIX)) continue;
    if (!holds_a_header(w.temporary)) {
      log_printf("Removed a demo cut short inside its header: %s\n", w.temporary.c_str());
      unlink(w.temporary.c_str());
      continue;
    }
    std::string used;
    for (int n = 1; n < 10000 && used.empty(); n++) {
      std::string to = "@demos/recovered-" + std::to_string(n) + DEMO_SUFFIX;
      if (move_file_no_replace(w.temporary.c_str(), to.c_str())) used = to.substr(1);
      else if (errno != EEXIST) break;
    }
    if (used.empty())
      log_printf("Could not recover the demo cut short in %s\n", w.temporary.c_str());
    else
      log_printf("Recovered a demo cut short as %s\n", used.c_str());
  }
  // A lap of a time trial cut short is no lap: its temporaries are dropped.
  for (const std::string& track : track_list_directories())
    for (const UnfinishedWrite& w : unfinished_writes((track + "/").c_str()))
      if (ends_with(w.target, "/lastlap.ktdemo") || ends_with(w.target, "/fastlap.ktdemo"))
        unlink(w.temporary.c_str());
}

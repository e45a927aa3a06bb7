// playback.cpp -- playing a demo back: opening it with every header rule,
// a frame per tick onto the demo riders, the end of the file, and seeking
// with the crossings and standings straight playback would have.
#include "demo/demo_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "common/settings.h"
#include "data/data.h"
#include "physics/physics.h"
#include "platform/platform.h"
#include "race/line_hooks.h"
#include "race/race.h"

namespace {

constexpr const char* DEFAULT_DEMO = "@demos/default.ktdemo";
constexpr int SNAPSHOT_TICKS = 1280;  // standings kept every 10 s of a pure playback

DemoState g_demo;
DemoNetHooks g_net;

// The placed riders' records come first in every frame.
int64_t placed_records(const Playback& p) { return std::min<int64_t>(p.riders, (int64_t)p.slots.size()); }

// Moves past bytes of the frame that no placed rider needs; false when the
// file ends first.
bool skip_bytes(Playback& p, int64_t n) {
  int64_t size = stream_size(p.file);
  if (size >= 0) {
    int64_t end = stream_tell(p.file);
    if (n > size - end) return false;
    return stream_seek(p.file, end + n);
  }
  uint8_t scratch[4096];
  while (n > 0) {
    int want = (int)std::min<int64_t>(n, sizeof scratch);
    if (stream_read(p.file, scratch, want) != want) return false;
    n -= want;
  }
  return true;
}

// The next whole frame's placed records into p.frame; false at the end of
// the file, where a frame cut short is not played.
bool read_next_frame(Playback& p) {
  int want = (int)(placed_records(p) * p.record_bytes);
  if (want > 0 && stream_read(p.file, p.frame.data(), want) != want) return false;
  int64_t rest = p.frame_bytes - want;
  if (rest > 0 && !skip_bytes(p, rest)) return false;
  p.next_frame++;
  return true;
}

bool seek_to_frame(Playback& p, int64_t k) {
  int64_t offset;
  if (k < 0 || __builtin_mul_overflow(k, p.frame_bytes, &offset) ||
      __builtin_add_overflow(offset, p.frame_offset, &offset))
    return false;
  if (!stream_seek(p.file, offset)) return false;
  p.next_frame = k;
  return true;
}

// Whole frames in the file now; -1 when the file cannot be measured (compressed).
int64_t frames_available(const Playback& p) {
  int64_t size = stream_size(p.file);
  if (size < 0) return -1;
  if (p.frame_bytes == 0) return INT64_MAX;
  return std::max<int64_t>(0, (size - p.frame_offset) / p.frame_bytes);
}

Rider* placed_rider(const Playback& p, size_t i) {
  int slot = i < p.slots.size() ? p.slots[i] : -1;
  if (slot < 0 || race_slot_kind(slot) != SLOT_REMOTE) return nullptr;
  return race_rider(slot);
}

void apply_frame(Playback& p) {
  for (size_t i = 0; i < (size_t)placed_records(p); i++)
    if (Rider* r = placed_rider(p, i)) {
      apply_rider_frame(r, &p.frame[i * (size_t)p.record_bytes], p.version, 1);
      p.level[p.slots[i]] = 1;
    }
}

// The frames ran out: every demo rider stays where it is, at rest, silent.
void end_of_file(Playback& p) {
  p.ended = true;
  for (size_t i = 0; i < p.slots.size(); i++)
    if (Rider* r = placed_rider(p, i)) {
      halt_rider(r);
      p.level[p.slots[i]] = 0;
    }
}

// Every rider of the race comes from the demo and nothing is recorded.
bool pure_playback() {
  const Playback& p = g_demo.playback;
  if (!p.file || demo_recording()) return false;
  const RaceState& rs = race_state();
  if (rs.online) return false;
  for (int slot = 0; slot < RACE_SLOTS; slot++) {
    if (!rs.riders[slot]) continue;
    if (rs.slot_kind[slot] != SLOT_REMOTE) return false;
    if (std::find(p.slots.begin(), p.slots.end(), slot) == p.slots.end()) return false;
  }
  return true;
}

// ---------------------------------------------------------------- standings snapshots

void take_snapshot(int tick) {
  std::vector<StandingsSnapshot>& list = g_demo.playback.snapshots;
  auto at = std::lower_bound(list.begin(), list.end(), tick,
                             [](const StandingsSnapshot& s, int t) { return s.tick < t; });
  if (at != list.end() && at->tick == tick) return;  // the same file gives the same standings
  const RaceState& rs = race_state();
  StandingsSnapshot s;
  s.tick = tick;
  for (int slot = 0; slot < RACE_SLOTS; slot++)
    if (rs.riders[slot]) s.riders[slot] = rs.riders[slot]->race;
  s.halfway_lap = rs.halfway_lap;
  s.final_lap = rs.final_lap;
  s.results_final = rs.results_final;
  s.final_order = rs.final_order;
  list.insert(at, std::move(s));
}

void restore_snapshot(const StandingsSnapshot& s) {
  RaceState& rs = race_state();
  for (int slot = 0; slot < RACE_SLOTS; slot++)
    if (rs.riders[slot]) rs.riders[slot]->race = s.riders[slot];
  rs.halfway_lap = s.halfway_lap;
  rs.final_lap = s.final_lap;
  rs.results_final = s.results_final;
  rs.final_order = s.final_order;
  live_order_rebuild();
}

const StandingsSnapshot* snapshot_at_or_before(int64_t tick) {
  const StandingsSnapshot* best = nullptr;
  for (const StandingsSnapshot& s : g_demo.playback.snapshots)
    if (s.tick <= tick) best = &s;
  return best;
}

// ---------------------------------------------------------------- seeking

// The checkpoint tests of race ticks from .. to - 1, each with the chassis
// where straight playback has it then (frame k, or the last frame once the
// file ended) and the speed its velocities give, in slot order.
void replay_crossings(int64_t from, int64_t to, int64_t frames) {
  Playback& p = g_demo.playback;
  RaceState& rs = race_state();
  if (from >= to || frames <= 0) return;
  int index_of[RACE_SLOTS];
  std::fill(std::begin(index_of), std::end(index_of), -1);
  for (size_t i = 0; i < (size_t)placed_records(p); i++)
    if (placed_rider(p, i)) index_of[p.slots[i]] = (int)i;
  const size_t n = (size_t)placed_records(p);
  std::vector<double> now(n * 3), before(n * 3);
  std::vector<float> speed(n, 0.0f);
  auto positions = [&](std::vector<double>& out) {
    for (size_t i = 0; i < n; i++) frame_chassis_position(&p.frame[i * (size_t)p.record_bytes], &out[i * 3]);
  };

  // Start from the frame before `from` (the last one when from is past the end).
  int64_t first = std::min(from, frames) - 1;
  bool have_now = first >= 0 && seek_to_frame(p, first) && read_next_frame(p);
  if (have_now)
    positions(now);
  else if (!seek_to_frame(p, 0))
    return;
  for (int64_t k = from; k < to; k++) {
    bool real = k < frames && read_next_frame(p);
    if (real) {
      now.swap(before);
      positions(now);
      for (size_t i = 0; i < n; i++) {
        // The velocity apply_rider_frame gives: the move from the frame before in one step.
        double v2 = 0;
        for (int a = 0; a < 3 && have_now && k >= 1; a++) {
          double v = (now[i * 3 + a] - before[i * 3 + a]) / SIM_STEP;
          v2 += v * v;
        }
        speed[i] = (float)std::sqrt(v2);
      }
      have_now = true;
    } else {
      if (!have_now) return;
      frames = std::min(frames, k);
      std::fill(speed.begin(), speed.end(), 0.0f);  // at rest once the frames ran out
    }
    rs.race_tick = (int)k;
    int gates_before = 0, gates_after = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
      Rider* r = rs.riders[slot];
      int i = index_of[slot];
      if (!r || i < 0) continue;
      gates_before += r->race.gate_count;
      Vec3 at{(float)now[i * 3], (float)now[i * 3 + 1], (float)now[i * 3 + 2]};
      check_gates_at(r, at, speed[i]);
      gates_after += r->race.gate_count;
    }
    if ((k + 1) % SNAPSHOT_TICKS == 0) take_snapshot((int)(k + 1));
    // Past the end every later tick tests the same standing pose: once one
    // takes nothing, none will.
    if (!real && gates_after == gates_before) break;
  }
}

// Poses the demo riders as straight playback has them at race tick t: the
// frames t - 1 and t, the second giving the velocities, or the last frame
// at rest when the file ends before t.
void land(int64_t t, int64_t frames) {
  Playback& p = g_demo.playback;
  race_state().race_tick = (int)t;
  int64_t last = std::min(t, frames - 1);
  if (last < 0) {
    end_of_file(p);
    return;
  }
  if (last == 0) {
    for (size_t i = 0; i < p.slots.size(); i++)
      if (Rider* r = placed_rider(p, i)) halt_rider(r);
  } else if (seek_to_frame(p, last - 1) && read_next_frame(p)) {
    apply_frame(p);
  }
  if (seek_to_frame(p, last) && read_next_frame(p)) apply_frame(p);
  p.ended = false;
  if (t > last) end_of_file(p);
}

void accurate_skip(double seconds) {
  RaceState& rs = race_state();
  int target = rs.race_tick + seconds_to_ticks(seconds);
  // Roost would cost time and change nothing that matters for a skip.
  int roost = game_settings().roost_frequency;
  game_settings().roost_frequency = 0;
  while (rs.race_tick < target) frame_step();
  game_settings().roost_frequency = roost;
}

}  // namespace

DemoState& demo_state() { return g_demo; }
DemoNetHooks& demo_net_hooks() { return g_net; }

// ---------------------------------------------------------------- opening and closing

void choose_demo(const std::string& file) { g_demo.chosen = file; }

const std::string& playback_refusal() { return g_demo.refusal; }

bool playback_open_file(const std::string& name, DemoHeader* header, std::string* why) {
  close_playback();
  Stream* s = open_stream(name.c_str(), "rb");
  if (!s) {
    *why = "can't open";
    return false;
  }
  if (!read_demo_header(s, header, why)) {
    close_stream(s);
    return false;
  }
  Playback& p = g_demo.playback;
  p.file = s;
  p.name = name;
  p.version = header->version;
  p.record_bytes = frame_record_bytes(header->version);
  p.riders = header->riders;
  p.frame_bytes = p.riders * p.record_bytes;
  p.frame_offset = header->frame_offset;
  p.next_frame = 0;
  p.ended = false;
  p.slots.assign(header->rider_list.size(), -1);
  p.frame.assign(header->rider_list.size() * (size_t)p.record_bytes, 0);
  std::fill(std::begin(p.level), std::end(p.level), 0.0f);
  p.snapshots.clear();
  return true;
}

bool open_playback(RacePlayback* out) {
  std::string name = g_demo.chosen.empty() ? DEFAULT_DEMO : g_demo.chosen;
  DemoHeader h;
  std::string why;
  if (!playback_open_file(name, &h, &why)) {
    g_demo.refusal = "Can't play demo '" + name.substr(0, 900) + "': " + why;
    post_message("%s", g_demo.refusal.c_str());
    return false;
  }
  g_demo.refusal.clear();
  out->track = h.track;
  out->race_length_ticks = h.race_length_ticks;
  out->race_laps = h.race_laps;
  out->has_laps = h.has_laps;
  out->start_tick = h.start_tick;
  out->riders = h.rider_list;
  return true;
}

void close_playback() {
  Playback& p = g_demo.playback;
  if (p.file) close_stream(p.file);
  p = Playback{};
}

bool playback_open() { return g_demo.playback.file != nullptr; }
bool playback_ended() { return g_demo.playback.ended; }

float playback_engine_level(int slot) {
  return slot >= 0 && slot < RACE_SLOTS ? g_demo.playback.level[slot] : 0.0f;
}

void end_demos() {
  close_playback();
  stop_recording();
}

// ---------------------------------------------------------------- each tick

void playback_step() {
  Playback& p = g_demo.playback;
  if (!p.file) return;
  if (!p.ended) {
    if (read_next_frame(p))
      apply_frame(p);
    else
      end_of_file(p);
  }
  int tick = race_state().race_tick;
  if (tick % SNAPSHOT_TICKS == 0 && pure_playback()) take_snapshot(tick);
}

// ---------------------------------------------------------------- seeking

bool seek_playback(double seconds) {
  if (!pure_playback() || !std::isfinite(seconds)) return false;
  Playback& p = g_demo.playback;
  RaceState& rs = race_state();
  if (seconds > 0 && game_settings().accurate_skip) {
    accurate_skip(seconds);
    for (int slot = 0; slot < RACE_SLOTS; slot++)
      if (Rider* r = rs.riders[slot]) seek_lines(r);
    return true;
  }
  int64_t frames = frames_available(p);
  if (frames < 0) return false;  // a compressed demo cannot be positioned
  int64_t now = rs.race_tick;
  int64_t target = now + (int64_t)std::clamp(seconds / SIM_STEP, -(double)INT_MAX, (double)INT_MAX);
  target = std::clamp<int64_t>(target, 0, INT_MAX - 1);
  if (!seek_to_frame(p, 0)) return false;

  // The standings: from the nearest standings kept at or before the target
  // when the seek goes back or jumps past them, else from where they are.
  int64_t from = now;
  const StandingsSnapshot* s = snapshot_at_or_before(target);
  if (target < now || (s && s->tick > now)) {
    if (!s) return false;
    restore_snapshot(*s);
    from = s->tick;
  }
  replay_crossings(from, target, frames);
  land(target, frames);
  // Nothing ridden across the jump may become a riding line.
  for (int slot = 0; slot < RACE_SLOTS; slot++)
    if (Rider* r = rs.riders[slot]) seek_lines(r);
  return true;
}

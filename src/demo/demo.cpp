// demo.cpp -- demos in the game: the hooks race loading and the frame step
// call, playing a chosen demo alone or racing against it, the time-trial
// ghost's lap cycle, and the demo list.
#include "demo/demo_internal.h"

#include <cstring>

#include "common/settings.h"
#include "data/data.h"
#include "physics/physics.h"
#include "platform/platform.h"
#include "race/race.h"
#include "track/track.h"

namespace {

constexpr const char* DEFAULT_DEMO = "@demos/default.ktdemo";

// The ghost's riders go into the slots no rider holds, in order.
void place_ghosts(const DemoHeader& h) {
  int slot = 0;
  for (size_t i = 0; i < h.rider_list.size(); i++) {
    while (slot < RACE_SLOTS && race_rider(slot)) slot++;
    if (slot >= RACE_SLOTS) return;  // the rest are read and skipped
    if (race_add_remote_rider(slot, h.rider_list[i])) demo_state().playback.slots[i] = slot;
  }
}

// Copies the lap just ridden over the fastest lap; the copy replaces it whole.
bool copy_lap(const std::string& from, const std::string& to) {
  Stream* in = open_stream(from.c_str(), "rb");
  if (!in) return false;
  Stream* out = open_stream(to.c_str(), "wb");
  if (!out) {
    close_stream(in);
    return false;
  }
  char block[1024];
  for (int n; (n = stream_read(in, block, sizeof block)) > 0;) stream_write(out, block, n);
  close_stream(in);
  return close_stream(out);
}

bool file_exists(const std::string& name) {
  Stream* s = open_stream(name.c_str(), "rb");
  if (s) close_stream(s);
  return s != nullptr;
}

}  // namespace

// ---------------------------------------------------------------- the time-trial ghost

void time_trial_lap_demos(Rider* player) {
  DemoState& g = demo_state();
  const std::string track = "@" + track_current().track_name;
  const std::string lap = track + "/lastlap.ktdemo", fastest = track + "/fastlap.ktdemo";
  // Only a lap this attempt recorded from the line may become the fastest:
  // a lap file left by an earlier attempt or another run is no lap of this one.
  bool lap_recorded = g.recording.file && g.recording.lap;
  const Rider* ghost = nullptr;
  for (int slot : g.playback.slots)
    if (slot >= 0 && (ghost = race_rider(slot))) break;
  bool fastest_lap = time_trial_lap_is_fastest(file_exists(fastest), player, ghost);

  close_playback();
  stop_recording();
  for (int slot = 0; slot < RACE_SLOTS; slot++)
    if (slot != race_slot_of(player) && race_rider(slot)) race_remove_rider(slot);
  // A lap that did not close whole is no lap either.
  if (lap_recorded && fastest_lap && !copy_lap(lap, fastest))
    log_printf("Could not keep %s as the fastest lap\n", lap.c_str());

  DemoHeader h;
  std::string why;
  if (playback_open_file(fastest, &h, &why)) {
    place_ghosts(h);
    playback_step();
  } else if (file_exists(fastest)) {
    post_message("Can't play demo '%.900s': %s", fastest.c_str(), why.c_str());
  }
  if (start_recording()) {
    g.recording.lap = true;
    record_frame();
  }
  time_trial_rearm(player);
}

// ---------------------------------------------------------------- playing a chosen demo

bool play_demo(const std::string& file, PlaybackMode mode, int human_slot) {
  if (race_state().online && demo_net_hooks().leave_online_race) demo_net_hooks().leave_online_race();
  choose_demo(file);
  int lineup[RACE_SLOTS] = {};
  bool record = false;
  if (mode == PlaybackMode::race_against) {
    lineup[human_slot >= 0 && human_slot < RACE_SLOTS ? human_slot : 0] = 1;
    record = player_settings().record_demo != 0;
    if (record) {
      // The very file, however it was named: recording would replace what is being raced.
      Stream* s = open_stream(file.c_str(), "rb");
      bool same = s && stream_is_file(s, DEFAULT_DEMO);
      if (s) close_stream(s);
      if (same) {
        post_message("Can't record and play from same file - recording disabled");
        record = false;
      }
    }
  }
  return load_race(lineup, true, record, 0, 10, game_settings().robot_skill);
}

// ---------------------------------------------------------------- demo list

std::vector<DemoListEntry> build_demo_list() {
  std::vector<DemoListEntry> list;
  const char suffix[] = ".ktdemo";
  const size_t n = sizeof suffix - 1;
  for (const std::string& path : list_files_under("demos/")) {
    if (path.size() <= n || path.compare(path.size() - n, n, suffix) != 0) continue;
    std::string name = demo_display_name(path);
    if (game_settings().debug_level >= 1) log_printf("%s -> %s\n", path.c_str(), name.c_str());
    list.push_back({path, name});
  }
  return list;
}

std::string demo_display_name(const std::string& path) {
  std::string last = path.substr(path.rfind('/') + 1);
  size_t dot = last.rfind('.');
  std::string name = dot == std::string::npos ? last : last.substr(0, dot);
  return name.empty() ? path : name;
}

int demo_list_pages(int count) { return count > 0 ? (count + DEMOS_PER_PAGE - 1) / DEMOS_PER_PAGE : 1; }

// ---------------------------------------------------------------- the subsystem

void demo_install_hooks() {
  DemoHooks& h = demo_hooks();
  h.record_frame = record_frame;
  h.playback_step = playback_step;
  h.end_demos = end_demos;
  h.open_playback = open_playback;
  h.demo_rider_placed = [](int index, int slot) {
    Playback& p = demo_state().playback;
    if (index >= 0 && (size_t)index < p.slots.size()) p.slots[(size_t)index] = slot;
  };
  h.start_recording = [] { start_recording(); };
  h.time_trial_lap = time_trial_lap_demos;
}

void demo_reset() {
  end_demos();
  demo_state() = DemoState{};
}

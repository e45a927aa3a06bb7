// online.cpp -- the client's hooks into the game: race loading with the
// server's lineup, the riders' states, crossings both ways, and the remote
// riders brought to each tick in the frame step.
#include "net/online.h"

#include <algorithm>
#include <cstring>

#include "common/settings.h"
#include "demo/demo.h"
#include "physics/bike_spec.h"
#include "physics/physics.h"
#include "physics/rider.h"
#include "platform/platform.h"
#include "race/race.h"
#include "race/race_step.h"
#include "track/track.h"

namespace {

Rider* rider_in(int slot) { return slot >= 0 && slot < RACE_SLOTS ? race_state().riders[slot] : nullptr; }

bool load_server_race(const std::string& track, const int lineup[NET_SLOTS], const ClientSlot* slots, int my_slot,
                      int race_length_ticks, int laps, int start_tick, uint8_t digest_out[20]) {
  GameSettings& gs = game_settings();
  std::string offline_track = gs.track;
  gs.track = track;
  // The player's entry rides the bike the server was told of.
  const RiderDescription& own = slots[my_slot].description;
  std::string offline_bike = gs.player_bike;
  if (!own.bike.empty() && find_bike_spec(own.bike.c_str())) gs.player_bike = own.bike;
  // Recording starts below, once the race is online and the server's
  // riders exist: started inside the load it would take the race for an
  // offline one and hold the player alone.
  bool loaded = load_race(lineup, false, false, race_length_ticks, laps, 0);
  gs.track = offline_track;
  gs.player_bike = offline_bike;
  if (!loaded) return false;
  RaceState& rs = race_state();
  rs.online = true;
  // A watcher holds no race slot: no contacts with the riders, nothing reported.
  rs.my_slot = client_view().race_slot < NET_SLOTS ? my_slot : NO_RACE_SLOT;
  rs.start_tick = start_tick;
  for (int slot = 0; slot < NET_SLOTS; ++slot) {
    if (lineup[slot] != 5) continue;
    const RiderDescription& d = slots[slot].description;
    RemoteRider who{d.bike, d.number, d.body, d.head, d.skin, d.wheels};
    if (!race_add_remote_rider(slot, who)) log_printf("Can't build the rider of slot %d (%s)\n", slot, d.bike.c_str());
    rs.last_state_tick[slot] = 0;
  }
  update_standings();
  if (player_settings().record_demo) start_recording();
  memcpy(digest_out, track_current().track_digest, 20);
  return true;
}

}  // namespace

void client_remote_riders_to_tick() {
  RaceState& rs = race_state();
  bool spectating = client_view().race_slot >= NET_SLOTS;
  for (int slot = 0; slot < RACE_SLOTS; ++slot) {
    Rider* r = rs.riders[slot];
    if (!r || rs.slot_kind[slot] != SLOT_REMOTE) continue;
    if (spectating) {
      // Everything a second late, but smooth.
      uint8_t record[NET_RECORD_BYTES];
      state_at(slot, rs.race_tick - 127, record);
      apply_rider_frame(r, record, 5, 1);
      continue;
    }
    int last = client_slot(slot).last_tick;
    int n = last >= 0 ? rs.race_tick - last : 0;
    if (n > 0) extrapolate_rider(r, std::min(n, EXTRAPOLATE_MAX_TICKS));
  }
}

void client_install_game_hooks() {
  ClientHooks& h = client_hooks();
  h.track_installed = [](const std::string& name) { return track_list_contains(name); };
  h.load_race = load_server_race;
  h.has_rider = [](int slot) { return rider_in(slot) != nullptr; };
  h.is_remote_rider = [](int slot) { return rider_in(slot) && race_state().slot_kind[slot] == SLOT_REMOTE; };
  h.encode_state = [](int slot, uint8_t out[NET_RECORD_BYTES]) {
    if (Rider* r = rider_in(slot)) encode_rider_frame(r, out);
    else memset(out, 0, NET_RECORD_BYTES);
  };
  h.apply_state = [](int slot, const uint8_t record[NET_RECORD_BYTES], int b) {
    Rider* r = rider_in(slot);
    if (!r) return;
    // The velocity is the move from the last record to this one. The frame
    // step has carried the rider on from the last record by its age, so
    // measured from where it stands the move would subtract the carried
    // velocity: with records older than their spacing the velocities then
    // swing wider each time until the physics blows up. Back to the last
    // record's place first.
    if (b > 0) extrapolate_rider(r, 0);
    apply_rider_frame(r, record, 5, b);
    // A first record gives no velocity and leaves the old place noted; the
    // frame step carries the rider on from the noted place, and the next
    // record's move is measured from it.
    if (b <= 0) note_rider_positions(r);
  };
  h.note_remote_state = race_note_remote_state;
  h.own_gate_count = [] {
    Rider* r = rider_in(race_state().my_slot);
    return r ? r->race.gate_count : 0;
  };
  h.own_gate_time = [](int gate) { return gate_time(rider_in(race_state().my_slot), gate); };
  h.remote_crossing = [](int slot, int gate, int tick) {
    if (Rider* r = rider_in(slot)) record_gate_crossing(r, gate, tick);
  };
  h.crossings_done = update_standings;
  h.arcade_off = [] {
    set_arcade_allowed(false);
    bool was_on = false;
    for (int slot = 0; slot < RACE_SLOTS; ++slot) {
      Rider* r = rider_in(slot);
      if (!r || race_state().slot_kind[slot] != SLOT_LOCAL) continue;
      was_on = was_on || (r->options & OPTION_ARCADE) != 0;
      set_option(r, RiderOption::arcade, 0);
    }
    return was_on;
  };
  online_hooks().remote_riders_to_tick = client_remote_riders_to_tick;
  DemoNetHooks& demo = demo_net_hooks();
  demo.leave_online_race = client_leave_now;
  demo.state_at = [](int slot, int tick, uint8_t out[FRAME_RECORD_BYTES]) {
    state_at(slot, tick, out);
    return true;
  };
}

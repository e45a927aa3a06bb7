// race_control.cpp -- the server's races kept by the game's own race
// control.
#include "race_control.h"

#include <memory>

#include "physics/rider.h"
#include "race/race.h"
#include "server.h"

namespace {

// The game's race control keeps the server's standings: one rider record
// per racing slot, without a body, fed with the crossings and the ticks of
// the states the clients send. It decides when the race is over (a rider
// silent for a second counts as through), orders the results and writes
// "results.txt" in the server's home folder.
std::unique_ptr<Rider> g_riders[NET_SLOTS];

void server_race_begins(int race_length_ticks, int laps, int start_tick) {
  race_reset();
  for (auto& r : g_riders) r.reset();
  race_start(race_length_ticks, laps, start_tick, false);
  RaceState& rs = race_state();
  rs.online = true;
  rs.my_slot = NO_RACE_SLOT;  // every rider is someone else's
}

void server_rider_enters(int slot, const RiderDescription& d) {
  g_riders[slot] = std::make_unique<Rider>();
  g_riders[slot]->race.number_text = d.number;
  g_riders[slot]->race.bike_key = d.bike;
  race_set_slot(slot, g_riders[slot].get(), SLOT_REMOTE);
  race_note_remote_state(slot, 0);
}

void server_crossing(int slot, int gate, int tick) {
  if (Rider* r = race_rider(slot)) record_gate_crossing(r, gate, tick);
}

bool server_race_over(int tick) {
  race_state().race_tick = tick;
  update_standings();
  return race_state().results_final;
}

int server_final_order(int slots[NET_SLOTS], int finish_tick[NET_SLOTS]) {
  const RaceState& rs = race_state();
  const Standings& order = rs.final_order;
  int n = 0;
  for (int i = 0; i < order.count && n < NET_SLOTS; ++i) {
    const StandingEntry& e = order.entries[i];
    const Rider* r = race_rider(e.slot);
    if (!r) continue;
    slots[n] = e.slot;
    finish_tick[n++] = r->race.finished ? e.last_tick : -1;
  }
  return n;
}

}  // namespace

void server_install_race_control() {
  ServerRaceHooks& h = server_race_hooks();
  h.race_begins = server_race_begins;
  h.rider_enters = server_rider_enters;
  h.crossing = server_crossing;
  h.state = race_note_remote_state;
  h.race_over = server_race_over;
  h.final_order = server_final_order;
}

int server_finish_gate_count(int laps) {
  race_start(0, laps, 0, false);
  return race_has_timing() && laps > 0 ? lap_end_gate(laps) + 1 : 0;
}

void server_race_control_end() {
  race_reset();
  for (auto& r : g_riders) r.reset();
}

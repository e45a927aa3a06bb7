// race_load.cpp -- turning a lineup into a running race: the robot roster
// and its shuffle, keeping or loading the track, creating and placing every
// rider on the grid, and the time-trial restart.
#include "race/race_step.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/settings.h"
#include "physics/physics.h"
#include "physics/roost.h"
#include "platform/platform.h"
#include "race/race.h"
#include "race/series.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// One robot: its number, personality, bike and skins (0 = the default skin).
struct RosterRow {
  const char* number;
  const char* personality;
  const char* bike;
  int body, head, bike_skin, wheels;
};

constexpr RosterRow ROSTER[80] = {
    {"20", "falcon", "kx125", 1, 1, 0, 0}, {"21", "falcon", "kx125", 2, 2, 0, 0},
    {"22", "falcon", "kx125", 3, 3, 0, 0}, {"23", "falcon", "kx125", 1, 0, 1, 1},
    {"24", "falcon", "kx125", 1, 0, 0, 0}, {"25", "falcon", "yz125", 2, 1, 0, 0},
    {"26", "falcon", "yz125", 3, 2, 0, 0}, {"27", "falcon", "yz125", 1, 2, 1, 1},
    {"28", "falcon", "yz125", 1, 3, 0, 0}, {"29", "falcon", "yz125", 2, 1, 0, 0},
    {"30", "falcon", "cr125", 3, 0, 0, 0}, {"31", "falcon", "cr125", 1, 1, 1, 1},
    {"32", "falcon", "cr125", 1, 2, 0, 0}, {"33", "falcon", "cr125", 2, 3, 0, 0},
    {"34", "falcon", "cr125", 3, 1, 0, 0}, {"35", "falcon", "rm125", 1, 0, 1, 1},
    {"36", "falcon", "rm125", 1, 1, 0, 0}, {"37", "falcon", "rm125", 2, 2, 0, 0},
    {"38", "falcon", "rm125", 3, 3, 0, 0}, {"39", "falcon", "rm125", 0, 1, 0, 0},
    {"40", "heron", "crf250", 1, 1, 0, 0}, {"41", "heron", "crf250", 2, 2, 0, 0},
    {"42", "heron", "crf250", 3, 3, 0, 0}, {"43", "heron", "crf250", 0, 0, 0, 0},
    {"44", "heron", "crf250", 1, 2, 0, 0}, {"45", "heron", "kx250f", 2, 3, 0, 0},
    {"46", "heron", "kx250f", 3, 1, 0, 0}, {"47", "heron", "kx250f", 0, 1, 0, 0},
    {"48", "heron", "kx250f", 1, 3, 0, 0}, {"49", "heron", "kx250f", 2, 1, 0, 0},
    {"50", "heron", "rmz250", 3, 2, 0, 0}, {"51", "heron", "rmz250", 0, 0, 0, 0},
    {"52", "heron", "rmz250", 1, 1, 0, 0}, {"53", "heron", "rmz250", 2, 2, 0, 0},
    {"54", "heron", "yz250f", 3, 3, 0, 0}, {"55", "heron", "yz250f", 0, 1, 0, 0},
    {"56", "heron", "yz250f", 1, 2, 0, 0}, {"57", "heron", "yz250f", 2, 3, 0, 0},
    {"58", "heron", "yz250f", 3, 1, 0, 0}, {"59", "heron", "yz250f_se(2006)", 0, 0, 0, 0},
    {"60", "falcon", "crf250", 1, 3, 0, 0}, {"61", "falcon", "crf250", 2, 1, 0, 0},
    {"62", "falcon", "crf250", 3, 2, 0, 0}, {"63", "falcon", "crf250", 0, 1, 0, 0},
    {"64", "falcon", "crf250", 1, 1, 0, 0}, {"65", "falcon", "kx250f", 2, 2, 0, 0},
    {"66", "falcon", "kx250f", 3, 3, 0, 0}, {"67", "falcon", "kx250f", 0, 0, 0, 0},
    {"68", "falcon", "kx250f", 1, 2, 0, 0}, {"69", "falcon", "kx250f", 2, 3, 0, 0},
    {"70", "falcon", "rmz250", 3, 1, 0, 0}, {"71", "falcon", "rmz250", 0, 1, 0, 0},
    {"72", "falcon", "rmz250", 1, 3, 0, 0}, {"73", "falcon", "rmz250", 2, 1, 0, 0},
    {"74", "falcon", "rmz250", 3, 2, 0, 0}, {"75", "falcon", "yz250f", 0, 0, 0, 0},
    {"76", "falcon", "yz250f", 1, 1, 0, 0}, {"77", "falcon", "yz250f", 2, 2, 0, 0},
    {"78", "falcon", "yz250f", 3, 3, 0, 0}, {"79", "falcon", "yz250f_se(2006)", 0, 0, 0, 0},
    {"80", "osprey", "crf250", 1, 1, 1, 1}, {"81", "osprey", "crf250", 2, 2, 2, 2},
    {"82", "osprey", "crf250", 1, 1, 1, 1}, {"83", "osprey", "crf250", 2, 2, 2, 2},
    {"84", "osprey", "crf250", 1, 1, 1, 1}, {"85", "osprey", "kx250f", 1, 1, 1, 1},
    {"86", "osprey", "kx250f", 2, 2, 2, 2}, {"87", "osprey", "kx250f", 1, 1, 1, 1},
    {"88", "osprey", "kx250f", 2, 2, 2, 2}, {"89", "osprey", "kx250f", 1, 1, 1, 1},
    {"90", "osprey", "yz250f", 1, 1, 1, 1}, {"91", "osprey", "yz250f", 2, 2, 2, 2},
    {"92", "osprey", "yz250f", 1, 1, 1, 1}, {"93", "osprey", "yz250f", 2, 2, 2, 2},
    {"94", "osprey", "yz250f", 1, 1, 1, 1}, {"95", "osprey", "rmz250", 1, 1, 1, 1},
    {"96", "osprey", "rmz250", 2, 2, 2, 2}, {"97", "osprey", "rmz250", 1, 1, 1, 1},
    {"98", "osprey", "rmz250", 2, 2, 2, 2}, {"99", "osprey", "rmz250", 1, 1, 1, 1},
};

std::string skin(const char* prefix, int n) {
  return n ? std::string("@") + prefix + "alt" + std::to_string(n) + ".png" : "";
}

const char* or_null(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

struct LoadState {
  int lineup[RACE_SLOTS];
  int viewed_slot = 0;
};

LoadState g_load;
RaceLoadHooks g_hooks;
DemoHooks g_demo;
RobotHooks g_robots;

// Creates and places the rider of slot; false (slot empty) when it cannot be built.
Rider* make_rider(int slot, SlotKind kind, const std::string& bike, const std::string& number,
                  const std::string& body, const std::string& head, const std::string& bike_skin,
                  const std::string& wheels) {
  Rider* rider = create_rider(bike_current_key(bike.c_str()), slot, number.c_str(), or_null(body), or_null(head),
                              or_null(bike_skin), or_null(wheels));
  if (!rider) {
    race_set_slot(slot, nullptr, SLOT_REMOTE);
    return nullptr;
  }
  race_set_slot(slot, rider, kind);
  if (g_hooks.rider_made) g_hooks.rider_made(slot, rider, bike_skin.c_str());
  GridPlace p = grid_place(slot);
  place_rider(rider, p.x, p.z, p.heading);
  if (kind == SLOT_LOCAL) race_set_start_position(rider_chassis_position(rider));
  // Someone else's rider is moved from outside and only takes contacts.
  if (kind == SLOT_REMOTE)
    disable_rider(rider);
  else
    enable_rider(rider);
  return rider;
}

}  // namespace

RaceLoadHooks& race_load_hooks() { return g_hooks; }

void race_remove_rider(int slot) {
  if (slot < 0 || slot >= RACE_SLOTS) return;
  if (race_state().riders[slot] && g_hooks.rider_removing) g_hooks.rider_removing(slot);
  destroy_rider(race_state().riders[slot]);
  race_set_slot(slot, nullptr, SLOT_REMOTE);
}
DemoHooks& demo_hooks() { return g_demo; }
RobotHooks& robot_hooks() { return g_robots; }

Rider* race_add_remote_rider(int slot, const RemoteRider& who) {
  if (slot < 0 || slot >= RACE_SLOTS) return nullptr;
  race_remove_rider(slot);
  return make_rider(slot, SLOT_REMOTE, who.bike, who.number, who.body, who.head, who.bike_skin, who.wheels);
}

void show_status(const char* text) {
  if (g_hooks.show_status)
    g_hooks.show_status(text);
  else if (game_settings().debug_level >= 1)
    log_printf("%s\n", text);
}

int race_viewed_slot() { return g_load.viewed_slot; }

void race_set_viewed_slot(int slot) {
  if (slot >= 0 && slot < RACE_SLOTS) g_load.viewed_slot = slot;
}

GridPlace grid_place(int slot) {
  const Track& t = track_current();
  GridPlace p{};
  if (t.gate_bar_count > 0) {
    const GateBar& bar = t.gate_bars[slot % t.gate_bar_count];
    int row = slot / t.gate_bar_count;
    p.x = bar.x + 10 * (row + 0.0625f) * std::sin(bar.angle);
    p.z = bar.z + 10 * (row + 0.0625f) * std::cos(bar.angle);
    p.heading = bar.angle;
  } else {
    float extent = terrain_record().extent;
    p.x = extent / 2 + 5.0f * (float)slot;
    p.z = extent / 2;
    p.heading = 0;
  }
  return p;
}

void shuffle_roster(int order[80]) {
  for (int i = 0; i < 80; i++) order[i] = i;
  for (int n = 79; n >= 1; n--) {
    // Modulo n, not n + 1: no row keeps its place.
    int k = (int)((random_next() >> 16) % (uint32_t)n);
    std::swap(order[n], order[k]);
  }
}

int roster_pick(int order[80], int cursor, int entry) {
  auto matches = [&](int row) {
    if (entry == 3) return strstr(ROSTER[row].bike, "125") != nullptr;
    if (entry == 4) return strstr(ROSTER[row].bike, "250") != nullptr;
    if (entry > 999) return std::to_string(entry - 1000) == ROSTER[row].number;
    return false;
  };
  if (entry == 3 || entry == 4 || entry > 999) {
    for (int i = 79; i > cursor; i--)
      if (matches(order[i])) {
        std::swap(order[i], order[cursor]);
        break;
      }
  }
  return order[cursor];
}

const char* roster_number(int row) { return ROSTER[row].number; }
const char* roster_bike(int row) { return ROSTER[row].bike; }

void restart_time_trial() {
  RaceState& rs = race_state();
  // The ghost file and the lap being recorded end with the attempt.
  if (g_demo.end_demos) g_demo.end_demos();
  for (int slot = 1; slot < RACE_SLOTS; slot++) race_remove_rider(slot);
  Rider* player = rs.riders[0];
  float x, z, heading;
  if (!player || !time_trial_start_place(&x, &z, &heading)) return;
  place_rider(player, x, z, heading);
  physics_empty_contacts();
  time_trial_restart(player);
}

bool load_race(const int* lineup, bool playback, bool record_demo, int race_length_ticks, int laps,
               int robot_skill) {
  RaceState& rs = race_state();
  const GameSettings& gs = game_settings();
  // Race control reads the riders through the physics world.
  race_install_physics_hooks();
  // 1. The points series scores an unfinished counted race.
  series_race_loading();
  show_status("Resetting...");
  // 2. The roster shuffle, from the tick the last race reached.
  uint32_t seed = (uint32_t)rs.race_tick;
  random_seed(seed);
  int order[80];
  shuffle_roster(order);
  int cursor = 0;
  // 3-4. The riding lines of the race before are saved and forgotten; the
  //      demo played and the one recorded end with the race.
  show_status("Remembering lines...");
  if (!track_current().track_name.empty() && g_robots.lines_closing) g_robots.lines_closing();
  if (g_demo.end_demos) g_demo.end_demos();
  // 5. The previous riders.
  show_status("Cleaning up...");
  log_printf("Deallocating bikes\n");
  for (int slot = 0; slot < RACE_SLOTS; slot++) race_remove_rider(slot);
  log_printf("Finished deallocating bikes\n");
  // 6. The clock: the gate drops between 13 and 15 s.
  bool time_trial = lineup == nullptr;
  uint32_t r = random_next() & 0x7fffffffu;
  int start_tick = (int)((2.0 * r / 2147483648.0 + 13) / SIM_STEP);
  // 7. A demo to play brings its track, its race and its riders.
  RacePlayback demo;
  bool have_demo = playback && g_demo.open_playback && g_demo.open_playback(&demo);
  if (have_demo) {
    race_length_ticks = demo.race_length_ticks;
    if (demo.has_laps) laps = demo.race_laps;
    start_tick = demo.start_tick;
  }
  race_reset();
  race_start(race_length_ticks, laps, start_tick, time_trial);
  // 8. The track: kept when it is the one already loaded.
  const std::string& wanted = have_demo ? demo.track : gs.track;
  Track& track = track_current();
  if (track.track_name.empty() || track.track_name != wanted) {
    if (!track.track_name.empty()) track_unload();
    if (g_hooks.track_changing) g_hooks.track_changing();
    track.track_name = wanted;
    if (!track_load()) {
      if (g_demo.end_demos) g_demo.end_demos();
      return false;
    }
  }
  // 9. The lineup of this race.
  for (int i = 0; i < RACE_SLOTS; i++) g_load.lineup[i] = time_trial ? (i == 0) : lineup[i];
  // 10. The viewed slot: the first human, else the first entry; every
  //     later human becomes empty. Demo riders fill an empty lineup.
  bool demo_riders = have_demo && !demo.riders.empty();
  g_load.viewed_slot = 0;
  bool any = false, human = false;
  for (int i = 0; i < RACE_SLOTS; i++) {
    if (g_load.lineup[i] && !any) {
      any = true;
      g_load.viewed_slot = i;
    }
    if (g_load.lineup[i] == 1) {
      if (human) g_load.lineup[i] = 0;
      else g_load.viewed_slot = i;
      human = true;
    }
  }
  if (!any && !demo_riders) g_load.lineup[0] = 2;
  // 11. The robots' riding lines for this track and skill.
  if (g_robots.lines_opening) g_robots.lines_opening(robot_skill);
  // 12. Every rider at its start place; empty entries take the demo's riders in order.
  show_status("Loading bikes...");
  size_t next_demo_rider = 0;
  for (int slot = 0; slot < RACE_SLOTS; slot++) {
    int entry = g_load.lineup[slot];
    if (entry <= 0 || entry == 5) {
      // The server's players arrive with the network.
      if (entry <= 0 && next_demo_rider < demo.riders.size()) {
        int index = (int)next_demo_rider++;
        if (race_add_remote_rider(slot, demo.riders[(size_t)index]) && g_demo.demo_rider_placed)
          g_demo.demo_rider_placed(index, slot);
        continue;
      }
      race_set_slot(slot, nullptr, SLOT_REMOTE);
      continue;
    }
    std::string number, bike, body, head, bike_skin, wheels;
    const char* personality = nullptr;
    SlotKind kind;
    if (entry == 1) {
      kind = SLOT_LOCAL;
      number = gs.player_number;
      bike = gs.player_bike;
    } else {
      kind = SLOT_ROBOT;
      const RosterRow& row = ROSTER[roster_pick(order, cursor, entry)];
      number = entry > 999 ? std::to_string(entry - 1000) : row.number;
      bike = bike_current_key(row.bike);
      body = skin("rider_body-", row.body);
      head = skin("rider_head-", row.head);
      bike_skin = skin(bike_skin_prefix(bike.c_str()), row.bike_skin);
      wheels = skin("wheels-", row.wheels);
      personality = gs.practice ? "tester" : row.personality;
      cursor++;
    }
    Rider* rider = make_rider(slot, kind, bike, number, body, head, bike_skin, wheels);
    if (rider && kind == SLOT_ROBOT && g_robots.robot_placed) g_robots.robot_placed(rider, personality, seed);
  }
  // 13. Recording, once every rider exists.
  if (record_demo && g_demo.start_recording) g_demo.start_recording();
  // 14. The roost particles; no line counts as picked yet.
  reset_roost();
  roost_seed(seed);
  if (g_robots.race_ready) g_robots.race_ready();
  // 15. The caches let go of what this race no longer uses.
  if (g_hooks.race_loaded) g_hooks.race_loaded();
  // 16. Race end and gate bars were set by race_start.
  // 17. The time trial starts at its checkpoint; the demo frames of tick 0.
  if (time_trial) restart_time_trial();
  if (g_demo.record_frame) g_demo.record_frame();
  if (g_demo.playback_step) g_demo.playback_step();
  update_standings();
  // 18. The view, contacts and the player's settings.
  if (!rs.riders[g_load.viewed_slot] && rs.live_order.count > 0)
    g_load.viewed_slot = rs.live_order.entries[0].slot;
  physics_empty_contacts();
  if (Rider* viewed = rs.riders[g_load.viewed_slot])
    if (rs.slot_kind[g_load.viewed_slot] == SLOT_LOCAL) apply_rider_settings(viewed);
  return true;
}

// slots.cpp -- the engine sound of every rider slot: set up with its rider
// through race loading, freed before it, and fed once a frame.
#include "sound/sound.h"

#include <memory>

#include "demo/demo.h"
#include "race/race.h"
#include "race/race_step.h"

namespace {

// 40 records of a 128 KiB ring each: made on first use, not at load time.
std::unique_ptr<EngineSound[]> g_slots;

void rider_made(int slot, const Rider* r, const char* bike_skin) {
  engine_sound_setup(slot_engine_sound(slot), r, bike_skin);
}

void rider_removing(int slot) { engine_sound_free(slot_engine_sound(slot)); }

}  // namespace

EngineSound& slot_engine_sound(int slot) {
  if (!g_slots) g_slots = std::make_unique<EngineSound[]>(RACE_SLOTS);
  return g_slots[slot < 0 || slot >= RACE_SLOTS ? 0 : slot];
}

void sound_install_hooks() {
  RaceLoadHooks& h = race_load_hooks();
  h.rider_made = rider_made;
  h.rider_removing = rider_removing;
}

void free_engine_sounds() {
  if (!g_slots) return;
  for (int slot = 0; slot < RACE_SLOTS; slot++) engine_sound_free(g_slots[slot]);
}

void update_engine_sounds(float master_volume, const Listener& l) {
  if (!g_slots) return;
  const RaceState& rs = race_state();
  for (int slot = 0; slot < RACE_SLOTS; slot++) {
    EngineSound& s = g_slots[slot];
    const Rider* r = rs.riders[slot];
    if (!r || !s.voice) continue;
    // A played-back rider falls silent when its demo runs out.
    s.level = rs.slot_kind[slot] == SLOT_REMOTE && playback_open() ? playback_engine_level(slot) : 1.0f;
    engine_sound_update(r, s, master_volume, l);
  }
}

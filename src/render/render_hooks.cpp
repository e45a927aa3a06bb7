// render_hooks.cpp -- how the renderer takes part in race loading, track
// loading and unloading, terrain edits and rider creation.
#include "render/render.h"
#include "render/render_internal.h"
#include "render/scene.h"

#include "physics/physics.h"
#include "platform/platform.h"
#include "race/race_step.h"
#include "track/track.h"

#include <cstdio>

namespace {

void terrain_changed(const Terrain& t, int c0, int c1, int r0, int r1) {
  // Only the loaded ground has drawing records.
  if (&t == &terrain_record()) ground_mark_region(ground_drawing(), c0, c1, r0, r1);
}

void decal_entered(const Terrain& t, int index) {
  if (&t == &terrain_record()) ground_mark_decal(ground_drawing(), t, index);
}

// A new track: what it uses counts from here, and what it does not use
// goes once the race is loaded.
void track_changing() {
  scene_flaggers_reset();
  textures_new_generation();
  models_new_generation();
}

void race_loaded() {
  // A restart runs the race tick from 0 again: the animations restart with it.
  scene_flaggers_reset();
  char line[64];
  snprintf(line, sizeof line, "%d MB texture memory used", (int)(texture_memory() >> 20));
  log_printf("%s\n", line);
  add_message(line);
  textures_release_stale();
  models_release_stale();
}

}  // namespace

void render_install_hooks() {
  RaceLoadHooks& race = race_load_hooks();
  race.track_changing = track_changing;
  race.race_loaded = race_loaded;
  TrackHooks& track = track_hooks();
  track.loaded = track_drawing_load;
  track.unloading = track_drawing_clear;
  track.terrain_changed = terrain_changed;
  track.decal_entered = decal_entered;
  RiderHooks& riders = rider_hooks();
  riders.created = rider_drawing_load;
  riders.destroying = rider_drawing_forget;
}

void render_remove_hooks() {
  race_load_hooks().track_changing = nullptr;
  race_load_hooks().race_loaded = nullptr;
  track_hooks() = TrackHooks{};
  rider_hooks() = RiderHooks{};
  rider_drawings_clear();
  track_drawing_clear();
}

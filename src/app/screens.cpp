// screens.cpp -- what the main loop and loading draw over the 3-D view:
// the riding HUD and the overlay by view, the "Paused" and warm-up notices,
// and the status frames of loading on the title screen.
#include "app/app.h"

#include "common/settings.h"
#include "editor/editor.h"
#include "platform/window.h"
#include "race/race.h"
#include "race/race_step.h"
#include "render/gl_setup.h"
#include "render/hud.h"
#include "render/scene.h"
#include "track/track.h"

namespace {

// One frame of the title screen with the status line, presented, when the
// window can be drawn (loading runs outside the main loop's frames).
void status_frame(const char* text) {
  if (!gl_context_ready()) return;
  FrameSize size;
  if (!window_begin_frame(&size)) return;
  projection_set(size.width, size.height);
  title_screen_draw(text);
  window_end_frame();
}

void track_loading() { status_frame("Loading track..."); }

// The editor's data exists only when the game runs with "--editor".
void editor_track_loaded(Terrain& t) {
  if (game_settings().editor_enabled) editor_setup(t);
}

}  // namespace

void screens_install() {
  race_load_hooks().show_status = status_frame;
  track_hooks().loading = track_loading;
  track_hooks().editor_setup = editor_track_loaded;
  track_hooks().editor_free = editor_free;
  overlay_watch_frame_times(&main_loop().clock.shortest, &main_loop().clock.longest);
}

void hud_frame_draw(int view) {
  int slot = race_viewed_slot();
  bool hud = startup_settings().draw_hud;
  if (view == VIEW_TITLE) title_screen_draw("");
  // The riding HUD in the rider's own view and the chase view.
  if (hud && (view == VIEW_RIDER || view == VIEW_CHASE)) riding_hud_draw(slot);
  if (hud) overlay_draw(slot);
}

void notices_draw(bool paused) {
  if (paused && startup_settings().show_pause_text) text_line_centered("Paused", 1, 30);
  const RaceState& rs = race_state();
  int slot = race_viewed_slot();
  bool local = slot >= 0 && slot < RACE_SLOTS && rs.riders[slot] && rs.slot_kind[slot] == SLOT_LOCAL;
  // Online without a race slot the player only warms up: nothing collides.
  if (local && rs.online && rs.my_slot == NO_RACE_SLOT)
    text_line_centered("Warmup mode - collisions disabled", 28, 30);
}

// overlay.cpp -- the overlay column: the results table with its penalties,
// the frame rate, the race time, the ping, the render statistics and the
// recent messages, in 50 text lines down the left of the screen.
#include "render/hud.h"
#include "render/hud_internal.h"

#include <algorithm>
#include <cstdio>

#include "common/settings.h"
#include "net/client.h"
#include "race/race.h"
#include "render/gl_setup.h"
#include "track/track.h"

namespace {

// The running maximum of each render statistic shown. statistic raises it as each line is drawn,
// and statistics_maxima_reset sets every field back to its default.
StatisticsMaxima g_maxima;
// The caller's frame-time slots, registered through overlay_watch_frame_times. While the longest
// is null, the FPS line is never drawn. After each overlay, overlay_draw resets them to 0 and 1,
// so each reading covers only the frames since the last overlay.
double* g_shortest = nullptr;
double* g_longest = nullptr;

// The colour of every results row except the viewed rider's, and of the total race time.
constexpr float GREY[4] = {0.75f, 0.75f, 0.75f, 1};

// The overlay's "line": white over its shadow, then one unit down.
void line(const char* text) {
  text_draw_shadow_white(text);
  hud_translate(0, -1, 0);
}

// Laps from a gate count: the first lap takes first_lap_gates and each later lap normal_lap_gates.
// For example, with 10 and 8, a count of 26 gives (26 - 10) / 8 + 1 = 3. A count short of the
// first lap gives 0, and so does a non-positive lap length, which also keeps the division off
// zero.
int entry_laps(int gate_count) {
  const TrackTiming& t = track_current().timing;
  if (gate_count < t.first_lap_gates || t.normal_lap_gates <= 0) return 0;
  return (gate_count - t.first_lap_gates) / t.normal_lap_gates + 1;
}

// Draws the table only once the leader has finished, using the final order once the results are
// final and the live order before that. Each row is one finished rider. When the table is drawn,
// the rest of the overlay moves 17.5 units right of it; the early returns leave the column where
// it was.
void draw_results(int viewed) {
  const RaceState& rs = race_state();
  const Standings& list = rs.results_final ? rs.final_order : rs.live_order;
  if (list.count == 0) return;
  Rider* leader = rs.riders[list.entries[0].slot];
  if (!leader || !rider_has_finished(leader)) return;
  hud_piece("results");
  hud_push();
  hud_translate(0.25f, -0.25f, 0);
  const float shade[4] = {0, 0, 0, 0.25f};
  hud_rect(0, -0.5f, 17, 1, shade);
  text_draw_centered_shadow(1, 1, 1, 1, 0, 17, rs.results_final ? "Final Results" : "Unofficial Results");
  // The headings are at half scale, so their 0 to 34 columns span the same 17 units as the shaded
  // strip.
  hud_scale(0.5f, 0.5f, 0.5f);
  hud_translate(0, -1, 0);
  text_draw_centered_shadow(1, 1, 1, 1, 0, 4, "No.");
  text_draw_centered_shadow(1, 1, 1, 1, 4, 8.5f, "Lap");
  text_draw_centered_shadow(1, 1, 1, 1, 8.5f, 19, "Gap");
  text_draw_centered_shadow(1, 1, 1, 1, 19, 29, "Best Time");
  text_draw_centered_shadow(1, 1, 1, 1, 29, 34, "BLap");
  hud_scale(2, 2, 2);
  hud_translate(0, -1, 0);
  int drawn = 0;
  char cell[64];
  for (int i = 0; i < list.count; i++) {
    const StandingEntry& e = list.entries[i];
    Rider* r = rs.riders[e.slot];
    if (!r || !rider_has_finished(r)) continue;
    // The viewed rider's row in white, the others grey.
    float cr = e.slot == viewed ? 1 : GREY[0], cg = e.slot == viewed ? 1 : GREY[1], cb = e.slot == viewed ? 1 : GREY[2];
    // Counts only the rows actually drawn, so the light band falls on every second visible row
    // even when unfinished riders are skipped.
    if (drawn++ % 2 == 1) {
      const float band[4] = {1, 1, 1, 0.25f};
      hud_rect(0, 0, 17, 1, band);
    }
    // "%3s" right-aligns the number in three characters, so "7" and "123" end at the same column.
    snprintf(cell, sizeof cell, "%3s", r->race.number_text.c_str());
    text_draw_right_shadow(cr, cg, cb, 1, 2, cell);
    snprintf(cell, sizeof cell, "L%d", entry_laps(e.gate_count));
    text_draw_right_shadow(cr, cg, cb, 1, 4.25f, cell);
    float gap = standings_gap(list, i);
    // A negative gap is shown as its size, so -1.5 prints "  1.500". A zero or positive gap prints
    // 0.000.
    snprintf(cell, sizeof cell, "%7.3f", gap < 0 ? -gap : 0.0f);
    text_draw_right_shadow(cr, cg, cb, 1, 9, cell);
    int best = best_lap_number(r);
    ClockReading t = clock_time(lap_time(r, best));
    snprintf(cell, sizeof cell, "%d:%02d.%03d", t.minutes, t.seconds, t.millis);
    text_draw_right_shadow(cr, cg, cb, 1, 14.5f, cell);
    snprintf(cell, sizeof cell, "(%d)", best);
    text_draw_right_shadow(cr, cg, cb, 1, 17, cell);
    hud_translate(0, -1, 0);
  }
  if (rs.results_final) {
    // The race time runs from the start tick to the leader's last tick, converted to seconds by
    // SIM_STEP.
    ClockReading t = clock_time((float)((list.entries[0].last_tick - rs.start_tick) * SIM_STEP));
    snprintf(cell, sizeof cell, "Total Race Time: %d:%02d.%03d", t.minutes, t.seconds, t.millis);
    text_draw_shadow(GREY[0], GREY[1], GREY[2], 1, cell);
    hud_translate(0, -2, 0);
    hud_scale(0.5f, 0.5f, 0.5f);
    hud_piece("penalties");
    for (int i = 0; i < list.count; i++) {
      const StandingEntry& e = list.entries[i];
      const Rider* r = rs.riders[e.slot];
      if (!r) continue;
      // The tick of the rider's own last gate. When the standings put the rider's last tick later,
      // the difference is the time added for cutting the track.
      int own_last = gate_time(r, r->race.gate_count - 1);
      // Laps lost with no time left over still cost the rider: say so too.
      if (!(own_last < e.last_tick) && e.laps_lost == 0) continue;
      char text[160];
      // snprintf returns the length it would have written, so each append checks that n is still
      // inside the buffer before writing at text + n.
      int n = snprintf(text, sizeof text, "%3s penalized ", r->race.number_text.c_str());
      if (e.laps_lost > 0 && n >= 0 && n < (int)sizeof text)
        n += snprintf(text + n, sizeof text - (size_t)n, "%d %s ", e.laps_lost, e.laps_lost == 1 ? "lap" : "laps");
      if (n >= 0 && n < (int)sizeof text)
        snprintf(text + n, sizeof text - (size_t)n, "%.2f seconds for cutting track",
                 (double)std::max(e.last_tick - own_last, 0) * SIM_STEP);
      text_draw_shadow(1, 0, 0, 1, text);
      hud_translate(0, -1, 0);
    }
    hud_scale(2, 2, 2);
    hud_translate(0, -0.5f, 0);
  }
  hud_pop();
  hud_translate(17.5f, 0, 0);
}

// The maximum is raised before printing, so the shown max is never below the value on the same
// line.
void statistic(const char* name, int value, int* maximum) {
  *maximum = std::max(*maximum, value);
  char text[96];
  snprintf(text, sizeof text, "%s - %d max=%d", name, value, *maximum);
  line(text);
}

}  // namespace

void overlay_watch_frame_times(double* shortest, double* longest) {
  g_shortest = shortest;
  g_longest = longest;
}

const StatisticsMaxima& statistics_maxima() { return g_maxima; }
void statistics_maxima_reset() { g_maxima = StatisticsMaxima{}; }

void overlay_draw(int slot) {
  const GameSettings& gs = game_settings();
  const RaceState& rs = race_state();
  hud_begin();
  text_lines_begin(50);
  draw_results(slot);
  hud_piece("overlay");
  char text[128];
  if (gs.draw_fps && g_longest) {
    // No frame measured yet: nothing to show rather than a division by 0.
    if (*g_longest > 0) {
      // The rate comes from the longest frame measured since the last overlay. A 0.02 s frame
      // shows "FPS - 50".
      snprintf(text, sizeof text, "FPS - %d", (int)(1 / *g_longest));
      line(text);
    }
    *g_longest = 0;
    if (g_shortest) *g_shortest = 1;
  }
  if (gs.draw_time) {
    // Before the start, the clock shows 0:00.0 rather than a negative time.
    float t = rs.race_tick > rs.start_tick ? (float)((rs.race_tick - rs.start_tick) * SIM_STEP) : 0;
    ClockReading c = clock_time(t);
    snprintf(text, sizeof text, "Time - %d:%02d.%d ", c.minutes, c.seconds, c.tenths);
    line(text);
  }
  if (gs.draw_ping && client_online()) {
    const ClientView& net = client_view();
    // The slot is range-checked before client_slot is indexed with it.
    if (net.my_slot >= 0 && net.my_slot < NET_SLOTS) {
      // Ping is stored in ticks and converted to milliseconds. The offset is how far the last
      // server tick is ahead of the local race tick, and it is negative when the local tick is
      // ahead.
      snprintf(text, sizeof text, "Ping - %dms (%dms offset)", (int)(client_slot(net.my_slot).ping * SIM_STEP * 1000),
               (int)((double)(net.last_server_tick - rs.race_tick) * SIM_STEP * 1000));
      line(text);
    }
  }
  if (gs.draw_render_stats) {
    const RenderStats& s = render_stats();
    statistic("Ground polygons", s.ground_polygons, &g_maxima.ground_polygons);
    statistic("Model polygons", s.model_polygons, &g_maxima.model_polygons);
    statistic("Billboards", s.billboards, &g_maxima.billboards);
    // Decals come from the ground's record, not from render_stats.
    statistic("Decals", ground_drawing().ground_texture_quads, &g_maxima.decals);
    statistic("Texture Changes", s.texture_changes, &g_maxima.texture_changes);
    statistic("Shader Changes", s.shader_changes, &g_maxima.shader_changes);
  }
  hud_piece("messages");
  // Messages are drawn from the highest index down to 0, each on its own line.
  for (int i = messages_shown() - 1; i >= 0; i--) line(message_line(i));
  text_lines_end();
  hud_end();
}

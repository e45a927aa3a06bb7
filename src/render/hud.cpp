// hud.cpp -- the riding HUD: tachometer, needle and gear, the pit board
// with position, gap and lap times, the blue-flag band, the lean
// indicator, the mini-map and the race title.
#include "render/hud.h"
#include "render/hud_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/settings.h"
#include "net/client.h"
#include "physics/bike_spec.h"
#include "physics/physics.h"
#include "race/race.h"
#include "race/series.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// Each id stays 0 until hud_images_load sets it; hud_rect draws a 0 texture as an untextured quad.
struct HudImages {
  TextureId tach = 0, shifter = 0, pitboard = 0, title = 0;
};
HudImages g_images;
std::string g_event_name;

constexpr float WHITE[4] = {1, 1, 1, 1};
constexpr float BLACK[4] = {0, 0, 0, 1};

// Linear search of the standings; -1 when the slot is not listed.
int standing_index(const Standings& list, int slot) {
  for (int i = 0; i < list.count; i++)
    if (list.entries[i].slot == slot) return i;
  return -1;
}

// Null for an out-of-range slot as well as an empty one, so callers may pass any int.
const Rider* slot_rider(int slot) { return slot >= 0 && slot < RACE_SLOTS ? race_state().riders[slot] : nullptr; }

}  // namespace

void hud_images_load() {
  g_images.tach = texture_load("!@tach.png");
  g_images.shifter = texture_load("!@shifter.png");
  g_images.pitboard = texture_load("!@pitboard.png");
  g_images.title = texture_load("!@title.ppm");
}

TextureId title_image() { return g_images.title; }

// A null name is stored as empty, and draw_race_title then falls back to the track title and the
// race description.
void race_title_set_event(const char* name) { g_event_name = name ? name : ""; }

// ---------------------------------------------------------------- pieces

float needle_degrees(float rpm) { return (rpm * 0.000046875f - 0.375f) * 360; }

// Negative gears use cell 0; gear 4 gives column 1, row 1, and gear 9 wraps back to column 0, row
// 0.
void gear_cell(int gear, int* column, int* row) {
  int g = std::max(gear, 0);
  *column = g % 3;
  *row = g / 3 % 3;
}

// Both riders are timed at the same gate, so a rider 200 ticks behind the one ahead gets -200
// times SIM_STEP seconds; the leader, compared with index 1, gets a positive lead.
float standings_gap(const Standings& list, int index) {
  if (list.count < 2 || index < 0 || index >= list.count) return 0;
  const StandingEntry& own = list.entries[index];
  const StandingEntry& other = list.entries[index == 0 ? 1 : index - 1];
  int own_tick, other_tick;
  if (own.gate_count == other.gate_count) {
    own_tick = own.last_tick;
    other_tick = other.last_tick;
  } else {
    // Where both have been: the last gate the one with fewer gates passed.
    int gate = std::min(own.gate_count, other.gate_count) - 1;
    // With 12 and 14 gates passed, both riders are timed at gate 11.
    own_tick = gate_time(slot_rider(own.slot), gate);
    other_tick = gate_time(slot_rider(other.slot), gate);
  }
  if (own_tick < 1 || other_tick < 1) return 0;
  return (float)((other_tick - own_tick) * SIM_STEP);
}

// Order of choice: the local player's name from the settings, then a described online remote
// rider's own name, else the race number text.
std::string rider_display_name(int slot) {
  const RaceState& rs = race_state();
  const Rider* r = slot_rider(slot);
  if (!r) return "";
  if (rs.slot_kind[slot] == SLOT_LOCAL) return game_settings().player_name;
  if (rs.online && rs.slot_kind[slot] == SLOT_REMOTE && client_slot(slot).described)
    return client_slot(slot).description.name;
  return r->race.number_text;
}

std::string blue_flag_names(int slot) {
  const RaceState& rs = race_state();
  const Rider* own = slot_rider(slot);
  const Standings& list = rs.live_order;
  int p = standing_index(list, slot);
  const TrackTiming& t = track_current().timing;
  int first = t.first_lap_gates, normal = t.normal_lap_gates;
  std::string names;
  if (!own || p < 0 || normal <= 0) return names;
  int l = list.entries[p].gate_count, own_last = list.entries[p].last_tick;
  for (int i = 0; i < p; i++) {
    const StandingEntry& e = list.entries[i];
    int h = e.gate_count;
    // Skips while the viewed rider is still on its first lap, or when the other has not passed
    // more gates.
    if (l < first || l >= h) continue;
    // With 10 gates a lap, 25 own gates and 37 for the other, laps_up is 2 and the gate is 16: the
    // same checkpoint as the other's last gate 36, and one the viewed rider has passed.
    int laps_up = (h - l - 1) / normal + 1;
    // When the viewed rider passed the checkpoint the other passed last.
    int x = gate_time(own, h - normal * laps_up - 1);
    if (x < 0 || e.last_tick < x) continue;
    // The viewed rider passed that checkpoint at most 15 s before its own last crossing, and the
    // other reached it less than 3 s after the viewed rider did.
    if ((own_last - x) * SIM_STEP <= 15 && (e.last_tick - x) * SIM_STEP < 3) names += " " + rider_display_name(e.slot) + " ";
  }
  return names;
}

// Angles count from straight up, since the indicator places t at (sin t, cos t). Lean 0.5 gives
// (int)(0.5 * 9.8676065) + 2 = 6 pairs; lean 0 still gives 2, which the drawing's division by
// pairs - 1 needs.
LeanArc lean_arc(float lean) {
  LeanArc a;
  if (lean >= 0) {
    a.from = lean - PI_F / 2;
    a.to = -PI_F / 2;
  } else {
    a.from = PI_F / 2;
    a.to = lean + PI_F / 2;
  }
  a.pairs = (int)(std::fabs(a.to - a.from) * 9.8676065f) + 2;
  a.red = std::fabs(lean) > 0.6283185f;
  return a;
}

// ---------------------------------------------------------------- drawing

namespace {

// Anchored at the view's lower right and scaled by the vertical tangent; the last translate moves
// the 2 by 2 dial in by its radius so that it fits the corner.
void draw_tachometer(const Rider* r) {
  ViewTangents v = hud_view();
  hud_identity();
  hud_translate(v.x, -v.y, -1);
  float s = v.y * 0.2334025f;
  hud_scale(s, s, s);
  hud_translate(-1, 1, 0);
  hud_piece("tach");
  hud_rect(-1, -1, 1, 1, WHITE, g_images.tach, 0, 0, 1, 1);
  hud_piece("needle");
  hud_push();
  // Negated because positive degrees turn counter-clockwise: 8000 rpm points straight up, and 0
  // rpm sits 135 degrees counter-clockwise from it.
  hud_rotate_z(-needle_degrees(rider_engine_rpm(r)));  // clockwise
  const float needle[3][2] = {{0, 0.75f}, {-0.1f, 0.25f}, {0.1f, 0.25f}};
  const float red[4] = {0.75f, 0, 0, 1};
  hud_triangles(needle, 3, red);
  hud_pop();
  hud_piece("gear");
  int column, row;
  gear_cell(rider_gear(r), &column, &row);
  const float third = 1.0f / 3;
  hud_rect(-third, -third, third, third, WHITE, g_images.shifter, column * third, row * third, (column + 1) * third,
           (row + 1) * third);
}

// Anchored at the view's lower left; each text line after the rider's number steps one unit down
// in the current text scale.
void draw_pit_board(int slot, const Rider* r) {
  const RaceState& rs = race_state();
  ViewTangents v = hud_view();
  // A slot missing from the standings shows P1, while the gap line below uses the unclamped index
  // and so shows +0.0.
  int p = std::max(standing_index(rs.live_order, slot), 0);
  int n = laps_completed(r);
  hud_identity();
  hud_translate(-v.x, -v.y, -1);
  float s = v.y * 0.6227179f;
  hud_scale(s, s, s);
  hud_piece("pitboard");
  hud_rect(0, 0.125f, 1, 0.8125f, WHITE, g_images.pitboard, 0, 0.1875f, 1, 0.875f);
  hud_piece("pitboard text");
  hud_translate(0.37109375f, 0.6796875f, 0);
  hud_scale(0.0703125f, 0.0703125f, 0.0703125f);
  text_draw(0, 0, 0, 1, r->race.number_text.c_str());
  hud_translate(0, -2, 0);
  hud_scale(1.25f, 1.25f, 1.25f);
  char line[64];
  // Races add the lap under way, one past the laps completed.
  if (rs.time_trial)
    snprintf(line, sizeof line, "P%d", p + 1);
  else
    snprintf(line, sizeof line, "L%d P%d", n + 1, p + 1);
  text_draw(0, 0, 0, 1, line);
  hud_translate(0, -1, 0);
  snprintf(line, sizeof line, "%+.1f ", standings_gap(rs.live_order, standing_index(rs.live_order, slot)));
  text_draw(0, 0, 0, 1, line);
  hud_translate(-2, -1, 0);
  // A race shows its last lap only once two or more laps are completed.
  float last = rs.time_trial ? (float)(rs.last_lap_ticks * SIM_STEP) : n >= 2 ? lap_time(r, n) : 0;
  // The frame steps down only after a drawn line, so Best moves up when Last is missing.
  if (last > 0) {
    ClockReading t = clock_time(last);
    snprintf(line, sizeof line, "Last - %d:%02d.%d ", t.minutes, t.seconds, t.tenths);
    text_draw(0, 0, 0, 1, line);
    hud_translate(0, -1, 0);
  }
  float best = rs.time_trial ? (float)(rs.best_lap_ticks * SIM_STEP) : lap_time(r, best_lap_number(r));
  if (best > 0) {
    ClockReading t = clock_time(best);
    snprintf(line, sizeof line, "Best - %d:%02d.%d", t.minutes, t.seconds, t.tenths);
    text_draw(0, 0, 0, 1, line);
    hud_translate(0, -1, 0);
  }
}

void draw_blue_flag(int slot) {
  std::string names = blue_flag_names(slot);
  if (names.empty()) return;
  ViewTangents v = hud_view();
  hud_identity();
  hud_translate(-v.x, -v.y, -1);
  // The units are 1/15 of the vertical tangent: the band is one unit tall, and width spans the
  // whole view from its left edge.
  float s = v.y / 15;
  hud_scale(s, s, s);
  hud_piece("blue");
  const float band[4] = {0, 0.5f, 1, 0.5f};
  float width = 2 * v.x * 15 / v.y;
  hud_rect(0, 0, width, 1, band);
  hud_piece("blue text");
  text_draw_centered(1, 1, 1, 1, 0, width, names.c_str());
}

// The ground's normal under the chassis in the chassis's frame: its
// sideways tilt is how far the bike leans from the ground's own upright.
float chassis_lean(const Rider* r) {
  BodyState b;
  rider_body_state(r, BODY_CHASSIS, &b);
  Vec3 n = terrain_normal(terrain_record(), (float)b.position[0], (float)b.position[2]);
  // Rows of the rotation by the normal: the normal along each body axis.
  float x = (float)(b.rotation[0][0] * n.x + b.rotation[1][0] * n.y + b.rotation[2][0] * n.z);
  float y = (float)(b.rotation[0][1] * n.x + b.rotation[1][1] * n.y + b.rotation[2][1] * n.z);
  // atan2(x, y) is 0 when the normal lies along body y; x = 0.5 and y = 0.866 give about 0.52 rad.
  return std::atan2(x, y);
}

}  // namespace

void lean_indicator_draw(float lean) {
  ViewTangents v = hud_view();
  LeanArc a = lean_arc(lean);
  hud_identity();
  hud_translate(0, 0, -1);
  float s = v.y * 0.9336101f;
  hud_scale(s, s, s);
  hud_piece("lean");
  std::vector<float> xy((size_t)a.pairs * 4);
  // Each pair holds an inner point at radius 0.5 and an outer one at radius 1, at angles spaced
  // evenly from a.from to a.to; alpha runs from 0 inside to 0.25 outside.
  for (int i = 0; i < a.pairs; i++) {
    float t = a.from + (a.to - a.from) * (float)i / (float)(a.pairs - 1);
    for (int k = 0; k < 2; k++) {
      float radius = k == 0 ? 0.5f : 1;
      xy[(size_t)(4 * i + 2 * k)] = radius * std::sin(t);
      xy[(size_t)(4 * i + 2 * k + 1)] = radius * std::cos(t);
    }
  }
  const float red_in[4] = {1, 0, 0, 0}, red_out[4] = {1, 0, 0, 0.25f};
  const float dark_in[4] = {0, 0, 0, 0}, dark_out[4] = {0, 0, 0, 0.25f};
  hud_strip(reinterpret_cast<const float(*)[2]>(xy.data()), 2 * a.pairs, a.red ? red_in : dark_in,
            a.red ? red_out : dark_out);
}

namespace {

void map_square(float u, float v, float half, const float rgba[4]) { hud_rect(u - half, v - half, u + half, v + half, rgba); }

void draw_map(int slot) {
  const Track& track = track_current();
  // With no map texture nothing is drawn; otherwise the map fills a unit square in the view's
  // upper right corner.
  if (track.map_texture == 0) return;
  const Terrain& t = terrain_record();
  const RaceState& rs = race_state();
  ViewTangents v = hud_view();
  hud_identity();
  hud_translate(v.x, v.y, -1);
  float s = v.y * 0.4668050f;
  hud_scale(s, s, s);
  hud_translate(-1, 0, 0);
  // Map point (u, v) lies u across and v down from the square's upper
  // left: a turn of 90 degrees about x taking (u, 0, v) there, written as
  // the mirror it amounts to on the plane.
  hud_scale(1, -1, 1);
  hud_piece("map");
  hud_rect(0, 0, 1, 1, WHITE, track_texture(track.map_texture), 0, 1, 1, 0);
  // A non-positive terrain extent counts as 1, which keeps the division defined.
  float extent = t.extent > 0 ? t.extent : 1;
  auto where = [&](const Rider* r, float* u, float* w) {
    Vec3 p = rider_chassis_position(r);
    *u = p.x / extent;
    *w = p.z / extent;
  };
  hud_piece("map riders");
  // Every present rider first gets a black 1/64 square; then each rider in the standings gets a
  // 1/128 square on top, drawn last to first so the green leader ends up uppermost, with finished
  // riders in grey.
  for (int i = 0; i < RACE_SLOTS; i++) {
    if (!rs.riders[i]) continue;
    float u, w;
    where(rs.riders[i], &u, &w);
    map_square(u, w, 1.0f / 64, BLACK);
  }
  for (int i = rs.live_order.count - 1; i >= 0; i--) {
    const Rider* r = rs.riders[rs.live_order.entries[i].slot];
    if (!r) continue;
    const float grey[4] = {0.25f, 0.25f, 0.25f, 1}, green[4] = {0, 1, 0, 1};
    float u, w;
    where(r, &u, &w);
    map_square(u, w, 1.0f / 128, r->race.finished ? grey : i == 0 ? green : WHITE);
  }
  const Rider* viewed = slot_rider(slot);
  if (!viewed) return;
  hud_piece("map arrow");
  BodyState b;
  rider_body_state(viewed, BODY_CHASSIS, &b);
  // The chassis's forward axis is its -z column.
  float fx = (float)-b.rotation[0][2], fz = (float)-b.rotation[2][2];
  float len = std::hypot(fx, fz);
  // A heading with no horizontal part falls back to -z, which points up the map.
  if (len > 0) fx /= len, fz /= len;
  else fx = 0, fz = -1;
  float u, w;
  where(viewed, &u, &w);
  // Arrow space has forward = -v; turn it onto the heading.
  float c = -fz, sn = fx;
  auto place = [&](const float (*in)[2], float (*out)[2], int n) {
    for (int i = 0; i < n; i++) {
      out[i][0] = u + c * in[i][0] - sn * in[i][1];
      out[i][1] = w + sn * in[i][0] + c * in[i][1];
    }
  };
  // The larger black arrow is drawn first, so the red one on top shows a black edge.
  const float black_arrow[6][2] = {{0, -0.03515625f},      {-0.03515625f, 0.03515625f}, {0.03515625f, 0.03515625f},
                                   {0, -0.03515625f},      {-0.0234375f, 0.05859375f},  {0.0234375f, 0.05859375f}};
  const float red_arrow[6][2] = {{0, -0.0234375f},      {-0.0234375f, 0.0234375f}, {0.0234375f, 0.0234375f},
                                 {0, -0.0234375f},      {-0.01171875f, 0.046875f}, {0.01171875f, 0.046875f}};
  float placed[6][2];
  place(black_arrow, placed, 6);
  hud_triangles(placed, 6, BLACK);
  place(red_arrow, placed, 6);
  const float red[4] = {1, 0, 0, 1};
  hud_triangles(placed, 6, red);
}

void draw_race_title() {
  const RaceState& rs = race_state();
  float t = (float)(rs.race_tick * SIM_STEP);
  if (t >= 3) return;
  // Full alpha until 2 s, then a fade: 0.5 at 2.5 s and gone at 3 s.
  float alpha = std::clamp(3 - t, 0.0f, 1.0f);
  hud_identity();
  hud_translate(0, 0, -1);
  hud_scale(0.1f, 0.1f, 0.1f);
  hud_piece("title");
  // A series event is named by itself; race loading forgets it for any other race.
  const SeriesEvent* event = series_current_event();
  const std::string& name = event ? event->name : g_event_name;
  // An event name replaces both the track title and the description line.
  if (!name.empty()) {
    text_draw_centered_shadow(1, 1, 1, alpha, -10, 10, name.c_str());
    return;
  }
  text_draw_centered_shadow(1, 1, 1, alpha, -10, 10, track_current().track_title.c_str());
  hud_translate(0, -1, 0);
  char description[64];
  race_description(description, sizeof description);
  text_draw_centered_shadow(1, 1, 1, alpha, -10, 10, description);
}

}  // namespace

// The rider pieces need a rider, and the lean indicator also needs a setting of at least 0.5; the
// map and the title draw regardless.
void riding_hud_draw(int slot) {
  hud_begin();
  const Rider* r = slot_rider(slot);
  if (r) {
    draw_tachometer(r);
    draw_pit_board(slot, r);
    draw_blue_flag(slot);
    if (bike_setting(SETTING_LEAN_INDICATOR) >= 0.5) lean_indicator_draw(chassis_lean(r));
  }
  draw_map(slot);
  draw_race_title();
  hud_end();
}

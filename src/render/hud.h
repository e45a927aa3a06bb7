// hud.h -- everything drawn flat over the 3-D view: the main font and the
// text primitives the menus, the chat line and the HUD use; the riding HUD
// of the viewed rider; the overlay column with the results, timing,
// statistics and messages; the title screen that loading shows.
//
// All of it draws with the scene's perspective projection still loaded, on
// the plane z = -1 in front of the eye, where the view runs from
// -view_tan_x to view_tan_x across and -view_tan_y to view_tan_y up. Text
// coordinates: a glyph is 1 unit high and its advance wide; line 0 of a
// text occupies y 0..1 and each "\n" moves one unit down.
#pragma once

#include <string>

#include "common/common.h"
#include "render/font.h"
#include "render/render.h"
#include "render/scene.h"

struct Standings;

// ---------------------------------------------------------------- fonts

// Start-up, with the GL context current: the main font "@font.png" (the
// 94 characters "!" to "~", a mip-mapped texture, the image freed) and the
// two number fonts. A font that cannot be read draws nothing.
void fonts_load();
const Font& main_font();
// Forgets every font and deletes the main font's texture (shut-down, tests).
void fonts_forget();
// The HUD's pictures: "!@tach.png", "!@shifter.png", "!@pitboard.png" and
// "!@title.ppm". Missing ones draw as untextured quads.
void hud_images_load();

// ---------------------------------------------------------------- text

// The x where the text's last line ends ("\n" and "\r" start it again).
float text_width(const char* text);
// One batch of quads in the colour with the main font, from (0, 0): "\t"
// to the next multiple of 8 space widths, "\n" one line down, "\r" back to
// x 0; a byte the font lacks advances without drawing. Called on its own
// it draws at once and leaves blending and texturing on; inside the HUD's
// pieces the glyphs wait and go to GL with the next other shape.
void text_draw(float r, float g, float b, float a, const char* text);
// The text over its shadow: black at alpha a/2, moved (1/16, -1/16).
void text_draw_shadow(float r, float g, float b, float a, const char* text);
// White over a shadow of alpha 0.5.
void text_draw_shadow_white(const char* text);
// Centred on x0..x1; then with the shadow.
void text_draw_centered(float r, float g, float b, float a, float x0, float x1, const char* text);
void text_draw_centered_shadow(float r, float g, float b, float a, float x0, float x1, const char* text);
// Ending at x, with the shadow.
void text_draw_right_shadow(float r, float g, float b, float a, float x, const char* text);
// A frame of n text lines over the screen's height: line 0 fills the top
// 1/n, line k lies k units lower. Pushes the modelview; text_lines_end pops.
void text_lines_begin(int n);
void text_lines_end();
// A text centred across the screen in white with a shadow, on line `line`
// of `lines` ("Paused", the warm-up notice). Sets up and restores its state.
void text_line_centered(const char* text, int line, int lines);

// Times from seconds: ms = int(t x 1000) (float arithmetic, as the lap
// times are floats); "%d:%02d.%d" with tenths, "%d:%02d.%03d" with
// thousandths.
struct ClockReading {
  int minutes, seconds, tenths, millis;
};
ClockReading clock_time(float seconds);
std::string time_text_tenths(float seconds);
std::string time_text_thousandths(float seconds);

// ---------------------------------------------------------------- the HUD pieces

// Clockwise turn of the tachometer needle from straight up (degrees).
float needle_degrees(float rpm);
// The shifter atlas cell of gear index g (0 = first gear).
void gear_cell(int gear, int* column, int* row);
// Seconds between the entry at index and the one it races against (the
// one just ahead; the second for the leader): negative behind, positive
// for the leader's lead, 0 when either has no crossing yet.
float standings_gap(const Standings& list, int index);
// The riders at least a lap up who have come within 3 s behind the rider
// of slot, as " name " pieces; "" when none.
std::string blue_flag_names(int slot);
// The name a rider goes by on the blue-flag band.
std::string rider_display_name(int slot);
// The lean indicator's arc from the lean angle (rad): its end angles and
// the number of vertex pairs of its strip; red beyond 36 degrees.
struct LeanArc {
  float from, to;  // rad
  int pairs;
  bool red;
};
LeanArc lean_arc(float lean);
// The lean indicator's band for a lean (rad) about the screen's centre.
void lean_indicator_draw(float lean);

// The riding HUD of the viewed slot (the mini-map even without a rider).
void riding_hud_draw(int slot);
// The overlay column inside 50 text lines: results, frame rate, race time,
// ping, render statistics, messages.
void overlay_draw(int slot);
// Where the frame rate comes from: the main loop's shortest and longest
// frame times (s), reset each time the frame rate is shown.
void overlay_watch_frame_times(double* shortest, double* longest);
// The render statistics' maxima, kept for the run.
struct StatisticsMaxima {
  int ground_polygons = 0, model_polygons = 0, billboards = 0, decals = 0, texture_changes = 0, shader_changes = 0;
};
const StatisticsMaxima& statistics_maxima();
// Forgets them ("renderstats").
void statistics_maxima_reset();
// The race title's name in a points series (the event's), "" outside one.
void race_title_set_event(const char* name);
// The title screen with a status line (empty: none), logged when not empty.
void title_screen_draw(const char* text);
// The build label at the title screen's lower right.
const char* build_label();

// ---------------------------------------------------------------- test hook

// What the HUD draws, piece by piece, in eye coordinates (z = -1 plane).
// HUD_TEXT comes once per text_draw call, before its glyphs: the text, and
// as points its origin and the ends of its unit x and y axes.
enum HudShapeKind { HUD_TEXT, HUD_GLYPH, HUD_QUAD, HUD_TRIANGLE, HUD_STRIP };
struct HudShape {
  HudShapeKind kind;
  const char* piece;      // "tach", "needle", "gear", "pitboard", "text", "map", "blue", "lean", ...
  unsigned char glyph;    // HUD_GLYPH: the byte
  float colour[4];        // of the first vertex
  float colour_last[4];   // of the last vertex (the lean strip's outer edge)
  TextureId texture;
  int count;              // points
  const Vec3* points;     // eye space
  const float (*uv)[2];   // per point for glyphs and quads, else null
  const char* text;       // HUD_TEXT: the text drawn
};
using HudObserver = void (*)(void* context, const HudShape& shape);
// Reports every shape drawn until called with null. Drawing then touches
// no GL when no context exists, so tests run headless.
void hud_observe(HudObserver observer, void* context);
// The view tangents the HUD uses instead of the projection's (null: the
// projection's). For tests without a GL context.
void hud_set_view(const ViewTangents* view);

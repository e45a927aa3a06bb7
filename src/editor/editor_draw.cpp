// editor_draw.cpp -- the editor's view: the shaded ground from straight
// above, riders, checkpoints, the current tool's objects and handles, the
// brush, the overlay texts, the menu column and the status line.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "editor/editor_internal.h"
#include "physics/physics.h"
#include "race/race.h"
#include "render/flat.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// Draws the editor's top-down view in pixels, with the origin at the drawable's top-left and y
// running down. When the editor is active and heights exist, editor_draw maps feet to pixels
// through a ViewMap centred on the view point. It then draws the ground, checkpoints, the current
// mode's objects, gradients, riders and the brush, and restores the GL state it pushed. Text
// follows between flat_begin and flat_end: checkpoint numbers gathered while drawing, the menu,
// the overlay lines and the status line. The ground texture is cached in g_ground and uploaded
// only when ground_serial moves or the sample count changes.
constexpr float MENU_WIDTH = 190;      // pixels, the menu column at the left edge
constexpr float ITEM_HEIGHT = 15;      // pixels a menu row
constexpr float TEXT_SIZE = 12;        // pixels, glyph height

constexpr float WHITE[4] = {1, 1, 1, 1};
constexpr float YELLOW[4] = {1, 0.9f, 0.2f, 1};
constexpr float CYAN[4] = {0.3f, 0.9f, 1, 1};
constexpr float RED[4] = {1, 0.25f, 0.2f, 1};
constexpr float GREEN[4] = {0.3f, 1, 0.3f, 1};
constexpr float ORANGE[4] = {1, 0.6f, 0.1f, 1};
constexpr float MAGENTA[4] = {1, 0.3f, 1, 1};
constexpr float PANEL[4] = {0, 0, 0, 0.6f};
constexpr float HOVER[4] = {0.3f, 0.3f, 0.6f, 0.8f};
constexpr float CURRENT[4] = {0.5f, 0.3f, 0.1f, 0.8f};

// The texture is created once; samples starts at 0, so the first call with ground loaded uploads
// even when the serial seems unchanged.
struct GroundImage {
  GLuint texture = 0;
  int samples = 0;
  int lod_generation = -1;
  std::vector<uint8_t> rgb;
};
GroundImage g_ground;

// World (ft) to drawable pixels.
struct ViewMap {
  // k is feet per pixel, (cx, cy) the pixel at the centre and (vx, vz) the world point shown
  // there. With k = 2, cx = 400 and vx = 100, x = 120 ft lands at 20 / 2 + 400 = 410 px; a larger
  // z lands lower on the screen.
  float k, cx, cy, vx, vz;
  float px(float x) const { return (x - vx) / k + cx; }
  float py(float z) const { return (z - vz) / k + cy; }
};

void colour(const float c[4]) { glColor4f(c[0], c[1], c[2], c[3]); }

void line(const ViewMap& m, float x0, float z0, float x1, float z1, const float c[4]) {
  colour(c);
  glBegin(GL_LINES);
  glVertex2f(m.px(x0), m.py(z0));
  glVertex2f(m.px(x1), m.py(z1));
  glEnd();
}

// A circle of radius r ft, or of r pixels when pixels is set.
void circle(const ViewMap& m, float x, float z, float r, const float c[4], bool pixels = false) {
  // One segment per pixel of radius, held to 12..96: 30 ft at k = 2 is 15 px and 15 segments,
  // while a 3 px circle still gets 12.
  float rp = pixels ? r : r / m.k;
  int n = std::clamp((int)rp, 12, 96);
  colour(c);
  glBegin(GL_LINE_LOOP);
  for (int i = 0; i < n; i++) {
    float a = 2 * PI_F * (float)i / (float)n;
    glVertex2f(m.px(x) + rp * std::cos(a), m.py(z) + rp * std::sin(a));
  }
  glEnd();
}

// A handle: a small square of side pixels around the point.
void handle(const ViewMap& m, float x, float z, float side, const float c[4]) {
  float h = side / 2, X = m.px(x), Y = m.py(z);
  colour(c);
  glBegin(GL_LINE_LOOP);
  glVertex2f(X - h, Y - h);
  glVertex2f(X + h, Y - h);
  glVertex2f(X + h, Y + h);
  glVertex2f(X - h, Y + h);
  glEnd();
}

// The shading as a texture, rebuilt when the ground changed. Its half
// scale is kept (128 is full brightness), so bright ground keeps its
// detail instead of washing out.
void ground_texture(const Terrain& t, bool changed) {
  if (!g_ground.texture) glGenTextures(1, &g_ground.texture);
  glBindTexture(GL_TEXTURE_2D, g_ground.texture);
  if (!changed && g_ground.samples == t.samples) return;
  int n = t.samples;
  g_ground.samples = n;
  g_ground.rgb.resize((size_t)n * n * 3);
  std::copy(t.shading, t.shading + g_ground.rgb.size(), g_ground.rgb.begin());
  // Rows are 3n bytes and need not be a multiple of 4, e.g. 771 bytes for 257 samples, so
  // unpacking alignment is set to 1.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, n, n, 0, GL_RGB, GL_UNSIGNED_BYTE, g_ground.rgb.data());
}

void draw_ground(const ViewMap& m, const Terrain& t, const EditorState& e) {
  bool changed = e.ground_serial != g_ground.lod_generation;
  g_ground.lod_generation = e.ground_serial;
  ground_texture(t, changed);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  // Texel i's centre lies on sample i.
  float lo = -t.cell / 2, hi = t.extent + t.cell / 2;
  // With GL_REPLACE an RGB texture takes its alpha from the current colour, so this alpha of 1
  // keeps the ground opaque under the blending editor_draw enables.
  glColor4f(1, 1, 1, 1);
  // With extent = (samples - 1) * cell, say 257 samples 4 ft apart, the quad spans -2..1026 ft:
  // 1028 ft over 257 texels is 4 ft a texel, so texel i is centred at 4i ft.
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(m.px(lo), m.py(lo));
  glTexCoord2f(1, 0), glVertex2f(m.px(hi), m.py(lo));
  glTexCoord2f(1, 1), glVertex2f(m.px(hi), m.py(hi));
  glTexCoord2f(0, 1), glVertex2f(m.px(lo), m.py(hi));
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

void draw_riders(const ViewMap& m) {
  for (const Rider* r : race_state().riders) {
    if (!r) continue;
    BodyState b;
    rider_body_state(r, 0, &b);
    Vec3 p = rider_chassis_position(r);
    // The chassis faces its -z axis.
    float fx = -(float)b.rotation[0][2], fz = -(float)b.rotation[2][2];
    float len = std::hypot(fx, fz);
    // A chassis whose -z axis points straight up or down has no heading on the ground, so the
    // triangle falls back to pointing toward -z, up the screen.
    if (len <= 0) fx = 0, fz = -1, len = 1;
    fx /= len, fz /= len;
    // s = 10 px: the tip lies 10 px ahead, the base 6 px behind, with its corners 5 px to either
    // side.
    float X = m.px(p.x), Y = m.py(p.z), s = 10;
    colour(RED);
    glBegin(GL_TRIANGLES);
    glVertex2f(X + fx * s, Y + fz * s);
    glVertex2f(X - fx * s * 0.6f - fz * s * 0.5f, Y - fz * s * 0.6f + fx * s * 0.5f);
    glVertex2f(X - fx * s * 0.6f + fz * s * 0.5f, Y - fz * s * 0.6f - fx * s * 0.5f);
    glEnd();
  }
}

// Numbers are gathered into labels rather than drawn here because text goes through the flat pass
// after the GL state is restored. Each circle has the checkpoint's radius in feet, and the rim
// handle sits along the normal at that radius, where object_tool_press looks for drag handle 2; a
// zero normal shows only the centre handle.
void draw_checkpoints(const ViewMap& m, const EditorState& e, std::vector<std::pair<Vec3, int>>& labels) {
  const TrackTiming& timing = track_current().timing;
  for (int i = 0; i < timing.checkpoint_count; i++) {
    const Checkpoint& c = timing.checkpoints[i];
    const float* col = e.mode == MODE_TIMING_GATE && i == e.selected_checkpoint ? YELLOW : CYAN;
    circle(m, c.x, c.z, c.radius, col);
    float len = std::hypot(c.nx, c.nz);
    if (len > 0) {
      float hx = c.x + c.nx / len * c.radius, hz = c.z + c.nz / len * c.radius;
      line(m, c.x, c.z, hx, hz, col);
      handle(m, hx, hz, 6, col);
    }
    handle(m, c.x, c.z, 6, col);
    labels.push_back({{c.x, 0, c.z}, i});
  }
}

// Only the current mode's objects are drawn, with q the pick size. Billboards start at
// first_track_billboard; yellow is selected, orange the last copy laid. Every statue is drawn,
// those before first_track_statue in orange, each inside a circle of the q / 2 hit radius.
void draw_objects(const ViewMap& m, const Terrain& t, const EditorState& e, float q) {
  const Track& tr = track_current();
  if (e.mode == MODE_BILLBOARDS) {
    for (int i = tr.first_track_billboard; i < tr.billboards.count; i++) {
      const Billboard& b = tr.billboards[i];
      handle(m, b.x, b.z, 5, i == e.selected_billboard ? YELLOW : i == e.last_billboard ? ORANGE : GREEN);
    }
  }
  if (e.mode == MODE_STATUES) {
    for (int i = 0; i < tr.statues.count; i++) {
      const Statue& s = tr.statues[i];
      const float* col = i == e.selected_statue ? YELLOW : i < tr.first_track_statue ? ORANGE : GREEN;
      circle(m, s.x, s.z, q / 2, col);
      // Statues at an angle of 3.25 or more get no turn handle, and object_tool_drag refuses to
      // turn them as well.
      if (s.angle < 3.25f) {
        float hx = s.x - 4 * q * std::sin(s.angle), hz = s.z - 4 * q * std::cos(s.angle);
        line(m, s.x, s.z, hx, hz, col);
        handle(m, hx, hz, 5, col);
      }
    }
  }
  if (e.mode == MODE_DECALS) {
    for (int i = 0; i < t.decals.count; i++) {
      const Decal& d = t.decals[i];
      const float* col = i == e.selected_decal ? YELLOW : MAGENTA;
      // The decal's rectangle as the ground draws it: size * aspect along
      // (cos, -sin) of its angle, size along (sin, cos).
      float ax = d.cos_angle * d.size * d.aspect / 2, az = -d.sin_angle * d.size * d.aspect / 2;
      float bx = d.sin_angle * d.size / 2, bz = d.cos_angle * d.size / 2;
      colour(col);
      glBegin(GL_LINE_LOOP);
      glVertex2f(m.px(d.x + ax + bx), m.py(d.z + az + bz));
      glVertex2f(m.px(d.x + ax - bx), m.py(d.z + az - bz));
      glVertex2f(m.px(d.x - ax - bx), m.py(d.z - az - bz));
      glVertex2f(m.px(d.x - ax + bx), m.py(d.z - az + bz));
      glEnd();
      if (i == e.selected_decal) {
        float hx = d.x - 4 * q * d.sin_angle, hz = d.z - 4 * q * d.cos_angle;
        line(m, d.x, d.z, hx, hz, col);
        handle(m, hx, hz, 5, col);
      }
    }
  }
}

// Every gradient shows its axis, with a 7 px handle at the start and a 5 px one at the end. In
// Gradient Edit, the selected gradient also shows its profile from its start, with distance s to
// the right and height h up the screen whatever the axis direction. This is the frame that
// gradient_tool_press hit-tests.
void draw_gradients(const ViewMap& m, const EditorState& e) {
  for (int i = 0; i < e.gradients.count; i++) {
    const Gradient& g = e.gradients[i];
    bool sel = i == e.selected_gradient;
    const float* col = sel ? YELLOW : ORANGE;
    line(m, g.x0, g.z0, g.x1, g.z1, col);
    handle(m, g.x0, g.z0, 7, col);
    handle(m, g.x1, g.z1, 5, col);
    if (!sel || e.mode != MODE_GRADIENT_EDIT || g.points.count == 0) continue;
    // The profile in the ground plane: distance across, height up.
    float s0 = g.points[0].s, s1 = g.points[g.points.count - 1].s;
    // About one vertex per pixel: a 200 ft profile at 0.5 ft a pixel takes 400 steps, held to
    // 2..2000.
    int steps = std::clamp((int)((s1 - s0) / m.k), 2, 2000);
    colour(WHITE);
    glBegin(GL_LINE_STRIP);
    for (int k = 0; k <= steps; k++) {
      float s = s0 + (s1 - s0) * (float)k / (float)steps;
      glVertex2f(m.px(g.x0 + s), m.py(g.z0 - gradient_profile(g, s)));
    }
    glEnd();
    // Points are yellow when selected, cyan when their segment is a curve (type 1) and green when
    // straight.
    for (int k = 0; k < g.points.count; k++)
      handle(m, g.x0 + g.points[k].s, g.z0 - g.points[k].h, 6, k == e.selected_point ? YELLOW : g.point_types[k] ? CYAN : GREEN);
  }
}

// Relies on the mode order: every mode up to MODE_RADIAL_ADD is a brush, as are the tile map and
// decals. It decides both the brush circles and the radius line.
bool brush_mode(int mode) { return mode <= MODE_RADIAL_ADD || mode == MODE_TILEMAP || mode == MODE_DECALS; }

void item_value(const EditorItem& item, char* out, size_t n) {
  out[0] = 0;
  if (item.kind == ITEM_NUMBER) snprintf(out, n, "%g", *item.number->value);
  if (item.kind == ITEM_CHOICE) snprintf(out, n, "%s", choice_text(*item.choice));
}

// Lays out the column from y = 4, writing each item's rectangle into editor_item_rect as it goes,
// so presses are tested against the last frame's layout. A 4 px gap opens before each run of mode
// buttons that follows other items, and the panel is held to the window height.
void draw_menu(const EditorState& e, int height) {
  int count;
  const EditorItem* items = editor_items(&count);
  float y = 4;
  flat_rect(0, 0, MENU_WIDTH, std::min((float)height, y + ITEM_HEIGHT * (float)count + 6), PANEL);
  for (int i = 0; i < count; i++) {
    const EditorItem& item = items[i];
    if (item.kind == ITEM_MODE && i > 0 && items[i - 1].kind != ITEM_MODE) y += 4;
    ItemRect& r = editor_item_rect(i);
    r = {0, (int)y, (int)MENU_WIDTH, (int)ITEM_HEIGHT};
    if (i == e.hover_item) flat_rect(0, y, MENU_WIDTH, y + ITEM_HEIGHT, HOVER);
    if (item.kind == ITEM_MODE && item.action == e.mode) flat_rect(0, y, MENU_WIDTH, y + ITEM_HEIGHT, CURRENT);
    flat_text(6, y + 1, TEXT_SIZE, item.kind == ITEM_MODE ? WHITE : YELLOW, item.label);
    char value[64];
    item_value(item, value, sizeof value);
    if (value[0]) flat_text(MENU_WIDTH - 6 - flat_text_width(value, TEXT_SIZE), y + 1, TEXT_SIZE, WHITE, value);
    y += ITEM_HEIGHT;
  }
}

void draw_texts(const EditorState& e, const Terrain& t, int width, int height, float gx, float gz) {
  char text[128];
  float x = MENU_WIDTH + 8, y = 6;
  auto line_text = [&](const char* s) {
    flat_text_shadow(x, y, TEXT_SIZE, WHITE, s);
    y += ITEM_HEIGHT;
  };
  flat_text_shadow(x, y, TEXT_SIZE, YELLOW, EDITOR_MODE_NAMES[e.mode]);
  y += ITEM_HEIGHT;
  // The brush radius is in pixels; multiplied by feet per pixel it reads in feet, e.g. 40 px at
  // 0.5 ft a pixel shows 20.00, followed by the focus radius.
  float k = editor_feet_per_pixel(e, t);
  if (brush_mode(e.mode)) {
    snprintf(text, sizeof text, "Actual Radius: %.2f (%.2f)", e.settings.radius * k, e.settings.radius * e.settings.focus * k);
    line_text(text);
  }
  snprintf(text, sizeof text, "%.2f %.2f %.2f", gx, terrain_height(t, gx, gz), gz);
  line_text(text);
  if (e.mode >= MODE_LINEAR_PAINT && e.mode <= MODE_GRADIENT_EDIT) {
    if (e.selected_gradient < 0 || e.selected_gradient >= e.gradients.count) {
      line_text("[none]");
    } else {
      const Gradient& g = e.gradients[e.selected_gradient];
      snprintf(text, sizeof text, "Length: %.2f", std::hypot(g.x1 - g.x0, g.z1 - g.z0));
      line_text(text);
      int p = e.selected_point;
      if (e.mode == MODE_GRADIENT_EDIT && p >= 0 && p < g.points.count) {
        // The slope runs to the next point, or from the previous one for the last point; both
        // orders give the same sign. Points at s 0 and 50 with heights 0 and 10 read 0.200 from
        // either end, and a lone point reads 0.
        int next = p + 1 < g.points.count ? p + 1 : p - 1;
        float ds = next >= 0 ? g.points[next].s - g.points[p].s : 0;
        snprintf(text, sizeof text, "Slope: %.3f", ds != 0 ? (g.points[next].h - g.points[p].h) / ds : 0.0f);
        line_text(text);
        snprintf(text, sizeof text, "Height: %.2f", g.points[p].h);
        line_text(text);
      }
    }
  }
  // The status line across the bottom.
  flat_rect(0, (float)height - ITEM_HEIGHT - 4, (float)width, (float)height, PANEL);
  flat_text(6, (float)height - ITEM_HEIGHT - 1, TEXT_SIZE, WHITE, e.status_text.c_str());
}

}  // namespace

void editor_draw(int width, int height) {
  EditorState& e = editor_state();
  const Terrain& t = terrain_record();
  e.width = std::max(width, 1), e.height = std::max(height, 1);
  glViewport(0, 0, width, height);
  glClearColor(0.12f, 0.12f, 0.14f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!e.active || !t.heights) return;

  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // Top = 0 and bottom = height put the origin at the top-left with y down, as ViewMap and the
  // menu assume.
  glOrtho(0, width, height, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  glDisable(GL_ALPHA_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  float k = editor_feet_per_pixel(e, t);
  ViewMap m{k, (float)width / 2, (float)height / 2, e.view_x, e.view_z};
  float q = editor_pick_size(e, t);
  draw_ground(m, t, e);
  std::vector<std::pair<Vec3, int>> labels;
  draw_checkpoints(m, e, labels);
  draw_objects(m, t, e, q);
  draw_gradients(m, e);
  draw_riders(m);
  float gx, gz;
  editor_screen_to_ground(e, t, e.pointer_x, e.pointer_y, &gx, &gz);
  // The brush is hidden while the pointer is over a menu item. Its radii are in pixels, so the
  // circles keep their screen size at every zoom.
  if (brush_mode(e.mode) && e.hover_item < 0) {
    circle(m, gx, gz, (float)e.settings.radius, RED, true);
    circle(m, gx, gz, (float)(e.settings.radius * e.settings.focus), YELLOW, true);
  }
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();

  flat_begin(width, height);
  for (const auto& [p, index] : labels) {
    char number[16];
    snprintf(number, sizeof number, "%d", index);
    flat_text_shadow(m.px(p.x) + 5, m.py(p.z) + 3, TEXT_SIZE, CYAN, number);
  }
  draw_menu(e, height);
  draw_texts(e, t, width, height, gx, gz);
  flat_end();
}

// gradient_tools.cpp -- "Gradient Placement" and "Gradient Edit": laying a
// gradient's axis on the ground and shaping its profile, drawn in the
// ground plane as distance across and height up the screen; and the
// gradient buttons.
#include <cmath>

#include "editor/editor_internal.h"
#include "track/terrain.h"

namespace {

// Turns presses, drags and releases into edits of the selected gradient in EditorState, and
// carries out the gradient buttons. Placement moves the axis ends, with drag_handle recording
// which end a press grabbed. Edit picks, inserts and moves profile points at (x0 + s, z0 - h),
// where draw_gradients shows them. Both modes snap to the granularity setting, and release turns a
// still-flat gradient into a flat profile matching its axis. Flatten, copy and set-from-terrain
// need a selection and otherwise only set the status text.
Gradient* selected() {
  EditorState& e = editor_state();
  if (e.selected_gradient < 0 || e.selected_gradient >= e.gradients.count) return nullptr;
  return &e.gradients[e.selected_gradient];
}

bool near(float x, float z, float px, float pz, float pick) { return std::hypot(px - x, pz - z) < pick / 2; }

// A gradient whose profile says more than "flat from start to end": its
// length is kept when its end is dragged.
bool has_shape(const Gradient& g) {
  if (g.points.count > 2) return true;
  for (const ProfilePoint& p : g.points)
    if (p.h != 0) return true;
  return false;
}

// A granularity of 0 or less leaves v as it is; 7.3 at granularity 0.5 becomes 7.5.
float round_to(float v, float granularity) {
  return granularity > 0 ? std::round(v / granularity) * granularity : v;
}

Gradient copy_of(const Gradient& g) {
  Gradient c;
  c.x0 = g.x0, c.z0 = g.z0, c.x1 = g.x1, c.z1 = g.z1;
  for (int i = 0; i < g.points.count; i++) gradient_insert_point(c, i, g.points[i].s, g.points[i].h, g.point_types[i]);
  return c;
}

bool require_selection() {
  if (selected()) return true;
  editor_state().status_text = "No gradient selected";
  return false;
}

}  // namespace

// In Placement, a press near the selected gradient's start or end grabs it. Elsewhere, it only
// selects the last-listed gradient with an end nearby, so dragging needs a second press. In Edit,
// a press on a point grabs it, and one whose x falls strictly between two points inserts a point
// there, whatever its height. Any other press clears the point selection.
void gradient_tool_press(float x, float z, float pick) {
  EditorState& e = editor_state();
  Gradient* g = selected();
  e.drag_handle = 0;
  if (e.mode == MODE_GRADIENT_PLACEMENT) {
    if (g && near(g->x0, g->z0, x, z, pick)) {
      e.drag_handle = 1;
    } else if (g && near(g->x1, g->z1, x, z, pick)) {
      e.drag_handle = 2;
    } else {
      for (int i = e.gradients.count - 1; i >= 0; i--) {
        const Gradient& o = e.gradients[i];
        if (near(o.x0, o.z0, x, z, pick) || near(o.x1, o.z1, x, z, pick)) {
          e.selected_gradient = i;
          e.selected_point = -1;
          break;
        }
      }
    }
    return;
  }
  // Gradient Edit: point k stands at (x0 + s, z0 - h).
  if (!g) return;
  for (int k = 0; k < g->points.count; k++) {
    if (near(g->x0 + g->points[k].s, g->z0 - g->points[k].h, x, z, pick)) {
      e.selected_point = k;
      e.settings.segment_type = g->point_types[k];
      e.drag_handle = 1;
      return;
    }
  }
  for (int k = 1; k < g->points.count; k++) {
    if (x > g->x0 + g->points[k - 1].s && x < g->x0 + g->points[k].s) {
      float granularity = (float)e.settings.granularity;
      float s = round_to(x - g->x0, granularity), h = round_to(g->z0 - z, granularity);
      // Rounding may land on a neighbour; the point must stay strictly between.
      if (!(s > g->points[k - 1].s && s < g->points[k].s)) s = x - g->x0;
      // For example, with points at s 10 and 11 and granularity 1, a press at 10.4 rounds onto 10,
      // so the unrounded 10.4 is used. The new point splits segment k - 1 and keeps its type for
      // both halves.
      gradient_insert_point(*g, k, s, h, g->point_types[k - 1]);
      e.selected_point = k;
      e.settings.segment_type = g->point_types[k];
      e.drag_handle = 1;
      return;
    }
  }
  e.selected_point = -1;
}

// A shaped gradient moves whole when its start is dragged and keeps its length when its end is:
// with the last point at s = 100 and the pointer at (30, 40) from the start, the end goes to (60,
// 80). A flat one follows the pointer at either end. In Edit, the end points change height only,
// and an inner point dragged onto or past a neighbour is removed, which ends the drag.
void gradient_tool_drag(float x, float z) {
  EditorState& e = editor_state();
  Gradient* g = selected();
  if (!g || e.drag_handle == 0) return;
  if (e.mode == MODE_GRADIENT_PLACEMENT) {
    bool shaped = has_shape(*g);
    if (e.drag_handle == 1) {
      if (shaped) {
        g->x1 += x - g->x0;
        g->z1 += z - g->z0;
      }
      g->x0 = x, g->z0 = z;
    } else if (shaped && g->points.count > 0) {
      float dx = x - g->x0, dz = z - g->z0;
      float len = std::hypot(dx, dz);
      if (len > 0) {
        float s = g->points[g->points.count - 1].s;
        g->x1 = g->x0 + dx / len * s;
        g->z1 = g->z0 + dz / len * s;
      }
    } else {
      g->x1 = x, g->z1 = z;
    }
    return;
  }
  int k = e.selected_point;
  if (k < 0 || k >= g->points.count) return;
  float granularity = (float)e.settings.granularity;
  float s = round_to(x - g->x0, granularity), h = round_to(g->z0 - z, granularity);
  if (k == 0 || k == g->points.count - 1) {
    g->points[k].h = h;
  } else if (s > g->points[k - 1].s && s < g->points[k + 1].s) {
    g->points[k] = {s, h};
  } else {
    gradient_remove_point(*g, k);
    e.selected_point = -1;
    e.drag_handle = 0;
  }
}

void gradient_tool_release() {
  EditorState& e = editor_state();
  Gradient* g = selected();
  // A flat gradient just placed gets a profile as long as its new axis.
  if (g && g->points.count < 3 && !has_shape(*g)) {
    gradient_flatten(*g);
    e.selected_point = -1;
  }
}

void gradient_flatten_selected() {
  if (!require_selection()) return;
  gradient_flatten(*selected());
  editor_state().selected_point = -1;
}

// A flat 100 ft axis along x, centred on the view, is appended and selected; the terrain goes
// unused.
void gradient_new(const Terrain&) {
  EditorState& e = editor_state();
  Gradient g;
  g.x0 = e.view_x - 50, g.z0 = e.view_z;
  g.x1 = e.view_x + 50, g.z1 = e.view_z;
  gradient_flatten(g);
  e.gradients.push(std::move(g));
  e.selected_gradient = e.gradients.count - 1;
  e.selected_point = -1;
}

void gradient_copy() {
  if (!require_selection()) return;
  EditorState& e = editor_state();
  Gradient c = copy_of(*selected());
  // Aside: across the axis, so the copy does not hide the original.
  float ax = c.x1 - c.x0, az = c.z1 - c.z0, len = std::hypot(ax, az);
  // The copy moves 10 ft to the left of the axis: for an axis of (100, 0) the offset is (0, 10),
  // and a zero-length axis moves 10 ft along z.
  float ox = len > 0 ? -az / len * 10 : 0, oz = len > 0 ? ax / len * 10 : 10;
  c.x0 += ox, c.x1 += ox, c.z0 += oz, c.z1 += oz;
  e.gradients.push(std::move(c));
  e.selected_gradient = e.gradients.count - 1;
  e.selected_point = -1;
}

// Replaces the profile with straight points spacing ft apart (at least 0.25), reading terrain
// heights along the axis, or 0 with no heights, plus one point at the axis end. Length 25 at
// spacing 10 gives s 0, 10, 20 and 25; a zero-length axis leaves a single point.
void gradient_set_from_terrain(const Terrain& t) {
  if (!require_selection()) return;
  EditorState& e = editor_state();
  Gradient& g = *selected();
  float ax = g.x1 - g.x0, az = g.z1 - g.z0, len = std::hypot(ax, az);
  float spacing = std::max((float)e.settings.spacing, 0.25f);
  g.points.clear();
  g.point_types.clear();
  auto add = [&](float s) {
    float f = len > 0 ? s / len : 0;
    float h = t.heights ? terrain_height(t, g.x0 + ax * f, g.z0 + az * f) : 0;
    gradient_insert_point(g, g.points.count, s, h, 0);
  };
  int steps = (int)std::min(len / spacing, 100000.0f);
  for (int i = 0; i <= steps; i++) add((float)i * spacing);
  if (g.points[g.points.count - 1].s < len) add(len);
  e.selected_point = -1;
}

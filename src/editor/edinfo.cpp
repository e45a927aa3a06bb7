// edinfo.cpp -- the editor's own file beside the track's: the gradients,
// one "add_gradient" line each followed by its "add_point" lines.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/editor.h"
#include "data/data.h"
#include "platform/platform.h"
#include "track/track.h"

namespace {

constexpr int EDINFO_LINE = 1000;  // characters read of a line; the rest is skipped

std::string edinfo_path() { return "@" + track_current().track_name + "/edinfo"; }

bool all_finite(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

void edinfo_write(Stream* s, const GrowList<Gradient>& gradients) {
  for (const Gradient& g : gradients) {
    stream_printf(s, "add_gradient %f %f %f %f\n", g.x0, g.z0, g.x1, g.z1);
    for (int i = 0; i < g.points.count; i++)
      stream_printf(s, "add_point %d %f %f\n", g.point_types[i], g.points[i].s, g.points[i].h);
  }
}

void edinfo_parse(Stream* s, GrowList<Gradient>& gradients) {
  char line[EDINFO_LINE + 1];
  bool continuation = false;  // the rest of a line longer than EDINFO_LINE
  while (stream_gets(s, line, sizeof line)) {
    bool whole = strchr(line, '\n') != nullptr;
    bool skip = continuation;
    continuation = !whole;
    if (skip) continue;
    float a, b, c, d;
    int type;
    if (strncmp(line, "add_gradient", 12) == 0) {
      if (sscanf(line + 12, "%f %f %f %f", &a, &b, &c, &d) != 4 || !all_finite({a, b, c, d})) continue;
      Gradient g;
      g.x0 = a, g.z0 = b, g.x1 = c, g.z1 = d;
      gradients.push(std::move(g));
    } else if (strncmp(line, "add_point", 9) == 0) {
      // A point before any gradient has nowhere to go.
      if (gradients.count == 0) continue;
      if (sscanf(line + 9, "%d %f %f", &type, &a, &b) != 3 || !all_finite({a, b})) continue;
      Gradient& g = gradients[gradients.count - 1];
      // The profile is read in ascending order; a point out of order would
      // leave segments of negative length.
      if (g.points.count > 0 && a < g.points[g.points.count - 1].s) continue;
      gradient_insert_point(g, g.points.count, a, b, type);
    }
  }
}

bool editor_save_info() {
  Stream* s = open_stream(edinfo_path().c_str(), "wb");
  if (!s) {
    post_message("Can't open 'edinfo'\n");
    return false;
  }
  edinfo_write(s, editor_state().gradients);
  if (close_stream(s)) return true;
  post_message("Can't open 'edinfo'\n");
  return false;
}

void editor_load_info() {
  EditorState& e = editor_state();
  e.gradients.clear();
  e.selected_gradient = -1;
  e.selected_point = -1;
  Stream* s = open_stream(edinfo_path().c_str(), "rb");
  if (!s) return;
  edinfo_parse(s, e.gradients);
  close_stream(s);
}

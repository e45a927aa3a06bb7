// gradients.cpp -- gradient profiles: straight and Hermite segments along
// an axis on the ground, the values the gradient brushes paint, and the
// point list the editor changes.
#include <cmath>

#include "editor/editor.h"

namespace {

float segment_slope(const Gradient& g, int i) {
  float ds = g.points[i + 1].s - g.points[i].s;
  return ds > 0 ? (g.points[i + 1].h - g.points[i].h) / ds : 0;
}

bool segment_is_curve(const Gradient& g, int i) { return g.point_types[i] == 1; }

// The slope of the curve at point k.
float point_slope(const Gradient& g, int k) {
  int last = g.points.count - 1;
  if (k == 0) return segment_slope(g, 0);
  if (k == last) return segment_slope(g, last - 1);
  if (!segment_is_curve(g, k - 1)) return segment_slope(g, k - 1);
  if (segment_is_curve(g, k)) return 0.5f * (segment_slope(g, k - 1) + segment_slope(g, k));
  return segment_slope(g, k);
}

}  // namespace

float gradient_profile(const Gradient& g, float s) {
  int count = g.points.count;
  if (count == 0) return 0;
  if (s < g.points[0].s) return g.points[0].h;
  if (s >= g.points[count - 1].s) return g.points[count - 1].h;
  int i = 0;
  while (i + 2 < count && s >= g.points[i + 1].s) i++;
  const ProfilePoint& a = g.points[i];
  const ProfilePoint& b = g.points[i + 1];
  float L = b.s - a.s;
  if (!(L > 0)) return b.h;
  float t = (s - a.s) / L;
  if (!segment_is_curve(g, i)) return a.h + (b.h - a.h) * t;
  float ta = point_slope(g, i) * L, tb = point_slope(g, i + 1) * L;
  return a.h + ta * t + (3 * (b.h - a.h) - 2 * ta - tb) * t * t + (2 * (a.h - b.h) + ta + tb) * t * t * t;
}

float gradient_linear_value(const Gradient& g, float x, float z) {
  float ax = g.x1 - g.x0, az = g.z1 - g.z0;
  float len = std::hypot(ax, az);
  float s = len > 0 ? ((x - g.x0) * ax + (z - g.z0) * az) / len : 0;
  return gradient_profile(g, s);
}

float gradient_radial_value(const Gradient& g, float x, float z) {
  float dx = x - g.x0, dz = z - g.z0;
  float ax = g.x1 - g.x0, az = g.z1 - g.z0;
  float along = dx * ax + dz * az;
  float len2 = ax * ax + az * az;
  // Behind the start the distance is from the axis line, so the profile
  // turns a half-disc into a half-disc joined to a trough.
  if (along < 0 && len2 > 0) {
    dx -= along / len2 * ax;
    dz -= along / len2 * az;
  }
  return gradient_profile(g, std::hypot(dx, dz));
}

void gradient_flatten(Gradient& g) {
  g.points.clear();
  g.point_types.clear();
  gradient_insert_point(g, 0, 0, 0, 0);
  gradient_insert_point(g, 1, std::hypot(g.x1 - g.x0, g.z1 - g.z0), 0, 0);
}

void gradient_insert_point(Gradient& g, int index, float s, float h, int type) {
  g.points.push({s, h});
  g.point_types.push((uint8_t)(type ? 1 : 0));
  for (int i = g.points.count - 1; i > index; i--) {
    g.points[i] = g.points[i - 1];
    g.point_types[i] = g.point_types[i - 1];
  }
  g.points[index] = {s, h};
  g.point_types[index] = (uint8_t)(type ? 1 : 0);
}

void gradient_remove_point(Gradient& g, int index) {
  for (int i = index; i + 1 < g.points.count; i++) {
    g.points[i] = g.points[i + 1];
    g.point_types[i] = g.point_types[i + 1];
  }
  g.points.count--;
  g.point_types.count--;
}

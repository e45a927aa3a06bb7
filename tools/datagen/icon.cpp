// icon.cpp -- the desktop icon, drawn like the rest of the data: a rounded
// dusk-orange tile, a dark hill, and a bike with its rider jumping over it.
#include "icon.h"

#include <cmath>

#include "art.h"

bool write_icon(const std::string& dir) {
  const int n = 128;
  Picture p(n, n, 4);
  const Colour sky_top{0.98f, 0.55f, 0.16f}, sky_low{0.99f, 0.82f, 0.35f};
  const float r = 22;  // corner radius
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      // Inside the rounded square, with a soft edge.
      float dx = std::fmax(std::fmax(r - x, x - (n - 1 - r)), 0.0f);
      float dy = std::fmax(std::fmax(r - y, y - (n - 1 - r)), 0.0f);
      float d = std::sqrt(dx * dx + dy * dy) - r;
      float cover = std::fmin(std::fmax(0.5f - d, 0.0f), 1.0f);
      if (cover <= 0) continue;
      Colour c = colour_mix(sky_top, sky_low, (float)y / n);
      // A hill across the lower third.
      float hill = 92 - 16 * std::exp(-std::pow((x - 40) / 30.0f, 2.0f));
      if (y > hill) c = colour_mix(Colour{0.30f, 0.22f, 0.14f}, Colour{0.18f, 0.13f, 0.09f}, (y - hill) / 40);
      c.a = cover;
      picture_set(p, x, y, c);
    }
  const Colour black{0.08f, 0.08f, 0.09f}, red{0.85f, 0.10f, 0.08f}, white{0.95f, 0.95f, 0.95f};
  // Wheels, rear lower: the bike noses up off the lip.
  for (auto [cx, cy] : {std::pair{44.0f, 74.0f}, std::pair{86.0f, 62.0f}}) {
    picture_fill_circle(p, cx, cy, 13, black);
    picture_fill_circle(p, cx, cy, 8.5f, colour_mix(sky_top, sky_low, cy / n));
    picture_fill_circle(p, cx, cy, 2.5f, black);
  }
  // Frame, tank and seat, fork.
  picture_fill_triangle(p, 44, 74, 66, 52, 70, 68, black);
  picture_fill_triangle(p, 56, 52, 84, 44, 80, 56, red);
  picture_fill_triangle(p, 40, 56, 62, 50, 60, 56, red);
  picture_fill_triangle(p, 78, 44, 82, 44, 88, 62, white);
  // The rider: legs, torso leaning forward, helmet.
  picture_fill_triangle(p, 60, 52, 66, 50, 70, 64, white);
  picture_fill_triangle(p, 58, 50, 66, 30, 72, 34, white);
  picture_fill_triangle(p, 68, 32, 82, 42, 80, 45, black);
  picture_fill_circle(p, 68, 27, 7, red);
  return write_png(dir + "/kestrail.png", p);
}

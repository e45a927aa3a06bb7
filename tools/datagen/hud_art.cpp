// hud_art.cpp -- the pictures of the riding HUD and the title screen: the
// tachometer dial, the gear atlas, the pit board and the title picture.
// Their geometry follows where the game draws over them: the needle turns
// about the dial's centre through 270 degrees, the gear digit sits on the
// hub, the pit board's text falls on the plain slate.
#include "hud_art.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "art.h"
#include "fonts.h"

namespace {

constexpr float PI = 3.14159265f;

// The dial: 0 to 16000 rpm clockwise over 270 degrees, 8000 straight up,
// as the game turns the needle.
float dial_angle(float rpm) { return (rpm * 0.000046875f - 0.375f) * 2 * PI; }  // rad, clockwise from up

void thick_line(Picture& p, float x0, float y0, float x1, float y1, float width, Colour c) {
  float dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
  float nx = -dy / len * width / 2, ny = dx / len * width / 2;
  picture_fill_triangle(p, x0 + nx, y0 + ny, x1 + nx, y1 + ny, x1 - nx, y1 - ny, c);
  picture_fill_triangle(p, x0 + nx, y0 + ny, x1 - nx, y1 - ny, x0 - nx, y0 - ny, c);
}

bool tach(const std::string& dir) {
  const int S = 256;
  const float c = S / 2.0f, R = S / 2.0f - 2;
  Picture p(S, S, 4);
  for (int y = 0; y < S; y++)
    for (int x = 0; x < S; x++) picture_set(p, x, y, {0, 0, 0, 0});
  picture_fill_circle(p, c, c, R, {0.75f, 0.75f, 0.78f, 1});        // bezel
  picture_fill_circle(p, c, c, R - 6, {0.06f, 0.06f, 0.08f, 0.92f});  // face
  // The red zone from 13000 up: a band inside the rim.
  for (float rpm = 13000; rpm < 16000; rpm += 20) {
    float a = dial_angle(rpm), b = dial_angle(rpm + 25);
    float r0 = R - 26, r1 = R - 9;
    picture_fill_triangle(p, c + r0 * std::sin(a), c - r0 * std::cos(a), c + r1 * std::sin(a), c - r1 * std::cos(a),
                          c + r1 * std::sin(b), c - r1 * std::cos(b), {0.85f, 0.08f, 0.05f, 1});
    picture_fill_triangle(p, c + r0 * std::sin(a), c - r0 * std::cos(a), c + r1 * std::sin(b), c - r1 * std::cos(b),
                          c + r0 * std::sin(b), c - r0 * std::cos(b), {0.85f, 0.08f, 0.05f, 1});
  }
  for (int k = 0; k <= 16; k++) {
    float a = dial_angle(k * 1000.0f);
    bool major = k % 2 == 0;
    float r0 = major ? R - 28 : R - 20, r1 = R - 9;
    Colour tick = k >= 13 ? Colour{1, 0.85f, 0.8f, 1} : Colour{1, 1, 1, 1};
    thick_line(p, c + r0 * std::sin(a), c - r0 * std::cos(a), c + r1 * std::sin(a), c - r1 * std::cos(a),
               major ? 4.0f : 2.0f, tick);
    if (major) {
      char label[4];
      snprintf(label, sizeof label, "%d", k);
      float rl = R - 46;
      // Digits are about 0.73 em high: the baseline sits below the label's centre.
      if (!letter_text(p, label, c + rl * std::sin(a), c - rl * std::cos(a) + 9, 25,
                       k >= 13 ? Colour{1, 0.3f, 0.25f, 1} : Colour{1, 1, 1, 1}))
        return false;
    }
  }
  if (!letter_text(p, "x1000 rpm", c, c - 49, 13, {0.7f, 0.7f, 0.72f, 1})) return false;
  // The hub under the gear digit: dark, so that the white digit reads.
  picture_fill_circle(p, c, c, R / 3, {0.18f, 0.18f, 0.2f, 1});
  picture_fill_circle(p, c, c, R / 3 - 3, {0.02f, 0.02f, 0.03f, 1});
  return write_png(dir + "/tach.png", p);
}

// "1" to "6" in cells 0 to 5 of a 3 x 3 atlas, white on clear.
bool shifter(const std::string& dir) {
  const int S = 256;
  const float cell = S / 3.0f;
  Picture p(S, S, 4);
  for (int y = 0; y < S; y++)
    for (int x = 0; x < S; x++) picture_set(p, x, y, {1, 1, 1, 0});
  for (int g = 0; g < 6; g++) {
    char label[2] = {(char)('1' + g), 0};
    float cx = (g % 3 + 0.5f) * cell, cy = (g / 3 + 0.5f) * cell;
    if (!letter_text(p, label, cx, cy + 0.36f * 68, 68, {1, 1, 1, 1})) return false;
  }
  return write_png(dir + "/shifter.png", p);
}

// A light slate on a post, as crews hold them out. The game shows rows
// 48 to 224 (t 0.1875 to 0.875) and writes on x 0.19 to 0.95, rows 64 to
// 186 of that: the slate there is plain.
bool pitboard(const std::string& dir) {
  const int S = 256;
  Picture p(S, S, 4);
  for (int y = 0; y < S; y++)
    for (int x = 0; x < S; x++) picture_set(p, x, y, {0.3f, 0.3f, 0.3f, 0});
  // The post, then the frame and the slate.
  picture_fill_rect(p, 116, 190, 140, 224, {0.35f, 0.36f, 0.38f, 1});
  picture_fill_rect(p, 119, 190, 123, 224, {0.55f, 0.56f, 0.58f, 1});
  picture_fill_rect(p, 30, 50, 250, 200, {0.16f, 0.17f, 0.2f, 1});
  picture_fill_rect(p, 36, 56, 244, 194, {0.93f, 0.93f, 0.9f, 1});
  // A faint hand-wiped grain, never enough to hide the text.
  for (int y = 56; y < 194; y++)
    for (int x = 36; x < 244; x++) {
      float n = fbm(x * 0.05f, y * 0.2f, 77, 3) - 0.5f;
      picture_blend(p, x, y, {0.7f, 0.7f, 0.68f, std::fabs(n) * 0.12f});
    }
  // Clips at the top corners.
  picture_fill_rect(p, 40, 46, 60, 60, {0.25f, 0.25f, 0.27f, 1});
  picture_fill_rect(p, 220, 46, 240, 60, {0.25f, 0.25f, 0.27f, 1});
  return write_png(dir + "/pitboard.png", p);
}

// "Kestrail" over a rider on a hill at dusk.
bool title(const std::string& dir) {
  const int S = 512;
  Picture p(S, S, 3);
  for (int y = 0; y < S; y++) {
    float t = (float)y / S;
    Colour sky = t < 0.55f ? colour_mix({0.10f, 0.10f, 0.28f}, {0.85f, 0.40f, 0.22f}, t / 0.55f)
                           : colour_mix({0.85f, 0.40f, 0.22f}, {0.98f, 0.72f, 0.35f}, std::min((t - 0.55f) / 0.2f, 1.0f));
    for (int x = 0; x < S; x++) picture_set(p, x, y, sky);
  }
  picture_fill_circle(p, 380, 330, 46, {1, 0.85f, 0.55f, 0.9f});  // the setting sun
  // The far hills, then the near one the rider crests.
  for (int x = 0; x < S; x++) {
    float far = 350 + 25 * std::sin(x * 0.013f) + 12 * std::sin(x * 0.041f + 1);
    picture_fill_rect(p, (float)x, far, x + 1.0f, (float)S, {0.30f, 0.18f, 0.24f});
  }
  auto hill = [](float x) { return 300 + 0.0016f * (x - 200) * (x - 200); };
  for (int x = 0; x < S; x++)
    picture_fill_rect(p, (float)x, hill((float)x), x + 1.0f, (float)S, {0.09f, 0.07f, 0.10f});
  // The rider: bike and body in silhouette, wheeling over the crest.
  const Colour ink = {0.05f, 0.04f, 0.06f};
  float bx = 205, by = hill(bx) - 36;
  picture_fill_circle(p, bx - 42, by + 22, 22, ink);
  picture_fill_circle(p, bx + 44, by + 16, 22, ink);
  picture_fill_circle(p, bx - 42, by + 22, 13, {0.75f, 0.38f, 0.22f});
  picture_fill_circle(p, bx + 44, by + 16, 13, {0.75f, 0.38f, 0.22f});
  thick_line(p, bx - 42, by + 22, bx, by, 7, ink);        // swing arm
  thick_line(p, bx + 44, by + 16, bx + 30, by - 22, 6, ink);  // fork
  picture_fill_triangle(p, bx - 30, by - 8, bx + 34, by - 26, bx + 8, by + 10, ink);  // tank and frame
  thick_line(p, bx - 40, by - 10, bx + 6, by - 14, 9, ink);  // seat
  thick_line(p, bx - 6, by - 18, bx + 8, by - 62, 16, ink);  // torso
  picture_fill_circle(p, bx + 12, by - 74, 13, ink);           // helmet
  thick_line(p, bx + 6, by - 56, bx + 32, by - 30, 7, ink);  // arm
  thick_line(p, bx - 4, by - 18, bx + 14, by + 2, 9, ink);   // leg
  if (!letter_text(p, "Kestrail", S / 2.0f + 3, 113, 86, {0, 0, 0, 0.5f})) return false;
  if (!letter_text(p, "Kestrail", S / 2.0f, 110, 86, {1, 0.96f, 0.88f, 1})) return false;
  return write_ppm(dir + "/title.ppm", p);
}

}  // namespace

bool write_hud_art(const std::string& dir) { return tach(dir) && shifter(dir) && pitboard(dir) && title(dir); }

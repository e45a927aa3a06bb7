// flat_draw.cpp -- pixel coordinates on the HUD's plane: one scale and
// translation of the HUD's modelview maps a frame's pixels onto z = -1.
#include "render/flat.h"

#include "render/hud.h"
#include "render/hud_internal.h"

void flat_begin(int width, int height) {
  hud_begin();
  ViewTangents v = hud_view();
  hud_identity();
  hud_translate(-v.x, v.y, -1);
  hud_scale(2 * v.x / (float)(width > 0 ? width : 1), -2 * v.y / (float)(height > 0 ? height : 1), 1);
  hud_piece("menu");
}

void flat_end() { hud_end(); }

void flat_rect(float x0, float y0, float x1, float y1, const float rgba[4]) {
  // The HUD's rectangles run upwards; in pixels y grows down.
  hud_rect(x0, y1, x1, y0, rgba);
}

namespace {

void text_at(float x, float y, float size, const float rgba[4], const char* text, bool shadow) {
  hud_push();
  hud_translate(x, y + size, 0);
  hud_scale(size, -size, 1);
  if (shadow)
    text_draw_shadow(rgba[0], rgba[1], rgba[2], rgba[3], text);
  else
    text_draw(rgba[0], rgba[1], rgba[2], rgba[3], text);
  hud_pop();
}

}  // namespace

void flat_text(float x, float y, float size, const float rgba[4], const char* text) {
  text_at(x, y, size, rgba, text, false);
}

void flat_text_shadow(float x, float y, float size, const float rgba[4], const char* text) {
  text_at(x, y, size, rgba, text, true);
}

float flat_text_width(const char* text, float size) { return text_width(text) * size; }

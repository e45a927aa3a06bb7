// title.cpp -- the title screen: the title picture on black, a status line
// that loading shows, and the build label.
#include "render/hud.h"
#include "render/hud_internal.h"

#include "platform/platform.h"

#ifndef KT_SOURCE_DATE
#define KT_SOURCE_DATE "undated"
#endif

const char* build_label() {
  // The source's own date, not the build's, so that two builds of one
  // source are the same program.
  return KT_SOURCE_DATE " snapshot";
}

void title_screen_draw(const char* text) {
  ViewTangents v = hud_view();
  hud_begin();
  hud_piece("title screen");
  hud_push();
  hud_translate(0, 0, -1);
  const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
  hud_rect(-v.x, -v.y, v.x, v.y, black, 0, 0, 0, 1, 1, false);
  hud_piece("title image");
  hud_rect(-v.y / 2, -v.y / 2, v.y / 2, v.y / 2, white, title_image(), 0, 0, 1, 1, false);
  hud_pop();
  if (text && *text) {
    log_printf("%s\n", text);
    hud_piece("status");
    text_lines_begin(25);
    text_draw(1, 1, 1, 1, text);
    text_lines_end();
  }
  hud_identity();
  hud_translate(v.x, -v.y, -1);
  float s = v.y / 16;
  hud_scale(s, s, s);
  hud_piece("label");
  text_draw_right_shadow(0.75f, 0.75f, 0.75f, 1, 0, build_label());
  hud_end();
}

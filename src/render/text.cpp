// text.cpp -- the main font, the text primitives and time printing, and
// the modelview the HUD keeps beside GL's for its test hook.
#include "render/hud.h"
#include "render/hud_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "assets/image.h"
#include "platform/platform.h"
#include "render/gl_internal.h"

namespace {

// ---------------------------------------------------------------- modelview copy

struct Matrix {
  float m[16];  // column-major, as GL keeps it
};

Matrix identity_matrix() {
  Matrix r{};
  r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
  return r;
}

Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int c = 0; c < 4; c++)
    for (int row = 0; row < 4; row++) {
      float s = 0;
      for (int k = 0; k < 4; k++) s += a.m[k * 4 + row] * b.m[c * 4 + k];
      r.m[c * 4 + row] = s;
    }
  return r;
}

struct HudState {
  std::vector<Matrix> stack = {identity_matrix()};
  HudObserver observer = nullptr;
  void* context = nullptr;
  const char* piece = "text";
  bool view_set = false;
  ViewTangents view;
  Font font;
  bool font_loaded = false;
  std::vector<Vec3> points;      // the shape being reported
  // Inside hud_begin .. hud_end the glyphs wait here, already in eye
  // coordinates, and go to GL in one draw when another shape or the end
  // comes: a draw per text costs llvmpipe more than the text itself.
  bool batching = false;
  std::vector<float> batch;      // per vertex: s, t, r, g, b, a, x, y, z
  // Per byte, the part of the glyph's box its ink covers (fractions of the
  // box: x0, y0 from the top, x1, y1): the batch draws only that, as the
  // rest is clear and llvmpipe pays for every pixel a quad covers.
  float ink[256][4] = {};
};

HudState g_hud;

Matrix& top() { return g_hud.stack.back(); }

Vec3 to_eye(float x, float y) {
  const float* m = top().m;
  return Vec3{m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13], m[2] * x + m[6] * y + m[14]};
}

void report(HudShapeKind kind, unsigned char glyph, const float first[4], const float last[4], TextureId texture,
            const float (*xy)[2], const float (*uv)[2], int n, const char* text = nullptr) {
  if (!g_hud.observer) return;
  g_hud.points.resize((size_t)n);
  for (int i = 0; i < n; i++) g_hud.points[(size_t)i] = to_eye(xy[i][0], xy[i][1]);
  HudShape s{};
  s.kind = kind;
  s.piece = g_hud.piece;
  s.glyph = glyph;
  memcpy(s.colour, first, sizeof s.colour);
  memcpy(s.colour_last, last, sizeof s.colour_last);
  s.texture = texture;
  s.count = n;
  s.points = g_hud.points.data();
  s.uv = uv;
  s.text = text;
  g_hud.observer(g_hud.context, s);
}

}  // namespace

// ---------------------------------------------------------------- the HUD's drawing layer

bool hud_gl() { return gl_context_ready(); }

void hud_identity() {
  top() = identity_matrix();
  if (hud_gl()) glLoadIdentity();
}

void hud_push() {
  g_hud.stack.push_back(top());
  if (hud_gl()) glPushMatrix();
}

void hud_pop() {
  if (g_hud.stack.size() > 1) g_hud.stack.pop_back();
  if (hud_gl()) glPopMatrix();
}

void hud_translate(float x, float y, float z) {
  Matrix t = identity_matrix();
  t.m[12] = x, t.m[13] = y, t.m[14] = z;
  top() = multiply(top(), t);
  if (hud_gl()) glTranslatef(x, y, z);
}

void hud_scale(float x, float y, float z) {
  Matrix s = identity_matrix();
  s.m[0] = x, s.m[5] = y, s.m[10] = z;
  top() = multiply(top(), s);
  if (hud_gl()) glScalef(x, y, z);
}

void hud_rotate_z(float degrees) {
  float a = degrees * PI_F / 180, c = std::cos(a), s = std::sin(a);
  Matrix r = identity_matrix();
  r.m[0] = c, r.m[1] = s, r.m[4] = -s, r.m[5] = c;
  top() = multiply(top(), r);
  if (hud_gl()) glRotatef(degrees, 0, 0, 1);
}

ViewTangents hud_view() { return g_hud.view_set ? g_hud.view : view_tangents(); }
void hud_piece(const char* piece) { g_hud.piece = piece; }

namespace {

// Draws the waiting glyphs with the font's texture, the modelview left
// alone (they are in eye coordinates).
void flush_glyphs() {
  std::vector<float>& b = g_hud.batch;
  if (b.empty()) return;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, g_hud.font.texture);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  const GLsizei stride = 9 * sizeof(float);
  glTexCoordPointer(2, GL_FLOAT, stride, b.data());
  glColorPointer(4, GL_FLOAT, stride, b.data() + 2);
  glVertexPointer(3, GL_FLOAT, stride, b.data() + 6);
  glDrawArrays(GL_QUADS, 0, (GLsizei)(b.size() / 9));
  glPopClientAttrib();
  glPopMatrix();
  b.clear();
}

}  // namespace

void hud_begin() {
  g_hud.stack.assign(1, identity_matrix());
  g_hud.piece = "text";
  g_hud.batch.clear();
  if (!hud_gl()) return;
  g_hud.batching = true;
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT |
               GL_LIGHTING_BIT);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  glDisable(GL_ALPHA_TEST);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void hud_end() {
  if (!hud_gl()) return;
  flush_glyphs();
  g_hud.batching = false;
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

namespace {

void set_texture(TextureId texture) {
  flush_glyphs();
  if (texture) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
  } else {
    glDisable(GL_TEXTURE_2D);
  }
}

}  // namespace

void hud_rect(float x0, float y0, float x1, float y1, const float rgba[4], TextureId texture, float s0, float t0,
              float s1, float t1, bool blend) {
  const float xy[4][2] = {{x0, y1}, {x0, y0}, {x1, y0}, {x1, y1}};
  const float uv[4][2] = {{s0, t0}, {s0, t1}, {s1, t1}, {s1, t0}};
  if (hud_gl()) {
    set_texture(texture);
    if (blend)
      glEnable(GL_BLEND);
    else
      glDisable(GL_BLEND);
    glColor4fv(rgba);
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; i++) {
      glTexCoord2fv(uv[i]);
      glVertex3f(xy[i][0], xy[i][1], 0);
    }
    glEnd();
  }
  report(HUD_QUAD, 0, rgba, rgba, texture, xy, uv, 4);
}

void hud_triangles(const float (*xy)[2], int n, const float rgba[4]) {
  if (hud_gl()) {
    set_texture(0);
    glEnable(GL_BLEND);
    glColor4fv(rgba);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < n; i++) glVertex3f(xy[i][0], xy[i][1], 0);
    glEnd();
  }
  report(HUD_TRIANGLE, 0, rgba, rgba, 0, xy, nullptr, n);
}

void hud_strip(const float (*xy)[2], int n, const float inner[4], const float outer[4]) {
  if (hud_gl()) {
    set_texture(0);
    glEnable(GL_BLEND);
    glShadeModel(GL_SMOOTH);
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i < n; i++) {
      glColor4fv(i % 2 ? outer : inner);
      glVertex3f(xy[i][0], xy[i][1], 0);
    }
    glEnd();
  }
  report(HUD_STRIP, 0, inner, outer, 0, xy, nullptr, n);
}

void hud_observe(HudObserver observer, void* context) {
  g_hud.observer = observer;
  g_hud.context = context;
}

void hud_set_view(const ViewTangents* view) {
  g_hud.view_set = view != nullptr;
  if (view) g_hud.view = *view;
}

// ---------------------------------------------------------------- fonts

namespace {

// The ink boxes of the font's glyphs, a texel of margin kept for the
// filtering; a glyph without ink keeps an empty box.
void find_ink(const Font& f) {
  for (int c = 0; c < 256; c++) {
    float* ink = g_hud.ink[c];
    ink[0] = ink[1] = ink[2] = ink[3] = 0;
    const float* box = f.glyph_box[c];
    int x0 = (int)std::lround(box[0] * (float)f.width), x1 = (int)std::lround(box[2] * (float)f.width);
    int y0 = (int)std::lround(box[1] * (float)f.height), y1 = (int)std::lround(box[3] * (float)f.height);
    if (x1 <= x0 || y1 <= y0) continue;
    int ix0 = x1, iy0 = y1, ix1 = x0, iy1 = y0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        if (f.image[((size_t)y * f.width + x) * 4 + 3] != 0) {
          ix0 = std::min(ix0, x), ix1 = std::max(ix1, x + 1);
          iy0 = std::min(iy0, y), iy1 = std::max(iy1, y + 1);
        }
    if (ix1 <= ix0) continue;
    // Mip levels blur a few texels further: keep a margin of 4.
    ix0 = std::max(ix0 - 4, x0), ix1 = std::min(ix1 + 4, x1);
    iy0 = std::max(iy0 - 4, y0), iy1 = std::min(iy1 + 4, y1);
    ink[0] = (float)(ix0 - x0) / (float)(x1 - x0);
    ink[1] = (float)(iy0 - y0) / (float)(y1 - y0);
    ink[2] = (float)(ix1 - x0) / (float)(x1 - x0);
    ink[3] = (float)(iy1 - y0) / (float)(y1 - y0);
  }
}

}  // namespace

void fonts_load() {
  fonts_forget();
  g_hud.font_loaded = true;
  // A font that cannot be read stays empty: no texture, advances 0.6666667.
  if (font_load(&g_hud.font, "@font.png", "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~")) {
    Font& f = g_hud.font;
    find_ink(f);
    if (gl_context_ready()) {
      std::vector<uint8_t> chain((size_t)mip_chain_bytes(f.width, f.height, 4));
      memcpy(chain.data(), f.image.data(), f.image.size());
      mip_chain_build(chain.data(), f.width, f.height, 4, false);
      f.texture = texture_create(chain.data(), f.width, f.height, 4, false, false);
      // One mip level per pixel: text stands square to the eye, so the
      // blend between two levels buys nothing and costs a second lookup.
      glBindTexture(GL_TEXTURE_2D, f.texture);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    }
    f.image.clear();
    f.image.shrink_to_fit();
  }
  number_font(false);
}

const Font& main_font() {
  if (!g_hud.font_loaded) {
    // Never loaded: every advance the default, nothing drawn.
    g_hud.font_loaded = true;
    for (float& a : g_hud.font.advance) a = 0.6666667f;
  }
  return g_hud.font;
}

void fonts_forget() {
  if (g_hud.font.texture && gl_context_ready()) texture_delete(g_hud.font.texture);
  g_hud.font = Font{};
  g_hud.font_loaded = false;
  number_fonts_forget();
}

// ---------------------------------------------------------------- text

namespace {

// Walks the text as text_draw lays it out; calls glyph(byte, x, y, adv)
// for every byte the font draws. Returns the x at the end.
template <typename Glyph>
float lay_out(const Font& f, const char* text, Glyph glyph) {
  float x = 0, y = 0;
  float space = f.advance[(unsigned char)' '];
  for (const char* p = text; *p; p++) {
    auto c = (unsigned char)*p;
    if (c == '\t') {
      float tab = 8 * space;
      if (tab > 0) x = std::floor(x / tab) * tab + tab;
    } else if (c == '\n') {
      x = 0;
      y -= 1;
    } else if (c == '\r') {
      x = 0;
    } else if (c == ' ') {
      x += space;
    } else {
      const float* box = f.glyph_box[c];
      // A byte the font lacks advances without drawing.
      if (box[2] > box[0]) glyph(c, x, y, f.advance[c]);
      x += f.advance[c];
    }
  }
  return x;
}

}  // namespace

float text_width(const char* text) {
  if (!text) return 0;
  return lay_out(main_font(), text, [](unsigned char, float, float, float) {});
}

void text_draw(float r, float g, float b, float a, const char* text) {
  if (!text) return;
  // Without a texture nothing reaches GL; the test hook still sees the
  // glyphs of a font read without a GL context.
  const Font& f = main_font();
  const float colour[4] = {r, g, b, a};
  const float axes[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  report(HUD_TEXT, 0, colour, colour, f.texture, axes, nullptr, 3, text);
  bool gl = hud_gl() && f.texture != 0;
  bool batch = gl && g_hud.batching;
  if (batch) {
    lay_out(f, text, [&](unsigned char c, float x, float y, float adv) {
      const float* box = f.glyph_box[c];
      const float xy[4][2] = {{x, y + 1}, {x, y}, {x + adv, y}, {x + adv, y + 1}};
      const float uv[4][2] = {{box[0], box[1]}, {box[0], box[3]}, {box[2], box[3]}, {box[2], box[1]}};
      report(HUD_GLYPH, c, colour, colour, f.texture, xy, uv, 4);
      // GL gets the inked part alone: the same picture for fewer pixels.
      const float* ink = g_hud.ink[c];
      if (ink[2] <= ink[0]) return;
      float gx0 = x + adv * ink[0], gx1 = x + adv * ink[2], gy0 = y + 1 - ink[3], gy1 = y + 1 - ink[1];
      float s0 = box[0] + (box[2] - box[0]) * ink[0], s1 = box[0] + (box[2] - box[0]) * ink[2];
      float t0 = box[1] + (box[3] - box[1]) * ink[1], t1 = box[1] + (box[3] - box[1]) * ink[3];
      const float ixy[4][2] = {{gx0, gy1}, {gx0, gy0}, {gx1, gy0}, {gx1, gy1}};
      const float iuv[4][2] = {{s0, t0}, {s0, t1}, {s1, t1}, {s1, t0}};
      for (int i = 0; i < 4; i++) {
        Vec3 e = to_eye(ixy[i][0], ixy[i][1]);
        g_hud.batch.insert(g_hud.batch.end(), {iuv[i][0], iuv[i][1], r, g, b, a, e.x, e.y, e.z});
      }
    });
    return;
  }
  if (gl) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, f.texture);
    glColor4fv(colour);
    glBegin(GL_QUADS);
  }
  lay_out(f, text, [&](unsigned char c, float x, float y, float adv) {
    const float* box = f.glyph_box[c];
    const float xy[4][2] = {{x, y + 1}, {x, y}, {x + adv, y}, {x + adv, y + 1}};
    const float uv[4][2] = {{box[0], box[1]}, {box[0], box[3]}, {box[2], box[3]}, {box[2], box[1]}};
    if (gl)
      for (int i = 0; i < 4; i++) {
        glTexCoord2fv(uv[i]);
        glVertex2fv(xy[i]);
      }
    report(HUD_GLYPH, c, colour, colour, f.texture, xy, uv, 4);
  });
  if (gl) glEnd();
}

void text_draw_shadow(float r, float g, float b, float a, const char* text) {
  const char* piece = g_hud.piece;
  hud_piece("shadow");
  hud_push();
  hud_translate(0.0625f, -0.0625f, 0);
  text_draw(0, 0, 0, a / 2, text);
  hud_pop();
  hud_piece(piece);
  text_draw(r, g, b, a, text);
}

void text_draw_shadow_white(const char* text) {
  const char* piece = g_hud.piece;
  hud_piece("shadow");
  hud_push();
  hud_translate(0.0625f, -0.0625f, 0);
  text_draw(0, 0, 0, 0.5f, text);
  hud_pop();
  hud_piece(piece);
  text_draw(1, 1, 1, 1, text);
}

void text_draw_centered(float r, float g, float b, float a, float x0, float x1, const char* text) {
  hud_push();
  hud_translate(x0 + ((x1 - x0) - text_width(text)) / 2, 0, 0);
  text_draw(r, g, b, a, text);
  hud_pop();
}

void text_draw_centered_shadow(float r, float g, float b, float a, float x0, float x1, const char* text) {
  hud_push();
  hud_translate(x0 + ((x1 - x0) - text_width(text)) / 2, 0, 0);
  text_draw_shadow(r, g, b, a, text);
  hud_pop();
}

void text_draw_right_shadow(float r, float g, float b, float a, float x, const char* text) {
  hud_push();
  hud_translate(x - text_width(text), 0, 0);
  text_draw_shadow(r, g, b, a, text);
  hud_pop();
}

void text_lines_begin(int n) {
  ViewTangents v = hud_view();
  float a = 2 * v.y / (float)std::max(n, 1);
  hud_push();
  hud_identity();
  hud_translate(-v.x, v.y - a, -1);
  hud_scale(a, a, a);
}

void text_lines_end() { hud_pop(); }

void text_line_centered(const char* text, int line, int lines) {
  hud_begin();
  text_lines_begin(lines);
  ViewTangents v = hud_view();
  float a = 2 * v.y / (float)lines;
  hud_translate(0, -(float)line, 0);
  text_draw_centered_shadow(1, 1, 1, 1, 0, 2 * v.x / a, text);
  text_lines_end();
  hud_end();
}

// ---------------------------------------------------------------- times

ClockReading clock_time(float seconds) {
  int ms = (int)(seconds * 1000.0f);
  ClockReading t;
  t.minutes = ms / 60000;
  t.seconds = ms / 1000 - 60 * t.minutes;
  t.tenths = ms % 1000 / 100;
  t.millis = ms % 1000;
  return t;
}

std::string time_text_tenths(float seconds) {
  ClockReading t = clock_time(seconds);
  char out[32];
  snprintf(out, sizeof out, "%d:%02d.%d", t.minutes, t.seconds, t.tenths);
  return out;
}

std::string time_text_thousandths(float seconds) {
  ClockReading t = clock_time(seconds);
  char out[32];
  snprintf(out, sizeof out, "%d:%02d.%03d", t.minutes, t.seconds, t.millis);
  return out;
}

// fonts.cpp -- the number-plate fonts, rasterised from DejaVu Sans Bold at
// build time into the glyph-row marker images the game reads: black digits
// with a white rim, so they read on any plate; the condensed font is the
// same face squeezed across.
#include "fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "art.h"

namespace {

constexpr int CELL_HEIGHT = 112;  // px from a marker row to the image's bottom
constexpr int EM = 100;           // px
constexpr int RIM = 3;            // px of white around each digit
const Colour MARKER = {1, 0, 1, 1};

struct Glyph {
  int width = 0;                 // advance + rim, px
  std::vector<float> coverage;   // width x CELL_HEIGHT, 0..1
};

bool render_digits(FT_Face face, float squeeze, std::vector<Glyph>* out) {
  FT_Matrix m{(FT_Fixed)(squeeze * 65536.0f), 0, 0, 0x10000};
  FT_Set_Transform(face, &m, nullptr);
  const int baseline = (CELL_HEIGHT + (int)(0.73f * EM)) / 2;
  for (char c = '0'; c <= '9'; c++) {
    if (FT_Load_Char(face, (FT_ULong)c, FT_LOAD_RENDER | FT_LOAD_NO_HINTING)) return false;
    FT_GlyphSlot g = face->glyph;
    Glyph glyph;
    glyph.width = (int)((g->advance.x + 32) >> 6) + 2 * RIM;
    glyph.coverage.assign((size_t)glyph.width * CELL_HEIGHT, 0.0f);
    const FT_Bitmap& b = g->bitmap;
    for (unsigned row = 0; row < b.rows; row++)
      for (unsigned col = 0; col < b.width; col++) {
        int x = RIM + g->bitmap_left + (int)col, y = baseline - g->bitmap_top + (int)row;
        if (x < 0 || y < 1 || x >= glyph.width || y >= CELL_HEIGHT) continue;  // row 0 holds the markers
        glyph.coverage[(size_t)y * glyph.width + x] = b.buffer[(size_t)row * b.pitch + col] / 255.0f;
      }
    out->push_back(std::move(glyph));
  }
  return true;
}

// One glyph row: markers on row 0 where each glyph begins (the first at x = 0
// is pixel (0, 0)); each digit black, rimmed white, on transparent white.
Picture font_picture(const std::vector<Glyph>& glyphs) {
  int width = 0;
  for (const Glyph& g : glyphs) width += g.width;
  Picture p(width, CELL_HEIGHT, 4);
  for (int y = 0; y < CELL_HEIGHT; y++)
    for (int x = 0; x < width; x++) picture_set(p, x, y, {1, 1, 1, 0});
  int x0 = 0;
  for (const Glyph& g : glyphs) {
    picture_set(p, x0, 0, MARKER);
    for (int y = 1; y < CELL_HEIGHT; y++)
      for (int x = 0; x < g.width; x++) {
        float core = g.coverage[(size_t)y * g.width + x], rim = 0;
        for (int dy = -RIM; dy <= RIM; dy++)
          for (int dx = -RIM; dx <= RIM; dx++) {
            int sx = x + dx, sy = y + dy;
            if (dx * dx + dy * dy > RIM * RIM || sx < 0 || sy < 1 || sx >= g.width || sy >= CELL_HEIGHT) continue;
            rim = std::max(rim, g.coverage[(size_t)sy * g.width + sx]);
          }
        float alpha = std::max(core, rim);
        if (alpha <= 0) continue;
        float dark = 1 - core / alpha;  // 0 inside the digit, 1 on the rim
        picture_set(p, x0 + x, y, {dark, dark, dark, alpha});
      }
    x0 += g.width;
  }
  return p;
}

}  // namespace

bool write_number_fonts(const std::string& dir) {
  FT_Library library;
  if (FT_Init_FreeType(&library)) return false;
  FT_Face face;
  bool ok = FT_New_Face(library, FONT_FILE, 0, &face) == 0;
  if (!ok) fprintf(stderr, "kestrail-datagen: can't read the font %s\n", FONT_FILE);
  if (ok) {
    ok = FT_Set_Pixel_Sizes(face, 0, EM) == 0;
    const struct {
      const char* file;
      float squeeze;
    } fonts[] = {{"numbers.png", 1.0f}, {"numbers-condensed.png", 0.6f}};
    for (const auto& f : fonts) {
      std::vector<Glyph> glyphs;
      ok = ok && render_digits(face, f.squeeze, &glyphs) && write_png(dir + "/" + f.file, font_picture(glyphs));
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return ok;
}

// ---------------------------------------------------------------- the main font

namespace {

constexpr int MAIN_WIDTH = 1024;      // px
constexpr int MAIN_ROW = 64;          // px a glyph row, its marker row included
constexpr int MAIN_ROWS = 3;          // rows the glyphs fill; a fourth, empty one keeps the height a power of two
constexpr int MAIN_PAD = 1;           // px of clear space each side of a glyph's ink

struct MainGlyph {
  int cell = 0;                  // px, the glyph's width in the image
  int ink_x = 0;                 // px, where the bitmap starts in the cell
  int top = 0;                   // px above the baseline
  int bw = 0, bh = 0;
  std::vector<uint8_t> coverage;  // bw x bh
};

bool render_main_glyphs(FT_Face face, int em, std::vector<MainGlyph>* out) {
  if (FT_Set_Pixel_Sizes(face, 0, (FT_UInt)em)) return false;
  out->clear();
  for (int c = '!'; c <= '~'; c++) {
    if (FT_Load_Char(face, (FT_ULong)c, FT_LOAD_RENDER)) return false;
    FT_GlyphSlot g = face->glyph;
    MainGlyph m;
    int advance = (int)((g->advance.x + 32) >> 6);
    int shift = std::max(0, -g->bitmap_left);  // ink left of the pen stays inside the cell
    m.ink_x = MAIN_PAD + g->bitmap_left + shift;
    m.bw = (int)g->bitmap.width;
    m.bh = (int)g->bitmap.rows;
    m.cell = std::max(advance + shift, g->bitmap_left + shift + m.bw) + 2 * MAIN_PAD;
    m.top = g->bitmap_top;
    m.coverage.resize((size_t)m.bw * m.bh);
    for (int y = 0; y < m.bh; y++)
      for (int x = 0; x < m.bw; x++) m.coverage[(size_t)y * m.bw + x] = g->bitmap.buffer[(size_t)y * g->bitmap.pitch + x];
    out->push_back(std::move(m));
  }
  return true;
}

// Splits the glyphs into MAIN_ROWS rows of about equal width; returns the
// index each row starts at, or an empty list when a row would not fit.
std::vector<size_t> split_rows(const std::vector<MainGlyph>& glyphs) {
  int total = 0;
  for (const MainGlyph& g : glyphs) total += g.cell;
  std::vector<size_t> starts = {0};
  int run = 0;
  for (size_t i = 0; i < glyphs.size(); i++) {
    int target = total * (int)starts.size() / MAIN_ROWS;
    if ((int)starts.size() < MAIN_ROWS && run + glyphs[i].cell / 2 > target) starts.push_back(i);
    run += glyphs[i].cell;
  }
  for (size_t r = 0; r < starts.size(); r++) {
    size_t end = r + 1 < starts.size() ? starts[r + 1] : glyphs.size();
    int width = 0;
    for (size_t i = starts[r]; i < end; i++) width += glyphs[i].cell;
    if (width > MAIN_WIDTH) return {};
  }
  return starts;
}

}  // namespace

bool write_main_font(const std::string& dir) {
  FT_Library library;
  if (FT_Init_FreeType(&library)) return false;
  FT_Face face;
  bool ok = FT_New_Face(library, FONT_FILE, 0, &face) == 0;
  if (!ok) fprintf(stderr, "kestrail-datagen: can't read the font %s\n", FONT_FILE);
  std::vector<MainGlyph> glyphs;
  std::vector<size_t> starts;
  int baseline = 0;
  if (ok) {
    // The largest size whose glyphs fill the rows: every row ends exactly at
    // the right edge (the reader ends a row's last glyph there), so the
    // rows' spare pixels are shared out as spacing, less the larger the face.
    ok = false;
    for (int em = 52; em >= 24 && !ok; em--) {
      if (!render_main_glyphs(face, em, &glyphs)) break;
      starts = split_rows(glyphs);
      int ascender = (int)(face->size->metrics.ascender >> 6), descender = (int)(-face->size->metrics.descender >> 6);
      ok = !starts.empty() && 1 + ascender + descender <= MAIN_ROW;
      baseline = 1 + ascender + (MAIN_ROW - 1 - ascender - descender) / 2;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  if (!ok) return false;

  const Colour marker = {1, 0, 1, 1};
  Picture p(MAIN_WIDTH, MAIN_ROW * (MAIN_ROWS + 1), 4);
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) picture_set(p, x, y, {1, 1, 1, 0});
  for (int r = 0; r <= MAIN_ROWS; r++) picture_set(p, 0, r * MAIN_ROW, marker);
  for (size_t r = 0; r < starts.size(); r++) {
    size_t begin = starts[r], end = r + 1 < starts.size() ? starts[r + 1] : glyphs.size();
    int width = 0;
    for (size_t i = begin; i < end; i++) width += glyphs[i].cell;
    int spare = MAIN_WIDTH - width, n = (int)(end - begin);
    int x0 = 0, y0 = (int)r * MAIN_ROW;
    for (size_t i = begin; i < end; i++) {
      const MainGlyph& g = glyphs[i];
      int k = (int)(i - begin);
      int extra = spare / n + (k < spare % n ? 1 : 0);
      int cell = g.cell + extra;
      if (x0 > 0) picture_set(p, x0, y0, marker);
      int ox = x0 + g.ink_x + extra / 2;
      for (int y = 0; y < g.bh; y++)
        for (int x = 0; x < g.bw; x++) {
          int py = y0 + baseline - g.top + y;
          float a = g.coverage[(size_t)y * g.bw + x] / 255.0f;
          // The marker row and the row below belong to no ink.
          if (a > 0 && py > y0 && py < y0 + MAIN_ROW) picture_set(p, ox + x, py, {1, 1, 1, a});
        }
      x0 += cell;
    }
  }
  return write_png(dir + "/font.png", p);
}

bool letter_text(Picture& p, const char* text, float cx, float baseline, int em, Colour c) {
  FT_Library library;
  if (FT_Init_FreeType(&library)) return false;
  FT_Face face;
  bool ok = FT_New_Face(library, FONT_FILE, 0, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, (FT_UInt)em) == 0;
  if (ok) {
    // Centred on the ink, not the advances: a lone digit on a dial must
    // stand exactly over its mark.
    float pen = 0, ink0 = 1e9f, ink1 = -1e9f;
    for (const char* s = text; *s && ok; s++) {
      ok = FT_Load_Char(face, (FT_ULong)(unsigned char)*s, FT_LOAD_RENDER) == 0;
      if (!ok) break;
      FT_GlyphSlot g = face->glyph;
      if (g->bitmap.width > 0) {
        ink0 = std::min(ink0, pen + (float)g->bitmap_left);
        ink1 = std::max(ink1, pen + (float)g->bitmap_left + (float)g->bitmap.width);
      }
      pen += (float)g->advance.x / 64.0f;
    }
    if (ink1 < ink0) ink0 = ink1 = pen / 2;
    pen = cx - (ink0 + ink1) / 2;
    for (const char* s = text; *s && ok; s++) {
      ok = FT_Load_Char(face, (FT_ULong)(unsigned char)*s, FT_LOAD_RENDER) == 0;
      if (!ok) break;
      FT_GlyphSlot g = face->glyph;
      int left = (int)std::lround(pen) + g->bitmap_left, top = (int)std::lround(baseline) - g->bitmap_top;
      for (unsigned y = 0; y < g->bitmap.rows; y++)
        for (unsigned x = 0; x < g->bitmap.width; x++) {
          Colour k = c;
          k.a *= g->bitmap.buffer[(size_t)y * g->bitmap.pitch + x] / 255.0f;
          picture_blend(p, left + (int)x, top + (int)y, k);
        }
      pen += (float)g->advance.x / 64.0f;
    }
  }
  if (ok) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ok;
}

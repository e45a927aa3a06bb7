// fonts.cpp -- the number-plate fonts, rasterised from DejaVu Sans Bold at
// build time into the glyph-row marker images the game reads: black digits
// with a white rim, so they read on any plate; the condensed font is the
// same face squeezed across.
#include "fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "art.h"

namespace {

constexpr const char* FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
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

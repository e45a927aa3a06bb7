// font_test.cpp -- number fonts from marker-row images and the plates drawn
// with them: glyph boxes and advances, "7" centred, "888" condensed,
// transparent borders in every mip level, blank plates without a font.
#include "render/font.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A font image: marker red at every glyph start on row 0, each glyph a
// white bar `bar` pixels wide in the middle of its cell, cells cell x 9.
std::vector<uint8_t> font_image(int glyphs, int cell, int bar, int* width, int* height) {
  *width = glyphs * cell;
  *height = 9;
  std::vector<uint8_t> rgba((size_t)*width * *height * 4, 0);
  for (int y = 0; y < *height; y++)
    for (int x = 0; x < *width; x++) {
      uint8_t* p = &rgba[((size_t)y * *width + x) * 4];
      int in_cell = x % cell;
      if (y == 0 && in_cell == 0) {
        p[0] = 255, p[3] = 255;  // marker
      } else if (y > 0 && in_cell >= (cell - bar) / 2 && in_cell < (cell - bar) / 2 + bar) {
        p[0] = p[1] = p[2] = p[3] = 255;
      } else {
        p[0] = p[1] = p[2] = 255;
      }
    }
  return rgba;
}

TEST(FontParse, GlyphsInReadingOrderWithAdvancesAndMarkersCleared) {
  int w, h;
  std::vector<uint8_t> image = font_image(10, 6, 2, &w, &h);
  Font f;
  ASSERT_TRUE(font_parse(&f, image, w, h, "0123456789"));
  EXPECT_FLOAT_EQ(f.glyph_box['0'][0], 0);
  EXPECT_FLOAT_EQ(f.glyph_box['0'][2], 6.0f / 60);
  EXPECT_FLOAT_EQ(f.glyph_box['7'][0], 42.0f / 60);
  EXPECT_FLOAT_EQ(f.glyph_box['9'][2], 1);
  EXPECT_FLOAT_EQ(f.glyph_box['3'][3], 1);
  EXPECT_FLOAT_EQ(f.advance['5'], 6.0f / 9);
  EXPECT_FLOAT_EQ(f.advance['x'], 0.6666667f);  // not in the font
  for (int x = 0; x < w; x += 6) {
    const uint8_t* p = &f.image[(size_t)x * 4];
    EXPECT_EQ(p[3], 0) << x;
    EXPECT_EQ(p[1], 255) << x;
  }
  // More characters than glyphs wrap round to the first row.
  Font wrapped;
  ASSERT_TRUE(font_parse(&wrapped, image, w, h, "0123456789AB"));
  EXPECT_FLOAT_EQ(wrapped.glyph_box['A'][0], 0);
  EXPECT_FLOAT_EQ(wrapped.glyph_box['B'][0], 6.0f / 60);
  // Bad sizes give no font.
  Font bad;
  EXPECT_FALSE(font_parse(&bad, image, w + 1, h, "0"));
  EXPECT_FALSE(font_parse(&bad, {}, 0, 0, "0"));
}

// The columns of an image row holding any opaque pixel.
std::vector<int> inked_columns(const std::vector<uint8_t>& rgba, int w, int h) {
  std::vector<int> xs;
  for (int x = 0; x < w; x++)
    for (int y = 0; y < h; y++)
      if (rgba[((size_t)y * w + x) * 4 + 3] > 0) {
        xs.push_back(x);
        break;
      }
  return xs;
}

TEST(TextImage, SevenCentredAndWideNumbersCondensed) {
  int w, h;
  Font normal, condensed;
  std::vector<uint8_t> a = font_image(10, 20, 12, &w, &h);
  ASSERT_TRUE(font_parse(&normal, a, w, h, "0123456789"));
  std::vector<uint8_t> b = font_image(10, 8, 4, &w, &h);
  ASSERT_TRUE(font_parse(&condensed, b, w, h, "0123456789"));
  std::vector<uint8_t> plate(32 * 16 * 4);
  text_image(plate.data(), 32, 16, "7", normal, condensed);
  std::vector<int> ink = inked_columns(plate, 32, 16);
  ASSERT_FALSE(ink.empty());
  EXPECT_NEAR((ink.front() + ink.back()) / 2.0, 15.5, 1.0);  // centred
  EXPECT_EQ(ink.size(), 12u);  // the normal font's 12-pixel bar
  // "888" is 60 pixels at the normal size, more than 9/8 of 32: condensed.
  text_image(plate.data(), 32, 16, "888", normal, condensed);
  ink = inked_columns(plate, 32, 16);
  EXPECT_EQ(ink.size(), 12u);  // three 4-pixel bars
  EXPECT_NEAR((ink.front() + ink.back()) / 2.0, 15.5, 1.0);
  // Glyphs are white over transparent white: alpha a² + alpha (1 − a).
  const uint8_t* p = &plate[((size_t)8 * 32 + ink.front()) * 4];
  EXPECT_EQ(p[3], 255);
}

TEST(TextImage, EveryMipLevelHasTransparentWhiteBorders) {
  number_fonts_forget();
  std::vector<uint8_t> chain = text_image_chain("888", 128, 128);
  ASSERT_FALSE(chain.empty());
  const uint8_t* level = chain.data();
  for (int side = 128; side >= 1; side /= 2) {
    for (int i = 0; i < side; i++)
      for (int k : {i, (side - 1) * side + i, i * side, i * side + side - 1}) {
        const uint8_t* q = level + (size_t)k * 4;
        ASSERT_EQ(q[3], 0) << side << " " << k;
        ASSERT_EQ(q[0] + q[1] + q[2], 3 * 255) << side << " " << k;
      }
    level += (size_t)side * side * 4;
  }
  EXPECT_TRUE(text_image_chain("1", 0, 128).empty());
}

TEST(TextImage, NoFontGivesABlankPlate) {
  Font none;
  std::vector<uint8_t> plate(16 * 16 * 4, 7);
  text_image(plate.data(), 16, 16, "12", none, none);
  for (size_t i = 0; i < plate.size(); i += 4) {
    ASSERT_EQ(plate[i + 3], 0);
    ASSERT_EQ(plate[i], 255);
  }
  Font missing;
  EXPECT_FALSE(font_load(&missing, "@no-such-font.png", "0123456789"));
  EXPECT_FLOAT_EQ(missing.advance['1'], 0.6666667f);
}

}  // namespace

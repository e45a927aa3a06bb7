// font.h -- bitmap fonts read from marker-row images, and text drawn into
// RGBA images and clamped textures: the riders' number plates.
#pragma once

#include <cstdint>
#include <vector>

#include "render/render.h"

struct Font {
  TextureId texture = 0;        // the main font's glyph texture; 0 for the number fonts
  std::vector<uint8_t> image;   // RGBA, rows top first, markers made transparent white
  int width = 0, height = 0;    // pixels
  float glyph_box[256][4] = {}; // s0, t0, s1, t1 per byte value; 0 where the font has no glyph
  float advance[256] = {};      // glyph width / line height; 0.6666667 where it has none
};

// Reads the glyphs of an RGBA image (width x height, rows top first): the
// colour of pixel (0, 0) is the marker; rows whose first pixel is the
// marker begin glyph rows, marker pixels on them begin glyphs. The
// characters of glyphs take the glyphs in reading order. False (and a font
// without glyphs) when the image has none. Never reads outside the image.
bool font_parse(Font* font, std::vector<uint8_t> rgba, int width, int height, const char* glyphs);
// The same from an image file; false and a log line when it cannot be read.
bool font_load(Font* font, const char* file, const char* glyphs);
// The number fonts "@numbers.png" (condensed: "@numbers-condensed.png"),
// read on first use and kept as images. A font that did not load has no
// glyphs and draws nothing.
const Font& number_font(bool condensed);
// Forgets them (tests: another data folder).
void number_fonts_forget();

// Fills a width x height RGBA image with transparent white and draws the
// text into it in white, centred, at the font's own glyph sizes; with the
// condensed font when the text would be wider than 9/8 of the image.
void text_image(uint8_t* rgba, int width, int height, const char* text, const Font& font, const Font& condensed);
// The image of the text with the number fonts and its whole mip chain, the
// border of every level transparent white. Empty for a size outside 1..4096.
std::vector<uint8_t> text_image_chain(const char* text, int width, int height);
// A clamped RGBA texture of the text (sides powers of two), not cached:
// the caller deletes it (texture_delete). 0 without a GL context.
TextureId texture_from_text(const char* text, int width, int height);

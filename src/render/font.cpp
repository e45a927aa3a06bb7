// font.cpp -- bitmap fonts from marker-row images, and text drawn into
// textures: the riders' number plates.
#include "render/font.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/image.h"
#include "platform/platform.h"
#include "render/gl_setup.h"
#include "render/render.h"

namespace {

// The two number fonts, filled on first use by number_font and kept until number_fonts_forget.
Font g_numbers, g_condensed;
bool g_numbers_loaded = false;

// Compares the four bytes of pixel (x, y) in an RGBA image w pixels wide with the marker; the
// caller keeps x and y inside the image.
bool is_marker(const uint8_t* rgba, int w, int x, int y, const uint8_t marker[4]) {
  return memcmp(rgba + ((size_t)y * w + x) * 4, marker, 4) == 0;
}

}  // namespace

bool font_parse(Font* font, std::vector<uint8_t> rgba, int width, int height, const char* glyphs) {
  *font = Font{};
  // Every byte value starts with this advance, so characters without a glyph still take width,
  // even when parsing fails below.
  for (float& a : font->advance) a = 0.6666667f;
  // The byte count must be exactly width * height * 4, so every later pixel index stays inside the
  // buffer.
  if (width <= 0 || height <= 0 || (size_t)width * height * 4 != rgba.size() || !glyphs) return false;
  uint8_t marker[4];
  // The marker colour is pixel (0, 0), which matches itself, so row 0 always starts a glyph row.
  memcpy(marker, rgba.data(), 4);
  // The glyph rows: from each marker row to the next (or the bottom).
  std::vector<int> rows;
  for (int y = 0; y < height; y++)
    if (is_marker(rgba.data(), width, 0, y, marker)) rows.push_back(y);
  size_t n = strlen(glyphs);
  if (rows.empty() || n == 0) return false;
  size_t row = 0;
  int x0 = 0;
  bool any = false;
  for (size_t i = 0; i < n; i++) {
    // A glyph spans from its marker row down to the next marker row (or the bottom); x1 scans that
    // marker row for the next marker pixel after x0.
    int y0 = rows[row], y1 = row + 1 < rows.size() ? rows[row + 1] : height;
    int x1 = x0 + 1;
    while (x1 < width && !is_marker(rgba.data(), width, x1, y0, marker)) x1++;
    auto c = (unsigned char)glyphs[i];
    font->glyph_box[c][0] = (float)x0 / (float)width;
    font->glyph_box[c][1] = (float)y0 / (float)height;
    font->glyph_box[c][2] = (float)x1 / (float)width;
    font->glyph_box[c][3] = (float)y1 / (float)height;
    // Advance is glyph width over row height: a 20-pixel glyph in a 30-pixel row gives 0.667.
    font->advance[c] = (float)(x1 - x0) / (float)(y1 - y0);
    any = true;
    if (x1 >= width) {
      // The row's last glyph: the next character starts the next row.
      row = (row + 1) % rows.size();
      x0 = 0;
    } else {
      x0 = x1;
    }
  }
  // A space is as wide as a hyphen; when the font has no hyphen glyph, that is the 0.6666667
  // default.
  font->advance[(unsigned char)' '] = font->advance[(unsigned char)'-'];
  // The markers become transparent white, pixel (0, 0) last so that it
  // stays the marker until every other one is found.
  const uint8_t clear[4] = {255, 255, 255, 0};
  for (int y : rows)
    for (int x = width - 1; x >= 0; x--) {
      uint8_t* p = rgba.data() + ((size_t)y * width + x) * 4;
      if (memcmp(p, marker, 4) == 0) memcpy(p, clear, 4);
    }
  font->image = std::move(rgba);
  font->width = width;
  font->height = height;
  return any;
}

bool font_load(Font* font, const char* file, const char* glyphs) {
  *font = Font{};
  for (float& a : font->advance) a = 0.6666667f;
  Image* image = png_read_texture(file);
  if (!image) {
    log_printf("Can't load font %s\n", file);
    return false;
  }
  std::vector<uint8_t> rgba((size_t)image->width * image->height * 4);
  // Grey images copy their first channel into R, G and B; alpha comes only from four-channel
  // images, otherwise the pixel is opaque.
  for (size_t i = 0; i < (size_t)image->width * image->height; i++) {
    const uint8_t* p = image->pixels + i * image->channels;
    uint8_t* q = rgba.data() + i * 4;
    for (int k = 0; k < 3; k++) q[k] = image->channels >= 3 ? p[k] : p[0];
    q[3] = image->channels == 4 ? p[3] : 255;
  }
  int w = image->width, h = image->height;
  // The size is copied out first because the image is freed before parsing.
  image_free(image);
  if (!font_parse(font, std::move(rgba), w, h, glyphs)) {
    log_printf("Font %s has no glyphs\n", file);
    return false;
  }
  return true;
}

const Font& number_font(bool condensed) {
  if (!g_numbers_loaded) {
    // The flag is set before loading, so a missing file is tried once; a font that failed has an
    // empty image, and draw_text returns at once.
    g_numbers_loaded = true;
    font_load(&g_numbers, "@numbers.png", "0123456789");
    font_load(&g_condensed, "@numbers-condensed.png", "0123456789");
  }
  return condensed ? g_condensed : g_numbers;
}

void number_fonts_forget() {
  g_numbers = Font{};
  g_condensed = Font{};
  g_numbers_loaded = false;
}

// ---------------------------------------------------------------- text into images

namespace {

// The text's width in font pixels: each glyph at its own size.
int text_pixels(const Font& f, const char* text) {
  int x = 0;
  for (const char* p = text; *p; p++) {
    const float* box = f.glyph_box[(unsigned char)*p];
    // Width is recovered from the normalised box and rounded; a byte without a glyph has an
    // all-zero box and adds nothing.
    x += (int)std::lround((box[2] - box[0]) * (float)f.width);
  }
  return x;
}

// Draws text centred into the image at the font's own pixel sizes,
// clipping what falls outside.
void draw_text(uint8_t* rgba, int w, int h, const Font& f, const char* text) {
  if (f.image.empty() || f.width <= 0 || f.height <= 0) return;
  // The start can be negative when the text is wider than the image: 80 text pixels in a 64-pixel
  // image start at -8, and the per-pixel check clips both sides.
  int x = (w - text_pixels(f, text)) / 2;
  for (const char* p = text; *p; p++) {
    const float* box = f.glyph_box[(unsigned char)*p];
    int gx0 = (int)std::lround(box[0] * (float)f.width), gy0 = (int)std::lround(box[1] * (float)f.height);
    int gw = (int)std::lround((box[2] - box[0]) * (float)f.width);
    int gh = (int)std::lround((box[3] - box[1]) * (float)f.height);
    // Each glyph is centred vertically on its own height.
    int y = (h - gh) / 2;
    for (int gy = 0; gy < gh; gy++)
      for (int gx = 0; gx < gw; gx++) {
        int px = x + gx, py = y + gy;
        if (px < 0 || py < 0 || px >= w || py >= h) continue;
        const uint8_t* g = f.image.data() + ((size_t)(gy0 + gy) * f.width + gx0 + gx) * 4;
        float a = g[3] / 255.0f;
        if (a <= 0) continue;
        uint8_t* d = rgba + ((size_t)py * w + px) * 4;
        // White glyphs over the image; alpha a² + alpha (1 − a).
        for (int k = 0; k < 3; k++) d[k] = (uint8_t)std::lround(d[k] * (1 - a) + g[k] * a);
        // Over a transparent pixel, a = 0.5 gives 0.25 * 255, rounding to 64.
        d[3] = (uint8_t)std::lround(std::clamp(a * a * 255 + d[3] * (1 - a), 0.0f, 255.0f));
      }
    x += gw;
  }
}

}  // namespace

void text_image(uint8_t* rgba, int width, int height, const char* text, const Font& font, const Font& condensed) {
  // Every pixel starts as transparent white; a null text leaves the image blank.
  for (size_t i = 0; i < (size_t)width * height; i++) {
    uint8_t* p = rgba + i * 4;
    p[0] = p[1] = p[2] = 255;
    p[3] = 0;
  }
  if (!text) return;
  // Too wide at the font's own glyph sizes: the condensed font.
  bool narrow = (float)text_pixels(font, text) > (float)width * 9 / 8;
  draw_text(rgba, width, height, narrow && !condensed.image.empty() ? condensed : font, text);
}

void clear_level_borders(uint8_t* level, int width, int height) {
  const uint8_t clear[4] = {255, 255, 255, 0};
  for (int x = 0; x < width; x++) {
    // Clears rows 0 and height - 1, then columns 0 and width - 1.
    memcpy(level + (size_t)x * 4, clear, 4);
    memcpy(level + ((size_t)(height - 1) * width + x) * 4, clear, 4);
  }
  for (int y = 0; y < height; y++) {
    memcpy(level + (size_t)y * width * 4, clear, 4);
    memcpy(level + ((size_t)y * width + width - 1) * 4, clear, 4);
  }
}

std::vector<uint8_t> text_image_chain(const char* text, int width, int height) {
  std::vector<uint8_t> chain;
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return chain;
  // The buffer holds every mip level in sequence, largest first, each level taking w * h * 4
  // bytes.
  chain.resize((size_t)mip_chain_bytes(width, height, 4));
  text_image(chain.data(), width, height, text, number_font(false), number_font(true));
  mip_chain_build(chain.data(), width, height, 4, false);
  // Transparent edges in every level: the clamped plate fades out at its rim.
  uint8_t* level = chain.data();
  int w = width, h = height;
  // Borders are cleared after the levels are built, so each level has its own transparent rim;
  // 64x16 walks through 32x8, 16x4, 8x2, 4x1, 2x1 and stops after 1x1.
  for (;;) {
    clear_level_borders(level, w, h);
    level += (size_t)w * h * 4;
    if (w == 1 && h == 1) break;
    w = std::max(w / 2, 1);
    h = std::max(h / 2, 1);
  }
  return chain;
}

TextureId texture_from_text(const char* text, int width, int height) {
  // Returns 0 with no context, and also when the size is rejected and the chain is empty.
  if (!gl_context_ready()) return 0;
  std::vector<uint8_t> chain = text_image_chain(text, width, height);
  if (chain.empty()) return 0;
  return texture_create(chain.data(), width, height, 4, false, false);
}

// font_image_fuzz.cpp -- font images: marker rows and glyph starts read from
// arbitrary RGBA pixels, with the number fonts' ten characters and the main
// font's 94 (which wrap round the rows), and text drawn with what they gave.
// links: kt_render
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 18)) return 0;
  // The first byte is the width; the rest are the pixels, whole rows only.
  int width = data[0] + 1;
  size_t pixels = (size - 1) / 4;
  int height = (int)(pixels / (size_t)width);
  if (height <= 0) return 0;
  std::vector<uint8_t> rgba(data + 1, data + 1 + (size_t)width * height * 4);
  Font main;
  font_parse(&main, rgba, width, height,
             "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~");
  std::vector<uint8_t> line(96 * 16 * 4);
  text_image(line.data(), 96, 16, "Best - 0:59.9", main, main);
  Font font;
  font_parse(&font, rgba, width, height, "0123456789");
  Font condensed;
  font_parse(&condensed, std::move(rgba), width, height, "0123456789");
  std::vector<uint8_t> image(64 * 32 * 4);
  text_image(image.data(), 64, 32, "8808", font, condensed);
  return 0;
}

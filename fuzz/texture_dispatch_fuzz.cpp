// texture_dispatch_fuzz.cpp -- texture files as the cache reads them: the
// first word picks the reader, anything it refuses is tried as a PNG, and
// bytes no reader accepts give no picture.
// links: kt_assets
#include <cstddef>
#include <cstdint>

#include "assets/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  DecodedTexture decoded;
  if (texture_decode_bytes(data, size, "fuzz", &decoded)) {
    // A picture that decodes has its whole chain there to upload.
    const Image* image = decoded.image;
    if (!image->pixels || image->width <= 0 || image->height <= 0 || (image->channels != 3 && image->channels != 4))
      __builtin_trap();
    // The 1 x 1 level ends one pixel before the chain's slack.
    size_t end = (size_t)mip_chain_bytes(image->width, image->height, image->channels) - (size_t)image->channels;
    volatile uint8_t last = image->pixels[end - 1];
    (void)last;
  }
  decoded_texture_free(&decoded);
  return 0;
}

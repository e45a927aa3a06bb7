// texture.cpp -- the texture cache: texture files by name turned into GL
// textures.
#include "render/render.h"

#include "assets/image.h"
#include "platform/platform.h"

namespace {

bool is_power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

TextureId texture_load(const char* name) {
  TextureNameOptions options = texture_name_options(name);
  if (!options.file) return 0;
  DecodedTexture decoded;
  if (!texture_decode(options.file, &decoded)) return 0;
  if (!is_power_of_two(decoded.image->width) || !is_power_of_two(decoded.image->height)) {
    post_message("Warning: Non power of 2 texture '%.950s'", name);
  }
  // No GL context exists yet to upload into: the texture is decoded and
  // checked, and draws untextured.
  decoded_texture_free(&decoded);
  return 0;
}

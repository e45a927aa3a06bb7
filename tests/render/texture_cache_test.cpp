// texture_cache_test.cpp -- the texture cache where no GL context exists
// (kestrail-ride, the data builder): nothing is opened, decoded or made.
// What it does with a context is checked in tests/render_gl.
#include "render/render.h"

#include <string>

#include "assets/assets_fixture.h"
#include "assets/image.h"

namespace {

class TextureLoad : public AssetsTest {};

TEST_F(TextureLoad, WithoutAGlContextNothingIsReadOrMade) {
  // Each of these would post a message if it were opened or decoded.
  write_file("odd.ppm", std::string("P6 3 2 255\n") + std::string(18, 'x'));
  write_file("bad.seq", "ANIM1 2 2 1 1 0 1\n" + q7_frame(2, 2, 1) + q7_frame(2, 4, 1));
  game_settings().debug_level = 1;
  for (const char* name : {"@odd.ppm", "@bad.seq", "@missing.png", "!@odd.ppm"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(texture_load(name), 0u);
    EXPECT_STREQ(message_line(0), "");
  }
  std::vector<uint8_t> image((size_t)mip_chain_bytes(4, 4, 3), 7);
  EXPECT_EQ(texture_create(image.data(), 4, 4, 3, false, false), 0u);
  EXPECT_EQ(texture_memory(), 0u);
  EXPECT_EQ(texture_name(0), nullptr);
}

}  // namespace

// texture_cache_test.cpp -- texture loading by name: the warnings for a
// missing file or a size that is not a power of two.
#include "render/render.h"

#include <string>

#include "assets/assets_fixture.h"

namespace {

class TextureLoad : public AssetsTest {};

TEST_F(TextureLoad, MismatchedAnimationMakesNoTexture) {
  write_file("bad.seq", "ANIM1 2 2 1 1 0 1\n" + q7_frame(2, 2, 1) + q7_frame(2, 4, 1));
  EXPECT_EQ(texture_load("@bad.seq"), 0u);
}

TEST_F(TextureLoad, WarnsAboutMissingFilesOnlyWhenDebugging) {
  EXPECT_EQ(texture_load("@missing.png"), 0u);
  EXPECT_STREQ(message_line(0), "");
  game_settings().debug_level = 1;
  EXPECT_EQ(texture_load("!@missing.png"), 0u);
  EXPECT_STREQ(message_line(0), "Can't open texture \"@missing.png\"");
}

TEST_F(TextureLoad, WarnsAboutNonPowerOfTwoSizes) {
  write_file("odd.ppm", std::string("P6 3 2 255\n") + std::string(18, 'x'));
  write_file("even.ppm", std::string("P6 4 2 255\n") + std::string(24, 'x'));
  EXPECT_EQ(texture_load("@even.ppm"), 0u);
  EXPECT_STREQ(message_line(0), "");
  EXPECT_EQ(texture_load("@odd.ppm"), 0u);  // no GL context: decoded, not created
  EXPECT_STREQ(message_line(0), "Warning: Non power of 2 texture '@odd.ppm'");
}

}  // namespace

// settings_test.cpp -- the graphics settings derived from the menu sliders.
#include "common/settings.h"

#include <gtest/gtest.h>

namespace {

TEST(DerivedGraphics, DefaultsAndTheCubeAboveOne) {
  DerivedGraphics d = derive_graphics(GraphicsSliders{});
  EXPECT_FLOAT_EQ(d.ground_detail, 0.125f / 50);
  EXPECT_EQ(d.ground_texture_detail, 1);
  EXPECT_EQ(d.ground_texture_size, 128);
  EXPECT_FLOAT_EQ(d.lod_scale, 1.0f);
  EXPECT_FLOAT_EQ(d.lod_bias, 50 - 50 * 1.0f);
  EXPECT_EQ(d.texture_detail, 1);
  EXPECT_EQ(d.roost_frequency, 250);
  GraphicsSliders low;
  low.model_geometric_detail = 0;
  low.ground_texture_levels = 12;
  d = derive_graphics(low);
  EXPECT_FLOAT_EQ(d.lod_scale, 8.0f);  // s = 2, cubed
  EXPECT_FLOAT_EQ(d.lod_bias, 50.0f);
  EXPECT_EQ(d.ground_texture_detail, 0);
}

TEST(DerivedGraphics, AppliedToTheGameSettings) {
  settings_reset();
  EXPECT_EQ(game_settings().roost_frequency, 0);
  apply_derived_graphics();
  const GameSettings& gs = game_settings();
  EXPECT_EQ(gs.roost_frequency, 250);  // start-up rides with roost on
  EXPECT_FLOAT_EQ(gs.ground_detail, 0.125f / 50);
  EXPECT_EQ(gs.texture_detail, 1);
  EXPECT_EQ(gs.ground_texture_detail, 1);
  EXPECT_FLOAT_EQ(gs.lod_scale, 1.0f);
  EXPECT_FLOAT_EQ(gs.lod_bias, 0.0f);
  GraphicsSliders none;
  none.roost_density = 0;
  apply_derived_graphics(none);
  EXPECT_EQ(gs.roost_frequency, 0);
  settings_reset();
}

}  // namespace

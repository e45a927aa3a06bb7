// settings_test.cpp -- the graphics settings derived from the menu sliders.
#include "common/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// With default sliders the expected lod_scale is 1, so the lod_bias expression works out to 0. The
// second case, with model detail 0, expects lod_scale 8 and lod_bias 50, which are the top ends of
// the ranges the next test allows.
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
  // This value is expected to bring ground_texture_detail down to 0, the bottom of its 0..10
  // range.
  low.ground_texture_levels = 12;
  d = derive_graphics(low);
  EXPECT_FLOAT_EQ(d.lod_scale, 8.0f);  // s = 2, cubed
  EXPECT_FLOAT_EQ(d.lod_bias, 50.0f);
  EXPECT_EQ(d.ground_texture_detail, 0);
}

// A pointer to member lets one loop set each float slider in turn to a broken value while the
// other sliders keep their defaults. Every derived field must still land inside the bounds listed
// in expect_in_range.
TEST(DerivedGraphics, BrokenSlidersGiveFiniteSettingsInRange) {
  struct Slider {
    const char* name;
    float GraphicsSliders::*value;
  } sliders[] = {
      {"ground geometric detail", &GraphicsSliders::ground_geometric_detail},
      {"ground texture levels", &GraphicsSliders::ground_texture_levels},
      {"model geometric detail", &GraphicsSliders::model_geometric_detail},
      {"model texture detail", &GraphicsSliders::model_texture_detail},
      {"roost density", &GraphicsSliders::roost_density},
  };
  // These are the bounds every derived field must keep for any input: ground_detail within
  // 0.125/100..0.125, texture details 0..10, ground_texture_size 32..1024, lod_scale 0..8,
  // lod_bias 0..50 and roost_frequency 0..1000.
  auto expect_in_range = [](const DerivedGraphics& d, const std::string& what) {
    EXPECT_TRUE(std::isfinite(d.ground_detail)) << what;
    EXPECT_GE(d.ground_detail, 0.125f / 100) << what;
    EXPECT_LE(d.ground_detail, 0.125f) << what;
    EXPECT_GE(d.ground_texture_detail, 0) << what;
    EXPECT_LE(d.ground_texture_detail, 10) << what;
    EXPECT_GE(d.ground_texture_size, 32) << what;
    EXPECT_LE(d.ground_texture_size, 1024) << what;
    EXPECT_TRUE(std::isfinite(d.lod_scale)) << what;
    EXPECT_GE(d.lod_scale, 0) << what;
    EXPECT_LE(d.lod_scale, 8) << what;
    EXPECT_TRUE(std::isfinite(d.lod_bias)) << what;
    EXPECT_GE(d.lod_bias, 0) << what;
    EXPECT_LE(d.lod_bias, 50) << what;
    EXPECT_GE(d.texture_detail, 0) << what;
    EXPECT_LE(d.texture_detail, 10) << what;
    EXPECT_GE(d.roost_frequency, 0) << what;
    EXPECT_LE(d.roost_frequency, 1000) << what;
  };
  for (const Slider& s : sliders)
    for (const char* text : {"nan", "inf", "-inf", "1e39", "0", "-1e30"}) {
      GraphicsSliders v;
      // strtof turns "1e39" into infinity because it overflows a float. "-1e30" stays finite but
      // lies far below any slider's range.
      v.*s.value = std::strtof(text, nullptr);
      expect_in_range(derive_graphics(v), std::string(s.name) + " " + text);
    }
  // The resolution slider is an int index. These cases use negative and large indexes, including
  // both int limits.
  for (int index : {INT_MIN, -1, 6, INT_MAX}) {
    GraphicsSliders v;
    v.ground_texture_resolution = index;
    expect_in_range(derive_graphics(v), "ground texture resolution " + std::to_string(index));
  }
  // The slider at 0 asks for the coarsest ground rather than dividing by zero.
  GraphicsSliders zero;
  // The expected result, 0.125, is the largest ground_detail the range above allows.
  zero.ground_geometric_detail = 0;
  EXPECT_FLOAT_EQ(derive_graphics(zero).ground_detail, 0.125f);
}

// settings_reset leaves roost_frequency at 0. apply_derived_graphics() with no argument is then
// expected to give the same values as default sliders. gs is a reference, so the second apply
// shows through it, and the final reset returns the shared settings for later tests.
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

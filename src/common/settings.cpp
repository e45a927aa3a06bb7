// settings.cpp -- the program-wide and per-run settings records, and the
// graphics settings derived from the menu sliders.
#include "common/settings.h"

namespace {
GameSettings g_game_settings;
StartupSettings g_startup_settings;
PlayerSettings g_player_settings;
}  // namespace

GameSettings& game_settings() { return g_game_settings; }
StartupSettings& startup_settings() { return g_startup_settings; }
PlayerSettings& player_settings() { return g_player_settings; }
void settings_reset() {
  g_game_settings = GameSettings{};
  g_startup_settings = StartupSettings{};
  g_player_settings = PlayerSettings{};
}

// ---------------------------------------------------------------- derived graphics settings

DerivedGraphics derive_graphics(const GraphicsSliders& v) {
  // Each slider into its menu range first, a broken value to the bottom of
  // it; geometric detail counts from 1, so the ground's is never a division by 0.
  float ground_geometric = clamp_finite(v.ground_geometric_detail, 1, 100);
  float ground_levels = clamp_finite(v.ground_texture_levels, 0, 10);
  int resolution = clamp_finite(v.ground_texture_resolution, 0, 5);
  float model_geometric = clamp_finite(v.model_geometric_detail, 0, 100);
  float model_texture = clamp_finite(v.model_texture_detail, 0, 10);
  DerivedGraphics d;
  d.ground_detail = 0.125f / ground_geometric;
  d.ground_texture_detail = (int)(10 - ground_levels);
  d.ground_texture_size = 32 << resolution;
  float s = (100 - model_geometric) * 0.02f;
  d.lod_scale = s > 1 ? s * s * s : s;
  d.lod_bias = 50 - 50 * clamp_finite((model_geometric - 10) * 0.05f, 0, 1);
  d.texture_detail = (int)(10 - model_texture);
  d.roost_frequency = (int)clamp_finite(v.roost_density, 0, 1000);
  return d;
}

void apply_derived_graphics(const GraphicsSliders& sliders) {
  DerivedGraphics g = derive_graphics(sliders);
  GameSettings& gs = g_game_settings;
  gs.ground_detail = g.ground_detail;
  gs.ground_texture_detail = g.ground_texture_detail;
  gs.lod_scale = g.lod_scale;
  gs.lod_bias = g.lod_bias;
  gs.texture_detail = g.texture_detail;
  gs.roost_frequency = g.roost_frequency;
}

GraphicsSliders graphics_sliders(const PlayerSettings& p) {
  GraphicsSliders s;
  s.ground_geometric_detail = (float)p.ground_detail;
  s.ground_texture_levels = (float)p.ground_texture_detail;
  s.ground_texture_resolution = p.ground_texture_dim;
  s.model_geometric_detail = (float)p.model_detail;
  s.model_texture_detail = (float)p.model_texture_detail;
  s.roost_density = (float)p.roost_density;
  return s;
}

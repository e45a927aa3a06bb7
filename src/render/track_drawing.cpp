// track_drawing.cpp -- what the loaded track is drawn with: its texture
// names as GL textures, each statue's model and maps, the scene's billboard
// slots and flare states, and the ground's level-of-detail and dirty marks.
#include "render/render.h"
#include "render/render_internal.h"

#include <algorithm>
#include <climits>
#include <string>

#include "common/settings.h"
#include "platform/platform.h"
#include "track/track.h"

namespace {

TrackDrawing g_track;
GroundDrawing g_ground;

// The first of the candidate maps that loads.
TextureId find_statue_map(const Statue& s, const char* kind) {
  std::string names[9];
  int n = statue_map_candidates(s.texture_name.c_str(), s.model_name.c_str(), kind, names);
  for (int i = 0; i < n; i++)
    if (TextureId id = texture_load(names[i].c_str())) return id;
  return 0;
}

// A sky face: the texture the lighting names, else the default one.
TextureId sky_texture(TextureRef ref, const char* fallback) {
  TextureId id = track_texture(ref);
  return id ? id : texture_load(fallback);
}

}  // namespace

TrackDrawing& track_drawing() { return g_track; }
GroundDrawing& ground_drawing() { return g_ground; }

TextureId track_texture(TextureRef ref) {
  if (ref <= 0 || ref >= texture_ref_count()) return 0;
  while ((int)g_track.textures.size() <= ref) {
    TextureRef next = (TextureRef)g_track.textures.size();
    g_track.textures.push_back(next == 0 ? 0 : texture_load(texture_ref_name(next)));
  }
  return g_track.textures[(size_t)ref];
}

void track_drawing_update() {
  const Track& t = track_current();
  for (int i = (int)g_track.statues.size(); i < t.statues.count; i++) {
    const Statue& s = t.statues[i];
    StatueDrawing d;
    d.texture = texture_load(s.texture_name.c_str());
    // The maps only serve the shader path; without enough texture units for
    // them the scene ignores them.
    d.normal_map = find_statue_map(s, "_norm");
    d.specular_map = find_statue_map(s, "_spec");
    d.model = s.model_name.empty() ? nullptr : model_load(s.model_name.c_str());
    g_track.statues.push_back(d);
  }
  g_track.billboard_slots.resize(2 * (size_t)t.billboards.count, 0);
  g_track.flare_state.resize(2 * (size_t)track_lighting().flares.count, 0);
}

void track_drawing_load() {
  track_drawing_clear();
  Terrain& t = terrain_record();
  ground_drawing_init(g_ground, t);
  terrain_lod_errors(t, g_ground, INT_MAX);
  bool verbose = game_settings().debug_level >= 1;
  if (verbose) log_printf("%lu bytes texture memory used before ground tiles loaded\n", texture_memory());
  for (int i = 0; i < t.tile_count; i++) track_texture(t.tile_textures[i]);
  if (verbose) log_printf("%lu bytes texture memory used after ground tiles loaded\n", texture_memory());
  // The ground's own textures need a GL context: headless loads make none.
  low_detail_build(g_ground, t);
  ground_textures_create(g_ground, t);
  // Every name the track's files gave, in the order they were read.
  track_texture(texture_ref_count() - 1);
  track_drawing_update();
  const Lighting& l = track_lighting();
  for (int i = 0; i < SKY_FACES; i++) g_track.sky[i] = sky_texture(l.sky[i], SKY_DEFAULT_NAMES[i]);
  g_track.sky[SKY_FACES] = sky_texture(l.sky_env, SKY_ENV_DEFAULT_NAME);
}

void track_drawing_clear() {
  // The textures by name belong to the cache, which lets go of them when
  // the next track no longer uses them; the ground's own go now.
  g_track = TrackDrawing{};
  ground_drawing_free(g_ground);
}

// ---------------------------------------------------------------- ground

void ground_drawing_init(GroundDrawing& g, const Terrain& t) {
  g = GroundDrawing{};
  if (t.tile_side <= 0) return;
  // 4·O²/3 in integer arithmetic is (4·O² − 1)/3, the nodes of the full quadtree.
  g.node_count = (int)(4LL * t.tile_side * t.tile_side / 3);
  g.low_detail_side = (2 * t.tile_side / 64 + 6) / 7;
  g.node_flags.assign(((size_t)g.node_count + 7) / 8, 0);
  g.node_error.assign((size_t)g.node_count, 0);
  g.node_error_next.assign((size_t)g.node_count, 0);
  size_t w = (size_t)std::max(g.low_detail_side, 1);
  g.low_detail_textures.assign(w * w, 0);
  g.low_detail_dirty.assign((w * w + 7) / 8, 0);
  // Every block starts out to be painted.
  size_t blocks = (size_t)std::max(t.tile_side / 64, 1);
  g.block_dirty.assign((blocks * blocks + 7) / 8, 0);
  for (size_t i = 0; i < blocks * blocks; i++) g.block_dirty[i >> 3] |= (uint8_t)(1 << (i & 7));
  g.geometry_detail = game_settings().ground_detail;
  g.lod_resume.level = t.size_exponent;
  g.min_level = std::clamp(game_settings().ground_texture_detail, 0, 10);
  g.ground_texture_size = std::clamp(game_settings().ground_texture_size, 1, 4096);
}

void ground_mark_region(GroundDrawing& g, int c0, int c1, int r0, int r1) {
  int w = g.low_detail_side;
  if (g.low_detail_dirty.empty() || w <= 0) return;
  // Each low-detail texture shows 448 samples plus a 32-sample border, and
  // the border shows changes too.
  for (int tr = 0; tr < w; tr++) {
    int lo_r = 448 * tr - 32, hi_r = 448 * tr + 447 + 32;
    if (hi_r < r0 || lo_r > r1) continue;
    for (int tc = 0; tc < w; tc++) {
      int lo_c = 448 * tc - 32, hi_c = 448 * tc + 447 + 32;
      if (hi_c < c0 || lo_c > c1) continue;
      int bit = tr * w + tc;
      g.low_detail_dirty[(size_t)bit >> 3] |= (uint8_t)(1 << (bit & 7));
    }
  }
}

// terrain_draw.cpp -- the ground mesh of a frame: the quadtree refined
// around the eye and emitted as triangle fans strictly far to near, because
// the scene draws the ground with depth test "always" and lets it paint
// over itself.
#include "render/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/settings.h"
#include "render/gl_internal.h"
#include "render/ground_internal.h"

namespace {

// The ring of a node: boundary points in units of half the node's side,
// counter-clockwise seen from above; odd ones are corners.
constexpr int RING[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};

// How a node is drawn for each set of split children, far to near. Bits
// of the set: near child 1, right 2, left 4, far 8. A step is a fan over
// camera-relative ring points a..b, or a child drawn on its own.
enum StepKind { END, FAN, NEAR, RIGHT, LEFT, FAR };
struct Step {
  StepKind kind;
  int a = 0, b = 0;
};
constexpr Step SEQUENCES[16][5] = {
    {{FAN, 1, 9}, {END}},                                    // none: the full fan
    {{FAN, 2, 8}, {NEAR}, {END}},                            // N
    {{FAN, 3, 6}, {RIGHT}, {FAN, 0, 3}, {END}},              // R
    {{FAN, 2, 6}, {RIGHT}, {NEAR}, {END}},                   // N, R
    {{FAN, 4, 7}, {LEFT}, {FAN, 7, 10}, {END}},              // L
    {{FAN, 4, 8}, {LEFT}, {NEAR}, {END}},                    // N, L
    {{FAN, 4, 6}, {RIGHT}, {LEFT}, {FAN, 0, 2}, {END}},      // R, L
    {{FAN, 4, 6}, {LEFT}, {RIGHT}, {NEAR}, {END}},           // N, R, L
    {{FAR}, {FAN, 6, 12}, {END}},                            // F
    {{FAR}, {FAN, 6, 8}, {FAN, 2, 4}, {NEAR}, {END}},        // N, F
    {{FAR}, {RIGHT}, {FAN, 0, 4}, {END}},                    // R, F
    {{FAR}, {RIGHT}, {FAN, 2, 4}, {NEAR}, {END}},            // N, R, F
    {{FAR}, {LEFT}, {FAN, 6, 10}, {END}},                    // L, F
    {{FAR}, {LEFT}, {FAN, 6, 8}, {NEAR}, {END}},             // N, L, F
    {{FAR}, {LEFT}, {RIGHT}, {FAN, 0, 2}, {END}},            // R, L, F
    {{FAR}, {LEFT}, {RIGHT}, {NEAR}, {END}},                 // all four
};

// Ring rotation that puts the near child's outer corner at point 1, by
// near child (0 low x low z, 1 high x, 2 high z, 3 both high).
constexpr int ROTATION[4] = {0, 6, 2, 4};

// One fan's worth of vertices: the centre and at most nine ring points
// (the full fan comes back to its first corner).
constexpr int FAN_VERTICES = 10;
// Triangles of consecutive fans with one ground texture go out in one draw:
// the order, and so the picture, stays that of fan after fan, and on a
// software rasteriser the cost of a draw outweighs a small fan's own.
constexpr int BATCH_VERTICES = 3 * 8 * 64;

GroundFanObserver g_observer = nullptr;
void* g_observer_context = nullptr;

struct DrawPass {
  GroundDrawing& g;
  const Terrain& t;
  int m;
  bool arrays;
  TextureId bound_id = 0;
  int bound_level = -1;
  float positions[FAN_VERTICES * 3];
  float uvs[FAN_VERTICES * 2];
  // The vertex and texture-coordinate arrays: the batch under way.
  float batch_positions[BATCH_VERTICES * 3];
  float batch_uvs[BATCH_VERTICES * 2];
  int batched = 0;
};

void flush(DrawPass& p) {
  if (p.batched > 0) glDrawArrays(GL_TRIANGLES, 0, p.batched);
  p.batched = 0;
}

bool node_flag(const GroundDrawing& g, int index) { return g.node_flags[(size_t)index >> 3] >> (index & 7) & 1; }
void node_flag_set(GroundDrawing& g, int index) { g.node_flags[(size_t)index >> 3] |= (uint8_t)(1 << (index & 7)); }

int node_index(int l, int x, int z) { return ground_level_base(l) + z * (1 << l) + x; }

void refine(DrawPass& p, int l, int x, int z) {
  int s = 1 << (p.m - l);
  float cx = (float)((2 * x + 1) * s) * p.t.cell - p.g.camera_position[0];
  float cz = (float)((2 * z + 1) * s) * p.t.cell - p.g.camera_position[2];
  int index = node_index(l, x, z);
  if (!(p.g.node_error[(size_t)index] > cx * cx + cz * cz)) return;
  node_flag_set(p.g, index);
  if (l == p.m) return;
  for (int c = 0; c < 4; c++) refine(p, l + 1, 2 * x + (c & 1), 2 * z + (c >> 1));
}

// The ground texture a node is drawn with: the finest ready level texture
// holding its first cell, else the block. Level 6 stands for the blocks.
void choose_texture(const DrawPass& p, int l, int x, int z, TextureId* id, int* level) {
  const GroundDrawing& g = p.g;
  int X = x << (p.m - l), Z = z << (p.m - l);
  for (int t = std::max(g.min_level, p.m - l); t <= GROUND_WINDOW_LEVELS - 1; t++) {
    if (!ground_level_has_window(t, p.m)) break;
    int ox = ground_window_origin(g.camera_cell_x, t, p.m), oz = ground_window_origin(g.camera_cell_z, t, p.m);
    int c = (X >> t) - ox, r = (Z >> t) - oz;
    if (c < 0 || c > 3 || r < 0 || r > 3 || !g.level_ready[t][r][c]) continue;
    *id = g.level_textures[t][r][c];
    *level = t;
    return;
  }
  int blocks = p.t.tile_side / 64;
  size_t block = (size_t)((Z >> 6) * blocks + (X >> 6));
  *id = block < g.block_textures.size() ? g.block_textures[block] : 0;
  *level = GROUND_WINDOW_LEVELS;
}

void bind(DrawPass& p, TextureId id, int level) {
  if (id == p.bound_id && level == p.bound_level) return;
  if (p.arrays) flush(p);
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  if (id != p.bound_id) render_stats().texture_changes++;
  p.bound_id = id;
  p.bound_level = level;
}

// A fan over count ring points of node (l, x, z) from camera-relative point
// first. Midpoints go out only where the neighbour across is split too (or
// outside the field), so both sides of an edge agree and no T-junction forms.
void draw_fan(DrawPass& p, int l, int x, int z, int rot, int first, int count, TextureId texture, int level) {
  if (count < 1) return;
  GroundDrawing& g = p.g;
  const Terrain& t = p.t;
  int s = 1 << (p.m - l);
  int side = 1 << l;
  int ci = (2 * x + 1) * s, cj = (2 * z + 1) * s;
  int span = 2 << level;  // samples a ground texture of this level covers
  int gi = ci / span * span, gj = cj / span * span;
  float inv_span = 1.0f / (float)span;
  int samples[FAN_VERTICES][2];
  int n = 0;
  samples[n][0] = ci;
  samples[n][1] = cj;
  n++;
  for (int k = first; k < first + count; k++) {
    int q = (k + rot) & 7;
    if (q % 2 == 0) {
      int nx = x + RING[q][0], nz = z + RING[q][1];
      bool outside = nx < 0 || nz < 0 || nx >= side || nz >= side;
      if (!outside && !node_flag(g, node_index(l, nx, nz))) continue;
    }
    samples[n][0] = ci + RING[q][0] * s;
    samples[n][1] = cj + RING[q][1] * s;
    n++;
  }
  g.ground_polygons += n - 1;
  if (n < 3) return;
  g.fans++;
  g.triangles += n - 2;
  if (g_observer) g_observer(g_observer_context, GroundFan{l, x, z, level, texture, n, samples});
  for (int v = 0; v < n; v++) {
    int i = samples[v][0], j = samples[v][1];
    p.positions[3 * v] = (float)i * t.cell;
    p.positions[3 * v + 1] = t.heights[(size_t)j * t.samples + i];
    p.positions[3 * v + 2] = (float)j * t.cell;
    p.uvs[2 * v] = (float)(i - gi) * inv_span;
    p.uvs[2 * v + 1] = (float)(j - gj) * inv_span;
  }
  if (p.arrays) {
    if (p.batched + 3 * (n - 2) > BATCH_VERTICES) flush(p);
    for (int v = 1; v + 1 < n; v++)
      for (int k : {0, v, v + 1}) {
        memcpy(&p.batch_positions[3 * p.batched], &p.positions[3 * k], 3 * sizeof(float));
        memcpy(&p.batch_uvs[2 * p.batched], &p.uvs[2 * k], 2 * sizeof(float));
        p.batched++;
      }
  } else {
    glBegin(GL_TRIANGLE_FAN);
    for (int v = 0; v < n; v++) {
      glTexCoord2fv(&p.uvs[2 * v]);
      glVertex3fv(&p.positions[3 * v]);
    }
    glEnd();
  }
}

void draw_node(DrawPass& p, int l, int x, int z) {
  GroundDrawing& g = p.g;
  const Terrain& t = p.t;
  int s = 1 << (p.m - l);
  // The corner furthest along the view: when even it lies behind the eye,
  // so does the whole node.
  float corner[3];
  corner[0] = (float)((g.view_octant & 1 ? 2 * x + 2 : 2 * x) * s) * t.cell;
  corner[1] = g.view_octant & 2 ? t.max_height : t.min_height;
  corner[2] = (float)((g.view_octant & 4 ? 2 * z + 2 : 2 * z) * s) * t.cell;
  float along = 0;
  for (int k = 0; k < 3; k++) along += (corner[k] - g.camera_position[k]) * g.view_direction[k];
  if (along < 0) return;

  TextureId texture;
  int level;
  choose_texture(p, l, x, z, &texture, &level);
  if (l == p.m) {
    bind(p, texture, level);
    draw_fan(p, l, x, z, 0, 1, 9, texture, level);
    return;
  }
  // The children by their place relative to the eye.
  int dx = (2 * x + 1) * s <= g.camera_cell_x ? 1 : 0;
  int dz = (2 * z + 1) * s <= g.camera_cell_z ? 1 : 0;
  int near = dx | dz << 1;
  int rot = ROTATION[near];
  // Counter-clockwise from the near child: left, far, right (ring points 3, 5, 7).
  int child_at[8];
  for (int k = 1; k < 8; k += 2) {
    int q = (k + rot) & 7;
    child_at[k] = (RING[q][0] > 0 ? 1 : 0) | (RING[q][1] > 0 ? 2 : 0);
  }
  int cx = 2 * x, cz = 2 * z;
  auto flagged = [&](int child) { return node_flag(g, node_index(l + 1, cx + (child & 1), cz + (child >> 1))); };
  int set = (flagged(child_at[1]) ? 1 : 0) | (flagged(child_at[7]) ? 2 : 0) | (flagged(child_at[3]) ? 4 : 0) |
            (flagged(child_at[5]) ? 8 : 0);
  for (const Step& step : SEQUENCES[set]) {
    int child = -1;
    switch (step.kind) {
      case END:
        return;
      case FAN:
        bind(p, texture, level);
        if (set == 0) {
          draw_fan(p, l, x, z, 0, step.a, step.b - step.a + 1, texture, level);  // fixed numbering
        } else {
          draw_fan(p, l, x, z, rot, step.a, step.b - step.a + 1, texture, level);
        }
        continue;
      case NEAR: child = child_at[1]; break;
      case RIGHT: child = child_at[7]; break;
      case LEFT: child = child_at[3]; break;
      case FAR: child = child_at[5]; break;
    }
    draw_node(p, l + 1, cx + (child & 1), cz + (child >> 1));
  }
}

}  // namespace

void ground_observe_fans(GroundFanObserver observer, void* context) {
  g_observer = observer;
  g_observer_context = context;
}

void ground_set_camera(GroundDrawing& g, const float position[3], const float direction[3]) {
  for (int k = 0; k < 3; k++) {
    g.camera_position[k] = position[k];
    g.view_direction[k] = direction[k];
  }
}

void terrain_draw(GroundDrawing& g, const Terrain& t) {
  int m = t.size_exponent;
  if (!t.heights || m < TERRAIN_MIN_EXPONENT || g.node_error.empty() ||
      g.node_count != (int)(4LL * t.tile_side * t.tile_side / 3)) {
    return;
  }
  DrawPass p{g, t, m, !game_settings().no_vertex_arrays};
  glColor4f(1, 1, 1, 1);
  if (p.arrays) {
    glVertexPointer(3, GL_FLOAT, 0, p.batch_positions);
    glTexCoordPointer(2, GL_FLOAT, 0, p.batch_uvs);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  ground_camera_cell(g, t);
  g.ground_polygons = 0;
  g.fans = 0;
  g.triangles = 0;
  g.view_octant = (g.view_direction[0] >= 0 ? 1 : 0) | (g.view_direction[1] >= 0 ? 2 : 0) |
                  (g.view_direction[2] >= 0 ? 4 : 0);

  // Levels down to the blocks' are always split, and so is the first node
  // below them.
  std::fill(g.node_flags.begin(), g.node_flags.end(), 0);
  int always = m >= 5 ? ground_level_base(m - 5) + 1 : g.node_count;
  for (int i = 0; i < always && i < g.node_count; i++) node_flag_set(g, i);

  // Forced windows: every node over a level texture's window is split, and
  // each window reaches a node beyond the next finer one unless the field's
  // edge stops it. Coarser levels have no window; the line above splits them.
  int prev_x0 = 0, prev_x1 = 0, prev_z0 = 0, prev_z1 = 0;
  for (int l = m; l >= 1 && ground_level_has_window(m - l, m); l--) {
    int level = m - l;
    int ox = ground_window_origin(g.camera_cell_x, level, m), oz = ground_window_origin(g.camera_cell_z, level, m);
    int x0 = ox, x1 = ox + 4, z0 = oz, z1 = oz + 4;
    if (l < m) {
      if (2 * x0 == prev_x0) x0--;
      if (2 * x1 == prev_x1) x1++;
      if (2 * z0 == prev_z0) z0--;
      if (2 * z1 == prev_z1) z1++;
    }
    int side = 1 << l;
    x0 = std::max(x0, 0), z0 = std::max(z0, 0);
    x1 = std::min(x1, side), z1 = std::min(z1, side);
    for (int z = z0; z < z1; z++)
      for (int x = x0; x < x1; x++) node_flag_set(g, node_index(l, x, z));
    prev_x0 = x0, prev_x1 = x1, prev_z0 = z0, prev_z1 = z1;
  }

  refine(p, 0, 0, 0);
  draw_node(p, 0, 0, 0);
  if (p.arrays) flush(p);
  render_stats().ground_polygons += g.ground_polygons;

  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  // Never back to 0: a stamp of 0 means "unchanged".
  g.stamp_counter = g.stamp_counter >= GROUND_STAMP_MAX ? 1 : g.stamp_counter + 1;
}

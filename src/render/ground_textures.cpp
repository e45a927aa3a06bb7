// ground_textures.cpp -- the ground's own textures, painted on the card:
// low-detail textures holding the baked shading, block textures over the
// whole field, and windows of level textures that follow the camera, each
// showing tile textures with the decals on top, times the shading.
#include "render/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/image.h"
#include "common/settings.h"
#include "platform/platform.h"
#include "render/gl_internal.h"
#include "render/ground_internal.h"

namespace {

// Texture c starts at sample 448 * c and adds 32 border samples on each side, so an inner texture
// needs 448 + 64 = 512 pixels, exactly LOW_DETAIL_MAX.
constexpr int LOW_DETAIL_STEP = 448;    // samples each low-detail texture covers
constexpr int LOW_DETAIL_BORDER = 32;   // samples of border on each side
constexpr int LOW_DETAIL_MAX = 512;     // pixels
// A tile-map cell is two samples wide, so a block spans 128 samples; mark_blocks relies on this
// with its shift by 7.
constexpr int BLOCK_CELLS = 64;         // tile-map cells a block texture covers
constexpr int COPY_PATH_MAX = 256;      // pixels: the back buffer holds at most this much safely
constexpr float TILE_INSET = 0.0625f;   // each tile texture shows its middle 7/8

// Process-wide state shared by every GroundDrawing: the workaround test runs once, and the frame
// size survives updates that pass no size.
struct GroundRun {
  bool ati_decided = false;
  bool ati_workaround = false;
  int frame_width = 0, frame_height = 0;  // the last frame's, for the copy path
};
GroundRun g_run;

// Bit i is bit i % 8 of byte i / 8; for example, i = 13 is bit 5 of byte 1. The vector must
// already hold that byte, because nothing here checks or grows it.
bool bit(const std::vector<uint8_t>& bits, int i) { return bits[(size_t)i >> 3] >> (i & 7) & 1; }
void bit_set(std::vector<uint8_t>& bits, int i) { bits[(size_t)i >> 3] |= (uint8_t)(1 << (i & 7)); }
void bit_clear(std::vector<uint8_t>& bits, int i) { bits[(size_t)i >> 3] &= (uint8_t)~(1 << (i & 7)); }

// Integer division: a field under 64 tile cells per side gets no blocks, and then
// ground_textures_create and mark_blocks do nothing.
int blocks_per_side(const Terrain& t) { return t.tile_side / BLOCK_CELLS; }

// Clamping to ±1e9 before the cast keeps the float inside int range, so the conversion is defined.
int floor_to_int(float v) {
  // fmax/fmin also turn NaN into the bound.
  return (int)std::floor(std::fmin(std::fmax(v, -1e9f), 1e9f));
}

// The largest power of two not above n (at least 1).
int power_of_two_floor(int n) {
  // Stopping at 1 << 30 keeps p * 2 from overflowing; for example, n = 600 gives 512, and n below
  // 2 gives 1.
  int p = 1;
  while (p * 2 <= n && p < (1 << 30)) p *= 2;
  return p;
}

// K on the copy path: the setting, at most 256, and no larger than the
// frame it is painted in.
int copy_path_size(int setting) {
  // For example, a setting of 512 on an 800 x 600 frame gives min(512, 256) = 256, which the
  // frame's 512 leaves unchanged; on a 200 x 150 frame it gives 128.
  int k = std::min(setting, COPY_PATH_MAX);
  int w = g_run.frame_width, h = g_run.frame_height;
  // With no frame size recorded yet, the current viewport stands in; max(k, 1) keeps a zero or
  // negative setting from giving an empty texture.
  if (w <= 0 || h <= 0) {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    w = viewport[2];
    h = viewport[3];
  }
  if (w > 0 && h > 0) k = std::min(k, power_of_two_floor(std::min(w, h)));
  return std::max(k, 1);
}

// ---------------------------------------------------------------- low-detail textures

int low_detail_width(int tile_side, int index) {
  // The width is the span from this texture's first sample to the field's last sample, plus both
  // borders, rounded up to a power of two and capped at 512. With tile_side 512 and index 2: 1024
  // - 896 + 64 = 192, which rounds to 256.
  int need = 2 * tile_side - LOW_DETAIL_STEP * index + 2 * LOW_DETAIL_BORDER;
  int w = 1;
  while (w < need && w < LOW_DETAIL_MAX) w *= 2;
  return w;
}

// Fills the scratch area with texture (r, c)'s shading and its mip chain.
void low_detail_image(GroundDrawing& g, const Terrain& t, int r, int c, int* width, int* height) {
  // The width follows column c and the height follows row r, so textures in the last row or column
  // can be narrower. The scratch buffer grows to hold the whole chain, because mip_chain_build
  // writes the smaller levels after level 0.
  int w = low_detail_width(t.tile_side, c), h = low_detail_width(t.tile_side, r);
  size_t need = (size_t)mip_chain_bytes(w, h, 3);
  if (g.scratch.size() < need) g.scratch.resize(need);
  int last = 2 * t.tile_side;
  for (int j = 0; j < h; j++) {
    // Rows and columns beyond the field repeat its edge samples; for example, r = 0 and j = 0 asks
    // for sample -32, which clamps to 0.
    int sr = std::clamp(LOW_DETAIL_STEP * r - LOW_DETAIL_BORDER + j, 0, last);
    uint8_t* out = g.scratch.data() + (size_t)j * w * 3;
    for (int i = 0; i < w; i++) {
      int sc = std::clamp(LOW_DETAIL_STEP * c - LOW_DETAIL_BORDER + i, 0, last);
      memcpy(out + (size_t)i * 3, t.shading + ((size_t)sr * t.samples + sc) * 3, 3);
    }
  }
  mip_chain_build(g.scratch.data(), w, h, 3, false);
  *width = w;
  *height = h;
}

// ---------------------------------------------------------------- marks

// Stamps the level slots whose sample range meets [x0, x1] x [z0, z1] (ends
// included) and that hold no older change.
void stamp_slots(GroundDrawing& g, const Terrain& t, int x0, int x1, int z0, int z1) {
  // Nothing is stamped while no level window is drawn or before the first camera cell, since
  // GROUND_NO_CELL lies below -999999. Only slots at zero take the counter, so a slot keeps the
  // stamp of its oldest pending change.
  if (g.min_level >= GROUND_WINDOW_LEVELS || g.camera_cell_x < -999999) return;
  int m = t.size_exponent;
  for (int lv = std::max(g.min_level, 0); lv < GROUND_WINDOW_LEVELS; lv++) {
    // m - t only shrinks as lv grows, so once a level has no window, no finer-numbered level has
    // one either.
    if (!ground_level_has_window(lv, m)) break;
    int ox = ground_window_origin(g.camera_cell_x, lv, m), oz = ground_window_origin(g.camera_cell_z, lv, m);
    // A level-lv texture covers 1 << lv cells, that is 2 << lv samples; level 2 spans 8. Edges
    // that only touch count as overlap.
    int span = 2 << lv;
    for (int r = 0; r < 4; r++) {
      int s0 = (oz + r) * span;
      if (s0 > z1 || s0 + span < z0) continue;
      for (int c = 0; c < 4; c++) {
        int q0 = (ox + c) * span;
        if (q0 > x1 || q0 + span < x0) continue;
        if (g.level_stamp[lv][r][c] == 0) g.level_stamp[lv][r][c] = g.stamp_counter;
      }
    }
  }
}

// Marks the blocks covering samples [x0, x1] x [z0, z1].
void mark_blocks(GroundDrawing& g, const Terrain& t, int x0, int x1, int z0, int z1) {
  int blocks = blocks_per_side(t);
  if (blocks <= 0) return;
  // A shift by 7 divides by the 128 samples of a block. The clamps let a decal that reaches past
  // the field mark the edge blocks.
  int bx0 = std::clamp(x0 >> 7, 0, blocks - 1), bx1 = std::clamp(x1 >> 7, 0, blocks - 1);
  int bz0 = std::clamp(z0 >> 7, 0, blocks - 1), bz1 = std::clamp(z1 >> 7, 0, blocks - 1);
  for (int bz = bz0; bz <= bz1; bz++)
    for (int bx = bx0; bx <= bx1; bx++) bit_set(g.block_dirty, bz * blocks + bx);
}

// ---------------------------------------------------------------- textures

// A K x K checker of squares of size pixels and the given brightness, as a
// ground texture that is painted over later.
TextureId placeholder(GroundDrawing& g, int size, int brightness) {
  // The placeholder is K x K at the current ground_texture_size. Its minification filter starts as
  // NEAREST and stays so when neither mipmap path exists, so only level 0, which the copy path
  // overwrites, is sampled.
  int k = g.ground_texture_size;
  std::vector<uint8_t> image((size_t)mip_chain_bytes(k, k, 3));
  for (int y = 0; y < k; y++)
    for (int x = 0; x < k; x++) {
      uint8_t v = (x / size + y / size) % 2 ? (uint8_t)brightness : 0;
      memset(&image[((size_t)y * k + x) * 3], v, 3);
    }
  mip_chain_build(image.data(), k, k, 3, false);
  TextureId id = texture_create(image.data(), k, k, 3, false, false);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  const GlCaps& caps = gl_caps();
  // On the frame-buffer path the mipmaps are built now and again after every paint in
  // ground_texture_render. On the copy path the driver's automatic generation refreshes them after
  // each copy.
  if (g.framebuffer) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    gl.GenerateMipmapEXT(GL_TEXTURE_2D);
  } else if (caps.has_generate_mipmap) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return id;
}

// Deletes the level and block textures and the frame buffer.
void delete_painted_textures(GroundDrawing& g) {
  // Level ids are zeroed so a later call does not delete them twice; the block list is emptied for
  // the same reason.
  for (auto& level : g.level_textures)
    for (auto& row : level)
      for (TextureId& id : row) {
        texture_delete(id);
        id = 0;
      }
  for (TextureId& id : g.block_textures) texture_delete(id);
  g.block_textures.clear();
  // The frame buffer is deleted only while a context exists, but its id is cleared in every case.
  if (g.framebuffer && gl_context_ready()) gl.DeleteFramebuffersEXT(1, &g.framebuffer);
  g.framebuffer = 0;
}

// The level and block textures at size k as placeholders, every block to
// be painted and no slot ready.
void make_painted_textures(GroundDrawing& g, const Terrain& t) {
  for (int lv = 0; lv < GROUND_WINDOW_LEVELS; lv++)
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) {
        // Coarser levels get smaller, dimmer checkers: level 0 has 64-pixel squares at (1530 - 0)
        // / 6 = 255, and level 5 has 2-pixel squares at 255 / 6 = 42.
        g.level_textures[lv][r][c] = placeholder(g, 64 >> lv, (1530 - 255 * lv) / 6);
        g.level_ready[lv][r][c] = 0;
        g.level_stamp[lv][r][c] = 0;
      }
  int blocks = blocks_per_side(t);
  g.block_textures.assign((size_t)blocks * blocks, 0);
  // A brightness of 0 makes both checker colours black, so an unpainted block shows as plain
  // black.
  for (TextureId& id : g.block_textures) id = placeholder(g, 16, 0);
  // block_dirty must already hold blocks * blocks bits. Setting every bit makes the next update
  // paint every block.
  for (int i = 0; i < blocks * blocks; i++) bit_set(g.block_dirty, i);
}

// Gives up the frame buffer for the copy path, remaking the textures that
// must fit the frame then.
void switch_to_copy_path(GroundDrawing& g, const Terrain& t) {
  // Every painted picture is lost and the placeholders return. Clearing framebuffer_failed lets
  // ground_texture_render paint again, now into the frame.
  delete_painted_textures(g);
  g.framebuffer_failed = false;
  g.copy_path = true;
  g.ground_texture_size = copy_path_size(game_settings().ground_texture_size);
  make_painted_textures(g, t);
}

// ---------------------------------------------------------------- painting

void paint_tiles(const Terrain& t, int tx, int tz, int n) {
  // With the projection from ground_texture_render, quads at z = -1 spanning [-1, 1] fill the k x
  // k viewport. GL_DECAL shows the tile texture's colour unchanged, and the tiles are drawn
  // opaque.
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glColor4f(1, 1, 1, 1);
  // Each of the n cells gets 2 / n of clip space; for n = 64, that is 1/32.
  float step = 2.0f / (float)n;
  // Looked up before any quad begins: a texture loaded for the first time
  // between glBegin and glEnd would fail.
  TextureId ids[TILE_LIMIT];
  for (int k = 0; k < TILE_LIMIT; k++) ids[k] = track_texture(t.tile_textures[k]);
  // Binding is not allowed inside glBegin/glEnd, so quads are batched while neighbouring cells
  // share a texture, and a batch closes before each bind. The value -1 forces the first bind.
  TextureId bound = (TextureId)-1;
  bool open = false;
  for (int j = 0; j < n; j++) {
    int cz = tz + j;
    for (int i = 0; i < n; i++) {
      int cx = tx + i;
      // Every tile_map entry must be below TILE_LIMIT, because it indexes ids directly.
      TextureId id = ids[t.tile_map[(size_t)cz * t.tile_side + cx]];
      if (id != bound) {
        if (open) glEnd();
        glBindTexture(GL_TEXTURE_2D, id);
        render_stats().texture_changes++;
        bound = id;
        glBegin(GL_QUADS);
        open = true;
      }
      float x0 = (float)i * step - 1, x1 = x0 + step, y0 = (float)j * step - 1, y1 = y0 + step;
      glTexCoord2f(TILE_INSET, TILE_INSET);
      glVertex3f(x0, y0, -1);
      glTexCoord2f(1 - TILE_INSET, TILE_INSET);
      glVertex3f(x1, y0, -1);
      glTexCoord2f(1 - TILE_INSET, 1 - TILE_INSET);
      glVertex3f(x1, y1, -1);
      glTexCoord2f(TILE_INSET, 1 - TILE_INSET);
      glVertex3f(x0, y1, -1);
    }
  }
  if (open) glEnd();
}

// One decal quad, or F x F pieces of it for the ATI workaround.
void decal_quad(const float centre[2], const float a[2], const float b[2], int pieces) {
  // The quad spans centre ± a ± b. Each piece keeps its share of the texture coordinates: with
  // pieces = 2, the four quads cover u and v in [0, 0.5] and [0.5, 1]. The caller must have opened
  // glBegin(GL_QUADS).
  float inv = 1.0f / (float)pieces;
  for (int pj = 0; pj < pieces; pj++)
    for (int pi = 0; pi < pieces; pi++) {
      float u0 = (float)pi * inv, u1 = u0 + inv, v0 = (float)pj * inv, v1 = v0 + inv;
      auto corner = [&](float u, float v) {
        glTexCoord2f(u, v);
        glVertex3f(centre[0] + (2 * u - 1) * a[0] + (2 * v - 1) * b[0],
                   centre[1] + (2 * u - 1) * a[1] + (2 * v - 1) * b[1], -1);
      };
      corner(u0, v0);
      corner(u1, v0);
      corner(u1, v1);
      corner(u0, v1);
    }
}

void paint_decals(GroundDrawing& g, const Terrain& t, int tx, int tz, int n) {
  // Cell tx starts at 2 * tx samples of t.cell world units each, so this is the world rectangle of
  // the painted cells.
  float x0 = 2.0f * (float)tx * t.cell, z0 = 2.0f * (float)tz * t.cell;
  float x1 = 2.0f * (float)(tx + n) * t.cell, z1 = 2.0f * (float)(tz + n) * t.cell;
  const std::vector<int>& list = decals_in_rect(g, t, x0, z0, x1, z1);
  g.ground_texture_quads += (int)list.size();
  render_stats().decals += (int)list.size();
  // The list comes back ascending and without duplicates. Its textures are looked up before any
  // glBegin, for the same reason as the tiles.
  if (list.empty()) return;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor4f(1, 1, 1, 1);
  float q = 1.0f / (x1 - x0);
  std::vector<TextureId>& ids = g.decal_textures;
  ids.clear();
  for (int index : list) ids.push_back(track_texture(t.decals[index].texture));
  TextureId bound = (TextureId)-1;
  bool open = false;
  for (size_t k = 0; k < list.size(); k++) {
    const Decal& d = t.decals[list[k]];
    TextureId id = ids[k];
    if (id != bound) {
      if (open) glEnd();
      glBindTexture(GL_TEXTURE_2D, id);
      render_stats().texture_changes++;
      bound = id;
      glBegin(GL_QUADS);
      open = true;
    }
    // The centre maps x0 to -1 and x1 to +1. The half-axes a and b turn the decal's world
    // half-extents (aspect * size / 2 and size / 2, rotated by its angle) into clip units through
    // 2 * q.
    float centre[2] = {2 * q * (d.x - x0) - 1, 2 * q * (d.z - z0) - 1};
    float a[2] = {d.cos_angle * d.aspect * d.size * q, -d.sin_angle * d.aspect * d.size * q};
    float b[2] = {d.sin_angle * d.size * q, d.cos_angle * d.size * q};
    int pieces = 1;
    // Pieces double until each is at most 256 in decal size units; for example, size 700 gives 350
    // with 2 pieces and 175 with 4. The cap at 1 << 16 bounds the loop.
    if (g_run.ati_workaround && d.size > 256) {
      pieces = 2;
      while (d.size / (float)pieces > 256 && pieces < (1 << 16)) pieces *= 2;
    }
    decal_quad(centre, a, b, pieces);
  }
  if (open) glEnd();
}

// The texture coordinate of sample p in low-detail texture k along an axis.
float shading_coordinate(const GroundDrawing& g, int p, int k) {
  // The texture coordinate is the sample's pixel offset inside texture k, moved to the pixel
  // centre and divided by the texture width. For example, p = 448 and k = 1 gives 32.5 / 512. Only
  // the last row or column can be narrower, and both share one scale because both use
  // low_detail_width of w - 1.
  float scale = k == g.low_detail_side - 1 ? g.low_detail_last_scale : 1.0f / LOW_DETAIL_MAX;
  return ((float)(p - LOW_DETAIL_STEP * k + LOW_DETAIL_BORDER) + 0.5f) * scale;
}

void paint_shading(GroundDrawing& g, int tx, int tz, int n) {
  glEnable(GL_BLEND);
  // 2 x picture x shading: the shading is stored at half scale.
  glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glColor4f(1, 1, 1, 1);
  int w = g.low_detail_side;
  int a_end = 2 * (tx + n), b_end = 2 * (tz + n);
  // Pieces end on multiples of 64 samples. Since 448 is a multiple of 64, a piece never crosses
  // the start of the next texture, and its end stays inside the current texture's 32-sample
  // border; for example, 384..448 lies in texture 0 at pixels 416..480.
  for (int b0 = 2 * tz; b0 < b_end;) {
    int b1 = std::min((b0 / 64 + 1) * 64, b_end);
    // Samples at or past 448 * w fall into the last texture, which is wide enough to hold them.
    int kr = std::min(b0 / LOW_DETAIL_STEP, w - 1);
    for (int a0 = 2 * tx; a0 < a_end;) {
      int a1 = std::min((a0 / 64 + 1) * 64, a_end);
      int kc = std::min(a0 / LOW_DETAIL_STEP, w - 1);
      glBindTexture(GL_TEXTURE_2D, g.low_detail_textures[(size_t)kr * w + kc]);
      render_stats().texture_changes++;
      float u0 = shading_coordinate(g, a0, kc), u1 = shading_coordinate(g, a1, kc);
      float v0 = shading_coordinate(g, b0, kr), v1 = shading_coordinate(g, b1, kr);
      float scale = 2.0f / (float)n;
      // a0 is in samples, so a0 / 2 is in cells; for example, tx = 5, n = 1 and a0 = 10..12 maps
      // to -1..+1.
      float x0 = ((float)a0 / 2 - (float)tx) * scale - 1, x1 = ((float)a1 / 2 - (float)tx) * scale - 1;
      float y0 = ((float)b0 / 2 - (float)tz) * scale - 1, y1 = ((float)b1 / 2 - (float)tz) * scale - 1;
      glBegin(GL_QUADS);
      glTexCoord2f(u0, v0);
      glVertex3f(x0, y0, -1);
      glTexCoord2f(u1, v0);
      glVertex3f(x1, y0, -1);
      glTexCoord2f(u1, v1);
      glVertex3f(x1, y1, -1);
      glTexCoord2f(u0, v1);
      glVertex3f(x0, y1, -1);
      glEnd();
      a0 = a1;
    }
    b0 = b1;
  }
}

}  // namespace

// ---------------------------------------------------------------- camera and marks

void ground_camera_cell(GroundDrawing& g, const Terrain& t) {
  // Only x and z of the position count. The cells are in samples, because the windows measure in
  // samples.
  float inv = 1.0f / t.cell;
  // Far outside the field the windows clamp anyway; the bound keeps the
  // window arithmetic from overflowing.
  g.camera_cell_x = std::clamp(floor_to_int(g.camera_position[0] * inv), -(1 << 29), 1 << 29);
  g.camera_cell_z = std::clamp(floor_to_int(g.camera_position[2] * inv), -(1 << 29), 1 << 29);
}

// Decals that are out of range, or that come before any textures are made, are ignored.
void ground_mark_decal(GroundDrawing& g, const Terrain& t, int index) {
  if (index < 0 || index >= t.decals.count || g.block_dirty.empty()) return;
  const Decal& d = t.decals[index];
  // hx and hz are the half-extents of the rotated rectangle's bounding box; for example, size 10,
  // aspect 2 and angle 0 give hx = 10 and hz = 5.
  float hx = std::fabs(d.cos_angle * d.aspect * d.size / 2) + std::fabs(d.sin_angle * d.size / 2);
  float hz = std::fabs(d.cos_angle * d.size / 2) + std::fabs(d.sin_angle * d.aspect * d.size / 2);
  auto sample = [&](float v) { return (int)std::lround(std::fmin(std::fmax(v / t.cell, -1e8f), 1e8f)); };
  int x0 = sample(d.x - hx), x1 = sample(d.x + hx), z0 = sample(d.z - hz), z1 = sample(d.z + hz);
  mark_blocks(g, t, x0, x1, z0, z1);
  stamp_slots(g, t, x0, x1, z0, z1);
}

// The result is one of g.decal_lists and stays valid only until the next call. Rectangle edges map
// to bins of extent / DECAL_BIN_SIDE.
const std::vector<int>& decals_in_rect(GroundDrawing& g, const Terrain& t, float x0, float z0, float x1, float z1) {
  auto bin = [&](float v) {
    float f = std::floor(v / t.extent * DECAL_BIN_SIDE);
    // Negative values and NaN both fall to bin 0.
    if (!(f >= 0)) return 0;  // NaN too
    return f > DECAL_BIN_SIDE - 1 ? DECAL_BIN_SIDE - 1 : (int)f;
  };
  int bx0 = bin(x0), bx1 = bin(x1), bz0 = bin(z0), bz1 = bin(z1);
  std::vector<int>* out = &g.decal_lists[0];
  out->clear();
  // A single bin is copied as it stands.
  if (bx0 == bx1 && bz0 == bz1) {
    const GrowList<int>& own = t.decal_bins[bz0 * DECAL_BIN_SIDE + bx0];
    out->assign(own.begin(), own.end());
    return *out;
  }
  // Merged bin after bin, the two lists taking turns as the result.
  std::vector<int>* other = &g.decal_lists[1];
  other->clear();
  // Each bin's list must be ascending. The two-way merge then keeps the result ascending, and the
  // back() check drops a decal listed in several bins; for example, {2, 5} merged with {3, 5, 9}
  // gives {2, 3, 5, 9}.
  for (int bz = bz0; bz <= bz1; bz++)
    for (int bx = bx0; bx <= bx1; bx++) {
      const GrowList<int>& b = t.decal_bins[bz * DECAL_BIN_SIDE + bx];
      other->clear();
      size_t i = 0;
      int j = 0;
      while (i < out->size() || j < b.count) {
        int v;
        if (j >= b.count || (i < out->size() && (*out)[i] <= b[j])) {
          v = (*out)[i++];
        } else {
          v = b[j++];
        }
        if (other->empty() || other->back() != v) other->push_back(v);
      }
      std::swap(out, other);
    }
  return *out;
}

// ---------------------------------------------------------------- building

void low_detail_build(GroundDrawing& g, const Terrain& t) {
  // low_detail_textures must already hold w * w entries. Clearing the dirty bits and the cursor
  // makes the next rebuild start fresh.
  int w = g.low_detail_side;
  if (!gl_context_ready() || w <= 0 || !t.shading) return;
  std::fill(g.low_detail_dirty.begin(), g.low_detail_dirty.end(), 0);
  g.low_detail_next = 0;
  // Only the last column and row can be narrower; for example, tile_side 512 with w = 3 gives
  // width 256 and a scale of 1/256.
  g.low_detail_last_scale = 1.0f / (float)low_detail_width(t.tile_side, w - 1);
  for (int r = 0; r < w; r++)
    for (int c = 0; c < w; c++) {
      int iw, ih;
      low_detail_image(g, t, r, c, &iw, &ih);
      g.low_detail_textures[(size_t)r * w + c] = texture_create(g.scratch.data(), iw, ih, 3, false, false);
    }
  if (game_settings().debug_level >= 1) {
    log_printf("%dx%d low detail textures needed for %dx%d field\n", w, w, t.samples, t.samples);
    log_printf("%lu bytes texture memory used after low detail ground textures\n", texture_memory());
  }
}

// The cursor low_detail_next persists, so each call resumes after the last texture it examined.
// One call examines at most w * w entries and rebuilds at most limit of them, where a limit of 0
// or less means no cap.
void low_detail_rebuild(GroundDrawing& g, const Terrain& t, int limit) {
  int w = g.low_detail_side;
  if (!gl_context_ready() || w <= 0 || g.low_detail_textures.empty() || !g.low_detail_textures[0]) return;
  int rebuilt = 0;
  GLint unpack = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
  // RGB rows of small mip levels are not 4-byte multiples (2 pixels is 6 bytes), so rows are
  // unpacked byte-aligned and the old alignment is restored afterwards.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int examined = 0; examined < w * w; examined++) {
    if (limit > 0 && rebuilt >= limit) break;
    int index = g.low_detail_next;
    g.low_detail_next = (index + 1) % (w * w);
    if (!bit(g.low_detail_dirty, index)) continue;
    bit_clear(g.low_detail_dirty, index);
    int r = index / w, c = index % w;
    int x0 = LOW_DETAIL_STEP * c, z0 = LOW_DETAIL_STEP * r;
    // New shading changes what the blocks and window slots show, so they are marked for repainting
    // too.
    mark_blocks(g, t, x0, x0 + LOW_DETAIL_STEP, z0, z0 + LOW_DETAIL_STEP);
    stamp_slots(g, t, x0, x0 + LOW_DETAIL_STEP, z0, z0 + LOW_DETAIL_STEP);
    int iw, ih;
    low_detail_image(g, t, r, c, &iw, &ih);
    glBindTexture(GL_TEXTURE_2D, g.low_detail_textures[(size_t)index]);
    const uint8_t* data = g.scratch.data();
    // Levels are uploaded from the chain in scratch, halving each side with a floor of 1, down to
    // 1 x 1, in the order mip_chain_build lays them out.
    for (int level = 0;; level++) {
      glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, iw, ih, GL_RGB, GL_UNSIGNED_BYTE, data);
      data += (size_t)iw * ih * 3;
      if (iw == 1 && ih == 1) break;
      iw = std::max(iw / 2, 1);
      ih = std::max(ih / 2, 1);
    }
    rebuilt++;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void ground_textures_create(GroundDrawing& g, const Terrain& t) {
  if (!gl_context_ready() || blocks_per_side(t) <= 0) return;
  const GlCaps& caps = gl_caps();
  // With frame buffers the texture size is the setting clamped to 1..4096; on the copy path it
  // must also fit the frame.
  int setting = std::clamp(game_settings().ground_texture_size, 1, 4096);
  g.copy_path = !caps.has_fbo;
  if (caps.has_fbo) {
    gl.GenFramebuffersEXT(1, &g.framebuffer);
    g.ground_texture_size = setting;
    post_message("Using frame buffer objects");
  } else {
    g.framebuffer = 0;
    g.ground_texture_size = copy_path_size(setting);
  }
  make_painted_textures(g, t);
  // Updates do nothing until this flag is set.
  g.textures_made = true;
}

void ground_drawing_free(GroundDrawing& g) {
  if (gl_context_ready()) {
    for (TextureId id : g.low_detail_textures) texture_delete(id);
    delete_painted_textures(g);
  }
  // Resetting the whole struct clears textures_made and every id, even when no context was left to
  // delete them.
  g = GroundDrawing{};
}

// ---------------------------------------------------------------- painting

void ground_texture_render(GroundDrawing& g, const Terrain& t, TextureId texture, int tx, int tz, int n) {
  // Cells [tx, tx + n) x [tz, tz + n) are painted into texture, either through the attached frame
  // buffer or into the bottom-left k x k of the frame followed by a copy. The projection, viewport
  // and enables set here are restored only by the push and pop in ground_textures_update.
  if (g.framebuffer_failed || n <= 0) return;
  int k = g.ground_texture_size;
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glViewport(0, 0, k, k);
  if (g.framebuffer) {
    gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, g.framebuffer);
    gl.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
    GLenum status = gl.CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
      // Once: the frame buffer is given up for the copy path at the end of
      // this update, and the texture keeps its picture until then.
      post_message("Framebuffer error %x", (unsigned)status);
      g.framebuffer_failed = true;
      gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
      glDepthMask(GL_TRUE);
      return;
    }
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The near plane at 0.5 with half-width 0.5 makes the plane z = -1 map x and y in [-1, 1]
  // exactly onto the viewport.
  glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);

  // Order matters: tiles replace, decals blend over them, and the shading multiplies everything
  // under it.
  paint_tiles(t, tx, tz, n);
  g.ground_texture_quads += n * n;
  if (t.has_decals) paint_decals(g, t, tx, tz, n);
  paint_shading(g, tx, tz, n);
  glDisable(GL_BLEND);

  if (g.framebuffer) {
    gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glBindTexture(GL_TEXTURE_2D, texture);
    gl.GenerateMipmapEXT(GL_TEXTURE_2D);
  } else {
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only level 0 is copied; the lower levels come from the filter and mipmap setup made in
    // placeholder.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, k, k);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glDepthMask(GL_TRUE);
  g.textures_painted++;
}

// Each update detects the workaround once, records the frame size, fits the copy-path size, saves
// GL state, paints dirty blocks, moves the windows, paints at most one level slot, restores state,
// and switches to the copy path if the frame buffer failed.
void ground_textures_update(GroundDrawing& g, const Terrain& t, int frame_width, int frame_height) {
  if (!g.textures_made || !gl_context_ready()) return;
  if (!g_run.ati_decided) {
    g_run.ati_decided = true;
    g_run.ati_workaround = gl_caps().gl_renderer.find("ATI Radeon X1270") != std::string::npos;
    if (g_run.ati_workaround) log_printf("Working around ATI Radeon X1270 bug\n");
  }
  if (frame_width > 0 && frame_height > 0) {
    g_run.frame_width = frame_width;
    g_run.frame_height = frame_height;
  }
  // On the copy path the textures are painted in the frame: they must fit.
  if (g.copy_path && g.ground_texture_size > copy_path_size(game_settings().ground_texture_size))
    switch_to_copy_path(g, t);

  int m = t.size_exponent;
  shader_use(SHADER_NONE);
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_VIEWPORT_BIT | GL_TEXTURE_BIT |
               GL_CURRENT_BIT | GL_POLYGON_BIT | GL_SCISSOR_BIT);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();

  int old_x[GROUND_WINDOW_LEVELS], old_z[GROUND_WINDOW_LEVELS];
  // Origins are taken before ground_camera_cell moves the camera. Without an old cell they become
  // GROUND_NO_CELL, so the offsets are huge, every slot lands outside and none is ready.
  bool had_cell = g.camera_cell_x >= -999999;
  for (int lv = 0; lv < GROUND_WINDOW_LEVELS; lv++) {
    old_x[lv] = had_cell ? ground_window_origin(g.camera_cell_x, lv, m) : GROUND_NO_CELL;
    old_z[lv] = had_cell ? ground_window_origin(g.camera_cell_z, lv, m) : GROUND_NO_CELL;
  }
  int blocks = blocks_per_side(t);
  g.textures_painted = 0;
  for (int bz = 0; bz < blocks; bz++)
    for (int bx = 0; bx < blocks; bx++) {
      int i = bz * blocks + bx;
      if (!bit(g.block_dirty, i)) continue;
      ground_texture_render(g, t, g.block_textures[(size_t)i], BLOCK_CELLS * bx, BLOCK_CELLS * bz, BLOCK_CELLS);
      bit_clear(g.block_dirty, i);
    }
  // Counting quads restarts here, so ground_texture_quads covers only the level slots.
  g.blocks_painted = g.textures_painted;
  g.ground_texture_quads = 0;
  ground_camera_cell(g, t);

  // Slots follow the window: pictures of areas still inside it stay.
  for (int lv = GROUND_WINDOW_LEVELS - 1; lv >= 0; lv--) {
    if (!ground_level_has_window(lv, m)) continue;
    int dx = ground_window_origin(g.camera_cell_x, lv, m) - old_x[lv];
    int dz = ground_window_origin(g.camera_cell_z, lv, m) - old_z[lv];
    if (dx == 0 && dz == 0) continue;
    TextureId ids[4][4];
    int ready[4][4], stamp[4][4];
    memcpy(ids, g.level_textures[lv], sizeof ids);
    memcpy(ready, g.level_ready[lv], sizeof ready);
    memcpy(stamp, g.level_stamp[lv], sizeof stamp);
    // Slot (r, c) takes what stood at (r + dz, c + dx). Texture ids wrap modulo 4, so all 16
    // objects stay in use, but readiness and stamps carry over only from positions still inside.
    // For example, with dx = 1 column 3 receives old column 0's texture, marked not ready.
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) {
        int sr = r + dz, sc = c + dx;
        g.level_textures[lv][r][c] = ids[((sr % 4) + 4) % 4][((sc % 4) + 4) % 4];
        bool inside = sr >= 0 && sr < 4 && sc >= 0 && sc < 4;
        g.level_ready[lv][r][c] = inside ? ready[sr][sc] : 0;
        g.level_stamp[lv][r][c] = inside ? stamp[sr][sc] : 0;
      }
  }

  // A min_level of 6 or more means no level window is drawn.
  if (g.min_level < GROUND_WINDOW_LEVELS) {
    int lo = std::max(g.min_level, 0);
    // The missing ones first, coarsest level first, one a frame.
    bool painted = false, all_ready = true;
    // all_ready stays true only if the scan found no slot that was not ready; the first such slot
    // is painted and the scan stops.
    for (int lv = GROUND_WINDOW_LEVELS - 1; lv >= lo && !painted; lv--) {
      if (!ground_level_has_window(lv, m)) continue;
      int ox = ground_window_origin(g.camera_cell_x, lv, m), oz = ground_window_origin(g.camera_cell_z, lv, m);
      for (int r = 0; r < 4 && !painted; r++)
        for (int c = 0; c < 4 && !painted; c++) {
          if (g.level_ready[lv][r][c]) continue;
          all_ready = false;
          // The slot is marked ready and its stamp cleared before painting, because the new
          // picture shows every change made so far.
          g.level_ready[lv][r][c] = 1;
          g.level_stamp[lv][r][c] = 0;
          // Window origins are in level-lv textures; a shift by lv turns them into cells. For
          // example, lv 3, ox 2 and c 1 give cell 24 and n = 8.
          ground_texture_render(g, t, g.level_textures[lv][r][c], (ox + c) << lv, (oz + r) << lv, 1 << lv);
          painted = true;
        }
    }
    // Then the oldest change.
    if (all_ready) {
      // The smallest positive stamp is the oldest change. Ties keep the first found, that is the
      // finest level and then the lowest row and column.
      int best_lv = -1, best_r = 0, best_c = 0;
      for (int lv = lo; lv < GROUND_WINDOW_LEVELS; lv++) {
        if (!ground_level_has_window(lv, m)) break;
        for (int r = 0; r < 4; r++)
          for (int c = 0; c < 4; c++) {
            int s = g.level_stamp[lv][r][c];
            if (s > 0 && (best_lv < 0 || s < g.level_stamp[best_lv][best_r][best_c])) best_lv = lv, best_r = r, best_c = c;
          }
      }
      if (best_lv >= 0) {
        g.level_stamp[best_lv][best_r][best_c] = 0;
        int ox = ground_window_origin(g.camera_cell_x, best_lv, m);
        int oz = ground_window_origin(g.camera_cell_z, best_lv, m);
        ground_texture_render(g, t, g.level_textures[best_lv][best_r][best_c], (ox + best_c) << best_lv,
                              (oz + best_r) << best_lv, 1 << best_lv);
      }
    }
  }

  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
  // The switch runs after the state is restored. It deletes every painted texture, so all blocks
  // and slots are painted again over later updates.
  if (g.framebuffer_failed) switch_to_copy_path(g, t);
}

// ---------------------------------------------------------------- refresh

void terrain_refresh() {
  Terrain& t = terrain_record();
  GroundDrawing& g = ground_drawing();
  // The per-frame share: a budget of 1000 for the split distances and at most one low-detail
  // texture.
  terrain_lod_errors(t, g, 1000);
  low_detail_rebuild(g, t, 1);
}

void terrain_refresh_all() {
  Terrain& t = terrain_record();
  GroundDrawing& g = ground_drawing();
  // An int-max budget runs the split distances to completion, but low-detail textures still
  // rebuild one a call.
  terrain_lod_errors(t, g, 0x7fffffff);
  low_detail_rebuild(g, t, 1);
  // Every slot is painted again: the old pictures may show the ground as
  // it was before.
  g.camera_cell_x = GROUND_NO_CELL;
  g.camera_cell_z = GROUND_NO_CELL;
}

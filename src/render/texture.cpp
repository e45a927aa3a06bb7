// texture.cpp -- the texture cache: texture files by name turned into GL
// textures once while a track uses them, their animations, and the texture
// memory the per-track logs report.
#include "render/render.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "assets/image.h"
#include "common/settings.h"
#include "platform/platform.h"
#include "render/gl_internal.h"

namespace {

struct TextureEntry {
  TextureId id = 0;
  int generation = 0;  // track generation of last use; 0 = permanent
  unsigned long bytes = 0;  // texture memory it took when created
  std::string name;    // as asked for: a leading "!" makes another entry
};

struct TextureAnimation {
  TextureId id = 0;
  ImageSequence* sequence = nullptr;  // owned
  int shown_frame = 0;
  int anim_start_tick = 0;
  bool paused = false;
};

struct TextureCache {
  std::vector<TextureEntry> entries;  // load order
  std::vector<TextureAnimation> animations;
  unsigned long memory = 0;  // bytes uploaded for the current track
  int generation = 0;        // raised at every track (re)load
};

TextureCache g_cache;
// Textures made without an alpha channel: every texel opaque, so what is
// drawn with them alone needs neither blending nor the alpha test. Unknown
// ids count as not opaque.
std::vector<TextureId> g_opaque;  // ascending

void mark_opaque(TextureId id, bool opaque) {
  auto at = std::lower_bound(g_opaque.begin(), g_opaque.end(), id);
  bool listed = at != g_opaque.end() && *at == id;
  if (opaque && !listed) g_opaque.insert(at, id);
  if (!opaque && listed) g_opaque.erase(at);
}

bool is_power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

int next_power_of_two(int n) {
  int p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

// The most common colour of the picture's edge pixels, each channel cut to
// eight levels: what a clamped texture shows beyond its edge on drivers
// without clamp-to-edge.
void edge_colour(const uint8_t* image, int w, int h, int channels, float out[4]) {
  std::vector<int> counts(512, 0);
  int best = -1, best_count = 0;
  auto count = [&](int x, int y) {
    const uint8_t* p = image + ((size_t)y * w + x) * channels;
    int bin = (p[0] >> 5) << 6 | (p[1] >> 5) << 3 | (p[2] >> 5);
    if (++counts[(size_t)bin] > best_count) best_count = counts[(size_t)bin], best = bin;
  };
  for (int x = 0; x < w; x++) {
    count(x, 0);
    if (h > 1) count(x, h - 1);
  }
  for (int y = 1; y + 1 < h; y++) {
    count(0, y);
    if (w > 1) count(w - 1, y);
  }
  out[0] = (float)(best >> 6 & 7) / 7.0f;
  out[1] = (float)(best >> 3 & 7) / 7.0f;
  out[2] = (float)(best & 7) / 7.0f;
  out[3] = 1;
}

// Uploads the levels of a chain over an existing texture (animations).
void upload_levels_over(const Image* frame) {
  const uint8_t* data = frame->pixels;
  int w = frame->width, h = frame->height;
  GLenum format = frame->channels == 4 ? GL_RGBA : GL_RGB;
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  if (frame->channels == 4) mark_opaque((TextureId)bound, false);
  for (int level = 0; w > 0 && h > 0; level++) {
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, format, GL_UNSIGNED_BYTE, data);
    data += (size_t)w * h * frame->channels;
    w /= 2;
    h /= 2;
  }
}

TextureAnimation* find_animation(TextureId id) {
  for (TextureAnimation& a : g_cache.animations)
    if (a.id == id) return &a;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- creating

TextureId texture_create(const uint8_t* image, int width, int height, int channels, bool repeat_s,
                         bool repeat_t) {
  if (!gl_context_ready() || !image || width <= 0 || height <= 0 || (channels != 3 && channels != 4)) return 0;
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_s ? GL_REPEAT : GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_t ? GL_REPEAT : GL_CLAMP);
  // Clamp-to-edge keeps the border colour out of clamped edges; a driver
  // without it gets the sharper filter, which blends less border in.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (!repeat_s) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  if (!repeat_t) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  bool no_edge_clamp = glGetError() != GL_NO_ERROR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  no_edge_clamp ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  float border[4] = {0, 0, 0, 0};
  if (channels == 3) edge_colour(image, width, height, channels, border);
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

  GLint unpack = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
  const uint8_t* data = image;
  int w = width, h = height;
  for (int level = 0;; level++) {
    glTexImage2D(GL_TEXTURE_2D, level, channels, w, h, 0, format, GL_UNSIGNED_BYTE, data);
    size_t bytes = (size_t)w * h * channels;
    g_cache.memory += bytes;
    data += bytes;
    if (w == 1 && h == 1) break;
    w = std::max(w / 2, 1);
    h = std::max(h / 2, 1);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
  glBindTexture(GL_TEXTURE_2D, 0);
  mark_opaque(id, channels == 3);
  return id;
}

TextureId texture_create_scaled(const uint8_t* image, int width, int height, int channels, bool repeat_s,
                                bool repeat_t, int drop_levels) {
  if (!image || width <= 0 || height <= 0 || (channels != 3 && channels != 4)) return 0;
  if (!is_power_of_two(width) || !is_power_of_two(height)) {
    // Nearest-pixel resampling up to the next powers of two, and a new chain.
    int w2 = next_power_of_two(width), h2 = next_power_of_two(height);
    std::vector<uint8_t> scaled((size_t)mip_chain_bytes(w2, h2, channels));
    for (int y = 0; y < h2; y++) {
      const uint8_t* row = image + (size_t)((int64_t)y * height / h2) * width * channels;
      uint8_t* out = scaled.data() + (size_t)y * w2 * channels;
      for (int x = 0; x < w2; x++)
        memcpy(out + (size_t)x * channels, row + (size_t)((int64_t)x * width / w2) * channels, (size_t)channels);
    }
    mip_chain_build(scaled.data(), w2, h2, channels, false);
    return texture_create_scaled(scaled.data(), w2, h2, channels, repeat_s, repeat_t, drop_levels);
  }
  // Levels go from the top, but no texture gets below 128 in its smaller
  // side this way.
  const uint8_t* data = image;
  int w = width, h = height;
  for (int left = drop_levels; left > 0 && w > 128 && h > 128; left--) {
    data += (size_t)w * h * channels;
    w /= 2;
    h /= 2;
  }
  return texture_create(data, w, h, channels, repeat_s, repeat_t);
}

// ---------------------------------------------------------------- the cache

TextureId texture_load(const char* name) {
  if (!name || !*name || !gl_context_ready()) return 0;
  unsigned long memory_before = g_cache.memory;
  TextureNameOptions options = texture_name_options(name);
  int detail = options.full_detail ? 0 : std::clamp(game_settings().texture_detail, 0, 10);

  for (TextureEntry& e : g_cache.entries) {
    bool exact = e.name == name;
    if (!exact && strcasecmp(e.name.c_str(), name) != 0) continue;
    if (!exact) post_message("Warning: case mismatch on '%.900s'", name);
    if (e.generation != 0 && e.generation != g_cache.generation) {
      // Used again by a new track: it counts toward that track's memory.
      g_cache.memory += e.bytes;
      e.generation = g_cache.generation;
    }
    return e.id;
  }

  DecodedTexture decoded;
  if (!texture_decode(options.file, &decoded)) return 0;
  const Image* image = decoded.image;
  TextureId id;
  if (decoded.sequence) {
    // Animation frames are uploaded over the texture as they come, so they
    // keep their full size.
    id = texture_create(image->pixels, image->width, image->height, image->channels, options.repeat_s,
                        options.repeat_t);
  } else {
    id = texture_create_scaled(image->pixels, image->width, image->height, image->channels, options.repeat_s,
                               options.repeat_t, detail);
  }
  if (!id) {
    decoded_texture_free(&decoded);
    return 0;
  }
  if (!is_power_of_two(image->width) || !is_power_of_two(image->height))
    post_message("Warning: Non power of 2 texture '%.950s'", name);
  if (decoded.sequence) {
    TextureAnimation a;
    a.id = id;
    a.sequence = decoded.sequence;
    a.shown_frame = decoded.sequence->sequence[0];
    g_cache.animations.push_back(a);
  } else {
    decoded_texture_free(&decoded);
  }
  TextureEntry e;
  e.id = id;
  e.generation = g_cache.generation;
  e.bytes = g_cache.memory - memory_before;
  e.name = name;
  g_cache.entries.push_back(std::move(e));
  return id;
}

const char* texture_name(TextureId id) {
  for (const TextureEntry& e : g_cache.entries)
    if (e.id == id && id != 0) return e.name.c_str();
  return nullptr;
}

unsigned long texture_memory() { return g_cache.memory; }
int texture_generation() { return g_cache.generation; }

void textures_new_generation() {
  g_cache.generation++;
  g_cache.memory = 0;
}

void textures_release_stale() {
  bool verbose = game_settings().debug_level >= 1;
  size_t kept = 0;
  for (size_t i = 0; i < g_cache.entries.size(); i++) {
    TextureEntry& e = g_cache.entries[i];
    if (e.generation == 0 || e.generation == g_cache.generation) {
      if (kept != i) g_cache.entries[kept] = std::move(e);
      kept++;
      continue;
    }
    if (verbose) post_message("deleting tid %d (%.900s)", (int)e.id, e.name.c_str());
    if (gl_context_ready()) glDeleteTextures(1, &e.id);
    mark_opaque(e.id, false);
  }
  g_cache.entries.resize(kept);
  size_t kept_anims = 0;
  for (size_t i = 0; i < g_cache.animations.size(); i++) {
    TextureAnimation& a = g_cache.animations[i];
    if (texture_name(a.id)) {
      g_cache.animations[kept_anims++] = a;
      continue;
    }
    if (verbose) post_message("deleting anim %d for tid %d", (int)i, (int)a.id);
    image_sequence_free(a.sequence);
  }
  g_cache.animations.resize(kept_anims);
}

void textures_clear() {
  for (TextureEntry& e : g_cache.entries) {
    if (gl_context_ready()) glDeleteTextures(1, &e.id);
    mark_opaque(e.id, false);
  }
  for (TextureAnimation& a : g_cache.animations) image_sequence_free(a.sequence);
  g_cache = TextureCache{};
}

void texture_delete(TextureId id) {
  if (id && gl_context_ready()) glDeleteTextures(1, &id);
  mark_opaque(id, false);
}

bool texture_opaque(TextureId id) { return std::binary_search(g_opaque.begin(), g_opaque.end(), id); }

// ---------------------------------------------------------------- animations

void textures_animate(int tick) {
  for (TextureAnimation& a : g_cache.animations) {
    if (a.paused) continue;
    const ImageSequence* seq = a.sequence;
    int e = std::max(tick - a.anim_start_tick, 0) / seq->ticks_per_frame;
    e = seq->loop ? e % seq->sequence_length : std::min(e, seq->sequence_length - 1);
    int frame = seq->sequence[e];
    if (frame == a.shown_frame) continue;
    glBindTexture(GL_TEXTURE_2D, a.id);
    GLint unpack = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    upload_levels_over(seq->frames[frame]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    glBindTexture(GL_TEXTURE_2D, 0);
    a.shown_frame = frame;
  }
}

void texture_animation_start(TextureId id, int tick) {
  if (TextureAnimation* a = find_animation(id)) {
    a->paused = false;
    a->anim_start_tick = tick;
  }
}

void texture_animation_pause(TextureId id) {
  if (TextureAnimation* a = find_animation(id)) a->paused = true;
}

int texture_animation_frame(TextureId id) {
  const TextureAnimation* a = find_animation(id);
  return a ? a->shown_frame : -1;
}

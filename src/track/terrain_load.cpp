// terrain_load.cpp -- reading the terrain files of a track directory, and
// writing them back for the track editor.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/settings.h"
#include "data/data.h"
#include "platform/platform.h"
#include "assets/image.h"
#include "track/terrain.h"
#include "track/track_internal.h"

// ---------------------------------------------------------------- helpers

bool track_file_exists(const char* name) {
  // An empty or null name counts as absent; otherwise existence means the file opens for reading,
  // and the stream is closed again at once.
  if (!name || !*name) return false;
  Stream* s = open_stream(name, "rb");
  if (!s) return false;
  close_stream(s);
  return true;
}

// A null dir becomes "", so the result is "/" followed by name.
static std::string join_path(const char* dir, const char* name) {
  std::string path = dir ? dir : "";
  path += '/';
  path += name;
  return path;
}

Stream* open_track_file(const char* dir, const char* name, const char* mode, bool required) {
  std::string path = join_path(dir, name);
  Stream* s = open_stream(path.c_str(), mode);
  // Only required files post a message, with the path cut to 950 characters; optional ones fail
  // silently so callers can try a fallback.
  if (!s && required) post_message("Can't open '%.950s'", path.c_str());
  return s;
}

static void digest_hex(const uint8_t digest[20], char out[41]) {
  // Each byte becomes two lowercase hex digits; the size 3 leaves room for snprintf's NUL, which
  // for the last byte lands at out[40].
  for (int i = 0; i < 20; i++) snprintf(out + 2 * i, 3, "%02x", digest[i]);
}

// ---------------------------------------------------------------- terrain.hf

bool terrain_hf_parse(Terrain& t, Stream* s, const char* dir, uint8_t digest_out[20]) {
  int m = 0;
  float cell = 0, min_h = 0, max_h = 0;
  // The trailing space skips whitespace, so the next character is either the ':' of raw samples or
  // the start of other text.
  bool header = stream_scanf(s, "%d %f %f %f ", &m, &cell, &min_h, &max_h) == 4;
  // Sizes outside this range are either unusable by the ground textures or
  // ask for gigabytes; a cell of zero or a non-finite value breaks every query.
  if (!header || m < TERRAIN_MIN_EXPONENT || m > TERRAIN_MAX_EXPONENT || !(cell > 0) ||
      !std::isfinite(cell) || !std::isfinite(min_h) || !std::isfinite(max_h)) {
    post_message("Bad height field parameters");
    post_message("Error reading heights");
    return false;
  }
  // terrain_init_grid frees any earlier arrays and allocates cleared ones, so rows a short read
  // never reaches stay at height 0.
  terrain_init_grid(t, m, cell);
  t.min_height = min_h;
  t.max_height = max_h;
  // base_height keeps the declared minimum even after later edits move min_height.
  t.base_height = min_h;
  t.lod_generation = 1;

  int p = t.samples;
  // Samples 0..65535 map linearly onto min_h..max_h: with min_h 0 and max_h 655.35, scale is 0.01
  // and sample 1000 gives 10 ft.
  float scale = (max_h - min_h) / 65535.0f;
  DigestState digest;
  digest_init(&digest);
  uint8_t* row = track_calloc<uint8_t>((size_t)p * 2);
  bool ok = true;
  // A ':' means little-endian 16-bit rows follow in this stream; anything else sends the heights
  // to terrain.png.
  if (stream_peekc(s) == ':') {
    stream_getc(s);
    for (int r = 0; r < p && ok; r++) {
      if (stream_read(s, row, p * 2) != p * 2) {
        ok = false;
        break;
      }
      digest_update(&digest, row, (size_t)p * 2);
      for (int c = 0; c < p; c++) {
        // Low byte first: bytes 0x34, 0x12 give 0x1234.
        int q = row[2 * c] | row[2 * c + 1] << 8;
        t.heights[(size_t)r * p + c] = min_h + (float)q * scale;
      }
    }
  } else {
    std::string path = join_path(dir, "terrain.png");
    // A null dir, or a picture that cannot be read, leaves image null and the field flat at min_h.
    HeightImage* image = dir ? png_read_height(path.c_str()) : nullptr;
    for (int r = 0; r < p; r++) {
      for (int c = 0; c < p; c++) {
        // A smaller picture repeats its last column and row; none gives a
        // flat field at the minimum.
        int q = image ? image->samples[(size_t)std::min(r, image->height - 1) * image->width +
                                       std::min(c, image->width - 1)]
                      : 0;
        // The picture's samples are written into row in the same byte order as the raw form, so
        // both paths feed the digest identical bytes.
        row[2 * c] = (uint8_t)(q & 255);
        row[2 * c + 1] = (uint8_t)(q >> 8);
        t.heights[(size_t)r * p + c] = min_h + (float)q * scale;
      }
      digest_update(&digest, row, (size_t)p * 2);
    }
    height_image_free(image);
  }
  free(row);
  uint8_t result[20];
  digest_final(&digest, result);
  // The digest is handed out even when reading stopped early; it then covers only the rows read.
  if (digest_out) memcpy(digest_out, result, 20);
  if (!ok) {
    // A field cut short would leave part of the ground at height 0.
    post_message("Error reading heights");
    return false;
  }
  // At debug level 2 or above the digest is logged as 40 hex digits.
  if (game_settings().debug_level >= 2) {
    char hex[41];
    digest_hex(result, hex);
    log_printf("%s\n", hex);
  }
  return true;
}

// ---------------------------------------------------------------- decals

Decal decal_make(float x, float z, float angle, float size, float aspect) {
  Decal d{};
  d.x = x;
  d.z = z;
  d.angle = angle;
  d.size = size;
  d.aspect = aspect;
  // The cached sine and cosine give decal_bins_add the decal's extent along x and z.
  d.sin_angle = std::sin(angle);
  d.cos_angle = std::cos(angle);
  return d;
}

void decals_parse(Terrain& t, Stream* s) {
  t.has_decals = true;
  for (GrowList<int>& bin : t.decal_bins) bin.clear();
  char name[1024];
  for (;;) {
    float x, z, angle, size, aspect;
    // %1023s keeps the name inside the buffer; the first record that does not yield all six fields
    // ends the list.
    if (stream_scanf(s, "[ %f %f ] %f %f %f %1023s ", &x, &z, &angle, &size, &aspect, name) != 6) break;
    // Only a missing file skips the decal; the renderer decodes the rest.
    if (!track_file_exists(texture_name_options(name).file)) continue;
    Decal d = decal_make(x, z, angle, size, aspect);
    d.texture = texture_ref(name);
    d.texture_name = name;
    t.decals.push(d);
  }
  // Rebuilding enters every decal in the list into its bins and calls the decal_entered hook for
  // each.
  decal_bins_rebuild(t);
}

// ---------------------------------------------------------------- loading

static bool load_shading(Terrain& t, const char* dir) {
  // The record holds shading at half scale; shadingx2.ppm is stored that way, while shading.ppm is
  // full scale and is halved while copying.
  bool halve = false;
  Stream* s = open_track_file(dir, "shadingx2.ppm", "rb", false);
  if (!s) {
    // With neither file present, the message names shading.ppm.
    s = open_track_file(dir, "shading.ppm", "rb", true);
    if (!s) return false;
    halve = true;
  }
  Image* image = image_read_rgb(s);
  close_stream(s);
  if (!image) {
    post_message("Error reading shading");
    return false;
  }
  // The picture must be exactly samples by samples; any other size fails the load.
  bool ok = image->width == t.samples && image->height == t.samples;
  if (!ok) {
    post_message("Bad shading dimensions (%dx%d)", image->width, image->height);
  } else {
    size_t n = (size_t)t.samples * t.samples * 3;
    for (size_t i = 0; i < n; i++) t.shading[i] = halve ? image->pixels[i] >> 1 : image->pixels[i];
  }
  image_free(image);
  return ok;
}

static bool load_shadows(Terrain& t, const char* dir) {
  // Shadows are optional: without the file, every sample is unshadowed.
  Stream* s = open_track_file(dir, "shadows.pgm", "rb", false);
  size_t n = (size_t)t.samples * t.samples;
  if (!s) {
    memset(t.shadow, 0, n);
    return true;
  }
  Image* image = image_read_grey(s);
  close_stream(s);
  if (!image) {
    post_message("Error reading shadows");
    return false;
  }
  bool ok = image->width == t.samples && image->height == t.samples;
  // A wrong size is only logged here, yet it still fails the load.
  if (!ok) {
    log_printf("Bad shadow dimensions (%dx%d)\n", image->width, image->height);
  } else {
    // The file stores light; the record stores shadow.
    for (size_t i = 0; i < n; i++) t.shadow[i] = (uint8_t)(255 - image->pixels[i]);
  }
  image_free(image);
  return ok;
}

static void compute_corner_codes(Terrain& t) {
  for (int i = 0; i < t.tile_count; i++) {
    int code = t.tile_names[i].empty()
                   ? -1
                   : tile_corner_code(t.tile_names[i].c_str(), t.tile_names, t.tile_count);
    // A tile without a name or whose name follows no pattern pairs with itself with no corner
    // bits: tile 3 gets 0x030300.
    t.tile_corner_codes[i] = code == -1 ? (uint32_t)(i << 16 | i << 8) : (uint32_t)code;
  }
}

static bool load_tiles(Terrain& t, const char* dir) {
  // tileinfo is preferred; only when it is absent does texturelist become required.
  Stream* s = open_track_file(dir, "tileinfo", "rb", false);
  if (s) {
    tileinfo_parse(t, s);
  } else {
    s = open_track_file(dir, "texturelist", "rb", true);
    if (!s) return false;
    texturelist_parse(t, s);
  }
  close_stream(s);
  compute_corner_codes(t);
  return true;
}

static bool load_tile_map(Terrain& t, const char* dir) {
  Stream* s = open_track_file(dir, "tilemap", "rb", true);
  if (!s) return false;
  // One byte per tile-map cell: exponent 6 gives 64 × 64 = 4096 bytes.
  int n = t.tile_side * t.tile_side;
  // A short map leaves the rest of the cells at tile 0.
  stream_read(s, t.tile_map, n);
  close_stream(s);
  // Every entry is clamped to the last tile so lookups by tile index stay inside the tables.
  uint8_t last = (uint8_t)(t.tile_count - 1);  // 255 on a track without tiles
  for (int i = 0; i < n; i++) t.tile_map[i] = std::min(t.tile_map[i], last);
  return true;
}

bool terrain_load(Terrain& t, const char* dir) {
  // The header sizes the record, and shading, shadows and tile map are checked against that size,
  // so terrain.hf must be read first; tiles precede the tile map because its clamp uses
  // tile_count.
  terrain_free(t);
  Stream* hf = open_track_file(dir, "terrain.hf", "rb", true);
  if (!hf) return false;
  bool ok = terrain_hf_parse(t, hf, dir, nullptr);
  close_stream(hf);
  // The && chain stops at the first failure; decals are read only after everything else succeeded,
  // and a missing decals file is not an error.
  ok = ok && load_shading(t, dir) && load_tiles(t, dir) && load_tile_map(t, dir);
  ok = ok && load_shadows(t, dir);
  if (ok) {
    Stream* decals = open_track_file(dir, "decals", "rb", false);
    if (decals) {
      decals_parse(t, decals);
      close_stream(decals);
    }
  }
  // Any failure frees the partly filled record.
  if (!ok) terrain_free(t);
  return ok;
}

// ---------------------------------------------------------------- saving

namespace {

// Opens dir/name for writing, posting "Can't open '<name>'" on failure.
Stream* open_for_save(const char* dir, const char* name) {
  // The file is opened as optional, so the only message is this one, naming the file without its
  // directory.
  Stream* s = open_track_file(dir, name, "wb", false);
  if (!s) post_message("Can't open '%s'", name);
  return s;
}

// Closes a written file; a failed write is reported rather than passed off as saved.
bool close_saved(Stream* s, const char* name) {
  // The result of close_stream decides success, so a write error shows up here.
  if (close_stream(s)) return true;
  post_message("Error writing '%s'", name);
  return false;
}

bool save_shading(const Terrain& t, const char* dir, const char* name, bool doubled) {
  Stream* s = open_for_save(dir, name);
  if (!s) return false;
  stream_printf(s, "P6\n%d %d\n255\n", t.samples, t.samples);
  size_t n = (size_t)t.samples * t.samples * 3;
  if (doubled) {
    uint8_t* bytes = track_calloc<uint8_t>(n);
    // Doubling undoes the halving on load, saturating: 100 becomes 200, 200 becomes 255.
    for (size_t i = 0; i < n; i++) bytes[i] = (uint8_t)std::min(t.shading[i] * 2, 255);
    stream_write(s, bytes, (int)n);
    free(bytes);
  } else {
    stream_write(s, t.shading, (int)n);
  }
  return close_saved(s, name);
}

}  // namespace

bool terrain_save(Terrain& t, const char* dir) {
  // With no heights nothing is written and no message is posted.
  if (!t.heights) return false;
  int p = t.samples;
  size_t pp = (size_t)p * p;
  // min_height and max_height are recomputed from the heights themselves; base_height is left as
  // loaded.
  float lo = t.heights[0], hi = t.heights[0];
  for (size_t i = 1; i < pp; i++) {
    lo = std::min(lo, t.heights[i]);
    hi = std::max(hi, t.heights[i]);
  }
  t.min_height = lo;
  t.max_height = hi;

  Stream* s = open_for_save(dir, "terrain.hf");
  if (!s) return false;
  // The header has no ':', so reading it back takes the heights from terrain.png.
  stream_printf(s, "%d %f %f %f\n", t.size_exponent, t.cell, lo, hi);
  if (!close_saved(s, "terrain.hf")) return false;

  uint16_t* q = track_calloc<uint16_t>(pp);
  // A flat field leaves every sample 0, which reads back as lo.
  if (hi > lo) {
    float inv = 1.0f / (hi - lo);
    for (size_t i = 0; i < pp; i++) {
      // With lo 0 and hi 10, a height of 5 gives 5 × 0.1 × 65535 + 0.5 = 32768.
      float v = (t.heights[i] - lo) * inv * 65535.0f + 0.5f;
      // Clamping before the conversion keeps the value inside uint16_t.
      q[i] = (uint16_t)std::fmin(std::fmax(v, 0.0f), 65535.0f);
    }
  }
  std::string png_path = join_path(dir, "terrain.png");
  bool png_ok = png_write_height(png_path.c_str(), q, p, p);
  free(q);
  if (!png_ok) {
    post_message("Can't open '%s'", "terrain.png");
    return false;
  }

  // Both shading files are written; loading prefers shadingx2.ppm.
  if (!save_shading(t, dir, "shading.ppm", true)) return false;
  if (!save_shading(t, dir, "shadingx2.ppm", false)) return false;

  s = open_for_save(dir, "tilemap");
  if (!s) return false;
  stream_write(s, t.tile_map, t.tile_side * t.tile_side);
  if (!close_saved(s, "tilemap")) return false;

  // Decals are written only when a decals file was read, each with its texture name as read.
  if (t.has_decals) {
    s = open_for_save(dir, "decals");
    if (!s) return false;
    for (const Decal& d : t.decals)
      stream_printf(s, "[%f %f] %f %f %f %s\n", d.x, d.z, d.angle, d.size, d.aspect,
                    d.texture_name.c_str());
    if (!close_saved(s, "decals")) return false;
  }
  return true;
}

// track_objects.cpp -- billboards, statues with their orientation, maps and
// collision bins, and the flaggers, with the readers of their files.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/shape.h"
#include "data/data.h"
#include "track/track.h"
#include "platform/platform.h"
#include "track/track_internal.h"

// Ground height where a terrain exists; objects made before one stand at 0.
static float ground_height(float x, float z) {
  // The heights pointer decides whether a terrain is loaded; terrain_height is only called when it
  // is set, so nothing is sampled from an empty field.
  const Terrain& t = terrain_record();
  return t.heights ? terrain_height(t, x, z) : 0.0f;
}

// ---------------------------------------------------------------- billboards

static int hex_digit(char c) {
  // Maps one hex digit of either case to 0..15 and anything else to -1; billboard_create uses the
  // -1 to reject a colour prefix.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends a billboard and returns its index. A name shaped "#rrggbb#texture" tints it, e.g.
// "#ff8000#tree.png" gives r 255, g 128, b 0 and texture "tree.png". If the six characters are not
// all hex digits, the whole name is kept as the texture and the billboard stays white.
int billboard_create(float x, float y_offset, float z, float size, float width_ratio, const char* name) {
  Track& t = track_current();
  Billboard b{};
  b.x = x;
  b.z = z;
  b.size = size;
  b.y_offset = y_offset;
  b.width_ratio = width_ratio;
  // Untinted billboards are opaque white. billboards_save writes a colour prefix only when r, g or
  // b differs from 255, so this default round-trips as a plain name.
  b.r = b.g = b.b = b.a = 255;
  const char* texture = name;
  if (name && strlen(name) >= 8 && name[0] == '#' && name[7] == '#') {
    int digits[6];
    bool hex = true;
    // The && stops assigning at the first non-hex character, so digits is only read when all six
    // were set.
    for (int i = 0; i < 6; i++) hex = hex && (digits[i] = hex_digit(name[1 + i])) >= 0;
    if (hex) {
      b.r = (uint8_t)(digits[0] << 4 | digits[1]);
      b.g = (uint8_t)(digits[2] << 4 | digits[3]);
      b.b = (uint8_t)(digits[4] << 4 | digits[5]);
      texture = name + 8;
    }
  }
  // A null or empty texture leaves texture and texture_name at their zero values, and
  // billboards_save skips billboards whose texture_name is empty.
  if (texture && *texture) {
    b.texture = texture_ref(texture);
    b.texture_name = texture;
  }
  // The height is fixed at creation from whatever terrain exists then, so a billboard made before
  // a terrain stands at just y_offset.
  b.y = ground_height(x, z) + y_offset;
  t.billboards.push(b);
  return t.billboards.count - 1;
}

// Reads records of the form "[x y_offset z] size width_ratio name" and stops at the first one that
// does not match all six fields. Billboards read before that point are kept.
void billboards_parse(Stream* s) {
  char name[1024];
  float x, y_offset, z, size, width_ratio;
  // %1023s keeps each name inside the 1024-byte buffer with its terminator. The trailing space in
  // the format skips the whitespace before the next record.
  while (stream_scanf(s, "[ %f %f %f ] %f %f %1023s ", &x, &y_offset, &z, &size, &width_ratio, name) == 6)
    billboard_create(x, y_offset, z, size, width_ratio, name);
}

// ---------------------------------------------------------------- statues

Mat3 statue_orientation(float x, float z, float angle) {
  // An angle of 3.25 or more marks a camera-facing statue (statue_create sizes it from the angle),
  // so the Mat3 is returned as default-constructed, with no heading or tilt.
  Mat3 m;
  if (angle >= 3.25f) return m;
  // a0 is the heading in the ground plane: angle 0 points along +x and pi/2 along -z.
  Vec3 a0{std::cos(angle), 0, -std::sin(angle)};
  Vec3 up{0, 1, 0};
  // Angles at or below -6.2831855 keep the statue upright. Any other angle, NaN included, tilts
  // the statue to the ground normal.
  if (!(angle <= -6.2831855f)) {
    float h0 = ground_height(x, z);
    float hx = ground_height(x + 1, z);
    float hz = ground_height(x, z + 1);
    // The normal comes from forward differences one unit along x and z. For example, ground rising
    // 0.5 per unit in x gives (-0.5, 1, 0) before normalising.
    up = vec3_normalize(Vec3{-(hx - h0), 1, -(hz - h0)});
  }
  // c is perpendicular to both the heading and the normal. Crossing back gives a forward axis a
  // that lies in the tilted ground, so a, up and c form an orthonormal set.
  Vec3 c = vec3_normalize(vec3_cross(a0, up));
  Vec3 a = vec3_cross(up, c);
  const Vec3 columns[3] = {a, up, c};
  // The axes are written as columns: column 0 is forward, column 1 is up, column 2 is the side
  // axis.
  for (int k = 0; k < 3; k++) {
    m.m[0][k] = columns[k].x;
    m.m[1][k] = columns[k].y;
    m.m[2][k] = columns[k].z;
  }
  return m;
}

// Fills out with up to nine candidate names for a map of the given kind: three from the texture,
// then three from the model, and returns the count. A "-repeat" texture keeps that ending, e.g.
// "rock-repeat.png" with kind "_n" gives "rock_n-repeat.seq", then .png, then .ppm. Other names
// need a dot and give stem + kind with .seq, .png and .ppm.
int statue_map_candidates(const char* texture, const char* model, const char* kind, std::string out[9]) {
  int n = 0;
  std::string tex = texture ? texture : "";
  static constexpr const char* REPEAT_ENDS[] = {"-repeat.png", "-repeat.ppm", "-repeat.seq"};
  bool repeat = false;
  for (const char* end : REPEAT_ENDS) {
    size_t len = strlen(end);
    repeat = repeat || (tex.size() >= len && tex.compare(tex.size() - len, len, end) == 0);
  }
  if (repeat) {
    std::string stem = tex.substr(0, tex.rfind('-'));
    for (const char* ext : {"-repeat.seq", "-repeat.png", "-repeat.ppm"}) out[n++] = stem + kind + ext;
  } else if (tex.rfind('.') != std::string::npos) {
    std::string stem = tex.substr(0, tex.rfind('.'));
    for (const char* ext : {".seq", ".png", ".ppm"}) out[n++] = stem + kind + ext;
  }
  std::string mod = model ? model : "";
  if (mod.rfind('.') != std::string::npos) {
    std::string stem = mod.substr(0, mod.rfind('.'));
    for (const char* ext : {".seq", ".png", ".ppm"}) out[n++] = stem + kind + ext;
  }
  return n;
}

int statue_create(float x, float y_offset, float z, float angle, const char* model_name,
                  const char* texture_name, const char* shape_name) {
  Track& t = track_current();
  Statue s{};
  s.x = x;
  s.z = z;
  s.y_offset = y_offset;
  s.angle = angle;
  // A camera-facing statue stores 2 to the power of its angle as its size, e.g. angle 4 gives 16.
  // Lower angles store 0.
  s.face_camera_size = angle >= 3.25f ? std::exp2(angle) : 0.0f;
  s.model_name = model_name ? model_name : "";
  s.texture_name = texture_name ? texture_name : "";
  if (shape_name) {
    s.shape_name = shape_name;
    // When load_shape finds the shape, the statue gets its own copy. A missing shape only posts a
    // warning and leaves s.shape unset, and statue_bins_rebuild skips statues with no shape.
    const Shape* shape = load_shape(shape_name);
    if (shape) {
      s.shape = copy_shape(shape);
    } else {
      post_message("Warning: missing shape file %.900s", shape_name);
    }
  }
  s.y = ground_height(x, z) + y_offset;
  s.orientation = statue_orientation(x, z, angle);
  s.tick_stamp = 0;
  t.statues.push(s);
  return t.statues.count - 1;
}

// A statue's height and orientation are fixed when it is made. This redoes both against the
// terrain present now, and ignores indices outside the statue list.
void statue_place(int index) {
  Track& t = track_current();
  if (index < 0 || index >= t.statues.count) return;
  Statue& s = t.statues[index];
  s.y = ground_height(s.x, s.z) + s.y_offset;
  s.orientation = statue_orientation(s.x, s.z, s.angle);
}

void statues_parse(Stream* s) {
  char model[1024], texture[1024], shape[1024];
  float x, y_offset, z, angle;
  while (stream_scanf(s, "[ %f %f %f ] %f %1023s %1023s %1023s ", &x, &y_offset, &z, &angle, model,
                      texture, shape) == 7)
    statue_create(x, y_offset, z, angle, model, texture, strcmp(shape, "null") == 0 ? nullptr : shape);
}

// The bins cover the middle three quarters of the field; objects outside
// it fall into the edge bins.
static int statue_bin(float p, float extent) {
  // p/extent - 0.125 drops the first eighth of the field, and the 8 x 4/3 factor spreads the next
  // three quarters over indices 0..7 before clamping. For example, extent 1024 and p 512 give
  // floor(8 x 0.375 x 4/3) = 4.
  float f = std::floor(8.0f * (p / extent - 0.125f) * 4.0f / 3.0f);
  if (!(f >= 0)) return 0;  // NaN too
  return f > STATUE_BIN_SIDE - 1 ? STATUE_BIN_SIDE - 1 : (int)f;
}

// Clears every bin, then files each statue that has a shape into every bin its square of x and z
// plus or minus its bounding radius overlaps, so one statue can sit in several bins. The bins
// reflect only the statues and terrain extent at the time of the call.
void statue_bins_rebuild() {
  Track& t = track_current();
  float extent = terrain_record().extent;
  for (GrowList<int>& bin : t.statue_bins) bin.clear();
  for (int i = 0; i < t.statues.count; i++) {
    const Statue& s = t.statues[i];
    if (!s.shape) continue;
    float r = s.shape->bounding_radius;
    int x0 = statue_bin(s.x - r, extent), x1 = statue_bin(s.x + r, extent);
    int z0 = statue_bin(s.z - r, extent), z1 = statue_bin(s.z + r, extent);
    for (int bz = z0; bz <= z1; bz++)
      for (int bx = x0; bx <= x1; bx++) t.statue_bins[bz * STATUE_BIN_SIDE + bx].push(i);
  }
}

// ---------------------------------------------------------------- flaggers

// Reads count texture names; false when one is missing.
static bool read_textures(Stream* s, int count, char names[][1024]) {
  // Names read before a failure stay in the array, but the caller discards the whole record.
  for (int i = 0; i < count; i++)
    if (stream_scanf(s, " %1023s ", names[i]) != 1) return false;
  return true;
}

// Reads the start flagger, then the finish flagger, then any number of track flaggers. Each is
// read only if everything before it was read whole, and a failure ends the parse while keeping
// what was already set. Every flagger also gets a billboard showing its first texture.
void flaggers_parse(Stream* s) {
  Track& t = track_current();
  char names[5][1024];
  float fx, fy, fz, tx, ty, tz, size, width_ratio, walk_time;
  if (stream_scanf(s, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &fx, &fy, &fz, &tx, &ty, &tz, &size,
                   &width_ratio, &walk_time) != 9 ||
      !read_textures(s, 5, names))
    return;
  // The start flagger is only written once all nine numbers and five names have been read, so a
  // short record leaves has_start_flagger false.
  StartFlagger& start = t.start_flagger;
  start.from = {fx, fy, fz};
  start.to = {tx, ty, tz};
  start.size = size;
  start.width_ratio = width_ratio;
  start.walk_time = walk_time;
  for (int i = 0; i < 5; i++) start.textures[i] = texture_ref(names[i]);
  start.billboard = billboard_create(fx, fy, fz, size, width_ratio, names[0]);
  t.has_start_flagger = true;

  float x, y, z;
  if (stream_scanf(s, " [ %f %f %f ] %f %f ", &x, &y, &z, &size, &width_ratio) != 5 ||
      !read_textures(s, 4, names))
    return;
  FinishFlagger& finish = t.finish_flagger;
  for (int i = 0; i < 4; i++) finish.textures[i] = texture_ref(names[i]);
  finish.billboard = billboard_create(x, y, z, size, width_ratio, names[0]);
  t.has_finish_flagger = true;

  int gates[4];
  while (stream_scanf(s, " [ %f %f %f ] %f %f %d %d %d %d", &x, &y, &z, &size, &width_ratio, &gates[0],
                      &gates[1], &gates[2], &gates[3]) == 9 &&
         read_textures(s, 2, names)) {
    TrackFlagger f{};
    // Gate indices are clamped to -1..checkpoint_count - 1 using the count at parse time, e.g.
    // with 5 checkpoints, 7 becomes 4 and -3 becomes -1.
    for (int i = 0; i < 4; i++) f.checkpoints[i] = std::clamp(gates[i], -1, t.timing.checkpoint_count - 1);
    for (int i = 0; i < 2; i++) f.textures[i] = texture_ref(names[i]);
    f.billboard = billboard_create(x, y, z, size, width_ratio, names[0]);
    t.flaggers.push(f);
  }
}

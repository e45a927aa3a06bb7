// placeholder_view.cpp -- the race from above, drawn until the 3-D scene
// takes over: the ground's baked colours as a map, the checkpoints, and a
// square per rider.
#include "app/app.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "physics/physics.h"
#include "race/race.h"
#include "race/race_step.h"
#include "render/gl_setup.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

struct MapTexture {
  GLuint id = 0;
  uint8_t digest[20] = {};  // of the track it shows
  std::string track;
};

MapTexture g_map;

// The colour of a ground tile on the map: the dirt it throws, grey for
// ground that throws none.
void tile_colour(const Terrain& t, int tile, float out[3]) {
  const RoostType& roost = t.surfaces[tile].roost[0];
  bool dirt = roost.kind != ROOST_NONE;
  out[0] = dirt ? roost.r / 255.0f : 0.6f;
  out[1] = dirt ? roost.g / 255.0f : 0.6f;
  out[2] = dirt ? roost.b / 255.0f : 0.6f;
}

// The ground's tiles in their dirt's colour, lit by the baked shading (128
// is full light), at up to 1024 texels a side, a power of two for old
// drivers.
void build_map(const Terrain& t) {
  int side = 1;
  while (side < t.samples && side < 1024) side *= 2;
  std::vector<uint8_t> texels((size_t)side * side * 3);
  for (int j = 0; j < side; j++) {
    int r = (int)((int64_t)j * (t.samples - 1) / std::max(side - 1, 1));
    for (int i = 0; i < side; i++) {
      int c = (int)((int64_t)i * (t.samples - 1) / std::max(side - 1, 1));
      int tc = std::min(c / 2, t.tile_side - 1), tr = std::min(r / 2, t.tile_side - 1);
      float base[3];
      tile_colour(t, t.tile_map ? t.tile_map[(size_t)tr * t.tile_side + tc] : 0, base);
      const uint8_t* light = t.shading + ((size_t)r * t.samples + c) * 3;
      uint8_t* d = texels.data() + ((size_t)j * side + i) * 3;
      for (int k = 0; k < 3; k++) d[k] = (uint8_t)std::min(255.0f, base[k] * light[k] * 2);
    }
  }
  if (!g_map.id) glGenTextures(1, &g_map.id);
  glBindTexture(GL_TEXTURE_2D, g_map.id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, side, side, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
  const Track& track = track_current();
  memcpy(g_map.digest, track.track_digest, sizeof g_map.digest);
  g_map.track = track.track_name;
}

bool map_is_current() {
  const Track& track = track_current();
  return g_map.id && g_map.track == track.track_name &&
         memcmp(g_map.digest, track.track_digest, sizeof g_map.digest) == 0;
}

// Where the map lies in the frame, in pixels from the top left.
struct MapPlace {
  float left, top, side;
};

MapPlace map_place(int width, int height) {
  float side = (float)std::min(width, height);
  return {std::floor((width - side) / 2), std::floor((height - side) / 2), side};
}

void square(float x, float y, int size) {
  // Whole pixels: the square covers size x size pixels around the one
  // holding (x, y).
  float left = std::floor(x) - (float)(size / 2), top = std::floor(y) - (float)(size / 2);
  glVertex2f(left, top);
  glVertex2f(left, top + size);
  glVertex2f(left + size, top + size);
  glVertex2f(left + size, top);
}

}  // namespace

void placeholder_slot_colour(int slot, uint8_t rgb[3]) {
  // Hues around the wheel, brightness alternating so neighbours differ.
  float hue = (float)((slot * 7) % RACE_SLOTS) / RACE_SLOTS * 6.0f;
  float v = slot % 2 ? 0.75f : 1.0f;
  float f = hue - std::floor(hue);
  float rgbf[3];
  switch ((int)hue % 6) {
    case 0: rgbf[0] = 1, rgbf[1] = f, rgbf[2] = 0; break;
    case 1: rgbf[0] = 1 - f, rgbf[1] = 1, rgbf[2] = 0; break;
    case 2: rgbf[0] = 0, rgbf[1] = 1, rgbf[2] = f; break;
    case 3: rgbf[0] = 0, rgbf[1] = 1 - f, rgbf[2] = 1; break;
    case 4: rgbf[0] = f, rgbf[1] = 0, rgbf[2] = 1; break;
    default: rgbf[0] = 1, rgbf[1] = 0, rgbf[2] = 1 - f; break;
  }
  for (int k = 0; k < 3; k++) rgb[k] = (uint8_t)std::lround(rgbf[k] * v * 255);
}

void placeholder_view_draw(int width, int height, int view) {
  glViewport(0, 0, width, height);
  glClearColor(CLEAR_COLOUR[0], CLEAR_COLOUR[1], CLEAR_COLOUR[2], CLEAR_COLOUR[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const Terrain& t = terrain_record();
  if (view == VIEW_TITLE || t.extent <= 0 || !t.shading) return;
  if (!map_is_current()) build_map(t);

  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_TEXTURE_BIT);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, width, height, 0, -1, 1);  // pixels, y down
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);

  MapPlace m = map_place(width, height);
  float scale = m.side / t.extent;  // pixels per ft
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, g_map.id);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(m.left, m.top);
  glTexCoord2f(0, 1), glVertex2f(m.left, m.top + m.side);
  glTexCoord2f(1, 1), glVertex2f(m.left + m.side, m.top + m.side);
  glTexCoord2f(1, 0), glVertex2f(m.left + m.side, m.top);
  glEnd();
  glDisable(GL_TEXTURE_2D);

  // Each checkpoint is a line across its direction of travel.
  const TrackTiming& timing = track_current().timing;
  glLineWidth(2);
  glColor3ub(0, 0, 0);
  glBegin(GL_LINES);
  for (int i = 0; i < timing.checkpoint_count; i++) {
    const Checkpoint& c = timing.checkpoints[i];
    float len = std::sqrt(c.nx * c.nx + c.nz * c.nz);
    if (len <= 0) continue;
    float ax = -c.nz / len * c.radius, az = c.nx / len * c.radius;
    glVertex2f(m.left + (c.x - ax) * scale, m.top + (c.z - az) * scale);
    glVertex2f(m.left + (c.x + ax) * scale, m.top + (c.z + az) * scale);
  }
  glEnd();

  // The viewed rider last, so that it stays on top.
  int viewed = race_viewed_slot();
  glBegin(GL_QUADS);
  for (int pass = 0; pass < 2; pass++)
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
      const Rider* r = race_state().riders[slot];
      if (!r || (slot == viewed) != (pass == 1)) continue;
      uint8_t rgb[3];
      placeholder_slot_colour(slot, rgb);
      glColor3ub(rgb[0], rgb[1], rgb[2]);
      Vec3 p = rider_chassis_position(r);
      square(m.left + p.x * scale, m.top + p.z * scale, slot == viewed ? 9 : 5);
    }
  glEnd();

  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

void placeholder_view_release() {
  if (g_map.id) glDeleteTextures(1, &g_map.id);
  g_map = MapTexture{};
}

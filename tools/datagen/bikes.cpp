// bikes.cpp -- the bikes, wheels and riders: every make's six models built
// on the catalogue's points, the shared wheels and the skinned rider, and
// the skins that paint them like team kits.
#include "bikes.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "art.h"
#include "physics/bike_spec.h"
#include "shapes3d.h"

namespace {

constexpr int TEX = 256;  // every bike, wheel and rider skin

using Profile = std::vector<std::pair<float, float>>;  // (y, z) in the build frame

// ---------------------------------------------------------------- skin layouts

// Bike skin rectangles, in pixels.
namespace bike_uv {
const UvRect GRAPHIC = uv_px(TEX, 4, 4, 124, 60);      // shroud graphics
const UvRect PLASTIC = uv_px(TEX, 132, 4, 188, 28);    // main colour
const UvRect SECOND = uv_px(TEX, 196, 4, 252, 28);     // fenders, panels
const UvRect SEAT = uv_px(TEX, 132, 36, 252, 60);
const UvRect FRAME = uv_px(TEX, 4, 68, 60, 92);
const UvRect CASES = uv_px(TEX, 68, 68, 124, 92);
const UvRect FINS = uv_px(TEX, 132, 68, 188, 92);
const UvRect PIPE = uv_px(TEX, 196, 68, 252, 92);
const UvRect TUBE = uv_px(TEX, 4, 100, 60, 124);       // fork tubes
const UvRect DARK_PART = uv_px(TEX, 68, 100, 124, 124);
const UvRect RUBBER = uv_px(TEX, 132, 100, 188, 124);
const UvRect ARM = uv_px(TEX, 196, 100, 252, 124);
const UvRect TANK = uv_px(TEX, 4, 132, 124, 188);      // tank and side panel graphics
const UvRect RADIATOR = uv_px(TEX, 132, 132, 188, 188);
const UvRect SILENCER = uv_px(TEX, 196, 132, 252, 188);
const UvRect PANEL = uv_px(TEX, 4, 196, 252, 252);     // side panels
}  // namespace bike_uv

// The whole texture, for number plates.
const UvRect WHOLE = {0, 1, 1, 0};

struct Kit {
  Colour main, second, accent, frame, seat, fork, arm;
};

struct Make {
  const char* stem;
  bool two_stroke;
  Kit kit;
  // Shape: all in ft, build frame.
  float tank_top, tank_back;        // height of the tank's top, z of its back
  float shroud_front, shroud_low;   // z of the shrouds' leading edge, y of their lowest point
  float seat_top, tail_z, tail_y;   // seat height; the rear fender's tip
  float front_fender_z;             // front fender tip
  float plate_top, plate_w;         // front plate
  float silencer_len, silencer_r;
  float panel_low;                  // side panels' lowest point
  float arm_depth;                  // swing arm section height
  float guard_len;                  // fork guard length
};

const Colour WHITE = {0.93f, 0.93f, 0.92f}, BLACK = {0.07f, 0.07f, 0.08f}, SILVER = {0.70f, 0.71f, 0.72f},
             GOLD = {0.80f, 0.62f, 0.22f}, DARK = {0.22f, 0.22f, 0.24f};
const Colour RED = {0.82f, 0.07f, 0.06f}, GREEN = {0.45f, 0.82f, 0.08f}, YELLOW = {0.98f, 0.84f, 0.05f},
             BLUE = {0.05f, 0.20f, 0.72f}, ORANGE = {0.97f, 0.45f, 0.02f}, NAVY = {0.05f, 0.08f, 0.30f};

const Make MAKES[] = {
    {"crf250", false, {RED, WHITE, BLACK, SILVER, BLACK, GOLD, SILVER}, 3.25f, 3.75f, 2.0f, 1.95f, 3.28f, 7.0f, 3.45f, 0.35f, 3.55f, 0.48f, 1.75f, 0.24f, 2.25f, 0.34f, 0.55f},
    {"kx250f", false, {GREEN, GREEN, BLACK, SILVER, BLACK, GOLD, BLACK}, 3.15f, 3.6f, 1.85f, 2.1f, 3.18f, 6.75f, 3.2f, 0.2f, 3.7f, 0.56f, 2.1f, 0.22f, 2.45f, 0.30f, 0.75f},
    {"rmz250", false, {YELLOW, YELLOW, BLUE, SILVER, BLUE, GOLD, SILVER}, 3.35f, 3.9f, 2.15f, 1.8f, 3.35f, 7.25f, 3.7f, 0.5f, 3.4f, 0.44f, 1.55f, 0.25f, 2.1f, 0.38f, 0.45f},
    {"yz250f", false, {BLUE, WHITE, WHITE, BLUE, BLUE, GOLD, SILVER}, 3.05f, 3.55f, 1.75f, 2.05f, 3.12f, 6.6f, 3.05f, 0.1f, 3.85f, 0.52f, 1.95f, 0.20f, 2.55f, 0.32f, 0.65f},
    {"cr125", true, {RED, WHITE, WHITE, RED, BLACK, SILVER, SILVER}, 3.2f, 3.7f, 2.05f, 2.2f, 3.25f, 6.9f, 3.4f, 0.3f, 3.5f, 0.46f, 1.4f, 0.18f, 2.3f, 0.30f, 0.6f},
    {"kx125", true, {GREEN, WHITE, BLACK, GREEN, GREEN, SILVER, BLACK}, 3.3f, 3.85f, 1.9f, 1.9f, 3.3f, 7.15f, 3.55f, 0.45f, 3.65f, 0.5f, 1.3f, 0.2f, 2.2f, 0.36f, 0.8f},
    {"rm125", true, {YELLOW, YELLOW, BLUE, SILVER, BLUE, GOLD, SILVER}, 3.1f, 3.65f, 2.2f, 2.0f, 3.2f, 6.7f, 3.15f, 0.25f, 3.35f, 0.42f, 1.6f, 0.16f, 2.4f, 0.28f, 0.4f},
    {"yz125", true, {BLUE, BLUE, WHITE, BLUE, BLUE, GOLD, SILVER}, 3.4f, 3.95f, 1.8f, 2.25f, 3.4f, 7.35f, 3.8f, 0.05f, 3.9f, 0.58f, 1.45f, 0.19f, 2.0f, 0.34f, 0.7f},
    {"125sx", true, {ORANGE, WHITE, BLACK, ORANGE, BLACK, GOLD, BLACK}, 3.0f, 3.5f, 2.1f, 2.15f, 3.08f, 6.55f, 3.3f, 0.15f, 3.75f, 0.54f, 1.2f, 0.21f, 2.6f, 0.40f, 0.5f},
};

// The team kits of a make's "alt" skins: a colour swap and a dark kit.
Kit alt_kit(const Kit& k, int n) {
  if (n == 1) return {k.second.r > 0.9f ? k.main : WHITE, k.main, k.accent.r < 0.2f ? WHITE : BLACK, BLACK, k.main, GOLD, BLACK};
  return {BLACK, k.main, k.main, k.frame, BLACK, SILVER, k.arm};
}

// ---------------------------------------------------------------- bike skins

Colour shade(Colour c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

// A rectangle filled with a colour and a little grain so it never looks flat.
void panel(Picture& p, int x0, int y0, int x1, int y1, Colour c, uint32_t seed, float grain = 0.05f) {
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      float g = 1 + grain * (fbm((float)x * 0.3f, (float)y * 0.3f, seed, 3) - 0.5f);
      picture_set(p, x, y, shade(c, g));
    }
}

void stripes(Picture& p, int x0, int y0, int x1, int y1, Colour c, float slant, int count, float width) {
  for (int k = 0; k < count; k++) {
    float off = (float)(x1 - x0) * ((float)k + 0.5f) / (float)count;
    for (int y = y0; y < y1; y++) {
      float xc = (float)x0 + off + slant * (float)(y - y0);
      picture_fill_rect(p, xc - width / 2, (float)y, xc + width / 2, (float)y + 1, c);
    }
  }
}

Picture bike_skin(const Kit& k, uint32_t seed) {
  Picture p(TEX, TEX, 3);
  panel(p, 0, 0, TEX, TEX, DARK, seed);
  // Shroud graphics: the main colour, a bold slanted band and a number-like block.
  panel(p, 0, 0, 128, 64, k.main, seed + 1);
  picture_fill_triangle(p, 0, 64, 70, 0, 128, 0, k.accent);
  picture_fill_triangle(p, 0, 64, 128, 0, 128, 20, k.accent);
  stripes(p, 0, 30, 128, 64, k.second, -0.6f, 3, 4);
  picture_fill_rect(p, 80, 36, 122, 58, k.second);
  picture_fill_rect(p, 86, 40, 116, 54, k.accent);
  panel(p, 128, 0, 192, 32, k.main, seed + 2);
  panel(p, 192, 0, 256, 32, k.second, seed + 3);
  // Seat: dark with a gripper pattern and a coloured edge.
  panel(p, 128, 32, 256, 64, k.seat, seed + 4, 0.1f);
  for (int x = 132; x < 256; x += 8) picture_fill_rect(p, (float)x, 44, (float)x + 3, 52, shade(k.seat, 1.4f));
  picture_fill_rect(p, 128, 32, 256, 36, k.main);
  panel(p, 0, 64, 64, 96, k.frame, seed + 5);
  panel(p, 64, 64, 128, 96, {0.55f, 0.55f, 0.57f}, seed + 6, 0.15f);
  for (int y = 66; y < 96; y += 4) picture_fill_rect(p, 128, (float)y, 192, (float)y + 2, {0.15f, 0.15f, 0.16f});
  panel(p, 128, 64, 192, 96, {0.30f, 0.30f, 0.32f}, seed + 7, 0.1f);
  for (int y = 66; y < 96; y += 4) picture_fill_rect(p, 128, (float)y, 192, (float)y + 2, {0.45f, 0.45f, 0.47f});
  // Pipe: blued steel shading into brown.
  for (int x = 192; x < 256; x++) panel(p, x, 64, x + 1, 96, colour_mix({0.55f, 0.50f, 0.55f}, {0.45f, 0.32f, 0.22f}, (float)(x - 192) / 64), seed + 8, 0.2f);
  panel(p, 0, 96, 64, 128, k.fork, seed + 9, 0.02f);
  panel(p, 64, 96, 128, 128, {0.10f, 0.10f, 0.11f}, seed + 10);
  panel(p, 128, 96, 192, 128, {0.05f, 0.05f, 0.05f}, seed + 11, 0.2f);
  panel(p, 192, 96, 256, 128, k.arm, seed + 12);
  // Tank: main colour with a wide accent sweep.
  panel(p, 0, 128, 128, 192, k.main, seed + 13);
  picture_fill_triangle(p, 0, 192, 128, 150, 128, 192, k.second);
  stripes(p, 0, 128, 128, 192, k.accent, 0.8f, 2, 5);
  // Radiator core and silencer sleeve with a label.
  panel(p, 128, 128, 192, 192, {0.2f, 0.2f, 0.2f}, seed + 14);
  for (int x = 130; x < 192; x += 3) picture_fill_rect(p, (float)x, 128, (float)x + 1, 192, {0.45f, 0.45f, 0.45f});
  panel(p, 192, 128, 256, 192, {0.78f, 0.79f, 0.80f}, seed + 15, 0.08f);
  picture_fill_rect(p, 200, 150, 248, 170, k.accent.r + k.accent.g + k.accent.b < 0.5f ? BLACK : NAVY);
  picture_fill_rect(p, 206, 156, 242, 164, WHITE);
  // Side panels: the second colour with the make's accent band.
  panel(p, 0, 192, 256, 256, k.second, seed + 16);
  picture_fill_rect(p, 0, 236, 256, 248, k.main);
  picture_fill_rect(p, 0, 248, 256, 252, k.accent);
  return p;
}

// Normal map: flat but for the seat's gripper ribs and the radiator fins.
Picture bike_normal_map() {
  Picture p(TEX, TEX, 3);
  for (int y = 0; y < TEX; y++)
    for (int x = 0; x < TEX; x++) picture_set(p, x, y, {0.5f, 0.5f, 1});
  for (int x = 132; x < 256; x += 8) {
    picture_fill_rect(p, (float)x, 44, (float)x + 1, 52, {0.2f, 0.5f, 0.92f});
    picture_fill_rect(p, (float)x + 2, 44, (float)x + 3, 52, {0.8f, 0.5f, 0.92f});
  }
  for (int x = 130; x < 192; x += 3) picture_fill_rect(p, (float)x, 128, (float)x + 1, 192, {0.3f, 0.5f, 0.95f});
  return p;
}

// Specular map: glossy plastics and metal, matt seat and rubber.
Picture bike_specular_map() {
  Picture p(TEX, TEX, 3);
  panel(p, 0, 0, TEX, TEX, {0.5f, 0.5f, 0.5f}, 3, 0);
  panel(p, 128, 32, 256, 64, {0.08f, 0.08f, 0.08f}, 3, 0);
  panel(p, 128, 96, 192, 128, {0.05f, 0.05f, 0.05f}, 3, 0);
  panel(p, 0, 96, 64, 128, {0.95f, 0.95f, 0.95f}, 3, 0);
  panel(p, 192, 64, 256, 96, {0.8f, 0.8f, 0.8f}, 3, 0);
  return p;
}

// ---------------------------------------------------------------- bike models

// Points of the build frame from the catalogue.
struct Frame {
  const BikeSpec& b;
  Vec3 chassis() const { return b.chassis.centre; }
  Vec3 upper() const { return b.fork.upper_centre; }
  Vec3 lower() const { return b.fork.lower_centre; }
  Vec3 steer() const { return vec3_normalize(b.fork.upper_centre - b.fork.lower_centre); }
  // The point of the steering axis at height y.
  Vec3 axis_at(float y) const {
    Vec3 a = steer();
    return upper() + a * ((y - upper().y) / a.y);
  }
  // A fork leg's line: through the front axle, along the steering axis.
  Vec3 leg_at(float y, float x) const {
    Vec3 a = steer(), axle = b.front_wheel.centre;
    Vec3 p = axle + a * ((y - axle.y) / a.y);
    return {x, p.y, p.z};
  }
  float leg_x() const { return b.fork.tube_spacing / 2; }
};

// A path swept as a round tube with one radius per point.
void pipe(MeshBuilder& m, const std::vector<Vec3>& path, const std::vector<float>& r, UvRect uv, int sides = 8) {
  m.sweep(path, r, r, {1, 0, 0}, sides, 2, uv, true);
}

struct BikeModels {
  std::vector<QmMesh> frame, fork_upper, fork_lower, swing_arm, side_plates, front_plate;
  std::vector<QmMesh> frame_lod, fork_upper_lod, fork_lower_lod, swing_arm_lod;
};

// The exhaust of a make, into a solid mesh (and again into a reflective one).
void exhaust(MeshBuilder& m, const Make& mk, float extra_len) {
  using namespace bike_uv;
  float sl = mk.silencer_len + extra_len, sr = mk.silencer_r;
  Vec3 s0, s1;
  if (!mk.two_stroke) {
    // Header from the front of the head, down, round the right of the cases, up to the silencer.
    pipe(m, {{0.12f, 2.55f, 2.72f}, {0.16f, 2.3f, 2.45f}, {0.28f, 1.95f, 2.5f}, {0.36f, 1.8f, 2.95f},
             {0.40f, 2.0f, 3.7f}, {0.42f, 2.35f, 4.25f}, {0.43f, 2.6f, 4.6f}},
         {0.08f, 0.085f, 0.09f, 0.09f, 0.095f, 0.1f, 0.11f}, PIPE);
    s0 = {0.43f, 2.6f, 4.55f};
  } else {
    // Expansion chamber: out of the cylinder's front, a fat belly along the right, a thin stinger.
    pipe(m, {{0.05f, 2.25f, 2.55f}, {0.10f, 1.95f, 2.25f}, {0.22f, 1.55f, 2.35f}, {0.33f, 1.45f, 2.85f},
             {0.38f, 1.65f, 3.45f}, {0.40f, 2.05f, 4.0f}, {0.42f, 2.4f, 4.4f}, {0.43f, 2.6f, 4.65f}},
         {0.09f, 0.13f, 0.2f, 0.26f, 0.24f, 0.14f, 0.08f, 0.07f}, PIPE, 10);
    s0 = {0.43f, 2.62f, 4.6f};
  }
  float slope = 0.32f;
  Vec3 dir = vec3_normalize(Vec3{0.01f, slope, 1});
  s1 = s0 + dir * sl;
  m.sweep({s0, s0 + dir * 0.15f, s1 - dir * 0.1f, s1}, {sr * 0.6f, sr, sr, sr * 0.85f}, {sr * 0.6f, sr, sr, sr * 0.85f},
          {1, 0, 0}, 10, mk.two_stroke ? 2 : 2.6f, SILENCER, true);
  m.tube(s1, s1 + dir * 0.08f, 0.05f, 0.05f, 8, DARK_PART);
}

// The table's shapes spread further apart, so every make's outline is its own.
Make spread(const Make& m) {
  float Make::*fields[] = {&Make::tank_top, &Make::tank_back, &Make::shroud_front, &Make::shroud_low,
                           &Make::seat_top, &Make::tail_z, &Make::tail_y, &Make::front_fender_z,
                           &Make::plate_top, &Make::plate_w, &Make::silencer_len, &Make::silencer_r,
                           &Make::panel_low, &Make::arm_depth, &Make::guard_len};
  Make out = m;
  for (float Make::*f : fields) {
    float mean = 0;
    for (const Make& other : MAKES) mean += other.*f / (float)std::size(MAKES);
    out.*f = mean + 1.6f * (m.*f - mean);
  }
  out.panel_low = std::min(out.panel_low, out.seat_top - 0.7f);
  out.tank_top = std::max(out.tank_top, 3.05f);  // over the frame's spars
  out.tail_y = std::min(out.tail_y, out.seat_top + 0.45f);
  return out;
}

// detail below 1 makes a coarser stand-in of the same shapes.
BikeModels bike_models(const BikeSpec& spec, const Make& make, bool factory, float detail = 1) {
  const Make mk = spread(make);
  using namespace bike_uv;
  Frame f{spec};
  BikeModels out;
  const float fx = factory ? 1.0f : 0.0f;  // the factory kit: taller tail, longer silencer

  // ---------------- frame (chassis body)
  {
    QmMesh solid, chrome;
    solid.shininess = 24;
    chrome.shininess = -1;
    chrome.reflection = 0.35f;
    chrome.specular[0] = chrome.specular[1] = chrome.specular[2] = 1;
    MeshBuilder m{&solid, f.chassis()};
    m.detail = detail;
    Vec3 head_lo = f.axis_at(2.72f), head_hi = f.axis_at(3.25f);
    m.tube(head_lo, head_hi, 0.13f, 0.13f, 8, FRAME);
    for (float s : {-1.0f, 1.0f}) {
      // Twin spars from the head down to the pivot, and the cradle under the engine.
      std::vector<Vec3> spar = {{0.1f * s, 3.0f, 2.3f}, {0.33f * s, 2.8f, 2.75f}, {0.36f * s, 2.5f, 3.45f},
                                {0.36f * s, 2.0f, 4.05f}, {0.34f * s, 1.35f, 4.15f}};
      m.sweep(spar, {0.07f, 0.07f, 0.07f, 0.07f, 0.07f}, {0.14f, 0.14f, 0.13f, 0.11f, 0.1f}, {1, 0, 0}, 8, 3,
              FRAME, true);
      pipe(m, {{0.05f * s, 2.75f, 2.15f}, {0.18f * s, 1.6f, 2.45f}, {0.22f * s, 1.05f, 2.85f}, {0.24f * s, 1.0f, 3.6f},
               {0.3f * s, 1.25f, 4.15f}},
           {0.07f, 0.07f, 0.07f, 0.07f, 0.07f}, FRAME);
      // Subframe rails to the tail.
      pipe(m, {{0.3f * s, 2.55f, 3.9f}, {0.3f * s, 2.8f, 5.0f}, {0.26f * s, 2.95f, 6.1f}}, {0.05f, 0.05f, 0.045f}, FRAME, 8);
      pipe(m, {{0.32f * s, 1.85f, 4.2f}, {0.28f * s, 2.85f, 5.6f}}, {0.045f, 0.045f}, FRAME, 8);
      // Foot peg: ribbed bar centred on the catalogue's peg point, on its bracket.
      Vec3 peg = spec.peg_point[s > 0 ? 1 : 0] + f.chassis();
      m.box(peg, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.15f, 0.05f, 0.1f}, DARK_PART);
      m.box(peg + Vec3{-0.15f * s, 0.12f, 0.05f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.04f, 0.12f, 0.08f}, FRAME);
    }
    // Engine cases and cylinder.
    m.extrude({{1.1f, 2.75f}, {1.0f, 3.2f}, {1.08f, 3.9f}, {1.5f, 4.1f}, {1.9f, 3.95f}, {1.92f, 3.3f}, {1.75f, 2.8f}, {1.45f, 2.62f}},
              -0.3f, 0.3f, CASES, CASES);
    m.ellipsoid({-0.3f, 1.45f, 3.5f}, {0.06f, 0.3f, 0.3f}, 10, 4, CASES);  // clutch cover side
    m.ellipsoid({0.3f, 1.55f, 3.0f}, {0.06f, 0.22f, 0.22f}, 10, 4, CASES);
    if (!mk.two_stroke) {
      m.sweep({{0, 1.8f, 3.15f}, {0, 2.3f, 2.98f}, {0, 2.6f, 2.88f}}, {0.22f, 0.22f, 0.25f}, {0.26f, 0.26f, 0.28f},
              {1, 0, 0}, 10, 3, FINS, true);
      m.extrude({{2.52f, 2.62f}, {2.78f, 2.7f}, {2.8f, 3.1f}, {2.55f, 3.2f}}, -0.24f, 0.24f, CASES, CASES);
    } else {
      for (int k = 0; k < 5; k++) {
        float t = (float)k / 4;
        Vec3 c{0, 1.9f + 0.42f * t, 3.1f - 0.15f * t};
        m.tube(c - Vec3{0, 0.035f, -0.01f}, c + Vec3{0, 0.035f, -0.01f}, 0.24f, 0.24f, 10, FINS);
      }
      m.tube({0, 1.8f, 3.12f}, {0, 2.4f, 2.95f}, 0.17f, 0.17f, 8, FINS);
    }
    // Radiators under the shrouds.
    for (float s : {-1.0f, 1.0f})
      m.extrude({{2.55f, 2.05f}, {2.6f, 2.62f}, {1.7f, 2.72f}, {1.6f, 2.25f}}, s > 0 ? 0.2f : -0.34f,
                s > 0 ? 0.34f : -0.2f, RADIATOR, FRAME, 0.01f);
    // Tank, shrouds, seat, side panels, rear fender.
    m.extrude({{2.6f, 2.25f}, {mk.tank_top - 0.05f, 2.4f}, {mk.tank_top, 2.9f}, {mk.tank_top - 0.12f, mk.tank_back},
               {2.7f, mk.tank_back + 0.1f}, {2.45f, 3.3f}, {2.45f, 2.6f}},
              -0.38f, 0.38f, TANK, PLASTIC, 0.12f);
    for (float s : {-1.0f, 1.0f}) {
      Profile shroud = {{mk.tank_top - 0.1f, mk.shroud_front + 0.3f}, {mk.tank_top - 0.08f, 3.25f}, {2.7f, 3.6f},
                        {mk.shroud_low + 0.1f, 3.15f}, {mk.shroud_low, 2.7f}, {mk.shroud_low + 0.15f, mk.shroud_front + 0.15f},
                        {2.75f, mk.shroud_front}};
      m.extrude(shroud, s > 0 ? 0.34f : -0.5f, s > 0 ? 0.5f : -0.34f, GRAPHIC, PLASTIC, 0.025f);
      Profile side = {{mk.seat_top - 0.1f, 4.35f}, {mk.seat_top - 0.05f + 0.1f * fx, 5.95f}, {mk.panel_low + 0.3f, 5.65f},
                      {mk.panel_low, 4.8f}, {mk.panel_low + 0.2f, 4.35f}};
      m.extrude(side, s > 0 ? 0.3f : -0.44f, s > 0 ? 0.44f : -0.3f, PANEL, SECOND, 0.025f);
    }
    float tail_y = mk.tail_y + 0.15f * fx, tail_z = mk.tail_z + 0.2f * fx;
    m.sweep({{0, mk.seat_top - 0.12f, 3.1f}, {0, mk.seat_top, 3.5f}, {0, mk.seat_top, 4.8f},
             {0, mk.seat_top + 0.02f, 5.7f}, {0, mk.seat_top - 0.02f, 6.05f}},
            {0.2f, 0.25f, 0.3f, 0.29f, 0.24f}, {0.1f, 0.14f, 0.14f, 0.13f, 0.08f}, {1, 0, 0}, 10, 4, SEAT, true);
    m.sweep({{0, mk.seat_top - 0.22f, 5.5f}, {0, (mk.seat_top + tail_y) / 2 - 0.12f, (6.05f + tail_z) / 2},
             {0, tail_y, tail_z}},
            {0.34f, 0.32f, 0.18f}, {0.03f, 0.03f, 0.025f}, {1, 0, 0}, 8, 4, SECOND, true);
    m.extrude({{mk.seat_top - 0.12f, 5.6f}, {tail_y + 0.02f, tail_z - 0.05f}, {tail_y - 0.12f, tail_z - 0.25f},
               {mk.seat_top - 0.5f, 5.75f}}, -0.3f, 0.3f, SECOND, SECOND, 0.04f);
    // The rear shock behind the side panels, its spring in the pipe's colour.
    m.tube({0, 2.55f, 4.2f}, {0, 1.75f, 4.5f}, 0.1f, 0.1f, 8, mk.two_stroke ? ARM : SILENCER);
    MeshBuilder c{&chrome, f.chassis()};
    c.detail = detail;
    exhaust(m, mk, 0.4f * fx);
    exhaust(c, mk, 0.4f * fx);
    out.frame = {solid, chrome};
    // From a distance: the big parts alone.
    QmMesh lod;
    MeshBuilder l{&lod, f.chassis()};
    l.extrude({{1.1f, 2.75f}, {1.0f, 3.9f}, {1.9f, 3.95f}, {2.6f, 2.8f}}, -0.3f, 0.3f, CASES, CASES, 0.05f);
    l.extrude({{2.3f, mk.shroud_front}, {mk.tank_top, 2.6f}, {mk.seat_top, 3.5f}, {mk.seat_top, 6.0f},
               {tail_y, tail_z}, {mk.panel_low, 5.0f}, {mk.shroud_low, 2.8f}},
              -0.45f, 0.45f, GRAPHIC, PLASTIC, 0.1f);
    l.tube({0.43f, 2.6f, 4.55f}, Vec3{0.43f, 2.6f, 4.55f} + vec3_normalize(Vec3{0, 0.32f, 1}) * mk.silencer_len, mk.silencer_r,
           mk.silencer_r, 6, SILENCER);
    out.frame_lod = {lod};
  }

  // ---------------- fork upper: clamps, outer tubes, bar, front fender
  {
    QmMesh solid;
    solid.shininess = 24;
    MeshBuilder m{&solid, f.upper()};
    m.detail = detail;
    float lx = f.leg_x();
    for (float y : {3.3f, 2.8f}) {
      Vec3 c = f.leg_at(y, 0);
      Vec3 a = f.steer(), z = vec3_normalize(vec3_cross({1, 0, 0}, a));
      m.box(c + Vec3{0, 0, 0.06f}, {1, 0, 0}, a, z, {lx + 0.13f, 0.06f, 0.16f}, FRAME);
    }
    for (float s : {-1.0f, 1.0f})
      m.tube(f.leg_at(3.42f, s * lx), f.leg_at(2.1f, s * lx), 0.115f, 0.115f, 10, DARK_PART);
    // Bar: from the clamp out and up to the grips, whose ends lie on the catalogue's grip points.
    Vec3 g1 = spec.grip_point[1] + f.upper(), g0 = spec.grip_point[0] + f.upper();
    Vec3 clamp{0, g1.y - 0.145f, g1.z - 0.1f};
    m.box(clamp, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.2f, 0.07f, 0.08f}, FRAME);
    for (float rx : {-0.15f, 0.15f})
      m.tube(f.axis_at(3.3f) + Vec3{rx, 0, -0.05f}, clamp + Vec3{rx, 0, 0}, 0.05f, 0.05f, 8, FRAME);
    std::vector<Vec3> bar = {g0 + Vec3{0.45f, 0, 0}, {g0.x + 0.75f, clamp.y + 0.05f, clamp.z + 0.02f},
                             {0, clamp.y, clamp.z}, {g1.x - 0.75f, clamp.y + 0.05f, clamp.z + 0.02f}, g1 - Vec3{0.45f, 0, 0}};
    pipe(m, bar, {0.045f, 0.045f, 0.05f, 0.045f, 0.045f}, FRAME, 8);
    for (float s : {-1.0f, 1.0f}) {
      Vec3 g = s > 0 ? g1 : g0;
      m.tube(g - Vec3{0.45f * s, 0, 0}, g, 0.075f, 0.075f, 8, RUBBER);
      // Levers ahead of the grips, perches on the bar.
      m.box(g + Vec3{-0.45f * s, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.05f, 0.06f, 0.06f}, DARK_PART);
      m.sweep({g + Vec3{-0.42f * s, 0.02f, -0.05f}, g + Vec3{-0.2f * s, 0.0f, -0.17f}, g + Vec3{-0.05f * s, -0.02f, -0.2f}},
              {0.02f, 0.02f, 0.02f}, {0.04f, 0.035f, 0.03f}, {0, 1, 0}, 6, 2, CASES, true);
    }
    // Front fender over the tyre, from the lower clamp forward.
    Vec3 w = spec.front_wheel.centre;
    float top = w.y + spec.front_wheel.ring_radius + spec.front_wheel.tube_radius + 0.12f;
    m.sweep({{0, top - 0.15f, w.z + 0.85f}, {0, top, w.z + 0.3f}, {0, top - 0.03f, w.z - 0.3f},
             {0, top - 0.2f, mk.front_fender_z - 0.3f}, {0, top - 0.32f, mk.front_fender_z - 0.6f}},
            {0.3f, 0.34f, 0.34f, 0.32f, 0.28f}, {0.035f, 0.03f, 0.03f, 0.03f, 0.025f}, {1, 0, 0}, 8, 4, SECOND, true);
    out.fork_upper = {solid};
    QmMesh lod;
    MeshBuilder l{&lod, f.upper()};
    for (float s : {-1.0f, 1.0f}) l.tube(f.leg_at(3.42f, s * lx), f.leg_at(2.1f, s * lx), 0.12f, 0.12f, 5, DARK_PART);
    l.tube(g0, g1, 0.06f, 0.06f, 4, RUBBER);
    out.fork_upper_lod = {lod};

    // Front plate ahead of the clamps, facing forward, the number texture across it.
    QmMesh plate;
    plate.shininess = 8;
    MeshBuilder p{&plate, f.upper()};
    p.detail = detail;
    Vec3 a = f.steer();
    Vec3 base = f.leg_at(2.7f, 0) + Vec3{0, 0, -0.2f};
    Vec3 up = vec3_normalize(a * 0.9f + Vec3{0, 0.3f, 0});
    Vec3 fwd = vec3_normalize(vec3_cross(up, {1, 0, 0}));  // toward -z
    float height = 0.55f + (mk.plate_top - 3.05f) * 0.5f, hw = mk.plate_w;
    for (float face : {1.0f, -1.0f}) {
      Vec3 n = fwd * face;  // +1: the front, -1: the back
      int v[8];
      for (int k = 0; k < 4; k++) {
        float t = (float)k / 3;
        float x = -hw + 2 * hw * t;
        // Slightly curved: the edges bend back.
        Vec3 bend = fwd * (0.08f * (1 - std::pow(2 * t - 1, 2.0f))) + n * 0.015f;
        // Seen from the front the plate's left is the bike's right (+x).
        float u = face > 0 ? 1 - t : t;
        v[2 * k] = p.vertex(base + Vec3{x, 0, 0} + bend, n, u, 0);
        v[2 * k + 1] = p.vertex(base + Vec3{x, 0, 0} + up * height + bend, n, u, 1);
      }
      for (int k = 0; k < 3; k++) {
        p.triangle(v[2 * k], v[2 * k + 2], v[2 * k + 3]);
        p.triangle(v[2 * k], v[2 * k + 3], v[2 * k + 1]);
      }
    }
    // The plate's backing in the kit's colour: the number texture is clear around the digits.
    MeshBuilder bk{&out.fork_upper[0], f.upper()};
    bk.detail = detail;
    std::vector<Vec3> across;
    for (int k = 0; k <= 6; k++) {
      float t = (float)k / 6;
      across.push_back(base + Vec3{-hw + 2 * hw * t, 0, 0} + up * (height / 2) +
                       fwd * (0.08f * (1 - std::pow(2 * t - 1, 2.0f))));
    }
    std::vector<float> half_up(across.size(), height / 2 + 0.02f), half_thick(across.size(), 0.012f);
    bk.sweep(across, half_up, half_thick, up, 4, 4, SECOND, true);
    out.front_plate = {plate};
  }

  // ---------------- fork lower: stanchions, axle lugs, guards
  {
    QmMesh solid, chrome;
    solid.shininess = 24;
    chrome.shininess = -1;
    chrome.reflection = 0.5f;
    chrome.specular[0] = chrome.specular[1] = chrome.specular[2] = 1;
    MeshBuilder m{&solid, f.lower()};
    m.detail = detail;
    MeshBuilder c{&chrome, f.lower()};
    c.detail = detail;
    Vec3 axle = spec.front_wheel.centre;
    float lx = f.leg_x();
    for (float s : {-1.0f, 1.0f}) {
      Vec3 bottom = f.leg_at(axle.y, s * lx), top = bottom + f.steer() * 1.75f;
      m.tube(bottom, top, 0.09f, 0.09f, 10, TUBE);
      c.tube(bottom, top, 0.09f, 0.09f, 10, TUBE);
      m.box(bottom + f.steer() * 0.1f, {1, 0, 0}, f.steer(), vec3_cross({1, 0, 0}, f.steer()), {0.08f, 0.2f, 0.12f}, DARK_PART);
      // Guard over the stanchion's front.
      Vec3 g0 = bottom + f.steer() * 0.25f + Vec3{0, 0, -0.05f}, g1 = bottom + f.steer() * (0.25f + mk.guard_len * 0.5f);
      m.sweep({g0, g1}, {0.1f, 0.1f}, {0.12f, 0.12f}, {1, 0, 0}, 8, 2.5f, SECOND, true);
    }
    // Brake caliper on the left leg, behind the axle.
    m.box(f.leg_at(axle.y + 0.25f, -lx - 0.02f) + Vec3{0, 0, 0.28f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.06f, 0.2f, 0.1f}, FINS);
    m.tube(f.leg_at(axle.y, -lx - 0.1f), f.leg_at(axle.y, lx + 0.1f), 0.04f, 0.04f, 8, CASES);
    out.fork_lower = {solid, chrome};
    QmMesh lod;
    MeshBuilder l{&lod, f.lower()};
    for (float s : {-1.0f, 1.0f}) {
      Vec3 bottom = f.leg_at(axle.y, s * lx);
      l.tube(bottom, bottom + f.steer() * 1.75f, 0.09f, 0.09f, 5, TUBE);
    }
    out.fork_lower_lod = {lod};
  }

  // ---------------- swing arm
  {
    QmMesh solid;
    solid.shininess = 24;
    MeshBuilder m{&solid, spec.swing_arm.centre};
    m.detail = detail;
    Vec3 pivot = spec.swing_arm.pivot, axle = spec.rear_wheel.centre;
    float ax = spec.chassis.box.x / 2;
    m.tube({-ax - 0.05f, pivot.y, pivot.z}, {ax + 0.05f, pivot.y, pivot.z}, 0.07f, 0.07f, 8, ARM);
    for (float s : {-1.0f, 1.0f}) {
      std::vector<Vec3> arm = {{s * (ax - 0.08f), pivot.y, pivot.z}, {s * ax, pivot.y - 0.03f, pivot.z + 0.4f},
                               {s * ax, (pivot.y + axle.y) / 2, (pivot.z + axle.z) / 2},
                               {s * ax, axle.y + 0.02f, axle.z - 0.15f}, {s * ax, axle.y, axle.z + 0.15f}};
      float d = mk.arm_depth;
      m.sweep(arm, {0.07f, 0.07f, 0.065f, 0.06f, 0.06f}, {d * 0.55f, d * 0.5f, d * 0.4f, d * 0.3f, d * 0.25f}, {1, 0, 0}, 8,
              3, ARM, true);
    }
    // Cross brace, chain slider and chain on the left, caliper on the right.
    m.tube({-ax, pivot.y - 0.02f, pivot.z + 0.55f}, {ax, pivot.y - 0.02f, pivot.z + 0.55f}, 0.06f, 0.06f, 8, ARM);
    m.sweep({{-ax - 0.07f, pivot.y + 0.1f, pivot.z - 0.05f}, {-ax - 0.07f, pivot.y + 0.05f, pivot.z + 0.9f}},
            {0.02f, 0.02f}, {0.08f, 0.06f}, {1, 0, 0}, 6, 3, DARK_PART, true);
    for (float dy : {0.33f, -0.33f}) {
      Vec3 front{-ax - 0.08f, pivot.y + 0.05f + dy * 0.4f, pivot.z - 0.5f}, back{-ax - 0.08f, axle.y + dy, axle.z};
      m.tube(front, back, 0.03f, 0.03f, 4, DARK_PART);
    }
    m.box({ax + 0.08f, axle.y + 0.05f, axle.z - 0.25f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.04f, 0.1f, 0.16f}, FINS);
    out.swing_arm = {solid};
    QmMesh lod;
    MeshBuilder l{&lod, spec.swing_arm.centre};
    for (float s : {-1.0f, 1.0f}) l.tube({s * ax, pivot.y, pivot.z}, {s * ax, axle.y, axle.z}, 0.09f, 0.07f, 4, ARM);
    out.swing_arm_lod = {lod};
  }

  // ---------------- side plates: the number panels on both side panels
  {
    QmMesh plate;
    plate.shininess = 8;
    MeshBuilder p{&plate, f.chassis()};
    p.detail = detail;
    float y0 = mk.panel_low + 0.12f, y1 = mk.seat_top - 0.22f, z0 = 4.75f, z1 = 5.65f;
    for (float s : {-1.0f, 1.0f}) {
      float x = s * 0.455f;
      Vec3 n{s, 0, 0};
      // Seen from its own side the number reads left to right.
      float ua = s < 0 ? 0.0f : 1.0f, ub = 1 - ua;
      int a = p.vertex({x, y0, z0}, n, ua, 0), b = p.vertex({x, y0, z1}, n, ub, 0);
      int c = p.vertex({x, y1 + 0.1f, z1}, n, ub, 1), d = p.vertex({x, y1, z0}, n, ua, 1);
      p.triangle(a, b, c);
      p.triangle(a, c, d);
    }
    out.side_plates = {plate};
  }
  return out;
}

// ---------------------------------------------------------------- wheels

namespace wheel_uv {
const UvRect TYRE = uv_px(TEX, 0, 0, 256, 64);
const UvRect KNOB = uv_px(TEX, 0, 64, 128, 96);
const UvRect RIM = uv_px(TEX, 128, 64, 256, 96);
const UvRect SPOKE = uv_px(TEX, 0, 96, 128, 128);
const UvRect HUB = uv_px(TEX, 128, 96, 256, 128);
const UvRect DISC = uv_px(TEX, 0, 128, 128, 192);
const UvRect SPROCKET = uv_px(TEX, 128, 128, 256, 192);
}  // namespace wheel_uv

struct WheelKit {
  Colour rim, hub, sprocket;
};

Picture wheel_skin(const WheelKit& k) {
  Picture p(TEX, TEX, 3);
  panel(p, 0, 0, TEX, TEX, {0.1f, 0.1f, 0.1f}, 90);
  // Tyre wall: black rubber with a raised lettering band.
  panel(p, 0, 0, 256, 64, {0.09f, 0.09f, 0.09f}, 91, 0.3f);
  for (int x = 8; x < 256; x += 24) picture_fill_rect(p, (float)x, 28, (float)x + 12, 36, {0.22f, 0.22f, 0.22f});
  panel(p, 0, 64, 128, 96, {0.12f, 0.12f, 0.12f}, 92, 0.3f);
  panel(p, 128, 64, 256, 96, k.rim, 93, 0.06f);
  panel(p, 0, 96, 128, 128, {0.75f, 0.76f, 0.78f}, 94, 0.05f);
  panel(p, 128, 96, 256, 128, k.hub, 95, 0.06f);
  panel(p, 0, 128, 128, 192, {0.6f, 0.6f, 0.62f}, 96, 0.1f);
  for (int x = 4; x < 128; x += 10) picture_fill_circle(p, (float)x, 160, 3, {0.2f, 0.2f, 0.2f});
  panel(p, 128, 128, 256, 192, k.sprocket, 97, 0.06f);
  return p;
}

Picture flat_map(Colour c) {
  Picture p(TEX / 4, TEX / 4, 3);
  panel(p, 0, 0, p.width, p.height, c, 1, 0);
  return p;
}

// detail 2: the wheel up close; 1: fewer knobs and spokes from mid distance;
// 0: the tyre, hub, disc and sprocket alone from afar.
std::vector<QmMesh> wheel_model(const WheelSpec& w, bool front, int detail) {
  using namespace wheel_uv;
  QmMesh solid, chrome;
  solid.shininess = 12;
  MeshBuilder m{&solid, {}};
  float R = w.ring_radius, r = w.tube_radius;
  constexpr float KNOB_H = 0.045f;
  // The knobs hide most of the carcass, which can be coarse under them.
  m.torus({}, R, r - KNOB_H, detail == 2 ? 24 : 16, 6, TYRE);
  if (detail > 0) {
    // Knobs in staggered rows, a multiple of four per row so that one of
    // the middle row stands straight down, on the tyre's lowest point, and
    // one straight ahead. Their feet are sunk in the carcass: no face there.
    constexpr int PER_ROW = 16;
    const float rows[][2] = {{0, 0}, {0.65f, 0.5f}, {-0.65f, 0.5f}};
    for (int i = 0; i < (detail == 2 ? 3 : 1); i++) {
      float phi = rows[i][0];
      for (int k = 0; k < PER_ROW; k++) {
        float th = 2 * PI_F * ((float)k + rows[i][1]) / PER_ROW - PI_F / 2 + PI_F;  // k = 0 straight down
        Vec3 d{0, std::cos(th), std::sin(th)};
        Vec3 n = d * std::cos(phi) + Vec3{std::sin(phi), 0, 0};
        Vec3 t{0, -std::sin(th), std::cos(th)};
        Vec3 b = vec3_cross(n, t);
        Vec3 centre = d * R + n * (r - KNOB_H / 2 - 0.005f);
        m.box(centre, n, t, b, {KNOB_H / 2 + 0.005f, 0.055f, detail == 2 ? 0.06f : 0.16f}, KNOB, true);
      }
    }
    // Rim, spokes and hub.
    int round = detail == 2 ? 24 : 16;
    m.sweep({{-0.14f, 0, 0}, {0.14f, 0, 0}}, {R - r + 0.03f, R - r + 0.03f}, {R - r + 0.03f, R - r + 0.03f}, {0, 1, 0},
            round, 2, RIM, false);
    if (detail == 2)
      m.sweep({{-0.15f, 0, 0}, {0.15f, 0, 0}}, {R - r - 0.02f, R - r - 0.02f}, {R - r - 0.02f, R - r - 0.02f}, {0, 1, 0},
              round, 2, RIM, false);
    int spokes = detail == 2 ? 24 : 12;
    for (int k = 0; k < spokes; k++) {
      float a = 2 * PI_F * (float)k / (float)spokes;
      float side = (k % 2) ? 1.0f : -1.0f;
      float lead = ((k / 2) % 2) ? 0.5f : -0.5f;  // crossed lacing
      Vec3 hub{side * 0.16f, 0.13f * std::cos(a + lead), 0.13f * std::sin(a + lead)};
      Vec3 rim{side * 0.05f, (R - r - 0.01f) * std::cos(a), (R - r - 0.01f) * std::sin(a)};
      m.tube(hub, rim, 0.014f, 0.014f, 3, SPOKE, false);
    }
  }
  m.tube({-0.22f, 0, 0}, {0.22f, 0, 0}, 0.12f, 0.12f, detail == 2 ? 10 : 6, HUB);
  // Brake disc (front left, rear right) and the sprocket (rear left).
  float disc_r = front ? 0.44f : 0.33f, disc_x = front ? -0.2f : 0.2f;
  int disc_sides = detail == 2 ? 20 : detail == 1 ? 12 : 8;
  m.tube({disc_x - 0.01f, 0, 0}, {disc_x + 0.01f, 0, 0}, disc_r, disc_r, disc_sides, DISC);
  if (!front) {
    int teeth = detail == 2 ? 32 : detail == 1 ? 20 : 12;
    m.sweep({{-0.2f, 0, 0}, {-0.18f, 0, 0}}, {0.36f, 0.36f}, {0.36f, 0.36f}, {0, 1, 0}, teeth, detail > 0 ? 0.9f : 2,
            SPROCKET, true);
  }
  if (detail == 0) return {solid};
  chrome.shininess = -1;
  chrome.reflection = 0.25f;
  chrome.specular[0] = chrome.specular[1] = chrome.specular[2] = 1;
  MeshBuilder c{&chrome, {}};
  c.tube({disc_x - 0.012f, 0, 0}, {disc_x + 0.012f, 0, 0}, disc_r, disc_r, disc_sides, DISC);
  return {solid, chrome};
}

// ---------------------------------------------------------------- rider

namespace rider_uv {
const UvRect JERSEY = uv_px(TEX, 0, 0, 128, 128);
const UvRect SLEEVE = uv_px(TEX, 128, 0, 256, 64);
const UvRect PANTS = uv_px(TEX, 0, 128, 128, 192);
const UvRect LEG = uv_px(TEX, 128, 64, 256, 128);
const UvRect BOOT = uv_px(TEX, 128, 128, 256, 192);
const UvRect GLOVE = uv_px(TEX, 0, 192, 128, 256);
const UvRect SOLE = uv_px(TEX, 128, 192, 256, 256);
}  // namespace rider_uv

struct RiderKit {
  Colour jersey, trim, pants, boots, gloves;
};

const RiderKit RIDER_KITS[4] = {
    {{0.85f, 0.1f, 0.08f}, WHITE, {0.12f, 0.12f, 0.14f}, WHITE, {0.85f, 0.1f, 0.08f}},
    {{0.1f, 0.25f, 0.8f}, {0.98f, 0.84f, 0.05f}, {0.1f, 0.25f, 0.8f}, {0.1f, 0.1f, 0.1f}, {0.98f, 0.84f, 0.05f}},
    {{0.98f, 0.45f, 0.05f}, BLACK, WHITE, {0.98f, 0.45f, 0.05f}, BLACK},
    {{0.45f, 0.82f, 0.08f}, BLACK, {0.2f, 0.2f, 0.22f}, WHITE, {0.45f, 0.82f, 0.08f}},
};

Picture rider_skin(const RiderKit& k, uint32_t seed) {
  Picture p(TEX, TEX, 3);
  panel(p, 0, 0, 128, 128, k.jersey, seed, 0.08f);
  picture_fill_rect(p, 0, 40, 128, 56, k.trim);   // chest band
  picture_fill_rect(p, 0, 0, 128, 6, k.trim);     // collar
  stripes(p, 0, 60, 128, 128, shade(k.jersey, 0.7f), 0.5f, 4, 6);
  panel(p, 128, 0, 256, 64, k.jersey, seed + 1, 0.08f);
  picture_fill_rect(p, 128, 20, 256, 30, k.trim);
  panel(p, 0, 128, 128, 192, k.pants, seed + 2, 0.1f);
  picture_fill_rect(p, 0, 128, 128, 136, k.trim);  // belt
  panel(p, 128, 64, 256, 128, k.pants, seed + 3, 0.1f);
  picture_fill_rect(p, 128, 90, 256, 104, k.trim);  // knee panel
  panel(p, 128, 128, 256, 192, k.boots, seed + 4, 0.06f);
  for (int y = 136; y < 192; y += 14) picture_fill_rect(p, 128, (float)y, 256, (float)y + 4, {0.3f, 0.3f, 0.32f});  // buckles
  panel(p, 0, 192, 128, 256, k.gloves, seed + 5, 0.1f);
  panel(p, 128, 192, 256, 256, {0.12f, 0.12f, 0.12f}, seed + 6, 0.2f);
  return p;
}

// Bone indices of the rider body (the extra points' order).
enum Bone { L_FOREARM, R_FOREARM, L_UPPER_ARM, R_UPPER_ARM, L_SHIN, R_SHIN, L_THIGH, R_THIGH, PELVIS, BONES };

struct Skeleton {
  Vec3 joint[BONES];
  float hand_x, foot_y;  // where the hands and feet end in the bind pose
};

Skeleton skeleton(const BikeSpec& b) {
  Skeleton s{};
  for (int i = 0; i < BONES; i++) s.joint[i] = b.extra_points[i];
  s.hand_x = s.joint[R_FOREARM].x + b.forearm;
  s.foot_y = s.joint[R_SHIN].y - b.shin;
  return s;
}

// Weights of a bind-pose point: one bone, blended with its neighbour over
// a band either side of every joint.
void rider_weights(const Skeleton& s, Vec3 p, float* w) {
  for (int i = 0; i < BONES; i++) w[i] = 0;
  constexpr float BAND = 0.12f;
  float ax = std::fabs(p.x);
  bool right = p.x > 0;
  float shoulder = s.joint[R_UPPER_ARM].x, elbow = s.joint[R_FOREARM].x;
  float hip = s.joint[R_THIGH].y, knee = s.joint[R_SHIN].y;
  bool arm = ax > shoulder - 0.15f && p.y > s.joint[R_UPPER_ARM].y - 0.35f;
  bool leg = p.y < hip + 0.05f && ax > 0.04f;
  if (arm) {
    int upper = right ? R_UPPER_ARM : L_UPPER_ARM, fore = right ? R_FOREARM : L_FOREARM;
    float t_sh = smoothstep(shoulder - BAND, shoulder + BAND, ax);
    float t_el = smoothstep(elbow - BAND, elbow + BAND, ax);
    w[PELVIS] = 1 - t_sh;
    w[upper] = t_sh * (1 - t_el);
    w[fore] = t_el;
  } else if (leg) {
    int thigh = right ? R_THIGH : L_THIGH, shin = right ? R_SHIN : L_SHIN;
    float t_hip = smoothstep(hip + BAND, hip - BAND, p.y);
    float t_knee = smoothstep(knee + BAND, knee - BAND, p.y);
    w[PELVIS] = 1 - t_hip;
    w[thigh] = t_hip * (1 - t_knee);
    w[shin] = t_knee;
  } else {
    w[PELVIS] = 1;
  }
}

// The body in its bind pose: upright torso, arms out along x, legs down y.
// round: the sides of every limb (fewer for the stand-ins).
std::vector<QmMesh> rider_body(const BikeSpec& b, bool torso, int round) {
  using namespace rider_uv;
  Skeleton s = skeleton(b);
  QmMesh mesh;
  mesh.shininess = 6;
  MeshBuilder m{&mesh, {}, BONES, [&s](Vec3 p, float* w) { rider_weights(s, p, w); }};
  const float z = s.joint[PELVIS].z;
  float hip = s.joint[R_THIGH].y, sh = s.joint[R_UPPER_ARM].y;
  if (torso) {
    // Chest and back over the shoulders, padded; the neck's base on top.
    m.sweep({{0, hip + 0.3f, z}, {0, hip + 0.9f, z}, {0, sh - 0.35f, z}, {0, sh, z}, {0, sh + 0.18f, z}},
            {0.42f, 0.45f, 0.56f, 0.58f, 0.22f}, {0.3f, 0.31f, 0.36f, 0.3f, 0.18f}, {1, 0, 0}, round + 2, 2.4f, JERSEY,
            true);
  }
  // Hips and seat: the pants' top, all the pelvis' own (or the thighs' where they part).
  m.sweep({{0, hip - 0.25f, z}, {0, hip, z}, {0, hip + 0.35f, z}}, {0.44f, 0.45f, 0.42f}, {0.32f, 0.33f, 0.3f},
          {1, 0, 0}, round + 2, 2.4f, PANTS, true);
  for (float side : {-1.0f, 1.0f}) {
    float shx = side * s.joint[R_UPPER_ARM].x, elx = side * s.joint[R_FOREARM].x, hx = side * s.hand_x;
    // Arm: shoulder cap, upper arm, elbow, forearm to the wrist; a glove round the hand point.
    if (torso)
      m.sweep({{shx - side * 0.2f, sh, z}, {shx, sh, z}, {elx, sh, z}, {hx - side * 0.2f, sh, z}},
              {0.2f, 0.21f, 0.17f, 0.13f}, {0.2f, 0.2f, 0.16f, 0.12f}, {0, 1, 0}, round, 2, SLEEVE, false);
    else  // the own view's eye sits between the shoulders: its sleeves start at the elbows
      m.sweep({{elx - side * 0.1f, sh, z}, {elx, sh, z}, {hx - side * 0.2f, sh, z}}, {0.15f, 0.17f, 0.13f},
              {0.14f, 0.16f, 0.12f}, {0, 1, 0}, round, 2, SLEEVE, true);
    m.sweep({{hx - side * 0.24f, sh, z}, {hx - side * 0.1f, sh, z}, {hx, sh, z}, {hx + side * 0.08f, sh, z}},
            {0.14f, 0.15f, 0.14f, 0.08f}, {0.12f, 0.13f, 0.12f, 0.07f}, {0, 1, 0}, round, 2, GLOVE, true);
    // Leg: thigh, knee, shin into the boot, the foot on the bind point pointing forward.
    float lx = side * s.joint[R_THIGH].x, knee = s.joint[R_SHIN].y;
    m.sweep({{lx, hip + 0.05f, z}, {lx, knee, z}, {lx, knee - 0.5f, z}},
            {0.26f, 0.21f, 0.17f}, {0.27f, 0.22f, 0.17f}, {0, 0, 1}, round, 2, LEG, true);
    m.sweep({{lx, knee - 0.35f, z}, {lx, s.foot_y + 0.1f, z + 0.02f}}, {0.2f, 0.17f}, {0.21f, 0.18f}, {0, 0, 1}, round,
            2.3f, BOOT, true);
    m.sweep({{lx, s.foot_y - 0.02f, z + 0.28f}, {lx, s.foot_y - 0.02f, z}, {lx, s.foot_y - 0.05f, z - 0.5f}},
            {0.15f, 0.14f, 0.11f}, {0.13f, 0.14f, 0.08f}, {1, 0, 0}, round, 3, SOLE, true);
  }
  return {mesh};
}

// The plate on the rider's back, on the pelvis bone.
std::vector<QmMesh> rider_plate(const BikeSpec& b) {
  Skeleton s = skeleton(b);
  QmMesh mesh;
  mesh.shininess = 6;
  MeshBuilder m{&mesh, {}, BONES, [](Vec3, float* w) { w[PELVIS] = 1; }};
  float z = s.joint[PELVIS].z + 0.42f, y0 = s.joint[PELVIS].y + 0.95f, y1 = s.joint[R_UPPER_ARM].y - 0.2f;
  // Seen from behind the rider's right is on the viewer's right.
  int a = m.vertex({-0.3f, y0, z}, {0, 0, 1}, 0, 0), c = m.vertex({0.3f, y0, z}, {0, 0, 1}, 1, 0);
  int d = m.vertex({0.3f, y1, z}, {0, 0, 1}, 1, 1), e = m.vertex({-0.3f, y1, z}, {0, 0, 1}, 0, 1);
  m.triangle(a, c, d);
  m.triangle(a, d, e);
  return {mesh};
}

namespace head_uv {
const UvRect SHELL = uv_px(TEX, 0, 0, 256, 128);
const UvRect PEAK = uv_px(TEX, 0, 128, 128, 192);
const UvRect STRAP = uv_px(TEX, 128, 128, 256, 160);
const UvRect LENS = uv_px(TEX, 128, 160, 256, 192);
const UvRect CHIN = uv_px(TEX, 0, 192, 256, 256);
}  // namespace head_uv

struct HelmetKit {
  Colour shell, stripe, peak, strap;
};

const HelmetKit HELMET_KITS[4] = {
    {WHITE, {0.85f, 0.1f, 0.08f}, {0.85f, 0.1f, 0.08f}, BLACK},
    {{0.1f, 0.25f, 0.8f}, {0.98f, 0.84f, 0.05f}, WHITE, {0.98f, 0.84f, 0.05f}},
    {BLACK, {0.98f, 0.45f, 0.05f}, {0.98f, 0.45f, 0.05f}, {0.98f, 0.45f, 0.05f}},
    {{0.45f, 0.82f, 0.08f}, BLACK, BLACK, WHITE},
};

Picture helmet_skin(const HelmetKit& k, uint32_t seed) {
  Picture p(TEX, TEX, 3);
  panel(p, 0, 0, 256, 128, k.shell, seed, 0.04f);
  // Stripes running front to back over the crown (u runs around the shell).
  stripes(p, 0, 0, 256, 128, k.stripe, 0, 4, 10);
  picture_fill_rect(p, 0, 0, 256, 18, k.stripe);
  panel(p, 0, 128, 128, 192, k.peak, seed + 1, 0.04f);
  picture_fill_rect(p, 0, 180, 128, 192, k.stripe);
  panel(p, 128, 128, 256, 160, k.strap, seed + 2, 0.1f);
  for (int x = 128; x < 256; x += 2) picture_fill_rect(p, (float)x, 160, (float)x + 1, 192, colour_mix({0.9f, 0.5f, 0.1f}, {0.3f, 0.1f, 0.5f}, (float)(x - 128) / 128));
  panel(p, 0, 192, 256, 256, k.shell, seed + 3, 0.04f);
  picture_fill_rect(p, 0, 224, 256, 232, k.stripe);
  for (int x = 20; x < 240; x += 16) picture_fill_circle(p, (float)x, 244, 4, {0.1f, 0.1f, 0.1f});  // vents
  return p;
}

// The helmet about the head point, looking down -z. detail 2 up close;
// 1, from mid distance, the shell, chin bar and peak alone; 0 the shell.
std::vector<QmMesh> rider_head(int detail) {
  using namespace head_uv;
  QmMesh solid, lens;
  solid.shininess = 40;
  MeshBuilder m{&solid, {}};
  int n = detail == 2 ? 14 : detail == 1 ? 10 : 8;
  m.ellipsoid({0, 0.04f, 0.03f}, {0.36f, 0.4f, 0.44f}, n, n / 2, SHELL);
  if (detail == 0) return {solid};
  // Chin bar jutting forward and down.
  m.sweep({{0, -0.12f, -0.28f}, {0, -0.26f, -0.48f}, {0, -0.34f, -0.54f}}, {0.3f, 0.22f, 0.14f}, {0.14f, 0.12f, 0.08f},
          {1, 0, 0}, detail == 2 ? 10 : 6, 2.2f, CHIN, true);
  // Peak (visor) over the brow.
  m.sweep({{0, 0.3f, -0.3f}, {0, 0.3f, -0.55f}, {0, 0.26f, -0.75f}}, {0.32f, 0.3f, 0.24f}, {0.025f, 0.025f, 0.02f},
          {1, 0, 0}, detail == 2 ? 8 : 4, 4, PEAK, true);
  if (detail == 1) return {solid};
  // Goggles: strap round the shell, a frame and the lens.
  m.sweep({{-0.37f, 0.04f, 0.05f}, {-0.38f, 0.04f, -0.15f}, {-0.3f, 0.04f, -0.4f}}, {0.02f, 0.02f, 0.02f},
          {0.07f, 0.07f, 0.07f}, {1, 0, 0}, 6, 3, STRAP, true);
  m.sweep({{0.37f, 0.04f, 0.05f}, {0.38f, 0.04f, -0.15f}, {0.3f, 0.04f, -0.4f}}, {0.02f, 0.02f, 0.02f},
          {0.07f, 0.07f, 0.07f}, {1, 0, 0}, 6, 3, STRAP, true);
  m.sweep({{-0.3f, 0.04f, -0.42f}, {0, 0.04f, -0.48f}, {0.3f, 0.04f, -0.42f}}, {0.04f, 0.04f, 0.04f},
          {0.1f, 0.11f, 0.1f}, {0, 0, 1}, 8, 4, STRAP, true);
  m.sweep({{-0.26f, 0.04f, -0.455f}, {0, 0.04f, -0.51f}, {0.26f, 0.04f, -0.455f}}, {0.01f, 0.01f, 0.01f},
          {0.075f, 0.085f, 0.075f}, {0, 0, 1}, 8, 4, LENS, true);
  lens.shininess = -1;
  lens.reflection = 0.6f;
  lens.specular[0] = lens.specular[1] = lens.specular[2] = 1;
  MeshBuilder l{&lens, {}};
  l.sweep({{-0.26f, 0.04f, -0.46f}, {0, 0.04f, -0.515f}, {0.26f, 0.04f, -0.46f}}, {0.01f, 0.01f, 0.01f},
          {0.075f, 0.085f, 0.075f}, {0, 0, 1}, 8, 4, LENS, true);
  return {solid, lens};
}

}  // namespace

// ---------------------------------------------------------------- public

const char* const* bike_makes() {
  static const char* const names[] = {"crf250", "kx250f", "rmz250", "yz250f", "cr125",
                                      "kx125",  "rm125",  "yz125",  "125sx",  nullptr};
  return names;
}

const char* factory_skin_name() { return "crf250-factory-2009.png"; }

bool write_bikes(const std::string& dir) {
  const BikeSpec* ref = lookup_bike_spec("yz250f(2007)");
  if (!ref) return false;
  bool ok = true;
  const std::string d = dir + "/";
  // A skin named "stem-variant-..." brings "stem_part-variant.qm" for each part.
  auto models = [&](const std::string& stem, const std::string& variant, const BikeModels& bm) {
    ok &= write_qm(d + stem + "_frame" + variant + ".qm", bm.frame);
    ok &= write_qm(d + stem + "_fork_upper" + variant + ".qm", bm.fork_upper);
    ok &= write_qm(d + stem + "_fork_lower" + variant + ".qm", bm.fork_lower);
    ok &= write_qm(d + stem + "_swingarm" + variant + ".qm", bm.swing_arm);
    ok &= write_qm(d + stem + "_side_plates" + variant + ".qm", bm.side_plates);
    ok &= write_qm(d + stem + "_front_plate" + variant + ".qm", bm.front_plate);
  };
  for (size_t i = 0; i < std::size(MAKES); i++) {
    const Make& mk = MAKES[i];
    BikeModels bm = bike_models(*ref, mk, false);
    std::string stem = mk.stem;
    models(stem, "", bm);
    // Stand-ins from 64 ft (frame, forks, swing arm).
    ok &= write_qm(d + stem + "_frame_lod6.qm", bm.frame_lod);
    ok &= write_qm(d + stem + "_fork_upper_lod6.qm", bm.fork_upper_lod);
    ok &= write_qm(d + stem + "_fork_lower_lod6.qm", bm.fork_lower_lod);
    ok &= write_qm(d + stem + "_swingarm_lod6.qm", bm.swing_arm_lod);
    // And from 32 ft the same shapes with half the sides.
    BikeModels mid = bike_models(*ref, mk, false, 0.5f);
    ok &= write_qm(d + stem + "_frame_lod5.qm", mid.frame);
    ok &= write_qm(d + stem + "_fork_upper_lod5.qm", mid.fork_upper);
    ok &= write_qm(d + stem + "_fork_lower_lod5.qm", mid.fork_lower);
    ok &= write_qm(d + stem + "_swingarm_lod5.qm", mid.swing_arm);
    uint32_t seed = 200 + (uint32_t)i * 10;
    ok &= write_png(d + stem + ".png", bike_skin(mk.kit, seed));
    ok &= write_png(d + stem + "_norm.png", bike_normal_map());
    ok &= write_png(d + stem + "_spec.png", bike_specular_map());
    for (int n = 1; n <= 2; n++)
      ok &= write_png(d + stem + "-alt" + std::to_string(n) + ".png", bike_skin(alt_kit(mk.kit, n), seed + (uint32_t)n));
    if (stem == "yz250f") {
      // The special edition: white and blue with gold, its own alternatives.
      Kit se{WHITE, BLUE, GOLD, BLUE, BLUE, GOLD, GOLD};
      ok &= write_png(d + "yz250f_se.png", bike_skin(se, 190));
      ok &= write_png(d + "yz250f_se_norm.png", bike_normal_map());
      ok &= write_png(d + "yz250f_se_spec.png", bike_specular_map());
      ok &= write_png(d + "yz250f_se-alt1.png", bike_skin({BLACK, GOLD, WHITE, BLACK, BLACK, GOLD, GOLD}, 191));
      ok &= write_png(d + "yz250f_se-alt2.png", bike_skin({NAVY, WHITE, GOLD, BLUE, NAVY, GOLD, SILVER}, 192));
    }
    if (stem == "crf250") {
      // A factory kit with its own models: "-factory" in the skin's name.
      BikeModels f = bike_models(*ref, mk, true);
      models(stem, "-factory", f);
      ok &= write_png(d + factory_skin_name(), bike_skin({RED, BLACK, WHITE, RED, RED, GOLD, BLACK}, 199));
    }
  }
  // Wheels: shared by every bike.
  std::vector<QmMesh> front = wheel_model(ref->front_wheel, true, 2), rear = wheel_model(ref->rear_wheel, false, 2);
  ok &= write_qm(d + "front_wheel.qm", front) && write_qm(d + "rear_wheel.qm", rear);
  ok &= write_qm(d + "front_wheel_lod5.qm", wheel_model(ref->front_wheel, true, 1));
  ok &= write_qm(d + "rear_wheel_lod5.qm", wheel_model(ref->rear_wheel, false, 1));
  ok &= write_qm(d + "front_wheel_lod6.qm", wheel_model(ref->front_wheel, true, 0));
  ok &= write_qm(d + "rear_wheel_lod6.qm", wheel_model(ref->rear_wheel, false, 0));
  ok &= write_png(d + "wheels.png", wheel_skin({SILVER, DARK, SILVER}));
  ok &= write_png(d + "wheels_norm.png", flat_map({0.5f, 0.5f, 1}));
  ok &= write_png(d + "wheels_spec.png", flat_map({0.35f, 0.35f, 0.35f}));
  ok &= write_png(d + "wheels-alt1.png", wheel_skin({BLACK, BLUE, GOLD}));
  ok &= write_png(d + "wheels-alt2.png", wheel_skin({GOLD, BLACK, RED}));
  // Rider.
  ok &= write_qm_skinned(d + "rider_body.qm", rider_body(*ref, true, 14), BONES);
  ok &= write_qm_skinned(d + "rider_body_lod5.qm", rider_body(*ref, true, 6), BONES);
  ok &= write_qm_skinned(d + "rider_body_lod6.qm", rider_body(*ref, true, 4), BONES);
  ok &= write_qm_skinned(d + "rider_body_fp.qm", rider_body(*ref, false, 14), BONES);
  ok &= write_qm_skinned(d + "rider_plate.qm", rider_plate(*ref), BONES);
  ok &= write_qm(d + "rider_head.qm", rider_head(2));
  ok &= write_qm(d + "rider_head_lod5.qm", rider_head(1));
  ok &= write_qm(d + "rider_head_lod6.qm", rider_head(0));
  ok &= write_png(d + "rider_body.png", rider_skin(RIDER_KITS[0], 300));
  ok &= write_png(d + "rider_body_norm.png", flat_map({0.5f, 0.5f, 1}));
  ok &= write_png(d + "rider_body_spec.png", flat_map({0.1f, 0.1f, 0.1f}));
  ok &= write_png(d + "rider_head.png", helmet_skin(HELMET_KITS[0], 310));
  ok &= write_png(d + "rider_head_norm.png", flat_map({0.5f, 0.5f, 1}));
  ok &= write_png(d + "rider_head_spec.png", flat_map({0.7f, 0.7f, 0.7f}));
  for (int n = 1; n <= 3; n++) {
    ok &= write_png(d + "rider_body-alt" + std::to_string(n) + ".png", rider_skin(RIDER_KITS[n], 300 + (uint32_t)n));
    ok &= write_png(d + "rider_head-alt" + std::to_string(n) + ".png", helmet_skin(HELMET_KITS[n], 310 + (uint32_t)n));
  }
  return ok;
}

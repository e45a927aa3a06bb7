// roost.cpp -- the roost particle pool: throws from slipping or splashing
// tyres, flight, landing, and the erosion that moves the ground with them.
#include "physics/roost.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "common/settings.h"
#include "physics/physics_internal.h"
#include "track/track.h"

namespace {

constexpr float DT = (float)SIM_STEP;

// Program-wide: the pool lives for the run and is reset at every race load.
struct RoostPool {
  RoostParticle particles[ROOST_PARTICLES];
  // Once reset_roost has run, every particle sits on exactly one of these two lists, which are
  // linked through next. spawn_particle moves a particle from free_list to active, and step_roost
  // moves it back.
  RoostParticle* free_list = nullptr;
  RoostParticle* active = nullptr;
  int active_count = 0;
  // Stays false until reset_roost runs. spawn_particle resets the pool on first use, while
  // step_roost does nothing before then.
  bool ready = false;
  // Roost's own MT19937: how many particles the graphics settings ask for
  // must never move the race's stream (the roster shuffle, the gate drop).
  std::mt19937 random;
};
RoostPool P;

uint32_t roost_random() { return (uint32_t)P.random(); }
// Divides a 32-bit draw by 2^32. For example, a draw of 2^31 gives 0.5.
float uniform() { return (float)(roost_random() * (1.0 / 4294967296.0)); }
Vec3 jitter(float amount) { return Vec3{uniform() - 0.5f, uniform() - 0.5f, uniform() - 0.5f} * amount; }

Billboard* particle_billboard(const RoostParticle& p) {
  GrowList<Billboard>& list = track_current().billboards;
  // After a reset, a particle's billboard index equals its pool slot. A slot beyond the current
  // track's billboard list gets null, so that particle flies without being drawn.
  return p.billboard >= 0 && p.billboard < list.count ? &list[p.billboard] : nullptr;
}

// Invisible to the scene: it draws only billboards with a texture and alpha.
void hide(Billboard* b) {
  if (!b) return;
  b->texture = 0;
  b->a = 0;
}

// Scales both the dig at a throw and the fill at a landing, and is kept within 0..1.
float erosion() { return clamp_finite(game_settings().erode, 0, 1); }

void bump_ground(float x, float z, float amount) {
  Terrain& t = terrain_record();
  if (amount == 0 || !t.heights || !std::isfinite(x) || !std::isfinite(z)) return;
  terrain_bump(t, x, z, amount, physics_race_tick());
}

// The ground tile under x, z, as the tyre contacts find it.
const Surface* surface_under(float x, float z) {
  const Terrain& t = terrain_record();
  if (!t.heights) return nullptr;
  if (!t.tile_map || t.tile_side <= 0 || !(t.cell2 > 0)) return &t.surfaces[0];
  // Maps a coordinate to a tile column or row. Negative or NaN values go to 0, and values past the
  // edge go to the last tile. For example, with cell2 4 and tile_side 8, p = 40 gives f = 10,
  // which is clamped to 7.
  auto index = [&](float p) {
    float f = std::floor(p / t.cell2);
    if (!(f >= 0)) return 0;
    return f > (float)(t.tile_side - 1) ? t.tile_side - 1 : (int)f;
  };
  return &t.surfaces[t.tile_map[index(z) * t.tile_side + index(x)]];
}

// Particles allowed per roost type and wheel this step: R/100, and one more
// with the chance of the remainder.
int step_budget() {
  int rate = clamp_finite(game_settings().roost_frequency, 0, 1000);
  int n = rate / 100;
  // With a rate of 250, n is 2, and a third particle is added when the draw mod 100 falls below
  // 50. That averages 2.5 per step.
  if ((int)(roost_random() % 100) < rate % 100) n++;
  return n;
}

void throw_from_wheel(Rider* r, int wheel, bool local, int budget, float spread_limit) {
  WheelState& w = r->wheels[wheel];
  if (!local) {
    // Placed from the network or a demo: no contacts were made, so probe.
    ContactGeometry g;
    if (tyre_ground_probe(w, &g)) {
      w.contact_point = g.point;
      w.contact_normal = g.normal;
      w.depth = g.depth;
      w.contact_velocity = body_point_velocity(w.body, g.point);
    } else {
      w.depth = 0;
    }
  }
  // Also rejects a NaN depth.
  if (!(w.depth > 0)) return;
  const Surface* s = surface_under(w.contact_point.x, w.contact_point.z);
  // A surface's roost types end at the first ROOST_NONE, so an empty first entry means the surface
  // throws nothing.
  if (!s || s->roost[0].kind == ROOST_NONE) return;

  dBodyID body = w.body;
  Vec3 centre = body_position(body);
  Vec3 wheel_v = body_velocity(body);
  float slip = vec3_length(w.contact_velocity);
  float amount = 0;
  for (const RoostType& type : s->roost) {
    if (type.kind == ROOST_NONE) break;
    float whole = std::floor(type.count);
    // A fractional count is reached on average. For example, 2.3 gives 2, plus one more with
    // probability 0.3, before the budget caps it.
    int k = (int)whole + (uniform() < type.count - whole ? 1 : 0);
    k = std::min(k, budget);
    if (k <= 0) continue;
    // The depth is capped at 0.1 ft, so dig 2 gives at most 0.2.
    amount = type.dig * std::min(w.depth, 0.1f);
    if (type.kind == ROOST_DIRT) {
      if (slip < type.slip_threshold) continue;
      float spread = PI_F / 64;
      // A wheel moving against its contact velocity is taken as spinning. Otherwise the spread
      // stays at PI/64.
      if (vec3_dot(wheel_v, w.contact_velocity) < 0) {
        // Spinning: the faster the wheel turns, the flatter the spray.
        Vec3 spin = vec3_from(dBodyGetAngularVel(body));
        float s2 = vec3_dot(spin, spin);
        float lo = type.slow_speed * type.slow_speed, hi = type.fast_speed * type.fast_speed;
        // Blends by squared spin speed. For example, with lo 100, hi 400 and s2 250, t is 0.5.
        // When hi is not above lo, t steps from 0 to 1 at hi.
        float t = hi > lo ? std::clamp((s2 - lo) / (hi - lo), 0.0f, 1.0f) : (s2 >= hi ? 1.0f : 0.0f);
        spread = std::min(spread_limit, type.slow_angle + t * (type.fast_angle - type.slow_angle));
      }
      Vec3 axle = mat3_mul(body_rotation(body), w.axle);
      for (int i = 0; i < k; i++) {
        float theta = spread * uniform();
        // Rotates the contact point about the axle through the wheel centre, so throws leave from
        // points spread up the tyre.
        Vec3 point = centre + mat3_mul(mat3_axis_angle(axle, theta), w.contact_point - centre);
        Vec3 v = body_point_velocity(body, point);
        // Offsets each particle by its share i/k of one step, so that the k particles do not start
        // on one point.
        Vec3 pos = point + v * (DT * (float)i / (float)k);
        v = (v + jitter(type.randomize)) * type.vscale;
        spawn_particle(pos, v, amount, &type);
      }
    } else if (type.kind == ROOST_SPLASH) {
      Vec3 n = w.contact_normal;
      Vec3 vt = wheel_v - n * vec3_dot(wheel_v, n);
      float len = vec3_length(vt);
      if (!(len > 0)) continue;
      Vec3 side = vec3_cross(n, vt * (1 / len));
      // side and n are orthogonal unit vectors, so each of these two 45-degree directions has
      // magnitude len.
      Vec3 dirs[2] = {(side + n) * (len * 0.7071068f), (-side + n) * (len * 0.7071068f)};
      for (int i = 0; i < k; i++) {
        // Alternates the two sides by the parities of i and the tick.
        Vec3 dir = dirs[((i ^ physics_race_tick()) & 1) ? 1 : 0];
        Vec3 pos = w.contact_point + dir * (DT * (float)i / (float)k);
        Vec3 v = (dir + jitter(type.randomize)) * (type.vscale * uniform());
        spawn_particle(pos, v, amount, &type);
      }
    }
  }
}

}  // namespace

void reset_roost() {
  P.free_list = nullptr;
  P.active = nullptr;
  P.active_count = 0;
  // Counting down leaves particles[0] at the head of the free list, and gives each slot billboard
  // i.
  for (int i = ROOST_PARTICLES - 1; i >= 0; i--) {
    RoostParticle& p = P.particles[i];
    p = RoostParticle{};
    p.billboard = i;
    p.next = P.free_list;
    P.free_list = &p;
    hide(particle_billboard(p));
  }
  P.ready = true;
}

void roost_seed(uint32_t seed) { P.random.seed(seed); }

bool spawn_particle(Vec3 position, Vec3 velocity, float amount, const RoostType* type) {
  if (!P.ready) reset_roost();
  RoostParticle* p = P.free_list;
  // When the pool is exhausted or the type is null, nothing is taken and no ground is dug.
  if (!p || !type) return false;
  P.free_list = p->next;
  p->position = position;
  p->velocity = velocity;
  float a = clamp_finite(amount, 0, 0.25f);
  // Maps 0..0.25 onto 0..255. For example, 0.1 gives 102.
  p->strength = (uint8_t)std::min(255.0f, a * 1020);
  p->roost_type = type;
  // Digs strength*erosion/1020 here. step_roost fills by the same formula where the particle
  // lands, so the ground is moved rather than created.
  bump_ground(position.x, position.z, -(float)p->strength * erosion() / 1020);
  if (Billboard* b = particle_billboard(*p)) {
    b->x = position.x;
    b->y = position.y;
    b->z = position.z;
    b->size = type->size;
    b->texture = type->texture;
    b->r = type->r;
    b->g = type->g;
    b->b = type->b;
    b->a = type->a;
  }
  // Pushed to the front, so the active list runs newest first.
  p->next = P.active;
  P.active = p;
  P.active_count++;
  return true;
}

void emit_roost(Rider* r, bool local) {
  if (!r) return;
  int budget = step_budget();
  if (budget <= 0) return;
  throw_from_wheel(r, WHEEL_FRONT, local, budget, PI_F / 8);
  // Both wheels get the same budget, and each roost type is capped by it separately.
  throw_from_wheel(r, WHEEL_REAR, local, budget, 2 * PI_F);
}

void emit_roost_all(Rider* const* riders, const bool* local, int count) {
  if (count <= 0) return;
  int tick = physics_race_tick();
  for (int i = 0; i < count; i++) {
    // With count 3 and tick 4, i = 0, 1, 2 go to riders 1, 2, 0. The next line corrects a negative
    // tick.
    int k = (int)(((long long)i + tick) % count);
    if (k < 0) k += count;
    // A null local array treats every rider as local.
    emit_roost(riders[k], local ? local[k] : true);
  }
}

void step_roost() {
  if (!P.ready) return;
  const Terrain& t = terrain_record();
  float e = erosion();
  // A pointer to the link lets a landed particle be unlinked without tracking the previous node.
  RoostParticle** link = &P.active;
  while (RoostParticle* p = *link) {
    const RoostType& type = *p->roost_type;
    p->position += p->velocity * DT;
    // Drag removes DT*drag of the velocity each step, then gravity takes 32 ft/s² in the header's
    // foot units.
    p->velocity -= p->velocity * (DT * type.drag);
    p->velocity.y -= 32 * DT;
    Billboard* b = particle_billboard(*p);
    if (b) {
      b->x = p->position.x;
      b->y = p->position.y;
      b->z = p->position.z;
      b->size += type.grow * DT;
      // Adds a signed per-step change to a colour channel, clamped to 0..255.
      auto fade = [](uint8_t c, int8_t d) { return (uint8_t)std::clamp((int)c + (int)d, 0, 255); };
      b->r = fade(b->r, type.fade_r);
      b->g = fade(b->g, type.fade_g);
      b->b = fade(b->b, type.fade_b);
      b->a = fade(b->a, type.fade_a);
    }
    bool landed = p->velocity.y < 0 && t.heights && terrain_height(t, p->position.x, p->position.z) > p->position.y;
    // A particle gone wild (no ground, not finite) is retired as well.
    if (!landed && !(std::isfinite(p->position.y) && p->position.y > -1e6f)) landed = true;
    // Without heights, a particle is retired as soon as it starts to fall.
    if (!landed && !t.heights && p->velocity.y < 0) landed = true;
    if (!landed) {
      link = &p->next;
      continue;
    }
    hide(b);
    // Fills with the erosion value read at the start of this step.
    bump_ground(p->position.x, p->position.z, (float)p->strength * e / 1020);
    *link = p->next;
    p->next = P.free_list;
    P.free_list = p;
    P.active_count--;
  }
}

int roost_active_count() { return P.active_count; }
const RoostParticle* roost_active() { return P.active; }

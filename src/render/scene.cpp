// scene.cpp -- one view of the world in its fixed order: the flaggers, the
// sky box, the ground, the riders with their fades and shadows, the
// statues, the billboards sorted far to near, and the lens flares.
#include "render/scene.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/settings.h"
#include "physics/physics.h"
#include "physics/rider.h"
#include "race/race.h"
#include "render/gl_internal.h"
#include "render/render.h"
#include "render/view_volume.h"
#include "track/track.h"

namespace {

// Both planes feed glFrustum in projection_set, and the flare depth test inverts depth with the
// same pair (0.25 × 5000 = 1250, 5000 − 0.25 = 4999.75), so changing one means changing both
// places.
constexpr float NEAR_PLANE = 0.25f, FAR_PLANE = 5000;  // ft
constexpr float SKY_HALF_SIZE = 2886;                  // ft: the box's corners stay inside the far plane
// Only billboards whose index is below this count have their width added to their sort key in
// billboards_draw.
constexpr int PARTICLE_BILLBOARDS = 2000;

// Refreshed by projection_set each frame. world_render builds the view volume from it, and
// lens_flares_draw maps flare directions to the screen with it.
ViewTangents g_tangents;
ViewVolume g_view;  // this frame's, for leaving out riders nobody can see
// Set from the torso's linear velocity by rider_view_render and read back through
// scene_listener_velocity.
Vec3 g_listener_velocity;
// Each slot's draw opacity, rewritten by fades_update every frame: 1 is opaque, 0 is hidden, and
// values in between are drawn in the fading pass.
float g_fade[RACE_SLOTS];
// The size last passed to projection_set. lens_flares_draw uses it to turn screen tangents into
// pixels to read back.
int g_frame_width = 0, g_frame_height = 0;
void (*g_step_observer)(int step) = nullptr;

// Reports the end of a world_render stage, but only when an observer was set through
// scene_observe_steps.
void step_done(int step) {
  if (g_step_observer) g_step_observer(step);
}

// Flaggers' textures shown now, so that a change pauses the old animation.
struct FlaggerState {
  // -1 means nothing is shown yet, so the first update always counts as a change and starts the
  // flagger's animation.
  TextureRef start = -1, finish = -1;
  // One entry per track flagger, grown in flaggers_update.
  std::vector<TextureRef> track_side;
};
// Emptied by scene_flaggers_reset.
FlaggerState g_flaggers;

// Billboard sorting's working lists, reused frame to frame.
std::vector<int> g_list, g_scratch;
// Sort key per billboard index. Only indices kept in g_list are ever read, so stale keys of
// skipped billboards are never used.
std::vector<uint32_t> g_keys;
// Inputs to billboard_group_textures, indexed by billboard and filled only when the lookahead
// setting is above 1.
std::vector<unsigned> g_textures;
std::vector<Vec3> g_left, g_right;

// The shader paths are taken only when the GL reports fragment shader support.
bool shaders_in_use() { return gl_caps().has_fragment_shader; }

void load_orientation_transposed(const Mat3& r) {
  // The view rotation is the transpose: its rows are the camera's axes.
  float m[16] = {r.m[0][0], r.m[0][1], r.m[0][2], 0, r.m[1][0], r.m[1][1], r.m[1][2], 0,
                 r.m[2][0], r.m[2][1], r.m[2][2], 0, 0,         0,         0,         1};
  // Leaves out any translation. world_render draws the sky under this matrix, so the box is
  // centred on the eye, and only then translates by the eye position.
  glLoadMatrixf(m);
}

// Skips the bind when the texture is already bound on the active unit, so render_stats counts only
// real changes.
void bind_counted(TextureId id) {
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  if ((GLuint)bound != id) {
    glBindTexture(GL_TEXTURE_2D, id);
    render_stats().texture_changes++;
  }
}

void active_unit(int unit) {
  // Without the multitexture entry point the call does nothing and unit 0 stays active.
  if (gl.ActiveTextureARB) gl.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

// ---------------------------------------------------------------- flaggers

void show_flagger_texture(int billboard, TextureRef* shown, TextureRef texture, int tick) {
  Track& track = track_current();
  // A billboard index out of range is ignored, and the shown texture stays as it was.
  if (billboard < 0 || billboard >= track.billboards.count) return;
  // The animation is switched only on a change: the old one is paused and the new one starts at
  // this tick. Refs of 0 or less get neither call.
  if (*shown != texture) {
    if (*shown > 0) texture_animation_pause(track_texture(*shown));
    if (texture > 0) texture_animation_start(track_texture(texture), tick);
    *shown = texture;
  }
  // The billboard's texture is written on every call, so any other value set on it is replaced
  // each frame.
  track.billboards[billboard].texture = texture;
}

void flaggers_update() {
  Track& track = track_current();
  const RaceState& rs = race_state();
  const TrackTiming& timing = track.timing;
  int tick = rs.race_tick;
  if (track.has_start_flagger) {
    const StartFlagger& f = track.start_flagger;
    // With t = tick × SIM_STEP, the walk fraction u runs from 0 to 1 over walk_time, starting at s
    // + 1. A walk_time of 0 jumps straight to 1. Example: walk_time 2 and t = 7 give u = 0.5.
    float t = (float)(tick * SIM_STEP), s = 5;
    float u = f.walk_time > 0 ? std::clamp((t - (s + 1)) / f.walk_time, 0.0f, 1.0f) : (t >= s + 1 ? 1.0f : 0.0f);
    // Texture stage: 0 before s + 0.1, 1 until s + 0.4, 2 until s + 1, 3 while walking, 4
    // afterwards. For example, t = 5.2 picks stage 1.
    int k = t < s + 0.1f ? 0 : t < s + 0.4f ? 1 : t < s + 1 ? 2 : t < s + 1 + f.walk_time ? 3 : 4;
    if (f.billboard >= 0 && f.billboard < track.billboards.count) {
      Billboard& b = track.billboards[f.billboard];
      b.x = f.from.x + u * (f.to.x - f.from.x);
      b.z = f.from.z + u * (f.to.z - f.from.z);
      // The height follows the terrain under the interpolated x and z, plus the interpolated y
      // offset.
      b.y = terrain_height(terrain_record(), b.x, b.z) + f.from.y + u * (f.to.y - f.from.y);
    }
    show_flagger_texture(f.billboard, &g_flaggers.start, f.textures[k], tick);
  }
  if (track.has_finish_flagger) {
    const FinishFlagger& f = track.finish_flagger;
    int laps = 0;
    if (rs.live_order.count > 0) {
      // Laps are counted from the leader's gate count: none until e + 1 reaches first_lap_gates,
      // then one more every normal_lap_gates. Example with first 10 and n 8: e 9 gives 1 and e 17
      // gives 2. A non-positive n gives 0.
      int e = rs.live_order.entries[0].gate_count, first = timing.first_lap_gates, n = timing.normal_lap_gates;
      laps = e + 1 < first || n <= 0 ? 0 : (e - first + 1) / n + 1;
    }
    // Texture 3 once the leader has reached final_lap, 2 one lap before it, 1 at halfway_lap, else
    // 0. The final-lap tests come first, so they win if halfway_lap equals one of those laps.
    int k = laps >= rs.final_lap ? 3 : laps + 1 == rs.final_lap ? 2 : laps == rs.halfway_lap ? 1 : 0;
    show_flagger_texture(f.billboard, &g_flaggers.finish, f.textures[k], tick);
  }
  // Track-side flaggers wave at the checkpoint a fallen rider is heading for.
  bool flagged[CHECKPOINT_LIMIT] = {};
  int first = timing.first_lap_gates, n = timing.normal_lap_gates;
  for (int i = 0; i < rs.live_order.count; i++) {
    const Rider* r = rs.riders[rs.live_order.entries[i].slot];
    // Only riders whose crash_timer is running raise a flag.
    if (!r || r->crash_timer == 0) continue;
    int k = rs.live_order.entries[i].gate_count;
    // Gate counts past the first lap are folded into the repeating lap. With first 10 and n 8, k
    // 21 gives 10 + 11 % 8 = 13.
    if (k >= first && n > 0) k = first + (k - first) % n;
    if (k < 0 || k >= 2 * LAP_LIST_LIMIT) continue;
    int gate = timing.lap_gate_list[k];
    // List entries of 100000 or more are reduced by 100000 before being used as a checkpoint
    // index.
    if (gate >= 100000) gate -= 100000;
    if (gate >= 0 && gate < CHECKPOINT_LIMIT) flagged[gate] = true;
  }
  // Resizing keeps the shown textures of existing flaggers, so an unchanged flagger's animation
  // keeps running.
  g_flaggers.track_side.resize((size_t)track.flaggers.count, -1);
  for (int i = 0; i < track.flaggers.count; i++) {
    const TrackFlagger& f = track.flaggers[i];
    bool wave = false;
    // A flagger waves if any of its checkpoints is flagged. Out-of-range checkpoints are ignored.
    for (int c : f.checkpoints)
      if (c >= 0 && c < CHECKPOINT_LIMIT && flagged[c]) wave = true;
    show_flagger_texture(f.billboard, &g_flaggers.track_side[(size_t)i], f.textures[wave ? 1 : 0], tick);
  }
}

}  // namespace

// Forgets what is shown without pausing any animation. The next update then restarts every
// flagger's texture.
void scene_flaggers_reset() { g_flaggers = FlaggerState{}; }

// -1 asks for the start flagger, -2 for the finish flagger, and other values index the track-side
// list. An unknown index returns -1.
TextureRef scene_flagger_shown(int which) {
  if (which == -1) return g_flaggers.start;
  if (which == -2) return g_flaggers.finish;
  return which >= 0 && (size_t)which < g_flaggers.track_side.size() ? g_flaggers.track_side[(size_t)which] : -1;
}

// Unlike world_render, this runs the update even on a track without checkpoints.
void scene_flaggers_update() { flaggers_update(); }

namespace {

// ---------------------------------------------------------------- sky

void sky_draw() {
  // Five faces of a unit cube with the bottom left out. Each face's corners pair in order with the
  // UV entries.
  static constexpr float CORNERS[5][4][3] = {
      {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
      {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
      {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
      {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
      {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
  };
  // The texture coordinates stay 1/128 inside each edge of the texture.
  static constexpr float UV[4][2] = {{1 / 128.f, 1 / 128.f}, {1 / 128.f, 127 / 128.f}, {127 / 128.f, 127 / 128.f},
                                     {127 / 128.f, 1 / 128.f}};
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  // DECAL shows the sky textures in their own colour. MODULATE is put back at the end of the
  // function.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glColor4f(1, 1, 1, 1);
  glPushMatrix();
  glScalef(SKY_HALF_SIZE, SKY_HALF_SIZE, SKY_HALF_SIZE);
  // Faces are seen from inside; culling would take them away.
  glDisable(GL_CULL_FACE);
  for (int f = 0; f < 5; f++) {
    // Each face binds the sky texture with its own index, 0 to 4.
    bind_counted(track_drawing().sky[f]);
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; k++) {
      glTexCoord2fv(UV[k]);
      glVertex3fv(CORNERS[f][k]);
    }
    glEnd();
  }
  glEnable(GL_CULL_FACE);
  glPopMatrix();
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// ---------------------------------------------------------------- fades

void fades_update() {
  const RaceState& rs = race_state();
  double ghost = player_settings().ghost_fade_distance;
  int reference = -1;
  // Offline, the reference is the first occupied local slot, and remote riders fade by their
  // chassis distance from it.
  if (!rs.online)
    for (int s = 0; s < RACE_SLOTS && reference < 0; s++)
      if (rs.riders[s] && rs.slot_kind[s] == SLOT_LOCAL) reference = s;
  for (int s = 0; s < RACE_SLOTS; s++) {
    g_fade[s] = 1;
    const Rider* r = rs.riders[s];
    // Local and empty slots stay fully opaque.
    if (!r || rs.slot_kind[s] != SLOT_REMOTE) continue;
    if (rs.online) {
      // Online, a remote rider other than my_slot that has had no state for 1/SIM_STEP ticks or
      // more is hidden. Otherwise it stays opaque.
      if (s != rs.my_slot && rs.race_tick - rs.last_state_tick[s] >= (int)(1 / SIM_STEP)) g_fade[s] = 0;
      continue;
    }
    // Offline with no local rider there is nothing to measure against, so remote riders stay
    // opaque.
    if (reference < 0) continue;
    float d = vec3_length(rider_chassis_position(r) - rider_chassis_position(rs.riders[reference]));
    g_fade[s] = ghost_fade(d, (float)ghost);
  }
}

// Called twice per frame from world_render: first with fading false for riders whose fade is 1,
// then, after the billboards, for partly faded riders.
void riders_draw(Vec3 camera, int viewed, bool fading) {
  const RaceState& rs = race_state();
  // Opaque riders near to far, so that the depth test turns away what the
  // nearer ones hide before it is shaded; the fading ones in slot order.
  int order[RACE_SLOTS];
  float distance[RACE_SLOTS];
  for (int s = 0; s < RACE_SLOTS; s++) {
    order[s] = s;
    // Squared distances are enough for ordering. Empty slots get 0 but are skipped below.
    Vec3 d = rs.riders[s] ? rider_chassis_position(rs.riders[s]) - camera : Vec3{};
    distance[s] = vec3_dot(d, d);
  }
  // stable_sort keeps slot order among riders at equal distances.
  if (!fading) std::stable_sort(order, order + RACE_SLOTS, [&](int a, int b) { return distance[a] < distance[b]; });
  for (int s : order) {
    const Rider* r = rs.riders[s];
    if (!r) continue;
    bool opaque = g_fade[s] >= 1;
    if (opaque == fading) continue;
    if (fading && g_fade[s] <= 0) continue;  // fully transparent: nothing to see
    // Mode 0 for every rider except the viewed one, which gets 1 when hide_rider is set and 2
    // otherwise. Only mode 0 riders are bounds-tested and drawn with a shadow.
    int mode = s != viewed ? 0 : player_settings().hide_rider ? 1 : 2;
    Vec3 centre;
    float radius = 0;
    bool bounded = mode == 0 && rider_bounds(r, &centre, &radius);
    // What lies wholly out of view is left out; the blob lies at most 12 ft
    // under the bike and 3.2 ft from it.
    bool seen = !bounded || view_volume_sees(g_view, centre, radius);
    // The shadow test uses a radius of at least 16 ft around the same centre, so a rider just out
    // of view can still draw its shadow.
    bool shadow_seen = seen || view_volume_sees(g_view, centre, std::max(radius, 16.0f));
    if (!shadow_seen) continue;
    // The alpha is set back to 1 afterwards so later models draw opaque.
    if (fading) model_set_global_alpha(g_fade[s]);
    if (seen) rider_draw(r, mode, camera);
    if (mode == 0) rider_shadow_draw(r);
    if (fading) model_set_global_alpha(1);
  }
}

// ---------------------------------------------------------------- billboards

void billboards_draw(Vec3 eye, const Mat3& orientation) {
  Track& track = track_current();
  int count = track.billboards.count;
  if (count == 0) return;
  Vec3 c = mat3_column(orientation, 2);
  // c is the view's backward axis, so a smaller dot product lies further ahead. Keys below the
  // eye's own key belong to points in front of it.
  uint32_t eye_key = billboard_key(c, eye, 0);
  g_list.clear();
  g_keys.resize((size_t)count);
  for (int i = 0; i < count; i++) {
    const Billboard& b = track.billboards[i];
    // Billboards with no texture or zero alpha are never listed.
    if (b.texture <= 0 || b.a == 0) continue;
    // The first PARTICLE_BILLBOARDS billboards add their width to the key, so they must lie that
    // much further ahead to be kept.
    float extra = i < PARTICLE_BILLBOARDS ? b.width_ratio * b.size : 0;
    uint32_t key = billboard_key(c, {b.x, b.y, b.z}, extra);
    g_keys[(size_t)i] = key;
    if (key < eye_key) g_list.push_back(i);
  }
  // Upright billboards turning about the vertical only: none when the view
  // has no horizontal part.
  Vec3 right{c.z, 0, -c.x};
  if (vec3_dot(right, right) < 1e-12f) return;
  right = vec3_normalize(right);
  g_scratch.resize(g_list.size());
  // Ascending keys run from the farthest ahead to the nearest, so the draw loop below goes far to
  // near.
  billboard_radix_sort(g_list, g_scratch, g_keys);
  int lookahead = game_settings().billboard_lookahead;
  // With a lookahead above 1, eye-relative edge points of the listed billboards feed the
  // regrouping of billboards that share a texture.
  if (lookahead > 1) {
    g_textures.assign((size_t)count, 0);
    g_left.assign((size_t)count, Vec3{});
    g_right.assign((size_t)count, Vec3{});
    for (int i : g_list) {
      const Billboard& b = track.billboards[i];
      float h = b.width_ratio * b.size / 2;
      Vec3 p = Vec3{b.x, b.y, b.z} - eye;
      g_textures[(size_t)i] = (unsigned)b.texture;
      g_left[(size_t)i] = p - right * h;
      g_right[(size_t)i] = p + right * h;
    }
    billboard_group_textures(g_list, lookahead, g_textures, g_left, g_right);
  }
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Depth writes are off, so translucent billboards do not hide each other by depth; the sorted
  // order decides what lies over what.
  glDepthMask(GL_FALSE);
  TextureRef last = -1;
  bool open = false;
  int drawn = 0;
  for (int i : g_list) {
    const Billboard& b = track.billboards[i];
    float h = b.width_ratio * b.size / 2;
    // A new GL_QUADS batch starts only when the texture changes, which is the count the regrouping
    // brings down.
    if (b.texture != last) {
      if (open) glEnd();
      bind_counted(track_texture(b.texture));
      last = b.texture;
      glBegin(GL_QUADS);
      open = true;
    }
    glColor4ub(b.r, b.g, b.b, b.a);
    // Each quad stands on its base point, 2h wide along right and b.size tall.
    Vec3 p{b.x, b.y, b.z}, l = p - right * h, rt = p + right * h;
    glTexCoord2f(0, 1), glVertex3f(l.x, l.y, l.z);
    glTexCoord2f(1, 1), glVertex3f(rt.x, rt.y, rt.z);
    glTexCoord2f(1, 0), glVertex3f(rt.x, rt.y + b.size, rt.z);
    glTexCoord2f(0, 0), glVertex3f(l.x, l.y + b.size, l.z);
    drawn++;
  }
  if (open) glEnd();
  render_stats().billboards += drawn;
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glColor4f(1, 1, 1, 1);
}

// ---------------------------------------------------------------- lens flares

void lens_flares_draw(Vec3 eye, const Mat3& orientation) {
  Lighting& l = track_lighting();
  if (l.flares.count == 0 || !player_settings().lens_flare) return;
  std::vector<float>& state = track_drawing().flare_state;
  // Screen positions per flare persist in flare_state across frames. A flare not seen this frame
  // keeps its old values but has visibility 0.
  state.resize(2 * (size_t)l.flares.count, 0);
  std::vector<float> visible((size_t)l.flares.count, 0);
  float tx = g_tangents.x, ty = g_tangents.y;
  for (int i = 0; i < l.flares.count; i++) {
    const Flare& f = l.flares[i];
    // Kind 0 flares sit at a world position. Other kinds give a direction that does not change
    // with the eye's position.
    Vec3 v = f.kind == 0 ? f.position - eye : f.position;
    Vec3 q{vec3_dot(v, mat3_column(orientation, 0)), vec3_dot(v, mat3_column(orientation, 1)),
           vec3_dot(v, mat3_column(orientation, 2))};
    // A flare is dropped unless it is in front (q.z < 0) and inside the view's tangent cone.
    if (!(std::fabs(q.x) <= -q.z * tx && std::fabs(q.y) <= -q.z * ty) || q.z >= 0) continue;
    // Screen tangents run from −tx at the left edge to tx at the right.
    float sx = -q.x / q.z, sy = -q.y / q.z;
    state[2 * (size_t)i] = sx;
    state[2 * (size_t)i + 1] = sy;
    // Example: with tx 1 and width 800, sx 0 gives px 400.
    int px = (int)(std::clamp((sx + tx) / (2 * tx), 0.0f, 1.0f) * (float)g_frame_width);
    int py = (int)(std::clamp((sy + ty) / (2 * ty), 0.0f, 1.0f) * (float)g_frame_height);
    if (px < 0 || py < 0 || px >= g_frame_width || py >= g_frame_height) continue;
    uint8_t rgb[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    // Only a pixel that is near-white in every channel lets the flare through. The pixel is read
    // from the scene as drawn so far.
    if (!(rgb[0] > 223 && rgb[1] > 223 && rgb[2] > 223)) continue;
    float depth = 0;
    glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    // Inverts the depth buffer value for this frustum: depth 0 gives 0.25 ft and depth 1 gives
    // 1250 / 0.25 = 5000 ft. linear then maps that range onto 0 to 1.
    float z = 1250 / (5000 - 4999.75f * depth);
    float linear = (z - 0.25f) * 0.00020001f;
    // Kind 1 needs the surface under the pixel at least 0.4 of the way to the far plane. Other
    // kinds need it no nearer than the flare itself, so anything in front hides the flare.
    float needed = f.kind == 1 ? 0.4f : std::clamp((-q.z - 0.25f) * 0.00020001f, 0.0f, 1.0f);
    if (linear < needed) continue;
    // Visibility ramps from 1 to 0 over the last 1/32 of the smaller tangent at each screen edge.
    // Example: tx 1 and sx 0.99 give (1 − 0.99) × 32 = 0.32.
    float m = std::min(tx, ty) / 32;
    auto edge = [m](float s, float t) {
      float k = 1;
      if (s < -t + m) k = (s + t) / m;
      else if (s > t - m) k = (t - s) / m;
      return std::clamp(k, 0.0f, 1.0f);
    };
    visible[(size_t)i] = std::min(edge(sx, tx), edge(sy, ty));
  }
  glEnable(GL_BLEND);
  // Additive blending, so the elements brighten whatever lies under them.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDepthMask(GL_FALSE);
  for (int i = 0; i < l.flares.count; i++) {
    float v = visible[(size_t)i];
    if (v == 0) continue;
    const Flare& f = l.flares[i];
    float sx = state[2 * (size_t)i], sy = state[2 * (size_t)i + 1];
    for (int e = 0; e < f.element_count; e++) {
      const FlareElement& el = f.elements[e];
      // Each element is placed from the flare's screen position through the coefficients a and b.
      // a = 0 and b = 1 put it on the flare itself.
      float cx = el.a * sy + el.b * sx, cy = -el.a * sx + el.b * sy, w = el.size;
      bind_counted(track_texture(el.texture));
      glColor4f(v * el.color.x, v * el.color.y, v * el.color.z, 1);
      glBegin(GL_QUADS);
      // With an identity modelview and the frustum's half-width of tx/4 at 0.25 ft, a vertex at z
      // = −1 maps tangent units straight onto the screen.
      glTexCoord2f(0, 1), glVertex3f(cx - w, cy + w, -1);
      glTexCoord2f(0, 0), glVertex3f(cx - w, cy - w, -1);
      glTexCoord2f(1, 0), glVertex3f(cx + w, cy - w, -1);
      glTexCoord2f(1, 1), glVertex3f(cx + w, cy + w, -1);
      glEnd();
    }
  }
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glColor4f(1, 1, 1, 1);
}

}  // namespace

// ---------------------------------------------------------------- projection

ViewTangents view_tangents_for(float fov_degrees, int width, int height) {
  // a is half the field of view, in radians.
  float a = fov_degrees * PI_F / 360;
  ViewTangents t;
  // A zero or negative size falls back to a 4:3 shape.
  if (width <= 0 || height <= 0) width = 4, height = 3;
  // Wider than 4:3, the vertical tangent is held at that of a 4:3 view and the horizontal one
  // grows. Otherwise fov sets the horizontal tangent. Example at fov 90: 16:9 gives y = 0.75 and x
  // ≈ 1.333, while 4:3 gives x = 1 and y = 0.75.
  if ((float)width / (float)height > 4.0f / 3.0f) {
    t.y = std::tan(a) * 0.75f;
    t.x = t.y * (float)width / (float)height;
  } else {
    t.x = std::tan(a);
    t.y = t.x * (float)height / (float)width;
  }
  return t;
}

const ViewTangents& view_tangents() { return g_tangents; }

void projection_set(int width, int height) {
  g_frame_width = width, g_frame_height = height;
  glViewport(0, 0, width, height);
  // This must run before world_render builds the view volume, which reads g_tangents.
  g_tangents = view_tangents_for((float)player_settings().fov, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Tangents times NEAR_PLANE, a quarter, give the frustum's extent at the near plane.
  glFrustum(-g_tangents.x / 4, g_tangents.x / 4, -g_tangents.y / 4, g_tangents.y / 4, NEAR_PLANE, FAR_PLANE);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// ---------------------------------------------------------------- scene

void scene_observe_steps(void (*observer)(int step)) { g_step_observer = observer; }

void scene_set_listener_velocity(Vec3 v) { g_listener_velocity = v; }
Vec3 scene_listener_velocity() { return g_listener_velocity; }
float ghost_fade(float distance, float fade_distance) {
  // A distance of 0 draws ghosts plainly: the fade's range would be empty
  // and the formula would divide by zero.
  if (!(fade_distance > 0)) return 1;
  float g = fade_distance;
  // Fully transparent up to half the fade distance, opaque from the full distance on, and linear
  // in between. With 100 ft, 50 gives 0, 75 gives 0.5 and 100 gives 1.
  return std::clamp((distance - g / 2) / (g - g / 2), 0.0f, 1.0f);
}

// Out-of-range slots read as opaque.
float rider_fade(int slot) { return slot >= 0 && slot < RACE_SLOTS ? g_fade[slot] : 1; }

// The eye rides on the seat, not on the torso body: at a standstill the
// rider's springs sink the torso and push it forward (sit/dab), which
// would carry an eye fixed to the torso over the bars and out of sight of
// them. Off the bike the eye goes with the torso. The view is pitched
// down by OWN_VIEW_PITCH plus "1st Person Angle": looking level, the bars
// lie some 50 degrees below the eye, beyond the default field of view.
constexpr float OWN_VIEW_PITCH = 25;  // degrees down

void rider_view_camera(const Rider* r, Vec3* eye, Mat3* orientation) {
  BodyState b;
  rider_body_state(r, BODY_TORSO, &b);
  Mat3 rot;
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) rot.m[i][k] = (float)b.rotation[i][k];
  Vec3 origin{(float)b.position[0], (float)b.position[1], (float)b.position[2]};
  if (r->crash_timer == 0) {
    BodyState c;
    rider_body_state(r, BODY_CHASSIS, &c);
    Mat3 chassis;
    for (int i = 0; i < 3; i++)
      for (int k = 0; k < 3; k++) chassis.m[i][k] = (float)c.rotation[i][k];
    // The seat is the spec's torso centre minus its chassis centre, turned by the chassis
    // rotation.
    Vec3 seat = r->spec.rider.torso_centre - r->spec.chassis.centre;
    origin = Vec3{(float)c.position[0], (float)c.position[1], (float)c.position[2]} + mat3_mul(chassis, seat);
  }
  float h = (float)player_settings().first_person_height;
  Vec3 low{0, 0.5f, -0.4f}, high{0, 1.0583830f, -1.1933695f};
  // first_person_height blends between two eye offsets given in the torso's frame: 0 gives (0,
  // 0.5, −0.4), and 1 gives the high offset.
  Vec3 local = low + (high - low) * h;
  *eye = origin + mat3_mul(rot, local);
  float a = ((float)player_settings().first_person_angle + OWN_VIEW_PITCH) * PI_F / 180;
  // Turned about the body's x axis so that the view looks down: the
  // backward axis tips up, the up axis tips forward.
  Vec3 y = mat3_column(rot, 1), z = mat3_column(rot, 2);
  Vec3 y1 = y * std::cos(a) - z * std::sin(a), z1 = z * std::cos(a) + y * std::sin(a);
  for (int i = 0; i < 3; i++) {
    // Only columns 1 and 2 are replaced; the x column keeps the torso's axis.
    rot.m[i][1] = i == 0 ? y1.x : i == 1 ? y1.y : y1.z;
    rot.m[i][2] = i == 0 ? z1.x : i == 1 ? z1.y : z1.z;
  }
  *orientation = rot;
}

void rider_view_render(const Rider* r, int slot, int width, int height) {
  Vec3 eye;
  Mat3 orientation;
  rider_view_camera(r, &eye, &orientation);
  BodyState b;
  rider_body_state(r, BODY_TORSO, &b);
  // Stored before the frame is drawn, for scene_listener_velocity to return.
  scene_set_listener_velocity({(float)b.linear[0], (float)b.linear[1], (float)b.linear[2]});
  world_render(eye, orientation, slot, width, height);
}

void world_render(Vec3 position, const Mat3& orientation, int viewed, int width, int height) {
  render_stats_reset();
  const Track& track = track_current();
  // Flaggers move only on tracks that have checkpoints.
  if (track.timing.checkpoint_count > 0) flaggers_update();
  textures_animate(race_state().race_tick);
  track_drawing_update();
  GroundDrawing& g = ground_drawing();
  const Terrain& t = terrain_record();
  Vec3 back = mat3_column(orientation, 2);
  // The ground gets the eye position and the forward direction, which is the negated backward
  // axis.
  float eye[3] = {position.x, position.y, position.z}, dir[3] = {-back.x, -back.y, -back.z};
  ground_set_camera(g, eye, dir);
  ground_textures_update(g, t, width, height);
  projection_set(width, height);
  // Built after projection_set has refreshed the tangents. The pointer handed to model_set_view
  // stays valid until it is cleared at the end of this function.
  g_view = view_volume(position, orientation, g_tangents.x, g_tangents.y, NEAR_PLANE);
  model_set_view(&g_view);
  load_orientation_transposed(orientation);
  // On the shader path, the orientation goes to shader_set_envmat row by row.
  if (shaders_in_use()) {
    float m[9];
    for (int i = 0; i < 3; i++)
      for (int k = 0; k < 3; k++) m[3 * i + k] = orientation.m[i][k];
    shader_set_envmat(m);
  }
  step_done(SCENE_SETUP);
  glEnable(GL_DEPTH_TEST);
  // As set here, ALWAYS lets the sky and the ground pass the depth test whatever was there before,
  // while still writing depth.
  glDepthFunc(GL_ALWAYS);
  glDepthMask(GL_TRUE);
  // Flat shading clears colour and depth instead of drawing the sky.
  if (game_settings().flat_shading) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else {
    sky_draw();
  }
  const Lighting& l = track_lighting();
  bool fog = l.fog_density > 0;
  if (fog) {
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, l.fog_density);
    glFogfv(GL_FOG_COLOR, l.fog_color);
  }
  step_done(SCENE_SKY);
  // From here on the modelview holds the full view, and drawing is in world coordinates.
  glTranslatef(-position.x, -position.y, -position.z);
  terrain_draw(g, t);
  step_done(SCENE_GROUND);

  float global_ambient[4] = {l.global_ambient.x, l.global_ambient.y, l.global_ambient.z, 1};
  // A w of 0 makes LIGHT0 a directional light along sun_vector.
  float sun[4] = {l.sun_vector.x, l.sun_vector.y, l.sun_vector.z, 0};
  float ambient[4] = {l.ambient.x, l.ambient.y, l.ambient.z, 1};
  float colour[4] = {l.sun_color.x, l.sun_color.y, l.sun_color.z, 1};
  glEnable(GL_LIGHT0);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global_ambient);
  glLightfv(GL_LIGHT0, GL_POSITION, sun);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
  glLightfv(GL_LIGHT0, GL_SPECULAR, colour);
  // From the riders on, fragments pass only when they are not behind what is already drawn, and
  // the alpha test drops texels with alpha of 0.75 or less.
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.75f);

  // The fades must be computed before either riders_draw pass.
  fades_update();
  riders_draw(position, viewed, false);
  step_done(SCENE_RIDERS);
  statues_draw(position);
  step_done(SCENE_STATUES);
  // The alpha test is turned off before the billboards so their translucent edges blend.
  glDisable(GL_ALPHA_TEST);
  billboards_draw(position, orientation);
  step_done(SCENE_BILLBOARDS);
  // Fading riders come after the billboards and are blended over them.
  riders_draw(position, viewed, true);
  step_done(SCENE_FADING);
  if (shaders_in_use()) shader_use(SHADER_NONE);
  if (game_settings().debug_level >= 2) robot_lines_draw(position);
  if (fog) glDisable(GL_FOG);
  // Flares are drawn in eye space, with depth ALWAYS, over everything else.
  glLoadIdentity();
  glDepthFunc(GL_ALWAYS);
  lens_flares_draw(position, orientation);
  step_done(SCENE_FLARES);
  model_set_view(nullptr);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  // Restores the default depth function for whatever is drawn after the scene.
  glDepthFunc(GL_LESS);
}

// ---------------------------------------------------------------- statues

void statue_draw(int index, Vec3 camera, int pass) {
  Track& track = track_current();
  TrackDrawing& td = track_drawing();
  // The index must be valid for both the track's statues and their drawings.
  if (index < 0 || index >= track.statues.count || index >= (int)td.statues.size()) return;
  Statue& s = track.statues[index];
  Mesh* model = td.statues[(size_t)index].model;
  if (!model) return;
  Vec3 position{s.x, s.y, s.z};
  Vec3 d = camera - position;
  float detail = (float)player_settings().model_detail;
  // At detail 10 or less, statues farther than 20 × detail² ft are skipped; detail 5 gives 500 ft.
  if (detail <= 10 && vec3_length(d) > 20 * detail * detail) return;
  if (s.face_camera_size != 0) {
    const GameSettings& gs = game_settings();
    float near = s.face_camera_size - gs.lod_bias;
    // Beyond (face_camera_size − lod_bias) / lod_scale, the statue's stored orientation is rebuilt
    // to face the camera. Nearer in, it keeps the last one built.
    if (near * near < vec3_dot(d, d) * gs.lod_scale * gs.lod_scale) {
      Vec3 z = vec3_normalize(d);
      Vec3 x = vec3_normalize({d.z, 0, -d.x});
      // A camera straight above the statue, or at its position, gives a zero vector, and the old
      // orientation stays.
      if (vec3_dot(z, z) > 0 && vec3_dot(x, x) > 0) {
        Vec3 y = vec3_cross(z, x);
        Vec3 cols[3] = {x, y, z};
        for (int k = 0; k < 3; k++) {
          s.orientation.m[0][k] = cols[k].x;
          s.orientation.m[1][k] = cols[k].y;
          s.orientation.m[2][k] = cols[k].z;
        }
      }
    }
  }
  const Mat3& m = s.orientation;
  // Column-major for GL: the orientation's columns first, then the position.
  float gl_matrix[16] = {m.m[0][0], m.m[1][0], m.m[2][0], 0, m.m[0][1], m.m[1][1], m.m[2][1], 0,
                         m.m[0][2], m.m[1][2], m.m[2][2], 0, s.x,       s.y,       s.z,       1};
  glPushMatrix();
  glMultMatrixf(gl_matrix);
  // Pass 0 draws the model itself, and pass 1 draws its reflections.
  if (pass == 0) glColor4f(1, 1, 1, model_global_alpha());
  ModelPose pose;
  pose.camera = camera;
  pose.position = position;
  pose.rotation = m;
  if (pass == 0)
    model_draw(model, pose);
  else
    model_draw_reflections(model, pose);
  glPopMatrix();
}

// Two passes over the statues: first lit with their textures and maps, then an additive
// environment pass for reflective ones. world_render calls it between the opaque riders and the
// billboards.
void statues_draw(Vec3 camera) {
  const Track& track = track_current();
  TrackDrawing& td = track_drawing();
  bool shaders = shaders_in_use();
  int units = gl_caps().texture_units;
  if (shaders) shader_use(SHADER_LIT);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const float white[4] = {1, 1, 1, model_global_alpha()};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  int count = std::min(track.statues.count, (int)td.statues.size());
  // Unit 0 starts at an impossible id so the first statue always binds. Units 1 and 2 start empty.
  TextureId on_unit[3] = {(TextureId)-1, 0, 0};
  for (int i = 0; i < count; i++) {
    const StatueDrawing& sd = td.statues[(size_t)i];
    if (!sd.model) continue;
    if (sd.texture != on_unit[0]) {
      glBindTexture(GL_TEXTURE_2D, sd.texture);
      render_stats().texture_changes++;
      on_unit[0] = sd.texture;
    }
    if (shaders) {
      // A specular map is used only together with a normal map, and only with three units.
      TextureId n = units >= 2 ? sd.normal_map : 0, sp = units >= 3 && n ? sd.specular_map : 0;
      if (units >= 2 && n != on_unit[1]) {
        active_unit(1);
        glBindTexture(GL_TEXTURE_2D, n);
        if (n) glEnable(GL_TEXTURE_2D); else glDisable(GL_TEXTURE_2D);
        render_stats().texture_changes++;
        on_unit[1] = n;
        active_unit(0);
      }
      if (units >= 3 && sp != on_unit[2]) {
        active_unit(2);
        glBindTexture(GL_TEXTURE_2D, sp);
        if (sp) glEnable(GL_TEXTURE_2D); else glDisable(GL_TEXTURE_2D);
        render_stats().texture_changes++;
        on_unit[2] = sp;
        active_unit(0);
      }
      // The shader follows what is bound: specular plus normal, normal only, or plain lit.
      shader_use(sp ? SHADER_NORM_SPEC_LIT : n ? SHADER_NORM_LIT : SHADER_LIT);
    }
    statue_draw(i, camera, 0);
  }
  if (shaders) {
    // Units above 0 are emptied and disabled so later drawing sees only unit 0.
    for (int u = 2; u >= 1; u--)
      if (units > u && on_unit[u]) {
        active_unit(u);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
      }
    active_unit(0);
    shader_use(SHADER_ENV);
  }
  // The reflection pass: the sky's environment map added on top.
  glDisable(GL_LIGHTING);
  // The reflection is added on top of what pass 0 drew.
  glBlendFunc(GL_ONE, GL_ONE);
  // The environment texture is the sky entry at index SKY_FACES.
  bind_counted(td.sky[SKY_FACES]);
  TextureId normal_bound = 0;
  for (int i = 0; i < count; i++) {
    const StatueDrawing& sd = td.statues[(size_t)i];
    bool reflective = false;
    // A statue takes the reflection pass when any mesh in its chain has shininess −1.
    for (const Mesh* m = sd.model; m; m = m->next_mesh)
      if (m->shininess == -1) reflective = true;
    if (!reflective) continue;
    if (shaders && units >= 2) {
      TextureId n = sd.normal_map;
      if (n != normal_bound) {
        active_unit(1);
        glBindTexture(GL_TEXTURE_2D, n);
        render_stats().texture_changes++;
        // Texturing on unit 1 is enabled only on the step from no map to a map.
        if (n && !normal_bound) glEnable(GL_TEXTURE_2D);
        if (!n) glDisable(GL_TEXTURE_2D);
        active_unit(0);
        shader_use(n ? SHADER_NORM_ENV : SHADER_ENV);
        normal_bound = n;
      }
    }
    statue_draw(i, camera, 1);
  }
  // Leaves unit 1 empty after the pass.
  if (normal_bound) {
    active_unit(1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    active_unit(0);
  }
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_BLEND);
  if (shaders) shader_use(SHADER_NONE);
}

// ---------------------------------------------------------------- billboard order

uint32_t billboard_key(Vec3 c, Vec3 p, float extra) {
  // The distance along the view axis in steps of 1/1024 ft, offset by 2^24 so distances down to
  // −16384 ft stay positive. Example: a dot product of −10 with extra 0 gives 16777216 − 10240 =
  // 16766976.
  double k = std::floor(((double)vec3_dot(c, p) + extra) * 1024 + 16777216.0);
  // Keys beyond the unsigned range would wrap and sort a far billboard near.
  if (!(k > 0)) return 0;
  if (k > 4294967295.0) return 4294967295u;
  return (uint32_t)k;
}

// Least-significant-digit radix sort on 8-bit digits. Each pass is stable, so after four passes
// list is ordered by the full 32-bit key, with ties kept in their old order.
void billboard_radix_sort(std::vector<int>& list, std::vector<int>& scratch, const std::vector<uint32_t>& keys) {
  scratch.resize(list.size());
  std::vector<int>* from = &list;
  std::vector<int>* to = &scratch;
  for (int shift = 0; shift < 32; shift += 8) {
    size_t counts[257] = {};
    // Counts are shifted up by one so that, after the prefix sum, counts[d] holds the first output
    // slot for digit d.
    for (int i : *from) counts[((keys[(size_t)i] >> shift) & 255) + 1]++;
    for (int b = 0; b < 256; b++) counts[b + 1] += counts[b];
    // Example: at shift 8, key 0x0102 has digit 1.
    for (int i : *from) (*to)[counts[(keys[(size_t)i] >> shift) & 255]++] = i;
    std::swap(from, to);
  }
  // Four passes end back in list.
}

// Moves a later billboard with the same texture up next to the current one, so the draw loop binds
// fewer times. Each search reaches lookahead − 1 entries ahead.
void billboard_group_textures(std::vector<int>& list, int lookahead, const std::vector<unsigned>& textures,
                              const std::vector<Vec3>& left, const std::vector<Vec3>& right) {
  if (lookahead <= 1) return;
  // A 2-D cross product in the ground plane, taken on eye-relative points.
  auto cross = [](Vec3 a, Vec3 b) { return a.x * b.z - a.z * b.x; };
  // By the signs of these cross products, this is true when the spans of a and b, seen from the
  // eye, overlap.
  auto overlap = [&](int a, int b) {
    return cross(right[(size_t)b], left[(size_t)a]) < 0 && cross(right[(size_t)a], left[(size_t)b]) < 0;
  };
  int n = (int)list.size();
  for (int l = 0; l < n; l++) {
    unsigned tex = textures[(size_t)list[(size_t)l]];
    int found = -1;
    for (int j = l + 1; j < n && j < l + lookahead; j++)
      if (textures[(size_t)list[(size_t)j]] == tex) {
        found = j;
        break;
      }
    // Skips the move when nothing was found or the match is already adjacent.
    if (found <= l + 1) continue;
    int candidate = list[(size_t)found];
    bool clear = true;
    for (int j = l + 1; j < found && clear; j++)
      if (overlap(candidate, list[(size_t)j])) clear = false;
    if (!clear) continue;
    // Example: lookahead 3 and textures A B A with no overlap become A A B.
    for (int j = found; j > l + 1; j--) list[(size_t)j] = list[(size_t)j - 1];
    list[(size_t)l + 1] = candidate;
  }
}

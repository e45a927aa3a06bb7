// rider_draw.cpp -- a bike and its rider drawn from their bodies: the rigid
// parts at their bodies' poses, the rider's skeleton posed from the torso,
// grips and feet, the head turned toward the travel, the plates, and the
// reflection pass.
#include "render/scene.h"

#include <algorithm>
#include <cmath>

#include "common/settings.h"
#include "physics/bike_spec.h"
#include "physics/control.h"
#include "physics/physics.h"
#include "physics/rider.h"
#include "render/gl_internal.h"
#include "render/render.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// A body's placement in the world. point maps a point from the body's frame into the world, and
// axis(k) is the body's k-th axis, the rotation's column k.
struct Pose {
  Vec3 position;
  Mat3 rotation;  // columns: the body's axes
  Vec3 point(Vec3 p) const { return position + mat3_mul(rotation, p); }
  Vec3 axis(int k) const { return mat3_column(rotation, k); }
};

// Reads the body's state in doubles and narrows its position and rotation to floats.
Pose body_pose(const Rider* r, int body) {
  BodyState b;
  rider_body_state(r, body, &b);
  Pose p;
  p.position = {(float)b.position[0], (float)b.position[1], (float)b.position[2]};
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) p.rotation.m[i][k] = (float)b.rotation[i][k];
  return p;
}

Vec3 body_velocity(const Rider* r, int body) {
  BodyState b;
  rider_body_state(r, body, &b);
  return {(float)b.linear[0], (float)b.linear[1], (float)b.linear[2]};
}

// Builds a matrix whose columns are a, b and c, so it maps +x to a, +y to b and +z to c.
Mat3 from_columns(Vec3 a, Vec3 b, Vec3 c) {
  Mat3 m;
  Vec3 cols[3] = {a, b, c};
  for (int k = 0; k < 3; k++) {
    m.m[0][k] = cols[k].x;
    m.m[1][k] = cols[k].y;
    m.m[2][k] = cols[k].z;
  }
  return m;
}

// The torso as it is drawn: pitched back when the chest comes within
// 1.25 ft of the bar, about the point hip_point[0], which stays put. The
// body itself is left alone; only the drawing sees the lean.
Pose drawn_torso(const Rider* r) {
  Pose torso = body_pose(r, BODY_TORSO);
  Pose fork = body_pose(r, BODY_FORK_UPPER);
  const BikeSpec& s = r->spec;
  // c1 is the chest point on the torso's mid-plane (x = 0), at the shoulder point's height and
  // depth. c2 is the centre of the bar between the grips.
  Vec3 c1 = torso.point({0, s.hand_point[0].y, s.hand_point[0].z});
  Vec3 c2 = fork.point({0, s.grip_point[0].y, s.grip_point[0].z});
  float d = vec3_length(c1 - c2);
  // The negated test also leaves the torso unchanged when d is NaN.
  if (!(d < 1.25f)) return torso;
  // The lean grows as the chest comes closer, up to 1 at 0.25 ft. For example, d = 1.0 gives k =
  // 0.25, which tilts y by 0.09375 of z.
  float k = std::min(1.25f - d, 1.0f);
  Vec3 x = torso.axis(0), y = torso.axis(1), z = torso.axis(2);
  // x is kept. y is tilted toward z, and the cross products rebuild a right-handed orthonormal
  // frame around it.
  Vec3 y1 = vec3_normalize(y + z * (0.375f * k));
  Vec3 z1 = vec3_cross(x, y1);
  Vec3 y2 = vec3_cross(z1, x);
  Vec3 hip = torso.point(s.hip_point[0]);
  Pose leaned;
  leaned.rotation = from_columns(x, y2, z1);
  // The position is chosen so that the hip point maps to the same world point as before the lean,
  // which makes the torso pivot about the hip.
  leaned.position = hip - mat3_mul(leaned.rotation, s.hip_point[0]);
  return leaned;
}

// A column-major 4x4 for GL: the rotation's columns, then the translation in the last column.
// Multiplying it onto the modelview maps the model's frame into the world.
void gl_multiply_pose(const Pose& p) {
  const Mat3& m = p.rotation;
  float gl_matrix[16] = {m.m[0][0], m.m[1][0], m.m[2][0], 0, m.m[0][1], m.m[1][1], m.m[2][1], 0,
                         m.m[0][2], m.m[1][2], m.m[2][2], 0, p.position.x, p.position.y, p.position.z, 1};
  glMultMatrixf(gl_matrix);
}

bool shaders_in_use() { return gl_caps().has_fragment_shader; }

// When the multitexture entry point is absent, the unit is left as it is.
void active_unit(int unit) {
  if (gl.ActiveTextureARB) gl.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

// Asks GL for the current binding and binds only on a change. Each change, including a change to
// 0, counts as one texture change in the render statistics.
void bind_counted(TextureId id) {
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  if ((GLuint)bound != id) {
    glBindTexture(GL_TEXTURE_2D, id);
    render_stats().texture_changes++;
  }
}

// Leaves the given unit active. An id of 0 turns texturing off on that unit.
void unit_texture(int unit, TextureId id) {
  active_unit(unit);
  if (id) {
    bind_counted(id);
    glEnable(GL_TEXTURE_2D);
  } else {
    glDisable(GL_TEXTURE_2D);
  }
}

struct TextureSet {
  TextureId texture = 0, normal = 0, specular = 0;
};

// The solid pass's texture set: maps on units 1 and 2 for the shader that
// uses them; a specular map without a normal map is not used.
void bind_solid_set(const TextureSet& t) {
  if (shaders_in_use()) {
    int units = gl_caps().texture_units;
    bool both = t.normal && t.specular && units >= 3;
    bool normal = t.normal && units >= 2;
    if (units >= 3) unit_texture(2, both ? t.specular : 0);
    if (units >= 2) unit_texture(1, normal ? t.normal : 0);
    active_unit(0);
    shader_use(both ? SHADER_NORM_SPEC_LIT : normal ? SHADER_NORM_LIT : SHADER_LIT);
  }
  bind_counted(t.texture);
}

// With no shaders, nothing is bound here, so the environment map the caller bound on unit 0 stays.
// A specular map is never used in this pass.
void bind_reflection_set(const TextureSet& t) {
  if (!shaders_in_use()) return;
  bool normal = t.normal && gl_caps().texture_units >= 2;
  if (gl_caps().texture_units >= 2) unit_texture(1, normal ? t.normal : 0);
  active_unit(0);
  shader_use(normal ? SHADER_NORM_ENV : SHADER_ENV);
}

// Walks the mesh chain. A shininess of -1 marks a reflective mesh.
bool has_reflection(const Mesh* model) {
  for (const Mesh* m = model; m; m = m->next_mesh)
    if (m->shininess == -1) return true;
  return false;
}

// Does nothing for a null model. The skin's bone data is kept, while the camera and placement come
// from the arguments. The push and pop leave the caller's modelview unchanged.
void draw_at(Mesh* model, const Pose& p, Vec3 camera, bool reflection, const ModelPose* skin = nullptr) {
  if (!model) return;
  ModelPose pose = skin ? *skin : ModelPose{};
  pose.camera = camera;
  pose.position = p.position;
  pose.rotation = p.rotation;
  glPushMatrix();
  gl_multiply_pose(p);
  if (reflection)
    model_draw_reflections(model, pose);
  else
    model_draw(model, pose);
  glPopMatrix();
}

}  // namespace

// ---------------------------------------------------------------- posing

Vec3 limb_joint(Vec3 root, Vec3 end, float a, float b, Vec3 hint) {
  Vec3 span = end - root;
  float d = vec3_length(span);
  // When the ends coincide, the limb points straight down.
  Vec3 u = d > 1e-6f ? span * (1 / d) : Vec3{0, -1, 0};
  // The reach is capped at 95% of a + b, so the limb never quite straightens and h stays positive.
  d = std::min(d, 0.95f * (a + b));
  if (d < 1e-6f) d = 1e-6f;
  // This is the law of cosines. For a = b = 1 and d = 1.2, x = (1 + 1.44 - 1) / 2.4 = 0.6 along
  // the span, and h = sqrt(1 - 0.36) = 0.8 off it.
  float x = (a * a + d * d - b * b) / (2 * d);
  float h = std::sqrt(std::max(a * a - x * x, 0.0f));
  Vec3 to_hint = hint - root;
  // The joint bends toward the hint's component perpendicular to the span.
  Vec3 w = vec3_normalize(to_hint - u * vec3_dot(to_hint, u));
  return root + u * x + w * h;
}

void rider_skeleton(const Rider* r, RiderSkeleton* out) {
  const BikeSpec& s = r->spec;
  Pose torso = drawn_torso(r);
  Pose fork = body_pose(r, BODY_FORK_UPPER);
  RiderSkeleton& k = *out;
  // Arms: elbows back, down and out; the lower shoulder's elbow drops
  // further, the right one with the throttle.
  for (int i = 0; i < 2; i++) {
    // Shoulders sit at the spec's hand points on the drawn torso, and hands at the grips on the
    // upper fork.
    k.shoulder[i] = torso.point(s.hand_point[i]);
    k.hand[i] = fork.point(s.grip_point[i]);
  }
  Vec3 bar = k.hand[1] - k.hand[0];
  // Positive when shoulder 1 is higher. The hint of shoulder 0 then drops by 1.5 ft per foot of
  // difference, and a negative delta drops the other side's hint.
  float delta = k.shoulder[1].y - k.shoulder[0].y;
  const Vec3* hp = s.hand_point;
  // The elbow hints lie 2 ft along the torso's z and 0.5 ft to the outside, then are pushed
  // further out by the bar vector. Side 1 also drops 0.9 ft plus 0.125 ft per unit of throttle.
  Vec3 hint[2] = {
      torso.point({hp[0].x - 0.5f, hp[0].y - (1 + 1.5f * std::max(0.0f, delta)), hp[0].z + 2}) - bar,
      torso.point({hp[1].x + 0.5f, hp[1].y - (0.125f * r->throttle + 1.5f * std::max(0.0f, -delta) + 0.9f),
                   hp[1].z + 2}) +
          bar};
  for (int i = 0; i < 2; i++) k.elbow[i] = limb_joint(k.shoulder[i], k.hand[i], s.upper_arm, s.forearm, hint[i]);
  // Legs: knees forward and out.
  FootPositions feet = foot_positions(r);
  for (int i = 0; i < 2; i++) {
    k.hip[i] = torso.point(s.hip_point[i]);
    k.foot[i] = feet.foot[i];
    // The knee hints lie 0.5 ft outward and 2 ft along the torso's -z.
    Vec3 knee_hint = torso.point({s.hip_point[i].x + (i == 0 ? -0.5f : 0.5f), s.hip_point[i].y, s.hip_point[i].z - 2});
    k.knee[i] = limb_joint(k.hip[i], k.foot[i], s.thigh, s.shin, knee_hint);
  }
  Vec3 pelvis = torso.point({0, s.hip_point[0].y, s.hip_point[0].z});
  Vec3 chest = torso.point({0, hp[0].y, hp[0].z});
  // The bone order for skinning: elbows, shoulders, knees, hips, pelvis. rot[] uses the same
  // indices, and rest must hold the same count.
  const Vec3 positions[9] = {k.elbow[0], k.elbow[1], k.shoulder[0], k.shoulder[1], k.knee[0],
                             k.knee[1],  k.hip[0],   k.hip[1],      pelvis};
  // Each bone's frame is the image of the bind axes: the matrix maps bind
  // +x to r0, so r0, r1, r2 are its columns.
  Vec3 spine_ref = mat3_mul(torso.rotation, {0, hp[0].y - s.hip_point[0].y, hp[0].z - s.hip_point[0].z});
  // The upper arm's x runs along the bone, z is perpendicular to the bone and the spine, and y
  // completes the frame.
  auto upper_arm = [&](Vec3 d) {
    Vec3 r0 = vec3_normalize(d), r2 = vec3_normalize(vec3_cross(r0, spine_ref));
    return from_columns(r0, vec3_cross(r2, r0), r2);
  };
  // The forearm's y is perpendicular to b and the bone, which ties its roll to the bar.
  auto forearm = [&](Vec3 d, Vec3 b) {
    Vec3 r0 = vec3_normalize(d), r1 = vec3_normalize(vec3_cross(b, r0));
    return from_columns(r0, r1, vec3_cross(r0, r1));
  };
  Vec3 hips = k.hip[1] - k.hip[0];
  // The leg's y runs along the bone toward the hip, z is perpendicular to c and the bone, and x
  // completes the frame.
  auto leg = [&](Vec3 up, Vec3 c) {
    Vec3 r1 = vec3_normalize(up), r2 = vec3_normalize(vec3_cross(c, r1));
    return from_columns(vec3_cross(r1, r2), r1, r2);
  };
  Mat3 rot[9];
  // The two sides take their vectors in opposite senses (hand to elbow against elbow to hand, -bar
  // against bar), mirroring their frames.
  rot[0] = forearm(k.elbow[0] - k.hand[0], -bar);
  rot[1] = forearm(k.hand[1] - k.elbow[1], bar);
  rot[2] = upper_arm(k.shoulder[0] - k.elbow[0]);
  rot[3] = upper_arm(k.elbow[1] - k.shoulder[1]);
  for (int i = 0; i < 2; i++) {
    Vec3 ref = hips;
    Vec3 normal = vec3_cross(k.foot[i] - k.knee[i], k.knee[i] - k.hip[i]);
    // The shin's reference blends from the hip vector toward the leg's bend-plane normal, scaled
    // to hip width, by the foot's weight: 0 keeps the hips and 1 takes the normal. A nearly
    // straight leg, whose normal is too short, keeps the hips.
    if (vec3_dot(normal, normal) >= 0.001f) {
      normal = vec3_normalize(normal) * vec3_length(hips);
      ref = ref + (normal - ref) * feet.weight[i];
    }
    rot[4 + i] = leg(k.knee[i] - k.foot[i], ref);
    rot[6 + i] = leg(k.hip[i] - k.knee[i], hips);
  }
  // The pelvis bone's y runs up the spine, and its z is perpendicular to the torso's x and the
  // spine.
  Vec3 spine = vec3_normalize(chest - pelvis), tx = torso.axis(0);
  Vec3 pz = vec3_normalize(vec3_cross(tx, spine));
  rot[8] = from_columns(vec3_cross(spine, pz), spine, pz);
  // The body model is drawn under the torso's modelview: its bones go
  // into the torso's frame.
  Mat3 to_torso = mat3_transpose(torso.rotation);
  k.torso_position = torso.position;
  k.torso_rotation = torso.rotation;
  for (int b = 0; b < 9; b++) {
    k.world_position[b] = positions[b];
    k.world_rotation[b] = rot[b];
    k.local_position[b] = mat3_mul(to_torso, positions[b] - torso.position);
    k.local_rotation[b] = mat3_multiply(to_torso, rot[b]);
  }
}

void rider_head_pose(const Rider* r, Vec3* position, Mat3* rotation) {
  Pose torso = body_pose(r, BODY_TORSO);
  Vec3 x = torso.axis(0), y = torso.axis(1), z = torso.axis(2);
  *position = torso.point(r->spec.head_point);
  Vec3 v = body_velocity(r, BODY_TORSO);
  // A non-negative forward (z) part of the velocity is removed first. w then starts as z minus
  // that velocity.
  if (vec3_dot(v, z) >= 0) v -= z * vec3_dot(v, z);
  Vec3 w = z - v;
  float w2 = vec3_dot(w, w);
  // Below a length of 32, w is pulled back toward z in proportion to its length. At 16, it keeps
  // half its deviation from z.
  if (w2 < 1024) w = z + (w - z) * (std::sqrt(w2) / 32);
  float h = std::sqrt(w.x * w.x + w.z * w.z);
  // The elevation comes from the horizontal length h. For example, h = 30 gives 30 * 30 *
  // 0.0058333334 + 7.5 = 12.75.
  float e = std::max(0.0f, (60 - h) * h * 0.0058333334f) + 0.25f * h;
  Vec3 look = vec3_normalize({w.x, e, w.z});
  // The scale makes u0 and b0 unit length when y and z are unit and perpendicular. u0 tilts back
  // from y and b0 forward.
  Vec3 u0 = (y * 1.5f - z) * 0.5547002f, b0 = (y * 1.5f + z) * 0.5547002f;
  Vec3 up{0, 1, 0};
  float off = vec3_length(up - u0);
  // Up is kept within 0.5 of u0.
  if (off > 0.5f) up = u0 + (up - u0) * (0.5f / off);
  Vec3 l1 = look + u0 * (2 * vec3_dot(look, u0));
  float off1 = vec3_length(l1 - b0);
  // The look direction is kept within 0.75 of b0.
  if (off1 > 0.75f) l1 = b0 + (l1 - b0) * (0.75f / off1);
  // Two thirds of the component along u0 is taken out before the frame is built, with z along l2.
  Vec3 l2 = l1 - u0 * ((2.0f / 3) * vec3_dot(l1, u0));
  Vec3 xh = vec3_normalize(vec3_cross(up, l2));
  Vec3 yh = vec3_normalize(vec3_cross(l2, xh));
  *rotation = from_columns(xh, yh, vec3_normalize(l2));
  (void)x;
}

// ---------------------------------------------------------------- drawing

void rider_draw(const Rider* r, int mode, Vec3 camera) {
  const RiderDrawing* d = rider_drawing(r);
  if (!d) return;
  // Any view mode other than 0 on an uncrashed bike counts as the own view.
  bool own = mode != 0 && r->crash_timer == 0;  // parts the own view leaves out on the bike
  Pose chassis = body_pose(r, BODY_CHASSIS), fork_upper = body_pose(r, BODY_FORK_UPPER);
  Pose fork_lower = body_pose(r, BODY_FORK_LOWER), swing = body_pose(r, BODY_SWING_ARM);
  Pose front = body_pose(r, BODY_FRONT_WHEEL), rear = body_pose(r, BODY_REAR_WHEEL);
  Pose torso = drawn_torso(r);
  TextureSet bike{d->bike_texture, d->normal_map[SKIN_BIKE], d->specular_map[SKIN_BIKE]};
  TextureSet wheels{d->wheel_texture, d->normal_map[SKIN_WHEELS], d->specular_map[SKIN_WHEELS]};
  TextureSet rider{d->rider_texture, d->normal_map[SKIN_RIDER], d->specular_map[SKIN_RIDER]};
  TextureSet head{d->head_texture, d->normal_map[SKIN_HEAD], d->specular_map[SKIN_HEAD]};
  TextureSet plate{d->number_plate, 0, 0};

  RiderSkeleton skeleton;
  const Vec3* rest = r->spec.extra_points;
  ModelPose skin;
  // The body needs the spec's rest points and is left out in mode 1.
  bool body = mode != 1 && rest;
  // The skeleton is also built in mode 0 without rest points, because the rider plate is drawn
  // with the skin there. bone_count stays 0 when there is no rest point.
  if (body || mode == 0) {
    rider_skeleton(r, &skeleton);
    skin.bone_rest = rest;
    skin.bone_position = skeleton.local_position;
    skin.bone_rotation = skeleton.local_rotation;
    skin.bone_count = rest ? EXTRA_POINTS : 0;
  }
  // Mode 2 takes the first-person body when there is one.
  Mesh* body_model = mode == 2 && d->body_fp ? d->body_fp : d->body;
  Vec3 head_position;
  Pose head_pose;
  rider_head_pose(r, &head_position, &head_pose.rotation);
  head_pose.position = head_position;

  // The fade alpha goes into the white material and colour of every part.
  float alpha = model_global_alpha();
  const float white[4] = {1, 1, 1, alpha};
  glEnable(GL_LIGHTING);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
  glColor4fv(white);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

  // Remembered so that each pass, and the end of the function, can turn the alpha test back on
  // only when it was on.
  GLboolean alpha_test = glIsEnabled(GL_ALPHA_TEST);
  // Pass 0 is the lit solid pass. Pass 1 adds reflections with additive blending, lighting off and
  // the environment map after the sky faces bound.
  for (int pass = 0; pass < 2; pass++) {
    bool refl = pass == 1;
    if (refl) {
      glDisable(GL_LIGHTING);
      glEnable(GL_BLEND);
      if (alpha_test) glEnable(GL_ALPHA_TEST);
      glBlendFunc(GL_ONE, GL_ONE);
      // Clears unit 2 so that a specular map from the solid pass does not reach the environment
      // shaders.
      if (shaders_in_use() && gl_caps().texture_units >= 3) {
        unit_texture(2, 0);
        active_unit(0);
      }
      bind_counted(track_drawing().sky[SKY_FACES]);
    }
    // A group with nothing to draw binds nothing.
    auto select = [&](const TextureSet& t, bool any) {
      if (!any) return false;
      if (refl) {
        bind_reflection_set(t);
        return true;
      }
      bind_solid_set(t);
      // Opaque texels at full alpha come out the same without blending or
      // the alpha test; without them no colour is read back and the depth
      // is written before shading.
      if (alpha >= 1 && texture_opaque(t.texture)) {
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
      } else {
        glEnable(GL_BLEND);
        if (alpha_test) glEnable(GL_ALPHA_TEST);
      }
      return true;
    };
    // In the reflection pass, only models with a reflective mesh count.
    auto want = [&](Mesh* m) { return m && (!refl || has_reflection(m)); };
    // Bike: the own view on the bike hides the swing arm, and gives the
    // fork lower no reflection.
    if (select(bike, want(d->frame) || want(d->fork_upper) || want(d->fork_lower) || want(d->swing_arm))) {
      if (want(d->frame)) draw_at(d->frame, chassis, camera, refl);
      if (want(d->fork_upper)) draw_at(d->fork_upper, fork_upper, camera, refl);
      if (want(d->fork_lower) && !(refl && own)) draw_at(d->fork_lower, fork_lower, camera, refl);
      if (want(d->swing_arm) && !own) draw_at(d->swing_arm, swing, camera, refl);
    }
    // In the own view, the reflection pass skips both wheels, and the rear wheel is left out in
    // both passes.
    bool wheels_drawn = !(refl && own);
    if (wheels_drawn && select(wheels, want(d->front_wheel) || want(d->rear_wheel))) {
      if (want(d->front_wheel)) draw_at(d->front_wheel, front, camera, refl);
      if (want(d->rear_wheel) && !own) draw_at(d->rear_wheel, rear, camera, refl);
    }
    if (body && want(body_model) && select(rider, true)) draw_at(body_model, torso, camera, refl, &skin);
    if (mode == 0 && want(d->head) && select(head, true)) draw_at(d->head, head_pose, camera, refl);
    // All plates share the number-plate texture. The rider plate follows the torso skinned, and
    // only in mode 0.
    if (select(plate, want(d->front_plate) || want(d->side_plates) || (mode == 0 && want(d->rider_plate)))) {
      if (want(d->front_plate)) draw_at(d->front_plate, fork_upper, camera, refl);
      if (want(d->side_plates)) draw_at(d->side_plates, chassis, camera, refl);
      if (mode == 0 && want(d->rider_plate)) draw_at(d->rider_plate, torso, camera, refl, &skin);
    }
  }
  // Unit 1 is emptied and the program turned off, so later drawing starts from the fixed pipeline
  // on unit 0.
  if (shaders_in_use()) {
    if (gl_caps().texture_units >= 2) unit_texture(1, 0);
    active_unit(0);
    shader_use(SHADER_NONE);
  }
  // The blend function, blending and lighting are put back, and the alpha test only as it was
  // found.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
  if (alpha_test) glEnable(GL_ALPHA_TEST);
}

void rider_shadow_draw(const Rider* r) {
  Pose chassis = body_pose(r, BODY_CHASSIS);
  const Terrain& t = terrain_record();
  Vec3 c = chassis.position;
  float ground = terrain_height(t, c.x, c.z);
  float height = c.y - ground;
  // The shadow fades linearly from half strength on the ground to none at 12 ft, scaled by the
  // fade alpha. At 6 ft, 0.5 * 0.5 = 0.25.
  float strength = std::clamp(1 - height / 12, 0.0f, 1.0f) * 0.5f * model_global_alpha();
  if (strength <= 0) return;
  // Stretched along the bike's heading.
  Vec3 f = chassis.axis(2);
  // The heading is flattened onto the ground. A zero result falls back to +z.
  Vec3 along = vec3_normalize({f.x, 0, f.z});
  if (vec3_dot(along, along) == 0) along = {0, 0, 1};
  Vec3 across{along.z, 0, -along.x};
  constexpr int RING = 16;
  // The ellipse's half-lengths along and across the heading.
  float ra = 3.2f, rb = 1.4f;  // ft
  // A soft edge: the alpha test of the opaque pass would cut it away.
  GLboolean alpha_test = glIsEnabled(GL_ALPHA_TEST);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Depth writes are off so that the translucent shadow does not hide what is drawn after it.
  glDepthMask(GL_FALSE);
  // A fan from the dark centre to a transparent rim. RING + 1 rim points close the loop. Every
  // vertex follows the terrain, 0.08 ft above it.
  glBegin(GL_TRIANGLE_FAN);
  glColor4f(0, 0, 0, strength);
  glVertex3f(c.x, ground + 0.08f, c.z);
  glColor4f(0, 0, 0, 0);
  for (int i = 0; i <= RING; i++) {
    float a = 2 * PI_F * (float)i / RING;
    Vec3 p = c + along * (std::cos(a) * ra) + across * (std::sin(a) * rb);
    glVertex3f(p.x, terrain_height(t, p.x, p.z) + 0.08f, p.z);
  }
  glEnd();
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  if (alpha_test) glEnable(GL_ALPHA_TEST);
  // Leaves the current colour white for whatever is drawn next.
  glColor4f(1, 1, 1, 1);
}

// view_volume.cpp -- the camera's view volume and the spheres that hold a
// rider, so that riders out of view cost nothing to draw.
#include "render/view_volume.h"

#include <algorithm>
#include <cmath>

#include "physics/physics.h"
#include "physics/rider.h"
#include "assets/model.h"
#include "render/render.h"

namespace {

// Reach over all of a model's levels without the skinned slack; rider_bounds adds the slack
// itself, and only for the body and head.
float reach_of(const Mesh* model) { return model_view_reach(model, false); }

// Converts the physics body state to floats; the rotation is filled in only when asked for, which
// only the torso needs.
Vec3 body_position(const Rider* r, int body, Mat3* rotation = nullptr) {
  BodyState b;
  rider_body_state(r, body, &b);
  if (rotation)
    for (int i = 0; i < 3; i++)
      for (int k = 0; k < 3; k++) rotation->m[i][k] = (float)b.rotation[i][k];
  return {(float)b.position[0], (float)b.position[1], (float)b.position[2]};
}

}  // namespace

// A null model gives 0 and no slack, so rider_bounds treats a part without a model as nothing to
// draw.
float model_view_reach(const Mesh* model, bool skinned) {
  float r = 0;
  for (const Mesh* level = model; level; level = level->next_lod) r = std::max(r, level->reach);
  return model && skinned ? r + SKINNED_REACH_SLACK : r;
}

// Each side normal is the forward axis scaled by the tangent minus or plus a side axis. With tan_x
// = 1, normal[1] is forward + right normalised, perpendicular to the left edge's direction forward
// − right, so points inside give positive dots.
ViewVolume view_volume(Vec3 eye, const Mat3& orientation, float tan_x, float tan_y, float near_distance) {
  Vec3 right = mat3_column(orientation, 0), up = mat3_column(orientation, 1);
  Vec3 forward = -mat3_column(orientation, 2);
  ViewVolume v;
  v.eye = eye;
  v.normal[0] = vec3_normalize(forward * tan_x - right);
  v.normal[1] = vec3_normalize(forward * tan_x + right);
  v.normal[2] = vec3_normalize(forward * tan_y - up);
  v.normal[3] = vec3_normalize(forward * tan_y + up);
  v.normal[4] = forward;
  v.near_distance = near_distance;
  return v;
}

// There is no far plane: a sphere is dropped only when it lies more than its radius behind a side
// plane or in front of the near plane.
bool view_volume_sees(const ViewVolume& v, Vec3 centre, float radius) {
  Vec3 d = centre - v.eye;
  for (int i = 0; i < 4; i++)
    if (vec3_dot(d, v.normal[i]) < -radius) return false;
  return vec3_dot(d, v.normal[4]) - v.near_distance >= -radius;
}

// The sphere is centred on the chassis, and its radius reaches the farthest part's centre plus
// that part's reach.
bool rider_bounds(const Rider* r, Vec3* centre, float* radius) {
  const RiderDrawing* d = rider_drawing(r);
  if (!d) return false;
  Mat3 torso_rotation;
  Vec3 c = body_position(r, BODY_CHASSIS);
  Vec3 torso = body_position(r, BODY_TORSO, &torso_rotation);
  struct Part {
    Vec3 at;
    float reach;
  };
  float body = std::max({reach_of(d->body), reach_of(d->body_fp), reach_of(d->rider_plate)});
  const Part parts[] = {
      {c, std::max(reach_of(d->frame), reach_of(d->side_plates))},
      {body_position(r, BODY_FORK_UPPER), std::max(reach_of(d->fork_upper), reach_of(d->front_plate))},
      {body_position(r, BODY_FORK_LOWER), reach_of(d->fork_lower)},
      {body_position(r, BODY_SWING_ARM), reach_of(d->swing_arm)},
      {body_position(r, BODY_FRONT_WHEEL), reach_of(d->front_wheel)},
      {body_position(r, BODY_REAR_WHEEL), reach_of(d->rear_wheel)},
      {torso, body > 0 ? body + SKINNED_REACH_SLACK : 0},
      {torso + mat3_mul(torso_rotation, r->spec.head_point), d->head ? reach_of(d->head) + SKINNED_REACH_SLACK : 0},
  };
  // A part 3 ft from the chassis with a reach of 1.5 ft makes the radius at least 4.5 ft.
  float farthest = 0;
  for (const Part& p : parts)
    if (p.reach > 0) farthest = std::max(farthest, vec3_length(p.at - c) + p.reach);
  *centre = c;
  *radius = farthest;
  return true;
}

// view_volume.h -- what a camera can see, as planes: the scene leaves out
// riders that lie wholly outside before any of their vertices reach GL.
#pragma once

#include "common/common.h"

struct Mesh;
struct Rider;

// The view's four side planes and its near plane, normals pointing in.
struct ViewVolume {
  Vec3 eye;  // ft
  Vec3 normal[5];
  float near_distance = 0.25f;  // ft, along normal[4] (the view direction)
};

// The volume of a view from eye with orientation (columns right, up, back)
// and the projection's half-extents at distance 1.
ViewVolume view_volume(Vec3 eye, const Mat3& orientation, float tan_x, float tan_y, float near_distance);
// False only when the sphere lies wholly outside the volume.
bool view_volume_sees(const ViewVolume& v, Vec3 centre, float radius);

// A skinned body leaves its bind pose: limbs swing about joints the
// skeleton puts at the catalogue's points, and the torso is drawn leaned
// back about the hip. Two feet beyond the bind pose's reach cover both for
// a body of a person's size.
constexpr float SKINNED_REACH_SLACK = 2;  // ft

// How far a model reaches from its origin (ft), over its stand-ins too,
// with the slack of skinned models when skinned.
float model_view_reach(const Mesh* model, bool skinned);

// A sphere around everything drawn for r and its bike as the bodies stand
// now (parts reach from their bodies as far as their models' farthest
// vertices); false when r has nothing to draw.
bool rider_bounds(const Rider* r, Vec3* centre, float* radius);

// scene.h -- one view of the world: the projection every 3-D view uses,
// the rider's own camera, the whole scene in its fixed order, and the
// drawing of a bike with its rider posed from their bodies.
#pragma once

#include <cstdint>
#include <vector>

#include "common/common.h"

struct Rider;
struct Statue;
struct Mesh;

// ---------------------------------------------------------------- projection

// The view plane's half-extents at distance 1, set by projection_set.
struct ViewTangents {
  float x = 1, y = 0.75f;
};
const ViewTangents& view_tangents();
// Viewport and perspective for a w x h frame: "Field Of View" is the
// horizontal angle of a 4:3 frame; wider frames keep its vertical angle.
// Leaves the modelview identity.
void projection_set(int width, int height);
// The same half-extents without touching GL (tests, the camera code).
ViewTangents view_tangents_for(float fov_degrees, int width, int height);

// ---------------------------------------------------------------- scene

// The rider's own camera from its torso body, then world_render. slot is
// the viewed rider's slot.
void rider_view_render(const Rider* r, int slot, int width, int height);
// The eye and orientation of the rider's own camera (torso body frame).
void rider_view_camera(const Rider* r, Vec3* eye, Mat3* orientation);
// The whole 3-D view from position with orientation (columns right, up,
// back); viewed is the rider's slot for its own camera, -1 for the others.
void world_render(Vec3 position, const Mat3& orientation, int viewed, int width, int height);
// What the engine sound hears the listener move at (ft/s): set by the views.
void scene_set_listener_velocity(Vec3 v);
Vec3 scene_listener_velocity();

// Steps of world_render a benchmark may time (glFinish in the observer):
// called after each with its number; null stops the calls.
enum SceneStep { SCENE_SETUP, SCENE_SKY, SCENE_GROUND, SCENE_RIDERS, SCENE_STATUES, SCENE_BILLBOARDS,
                 SCENE_FADING, SCENE_FLARES, SCENE_STEPS };
void scene_observe_steps(void (*observer)(int step));

// The flaggers' shown textures are forgotten: the next frame starts the
// animations of what they show anew. Called on every track and race load,
// since texture references and the race tick begin again there.
void scene_flaggers_reset();
// Step 2 of world_render alone (tests): the flaggers' state for the race tick.
void scene_flaggers_update();
// The texture a flagger shows now: -1 the start flagger, -2 the finish
// flagger, 0.. the track-side flaggers; -1 when none is shown yet.
int scene_flagger_shown(int which);

// A rider's fade for the frame: 1 opaque, 0 not seen.
float rider_fade(int slot);
// The fade of a ghost distance ft from the player with "Ghost Fade
// Distance" fade_distance: unseen within half of it, opaque from it on; a
// distance of 0 or less draws ghosts plainly.
float ghost_fade(float distance, float fade_distance);

// The statues, each pass; statue_draw for one of them.
void statues_draw(Vec3 camera);
void statue_draw(int index, Vec3 camera, int pass);

// At "--super-debug": the robots' stored riding lines as strips, white,
// fading with the distance d (ft) from the eye: alpha 1 - 0.001 d^2, kept
// within 1/16 .. 1. Texturing and lighting off, depth writes off meanwhile.
void robot_lines_draw(Vec3 eye);
float robot_line_alpha(float distance);

// ---------------------------------------------------------------- billboards

// Billboard sort key of a point: depth along the view axis c (the camera's
// backward axis) at 1/1024 ft, kept inside the sort's unsigned range.
uint32_t billboard_key(Vec3 c, Vec3 p, float extra);
// Sorts the indices by their keys, ascending, stable: four byte-wise passes
// between list and scratch (the same size). The result is in list.
void billboard_radix_sort(std::vector<int>& list, std::vector<int>& scratch, const std::vector<uint32_t>& keys);
// Groups equal textures within lookahead entries where the moved entry's
// horizontal extent, seen from the eye, overlaps none of those it passes.
// left/right: each entry's ends relative to the eye (x, z used).
void billboard_group_textures(std::vector<int>& list, int lookahead, const std::vector<unsigned>& textures,
                              const std::vector<Vec3>& left, const std::vector<Vec3>& right);

// ---------------------------------------------------------------- riders

// The two-bone solver: the joint between root and end (limb lengths a and
// b, ft) on the side of hint; the limb never straightens beyond 95 %.
Vec3 limb_joint(Vec3 root, Vec3 end, float a, float b, Vec3 hint);

// The rider's skeleton for drawing: the nine bones in world space (rest
// joints' current positions, and rotations whose columns are the bind x,
// y and z axes), and the same taken into the torso body's frame for the
// skinning under the torso's modelview.
struct RiderSkeleton {
  Vec3 world_position[9];
  Mat3 world_rotation[9];
  Vec3 local_position[9];
  Mat3 local_rotation[9];
  Vec3 shoulder[2], elbow[2], hand[2], hip[2], knee[2], foot[2];  // ft, world
  Vec3 torso_position;  // ft, the torso as drawn (leaned back near the bar)
  Mat3 torso_rotation;
};
// Poses the skeleton from r's bodies as they are now.
void rider_skeleton(const Rider* r, RiderSkeleton* out);
// The head's position and rotation (columns: its x, y and z axes; z backward).
void rider_head_pose(const Rider* r, Vec3* position, Mat3* rotation);
// Draws r with its bike. mode 0 seen from outside, 1 own view with the
// rider hidden, 2 own view.
void rider_draw(const Rider* r, int mode, Vec3 camera);
// A soft dark blob on the ground under the rider, fainter the higher the
// bike is; drawn with blending, depth writes off.
void rider_shadow_draw(const Rider* r);

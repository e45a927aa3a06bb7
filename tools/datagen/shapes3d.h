// shapes3d.h -- building blocks for the bike and rider models: swept tubes
// and bands, extruded side profiles, ellipsoids, oriented boxes and tori,
// each mapped onto a rectangle of its texture.
#pragma once

#include <functional>
#include <vector>

#include "art.h"
#include "common/common.h"

// A rectangle of a texture in pixels of a size x size picture, top row 0.
struct UvRect {
  float u0, v0, u1, v1;  // in the model's u, v (v counted from the picture's bottom)
};
UvRect uv_px(int size, float x0, float y0, float x1, float y1);

// Adds geometry to a mesh with every position offset by -origin (a body's
// frame), and optionally bone weights from a function of the position.
struct MeshBuilder {
  QmMesh* mesh;
  Vec3 origin{};
  int bones = 0;
  std::function<void(Vec3, float*)> weigh;  // bind position -> bones weights
  float detail = 1;  // scales the sides of round shapes: below 1 for coarser stand-ins

  int vertex(Vec3 p, Vec3 n, float u, float v);
  // A triangle turned so it faces the way its vertices' normals do.
  void triangle(int a, int b, int c);

  // A tube along path with a cross-section of the given shape (unit
  // points around the centre, a superellipse of exponent power), half
  // sizes per path point (across side, across the other way), side the
  // direction the first half size lies along. Ends closed when caps.
  void sweep(const std::vector<Vec3>& path, const std::vector<float>& half_a, const std::vector<float>& half_b,
             Vec3 side, int sides, float power, UvRect uv, bool caps);
  // A round tube of radii r0 to r1 from a to b.
  void tube(Vec3 a, Vec3 b, float r0, float r1, int sides, UvRect uv, bool caps = true);
  // A side profile (points in y, z, star-shaped about their mean) extruded
  // across x from x0 to x1; the flat sides take side_uv by position, the
  // rim rim_uv. Corners rounded by shrinking the side faces by bevel.
  void extrude(const std::vector<std::pair<float, float>>& yz, float x0, float x1, UvRect side_uv,
               UvRect rim_uv, float bevel = 0.03f);
  void ellipsoid(Vec3 centre, Vec3 radii, int slices, int stacks, UvRect uv);
  // A box around centre along three orthogonal unit axes with half sizes;
  // open_below leaves out the face toward -ax (one sunk into a surface).
  void box(Vec3 centre, Vec3 ax, Vec3 ay, Vec3 az, Vec3 half, UvRect uv, bool open_below = false);
  // A torus around the x axis through centre: ring radius R, tube r.
  void torus(Vec3 centre, float ring, float tube, int ring_steps, int tube_steps, UvRect uv);
};

float smoothstep(float e0, float e1, float x);

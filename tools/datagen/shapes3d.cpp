// shapes3d.cpp -- the model building blocks.
#include "shapes3d.h"

#include <algorithm>
#include <cmath>

// Maps a pixel rectangle on a square texture of size pixels to UVs, turning v over because image
// rows run downward: with size 256, rows 64 to 128 become v 0.75 to 0.5.
UvRect uv_px(int size, float x0, float y0, float x1, float y1) {
  float s = (float)size;
  return {x0 / s, 1 - y0 / s, x1 / s, 1 - y1 / s};
}

// Clamps x into [0, 1] between the edges, then eases with 3t² − 2t³: e0 0, e1 2, x 0.5 gives t
// 0.25 and a result of 0.15625.
float smoothstep(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

namespace {

Vec3 v3(const float* p) { return {p[0], p[1], p[2]}; }

// A unit vector perpendicular to t, as near to want as can be.
Vec3 perpendicular(Vec3 t, Vec3 want) {
  // Removes the part of want along t, which is taken to be unit length; when want is nearly
  // parallel to t, the x axis (or the y axis if t lies close to x) stands in.
  Vec3 p = want - t * vec3_dot(want, t);
  if (vec3_length(p) < 1e-4f) p = std::fabs(t.x) < 0.9f ? Vec3{1, 0, 0} - t * t.x : Vec3{0, 1, 0} - t * t.y;
  return vec3_normalize(p);
}

float lerp_uv(float a, float b, float t) { return a + (b - a) * t; }

int scaled(int steps, float detail, int least) {
  return std::max(least, (int)std::lround((float)steps * detail));
}

}  // namespace

int MeshBuilder::vertex(Vec3 p, Vec3 n, float u, float v) {
  QmMesh::Vertex vx{};
  // Positions are stored relative to origin, but weigh receives the unshifted point p.
  Vec3 q = p - origin;
  n = vec3_normalize(n);
  vx.p[0] = q.x, vx.p[1] = q.y, vx.p[2] = q.z;
  vx.n[0] = n.x, vx.n[1] = n.y, vx.n[2] = n.z;
  vx.uv[0] = u, vx.uv[1] = v;
  mesh->vertices.push_back(vx);
  // Exactly bones weights are appended per vertex, zeros when weigh is unset, so weights stay in
  // step with vertices.
  if (bones > 0) {
    std::vector<float> w((size_t)bones, 0.0f);
    if (weigh) weigh(p, w.data());
    mesh->weights.insert(mesh->weights.end(), w.begin(), w.end());
  }
  return (int)mesh->vertices.size() - 1;
}

void MeshBuilder::triangle(int a, int b, int c) {
  const QmMesh::Vertex &A = mesh->vertices[(size_t)a], &B = mesh->vertices[(size_t)b], &C = mesh->vertices[(size_t)c];
  Vec3 face = vec3_cross(v3(B.p) - v3(A.p), v3(C.p) - v3(A.p));
  // Drops triangles whose area is almost zero, such as the fans at an ellipsoid pole, where
  // neighbouring vertices coincide.
  if (vec3_dot(face, face) < 1e-14f) return;  // nothing to see
  Vec3 n = v3(A.n) + v3(B.n) + v3(C.n);
  // Winding is chosen so that the face normal agrees with the summed vertex normals, so callers
  // may pass corners in either order.
  if (vec3_dot(face, n) < 0) std::swap(b, c);
  mesh->triangles.insert(mesh->triangles.end(), {a, b, c});
}

void MeshBuilder::sweep(const std::vector<Vec3>& path, const std::vector<float>& half_a,
                        const std::vector<float>& half_b, Vec3 side, int sides, float power, UvRect uv,
                        bool caps) {
  size_t count = path.size();
  if (count < 2) return;
  // Each section has sides + 1 points: the first and last share angle 0 and 2π, so the texture
  // seam gets its own u of 0 and 1. half_a and half_b need an entry per path point.
  sides = scaled(sides, detail, 3);
  // Section points and their 2-D normals (superellipse |x|^p + |y|^p = 1).
  std::vector<float> sx, sy, nx, ny;
  for (int k = 0; k <= sides; k++) {
    float a = 2 * PI_F * (float)k / (float)sides;
    float c = std::cos(a), s = std::sin(a);
    // With power 2, e is 1 and the section is a plain ellipse; larger powers square it off.
    float e = 2 / power;
    float x = std::copysign(std::pow(std::fabs(c), e), c), y = std::copysign(std::pow(std::fabs(s), e), s);
    sx.push_back(x), sy.push_back(y);
    // Normal of the superellipse: gradient (p x^(p-1), p y^(p-1)).
    float gx = std::copysign(std::pow(std::fabs(x), power - 1), x), gy = std::copysign(std::pow(std::fabs(y), power - 1), y);
    float gl = std::sqrt(gx * gx + gy * gy);
    nx.push_back(gl > 0 ? gx / gl : c), ny.push_back(gl > 0 ? gy / gl : s);
  }
  // Frames along the path.
  std::vector<Vec3> ta(count), tb(count);
  float length = 0;
  std::vector<float> along(count, 0);
  for (size_t i = 0; i < count; i++) {
    // Central differences give the tangent, one-sided at the ends. Each frame is built on its own
    // from side, so side must not run along the path.
    Vec3 t = vec3_normalize(path[std::min(i + 1, count - 1)] - path[i > 0 ? i - 1 : 0]);
    ta[i] = perpendicular(t, side);
    tb[i] = vec3_cross(t, ta[i]);
    if (i > 0) length += vec3_length(path[i] - path[i - 1]);
    along[i] = length;
  }
  std::vector<int> rows;
  for (size_t i = 0; i < count; i++) {
    // v follows the fraction of arc length, not the point index.
    float tv = length > 0 ? along[i] / length : 0;
    for (int k = 0; k <= sides; k++) {
      Vec3 p = path[i] + ta[i] * (sx[(size_t)k] * half_a[i]) + tb[i] * (sy[(size_t)k] * half_b[i]);
      // Scale the normal for the section's proportions.
      Vec3 n = ta[i] * (nx[(size_t)k] / std::max(half_a[i], 1e-4f)) + tb[i] * (ny[(size_t)k] / std::max(half_b[i], 1e-4f));
      rows.push_back(vertex(p, n, lerp_uv(uv.u0, uv.u1, (float)k / (float)sides), lerp_uv(uv.v0, uv.v1, tv)));
    }
  }
  int w = sides + 1;
  for (size_t i = 0; i + 1 < count; i++)
    for (int k = 0; k < sides; k++) {
      int a = rows[i * (size_t)w + (size_t)k], b = rows[i * (size_t)w + (size_t)k + 1];
      int c = rows[(i + 1) * (size_t)w + (size_t)k + 1], d = rows[(i + 1) * (size_t)w + (size_t)k];
      triangle(a, b, c);
      triangle(a, c, d);
    }
  // Each cap has its own ring of vertices, with a flat normal along the path and one shared uv,
  // fanned from a centre vertex.
  if (!caps) return;
  for (size_t end : {(size_t)0, count - 1}) {
    Vec3 t = vec3_normalize(path[end == 0 ? 1 : end] - path[end == 0 ? 0 : end - 1]);
    Vec3 n = end == 0 ? -t : t;
    float uc = (uv.u0 + uv.u1) / 2, vc = end == 0 ? uv.v0 : uv.v1;
    int centre = vertex(path[end], n, uc, vc);
    int first = (int)mesh->vertices.size();
    for (int k = 0; k <= sides; k++)
      vertex(path[end] + ta[end] * (sx[(size_t)k] * half_a[end]) + tb[end] * (sy[(size_t)k] * half_b[end]), n, uc, vc);
    for (int k = 0; k < sides; k++) triangle(centre, first + k, first + k + 1);
  }
}

void MeshBuilder::tube(Vec3 a, Vec3 b, float r0, float r1, int sides, UvRect uv, bool caps) {
  Vec3 t = vec3_normalize(b - a);
  // The side hint avoids the x axis when the tube runs nearly along x, so perpendicular gets a
  // usable direction.
  Vec3 side = std::fabs(t.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 0, 1};
  // Two path points with power 2 make a round section tapering linearly from r0 to r1.
  sweep({a, b}, {r0, r1}, {r0, r1}, side, sides, 2, uv, caps);
}

void MeshBuilder::extrude(const std::vector<std::pair<float, float>>& yz, float x0, float x1, UvRect side_uv,
                          UvRect rim_uv, float bevel) {
  size_t n = yz.size();
  if (n < 3) return;
  float cy = 0, cz = 0, zmin = 1e9f, zmax = -1e9f, ymin = 1e9f, ymax = -1e9f;
  for (auto [y, z] : yz) {
    cy += y / (float)n, cz += z / (float)n;
    zmin = std::min(zmin, z), zmax = std::max(zmax, z), ymin = std::min(ymin, y), ymax = std::max(ymax, y);
  }
  // The bevel shrinks the end rings toward the mean point: a profile 10 across with bevel 1 gives
  // shrink 0.8, and shrink never drops below 0.5.
  float size = std::max(std::max(zmax - zmin, ymax - ymin), 1e-3f);
  float shrink = std::clamp(1 - 2 * bevel / size, 0.5f, 1.0f);
  auto side_uv_at = [&](float y, float z, bool flip) {
    float u = (z - zmin) / (zmax - zmin + 1e-6f);
    if (flip) u = 1 - u;
    float v = (y - ymin) / (ymax - ymin + 1e-6f);
    return std::pair<float, float>{lerp_uv(side_uv.u0, side_uv.u1, u), lerp_uv(side_uv.v1, side_uv.v0, v)};
  };
  float xs[4] = {x0, x0 + bevel, x1 - bevel, x1};
  // When the slab is thinner than three bevels, the two middle rings meet at the midpoint.
  if (x1 - x0 < 3 * bevel) xs[1] = xs[2] = (x0 + x1) / 2;
  // Rim: four rings, the outer two shrunk toward the centre.
  std::vector<int> ring[4];
  for (int r = 0; r < 4; r++) {
    float s = (r == 0 || r == 3) ? shrink : 1;
    for (size_t i = 0; i <= n; i++) {
      auto [y, z] = yz[i % n];
      auto [yp, zp] = yz[(i + n - 1) % n];
      auto [yn, zn] = yz[(i + 1) % n];
      // Outward normal in the profile plane from the neighbours.
      float dy = yn - yp, dz = zn - zp;
      Vec3 out = vec3_normalize(Vec3{0, -dz, dy});
      // The edge normal is pointed away from the profile's mean point, whichever way the points
      // wind.
      if (vec3_dot(out, Vec3{0, y - cy, z - cz}) < 0) out = -out;
      Vec3 nrm = out;
      // The end rings tilt their normals out along x, which rounds the shading of the bevel.
      if (r == 0) nrm = vec3_normalize(out + Vec3{-1.2f, 0, 0});
      if (r == 3) nrm = vec3_normalize(out + Vec3{1.2f, 0, 0});
      Vec3 p{xs[r], cy + (y - cy) * s, cz + (z - cz) * s};
      ring[r].push_back(vertex(p, nrm, lerp_uv(rim_uv.u0, rim_uv.u1, (float)i / (float)n),
                               lerp_uv(rim_uv.v0, rim_uv.v1, (float)r / 3)));
    }
  }
  for (int r = 0; r < 3; r++)
    for (size_t i = 0; i < n; i++) {
      triangle(ring[r][i], ring[r][i + 1], ring[r + 1][i + 1]);
      triangle(ring[r][i], ring[r + 1][i + 1], ring[r + 1][i]);
    }
  // Flat sides, fanned from the mean point.
  for (int side = 0; side < 2; side++) {
    float x = side == 0 ? x0 : x1;
    Vec3 nrm{side == 0 ? -1.0f : 1.0f, 0, 0};
    // The far side mirrors u, so the side texture reads the same way from outside on both faces.
    bool flip = side == 1;
    auto [uc, vc] = side_uv_at(cy, cz, flip);
    int centre = vertex({x, cy, cz}, nrm, uc, vc);
    int first = (int)mesh->vertices.size();
    for (size_t i = 0; i <= n; i++) {
      auto [y, z] = yz[i % n];
      float yy = cy + (y - cy) * shrink, zz = cz + (z - cz) * shrink;
      auto [u, v] = side_uv_at(yy, zz, flip);
      vertex({x, yy, zz}, nrm, u, v);
    }
    for (size_t i = 0; i < n; i++) triangle(centre, first + (int)i, first + (int)i + 1);
  }
}

void MeshBuilder::ellipsoid(Vec3 c, Vec3 r, int slices, int stacks, UvRect uv) {
  slices = scaled(slices, detail, 4);
  stacks = scaled(stacks, detail, 2);
  int first = (int)mesh->vertices.size();
  for (int j = 0; j <= stacks; j++) {
    // y is the pole axis and phi runs from the top pole, so each pole row is slices + 1 coincident
    // points.
    float phi = PI_F * (float)j / (float)stacks;  // from the top
    for (int i = 0; i <= slices; i++) {
      float th = 2 * PI_F * (float)i / (float)slices;
      Vec3 unit{std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th)};
      Vec3 p{c.x + r.x * unit.x, c.y + r.y * unit.y, c.z + r.z * unit.z};
      // Dividing the unit direction by the radii gives the ellipsoid's surface normal, which
      // vertex then normalises.
      Vec3 n{unit.x / r.x, unit.y / r.y, unit.z / r.z};
      vertex(p, n, lerp_uv(uv.u0, uv.u1, (float)i / (float)slices), lerp_uv(uv.v0, uv.v1, (float)j / (float)stacks));
    }
  }
  int w = slices + 1;
  for (int j = 0; j < stacks; j++)
    for (int i = 0; i < slices; i++) {
      int a = first + j * w + i, b = a + 1, d = a + w, e = d + 1;
      triangle(a, b, e);
      triangle(a, e, d);
    }
}

void MeshBuilder::box(Vec3 c, Vec3 ax, Vec3 ay, Vec3 az, Vec3 h, UvRect uv, bool open_below) {
  Vec3 axes[3] = {ax * h.x, ay * h.y, az * h.z};
  for (int f = 0; f < 6; f++) {
    // Face f lies on axis f / 2, on its positive side when f is even; open_below leaves out face
    // 1, the one on the negative ax side.
    if (open_below && f == 1) continue;
    int k = f / 2;
    float s = (f % 2) ? -1.0f : 1.0f;
    Vec3 n = axes[k] * s;
    Vec3 a = axes[(k + 1) % 3], b = axes[(k + 2) % 3];
    // Each face gets four vertices of its own, so edges stay sharp and every face carries the
    // whole uv rectangle.
    int v0 = vertex(c + n - a - b, n, uv.u0, uv.v0);
    int v1 = vertex(c + n + a - b, n, uv.u1, uv.v0);
    int v2 = vertex(c + n + a + b, n, uv.u1, uv.v1);
    int v3 = vertex(c + n - a + b, n, uv.u0, uv.v1);
    triangle(v0, v1, v2);
    triangle(v0, v2, v3);
  }
}

void MeshBuilder::torus(Vec3 c, float ring, float tube, int ring_steps, int tube_steps, UvRect uv) {
  ring_steps = scaled(ring_steps, detail, 6);
  tube_steps = scaled(tube_steps, detail, 4);
  int first = (int)mesh->vertices.size();
  for (int i = 0; i <= ring_steps; i++) {
    float th = 2 * PI_F * (float)i / (float)ring_steps;
    // The ring lies in the yz plane around the x axis; the tube's normal mixes the ring direction
    // with x.
    Vec3 d{0, std::cos(th), std::sin(th)};
    for (int j = 0; j <= tube_steps; j++) {
      float ph = 2 * PI_F * (float)j / (float)tube_steps;
      Vec3 n = d * std::cos(ph) + Vec3{std::sin(ph), 0, 0};
      vertex(c + d * ring + n * tube, n, lerp_uv(uv.u0, uv.u1, (float)j / (float)tube_steps),
             lerp_uv(uv.v0, uv.v1, (float)(i % 2)));
    }
  }
  int w = tube_steps + 1;
  for (int i = 0; i < ring_steps; i++)
    for (int j = 0; j < tube_steps; j++) {
      int a = first + i * w + j, b = a + 1, d = a + w, e = d + 1;
      triangle(a, b, e);
      triangle(a, e, d);
    }
}

// model.cpp -- the ".qm" reader, tangents, level-of-detail chains and the
// model cache.
#include "assets/model.h"

#include "common/settings.h"
#include "data/data.h"
#include "platform/platform.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Bounds that keep a hostile header from asking for absurd allocations.
static constexpr int MODEL_MAX_BONES = 256;
// 1 << 22 is 4,194,304. counts_ok refuses a mesh header above either bound before any vertex is
// read.
static constexpr int MESH_MAX_VERTICES = 1 << 22;
static constexpr int MESH_MAX_TRIANGLES = 1 << 22;

static constexpr float TINY_TANGENT = 9.536743e-7f;  // 2^-20

// ---------------------------------------------------------------- helpers

template <class T>
static T* array_alloc(size_t count) {
  // A zero count still asks for one element, so a null result always means out of memory. The zero
  // fill matters: mesh_compute_tangents adds into tangents without clearing them.
  void* p = calloc(count ? count : 1, sizeof(T));
  if (!p) fatal_out_of_memory();
  return static_cast<T*>(p);
}

static char* string_copy(const char* text) {
  size_t n = strlen(text) + 1;
  char* copy = array_alloc<char>(n);
  memcpy(copy, text, n);
  return copy;
}

static void mesh_free(Mesh* mesh) {
  free(mesh->name);
  free(mesh->positions);
  free(mesh->normals);
  free(mesh->tangents);
  free(mesh->uvs);
  free(mesh->weights);
  free(mesh->triangles);
  delete mesh;
}

void model_free(Mesh* model) {
  while (model) {
    // next_lod lives in the first mesh of each level, so it is saved before that level's mesh
    // chain is freed.
    Mesh* next_lod = model->next_lod;
    for (Mesh* mesh = model; mesh;) {
      Mesh* next = mesh->next_mesh;
      mesh_free(mesh);
      mesh = next;
    }
    model = next_lod;
  }
}

// ---------------------------------------------------------------- tangents

static Vec3 vec3_at(const float* a, int i) { return {a[3 * i], a[3 * i + 1], a[3 * i + 2]}; }

// Solves each triangle's uv edges for the direction of increasing u and adds it to its three
// vertices, then normalises each vertex's sum. It needs tangents zero-filled, and indices already
// checked against V by mesh_read_body. With bones, the result is copied into the bind-pose half.
static void mesh_compute_tangents(Mesh* mesh) {
  int v = mesh->vertex_count;
  float* tangents = mesh->tangents;
  for (int t = 0; t < mesh->triangle_count; t++) {
    const int* tri = mesh->triangles + 3 * t;
    Vec3 p0 = vec3_at(mesh->positions, tri[0]);
    Vec3 e1 = vec3_at(mesh->positions, tri[1]) - p0;
    Vec3 e2 = vec3_at(mesh->positions, tri[2]) - p0;
    const float* t0 = mesh->uvs + 2 * tri[0];
    const float* t1 = mesh->uvs + 2 * tri[1];
    const float* t2 = mesh->uvs + 2 * tri[2];
    float du1 = t1[0] - t0[0], dv1 = t1[1] - t0[1];
    float du2 = t2[0] - t0[0], dv2 = t2[1] - t0[1];
    // Example: uvs (0,0), (1,0), (0,1) give du1=1, dv1=0, du2=0, dv2=1, so det=1, tangent=e1 and
    // bitangent=e2.
    float det = du1 * dv2 - du2 * dv1;
    Vec3 tangent;
    if (std::fabs(det) >= TINY_TANGENT) {
      tangent = (e1 * dv2 - e2 * dv1) * (1.0f / det);
      Vec3 bitangent = (e2 * du1 - e1 * du2) * (1.0f / det);
      // The tangent is negated when tangent x bitangent points away from the face normal e1 x e2,
      // as happens with mirrored uvs.
      if (vec3_dot(vec3_cross(tangent, bitangent), vec3_cross(e1, e2)) <= 0) tangent = -tangent;
    } else {
      // Degenerate uvs: a tiny tangent along the longer edge keeps the
      // vertex's sum from being zero, so normalising never divides by zero.
      Vec3 longer = vec3_dot(e1, e1) >= vec3_dot(e2, e2) ? e1 : e2;
      tangent = vec3_length(longer) > 0 ? vec3_normalize(longer) * TINY_TANGENT
                                        : Vec3{TINY_TANGENT, 0, 0};
    }
    for (int k = 0; k < 3; k++) {
      float* out = tangents + 3 * tri[k];
      out[0] += tangent.x;
      out[1] += tangent.y;
      out[2] += tangent.z;
    }
  }
  // Larger triangles with small uv areas weigh more in the sum, since the unnormalised tangent
  // scales with 1/det.
  for (int i = 0; i < v; i++) {
    Vec3 n = vec3_normalize(vec3_at(tangents, i));
    tangents[3 * i] = n.x;
    tangents[3 * i + 1] = n.y;
    tangents[3 * i + 2] = n.z;
  }
  // Tangents are only computed from the first half of positions, which at this point is the bind
  // pose, and are copied to the second half.
  if (mesh->bone_count > 0) memcpy(tangents + 3 * v, tangents, sizeof(float) * 3 * v);
}

// ---------------------------------------------------------------- reading

// Reads V vertices and T triangles into a mesh whose counts, bone count
// and material are set. False when the data ends early or an index is
// outside the mesh (it would be read out of bounds when drawing).
static bool mesh_read_body(Stream* s, Mesh* mesh) {
  int v = mesh->vertex_count, t = mesh->triangle_count, b = mesh->bone_count;
  // Grown as data actually arrives, so a header claiming millions of
  // vertices costs nothing unless they are there.
  std::vector<float> vertices, weights;
  for (int i = 0; i < v; i++) {
    float f[8];
    // Each vertex is position, normal and uv (8 floats), then B weights.
    if (stream_scanf(s, "%f %f %f %f %f %f %f %f", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                     &f[6], &f[7]) != 8) {
      return false;
    }
    vertices.insert(vertices.end(), f, f + 8);
    float sum = 0;
    size_t first = weights.size();
    for (int k = 0; k < b; k++) {
      float w;
      if (stream_scanf(s, "%f", &w) != 1) return false;
      weights.push_back(w);
      sum += w;
    }
    for (int k = 0; k < b; k++) {
      // Weights are scaled to sum to 1. For example, B=2 with weights 3 and 1 becomes 0.75 and
      // 0.25. An all-zero vertex gets 1/B each.
      weights[first + k] = sum == 0 ? 1.0f / (float)b : weights[first + k] / sum;
    }
  }
  std::vector<int> indices;
  for (int i = 0; i < t; i++) {
    int tri[3];
    if (stream_scanf(s, "%d %d %d", &tri[0], &tri[1], &tri[2]) != 3) return false;
    for (int k = 0; k < 3; k++) {
      // An index equal to V or negative refuses the whole mesh.
      if (tri[k] < 0 || tri[k] >= v) return false;
    }
    indices.insert(indices.end(), tri, tri + 3);
  }
  size_t copies = b > 0 ? 2 : 1;  // skinned meshes keep the bind pose after the skinned half
  mesh->positions = array_alloc<float>(copies * 3 * v);
  mesh->normals = array_alloc<float>(copies * 3 * v);
  mesh->tangents = array_alloc<float>(copies * 3 * v);
  mesh->uvs = array_alloc<float>(2 * (size_t)v);
  for (int i = 0; i < v; i++) {
    const float* f = &vertices[8 * (size_t)i];
    memcpy(mesh->positions + 3 * i, f, sizeof(float) * 3);
    memcpy(mesh->normals + 3 * i, f + 3, sizeof(float) * 3);
    mesh->uvs[2 * i] = f[6];
    // v is stored flipped, so a file v of 0.25 is kept as 0.75.
    mesh->uvs[2 * i + 1] = 1 - f[7];
  }
  if (b > 0) {
    memcpy(mesh->positions + 3 * v, mesh->positions, sizeof(float) * 3 * v);
    memcpy(mesh->normals + 3 * v, mesh->normals, sizeof(float) * 3 * v);
    mesh->weights = array_alloc<float>((size_t)v * b);
    // Skipped when V is 0, since the weight vector then holds no data.
    if (v > 0) memcpy(mesh->weights, weights.data(), sizeof(float) * weights.size());
  }
  mesh->triangles = array_alloc<int>(3 * (size_t)t);
  if (t > 0) memcpy(mesh->triangles, indices.data(), sizeof(int) * indices.size());
  // Must come last: it reads triangles, positions and uvs, and relies on calloc's zeroed tangents.
  mesh_compute_tangents(mesh);
  return true;
}

static Mesh* mesh_new(int v, int t, int b) {
  Mesh* mesh = new (std::nothrow) Mesh;
  if (!mesh) fatal_out_of_memory();
  mesh->vertex_count = v;
  mesh->triangle_count = t;
  mesh->bone_count = b;
  return mesh;
}

// Zero counts pass, giving a mesh with nothing to draw.
static bool counts_ok(int v, int t) {
  return v >= 0 && t >= 0 && v <= MESH_MAX_VERTICES && t <= MESH_MAX_TRIANGLES;
}

// One mesh of a "QM" file, or null (and nothing allocated) when it cannot
// be read completely.
static Mesh* mesh_read(Stream* s, int bones) {
  // Each mesh's header: shininess, reflection strength, specular r g b, then V and T.
  float shininess, strength, r, g, b;
  int v, t;
  if (stream_scanf(s, "%f %f %f %f %f %d %d", &shininess, &strength, &r, &g, &b, &v, &t) != 7 ||
      !counts_ok(v, t)) {
    return nullptr;
  }
  Mesh* mesh = mesh_new(v, t, bones);
  mesh->shininess = shininess;
  mesh->reflective = shininess == -1;
  mesh->specular[0] = r;
  mesh->specular[1] = g;
  mesh->specular[2] = b;
  // The strength becomes specular alpha only when shininess is negative. For example, -1 and 0.4
  // gives a reflective mesh with alpha 0.4.
  mesh->specular[3] = shininess >= 0 ? 1 : strength;
  if (!mesh_read_body(s, mesh)) {
    mesh_free(mesh);
    return nullptr;
  }
  return mesh;
}

Mesh* model_read(Stream* s, const char* name) {
  if (!s) return nullptr;
  // Skips leading whitespace so the peek sees the first real character of the file.
  stream_scanf(s, " ");
  Mesh* first = nullptr;
  // A "QM" header allows several meshes with materials. Anything else is read as a bare "V T"
  // single rigid mesh with default material.
  if (stream_peekc(s) == 'Q') {
    int version = 0, bones = 0;
    char unused[1024];
    if (stream_scanf(s, "QM%d", &version) != 1) return nullptr;
    if (version == 2) {
      // Version 2 adds the bone count and a word of up to 1023 characters that is read and
      // discarded.
      if (stream_scanf(s, "%d %1023s", &bones, unused) != 2) return nullptr;
      if (bones < 0 || bones > MODEL_MAX_BONES) return nullptr;
    } else if (version != 1) {
      return nullptr;
    }
    first = mesh_read(s, bones);
    if (!first) return nullptr;
    // Meshes follow until the file ends or one is incomplete; that one is dropped.
    Mesh* last = first;
    while (Mesh* mesh = mesh_read(s, bones)) {
      last->next_mesh = mesh;
      last = mesh;
      // The first mesh's flag stands for the whole model, as model_has_reflections only looks
      // there.
      if (mesh->reflective) first->reflective = true;
    }
  } else {
    int v, t;
    if (stream_scanf(s, "%d %d", &v, &t) != 2 || !counts_ok(v, t)) return nullptr;
    first = mesh_new(v, t, 0);
    if (!mesh_read_body(s, first)) {
      mesh_free(first);
      return nullptr;
    }
  }
  first->name = string_copy(name ? name : "");
  // The first mesh is the only one given a name and reach.
  first->reach = model_reach(first);
  return first;
}

// ---------------------------------------------------------------- files and levels

Mesh* model_read_file(const char* name) {
  Stream* s = open_stream(name, "rb");
  if (!s) return nullptr;
  Mesh* model = model_read(s, name);
  // The stream is closed whether or not the model was read.
  close_stream(s);
  return model;
}

bool model_has_reflections(const Mesh* model) { return model && model->reflective; }

float model_reach(const Mesh* model) {
  float far2 = 0;
  for (const Mesh* m = model; m; m = m->next_mesh) {
    // With bones the bind pose is the second half; the first is whatever was skinned last.
    const float* p = m->positions + (m->bone_count > 0 ? 3 * (size_t)m->vertex_count : 0);
    // Squared lengths are compared, with one sqrt at the end. For example, a farthest vertex
    // (3,4,0) gives 25, then reach 5.
    for (int v = 0; v < m->vertex_count; v++, p += 3) far2 = std::max(far2, p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  }
  return std::sqrt(far2);
}

// Walks the levels in order and keeps the last one whose threshold the scaled distance has
// reached. For example, levels at 0, 16 and 64 ft, with scale 1 and bias 0, at 20 ft (distance_sq
// 400): 0 is passed, 400 >= 256 passes 16, and 400 < 4096 stops, so level 16 is drawn.
const Mesh* model_choose_lod(const Mesh* model, float distance_sq, float lod_scale,
                             float lod_bias) {
  const Mesh* chosen = model;
  for (const Mesh* level = model; level; level = level->next_lod) {
    float v = level->lod_distance - lod_bias;
    // A threshold at or below zero after the bias never stops the walk. Squares are compared to
    // avoid a sqrt per level.
    if (v > 0 && distance_sq * lod_scale * lod_scale < v * v) break;
    chosen = level;
  }
  return chosen;
}

// ---------------------------------------------------------------- POV-Ray export

static void write_vectors(Stream* s, const char* block, const float* values, int count, int size) {
  // Writes the count, then count vectors of size components (3, otherwise 2), comma-separated with
  // none after the last.
  stream_printf(s, "\t%s {\n", block);
  stream_printf(s, "\t\t%d\n", count);
  for (int i = 0; i < count; i++) {
    const char* sep = i + 1 < count ? "," : "";
    const float* v = values + (size_t)i * size;
    if (size == 3) {
      stream_printf(s, "\t\t<%f,%f,%f>%s\n", v[0], v[1], v[2], sep);
    } else {
      stream_printf(s, "\t\t<%f,%f>%s\n", v[0], v[1], sep);
    }
  }
  stream_printf(s, "\t}\n");
}

void mesh_write_pov(Stream* s, const Mesh* mesh) {
  if (!s || !mesh) return;
  stream_printf(s, "mesh2 {\n");
  // Only this mesh is written, not its next_mesh chain. The first V entries are written, which for
  // skinned meshes is the skinned half, and uvs are written as stored (v flipped).
  write_vectors(s, "vertex_vectors", mesh->positions, mesh->vertex_count, 3);
  write_vectors(s, "normal_vectors", mesh->normals, mesh->vertex_count, 3);
  write_vectors(s, "uv_vectors", mesh->uvs, mesh->vertex_count, 2);
  stream_printf(s, "\tface_indices {\n");
  stream_printf(s, "\t\t%d\n", mesh->triangle_count);
  for (int i = 0; i < mesh->triangle_count; i++) {
    const int* t = mesh->triangles + 3 * i;
    stream_printf(s, "\t\t<%d,%d,%d>%s\n", t[0], t[1], t[2],
                  i + 1 < mesh->triangle_count ? "," : "");
  }
  stream_printf(s, "\t}\n");
  stream_printf(s, "}\n");
}

// model_draw.cpp -- drawing ".qm" models: display lists for rigid meshes,
// vertex arrays or immediate mode for the rest, linear-blend skinning, and
// the reflection pass with its environment-map coordinates.
#include "render/render.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/settings.h"
#include "render/gl_internal.h"
#include "render/model_internal.h"
#include "render/view_volume.h"

namespace {

// Clamped by its setter; it fades model_draw's material and scales the reflection colour.
float g_global_alpha = 1;
// A null view turns culling off.
const ViewVolume* g_view = nullptr;
// Grown to two floats a vertex and reused across meshes.
std::vector<float> g_reflection_uvs;  // the reflection pass's coordinates, reused

bool shaders_in_use() { return gl_caps().has_fragment_shader; }

// A mesh's own flag: the first mesh's reflective flag also stands for the
// rest of the model.
bool drawn_in_reflection_pass(const Mesh* mesh) { return mesh->shininess == -1; }

// Tangents ride on unit 1 for the normal-mapped programs.
bool with_tangents() { return shaders_in_use() && gl_caps().texture_units >= 2 && gl.ClientActiveTextureARB; }

// Tangents go to unit 1's coordinates; the client unit then returns to 0 so that later pointer
// calls address unit 0.
void draw_with_arrays(const Mesh* mesh, const float* uvs) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, mesh->positions);
  glEnableClientState(GL_NORMAL_ARRAY);
  glNormalPointer(GL_FLOAT, 0, mesh->normals);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 0, uvs);
  bool tangents = with_tangents();
  if (tangents) {
    gl.ClientActiveTextureARB(GL_TEXTURE1_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(3, GL_FLOAT, 0, mesh->tangents);
    gl.ClientActiveTextureARB(GL_TEXTURE0_ARB);
  }
  glDrawElements(GL_TRIANGLES, mesh->triangle_count * 3, GL_UNSIGNED_INT, mesh->triangles);
  if (tangents) {
    gl.ClientActiveTextureARB(GL_TEXTURE1_ARB);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.ClientActiveTextureARB(GL_TEXTURE0_ARB);
  }
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

// Attributes are set before glVertex3fv, which emits the vertex with the current normal,
// coordinates and tangent.
void draw_immediate(const Mesh* mesh, const float* uvs) {
  bool tangents = with_tangents() && gl.MultiTexCoord3fARB;
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < mesh->triangle_count * 3; i++) {
    int v = mesh->triangles[i];
    if (tangents) {
      const float* t = mesh->tangents + 3 * v;
      gl.MultiTexCoord3fARB(GL_TEXTURE1_ARB, t[0], t[1], t[2]);
    }
    glNormal3fv(mesh->normals + 3 * v);
    glTexCoord2fv(uvs + 2 * v);
    glVertex3fv(mesh->positions + 3 * v);
  }
  glEnd();
}

// Draws a mesh by the fastest path it has: its list, else arrays, else
// ("--novertexarrays") one vertex at a time.
void draw_mesh(Mesh* mesh, const float* uvs) {
  // Lists hold only the mesh's own uvs, so computed reflection uvs always take arrays or immediate
  // mode; a list still missing, for example because the context was not ready at load, is compiled
  // here.
  if (uvs == mesh->uvs && !mesh->display_list && mesh_wants_list(mesh)) mesh_compile(mesh);
  if (uvs == mesh->uvs && mesh->display_list) {
    glCallList(mesh->display_list);
  } else if (game_settings().no_vertex_arrays) {
    draw_immediate(mesh, uvs);
  } else {
    draw_with_arrays(mesh, uvs);
  }
}

void count(const Mesh* mesh) {
  render_stats().model_polygons += mesh->triangle_count;
  render_stats().model_vertices += mesh->vertex_count;
}

bool skinned(const Mesh* model, const ModelPose& pose) {
  return pose.bone_count > 0 && pose.bone_count == model->bone_count;
}

// Out of the scene's view: nothing of it would reach the screen.
bool out_of_view(const Mesh* model, const ModelPose& pose) {
  // A null view sees everything; the reach depends on whether the pose skins the model.
  return g_view && !view_volume_sees(*g_view, pose.position, model_view_reach(model, skinned(model, pose)));
}

Mesh* choose_level(Mesh* model, const ModelPose& pose) {
  Vec3 d = pose.camera - pose.position;
  const GameSettings& gs = game_settings();
  // model_choose_lod receives the squared camera distance, not the distance itself.
  return const_cast<Mesh*>(model_choose_lod(model, vec3_dot(d, d), gs.lod_scale, gs.lod_bias));
}

void skin_if_posed(Mesh* mesh, const ModelPose& pose) {
  // Skins only when the bone count matches and every bone array is present.
  if (pose.bone_count > 0 && pose.bone_count == mesh->bone_count && pose.bone_rest && pose.bone_position &&
      pose.bone_rotation) {
    mesh_skin(mesh, pose.bone_rest, pose.bone_position, pose.bone_rotation);
  }
}

Vec3 vec3_at(const float* a, int i) { return {a[3 * i], a[3 * i + 1], a[3 * i + 2]}; }

}  // namespace

// ---------------------------------------------------------------- lists

bool mesh_wants_list(const Mesh* mesh) {
  // A list records the vertex arrays as they are when compiled, so skinned meshes, whose positions
  // change with each pose, never get one; a mesh with shininess -1 gets one only with shaders,
  // since without them it draws with computed uvs.
  return gl_context_ready() && mesh->bone_count == 0 && (shaders_in_use() || mesh->shininess >= 0);
}

void mesh_compile(Mesh* mesh) {
  GLuint list = glGenLists(1);
  // With no list id, the mesh keeps drawing from arrays.
  if (!list) return;
  glNewList(list, GL_COMPILE);
  draw_with_arrays(mesh, mesh->uvs);
  glEndList();
  mesh->display_list = list;
}

void model_compile(Mesh* model) {
  for (Mesh* level = model; level; level = level->next_lod)
    for (Mesh* mesh = level; mesh; mesh = mesh->next_mesh)
      if (!mesh->display_list && mesh_wants_list(mesh)) mesh_compile(mesh);
}

void model_delete_lists(Mesh* model) {
  for (Mesh* level = model; level; level = level->next_lod)
    for (Mesh* mesh = level; mesh; mesh = mesh->next_mesh) {
      // List ids are deleted only when a context exists but are cleared either way, so a later
      // compile starts fresh.
      if (mesh->display_list && gl_context_ready()) glDeleteLists(mesh->display_list, 1);
      mesh->display_list = 0;
    }
}

// ---------------------------------------------------------------- skinning

void mesh_skin(Mesh* mesh, const Vec3* rest, const Vec3* position, const Mat3* rotation) {
  int v_count = mesh->vertex_count, bones = mesh->bone_count;
  if (bones <= 0 || !mesh->weights) return;
  // The bind pose sits after the first vertex_count vertices of each array, and the posed result
  // overwrites the first block.
  const float* bind_p = mesh->positions + 3 * v_count;
  const float* bind_n = mesh->normals + 3 * v_count;
  const float* bind_t = mesh->tangents + 3 * v_count;
  for (int v = 0; v < v_count; v++) {
    Vec3 p, n, t;
    Vec3 bp = vec3_at(bind_p, v), bn = vec3_at(bind_n, v), bt = vec3_at(bind_t, v);
    for (int b = 0; b < bones; b++) {
      // Weights are stored vertex by vertex, one per bone; zero, negative and NaN weights add
      // nothing.
      float w = mesh->weights[(size_t)v * bones + b];
      if (!(w > 0)) continue;
      // Each bone rotates the vertex's offset from the bone's rest point and then adds the bone's
      // position; normals and tangents are only rotated.
      p += w * (mat3_mul(rotation[b], bp - rest[b]) + position[b]);
      n += w * mat3_mul(rotation[b], bn);
      t += w * mat3_mul(rotation[b], bt);
    }
    n = vec3_normalize(n);
    t = vec3_normalize(t);
    float* out_p = mesh->positions + 3 * v;
    float* out_n = mesh->normals + 3 * v;
    float* out_t = mesh->tangents + 3 * v;
    out_p[0] = p.x, out_p[1] = p.y, out_p[2] = p.z;
    out_n[0] = n.x, out_n[1] = n.y, out_n[2] = n.z;
    out_t[0] = t.x, out_t[1] = t.y, out_t[2] = t.z;
  }
}

// ---------------------------------------------------------------- passes

void model_set_global_alpha(float alpha) { g_global_alpha = clamp_finite(alpha, 0.0f, 1.0f); }
float model_global_alpha() { return g_global_alpha; }

void model_set_view(const ViewVolume* view) { g_view = view; }

// When the global alpha is below 1, the material and colour are faded before any mesh is drawn.
void model_draw(Mesh* model, const ModelPose& pose) {
  if (!model || out_of_view(model, pose)) return;
  Mesh* level = choose_level(model, pose);
  if (g_global_alpha < 1) {
    const float faded[4] = {1, 1, 1, g_global_alpha};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, faded);
    glColor4fv(faded);
  }
  // Stops at the first mesh drawn in the reflection pass, so that mesh and any after it are not
  // drawn here.
  for (Mesh* mesh = level; mesh && !drawn_in_reflection_pass(mesh); mesh = mesh->next_mesh) {
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, mesh->specular);
    // Shininess below 0.125 is raised to 0.125.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::max(mesh->shininess, 0.125f));
    skin_if_posed(mesh, pose);
    count(mesh);
    draw_mesh(mesh, mesh->uvs);
  }
}

// q is the vertex's offset from the camera in model axes, r mirrors q about the normal, and w is
// that direction in world axes. The map is polar about +y, with radius equal to the angle from +y
// over 2 pi: w along +x gives acos(0) / (2 pi) = 0.25, so uv is (0.75, 0.5).
void model_reflection_uv(const Vec3& v, const Vec3& n, const ModelPose& pose, float uv[2]) {
  Vec3 q = v + mat3_mul_transposed(pose.rotation, pose.position - pose.camera);
  Vec3 unit = vec3_normalize(n);
  Vec3 r = q - 2 * vec3_dot(unit, q) * unit;
  Vec3 w = vec3_normalize(mat3_mul(pose.rotation, r));
  float across = std::sqrt(w.x * w.x + w.z * w.z);
  // Straight up or down has no direction across the map: its centre, as
  // the reflection programs read it.
  float scale = across > 0 ? std::acos(std::clamp(w.y, -1.0f, 1.0f)) * 0.15915494309189535f / across : 0;
  uv[0] = w.x * scale + 0.5f;
  uv[1] = w.z * scale + 0.5f;
}

void model_draw_reflections(Mesh* model, const ModelPose& pose) {
  if (!model || out_of_view(model, pose)) return;
  Mesh* level = choose_level(model, pose);
  bool shaders = shaders_in_use();
  for (Mesh* mesh = level; mesh; mesh = mesh->next_mesh) {
    if (!drawn_in_reflection_pass(mesh)) continue;
    // Skinned first: the coordinates follow the pose drawn.
    skin_if_posed(mesh, pose);
    const float* uvs = mesh->uvs;
    if (!shaders) {
      // Without shaders, each reflective mesh gets per-vertex map coordinates from its freshly
      // skinned pose.
      g_reflection_uvs.resize(2 * (size_t)mesh->vertex_count);
      for (int v = 0; v < mesh->vertex_count; v++)
        model_reflection_uv(vec3_at(mesh->positions, v), vec3_at(mesh->normals, v), pose, &g_reflection_uvs[2 * (size_t)v]);
      uvs = g_reflection_uvs.data();
    }
    // The specular rgb is scaled by the specular alpha and the global alpha, and the colour's own
    // alpha stays 1.
    float a = mesh->specular[3] * g_global_alpha;
    glColor4f(a * mesh->specular[0], a * mesh->specular[1], a * mesh->specular[2], 1);
    count(mesh);
    draw_mesh(mesh, uvs);
  }
}

void model_draw_wireframe(const Mesh* mesh) {
  if (!mesh) return;
  // Each triangle's three edges are drawn as separate lines, so shared edges are drawn twice.
  glBegin(GL_LINES);
  for (int i = 0; i < mesh->triangle_count; i++) {
    const int* tri = mesh->triangles + 3 * i;
    for (int k = 0; k < 3; k++) {
      glVertex3fv(mesh->positions + 3 * tri[k]);
      glVertex3fv(mesh->positions + 3 * tri[(k + 1) % 3]);
    }
  }
  glEnd();
}

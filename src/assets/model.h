// model.h -- ".qm" triangle models: the reader, level-of-detail choice and
// the POV-Ray writer.
#pragma once

#include "common/common.h"

struct Stream;

// One mesh of a model; a model is its first mesh, the chain following
// next_mesh. Arrays with bones hold 2 V entries: the skinned half first,
// the bind pose after it.
struct Mesh {
  char* name = nullptr;          // file the model was loaded from (first mesh; owned)
  Mesh* next_mesh = nullptr;
  int generation = 0;            // model cache generation of last use (first mesh; 0 = permanent)
  bool reflective = false;       // drawn in the reflection pass (first mesh: any mesh is)
  unsigned int display_list = 0; // GL list, 0 while nothing is compiled
  int vertex_count = 0;          // V
  int triangle_count = 0;        // T
  int bone_count = 0;            // B, 0 for rigid meshes
  float specular[4] = {1, 1, 1, 1};  // a = reflection strength for reflective meshes
  float shininess = 32;          // specular exponent; -1 marks a reflective mesh
  float* positions = nullptr;    // [V][3], doubled with bones
  float* normals = nullptr;      // [V][3], doubled with bones
  float* tangents = nullptr;     // [V][3], doubled with bones
  float* uvs = nullptr;          // [V][2], v stored as 1 - v
  float* weights = nullptr;      // [V][B] summing to 1 per vertex, or null
  int* triangles = nullptr;      // [T][3] vertex indices
  float lod_distance = 0;        // ft; level-of-detail model: 2^n from its file name
  Mesh* next_lod = nullptr;      // base model: next coarser model, ascending distance
  float reach = 0;               // ft, first mesh: the farthest vertex from the origin (bind pose with bones)
};

// Reads a ".qm" model from an open stream; name is kept in the first mesh.
// Null when the header is bad or the first mesh cannot be read; a later
// broken mesh ends the model. The caller owns the result (model_free).
Mesh* model_read(Stream* s, const char* name);
// Frees a model's meshes and its level-of-detail models.
void model_free(Mesh* model);

// Opens and reads a ".qm" model by name ("@" names through the search
// paths). Null when it cannot be opened or read. The caller owns the result.
Mesh* model_read_file(const char* name);
// True when some mesh of the model is drawn in the reflection pass.
bool model_has_reflections(const Mesh* model);
// The farthest vertex of any of the model's meshes from its origin (ft),
// the bind pose for skinned meshes; kept in reach when the model is read.
float model_reach(const Mesh* model);
// The level to draw for an object at distance_sq (ft^2) from the camera.
const Mesh* model_choose_lod(const Mesh* model, float distance_sq, float lod_scale, float lod_bias);

// Writes a mesh as a POV-Ray "mesh2" block (track editor's scene export).
void mesh_write_pov(Stream* s, const Mesh* mesh);

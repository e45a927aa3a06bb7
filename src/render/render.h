// render.h -- drawing: the texture and model caches, and what the renderer
// keeps beside the track, the ground and each rider in order to draw them.
// Track, physics and race keep names only; the renderer fills its records
// from those names through the hooks render_install_hooks puts in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assets/model.h"
#include "common/common.h"
#include "track/terrain.h"

struct Rider;

// GL texture name; 0 draws untextured.
using TextureId = unsigned int;

// ---------------------------------------------------------------- hooks

// Installs the renderer's hooks into race loading, track loading and
// unloading, terrain edits and rider creation. Call once at start-up, before
// the first race is loaded.
void render_install_hooks();
// Takes them out again and forgets every record they filled (tests).
void render_remove_hooks();

// ---------------------------------------------------------------- textures

// Loads a texture by name once while it is in use: a leading "!" keeps its
// full size (and makes an entry of its own); "-hrepeat.", "-vrepeat." and
// "-repeat." in the name repeat it. Warns about a letter-case mismatch, a
// file that cannot be opened (debug level 1) and sides that are not powers
// of two. Returns the GL texture id, or 0 when nothing could be read; 0
// unread while no GL context exists (headless programs).
TextureId texture_load(const char* name);
// The name a cached texture was asked for; null for any other id.
const char* texture_name(TextureId id);
// A GL texture from an image and its whole mip chain (3 or 4 channels),
// repeated or clamped along s and t; every level counts toward the texture
// memory. 0 without a GL context.
TextureId texture_create(const uint8_t* image, int width, int height, int channels, bool repeat_s, bool repeat_t);
// The same for any size: other sizes are resampled up to powers of two
// first; then up to drop_levels levels go from the top while both sides
// stay above 128.
TextureId texture_create_scaled(const uint8_t* image, int width, int height, int channels, bool repeat_s,
                                bool repeat_t, int drop_levels);
// Deletes a texture the cache does not hold (the ground's own).
void texture_delete(TextureId id);

// Shows each animation's frame for the race tick. Once a frame, before drawing.
void textures_animate(int tick);
// Starts (from tick) or pauses the animation of a texture; other ids are ignored.
void texture_animation_start(TextureId id, int tick);
void texture_animation_pause(TextureId id);
// The frame an animated texture shows, -1 for a texture without animation.
int texture_animation_frame(TextureId id);

// Bytes of texture data uploaded for the current track (textures it shares
// with the one before count again).
unsigned long texture_memory();
int texture_generation();
// A track (re)load starts: a new generation, and the memory count from 0.
void textures_new_generation();
// Deletes the textures last used by an older generation, and their
// animations. Race loading calls it once the new track and riders are in.
void textures_release_stale();
// Deletes every cached texture and animation and resets the generation
// (shut-down with the GL context still current, tests).
void textures_clear();

// ---------------------------------------------------------------- models

// The cached model for a file name (case-insensitive match warns), loading
// it and, for "@" names, its "_lod<n>" stand-ins on first use. Null when
// the file cannot be read. Rigid meshes are compiled into display lists
// when a GL context exists, else at their first draw. The cache owns the
// result.
Mesh* model_load(const char* name);
// Starts a new model generation (every track load) and returns it.
int models_new_generation();
// Frees the cached models last used in an older generation, with their lists.
void models_release_stale();
// Frees every cached model and resets the generation (tests, shut-down).
void models_clear();

// Where and how a model is drawn. The caller has the object's transform on
// the modelview matrix; these serve the level choice, the reflections and
// the skinning.
struct ModelPose {
  Vec3 camera;                // ft, the eye
  Vec3 position;              // ft, the object's origin
  Mat3 rotation;              // the object's rotation, rows applied to column vectors
  const Vec3* bone_rest = nullptr;      // per bone, ft, in the model's frame
  const Vec3* bone_position = nullptr;  // per bone, ft
  const Mat3* bone_rotation = nullptr;  // per bone
  int bone_count = 0;                   // 0 for rigid models
};

// The solid pass: the meshes of the level the distance picks, in order,
// up to the first reflective one. Sets each mesh's specular colour and
// shininess; counts model polygons and vertices.
void model_draw(Mesh* model, const ModelPose& pose);
// The reflection pass: the reflective meshes only, coloured by their
// strength. Without shaders their environment coordinates are worked out
// here; the caller binds the environment map and the blending.
void model_draw_reflections(Mesh* model, const ModelPose& pose);
// Outlines every triangle of one mesh (the track editor).
void model_draw_wireframe(const Mesh* mesh);
// Linear-blend skinning of a mesh's first half from its bind pose.
void mesh_skin(Mesh* mesh, const Vec3* rest, const Vec3* position, const Mat3* rotation);
// The alpha of the fading pass: the scene sets it around faded riders,
// models are drawn with it, and it goes back to 1.
void model_set_global_alpha(float alpha);
float model_global_alpha();
// The angular environment-map coordinate of model vertex v with normal n,
// as the reflection programs work it out on the card.
void model_reflection_uv(const Vec3& v, const Vec3& n, const ModelPose& pose, float uv[2]);
// ---------------------------------------------------------------- riders

// The model of a skin's variant: base up to its last ".", the texture's
// name part between its first two "-", then extension. False (out empty)
// when base has no extension or the texture's last component lacks two "-".
bool skin_variant_name(const char* base, const char* texture, const char* extension, char* out, int out_size);
// The model to draw with a skin texture (null: none); warn posts a warning
// when it cannot be loaded.
Mesh* load_skin_model(const char* model, const char* texture, bool warn);

// The models and textures one rider is drawn with. Models belong to the
// model cache, textures to the texture cache; 0 or null draws without them.
struct RiderDrawing {
  const Rider* rider = nullptr;  // the rider these were loaded for; null: none
  Mesh* frame = nullptr;
  Mesh* side_plates = nullptr;
  Mesh* fork_upper = nullptr;
  Mesh* front_plate = nullptr;
  Mesh* fork_lower = nullptr;
  Mesh* swing_arm = nullptr;
  Mesh* front_wheel = nullptr;
  Mesh* rear_wheel = nullptr;
  Mesh* rider_plate = nullptr;
  Mesh* body = nullptr;
  Mesh* body_fp = nullptr;
  Mesh* head = nullptr;
  TextureId bike_texture = 0, wheel_texture = 0, rider_texture = 0, head_texture = 0;
  // Shader-path maps per skin group: bike, wheels, rider, head.
  TextureId normal_map[4] = {}, specular_map[4] = {};
  TextureId number_plate = 0;
};

// Loads what r is drawn with into its slot's record (the rider-created hook).
void rider_drawing_load(const Rider* r);
// The record of r, or null when r has none (a rider outside the slots).
const RiderDrawing* rider_drawing(const Rider* r);

// ---------------------------------------------------------------- track

// What the statue with the same index is drawn with.
struct StatueDrawing {
  Mesh* model = nullptr;  // null when the model file cannot be read
  TextureId texture = 0, normal_map = 0, specular_map = 0;
};

// The drawing records of the loaded track, filled when it loads and grown
// as the editor adds objects.
struct TrackDrawing {
  std::vector<TextureId> textures;      // by TextureRef; [0] is 0
  std::vector<StatueDrawing> statues;   // by statue index
  std::vector<uint32_t> billboard_slots;  // two per billboard, the scene's sort keys
  std::vector<float> flare_state;         // two per lighting flare
  TextureId sky[6] = {};                  // SKY_FACES faces, then the environment map
};

TrackDrawing& track_drawing();
// The GL texture of a track texture reference, loading names added since the
// track loaded on first use; 0 for none.
TextureId track_texture(TextureRef ref);
// Brings the records up to the track's object lists (statues and billboards
// the editor added). Called when the track loads and before drawing.
void track_drawing_update();

// ---------------------------------------------------------------- ground

// Where an interrupted LOD error computation goes on.
struct LodResume {
  int level = 0, x = 0, z = 0;
  int triangle = 0;     // 0 or 1: triangles of the node already finished
  int row = 0;          // next row of the triangle under way
  float partial = 0;    // ft, largest deviation found so far in this node
};

// What the ground is drawn with: the level-of-detail errors of the mesh and
// the dirty marks of the ground textures, sized for one terrain.
struct GroundDrawing {
  int node_count = 0;                 // LOD quadtree nodes
  int low_detail_side = 0;            // W, low-detail textures along a side
  std::vector<float> node_error;      // [node_count] ft²
  std::vector<float> node_error_next; // [node_count] ft², under computation
  std::vector<uint8_t> node_flags;    // one bit per LOD node
  std::vector<TextureId> low_detail_textures;  // [W²]
  std::vector<uint8_t> low_detail_dirty;       // one bit per low-detail texture
  std::vector<uint8_t> block_dirty;            // one bit per 64 x 64-cell ground block
  int lod_completed = 0;              // generation last completed; negated while under way
  LodResume lod_resume;
  float geometry_detail = 0;          // the "ground detail" setting when the ground loaded
  int camera_cell_x = -1000000, camera_cell_z = -1000000;
  int ground_texture_size = 128;      // pixels
  unsigned framebuffer = 0;
};

// The ground's record for the loaded track.
GroundDrawing& ground_drawing();
// Sizes g for t, every block to be painted and the errors to be computed.
void ground_drawing_init(GroundDrawing& g, const Terrain& t);
// Marks the low-detail textures covering columns c0..c1, rows r0..r1.
void ground_mark_region(GroundDrawing& g, int c0, int c1, int r0, int r1);
// Continues the LOD error computation for t's current lod_generation within
// budget work units. True when the errors are complete.
bool terrain_lod_errors(const Terrain& t, GroundDrawing& g, int budget);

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
// True for a texture made without an alpha channel (every texel opaque);
// false for 0, unknown ids and textures with alpha.
bool texture_opaque(TextureId id);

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
struct ViewVolume;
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
// The view the scene is drawing (null: none, outside the scene): both
// passes leave out a model that lies wholly outside it. The pose's
// position must then be the model's origin in the world.
void model_set_view(const ViewVolume* view);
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

// What the ground is drawn with, sized for one terrain: the mesh's
// level-of-detail errors and split flags, and the ground textures painted
// on the card with their dirty marks and the windows that follow the eye.
struct GroundDrawing {
  // The mesh.
  int node_count = 0;                 // LOD quadtree nodes
  std::vector<float> node_error;      // [node_count] ft², squared split distances
  std::vector<float> node_error_next; // [node_count] ft², under computation
  std::vector<uint8_t> node_flags;    // one bit per LOD node: split this frame
  int lod_completed = 0;              // generation last completed; negated while under way
  LodResume lod_resume;
  float geometry_detail = 0;          // the "ground detail" setting when the ground loaded

  // The eye, set before each frame.
  float camera_position[3] = {};      // ft
  float view_direction[3] = {0, 0, -1};  // unit
  int camera_cell_x = -1000000, camera_cell_z = -1000000;  // samples; none before the first frame
  int view_octant = 0;                // bits: view x, y, z >= 0

  // Low-detail textures: the shading in 448-sample pieces.
  int low_detail_side = 0;            // W, along a side
  std::vector<TextureId> low_detail_textures;  // [W²], row = z
  std::vector<uint8_t> low_detail_dirty;       // one bit each: to rebuild
  int low_detail_next = 0;            // round-robin position of the rebuild
  float low_detail_last_scale = 0;    // 1 / pixels of the last texture of a row

  // Level textures, 4 x 4 a level around the eye, and the block textures.
  TextureId level_textures[6][4][4] = {};  // level, row (z), column (x)
  int level_ready[6][4][4] = {};      // 1 when the slot shows its current area
  int level_stamp[6][4][4] = {};      // stamp of the slot's oldest change since painted; 0 none
  std::vector<TextureId> block_textures;  // [(O/64)²], row-major
  std::vector<uint8_t> block_dirty;   // one bit per block: to paint
  int stamp_counter = 0;              // raised after every frame, 2^31 - 1 back to 1
  int min_level = 0;                  // finest level texture used; 6 or more: blocks only
  int ground_texture_size = 128;      // K, pixels a side of level and block textures
  unsigned framebuffer = 0;           // 0 on the copy path
  bool textures_made = false;         // the GL textures exist (a GL context at load)
  bool copy_path = false;             // painted in the frame and copied
  bool framebuffer_failed = false;    // this update: given up for the copy path at its end

  // Statistics of the last frame.
  int ground_polygons = 0;            // ring points emitted
  int fans = 0, triangles = 0;
  int ground_texture_quads = 0;       // tile quads and decals painted for level textures
  int textures_painted = 0, blocks_painted = 0;

  std::vector<uint8_t> scratch;       // building area of the low-detail textures
  std::vector<int> decal_lists[2];    // decals_in_rect's results
  std::vector<TextureId> decal_textures;  // the painted decals' textures
};

// The ground's record for the loaded track.
GroundDrawing& ground_drawing();
// Sizes g for t: errors to compute, every block to be painted, no GL yet.
void ground_drawing_init(GroundDrawing& g, const Terrain& t);
// Deletes g's GL textures and frame buffer and empties it.
void ground_drawing_free(GroundDrawing& g);
// Marks the low-detail textures covering columns c0..c1, rows r0..r1.
void ground_mark_region(GroundDrawing& g, int c0, int c1, int r0, int r1);
// Continues the LOD error computation for t's current lod_generation within
// budget work units. True when the errors are complete.
bool terrain_lod_errors(const Terrain& t, GroundDrawing& g, int budget);

// The low-detail textures from t's shading (track loading).
void low_detail_build(GroundDrawing& g, const Terrain& t);
// Rebuilds up to limit dirty low-detail textures (0: every one), marking
// the blocks and level textures that show them.
void low_detail_rebuild(GroundDrawing& g, const Terrain& t, int limit);
// The frame buffer, the level and the block textures (track loading).
// Posts "Using frame buffer objects" when it takes that path.
void ground_textures_create(GroundDrawing& g, const Terrain& t);
// Marks the ground textures under decal index for painting again.
void ground_mark_decal(GroundDrawing& g, const Terrain& t, int index);
// The decals that may touch the world rectangle (ft), ascending; one bin's
// own list when the rectangle lies in one. Valid until the next call.
const std::vector<int>& decals_in_rect(GroundDrawing& g, const Terrain& t, float x0, float z0, float x1, float z1);
// Sets the eye for the frame: position (ft) and unit view direction.
void ground_set_camera(GroundDrawing& g, const float position[3], const float direction[3]);
// Once a frame, after ground_set_camera and before the frame's viewport and
// projection are set: paints the dirty blocks and at most one level
// texture, and moves the windows with the eye. The frame's size bounds the
// textures painted in it on the copy path. Leaves GL state as it found it.
void ground_textures_update(GroundDrawing& g, const Terrain& t, int frame_width, int frame_height);
// Paints tile-map cells tx..tx+n-1 by tz..tz+n-1 into a ground texture.
void ground_texture_render(GroundDrawing& g, const Terrain& t, TextureId texture, int tx, int tz, int n);
// Draws the ground far to near with the camera transform loaded, one
// ground texture per fan, decal environment, colour white.
void terrain_draw(GroundDrawing& g, const Terrain& t);

// The loaded ground after edits: the LOD errors within a budget and one
// low-detail texture rebuilt (the main loop, every frame).
void terrain_refresh();
// The same, the errors to the end, and every level texture painted again.
void terrain_refresh_all();

// What terrain_draw emitted, for tests: each fan's node, ground texture and
// sample indices (column, row), the centre first.
struct GroundFan {
  int level, x, z;
  int texture_level;   // 6: a block texture
  TextureId texture;
  int count;           // vertices
  const int (*samples)[2];
};
using GroundFanObserver = void (*)(void* context, const GroundFan& fan);
// Null stops the reports.
void ground_observe_fans(GroundFanObserver observer, void* context);

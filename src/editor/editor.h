// editor.h -- the track editor: a top-down view of the loaded track in which
// brushes and gradient profiles shape the ground under eight undo levels,
// and from which the track's files are saved and a POV-Ray scene exported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/common.h"
#include "menus/items.h"

struct Terrain;

// The tools, in the order of the menu's mode buttons.
enum EditorMode {
  MODE_RAISE, MODE_LOWER, MODE_SMOOTH, MODE_SMUDGE, MODE_SNAP,
  MODE_LINEAR_PAINT, MODE_LINEAR_ADD, MODE_RADIAL_PAINT, MODE_RADIAL_ADD,
  MODE_GRADIENT_PLACEMENT, MODE_GRADIENT_EDIT, MODE_TIMING_GATE, MODE_BILLBOARDS,
  MODE_STATUES, MODE_TILEMAP, MODE_DECALS, MODE_COUNT
};
extern const char* const EDITOR_MODE_NAMES[MODE_COUNT];

inline constexpr int UNDO_LEVELS = 8;
// button_state with this bit: the button went down on the menu item of the low bits.
inline constexpr int BUTTON_ON_ITEM = 1 << 16;
inline constexpr int BRUSH_CADENCE = 32;  // steps between brush passes: four a second
inline constexpr int SNAP_CADENCE = 16;

enum SubMode { SUBMODE_ASSIGN, SUBMODE_RAISE_ONLY, SUBMODE_LOWER_ONLY };
enum Orientation { ORIENT_COPY, ORIENT_RANDOM, ORIENT_FLOW, ORIENT_FLOW2, ORIENT_UPHILL };

struct ProfilePoint {
  float s;  // ft along the profile
  float h;  // ft
};

// A height profile laid along an axis on the ground.
struct Gradient {
  float x0 = 0, z0 = 0, x1 = 0, z1 = 0;  // ft, start and end of the axis
  GrowList<ProfilePoint> points;          // ascending s
  GrowList<uint8_t> point_types;          // 1: the segment from this point is a curve
};

struct UndoSlot {
  std::vector<float> heights;
  std::vector<uint8_t> shading;
};

// The settings the editor's menu items show; values as the items hold them.
struct EditorSettings {
  double tile = 0;
  int hide_different = 0;     // "No", "Yes"
  int orientation = ORIENT_COPY;
  double decal_spacing = 0.75;
  double granularity = 0;
  int segment_type = 0;       // "Line", "Curve"
  double height = 0;          // ft, a billboard's y_offset
  double spacing = 1;         // billboard trail, in billboard widths
  double radius = 64;         // pixels of the view
  double focus = 0.5;
  double strength = 8;
  double zoom = 1;            // powers of two
  int submode = SUBMODE_ASSIGN;
};

struct EditorState {
  bool active = false;        // set up for the loaded track
  int mode = MODE_RAISE;
  float view_x = 0, view_z = 0;  // ft, the ground point at the view's centre
  int button_state = 0;       // 0 up, 1 held on the view, item | BUTTON_ON_ITEM on an item
  bool pan_held = false;
  float pan_last_x = 0, pan_last_y = 0;  // drawable pixels
  int tool_counter = 0;       // tool calls since the press
  std::vector<float> stroke_start;       // [P*P] heights at the stroke's start
  bool edit_pending = false;
  UndoSlot undo_ring[UNDO_LEVELS];
  int undo_index = 0, undo_count = 0;
  float smudge_anchor[2] = {};           // ft, x and z
  GrowList<Gradient> gradients;
  int selected_gradient = -1;
  int selected_point = -1;
  int drag_handle = 0;
  int selected_billboard = -1, last_billboard = -1, selected_checkpoint = -1;
  int selected_statue = -1, selected_decal = -1;
  int hover_item = -1;
  std::string status_text = "OK";
  // Raised by every change of heights or shading, and at set-up: the view
  // then takes the ground's picture again.
  int ground_serial = 0;
  EditorSettings settings;
  // The pointer and the drawable, as the main loop last gave them (pixels).
  float pointer_x = 0, pointer_y = 0;
  int width = 640, height = 480;
};

// The editor's one record.
EditorState& editor_state();

// ---------------------------------------------------------------- lifetime

// Sets the editor up for terrain t of the track just loaded: the view on
// its centre, the undo ring with one snapshot, and the track's "edinfo".
// Called by track loading when the game runs with "--editor".
void editor_setup(Terrain& t);
// Frees the editor's data; track unloading calls it.
void editor_free();

// ---------------------------------------------------------------- the main loop

// Where the pointer stands, in drawable pixels; the main loop tells every
// frame. The drawable's size is the one editor_draw last drew, so a
// resized window keeps the mapping.
void editor_set_pointer(float px, float py);
// Tab out of the editor's view: pending edits become an undo level.
void editor_leave();
// A key event while the editor's view is shown (code as the input layer's:
// 0..255 typed characters). False when the main loop should treat it as
// usual; Tab is never taken.
bool editor_key(int code, bool pressed);
// Once a simulation step while the editor's view is shown: the held tool.
void editor_step();
// Draws the editor's view, its menu and its status line over the whole
// drawable (GL state as the HUD expects it, restored afterwards).
void editor_draw(int width, int height);

// ---------------------------------------------------------------- view and tools

// The ground point (ft) under drawable pixel (px, py).
void editor_screen_to_ground(const EditorState& e, const Terrain& t, float px, float py, float* x, float* z);
// Feet per drawable pixel at the current zoom.
float editor_feet_per_pixel(const EditorState& e, const Terrain& t);
// Takes a snapshot into the undo ring when an edit is pending (and always
// at set-up, when force is set).
void editor_push_snapshot(Terrain& t, bool force = false);
// Backspace: one undo level back, or "No more undo levels!".
void editor_undo(Terrain& t);
// One pass of the brush of the current mode around ground point (cx, cz)
// with k feet per pixel; the brush modes and "Tilemap Edit".
void editor_brush_pass(Terrain& t, float cx, float cz, float k);
// One pass of "Snap" around ground point (cx, cz).
void editor_snap_pass(Terrain& t, float cx, float cz);
// The mean of heights over the disc of "Smooth" of radius r samples around
// (c, row), indices clamped into the field. Plain loops: the reference the
// running sums are held to, and tests.
float smooth_disc_mean(const float* heights, int samples, int c, int row, int r);

// ---------------------------------------------------------------- gradients

// The profile's height at s ft along it.
float gradient_profile(const Gradient& g, float s);
// The linear and radial values of gradient g at ground point (x, z).
float gradient_linear_value(const Gradient& g, float x, float z);
float gradient_radial_value(const Gradient& g, float x, float z);
// Two flat straight points spanning the axis; no point stays selected.
void gradient_flatten(Gradient& g);
// Adds a point at the end (edinfo) or inserts one at index.
void gradient_insert_point(Gradient& g, int index, float s, float h, int type);
void gradient_remove_point(Gradient& g, int index);

// ---------------------------------------------------------------- files

// Writes "edinfo" of the current track; false after posting "Can't open 'edinfo'".
bool editor_save_info();
// Reads "edinfo" of the current track into the gradient list; a missing file leaves none.
void editor_load_info();
struct Stream;
void edinfo_write(Stream* s, const GrowList<Gradient>& gradients);
void edinfo_parse(Stream* s, GrowList<Gradient>& gradients);

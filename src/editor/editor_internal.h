// editor_internal.h -- what the editor's files share among themselves and
// with their tests.
#pragma once

#include <string>

#include "editor/editor.h"

struct Terrain;

// The smallest n with cell * 2^n >= strength, at most size_exponent + 1.
int snap_level(float cell, float strength, int size_exponent);

// The pick size: a handle is hit within half of it (ft).
float editor_pick_size(const EditorState& e, const Terrain& t);

// The object tools' press and drag at ground point (x, z).
void object_tool_press(Terrain& t, float x, float z);
void object_tool_drag(Terrain& t, float x, float z);
// Delete, "x", "X" and "d" in the object modes; true when taken.
bool object_tool_key(Terrain& t, int code, float x, float z);
// "Tilemap Edit": one pass of painting around (x, z), k ft a pixel.
void tile_paint_pass(Terrain& t, float x, float z, float k);

// Gradient Placement and Edit.
void gradient_tool_press(float x, float z, float pick);
void gradient_tool_drag(float x, float z);
void gradient_tool_release();
// The buttons of the gradient modes.
void gradient_new(const Terrain& t);
void gradient_copy();
void gradient_set_from_terrain(const Terrain& t);
// "Flatten" and "f".
void gradient_flatten_selected();

// The menu column: the items the current mode shows, in drawing order.
struct EditorItem {
  int kind;  // ITEM_*
  const char* label;
  NumberItem* number;
  ChoiceItem* choice;
  int action;  // for buttons: ACTION_*, or the mode of a mode button
};
enum { ITEM_NUMBER, ITEM_CHOICE, ITEM_BUTTON, ITEM_MODE };
enum { ACTION_FLATTEN, ACTION_SET_FROM_TERRAIN, ACTION_COPY_GRADIENT, ACTION_NEW_GRADIENT, ACTION_SAVE };
// The items shown for the current mode; count in *count.
const EditorItem* editor_items(int* count);
// Where item i was last drawn (pixels of the drawable).
ItemRect& editor_item_rect(int i);
// Pressing item i with the tool button at pointer x; a key over it.
void editor_item_press(int i, float px);
bool editor_item_key(int i, int code);
// The save ("s"): every file or none; true when all were written.
bool editor_save(Terrain& t);
// "p": the POV-Ray scene; true when written.
bool pov_export();
// A model or texture name as a POV-Ray identifier.
std::string pov_identifier(const std::string& name);

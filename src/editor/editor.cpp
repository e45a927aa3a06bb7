// editor.cpp -- the editor's record, its set-up and freeing, the mapping
// from the view to the ground, the undo ring, the keys and the per-step
// tool.
#include "editor/editor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/editor_internal.h"
#include "menus/menu.h"
#include "platform/input.h"
#include "track/terrain.h"
#include "track/track.h"

// The names are indexed by EditorMode and label both the mode buttons and the modes.
const char* const EDITOR_MODE_NAMES[MODE_COUNT] = {
    "Raise", "Lower", "Smooth", "Smudge", "Snap", "Gradient Linear Paint", "Gradient Linear Add",
    "Gradient Radial Paint", "Gradient Radial Add", "Gradient Placement", "Gradient Edit", "Timing Gate",
    "Billboards", "Statues", "Tilemap Edit", "Decals"};

namespace {

// This is the editor's single record. editor_free replaces its contents by assignment, so
// addresses inside it, such as the settings, stay the same.
EditorState g_editor;

// ---------------------------------------------------------------- menu items

EditorSettings& S() { return g_editor.settings; }

// An option's index is the int stored in the setting; for example, submode 1 is "Raise Only",
// which is SUBMODE_RAISE_ONLY.
constexpr const char* NO_YES[] = {"No", "Yes"};
constexpr const char* ORIENTATIONS[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
constexpr const char* SEGMENT_TYPES[] = {"Line", "Curve"};
constexpr const char* SUBMODES[] = {"Assign", "Raise Only", "Lower Only"};

// Number items hold doubles; the choices point at the settings' ints.
struct ItemRecords {
  // Each item points into g_editor.settings, so stepping an item changes the setting directly.
  NumberItem tile{"Tile", &S().tile, 1, 0, 255};
  ChoiceItem hide_different{"Hide different", {}, &S().hide_different};
  ChoiceItem orientation{"Orientation", {}, &S().orientation};
  NumberItem decal_spacing{"Spacing", &S().decal_spacing, 0.0625, 0.25, 1000};
  NumberItem granularity{"Granularity", &S().granularity, 0.0625, 0, 1};
  ChoiceItem segment_type{"Segment Type", {}, &S().segment_type};
  NumberItem height{"Height", &S().height, 0.25, -50, 50};
  NumberItem spacing{"Spacing", &S().spacing, 0.25, 0.25, 1000};
  NumberItem radius{"Radius", &S().radius, 1, 1, 128};
  NumberItem focus{"Focus", &S().focus, 0.03125, 0, 1};
  NumberItem strength{"Strength", &S().strength, 0.25, 0, 16};
  NumberItem zoom{"Zoom", &S().zoom, 0.125, -3, 8};
  ChoiceItem submode{"SubMode", {}, &S().submode};
  ItemRecords() {
    // Each option count matches its array's length; the choice code cycles modulo this count.
    hide_different.options = {NO_YES, 2};
    orientation.options = {ORIENTATIONS, 5};
    segment_type.options = {SEGMENT_TYPES, 2};
    submode.options = {SUBMODES, 3};
  }
};

// The records are built on first use. Their pointers stay valid because g_editor is only
// reassigned, never moved.
ItemRecords& records() {
  static ItemRecords r;
  return r;
}

// The largest menu has 23 entries: Gradient Placement's five, Zoom, Save and sixteen mode buttons.
// build_items writes without a bounds check.
constexpr int MAX_ITEMS = 40;
EditorItem g_items[MAX_ITEMS];
ItemRect g_item_rects[MAX_ITEMS];
int g_item_count = 0;

// The mode's own items come first, then Zoom, Save and one button per mode, so item indices shift
// whenever the mode changes.
void build_items() {
  ItemRecords& r = records();
  int n = 0;
  auto number = [&](NumberItem& item) { g_items[n++] = {ITEM_NUMBER, item.label, &item, nullptr, 0}; };
  auto choice = [&](ChoiceItem& item) { g_items[n++] = {ITEM_CHOICE, item.label, nullptr, &item, 0}; };
  auto button = [&](const char* label, int action) { g_items[n++] = {ITEM_BUTTON, label, nullptr, nullptr, action}; };
  switch (g_editor.mode) {
    case MODE_RAISE: case MODE_LOWER: case MODE_SMOOTH: case MODE_SMUDGE:
    case MODE_LINEAR_PAINT: case MODE_LINEAR_ADD: case MODE_RADIAL_PAINT: case MODE_RADIAL_ADD:
      number(r.radius), number(r.focus), number(r.strength), choice(r.submode);
      break;
    case MODE_SNAP: number(r.strength); break;
    case MODE_GRADIENT_PLACEMENT:
      button("New Gradient", ACTION_NEW_GRADIENT), button("Copy Gradient", ACTION_COPY_GRADIENT);
      button("Flatten", ACTION_FLATTEN), button("Set From Terrain", ACTION_SET_FROM_TERRAIN);
      number(r.spacing);
      break;
    case MODE_GRADIENT_EDIT:
      number(r.granularity), choice(r.segment_type), button("Flatten", ACTION_FLATTEN);
      break;
    case MODE_BILLBOARDS: number(r.height), number(r.spacing); break;
    case MODE_TILEMAP: number(r.tile), choice(r.hide_different), number(r.radius); break;
    case MODE_DECALS: choice(r.orientation), number(r.decal_spacing), number(r.granularity), number(r.radius); break;
    default: break;
  }
  number(r.zoom);
  button("Save", ACTION_SAVE);
  // A mode button's action is the mode number, which set_mode receives.
  for (int m = 0; m < MODE_COUNT; m++) g_items[n++] = {ITEM_MODE, EDITOR_MODE_NAMES[m], nullptr, nullptr, m};
  g_item_count = n;
}

// For example, Radius at 128 stepped up stays at 128.
void number_step(NumberItem& item, int direction) {
  double v = *item.value + direction * item.step;
  *item.value = std::clamp(v, item.min, item.max);
}

// The menu is rebuilt only on a real change. Any gradient handle being dragged is dropped.
void set_mode(int mode) {
  if (mode == g_editor.mode) return;
  g_editor.mode = mode;
  g_editor.drag_handle = 0;
  build_items();
}

void item_action(int action) {
  Terrain& t = terrain_record();
  switch (action) {
    case ACTION_FLATTEN: gradient_flatten_selected(); break;
    case ACTION_SET_FROM_TERRAIN: gradient_set_from_terrain(t); break;
    case ACTION_COPY_GRADIENT: gradient_copy(); break;
    case ACTION_NEW_GRADIENT: gradient_new(t); break;
    case ACTION_SAVE: g_editor.status_text = editor_save(t) ? "Saved!" : "Save failed"; break;
    default: break;
  }
}

// ---------------------------------------------------------------- keys

void status_pressed(int code) {
  char text[64];
  // The character is shown only when it is printable. editor_key calls this only for codes 0..255.
  if (std::isalnum(code) || std::ispunct(code) || code == ' ')
    snprintf(text, sizeof text, "Pressed 0x%02x ('%c')", code, code);
  else
    snprintf(text, sizeof text, "Pressed 0x%02x", code);
  g_editor.status_text = text;
}

void pointer_ground(const Terrain& t, float* x, float* z) {
  editor_screen_to_ground(g_editor, t, g_editor.pointer_x, g_editor.pointer_y, x, z);
}

// The counter is reset so that the first step's count is 0 and the tool runs at once. For Raise
// through Snap, the pending edits become an undo level, and stroke_start is refreshed so the new
// stroke is measured from the current ground.
void tool_press(Terrain& t) {
  EditorState& e = g_editor;
  float x, z;
  pointer_ground(t, &x, &z);
  e.tool_counter = 0;
  e.button_state = 1;
  if (e.mode <= MODE_SNAP) {
    // Setting the anchor to the press point means Smudge waits until the pointer moves 1 ft.
    if (e.mode == MODE_SMUDGE) e.smudge_anchor[0] = x, e.smudge_anchor[1] = z;
    editor_push_snapshot(t);
  }
  e.status_text = "OK";
  // Tilemap Edit is left out here; it paints only from editor_step.
  if (e.mode == MODE_GRADIENT_PLACEMENT || e.mode == MODE_GRADIENT_EDIT)
    gradient_tool_press(x, z, editor_pick_size(e, t));
  else if (e.mode >= MODE_TIMING_GATE && e.mode != MODE_TILEMAP)
    object_tool_press(t, x, z);
}

// Keys '1'..'9' pick these modes in order, indexed by code - '1'.
constexpr int NUMBER_MODES[9] = {MODE_SMOOTH, MODE_SNAP, MODE_LINEAR_PAINT, MODE_LINEAR_ADD, MODE_RADIAL_PAINT,
                                 MODE_RADIAL_ADD, MODE_GRADIENT_PLACEMENT, MODE_GRADIENT_EDIT, MODE_TIMING_GATE};

}  // namespace

EditorState& editor_state() { return g_editor; }

const EditorItem* editor_items(int* count) {
  // The items are built lazily on the first request.
  if (g_item_count == 0) build_items();
  *count = g_item_count;
  return g_items;
}

ItemRect& editor_item_rect(int i) { return g_item_rects[i]; }

void editor_item_press(int i, float px) {
  if (i < 0 || i >= g_item_count) return;
  const EditorItem& item = g_items[i];
  const ItemRect& rect = g_item_rects[i];
  switch (item.kind) {
    // The left half of the item steps down and the right half steps up.
    case ITEM_NUMBER: number_step(*item.number, px < rect.x + rect.width / 2 ? -1 : 1); break;
    case ITEM_CHOICE:
      *item.choice->current = (*item.choice->current + 1) % std::max(1, item.choice->options.count);
      break;
    case ITEM_BUTTON: item_action(item.action); break;
    case ITEM_MODE: set_mode(item.action); break;
  }
}

bool editor_item_key(int i, int code) {
  if (i < 0 || i >= g_item_count) return false;
  const EditorItem& item = g_items[i];
  const MenuKeys& keys = menu_fixed_keys();
  // Requiring a nonzero code stops unbound keys, stored as 0, from matching typed code 0.
  int direction = code != 0 && code == keys.left ? -1 : code != 0 && code == keys.right ? 1 : 0;
  bool enter = code != 0 && (code == keys.enter || code == keys.keypad_enter);
  // Any direction or enter key is consumed, even on a button, where left and right do nothing.
  if (!direction && !enter) return false;
  if (item.kind == ITEM_NUMBER && direction) {
    number_step(*item.number, direction);
  } else if (item.kind == ITEM_CHOICE) {
    int n = std::max(1, item.choice->options.count);
    *item.choice->current = (*item.choice->current + (direction < 0 ? n - 1 : 1)) % n;
  } else if (enter) {
    const ItemRect& rect = g_item_rects[i];
    // Enter presses at the right edge, so a number item steps up and a button fires.
    editor_item_press(i, (float)(rect.x + rect.width));
  }
  return true;
}

// ---------------------------------------------------------------- view

float editor_feet_per_pixel(const EditorState& e, const Terrain& t) {
  // At zoom 0 the track's extent fills the drawable's height, and each zoom step halves that. For
  // example, extent 1024, height 512 and zoom 1 give 1 ft per pixel. max(height, 1) avoids a
  // division by zero.
  return t.extent / ((float)std::max(e.height, 1) * std::exp2((float)e.settings.zoom));
}

void editor_screen_to_ground(const EditorState& e, const Terrain& t, float px, float py, float* x, float* z) {
  float k = editor_feet_per_pixel(e, t);
  *x = (px - (float)e.width / 2) * k + e.view_x;
  *z = (py - (float)e.height / 2) * k + e.view_z;
}

float editor_pick_size(const EditorState& e, const Terrain& t) {
  // The pick size is 1% of the visible extent, at least 1 ft; extent 1024 at zoom 1 gives 5.12 ft.
  return std::max(t.extent / std::exp2((float)e.settings.zoom) * 0.01f, 1.0f);
}

void editor_set_pointer(float px, float py) {
  EditorState& e = g_editor;
  e.pointer_x = px, e.pointer_y = py;
  e.hover_item = -1;
  int count;
  editor_items(&count);
  for (int i = 0; i < count; i++) {
    const ItemRect& r = g_item_rects[i];
    // The last matching item wins. Rects of width 0 are never hit.
    if (r.width > 0 && px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height) e.hover_item = i;
  }
}

// ---------------------------------------------------------------- lifetime

void editor_setup(Terrain& t) {
  EditorState& e = g_editor;
  // Resetting first keeps the settings, mode and serial. stroke_start must be sized before the
  // forced snapshot, which returns when the sizes differ. That snapshot is the first undo level,
  // so undo_count starts at 1.
  editor_free();
  e.active = true;
  e.ground_serial++;
  e.view_x = e.view_z = t.extent / 2;
  size_t pp = (size_t)t.samples * (size_t)t.samples;
  for (UndoSlot& slot : e.undo_ring) {
    // Each slot is sized to the full field, so later snapshots copy into it without resizing.
    slot.heights.assign(pp, 0.0f);
    slot.shading.assign(pp * 3, 0);
  }
  e.stroke_start.assign(t.heights, t.heights + pp);
  e.status_text = "OK";
  editor_push_snapshot(t, true);
  build_items();
  editor_load_info();
}

void editor_free() {
  // The items keep their values from track to track, and the view's
  // picture of the ground stays told apart.
  EditorSettings settings = g_editor.settings;
  int mode = g_editor.mode, serial = g_editor.ground_serial;
  g_editor = EditorState{};
  g_editor.settings = settings;
  g_editor.mode = mode;
  g_editor.ground_serial = serial;
}

// ---------------------------------------------------------------- undo

void editor_push_snapshot(Terrain& t, bool force) {
  EditorState& e = g_editor;
  // Without force, a snapshot is taken only after a pass has set edit_pending.
  if (!force && !e.edit_pending) return;
  size_t pp = (size_t)t.samples * (size_t)t.samples;
  if (!t.heights || e.stroke_start.size() != pp) return;
  e.edit_pending = false;
  // The next stroke is measured from the ground as it is now.
  std::copy(t.heights, t.heights + pp, e.stroke_start.begin());
  UndoSlot& slot = e.undo_ring[e.undo_index];
  std::copy(t.heights, t.heights + pp, slot.heights.begin());
  std::copy(t.shading, t.shading + pp * 3, slot.shading.begin());
  // The ring wraps at UNDO_LEVELS. Once it is full, each push overwrites the oldest level.
  e.undo_index = (e.undo_index + 1) % UNDO_LEVELS;
  e.undo_count = std::min(e.undo_count + 1, UNDO_LEVELS);
}

void editor_undo(Terrain& t) {
  EditorState& e = g_editor;
  e.status_text = "OK";
  // Pending edits are pushed first, so the newest slot holds the current ground and undo needs two
  // levels. For example, after set-up and one stroke, this push fills slot 1 (index 2, count 2).
  // The undo then leaves index 1 and count 1 and restores slot 0.
  editor_push_snapshot(t);
  if (e.undo_count <= 1) {
    e.status_text = "No more undo levels!";
    return;
  }
  e.undo_index = (e.undo_index + UNDO_LEVELS - 1) % UNDO_LEVELS;
  e.undo_count--;
  const UndoSlot& slot = e.undo_ring[(e.undo_index + UNDO_LEVELS - 1) % UNDO_LEVELS];
  std::copy(slot.heights.begin(), slot.heights.end(), t.heights);
  std::copy(slot.heights.begin(), slot.heights.end(), e.stroke_start.begin());
  std::copy(slot.shading.begin(), slot.shading.end(), t.shading);
  t.lod_generation++;
  // The snapshot's shading is already the light of its heights with the
  // track's painting on it; lighting the field again would wipe that
  // painting from the whole track, and the next save would keep the loss.
  terrain_mark_region(t, 0, t.samples - 1, 0, t.samples - 1);
  e.ground_serial++;
  e.status_text = "Undo!";
}

// Pending edits become a level, and a held button or pan is dropped so that it does not stick
// after leaving.
void editor_leave() {
  if (!g_editor.active) return;
  editor_push_snapshot(terrain_record());
  g_editor.button_state = 0;
  g_editor.pan_held = false;
}

// ---------------------------------------------------------------- keys and steps

bool editor_key(int code, bool pressed) {
  EditorState& e = g_editor;
  if (!e.active) return false;
  Terrain& t = terrain_record();
  if (pressed && code >= 0 && code < 256) status_pressed(code);
  // Tab is returned untaken so the main loop can leave the view.
  if (code == '\t') return false;
  const MenuKeys& keys = menu_fixed_keys();
  if (code != 0 && code == keys.cursor_left) {
    if (pressed) {
      if (e.hover_item >= 0) {
        editor_item_press(e.hover_item, e.pointer_x);
        // A press that lands on an item marks button_state with the flag, so editor_step does not
        // run the tool while the button is held.
        e.button_state = e.hover_item | BUTTON_ON_ITEM;
      } else {
        tool_press(t);
      }
    } else {
      // The placement release runs only when the press began on the view.
      if (e.button_state == 1 && e.mode == MODE_GRADIENT_PLACEMENT) gradient_tool_release();
      e.button_state = 0;
      e.drag_handle = 0;
    }
    return true;
  }
  if (code != 0 && code == keys.cursor_right) {
    // Right-button panning starts from the current pointer position.
    e.pan_held = pressed;
    e.pan_last_x = e.pointer_x, e.pan_last_y = e.pointer_y;
    return true;
  }
  if (!pressed) return false;
  if (e.hover_item >= 0 && editor_item_key(e.hover_item, code)) return true;
  // An arrow key moves the view by a quarter of the visible extent.
  float step = t.extent / std::exp2((float)e.settings.zoom) / 4;
  if (code != 0 && code == keys.left) e.view_x -= step;
  else if (code != 0 && code == keys.right) e.view_x += step;
  else if (code != 0 && code == keys.up) e.view_z -= step;
  else if (code != 0 && code == keys.down) e.view_z += step;
  else if (code == '=') e.settings.zoom = std::min(e.settings.zoom + 0.5, 8.0);
  else if (code == '-') e.settings.zoom = std::max(e.settings.zoom - 0.5, -3.0);
  else if (code == ']') e.settings.strength = std::clamp(e.settings.strength * 2, 0.0, (double)t.extent);
  else if (code == '[') e.settings.strength = std::clamp(e.settings.strength / 2, 0.0, (double)t.extent);
  else if (code == 's') e.status_text = editor_save(t) ? "Saved!" : "Save failed";
  else if (code == 'p') e.status_text = pov_export() ? "Pov!" : "Pov failed";
  else if (code == 'u') {
    editor_push_snapshot(t);
    e.status_text = "OK";
  } else if (code == 8) editor_undo(t);
  else if (code == 'f') gradient_flatten_selected();
  else if (code >= '1' && code <= '9') {
    int mode = NUMBER_MODES[code - '1'];
    if (mode != e.mode) {
      editor_push_snapshot(t);
      set_mode(mode);
    }
  } else {
    float x, z;
    pointer_ground(t, &x, &z);
    // Other keys go to the object tools, whose answer decides whether the key is taken.
    return object_tool_key(t, code, x, z);
  }
  return true;
}

// The mouse wheel's clicks since the last step: up zooms in as "=" does.
void wheel_zoom(EditorState& e) {
  static AxisHandle* wheel = nullptr;
  // The wheel axis is opened lazily and retried each step while it is missing.
  if (!wheel) wheel = open_axis("Mouse.axis[2]");  // a mouse may come later
  int clicks = wheel ? read_axis(wheel) : 0;
  // Each click moves the zoom by 0.5, within the same -3..8 range as '=' and '-'.
  if (clicks != 0) e.settings.zoom = std::clamp(e.settings.zoom + 0.5 * clicks, -3.0, 8.0);
}

void editor_step() {
  EditorState& e = g_editor;
  if (!e.active) return;
  wheel_zoom(e);
  Terrain& t = terrain_record();
  // k is computed after the wheel's zoom, so panning uses the new scale.
  float k = editor_feet_per_pixel(e, t);
  if (e.pan_held) {
    // Dragging the pointer right moves the view toward smaller x, so the ground follows the
    // pointer.
    e.view_x += (e.pan_last_x - e.pointer_x) * k;
    e.view_z += (e.pan_last_y - e.pointer_y) * k;
    e.pan_last_x = e.pointer_x, e.pan_last_y = e.pointer_y;
  }
  if (e.mode == MODE_GRADIENT_EDIT && e.selected_gradient >= 0 && e.selected_gradient < e.gradients.count) {
    Gradient& g = e.gradients[e.selected_gradient];
    // While Gradient Edit is active, the selected point's segment type follows the "Segment Type"
    // setting on every step.
    if (e.selected_point >= 0 && e.selected_point < g.points.count)
      g.point_types[e.selected_point] = (uint8_t)e.settings.segment_type;
  }
  // "Height" sets the selected billboard's height above the ground.
  Track& tr = track_current();
  if (e.mode == MODE_BILLBOARDS && e.selected_billboard >= tr.first_track_billboard &&
      e.selected_billboard < tr.billboards.count) {
    Billboard& b = tr.billboards[e.selected_billboard];
    float h = (float)e.settings.height;
    // Moving y by the difference keeps the billboard's base where it was.
    if (b.y_offset != h) b.y += h - b.y_offset, b.y_offset = h;
  }
  // The tool runs only while the button is held on the view; menu presses carry the flag and do
  // not match 1.
  if (e.button_state != 1) return;
  float x, z;
  pointer_ground(t, &x, &z);
  // The post-increment makes the first step after a press count 0.
  int count = e.tool_counter++;
  switch (e.mode) {
    case MODE_SNAP:
      // Snap runs every 16 steps, twice as often as the brushes.
      if (count % SNAP_CADENCE == 0) editor_snap_pass(t, x, z);
      break;
    case MODE_TILEMAP:
      if (count % BRUSH_CADENCE == 0) tile_paint_pass(t, x, z, k);
      break;
    case MODE_GRADIENT_PLACEMENT:
    case MODE_GRADIENT_EDIT: gradient_tool_drag(x, z); break;
    case MODE_TIMING_GATE:
    case MODE_BILLBOARDS:
    case MODE_STATUES:
    case MODE_DECALS: object_tool_drag(t, x, z); break;
    default:
      // This default case covers Raise through Smudge and the four gradient brush modes.
      if (count % BRUSH_CADENCE == 0) editor_brush_pass(t, x, z, k);
      break;
  }
}

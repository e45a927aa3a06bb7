// objects.cpp -- the editor's object tools: timing gates, billboards,
// statues, decals and the tile map.
#include <cmath>
#include <random>

#include "editor/editor_internal.h"
#include "assets/shape.h"
#include "render/render.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// The editor's own numbers: drawing from the race's generator would change
// what the robots and the roost do after an edit.
std::mt19937& editor_random() {
  // The object tools each have one press, drag and key entry that switch on the editor mode. A
  // press picks or creates an object and sets the selection and drag_handle in EditorState; a drag
  // moves, turns or lays copies; keys remove or duplicate. Removals shift later entries down and
  // fix selection indices, and billboard and statue removals keep the drawing lists aligned. Decal
  // edits mark the ground they cover for redraw, and tile painting keeps neighbours' corners
  // matching, then relights and bumps ground_serial. This generator starts from a fixed seed, so
  // random picks repeat from run to run.
  static std::mt19937 generator(12345);
  return generator;
}

bool within(float x, float z, float px, float pz, float radius) { return std::hypot(px - x, pz - z) < radius; }

// ---------------------------------------------------------------- billboards

// The first track billboard within radius of (x, z), searching cyclically
// from the one after the selected; -1 when none. The roost particles and
// the flaggers' billboards before first_track_billboard are never found.
int find_billboard(float x, float z, float radius) {
  // Repeated presses at one spot thus step through overlapping billboards. With first = 3, ten
  // billboards and billboard 5 selected, the seven track billboards are tried as 6, 7, 8, 9, 3, 4,
  // 5; a selection of -1, below first or on the last one starts at first.
  const Track& tr = track_current();
  int first = tr.first_track_billboard, count = tr.billboards.count - first;
  if (count <= 0) return -1;
  int start = editor_state().selected_billboard + 1 - first;
  start = start < 0 || start >= count ? 0 : start;
  for (int n = 0; n < count; n++) {
    int i = first + (start + n) % count;
    const Billboard& b = tr.billboards[i];
    if (within(b.x, b.z, x, z, radius)) return i;
  }
  return -1;
}

// The copy takes the source's height offset, size, width ratio, texture and colour. src is held by
// value, so it stays valid whatever billboard_create does to the array.
int copy_billboard(int from, float x, float z) {
  Track& tr = track_current();
  const Billboard src = tr.billboards[from];
  int i = billboard_create(x, src.y_offset, z, src.size, src.width_ratio, src.texture_name.c_str());
  Billboard& b = tr.billboards[i];
  b.r = src.r, b.g = src.g, b.b = src.b, b.a = src.a;
  return i;
}

// Indices outside the track billboards, including -1 from a failed find_billboard, are ignored.
void remove_billboard(int index) {
  Track& tr = track_current();
  if (index < tr.first_track_billboard || index >= tr.billboards.count) return;
  // Shifted down rather than swapped: the order is the files' and the drawing's.
  for (int i = index; i + 1 < tr.billboards.count; i++) tr.billboards[i] = std::move(tr.billboards[i + 1]);
  tr.billboards[tr.billboards.count - 1].~Billboard();
  tr.billboards.count--;
  std::vector<uint32_t>& slots = track_drawing().billboard_slots;
  // The drawing keeps two slots per billboard; the pair is erased only when the slot list reaches
  // that far.
  if (slots.size() >= (size_t)(2 * index + 2)) slots.erase(slots.begin() + 2 * index, slots.begin() + 2 * index + 2);
  EditorState& e = editor_state();
  for (int* sel : {&e.selected_billboard, &e.last_billboard}) {
    if (*sel == index) *sel = -1;
    else if (*sel > index) (*sel)--;
  }
}

// ---------------------------------------------------------------- statues

// The turn handle of a statue: 4q behind it along its angle.
void statue_handle(const Statue& s, float q, float* hx, float* hz) {
  *hx = s.x - 4 * q * std::sin(s.angle);
  *hz = s.z - 4 * q * std::cos(s.angle);
}

// Frees the statue's shape, shifts later statues down, keeps the drawing list aligned and rebuilds
// the statue bins before fixing the selection.
void remove_statue(int index) {
  Track& tr = track_current();
  // The starting-gate bars' statues come first and are found by index.
  if (index < tr.first_track_statue || index >= tr.statues.count) return;
  free_shape(tr.statues[index].shape);
  for (int i = index; i + 1 < tr.statues.count; i++) tr.statues[i] = std::move(tr.statues[i + 1]);
  tr.statues[tr.statues.count - 1].~Statue();
  tr.statues.count--;
  std::vector<StatueDrawing>& drawn = track_drawing().statues;
  if (drawn.size() > (size_t)index) drawn.erase(drawn.begin() + index);
  statue_bins_rebuild();
  EditorState& e = editor_state();
  if (e.selected_statue == index) e.selected_statue = -1;
  else if (e.selected_statue > index) e.selected_statue--;
}

// ---------------------------------------------------------------- decals

void decal_handle(const Decal& d, float q, float* hx, float* hz) {
  *hx = d.x - 4 * q * d.sin_angle;
  *hz = d.z - 4 * q * d.cos_angle;
}

// The decal's reach on the ground, as samples, for redrawing.
void mark_decal(Terrain& t, const Decal& d) {
  // Covers a square of half-side size * max(1, aspect) plus one sample each way, clamped to the
  // grid: size 4 and aspect 2 at x = 100 with 2 ft cells covers columns 45 to 55.
  float reach = d.size * std::max(1.0f, d.aspect);
  int c0 = (int)std::floor((d.x - reach) / t.cell) - 1, c1 = (int)std::ceil((d.x + reach) / t.cell) + 1;
  int r0 = (int)std::floor((d.z - reach) / t.cell) - 1, r1 = (int)std::ceil((d.z + reach) / t.cell) + 1;
  int n = t.samples - 1;
  terrain_mark_region(t, std::max(c0, 0), std::min(c1, n), std::max(r0, 0), std::min(r1, n));
}

// Every bin is rebuilt from scratch; then the decal_entered hook, when set, sees each decal in
// turn.
void rebin_decals(Terrain& t) {
  decal_bins_rebuild(t);
  for (int i = 0; i < t.decals.count; i++)
    if (const auto entered = track_hooks().decal_entered) entered(t, i);
}

void set_decal_angle(Decal& d, float angle) {
  d.angle = angle;
  d.sin_angle = std::sin(angle);
  d.cos_angle = std::cos(angle);
}

// The granularity counts in multiples of pi: 0.25 snaps to pi / 4, so 1.0 rad becomes 0.785; 0 or
// less leaves the angle unchanged.
float granular_angle(float angle) {
  float g = (float)editor_state().settings.granularity;
  return g > 0 ? std::round(angle / (g * PI_F)) * g * PI_F : angle;
}

// The angle of a new decal at (x, z) placed after decal `from`.
float new_decal_angle(const Terrain& t, const Decal& from, float x, float z) {
  // Random draws over -pi..pi from the editor's generator. Both flow settings face from the
  // previous decal to the new point, with 0 along +z, and uphill faces against the level part of
  // the ground normal. A point on top of the previous one, or level ground, keeps from's angle.
  float angle = from.angle;
  switch (editor_state().settings.orientation) {
    case ORIENT_RANDOM:
      angle = std::uniform_real_distribution<float>(-PI_F, PI_F)(editor_random());
      break;
    case ORIENT_FLOW:
    case ORIENT_FLOW2:
      if (x != from.x || z != from.z) angle = std::atan2(x - from.x, z - from.z);
      break;
    case ORIENT_UPHILL: {
      Vec3 n = terrain_normal(t, x, z);
      if (n.x != 0 || n.z != 0) angle = std::atan2(-n.x, -n.z);
      break;
    }
    default: break;
  }
  return granular_angle(angle);
}

int add_decal(Terrain& t, int from, float x, float z) {
  // The source is copied, and its angle read, before the push, so neither depends on what the push
  // does to the list.
  Decal d = t.decals[from];
  d.x = x, d.z = z;
  set_decal_angle(d, new_decal_angle(t, t.decals[from], x, z));
  t.decals.push(d);
  t.has_decals = true;
  int i = t.decals.count - 1;
  decal_bins_add(t, i);
  if (const auto entered = track_hooks().decal_entered) entered(t, i);
  mark_decal(t, t.decals[i]);
  return i;
}

// The area is marked before the decal goes, so the ground under it is redrawn. The bins are not
// rebuilt here; each caller follows with rebin_decals.
void remove_decal(Terrain& t, int index) {
  mark_decal(t, t.decals[index]);
  for (int i = index; i + 1 < t.decals.count; i++) t.decals[i] = std::move(t.decals[i + 1]);
  t.decals[t.decals.count - 1].~Decal();
  t.decals.count--;
  EditorState& e = editor_state();
  if (e.selected_decal == index) e.selected_decal = -1;
  else if (e.selected_decal > index) e.selected_decal--;
}

int find_decal(const Terrain& t, float x, float z, float radius) {
  for (int i = 0; i < t.decals.count; i++)
    if (within(t.decals[i].x, t.decals[i].z, x, z, radius)) return i;
  return -1;
}

// ---------------------------------------------------------------- tiles

// The tiles shown at a cell's corners: low x low z, high x low z, low x
// high z, high x high z.
void tile_corners(const Terrain& t, int tile, int out[4]) {
  // Bits 16..23 of the code name tile i and bits 8..15 tile j; bits 3 down to 0 choose j for
  // corners 0 to 3. A code whose low bits are 1000 in binary gives j at the low-x low-z corner and
  // i elsewhere.
  uint32_t code = t.tile_corner_codes[tile];
  int i = (int)(code >> 16 & 0xff), j = (int)(code >> 8 & 0xff);
  static constexpr uint32_t BITS[4] = {8, 4, 2, 1};
  for (int k = 0; k < 4; k++) out[k] = code & BITS[k] ? j : i;
}

// Sets the corners of cell (c, r) given by mask (bit k: corner k) to the
// values of want, writing the first tile whose corners match.
void paint_corners(Terrain& t, int c, int r, unsigned mask, const int want[4]) {
  // Cells off the grid, frozen terrain and a cell whose masked corners already match are left
  // alone. Otherwise the lowest-numbered tile with all four resulting corners is written; when no
  // tile has them, the cell keeps its tile.
  int side = t.tile_side;
  if (c < 0 || r < 0 || c >= side || r >= side || t.frozen) return;
  uint8_t& cell = t.tile_map[r * side + c];
  int corners[4];
  tile_corners(t, cell, corners);
  bool same = true;
  for (int k = 0; k < 4; k++)
    if (mask & (1u << k)) {
      same = same && corners[k] == want[k];
      corners[k] = want[k];
    }
  if (same) return;
  for (int tile = 0; tile < t.tile_count; tile++) {
    int other[4];
    tile_corners(t, tile, other);
    if (other[0] == corners[0] && other[1] == corners[1] && other[2] == corners[2] && other[3] == corners[3]) {
      cell = (uint8_t)tile;
      t.modified = true;
      return;
    }
  }
}

// There is no bounds check, so the painted cell must lie on the grid, as tile_paint_pass ensures;
// paint_corners drops neighbours that fall off the grid.
void paint_cell(Terrain& t, int c, int r, int tile) {
  int side = t.tile_side;
  if (t.frozen) return;
  t.tile_map[r * side + c] = (uint8_t)tile;
  t.modified = true;
  int painted[4];
  tile_corners(t, tile, painted);
  // Each neighbour's corners that touch this cell take this cell's corners there.
  for (int dr = -1; dr <= 1; dr++)
    for (int dc = -1; dc <= 1; dc++) {
      if (dc == 0 && dr == 0) continue;
      unsigned mask = 0;
      int want[4] = {};
      for (int k = 0; k < 4; k++) {
        // For example, take the left neighbour (dc = -1, dr = 0): its corner 1 sits at px 0, pz 0,
        // the painted cell's corner 0, and its corner 3 at the painted cell's corner 2. Its
        // corners 0 and 2 lie outside and stay as they are.
        int kx = k & 1, kz = k >> 1;  // the neighbour's corner in cell-corner units
        int px = dc + kx, pz = dr + kz;  // the same point relative to the painted cell
        if (px < 0 || px > 1 || pz < 0 || pz > 1) continue;
        mask |= 1u << k;
        want[k] = painted[pz * 2 + px];
      }
      paint_corners(t, c + dc, r + dr, mask, want);
    }
}

}  // namespace

// Paints every tile cell whose centre lies within the brush radius, in feet, of (x, z), scanning
// the cells that bound the circle. When the chosen tile shares its texture with others, each cell
// takes a random one of them. The ground is then relit around the cells, and ground_serial is
// bumped so editor_draw uploads the new shading.
void tile_paint_pass(Terrain& t, float x, float z, float k) {
  if (!t.tile_map || t.tile_count <= 0) return;
  const EditorState& e = editor_state();
  if (t.frozen) return;
  int tile = std::clamp((int)e.settings.tile, 0, t.tile_count - 1);
  float R = (float)e.settings.radius * k;
  int side = t.tile_side;
  int c0 = std::max((int)std::floor((x - R) / t.cell2), 0), c1 = std::min((int)std::ceil((x + R) / t.cell2), side - 1);
  int r0 = std::max((int)std::floor((z - R) / t.cell2), 0), r1 = std::min((int)std::ceil((z + R) / t.cell2), side - 1);
  std::vector<int> alike;
  for (int i = 0; i < t.tile_count; i++)
    if (t.tile_textures[i] == t.tile_textures[tile]) alike.push_back(i);
  bool any = false;
  for (int r = r0; r <= r1; r++)
    for (int c = c0; c <= c1; c++) {
      if (!within(((float)c + 0.5f) * t.cell2, ((float)r + 0.5f) * t.cell2, x, z, R)) continue;
      int pick = alike.size() > 1 ? alike[editor_random()() % alike.size()] : tile;
      paint_cell(t, c, r, pick);
      any = true;
    }
  if (!any) return;
  terrain_relight_region(t, 2 * c0 - 2, 2 * c1 + 4, 2 * r0 - 2, 2 * r1 + 4);
  editor_state().ground_serial++;
}

// Each mode sets drag_handle (1 the object, 2 its handle, 0 none) and the selection for
// object_tool_drag. For gates, centres are tried before rim handles and the first hit stops the
// search. For billboards, a hit selects one and loads its height; a miss with a valid selection
// lays a copy that starts a run. For decals, the selected decal's turn handle comes first, then
// any decal; a miss places a copy and leaves drag_handle 0, so dragging lays a trail.
void object_tool_press(Terrain& t, float x, float z) {
  EditorState& e = editor_state();
  Track& tr = track_current();
  float q = editor_pick_size(e, t);
  e.drag_handle = 0;
  switch (e.mode) {
    case MODE_TIMING_GATE: {
      e.selected_checkpoint = -1;
      TrackTiming& timing = tr.timing;
      for (int i = 0; i < timing.checkpoint_count && !e.drag_handle; i++)
        if (within(timing.checkpoints[i].x, timing.checkpoints[i].z, x, z, q / 2)) e.drag_handle = 1, e.selected_checkpoint = i;
      for (int i = 0; i < timing.checkpoint_count && !e.drag_handle; i++) {
        const Checkpoint& c = timing.checkpoints[i];
        float len = std::hypot(c.nx, c.nz);
        if (len <= 0) continue;
        if (within(c.x + c.nx / len * c.radius, c.z + c.nz / len * c.radius, x, z, q / 2))
          e.drag_handle = 2, e.selected_checkpoint = i;
      }
      break;
    }
    case MODE_BILLBOARDS: {
      int found = find_billboard(x, z, q / 2);
      if (found >= 0) {
        e.selected_billboard = found;
        e.settings.height = tr.billboards[found].y_offset;
        e.last_billboard = -1;
      } else if (e.selected_billboard >= 0 && e.selected_billboard < tr.billboards.count) {
        e.last_billboard = copy_billboard(e.selected_billboard, x, z);
      }
      break;
    }
    case MODE_STATUES: {
      e.selected_statue = -1;
      for (int i = 0; i < tr.statues.count && !e.drag_handle; i++)
        if (within(tr.statues[i].x, tr.statues[i].z, x, z, q / 2)) e.drag_handle = 1, e.selected_statue = i;
      for (int i = 0; i < tr.statues.count && !e.drag_handle; i++) {
        float hx, hz;
        statue_handle(tr.statues[i], q, &hx, &hz);
        if (within(hx, hz, x, z, q / 2)) e.drag_handle = 2, e.selected_statue = i;
      }
      break;
    }
    case MODE_DECALS: {
      if (e.selected_decal >= 0 && e.selected_decal < t.decals.count) {
        float hx, hz;
        decal_handle(t.decals[e.selected_decal], q, &hx, &hz);
        if (within(hx, hz, x, z, q / 2)) {
          e.drag_handle = 2;
          break;
        }
      }
      int found = find_decal(t, x, z, q / 2);
      if (found >= 0) {
        e.selected_decal = found;
        e.drag_handle = 1;
      } else if (e.selected_decal >= 0 && e.selected_decal < t.decals.count) {
        e.selected_decal = add_decal(t, e.selected_decal, x, z);
      }
      break;
    }
    default: break;
  }
}

void object_tool_drag(Terrain& t, float x, float z) {
  EditorState& e = editor_state();
  Track& tr = track_current();
  switch (e.mode) {
    case MODE_TIMING_GATE: {
      if (t.frozen || e.selected_checkpoint < 0 || e.selected_checkpoint >= tr.timing.checkpoint_count) return;
      Checkpoint& c = tr.timing.checkpoints[e.selected_checkpoint];
      if (e.drag_handle == 1) {
        c.x = x, c.y = 0, c.z = z;
      } else if (e.drag_handle == 2) {
        // The rim handle sets the normal to the pointer's offset and the radius to its length:
        // centre (0, 0) dragged to (3, 4) gives radius 5.
        c.nx = x - c.x, c.ny = 0, c.nz = z - c.z;
        c.radius = std::hypot(c.nx, c.nz);
      } else {
        return;
      }
      t.modified = true;
      break;
    }
    case MODE_BILLBOARDS: {
      int last = e.last_billboard, from = e.selected_billboard;
      if (last < 0 || last >= tr.billboards.count || from < 0 || from >= tr.billboards.count) return;
      const Billboard& l = tr.billboards[last];
      // A copy is laid once the pointer is at least gap from the last copy and no track billboard
      // lies within gap of it; spacing 1.5, size 10 and width ratio 0.5 give 7.5 ft.
      float gap = (float)e.settings.spacing * l.size * l.width_ratio;
      if (!(std::hypot(x - l.x, z - l.z) >= gap)) return;
      for (int i = tr.first_track_billboard; i < tr.billboards.count; i++)
        if (within(tr.billboards[i].x, tr.billboards[i].z, x, z, gap)) return;
      e.last_billboard = copy_billboard(from, x, z);
      break;
    }
    case MODE_STATUES: {
      int i = e.selected_statue;
      if (t.frozen || i < 0 || i >= tr.statues.count || e.drag_handle == 0) return;
      Statue& s = tr.statues[i];
      if (e.drag_handle == 1) {
        s.x = x, s.z = z;
      } else {
        if (!(s.angle < 3.25f)) return;
        // The handle lies behind the statue, so the statue turns to face away from the pointer.
        float angle = std::atan2(-(x - s.x), -(z - s.z));
        // Angles at or below -2pi stand upright; the turned angle keeps that.
        if (s.angle <= -2 * PI_F) angle -= 4 * PI_F;
        s.angle = angle;
      }
      statue_place(i);
      statue_bins_rebuild();
      t.modified = true;
      break;
    }
    case MODE_DECALS: {
      int i = e.selected_decal;
      if (i < 0 || i >= t.decals.count) return;
      Decal& d = t.decals[i];
      if (e.drag_handle == 1) {
        // Moves under 0.001 ft are skipped; otherwise both the old and the new areas are marked
        // and the bins rebuilt, as for turning.
        if (std::hypot(x - d.x, z - d.z) < 0.001f) return;
        mark_decal(t, d);
        d.x = x, d.z = z;
        rebin_decals(t);
        mark_decal(t, t.decals[i]);
      } else if (e.drag_handle == 2) {
        mark_decal(t, d);
        set_decal_angle(d, granular_angle(std::atan2(d.x - x, d.z - z)));
        rebin_decals(t);
        mark_decal(t, t.decals[i]);
      } else {
        // For the trail, a copy of the current decal is laid once the pointer is more than spacing
        // * size away, e.g. 6 ft for spacing 2 and size 3. With ORIENT_FLOW2 the distance is also
        // taken from a point spacing * size / 2 behind the decal along its angle, and the nearer
        // one counts.
        float spacing = (float)e.settings.decal_spacing;
        float dist = std::hypot(x - d.x, z - d.z);
        if (e.settings.orientation == ORIENT_FLOW2) {
          float rx = d.x - d.size * d.sin_angle * spacing / 2, rz = d.z - d.size * d.cos_angle * spacing / 2;
          dist = std::min(dist, std::hypot(x - rx, z - rz));
        }
        if (dist > spacing * d.size) e.selected_decal = add_decal(t, i, x, z);
      }
      t.has_decals = true;
      break;
    }
    default: break;
  }
}

// Delete (127) or x removes the object under the pointer. In decals, X removes every decal within
// the brush radius; in statues, d duplicates the selected statue at the pointer. A key the mode
// owns returns true even when nothing changed.
bool object_tool_key(Terrain& t, int code, float x, float z) {
  EditorState& e = editor_state();
  Track& tr = track_current();
  float q = editor_pick_size(e, t);
  bool remove = code == 127 || code == 'x';
  switch (e.mode) {
    case MODE_BILLBOARDS:
      if (!remove) return false;
      remove_billboard(find_billboard(x, z, q / 2));
      return true;
    case MODE_STATUES:
      if (remove) {
        for (int i = tr.first_track_statue; i < tr.statues.count; i++)
          if (within(tr.statues[i].x, tr.statues[i].z, x, z, q / 2)) {
            remove_statue(i);
            t.modified = true;
            break;
          }
        return true;
      }
      if (code == 'd') {
        int i = e.selected_statue;
        if (t.frozen || i < 0 || i >= tr.statues.count) return true;
        // s holds its own copies of the fields, so the strings handed to statue_create do not
        // depend on what it does to tr.statues; an empty shape name is passed as null.
        const Statue s = {nullptr, 0, 0, 0, tr.statues[i].y_offset, tr.statues[i].angle, {}, 0, 0,
                          tr.statues[i].model_name, tr.statues[i].texture_name, tr.statues[i].shape_name};
        e.selected_statue = statue_create(x, s.y_offset, z, s.angle, s.model_name.c_str(), s.texture_name.c_str(),
                                          s.shape_name.empty() ? nullptr : s.shape_name.c_str());
        statue_bins_rebuild();
        t.modified = true;
        return true;
      }
      return false;
    case MODE_DECALS:
      if (remove) {
        int i = find_decal(t, x, z, q / 2);
        if (i >= 0) remove_decal(t, i), rebin_decals(t);
        return true;
      }
      if (code == 'X') {
        float R = (float)e.settings.radius * editor_feet_per_pixel(e, t);
        // Goes from the end, so each removal shifts only decals already visited.
        for (int i = t.decals.count - 1; i >= 0; i--)
          if (within(t.decals[i].x, t.decals[i].z, x, z, R)) remove_decal(t, i);
        rebin_decals(t);
        return true;
      }
      return false;
    default: return false;
  }
}

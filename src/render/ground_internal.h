// ground_internal.h -- what the ground's files share: the quadtree's node
// numbering, the level windows and the camera cell.
#pragma once

#include "render/render.h"

// Level textures come in levels 0..5; level 6 names the block textures.
inline constexpr int GROUND_WINDOW_LEVELS = 6;
inline constexpr int GROUND_STAMP_MAX = 0x7fffffff;
// Camera cells before the first frame.
inline constexpr int GROUND_NO_CELL = -1000000;

// Index of the first node of quadtree level l.
inline int ground_level_base(int l) { return (int)(((1LL << (2 * l)) - 1) / 3); }

// Whether level t has a window of 4 x 4 textures on a field of exponent m:
// a field narrower than four such textures has none (M = 6 has no level 5).
inline bool ground_level_has_window(int t, int m) { return t >= 0 && t < GROUND_WINDOW_LEVELS && m - t >= 2; }

// The window origin of level t, in level-t textures, for a camera cell (in
// samples): centred on the texture corner nearest the camera, pushed inward
// at the field's edges.
inline int ground_window_origin(int camera_cell, int t, int m) {
  int o = ((camera_cell - (1 << t)) >> (t + 1)) - 1;
  int hi = (1 << (m - t)) - 4;
  return o < 0 ? 0 : (o > hi ? hi : o);
}

// Sets camera_cell_x and camera_cell_z from camera_position.
void ground_camera_cell(GroundDrawing& g, const Terrain& t);

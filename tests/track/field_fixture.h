// field_fixture.h -- small in-memory height fields for the tests of the
// terrain queries and of the ground's drawing records.
#pragma once

#include <memory>

#include "track/terrain.h"

// A field of exponent m whose heights come from f(c, r).
template <class F>
std::unique_ptr<Terrain> make_field(int m, float cell, F f) {
  auto t = std::make_unique<Terrain>();
  terrain_init_grid(*t, m, cell);
  for (int r = 0; r < t->samples; r++)
    for (int c = 0; c < t->samples; c++) t->heights[r * t->samples + c] = f(c, r);
  return t;
}

// Heights from -3 to 7 ft in a pattern without straight runs.
inline std::unique_ptr<Terrain> bumpy_field(int m = 2, float cell = 2.0f) {
  return make_field(m, cell, [](int c, int r) { return (float)((c * 7 + r * 13) % 11) - 3.0f; });
}

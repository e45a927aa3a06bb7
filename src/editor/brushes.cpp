// brushes.cpp -- the editor's height brushes and "Snap": each pass moves
// the samples under the brush toward a target measured from the heights
// at the stroke's start, so holding the button over one spot goes no
// further than one pass would.
#include <algorithm>
#include <cmath>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "track/terrain.h"

namespace {

// Half-widths of the "Smooth" disc of radius r: row offset i spans
// columns -w[i]..w[i].
void disc_half_widths(int r, std::vector<int>& w) {
  // The vector has r entries, for row offsets 0..r-1, and the loops use only offsets -(r-1)..r-1.
  // For example, r = 3 gives w = {3, 3, 2}: lround of √9, √8 and √5.
  w.resize((size_t)r);
  for (int i = 0; i < r; i++) w[(size_t)i] = (int)std::lround(std::sqrt((double)r * r - (double)i * i));
}

// Strength is read as a radius in samples. Values below 1.5 round to radius 1, so strength 0 still
// averages a disc whose middle row spans three columns.
int smooth_radius(float strength) { return std::clamp((int)std::lround(strength), 1, 1024); }

// Indices past the field's edge repeat the edge sample, so discs near the border weight the edge
// rows and columns more than once.
inline int clamp_index(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// The disc means of stroke_start for columns c0..c1 of row, by running row
// sums: moving one column on takes out the column leaving each row of the
// disc and adds the one entering it.
void smooth_row_means(const float* base, int n, int row, int c0, int c1, int r, const std::vector<int>& w,
                      std::vector<float>& out) {
  // There is one running sum for each of the disc's 2r-1 rows. Count is the disc's sample total,
  // and it stays fixed across the row because clamped indices still count.
  out.assign((size_t)(c1 - c0 + 1), 0.0f);
  std::vector<double> sums((size_t)(2 * r - 1));
  double count = 0;
  for (int i = -(r - 1); i <= r - 1; i++) {
    int half = w[(size_t)std::abs(i)];
    const float* line = base + (size_t)clamp_index(row + i, n) * n;
    double sum = 0;
    for (int j = -half; j <= half; j++) sum += line[clamp_index(c0 + j, n)];
    sums[(size_t)(i + r - 1)] = sum;
    count += 2 * half + 1;
  }
  // Each column's mean is written before sliding. The break comes before the slide past c1, so the
  // last slide is done for c1-1. A row spanning c-half..c+half for column c spans
  // c+1-half..c+1+half for column c+1, so c-half leaves and c+1+half enters.
  for (int c = c0;; c++) {
    double total = 0;
    for (double s : sums) total += s;
    out[(size_t)(c - c0)] = (float)(total / count);
    if (c == c1) break;
    for (int i = -(r - 1); i <= r - 1; i++) {
      int half = w[(size_t)std::abs(i)];
      const float* line = base + (size_t)clamp_index(row + i, n) * n;
      sums[(size_t)(i + r - 1)] += line[clamp_index(c + 1 + half, n)] - line[clamp_index(c - half, n)];
    }
  }
}

// The ground changed in columns c0..c1, rows r0..r1: relight it with a
// sample's margin (a sample's light depends on its neighbours) and let the
// drawn mesh follow.
void after_pass(Terrain& t, int c0, int c1, int r0, int r1) {
  EditorState& e = editor_state();
  e.edit_pending = true;
  e.status_text = "Update needed!";
  e.ground_serial++;
  terrain_relight_region(t, c0 - 1, c1 + 1, r0 - 1, r1 + 1);
  t.lod_generation++;
}

// A frozen terrain ignores writes. The min and max only widen, so lowering the highest sample
// leaves max_height where it was.
void set_height(Terrain& t, size_t index, float v) {
  if (t.frozen) return;
  t.heights[index] = v;
  t.modified = true;
  t.max_height = std::max(t.max_height, v);
  t.min_height = std::min(t.min_height, v);
}

}  // namespace

float smooth_disc_mean(const float* heights, int samples, int c, int row, int r) {
  std::vector<int> w;
  disc_half_widths(r, w);
  double sum = 0, count = 0;
  for (int i = -(r - 1); i <= r - 1; i++) {
    int half = w[(size_t)std::abs(i)];
    for (int j = -half; j <= half; j++) {
      sum += heights[(size_t)clamp_index(row + i, samples) * samples + clamp_index(c + j, samples)];
      count += 1;
    }
  }
  return (float)(sum / count);
}

void editor_brush_pass(Terrain& t, float cx, float cz, float k) {
  EditorState& e = editor_state();
  // The function returns when there is no field, or when the stroke-start copy does not match the
  // field's size.
  if (!t.heights || e.stroke_start.size() != (size_t)t.samples * t.samples) return;
  const EditorSettings& set = e.settings;
  int mode = e.mode;
  float S = (float)set.strength;
  // R is the brush radius in feet, from view pixels times k feet per pixel. Ri is the inner radius
  // of full weight. For example, radius 64, focus 0.5 and k = 0.5 give R = 32 ft and Ri = 16 ft.
  float R = (float)set.radius * k;
  float Ri = (float)(set.radius * set.focus) * k;
  float ux = 0, uz = 0;  // the smudge direction
  if (mode == MODE_SMUDGE) {
    float dx = e.smudge_anchor[0] - cx, dz = e.smudge_anchor[1] - cz;
    float d = std::sqrt(dx * dx + dz * dz);
    // The anchor trails the pointer by one foot, so nothing happens until the pointer is at least
    // 1 ft away; NaN also fails this test. u points from the pointer back toward the anchor.
    if (!(d >= 1)) return;
    ux = dx / d, uz = dz / d;
    e.smudge_anchor[0] = cx + ux, e.smudge_anchor[1] = cz + uz;
  }
  int n = t.samples;
  float cell = t.cell;
  // This is the box of samples that covers the disc, clamped into the field.
  int c0 = clamp_index((int)std::floor((cx - R) / cell), n), c1 = clamp_index((int)std::ceil((cx + R) / cell), n);
  int r0 = clamp_index((int)std::floor((cz - R) / cell), n), r1 = clamp_index((int)std::ceil((cz + R) / cell), n);
  const float* base = e.stroke_start.data();
  // With no valid selection, the paint modes aim at 0 and the add modes add 0.
  const Gradient* g = e.selected_gradient >= 0 && e.selected_gradient < e.gradients.count
                          ? &e.gradients[e.selected_gradient]
                          : nullptr;
  int smooth_r = smooth_radius(S);
  std::vector<int> half_widths;
  std::vector<float> means;
  if (mode == MODE_SMOOTH) disc_half_widths(smooth_r, half_widths);
  for (int r = r0; r <= r1; r++) {
    if (mode == MODE_SMOOTH) smooth_row_means(base, n, r, c0, c1, smooth_r, half_widths, means);
    float z = (float)r * cell;
    for (int c = c0; c <= c1; c++) {
      float x = (float)c * cell;
      float d = std::hypot(x - cx, z - cz);
      if (d >= R) continue;
      float w = 1;
      if (d >= Ri) {
        // A smoothstep falls from 1 at Ri to 0 at R; s = 0.5 gives w = 0.5. When focus is 1, Ri
        // equals R, every sample with d ≥ Ri was already skipped, and this division never runs.
        float s = (d - Ri) / (R - Ri);
        w = 2 * s * s * s - 3 * s * s + 1;
      }
      size_t index = (size_t)r * n + c;
      float h0 = base[index], hc = t.heights[index];
      float v = h0;
      switch (mode) {
        case MODE_RAISE: v = h0 + S; break;
        case MODE_LOWER: v = h0 - S; break;
        case MODE_SMOOTH: v = means[(size_t)(c - c0)]; break;
        case MODE_SMUDGE: {
          double sum = 0;
          int count = 0;
          // The pass averages start-of-stroke heights along u, in half-cell steps, over S cells. S
          // = 8 gives 16 samples; S = 0 gives none, so the sample keeps h0.
          for (float s = 0; s < S * cell; s += 0.5f * cell, count++)
            sum += height_field_at(t, base, 1, x + s * ux, z + s * uz);
          v = count ? (float)(sum / count) : h0;
          break;
        }
        case MODE_LINEAR_PAINT: v = g ? gradient_linear_value(*g, x, z) : 0; break;
        case MODE_LINEAR_ADD: v = h0 + (g ? gradient_linear_value(*g, x, z) : 0); break;
        case MODE_RADIAL_PAINT: v = g ? gradient_radial_value(*g, x, z) : 0; break;
        case MODE_RADIAL_ADD: v = h0 + (g ? gradient_radial_value(*g, x, z) : 0); break;
        default: return;
      }
      v = h0 + (v - h0) * w;
      // The sample is skipped when the current height is already at least as far from h0 as the
      // target. The test also skips NaN targets and targets that equal h0.
      if (!(std::fabs(hc - h0) < std::fabs(v - h0))) continue;
      if (mode >= MODE_LINEAR_PAINT && mode <= MODE_RADIAL_ADD) {
        // The gradient modes move at most a fraction S, clamped to 0..1, of the full offset beyond
        // the current height. For example, S = 0.25 and an offset of 4 give a step of 1, so the
        // target is reached after four passes.
        float q = std::clamp(S, 0.0f, 1.0f) * (v - h0);
        v = q >= 0 ? std::min(v, hc + q) : std::max(v, hc + q);
      }
      // The submodes clip against the height at the stroke's start, not the current one.
      if (set.submode == SUBMODE_RAISE_ONLY) v = std::max(v, h0);
      if (set.submode == SUBMODE_LOWER_ONLY) v = std::min(v, h0);
      set_height(t, index, v);
    }
  }
  after_pass(t, c0, c1, r0, r1);
}

// The result is the smallest n with cell·2ⁿ ≥ strength, capped at size_exponent+1. For example,
// cell 2 and strength 8 give n = 2, so the stride is 4.
int snap_level(float cell, float strength, int size_exponent) {
  int n = 0;
  while (cell * (float)(1 << n) < strength && n < size_exponent + 1) n++;
  return n;
}

void editor_snap_pass(Terrain& t, float cx, float cz) {
  EditorState& e = editor_state();
  if (!t.heights || e.stroke_start.size() != (size_t)t.samples * t.samples) return;
  int n = t.samples;
  int stride = 1 << snap_level(t.cell, (float)e.settings.strength, t.size_exponent);
  int c = clamp_index((int)std::floor(cx / t.cell), n), r = clamp_index((int)std::floor(cz / t.cell), n);
  // The block is aligned to multiples of the stride and holds the pointer's sample, and the last
  // block is clipped to the field. For example, stride 4 and c = 10 give columns 8..11.
  int c0 = c / stride * stride, r0 = r / stride * stride;
  int c1 = std::min(c0 + stride - 1, n - 1), r1 = std::min(r0 + stride - 1, n - 1);
  // The values are read from stroke_start, so repeated passes over one block write the same
  // values.
  for (int row = r0; row <= r1; row++)
    for (int col = c0; col <= c1; col++)
      set_height(t, (size_t)row * n + col,
                 height_field_at(t, e.stroke_start.data(), stride, (float)col * t.cell, (float)row * t.cell));
  after_pass(t, c0, c1, r0, r1);
}

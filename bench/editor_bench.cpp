// editor_bench.cpp -- the track editor on "rabbithill" viewed 768 pixels
// high: a pass of each brush with its relighting, a whole-field Raise and
// Smooth, a save of every file and the POV-Ray export, and the memory the
// editor keeps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "data/data.h"
#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// Loads rabbithill once from the built archives, the editor set up on it;
// the saves go to a home folder of the benchmark's own.
Terrain& edited_track() {
  static bool loaded = [] {
    setenv("KT_HOME", KT_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", "/tmp/kt_editor_bench_home", 1);
    std::filesystem::remove_all("/tmp/kt_editor_bench_home");
    data_paths_reset();
    install_track_list();
    track_hooks().editor_setup = editor_setup;
    track_hooks().editor_free = editor_free;
    track_current().track_name = "rabbithill";
    if (!track_load()) {
      fprintf(stderr, "editor_bench: rabbithill did not load\n");
      exit(1);
    }
    EditorState& e = editor_state();
    e.width = 1024, e.height = 768;
    return true;
  }();
  (void)loaded;
  return terrain_record();
}

// Puts the heights back as the stroke found them, untimed, so every pass
// does the whole of its work.
void put_back(Terrain& t) {
  const EditorState& e = editor_state();
  std::copy(e.stroke_start.begin(), e.stroke_start.end(), t.heights);
}
void restore(benchmark::State& state, Terrain& t) {
  state.PauseTiming();
  put_back(t);
  state.ResumeTiming();
}

void set_brush(int mode, double radius, double zoom, double strength) {
  EditorState& e = editor_state();
  e.mode = mode;
  e.settings.radius = radius;
  e.settings.zoom = zoom;
  e.settings.strength = strength;
  e.settings.focus = 0.5;
  if (e.gradients.count == 0) {
    Terrain& t = terrain_record();
    e.view_x = e.view_z = t.extent / 2;
    gradient_new(t);
    Gradient& g = e.gradients[0];
    gradient_insert_point(g, 1, 50, 6, 1);
  }
}

// One pass at the centre of the field: Radius 64, Zoom 1, Strength 8.
void BM_BrushPass(benchmark::State& state) {
  Terrain& t = edited_track();
  int mode = (int)state.range(0);
  set_brush(mode, 64, 1, 8);
  EditorState& e = editor_state();
  float c = t.extent / 2, k = editor_feet_per_pixel(e, t);
  for (auto _ : state) {
    restore(state, t);
    if (mode == MODE_SNAP) {
      editor_snap_pass(t, c, c);
    } else {
      e.smudge_anchor[0] = c - 3, e.smudge_anchor[1] = c;
      editor_brush_pass(t, c, c, k);
    }
  }
  put_back(t);
  state.SetLabel(EDITOR_MODE_NAMES[mode]);
  state.counters["radius_ft"] = 64 * k;
}
BENCHMARK(BM_BrushPass)
    ->DenseRange(MODE_RAISE, MODE_RADIAL_ADD)
    ->Unit(benchmark::kMillisecond);

// The whole field at once: Zoom -3, Radius 128; Raise, then Smooth at Strength 16.
void BM_WholeField(benchmark::State& state) {
  Terrain& t = edited_track();
  int mode = (int)state.range(0);
  set_brush(mode, 128, -3, mode == MODE_SMOOTH ? 16 : 8);
  EditorState& e = editor_state();
  float c = t.extent / 2, k = editor_feet_per_pixel(e, t);
  for (auto _ : state) {
    restore(state, t);
    editor_brush_pass(t, c, c, k);
  }
  put_back(t);
  state.SetLabel(EDITOR_MODE_NAMES[mode]);
  state.counters["radius_ft"] = 128 * k;
}
BENCHMARK(BM_WholeField)->Arg(MODE_RAISE)->Arg(MODE_SMOOTH)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Save(benchmark::State& state) {
  Terrain& t = edited_track();
  for (auto _ : state)
    if (!editor_save(t)) state.SkipWithError("the save failed");
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PovExport(benchmark::State& state) {
  edited_track();
  for (auto _ : state)
    if (!pov_export()) state.SkipWithError("the export failed");
}
BENCHMARK(BM_PovExport)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the editor keeps besides the track: the undo ring and the stroke's start.
void BM_EditorMemory(benchmark::State& state) {
  Terrain& t = edited_track();
  const EditorState& e = editor_state();
  size_t bytes = e.stroke_start.capacity() * sizeof(float);
  for (const UndoSlot& slot : e.undo_ring) bytes += slot.heights.capacity() * sizeof(float) + slot.shading.capacity();
  for (auto _ : state) benchmark::DoNotOptimize(bytes);
  state.counters["editor_MB"] = (double)bytes / 1e6;
  state.counters["samples"] = t.samples;
}
BENCHMARK(BM_EditorMemory)->Iterations(1);

}  // namespace

// track_save.cpp -- the track editor's writers for billboards, statues and
// timing gates.
#include <string>

#include "assets/model.h"
#include "data/data.h"
#include "track/track.h"
#include "platform/platform.h"
#include "track/track_internal.h"

// Opens "@" + track name + "/" + name for writing, posting the failure.
static Stream* open_object_file(const char* name) {
  // The file goes in the directory named by the current track's track_name. A failed open posts
  // the file name and returns null, which every save checks before writing.
  std::string path = "@" + track_current().track_name + "/" + name;
  Stream* s = open_stream(path.c_str(), "wb");
  if (!s) post_message("Can't open '%s'\n", name);
  return s;
}

// A write that failed leaves the old file in place and must not count as saved.
static bool finish_object_file(Stream* s, const char* name) {
  // The result of close_stream alone decides what each save returns.
  if (close_stream(s)) return true;
  post_message("Error writing '%s'\n", name);
  return false;
}

bool billboards_save() {
  Track& t = track_current();
  Stream* s = open_object_file("billboards");
  if (!s) return false;
  // Only billboards from first_track_billboard onwards are written, and ones without a texture
  // name are left out.
  for (int i = t.first_track_billboard; i < t.billboards.count; i++) {
    const Billboard& b = t.billboards[i];
    if (b.texture_name.empty()) continue;
    stream_printf(s, "[%f %f %f] %f %f ", b.x, b.y_offset, b.z, b.size, b.width_ratio);
    // Alpha is neither tested nor written; only r, g and b go into the "#rrggbb#" prefix that
    // billboard_create parses back.
    if (b.r != 255 || b.g != 255 || b.b != 255)
      stream_printf(s, "#%02x%02x%02x#%s\n", b.r, b.g, b.b, b.texture_name.c_str());
    else
      stream_printf(s, "%s\n", b.texture_name.c_str());
  }
  return finish_object_file(s, "billboards");
}

namespace {

// Whether a model file reads as a model: a statue whose model does not is
// written with "NULL".
bool model_readable(const std::string& name) {
  // The model is read only as a test and freed straight away. An empty name counts as unreadable
  // without any read.
  Mesh* m = name.empty() ? nullptr : model_read_file(name.c_str());
  model_free(m);
  return m != nullptr;
}

}  // namespace

bool statues_save() {
  Track& t = track_current();
  Stream* s = open_object_file("statues");
  if (!s) return false;
  // Statues before first_track_statue and statues without a texture name are not written. A statue
  // without a shape is written as "null", which statues_parse reads back as no shape.
  for (int i = t.first_track_statue; i < t.statues.count; i++) {
    const Statue& st = t.statues[i];
    if (st.texture_name.empty()) continue;
    stream_printf(s, "[%f %f %f] %f %s %s %s\n", st.x, st.y_offset, st.z, st.angle,
                  model_readable(st.model_name) ? st.model_name.c_str() : "NULL", st.texture_name.c_str(),
                  st.shape_name.empty() ? "null" : st.shape_name.c_str());
  }
  return finish_object_file(s, "statues");
}

bool timing_gates_save() {
  Track& t = track_current();
  const TrackTiming& timing = t.timing;
  Stream* s = open_object_file("timing_gates");
  if (!s) return false;
  // Each section is written only when it has entries.
  if (t.gate_bar_count > 0) {
    stream_printf(s, "startinggate:\n");
    for (int i = 0; i < t.gate_bar_count; i++) {
      const GateBar& b = t.gate_bars[i];
      stream_printf(s, "[%f %f %f]", b.x, b.y, b.z);
      stream_printf(s, " %f\n", b.angle);
    }
  }
  if (timing.checkpoint_count > 0) {
    stream_printf(s, "checkpoints:\n");
    for (int i = 0; i < timing.checkpoint_count; i++) {
      const Checkpoint& c = timing.checkpoints[i];
      stream_printf(s, "%f ", c.radius);
      stream_printf(s, "[%f %f %f]", c.x, c.y, c.z);
      stream_printf(s, " ");
      stream_printf(s, "[%f %f %f]", c.nx, c.ny, c.nz);
      stream_printf(s, "\n");
    }
  }
  if (timing.first_lap_gates > 0) {
    stream_printf(s, "firstlap:\n");
    // First-lap and normal-lap gates share lap_gate_list, with the normal ones straight after the
    // first-lap ones. For example, 3 first-lap and 4 normal gates are entries 0..2 and 3..6.
    for (int i = 0; i < timing.first_lap_gates; i++) stream_printf(s, "%d ", timing.lap_gate_list[i]);
    stream_printf(s, "\n");
  }
  if (timing.normal_lap_gates > 0) {
    stream_printf(s, "normallap:\n");
    for (int i = 0; i < timing.normal_lap_gates; i++)
      stream_printf(s, "%d ", timing.lap_gate_list[timing.first_lap_gates + i]);
    stream_printf(s, "\n");
  }
  return finish_object_file(s, "timing_gates");
}

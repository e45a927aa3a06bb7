// save.cpp -- saving the edited track as one transaction, and the POV-Ray
// scene export.
#include <cctype>
#include <string>
#include <vector>

#include "assets/model.h"
#include "data/data.h"
#include "editor/editor_internal.h"
#include "platform/platform.h"
#include "track/terrain.h"
#include "track/track.h"

bool editor_save(Terrain& t) {
  std::string dir = "@" + track_current().track_name;
  // Every file or none: a terrain.hf whose height range no longer matched
  // the old terrain.png would load as a different track. Each writer posts
  // its own "Can't open" and the next one still runs, as the player expects.
  write_batch_begin();
  bool ok = billboards_save();
  ok = timing_gates_save() && ok;
  ok = terrain_save(t, dir.c_str()) && ok;
  ok = statues_save() && ok;
  ok = editor_save_info() && ok;
  return write_batch_commit() && ok;
}

// ---------------------------------------------------------------- POV-Ray

std::string pov_identifier(const std::string& name) {
  std::string text = !name.empty() && name[0] == '@' ? name.substr(1) : name;
  size_t slash = text.rfind('/');
  size_t from = slash == std::string::npos ? 0 : slash;
  size_t dot = text.rfind('.');
  size_t to = dot == std::string::npos || dot < from ? text.size() : dot;
  std::string id = text.substr(from, to - from);
  if (!id.empty() && std::isdigit((unsigned char)id[0])) id = "_" + id;
  for (char& c : id)
    if (!std::isalnum((unsigned char)c)) c = '_';
  // An empty name still needs an identifier POV-Ray accepts.
  return id.empty() ? "_" : id;
}

namespace {

bool ends_with(const std::string& s, const char* tail) {
  size_t n = std::char_traits<char>::length(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

void write_statues(Stream* s, const Track& tr) {
  // Each distinct model once, in the order of first use.
  std::vector<std::string> names;
  std::vector<Mesh*> models;
  for (const Statue& st : tr.statues) {
    bool seen = false;
    for (const std::string& n : names) seen = seen || n == st.model_name;
    if (seen) continue;
    names.push_back(st.model_name);
    models.push_back(st.model_name.empty() ? nullptr : model_read_file(st.model_name.c_str()));
  }
  for (size_t i = 0; i < names.size(); i++) {
    const Mesh* m = models[i];
    if (!m) continue;
    stream_printf(s, "#declare %s = ", pov_identifier(names[i]).c_str());
    // A model of several meshes is all of them, not only its first.
    if (m->next_mesh) stream_printf(s, "union {\n");
    for (const Mesh* part = m; part; part = part->next_mesh) mesh_write_pov(s, part);
    if (m->next_mesh) stream_printf(s, "}\n");
  }
  stream_printf(s, "#declare statues = union {\n");
  for (const Statue& st : tr.statues) {
    size_t k = 0;
    while (names[k] != st.model_name) k++;
    if (!models[k]) continue;
    stream_printf(s, "\tobject {\n\t\t%s\n", pov_identifier(st.model_name).c_str());
    if (!st.texture_name.empty()) {
      const char* tex = st.texture_name.c_str();
      if (tex[0] == '@') tex++;
      stream_printf(s, "\t\ttexture { uv_mapping pigment { image_map { %s \"%s\"} } scale <1,-1,1> }\n",
                    ends_with(st.texture_name, ".ppm") ? "ppm" : "png", tex);
    }
    const Mat3& r = st.orientation;
    stream_printf(s, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", r.m[0][0], r.m[1][0], r.m[2][0], r.m[0][1],
                  r.m[1][1], r.m[2][1], r.m[0][2], r.m[1][2], r.m[2][2]);
    stream_printf(s, "\t\ttranslate <%f,%f,%f>\n", st.x, st.y, st.z);
    stream_printf(s, "\t}\n");
  }
  stream_printf(s, "}\n");
  for (Mesh* m : models) model_free(m);
}

}  // namespace

bool pov_export() {
  const Track& tr = track_current();
  const Terrain& t = terrain_record();
  std::string path = "@" + tr.track_name + "/track.pov";
  Stream* s = open_stream(path.c_str(), "wb");
  if (!s) {
    post_message("Can't open 'track.pov'\n");
    return false;
  }
  if (tr.statues.count > 0) write_statues(s, tr);
  stream_printf(s, "#declare billboards = union {\n");
  for (const Billboard& b : tr.billboards) {
    if (b.texture == 0 || b.texture_name.empty()) continue;
    stream_printf(s, "object {\n\t%s()\n\ttranslate <%f,%f,%f>\n}\n", pov_identifier(b.texture_name).c_str(), b.x,
                  b.y, b.z);
  }
  stream_printf(s, "}\n");
  stream_printf(s, "#declare ground = height_field {\n\tpng \"terrain.png\"\n");
  stream_printf(s, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", t.extent,
                t.max_height - t.min_height, t.extent);
  stream_printf(s, "\ttranslate <0,%f,0>\n}\n", t.min_height);
  if (close_stream(s)) return true;
  post_message("Can't open 'track.pov'\n");
  return false;
}

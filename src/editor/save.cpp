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

// Every writer runs even when an earlier one fails. Each call comes before the `&& ok`, so a
// failure never short-circuits the calls after it, and `ok` ends up false if any one of them
// failed.
bool editor_save(Terrain& t) {
  // Each file is written into the current track's directory, named by the "@" prefix that the
  // stream paths here also use.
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
  // The batch is committed after every writer has run, whatever they returned. The save counts as
  // done only when both the commit and all the writers succeed.
  return write_batch_commit() && ok;
}

// ---------------------------------------------------------------- POV-Ray

namespace {

// POV-Ray's reserved words that a model or texture name may well spell
// ("cone", "box", "wood"): an identifier cannot be one, so such a name
// gets a "_" after it.
constexpr const char* POV_RESERVED[] = {
    "aa_level", "aa_threshold", "abs", "absorption", "accuracy", "acos", "acosh", "adaptive", "adc_bailout",
    "agate", "agate_turb", "all", "all_intersections", "alpha", "altitude", "always_sample", "ambient",
    "ambient_light", "angle", "aperture", "append", "arc_angle", "area_light", "array", "asc", "ascii", "asin",
    "asinh", "assumed_gamma", "atan", "atan2", "atanh", "autostop", "average", "b_spline", "background",
    "bezier_spline", "bicubic_patch", "black_hole", "blob", "blue", "blur_samples", "bounded_by", "box",
    "boxed", "bozo", "break", "brick", "brick_size", "brightness", "brilliance", "bump_map", "bump_size",
    "bumps", "camera", "case", "caustics", "ceil", "cells", "charset", "checker", "chr", "circular",
    "clipped_by", "clock", "clock_delta", "clock_on", "collect", "color", "color_map", "colour",
    "colour_map", "component", "composite", "concat", "cone", "confidence", "conic_sweep", "conserve_energy",
    "contained_by", "control0", "control1", "coords", "cos", "cosh", "count", "crackle", "crand", "cube",
    "cubic", "cubic_spline", "cubic_wave", "cutaway_textures", "cylinder", "cylindrical", "debug", "declare",
    "default", "defined", "degrees", "density", "density_file", "density_map", "dents", "df3", "difference",
    "diffuse", "dimension_size", "dimensions", "direction", "disc", "dispersion", "dispersion_samples",
    "dist_exp", "distance", "div", "double_illuminate", "eccentricity", "else", "emission", "end", "error",
    "error_bound", "evaluate", "exp", "expand_thresholds", "exponent", "exterior", "extinction", "face_indices",
    "facets", "fade_color", "fade_colour", "fade_distance", "fade_power", "falloff", "falloff_angle", "false",
    "fclose", "file_exists", "filter", "final_clock", "final_frame", "finish", "fisheye", "flatness", "flip",
    "floor", "focal_point", "fog", "fog_alt", "fog_offset", "fog_type", "fopen", "form", "frame_number",
    "frequency", "fresnel", "function", "gather", "gif", "global_lights", "global_settings", "gradient",
    "granite", "gray", "gray_threshold", "green", "grey", "height_field", "hexagon", "hf_gray_16",
    "hierarchy", "hollow", "hypercomplex", "if", "ifdef", "iff", "ifndef", "image_height", "image_map",
    "image_pattern", "image_width", "include", "initial_clock", "initial_frame", "inside", "inside_vector",
    "int", "interior", "interior_texture", "internal", "interpolate", "intersection", "intervals", "inverse",
    "ior", "irid", "irid_wavelength", "isosurface", "jitter", "jpeg", "julia", "julia_fractal", "lambda",
    "lathe", "leopard", "light_group", "light_source", "linear_spline", "linear_sweep", "ln", "load_file",
    "local", "location", "log", "look_at", "looks_like", "low_error_factor", "macro", "magnet", "major_radius",
    "mandel", "map_type", "marble", "material", "material_map", "matrix", "max", "max_extent",
    "max_gradient", "max_intersections", "max_iteration", "max_sample", "max_trace", "max_trace_level",
    "media", "media_attenuation", "media_interaction", "merge", "mesh", "mesh2", "metallic", "method",
    "metric", "min", "min_extent", "minimum_reuse", "mod", "mortar", "natural_spline", "nearest_count", "no",
    "no_bump_scale", "no_image", "no_radiosity", "no_reflection", "no_shadow", "noise_generator", "normal",
    "normal_indices", "normal_map", "normal_vectors", "number_of_waves", "object", "octaves", "off",
    "offset", "omega", "omnimax", "on", "once", "onion", "open", "orient", "orientation", "orthographic",
    "panoramic", "parallel", "parametric", "pass_through", "pattern", "perspective", "pgm", "phase", "phong",
    "phong_size", "photons", "pi", "pigment", "pigment_map", "pigment_pattern", "planar", "plane", "png",
    "point_at", "poly", "poly_wave", "polygon", "pot", "pow", "ppm", "precision", "precompute", "pretrace_end",
    "pretrace_start", "prism", "prod", "projected_through", "pwr", "quadratic_spline", "quadric", "quartic",
    "quaternion", "quick_color", "quick_colour", "quilted", "radial", "radians", "radiosity", "radius",
    "rainbow", "ramp_wave", "rand", "range", "ratio", "read", "reciprocal", "recursion_limit", "red",
    "reflection", "reflection_exponent", "refraction", "render", "repeat", "rgb", "rgbf", "rgbft", "rgbt",
    "right", "ripples", "rotate", "roughness", "samples", "save_file", "scale", "scallop_wave", "scattering",
    "seed", "select", "shadowless", "sin", "sine_wave", "sinh", "size", "sky", "sky_sphere", "slice", "slope",
    "slope_map", "smooth", "smooth_triangle", "solid", "sor", "spacing", "specular", "sphere", "sphere_sweep",
    "spherical", "spiral1", "spiral2", "spline", "split_union", "spotlight", "spotted", "sqr", "sqrt", "statistics",
    "str", "strcmp", "strength", "strlen", "strlwr", "strupr", "sturm", "substr", "sum", "superellipsoid",
    "switch", "sys", "t", "tan", "tanh", "target", "text", "texture", "texture_list", "texture_map", "tga",
    "thickness", "threshold", "tiff", "tightness", "tile2", "tiles", "tolerance", "toroidal", "torus", "trace",
    "transform", "translate", "transmit", "triangle", "triangle_wave", "true", "ttf", "turb_depth",
    "turbulence", "type", "u", "u_steps", "ultra_wide_angle", "undef", "union", "up", "use_alpha", "use_color",
    "use_colour", "use_index", "utf8", "uv_indices", "uv_mapping", "uv_vectors", "v", "v_steps", "val",
    "variance", "vaxis_rotate", "vcross", "vdot", "version", "vertex_vectors", "vlength", "vnormalize",
    "vrotate", "vstr", "vturbulence", "warning", "warp", "water_level", "waves", "while", "width", "wood",
    "wrinkles", "write", "x", "y", "yes", "z"};

// A plain linear search over the whole list, run once for each identifier that is built.
bool pov_reserved(const std::string& id) {
  for (const char* word : POV_RESERVED)
    if (id == word) return true;
  return false;
}

}  // namespace

// Turns an asset name into a POV-Ray identifier. It drops any "@" prefix, keeps the text from the
// last "/" up to the last ".", puts "_" before a leading digit, and turns every other
// non-alphanumeric character into "_". For example, "cone.obj" becomes "cone", which is reserved,
// so the result is "cone_". "2fast.png" becomes "_2fast".
std::string pov_identifier(const std::string& name) {
  std::string text = !name.empty() && name[0] == '@' ? name.substr(1) : name;
  size_t slash = text.rfind('/');
  size_t from = slash == std::string::npos ? 0 : slash;
  size_t dot = text.rfind('.');
  // A dot found before the slash belongs to a directory name, not to an extension, so nothing is
  // cut from the end in that case.
  size_t to = dot == std::string::npos || dot < from ? text.size() : dot;
  std::string id = text.substr(from, to - from);
  // The "_" is added before the character loop runs, so it counts as part of the identifier and is
  // never replaced.
  if (!id.empty() && std::isdigit((unsigned char)id[0])) id = "_" + id;
  for (char& c : id)
    if (!std::isalnum((unsigned char)c)) c = '_';
  // An empty name still needs an identifier POV-Ray accepts.
  if (id.empty()) return "_";
  // The reserved-word check runs on the finished identifier, after every replacement has been
  // made.
  return pov_reserved(id) ? id + "_" : id;
}

namespace {

// True when `s` ends with `tail`. A tail longer than `s` is never a match.
bool ends_with(const std::string& s, const char* tail) {
  size_t n = std::char_traits<char>::length(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Writes one declaration for each distinct model that loads, then a `statues` union that places an
// instance of it for each statue. `names` and `models` are parallel: index k of one matches index
// k of the other.
void write_statues(Stream* s, const Track& tr) {
  // Each distinct model once, in the order of first use.
  std::vector<std::string> names;
  std::vector<Mesh*> models;
  for (const Statue& st : tr.statues) {
    bool seen = false;
    for (const std::string& n : names) seen = seen || n == st.model_name;
    if (seen) continue;
    names.push_back(st.model_name);
    // An empty model name gets a null entry and is never read. Any other name is loaded once here
    // and freed at the end of the function.
    models.push_back(st.model_name.empty() ? nullptr : model_read_file(st.model_name.c_str()));
  }
  for (size_t i = 0; i < names.size(); i++) {
    const Mesh* m = models[i];
    // A model that is null (empty name or failed load) gets no declaration. Its statues are
    // skipped again below, so nothing refers to an undeclared name.
    if (!m) continue;
    stream_printf(s, "#declare %s = ", pov_identifier(names[i]).c_str());
    // A model of several meshes is all of them, not only its first.
    if (m->next_mesh) stream_printf(s, "union {\n");
    // Every mesh in the `next_mesh` chain is written. When the chain has more than one mesh, the
    // lines around this loop wrap them in a single union.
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
      // The "@" prefix is dropped so that the image path is written as it is.
      if (tex[0] == '@') tex++;
      // `uv_mapping` takes the image through the mesh's texture coordinates. `scale <1,-1,1>`
      // mirrors the v axis. Names ending in ".ppm" are read as PPM and every other name as PNG.
      stream_printf(s, "\t\ttexture { uv_mapping pigment { image_map { %s \"%s\"} } scale <1,-1,1> }\n",
                    ends_with(st.texture_name, ".ppm") ? "ppm" : "png", tex);
    }
    const Mat3& r = st.orientation;
    // The nine rotation entries are written column by column: `m[0][0], m[1][0], m[2][0]` come
    // first. The last three values, the matrix's translation, are zero, because the position is
    // applied by the separate `translate` that follows.
    stream_printf(s, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", r.m[0][0], r.m[1][0], r.m[2][0], r.m[0][1],
                  r.m[1][1], r.m[2][1], r.m[0][2], r.m[1][2], r.m[2][2]);
    stream_printf(s, "\t\ttranslate <%f,%f,%f>\n", st.x, st.y, st.z);
    stream_printf(s, "\t}\n");
  }
  stream_printf(s, "}\n");
  for (Mesh* m : models) model_free(m);
}

}  // namespace

// Writes track.pov into the track's directory, with declarations for the statues (only when there
// are any), the billboards and the ground.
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
    // A billboard with no texture, or with an empty texture name, is left out of the union. The
    // union itself is still written, even if empty.
    if (b.texture == 0 || b.texture_name.empty()) continue;
    // Each billboard is emitted as a call, with no arguments, to the identifier built from its
    // texture name, moved to the billboard's position.
    stream_printf(s, "object {\n\t%s()\n\ttranslate <%f,%f,%f>\n}\n", pov_identifier(b.texture_name).c_str(), b.x,
                  b.y, b.z);
  }
  stream_printf(s, "}\n");
  stream_printf(s, "#declare ground = height_field {\n\tpng \"terrain.png\"\n");
  // The height field starts in the unit cube. The z flip followed by `translate <0,0,1>` maps z
  // from 0..-1 back onto 0..1. The second scale stretches it to the terrain's extent and height
  // range. For example, heights from -5 to 15 give a y scale of 20 and the next line moves the
  // base to -5, so the ground spans -5..15.
  stream_printf(s, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", t.extent,
                t.max_height - t.min_height, t.extent);
  stream_printf(s, "\ttranslate <0,%f,0>\n}\n", t.min_height);
  // A failed close reports the same message as a failed open.
  if (close_stream(s)) return true;
  post_message("Can't open 'track.pov'\n");
  return false;
}

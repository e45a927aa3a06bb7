// rider_drawing.cpp -- what each rider is drawn with: the models of its
// bike and rider for the skins it was made with, their textures and the
// shader path's maps, kept by slot.
#include "render/render.h"
#include "render/render_internal.h"
#include "render/font.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "data/data.h"
#include "physics/physics.h"
#include "physics/rider.h"
#include "platform/platform.h"
#include "race/race.h"

// ---------------------------------------------------------------- skins

bool skin_variant_name(const char* base, const char* texture, const char* extension, char* out, int out_size) {
  if (out && out_size > 0) out[0] = 0;
  if (!base || !texture || !extension || !out || out_size <= 0) return false;
  const char* base_slash = strrchr(base, '/');
  const char* dot = strrchr(base, '.');
  if (!dot || (base_slash && dot < base_slash)) return false;
  const char* slash = strrchr(texture, '/');
  const char* last = slash ? slash + 1 : texture;
  const char* first_dash = strchr(last, '-');
  const char* second_dash = first_dash ? strchr(first_dash + 1, '-') : nullptr;
  if (!second_dash) return false;
  int n = snprintf(out, (size_t)out_size, "%.*s%.*s%s", (int)(dot - base), base, (int)(second_dash - first_dash),
                   first_dash, extension);
  if (n < 0 || n >= out_size) {
    out[0] = 0;  // a cut name would load some other model
    return false;
  }
  return true;
}

Mesh* load_skin_model(const char* model, const char* texture, bool warn) {
  if (!model) return nullptr;
  char variant[1024];
  if (texture && skin_variant_name(model, texture, ".qm", variant, (int)sizeof variant)) {
    if (Mesh* m = model_load(variant)) return m;
    const char* texture_slash = strrchr(texture, '/');
    if (!texture_slash) {
      if (warn) {
        post_message("Warning: Can't load %.900s", variant);
      }
      return nullptr;
    }
    // The skin may bring its models beside its texture.
    const char* variant_slash = strrchr(variant, '/');
    const char* leaf = variant_slash ? variant_slash + 1 : (variant[0] == '@' ? variant + 1 : variant);
    std::string beside = std::string(texture, (size_t)(texture_slash - texture + 1)) + leaf;
    if (Mesh* m = model_load(beside.c_str())) return m;
    if (warn) {
      post_message("Warning: Can't load %.450s or %.450s", variant, beside.c_str());
    }
    return nullptr;
  }
  Mesh* m = model_load(model);
  if (!m && warn) {
    post_message("Warning: Can't load %.900s", model);
  }
  return m;
}

// ---------------------------------------------------------------- models and textures

namespace {

RiderDrawing g_riders[RACE_SLOTS];

// A name's stem: up to its last "." after the last "/"; false without one.
bool name_stem(const std::string& name, std::string* stem) {
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  *stem = name.substr(0, dot);
  return true;
}

bool file_exists(const char* name) {
  Stream* s = open_stream(name, "r");
  if (!s) return false;
  close_stream(s);
  return true;
}

// The first of stem + suffix + (".seq", ".png", ".ppm") over both stems that loads.
TextureId find_map(const std::string& texture, const std::string& variant, const char* suffix) {
  static constexpr const char* ENDS[] = {".seq", ".png", ".ppm"};
  const std::string* names[2] = {&texture, &variant};
  for (const std::string* name : names) {
    std::string stem;
    if (!name_stem(*name, &stem)) continue;
    for (const char* end : ENDS) {
      std::string candidate = stem + suffix + end;
      // Only existing files reach the texture loader, which warns about missing ones.
      if (!file_exists(candidate.c_str())) continue;
      TextureId id = texture_load(candidate.c_str());
      if (id) return id;
    }
  }
  return 0;
}

struct GroupModel {
  const char* BikeFiles::*file;
  Mesh* RiderDrawing::*handle;
  bool warn;
  bool decides;  // the group falls back when this model does not load
};

struct ModelGroup {
  const char* BikeFiles::*texture_file;
  TextureId RiderDrawing::*texture;
  GroupModel models[6];
  int model_count;
};

constexpr ModelGroup MODEL_GROUPS[4] = {
    {&BikeFiles::bike_texture,
     &RiderDrawing::bike_texture,
     {{&BikeFiles::frame_model, &RiderDrawing::frame, true, true},
      {&BikeFiles::side_plates_model, &RiderDrawing::side_plates, true, false},
      {&BikeFiles::fork_upper_model, &RiderDrawing::fork_upper, true, false},
      {&BikeFiles::front_plate_model, &RiderDrawing::front_plate, true, false},
      {&BikeFiles::fork_lower_model, &RiderDrawing::fork_lower, true, false},
      {&BikeFiles::swing_arm_model, &RiderDrawing::swing_arm, true, false}},
     6},
    {&BikeFiles::wheels_texture,
     &RiderDrawing::wheel_texture,
     {{&BikeFiles::front_wheel_model, &RiderDrawing::front_wheel, true, true},
      {&BikeFiles::rear_wheel_model, &RiderDrawing::rear_wheel, true, true}},
     2},
    {&BikeFiles::body_texture,
     &RiderDrawing::rider_texture,
     {{&BikeFiles::rider_plate_model, &RiderDrawing::rider_plate, false, false},
      {&BikeFiles::body_model, &RiderDrawing::body, true, true},
      {&BikeFiles::body_fp_model, &RiderDrawing::body_fp, false, false}},
     3},
    {&BikeFiles::head_texture,
     &RiderDrawing::head_texture,
     {{&BikeFiles::head_model, &RiderDrawing::head, true, true}},
     1},
};

// Loads every model of the group with texture name; false when a deciding one failed.
bool load_group_models(RiderDrawing* d, const BikeFiles& files, const ModelGroup& g, const char* texture) {
  bool complete = true;
  for (int i = 0; i < g.model_count; i++) {
    const GroupModel& m = g.models[i];
    d->*m.handle = load_skin_model(files.*m.file, texture, m.warn);
    if (m.decides && !(d->*m.handle)) complete = false;
  }
  return complete;
}

}  // namespace

void rider_drawing_load(const Rider* r) {
  if (r->slot < 0 || r->slot >= RACE_SLOTS) return;
  RiderDrawing* d = &g_riders[r->slot];
  *d = RiderDrawing{};
  d->rider = r;
  const BikeFiles& files = r->spec.files;
  for (int gi = 0; gi < SKIN_GROUPS; gi++) {
    const ModelGroup& g = MODEL_GROUPS[gi];
    const char* own = files.*g.texture_file;
    const char* used = r->skins[gi].empty() ? nullptr : r->skins[gi].c_str();
    TextureId id = used ? texture_load(used) : 0;
    bool ok = used && id && load_group_models(d, files, g, used);
    if (!ok) {
      // The texture cache keeps a given texture that did not fit; there is
      // nothing for the rider to hand back.
      used = own;
      id = texture_load(own);
      load_group_models(d, files, g, own);
    }
    d->*g.texture = id;

    std::string texture_name = used ? used : "";
    char variant[1024];
    std::string variant_name =
        skin_variant_name(own, used, ".foo", variant, (int)sizeof variant) ? variant : (own ? own : "");
    d->normal_map[gi] = find_map(texture_name, variant_name, "_norm");
    d->specular_map[gi] = find_map(texture_name, variant_name, "_spec");
  }
  // The plate's texture is this rider's own, made from its number.
  d->number_plate = texture_from_text(rider_number_text(r), 128, 128);
}

const RiderDrawing* rider_drawing(const Rider* r) {
  if (!r || r->slot < 0 || r->slot >= RACE_SLOTS) return nullptr;
  const RiderDrawing& d = g_riders[r->slot];
  return d.rider == r ? &d : nullptr;
}

void rider_drawing_forget(const Rider* r) {
  if (r && r->slot >= 0 && r->slot < RACE_SLOTS && g_riders[r->slot].rider == r) {
    texture_delete(g_riders[r->slot].number_plate);
    g_riders[r->slot] = RiderDrawing{};
  }
}

void rider_drawings_clear() {
  for (RiderDrawing& d : g_riders) {
    texture_delete(d.number_plate);
    d = RiderDrawing{};
  }
}


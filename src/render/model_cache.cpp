// model_cache.cpp -- the model cache: ".qm" models by name with their
// level-of-detail stand-ins, kept while a track or rider uses them.
#include "render/render.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/settings.h"
#include "data/data.h"
#include "platform/platform.h"
#include "render/model_internal.h"

// Each model carries the generation that was current when it was last loaded or looked up;
// models_release_stale frees those from older generations but spares generation 0.
static struct {
  std::vector<Mesh*> models;  // load order
  int generation = 0;
} cache;

// Adds the "<stem>_lod<n>" files of an "@" model, coarsest last.
static void model_find_lods(Mesh* base, const char* name) {
  // Skips the leading '@'. For "@bike.qm" the stem is "bike_lod", and a file "bike_lod2.qm.gz"
  // then loads as "@bike_lod2.qm" with lod_distance exp2(2) = 4.
  std::string stem = name + 1;
  size_t dot = stem.rfind('.');
  if (dot != std::string::npos) stem.erase(dot);
  stem += "_lod";
  const char* const* files = list_files();
  for (int i = 0; files && files[i]; i++) {
    const char* file = files[i];
    if (strncmp(file, stem.c_str(), stem.size()) != 0) continue;
    const char* number = file + stem.size();
    // Only plain decimals count; strtod's "inf", "nan" and hex forms do not.
    if (!(*number >= '0' && *number <= '9') && *number != '.' && *number != '-' &&
        *number != '+') {
      continue;
    }
    char* end = nullptr;
    double n = strtod(number, &end);
    if (end == number || !std::isfinite(n)) continue;
    std::string lod_name = std::string("@") + file;
    if (lod_name.size() > 3 && lod_name.compare(lod_name.size() - 3, 3, ".gz") == 0) {
      lod_name.erase(lod_name.size() - 3);
    }
    Mesh* lod = model_read_file(lod_name.c_str());
    if (!lod) continue;
    lod->lod_distance = (float)std::exp2(n);
    lod->generation = base->generation;
    // Sorted insert by lod_distance behind the base, whose distance is 0; a level with an equal
    // distance goes before the one already there.
    Mesh** link = &base->next_lod;
    while (*link && (*link)->lod_distance < lod->lod_distance) link = &(*link)->next_lod;
    lod->next_lod = *link;
    *link = lod;
  }
}

Mesh* model_load(const char* name) {
  if (!name) return nullptr;
  for (Mesh* model : cache.models) {
    // An exact or case-only match returns the cached model, with a warning for the case-only
    // match, and marks it current.
    if (strcmp(model->name, name) == 0 || strcasecmp(model->name, name) == 0) {
      if (strcmp(model->name, name) != 0) {
        post_message("Warning: case mismatch on '%.900s'", name);
      }
      model->generation = cache.generation;
      return model;
    }
  }
  Mesh* model = model_read_file(name);
  // Failed reads are not cached, so each later call tries the file again.
  if (!model) return nullptr;
  model->lod_distance = 0;
  model->generation = cache.generation;
  if (name[0] == '@') model_find_lods(model, name);
  // Compiled after the levels are linked, because model_compile also walks next_lod.
  model_compile(model);
  cache.models.push_back(model);
  return model;
}

int models_new_generation() { return ++cache.generation; }

void models_release_stale() {
  size_t kept = 0;
  for (Mesh* model : cache.models) {
    // Kept in place with their order preserved; generation 0, which covers models loaded before
    // the first models_new_generation or since models_clear, is never released here.
    if (model->generation == 0 || model->generation == cache.generation) {
      cache.models[kept++] = model;
      continue;
    }
    if (game_settings().debug_level >= 1) post_message("deleting model %.900s", model->name);
    model_delete_lists(model);
    model_free(model);
  }
  cache.models.resize(kept);
}

void models_clear() {
  for (Mesh* model : cache.models) {
    model_delete_lists(model);
    model_free(model);
  }
  cache.models.clear();
  cache.generation = 0;
}


// track.cpp -- loading and unloading a whole track directory in its fixed
// order, the track list's titles and the digest of the track's content.
#include "track/track.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/settings.h"
#include "data/data.h"
#include "assets/shape.h"
#include "platform/platform.h"
#include "track/track_internal.h"

// g_run holds what lasts across tracks (the list, the hooks, the lighting); g_loaded holds one
// track and is replaced whole on unload.
static TrackRunState g_run;
static LoadedTrackState g_loaded;

TrackRunState& track_run_state() { return g_run; }
LoadedTrackState& loaded_track() { return g_loaded; }

Track& track_current() { return g_loaded.track; }
TrackHooks& track_hooks() { return g_run.hooks; }

// ---------------------------------------------------------------- texture names

TextureRef texture_ref(const char* name) {
  if (!name || !*name) return 0;
  // A known name keeps its first ref. A new name takes the current length of texture_names and is
  // appended, so texture_names[ref] is always that name. A null or empty name gives 0.
  auto [it, added] = g_loaded.texture_refs.try_emplace(name, (int)g_loaded.texture_names.size());
  if (added) g_loaded.texture_names.push_back(name);
  return it->second;
}

const char* texture_ref_name(TextureRef ref) {
  // Ref 0, negative refs and refs past the end all give "".
  return ref > 0 && ref < (int)g_loaded.texture_names.size() ? g_loaded.texture_names[(size_t)ref].c_str() : "";
}

int texture_ref_count() { return (int)g_loaded.texture_names.size(); }

// ---------------------------------------------------------------- track list

void track_list_set(const std::string* directories, const std::string* titles, int count) {
  g_run.list_directories.assign(directories, directories + count);
  g_run.list_titles.assign(titles, titles + count);
}

bool track_list_contains(const std::string& directory) {
  for (const std::string& d : g_run.list_directories)
    if (d == directory) return true;
  return false;
}

const std::vector<std::string>& track_list_directories() { return g_run.list_directories; }

// A directory missing from the list is shown under its own name.
static std::string find_title(const std::string& name) {
  for (size_t i = 0; i < g_run.list_directories.size(); i++)
    if (g_run.list_directories[i] == name) return g_run.list_titles[i];
  return name;
}

// Feeds the raw bytes of dir/name to the digest when the file opens.
static void digest_file(DigestState* digest, const std::string& path) {
  // A missing file adds nothing, so the digest covers only the files that exist; the bytes go in
  // 4096 at a time.
  Stream* s = open_stream(path.c_str(), "rb");
  if (!s) return;
  uint8_t buffer[4096];
  int n;
  while ((n = stream_read(s, buffer, (int)sizeof buffer)) > 0) digest_update(digest, buffer, (size_t)n);
  close_stream(s);
}

// Empties every object list, freeing the statues' shape copies.
static void objects_clear(Track& t) {
  for (Statue& s : t.statues) free_shape(s.shape);
  t.statues.clear_and_free();
  t.billboards.clear_and_free();
  t.flaggers.clear_and_free();
  for (GrowList<int>& bin : t.statue_bins) bin.clear_and_free();
  // Without this, a track with no timing_gates would keep the previous track's timing and gate
  // bars.
  t.timing = TrackTiming{};
  t.gate_bar_count = 0;
  t.has_start_flagger = t.has_finish_flagger = false;
  t.start_flagger = StartFlagger{};
  t.finish_flagger = FinishFlagger{};
  t.first_track_billboard = t.first_track_statue = 0;
  t.map_texture = 0;
}

// Reads dir/name with parse when the file opens; absent files are no error.
template <class Parse>
static void read_optional(const std::string& dir, const char* name, Parse parse) {
  Stream* s = open_track_file(dir.c_str(), name, "rb", false);
  if (!s) return;
  parse(s);
  close_stream(s);
}

bool track_load() {
  Track& t = g_loaded.track;
  bool verbose = game_settings().debug_level >= 1;
  t.track_title = find_title(t.track_name);
  DigestState digest;
  digest_init(&digest);
  // The previous track's objects are gone before the loading hook runs.
  objects_clear(t);
  if (g_run.hooks.loading) g_run.hooks.loading();

  std::string dir = "@" + t.track_name;
  // The digest depends on the order of the files fed to it, so this sequence and the later
  // digest_file calls must keep their order.
  for (const char* name : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"})
    digest_file(&digest, dir + "/" + name);
  if (verbose) log_printf("Loading '%s'\n", dir.c_str());
  // On failure the partial digest is dropped and track_digest is left as it was.
  if (!terrain_load(terrain_record(), dir.c_str())) {
    t.track_name.clear();
    t.track_title.clear();
    return false;
  }

  digest_file(&digest, dir + "/timing_gates");
  read_optional(dir, "timing_gates", timing_gates_parse);
  // The first PARTICLE_BILLBOARDS billboards form the hidden roost particle pool, made before any
  // flagger billboards.
  for (int i = 0; i < PARTICLE_BILLBOARDS; i++) billboard_create(0, 0, 0, 1, 1, nullptr);
  read_optional(dir, "flaggers", flaggers_parse);
  t.first_track_billboard = t.billboards.count;
  // The statues counted here, such as the starting-gate bars' statues, come before those of the
  // statues file.
  t.first_track_statue = t.statues.count;
  read_optional(dir, "billboards", billboards_parse);
  digest_file(&digest, dir + "/statues");
  read_optional(dir, "statues", statues_parse);

  // The reset always runs, so a track with no lighting file gets the defaults; lighting_finish
  // runs only after a file has been read.
  lighting_reset();
  Stream* light = open_track_file(dir.c_str(), "lighting", "rb", false);
  if (light) {
    lighting_parse(light);
    close_stream(light);
    lighting_finish();
  }
  std::string map = dir + "/map.png";
  // The map's name gets a ref even when no map.png exists.
  t.map_texture = texture_ref(map.c_str());
  // Bins are rebuilt only after every statue from gates and the statues file exists.
  statue_bins_rebuild();
  if (g_run.hooks.editor_setup) g_run.hooks.editor_setup(terrain_record());

  // Each distinct statue model once, in statue order.
  std::vector<const std::string*> seen;
  // seen points into the statues' own strings; this is valid because the list does not change
  // during the loop. The gate statues' model is included.
  for (const Statue& s : t.statues) {
    bool dup = false;
    for (const std::string* name : seen) dup = dup || *name == s.model_name;
    if (dup) continue;
    seen.push_back(&s.model_name);
    digest_file(&digest, s.model_name);
  }
  digest_final(&digest, t.track_digest);
  if (g_run.hooks.loaded) g_run.hooks.loaded();
  return true;
}

void track_unload() {
  log_printf("Deallocating track\n");
  // The hooks run before anything is freed, so they still see the whole track.
  if (g_run.hooks.unloading) g_run.hooks.unloading();
  if (g_run.hooks.editor_free) g_run.hooks.editor_free();
  objects_clear(g_loaded.track);
  // Only the flares of the lighting are freed here; the other lighting values stay.
  track_lighting().flares.clear_and_free();
  terrain_free(g_loaded.terrain);
  // No track is loaded now, not even its name: the next race load of this
  // name loads it again.
  g_loaded = LoadedTrackState{};
  log_printf("Finished deallocating track\n");
}

// Unlike track_unload, no hooks run, and the run state (list, hooks, lighting) is replaced after
// the loaded track.
void track_reset() {
  objects_clear(g_loaded.track);
  terrain_free(g_loaded.terrain);
  g_loaded = LoadedTrackState{};
  g_run.lighting.flares.clear_and_free();
  g_run = TrackRunState{};
}

// track_list.cpp -- the tracks of the game data: every directory holding a
// height field, with the title its "desc" file gives it.
#include "track/track.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "data/data.h"

namespace {

// The first line of a track's "desc" file, or empty.
std::string read_title(const std::string& dir) {
  std::string title;
  Stream* s = open_stream(("@" + dir + "/desc").c_str(), "rb");
  if (!s) return title;
  for (int c; (c = stream_getc(s)) > 0 && c != '\r' && c != '\n' && title.size() < 1000;) title += (char)c;
  close_stream(s);
  return title;
}

std::string lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = (char)tolower((unsigned char)c);
  return out;
}

}  // namespace

std::vector<TrackListEntry> build_track_list() {
  std::vector<TrackListEntry> list;
  for (const char* const* name = list_files(); name && *name; name++) {
    std::string n = *name;
    std::string dir;
    for (const char* suffix : {"/terrain.hf", "/terrain.hf.gz"})
      if (n.size() > strlen(suffix) && n.ends_with(suffix)) dir = n.substr(0, n.size() - strlen(suffix));
    if (dir.empty()) {
      if (n == "terrain.hf" || n == "terrain.hf.gz") return {};  // a field outside any directory
      continue;
    }
    // A directory holding both forms is one track.
    bool seen = false;
    for (const TrackListEntry& e : list) seen = seen || e.directory == dir;
    if (seen) continue;
    std::string title = read_title(dir);
    list.push_back({dir, title.empty() ? dir : title});
  }
  std::stable_sort(list.begin(), list.end(), [](const TrackListEntry& a, const TrackListEntry& b) {
    return lower(a.title) < lower(b.title);
  });
  return list;
}

std::vector<TrackListEntry> install_track_list() {
  std::vector<TrackListEntry> tracks = build_track_list();
  std::vector<std::string> directories, titles;
  for (const TrackListEntry& e : tracks) {
    directories.push_back(e.directory);
    titles.push_back(e.title);
  }
  track_list_set(directories.data(), titles.data(), (int)tracks.size());
  return tracks;
}

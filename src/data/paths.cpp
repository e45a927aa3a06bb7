// paths.cpp -- the search paths, the catalogue of loose files and .saf
// archive members, name resolution, and the home folder.
#include "data/data.h"

#include "data_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Passed to posix_spawnp so that xdg-open runs with this program's own environment.
extern char** environ;

namespace {

// The owning form of a catalogue record. A loose file has offset 0 and its own path as container.
// An archive member's offset is at least 2, because the header's "-\n" always comes first, so
// list_files_under can tell members apart by offset > 0.
struct Entry {
  std::string container;
  std::string name;
  int offset;
  int size;
  int source;
};

// All lazily built state. views and names point into the strings of entries, so entries must not
// change once they are filled. data_paths_reset replaces the whole record at once.
struct Paths {
  bool paths_built = false;
  std::vector<std::string> paths;
  bool catalogue_built = false;
  std::vector<Entry> entries;
  std::vector<CatalogueEntry> views;  // entries as plain records
  std::vector<const char*> names;     // file list, null-terminated
};

Paths g_paths;

// "\" becomes "/" and runs of "/" collapse to one.
std::string normalise(std::string p) {
  std::string out;
  for (char c : p) {
    if (c == '\\') c = '/';
    // Only a repeated "/" is dropped, so "a\\b//c" becomes "a/b/c" and a leading "/" survives.
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

std::string home_folder() {
  const char* xdg = getenv("XDG_DATA_HOME");
  // An empty or relative XDG_DATA_HOME is to be ignored.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/Kestrail/";
  const char* home = getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  // With no home folder, build_paths adds no home path, and search path 0 becomes the install
  // folder.
  if (!home || !*home) return "";
  return std::string(home) + "/.local/share/Kestrail/";
}

std::string program_folder() {
  char buffer[4096];
  // readlink does not add a NUL, so one byte is kept free for it. Cutting after the last "/" keeps
  // that slash, for example "/opt/k/bin/".
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  buffer[n] = '\0';
  char* slash = strrchr(buffer, '/');
  if (!slash) return "";
  slash[1] = '\0';
  return buffer;
}

void build_paths() {
  if (g_paths.paths_built) return;
  // Set before building, so the paths are built once per run. The home folder goes first, which
  // gives it priority in resolve_from and the lower source number.
  g_paths.paths_built = true;
  std::string home = home_folder();
  if (!home.empty()) g_paths.paths.push_back(normalise(home));
  const char* kt_home = getenv("KT_HOME");
  std::string install = kt_home ? std::string(kt_home) + "/" : program_folder();
  // An installed game keeps its data under the prefix's share folder.
  if (!kt_home && !install.empty() && access((install + "zzzz.saf").c_str(), F_OK) != 0 &&
      access((install + "../share/kestrail/zzzz.saf").c_str(), F_OK) == 0)
    install += "../share/kestrail/";
  // For example, "/usr/bin/" without zzzz.saf, but with "/usr/share/kestrail/zzzz.saf" present,
  // becomes "/usr/bin/../share/kestrail/". A KT_HOME value is used as it stands.
  if (!install.empty()) g_paths.paths.push_back(normalise(install));
}

// ---------------------------------------------------------------- catalogue

void walk(const std::string& root, const std::string& relative, int source,
          std::set<std::pair<dev_t, ino_t>>& visited, std::vector<Entry>& out) {
  std::string dir = root + relative;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    // rel stays relative to root, so names in the catalogue never carry the search path.
    std::string rel = relative.empty() ? e->d_name : relative + "/" + e->d_name;
    std::string full = root + rel;
    struct stat st;
    if (stat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // A directory reached twice (a link back up the tree) is walked once.
      if (visited.insert({st.st_dev, st.st_ino}).second) walk(root, rel, source, visited, out);
    } else if (S_ISREG(st.st_mode)) {  // a FIFO or a device is no data file
      // stat follows links. Sizes above INT_MAX are clamped so that they fit the int fields.
      int size = st.st_size > INT_MAX ? INT_MAX : (int)st.st_size;
      out.push_back({full, rel, 0, size, source});
    }
  }
  closedir(d);
}

bool by_name_then_source(const Entry& a, const Entry& b) {
  int c = strcmp(a.name.c_str(), b.name.c_str());
  // strcmp orders bytes, so the sort is case-sensitive. For equal names the lower source, which is
  // the home folder first, comes first.
  return c != 0 ? c < 0 : a.source < b.source;
}

// Reads one archive's header from its container; appends its members, or
// nothing when the header is not well formed.
void read_archive(const Entry& archive, int source) {
  FILE* f = fopen(archive.container.c_str(), "rb");
  if (!f) return;
  std::vector<SafMember> members;
  // Member offsets come back absolute in the container, because the header reader is told where
  // the archive starts.
  bool ok = fseek(f, archive.offset, SEEK_SET) == 0 && saf_read_header(f, archive.offset, &members);
  fclose(f);
  if (!ok) return;
  for (SafMember& m : members)
    g_paths.entries.push_back({archive.container, std::move(m.name), m.offset, m.size, source});
}

void build_catalogue() {
  if (g_paths.catalogue_built) return;
  g_paths.catalogue_built = true;
  build_paths();
  for (size_t i = 0; i < g_paths.paths.size(); i++) {
    std::set<std::pair<dev_t, ino_t>> visited;
    struct stat st;
    // Seeding visited with the root stops a link back to the root from walking the tree again.
    if (stat(g_paths.paths[i].c_str(), &st) == 0) visited.insert({st.st_dev, st.st_ino});
    walk(g_paths.paths[i], "", (int)i, visited, g_paths.entries);
  }
  // Sorting before archives are numbered makes archive sources follow name order. With two paths,
  // "a.saf" gets source 2 and "zzzz.saf" gets source 3.
  std::stable_sort(g_paths.entries.begin(), g_paths.entries.end(), by_name_then_source);
  // Visit the entries as they stand now; members appended meanwhile are not archives to open.
  size_t loose = g_paths.entries.size();
  int archives = 0;
  for (size_t i = 0; i < loose; i++) {
    const std::string& n = g_paths.entries[i].name;
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".saf") == 0) {
      // A copy, not a reference: read_archive pushes onto entries, which may reallocate and leave
      // a reference dangling.
      Entry archive = g_paths.entries[i];
      read_archive(archive, (int)g_paths.paths.size() + archives);
      archives++;
    }
  }
  // The second sort merges the appended members in by name. A member then sorts after a loose file
  // of the same name, because its source is higher.
  std::stable_sort(g_paths.entries.begin(), g_paths.entries.end(), by_name_then_source);
  for (const Entry& e : g_paths.entries) {
    g_paths.views.push_back({e.container.c_str(), e.name.c_str(), e.offset, e.size, e.source});
    // Names are sorted, so comparing with the last name kept is enough to list each name once.
    if (g_paths.names.empty() || strcmp(g_paths.names.back(), e.name.c_str()) != 0)
      g_paths.names.push_back(e.name.c_str());
  }
  g_paths.names.push_back(nullptr);
}

bool equal_ignoring_case(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
  return true;
}

}  // namespace

std::string home_file_path(const char* name) {
  std::string out = name;
  // With no home folder, search path 0 is the install folder, and with no paths at all the bare
  // name is used.
  if (name[0] == '@') out = std::string(search_path(0) ? search_path(0) : "") + (name + 1);
  if (out.size() > 511) out.resize(511);
  return out;
}

// Header lines are "<size><one separator><name>\n", ended by "-\n". The members' data follows back
// to back. Example: "5 a\n3 b\n-\n" at base 0 gives 10 header bytes, "a" at offset 10 with size 5,
// and "b" at offset 15 with size 3.
bool saf_read_header(FILE* f, int base, std::vector<SafMember>* members) {
  long long header_bytes = 0;
  char line[1024];  // a header line is at most 1023 bytes with its "\n"
  while (fgets(line, sizeof line, f)) {
    size_t len = strlen(line);
    if (len == 0 || line[len - 1] != '\n') return false;  // too long, or no "\n"
    header_bytes += (long long)len;
    if (!isdigit((unsigned char)line[0])) {
      if (strcmp(line, "-\n") != 0) return false;
      long long offset = base + header_bytes;
      for (SafMember& m : *members) {
        if (offset > INT_MAX) return false;  // beyond what a stream can address
        m.offset = (int)offset;
        offset += m.size;
      }
      return true;
    }
    long long size = 0;
    size_t i = 0;
    while (isdigit((unsigned char)line[i]) && size <= INT_MAX) size = size * 10 + (line[i++] - '0');
    if (size > INT_MAX) return false;  // no member can be that large
    // Whatever character follows the digits is skipped as the separator. A line of digits alone
    // gives an empty name.
    std::string name = line[i] == '\n' ? "" : std::string(line + i + 1, line + len - 1);
    members->push_back({normalise(name), 0, (int)size});
  }
  // Input ended before the "-" line.
  return false;
}

const char* search_path(int index) {
  build_paths();
  // Null past the end is what ends loops such as `for (i = 0; search_path(i); i++)`.
  if (index < 0 || index >= (int)g_paths.paths.size()) return nullptr;
  return g_paths.paths[(size_t)index].c_str();
}

const char* const* list_files() {
  build_catalogue();
  // Valid until data_paths_reset, which frees the vector.
  return g_paths.names.data();
}

const CatalogueEntry* catalogue_entries(int* count) {
  build_catalogue();
  *count = (int)g_paths.views.size();
  return g_paths.views.data();
}

namespace {

// resolve_name, with the home folder's files left out when skip_home is set.
ResolvedName resolve_from(const char* name, const char* mode, bool skip_home) {
  ResolvedName r{nullptr, 0, -1, false};
  // Writing modes find nothing here; open_stream decides where writes go.
  bool reading = strchr(mode, 'r') && !strchr(mode, '+');
  if (!reading) return r;
  std::string home = skip_home ? normalise(home_folder()) : "";
  // First pass: the exact name on each search path, in order, opened with the caller's mode. Size
  // -1 means the file is read to its end.
  for (int i = 0; search_path(i); i++) {
    if (!home.empty() && home == search_path(i)) continue;
    std::string path = std::string(search_path(i)) + name;
    if (path.size() > 511) path.resize(511);
    struct stat st;
    // Only regular files: a directory reads nothing, a FIFO or device would block.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;
    if (FILE* f = fopen(path.c_str(), mode)) {
      r.file = f;
      return r;
    }
  }
  build_catalogue();
  size_t n = strlen(name);
  // Second pass: the catalogue, with no regard to case, so "Foo.txt" also matches loose files. The
  // first match in sort order wins, with the lower source first. Here a loose file carries its
  // real size, not -1.
  for (const Entry& e : g_paths.entries) {
    bool plain = e.name.size() == n && equal_ignoring_case(e.name.c_str(), name, n);
    bool gz = e.name.size() == n + 3 && equal_ignoring_case(e.name.c_str(), name, n) &&
              equal_ignoring_case(e.name.c_str() + n, ".gz", 3);
    if (!plain && !gz) continue;
    // Both loose files under the home folder and archives stored there are skipped.
    if (!home.empty() && e.container.compare(0, home.size(), home) == 0) continue;
    FILE* f = fopen(e.container.c_str(), "rb");
    // The first matching entry decides the result; if it cannot be opened, no later candidate is
    // tried.
    if (!f) return r;
    if (fseek(f, e.offset, SEEK_SET) != 0) {
      fclose(f);
      return r;
    }
    r.file = f;
    r.offset = e.offset;
    r.size = e.size;
    r.compressed = gz;
    return r;
  }
  return r;
}

}  // namespace

ResolvedName resolve_name(const char* name, const char* mode) { return resolve_from(name, mode, false); }

ResolvedName resolve_installed_name(const char* name, const char* mode) { return resolve_from(name, mode, true); }

bool rename_file(const char* old_name, const char* new_name) {
  // rename replaces an existing target.
  return rename(home_file_path(old_name).c_str(), home_file_path(new_name).c_str()) == 0;
}

bool move_file_no_replace(const char* old_name, const char* new_name) {
  std::string from = home_file_path(old_name), to = home_file_path(new_name);
  // RENAME_NOREPLACE fails with EEXIST when new_name is taken.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only a missing flag, seen as EINVAL or ENOSYS, falls back; any other error is a real failure.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link refuses a taken name just the same.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  // The link already holds the data under the new name, so the old name is dropped.
  unlink(from.c_str());
  return true;
}

std::vector<std::string> list_files_under(const char* directory) {
  build_catalogue();
  std::string dir = normalise(directory);
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  std::vector<Entry> found;
  for (size_t i = 0; i < g_paths.paths.size(); i++) {
    std::set<std::pair<dev_t, ino_t>> visited;
    // Only the subdirectory is walked, freshly on each call. The names stay relative to the search
    // path root, for example "demos/a.dem".
    walk(g_paths.paths[i], dir, (int)i, visited, found);
  }
  std::vector<std::string> names;
  for (const Entry& e : found) names.push_back(e.name);
  // Archives do not change during a run; their members come from the catalogue.
  std::string prefix = dir + "/";
  for (const Entry& e : g_paths.entries)
    if (e.offset > 0 && e.name.compare(0, prefix.size(), prefix) == 0) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Example: "run.dem.tmp-a1b2c3" has ".tmp-" at 7 and length 18, which is 7 + 11, so its target is
// "run.dem". mark 0 would leave no target name.
std::vector<UnfinishedWrite> unfinished_writes(const char* directory) {
  std::vector<UnfinishedWrite> out;
  const char* home = search_path(0);
  if (!home) return out;
  std::string dir = std::string(home) + directory;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    // Written streams name their temporary target + ".tmp-" + six characters.
    std::string name = e->d_name;
    size_t mark = name.rfind(".tmp-");
    if (mark == std::string::npos || mark == 0 || name.size() != mark + 11) continue;
    std::string path = dir + name;
    struct stat st;
    // lstat, so a link named like a temporary is not followed.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    // If the nonblocking lock is refused, a live writer holds it. If it is granted, closing fd
    // releases it again.
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    if (!held) out.push_back({path, dir + name.substr(0, mark)});
  }
  closedir(d);
  std::sort(out.begin(), out.end(),
            [](const UnfinishedWrite& a, const UnfinishedWrite& b) { return a.temporary < b.temporary; });
  return out;
}

void make_home_folder() {
  const char* home = search_path(0);
  if (!home || strlen(home) >= 1024) return;
  std::string p = home;
  // Every prefix that ends at a "/" is created, and failures such as one that already exists are
  // ignored. The path ends in "/", so the last directory is made too. Starting at 1 skips the root
  // "/".
  for (size_t i = 1; i < p.size(); i++)
    if (p[i] == '/') mkdir(p.substr(0, i).c_str(), 0777);
}

void open_home_folder() {
  make_home_folder();
  const char* home = search_path(0);
  if (!home) return;
  std::string p = home;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  char* argv[] = {const_cast<char*>("xdg-open"), p.data(), nullptr};
  pid_t pid;
  // Without xdg-open the spawn fails and nothing happens.
  posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
}

// Any pointer earlier returned by search_path, list_files or catalogue_entries points into freed
// storage after this.
void data_paths_reset() { g_paths = Paths{}; }

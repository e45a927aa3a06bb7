// layers_test.cpp -- the libraries stack in one order: no file includes a
// header of a library above its own, and only the libraries that draw or
// open the window see SDL or GL. Read from the source tree's include lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bottom up. A folder may include the headers of its own level and below.
struct Layer {
  const char* folder;  // under the source root
  int level;
};
constexpr Layer LAYERS[] = {
    {"src/common", 0},      {"src/platform", 1},    {"src/data", 2},        {"src/assets", 3},
    {"src/track", 4},       {"src/physics", 5},     {"src/race", 6},        {"tools/autopilot", 6},
    {"tools/datagen", 6},   {"src/robots", 7},      {"src/demo", 8},
    {"src/net", 9},         {"tools/kestrail-server", 9}, {"tools/ride", 10}, {"src/sound", 10}, {"src/render", 11},
    {"src/menus", 12},      {"src/editor", 13},     {"src/app", 14},        {"src/platform/sdl", 15},
};
// The program's entry installs the SDL back end on top of everything.
constexpr const char* PROGRAM_ENTRY = "src/app/main.cpp";
constexpr int PROGRAM_LEVEL = 16;
// The lowest level that may include SDL's or GL's own headers.
constexpr int GL_LEVEL = 11;   // render and what stands on it
constexpr int SDL_LEVEL = 15;  // the back end alone

// The deepest folder of LAYERS holding path (relative, '/'-separated); -1 when none.
int level_of_file(const std::string& path) {
  if (path == PROGRAM_ENTRY) return PROGRAM_LEVEL;
  int level = -1;
  size_t best = 0;
  for (const Layer& l : LAYERS) {
    std::string folder = std::string(l.folder) + "/";
    if (path.rfind(folder, 0) == 0 && folder.size() > best) {
      best = folder.size();
      level = l.level;
    }
  }
  return level;
}

// The level of a project header named by an include line ("race/race.h"); -1
// when it names none of ours.
int level_of_header(const std::string& header) {
  return level_of_file(fs::path("src/" + header).lexically_normal().generic_string());
}

struct Violation {
  std::string file;
  int line;
  std::string text;
};

// The delimiter ('<' or '"') and the name of an include line; false for any
// other line.
bool parse_include(const std::string& line, char* delimiter, std::string* name) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return false;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return false;
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || (line[i] != '<' && line[i] != '"')) return false;
  size_t end = line.find(line[i] == '<' ? '>' : '"', i + 1);
  if (end == std::string::npos) return false;
  *delimiter = line[i];
  *name = line.substr(i + 1, end - i - 1);
  return true;
}

std::vector<Violation> scan(const fs::path& root) {
  std::vector<Violation> found;
  for (const char* top : {"src", "tools"}) {
    if (!fs::exists(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::string rel = fs::relative(entry.path(), root).generic_string();
      int own = level_of_file(rel);
      std::ifstream in(entry.path());
      std::string text;
      for (int n = 1; std::getline(in, text); n++) {
        char delimiter;
        std::string header;
        if (!parse_include(text, &delimiter, &header)) continue;
        bool bad = false;
        if (own < 0) {
          bad = true;  // a folder the table does not place
        } else if (delimiter == '"') {
          int theirs = level_of_header(header);
          bad = theirs > own;
        } else {
          bool sdl = header.rfind("SDL", 0) == 0;
          bool gl = header.rfind("GL/", 0) == 0 || header.rfind("EGL/", 0) == 0;
          bad = (sdl && own < SDL_LEVEL) || (gl && own < GL_LEVEL);
        }
        if (bad) found.push_back({rel, n, text});
      }
    }
  }
  return found;
}

TEST(Layers, NoFileIncludesAHeaderOfAHigherLibrary) {
  std::vector<Violation> found = scan(KT_SOURCE_DIR);
  for (const Violation& v : found) ADD_FAILURE() << v.file << ":" << v.line << ": " << v.text;
}

TEST(Layers, TheScanCatchesAnUpwardInclude) {
  // A scratch tree with one file of each kind the scan must refuse.
  fs::path root = fs::temp_directory_path() / ("kt_layers_" + std::to_string(getpid()));
  fs::remove_all(root);
  struct Case {
    const char* file;
    const char* text;
    bool refused;
  } cases[] = {
      {"src/track/ok.cpp", "#include \"physics/../data/data.h\"\n#include \"track/track.h\"\n", false},
      {"src/physics/up.cpp", "#include \"race/race.h\"\n", true},
      {"src/race/draws.cpp", "#  include <GL/gl.h>\n", true},
      {"src/render/draws.cpp", "#include <GL/gl.h>\n", false},
      {"src/render/window.cpp", "#include <SDL.h>\n", true},
      {"src/platform/sdl/window.cpp", "#include <SDL.h>\n#include \"app/app.h\"\n", false},
      {"src/unknown/x.cpp", "#include <cstdio>\n", true},
  };
  for (const Case& c : cases) {
    fs::create_directories((root / c.file).parent_path());
    std::ofstream(root / c.file) << c.text;
  }
  std::vector<Violation> found = scan(root);
  for (const Case& c : cases) {
    bool refused = false;
    for (const Violation& v : found) refused = refused || v.file == c.file;
    EXPECT_EQ(refused, c.refused) << c.file;
  }
  fs::remove_all(root);
}

}  // namespace

// lighting.cpp -- the "lighting" file: sun, ambient, sky box, lens flares
// and fog.
#include <cstring>
#include <string>

#include "data/data.h"
#include "track/track.h"
#include "platform/platform.h"
#include "track/track_internal.h"

namespace {

// The order gives each key's index into Lighting::sky.
constexpr const char* SKY_KEYS[SKY_FACES] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};



// Runs stream_scanf over text; the result is the number of values stored.
template <class... Args>
int scan_text(const std::string& text, const char* format, Args... args) {
  // Returns 0 when the memory stream cannot open, so callers treat it as a failed parse.
  Stream* m = open_memory_stream(text.data(), (int)text.size());
  if (!m) return 0;
  int n = stream_scanf(m, format, args...);
  close_stream(m);
  return n;
}

bool scan_vector(const std::string& args, Vec3& out) {
  Vec3 v;
  // The text must read "[ x y z ]"; out changes only when all three values are read, so a bad line
  // keeps the earlier value.
  if (scan_text(args, " [ %f %f %f ] ", &v.x, &v.y, &v.z) != 3) return false;
  out = v;
  return true;
}

std::string trimmed(const std::string& s) {
  // Strips trailing blanks only; an all-blank string gives "".
  size_t end = s.find_last_not_of(" \t\r\n");
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

}  // namespace

Lighting& track_lighting() { return track_run_state().lighting; }

void lighting_reset() {
  Lighting& l = track_lighting();
  // These defaults apply before a file is parsed; keys the file omits keep them.
  l.sun_vector = vec3_normalize(Vec3{1, 1, 1});
  l.sun_color = {1, 1, 1};
  l.ambient = {0.5f, 0.5f, 0.5f};
  l.global_ambient = {0.2f, 0.2f, 0.2f};
  for (TextureRef& ref : l.sky) ref = 0;
  l.sky_env = 0;
  l.fog_density = 0;
  l.fog_configured = false;
  l.flares.clear();
  // Clears a flare left half-built by an earlier file so it is not carried into this one.
  loaded_track().flare_under_way = Flare{};
}

bool lighting_parse(Stream* s) {
  Lighting& l = track_lighting();
  // Elements collect in this flare until flare_point or flare_vector ends it.
  Flare& flare = loaded_track().flare_under_way;
  std::string line;
  while (read_line(s, line)) {
    size_t start = line.find_first_not_of(" \t");
    // Lines of only spaces, tabs and CR are skipped.
    if (start == std::string::npos || line.find_first_not_of(" \t\r", start) == std::string::npos) continue;
    size_t key_end = line.find_first_of(" \t\r", start);
    if (key_end == std::string::npos) key_end = line.size();
    std::string key = line.substr(start, key_end - start);
    // args keeps everything after the key; the scanners skip its leading blanks.
    std::string args = line.substr(key_end);
    int sky = -1;
    for (int i = 0; i < SKY_FACES; i++)
      if (key == SKY_KEYS[i]) sky = i;
    if (key == "sun_vector") {
      scan_vector(args, l.sun_vector);
    } else if (key == "sun_color") {
      scan_vector(args, l.sun_color);
    } else if (key == "ambient") {
      scan_vector(args, l.ambient);
    } else if (key == "global_ambient") {
      scan_vector(args, l.global_ambient);
    } else if (sky >= 0 || key == "sky_env") {
      // The name is trimmed at both ends; it can come out empty and is still passed to
      // texture_ref.
      std::string name = trimmed(args);
      size_t first = name.find_first_not_of(" \t");
      name = first == std::string::npos ? std::string() : name.substr(first);
      (sky >= 0 ? l.sky[sky] : l.sky_env) = texture_ref(name.c_str());
    } else if (key == "flare_element") {
      FlareElement e;
      char texture[1024];
      // The format is "[a b] [r g b] size texture", with the texture at most 1023 characters.
      // Elements past FLARE_ELEMENTS are dropped without a message.
      if (scan_text(args, " [ %f %f ] [ %f %f %f ] %f %1023s", &e.a, &e.b, &e.color.x, &e.color.y, &e.color.z,
                    &e.size, texture) == 7 &&
          flare.element_count < FLARE_ELEMENTS) {
        e.texture = texture_ref(texture);
        flare.elements[flare.element_count++] = e;
      }
    } else if (key == "flare_point" || key == "flare_vector") {
      // A flare is pushed even when it has no elements. If the position cannot be read, the flare
      // stays under way and later elements still join it.
      if (scan_vector(args, flare.position)) {
        flare.kind = key == "flare_point" ? 0 : 1;
        l.flares.push(flare);
        flare = Flare{};
      }
    } else if (key == "fog") {
      float r, g, b, density;
      // Fog needs all four values; otherwise the line changes nothing.
      if (scan_text(args, " [ %f %f %f ] %f ", &r, &g, &b, &density) == 4) {
        l.fog_color[0] = r;
        l.fog_color[1] = g;
        l.fog_color[2] = b;
        l.fog_density = density;
      }
    } else {
      std::string rest = trimmed(line.substr(start));
      post_message("Error reading lighting: Unknown identifier '%.950s'\n", rest.c_str());
      // Settings from earlier lines stay applied when parsing stops at an unknown key.
      return false;
    }
  }
  return true;
}

void lighting_finish() {
  Lighting& l = track_lighting();
  // The normalisation runs after parsing, so the file's sun_vector need not be a unit vector.
  l.sun_vector = vec3_normalize(l.sun_vector);
  for (int i = 0; i < SKY_FACES; i++)
    if (!l.sky[i]) l.sky[i] = texture_ref(SKY_DEFAULT_NAMES[i]);
  if (!l.sky_env) l.sky_env = texture_ref(SKY_ENV_DEFAULT_NAME);
  // The scene turns these into exponential GL fog.
  l.fog_configured = true;
}

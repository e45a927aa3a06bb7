// command_line.cpp -- the option table and the command-line parser.
#include "app/app.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/settings.h"

// Tries to consume the argument at the cursor as the option called name, moving the cursor past
// whatever it used. With a null value pointer only the exact name matches, so "--nosound=1" never
// matches. With a value pointer it accepts "name value" or "name=value", and only this path
// recognises "--".
bool match_option(ArgCursor& cursor, const char* name, const char** value) {
  if (cursor.end_of_options || cursor.remaining <= 0) return false;
  const char* arg = cursor.next[0];
  if (!value) {
    if (strcmp(arg, name) != 0) return false;
    cursor.remaining--;
    cursor.next++;
    return true;
  }
  // "--" is consumed and ends option parsing, but reports no match, so the caller goes on and
  // treats every later argument as a file name.
  if (strcmp(arg, "--") == 0) {
    cursor.end_of_options = 1;
    cursor.remaining--;
    cursor.next++;
    return false;
  }
  // In the "name value" form the next argument becomes the value whatever it looks like, so
  // "--width --height" makes "--height" the width's value. When the name is the last argument the
  // value stays null, and each apply decides what null means.
  if (strcmp(arg, name) == 0) {
    cursor.remaining--;
    cursor.next++;
    *value = nullptr;
    if (cursor.remaining > 0) {
      *value = cursor.next[0];
      cursor.remaining--;
      cursor.next++;
    }
    return true;
  }
  // For "--width=800", n is 7, arg[7] is '=' and the value points at "800". Requiring '=' right
  // after the name keeps "--detail" from matching "--detail-x".
  size_t n = strlen(name);
  if (strncmp(arg, name, n) == 0 && arg[n] == '=') {
    *value = arg + n + 1;
    cursor.remaining--;
    cursor.next++;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- option table

namespace {

GameSettings& gs() { return game_settings(); }
StartupSettings& ss() { return startup_settings(); }

// The bounds of a number option that has no range of its own: finite, and
// far beyond any use.
constexpr float FREE_LIMIT = 1e6f;

// A whole number as "%d" reads it (blanks, a sign, digits, the rest
// ignored); one beyond an int is clamped to the int's range.
bool read_int(const char* v, int* out) {
  // A null value (an option given last with nothing after it) and text without leading digits both
  // fail and leave *out untouched, while "12abc" reads as 12.
  if (!v) return false;
  char* end = nullptr;
  long long n = strtoll(v, &end, 10);
  if (end == v) return false;
  *out = (int)clamp_finite(n, INT_MIN, INT_MAX);
  return true;
}

// A number as "%f" reads it; one too large for a float reads as infinite,
// which the options' clamps then treat as they treat a NaN.
bool read_float(const char* v, float* out, const char** rest = nullptr) {
  if (!v) return false;
  char* end = nullptr;
  float f = strtof(v, &end);
  if (end == v) return false;
  *out = f;
  if (rest) *rest = end;
  return true;
}

// "x,y,z" as "%f,%f,%f" reads it, each clamped to the free range.
bool read_triple(const char* v, Vec3* out) {
  // Each component after the first must follow a comma directly. strtof skips leading blanks, so
  // "1, 2,3" reads but "1 ,2,3" fails. A null v fails in read_float, because the comma test is
  // skipped for the first component.
  float c[3];
  for (int i = 0; i < 3; i++) {
    if (i > 0 && *v++ != ',') return false;
    if (!read_float(v, &c[i], &v)) return false;
  }
  *out = {clamp_finite(c[0], -FREE_LIMIT, FREE_LIMIT), clamp_finite(c[1], -FREE_LIMIT, FREE_LIMIT),
          clamp_finite(c[2], -FREE_LIMIT, FREE_LIMIT)};
  return true;
}

// A number option clamped to lo..hi into *out; false when no number is given.
bool read_int_into(const char* v, int* out, int lo, int hi) {
  // *out is written only after a number was read, so on failure it keeps its earlier value.
  int n;
  if (!read_int(v, &n)) return false;
  *out = clamp_finite(n, lo, hi);
  return true;
}
bool read_float_into(const char* v, float* out, float lo, float hi) {
  float f;
  if (!read_float(v, &f)) return false;
  *out = clamp_finite(f, lo, hi);
  return true;
}

// Each entry pairs a name, its value kind and its help text with an apply function that stores
// into the settings and returns false only for a value it cannot use, which stops the parse with
// an error. Entries such as "return x = true" return the stored true. Table order is both the help
// order and the matching order. A null apply is handled by the parser itself.
constexpr CommandOption OPTIONS[] = {
    {"--fugly", OptionArg::None, "flat shading",
     [](const char*) { return gs().flat_shading = true; }},
    {"--nosound", OptionArg::None, "no audio output",
     [](const char*) { return ss().nosound = true; }},
    {"--novertexarrays", OptionArg::None, "draw without vertex arrays",
     [](const char*) { return gs().no_vertex_arrays = true; }},
    {"--nolearn", OptionArg::None, "robots do not save the lines they learn",
     [](const char*) { gs().learn_lines = false; return true; }},
    {"--debug", OptionArg::None, "extra log lines (debug level 1)",
     [](const char*) { gs().debug_level = 1; return true; }},
    {"--super-debug", OptionArg::None, "even more log lines (debug level 2)",
     [](const char*) { gs().debug_level = 2; return true; }},
    {"--practice", OptionArg::None, "every robot rides as a tester",
     [](const char*) { return gs().practice = true; }},
    {"--warp", OptionArg::None, "100 steps a frame; finished races restart by themselves",
     [](const char*) { return ss().warp = true; }},
    {"--texture-detail", OptionArg::Int, "texture detail for models and ground, 0..4",
     [](const char* v) {
       // The ground detail is copied too, so "--texture-detail 3 --ground-texture-detail 1" leaves
       // the ground at 1, while the opposite order leaves both at 3.
       if (!read_int_into(v, &gs().texture_detail, 0, 4)) return false;
       gs().ground_texture_detail = gs().texture_detail;
       return true;
     }},
    {"--ground-texture-detail", OptionArg::Int, "ground texture detail, 0..4",
     [](const char* v) { return read_int_into(v, &gs().ground_texture_detail, 0, 4); }},
    {"--roostfrequency", OptionArg::Int, "roost particles, 0..1000",
     [](const char* v) { return read_int_into(v, &gs().roost_frequency, 0, 1000); }},
    {"--erode", OptionArg::Float, "how much roost digs the ground, 0..1",
     [](const char* v) { return read_float_into(v, &gs().erode, 0, 1); }},
    {"--detail", OptionArg::Float, "ground geometric detail",
     [](const char* v) { return read_float_into(v, &gs().ground_detail, 0, FREE_LIMIT); }},
    {"--max-detail-distance", OptionArg::Float, "distance (ft) of full ground detail",
     [](const char* v) {
       float f;
       // The outer distance is kept 5 ft beyond the full-detail one: 100 gives 100 and 105.
       if (!read_float_into(v, &f, 0, FREE_LIMIT)) return false;
       gs().max_detail_distance = f;
       gs().max_detail_outer = f + 5;
       return true;
     }},
    {"--lod-scale", OptionArg::Float, "model level-of-detail scale, 0.000001..1000000",
     [](const char* v) { return read_float_into(v, &gs().lod_scale, 0.000001f, 1000000.0f); }},
    {"--lod-bias", OptionArg::Float, "model level-of-detail bias",
     [](const char* v) { return read_float_into(v, &gs().lod_bias, -FREE_LIMIT, FREE_LIMIT); }},
    {"--lock-fps", OptionArg::Float, "draw at a fixed frame rate, advancing 1/rate a frame",
     [](const char* v) { return read_float_into(v, &ss().lock_fps, 0, 1000); }},
    {"--fake-lag", OptionArg::Float, "simulated network lag in ms, up to 1000",
     [](const char* v) {
       float f;
       // Converts milliseconds to seconds and then clamps to 0..1: 250 gives 0.25, 5000 gives 1
       // and a negative value gives 0.
       if (!read_float(v, &f)) return false;
       gs().fake_lag = clamp_finite(f * 0.001, 0, 1);
       return true;
     }},
    {"--fake-loss", OptionArg::Int, "simulated packet loss in percent, 0..100",
     [](const char* v) { return read_int_into(v, &gs().fake_loss, 0, 100); }},
    {"--record-audio", OptionArg::File, "record the sound into a file (hear it: aplay -f U8 -c 2 -r 88320 FILE)",
     [](const char* v) {
       // With no value after it the option is still accepted and nothing is recorded.
       if (v) ss().record_audio_file = v;
       return true;
     }},
    {"--record-video", OptionArg::None, "write every frame to standard output as PPM",
     [](const char*) { return ss().record_video = true; }},
    {"--rotate-lineup", OptionArg::Int, "rotate the start lineup this many places",
     [](const char* v) {
       // These integer options never fail. Because read_int's result is ignored, a missing or
       // non-numeric value leaves the setting as it was.
       if (v) read_int(v, &gs().rotate_lineup);
       return true;
     }},
    {"--editor", OptionArg::None, "the Tab key reaches the track editor",
     [](const char*) { return gs().editor_enabled = true; }},
    {"--hidden-pause", OptionArg::None, "no \"Paused\" text",
     [](const char*) {
       ss().show_pause_text = false;
       return true;
     }},
    {"--hidden-hud", OptionArg::None, "no HUD",
     [](const char*) {
       ss().draw_hud = false;
       return true;
     }},
    {"--bikes", OptionArg::Text, "no longer does anything",
     [](const char*) { return true; }},
    {"--width", OptionArg::Int, "window width",
     [](const char* v) {
       if (v) read_int(v, &gs().window_width);
       return true;
     }},
    {"--height", OptionArg::Int, "window height",
     [](const char* v) {
       if (v) read_int(v, &gs().window_height);
       return true;
     }},
    {"--depth", OptionArg::Int, "window colour depth",
     [](const char* v) {
       if (v) read_int(v, &ss().depth);
       return true;
     }},
    {"--draw-fps", OptionArg::Int, "frame-rate display level",
     [](const char* v) {
       if (v) read_int(v, &gs().draw_fps);
       return true;
     }},
    {"--draw-time", OptionArg::Int, "time display level",
     [](const char* v) {
       if (v) read_int(v, &gs().draw_time);
       return true;
     }},
    {"--draw-ping", OptionArg::Int, "ping display level",
     [](const char* v) {
       if (v) read_int(v, &gs().draw_ping);
       return true;
     }},
    {"--draw-render-stats", OptionArg::Int, "render statistics display level",
     [](const char* v) {
       if (v) read_int(v, &gs().draw_render_stats);
       return true;
     }},
    {"--accurate-skip", OptionArg::None, "skipping in a demo simulates instead of jumping",
     [](const char*) { return gs().accurate_skip = true; }},
    {"--track", OptionArg::Name, "the track directory to load at start",
     [](const char* v) {
       if (v) gs().track = v;
       return true;
     }},
    {"--connect", OptionArg::Name, "race server address (a leading \"kestrail:\" is dropped)",
     [](const char* v) {
       if (!v) return true;
       // Only an exact nine-character prefix is skipped; the rest of the text is stored as the
       // address.
       if (strncmp(v, "kestrail:", 9) == 0) v += 9;
       gs().server_address = v;
       return true;
     }},
    {"--password", OptionArg::Text, "race server password",
     [](const char* v) {
       if (v) gs().server_password = v;
       return true;
     }},
    {"--chase-center", OptionArg::Triple, "chase camera centre x,y,z in the bike's frame (ft)",
     [](const char* v) {
       // Unlike the other text and number options that accept a missing value, a missing triple is
       // an error here, because read_triple fails on null.
       return read_triple(v, &ss().chase_center);
     }},
    {"--open-home", OptionArg::None, "open the home folder in the file browser and exit",
     nullptr},
    {"--glfinish", OptionArg::None, "call glFinish after every frame",
     [](const char*) { return ss().glfinish = true; }},
};

constexpr int OPTION_COUNT = (int)(sizeof OPTIONS / sizeof OPTIONS[0]);

// This gives the suffix shown after each name in the help list; the final return covers a value
// outside the listed cases.
const char* arg_placeholder(OptionArg arg) {
  switch (arg) {
    case OptionArg::None: return "";
    case OptionArg::Int: return " N";
    case OptionArg::Float: return " X";
    case OptionArg::File: return " FILE";
    case OptionArg::Name: return " NAME";
    case OptionArg::Text: return " TEXT";
    case OptionArg::Triple: return " X,Y,Z";
  }
  return "";
}

// Options of our own that Linux users expect; they are not settings.
constexpr const char* HELP_OPTION = "--help";
constexpr const char* VERSION_OPTION = "--version";

}  // namespace

const CommandOption* command_options(int* count) {
  *count = OPTION_COUNT;
  return OPTIONS;
}

// Each row pads name plus placeholder to 28 columns, and snprintf cuts any row beyond the 256-byte
// buffer. --help and --version are added at the end because they are not in the table.
std::string command_line_help() {
  std::string out = "usage: kestrail [options] [demo file]\n";
  char line[256];
  for (const CommandOption& o : OPTIONS) {
    std::string left = std::string(o.name) + arg_placeholder(o.arg);
    snprintf(line, sizeof line, "  %-28s %s\n", left.c_str(), o.help);
    out += line;
  }
  snprintf(line, sizeof line, "  %-28s %s\n", HELP_OPTION, "show this list and exit");
  out += line;
  snprintf(line, sizeof line, "  %-28s %s\n", VERSION_OPTION, "show the version and exit");
  out += line;
  return out;
}

CommandLine parse_command_line(int argc, char** argv, std::string* errors) {
  CommandLine result;
  ArgCursor cursor{argc, argv, 0};
  // argv[0] is the program name and is never read as an option or a file.
  if (cursor.remaining >= 1) {  // the program name
    cursor.remaining--;
    cursor.next++;
  }
  char message[512];
  // Each pass consumes at least one argument (a match, a "--" or a file name below), so the loop
  // ends.
  while (cursor.remaining > 0) {
    bool matched = false;
    if (!cursor.end_of_options) {
      // The table is scanned from the start for every argument. Only value-taking entries notice
      // "--", so a "--" is consumed at the first such entry.
      for (const CommandOption& o : OPTIONS) {
        const char* value = nullptr;
        bool hit = o.arg == OptionArg::None ? match_option(cursor, o.name, nullptr)
                                            : match_option(cursor, o.name, &value);
        if (!hit) {
          // After "--" is consumed the cursor points at a different argument, so the scan stops
          // instead of testing it against the remaining entries.
          if (cursor.end_of_options) break;  // "--" was consumed
          continue;
        }
        matched = true;
        // The exit code is 0 and any later arguments are never examined.
        if (!o.apply) {  // "--open-home" ends the parse at once
          result.open_home = true;
          result.exit_code = 0;
          return result;
        }
        // --bikes adds a warning to errors and parsing continues.
        if (strcmp(o.name, "--bikes") == 0) *errors += "--bikes doesn't do anything anymore\n";
        if (!o.apply(value)) {
          snprintf(message, sizeof message, "Bad arg for %s\n", o.name);
          *errors += message;
          result.exit_code = 1;
          return result;
        }
        // The first matching entry wins, and the next argument starts a fresh scan.
        break;
      }
      if (matched) continue;
      // This guards the cursor.next[0] read below when "--" was the final argument.
      if (cursor.remaining <= 0) break;  // "--" was the last argument
      if (!cursor.end_of_options) {
        const char* arg = cursor.next[0];
        // --help and --version are checked only when no table entry matched and before "--". They
        // return at once, so arguments after them go unread.
        if (strcmp(arg, HELP_OPTION) == 0) {
          result.output = command_line_help();
          result.exit_code = 0;
          return result;
        }
        if (strcmp(arg, VERSION_OPTION) == 0) {
          result.output = "Kestrail " KT_VERSION "\n";
          result.exit_code = 0;
          return result;
        }
      }
    }
    // Not an option: a file name.
    const char* arg = cursor.next[0];
    cursor.remaining--;
    cursor.next++;
    // Before "--", a leftover argument starting with '-' is an unknown option, and %.400s keeps
    // the message within the 512-byte buffer. After "--", "-x" is accepted as a file name.
    if (arg[0] == '-' && !cursor.end_of_options) {
      snprintf(message, sizeof message, "bad option '%.400s'\n", arg);
      *errors += message;
      result.exit_code = 1;
      return result;
    }
    // Only one file is taken, so a second one stops the parse with exit code 1.
    if (!result.file.empty()) {
      *errors += "Too many files!\n";
      result.exit_code = 1;
      return result;
    }
    result.file = arg;
  }
  // exit_code is not set on this path, so it keeps whatever a fresh CommandLine holds.
  return result;
}

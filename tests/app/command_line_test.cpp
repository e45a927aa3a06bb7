// command_line_test.cpp -- option matching, every option's value forms,
// clamps and messages, numbers that are not finite, the file-name rules, and
// the README's option list.
#include "app/app.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/settings.h"

namespace {

// Bundles one parse's result with everything the parser wrote to its error stream, so a case can
// check the exit code and the exact messages together.
struct Parsed {
  CommandLine cl;
  std::string errors;
};

// Parses the words as a real run would: settings are reset first so no case sees an earlier one's
// values, and the program name goes in front as the first argument.
Parsed parse(std::vector<std::string> args) {
  settings_reset();
  args.insert(args.begin(), "kestrail");
  std::vector<char*> argv;
  // The pointers point into args, which lives until this function returns, so they stay valid for
  // the whole parse_command_line call.
  for (std::string& a : args) argv.push_back(a.data());
  Parsed p;
  // The exit code -1 means parsing finished and the program carries on. The other tests show 0 for
  // an early clean exit (help, version, open-home) and 1 for a refused command line.
  p.cl = parse_command_line((int)argv.size(), argv.data(), &p.errors);
  return p;
}

// The cursor walks the list in order. "--track arena" uses two words, "--track=mud" uses one, and
// the failed "--tr" uses none. "--track --" then uses two, which leaves only "-x".
TEST(MatchOption, ValueForms) {
  std::vector<std::string> storage = {"--track", "arena", "--track=mud", "--track", "--", "-x"};
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  // Unlike parse(), this argv has no program name, so matching starts on the first option.
  ArgCursor c{(int)argv.size(), argv.data(), 0};
  const char* v = nullptr;
  ASSERT_TRUE(match_option(c, "--track", &v));
  EXPECT_STREQ(v, "arena");
  ASSERT_TRUE(match_option(c, "--track", &v));
  EXPECT_STREQ(v, "mud");
  // The cursor stays on the third "--track" here, which is why the next match still finds it.
  EXPECT_FALSE(match_option(c, "--tr", nullptr));  // without a value place: exact names only
  ASSERT_TRUE(match_option(c, "--track", &v));
  EXPECT_STREQ(v, "--");  // "name value" takes whatever follows
  EXPECT_FALSE(match_option(c, "--track", &v));
  // The one word left is "-x", which no call consumed.
  EXPECT_EQ(c.remaining, 1);
}

TEST(MatchOption, DoubleDashEndsOptionsAndLastNameHasNoValue) {
  std::vector<std::string> storage = {"--", "--track"};
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  ArgCursor c{2, argv.data(), 0};
  const char* v = "unset";
  // The "--" is used up without matching, and it marks the end of options. Every later call fails,
  // even on a word that looks like an option.
  EXPECT_FALSE(match_option(c, "--track", &v));
  EXPECT_EQ(c.end_of_options, 1);
  EXPECT_EQ(c.remaining, 1);
  EXPECT_FALSE(match_option(c, "--track", &v));  // nothing matches after "--"

  std::vector<std::string> last = {"--track"};
  char* one[] = {last[0].data()};
  ArgCursor d{1, one, 0};
  // When the name is the last word, it still matches, but the value is set to null rather than
  // left alone. Callers must check for null.
  ASSERT_TRUE(match_option(d, "--track", &v));
  EXPECT_EQ(v, nullptr);
}

// Every option with the effect of one good value, both value forms.
TEST(CommandLine, EveryOptionTakesEffect) {
  using Check = std::function<bool()>;
  // The lambdas read these references after each parse, so each check sees the values that case
  // produced.
  GameSettings& g = game_settings();
  StartupSettings& s = startup_settings();
  struct Case {
    std::vector<std::string> args;
    Check check;
  } cases[] = {
      {{"--fugly"}, [&] { return g.flat_shading; }},
      {{"--nosound"}, [&] { return s.nosound; }},
      {{"--novertexarrays"}, [&] { return g.no_vertex_arrays; }},
      {{"--nolearn"}, [&] { return !g.learn_lines; }},
      {{"--debug"}, [&] { return g.debug_level == 1; }},
      {{"--super-debug"}, [&] { return g.debug_level == 2; }},
      {{"--practice"}, [&] { return g.practice; }},
      {{"--warp"}, [&] { return s.warp; }},
      {{"--texture-detail", "9"}, [&] { return g.texture_detail == 4 && g.ground_texture_detail == 4; }},
      {{"--texture-detail=2"}, [&] { return g.texture_detail == 2 && g.ground_texture_detail == 2; }},
      {{"--ground-texture-detail", "-3"}, [&] { return g.ground_texture_detail == 0 && g.texture_detail == 0; }},
      {{"--roostfrequency", "-5"}, [&] { return g.roost_frequency == 0; }},
      {{"--roostfrequency=5000"}, [&] { return g.roost_frequency == 1000; }},
      {{"--erode", "1.5"}, [&] { return g.erode == 1.0f; }},
      {{"--erode=0.25"}, [&] { return g.erode == 0.25f; }},
      {{"--detail", "0.5"}, [&] { return g.ground_detail == 0.5f; }},
      {{"--max-detail-distance", "40"}, [&] { return g.max_detail_distance == 40 && g.max_detail_outer == 45; }},
      {{"--lod-scale", "0"}, [&] { return g.lod_scale == 0.000001f; }},
      {{"--lod-scale=1e9"}, [&] { return g.lod_scale == 1000000.0f; }},
      {{"--lod-bias", "-2.5"}, [&] { return g.lod_bias == -2.5f; }},
      {{"--lock-fps", "50"}, [&] { return s.lock_fps == 50; }},
      {{"--fake-lag", "2500"}, [&] { return g.fake_lag == 1.0; }},
      {{"--fake-lag=250"}, [&] { return std::abs(g.fake_lag - 0.25) < 1e-9; }},
      {{"--fake-loss", "150"}, [&] { return g.fake_loss == 100; }},
      {{"--record-audio", "out.raw"}, [&] { return s.record_audio_file == "out.raw"; }},
      {{"--record-video"}, [&] { return s.record_video; }},
      {{"--rotate-lineup", "3"}, [&] { return g.rotate_lineup == 3; }},
      {{"--editor"}, [&] { return g.editor_enabled; }},
      {{"--hidden-pause"}, [&] { return !s.show_pause_text; }},
      {{"--hidden-hud"}, [&] { return !s.draw_hud; }},
      {{"--width", "1024", "--height=768"}, [&] { return g.window_width == 1024 && g.window_height == 768; }},
      {{"--depth", "32"}, [&] { return s.depth == 32; }},
      {{"--draw-fps", "1", "--draw-time", "2", "--draw-ping", "3", "--draw-render-stats", "4"},
       [&] { return g.draw_fps == 1 && g.draw_time == 2 && g.draw_ping == 3 && g.draw_render_stats == 4; }},
      {{"--accurate-skip"}, [&] { return g.accurate_skip; }},
      {{"--track", "arena"}, [&] { return g.track == "arena"; }},
      {{"--connect", "kestrail:race.example:19800"}, [&] { return g.server_address == "race.example:19800"; }},
      {{"--connect=race.example:19800"}, [&] { return g.server_address == "race.example:19800"; }},
      {{"--password", "sekrit"}, [&] { return g.server_password == "sekrit"; }},
      {{"--chase-center", "1,2.5,-3"},
       [&] { return s.chase_center.x == 1 && s.chase_center.y == 2.5f && s.chase_center.z == -3; }},
      {{"--glfinish"}, [&] { return s.glfinish; }},
  };
  // Each case gets a fresh parse, so one case's option cannot satisfy another's check.
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(p.cl.exit_code, -1) << c.args[0] << ": " << p.errors;
    EXPECT_TRUE(c.check()) << c.args[0];
  }
}

// Each numeric option is tried with a word that is not a number and with no value at all. Both
// must give exit code 1 and exactly one "Bad arg for" line that names the option.
TEST(CommandLine, NumericOptionsRejectBadOrMissingValues) {
  const char* numeric[] = {"--texture-detail", "--ground-texture-detail", "--roostfrequency",
                           "--erode", "--detail", "--max-detail-distance", "--lod-scale",
                           "--lod-bias", "--lock-fps", "--fake-lag", "--fake-loss"};
  for (const char* name : numeric) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{name, "lots"}, std::vector<std::string>{name}}) {
      Parsed p = parse(args);
      EXPECT_EQ(p.cl.exit_code, 1) << name;
      EXPECT_EQ(p.errors, std::string("Bad arg for ") + name + "\n");
    }
  }
  // A triple needs three comma-separated numbers, so "1,2" is refused like a bad number.
  Parsed p = parse({"--chase-center", "1,2"});
  EXPECT_EQ(p.cl.exit_code, 1);
  EXPECT_EQ(p.errors, "Bad arg for --chase-center\n");
}

// Every number the options set, finite and inside the range it is kept in.
void expect_numbers_in_range(const std::string& what) {
  const GameSettings& g = game_settings();
  const StartupSettings& s = startup_settings();
  // Each bound matches the clamps in EveryOptionTakesEffect. For example, the outer distance may
  // reach 1e6 + 5 because 40 for the distance gave 45 for the outer value. The lod scale's floor
  // is 0.000001.
  const struct {
    const char* name;
    double value, lo, hi;
  } numbers[] = {
      {"texture detail", (double)g.texture_detail, 0, 4},
      {"ground texture detail", (double)g.ground_texture_detail, 0, 4},
      {"roost frequency", (double)g.roost_frequency, 0, 1000},
      {"erode", g.erode, 0, 1},
      {"ground detail", g.ground_detail, 0, 1e6},
      {"max detail distance", g.max_detail_distance, 0, 1e6},
      {"max detail outer", g.max_detail_outer, 0, 1e6 + 5},
      {"lod scale", g.lod_scale, 0.000001f, 1e6},
      {"lod bias", g.lod_bias, -1e6, 1e6},
      {"lock fps", s.lock_fps, 0, 1000},
      {"fake lag", g.fake_lag, 0, 1},
      {"fake loss", (double)g.fake_loss, 0, 100},
      {"chase x", s.chase_center.x, -1e6, 1e6},
      {"chase y", s.chase_center.y, -1e6, 1e6},
      {"chase z", s.chase_center.z, -1e6, 1e6},
  };
  // Every number is checked after every parse, not just the one the option sets. A stray
  // non-finite value anywhere would fail here.
  for (const auto& n : numbers) {
    EXPECT_TRUE(std::isfinite(n.value)) << what << ": " << n.name;
    EXPECT_GE(n.value, n.lo) << what << ": " << n.name;
    EXPECT_LE(n.value, n.hi) << what << ": " << n.name;
  }
}

// Covers every option whose value is an integer, a float or a triple. Each one gets values that
// are not finite or that overflow its type.
TEST(CommandLine, NonFiniteNumbersLeaveFiniteSettingsInRange) {
  int count;
  const CommandOption* options = command_options(&count);
  for (int i = 0; i < count; i++) {
    const CommandOption& o = options[i];
    // Only these three kinds take numbers, so flags and text options are skipped.
    if (o.arg != OptionArg::Int && o.arg != OptionArg::Float && o.arg != OptionArg::Triple) continue;
    // Too large for a float, and too large for an int.
    for (std::string number : {"nan", "inf", "-inf", "1e39", "-99999999999999999999", "99999999999999999999"}) {
      // For a triple, the bad number sits in the middle between two good ones. The bad value must
      // still be caught even with good values on both sides.
      std::string value = o.arg == OptionArg::Triple ? "1," + number + ",2" : number;
      Parsed p = parse({o.name, value});
      // A word that is no number is refused as any other; the rest are clamped.
      EXPECT_TRUE(p.cl.exit_code == -1 || p.errors == std::string("Bad arg for ") + o.name + "\n")
          << o.name << " " << value << ": " << p.errors;
      expect_numbers_in_range(std::string(o.name) + " " + value);
    }
  }
  // The documented clamps of the huge values: an int too large is the
  // largest int, a float too large is infinite and so the bottom.
  EXPECT_EQ(parse({"--roostfrequency", "99999999999999999999"}).cl.exit_code, -1);
  // The 20-digit value first becomes the largest int, and the roost frequency clamp then brings it
  // down to 1000.
  EXPECT_EQ(game_settings().roost_frequency, 1000);
  EXPECT_EQ(parse({"--erode", "1e39"}).cl.exit_code, -1);
  EXPECT_EQ(game_settings().erode, 0.0f);
  // NaN fails every comparison, yet it still ends at the lod scale's floor of 0.000001 rather than
  // passing through.
  EXPECT_EQ(parse({"--lod-scale", "nan"}).cl.exit_code, -1);
  EXPECT_EQ(game_settings().lod_scale, 0.000001f);
}

// These options take a missing value without a message and leave their setting as it was.
TEST(CommandLine, UncheckedOptionsIgnoreAMissingValue) {
  for (const char* name : {"--track", "--width", "--rotate-lineup", "--connect", "--record-audio"}) {
    Parsed p = parse({name});
    EXPECT_EQ(p.cl.exit_code, -1) << name;
    EXPECT_EQ(p.errors, "") << name;
  }
  // 640 is the width after settings_reset, which shows the missing value changed nothing.
  EXPECT_EQ(game_settings().window_width, 640);
}

// A word that is not an option names a file, and a second such word is refused. Its message is
// "Too many files!", while the first file is kept. After "--", even words that start with a dash
// are files. "--bikes" only warns, and parsing goes on with exit code -1.
TEST(CommandLine, FileNamesAndEndOfOptions) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string file, errors;
  } cases[] = {
      {{"race.ktdemo"}, -1, "race.ktdemo", ""},
      {{"a.ktdemo", "b.ktdemo"}, 1, "a.ktdemo", "Too many files!\n"},
      {{"-x"}, 1, "", "bad option '-x'\n"},
      {{"--no-such-thing"}, 1, "", "bad option '--no-such-thing'\n"},
      {{"--", "-x"}, -1, "-x", ""},
      {{"--fugly", "--", "--fugly"}, -1, "--fugly", ""},
      {{"--", "-a", "-b"}, 1, "-a", "Too many files!\n"},
      {{"--bikes", "4"}, -1, "", "--bikes doesn't do anything anymore\n"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(p.cl.exit_code, c.exit_code) << c.args[0];
    EXPECT_EQ(p.cl.file, c.file) << c.args[0];
    EXPECT_EQ(p.errors, c.errors) << c.args[0];
  }
}

// Parsing stops at "--open-home" with exit code 0. The earlier "--fugly" has taken effect, and the
// later "--nosound" has not. The unknown "-bad" after it is never reached.
TEST(CommandLine, OpenHomeStopsParsing) {
  Parsed p = parse({"--fugly", "--open-home", "--nosound", "-bad"});
  EXPECT_TRUE(p.cl.open_home);
  EXPECT_EQ(p.cl.exit_code, 0);
  EXPECT_TRUE(game_settings().flat_shading);
  EXPECT_FALSE(startup_settings().nosound);
}

// The help text must be exactly command_line_help() and must name every option in the table. The
// version text must start with "Kestrail ".
TEST(CommandLine, HelpAndVersionPrintAndExitZero) {
  Parsed help = parse({"--help"});
  EXPECT_EQ(help.cl.exit_code, 0);
  EXPECT_EQ(help.cl.output, command_line_help());
  int count;
  const CommandOption* options = command_options(&count);
  for (int i = 0; i < count; i++)
    EXPECT_NE(help.cl.output.find(options[i].name), std::string::npos) << options[i].name;
  Parsed version = parse({"--version"});
  EXPECT_EQ(version.cl.exit_code, 0);
  // rfind starting at position 0 can only match at the start, so this is a starts-with test.
  EXPECT_EQ(version.cl.output.rfind("Kestrail ", 0), 0u);
}

// The README lists the options between two markers; the list must be the
// program's own "--help" text, so the two cannot drift apart.
TEST(CommandLine, ReadmeListsTheOptionTable) {
  // KT_SOURCE_DIR gives the source tree's path at compile time, so the test finds README.md from
  // any build directory.
  std::ifstream in(KT_SOURCE_DIR "/README.md");
  ASSERT_TRUE(in) << "README.md not found";
  std::stringstream s;
  s << in.rdbuf();
  std::string readme = s.str();
  // The begin marker includes the line that opens the code fence, and the end marker includes the
  // line that closes it. What lies between them must equal the help text byte for byte.
  const std::string begin = "<!-- options:begin -->\n```\n", end = "```\n<!-- options:end -->";
  size_t a = readme.find(begin), b = readme.find(end);
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  // The substring starts just past the begin marker and ends where the end marker starts. For
  // example, with the begin marker at 10 and 30 bytes long, and the end marker at 100, it is the
  // 60 bytes from 40 to 99.
  EXPECT_EQ(readme.substr(a + begin.size(), b - a - begin.size()), command_line_help())
      << "regenerate the list with: build/release/kestrail --help";
}

}  // namespace

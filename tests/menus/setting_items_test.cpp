// setting_items_test.cpp -- the player's settings through the configuration
// file: every key's range and options, the keys with extra effects, the
// skin lists, malformed files, and a writer killed at random moments.
#include "menus/setting_items.h"
#include "menus/menu.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "data/config.h"
#include "data/data.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode so CR and NUL bytes come back unchanged for byte-for-byte
// comparisons; a file that cannot be opened yields an empty string.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test gets its own scratch tree named after the process id and the test name, and all
// settings, bindings and skin lists are rebuilt in SetUp, because they are process-wide state
// shared by every test.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("kt_menus_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything an earlier run of the same test left behind before the directories are made
    // again.
    fs::remove_all(root);
    home = root / "xdg" / "Kestrail";
    fs::create_directories(home);
    // The config file and any added skin files live in home, the Kestrail directory under this
    // data root; KT_HOME points the skin lists at the fixture skins.
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    setenv("KT_HOME", KT_TEST_DIR "/fixtures/skins", 1);
    // The paths are reset only after both variables are set, and the skin lists are built last;
    // the skin-list test repeats the same reset-then-build order after adding files.
    data_paths_reset();
    log_reset();
    log_open((root / "log.txt").c_str());
    settings_reset();
    bike_settings_reset();
    bindings_reset();
    // With no mode names given, the video_mode choice offers only "Default Fullscreen" and
    // "Windowed", the two options the choice test expects.
    set_video_mode_names(nullptr, 0);
    build_skin_lists();
  }
  // Unsets both variables and resets the paths again so no later test resolves files into this
  // tree once it is deleted.
  void TearDown() override {
    log_reset();
    unsetenv("KT_HOME");
    unsetenv("XDG_DATA_HOME");
    data_paths_reset();
    fs::remove_all(root);
  }

  // Parses text as a config file through an in-memory stream against a fresh table; it merges into
  // the current settings, so keys absent from text keep their values and a bad value keeps the old
  // one.
  static void read(const std::string& text) {
    std::vector<ConfigEntry> table = config_table();
    Stream* s = open_memory_stream(text.data(), (int)text.size());
    config_read_stream(s, table);
    close_stream(s);
  }
  // The full file text that the current settings would be written as.
  static std::string written() { return config_text(config_table()); }
  // The value written for key, or "<none>" when the key has no line.
  static std::string value(const std::string& key) {
    // The leading newline lets the first key match the same "\nkey=" pattern as the others, and
    // the pattern keeps "laps" from matching inside another key such as "xlaps=".
    std::string text = "\n" + written();
    size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return "<none>";
    // Skips the newline and the "=": for "\nlaps=5.000000\n" and key "laps", the match is at 0, at
    // becomes 6 and the result is "5.000000"; on a last line without newline, substr runs to the
    // end.
    at += key.size() + 2;
    return text.substr(at, text.find('\n', at) - at);
  }

  // home is where the config file is written and where the skin-list test drops new skin files.
  fs::path root, home;
};

// ---------------------------------------------------------------- ranges and options

struct RangeCase {
  const char* key;
  const char* below;  // a value under the minimum
  const char* min;    // as written
  // A value over the maximum.
  const char* above;
  // The maximum as written.
  const char* max;
};

// Every numeric key written back uses six decimals, even counts such as laps; for example
// "laps=99" is written as "laps=50.000000".
TEST_F(SettingsFileTest, EveryNumberKeyClampsToItsRange) {
  const RangeCase cases[] = {
      {"minutes", "-1", "0.000000", "61", "60.000000"},
      {"laps", "-1", "0.000000", "99", "50.000000"},
      {"ghost_fade_distance", "-0.5", "0.000000", "41", "40.000000"},
      {"stability", "-10", "0.000000", "101", "100.000000"},
      {"leveling", "-1", "0.000000", "200", "100.000000"},
      {"roll_damping", "-1", "0.000000", "100.5", "100.000000"},
      {"roll_limit_angle", "-1", "0.000000", "181", "180.000000"},
      {"roll_limit_factor", "-1", "0.000000", "65", "64.000000"},
      {"steering_damping", "-1", "0.000000", "101", "100.000000"},
      {"steering_strength", "-1", "0.000000", "101", "100.000000"},
      {"max_steering_force", "-5", "0.000000", "1005", "1000.000000"},
      {"direct_steering", "-0.125", "0.000000", "1.125", "1.000000"},
      {"slow_damping_speed", "-1", "0.000000", "101", "100.000000"},
      {"slow_damping_factor", "0.75", "1.000000", "10.25", "10.000000"},
      {"land_damping_falloff", "-0.0625", "0.000000", "0.5625", "0.500000"},
      {"land_damping_factor", "0.75", "1.000000", "3.25", "3.000000"},
      {"auto_clutch_rpms", "-100", "0.000000", "5100", "5000.000000"},
      {"brake_torque", "-10", "0.000000", "510", "500.000000"},
      {"rear_brake_torque", "-10", "0.000000", "510", "500.000000"},
      {"max_dab_speed", "9", "10.000000", "21", "20.000000"},
      {"front_sprocket_adjustment", "-3", "-2.000000", "3", "2.000000"},
      {"rear_sprocket_adjustment", "-3", "-2.000000", "3", "2.000000"},
      {"fork_compression_adjustment", "-1", "0.000000", "101", "100.000000"},
      {"fork_rebound_adjustment", "-1", "0.000000", "101", "100.000000"},
      {"fork_spring_rate_adjustment", "-1", "0.000000", "101", "100.000000"},
      {"fork_preload_adjustment", "-1", "0.000000", "101", "100.000000"},
      {"fork_oil_level_adjustment", "-1", "0.000000", "101", "100.000000"},
      {"shock_compression_adjustment", "-1", "0.000000", "101", "100.000000"},
      {"shock_rebound_adjustment", "-1", "0.000000", "101", "100.000000"},
      {"shock_spring_rate_adjustment", "-1", "0.000000", "101", "100.000000"},
      {"shock_preload_adjustment", "-1", "0.000000", "101", "100.000000"},
      {"rider_yspring", "-1", "0.000000", "101", "100.000000"},
      {"rider_ydamping", "-1", "0.000000", "101", "100.000000"},
      {"rider_zspring", "-1", "0.000000", "101", "100.000000"},
      {"rider_zdamping", "-1", "0.000000", "101", "100.000000"},
      {"rider_mass_distribution", "0.32", "0.330000", "0.51", "0.500000"},
      {"ground_detail", "-1", "0.000000", "101", "100.000000"},
      {"ground_texture_detail", "-1", "0.000000", "11", "10.000000"},
      {"roost_density", "-10", "0.000000", "1010", "1000.000000"},
      {"model_detail", "-1", "0.000000", "101", "100.000000"},
      {"model_texture_detail", "-1", "0.000000", "11", "10.000000"},
      {"fov", "9", "10.000000", "171", "170.000000"},
      {"first_person_height", "-0.03125", "0.000000", "1.03125", "1.000000"},
      {"first_person_angle", "-1", "0.000000", "41", "40.000000"},
      {"volume", "-1", "0.000000", "11", "10.000000"},
  };
  // Each case reads the low and the high line separately; the second read overwrites what the
  // first set, so both ends are checked on one key.
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.key);
    read(std::string(c.key) + "=" + c.below + "\n");
    EXPECT_EQ(value(c.key), c.min);
    read(std::string(c.key) + "=" + c.above + "\n");
    EXPECT_EQ(value(c.key), c.max);
  }
}

struct ChoiceCase {
  std::string key;
  std::vector<const char*> options;
};

TEST_F(SettingsFileTest, EachChoiceTakesEveryOption) {
  const std::vector<const char*> no_yes = {"No", "Yes"};
  const std::vector<const char*> brakes = {"Normal", "Antilock"};
  // Listed in the order lineup_from_gates numbers them, Empty as 0 through "Robot (4 stroke)" as
  // 4.
  const std::vector<const char*> gates = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
  std::vector<ChoiceCase> cases = {
      {"record", no_yes},
      {"skill", {"Novice", "Amateur", "Expert"}},
      {"time_trial_abort", no_yes},
      {"bike",
       {"crf250(2009)", "kx250f(2009)", "rmz250(2009)", "yz250f(2009)", "crf250(2008)", "kx250f(2008)",
        "rmz250(2008)", "yz250f(2008)", "crf250(2007)", "kx250f(2007)", "rmz250(2007)", "yz250f(2007)",
        "yz250f_se(2006)", "cr125", "kx125", "rm125", "yz125"}},
      {"rider_texture", {"default", "team", "red"}},
      {"head_texture", {"default", "silver"}},
      {"bike_texture", {"default", "works"}},  // the crf250's
      {"wheel_texture", {"default", "gold"}},
      {"arcade", no_yes},
      {"front_brake", brakes},
      {"rear_brake", brakes},
      {"stop_wheelies", {"No", "Yes", "Front Only"}},
      {"auto_shift", no_yes},
      {"auto_dab", no_yes},
      {"sticky_dab", no_yes},
      {"reverse_steering", no_yes},
      {"lean_indicator", no_yes},
      {"video_mode", {"Default Fullscreen", "Windowed"}},
      {"ground_texture_dim", {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"}},
      {"ground_mipmaps", no_yes},
      {"use_fbo", no_yes},
      {"use_shader", no_yes},
      {"lens_flare", no_yes},
      {"hide_rider", no_yes},
      {"rigid_camera", no_yes},
      {"playback_mode", {"Playback Only", "Race Against"}},
  };
  // Gate keys always have two digits: gate 3 is "slot03", gate 12 is "slot12"; a one-digit form
  // such as "slot5" is not a key.
  for (int g = 0; g < GATE_COUNT; g++) cases.push_back({(g < 10 ? "slot0" : "slot") + std::to_string(g), gates});
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.key);
    // The option must come back verbatim, so each option of every choice is accepted exactly as
    // listed.
    for (const char* option : c.options) {
      read(c.key + "=" + option + "\n");
      EXPECT_EQ(value(c.key), option);
    }
    // Back to the bike whose skins the bike_texture row lists.
    if (c.key == "bike") read("bike=crf250(2009)\n");
  }
}

// ---------------------------------------------------------------- the file's edge cases

TEST_F(SettingsFileTest, EdgeCasesOfTheFile) {
  // A line that is not a number leaves the previous value: the clamped 50 survives "letters", and
  // after a reset the default 5 does.
  read("laps=99\n");
  EXPECT_EQ(player_settings().laps, 50);
  read("laps=letters\n");
  EXPECT_EQ(player_settings().laps, 50);
  settings_reset();
  read("laps=letters\n");
  EXPECT_EQ(player_settings().laps, 5);

  // A bike name without a year still selects a bike: "kx250f" becomes "kx250f(2008)" in both the
  // file and the game settings.
  read("bike=kx250f\n");
  EXPECT_EQ(value("bike"), "kx250f(2008)");
  EXPECT_EQ(game_settings().player_bike, "kx250f(2008)");

  // Choices match case-sensitively: "expert" is refused and skill keeps its default.
  read("skill=expert\n");
  EXPECT_EQ(value("skill"), "Novice");

  // The "(min,max)name" form makes an axis binding and leaves key_name empty.
  read("left_key=(0.1,0.9)Joystick1.axis[0]\n");
  const BindingRecord& left = bindings()[BIND_LEFT];
  EXPECT_EQ(left.key_name, "");
  EXPECT_EQ(left.axis_name, "Joystick1.axis[0]");
  EXPECT_FLOAT_EQ(left.axis_min, 0.1f);
  EXPECT_FLOAT_EQ(left.axis_max, 0.9f);
  // Both the bare and the "(k)"-prefixed form bind a key, and either is always written back with
  // the "(k)" prefix.
  for (const char* form : {"right_key=page up\n", "right_key=(k)page up\n"}) {
    read(form);
    EXPECT_EQ(bindings()[BIND_RIGHT].key_name, "page up") << form;
    EXPECT_EQ(value("right_key"), "(k)page up");
  }

  // The name keeps at most 63 characters and the number at most 3: "12345" becomes "123".
  read("name=" + std::string(100, 'n') + "\n");
  EXPECT_EQ(game_settings().player_name, std::string(63, 'n'));
  read("number=12345\n");
  EXPECT_EQ(game_settings().player_number, "123");

  // CRLF lines read the same as LF lines: after the CR form, restoring the two keys to their
  // earlier values gives the earlier text, and reading the same values in LF form gives the CR
  // form's text again.
  std::string before = written();
  read("server_name=a.example\r\nvolume=3\r\n");
  std::string with_cr = written();
  read("server_name=localhost\nvolume=10\n");
  EXPECT_EQ(written(), before);
  read("server_name=a.example\nvolume=3\n");
  EXPECT_EQ(written(), with_cr);
}

// The file written from these settings, read into fresh settings, must write back identically; the
// mix covers gates, a skin, bindings with negative axis ranges and a history entry.
TEST_F(SettingsFileTest, WrittenAndReadBackGivesTheSameSettings) {
  read("xres=1024\nyres=-5\nskill=Expert\nminutes=2.5\nslot00=Human\nslot19=Empty\nbike=kx250f(2009)\n"
       "bike_texture=green\nname=Ned\nrider_texture=red\nstability=50\nroll_damping=12\nfront_brake=Normal\n"
       "rider_mass_distribution=0.47\nvideo_mode=Windowed\nserver_name=race.example\n"
       "server_name_hist03=old.example\nfov=90\nbillboard_optimize_lookahead=3\n"
       "throttle_key=(0.0625,0.9375)Gamepad1.axis[5]\nleft_key=(-0.0625,-0.9375)Joystick1.axis[0]\n"
       "screenshot_key=F12\n");
  std::string first = written();
  // The same resets as SetUp, so the second read starts from defaults and not from the first
  // read's values.
  settings_reset();
  bike_settings_reset();
  bindings_reset();
  build_skin_lists();
  read(first);
  EXPECT_EQ(written(), first);
  EXPECT_EQ(value("bike_texture"), "green");
  EXPECT_EQ(value("roll_damping"), "12.000000");
  // Axis ranges are written with six decimals: 0.0625 becomes "0.062500".
  EXPECT_EQ(value("throttle_key"), "(0.062500,0.937500)Gamepad1.axis[5]");
  EXPECT_EQ(value("left_key"), "(-0.062500,-0.937500)Joystick1.axis[0]");
  // yres is not clamped: -5 is kept as the window height.
  EXPECT_EQ(game_settings().window_height, -5);
}

// Selecting a bike rebuilds the bike_texture list for that bike and sets the skin back to
// "default"; skins are accepted only from the current bike's list.
TEST_F(SettingsFileTest, BikeRebuildsItsSkinListAndResetsItsGraphics) {
  read("bike_texture=works\n");
  EXPECT_EQ(value("bike_texture"), "works");
  read("bike=kx250f\n");
  EXPECT_EQ(value("bike_texture"), "default");
  read("bike_texture=works\n");  // the crf250's: not on this bike's list
  EXPECT_EQ(value("bike_texture"), "default");
  read("bike_texture=green\n");
  EXPECT_EQ(value("bike_texture"), "green");
  // The index of the chosen skin maps to a file name built from the bike's name and the skin, here
  // "kx250f" and "green".
  EXPECT_STREQ(skin_file(SKINS_BIKE, player_settings().bike_texture), "@kx250f-green.png");
  // A name that is no bike changes nothing.
  read("bike=kx450\n");
  EXPECT_EQ(value("bike"), "kx250f(2008)");
  EXPECT_EQ(value("bike_texture"), "green");
  // The yz250f's list is not the yz250f_se's.
  read("bike=yz250f(2007)\nbike_texture=retro\n");
  EXPECT_EQ(value("bike_texture"), "default");
  read("bike_texture=blue\n");
  EXPECT_EQ(value("bike_texture"), "blue");
}

TEST_F(SettingsFileTest, SkinListsTakePngsByPrefix) {
  // Index 0 is the default skin and has no file; indexes past the list also give nullptr. Files
  // are found in the fixture's subdirectories too, as "gear/" shows.
  EXPECT_STREQ(skin_file(SKINS_RIDER_BODY, 0), nullptr);
  EXPECT_STREQ(skin_file(SKINS_RIDER_BODY, 1), "@gear/rider_body-team.png");
  EXPECT_STREQ(skin_file(SKINS_RIDER_BODY, 2), "@rider_body-red.png");
  EXPECT_STREQ(skin_file(SKINS_RIDER_BODY, 3), nullptr);
  EXPECT_STREQ(skin_file(SKINS_WHEELS, 1), "@wheels-gold.png");
  EXPECT_STREQ(skin_file(SKINS_WHEELS, 2), nullptr);
  // A name that could not stand on one line of the file is left out.
  std::ofstream(home / "rider_head-two\nlines.png").put('x');
  // A new file placed in home joins the helmet list once the paths are reset and the lists
  // rebuilt, landing ahead of the fixture's "silver" while the default stays at index 0.
  std::ofstream(home / "rider_head-gold.png").put('x');
  data_paths_reset();
  build_skin_lists();
  const ChoiceItem& helmet = setting_items().head_texture;
  ASSERT_EQ(helmet.options.count, 3);
  EXPECT_STREQ(helmet.options.texts[1], "gold");
  EXPECT_STREQ(helmet.options.texts[2], "silver");
}

// stability presets several assists: with stability at 50, roll_damping becomes 65 and
// roll_limit_factor 21; the preset overrides earlier lines and later lines override it.
TEST_F(SettingsFileTest, StabilityPresetsTheAssistsAndLaterKeysOverride) {
  read("roll_damping=10\nstability=50\nroll_limit_angle=100\n");
  EXPECT_EQ(value("roll_damping"), "65.000000");  // the preset's, over the earlier line
  EXPECT_EQ(value("roll_limit_factor"), "21.000000");
  EXPECT_EQ(value("roll_limit_angle"), "100.000000");
  read("stability=none\n");  // no number: the assists stay
  EXPECT_EQ(value("roll_limit_angle"), "100.000000");
}

TEST_F(SettingsFileTest, GatesHistoryAndOldKeys) {
  // slot40 is beyond the gates and slot5 lacks the two-digit form, so neither changes anything;
  // gate 17 was never named and keeps its default of Robot (2).
  read("slot00=Human\nslot39=Robot (4 stroke)\nslot19=Empty\nslot40=Robot\nslot5=Robot\n");
  int lineup[GATE_COUNT];
  lineup_from_gates(lineup);
  EXPECT_EQ(lineup[0], 1);
  EXPECT_EQ(lineup[5], 0);
  EXPECT_EQ(lineup[17], 2);
  EXPECT_EQ(lineup[19], 0);
  EXPECT_EQ(lineup[39], 4);

  // The server name defaults to "localhost".
  EXPECT_EQ(value("server_name"), "localhost");
  // Limits differ: a history entry of 126 characters is kept, one of 127 is refused outright,
  // while the server name is cut to its first 127 characters.
  read("server_name_hist00=" + std::string(126, 'h') + "\nserver_name_hist15=" + std::string(127, 'x') + "\n" +
       "server_name=" + std::string(200, 's') + "\n");
  EXPECT_EQ(player_settings().server_history[0], std::string(126, 'h'));
  EXPECT_EQ(player_settings().server_history[15], "");
  EXPECT_EQ(player_settings().server_name, std::string(127, 's'));

  // A key outside the table is read without effect and never written.
  read("ground_texture_distance=300\n");
  EXPECT_EQ(value("ground_texture_distance"), "<none>");
}

// ---------------------------------------------------------------- malformed files

struct MalformedCase {
  const char* name;
  std::string text;
  std::vector<std::pair<std::string, std::string>> changed;  // key, written value ("<none>": no line)
};

// text with key's line holding value instead, or without the line.
std::string with_line(std::string text, const std::string& key, const std::string& value) {
  // Searching the newline-prefixed copy makes the found index the start of the key's line in text
  // itself: for "a=1\nb=2\n" and key "b", the match is at 4, text[4] is 'b', end is 8, and [4,8)
  // is replaced.
  size_t at = ("\n" + text).find("\n" + key + "=");
  if (at == std::string::npos) return text;
  size_t end = text.find('\n', at) + 1;
  return text.replace(at, end - at, value == "<none>" ? "" : key + "=" + value + "\n");
}

TEST_F(SettingsFileTest, MalformedLinesFollowOnlyTheFileRules) {
  // sizeof minus one keeps the embedded NULs and drops only the terminator; only laps changes, to
  // 3, since the other two lines have a NUL where the value or the key begins.
  const char nul_bytes[] = "laps=3\0junk\nfov=\0 12\nna\0me=x\n";
  const MalformedCase cases[] = {
      {"no =", "laps 3\nvolume\n\n", {}},
      {"unknown keys", "lapz=3\nvolume2=1\n=5\n", {}},
      {"miscased keys", "Laps=3\nLAPS=3\nlaps =3\n laps=3\nSkill=Expert\n", {}},
      {"empty values", "laps=\nskill=\nxres=\nbike=\nname=\nleft_key=\n", {{"name", ""}, {"left_key", "<none>"}}},
      {"nan", "laps=nan\nfov=NaN\nxres=nan\n", {}},
      {"1e999", "laps=1e999\nfov=-1e999\nvolume=1e-999\n",
       {{"laps", "50.000000"}, {"fov", "10.000000"}, {"volume", "0.000000"}}},
      {"a 5000-character line", "name=" + std::string(4995, 'x') + "\n", {{"name", std::string(63, 'x')}}},
      {"a key 5000 characters in", std::string(5000, 'y') + "laps=3\n", {}},
      {"NUL bytes", std::string(nul_bytes, sizeof nul_bytes - 1), {{"laps", "3.000000"}}},
      {"binary junk", "\xff\xfe=\x01\x02\nlaps\xff=4\n\x1b[2J=\x80\n\x7f\x7f\n=\xff\n", {}},
      {"choices take no near miss", "record=yes\nrecord=Yes \nrecord= Yes\nbike=CR125\n", {}},
  };
  // Captured right after SetUp, so it is the defaults' text.
  const std::string defaults = written();
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from defaults, or values read by one case would show up in the next case's
    // file.
    settings_reset();
    bike_settings_reset();
    bindings_reset();
    read(c.text);
    std::string expected = defaults;
    // Empty values: name becomes empty and left_key loses its line, while empty numbers and
    // choices change nothing. Infinite numbers clamp to the range ends and an underflowing one
    // reads as 0.
    for (const auto& [key, text] : c.changed) expected = with_line(expected, key, text);
    EXPECT_EQ(written(), expected);
  }
}

// ---------------------------------------------------------------- writing safely

// The file after a writer was killed at a random moment is always one the
// writer meant to leave, byte for byte.
TEST_F(SettingsFileTest, WriterKilledAtRandomMomentsLeavesTheOldOrTheNewFile) {
  // The first write makes the file the old text a; the three changes that follow give the new text
  // b, which is built in memory but not yet written.
  std::vector<ConfigEntry> table = config_table();
  ASSERT_TRUE(write_config(table));
  std::string a = read_bytes(home / "config");
  player_settings().laps = 7;
  game_settings().player_name = std::string(63, 'k');
  bindings()[BIND_THROTTLE].key_name = "Gamepad1 button 0";
  std::string b = config_text(table);
  ASSERT_NE(a, b);
  std::mt19937 rng(20240611);
  int seen_a = 0, seen_b = 0;
  // Each child alternates forever between writing b and a, so the file only ever holds one of the
  // two; it never returns, so the child never reaches any test code after the loop.
  for (int i = 0; i < 200; i++) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (bool second = true;; second = !second) {
        player_settings().laps = second ? 7 : 5;
        game_settings().player_name = second ? std::string(63, 'k') : "Ned Holeshot";
        bindings()[BIND_THROTTLE].key_name = second ? "Gamepad1 button 0" : "x";
        write_config(table);
      }
    }
    // A random pause of up to 20 ms before SIGKILL, so kills land at many points inside a write.
    usleep(rng() % 20000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    std::string now = read_bytes(home / "config");
    // The file must match one of the two texts exactly, never a mix, a truncation or an empty
    // file.
    ASSERT_TRUE(now == a || now == b) << "after " << i << " kills: " << now.size() << " bytes";
    (now == a ? seen_a : seen_b)++;
  }
  // At least one kill came after a completed write of b, which shows the children did get to
  // write.
  EXPECT_GT(seen_b, 0);
  // The next write clears whatever the killed writers left.
  ASSERT_TRUE(write_config(table));
  // The directory then holds a single entry, the config file, with the parent's settings, which
  // are b's.
  EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 1);
  EXPECT_EQ(read_bytes(home / "config"), b);
}

}  // namespace

// ---------------------------------------------------------------- through the menus

// What the player changes on the pages is what the file keeps: a slider, a
// choice, the name, a gate, the server history, a key binding; read back
// into fresh settings, the pages show it again.
TEST_F(SettingsFileTest, ChangesMadeOnThePagesSurviveTheFile) {
  // Key codes far from letters, so that typing 'Z' into the name is plain text, not navigation.
  constexpr int DOWN = 7001, RIGHT = 7002, ENTER = 7003;
  MenuKeys& k = menu_fixed_keys();
  // The fixed keys, menu state and actions are reset here, as SetUp does not touch the menus.
  k = MenuKeys{};
  k.down = DOWN, k.right = RIGHT, k.enter = ENTER;
  menu_state() = MenuState{};
  menu_actions() = MenuActions{};
  auto press = [](int code, int times = 1) {
    for (int i = 0; i < times; i++) menu_handle_key(code);
  };
  // Opens the page and sets the cursor straight onto an item, skipping navigation through the
  // page.
  auto at = [](int page, int item) {
    menu_open(page);
    menu_state().cursor = item;
  };
  at(PAGE_GRAPHICS, 15);  // "Field Of View"
  press(RIGHT, 3);
  at(PAGE_NEW_RACE, 4);  // "Robot Skill"
  press(RIGHT);
  // The gate items start at index 7, so gate 3 is 7 + 2 and is stored in gate[2]; two steps right
  // make it 2.
  at(PAGE_NEW_RACE, 7 + 2);  // "Gate 3"
  press(RIGHT, 2);
  at(PAGE_BIKE_SETUP, 4);  // "Name"
  // The cursor is put at the end of the name, so 'Z' is appended rather than inserted.
  setting_items().name.cursor = (int)game_settings().player_name.size();
  press('Z');
  at(PAGE_MULTIPLAYER, 3);
  // The server name is set while on the multiplayer page; pressing enter on "Connect" then pushes
  // it into server_history[0].
  player_settings().server_name = "example.org";
  at(PAGE_MULTIPLAYER, 1);
  press(ENTER);  // "Connect" remembers it
  bindings()[BIND_CLUTCH].key_name = "q";
  PlayerSettings before = player_settings();
  std::string name = game_settings().player_name;
  int skill = game_settings().robot_skill;
  std::string text = written();

  // Only settings and bindings are reset; the values captured beforehand are compared against what
  // reading the file restores.
  settings_reset();
  bindings_reset();
  read(text);
  EXPECT_EQ(player_settings().fov, before.fov);
  EXPECT_EQ(player_settings().fov, 113);
  EXPECT_EQ(game_settings().robot_skill, skill);
  EXPECT_EQ(player_settings().gate[2], 2);
  EXPECT_EQ(game_settings().player_name, name);
  EXPECT_EQ(name.back(), 'Z');
  EXPECT_EQ(player_settings().server_history[0], "example.org");
  EXPECT_EQ(bindings()[BIND_CLUTCH].key_name, "q");
  // Closes the menu so no page stays open for later tests.
  menu_open(PAGE_CLOSED);
}

// tileinfo_test.cpp -- the tileinfo keywords, their warnings and limits, the
// roost parameter words, and numbers that are not finite in either reader.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "data/data.h"
#include "track/terrain.h"
#include "track_test_util.h"

namespace {

std::unique_ptr<Terrain> parse_tileinfo(const std::string& text) {
  auto t = std::make_unique<Terrain>();
  Stream* s = open_memory_stream(text.data(), (int)text.size());
  tileinfo_parse(*t, s);
  close_stream(s);
  return t;
}

// Each case clears the message list first, so a warning left by an earlier case cannot satisfy
// message_posted; an addtile is appended so every line is parsed into a tile, and a failure prints
// the newest message line beside the expected text.
TEST(Tileinfo, Warnings) {
  std::string nine;
  for (int i = 1; i <= 9; i++) nine += "friction 1 " + std::to_string(i) + "\n";
  std::string nine_roll;
  for (int i = 1; i <= 9; i++) nine_roll += "roll_resist 1 2 " + std::to_string(i) + "\n";
  struct Case {
    std::string text;
    const char* warning;
  } cases[] = {
      {nine, "tileinfo warning: too many friction points"},
      {"friction 0.5\n", "tileinfo warning: bad friction parameters"},
      {nine_roll, "tileinfo warning: too many roll_resist points"},
      {"roll_resist 1 x 3\n", "tileinfo warning: bad roll_resist parameters"},
      {"roost\nroost\nroost\nroost\nroost\n", "tileinfo warning: too many roost types"},
      {"frictio 1 2\n", "tileinfo warning: Unknown identifier 'frictio'"},
      {"roost count=\n", "tileinfo warning: bad count"},
      {"roost fade_b=x\n", "tileinfo warning: bad fade_b"},
      {"roost speed=3\n", "tileinfo warning: unknown roost parameter 'speed=3'"},
  };
  for (const Case& k : cases) {
    messages_clear();
    parse_tileinfo(k.text + "addtile\n");
    EXPECT_TRUE(message_posted(k.warning)) << k.warning << " / " << message_line(0);
  }
}

TEST(Tileinfo, PointsAndLimits) {
  // The input mixes leading spaces, a tab, a CRLF ending and a blank line, which the reader must
  // skip as whitespace.
  auto t = parse_tileinfo(
      "  friction -1 0\n"        // value and speed limited
      "\troll_resist 3 -4 20\r\n"
      "roll_resist 1 1 10\n"
      "addtile\n"
      "\n"
      "addtile\n"
      "friction 9 9\n");         // after the last addtile: discarded
  // Only two tiles exist: the final friction line follows the last addtile and so never reaches a
  // tile.
  ASSERT_EQ(t->tile_count, 2);
  const Surface& s = t->surfaces[0];
  // friction -1 0: the negative value is raised to 0, and the zero speed is raised to the smallest
  // speed the reader allows.
  EXPECT_FLOAT_EQ(s.friction_value[0], 0);
  EXPECT_FLOAT_EQ(s.friction_speed[0], 9.5367432e-7f);
  // The two roll_resist points come out ordered by speed: the speed-10 point takes slot 0 and the
  // speed-20 point slot 1, its -4 raised to 0; slot 2 stays empty with speed 0.
  EXPECT_FLOAT_EQ(s.roll_speed[0], 10);
  EXPECT_FLOAT_EQ(s.roll_value[1][0], 3);
  EXPECT_FLOAT_EQ(s.roll_value[1][1], 0);
  EXPECT_FLOAT_EQ(s.roll_speed[2], 0);
  // The second tile has the defaults.
  EXPECT_FLOAT_EQ(t->surfaces[1].friction_value[0], 1);
  EXPECT_FLOAT_EQ(t->surfaces[1].roll_value[0][1], 15);
  // surfaces[2] lies past tile_count, so it keeps its zero state.
  EXPECT_FLOAT_EQ(t->surfaces[2].friction_value[0], 0);  // never stored

  std::string many;
  // 300 tiles are offered, but only 256 are kept; the last kept name is t255.png, with the leading
  // "@" gone.
  for (int i = 0; i < 300; i++) many += "texture @t" + std::to_string(i) + ".png\naddtile\n";
  auto full = parse_tileinfo(many);
  EXPECT_EQ(full->tile_count, 256);
  EXPECT_EQ(full->tile_names[255], "t255.png");
}

TEST(Tileinfo, TextureNamesAreRememberedWithoutDirectories) {
  // The stored name drops the "@" and the "ground/" directory part but keeps the space inside
  // "grass cut.png".
  auto t = parse_tileinfo("texture @ground/grass cut.png\naddtile\ntexture dirt.png\naddtile\n");
  EXPECT_EQ(t->tile_names[0], "grass cut.png");
  EXPECT_EQ(t->tile_names[1], "dirt.png");
}

TEST(RoostParameters, Words) {
  RoostType r;
  // The fade words appear to be scaled down by 128 before truncation: fade_g=384 gives 3, and
  // fade_b=-100 gives about -0.78, which becomes 0. fade_a is not given, so it keeps its default
  // of -2.
  roost_parameters_parse(r, "count=3.5 dig=2 slip_threshold=7 slow_angle=1 fast_angle=0.5 slow_speed=4 "
                            "fast_speed=80 size=0.5 grow=2 drag=0.25 vscale=3 randomize=9 "
                            "g=-1 b=256.9 a=12 fade_g=384 fade_b=-100");
  // No splash word appears, so the kind stays dirt.
  EXPECT_EQ(r.kind, ROOST_DIRT);
  EXPECT_FLOAT_EQ(r.count, 3.5f);
  EXPECT_FLOAT_EQ(r.dig, 2);
  EXPECT_FLOAT_EQ(r.slip_threshold, 7);
  EXPECT_FLOAT_EQ(r.slow_angle, 1);
  EXPECT_FLOAT_EQ(r.fast_angle, 0.5f);
  EXPECT_FLOAT_EQ(r.slow_speed, 4);
  EXPECT_FLOAT_EQ(r.fast_speed, 80);
  EXPECT_FLOAT_EQ(r.size, 0.5f);
  EXPECT_FLOAT_EQ(r.grow, 2);
  EXPECT_FLOAT_EQ(r.drag, 0.25f);
  EXPECT_FLOAT_EQ(r.vscale, 3);
  EXPECT_FLOAT_EQ(r.randomize, 9);
  EXPECT_EQ(r.r, 255);  // untouched
  EXPECT_EQ(r.g, 255);  // -1: low 8 bits
  EXPECT_EQ(r.b, 0);    // 256.9 truncates to 256
  EXPECT_EQ(r.a, 12);
  EXPECT_EQ(r.fade_g, 3);
  EXPECT_EQ(r.fade_b, 0);  // -0.78 truncates toward zero
  EXPECT_EQ(r.fade_a, -2);

  RoostType q;
  messages_clear();
  // splash=2 switches the kind to splash. size=abc has no number and warns. In "r=1"0 the quotes
  // are removed and the pieces join, so r reads 10.
  roost_parameters_parse(q, "splash=2 size=abc \"r=1\"0 count=1e999");
  EXPECT_EQ(q.kind, ROOST_SPLASH);
  EXPECT_FLOAT_EQ(q.size, 0);  // no number: set to 0, with the warning
  EXPECT_TRUE(message_posted("tileinfo warning: bad size"));
  EXPECT_EQ(q.r, 10);          // the quotes go, the word stays whole
}

// Not a number, infinite, and too large for a float.
constexpr const char* NON_FINITE[] = {"nan", "inf", "-inf", "1e39"};

// Every surface number finite, not negative and no larger than a million.
void expect_surfaces_finite(const Terrain& t, const std::string& what) {
  // Only tiles below tile_count are checked, and only the first friction and roll point of each.
  for (int tile = 0; tile < t.tile_count; tile++) {
    const Surface& s = t.surfaces[tile];
    float values[] = {s.friction_value[0], s.friction_speed[0], s.roll_value[0][0], s.roll_value[0][1],
                      s.roll_speed[0]};
    for (float v : values) {
      EXPECT_TRUE(std::isfinite(v)) << what;
      EXPECT_GE(v, 0) << what;
      EXPECT_LE(v, 1e6f) << what;
    }
  }
}

TEST(Tileinfo, NonFiniteNumbersAreRefusedWithTheBadParameterWarning) {
  struct Line {
    const char* pattern;  // X stands for the bad number
    const char* warning;
  } lines[] = {
      {"friction X 10", "tileinfo warning: bad friction parameters"},
      {"friction 1 X", "tileinfo warning: bad friction parameters"},
      {"roll_resist X 2 10", "tileinfo warning: bad roll_resist parameters"},
      {"roll_resist 1 X 10", "tileinfo warning: bad roll_resist parameters"},
      {"roll_resist 1 2 X", "tileinfo warning: bad roll_resist parameters"},
  };
  // Every pattern is crossed with every non-finite spelling: the X is replaced in place, the line
  // is parsed as one tile, and the default points must survive the refused line.
  for (const Line& l : lines)
    for (const char* bad : NON_FINITE) {
      std::string line = l.pattern;
      line.replace(line.find('X'), 1, bad);
      messages_clear();
      auto t = parse_tileinfo(line + "\naddtile\n");
      EXPECT_TRUE(message_posted(l.warning)) << line;
      ASSERT_EQ(t->tile_count, 1);
      expect_surfaces_finite(*t, line);
      EXPECT_FLOAT_EQ(t->surfaces[0].friction_value[0], 1);  // the default point stays
      EXPECT_FLOAT_EQ(t->surfaces[0].roll_value[0][0], 5);
    }
  // Finite but huge: taken, within the limit.
  auto t = parse_tileinfo("friction 1e30 1e30\nroll_resist 1e30 2 -1e30\naddtile\n");
  expect_surfaces_finite(*t, "1e30");
  EXPECT_FLOAT_EQ(t->surfaces[0].friction_value[0], 1e6f);
  EXPECT_FLOAT_EQ(t->surfaces[0].roll_speed[0], 9.5367432e-7f);
}

TEST(RoostParameters, NonFiniteNumbersAreRefusedWithTheBadWordWarning) {
  struct Word {
    const char* name;
    // A pointer to a float member lets one loop check each numeric field; words stored in bytes,
    // or as the splash flag, have no such field to check.
    float RoostType::*number;  // null for a byte or the splash flag
  } words[] = {
      {"count", &RoostType::count},     {"dig", &RoostType::dig},
      {"slip_threshold", &RoostType::slip_threshold},
      {"slow_angle", &RoostType::slow_angle}, {"fast_angle", &RoostType::fast_angle},
      {"slow_speed", &RoostType::slow_speed}, {"fast_speed", &RoostType::fast_speed},
      {"size", &RoostType::size},       {"grow", &RoostType::grow},
      {"drag", &RoostType::drag},       {"vscale", &RoostType::vscale},
      {"randomize", &RoostType::randomize},
      {"splash", nullptr},              {"r", nullptr},
      {"fade_a", nullptr},
  };
  for (const Word& w : words) {
    // The words read doubles: 1e39 is finite there and a float field takes
    // it at the limit; the others are refused like a word without a number.
    for (const char* bad : NON_FINITE) {
      std::string text = std::string(w.name) + "=" + bad;
      // 1e39 overflows a float but is finite as a double, so only that spelling is accepted and
      // then limited to 1e6; nan, inf and -inf are refused.
      bool refused = std::string(bad) != "1e39";
      RoostType r;
      messages_clear();
      roost_parameters_parse(r, text.c_str());
      std::string warning = "tileinfo warning: bad " + std::string(w.name);
      bool warns = refused && std::string(w.name) != "splash";  // splash has no warning of its own
      EXPECT_EQ(message_posted(warning.c_str()), warns) << text;
      if (w.number) {
        // A refused word leaves its field at 0, as a word with no number does.
        EXPECT_EQ(r.*w.number, refused ? 0.0f : 1e6f) << text;
      }
      if (refused) {
        EXPECT_EQ(r.kind, ROOST_DIRT) << text;  // a refused splash number throws no splash
      }
    }
  }
}

// Each of the three numeric columns in turn gets a non-finite value. The line then still makes
// exactly one tile, but with default ground: friction 1 and the second roll value 15.
TEST(Texturelist, NonFiniteNumbersMakeTheLineANameWithDefaultGround) {
  for (int column = 0; column < 3; column++)
    for (const char* bad : NON_FINITE) {
      std::string numbers[3] = {"0.9", "4", "11"};
      numbers[column] = bad;
      std::string text = numbers[0] + " " + numbers[1] + " " + numbers[2] + " grass.png\n";
      auto t = std::make_unique<Terrain>();
      Stream* s = open_memory_stream(text.data(), (int)text.size());
      texturelist_parse(*t, s);
      close_stream(s);
      ASSERT_EQ(t->tile_count, 1) << text;
      expect_surfaces_finite(*t, text);
      EXPECT_FLOAT_EQ(t->surfaces[0].friction_value[0], 1.0f) << text;
      EXPECT_FLOAT_EQ(t->surfaces[0].roll_value[0][1], 15.0f) << text;
    }
}

}  // namespace

// config_test.cpp -- the configuration file's line, value and writing rules
// over a small table of one entry per kind.
#include "data/config.h"

#include <cfloat>

#include "data_fixture.h"
#include "platform/platform.h"

namespace {

// Each OptionList pairs a name array with its count. A choice is stored as an index into the array
// and written by name.
constexpr const char* MODES[] = {"No", "Yes", "Front Only"};
constexpr OptionList MODE_OPTIONS{MODES, 3};
constexpr const char* MODELS[] = {"Old(1999)", "New"};
constexpr OptionList MODEL_OPTIONS{MODELS, 2};

// The settings the test table points at.
struct Settings {
  int count = 7;
  double speed = 5;     // 0..50
  double share = 0.4;   // 0.33..0.5
  int mode = 0;
  int model = 1;
  std::string title = "abc";   // at most 5 characters, cut
  std::string recent = "";     // at most 6, longer ignored
  BindingRecord go;
};
// S is the single global that every table entry points into; reset restores it between cases.
Settings S;
// This counts after_read calls, so a test can tell which lines were actually taken.
int g_model_reads = 0;

// Only the exact text "old" is renamed; anything else passes through unchanged and must then match
// an option exactly. "model=old" is expected to store the index of "Old(1999)".
const char* rename_model(const char* value) { return strcmp(value, "old") == 0 ? "Old(1999)" : value; }
void model_read() { g_model_reads++; }

// One entry per kind. Designated initializers leave every field that is not named at its default.
// The Ignored entry has no target, so its key is read and dropped and never written.
std::vector<ConfigEntry> table() {
  std::vector<ConfigEntry> t(9);
  t[0] = {.key = "count", .kind = ConfigKind::Int, .integer = &S.count};
  t[1] = {.key = "speed", .kind = ConfigKind::Number, .number = &S.speed, .min = 0, .max = 50};
  t[2] = {.key = "share", .kind = ConfigKind::Number, .number = &S.share, .min = 0.33, .max = 0.5};
  t[3] = {.key = "mode", .kind = ConfigKind::Choice, .integer = &S.mode, .options = &MODE_OPTIONS};
  t[4] = {.key = "model", .kind = ConfigKind::Choice, .integer = &S.model, .options = &MODEL_OPTIONS,
          .rename = rename_model, .after_read = model_read};
  t[5] = {.key = "title", .kind = ConfigKind::Text, .text = &S.title, .max_length = 5};
  t[6] = {.key = "recent", .kind = ConfigKind::Text, .text = &S.recent, .max_length = 6,
          .too_long_ignored = true};
  t[7] = {.key = "old_key", .kind = ConfigKind::Ignored};
  t[8] = {.key = "go", .kind = ConfigKind::Binding, .binding = &S.go};
  return t;
}

// The binding starts as key name "x", which DEFAULTS expects to be written as "go=(k)x"; the label
// is set here as well.
void reset() {
  S = Settings{};
  S.go.label = "Go";
  S.go.key_name = "x";
  g_model_reads = 0;
}

// Each call builds a fresh table and a memory stream over the text's bytes, and closes the stream
// once reading is done.
void read_text(const std::string& text) {
  std::vector<ConfigEntry> t = table();
  Stream* s = open_memory_stream(text.data(), (int)text.size());
  config_read_stream(s, t);
  close_stream(s);
}

// config_text runs over a fresh table, so the result always reflects the current contents of S.
std::string written() { return config_text(table()); }

// ---------------------------------------------------------------- reading

struct LineCase {
  const char* name;
  std::string text;  // the file's bytes
  std::string expect_written;  // config_text afterwards
};

// Numbers are written with six decimals, choices by their option name, an empty text as nothing
// after '=', and a key binding with a "(k)" prefix.
const std::string DEFAULTS = "count=7\nspeed=5.000000\nshare=0.400000\nmode=No\nmodel=New\ntitle=abc\nrecent=\ngo=(k)x\n";

// DEFAULTS with one line replaced.
std::string with(const std::string& key, const std::string& line) {
  std::string out = DEFAULTS;
  size_t at = out.find(key + "=");
  size_t end = out.find('\n', at);
  return out.replace(at, end - at, line);
}

// In the long-line case, "title=" plus 1017 'a's makes 1023 characters, so "count=9" is read as a
// line of its own and the title is cut to 5. The 5000 '=' are read as several lines, each with an
// empty key that matches nothing.
TEST(ConfigTest, LinesFollowTheFileRules) {
  const LineCase cases[] = {
      {"nothing read", "", DEFAULTS},
      {"value up to the line end, after the first =", "title=a=b\n", with("title", "title=a=b")},
      {"trailing CR and LF dropped", "title=ab\r\r\n", with("title", "title=ab")},
      {"a CR inside stays", "title=a\rb\n", with("title", "title=a\rb")},
      {"last line wins", "count=1\ncount=2\ncount=3", with("count", "count=3")},
      {"keys are exact", "Count=1\n count=2\ncount =3\nCOUNT=4\n", DEFAULTS},
      {"no =", "count\n5\n", DEFAULTS},
      {"unknown key", "volume=3\n=4\n", DEFAULTS},
      {"an old key is accepted and not written", "old_key=12\n", DEFAULTS},
      {"NUL ends the line's text", std::string("count=1\0=5\n", 11), with("count", "count=1")},
      {"NUL before the =", std::string("co\0unt=5\n", 9), DEFAULTS},
      {"a longer line reads as several", "title=" + std::string(1017, 'a') + "count=9\n",
       with("title", "title=aaaaa").replace(0, 7, "count=9")},
      {"5000 characters then a key", std::string(5000, '=') + "\ncount=2\n", with("count", "count=2")},
  };
  // reset before each case keeps one case's values from leaking into the next.
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    read_text(c.text);
    EXPECT_EQ(written(), c.expect_written);
  }
}

// Ints are read after leading blanks and stop at the first non-digit. Numbers are clamped to their
// min..max, and nan or inf leave them unchanged. A choice must match an option byte for byte. Text
// is cut to max_length, except that with too_long_ignored a longer value is dropped. If nothing
// valid is read, the old value stays.
TEST(ConfigTest, ValuesReadByKind) {
  const LineCase cases[] = {
      {"int", "count=-42\n", with("count", "count=-42")},
      {"int after blanks, up to a letter", "count=  12x\n", with("count", "count=12")},
      {"int of letters", "count=abc\n", DEFAULTS},
      {"int empty", "count=\n", DEFAULTS},
      {"number above its maximum", "speed=99\n", with("speed", "speed=50.000000")},
      {"number below its minimum", "speed=-3.5\n", with("speed", "speed=0.000000")},
      {"number of letters", "speed=fast\n", DEFAULTS},
      {"number empty", "speed=\n", DEFAULTS},
      {"nan is no number", "speed=nan\nshare=NaN\n", DEFAULTS},
      {"inf is no number", "speed=inf\nshare=-infinity\n", DEFAULTS},
      {"too large clamps to the maximum", "speed=1e999\n", with("speed", "speed=50.000000")},
      {"too small clamps to the minimum", "speed=-1e999\n", with("speed", "speed=0.000000")},
      {"digits past the float's range", "speed=" + std::string(1000, '9') + "\n", with("speed", "speed=50.000000")},
      {"a fraction", "speed=.5e1\n", with("speed", "speed=5.000000")},
      {"choice exact", "mode=Front Only\n", with("mode", "mode=Front Only")},
      {"choice in another case", "mode=yes\n", DEFAULTS},
      {"choice with a trailing blank", "mode=Yes \n", DEFAULTS},
      {"choice renamed first", "model=old\n", with("model", "model=Old(1999)")},
      {"choice not renamed", "model=Other\n", DEFAULTS},
      {"text cut", "title=abcdefgh\n", with("title", "title=abcde")},
      {"text cut before carriage returns", "title=abc\r\r\rd\n", with("title", "title=abc")},
      {"text emptied", "title=\n", with("title", "title=")},
      {"text of the longest kept length", "recent=abcdef\n", with("recent", "recent=abcdef")},
      {"text too long ignored", "recent=abcdefg\n", DEFAULTS},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    read_text(c.text);
    EXPECT_EQ(written(), c.expect_written);
  }
}

TEST(ConfigTest, NumbersAreReadAsFloatsAndClamped) {
  reset();
  // Just below 0.33, but the float it reads as is 0.33's: kept as read.
  read_text("share=0.329999999\n");
  EXPECT_EQ(S.share, (double)0.33f);
  read_text("share=0.3299\n");
  EXPECT_EQ(S.share, 0.33);  // the minimum itself
  read_text("share=0.5000000001\n");
  EXPECT_EQ(S.share, 0.5);
}

// "Nothing" matches no option and "" is empty, so neither is taken. "old" is renamed and taken,
// then "New" is taken. That gives 2 calls and ends on index 1.
TEST(ConfigTest, AfterReadRunsOnlyWhenTheValueWasTaken) {
  reset();
  read_text("model=Nothing\nmodel=old\nmodel=New\nmodel=\n");
  EXPECT_EQ(g_model_reads, 2);
  EXPECT_EQ(S.model, 1);
}

// These are the fields a "go=" value is expected to leave in the BindingRecord.
struct BindingCase {
  const char* value;
  const char* key_name;
  const char* axis_name;
  float axis_min, axis_max;
};

// "(a,b)name" is expected to bind an axis, with bounds clamped to -1..1 and the text after the
// first ')' as its name. "(k)name" or a bare name binds a key, with bounds 0 and 1. Leading blanks
// and tabs are skipped, and one "(k)" is removed. Any malformed prefix stays as part of the key
// name.
TEST(ConfigTest, BindingValues) {
  const BindingCase cases[] = {
      {"(0.1,0.9)Joystick1.axis[0]", "", "Joystick1.axis[0]", 0.1f, 0.9f},
      {"  (-0.0625,-0.9375)Gamepad1 axis 5", "", "Gamepad1 axis 5", -0.0625f, -0.9375f},
      {"(0.1,0.9x)after the first", "", "after the first", 0.1f, 0.9f},
      {"(1e999,-7)huge", "", "huge", 1, -1},  // bounds beyond full deflection
      {"(0.1,0.9)", "", "", 0.1f, 0.9f},
      {"right ctrl", "right ctrl", "", 0, 1},
      {"(k)right ctrl", "right ctrl", "", 0, 1},
      {" \t(k)z", "z", "", 0, 1},
      {"(k)(k)z", "(k)z", "", 0, 1},
      {"(k)", "", "", 0, 1},
      {"", "", "", 0, 1},
      {"(0.1,0.9", "(0.1,0.9", "", 0, 1},
      {"(nan,1)x", "(nan,1)x", "", 0, 1},
      {"(0.5)x", "(0.5)x", "", 0, 1},
  };
  for (const BindingCase& c : cases) {
    SCOPED_TRACE(c.value);
    reset();
    // Stale values are set beforehand, so each case checks that reading clears the axis name and
    // key code rather than leaving them alone.
    S.go.axis_name = "stale";
    S.go.key_code = 99;
    read_text(std::string("go=") + c.value + "\n");
    EXPECT_EQ(S.go.key_name, c.key_name);
    EXPECT_EQ(S.go.axis_name, c.axis_name);
    EXPECT_EQ(S.go.key_code, 0);
    EXPECT_FLOAT_EQ(S.go.axis_min, c.axis_min);
    EXPECT_FLOAT_EQ(S.go.axis_max, c.axis_max);
  }
}

// ---------------------------------------------------------------- writing

TEST(ConfigTest, WritingFormats) {
  reset();
  S.count = -3;
  S.speed = 12.25;
  S.mode = 7;  // an index the list no longer has: its first option
  S.go.key_name.clear();
  S.go.axis_name = "Joystick1.axis[1]";
  S.go.axis_min = 0.0625f;
  // The bounds are written with six decimals, as "(0.062500,-0.937500)", ahead of the axis name.
  S.go.axis_max = -0.9375f;
  EXPECT_EQ(written(),
            "count=-3\nspeed=12.250000\nshare=0.400000\nmode=No\nmodel=New\ntitle=abc\nrecent=\n"
            "go=(0.062500,-0.937500)Joystick1.axis[1]\n");
  S.go.axis_name.clear();  // bound to nothing: no line
  EXPECT_EQ(written().find("go="), std::string::npos);
}

TEST(ConfigTest, NumbersAreWrittenAsTheFloatsTheyAreReadInto) {
  // 40.05 lies between two floats; written with six decimals it would read
  // back as 40.049999 and be written so the next time.
  reset();
  // Writing goes through the same float rounding as reading, so the first text already holds the
  // float's value and a second write reproduces it.
  S.speed = 40.05;
  std::string first = written();
  EXPECT_NE(first.find("speed=40.049999\n"), std::string::npos) << first;
  read_text(first);
  EXPECT_EQ(written(), first);
}

TEST(ConfigTest, WrittenLinesStayWithinWhatTheReaderTakesAsOne) {
  // Read whole from a line of 1023 characters, the name grows by the bounds'
  // six decimals when written: its tail must not come back as a line of its own.
  reset();
  // The name is 1008 characters, so "go=(1,1)" plus the name is 1016 and is read whole. Written as
  // "go=(1.000000,1.000000)" plus the name it would be 1030, so it is expected to be cut to 1023.
  // That keeps 1001 'k's and drops "count=5", which is why count stays 7 afterwards.
  std::string name = std::string(1001, 'k') + "count=5";
  read_text("go=(1,1)" + name + "\n");
  ASSERT_EQ(S.go.axis_name, name);
  std::string first = written();
  size_t line = first.find("go=");
  EXPECT_EQ(first.find('\n', line) - line, 1023u);
  reset();
  read_text(first);
  EXPECT_EQ(S.count, 7);
  EXPECT_EQ(S.go.axis_name, name.substr(0, 1001));
  EXPECT_EQ(written(), first);
}

// The input covers INT_MIN, a renamed choice, a text with a leading blank and an inner CR, and a
// value containing '='. Writing, reading back and writing again must give the same bytes.
TEST(ConfigTest, WriteThenReadGivesTheSameSettings) {
  reset();
  read_text("count=-2147483648\nspeed=33.3\nshare=0.45\nmode=Front Only\nmodel=old\ntitle= a\rb\n"
            "recent=x=y\ngo=(-0.25,0.75)Gamepad1 axis 2\n");
  std::string first = written();
  reset();
  read_text(first);
  EXPECT_EQ(written(), first);
  EXPECT_EQ(S.go.axis_name, "Gamepad1 axis 2");
  EXPECT_EQ(S.title, " a\rb");
}

// ---------------------------------------------------------------- the file

TEST_F(DataTest, ConfigFileInTheHomeFolder) {
  // read_config returns false when there is no file and changes nothing. write_config puts exactly
  // config_text's bytes into the home folder's "config".
  reset();
  std::vector<ConfigEntry> t = table();
  EXPECT_FALSE(read_config(t));  // none yet: everything as it was
  EXPECT_EQ(written(), DEFAULTS);
  S.count = 640;
  ASSERT_TRUE(write_config(t));
  EXPECT_EQ(read_bytes(home / "config"), with("count", "count=640"));
  reset();
  EXPECT_TRUE(read_config(t));
  EXPECT_EQ(S.count, 640);
}

// A directory where the file should be makes write_config fail. The log is expected to gain
// exactly one line, as its last line, and the home folder must still hold just that directory.
TEST_F(DataTest, ConfigThatCannotBeWrittenLogsOneLine) {
  log_reset();
  log_open((root / "log.txt").c_str());
  fs::create_directories(home / "config");  // a folder in the file's place
  reset();
  EXPECT_FALSE(write_config(table()));
  log_reset();
  // The log's own opening lines, then the one line.
  std::string log = read_bytes(root / "log.txt");
  size_t line = log.find("Can't write the configuration file");
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_EQ(log.find('\n', line) + 1, log.size()) << log;
  EXPECT_TRUE(fs::is_directory(home / "config"));
  EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 1);
}

}  // namespace

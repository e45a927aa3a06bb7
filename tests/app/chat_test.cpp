// chat_test.cpp -- the chat line: opening, editing, history, scrolling, the
// spam rule, chat offline and online, and every console command with good
// and bad arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/chat.h"
#include "common/settings.h"
#include "data/data.h"
#include "game_data_home.h"
#include "menus/menu.h"
#include "race/race.h"
#include "race/race_step.h"
#include "render/gl_setup.h"
#include "sound/sound.h"
#include "track/track.h"

namespace {

// Key codes above the character range, installed as the menu's fixed keys in SetUp.
constexpr int UP = 1000, DOWN = 1001, ENTER = 1002, KP_ENTER = 1003, PAGE_UP = 1004, PAGE_DOWN = 1005;
constexpr int LEFT = 1006, RIGHT = 1007, ESC = 1008;

// The state the chat hooks read and write: the clock, the online flag, the lines sent and the
// clipboard text.
double g_now = 100;
std::vector<std::string> g_sent;
bool g_online = false;
std::string g_clipboard;

}  // namespace

class ChatTest : public ::testing::Test {
 protected:
  // Resets settings, chat, messages, race and menus, then installs hooks on the globals above.
  // Every test starts at time 100, offline, with nothing sent and an empty clipboard.
  void SetUp() override {
    settings_reset();
    chat_reset();
    messages_clear();
    race_reset();
    menu_state() = MenuState{};
    MenuKeys& k = menu_fixed_keys();
    k = MenuKeys{};
    k.up = UP, k.down = DOWN, k.enter = ENTER, k.keypad_enter = KP_ENTER, k.page_up = PAGE_UP;
    k.page_down = PAGE_DOWN, k.left = LEFT, k.right = RIGHT, k.esc = ESC;
    g_now = 100;
    g_sent.clear();
    g_online = false;
    g_clipboard.clear();
    ChatHooks& h = chat_hooks();
    h.now = [] { return g_now; };
    h.online = [] { return g_online; };
    h.send = [](const char* text) { g_sent.push_back(text); };
    h.clipboard = [] { return g_clipboard; };
  }
  void TearDown() override {
    race_reset();
    chat_reset();
    menu_state() = MenuState{};
  }

  static void type(const std::string& text) {
    for (char c : text) chat_key((unsigned char)c, false);
  }
  // The line typed and Enter pressed.
  static void enter(const std::string& text) {
    // Clearing first means each call types into an empty line, even when a refused line was left
    // behind.
    chat_state().line.clear();
    chat_state().cursor = 0;
    type(text);
    chat_key(ENTER, false);
  }
  static std::string line() { return chat_state().line; }

  // A deque keeps each Rider at a fixed address as more are added, which matters because
  // race_set_slot keeps a pointer to one.
  std::deque<Rider> riders_;
};

TEST_F(ChatTest, OpensEmptyAndEditsWithTheTextField) {
  chat_state().line = "left over";
  chat_open();
  EXPECT_EQ(menu_state().page, PAGE_CHAT);
  EXPECT_EQ(line(), "");
  // The opening key's character arrives in the same step and is dropped.
  EXPECT_TRUE(menu_state().page_changed);
  type("hellp");
  // Backspace (8) removes the "p", and typing "o" makes "hello". Two LEFTs put the cursor after
  // "hel", and 127 deletes the "l" after it, leaving "helo".
  chat_key(8, false);
  type("o");
  chat_key(LEFT, false);
  chat_key(LEFT, false);
  chat_key(127, false);
  EXPECT_EQ(line(), "helo");
  // Typing past 1023 characters is dropped.
  chat_state().line = std::string(1023, 'a');
  chat_state().cursor = 1023;
  type("b");
  EXPECT_EQ(line().size(), 1023u);
  // Ctrl+V pastes the clipboard's first line; other control chords type nothing.
  chat_state().line.clear();
  chat_state().cursor = 0;
  g_clipboard = "pasted text\nsecond line";
  chat_key('v', true);
  chat_key('x', true);
  EXPECT_EQ(line(), "pasted text");
}

TEST_F(ChatTest, ChatOfflineOnlineAndTheSpamRule) {
  chat_open();
  enter("first");  // a run's first chat is never refused
  EXPECT_STREQ(message_line(0), "Not connected to server");
  EXPECT_EQ(line(), "");
  EXPECT_EQ(menu_state().page, PAGE_CLOSED);
  // history[1] is the newest line entered; entry 0 holds the line being edited.
  EXPECT_EQ(chat_state().history[1], "first");

  g_online = true;
  chat_open();
  g_now += 2.0;  // exactly two seconds: still too soon
  enter("again");
  EXPECT_STREQ(message_line(0), "No one likes a spammer");
  // A refused line stays in the field and the chat stays open, so pressing Enter again can send
  // it.
  EXPECT_EQ(line(), "again");
  EXPECT_EQ(menu_state().page, PAGE_CHAT);
  EXPECT_TRUE(g_sent.empty());

  // Just past two seconds, the same Enter sends it, and "first" moves down to entry 2.
  g_now += 0.01;
  chat_key(ENTER, false);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0], "again");
  EXPECT_EQ(chat_state().history[1], "again");
  EXPECT_EQ(chat_state().history[2], "first");

  // An empty line closes without sending.
  chat_open();
  g_now += 10;
  chat_key(KP_ENTER, false);
  EXPECT_EQ(menu_state().page, PAGE_CLOSED);
  EXPECT_EQ(g_sent.size(), 1u);
}

TEST_F(ChatTest, HistoryKeepsAHundredLinesCutAt119) {
  chat_open();
  for (int i = 0; i < 101; i++) {
    g_now += 3;
    enter("line " + std::to_string(i) + (i == 100 ? std::string(200, 'x') : ""));
  }
  const ChatState& c = chat_state();
  EXPECT_EQ(c.history_count, CHAT_HISTORY);
  EXPECT_EQ(c.history[1].size(), 119u);
  EXPECT_EQ(c.history[100], "line 1");  // "line 0" was dropped

  // Up walks back (the line being edited kept as entry 0), Down forward.
  chat_open();
  type("draft");
  // The first Up shows the newest entry, the cut line.
  chat_key(UP, false);
  EXPECT_EQ(line(), c.history[1]);
  chat_key(UP, false);
  EXPECT_EQ(line(), "line 99");
  // Extra Ups stop at the oldest entry, and extra Downs return to the draft kept in entry 0.
  for (int i = 0; i < 200; i++) chat_key(UP, false);
  EXPECT_EQ(line(), "line 1");  // the oldest stored
  for (int i = 0; i < 200; i++) chat_key(DOWN, false);
  EXPECT_EQ(line(), "draft");
}

TEST_F(ChatTest, PageKeysScrollTheMessageView) {
  chat_open();
  // Scroll starts at 0; Page Down cannot go below it, and Page Up stops at CHAT_SCROLL_LIMIT.
  chat_key(PAGE_DOWN, false);
  EXPECT_EQ(chat_state().scroll, 0);
  for (int i = 0; i < 1000; i++) chat_key(PAGE_UP, false);
  EXPECT_EQ(chat_state().scroll, CHAT_SCROLL_LIMIT);
  chat_key(PAGE_DOWN, false);
  EXPECT_EQ(chat_state().scroll, CHAT_SCROLL_LIMIT - 1);
}

TEST_F(ChatTest, UnmatchedCommandsStayInTheLine) {
  chat_open();
  // Unknown commands, known ones with extra text, and a bare slash are all left in the line with
  // the chat open. None of them reaches the history.
  for (const char* text : {"/savetrackinfo now", "/nosuch", "\\renderstatsx", "/"}) {
    enter(text);
    EXPECT_EQ(line(), text);
    EXPECT_EQ(menu_state().page, PAGE_CHAT) << text;
  }
  EXPECT_EQ(chat_state().history_count, 0);
  EXPECT_EQ(chat_state().history[1], "");
}

TEST_F(ChatTest, EveryCommandWithGoodAndBadArguments) {
  // A viewed rider: a four-stroke in slot 0.
  Rider& r = riders_.emplace_back();
  race_set_slot(0, &r, SLOT_LOCAL);
  race_set_viewed_slot(0);
  struct Case {
    const char* line;
    const char* message;  // "" for none
  } cases[] = {
      {"/togglespy", "Spy mode ON"},
      {"\\togglespy", "Spy mode OFF"},
      {"/bbopt 12", "Billboard optimization window is now 12"},
      {"/bbopt", "Usage: bbopt <n>"},
      {"/bbopt many", "Usage: bbopt <n>"},
      {"/fov 200", "fov set"},
      {"/fov 5", "fov set"},
      {"/fov", "Usage: fov <degrees>"},
      {"/fov wide", "Usage: fov <degrees>"},
      {"/camangle 90 45", "Camera aimed"},
      {"/camangle 90", "Usage: camangle <yaw> <pitch>"},
      {"/camangle", "Usage: camangle <yaw> <pitch>"},
      {"/pipe", "Pipe updated"},
      {"/pipe 3 0.5 -0.5 1 9", "Pipe updated"},
      {"/namedemo race1", "Not currently recording a demo"},
      {"/renderstats", ""},
      {"/savetrackinfo", ""},  // no track loaded
  };
  for (const Case& c : cases) {
    messages_clear();
    // Five seconds between lines keeps the spam rule from refusing any case, so each line must be
    // cleared.
    g_now += 5;
    enter(c.line);
    EXPECT_EQ(line(), "") << c.line;
    EXPECT_STREQ(message_line(0), c.message) << c.line;
  }
  const GameSettings& gs = game_settings();
  // The two /togglespy lines turn spy on and then off again.
  EXPECT_EQ(gs.spy, 0);
  EXPECT_EQ(gs.billboard_lookahead, 12);  // kept by the bad ones
  EXPECT_EQ(player_settings().fov, 10);   // 200 set 170, then 5 set 10
  EXPECT_EQ(gs.draw_render_stats, 1);
  const FreeCamera& cam = main_loop().free_camera;
  // /camangle takes degrees: 90 and 45 become pi/2 and pi/4. Aiming also zeroes the turn rate and
  // the speed.
  EXPECT_NEAR(cam.yaw, M_PI / 2, 1e-5);
  EXPECT_NEAR(cam.pitch, M_PI / 4, 1e-5);
  EXPECT_EQ(cam.yaw_rate, 0);
  EXPECT_EQ(cam.speed, 0);
  // The last pipe line: taps 1..9 at gain -0.5, the rest untouched by it.
  EngineParams expected{};
  // Applying the last pipe arguments again to a copy of the slot's params must change no byte,
  // which shows those arguments are what the params hold now.
  expected = slot_engine_sound(0).params;
  EngineParams fresh = expected;
  pipe_set(fresh, 3, 0.5f, -0.5f, 1, 9);
  EXPECT_EQ(0, memcmp(&fresh, &expected, sizeof fresh));

  // No viewed rider: pipe and camangle do nothing.
  race_set_slot(0, nullptr, SLOT_REMOTE);
  for (const char* text : {"/pipe", "/camangle 1 2"}) {
    messages_clear();
    enter(text);
    EXPECT_STREQ(message_line(0), "") << text;
  }
}

TEST_F(ChatTest, SaveTrackInfoMatchesTheTrackByteForByte) {
  GameDataHome data;
  data.open("chat_trackinfo");
  install_track_list();
  Track& t = track_current();
  // Any loaded track is unloaded before reloading, and track_load takes the track name from
  // track_current.
  auto load = [&] {
    if (!t.track_name.empty()) track_unload();
    t.track_name = "rabbithill";
    return track_load();
  };
  ASSERT_TRUE(load());

  // The digest from the raw files: the terrain files, timing_gates,
  // statues, then each statue model once.
  auto feed = [](DigestState* d, const std::string& name) {
    Stream* s = open_stream(name.c_str(), "rb");
    if (!s) return;
    char buffer[4096];
    int n;
    while ((n = stream_read(s, buffer, sizeof buffer)) > 0) digest_update(d, buffer, (size_t)n);
    close_stream(s);
  };
  DigestState d;
  digest_init(&d);
  // The digest covers the terrain files, timing_gates, statues, then each distinct statue model,
  // in that order; billboards are not part of it.
  for (const char* name :
       {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo", "timing_gates", "statues"})
    feed(&d, std::string("@rabbithill/") + name);
  std::vector<std::string> models;
  for (const Statue& s : t.statues)
    if (std::find(models.begin(), models.end(), s.model_name) == models.end()) models.push_back(s.model_name);
  for (const std::string& m : models) feed(&d, m);
  uint8_t digest[20];
  digest_final(&d, digest);
  char hex[41];
  // Each byte becomes two lower-case hex digits. The size of 3 leaves room for snprintf's
  // terminator, which the next byte's digits overwrite.
  for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);

  auto saved = [&] {
    messages_clear();
    g_now += 5;
    enter("/savetrackinfo");
    std::ifstream in(data.home / "Kestrail" / "rabbithill.trackinfo", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  std::string expected = "dir=rabbithill\nlongname=" + t.track_title + "\nfirstlap=" +
                         std::to_string(t.timing.first_lap_gates) + "\nnormallap=" +
                         std::to_string(t.timing.normal_lap_gates) + "\nhash=" + hex + "\n";
  ASSERT_FALSE(t.track_title.empty());
  EXPECT_EQ(saved(), expected);
  EXPECT_STREQ(message_line(0), "Track info saved to rabbithill.trackinfo");

  // A changed billboards file keeps the hash; a changed statues file does not.
  auto copy_with_extra_line = [&](const char* name) {
    Stream* s = open_stream((std::string("@rabbithill/") + name).c_str(), "rb");
    ASSERT_NE(s, nullptr) << name;
    std::string bytes;
    char buffer[4096];
    int n;
    while ((n = stream_read(s, buffer, sizeof buffer)) > 0) bytes.append(buffer, (size_t)n);
    close_stream(s);
    std::filesystem::create_directories(data.home / "Kestrail" / "rabbithill");
    std::ofstream(data.home / "Kestrail" / "rabbithill" / name, std::ios::binary) << bytes << "\n";
    // The copy goes into the data home's track directory with one extra line; the reload that
    // follows reads it, as the hash checks show.
    data_paths_reset();
  };
  copy_with_extra_line("billboards");
  ASSERT_TRUE(load());
  EXPECT_EQ(saved(), expected);
  copy_with_extra_line("statues");
  ASSERT_TRUE(load());
  std::string changed = saved();
  // Everything before "hash=" must still match; only the hash may change.
  EXPECT_EQ(changed.substr(0, changed.find("hash=")), expected.substr(0, expected.find("hash=")));
  EXPECT_NE(changed, expected);

  // Clears the track list set at the start so no track outlives this test.
  track_unload();
  track_list_set(nullptr, nullptr, 0);
  data.close();
}

// chat.cpp -- the chat line: editing, history, the scrolled message view,
// chat messages to the server and the console commands.
#include "app/chat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "common/settings.h"
#include "data/data.h"
#include "demo/demo.h"
#include "menus/menu.h"
#include "net/client.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "race/race.h"
#include "race/race_step.h"
#include "render/flat.h"
#include "render/gl_setup.h"
#include "render/hud.h"
#include "sound/sound.h"
#include "track/track.h"

namespace {

// Both records are shared by every function below. chat_reset returns both to their defaults.
ChatState g_chat;
ChatHooks g_hooks;

// Every answer is logged and shown.
void say(const char* text) {
  log_printf("%s\n", text);
  add_message(text);
}

// Each helper uses its hook when one is set, and otherwise the clock, the client or the window.
double now() { return g_hooks.now ? g_hooks.now() : clock_seconds(); }
bool online() { return g_hooks.online ? g_hooks.online() : client_online(); }

void send(const char* text) {
  if (g_hooks.send)
    g_hooks.send(text);
  else
    send_chat(text);
}

// The first line of the clipboard.
std::string clipboard_line() {
  // Gives the text up to the first CR or LF, or the whole text when it has neither.
  std::string text = g_hooks.clipboard ? g_hooks.clipboard() : window_clipboard_text();
  size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

// The line as a history entry: a 120-byte record.
std::string history_entry(const std::string& line) { return line.substr(0, CHAT_HISTORY_LENGTH); }

// history[0] holds the line being edited, and history[1..count] hold the sent lines, newest first.
// With count 3, entries 3, 2 and 1 move to 4, 3 and 2. When the history is full, the last entry is
// overwritten rather than moved, which drops it.
void remember(const std::string& line) {
  ChatState& c = g_chat;
  // Entries move down one; the oldest beyond the limit is dropped.
  for (int i = std::min(c.history_count, CHAT_HISTORY - 1); i >= 1; i--) c.history[i + 1] = c.history[i];
  c.history[1] = history_entry(line);
  c.history_count = std::min(c.history_count + 1, CHAT_HISTORY);
  c.history_cursor = 0;
  c.history[0].clear();
  c.line.clear();
  c.cursor = 0;
}

// The line being left is first saved into its own slot, so an unsent line in slot 0 or an edit to
// a recalled entry survives browsing. The cursor goes to the end of the new line.
void show_history_entry(int to) {
  ChatState& c = g_chat;
  c.history[c.history_cursor] = history_entry(c.line);
  c.history_cursor = std::clamp(to, 0, c.history_count);
  c.line = c.history[c.history_cursor];
  c.cursor = (int)c.line.size();
}

// ---------------------------------------------------------------- commands

// The text after a command with arguments, its leading blanks kept.
struct Command {
  const char* name;
  bool takes_arguments;
  void (*run)(const char* arguments);
};

// Nothing is written, and nothing said, without a track name. The report follows close_stream's
// result, so a write that fails when the file is closed is reported as a failure.
void save_track_info(const char*) {
  const Track& t = track_current();
  if (t.track_name.empty()) return;
  std::string file = t.track_name + ".trackinfo";
  Stream* f = open_stream(("@" + file).c_str(), "w");
  bool ok = f != nullptr;
  if (f) {
    const std::string& longname = t.track_title.empty() ? t.track_name : t.track_title;
    stream_printf(f, "dir=%s\n", t.track_name.c_str());
    stream_printf(f, "longname=%s\n", longname.c_str());
    stream_printf(f, "firstlap=%d\n", t.timing.first_lap_gates);
    stream_printf(f, "normallap=%d\n", t.timing.normal_lap_gates);
    stream_puts(f, "hash=");
    for (uint8_t b : t.track_digest) stream_printf(f, "%02x", b);
    stream_puts(f, "\n");
    ok = close_stream(f);
  }
  say(ok ? ("Track info saved to " + file).c_str() : "Can't save track info");
}

void render_stats_on(const char*) {
  // The counters and maxima are cleared before the display is switched on, so the figures start
  // from this command.
  render_stats_reset();
  statistics_maxima_reset();
  game_settings().draw_render_stats = 1;
}

void toggle_spy(const char*) {
  int& spy = game_settings().spy;
  spy = !spy;
  say(spy ? "Spy mode ON" : "Spy mode OFF");
}

void billboard_window(const char* arguments) {
  int n;
  // " %d" skips leading blanks. Any integer is taken, negative ones included.
  if (sscanf(arguments, " %d", &n) != 1) {
    say("Usage: bbopt <n>");
    return;
  }
  game_settings().billboard_lookahead = n;
  char text[64];
  snprintf(text, sizeof text, "Billboard optimization window is now %d", n);
  say(text);
}

// The defaults depend on the viewed rider's engine type; with no rider the command does nothing
// and says nothing. sscanf fills the values in order and stops at the first one it cannot read.
// "pipe 2" therefore sets only the length and keeps the other defaults and taps 0..15.
void pipe(const char* arguments) {
  int slot = race_viewed_slot();
  const Rider* r = race_rider(slot);
  if (!r) return;
  bool two_stroke = r->spec.two_stroke != 0;
  float length = two_stroke ? 1.75f : 5.0f, spread = two_stroke ? 0.3f : 0.9182072f;
  float gain = two_stroke ? -0.75f : -0.85f;
  int first = 0, last = 15;
  float read[3] = {length, spread, gain};
  sscanf(arguments, " %f %f %f %d %d", &read[0], &read[1], &read[2], &first, &last);
  // A number that is not finite would fill the engine's taps with noise: its default stays.
  if (std::isfinite(read[0])) length = read[0];
  if (std::isfinite(read[1])) spread = read[1];
  if (std::isfinite(read[2])) gain = read[2];
  pipe_set(slot_engine_sound(slot).params, length, spread, gain, first, last);
  say("Pipe updated");
}

// Only the first word after the blanks is used, and the rest is ignored.
void name_demo(const char* arguments) {
  while (*arguments == ' ' || *arguments == '\t') arguments++;
  size_t n = strcspn(arguments, " \t");
  std::string name(arguments, n);
  // An empty name, a path or a hidden name would leave "demos".
  if (name.empty()) {
    say(demo_recording() ? "Bad demo name" : "Not currently recording a demo");
    return;
  }
  switch (set_pending_demo_name(name.c_str())) {
    case DemoNameResult::updated: say("Demo name updated"); break;
    case DemoNameResult::not_recording: say("Not currently recording a demo"); break;
    case DemoNameResult::too_long: say("Name too long"); break;
    case DemoNameResult::bad_name: say("Bad demo name"); break;
  }
}

// Needs a viewed rider. "camangle 90 -30" gives a yaw of pi/2 and a pitch of -pi/6. The yaw is not
// wrapped here; free_camera_step wraps it on its next step.
void camera_angle(const char* arguments) {
  if (!race_rider(race_viewed_slot())) return;
  float yaw, pitch;
  if (sscanf(arguments, " %f %f", &yaw, &pitch) != 2 || !std::isfinite(yaw) || !std::isfinite(pitch)) {
    say("Usage: camangle <yaw> <pitch>");
    return;
  }
  FreeCamera& c = main_loop().free_camera;
  c.yaw = yaw * (float)M_PI / 180;
  c.pitch = std::clamp(pitch * (float)M_PI / 180, -(float)M_PI / 2, (float)M_PI / 2);
  // At rest, so that the aim holds.
  c.yaw_rate = c.pitch_rate = 0;
  c.speed = 0;
  say("Camera aimed");
}

void field_of_view(const char* arguments) {
  double degrees;
  if (sscanf(arguments, " %lf", &degrees) != 1 || !std::isfinite(degrees)) {
    say("Usage: fov <degrees>");
    return;
  }
  // "fov 200" is kept as 170.
  player_settings().fov = std::clamp(degrees, 10.0, 170.0);
  say("fov set");
}

// Commands are tried in this order. Names that take arguments match as prefixes, so "fov90" runs
// fov with "90".
constexpr Command COMMANDS[] = {
    {"savetrackinfo", false, save_track_info}, {"renderstats", false, render_stats_on},
    {"togglespy", false, toggle_spy},          {"bbopt", true, billboard_window},
    {"pipe", true, pipe},                      {"namedemo", true, name_demo},
    {"camangle", true, camera_angle},          {"fov", true, field_of_view},
};

}  // namespace

ChatState& chat_state() { return g_chat; }
ChatHooks& chat_hooks() { return g_hooks; }

void chat_reset() {
  g_chat = ChatState{};
  g_hooks = ChatHooks{};
}

void chat_open() {
  g_chat.line.clear();
  g_chat.cursor = 0;
  g_chat.history_cursor = 0;
  g_chat.scroll = 0;
  // Opening changes the page: the rest of this step's presses, the
  // opening key's own character among them, are dropped.
  menu_open(PAGE_CHAT);
}

// The command is the line without its leading slash. For "bbopt 8", the handler gets " 8".
// "togglespy x" matches nothing, because names without arguments must match the whole command.
bool console_command(const std::string& command) {
  for (const Command& c : COMMANDS) {
    size_t n = strlen(c.name);
    if (c.takes_arguments ? command.compare(0, n, c.name) != 0 : command != c.name) continue;
    c.run(command.c_str() + n);
    return true;
  }
  return false;
}

// An unknown command returns false without touching the history. The line stays in the field and
// the page stays open. A chat line is remembered even when offline, and it also starts the spam
// interval.
bool chat_submit() {
  ChatState& c = g_chat;
  if (!c.line.empty() && (c.line[0] == '/' || c.line[0] == '\\')) {
    if (!console_command(c.line.substr(1))) return false;
    remember(c.line);
    return true;
  }
  double t = now();
  // Inclusive: a line exactly two seconds after the last is still too soon.
  if (c.chatted && t - c.last_chat_time <= CHAT_SPAM_SECONDS) {
    say("No one likes a spammer");
    return false;
  }
  c.chatted = true;
  c.last_chat_time = t;
  if (!online())
    say("Not connected to server");
  else
    send(c.line.c_str());
  remember(c.line);
  return true;
}

void chat_key(int code, bool ctrl) {
  ChatState& c = g_chat;
  const MenuKeys& k = menu_fixed_keys();
  // A fixed key with code 0 counts as unbound and matches no press.
  auto is = [](int code, int key) { return key != 0 && code == key; };
  if (is(code, k.enter) || is(code, k.keypad_enter)) {
    // An empty line just closes; a line taken closes with it.
    if (c.line.empty() || chat_submit()) menu_open(PAGE_CLOSED);
    return;
  }
  if (is(code, k.up)) return show_history_entry(c.history_cursor + 1);
  if (is(code, k.down)) return show_history_entry(c.history_cursor - 1);
  if (is(code, k.page_up)) {
    c.scroll = std::min(c.scroll + 1, CHAT_SCROLL_LIMIT);
    return;
  }
  if (is(code, k.page_down)) {
    c.scroll = std::max(c.scroll - 1, 0);
    return;
  }
  int v_key = 0;
  lookup_key("V", &v_key);
  // Paste feeds each character of the clipboard's first line through chat_key, so the line limit
  // of the text field applies to it.
  if (ctrl && (code == v_key || code == 'v' || code == 'V')) {
    std::string paste = clipboard_line();
    for (char ch : paste) chat_key((unsigned char)ch, false);
    return;
  }
  // Codes above 255 still reach the text field, even with ctrl held.
  if (ctrl && code >= 0 && code <= 255) return;  // a control chord types nothing
  TextItem field;
  field.max_length = CHAT_LINE_LIMIT;
  field.text = &c.line;
  field.cursor = c.cursor;
  text_key(field, code);
  c.cursor = field.cursor;
}

void chat_draw(int width, int height) {
  if (width <= 0 || height <= 0) return;
  const ChatState& c = g_chat;
  float W = (float)width, H = (float)height;
  // At a height of 720 px the text is 20 px and the line sits at y = 680. Up to (680 - 20) / 24
  // message lines fit above it, capped at 10.
  float size = std::max(10.0f, H / 36);
  const float box[4] = {0, 0, 0, 0.6f};
  const float text[4] = {1, 1, 1, 1};
  const float old[4] = {0.85f, 0.85f, 0.85f, 0.9f};
  flat_begin(width, height);
  // The line along the bottom, scrolled so that the cursor stays in view.
  float y = H - size * 2;
  flat_rect(0, y - size * 0.3f, W, y + size * 1.3f, box);
  std::string shown = "> " + c.line;
  size_t from = 0;
  float room = W - size;
  // The cursor index is shifted by 2 for the "> " prompt. Characters are dropped from the left
  // until the text up to the cursor fits in W - size.
  int cursor = c.cursor + 2;
  while (from < (size_t)cursor &&
         flat_text_width(shown.substr(from, (size_t)cursor - from).c_str(), size) > room)
    from++;
  std::string visible = shown.substr(from);
  flat_text(size * 0.5f, y, size, text, visible.c_str());
  float cx = size * 0.5f + flat_text_width(shown.substr(from, (size_t)cursor - from).c_str(), size);
  flat_rect(cx, y, cx + std::max(1.0f, size * 0.1f), y + size, text);
  // The message view, scrolled back: the lines above the line.
  int lines = std::min(10, (int)((y - size) / (size * 1.2f)));
  for (int i = 0; i < lines; i++) {
    // Lines start scroll entries back in the message list. An empty line ends the view early.
    const char* m = message_line(c.scroll + i);
    if (!*m) break;
    float ly = y - size * 1.2f * (float)(i + 1) - size * 0.3f;
    flat_rect(0, ly - size * 0.1f, W, ly + size * 1.1f, box);
    flat_text(size * 0.5f, ly, size, old, m);
  }
  flat_end();
}

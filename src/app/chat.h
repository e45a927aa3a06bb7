// chat.h -- the chat line: a one-line text entry opened during a race, its
// history, the scrolled message view, chat messages to the race server and
// the console commands of lines beginning with '/' or '\'.
#pragma once

#include <string>

inline constexpr int CHAT_LINE_LIMIT = 1023;     // characters of the line being edited
inline constexpr int CHAT_HISTORY = 100;         // lines kept besides the one being edited
inline constexpr int CHAT_HISTORY_LENGTH = 119;  // characters of a history entry
inline constexpr int CHAT_SCROLL_LIMIT = 950;    // lines the message view scrolls back
inline constexpr double CHAT_SPAM_SECONDS = 2;   // a chat this soon after the last is refused

struct ChatState {
  std::string line;
  int cursor = 0;                            // in line
  std::string history[CHAT_HISTORY + 1];     // 0 the line being edited
  int history_count = 0;                     // entries 1.. in use
  int history_cursor = 0;
  int scroll = 0;                            // message-view lines back
  bool chatted = false;                      // a chat was sent in this run
  double last_chat_time = 0;                 // s, of the last chat sent
};
ChatState& chat_state();
// The whole chat record as at start (tests).
void chat_reset();

// What the chat line reaches outside the app. Null entries: the game's own
// (clock_seconds, the network client, the system clipboard).
struct ChatHooks {
  double (*now)() = nullptr;                 // s
  bool (*online)() = nullptr;
  void (*send)(const char* text) = nullptr;  // queued as a reliable chat message
  std::string (*clipboard)() = nullptr;      // the clipboard's text, "" when none
};
ChatHooks& chat_hooks();

// "Chat": opens the line (menu page 15), empty, during a race.
void chat_open();
// Every key press while the line is open: Enter submits, Up and Down walk
// the history, Page Up and Page Down scroll the message view, Ctrl+V
// pastes the clipboard's first line, anything else edits the line.
// ctrl: a Control key is held.
void chat_key(int code, bool ctrl);
// Submits the line as Enter does. True when the line was taken (a command
// or a chat message); false when it stays (no command matched, or a chat
// refused as spam).
bool chat_submit();
// A console command without its '/' or '\': true when one matched (its
// answer is then in the message list).
bool console_command(const std::string& command);
// Draws the line, its cursor and the scrolled message view over a
// width x height frame.
void chat_draw(int width, int height);

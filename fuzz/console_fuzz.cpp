// console_fuzz.cpp -- lines typed into the chat line offline and submitted:
// console commands with any arguments, with and without a track and a
// viewed rider (the first byte chooses), never send anything or crash.
// links: kt_app
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/chat.h"
#include "common/common.h"
#include "data/data.h"
#include "menus/menu.h"
#include "race/race.h"
#include "race/race_step.h"
#include "track/track.h"

namespace {

constexpr int ENTER = 100000, UP = 100001, DOWN = 100002;
double g_now = 0;
bool g_sent = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  static const std::string home = "/tmp/kt_console_fuzz_" + std::to_string(getpid());
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  data_paths_reset();
  chat_reset();
  ChatHooks& h = chat_hooks();
  h.now = [] { return g_now += 3; };  // never spam
  h.online = [] { return false; };
  h.send = [](const char*) { g_sent = true; };
  h.clipboard = [] { return std::string("/fov 90\nsecond"); };
  MenuKeys& k = menu_fixed_keys();
  k = MenuKeys{};
  k.enter = ENTER, k.up = UP, k.down = DOWN;
  bool with_track = data[0] & 1, with_rider = data[0] & 2;
  Track& t = track_current();
  t.track_name = with_track ? "fuzztrack" : "";
  static std::deque<Rider> riders;
  riders.clear();
  race_reset();
  if (with_rider) {
    riders.emplace_back();
    race_set_slot(0, &riders.back(), SLOT_LOCAL);
    race_set_viewed_slot(0);
  }
  chat_open();
  for (size_t i = 1; i < size; i++) {
    int c = data[i];
    if (c == '\n') c = ENTER;
    else if (c == 0x01) c = UP;
    else if (c == 0x02) c = DOWN;
    chat_key(c, c == 0x16);
    if (menu_state().page != PAGE_CHAT) chat_open();
  }
  chat_key(ENTER, false);
  if (g_sent) abort();  // offline: nothing leaves
  if (chat_state().line.size() > CHAT_LINE_LIMIT) abort();
  if (chat_state().history_count > CHAT_HISTORY) abort();
  race_set_slot(0, nullptr, SLOT_REMOTE);
  t.track_name.clear();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}

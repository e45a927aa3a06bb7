// menu.cpp -- the menu pages: what each item is, in cursor order, and what
// a key press does to the item under the cursor and to the game.
#include "menus/menu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/common.h"
#include "common/settings.h"
#include "demo/demo.h"
#include "physics/bike_spec.h"
#include "physics/rider.h"
#include "race/race.h"
#include "race/race_step.h"

namespace {

// Menu state shared by every page, reached only through `menu()`. `track` points at `track_index`,
// and its options point into `track_texts`, which in turn point into the strings of
// `track_titles`.
struct Menu {
  MenuState state;
  MenuKeys keys;
  MenuActions actions;
  // Rectangles of the items that have no record of their own (buttons,
  // binding rows, list entries), by page and item.
  ItemRect rects[MENU_PAGES][48];
  // The track choice: the list's titles and directories, and the index.
  std::vector<std::string> track_titles, track_directories;
  // These pointers are taken from the strings in `track_titles`, so they must be rebuilt whenever
  // that vector changes. `menu_set_tracks` does this.
  std::vector<const char*> track_texts;
  int track_index = 0;
  ChoiceItem track;
  // Lists built when their page opens.
  std::vector<std::string> demos, series;
  // Runs parallel to `demos`: entry k is the display name of `demos[k]`.
  std::vector<std::string> demo_names;  // as listed: "race" for "demos/race.ktdemo"

  Menu() {
    track.label = "Track";
    track.current = &track_index;
  }
};

// A single instance is built on the first call and kept for the rest of the run.
Menu& menu() {
  static Menu m;
  return m;
}

// A key code of 0 counts as unbound and never matches, not even a code of 0.
bool is(int code, int key) { return key != 0 && code == key; }

// Half-open test: the right and bottom edges fall outside the rectangle.
bool pointer_inside(const ItemRect& r) {
  const MenuState& s = menu().state;
  return s.pointer_x >= r.x && s.pointer_x < r.x + r.width && s.pointer_y >= r.y && s.pointer_y < r.y + r.height;
}

// ---------------------------------------------------------------- page contents

// The bike settings on "Bike Setup" from item 10, on "Suspension and
// Gearing" and on "Advanced Stability Setup" from item 1, in cursor order.
constexpr BikeSetting BIKE_SETUP_SETTINGS[] = {
    SETTING_STABILITY, SETTING_AUTO_CLUTCH_RPMS, SETTING_BRAKE_TORQUE, SETTING_REAR_BRAKE_TORQUE,
    SETTING_MAX_DAB_SPEED, SETTING_ARCADE, SETTING_FRONT_BRAKE, SETTING_REAR_BRAKE, SETTING_STOP_WHEELIES,
    SETTING_AUTO_SHIFT, SETTING_AUTO_DAB, SETTING_STICKY_DAB, SETTING_REVERSE_STEERING, SETTING_LEAN_INDICATOR};
constexpr BikeSetting SUSPENSION_SETTINGS[] = {
    SETTING_FORK_COMPRESSION, SETTING_FORK_REBOUND, SETTING_FORK_SPRING_RATE, SETTING_FORK_PRELOAD,
    SETTING_FORK_OIL_LEVEL, SETTING_SHOCK_COMPRESSION, SETTING_SHOCK_REBOUND, SETTING_SHOCK_SPRING_RATE,
    SETTING_SHOCK_PRELOAD, SETTING_FRONT_SPROCKET, SETTING_REAR_SPROCKET, SETTING_RIDER_YSPRING,
    SETTING_RIDER_YDAMPING, SETTING_RIDER_ZSPRING, SETTING_RIDER_ZDAMPING, SETTING_RIDER_MASS_DISTRIBUTION};
constexpr BikeSetting STABILITY_SETTINGS[] = {
    SETTING_LEVELING, SETTING_ROLL_DAMPING, SETTING_ROLL_LIMIT_ANGLE, SETTING_ROLL_LIMIT_FACTOR,
    SETTING_STEERING_DAMPING, SETTING_STEERING_STRENGTH, SETTING_MAX_STEERING_FORCE, SETTING_DIRECT_STEERING,
    SETTING_SLOW_DAMPING_SPEED, SETTING_SLOW_DAMPING_FACTOR, SETTING_LAND_DAMPING_FALLOFF,
    SETTING_LAND_DAMPING_FACTOR};

// A button's rectangle comes from `rects` by page and index, so any index used with it must stay
// below 48.
MenuItemView button(int page, int index, const char* label) {
  MenuItemView v;
  v.kind = MenuItemKind::Button;
  v.label = label;
  v.rect = &menu().rects[page][index];
  return v;
}

// `with_list` makes the choice open the list page when it is pressed, rather than stepping to the
// next option.
MenuItemView choice(ChoiceItem& c, bool with_list = false) {
  MenuItemView v;
  v.kind = with_list ? MenuItemKind::ListChoice : MenuItemKind::Choice;
  v.label = c.label;
  v.choice = &c;
  v.rect = &c.rect;
  return v;
}

MenuItemView number(NumberItem& n) {
  MenuItemView v;
  v.kind = MenuItemKind::Number;
  v.label = n.label;
  v.number = &n;
  v.rect = &n.rect;
  return v;
}

MenuItemView text(TextItem& t) {
  MenuItemView v;
  v.kind = MenuItemKind::Text;
  v.label = t.label;
  v.text = &t;
  v.rect = &t.rect;
  return v;
}

// A setting that is a switch shows as a choice, and any other setting shows as a slider. Both come
// from `setting_items()`, indexed by the setting's id.
MenuItemView setting(BikeSetting id) {
  SettingItems& it = setting_items();
  return bike_setting_is_switch(id) ? choice(it.bike_choice[id]) : number(it.bike_number[id]);
}

// A list page's entries: "Prev Page" at first, entries, "Next Page" last.
int list_pages(int count) { return std::max(1, (count + LIST_ENTRIES_PER_PAGE - 1) / LIST_ENTRIES_PER_PAGE); }

MenuItemView list_entry(int page, int index, const char* label) {
  MenuItemView v = button(page, index, label);
  v.kind = MenuItemKind::ListEntry;
  return v;
}

// The entry of a list page's row, or an empty item past the list's end.
MenuItemView list_row(int page, int index, const std::vector<std::string>& names, int list_page, int row) {
  // `row` is the position on the current page. With 20 per page, row 4 on list page 2 is entry 44.
  size_t at = (size_t)(row + LIST_ENTRIES_PER_PAGE * list_page);
  if (at >= names.size()) return MenuItemView{};
  return list_entry(page, index, names[at].c_str());
}

// Builds the view of item `i` on `page`. An item that is not there comes back with kind `None`,
// and the cursor code skips those. Indices here must agree with `page_item_count` and with the
// cases in `page_action`.
MenuItemView page_item(int page, int i) {
  Menu& m = menu();
  SettingItems& it = setting_items();
  MenuState& s = m.state;
  switch (page) {
    case PAGE_MAIN: {
      static const char* const labels[] = {"New Race", "Playback Race", "Points Series", "Time Trial",
                                           "Multiplayer", "Bike Setup", "Graphics/Sound Setup",
                                           "Customize Controls", "Quit"};
      return i < 9 ? button(page, i, labels[i]) : MenuItemView{};
    }
    case PAGE_NEW_RACE:
      switch (i) {
        case 0: return button(page, i, "Back to Main Menu");
        case 1: return button(page, i, "Start");
        case 2: return choice(m.track, true);
        case 3: return choice(it.record);
        case 4: return choice(it.skill);
        case 5: return number(it.minutes);
        case 6: return number(it.laps);
        // Items 7 onward are the gates, one for each gate: item 7 is gate 0.
        default: return i < 7 + GATE_COUNT ? choice(it.gate[i - 7]) : MenuItemView{};
      }
    case PAGE_LIST: {
      if (i == 0) return button(page, i, "Cancel");
      if (i == 1) return button(page, i, "Prev Page");
      if (i == 22) return button(page, i, "Next Page");
      // Rows 2 through 21 are entries of the list being chosen from. They are all empty when no
      // list is open.
      if (i < 2 || i > 22 || !s.list) return MenuItemView{};
      int at = i - 2 + LIST_ENTRIES_PER_PAGE * s.list_page;
      if (at >= s.list->options.count) return MenuItemView{};
      return list_entry(page, i, s.list->options.texts[at]);
    }
    case PAGE_PLAYBACK:
      if (i == 0) return button(page, i, "Back to Main Menu");
      if (i == 1) return choice(it.playback_mode);
      if (i == 2) return button(page, i, "Prev Page");
      if (i == 23) return button(page, i, "Next Page");
      if (i > 23) return MenuItemView{};
      // Prev/Next are always shown here, unlike on the series list. Rows 3 through 22 are demo
      // names, starting at row 0 of the current demo page.
      return list_row(page, i, m.demo_names, s.demo_page, i - 3);
    case PAGE_SERIES_LIST: {
      int pages = list_pages((int)m.series.size());
      if (i == 0) return button(page, i, "Back to Main Menu");
      // Prev Page is hidden on the first page and Next Page on the last one, so `settle_cursor`
      // moves the cursor past them.
      if (i == 1) return s.series_page > 0 ? button(page, i, "Prev Page") : MenuItemView{};
      if (i == 22) return s.series_page < pages - 1 ? button(page, i, "Next Page") : MenuItemView{};
      if (i > 22) return MenuItemView{};
      return list_row(page, i, m.series, s.series_page, i - 2);
    }
    case PAGE_SERIES: {
      static const char* const labels[] = {"Back to Points Series List", "Enter Next Event", "Practice Next Event",
                                           "Reset Points"};
      return i < 4 ? button(page, i, labels[i]) : MenuItemView{};
    }
    case PAGE_TIME_TRIAL:
      switch (i) {
        case 0: return button(page, i, "Back to Main Menu");
        case 1: return button(page, i, "Start");
        case 2: return choice(m.track, true);
        case 3: return number(it.ghost_fade_distance);
        case 4: return choice(it.time_trial_abort);
        default: return MenuItemView{};
      }
    case PAGE_BIKE_SETUP:
      switch (i) {
        case 0: return button(page, i, "Back to Main Menu");
        case 1: return button(page, i, "Suspension and Gearing");
        case 2: return button(page, i, "Advanced Stability Setup");
        case 3: return choice(it.bike);
        case 4: return text(it.name);
        case 5: return text(it.number);
        case 6: return choice(it.rider_texture, true);
        case 7: return choice(it.head_texture, true);
        case 8: return choice(it.bike_texture, true);
        case 9: return choice(it.wheel_texture, true);
        default:
          // Items from 10 onward are bike settings, in the order of `BIKE_SETUP_SETTINGS`.
          return i - 10 < (int)std::size(BIKE_SETUP_SETTINGS) ? setting(BIKE_SETUP_SETTINGS[i - 10]) : MenuItemView{};
      }
    case PAGE_SUSPENSION:
      if (i == 0) return button(page, i, "Back to Bike Setup Menu");
      return i - 1 < (int)std::size(SUSPENSION_SETTINGS) ? setting(SUSPENSION_SETTINGS[i - 1]) : MenuItemView{};
    case PAGE_STABILITY:
      if (i == 0) return button(page, i, "Back to Bike Setup Menu");
      return i - 1 < (int)std::size(STABILITY_SETTINGS) ? setting(STABILITY_SETTINGS[i - 1]) : MenuItemView{};
    case PAGE_CONTROLS: {
      if (i == 0) return button(page, i, "Back to Main Menu");
      // Items 1 through `BINDINGS` are binding rows, and item i edits binding i - 1.
      if (i > BINDINGS) return MenuItemView{};
      MenuItemView v = button(page, i, bindings()[i - 1].label);
      v.kind = MenuItemKind::Binding;
      v.binding = i - 1;
      return v;
    }
    case PAGE_GRAPHICS:
      switch (i) {
        case 0: return button(page, i, "Back to Main Menu");
        case 1: return choice(it.video_mode);
        case 2: return button(page, i, "Switch To Selected Mode Now");
        case 3: return number(it.ground_detail);
        case 4: return number(it.ground_texture_detail);
        case 5: return choice(it.ground_texture_dim);
        case 6: return choice(it.ground_mipmaps);
        case 7: return choice(it.use_fbo);
        case 8: return choice(it.use_shader);
        case 9: return number(it.model_detail);
        case 10: return number(it.model_texture_detail);
        case 11: return number(it.roost_density);
        case 12: return choice(it.lens_flare);
        case 13: return choice(it.hide_rider);
        case 14: return choice(it.rigid_camera);
        case 15: return number(it.fov);
        case 16: return number(it.first_person_height);
        case 17: return number(it.first_person_angle);
        case 18: return number(it.volume);
        default: return MenuItemView{};
      }
    case PAGE_MULTIPLAYER: {
      bool connected = m.actions.connected && m.actions.connected();
      switch (i) {
        case 0: return button(page, i, "Back to Main Menu");
        // The label follows the live connection state each time the item is built.
        case 1: return button(page, i, connected ? "Disconnect" : "Connect");
        case 2: return button(page, i, "Request Restart");
        case 3: return text(it.server_name);
        default: return MenuItemView{};
      }
    }
    case PAGE_QUIT:
    case PAGE_CHAT:
    default:
      return MenuItemView{};
  }
}

// Each count is one past the highest index that `page_item` can fill on that page. Pages not
// listed have no items.
int page_item_count(int page) {
  switch (page) {
    case PAGE_MAIN: return 9;
    case PAGE_NEW_RACE: return 7 + GATE_COUNT;
    case PAGE_LIST: return 23;
    case PAGE_PLAYBACK: return 24;
    case PAGE_SERIES_LIST: return 23;
    case PAGE_SERIES: return 4;
    case PAGE_TIME_TRIAL: return 5;
    case PAGE_BIKE_SETUP: return 10 + (int)std::size(BIKE_SETUP_SETTINGS);
    case PAGE_SUSPENSION: return 1 + (int)std::size(SUSPENSION_SETTINGS);
    case PAGE_STABILITY: return 1 + (int)std::size(STABILITY_SETTINGS);
    case PAGE_CONTROLS: return 1 + BINDINGS;
    case PAGE_GRAPHICS: return 19;
    case PAGE_MULTIPLAYER: return 4;
    default: return 0;
  }
}

// The cursor never rests on a row that is not there (an empty list row, a
// "Prev Page" on the first page): it moves on in the direction it went.
int settle_cursor(int page, int cursor, int direction) {
  // Tries `direction` first from the clamped cursor, then the other way. For example, from the
  // last row of a short list, going up with -1 reaches the last real entry. A page with no items
  // at all gives 0.
  int count = page_item_count(page);
  if (count == 0) return 0;
  cursor = std::clamp(cursor, 0, count - 1);
  for (int c = cursor; c >= 0 && c < count; c += direction)
    if (page_item(page, c).kind != MenuItemKind::None) return c;
  for (int c = cursor; c >= 0 && c < count; c -= direction)
    if (page_item(page, c).kind != MenuItemKind::None) return c;
  return 0;
}

// ---------------------------------------------------------------- effects

void close_menu() { menu_open(PAGE_CLOSED); }

// A race of any kind started from the menus: the first-run card has done its work.
void race_started() { menu().state.first_run = false; }

// Drops any server connection before a local race or demo starts.
void disconnect_first() {
  const MenuActions& a = menu().actions;
  if (a.connected && a.connected() && a.disconnect) a.disconnect();
}

// An index outside the directory list leaves the chosen track unchanged.
void choose_track() {
  Menu& m = menu();
  if (m.track_index >= 0 && m.track_index < (int)m.track_directories.size())
    game_settings().track = m.track_directories[(size_t)m.track_index];
}

// The lineup is read from the gate choices before anything else changes. The race length is
// converted from minutes to simulation steps: `minutes * 60 / SIM_STEP`.
void start_race() {
  Menu& m = menu();
  PlayerSettings& p = player_settings();
  GameSettings& g = game_settings();
  int lineup[GATE_COUNT];
  lineup_from_gates(lineup);
  close_menu();
  race_started();
  disconnect_first();
  choose_track();
  if (m.actions.load_race)
    m.actions.load_race(lineup, false, p.record_demo != 0, (int)(p.minutes * 60 / SIM_STEP), (int)p.laps,
                        g.robot_skill);
  // "--rotate-lineup": gate i's choice moves on to gate i + count.
  int count = g.rotate_lineup;
  // The rotation runs after the race is loaded, so it changes only the gate choices shown for the
  // next race. The double modulo keeps a negative count in range: with count -1, gate 0's choice
  // moves to the last gate.
  if (count % GATE_COUNT != 0) {
    int rotated[GATE_COUNT];
    // Each gate's choice is written to its rotated slot, and the whole array is copied back
    // afterwards, so no choice is overwritten before it has been read.
    for (int i = 0; i < GATE_COUNT; i++) rotated[((i + count) % GATE_COUNT + GATE_COUNT) % GATE_COUNT] = p.gate[i];
    std::copy(rotated, rotated + GATE_COUNT, p.gate);
  }
}

void start_time_trial() {
  Menu& m = menu();
  close_menu();
  race_started();
  disconnect_first();
  choose_track();
  // A time trial passes no lineup and neither records nor limits time.
  if (m.actions.load_race) m.actions.load_race(nullptr, false, false, 0, 1000, game_settings().robot_skill);
}

// An index past the list does nothing. The file passed on is the listed path with the "@" prefix.
void play_chosen_demo(int index) {
  Menu& m = menu();
  if (index < 0 || index >= (int)m.demos.size()) return;
  std::string file = "@" + m.demos[(size_t)index];
  int mode = player_settings().playback_mode;
  int human = 0;
  if (mode == 1) {
    // Scanning from the last gate down leaves `human` at the lowest gate whose choice is 1. It
    // stays 0 when no gate has that choice.
    for (int i = GATE_COUNT - 1; i >= 0; i--)
      if (player_settings().gate[i] == 1) human = i;
  }
  close_menu();
  race_started();
  disconnect_first();
  if (m.actions.play_demo) m.actions.play_demo(file, mode, human);
}

// The player's own rider, when the viewed one is ridden here.
Rider* local_viewed_rider() {
  // Null when nobody is viewed, when the slot is out of range, or when the slot is not ridden on
  // this machine.
  int slot = race_viewed_slot();
  if (slot < 0 || slot >= RACE_SLOTS || race_slot_kind(slot) != SLOT_LOCAL) return nullptr;
  return race_rider(slot);
}

// Called after a bike setting has changed. `stability_before` is the value before the change; it
// matters only for `SETTING_STABILITY`.
void bike_setting_changed(BikeSetting id, double stability_before) {
  Menu& m = menu();
  // The arcade switch is forced back off while connected to a server.
  if (id == SETTING_ARCADE && m.actions.connected && m.actions.connected())
    *bike_setting_choice(SETTING_ARCADE) = 0;
  if (id == SETTING_STABILITY) {
    double now = *bike_setting_number(SETTING_STABILITY);
    // A preset is applied only when the integer part changes. Going from 2.3 to 2.8 applies none;
    // going from 2.8 to 3.0 applies preset 3.
    if (std::floor(now) != std::floor(stability_before)) apply_stability_preset(now);
  }
  // The switches the control code reads when it uses them need nothing more.
  if (id == SETTING_STICKY_DAB || id == SETTING_REVERSE_STEERING || id == SETTING_LEAN_INDICATOR) return;
  // Other changes are pushed at once to the rider the player is viewing, provided that rider is
  // local.
  if (Rider* r = local_viewed_rider()) apply_rider_settings(r);
}

// The list chooser opens on the list page of the current choice.
void open_list(ChoiceItem& c, const char* title) {
  MenuState& s = menu().state;
  // The return page is captured before `menu_open` overwrites `s.page`.
  int return_page = s.page;
  s.list = &c;
  s.list_title = title;
  s.list_return_page = return_page;
  menu_open(PAGE_LIST);
  // This must come after `menu_open`, which resets `list_page` to 0. The list opens on the page
  // holding the current option: with 20 per page, option 45 is on page 2. It is then clamped to
  // the last page.
  s.list_page = std::max(0, *c.current) / LIST_ENTRIES_PER_PAGE;
  s.list_page = std::min(s.list_page, list_pages(c.options.count) - 1);
}

const char* list_title_of(const ChoiceItem* c) {
  SettingItems& it = setting_items();
  if (c == &it.rider_texture) return "Choose Riding Gear";
  if (c == &it.head_texture) return "Choose Helmet";
  if (c == &it.bike_texture) return "Choose Bike Graphics";
  if (c == &it.wheel_texture) return "Choose Wheel Graphics";
  // Any list choice not named above is taken as the track list.
  return "Choose Track";
}

// What follows a change of a choice that holds part of the player's setup.
void choice_changed(ChoiceItem* c) {
  SettingItems& it = setting_items();
  MenuState& s = menu().state;
  // Several checks can apply to one choice: the bike choice both reloads the bike and marks the
  // setup as changed.
  if (c == &menu().track) choose_track();
  if (c == &it.bike) bike_changed();
  if (c == &it.bike || c == &it.rider_texture || c == &it.head_texture || c == &it.bike_texture ||
      c == &it.wheel_texture)
    s.setup_changed = true;
}

// Puts the typed server at the head of the history, shifting the others down and dropping the last
// one. The history is left unchanged when the name is empty or already at the head. Browsing
// starts over either way.
void remember_server() {
  PlayerSettings& p = player_settings();
  const std::string& name = p.server_name;
  if (!name.empty() && name != p.server_history[0]) {
    for (int i = SERVER_HISTORY - 1; i > 0; i--) p.server_history[i] = p.server_history[i - 1];
    p.server_history[0] = name;
  }
  menu().state.history_position = -1;
}

// "page up" and "page down" on "Server" walk the remembered names.
void browse_history(int code) {
  // `history_position` -1 means the field shows what was typed, and k means it shows history entry
  // k. Page up goes to older entries, any other code to newer ones.
  MenuState& s = menu().state;
  PlayerSettings& p = player_settings();
  TextItem& t = setting_items().server_name;
  int at = s.history_position;
  if (is(code, menu().keys.page_up)) {
    int next = at + 1;
    // When the field already equals the newest entry, the first page up skips that entry and goes
    // straight to entry 1.
    if (at < 0 && !p.server_history[0].empty() && p.server_history[0] == p.server_name) next = 1;
    // Browsing stops at the end of the history or at its first empty entry, leaving the field as
    // it was.
    if (next >= SERVER_HISTORY || p.server_history[next].empty()) return;
    s.history_position = next;
    p.server_name = p.server_history[next];
  } else {
    // Going newer from entry 0 (or from -1) only resets the position. The text shown stays as it
    // is.
    if (at <= 0) {
      s.history_position = -1;
    } else {
      s.history_position = at - 1;
      p.server_name = p.server_history[at - 1];
    }
  }
  // The new text may be shorter than the old one, so the cursor is pulled back within it.
  t.cursor = std::clamp(t.cursor, 0, (int)p.server_name.size());
}

// The page's own action for the item under the cursor.
void page_action(int page, int i, const MenuItemView& item, int code) {
  Menu& m = menu();
  MenuState& s = m.state;
  const MenuActions& a = m.actions;
  bool pressed = item.rect && button_pressed(*item.rect, code);
  switch (page) {
    case PAGE_MAIN:
      if (!pressed) return;
      {
        static const int to[] = {PAGE_NEW_RACE, PAGE_PLAYBACK, PAGE_SERIES_LIST, PAGE_TIME_TRIAL, PAGE_MULTIPLAYER,
                                 PAGE_BIKE_SETUP, PAGE_GRAPHICS, PAGE_CONTROLS, PAGE_QUIT};
        // The main menu's item index is the index into this table of target pages.
        menu_open(to[i]);
      }
      return;
    case PAGE_NEW_RACE:
      if (pressed && i == 0) menu_open(PAGE_MAIN);
      if (pressed && i == 1) start_race();
      return;
    case PAGE_LIST:
      if (!pressed) return;
      if (i == 0) {
        // Cancel goes back to the page the list was opened from. The choice keeps its previous
        // value.
        int back = s.list_return_page;
        menu_open(back);
      } else if (i == 1) {
        s.list_page = std::max(0, s.list_page - 1);
        // Both page buttons settle upward, so the cursor moves off any empty row onto the last
        // real entry above it.
        s.cursor = settle_cursor(page, s.cursor, -1);
      } else if (i == 22) {
        s.list_page = std::min(list_pages(s.list ? s.list->options.count : 0) - 1, s.list_page + 1);
        s.cursor = settle_cursor(page, s.cursor, -1);
      } else if (s.list) {
        ChoiceItem* c = s.list;
        *c->current = i - 2 + LIST_ENTRIES_PER_PAGE * s.list_page;
        int back = s.list_return_page;
        menu_open(back);
        choice_changed(c);
      }
      return;
    case PAGE_PLAYBACK:
      if (!pressed) return;
      if (i == 0) menu_open(PAGE_MAIN);
      if (i == 2) s.demo_page = std::max(0, s.demo_page - 1);
      if (i == 23) s.demo_page = std::min(list_pages((int)m.demos.size()) - 1, s.demo_page + 1);
      if (i >= 3 && i < 23) play_chosen_demo(i - 3 + LIST_ENTRIES_PER_PAGE * s.demo_page);
      // Choosing a demo closes the menu, so the cursor is settled only while this page is still
      // open.
      if (s.page == PAGE_PLAYBACK) s.cursor = settle_cursor(page, s.cursor, -1);
      return;
    case PAGE_SERIES_LIST:
      if (!pressed) return;
      if (i == 0) menu_open(PAGE_MAIN);
      if (i == 1) s.series_page = std::max(0, s.series_page - 1);
      if (i == 22) s.series_page = std::min(list_pages((int)m.series.size()) - 1, s.series_page + 1);
      if (i >= 2 && i < 22) {
        // The chosen series index is kept in the state and also passed to the callback, before its
        // page opens.
        s.series_index = i - 2 + LIST_ENTRIES_PER_PAGE * s.series_page;
        if (a.choose_series) a.choose_series(s.series_index);
        menu_open(PAGE_SERIES);
      }
      if (s.page == PAGE_SERIES_LIST) s.cursor = settle_cursor(page, s.cursor, -1);
      return;
    case PAGE_SERIES:
      if (!pressed) return;
      if (i == 0) menu_open(PAGE_SERIES_LIST);
      if (i == 1 || i == 2) {
        close_menu();
        race_started();
        void (*start)() = i == 1 ? a.enter_next_event : a.practice_next_event;
        if (start) start();
      }
      if (i == 3 && a.reset_points) a.reset_points();
      return;
    case PAGE_TIME_TRIAL:
      if (pressed && i == 0) menu_open(PAGE_MAIN);
      if (pressed && i == 1) start_time_trial();
      return;
    case PAGE_BIKE_SETUP:
      if (pressed && i == 0) menu_open(PAGE_MAIN);
      if (pressed && i == 1) menu_open(PAGE_SUSPENSION);
      if (pressed && i == 2) menu_open(PAGE_STABILITY);
      // '*' on item 10, the stability slider, is a shortcut to the advanced stability page.
      if (i == 10 && code == '*') menu_open(PAGE_STABILITY);
      return;
    case PAGE_SUSPENSION:
    case PAGE_STABILITY:
      if (pressed && i == 0) menu_open(PAGE_BIKE_SETUP);
      return;
    case PAGE_CONTROLS:
      if (pressed && i == 0) menu_open(PAGE_MAIN);
      // Space does not start capturing a binding, although it presses every other button.
      if (i > 0 && item.rect && code != ' ' && button_pressed(*item.rect, code) && a.start_capture)
        a.start_capture(i - 1);
      return;
    case PAGE_GRAPHICS:
      if (pressed && i == 0) menu_open(PAGE_MAIN);
      if (pressed && i == 2 && a.switch_video_mode) a.switch_video_mode(player_settings().video_mode);
      return;
    case PAGE_MULTIPLAYER:
      if (pressed && i == 0) menu_open(PAGE_MAIN);
      if (pressed && i == 1) {
        if (a.connected && a.connected()) {
          if (a.leave_server) a.leave_server();
        } else {
          remember_server();
          // The server name is copied after it has been added to the history and before the menu
          // closes.
          std::string server = player_settings().server_name;
          close_menu();
          if (a.connect_to) a.connect_to(server.c_str());
        }
      }
      if (pressed && i == 2) {
        // The menu closes whether or not a restart was requested.
        if (a.racing_online && a.racing_online() && a.request_restart) a.request_restart();
        close_menu();
      }
      return;
    default:
      return;
  }
}

}  // namespace

// ---------------------------------------------------------------- records

MenuState& menu_state() { return menu().state; }
// The key codes here are the menu's own. Each one is compared through `is`, so a code of 0 leaves
// that key unbound.
MenuKeys& menu_fixed_keys() { return menu().keys; }
MenuActions& menu_actions() { return menu().actions; }

// Copies both lists, rebuilds the text pointers from the copied titles, and points the track
// choice at them. The two vectors are read by index, so the titles should run parallel to the
// directories.
void menu_set_tracks(const std::vector<std::string>& directories, const std::vector<std::string>& titles) {
  Menu& m = menu();
  m.track_directories = directories;
  m.track_titles = titles;
  m.track_texts.clear();
  for (const std::string& t : m.track_titles) m.track_texts.push_back(t.c_str());
  m.track.label = "Track";
  m.track.options = {m.track_texts.data(), (int)m.track_texts.size()};
  m.track.current = &m.track_index;
  // The track the game starts with is the one shown.
  m.track_index = 0;
  // When several directories match, the last match wins. When none matches, the first track stays
  // selected.
  for (size_t i = 0; i < directories.size(); i++)
    if (directories[i] == game_settings().track) m.track_index = (int)i;
}

ChoiceItem& menu_track_choice() { return menu().track; }

// ---------------------------------------------------------------- items

bool button_pressed(const ItemRect& rect, int code) {
  // Enter, keypad enter and space press any button. The `cursor_left` code presses it only when
  // the pointer is inside the button's rectangle.
  const MenuKeys& k = menu().keys;
  if (is(code, k.enter) || is(code, k.keypad_enter) || code == ' ') return true;
  return is(code, k.cursor_left) && pointer_inside(rect);
}

// Pressing the item or "right" steps forward and "left" steps back, wrapping both ways. With 3
// options, right from 2 gives 0 and left from 0 gives 2. An empty list, or an item with no value,
// ignores keys.
void choice_key(ChoiceItem& c, int code) {
  const MenuKeys& k = menu().keys;
  int n = c.options.count;
  if (n <= 0 || !c.current) return;
  if (button_pressed(c.rect, code) || is(code, k.right))
    *c.current = (*c.current + 1) % n;
  else if (is(code, k.left))
    *c.current = (*c.current + n - 1) % n;
  else
    return;
  // A stored index that was already out of range before the step is reset to the first option.
  if (*c.current < 0 || *c.current >= n) *c.current = 0;
}

void number_key(NumberItem& n, int code) {
  const MenuKeys& k = menu().keys;
  const MenuState& s = menu().state;
  double v = *n.value;
  if (is(code, k.left)) {
    v -= n.step;
  } else if (is(code, k.right)) {
    v += n.step;
  } else if (is(code, k.cursor_left) || code == MENU_DRAG) {
    const ItemRect& r = n.rect;
    bool inside = s.pointer_y >= r.y && s.pointer_y < r.y + r.height && s.pointer_x >= n.bar_left - 15 &&
                  s.pointer_x <= n.bar_right + 15;
    if (!inside || n.bar_right <= n.bar_left || n.step <= 0) return;
    double fraction = (double)(s.pointer_x - n.bar_left) / (n.bar_right - n.bar_left);
    // The value snaps to the nearest step from `min`. For a range of 0..10 with step 0.5 on a bar
    // from 100 to 300, x=175 gives fraction 0.375, 7.5 + 0.5 floors to 8, so the value is 4.0. A
    // pointer in the margins gives a fraction outside 0..1, which the clamp below handles.
    v = n.min + n.step * std::floor(fraction * (n.max - n.min) / n.step + 0.5);
  } else {
    return;
  }
  // The bounds are compared at float precision, so a value beyond a bound by less than float
  // resolution is kept as it is.
  if ((float)v < (float)n.min) v = n.min;
  if ((float)v > (float)n.max) v = n.max;
  *n.value = v;
}

// Left and right move the cursor, code 8 erases before it and code 127 erases at it. Codes 32
// through 255 type a character unless the cursor has reached `max_length`.
void text_key(TextItem& t, int code) {
  const MenuKeys& k = menu().keys;
  std::string& s = *t.text;
  // The cursor is clamped first because the text can change outside the menu, as history browsing
  // does.
  t.cursor = std::clamp(t.cursor, 0, (int)s.size());
  if (is(code, k.left)) {
    t.cursor = std::max(0, t.cursor - 1);
  } else if (is(code, k.right)) {
    t.cursor = std::min((int)s.size(), t.cursor + 1);
  } else if (code == 8) {
    if (t.cursor > 0) s.erase((size_t)--t.cursor, 1);
  } else if (code == 127) {
    if (t.cursor < (int)s.size()) s.erase((size_t)t.cursor, 1);
  } else if (code >= 32 && code <= 255) {
    if (t.cursor >= t.max_length) return;
    char c = (char)code;
    // Overwrite mode appends when the cursor is at the end, because there is no character there to
    // replace.
    if (t.insert || t.cursor >= (int)s.size())
      s.insert((size_t)t.cursor, 1, c);
    else
      s[(size_t)t.cursor] = c;
    // A full field drops what was pushed past its end.
    if ((int)s.size() > t.max_length) s.resize((size_t)t.max_length);
    t.cursor++;
  }
}

// ---------------------------------------------------------------- pages

void menu_open(int page) {
  // Every page opens with the cursor on item 0 and with `page_changed` set.
  Menu& m = menu();
  MenuState& s = m.state;
  bool was_open = s.page >= 0;
  s.page = page;
  s.cursor = 0;
  s.page_changed = true;
  if (page == PAGE_PLAYBACK) {
    // A demo recorded in this run is listed.
    m.demos = m.actions.demo_names ? m.actions.demo_names() : std::vector<std::string>{};
    m.demo_names.clear();
    for (const std::string& path : m.demos) m.demo_names.push_back(demo_display_name(path));
    // The saved demo page is kept only when it is still within the rebuilt list.
    s.demo_page = std::min(s.demo_page, list_pages((int)m.demos.size()) - 1);
  }
  if (page == PAGE_SERIES_LIST) {
    m.series = m.actions.series_names ? m.actions.series_names() : std::vector<std::string>{};
    s.series_page = std::min(s.series_page, list_pages((int)m.series.size()) - 1);
  }
  // `open_list` sets the list page after this reset.
  if (page == PAGE_LIST) s.list_page = 0;
  // The closed callback fires only on a change from open to closed. Closing a menu that is already
  // closed does nothing.
  if (was_open && page < 0 && m.actions.menu_closed) m.actions.menu_closed();
}

int menu_item_count() { return page_item_count(menu().state.page); }

MenuItemView menu_item(int index) { return page_item(menu().state.page, index); }

const char* menu_title() {
  const MenuState& s = menu().state;
  switch (s.page) {
    case PAGE_NEW_RACE: return "New Race";
    case PAGE_LIST: return s.list_title;
    case PAGE_PLAYBACK: return "Playback Race";
    case PAGE_SERIES_LIST: return "Points Series";
    case PAGE_TIME_TRIAL: return "Time Trial";
    case PAGE_BIKE_SETUP: return "Bike Setup";
    case PAGE_SUSPENSION: return "Suspension and Gearing";
    case PAGE_STABILITY: return "Advanced Stability Setup";
    case PAGE_CONTROLS: return "Customize Controls";
    case PAGE_GRAPHICS: return "Graphics/Sound Setup";
    case PAGE_MULTIPLAYER: return "Multiplayer";
    default: return "";
  }
}

// Moves the cursor for up and down, settles it, and passes the code to the item under it. The
// page's own action runs last, for every item kind.
void menu_handle_key(int code) {
  Menu& m = menu();
  MenuState& s = m.state;
  const MenuKeys& k = m.keys;
  int page = s.page;
  if (page < 0) return;
  // On the quit page, escape goes back to the game and any other key asks to quit.
  if (page == PAGE_QUIT) {
    if (is(code, k.esc))
      close_menu();
    else
      s.quit = true;
    return;
  }
  if (page == PAGE_CHAT) return;  // the chat line edits its own text
  int count = page_item_count(page);
  if (count == 0) return;
  // Moves to the nearest real item below. When there is none, the cursor stays where it is,
  // without wrapping.
  if (is(code, k.down)) {
    int next = s.cursor;
    for (int c = s.cursor + 1; c < count; c++)
      if (page_item(page, c).kind != MenuItemKind::None) {
        next = c;
        break;
      }
    s.cursor = next;
  } else if (is(code, k.up)) {
    int next = s.cursor;
    for (int c = s.cursor - 1; c >= 0; c--)
      if (page_item(page, c).kind != MenuItemKind::None) {
        next = c;
        break;
      }
    s.cursor = next;
  }
  // Pages whose items come and go, such as lists after a page change, can leave the cursor on an
  // empty row. Settling moves it downward first.
  s.cursor = settle_cursor(page, s.cursor, 1);
  int i = s.cursor;
  MenuItemView item = page_item(page, i);
  switch (item.kind) {
    case MenuItemKind::ListChoice:
      // A press opens the list chooser. Left and right fall through and step through the options
      // in place.
      if (button_pressed(*item.rect, code)) {
        open_list(*item.choice, list_title_of(item.choice));
        return;
      }
      [[fallthrough]];
    case MenuItemKind::Choice: {
      int before = *item.choice->current;
      choice_key(*item.choice, code);
      if (*item.choice->current != before) {
        choice_changed(item.choice);
        // Only the switches on the Bike Setup page are checked here. For them, 0 is passed as
        // `stability_before`, which only stability reads, and stability is a slider.
        for (BikeSetting id : BIKE_SETUP_SETTINGS)
          if (item.choice == &setting_items().bike_choice[id]) bike_setting_changed(id, 0);
      }
      break;
    }
    case MenuItemKind::Number: {
      double before = *item.number->value;
      number_key(*item.number, code);
      if (*item.number->value != before) {
        SettingItems& it = setting_items();
        // The value before the change is passed on so that a change of stability preset can be
        // detected.
        for (int id = 0; id < SETTING_COUNT; id++)
          if (item.number == &it.bike_number[id]) bike_setting_changed((BikeSetting)id, before);
        if (item.number == &it.roost_density && m.actions.roost_density_changed) m.actions.roost_density_changed();
      }
      break;
    }
    case MenuItemKind::Text: {
      SettingItems& it = setting_items();
      // Page up and page down on the server field browse the history and do not edit the text.
      if (item.text == &it.server_name && (is(code, k.page_up) || is(code, k.page_down))) {
        browse_history(code);
        break;
      }
      std::string before = *item.text->text;
      text_key(*item.text, code);
      // Only the rider name and number count as setup changes.
      if (*item.text->text != before && (item.text == &it.name || item.text == &it.number)) s.setup_changed = true;
      break;
    }
    default:
      break;
  }
  page_action(page, i, item, code);
}

// The pointer position is stored for every page. The cursor follows it only on open pages from the
// main page through multiplayer, and only onto items that have been drawn (nonzero width). When
// rectangles overlap, the last one wins.
void menu_hover(int x, int y) {
  MenuState& s = menu().state;
  s.pointer_x = x;
  s.pointer_y = y;
  if (s.page < 0 || s.page > PAGE_CHAT || (s.page > PAGE_MULTIPLAYER && s.page != PAGE_CHAT)) return;
  int count = page_item_count(s.page);
  for (int i = 0; i < count; i++) {
    MenuItemView v = page_item(s.page, i);
    if (v.kind != MenuItemKind::None && v.rect && v.rect->width > 0 && pointer_inside(*v.rect)) s.cursor = i;
  }
}

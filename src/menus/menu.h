// menu.h -- the menu pages: their state, the items' behaviour on a key, and
// the dispatch of a key press to the page open. Drawing lives with the
// text and HUD code; what a page starts (a race, a demo, a connection)
// goes through MenuActions so the menus need not know the game loop.
#pragma once

#include <string>
#include <vector>

#include "menus/items.h"
#include "menus/setting_items.h"

// The pages, by number. -1 is no menu.
enum MenuPage : int {
  PAGE_CLOSED = -1,
  PAGE_MAIN = 0,
  PAGE_NEW_RACE = 1,
  PAGE_LIST = 2,
  PAGE_PLAYBACK = 3,
  PAGE_SERIES_LIST = 4,
  PAGE_SERIES = 5,
  PAGE_TIME_TRIAL = 6,
  PAGE_BIKE_SETUP = 7,
  PAGE_SUSPENSION = 8,
  PAGE_STABILITY = 9,
  PAGE_CONTROLS = 10,
  PAGE_GRAPHICS = 11,
  PAGE_MULTIPLAYER = 12,
  PAGE_CHAT = 15,
  PAGE_QUIT = 17,
};
inline constexpr int MENU_PAGES = 18;
inline constexpr int MENU_DRAG = 16;          // the main loop's code for a drag with the button held
inline constexpr int LIST_ENTRIES_PER_PAGE = 20;

// The fixed keys of the menus, looked up by name once the window is open;
// 0 = none.
struct MenuKeys {
  int up = 0, down = 0, left = 0, right = 0, enter = 0, keypad_enter = 0, esc = 0, pause = 0;
  int cursor_left = 0, cursor_right = 0, page_up = 0, page_down = 0;
};
MenuKeys& menu_fixed_keys();

struct MenuState {
  int page = PAGE_CLOSED;
  int cursor = 0;
  // The list chooser: the choice it sets, its title, the page it returns to
  // and the list page shown (20 entries a page).
  ChoiceItem* list = nullptr;
  const char* list_title = "";
  int list_return_page = 0;
  int list_page = 0;
  int demo_page = 0;    // "Playback Race"
  int series_page = 0;  // "Points Series"
  int series_index = -1;  // the series page 5 shows
  bool setup_changed = false;   // the player's bike, name, number or skins; the client sends them
  bool page_changed = false;    // set when a press changed the page: the rest of the step's presses are dropped
  bool quit = false;            // a key on the quit screen
  int history_position = -1;    // "Server"'s place in the remembered names, -1 = none
  int pointer_x = 0, pointer_y = 0;  // window pixels, as the items' rectangles
  // No configuration file at start: the main menu shows how to ride until
  // the first race starts from the menus.
  bool first_run = false;
};
MenuState& menu_state();

// What the pages start. Each entry may be null (nothing happens); the game
// installs the real ones, tests their own.
struct MenuActions {
  // Leaves a server connection before an offline race (the disconnect message).
  void (*disconnect)() = nullptr;
  bool (*load_race)(const int* lineup, bool playback, bool record_demo, int race_length_ticks, int laps,
                    int robot_skill) = nullptr;
  // "Playback Race": mode 0 playback only, 1 race against with the human
  // in human_slot; the demo code applies "Record Demo" and its exception.
  bool (*play_demo)(const std::string& file, int mode, int human_slot) = nullptr;
  // The demos "Playback Race" lists, looked up whenever the page opens.
  std::vector<std::string> (*demo_names)() = nullptr;
  // The points series: their names, and what page 5 starts.
  std::vector<std::string> (*series_names)() = nullptr;
  void (*choose_series)(int index) = nullptr;
  void (*enter_next_event)() = nullptr;
  void (*practice_next_event)() = nullptr;
  void (*reset_points)() = nullptr;
  void (*connect_to)(const char* server) = nullptr;
  void (*leave_server)() = nullptr;
  void (*request_restart)() = nullptr;
  bool (*connected)() = nullptr;        // a connection exists (state not 0)
  bool (*racing_online)() = nullptr;    // connected and in the race state
  void (*start_capture)(int binding) = nullptr;
  int (*capture_target)() = nullptr;    // the binding being captured, -1 for none
  void (*switch_video_mode)(int option) = nullptr;
  void (*roost_density_changed)() = nullptr;
  // Whenever the menu closes: the configuration is written.
  void (*menu_closed)() = nullptr;
};
MenuActions& menu_actions();

// The tracks the "Track" choices offer (directories and titles, in the
// list's order); the current one is game_settings().track.
void menu_set_tracks(const std::vector<std::string>& directories, const std::vector<std::string>& titles);
ChoiceItem& menu_track_choice();

// ---------------------------------------------------------------- items

// True when the key presses the button: enter, keypad enter, the space
// character, or the left button with the pointer inside the rectangle.
bool button_pressed(const ItemRect& rect, int code);
// The next option (enter, keypad enter, space, right, a click inside), the
// previous (left); both wrap round.
void choice_key(ChoiceItem& c, int code);
// Left and right step the value; a click or a drag on the bar sets it.
// Clamped to min..max compared in single precision.
void number_key(NumberItem& n, int code);
// Cursor keys, backspace (8), delete (127) and typed characters.
void text_key(TextItem& t, int code);

// ---------------------------------------------------------------- pages

// Opens a page (PAGE_CLOSED closes the menu) with the cursor on item 0.
void menu_open(int page);
// One key press for the page open.
void menu_handle_key(int code);
// The pointer moved: the item under it becomes the cursor's item (pages 0
// to 12 and 15).
void menu_hover(int x, int y);
// The number of items of the page open, for drawing and tests.
int menu_item_count();

// What one item of the page open is, for drawing it.
enum class MenuItemKind { Button, Choice, ListChoice, Number, Text, Binding, ListEntry, None };
struct MenuItemView {
  MenuItemKind kind = MenuItemKind::None;
  const char* label = "";
  ChoiceItem* choice = nullptr;
  NumberItem* number = nullptr;
  TextItem* text = nullptr;
  int binding = -1;
  ItemRect* rect = nullptr;
  const char* note = nullptr;  // drawn after the value, in brackets ("Detected")
};
MenuItemView menu_item(int index);
// The title of the page open ("New Race"; the list chooser's is its list's).
const char* menu_title();
// A game controller in the menus, read once a pass (now in seconds): the
// d-pad and left stick (past half, repeating while held) as the cursor
// keys, A as "enter", B back, Start as "esc", the shoulders as "page up"
// and "page down".
void menu_gamepad_step(double now);
void menu_gamepad_reset();
// Draws the page open over a width x height frame and keeps each item's
// rectangle for the mouse (in the frame's pixels).
void menu_draw(int width, int height, double seconds_since_start);

// setting_items.cpp -- the menu items that hold the player's settings, the
// control bindings, the skin lists, and the configuration file's table of
// keys in the file's order.
#include "menus/setting_items.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "data/data.h"

namespace {

// ---------------------------------------------------------------- option texts

constexpr const char* NO_YES[] = {"No", "Yes"};
// The position of each text is the index held in the settings and in the file, so reordering a
// list changes what every stored number means.
constexpr const char* SKILLS[] = {"Novice", "Amateur", "Expert"};
constexpr const char* PLAYBACK_MODES[] = {"Playback Only", "Race Against"};
// The declared size makes more texts than GATE_OPTIONS a compile error; BIKES is sized by
// BIKE_OPTIONS in the same way.
constexpr const char* GATE_CHOICES[GATE_OPTIONS] = {"Empty", "Human", "Robot", "Robot (2 stroke)",
                                                    "Robot (4 stroke)"};
constexpr const char* TEXTURE_SIZES[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
// player_settings().bike indexes this array, and current_bike_key maps the index back to its text.
constexpr const char* BIKES[BIKE_OPTIONS] = {
    "crf250(2009)", "kx250f(2009)", "rmz250(2009)", "yz250f(2009)", "crf250(2008)", "kx250f(2008)",
    "rmz250(2008)", "yz250f(2008)", "crf250(2007)", "kx250f(2007)", "rmz250(2007)", "yz250f(2007)",
    "yz250f_se(2006)", "cr125", "kx125", "rm125", "yz125"};
// The two entries every video-mode list starts with.
constexpr const char* FIXED_VIDEO_MODES[] = {"Default Fullscreen", "Windowed"};

// The count comes from the array's type, so it cannot drift from the texts, and a bare pointer
// will not match this template.
template <int N>
constexpr OptionList options_of(const char* const (&texts)[N]) {
  return {texts, N};
}

// ---------------------------------------------------------------- bindings

struct BindingRow {
  const char* key;
  const char* label;
  const char* default_key;
};
// Index i names one binding everywhere: its record in bindings(), its configuration key and its
// label. The first twelve are the riding controls listed on the controls card.
constexpr BindingRow BINDING_ROWS[BINDINGS] = {
    {"throttle_key", "Throttle", "x"},
    {"front_brake_key", "Front Brake", "c"},
    {"rear_brake_key", "Rear Brake", "v"},
    {"left_key", "Left", "left"},
    {"right_key", "Right", "right"},
    {"clutch_key", "Clutch", "z"},
    {"upshift_key", "Upshift", "up"},
    {"downshift_key", "Downshift", "down"},
    {"dab_key", "Sit/Dab", "right ctrl"},
    {"back_up_key", "Back up", "b"},
    {"lean_forward_key", "Lean Forward", "n"},
    {"lean_backward_key", "Lean Backward", "m"},
    {"pause_key", "Pause", "pause"},
    {"step_key", "Step", "."},
    {"rewind_key", "Rewind", "\\"},
    {"skip_key", "Skip", "/"},
    {"prev_key", "Previous Bike", "["},
    {"next_key", "Next Bike", "]"},
    {"console_key", "Chat", "t"},
    {"screenshot_key", "Screenshot", "s"},
};

// The bike settings in the file's order: the stability slider first, so
// that the assists it presets can be set one by one after it.
constexpr BikeSetting BIKE_FILE_ORDER[SETTING_COUNT] = {
    SETTING_STABILITY, SETTING_LEVELING, SETTING_ROLL_DAMPING, SETTING_ROLL_LIMIT_ANGLE,
    SETTING_ROLL_LIMIT_FACTOR, SETTING_STEERING_DAMPING, SETTING_STEERING_STRENGTH,
    SETTING_MAX_STEERING_FORCE, SETTING_DIRECT_STEERING, SETTING_SLOW_DAMPING_SPEED,
    SETTING_SLOW_DAMPING_FACTOR, SETTING_LAND_DAMPING_FALLOFF, SETTING_LAND_DAMPING_FACTOR, SETTING_ARCADE,
    SETTING_FRONT_BRAKE, SETTING_REAR_BRAKE, SETTING_STOP_WHEELIES, SETTING_AUTO_SHIFT, SETTING_AUTO_DAB,
    SETTING_STICKY_DAB, SETTING_REVERSE_STEERING, SETTING_LEAN_INDICATOR, SETTING_AUTO_CLUTCH_RPMS,
    SETTING_BRAKE_TORQUE, SETTING_REAR_BRAKE_TORQUE, SETTING_MAX_DAB_SPEED, SETTING_FRONT_SPROCKET,
    SETTING_REAR_SPROCKET, SETTING_FORK_COMPRESSION, SETTING_FORK_REBOUND, SETTING_FORK_SPRING_RATE,
    SETTING_FORK_PRELOAD, SETTING_FORK_OIL_LEVEL, SETTING_SHOCK_COMPRESSION, SETTING_SHOCK_REBOUND,
    SETTING_SHOCK_SPRING_RATE, SETTING_SHOCK_PRELOAD, SETTING_RIDER_YSPRING, SETTING_RIDER_YDAMPING,
    SETTING_RIDER_ZSPRING, SETTING_RIDER_ZDAMPING, SETTING_RIDER_MASS_DISTRIBUTION};

// Each record gets its label, is passed through binding_clear, then receives its default key name,
// which binding_text shows ahead of any axis.
void reset_bindings(BindingRecord* records) {
  for (int i = 0; i < BINDINGS; i++) {
    BindingRecord& b = records[i];
    b.label = BINDING_ROWS[i].label;
    binding_clear(&b);
    b.key_name = BINDING_ROWS[i].default_key;
  }
}

// ---------------------------------------------------------------- state

struct SkinListData {
  std::vector<std::string> files;  // "@" + path; "" for "default"
  std::vector<std::string> names;
  // These pointers point into names, so they must be rebuilt whenever names changes, because
  // growing a vector can move its strings.
  std::vector<const char*> texts;  // names, as the choice offers them
};

// Program-wide: the lists and bindings live for the run.
struct MenuSettingsState {
  // Indexed by SkinCategory. The constructor and build_list both put "default" at index 0 of each
  // list.
  SkinListData skins[SKIN_CATEGORIES];
  BindingRecord bindings[BINDINGS];
  char gate_labels[GATE_COUNT][20];  // "Gate 40"
  char gate_keys[GATE_COUNT][20];    // "slot39"
  char history_keys[SERVER_HISTORY][32];  // "server_name_hist15"

  // Runs once, on the first call to state(). Labels and keys are built here so that menu items and
  // configuration entries can hold plain char pointers to them for the whole run. Gate labels
  // count from 1; keys count from 0 with two digits.
  MenuSettingsState() {
    for (int i = 0; i < GATE_COUNT; i++) {
      snprintf(gate_labels[i], sizeof gate_labels[i], "Gate %d", i + 1);
      snprintf(gate_keys[i], sizeof gate_keys[i], "slot%02d", i);
    }
    for (int i = 0; i < SERVER_HISTORY; i++)
      snprintf(history_keys[i], sizeof history_keys[i], "server_name_hist%02d", i);
    for (SkinListData& list : skins) {
      list.files = {""};
      list.names = {"default"};
      // Until build_skin_lists runs, each skin choice offers only "default".
      list.texts = {list.names[0].c_str()};
    }
    reset_bindings(bindings);
  }
};

// A function-local static is built on first use, so callers in other files never see it
// half-constructed during static initialisation.
MenuSettingsState& state() {
  static MenuSettingsState s;
  return s;
}

// These helpers store pointers to the settings, so an item edits its setting in place, and the
// settings must outlive the items.
ChoiceItem choice(const char* label, OptionList options, int* current) {
  ChoiceItem c;
  c.label = label;
  c.options = options;
  c.current = current;
  return c;
}

NumberItem number(const char* label, double* value, double step, double min, double max) {
  NumberItem n;
  n.label = label;
  n.value = value;
  n.step = step;
  n.min = min;
  n.max = max;
  return n;
}

TextItem text(const char* label, int max_length, std::string* value) {
  TextItem t;
  t.label = label;
  t.max_length = max_length;
  t.text = value;
  return t;
}

// The list points at the texts' storage, so it must be refreshed after each rebuild of the list,
// as rebuild_skin_list does.
OptionList list_options(const SkinListData& list) { return {list.texts.data(), (int)list.texts.size()}; }

// Runs once, from setting_items(). Each item points at a field of player_settings() or
// game_settings(), while gate labels point into this file's state.
SettingItems make_items() {
  PlayerSettings& p = player_settings();
  GameSettings& g = game_settings();
  SettingItems it;
  it.record = choice("Record Demo", options_of(NO_YES), &p.record_demo);
  it.skill = choice("Robot Skill", options_of(SKILLS), &g.robot_skill);
  // Number items take a step, a minimum and a maximum: minutes run from 0 to 60 in whole steps,
  // and laps from 0 to 50.
  it.minutes = number("Minutes", &p.minutes, 1, 0, 60);
  it.laps = number("Laps", &p.laps, 1, 0, 50);
  for (int i = 0; i < GATE_COUNT; i++)
    it.gate[i] = choice(state().gate_labels[i], options_of(GATE_CHOICES), &p.gate[i]);
  it.ghost_fade_distance = number("Ghost Fade Distance", &p.ghost_fade_distance, 1, 0, 40);
  it.time_trial_abort = choice("Backing Up Aborts Attempt", options_of(NO_YES), &p.time_trial_abort);
  it.playback_mode = choice("Playback Mode", options_of(PLAYBACK_MODES), &p.playback_mode);

  it.bike = choice("Bike", options_of(BIKES), &p.bike);
  // The name allows up to 63 characters and the number up to 3.
  it.name = text("Name", 63, &g.player_name);
  it.number = text("Number", 3, &g.player_number);
  const MenuSettingsState& st = state();
  // Skin choices start with the lists as they stand now; rebuild_skin_list later replaces their
  // options.
  it.rider_texture = choice("Riding Gear", list_options(st.skins[SKINS_RIDER_BODY]), &p.rider_texture);
  it.head_texture = choice("Helmet", list_options(st.skins[SKINS_RIDER_HEAD]), &p.head_texture);
  it.bike_texture = choice("Bike Graphics", list_options(st.skins[SKINS_BIKE]), &p.bike_texture);
  it.wheel_texture = choice("Wheel Graphics", list_options(st.skins[SKINS_WHEELS]), &p.wheel_texture);
  // The bike settings' labels, ranges and options are physics' own table.
  for (int i = 0; i < SETTING_COUNT; i++) {
    BikeSetting id = (BikeSetting)i;
    const BikeSettingInfo& info = bike_setting_info(id);
    // A switch setting becomes a choice and a numeric one becomes a number item, each at index i
    // of its own array. The other array's slot at i is left untouched by this loop.
    if (bike_setting_is_switch(id))
      it.bike_choice[i] = choice(info.label, {info.options, bike_setting_option_count(id)}, bike_setting_choice(id));
    else
      it.bike_number[i] = number(info.label, bike_setting_number(id), info.step, info.min, info.max);
  }

  // The two fixed entries stay until set_video_mode_names supplies a list.
  it.video_mode = choice("Video Mode", options_of(FIXED_VIDEO_MODES), &p.video_mode);
  it.ground_detail = number("Ground Geometric Detail", &p.ground_detail, 1, 0, 100);
  it.ground_texture_detail = number("Ground Texture Levels", &p.ground_texture_detail, 1, 0, 10);
  it.ground_texture_dim = choice("Ground Texture Resolution", options_of(TEXTURE_SIZES), &p.ground_texture_dim);
  it.ground_mipmaps = choice("Enable Ground Mipmaps", options_of(NO_YES), &p.ground_mipmaps);
  it.use_fbo = choice("Use Framebuffer Objects", options_of(NO_YES), &p.use_fbo);
  it.use_shader = choice("Use Shader Programs", options_of(NO_YES), &p.use_shader);
  it.roost_density = number("Roost Density", &p.roost_density, 10, 0, 1000);
  it.lens_flare = choice("Enable Lens Flares", options_of(NO_YES), &p.lens_flare);
  it.hide_rider = choice("Hide 1st Person Rider", options_of(NO_YES), &p.hide_rider);
  it.rigid_camera = choice("Rigid 3rd person camera", options_of(NO_YES), &p.rigid_camera);
  it.model_detail = number("Model Geometric Detail", &p.model_detail, 1, 0, 100);
  it.model_texture_detail = number("Model Texture Detail", &p.model_texture_detail, 1, 0, 10);
  it.fov = number("Field Of View", &p.fov, 1, 10, 170);
  // A step of 0.03125 makes the menu show this value with two decimals.
  it.first_person_height = number("1st Person Height", &p.first_person_height, 0.03125, 0, 1);
  it.first_person_angle = number("1st Person Angle", &p.first_person_angle, 1, 0, 40);
  it.volume = number("Volume", &p.volume, 1, 0, 10);

  it.server_name = text("Server", 127, &p.server_name);
  return it;
}

// ---------------------------------------------------------------- skin lists

bool ends_with(std::string_view s, std::string_view end) {
  // The size check comes first, so the comparison never starts before the string's beginning.
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Each list restarts from the default entry. It then takes every listed .png file, except
// _norm.png and _spec.png ones, whose last path part starts with prefix; the name is the text
// between prefix and ".png". For example, prefix "wheels-" and file "gfx/wheels-red.png" give name
// "red" and file "@gfx/wheels-red.png".
void build_list(SkinListData& list, const char* prefix) {
  list.files = {""};
  list.names = {"default"};
  size_t prefix_length = strlen(prefix);
  // The loop stops at the first null pointer in the list.
  for (const char* const* f = list_files(); *f; f++) {
    std::string_view path = *f;
    if (!ends_with(path, ".png") || ends_with(path, "_norm.png") || ends_with(path, "_spec.png")) continue;
    size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The length check keeps substr from running past the end when the file name is shorter than
    // the prefix plus the four characters of ".png".
    if (!last.starts_with(prefix) || last.size() < prefix_length + 4) continue;
    std::string_view name = last.substr(prefix_length, last.size() - prefix_length - 4);
    // A name with a control character could not stand on a line of the
    // configuration file.
    bool printable = true;
    // Only bytes below 32 reject a name; the unsigned cast lets bytes of 128 and above through.
    for (char c : name) printable = printable && (unsigned char)c >= 32;
    if (!printable) continue;
    list.files.push_back("@" + std::string(path));
    list.names.emplace_back(name);
  }
  // Pointers are taken only after names is complete, so no later push_back can move the strings
  // under them.
  list.texts.clear();
  for (const std::string& n : list.names) list.texts.push_back(n.c_str());
}

// The default branch covers SKINS_WHEELS and any other value.
ChoiceItem& skin_item(SkinCategory list) {
  SettingItems& it = setting_items();
  switch (list) {
    case SKINS_RIDER_BODY: return it.rider_texture;
    case SKINS_RIDER_HEAD: return it.head_texture;
    case SKINS_BIKE: return it.bike_texture;
    default: return it.wheel_texture;
  }
}

void rebuild_skin_list(SkinCategory list, const char* prefix) {
  // build_list replaces the texts, so the item's options must be pointed at them again before the
  // choice is checked against the new list.
  SkinListData& data = state().skins[list];
  build_list(data, prefix);
  ChoiceItem& item = skin_item(list);
  item.options = list_options(data);
  choice_keep_valid(item);
}

const char* current_bike_key() {
  int i = player_settings().bike;
  // An out-of-range bike index falls back to the first bike.
  return BIKES[i >= 0 && i < BIKE_OPTIONS ? i : 0];
}

// Runs after the stability value is read. Its preset lands before the individually stored assists
// that follow it in the file.
void stability_read() { apply_stability_preset(bike_setting(SETTING_STABILITY)); }

// ---------------------------------------------------------------- table rows

ConfigEntry int_entry(const char* key, int* value) {
  ConfigEntry e;
  e.key = key;
  e.kind = ConfigKind::Int;
  e.integer = value;
  return e;
}

// The entry shares the item's int and option list, so the file and the menu read and write the
// same index. The entry must not outlive the item.
ConfigEntry choice_entry(const char* key, ChoiceItem& c) {
  ConfigEntry e;
  e.key = key;
  e.kind = ConfigKind::Choice;
  e.integer = c.current;
  e.options = &c.options;
  return e;
}

// The item's min and max travel with the entry.
ConfigEntry number_entry(const char* key, const NumberItem& n) {
  ConfigEntry e;
  e.key = key;
  e.kind = ConfigKind::Number;
  e.number = n.value;
  e.min = n.min;
  e.max = n.max;
  return e;
}

ConfigEntry text_entry(const char* key, const TextItem& t) {
  ConfigEntry e;
  e.key = key;
  e.kind = ConfigKind::Text;
  e.text = t.text;
  e.max_length = t.max_length;
  return e;
}

}  // namespace

// ---------------------------------------------------------------- items and bindings

SettingItems& setting_items() {
  // The static is initialised once, on the first call, and make_items also brings state() into
  // being through its calls.
  static SettingItems items = make_items();
  return items;
}

// The array holds BINDINGS records and lives for the whole run.
BindingRecord* bindings() { return state().bindings; }

void bindings_reset() { reset_bindings(state().bindings); }

// The array holds BIKE_OPTIONS entries and has no terminating null.
const char* const* bike_options() { return BIKES; }

// ---------------------------------------------------------------- skins and lists

void build_skin_lists() {
  rebuild_skin_list(SKINS_RIDER_BODY, "rider_body-");
  rebuild_skin_list(SKINS_RIDER_HEAD, "rider_head-");
  // The bike list's prefix depends on the chosen bike, which is why bike_changed rebuilds it.
  rebuild_skin_list(SKINS_BIKE, bike_skin_prefix(current_bike_key()));
  rebuild_skin_list(SKINS_WHEELS, "wheels-");
}

// Corrects the bike index, publishes the bike's name and rebuilds its skin list. bike_texture then
// returns to 0, "default", because the old index belonged to the previous bike's list.
void bike_changed() {
  choice_keep_valid(setting_items().bike);
  game_settings().player_bike = current_bike_key();
  rebuild_skin_list(SKINS_BIKE, bike_skin_prefix(current_bike_key()));
  player_settings().bike_texture = 0;
}

// Index 0, which is "default", and any out-of-range category or index give nullptr; other indexes
// give the "@"-prefixed path.
const char* skin_file(SkinCategory list, int index) {
  if (list < 0 || list >= SKIN_CATEGORIES) return nullptr;
  const SkinListData& data = state().skins[list];
  if (index <= 0 || index >= (int)data.files.size()) return nullptr;
  return data.files[(size_t)index].c_str();
}

// Only the pointer is kept, so the names must stay alive while the item uses them. A null or empty
// list restores the two fixed entries.
void set_video_mode_names(const char* const* names, int count) {
  ChoiceItem& item = setting_items().video_mode;
  if (names && count > 0)
    item.options = {names, count};
  else
    item.options = options_of(FIXED_VIDEO_MODES);
  choice_keep_valid(item);
}

// ---------------------------------------------------------------- configuration table

std::vector<ConfigEntry> config_table() {
  // Each call builds a fresh table whose order is the file's key order. Every entry points into
  // the settings, the items or this file's state.
  SettingItems& it = setting_items();
  GameSettings& g = game_settings();
  PlayerSettings& p = player_settings();
  MenuSettingsState& st = state();
  std::vector<ConfigEntry> t;
  // Window size and display flags are plain ints with no menu item behind them.
  t.push_back(int_entry("xres", &g.window_width));
  t.push_back(int_entry("yres", &g.window_height));
  t.push_back(int_entry("draw_fps", &g.draw_fps));
  t.push_back(int_entry("draw_time", &g.draw_time));
  t.push_back(int_entry("draw_ping", &g.draw_ping));
  t.push_back(int_entry("spy", &g.spy));
  t.push_back(choice_entry("record", it.record));
  t.push_back(choice_entry("skill", it.skill));
  t.push_back(number_entry("minutes", it.minutes));
  t.push_back(number_entry("laps", it.laps));
  // Gate entries use the keys "slot00" upward, in gate order.
  for (int i = 0; i < GATE_COUNT; i++) t.push_back(choice_entry(st.gate_keys[i], it.gate[i]));
  t.push_back(number_entry("ghost_fade_distance", it.ghost_fade_distance));
  t.push_back(choice_entry("time_trial_abort", it.time_trial_abort));
  ConfigEntry bike = choice_entry("bike", it.bike);
  // The bike entry carries two hooks; after it is read, bike_changed rebuilds the bike skin list
  // for the stored bike.
  bike.rename = bike_current_key;
  bike.after_read = bike_changed;
  t.push_back(bike);
  t.push_back(text_entry("name", it.name));
  t.push_back(text_entry("number", it.number));
  t.push_back(choice_entry("rider_texture", it.rider_texture));
  t.push_back(choice_entry("head_texture", it.head_texture));
  t.push_back(choice_entry("bike_texture", it.bike_texture));
  t.push_back(choice_entry("wheel_texture", it.wheel_texture));
  // Bike settings follow BIKE_FILE_ORDER, while each entry is indexed by id into bike_choice or
  // bike_number.
  for (BikeSetting id : BIKE_FILE_ORDER) {
    const char* key = bike_setting_info(id).key;
    ConfigEntry e = bike_setting_is_switch(id) ? choice_entry(key, it.bike_choice[id])
                                               : number_entry(key, it.bike_number[id]);
    if (id == SETTING_STABILITY) e.after_read = stability_read;
    t.push_back(e);
  }
  t.push_back(choice_entry("video_mode", it.video_mode));
  t.push_back(text_entry("server_name", it.server_name));
  for (int i = 0; i < SERVER_HISTORY; i++) {
    // A remembered name fills a 128-byte slot: a longer one is dropped, not cut.
    ConfigEntry e;
    e.key = st.history_keys[i];
    e.kind = ConfigKind::Text;
    e.text = &p.server_history[i];
    e.max_length = 126;
    // With too_long_ignored set, an over-length name is not stored at all, rather than being cut.
    e.too_long_ignored = true;
    t.push_back(e);
  }
  t.push_back(number_entry("ground_detail", it.ground_detail));
  t.push_back(number_entry("ground_texture_detail", it.ground_texture_detail));
  t.push_back(choice_entry("ground_texture_dim", it.ground_texture_dim));
  t.push_back(choice_entry("ground_mipmaps", it.ground_mipmaps));
  t.push_back(choice_entry("use_fbo", it.use_fbo));
  t.push_back(choice_entry("use_shader", it.use_shader));
  t.push_back(number_entry("roost_density", it.roost_density));
  t.push_back(choice_entry("lens_flare", it.lens_flare));
  t.push_back(choice_entry("hide_rider", it.hide_rider));
  t.push_back(choice_entry("rigid_camera", it.rigid_camera));
  t.push_back(number_entry("model_detail", it.model_detail));
  t.push_back(number_entry("model_texture_detail", it.model_texture_detail));
  t.push_back(number_entry("fov", it.fov));
  t.push_back(number_entry("first_person_height", it.first_person_height));
  t.push_back(number_entry("first_person_angle", it.first_person_angle));
  t.push_back(number_entry("volume", it.volume));
  t.push_back(choice_entry("playback_mode", it.playback_mode));
  t.push_back(int_entry("billboard_optimize_lookahead", &g.billboard_lookahead));
  ConfigEntry old_distance;  // an old ground setting, no longer used
  old_distance.key = "ground_texture_distance";
  // An Ignored entry keeps this key known to the table without tying it to any value.
  old_distance.kind = ConfigKind::Ignored;
  t.push_back(old_distance);
  // Bindings come last, keyed and ordered as BINDING_ROWS.
  for (int i = 0; i < BINDINGS; i++) {
    ConfigEntry e;
    e.key = BINDING_ROWS[i].key;
    e.kind = ConfigKind::Binding;
    e.binding = &bindings()[i];
    t.push_back(e);
  }
  return t;
}

void lineup_from_gates(int lineup[GATE_COUNT]) {
  // Each gate's choice index is copied as is; index 0 is "Empty" in GATE_CHOICES.
  for (int i = 0; i < GATE_COUNT; i++) lineup[i] = player_settings().gate[i];
}

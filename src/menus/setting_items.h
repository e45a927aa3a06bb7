// setting_items.h -- every menu item that holds one of the player's
// settings, the control bindings, the skin lists the skin choices offer,
// and the configuration file's table of keys built from them.
#pragma once

#include <vector>

#include "common/settings.h"
#include "data/config.h"
#include "menus/items.h"
#include "physics/bike_spec.h"

inline constexpr int BIKE_OPTIONS = 17;
inline constexpr int GATE_OPTIONS = 5;
inline constexpr int BINDINGS = 20;  // bindable actions

// The skin categories, each a list of files whose names begin with a prefix.
enum SkinCategory : int { SKINS_RIDER_BODY, SKINS_RIDER_HEAD, SKINS_BIKE, SKINS_WHEELS, SKIN_CATEGORIES };

// The bindable actions, in the order the file and the "Customize Controls"
// page list them.
enum BindingId : int {
  BIND_THROTTLE, BIND_FRONT_BRAKE, BIND_REAR_BRAKE, BIND_LEFT, BIND_RIGHT, BIND_CLUTCH,
  BIND_UPSHIFT, BIND_DOWNSHIFT, BIND_DAB, BIND_BACK_UP, BIND_LEAN_FORWARD, BIND_LEAN_BACKWARD,
  BIND_PAUSE, BIND_STEP, BIND_REWIND, BIND_SKIP, BIND_PREVIOUS_BIKE, BIND_NEXT_BIKE, BIND_CHAT,
  BIND_SCREENSHOT,
};

struct SettingItems {
  // "New Race", "Time Trial", "Playback Race"
  ChoiceItem record, skill, time_trial_abort, playback_mode;
  NumberItem minutes, laps, ghost_fade_distance;
  ChoiceItem gate[GATE_COUNT];  // "Gate 1" .. "Gate 40"
  // "Bike Setup" and its two pages; the bike settings are indexed by
  // BikeSetting: a slider has its number item, a switch its choice item.
  ChoiceItem bike;
  TextItem name, number;
  ChoiceItem rider_texture, head_texture, bike_texture, wheel_texture;
  NumberItem bike_number[SETTING_COUNT];
  ChoiceItem bike_choice[SETTING_COUNT];
  // "Graphics/Sound Setup"
  ChoiceItem video_mode, ground_texture_dim, ground_mipmaps, use_fbo, use_shader, lens_flare, hide_rider,
      rigid_camera;
  NumberItem ground_detail, ground_texture_detail, roost_density, model_detail, model_texture_detail, fov,
      first_person_height, first_person_angle, volume;
  // "Multiplayer"
  TextItem server_name;
};

// The items, made on first use. They point at the settings records
// (player_settings, game_settings, the bike settings), which stay where
// they are when those are reset.
SettingItems& setting_items();

// The 20 control bindings, indexed by BindingId.
BindingRecord* bindings();
// Every binding back to its default key (the key names only: the caller
// closes open axes first).
void bindings_reset();

// The 17 bike keys the "Bike" choice offers, in its order.
const char* const* bike_options();

// Builds the four skin lists from the data files (the bike's for the
// current "Bike") and hands each to its choice. Entry 0 of each is
// "default", no file.
void build_skin_lists();
// Rebuilds the bike's skin list for the current "Bike", puts "Bike
// Graphics" back to "default" and makes the bike the player's. Call when
// "Bike" changes.
void bike_changed();
// The file of a skin list's entry ("@" and the path), or null for
// "default" and for an index outside the list.
const char* skin_file(SkinCategory list, int index);

// The video modes "Video Mode" offers; the list must outlive the item.
// Until the window's list is handed over it offers "Default Fullscreen"
// and "Windowed".
void set_video_mode_names(const char* const* names, int count);

// The configuration file's keys in the file's order, each pointing at its
// item's setting (and a choice at its item's options, so the table stays
// good when a list is rebuilt).
std::vector<ConfigEntry> config_table();

// The lineup the 40 gate choices make (entry = option index).
void lineup_from_gates(int lineup[GATE_COUNT]);

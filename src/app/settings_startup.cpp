// settings_startup.cpp -- the player's settings at start-up (the stability
// assists, the skin lists, the configuration file and the graphics settings
// derived from it) and the configuration written back at shut-down.
#include "app/app.h"

#include "common/settings.h"
#include "data/config.h"
#include "menus/setting_items.h"
#include "physics/bike_spec.h"

namespace {

// The settings that both the configuration file and the command line set.
constexpr int GameSettings::*SHARED[] = {&GameSettings::window_width, &GameSettings::window_height,
                                        &GameSettings::draw_fps, &GameSettings::draw_time,
                                        &GameSettings::draw_ping};
constexpr int SHARED_COUNT = sizeof SHARED / sizeof SHARED[0];

// A value the command line gave for this run, and the file's value it hid.
struct Override {
  bool set = false;
  int file_value = 0;
  int run_value = 0;
};

Override g_overrides[SHARED_COUNT];

}  // namespace

void start_up_settings() {
  for (Override& o : g_overrides) o = Override{};
  // The preset first, so that a file without the assist keys (a fresh one)
  // keeps the assists of the default "Stability" rather than the sliders'
  // own defaults.
  apply_stability_preset(bike_setting(SETTING_STABILITY));
  build_skin_lists();
  menu_state().first_run = !read_config(config_table());
  apply_derived_graphics(graphics_sliders(player_settings()));
}

void keep_file_settings(const GameSettings& before) {
  const GameSettings& now = game_settings();
  for (int i = 0; i < SHARED_COUNT; i++) {
    int file_value = before.*SHARED[i], run_value = now.*SHARED[i];
    g_overrides[i] = Override{file_value != run_value, file_value, run_value};
  }
}

bool shut_down_settings() {
  GameSettings& g = game_settings();
  // A value the command line gave is for its run: the file keeps its own,
  // unless the player changed the setting since (resized the window).
  int run[SHARED_COUNT];
  for (int i = 0; i < SHARED_COUNT; i++) {
    run[i] = g.*SHARED[i];
    const Override& o = g_overrides[i];
    if (o.set && run[i] == o.run_value) g.*SHARED[i] = o.file_value;
  }
  bool ok = write_config(config_table());
  for (int i = 0; i < SHARED_COUNT; i++) g.*SHARED[i] = run[i];
  return ok;
}

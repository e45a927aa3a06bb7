// settings_startup.cpp -- the player's settings at start-up (the stability
// assists, the skin lists, the configuration file and the graphics settings
// derived from it) and the configuration written back at shut-down.
#include "app/app.h"

#include "common/settings.h"
#include "data/config.h"
#include "menus/setting_items.h"
#include "physics/bike_spec.h"

void start_up_settings() {
  // The preset first, so that a file without the assist keys (a fresh one)
  // keeps the assists of the default "Stability" rather than the sliders'
  // own defaults.
  apply_stability_preset(bike_setting(SETTING_STABILITY));
  build_skin_lists();
  read_config(config_table());
  apply_derived_graphics(graphics_sliders(player_settings()));
}

bool shut_down_settings() { return write_config(config_table()); }

// menu_actions.cpp -- what the menu pages start, as the game does it: races,
// demos and time trials through race loading, the connection through the
// network client, control capture, the video mode, the configuration file.
#include <algorithm>

#include "app/app.h"
#include "demo/demo.h"
#include "net/client.h"
#include "platform/window.h"
#include "race/race_step.h"
#include "race/series.h"

namespace {

bool connected() { return client_online(); }

// What the server is told of the player: the bike, the four skins, the
// number and the name as the settings stand.
void describe_player() {
  const GameSettings& gs = game_settings();
  const PlayerSettings& p = player_settings();
  auto file = [](SkinCategory list, int index) {
    const char* f = skin_file(list, index);
    return std::string(f ? f : "");
  };
  client_set_description({gs.player_bike, file(SKINS_RIDER_BODY, p.rider_texture), file(SKINS_BIKE, p.bike_texture),
                          file(SKINS_WHEELS, p.wheel_texture), file(SKINS_RIDER_HEAD, p.head_texture),
                          gs.player_number, gs.player_name});
}

void connect(const char* server) {
  client_set_password(game_settings().server_password.c_str());
  describe_player();
  connect_to(server);
}

bool racing_online() { return client_online() && client_view().conn_state == CONN_RACING; }

bool play(const std::string& file, int mode, int human_slot) {
  return play_demo(file, mode == 1 ? PlaybackMode::race_against : PlaybackMode::playback_only, human_slot);
}

std::vector<std::string> demo_names() {
  std::vector<std::string> names;
  for (const DemoListEntry& e : build_demo_list()) names.push_back(e.path);
  return names;
}

void switch_video_mode(int option) {
  const VideoModeList& modes = video_mode_list();
  GameSettings& gs = game_settings();
  if (option == VIDEO_MODE_WINDOWED || option < 0 || option >= (int)modes.sizes.size()) {
    window_request_video_mode(gs.window_width, gs.window_height, 0);
    return;
  }
  FrameSize size = modes.sizes[(size_t)option];
  window_request_video_mode(size.width, size.height, WINDOW_FULLSCREEN);
}

void roost_density_changed() {
  game_settings().roost_frequency = (int)std::clamp(player_settings().roost_density, 0.0, 1000.0);
}

}  // namespace

void send_setup_changes() {
  MenuState& s = menu_state();
  if (!s.setup_changed) return;
  s.setup_changed = false;
  describe_player();
  if (client_online()) client_rider_changed();
}

void install_menu_actions() {
  MenuActions& a = menu_actions();
  a.disconnect = client_leave_now;
  a.load_race = load_race;
  a.play_demo = play;
  a.demo_names = demo_names;
  a.series_names = series_display_names;
  a.enter_next_event = [] { enter_next_event(menu_state().series_index); };
  a.practice_next_event = [] { practice_next_event(menu_state().series_index); };
  a.reset_points = [] { reset_points(menu_state().series_index); };
  series_hooks().leave_server = client_leave_now;
  a.connect_to = connect;
  a.leave_server = leave_server;
  a.request_restart = request_restart;
  a.connected = connected;
  a.racing_online = racing_online;
  a.start_capture = start_binding_capture;
  a.capture_target = binding_capture_target;
  a.switch_video_mode = switch_video_mode;
  a.roost_density_changed = roost_density_changed;
  // A game killed later loses no setting.
  a.menu_closed = [] { shut_down_settings(); };
}

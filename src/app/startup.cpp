// startup.cpp -- the program's entry: start-up in its fixed order, the main
// loop, and shut-down in the reverse order.
#include "app/app.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "common/settings.h"
#include "data/data.h"
#include "demo/demo.h"
#include "physics/physics.h"
#include "platform/platform.h"
#include "race/race.h"
#include "race/race_step.h"
#include "render/render.h"
#include "track/track.h"

namespace {

// The one fatal path: close the audio output and the window (once they
// exist), show the box, exit.
[[noreturn]] void fatal(const char* title, const char* text) {
  message_box(title, "%s", text);
  std::_Exit(1);
}

void fatal_handler(const char* title, const char* text) { fatal(title, text); }

void out_of_memory() { fatal("Error", "Out of virtual memory"); }

// True when "--help" or "--version" stands among the options; they are
// answered before anything else so they work on a machine without game data.
bool answer_help_or_version(int argc, char** argv, int* exit_code) {
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--") == 0) break;
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "--version") == 0) {
      char* args[] = {argv[0], argv[i]};
      std::string errors;
      CommandLine cl = parse_command_line(2, args, &errors);
      fputs(cl.output.c_str(), stdout);
      *exit_code = cl.exit_code;
      return true;
    }
  }
  return false;
}

}  // namespace

int startup_before_window(int argc, char** argv, CommandLine* out) {
  // 1. Working copy of the bindings, start-up defaults. Standard output is
  //    already untranslated bytes on this platform.
  control_bindings_reset();
  settings_reset();
  // Race control reads riders through the physics world; the renderer
  // fills its records as tracks and riders are loaded; demos record and
  // play through the race's hooks.
  race_install_physics_hooks();
  render_install_hooks();
  demo_install_hooks();

  // 2. Home folder, log and the game data.
  make_home_folder();
  if (const char* home = search_path(0)) log_printf("VORN_LOGFILE=%slastlog.txt", home);
  if (!find_game_data()) {
    message_box("Problem starting Kestrail", "Can't find game data\n");
    return 0;
  }

  // 3. Status strings and the message list.
  messages_clear();
  // 4. Video modes: window subsystem.
  // 5. Stability assists from the "Stability" setting: physics.
  // 6. Skin lists: data file list and menus.
  // 7. Configuration file: data layer.
  // 8. Graphics settings derived from the configuration's sliders.
  DerivedGraphics g = derive_graphics(GraphicsSliders{});
  GameSettings& gs = game_settings();
  gs.ground_detail = g.ground_detail;
  gs.ground_texture_detail = g.ground_texture_detail;
  gs.lod_scale = g.lod_scale;
  gs.lod_bias = g.lod_bias;
  gs.texture_detail = g.texture_detail;
  gs.roost_frequency = g.roost_frequency;

  // 9. The command line.
  std::string errors;
  CommandLine& cl = *out;
  cl = parse_command_line(argc, argv, &errors);
  fputs(errors.c_str(), stderr);
  if (cl.open_home) {
    open_home_folder();
    return 0;
  }
  if (cl.exit_code >= 0) return cl.exit_code;

  // 10. A server address makes "--track" meaningless.
  if (!gs.server_address.empty()) gs.track.clear();
  // 11. The track list; the demo and series lists arrive with demos and series.
  std::vector<TrackListEntry> tracks = install_track_list();
  if (tracks.empty()) {
    fputs("No tracks found\n", stderr);
    return 1;
  }
  if (gs.debug_level >= 1)
    for (const TrackListEntry& e : tracks) log_printf("%s -> %s\n", e.directory.c_str(), e.title.c_str());
  // A recording a killed game left behind is kept before the demo list is read.
  recover_demos();
  // 12. The track to start with: "--track" when it names one, else "rabbithill".
  std::string wanted = gs.track.empty() ? "rabbithill" : gs.track;
  bool found = false;
  for (const TrackListEntry& e : tracks) found = found || e.directory == wanted;
  gs.track = found ? wanted : "";
  log_printf("Tracks: %d, starting track '%s'\n", (int)tracks.size(), gs.track.c_str());
  return -1;
}

bool startup_first_race(const CommandLine& cl) {
  GameSettings& gs = game_settings();
  // 19. The physics world.
  physics_init();
  // 20. A demo named on the command line brings its track; race loading
  //     opens it again. A refused one is said on standard error too.
  bool playback = false;
  if (!cl.file.empty()) {
    choose_demo(cl.file);
    RacePlayback demo;
    playback = open_playback(&demo);
    if (playback)
      gs.track = demo.track;
    else
      fprintf(stderr, "%s\n", playback_refusal().c_str());
    close_playback();
  }
  // 21. Every slot empty; without a demo a robot rides in the first.
  int lineup[RACE_SLOTS] = {};
  if (cl.file.empty()) lineup[0] = 2;
  // 22. The first race: no recording, no time limit, 1000 laps. A refused
  //     demo is not read a second time; the empty lineup gets its robot.
  if (gs.track.empty()) return false;
  return load_race(lineup, playback, false, 0, 1000, gs.robot_skill);
}

void shutdown_race() {
  // 5. The riders.
  log_printf("Deallocating bikes\n");
  for (int slot = 0; slot < RACE_SLOTS; slot++) {
    destroy_rider(race_rider(slot));
    race_set_slot(slot, nullptr, SLOT_REMOTE);
  }
  log_printf("Finished deallocating bikes\n");
  // 6. The demo played and the one recorded, the track, the world.
  end_demos();
  track_unload();
  physics_shutdown();
}

int kestrail_main(int argc, char** argv) {
  std::set_new_handler(out_of_memory);
  set_fatal_handler(fatal_handler);
  int exit_code = 0;
  if (answer_help_or_version(argc, argv, &exit_code)) return exit_code;
  CommandLine cl;
  exit_code = startup_before_window(argc, argv, &cl);
  if (exit_code >= 0) return exit_code;

  // 13. The window. Its SDL2 back end is not built yet, so the program stops
  //     here as it does when a window cannot be opened.
  log_printf("Can't open window: the window back end is not built yet\n");
  fputs("Kestrail can't open its window yet: the window back end is not built.\n", stderr);
  return 1;

  // Steps 14-18 (audio, GL, fonts, bindings) follow as their subsystems
  // arrive; then startup_first_race, the main loop and shutdown_race.
}

// startup.cpp -- the program's entry: start-up in its fixed order, the main
// loop, and shut-down in the reverse order.
#include "app/app.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/settings.h"
#include "assets/shape.h"
#include "data/data.h"
#include "demo/demo.h"
#include "net/online.h"
#include "menus/setting_items.h"
#include "physics/physics.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "race/race.h"
#include "race/race_step.h"
#include "race/series.h"
#include "render/gl_setup.h"
#include "render/hud.h"
#include "render/render.h"
#include "robots/robots.h"
#include "sound/sound.h"
#include "track/track.h"

// ---------------------------------------------------------------- video modes

VideoModeList build_video_mode_list(const VideoMode* modes) {
  VideoModeList list;
  list.names = {"Default Fullscreen", "Windowed"};
  list.sizes = {FrameSize{}, FrameSize{}};
  int depth = modes[0].depth;
  for (const VideoMode* m = modes; m->width || m->height || m->depth; m++) {
    if (m->depth != depth) continue;
    char name[32];
    snprintf(name, sizeof name, "%dx%d", m->width, m->height);
    list.names.push_back(name);
    list.sizes.push_back({m->width, m->height});
  }
  return list;
}

bool open_game_window(const VideoModeList& modes) {
  GameSettings& gs = game_settings();
  // A mode the display no longer offers opens the default.
  int mode = player_settings().video_mode;
  if (mode < 0 || mode >= (int)modes.names.size()) mode = VIDEO_MODE_DEFAULT_FULLSCREEN;
  int depth = startup_settings().depth & 0xff;
  GlBufferBits bits;  // no alpha, 16-bit depth, no stencil or accumulation
  if (mode != VIDEO_MODE_WINDOWED) {
    FrameSize size = mode < (int)modes.sizes.size() ? modes.sizes[mode] : FrameSize{};
    return window_open("Kestrail", size.width, size.height, depth | WINDOW_FULLSCREEN, bits);
  }
  if (window_open("Kestrail", gs.window_width, gs.window_height, depth, bits)) return true;
  bool display = window_list_display_modes()[0].width > 0;
  if (!display || (gs.window_width == 640 && gs.window_height == 480)) return false;
  log_printf("Can't open a %dx%d window: trying 640x480\n", gs.window_width, gs.window_height);
  gs.window_width = 640;
  gs.window_height = 480;
  return window_open("Kestrail", 640, 480, depth, bits);
}

namespace {

struct StartupState {
  VideoModeList video_modes;
  std::vector<const char*> video_mode_names;  // into video_modes, for the "Video Mode" item
  CommandLine command_line;
};

StartupState g_startup;

// The one fatal path: close the audio output and the window (so that a
// fullscreen window does not hide the box), show the box, exit.
[[noreturn]] void fatal(const char* title, const char* text) {
  if (AudioDevice* d = audio_device()) audio_stop(d);
  window_close();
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

// Waits up to 161 tries, 1/16 s apart, for a frame to begin. The frame
// stays begun for the GL set-up and is the first one presented.
bool wait_until_drawable(FrameSize* size) {
  for (int tries = 0; tries < 161; tries++) {
    window_pump_events();
    if (window_begin_frame(size)) return true;
    sleep_for(0, 62500);
  }
  log_printf("The window never became drawable\n");
  return false;
}

// Everything that needs the GL context: on the game thread when the
// window runs threaded. Returns the exit code.
int run_game(void*) {
  if (startup_with_window(g_startup.command_line)) {
    log_printf("Starting the main loop\n");
    run_main_loop();
  }
  shutdown_with_window();
  return 0;
}

}  // namespace

const VideoModeList& video_mode_list() { return g_startup.video_modes; }

bool startup_with_window(const CommandLine& cl) {
  GameSettings& gs = game_settings();
  // 14. The audio output, or the readback of the recording.
  start_audio_output();
  FrameSize size;
  bool running = wait_until_drawable(&size);
  if (running) {
    gl_setup(window_gl_proc_address);
    const PlayerSettings& ps = player_settings();
    gl_apply_settings(ps.ground_mipmaps != 0, ps.use_fbo != 0, ps.use_shader != 0);
    gl_initial_state(gs.flat_shading);
    fonts_load();
    hud_images_load();
    running = window_end_frame();
    if (!running) log_printf("Can't present the first frame\n");
  }
  if (!running) return false;
  bind_controls();
  screens_install();
  if (!startup_first_race(cl) && !gs.track.empty())
    log_printf("Can't load the track '%s'\n", gs.track.c_str());
  // 23. Page 0 over the title screen or the lone robot; online the
  //     server's race shows at once.
  main_loop_reset(clock_seconds());
  menu_open(gs.server_address.empty() ? PAGE_MAIN : PAGE_CLOSED);
  return true;
}

void shutdown_with_window() {
  // Shut-down, in the reverse order of what start-up made.
  shutdown_race();
  stop_audio_output();
  release_controls();
  // The caches go while the GL context that holds their textures exists.
  models_clear();
  fonts_forget();
  textures_clear();
  shapes_clear();
}

int startup_before_window(int argc, char** argv, CommandLine* out) {
  // Working copy of the bindings and the start-up defaults. Standard output
  // is already untranslated bytes here; a reader of the recorded video that
  // goes away must end the recording, not the program.
  control_bindings_reset();
  settings_reset();
  signal(SIGPIPE, SIG_IGN);
  // Race control reads riders through the physics world; the renderer
  // fills its records as tracks and riders are loaded; robots learn lines
  // and ride, and demos record and play, through the race's hooks.
  race_install_physics_hooks();
  render_install_hooks();
  robots_install_hooks();
  install_menu_actions();
  demo_install_hooks();
  sound_install_hooks();

  // The home folder, the log and the game data.
  make_home_folder();
  if (const char* home = search_path(0)) {
    log_open((std::string(home) + "lastlog.txt").c_str());
    // Game controllers SDL does not know, as the player describes them.
    input_set_mapping_file((std::string(home) + "gamecontrollerdb.txt").c_str());
  }
  if (!find_game_data()) {
    message_box("Problem starting Kestrail", "Can't find game data\n");
    return 0;
  }

  // Status strings and the message list.
  messages_clear();
  // The video modes the settings offer.
  g_startup.video_modes = build_video_mode_list(window_list_display_modes());
  // A second start in one process (a restart) points at the new names only.
  g_startup.video_mode_names.clear();
  for (const std::string& name : g_startup.video_modes.names) g_startup.video_mode_names.push_back(name.c_str());
  set_video_mode_names(g_startup.video_mode_names.data(), (int)g_startup.video_mode_names.size());
  // The stability assists, the skin lists, the configuration file and the
  // graphics settings derived from its sliders.
  start_up_settings();
  GameSettings& gs = game_settings();

  // The command line.
  std::string errors;
  CommandLine& cl = *out;
  GameSettings from_file = gs;
  cl = parse_command_line(argc, argv, &errors);
  keep_file_settings(from_file);
  fputs(errors.c_str(), stderr);
  if (cl.open_home) {
    open_home_folder();
    return 0;
  }
  if (cl.exit_code >= 0) return cl.exit_code;

  // A server address makes "--track" meaningless.
  if (!gs.server_address.empty()) gs.track.clear();
  // The track list, then the demo and series lists.
  std::vector<TrackListEntry> tracks = install_track_list();
  if (tracks.empty()) {
    fputs("No tracks found\n", stderr);
    return 1;
  }
  if (gs.debug_level >= 1)
    for (const TrackListEntry& e : tracks) log_printf("%s -> %s\n", e.directory.c_str(), e.title.c_str());
  std::vector<std::string> directories, titles;
  for (const TrackListEntry& e : tracks) directories.push_back(e.directory), titles.push_back(e.title);
  // A recording a killed game left behind is kept before the demo list is read.
  recover_demos();
  // The "Track" item shows "--track" when it names one, else "rabbithill";
  // only "--track" loads a race at start, a lone robot riding it behind
  // the menu.
  std::string to_load = gs.track;
  gs.track = to_load.empty() ? "rabbithill" : to_load;
  menu_set_tracks(directories, titles);
  gs.track = to_load;
  load_series();
  log_printf("Tracks: %d, starting track '%s'\n", (int)tracks.size(), gs.track.c_str());
  // The race step's threads: the "threads" platform option, else the CPUs
  // this process may use. They live until the program ends.
  physics_threads_start(physics_thread_count_wanted(), physics_thread_count_reason());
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
  // 21. Every slot empty; without a demo one robot rides behind the menu
  //     until the player chooses a race.
  int lineup[RACE_SLOTS] = {};
  if (cl.file.empty()) lineup[0] = SLOT_ROBOT;
  // Online, the server's race is loaded when the server sends it.
  client_install_game_hooks();
  if (!gs.server_address.empty()) {
    client_set_password(gs.server_password.c_str());
    client_set_fake_network((int)(gs.fake_lag * 1000), gs.fake_loss);
    client_set_description({gs.player_bike, "", "", "", "", gs.player_number, gs.player_name});
    connect_to(gs.server_address.c_str());
    return true;
  }
  // 22. The first race: no recording, no time limit, 1000 laps. A refused
  //     demo is not read a second time; the empty lineup gets its robot.
  if (gs.track.empty()) return false;
  return load_race(lineup, playback, false, 0, 1000, gs.robot_skill);
}

void shutdown_race() {
  // A counted series race left unfinished is scored from its order.
  series_race_finished();
  // 1-2. Leave the server: one leave datagram, then the connection is gone.
  client_leave_now();
  // 3-4. The lines learned in this run, kept for the next; then forgotten.
  save_lines();
  clear_lines();
  // 5. The riders.
  log_printf("Deallocating bikes\n");
  for (int slot = 0; slot < RACE_SLOTS; slot++) race_remove_rider(slot);
  log_printf("Finished deallocating bikes\n");
  // 6. The demo played and the one recorded, the track, the world.
  end_demos();
  if (!track_current().track_name.empty()) track_unload();
  physics_shutdown();
}

int kestrail_main(int argc, char** argv) {
  std::set_new_handler(out_of_memory);
  set_fatal_handler(fatal_handler);
  int exit_code = 0;
  if (answer_help_or_version(argc, argv, &exit_code)) return exit_code;
  exit_code = startup_before_window(argc, argv, &g_startup.command_line);
  if (exit_code >= 0) return exit_code;

  // The window.
  if (!open_game_window(g_startup.video_modes)) {
    fprintf(stderr, "Kestrail can't open its window: %s\n", last_error());
    return 1;
  }
  if (!open_audio_recording()) {
    window_close();
    return 1;
  }
  exit_code = window_run(run_game, nullptr);
  window_close();
  // Last, the settings the player chose for the next start.
  shut_down_settings();
  return exit_code;
}

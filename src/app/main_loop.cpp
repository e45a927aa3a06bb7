// main_loop.cpp -- the main loop: drawing and presenting a frame, frame
// pacing, the fixed simulation steps with their input events, and the
// control channels.
#include "app/app.h"
#include "app/chat.h"

#include <algorithm>
#include <unordered_set>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "common/settings.h"
#include "demo/demo.h"
#include "editor/editor.h"
#include "menus/setting_items.h"
#include "physics/bike_spec.h"
#include "physics/control.h"
#include "physics/physics.h"
#include "physics/settle.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "net/client.h"
#include "race/race.h"
#include "race/race_step.h"
#include "render/gl_setup.h"
#include "render/render.h"
#include "render/scene.h"
#include "track/terrain.h"
#include "track/track.h"

#include <GL/gl.h>

// ---------------------------------------------------------------- time advance

double pacing_sleep(double elapsed, const PacingSettings& s) {
  if (s.lock_fps > 0) return elapsed < 1.0 / s.lock_fps ? 1.0 / s.lock_fps - elapsed : 0;
  if (s.warp) return 0;
  return elapsed < SIM_STEP ? SIM_STEP - elapsed : 0;
}

double pacing_advance(double elapsed, const PacingSettings& s) {
  double advance;
  if (s.lock_fps > 0)
    advance = 1.0 / s.lock_fps;
  else if (s.warp)
    advance = 100 * SIM_STEP;
  else
    advance = std::min(elapsed, 0.125);  // a slow frame never catches up more than 16 steps
  if (s.online) advance *= catch_up_factor(s);
  return advance;
}

double catch_up_factor(const PacingSettings& s) {
  double behind = (s.server_tick - s.race_tick - 1) * SIM_STEP;  // s
  if (behind < 0) return 0.5 + 0.5 * std::clamp(behind + 1, 0.0, 1.0);
  if (s.race_tick >= s.start_tick) return 1 + 0.125 * std::clamp(8 * behind, 0.0, 1.0);
  return 1 + 3 * std::clamp(behind, 0.0, 1.0);
}

// ---------------------------------------------------------------- main loop

namespace {

// The rider the player's controls drive: the viewed slot's, when it is local.
Rider* player_rider() {
  int slot = race_viewed_slot();
  const RaceState& rs = race_state();
  if (slot < 0 || slot >= RACE_SLOTS || rs.slot_kind[slot] != SLOT_LOCAL) return nullptr;
  return rs.riders[slot];
}

MainLoopState g_loop;
// The keys down now: a press of one of them is an autorepeat.
std::unordered_set<int> g_held_keys;

// The viewed rider, or null.
const Rider* viewed_rider() {
  int slot = race_viewed_slot();
  return slot >= 0 && slot < RACE_SLOTS ? race_state().riders[slot] : nullptr;
}

bool viewed_is_local() {
  int slot = race_viewed_slot();
  return slot >= 0 && slot < RACE_SLOTS && race_state().riders[slot] && race_state().slot_kind[slot] == SLOT_LOCAL;
}


// The most real time one frame counts: a slow frame never catches up more
// than 16 steps.
constexpr double LONGEST_FRAME = 0.125;  // s

void sleep_seconds(double seconds) {
  // Rounded up to whole milliseconds: the clock has no finer grain, and a
  // sleep rounded down could leave the frame short of a step forever. No
  // sleep is longer than a second, whatever the pacing asks.
  int ms = (int)std::ceil(clamp_finite(seconds, 0, 1) * 1000.0);
  sleep_for(ms / 1000, ms % 1000 * 1000);
}

// Real time since the last frame, 0 ... LONGEST_FRAME. A clock that jumps
// (a suspend, a scripted clock) gives neither a negative advance or sleep
// nor a huge one; one that went back counts the frame from where it stands
// now rather than waiting for the last frame's time to come round again.
double frame_elapsed(double now) {
  LoopClock& c = g_loop.clock;
  if (!(now >= c.last_frame)) c.last_frame = now;
  return clamp_finite(now - c.last_frame, 0, LONGEST_FRAME);
}

// Returns the real time of this frame.
double advance_time() {
  LoopClock& c = g_loop.clock;
  for (;;) {
    double now = clock_seconds();
    double elapsed = frame_elapsed(now);
    double sleep = pacing_sleep(elapsed, g_loop.pacing);
    if (sleep > 0) {
      sleep_seconds(sleep);
      if (g_loop.pacing.lock_fps <= 0) continue;
      now = clock_seconds();
      elapsed = frame_elapsed(now);
    }
    c.shortest = std::min(c.shortest, elapsed);
    c.longest = std::max(c.longest, elapsed);
    double advance = pacing_advance(elapsed, g_loop.pacing);
    c.last_frame = now;
    c.target += advance;
    c.display += advance;
    return now;
  }
}

void refresh_view() {
  // Without a track there is only the title screen.
  if (track_current().track_name.empty())
    g_loop.view = VIEW_TITLE;
  else if (g_loop.view == VIEW_TITLE)
    g_loop.view = VIEW_RIDER;
}

int next_view(int view) {
  switch (view) {
    case VIEW_RIDER: return game_settings().editor_enabled ? VIEW_EDITOR : VIEW_CHASE;
    case VIEW_EDITOR: return VIEW_CHASE;  // the editor's pending changes are applied here
    case VIEW_CHASE: return VIEW_FREE;
    case VIEW_FREE: return VIEW_RIDER;
    default: return view;
  }
}

// Leaving the editor: its edits become an undo level, and every rider
// stands on the edited ground, lifted until its wheels touch nothing and
// put down a little.
void leave_editor() {
  editor_leave();
  for (Rider* r : race_state().riders) settle_rider(r);
}

// A key code that is set and is this event's.
bool is_key(int code, int key) { return key != 0 && code == key; }

bool is_binding(int code, BindingId id) { return is_key(code, bindings()[id].key_code); }

// The right button is the mouse's "esc", so that a player with only a
// mouse can open and close the menus, unless a control is bound to it or
// the editor pans with it.
bool is_menu_escape(int code, const MenuKeys& keys, bool editing) {
  if (is_key(code, keys.esc)) return true;
  if (!is_key(code, keys.cursor_right) || editing) return false;
  // The pointer's button and the mouse device's own come as two codes;
  // a control may be bound to either.
  int mouse_right = 0;
  lookup_key("mouse-right", &mouse_right);
  for (int id = 0; id < BINDINGS; id++)
    if (is_binding(code, (BindingId)id) || is_binding(mouse_right, (BindingId)id)) return false;
  return true;
}

// Either Control key is held: the chat line's paste.
bool ctrl_held() {
  int left = 0, right = 0;
  lookup_key("Left Ctrl", &left);
  lookup_key("Right Ctrl", &right);
  return (left && g_held_keys.count(left)) || (right && g_held_keys.count(right));
}

// "Previous Bike" (-1) and "Next Bike" (+1): the view moves along the
// viewable riders in standings order, clamped to its ends; from a slot not
// in it, to the last. The player riding a race offline (or holding a race
// slot online) watches only their own rider, unless spying.
void switch_viewed_bike(int direction) {
  const RaceState& rs = race_state();
  int viewed = race_viewed_slot();
  bool own = viewed >= 0 && viewed < RACE_SLOTS && rs.riders[viewed] && rs.slot_kind[viewed] == SLOT_LOCAL;
  if (own && (!rs.online || rs.my_slot != NO_RACE_SLOT) && !game_settings().spy) return;
  const Standings& list = rs.live_order;
  if (list.count == 0) return;
  int at = -1;
  for (int i = 0; i < list.count; i++)
    if (list.entries[i].slot == viewed) at = i;
  int to = at < 0 ? list.count - 1 : std::clamp(at + direction, 0, list.count - 1);
  race_set_viewed_slot(list.entries[to].slot);
}

void handle_event(int code, float value) {
  MainLoopState& L = g_loop;
  MenuState& menu = menu_state();
  bool pressed = value > 0;
  const MenuKeys& keys = menu_keys();
  // The close button, logging out and Ctrl-C end the game (and it still
  // reaches the menus like any key).
  if (code == KEY_CLOSE && pressed) L.quit = true;
  // Keys typed into the chat line do not ride; their releases still let go.
  bool typing = pressed && menu.page == PAGE_CHAT;
  for (ControlBinding& b : control_bindings())
    if (b.record && !typing && is_key(code, b.record->key_code)) b.value = pressed ? 1.0f : 0.0f;
  if (is_key(code, keys.cursor_left)) L.mouse_held = pressed;
  // A key held down presses again by autorepeat; while a control is being
  // bound that would bind the Enter that started it.
  bool repeat = pressed && !g_held_keys.insert(code).second;
  if (!pressed) g_held_keys.erase(code);
  if (repeat && binding_capture_target() >= 0) return;
  // Binding a control by pressing it: the press goes no further.
  if (pressed && capture_key_press(code)) return;
  // Once a press changed the page (or chose "Quit"), the rest of the
  // step's presses would land on a page the player has not seen.
  if (pressed && menu.page_changed) return;
  if (pressed && is_menu_escape(code, keys, menu.page < 0 && L.view == VIEW_EDITOR) && menu.page != PAGE_QUIT) {
    menu_open(menu.page < 0 ? PAGE_MAIN : PAGE_CLOSED);
    return;
  }
  if (menu.page == PAGE_CHAT) {  // typed keys fire no binding
    if (pressed) chat_key(code, ctrl_held());
    return;
  }
  if (menu.page >= 0) {  // presses go to the menu handler; releases are dropped
    if (pressed) menu_handle_key(code);
    if (menu.quit) L.quit = true;
    return;
  }
  // "Chat" opens the chat line anywhere but in the editor, the title
  // screen included.
  if (pressed && L.view != VIEW_EDITOR && is_binding(code, BIND_CHAT)) {
    chat_open();
    return;
  }
  if (L.view == VIEW_TITLE) return;
  // The editor takes its keys first, releases too: its buttons are held.
  if (L.view == VIEW_EDITOR && editor_key(code, pressed)) return;
  if (!pressed) return;
  bool online = L.pacing.online;
  if (is_binding(code, BIND_PAUSE) && !online) L.paused = !L.paused;
  if (is_binding(code, BIND_STEP) && L.paused) {
    frame_step();
    record_audio_step();
  }
  if (code == '\t') {
    if (L.view == VIEW_EDITOR) leave_editor();
    L.view = next_view(L.view);
    // The free camera starts where the last view stood, looking the same way.
    if (L.view == VIEW_FREE) {
      Vec3 back = mat3_column(L.last_view.orientation, 2);
      free_camera_aim(L.free_camera, L.last_view.position, L.last_view.position - back);
    }
  }
  if (is_binding(code, BIND_REWIND)) seek_playback(-1);
  if (is_binding(code, BIND_SKIP)) seek_playback(1);
  if (is_binding(code, BIND_PREVIOUS_BIKE)) switch_viewed_bike(-1);
  if (is_binding(code, BIND_NEXT_BIKE)) switch_viewed_bike(+1);
  if (is_binding(code, BIND_SCREENSHOT) && L.view != VIEW_EDITOR) take_screenshot();
}

void simulation_step(double now) {
  MainLoopState& L = g_loop;
  LoopClock& c = L.clock;
  c.simulated += SIM_STEP;
  double step_time = now - (c.target - c.simulated);
  L.step_time = step_time;

  int code;
  float value;
  int s, us;
  // The step's time as the back ends stamp events. Events belong to the step
  // whose real time they fall in, so input timing does not depend on the
  // frame rate.
  clock_stamp((uint64_t)std::llround(std::max(step_time, 0.0) * 1e6), &s, &us);
  while (step_time >= now ? next_event(&code, &value) : next_event_before(s, us, &code, &value))
    handle_event(code, value);

  // Binding by moving: an axis past half its travel.
  capture_axes();
  float axis_values[BINDING_COUNT] = {};
  const auto& table = control_bindings();
  for (int i = 0; i < BINDING_COUNT; i++)
    if (table[i].record && table[i].record->axis) axis_values[i] = (float)read_axis(table[i].record->axis);
  L.channels = channels_from_bindings(table, axis_values);
  if (L.step_observer) L.step_observer(L);

  bool offline = !L.pacing.online;
  // The player's own race stands still behind the menu; a robot's goes on.
  if (menu_state().page >= 0 && viewed_is_local() && offline) return;
  if (L.view == VIEW_EDITOR) {
    editor_step();
    // Offline the race stands still while the ground is edited.
    if (offline) return;
    L.paused = false;
  }
  if (menu_state().page < 0 && L.view != VIEW_TITLE && L.view != VIEW_EDITOR) {
    Rider* player = player_rider();
    if (player && L.steer) L.steer(&L.channels);
    bool reverse_steering = bike_setting(SETTING_REVERSE_STEERING) >= 0.5;
    bool sticky_dab = bike_setting(SETTING_STICKY_DAB) >= 0.5;
    L.applied = controls_from_channels(L.channels, reverse_steering, sticky_dab,
                                       player ? rider_clutch(player) : L.applied.clutch,
                                       L.control_memory);
    if (player) apply_controls(player, L.applied);
    if (L.view == VIEW_CHASE && !viewed_is_local()) chase_camera_step(L.chase, L.channels);
    if (L.view == VIEW_FREE) {
      const Rider* viewed = viewed_rider();
      FollowTarget target = viewed ? follow_target(viewed) : FollowTarget{};
      free_camera_step(L.free_camera, terrain_record(), L.channels, viewed ? &target : nullptr, L.paused);
    }
  }
  if (!offline) L.paused = false;
  client_pump();
  const ClientView& net = client_view();
  // The pacing follows the connection while there is one, and once more
  // when it ends.
  static bool was_online = false;
  if (client_online() || was_online) {
    L.pacing.online = client_online();
    L.pacing.server_tick = (int)net.last_server_tick;
    L.pacing.race_tick = race_state().race_tick;
    L.pacing.start_tick = race_state().start_tick;
  }
  was_online = client_online();
  refresh_view();
  if (L.paused || L.view == VIEW_TITLE) return;
  // Online, the race waits for the server's first tick.
  if (client_online() && (!net.clock_seen || net.conn_state < CONN_WAITING || net.conn_state == CONN_LEAVING)) return;
  frame_step();
  record_audio_step();
}

}  // namespace

MainLoopState& main_loop() { return g_loop; }

void view_draw(int width, int height, int view) {
  MainLoopState& L = g_loop;
  const Rider* r = viewed_rider();
  if (view == VIEW_RIDER && !r) view = VIEW_FREE;
  if (view == VIEW_EDITOR && terrain_record().samples > 0) {
    editor_draw(width, height);
    return;
  }
  if (view == VIEW_TITLE || view == VIEW_EDITOR || terrain_record().samples <= 0) {
    // The projection still serves what is drawn flat over it.
    projection_set(width, height);
    glClearColor(CLEAR_COLOUR[0], CLEAR_COLOUR[1], CLEAR_COLOUR[2], CLEAR_COLOUR[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return;
  }
  if (view == VIEW_RIDER) {
    rider_view_render(r, race_viewed_slot(), width, height);
    rider_view_camera(r, &L.last_view.position, &L.last_view.orientation);
    return;
  }
  CameraView camera;
  if (view == VIEW_CHASE && r) {
    camera = chase_camera(terrain_record(), r, viewed_is_local(), L.chase, startup_settings().chase_center,
                          player_settings().rigid_camera != 0);
  } else {
    camera = free_camera_view(L.free_camera);
  }
  scene_set_listener_velocity(camera.listener_velocity);
  world_render(camera.position, camera.orientation, -1, width, height);
  L.last_view = camera;
}


void main_loop_reset(double now) {
  g_loop = MainLoopState{};
  g_held_keys.clear();
  menu_state().quit = false;  // a quit screen's key ended the last loop, not this one
  g_loop.clock.last_frame = now;
  g_loop.clock.target = now;
  g_loop.clock.simulated = now;
  g_loop.applied.clutch = 1;
  const StartupSettings& ss = startup_settings();
  g_loop.pacing.lock_fps = ss.lock_fps;
  g_loop.pacing.warp = ss.warp;
  g_loop.recording = ss.record_video;
  g_loop.chase.orbit_distance = ss.orbit_distance;
  g_loop.chase.orbit_height = ss.orbit_height;
}

namespace {

// The frame as drawn so far, for the video and the screenshots.
void read_picture(const FrameSize& size, FramePicture* picture) {
  picture->width = size.width;
  picture->height = size.height;
  gl_read_back(size.width, size.height, picture->rows_bottom_up);
}

// Draws and presents one frame when the window can be drawn now. A frame
// that cannot be presented ends the loop.
void draw_frame() {
  FrameSize size;
  if (!window_begin_frame(&size)) return;
  MainLoopState& L = g_loop;
  GameSettings& gs = game_settings();
  // A window the player resized keeps its size for the next start.
  if (player_settings().video_mode == VIDEO_MODE_WINDOWED) {
    gs.window_width = size.width;
    gs.window_height = size.height;
  }
  view_draw(size.width, size.height, L.view);
  hud_frame_draw(L.view);
  FramePicture& picture = L.picture;
  picture.width = 0;
  if (L.recording && !L.paused && L.view != VIEW_TITLE) {
    read_picture(size, &picture);
    if (!write_video_frame(L.video_fd, picture)) {
      // A reader that went away ends the recording, not the game.
      log_printf("Video recording stopped: %s\n", strerror(errno));
      L.recording = false;
    }
  }
  notices_draw(L.paused);
  menu_draw(size.width, size.height, L.clock.display);
  if (menu_state().page == PAGE_CHAT) chat_draw(size.width, size.height);

  // A screenshot reads the back buffer before it is presented: after the
  // swap its contents are undefined.
  if (L.screenshot_pending) {
    L.screenshot_pending = false;
    if (picture.width == 0) read_picture(size, &picture);
    save_screenshot(picture);
  }
  if (startup_settings().glfinish) gl_finish();
  if (!window_end_frame()) {
    L.quit = true;
    return;
  }
  L.frames_presented++;
}

// The menus and the editor's view want the pointer where the player sees
// it; elsewhere the mouse may be read as relative movement.
bool pointer_wanted() { return menu_state().page >= 0 || g_loop.view == VIEW_EDITOR; }

// Catches the simulation up with the real time: the input events, the
// controls and the race frame step of every step due.
void simulate() {
  double now = advance_time();
  window_pump_events();
  // A device plugged in may be the one a binding names.
  rebind_new_devices();
  int x = 0, y = 0;
  read_pointer(&x, &y);
  if (x != g_loop.pointer_x || y != g_loop.pointer_y) {
    menu_hover(x, y);
    // A drag on a slider's bar moves it as a click does.
    if (g_loop.mouse_held && menu_state().page >= 0) menu_handle_key(MENU_DRAG);
  }
  g_loop.pointer_x = x, g_loop.pointer_y = y;
  editor_set_pointer((float)x, (float)y);
  input_set_menu_open(pointer_wanted());
  menu_state().page_changed = false;
  menu_gamepad_step(now);
  // A button on the quit screen ends the game as a key does.
  if (menu_state().quit) g_loop.quit = true;
  send_setup_changes();
  while (g_loop.clock.simulated < g_loop.clock.target) simulation_step(now);
  // Again after the steps, so that the next pump of the window's events
  // gives the pointer back to a menu opened in them (or takes it).
  input_set_menu_open(pointer_wanted());
}

}  // namespace

void main_loop_pass() {
  refresh_view();
  draw_frame();
  update_engine_audio(engine_master_volume(g_loop.paused, g_loop.view, menu_state().page >= 0, viewed_is_local(),
                                           player_settings().volume),
                      g_loop.last_view);
  simulate();
  // Warp's race restart arrives with race loading.
  if (!track_current().track_name.empty()) {
    // What the roost dug this frame reaches the ground's textures and mesh.
    terrain_apply_changes(terrain_record(), 1000);
    terrain_refresh();
  }
  messages_advance(g_loop.clock.display);
}

void run_main_loop() {
  while (!g_loop.quit) main_loop_pass();
}

// scene_bench.cpp -- the whole world scene in a window of its own: riders
// at the gate seen from the chase camera behind the middle bar, or ridden
// by the autopilot for a while after the drop, with shaders on and off:
// frames per second, what each frame drew, and the time of each step of
// the scene with the GL finished between steps.
//
// usage: kt_scene_bench [--track NAME] [--size WxH] [--camera x,y,z,yaw,pitch]
//                       [--frames N] [--no-fbo] [--novertexarrays] [--png FILE]
//                       [--riders N] [--after S]
// The ground benchmark's options, plus the number of riders (the player
// and robots, 1..40, default 40) and the seconds ridden after the gate
// drops before measuring (default 0: at the gate). Runs itself under
// xvfb-run with Mesa's software rasteriser unless KT_SCENE_BENCH_XVFB is set.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <GL/gl.h>

#include "app/app.h"
#include "assets/image.h"
#include "common/settings.h"
#include "data/data.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/window.h"
#include "race/race.h"
#include "render/gl_setup.h"
#include "render/render.h"
#include "render/scene.h"
#include "ride.h"
#include "track/terrain.h"
#include "track/track.h"
#include "under_xvfb.h"

namespace {

struct Options {
  std::string track = "rabbithill";
  int width = 1280, height = 720;
  bool camera_given = false;
  float camera[5] = {};
  bool above_ground = false;
  int frames = 300;
  bool no_fbo = false, no_vertex_arrays = false;
  std::string png;
  int riders = 40;
  double after = 0;  // s after the drop
};

int usage() {
  fprintf(stderr,
          "usage: kt_scene_bench [--track NAME] [--size WxH] [--camera x,y,z,yaw,pitch] [--frames N]\n"
          "                      [--no-fbo] [--novertexarrays] [--png FILE] [--riders N] [--after S]\n");
  return 2;
}

bool parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--track" && v) {
      o->track = v, i++;
    } else if (a == "--size" && v) {
      if (sscanf(v, "%dx%d", &o->width, &o->height) != 2 || o->width < 64 || o->height < 64) return false;
      i++;
    } else if (a == "--camera" && v) {
      float* c = o->camera;
      if (sscanf(v, "%f,%f,%f,%f,%f", &c[0], &c[1], &c[2], &c[3], &c[4]) != 5) return false;
      const char* y = strchr(v, ',');
      o->above_ground = y && y[1] == '+';
      o->camera_given = true;
      i++;
    } else if (a == "--frames" && v) {
      o->frames = atoi(v);
      if (o->frames < 1) return false;
      i++;
    } else if (a == "--riders" && v) {
      o->riders = atoi(v);
      if (o->riders < 1 || o->riders > 40) return false;
      i++;
    } else if (a == "--after" && v) {
      o->after = atof(v);
      if (!(o->after >= 0 && o->after <= 600)) return false;
      i++;
    } else if (a == "--no-fbo") {
      o->no_fbo = true;
    } else if (a == "--novertexarrays") {
      o->no_vertex_arrays = true;
    } else if (a == "--png" && v) {
      o->png = v, i++;
    } else if (a.rfind("--benchmark", 0) == 0) {
      // "./dev bench" hands every benchmark the same arguments.
    } else {
      return false;
    }
  }
  return true;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of every thread of the process (Mesa's rasteriser
// threads too): on a shared machine it moves far less than the wall clock.
double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The chase camera's place behind the middle gate bar, facing the way the
// bikes do, 5 ft over the ground; or the given pose.
CameraView bench_camera(const Options& o) {
  const Track& track = track_current();
  const Terrain& t = terrain_record();
  Vec3 eye, target;
  if (o.camera_given) {
    float yaw = o.camera[3] * PI_F / 180, pitch = o.camera[4] * PI_F / 180;
    eye = {o.camera[0], o.camera[1] + (o.above_ground ? terrain_height(t, o.camera[0], o.camera[2]) : 0), o.camera[2]};
    target = eye + Vec3{-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
  } else if (track.gate_bar_count > 0) {
    const GateBar& bar = track.gate_bars[track.gate_bar_count / 2];
    eye = {bar.x + 10 * std::sin(bar.angle), 0, bar.z + 10 * std::cos(bar.angle)};
    eye.y = camera_ground_height(t, eye.x, eye.z) + 5;
    target = eye + Vec3{-std::sin(bar.angle), 0, -std::cos(bar.angle)};
  } else {
    eye = {t.extent / 2, t.max_height + 20, t.extent / 2};
    target = eye + Vec3{0, -0.2f, -1};
  }
  CameraView v;
  v.position = eye;
  v.orientation = camera_look_at(eye, target);
  return v;
}

// With the race under way the camera follows the player as the game's chase camera does.
CameraView frame_camera(const Options& o) {
  const RaceState& rs = race_state();
  if (o.after > 0 && !o.camera_given) {
    for (int s = 0; s < RACE_SLOTS; s++)
      if (rs.riders[s] && rs.slot_kind[s] == SLOT_LOCAL)
        return chase_camera(terrain_record(), rs.riders[s], true, ChaseCamera{}, startup_settings().chase_center,
                            false);
  }
  return bench_camera(o);
}

double g_step_start = 0, g_step_cpu_start = 0;
double g_step_time[SCENE_STEPS] = {}, g_step_cpu[SCENE_STEPS] = {};

void time_step(int step) {
  glFinish();
  double t = now(), c = cpu_now();
  g_step_time[step] += t - g_step_start;
  g_step_cpu[step] += c - g_step_cpu_start;
  g_step_start = t;
  g_step_cpu_start = c;
}

struct Pass {
  std::vector<double> times;
  double cpu = 0;  // s of processor time over the measured frames
  double triangles = 0, model_polygons = 0, billboards = 0, texture_changes = 0, shader_changes = 0;
  double steps[SCENE_STEPS] = {};
};

void frame(const Options& o, Pass* pass, bool split, std::vector<uint8_t>* picture) {
  double start = now();
  FrameSize size;
  if (!window_begin_frame(&size)) {
    fprintf(stderr, "scene_bench: no frame\n");
    exit(1);
  }
  CameraView v = frame_camera(o);
  if (split) {
    scene_observe_steps(time_step);
    glFinish();
    g_step_start = now();
    g_step_cpu_start = cpu_now();
  }
  world_render(v.position, v.orientation, -1, size.width, size.height);
  scene_observe_steps(nullptr);
  if (picture) gl_read_back(size.width, size.height, *picture);
  window_end_frame();
  if (!pass) return;
  pass->times.push_back(now() - start);
  const RenderStats& s = render_stats();
  pass->triangles += ground_drawing().triangles;
  pass->model_polygons += s.model_polygons;
  pass->billboards += s.billboards;
  pass->texture_changes += s.texture_changes;
  pass->shader_changes += s.shader_changes;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, (size_t)(p * (double)v.size()));
  return v[i];
}

void report(const char* name, const Pass& p, int frames) {
  double mean = 0;
  for (double t : p.times) mean += t;
  mean /= (double)p.times.size();
  double n = (double)p.times.size();
  printf("%s: fps mean %.1f, median %.1f, slowest 1%% %.1f\n", name, 1 / mean, 1 / percentile(p.times, 0.5),
         1 / percentile(p.times, 0.99));
  printf("  processor time per frame (all threads): %.1f ms\n", p.cpu * 1000 / n);
  printf("  per frame: %.0f ground triangles, %.0f model polygons, %.0f billboards, %.1f texture changes, "
         "%.1f shader changes\n",
         p.triangles / n, p.model_polygons / n, p.billboards / n, p.texture_changes / n, p.shader_changes / n);
  static const char* STEP_NAMES[SCENE_STEPS] = {"set-up", "sky", "ground", "riders", "statues",
                                               "billboards", "fading riders", "flares"};
  printf("  ms per step with the GL finished between steps:");
  for (int s = 0; s < SCENE_STEPS; s++) printf(" %s %.2f", STEP_NAMES[s], g_step_time[s] * 1000 / frames);
  printf("\n  processor ms per step (all threads):");
  for (int s = 0; s < SCENE_STEPS; s++) printf(" %s %.2f", STEP_NAMES[s], g_step_cpu[s] * 1000 / frames);
  printf("\n");
}

int run(const Options& o) {
  setenv("KT_HOME", KT_DATA_DIR, 1);
  setenv("XDG_DATA_HOME", "/tmp/kt_scene_bench_home", 1);
  setenv("VORN_OPTIONS", "[vsync:off]", 1);  // measure drawing, not the display's rate
  sdl_backend_install();
  if (!window_open("kt scene bench", o.width, o.height, 24, GlBufferBits{})) {
    fprintf(stderr, "scene_bench: %s\n", last_error());
    return 1;
  }
  FrameSize size;
  if (!window_begin_frame(&size)) return 1;
  gl_setup(window_gl_proc_address);
  gl_initial_state(false);
  render_install_hooks();
  RideSetup setup;
  setup.track = o.track;
  setup.riders = o.riders;
  setup.seconds = 0;
  std::string error;
  if (!ride_begin(setup, &error)) {
    fprintf(stderr, "scene_bench: %s\n", error.c_str());
    return 1;
  }
  GameSettings& gs = game_settings();
  gs.no_vertex_arrays = o.no_vertex_arrays;
  PlayerSettings& ps = player_settings();
  window_end_frame();
  int ticks = (int)((race_state().start_tick * SIM_STEP + o.after) / SIM_STEP);
  if (o.after > 0)
    while (race_state().race_tick < ticks) ride_tick();
  CameraView v = frame_camera(o);
  printf("GL_RENDERER: %s\n", gl_caps().gl_renderer.c_str());
  printf("track %s, %dx%d, %d riders, %s, camera %.1f,%.1f,%.1f\n", o.track.c_str(), size.width, size.height,
         o.riders, o.after > 0 ? "after the drop" : "at the gate", v.position.x, v.position.y, v.position.z);
  std::vector<uint8_t> picture;
  for (int shaders = 1; shaders >= 0; shaders--) {
    if (window_begin_frame(&size)) {
      gl_apply_settings(ps.ground_mipmaps != 0, !o.no_fbo && ps.use_fbo != 0, shaders != 0);
      window_end_frame();
    }
    if (shaders && !gl_caps().has_fragment_shader) {
      printf("shaders: not available\n");
      continue;
    }
    for (int i = 0; i < 50; i++) frame(o, nullptr, false, nullptr);
    Pass pass;
    double cpu_start = cpu_now();
    for (int i = 0; i < o.frames; i++)
      frame(o, &pass, false, shaders == 1 && i == o.frames - 1 && !o.png.empty() ? &picture : nullptr);
    pass.cpu = cpu_now() - cpu_start;
    std::fill(std::begin(g_step_time), std::end(g_step_time), 0.0);
    std::fill(std::begin(g_step_cpu), std::end(g_step_cpu), 0.0);
    int split_frames = std::min(o.frames, 100);
    for (int i = 0; i < split_frames; i++) frame(o, nullptr, true, nullptr);
    report(shaders ? "shaders on" : "shaders off", pass, split_frames);
  }
  if (!o.png.empty() && !picture.empty()) {
    if (!png_write_rgb(o.png.c_str(), picture.data(), size.width, size.height)) {
      fprintf(stderr, "scene_bench: can't write %s\n", o.png.c_str());
      return 1;
    }
    printf("last frame with shaders written to %s\n", o.png.c_str());
  }
  if (window_begin_frame(&size)) {
    ride_end();
    textures_clear();
    models_clear();
    window_end_frame();
  }
  render_remove_hooks();
  window_close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, &o)) return usage();
  int failed = rerun_under_xvfb("KT_SCENE_BENCH_XVFB", "scene_bench", argc, argv, o.width, o.height);
  if (failed >= 0) return failed;
  return run(o);
}

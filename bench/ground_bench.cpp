// ground_bench.cpp -- the ground of a track drawn in a window of its own:
// frames per second of clear, ground texture update, ground mesh and swap
// from one pose, with the mesh and texture figures behind them, the first
// frame (every block painted) and an empty frame as the floor.
//
// usage: kt_ground_bench [--track NAME] [--size WxH] [--camera x,y,z,yaw,pitch]
//                        [--frames N] [--no-fbo] [--novertexarrays] [--png FILE]
// yaw and pitch in degrees: yaw 0 looks along -z, 90 along -x; pitch up is
// positive; a y written "+5" is 5 ft above the ground there. The default camera stands 10 ft behind the middle gate bar and
// 5 ft above the ground, facing down the start straight. Runs itself under
// xvfb-run with Mesa's software rasteriser unless KT_GROUND_BENCH_XVFB is set.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <GL/gl.h>

#include "assets/image.h"
#include "common/settings.h"
#include "data/data.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/window.h"
#include "render/gl_setup.h"
#include "render/render.h"
#include "track/terrain.h"
#include "track/track.h"
#include "under_xvfb.h"

namespace {

struct Options {
  std::string track = "rabbithill";
  int width = 1280, height = 720;
  bool camera_given = false;
  float camera[5] = {};  // x, y, z, yaw, pitch
  bool above_ground = false;  // y counts from the ground
  int frames = 500;
  bool no_fbo = false, no_vertex_arrays = false;
  std::string png;
};

int usage() {
  fprintf(stderr,
          "usage: kt_ground_bench [--track NAME] [--size WxH] [--camera x,y,z,yaw,pitch] [--frames N]\n"
          "                       [--no-fbo] [--novertexarrays] [--png FILE]\n");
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

// The eye and the frame's projection and camera transform, as the scene
// will set them: a 110-degree field of view on a 4:3 screen, wider screens
// keeping its vertical angle.
struct Eye {
  float position[3];
  float forward[3];
};

void set_view(const Eye& e, int w, int h) {
  glViewport(0, 0, w, h);
  float a = 110.0f * 3.14159265f / 360.0f;
  float tan_x, tan_y;
  if ((float)w / (float)h > 4.0f / 3.0f) {
    tan_y = std::tan(a) * 0.75f;
    tan_x = tan_y * (float)w / (float)h;
  } else {
    tan_x = std::tan(a);
    tan_y = tan_x * (float)h / (float)w;
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-tan_x / 4, tan_x / 4, -tan_y / 4, tan_y / 4, 0.25, 5000);
  glMatrixMode(GL_MODELVIEW);
  const float* f = e.forward;
  // right = forward x up, up = right x forward; the rows of the view rotation.
  float r[3] = {-f[2], 0, f[0]};
  float rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
  if (rl < 1e-6f) r[0] = 1, rl = 1;
  r[0] /= rl, r[2] /= rl;
  float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
  float m[16] = {r[0], u[0], -f[0], 0, r[1], u[1], -f[1], 0, r[2], u[2], -f[2], 0, 0, 0, 0, 1};
  glLoadMatrixf(m);
  glTranslatef(-e.position[0], -e.position[1], -e.position[2]);
}

Eye eye_from(float x, float y, float z, float yaw_deg, float pitch_deg) {
  float yaw = yaw_deg * 3.14159265f / 180, pitch = pitch_deg * 3.14159265f / 180;
  return Eye{{x, y, z}, {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)}};
}

// The chase camera's place behind the middle gate bar, facing the way the
// bikes do.
Eye gate_eye() {
  const Track& track = track_current();
  const Terrain& t = terrain_record();
  if (track.gate_bar_count == 0) return eye_from(t.extent / 2, t.max_height + 20, t.extent / 2, 0, -10);
  const GateBar& bar = track.gate_bars[track.gate_bar_count / 2];
  float x = bar.x + 10 * std::sin(bar.angle), z = bar.z + 10 * std::cos(bar.angle);
  return Eye{{x, terrain_height(t, x, z) + 5, z}, {-std::sin(bar.angle), 0, -std::cos(bar.angle)}};
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct FrameFigures {
  double seconds;
  int triangles, fans, binds, quads;
};

// One frame: the ground's textures, then clear and the ground, then swap.
FrameFigures ground_frame(const Eye& e, const Options& o, bool empty, bool last, std::vector<uint8_t>* picture) {
  double start = now();
  FrameSize size;
  if (!window_begin_frame(&size)) {
    fprintf(stderr, "ground_bench: no frame\n");
    exit(1);
  }
  GroundDrawing& g = ground_drawing();
  const Terrain& t = terrain_record();
  render_stats_reset();
  if (!empty) {
    ground_set_camera(g, e.position, e.forward);
    ground_textures_update(g, t, size.width, size.height);
  }
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!empty) {
    set_view(e, size.width, size.height);
    // The scene's ground: depth written, tested "always", painted far to near.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    terrain_draw(g, t);
  }
  if (last && picture) gl_read_back(size.width, size.height, *picture);
  (void)o;
  window_end_frame();
  FrameFigures f{now() - start, empty ? 0 : g.triangles, empty ? 0 : g.fans, render_stats().texture_changes,
                 empty ? 0 : g.ground_texture_quads};
  return f;
}

// Where a frame's time goes: each phase finished (glFinish) before the
// next starts, so the phases add up to a little more than a pipelined frame.
struct Split {
  double update = 0, clear = 0, ground = 0, swap = 0;
};

Split split_frame(const Eye& e) {
  Split s;
  FrameSize size;
  double t0 = now();
  if (!window_begin_frame(&size)) exit(1);
  GroundDrawing& g = ground_drawing();
  ground_set_camera(g, e.position, e.forward);
  ground_textures_update(g, terrain_record(), size.width, size.height);
  glFinish();
  double t1 = now();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glFinish();
  double t2 = now();
  set_view(e, size.width, size.height);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glDepthMask(GL_TRUE);
  terrain_draw(g, terrain_record());
  glFinish();
  double t3 = now();
  window_end_frame();
  double t4 = now();
  s.update = t1 - t0, s.clear = t2 - t1, s.ground = t3 - t2, s.swap = t4 - t3;
  return s;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, (size_t)(p * (double)v.size()));
  return v[i];
}

int run(const Options& o) {
  setenv("KT_HOME", KT_DATA_DIR, 1);
  setenv("XDG_DATA_HOME", "/tmp/kt_ground_bench_home", 1);
  setenv("VORN_OPTIONS", "[vsync:off]", 1);  // measure drawing, not the display's rate
  settings_reset();
  apply_derived_graphics();
  GameSettings& gs = game_settings();
  gs.no_vertex_arrays = o.no_vertex_arrays;
  PlayerSettings& ps = player_settings();
  ps.use_fbo = o.no_fbo ? 0 : 1;
  data_paths_reset();
  install_track_list();

  sdl_backend_install();
  if (!window_open("kt ground bench", o.width, o.height, 24, GlBufferBits{})) {
    fprintf(stderr, "ground_bench: %s\n", last_error());
    return 1;
  }
  FrameSize size;
  if (!window_begin_frame(&size)) return 1;
  gl_setup(window_gl_proc_address);
  gl_apply_settings(ps.ground_mipmaps != 0, ps.use_fbo != 0, ps.use_shader != 0);
  gl_initial_state(false);
  render_install_hooks();
  track_current().track_name = o.track;
  bool loaded = track_load();
  window_end_frame();
  if (!loaded) {
    fprintf(stderr, "ground_bench: can't load track '%s'\n", o.track.c_str());
    return 1;
  }
  Eye e = gate_eye();
  if (o.camera_given) {
    float y = o.camera[1] + (o.above_ground ? terrain_height(terrain_record(), o.camera[0], o.camera[2]) : 0);
    e = eye_from(o.camera[0], y, o.camera[2], o.camera[3], o.camera[4]);
  }
  const GroundDrawing& g = ground_drawing();
  printf("GL_RENDERER: %s\n", gl_caps().gl_renderer.c_str());
  printf("track %s, %dx%d, camera %.1f,%.1f,%.1f looking %.2f,%.2f,%.2f, %s, %s, K %d, level textures from %d\n",
         o.track.c_str(), size.width, size.height, e.position[0], e.position[1], e.position[2], e.forward[0],
         e.forward[1], e.forward[2], g.framebuffer ? "frame buffer objects" : "copy path",
         gs.no_vertex_arrays ? "immediate mode" : "vertex arrays", g.ground_texture_size, g.min_level);

  FrameFigures first = ground_frame(e, o, false, false, nullptr);
  printf("first frame: %.1f ms (%d blocks painted)\n", first.seconds * 1000, g.blocks_painted);
  for (int i = 0; i < 200; i++) ground_frame(e, o, false, false, nullptr);

  std::vector<double> times;
  std::vector<uint8_t> picture;
  double triangles = 0, fans = 0, binds = 0, quads = 0;
  for (int i = 0; i < o.frames; i++) {
    FrameFigures f = ground_frame(e, o, false, i == o.frames - 1, &picture);
    times.push_back(f.seconds);
    triangles += f.triangles, fans += f.fans, binds += f.binds, quads += f.quads;
  }
  std::vector<double> empty_times;
  for (int i = 0; i < o.frames; i++) empty_times.push_back(ground_frame(e, o, true, false, nullptr).seconds);

  double mean = 0, empty_mean = 0;
  for (double t : times) mean += t;
  for (double t : empty_times) empty_mean += t;
  mean /= (double)times.size();
  empty_mean /= (double)empty_times.size();
  double n = (double)o.frames;
  // The machine may be shared: the median says more than the mean then.
  printf("fps: mean %.1f, median %.1f, slowest 1%% %.1f (frame %.2f ms mean, %.2f ms median, %.2f ms at the 99th "
         "percentile)\n",
         1 / mean, 1 / percentile(times, 0.5), 1 / percentile(times, 0.99), mean * 1000, percentile(times, 0.5) * 1000,
         percentile(times, 0.99) * 1000);
  printf("per frame: %.0f ground triangles in %.0f fans, %.1f texture binds, %.1f ground texture quads painted\n",
         triangles / n, fans / n, binds / n, quads / n);
  printf("texture memory: %lu bytes\n", texture_memory());
  printf("empty frame (clear and swap): %.1f fps mean, %.1f median\n", 1 / empty_mean, 1 / percentile(empty_times, 0.5));
  std::vector<double> update, clear, ground, swap;
  for (int i = 0; i < std::min(o.frames, 200); i++) {
    Split sp = split_frame(e);
    update.push_back(sp.update), clear.push_back(sp.clear), ground.push_back(sp.ground), swap.push_back(sp.swap);
  }
  printf("median ms with each phase finished: texture update %.2f, clear %.2f, ground mesh %.2f, swap %.2f\n",
         percentile(update, 0.5) * 1000, percentile(clear, 0.5) * 1000, percentile(ground, 0.5) * 1000,
         percentile(swap, 0.5) * 1000);

  if (!o.png.empty()) {
    if (!png_write_rgb(o.png.c_str(), picture.data(), size.width, size.height)) {
      fprintf(stderr, "ground_bench: can't write %s\n", o.png.c_str());
      return 1;
    }
    printf("last frame written to %s\n", o.png.c_str());
  }
  if (window_begin_frame(&size)) {
    track_unload();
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
  int failed = rerun_under_xvfb("KT_GROUND_BENCH_XVFB", "ground_bench", argc, argv, o.width, o.height);
  if (failed >= 0) return failed;
  return run(o);
}

// gl_setup.h -- what the driver offers and what the drawing code may use:
// the GL strings, the optional extensions and their entry points, the five
// GLSL programs, the GL state every frame starts from, reading a frame back,
// and the render statistics. Start-up runs the set-up once, with the
// window's GL context current.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the entry points beyond GL 1.1 come from (the window back end).
using GlProcAddress = void* (*)(const char* name);

// ---------------------------------------------------------------- capabilities

struct GlCaps {
  // The driver's strings; "NULL" when it gave none.
  std::string gl_vendor = "NULL", gl_renderer = "NULL", gl_version = "NULL", gl_extensions = "NULL";
  bool has_generate_mipmap = false;  // GL_SGIS_generate_mipmap, and the "ground_mipmaps" setting
  bool has_fbo = false;              // GL_EXT_framebuffer_object, and "use_fbo"
  bool has_multitexture = false;     // GL_ARB_multitexture
  bool has_fragment_shader = false;  // GL_ARB_fragment_shader, and "use_shader": shaders in use
  bool has_vertex_shader = false;    // GL_ARB_vertex_shader, and "use_shader"
  bool fbo_available = false;        // what the driver offers, before the settings (menus)
  bool shaders_available = false;
  int texture_units = 1;
};

const GlCaps& gl_caps();

// True when name stands in the space-separated list as a whole word; a name
// holding a space never does.
bool gl_has_extension(const char* extensions, const char* name);

// Reads the strings, tests the extensions, counts the texture units, fetches
// the entry points through get_proc and logs what it found. Flags come from
// the extension string alone, never from an address (GLX hands one out for
// any name); an extension whose entry points are missing counts as absent.
void gl_setup(GlProcAddress get_proc);
// The three settings: each off clears its flags; shaders left on are
// compiled (and turned off when they fail).
void gl_apply_settings(bool ground_mipmaps, bool use_fbo, bool use_shader);
// The state every frame starts from: the clear colour, back faces culled,
// byte-aligned pixel rows, flat shading when asked. Clears the colour buffer.
void gl_initial_state(bool flat_shading);
// Forgets the capabilities and the program table (a new context, tests).
void gl_reset();

// The clear colour as bytes, (50, 153, 204).
inline constexpr float CLEAR_COLOUR[4] = {0.196078f, 0.6f, 0.8f, 0};

// ---------------------------------------------------------------- shaders

enum ShaderSlot { SHADER_NONE = 0, SHADER_LIT, SHADER_ENV, SHADER_NORM_LIT, SHADER_NORM_ENV, SHADER_NORM_SPEC_LIT,
                  SHADER_SLOTS };

struct ShaderSource {
  const char* name;  // "lit" ...
  const char* vertex;
  const char* fragment;
};

// The sources of slots 1 to 5, in slot order.
const ShaderSource* shader_sources();
// Builds the five programs (only with both shader flags set). On a failure
// every shader and program goes, the shader flags are cleared and the
// result is false. Logs each info log that is not empty.
bool shaders_compile();
// The same from other sources (five, in slot order): for tests.
bool shaders_compile_sources(const ShaderSource* sources);
// Binds slot 0 (fixed function) to 5; other values are ignored, and so is
// the slot already bound.
void shader_use(int slot);
// The program of slots 1 to 5, else 0.
unsigned shader_program(int slot);
int current_program();
// The camera's rotation (nine floats, first row first) for the reflection
// programs (slots 2 and 4); slot 0 is bound afterwards.
void shader_set_envmat(const float m[9]);
// Detaches and deletes every shader and program.
void shaders_delete();

// ---------------------------------------------------------------- frames

// Reads the back buffer of the frame under way (before it is presented) as
// RGB bytes, rows bottom first as GL gives them.
void gl_read_back(int width, int height, std::vector<uint8_t>& rows_bottom_up);
// Waits for the GL to finish the frame's drawing ("--glfinish").
void gl_finish();

// ---------------------------------------------------------------- statistics

// Counted while drawing; the scene zeroes them at the start of each frame.
struct RenderStats {
  int texture_changes = 0;  // binds that changed the bound texture
  int shader_changes = 0;   // program switches
  int ground_polygons = 0, model_polygons = 0;
  int billboards = 0, decals = 0;
};

RenderStats& render_stats();
void render_stats_reset();

// gl_test.cpp -- GL set-up on the software rasteriser: the clear colour and
// read-back, the settings, the program table, a failing source, the
// extension override, and drawn quads against the programs' formulas.
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "render/gl_setup.h"
#include "window/window_fixture.h"

namespace {

// gl_setup looks up GL entry points by name through SDL's loader.
void* proc(const char* name) { return SDL_GL_GetProcAddress(name); }

// A window with a frame begun and the GL set-up done.
class GlFixture : public WindowFixture {
 protected:
  // Order matters: GL state is reset before the frame begins, and in_frame is set only once a
  // frame is open, so TearDown ends exactly the frames that were begun.
  bool open_set_up(int width, int height, int depth = 24) {
    if (!open(width, height, depth)) return false;
    gl_reset();
    if (!begin_frame(window, &size)) return false;
    in_frame = true;
    gl_setup(proc);
    // The viewport follows the frame size actually reported, which the read-back and pixel() also
    // use.
    glViewport(0, 0, size.width, size.height);
    return true;
  }
  // The open frame is ended before GL is reset and the base fixture closes the window.
  void TearDown() override {
    if (in_frame) end_frame(window);
    gl_reset();
    WindowFixture::TearDown();
  }
  std::vector<uint8_t> read() {
    std::vector<uint8_t> rows;
    // Rows come back 3 bytes per pixel with the bottom row first, which pixel() undoes.
    gl_read_back(size.width, size.height, rows);
    return rows;
  }

 public:
  // The pixel at (x, y) counted from the top left, as bytes.
  const uint8_t* pixel(const std::vector<uint8_t>& rows, int x, int y) const {
    // The row index is flipped: in a 240-high frame, y 0 reads row 239.
    return &rows[((size_t)(size.height - 1 - y) * size.width + x) * 3];
  }
  FrameSize size;
  bool in_frame = false;
};

// ---------------------------------------------------------------- clear and read-back

TEST_F(GlFixture, ClearColourIsExactAtDepths16And24) {
  for (int depth : {16, 24}) {
    // A frame from the previous depth is ended before its window is closed and a new one opened.
    if (in_frame) end_frame(window), in_frame = false;
    close_gl_window(window);
    window = nullptr;
    ASSERT_TRUE(open_set_up(320, 240, depth)) << last_error();
    gl_initial_state(false);
    std::vector<uint8_t> rows = read();
    int wrong = 0;
    for (size_t i = 0; i < rows.size(); i += 3)
      wrong += rows[i] != 50 || rows[i + 1] != 153 || rows[i + 2] != 204;
    EXPECT_EQ(wrong, 0) << "depth " << depth << ": first pixel " << (int)rows[0] << "," << (int)rows[1] << ","
                        << (int)rows[2];
  }
}

// 641 pixels of 3 bytes make a 1923-byte row, not a multiple of GL's default 4-byte pack
// alignment, so a read-back assuming packed rows would shift each row.
TEST_F(GlFixture, OddWidthReadsBackWithoutRowSkew) {
  ASSERT_TRUE(open_set_up(641, 479)) << last_error();
  gl_initial_state(false);
  // One red column: any row skew moves it from row to row.
  glEnable(GL_SCISSOR_TEST);
  // Only column 320, over the full height, is cleared red.
  glScissor(320, 0, 1, 479);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  std::vector<uint8_t> rows = read();
  int skewed = 0;
  for (int y = 0; y < 479; y++) {
    skewed += pixel(rows, 320, y)[0] != 255 || pixel(rows, 320, y)[2] != 0;
    // The neighbours must keep the initial colour's red of 50, so a shifted column shows up on
    // either side.
    skewed += pixel(rows, 319, y)[0] != 50 || pixel(rows, 321, y)[0] != 50;
  }
  EXPECT_EQ(skewed, 0);
}

// ---------------------------------------------------------------- capabilities and settings

TEST_F(GlFixture, SetUpReadsTheDriverAndSettingsSwitchPathsOff) {
  ASSERT_TRUE(open_set_up(320, 240)) << last_error();
  const GlCaps& c = gl_caps();
  // The software rasteriser must be the one in use for the exact-pixel tests that follow.
  EXPECT_NE(c.gl_renderer.find("llvmpipe"), std::string::npos) << c.gl_renderer;
  EXPECT_TRUE(c.has_multitexture && c.has_fbo && c.has_fragment_shader && c.has_vertex_shader);
  EXPECT_GE(c.texture_units, 3);  // the maps need units 1 and 2
  EXPECT_TRUE(c.fbo_available && c.shaders_available);

  // "use_shader" off: nothing compiled, fixed function stays current; the
  // menus still learn what the driver offers.
  gl_apply_settings(false, false, false);
  // With the settings off, the has_ flags say what is used and drop to false, while the _available
  // flags keep what the driver offers.
  EXPECT_FALSE(c.has_generate_mipmap || c.has_fbo || c.has_fragment_shader || c.has_vertex_shader);
  EXPECT_TRUE(c.fbo_available && c.shaders_available);
  for (int slot = 0; slot < SHADER_SLOTS; slot++) EXPECT_EQ(shader_program(slot), 0u) << slot;
  EXPECT_EQ(current_program(), 0);
  // With shaders switched off, compiling reports false.
  EXPECT_FALSE(shaders_compile());
}

TEST_F(GlFixture, ProgramTableAndSlotsOutsideIt) {
  ASSERT_TRUE(open_set_up(320, 240)) << last_error();
  gl_apply_settings(true, true, true);
  ASSERT_TRUE(gl_caps().has_fragment_shader) << "the five programs failed to build on llvmpipe";
  // Slots 1 up to SHADER_SLOTS-1 each hold a program; slot 0 and slot 6 lie outside the table.
  for (int slot = 1; slot < SHADER_SLOTS; slot++) EXPECT_NE(shader_program(slot), 0u) << slot;
  EXPECT_EQ(shader_program(0), 0u);
  EXPECT_EQ(shader_program(6), 0u);
  EXPECT_EQ(current_program(), 0);

  // The counter starts from zero so only changes made below are counted.
  render_stats_reset();
  shader_use(SHADER_ENV);
  EXPECT_EQ(current_program(), SHADER_ENV);
  shader_use(SHADER_ENV);  // already current: no change counted
  shader_use(6);
  shader_use(-1);
  // Out-of-range slots 6 and -1 are ignored and leave the current program as it was.
  EXPECT_EQ(current_program(), SHADER_ENV);
  // Only the first use changed the program; repeating the current slot is not counted.
  EXPECT_EQ(render_stats().shader_changes, 1);
  GLint bound = 0;
  // GL's own binding must agree with the tracked current program.
  glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
  EXPECT_EQ((unsigned)bound, shader_program(SHADER_ENV));

  const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Setting the environment matrix ends with no program bound, both in the tracking and in GL.
  shader_set_envmat(m);
  EXPECT_EQ(current_program(), 0);
  glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
  EXPECT_EQ(bound, 0);
}

TEST_F(GlFixture, FailingSourceLogsItsInfoLogAndLeavesNoProgram) {
  namespace fs = std::filesystem;
  fs::path log = fs::temp_directory_path() / ("kt_gl_test_" + std::to_string(getpid()) + ".txt");
  log_reset();
  unsetenv("VORN_LOGFILE");
  // The log is directed to a per-process file that is searched for the compiler's info log
  // afterwards.
  log_printf("VORN_LOGFILE=%s", log.c_str());
  ASSERT_TRUE(open_set_up(320, 240)) << last_error();
  // The copy holds SHADER_SLOTS-1 sources, one per program; entry 2 then gets a fragment source
  // that cannot compile.
  std::vector<ShaderSource> sources(shader_sources(), shader_sources() + SHADER_SLOTS - 1);
  sources[2].fragment = "#version 110\nvoid main() { gl_FragColor = undeclared_thing; }\n";
  EXPECT_FALSE(shaders_compile_sources(sources.data()));
  // One failing source leaves no program in any slot and both shader flags cleared.
  for (int slot = 0; slot < SHADER_SLOTS; slot++) EXPECT_EQ(shader_program(slot), 0u) << slot;
  EXPECT_FALSE(gl_caps().has_fragment_shader || gl_caps().has_vertex_shader);
  EXPECT_EQ(current_program(), 0);
  log_reset();
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  fs::remove(log);
  // The info log follows the status line, so the undeclared name is searched only after it.
  size_t at = text.str().find("fragment shader status for norm_lit:\n");
  ASSERT_NE(at, std::string::npos) << text.str();
  EXPECT_NE(text.str().find("undeclared_thing", at), std::string::npos) << text.str();
}

// The override must be in the environment before the first context, so the
// case runs again in a child process of its own.
TEST_F(GlFixture, ExtensionOverrideLeavesFixedFunction) {
  // The child, marked by the variable, runs the checks; the parent only forks and waits.
  if (getenv("KT_OVERRIDE_CHILD")) {
    ASSERT_TRUE(open_set_up(320, 240)) << last_error();
    gl_apply_settings(true, true, true);
    const GlCaps& c = gl_caps();
    // With both extensions removed, neither the fbo nor the shaders are even offered.
    EXPECT_FALSE(c.has_fragment_shader || c.has_fbo || c.fbo_available || c.shaders_available);
    for (int slot = 0; slot < SHADER_SLOTS; slot++) EXPECT_EQ(shader_program(slot), 0u) << slot;
    EXPECT_EQ(current_program(), 0);
    return;
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("KT_OVERRIDE_CHILD", "1", 1);
    // Both variables are set in the child before exec, so the new image's first context sees the
    // override.
    setenv("MESA_EXTENSION_OVERRIDE", "-GL_ARB_fragment_shader -GL_EXT_framebuffer_object", 1);
    // The same test binary runs again, filtered to this one case.
    const char* args[] = {"/proc/self/exe", "--gtest_filter=GlFixture.ExtensionOverrideLeavesFixedFunction", nullptr};
    execv(args[0], const_cast<char**>(args));
    // Reached only if execv fails; _exit leaves the parent's test state and exit handlers
    // untouched.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child's test run exits 0 only when its checks all passed.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// ---------------------------------------------------------------- the programs' formulas

struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
V3 mul(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 unit(V3 a) { return a * (1 / std::sqrt(dot(a, a))); }
// Mirrors i about the plane of n; n must be unit length.
V3 reflect(V3 i, V3 n) { return i - n * (2 * dot(n, i)); }

// The fixed-function state the programs read, set the same way in GL and here.
struct Scene {
  V3 light_dir{0.3, 0.4, 1};
  V3 light_ambient{0.2, 0.25, 0.3}, light_diffuse{0.7, 0.6, 0.5}, light_specular{0.5, 0.6, 0.7};
  V3 material_ambient{0.5, 0.6, 0.7}, material_diffuse{0.8, 0.7, 0.6}, material_specular{0.9, 0.8, 0.7};
  double shininess = 10;
  V3 model_ambient{0.1, 0.1, 0.1};
  V3 fog_colour{0.9, 0.1, 0.2};
  double fog_density = 0;
  // texel goes to unit 0, normal_texel to unit 1, specular_texel to unit 2, whose alpha sets the
  // specular exponent.
  uint8_t texel[4] = {200, 150, 100, 255};
  uint8_t normal_texel[4] = {160, 110, 230, 255};
  uint8_t specular_texel[4] = {220, 180, 140, 255};
  V3 vertex_colour{1, 0.75, 0.5};
};

// Nearest filtering makes the texture complete without mipmaps, and with clamping a 1x1 texture
// gives its exact texel at every coordinate.
GLuint texture(int w, int h, const uint8_t* rgba) {
  GLuint id;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return id;
}

// The quad fills the frame at eye depth -0.5 under identity matrices,
// facing the viewer, with the tangent along +x in texture set 1.
void draw_quad(const Scene& s, int slot, const std::vector<GLuint>& units) {
  auto active = reinterpret_cast<PFNGLACTIVETEXTUREARBPROC>(proc("glActiveTextureARB"));
  auto tex3 = reinterpret_cast<PFNGLMULTITEXCOORD3FARBPROC>(proc("glMultiTexCoord3fARB"));
  for (size_t u = 0; u < units.size(); u++) {
    // units[u] is bound to texture unit u; unit 0 is made active again afterwards for the
    // fixed-function calls.
    active(GL_TEXTURE0_ARB + (GLenum)u);
    glBindTexture(GL_TEXTURE_2D, units[u]);
  }
  active(GL_TEXTURE0_ARB);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  auto v4 = [](V3 v, float w) { return std::vector<float>{(float)v.x, (float)v.y, (float)v.z, w}; };
  // w 0 makes the light directional; under the identity modelview its direction stays as given.
  glLightfv(GL_LIGHT0, GL_POSITION, v4(s.light_dir, 0).data());
  glLightfv(GL_LIGHT0, GL_AMBIENT, v4(s.light_ambient, 1).data());
  glLightfv(GL_LIGHT0, GL_DIFFUSE, v4(s.light_diffuse, 1).data());
  glLightfv(GL_LIGHT0, GL_SPECULAR, v4(s.light_specular, 1).data());
  glMaterialfv(GL_FRONT, GL_AMBIENT, v4(s.material_ambient, 1).data());
  glMaterialfv(GL_FRONT, GL_DIFFUSE, v4(s.material_diffuse, 1).data());
  glMaterialfv(GL_FRONT, GL_SPECULAR, v4(s.material_specular, 1).data());
  glMaterialf(GL_FRONT, GL_SHININESS, (float)s.shininess);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, v4(s.model_ambient, 1).data());
  // Density 0 gives exp(0) = 1, no fog.
  glFogf(GL_FOG_DENSITY, (float)s.fog_density);
  glFogfv(GL_FOG_COLOR, v4(s.fog_colour, 1).data());
  // The program is chosen before glBegin, since it cannot change between glBegin and glEnd.
  shader_use(slot);
  glBegin(GL_QUADS);
  glNormal3f(0, 0, 1);
  glColor3f((float)s.vertex_colour.x, (float)s.vertex_colour.y, (float)s.vertex_colour.z);
  // The centre of each 1x1 texture.
  glTexCoord2f(0.5f, 0.5f);
  tex3(GL_TEXTURE1_ARB, 1, 0, 0);
  glVertex3f(-1, -1, -0.5f);
  glVertex3f(1, -1, -0.5f);
  glVertex3f(1, 1, -0.5f);
  glVertex3f(-1, 1, -0.5f);
  glEnd();
  // Fixed function is current again for whatever draws next.
  shader_use(SHADER_NONE);
}

V3 texel_colour(const uint8_t t[4]) { return {t[0] / 255.0, t[1] / 255.0, t[2] / 255.0}; }

// The lit programs' colour at the pixel whose centre is (x, y) in
// normalised device coordinates: slot 1, or slot 5 with its two maps.
V3 expected_lit(const Scene& s, double x, double y, bool mapped) {
  V3 n{0, 0, 1};
  if (mapped) {
    // The tangent is made perpendicular to n; here it stays (1,0,0), and b = n x t is (0,1,0).
    V3 t = unit(V3{1, 0, 0} - n * dot(n, V3{1, 0, 0}));
    V3 b = cross(n, t);
    // The normal texel (160,110,230) unpacks to about (0.255, -0.137, 0.804) before it is turned
    // into eye space.
    V3 m = texel_colour(s.normal_texel) * 2 - V3{1, 1, 1};
    n = unit(t * m.x + b * m.y + n * m.z);
  }
  V3 light = unit(s.light_dir);
  // The vector from the eye at the origin to the fragment on the quad at depth -0.5.
  V3 viewer{x, y, -0.5};
  double ndl = dot(n, light);
  double rdl = std::max(dot(reflect(unit(viewer), n), light), 0.0);
  // Light from behind the surface gives neither diffuse nor specular.
  if (ndl < 0) ndl = rdl = 0;
  V3 ambient = mul(s.material_ambient, s.light_ambient) + mul(s.model_ambient, s.material_ambient);
  V3 diffuse = mul(s.material_diffuse, s.light_diffuse);
  // The texel scales ambient and diffuse; specular is added afterwards and is not scaled by it.
  V3 colour = mul(ambient + diffuse * ndl, texel_colour(s.texel));
  if (mapped) {
    // Alpha 255 gives 128.125, past the cutoff, so the material's shininess of 10 is used instead.
    double exponent = s.specular_texel[3] / 255.0 * 128 + 0.125;
    if (exponent >= 127.875) exponent = s.shininess;
    colour = colour + mul(texel_colour(s.specular_texel), s.light_specular) * std::pow(rdl, exponent);
  } else {
    colour = colour + mul(s.material_specular, s.light_specular) * std::pow(rdl, s.shininess);
  }
  double z = 0.25;  // window depth of eye z -0.5, w 1
  // Exponential fog: density 2 at depth 0.25 keeps exp(-0.5), about 0.61, of the lit colour.
  double f = std::clamp(std::exp(-s.fog_density * z), 0.0, 1.0);
  return s.fog_colour * (1 - f) + colour * f;
}

// Compares every 7th pixel each way with expected(x, y) (device coordinates).
template <class F>
int mismatches(GlFixture* g, const std::vector<uint8_t>& rows, F expected, std::string* first) {
  int bad = 0;
  for (int py = 3; py < g->size.height; py += 7)
    for (int px = 3; px < g->size.width; px += 7) {
      // Pixel centres map to device coordinates with y upward: px 3 of 320 gives x = 3.5 / 320 * 2
      // - 1, about -0.978.
      double x = (px + 0.5) / g->size.width * 2 - 1, y = 1 - (py + 0.5) / g->size.height * 2;
      V3 e = expected(x, y);
      double want[3] = {e.x, e.y, e.z};
      const uint8_t* got = g->pixel(rows, px, py);
      for (int k = 0; k < 3; k++) {
        // The expected value is clamped as the framebuffer clamps it, and a channel may differ by
        // up to 2 levels.
        double w = std::clamp(want[k], 0.0, 1.0) * 255;
        if (std::fabs(got[k] - w) > 2) {
          // Only the first mismatch is described; the rest are just counted.
          if (!bad++)
            *first = "pixel " + std::to_string(px) + "," + std::to_string(py) + " channel " + std::to_string(k) +
                     ": got " + std::to_string(got[k]) + ", want " + std::to_string(w);
        }
      }
    }
  return bad;
}

TEST_F(GlFixture, DrawnQuadsMatchTheFormulas) {
  ASSERT_TRUE(open_set_up(320, 240)) << last_error();
  gl_initial_state(false);
  gl_apply_settings(true, true, true);
  ASSERT_TRUE(gl_caps().has_fragment_shader);
  Scene base;
  struct Case {
    const char* what;
    int slot;
    double fog_density;
    uint8_t specular_alpha;
  } cases[] = {
      {"lit without fog", SHADER_LIT, 0, 255},
      {"lit with fog", SHADER_LIT, 2.0, 255},
      {"specular map alpha 1: the material's shininess", SHADER_NORM_SPEC_LIT, 0, 255},
      {"specular map alpha 0.5: exponent 64.125", SHADER_NORM_SPEC_LIT, 0, 128},
  };
  for (const Case& c : cases) {
    Scene s = base;
    s.fog_density = c.fog_density;
    s.specular_texel[3] = c.specular_alpha;
    // Textures are made anew for each case because the specular texel's alpha changes between
    // cases.
    std::vector<GLuint> units = {texture(1, 1, s.texel), texture(1, 1, s.normal_texel), texture(1, 1, s.specular_texel)};
    glClear(GL_COLOR_BUFFER_BIT);
    draw_quad(s, c.slot, units);
    std::string first;
    // Every slot other than SHADER_LIT takes the mapped formula.
    int bad = mismatches(this, read(), [&](double x, double y) { return expected_lit(s, x, y, c.slot != SHADER_LIT); },
                         &first);
    EXPECT_EQ(bad, 0) << c.what << ": " << first;
    glDeleteTextures((GLsizei)units.size(), units.data());
  }
}

TEST_F(GlFixture, ReflectionLooksUpTheAngularMap) {
  // Odd sides put a pixel's centre on the frame's middle.
  ASSERT_TRUE(open_set_up(321, 241)) << last_error();
  // The odd width must be granted, or the middle pixel would not sit on the frame's centre.
  ASSERT_EQ(size.width, 321);
  gl_initial_state(false);
  gl_apply_settings(true, true, true);
  ASSERT_TRUE(gl_caps().has_fragment_shader);
  // The map's texel (i, j) is (i, j, 128): the colour tells where it was read.
  std::vector<uint8_t> map(256 * 256 * 4);
  for (int j = 0; j < 256; j++)
    for (int i = 0; i < 256; i++) {
      uint8_t* t = &map[((size_t)j * 256 + i) * 4];
      // Red holds i and green holds j, so a drawn colour gives back the texel coordinates that
      // were read.
      t[0] = (uint8_t)i, t[1] = (uint8_t)j, t[2] = 128, t[3] = 255;
    }
  Scene s;
  std::vector<GLuint> units = {texture(256, 256, map.data())};
  // 90 degrees about x: the reflection toward the viewer becomes straight
  // up, so the middle pixel reads the map's centre.
  const double envmat[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  float rows[9];
  // The matrix is flattened row by row for shader_set_envmat.
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) rows[r * 3 + c] = (float)envmat[r][c];
  // Set before draw_quad, which makes the program current again with shader_use.
  shader_set_envmat(rows);
  glClear(GL_COLOR_BUFFER_BIT);
  draw_quad(s, SHADER_ENV, units);
  auto expected = [&](double x, double y) {
    V3 r = reflect(V3{x, y, -0.5}, V3{0, 0, 1});
    // The reflection is turned by the matrix rows: the centre's reflection (0, 0, 0.5) becomes (0,
    // 0.5, 0), which is straight up.
    V3 v = unit({dot({envmat[0][0], envmat[0][1], envmat[0][2]}, r), dot({envmat[1][0], envmat[1][1], envmat[1][2]}, r),
                 dot({envmat[2][0], envmat[2][1], envmat[2][2]}, r)});
    double across = std::sqrt(v.x * v.x + v.z * v.z);
    double dx = across > 0 ? v.x / across : 0, dz = across > 0 ? v.z / across : 0;
    // Angular map: the distance from the map's centre grows with the angle from +y, scaled by 1/(2
    // pi).
    double a = std::acos(std::clamp(v.y, -1.0, 1.0)) * 0.15915494309189535;
    // Straight up gives a 0, so (0 + 0.5) * 256 selects texel 128 on both axes; when across is 0
    // the direction falls back to 0 rather than dividing by zero.
    int i = std::clamp((int)std::floor((dx * a + 0.5) * 256), 0, 255);
    int j = std::clamp((int)std::floor((dz * a + 0.5) * 256), 0, 255);
    // The texel is scaled by the vertex colour.
    return mul(V3{i / 255.0, j / 255.0, 128 / 255.0}, s.vertex_colour);
  };
  std::vector<uint8_t> got = read();
  std::string first;
  EXPECT_EQ(mismatches(this, got, expected, &first), 0) << first;
  // Straight up: the centre texel (128, 128), not an undefined direction.
  const uint8_t* middle = pixel(got, size.width / 2, size.height / 2);
  V3 want = mul(V3{128 / 255.0, 128 / 255.0, 128 / 255.0}, s.vertex_colour);
  // Only red and green are checked here, the two channels that carry the texel coordinates.
  EXPECT_NEAR(middle[0], want.x * 255, 2);
  EXPECT_NEAR(middle[1], want.y * 255, 2);
  glDeleteTextures(1, units.data());
}

}  // namespace

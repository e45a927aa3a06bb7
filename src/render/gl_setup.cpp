// gl_setup.cpp -- the driver's strings and extensions, the entry points
// beyond GL 1.1, the state every frame starts from, frame read-back and
// the render statistics.
#include "render/gl_internal.h"

#include <cstring>

#include "platform/platform.h"

GlEntryPoints gl;

namespace {

GlCaps g_caps;
RenderStats g_stats;

struct EntryPointRow {
  const char* name;
  void** slot;
};

// Every entry point the renderer calls; "fetched" whether or not the
// driver has it, and used only when its extension is listed.
#define ENTRY(fn) {"gl" #fn, reinterpret_cast<void**>(&gl.fn)}
const EntryPointRow MULTITEXTURE_ENTRIES[] = {
    ENTRY(ActiveTextureARB), ENTRY(ClientActiveTextureARB),
    ENTRY(MultiTexCoord2fARB), ENTRY(MultiTexCoord3fARB),
};
const EntryPointRow FBO_ENTRIES[] = {
    ENTRY(GenFramebuffersEXT),    ENTRY(BindFramebufferEXT),
    ENTRY(DeleteFramebuffersEXT), ENTRY(CheckFramebufferStatusEXT),
    ENTRY(FramebufferTexture2DEXT), ENTRY(GenerateMipmapEXT),
};
const EntryPointRow SHADER_ENTRIES[] = {
    ENTRY(CreateShaderObjectARB), ENTRY(ShaderSourceARB),
    ENTRY(CompileShaderARB),      ENTRY(CreateProgramObjectARB),
    ENTRY(AttachObjectARB),       ENTRY(DetachObjectARB),
    ENTRY(LinkProgramARB),        ENTRY(UseProgramObjectARB),
    ENTRY(DeleteObjectARB),       ENTRY(GetObjectParameterivARB),
    ENTRY(GetInfoLogARB),         ENTRY(GetUniformLocationARB),
    ENTRY(Uniform1iARB),          ENTRY(UniformMatrix3fvARB),
};
#undef ENTRY

// Fetches a set; true when the driver gave every one of them.
template <size_t N>
bool fetch(const EntryPointRow (&rows)[N], GlProcAddress get_proc) {
  bool all = true;
  for (const EntryPointRow& row : rows) {
    *row.slot = get_proc ? get_proc(row.name) : nullptr;
    all = all && *row.slot;
  }
  return all;
}

std::string gl_string(GLenum which) {
  const GLubyte* s = glGetString(which);
  return s ? std::string((const char*)s) : std::string("NULL");
}

}  // namespace

GlCaps& gl_caps_mutable() { return g_caps; }
const GlCaps& gl_caps() { return g_caps; }

bool gl_has_extension(const char* extensions, const char* name) {
  if (!extensions || !name || !*name || strchr(name, ' ')) return false;
  size_t n = strlen(name);
  for (const char* at = strstr(extensions, name); at; at = strstr(at + 1, name)) {
    bool starts = at == extensions || at[-1] == ' ';
    bool ends = at[n] == '\0' || at[n] == ' ';
    if (starts && ends) return true;  // else only part of a longer name: look further on
  }
  return false;
}

void gl_setup(GlProcAddress get_proc) {
  GlCaps& c = g_caps;
  c = GlCaps{};
  c.gl_vendor = gl_string(GL_VENDOR);
  c.gl_renderer = gl_string(GL_RENDERER);
  c.gl_version = gl_string(GL_VERSION);
  c.gl_extensions = gl_string(GL_EXTENSIONS);
  const char* ext = c.gl_extensions.c_str();
  c.has_generate_mipmap = gl_has_extension(ext, "GL_SGIS_generate_mipmap");
  c.has_fbo = gl_has_extension(ext, "GL_EXT_framebuffer_object");
  c.has_multitexture = gl_has_extension(ext, "GL_ARB_multitexture");
  c.has_fragment_shader = gl_has_extension(ext, "GL_ARB_fragment_shader");
  c.has_vertex_shader = gl_has_extension(ext, "GL_ARB_vertex_shader");
  if (c.has_multitexture) {
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    c.texture_units = units > 0 ? units : 1;
    log_printf("%d texture units\n", c.texture_units);
  }
  // A driver that lists an extension but lacks its calls would crash the
  // first drawing that uses it; such an extension counts as missing.
  if (!fetch(MULTITEXTURE_ENTRIES, get_proc) && c.has_multitexture) {
    log_printf("GL_ARB_multitexture listed without its entry points: not used\n");
    c.has_multitexture = false;
    c.texture_units = 1;
  }
  if (!fetch(FBO_ENTRIES, get_proc) && c.has_fbo) {
    log_printf("GL_EXT_framebuffer_object listed without its entry points: not used\n");
    c.has_fbo = false;
  }
  if (!fetch(SHADER_ENTRIES, get_proc) && (c.has_fragment_shader || c.has_vertex_shader)) {
    log_printf("GL_ARB_shader_objects entry points missing: shaders not used\n");
    c.has_fragment_shader = c.has_vertex_shader = false;
  }
  log_printf("GL_VENDOR: %s\n", c.gl_vendor.c_str());
  log_printf("GL_RENDERER: %s\n", c.gl_renderer.c_str());
  log_printf("GL_VERSION: %s\n", c.gl_version.c_str());
  log_printf("GL_EXTENSIONS: %s\n", c.gl_extensions.c_str());
  c.fbo_available = c.has_fbo;
  c.shaders_available = c.has_fragment_shader;
}

void gl_apply_settings(bool ground_mipmaps, bool use_fbo, bool use_shader) {
  GlCaps& c = g_caps;
  if (!ground_mipmaps) c.has_generate_mipmap = false;
  if (!use_fbo) c.has_fbo = false;
  if (!use_shader)
    c.has_fragment_shader = c.has_vertex_shader = false;
  else
    shaders_compile();
}

void gl_initial_state(bool flat_shading) {
  glClearColor(CLEAR_COLOUR[0], CLEAR_COLOUR[1], CLEAR_COLOUR[2], CLEAR_COLOUR[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  // Frames are read back and textures uploaded with rows of any width.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (flat_shading) glShadeModel(GL_FLAT);
}

void gl_reset() {
  shaders_forget();
  g_caps = GlCaps{};
  gl = GlEntryPoints{};
  g_stats = RenderStats{};
}

void gl_read_back(int width, int height, std::vector<uint8_t>& rows_bottom_up) {
  rows_bottom_up.resize((size_t)width * (size_t)height * 3);
  GLint pack = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows_bottom_up.data());
  glPixelStorei(GL_PACK_ALIGNMENT, pack);
}

void gl_finish() { glFinish(); }

RenderStats& render_stats() { return g_stats; }
void render_stats_reset() { g_stats = RenderStats{}; }

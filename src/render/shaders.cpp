// shaders.cpp -- the five GLSL programs (per-pixel lighting, normal maps,
// specular maps, environment reflections), built from the fixed-function
// state so that the drawing code sets lights, materials and fog as always.
#include "render/gl_internal.h"

#include <string>

#include "platform/platform.h"

// ---------------------------------------------------------------- sources

namespace {

// Lighting uses only light 0, and its position's xyz is normalised as a direction without
// subtracting the vertex, so the light is treated as directional; ambient adds the scene ambient,
// and its alpha, capped at 1, becomes the fragment's alpha.
constexpr const char* LIT_VERTEX = R"(#version 110
varying vec3 normal;
varying vec3 light;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;
void main() {
  normal = normalize(gl_NormalMatrix * gl_Normal);
  light = normalize(gl_LightSource[0].position.xyz);
  vec4 eye = gl_ModelViewMatrix * gl_Vertex;
  viewer = eye.xyz / eye.w;
  diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
  ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient + gl_LightModel.ambient * gl_FrontMaterial.ambient;
  ambient.a = min(ambient.a, 1.0);
  gl_TexCoord[0] = gl_MultiTexCoord0;
  gl_Position = ftransform();
}
)";

// The lit vertex stage with the tangent in texture coordinates set 1.
constexpr const char* LIT_TANGENT_VERTEX = R"(#version 110
varying vec3 normal;
varying vec3 tangent;
varying vec3 light;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;
void main() {
  normal = normalize(gl_NormalMatrix * gl_Normal);
  tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
  light = normalize(gl_LightSource[0].position.xyz);
  vec4 eye = gl_ModelViewMatrix * gl_Vertex;
  viewer = eye.xyz / eye.w;
  diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
  ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient + gl_LightModel.ambient * gl_FrontMaterial.ambient;
  ambient.a = min(ambient.a, 1.0);
  gl_TexCoord[0] = gl_MultiTexCoord0;
  gl_Position = ftransform();
}
)";

// pow(0, e) is undefined in GLSL, so the highlight is 0 wherever rdl is.
constexpr const char* LIT_FRAGMENT = R"(#version 110
uniform sampler2D tex;
varying vec3 normal;
varying vec3 light;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;
void main() {
  vec3 n = normalize(normal);
  float ndl = dot(n, light);
  float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
  if (ndl < 0.0) {
    ndl = 0.0;
    rdl = 0.0;
  }
  vec4 t = texture2D(tex, gl_TexCoord[0].st);
  float highlight = rdl > 0.0 ? pow(rdl, gl_FrontMaterial.shininess) : 0.0;
  vec3 colour = (ambient.rgb + diffuse.rgb * ndl) * t.rgb
      + gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb * highlight;
  float z = gl_FragCoord.z / gl_FragCoord.w;
  float fog = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
  gl_FragColor = vec4(mix(gl_Fog.color.rgb, colour, fog), ambient.a * t.a);
}
)";

// The tangent is made perpendicular to the interpolated normal before the bitangent is crossed
// from them; the normal map's 0..1 texel is taken to -1..1 and rebuilt into eye space, and the
// rest matches the plain lit stage.
constexpr const char* NORM_LIT_FRAGMENT = R"(#version 110
uniform sampler2D tex;
uniform sampler2D nmap;
varying vec3 normal;
varying vec3 tangent;
varying vec3 light;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;
void main() {
  vec3 n0 = normalize(normal);
  vec3 t = normalize(tangent - n0 * dot(n0, tangent));
  vec3 b = cross(n0, t);
  vec3 m = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;
  vec3 n = normalize(t * m.x + b * m.y + n0 * m.z);
  float ndl = dot(n, light);
  float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
  if (ndl < 0.0) {
    ndl = 0.0;
    rdl = 0.0;
  }
  vec4 tx = texture2D(tex, gl_TexCoord[0].st);
  float highlight = rdl > 0.0 ? pow(rdl, gl_FrontMaterial.shininess) : 0.0;
  vec3 colour = (ambient.rgb + diffuse.rgb * ndl) * tx.rgb
      + gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb * highlight;
  float z = gl_FragCoord.z / gl_FragCoord.w;
  float fog = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
  gl_FragColor = vec4(mix(gl_Fog.color.rgb, colour, fog), ambient.a * tx.a);
}
)";

// The specular map's alpha picks the exponent; alpha 1 means the material's.
constexpr const char* NORM_SPEC_LIT_FRAGMENT = R"(#version 110
uniform sampler2D tex;
uniform sampler2D nmap;
uniform sampler2D smap;
varying vec3 normal;
varying vec3 tangent;
varying vec3 light;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;
void main() {
  vec3 n0 = normalize(normal);
  vec3 t = normalize(tangent - n0 * dot(n0, tangent));
  vec3 b = cross(n0, t);
  vec3 m = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;
  vec3 n = normalize(t * m.x + b * m.y + n0 * m.z);
  float ndl = dot(n, light);
  float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
  if (ndl < 0.0) {
    ndl = 0.0;
    rdl = 0.0;
  }
  vec4 tx = texture2D(tex, gl_TexCoord[0].st);
  vec4 s = texture2D(smap, gl_TexCoord[0].st);
  float exponent = s.a * 128.0 + 0.125;
  if (exponent >= 127.875) exponent = gl_FrontMaterial.shininess;
  float highlight = rdl > 0.0 ? pow(rdl, exponent) : 0.0;
  vec3 colour = (ambient.rgb + diffuse.rgb * ndl) * tx.rgb + s.rgb * gl_LightSource[0].specular.rgb * highlight;
  float z = gl_FragCoord.z / gl_FragCoord.w;
  float fog = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
  gl_FragColor = vec4(mix(gl_Fog.color.rgb, colour, fog), ambient.a * tx.a);
}
)";

// No texture coordinates pass here, since the fragment stage derives them from the reflection; the
// vertex colour later tints the map.
constexpr const char* ENV_VERTEX = R"(#version 110
varying vec3 normal;
varying vec3 viewer;
void main() {
  normal = normalize(gl_NormalMatrix * gl_Normal);
  vec4 eye = gl_ModelViewMatrix * gl_Vertex;
  viewer = eye.xyz / eye.w;
  gl_FrontColor = gl_Color;
  gl_Position = ftransform();
}
)";

// Unlike the plain environment stage, texture set 0 passes through for the normal map, and the
// viewer is not divided by w.
constexpr const char* ENV_TANGENT_VERTEX = R"(#version 110
varying vec3 normal;
varying vec3 tangent;
varying vec3 viewer;
void main() {
  normal = normalize(gl_NormalMatrix * gl_Normal);
  tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
  viewer = (gl_ModelViewMatrix * gl_Vertex).xyz;
  gl_TexCoord[0] = gl_MultiTexCoord0;
  gl_FrontColor = gl_Color;
  gl_Position = ftransform();
}
)";

// An angular map with straight up at its centre. Straight up has no
// direction across the map (GLSL's normalize of zero is undefined), so it
// reads the centre; acos is kept inside its domain against rounding.
constexpr const char* ENV_FRAGMENT = R"(#version 110
uniform sampler2D tex;
uniform mat3 envmat;
varying vec3 normal;
varying vec3 viewer;
void main() {
  vec3 v = normalize(envmat * reflect(viewer, normalize(normal)));
  float across = length(v.xz);
  vec2 d = across > 0.0 ? v.xz / across : vec2(0.0);
  vec2 uv = d * acos(clamp(v.y, -1.0, 1.0)) * 0.15915494309189535 + 0.5;
  gl_FragColor = texture2D(tex, uv) * gl_Color;
}
)";

constexpr const char* NORM_ENV_FRAGMENT = R"(#version 110
uniform sampler2D tex;
uniform sampler2D nmap;
uniform mat3 envmat;
varying vec3 normal;
varying vec3 tangent;
varying vec3 viewer;
void main() {
  vec3 n0 = normalize(normal);
  vec3 t = normalize(tangent - n0 * dot(n0, tangent));
  vec3 b = cross(n0, t);
  vec3 m = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;
  vec3 n = normalize(t * m.x + b * m.y + n0 * m.z);
  vec3 v = normalize(envmat * reflect(viewer, n));
  float across = length(v.xz);
  vec2 d = across > 0.0 ? v.xz / across : vec2(0.0);
  vec2 uv = d * acos(clamp(v.y, -1.0, 1.0)) * 0.15915494309189535 + 0.5;
  gl_FragColor = texture2D(tex, uv) * gl_Color;
}
)";

// Entry i builds program slot i + 1, slot 0 being the fixed-function path; the order has to match
// the slot numbers that SAMPLER_UNITS and shader_set_envmat name.
constexpr ShaderSource SOURCES[SHADER_SLOTS - 1] = {
    {"lit", LIT_VERTEX, LIT_FRAGMENT},
    {"env", ENV_VERTEX, ENV_FRAGMENT},
    {"norm_lit", LIT_TANGENT_VERTEX, NORM_LIT_FRAGMENT},
    {"norm_env", ENV_TANGENT_VERTEX, NORM_ENV_FRAGMENT},
    {"norm_spec_lit", LIT_TANGENT_VERTEX, NORM_SPEC_LIT_FRAGMENT},
};

// Texture units of the map samplers; "tex" stays on unit 0.
struct SamplerUnit {
  // Program slot whose sampler this sets.
  int slot;
  // Uniform name, looked up after linking.
  const char* name;
  // Texture unit the sampler reads.
  int unit;
};
// Set once per build in shaders_compile_sources; a sampler not listed keeps GL's default uniform
// value 0, which is why "tex" needs no entry.
constexpr SamplerUnit SAMPLER_UNITS[] = {
    {SHADER_NORM_LIT, "nmap", 1},
    {SHADER_NORM_ENV, "nmap", 1},
    {SHADER_NORM_SPEC_LIT, "nmap", 1},
    {SHADER_NORM_SPEC_LIT, "smap", 2},
};

// ---------------------------------------------------------------- program table

struct ProgramSlot {
  // 0 means not created; a failed build can leave some handles set and others 0, and
  // shaders_delete handles each case.
  GLhandleARB program = 0, vertex = 0, fragment = 0;
};

// All program handles plus the binding cache that shader_use consults.
struct ShaderState {
  ProgramSlot slots[SHADER_SLOTS];
  // Slot last bound through shader_use; 0 is the fixed-function path.
  int current = 0;
  // Cached locations of the "envmat" uniform; -1 means not yet found, so the lookup is tried
  // again.
  GLint envmat_location[SHADER_SLOTS] = {-1, -1, -1, -1, -1, -1};  // slots 2 and 4 used
};

// The single table every function below reads and resets.
ShaderState g_shaders;

// Prints an object's info log under a heading only when it holds text.
void log_info(GLhandleARB object, const char* what, const char* name) {
  GLint length = 0;
  gl.GetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  if (length <= 1) return;  // the length counts the closing NUL
  std::string text((size_t)length, '\0');
  gl.GetInfoLogARB(object, length, nullptr, text.data());
  // Cuts the text at the first NUL, since the buffer was sized to the full reported length.
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  if (!text.empty()) log_printf("%s for %s:\n%s\n", what, name, text.c_str());
}

// The log is printed before the status is read, so warnings show even when compiling succeeds.
bool compile(GLhandleARB shader, const char* source, const char* what, const char* name) {
  gl.ShaderSourceARB(shader, 1, &source, nullptr);
  gl.CompileShaderARB(shader);
  log_info(shader, what, name);
  GLint ok = 0;
  gl.GetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
  return ok != 0;
}

// Stops at the first failure and leaves whatever it created in the slot; the caller frees it all
// through shaders_delete.
bool build(ProgramSlot& slot, const ShaderSource& src) {
  slot.vertex = gl.CreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
  if (!compile(slot.vertex, src.vertex, "vertex shader status", src.name)) return false;
  slot.fragment = gl.CreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
  if (!compile(slot.fragment, src.fragment, "fragment shader status", src.name)) return false;
  slot.program = gl.CreateProgramObjectARB();
  gl.AttachObjectARB(slot.program, slot.vertex);
  gl.AttachObjectARB(slot.program, slot.fragment);
  gl.LinkProgramARB(slot.program);
  log_info(slot.program, "link status", src.name);
  GLint ok = 0;
  gl.GetObjectParameterivARB(slot.program, GL_OBJECT_LINK_STATUS_ARB, &ok);
  return ok != 0;
}

}  // namespace

// ---------------------------------------------------------------- interface

const ShaderSource* shader_sources() { return SOURCES; }

// Builds the built-in SOURCES table.
bool shaders_compile() { return shaders_compile_sources(SOURCES); }

// sources needs SHADER_SLOTS - 1 entries, one per slot from 1 on.
bool shaders_compile_sources(const ShaderSource* sources) {
  GlCaps& caps = gl_caps_mutable();
  // Returns false without touching GL when either stage is missing; because a failure below clears
  // these flags, any later call also stops here.
  if (!caps.has_fragment_shader || !caps.has_vertex_shader) return false;
  // Earlier programs are freed first, so rebuilding does not leak them.
  shaders_delete();
  for (int slot = 1; slot < SHADER_SLOTS; slot++) {
    if (build(g_shaders.slots[slot], sources[slot - 1])) continue;
    // The fixed-function path then draws everything.
    shaders_delete();
    caps.has_fragment_shader = caps.has_vertex_shader = false;
    return false;
  }
  // Each program is bound while its sampler is set, because Uniform1iARB writes to the bound
  // program; a name the linker dropped gives location -1 and is skipped.
  for (const SamplerUnit& s : SAMPLER_UNITS) {
    GLhandleARB program = g_shaders.slots[s.slot].program;
    gl.UseProgramObjectARB(program);
    GLint location = gl.GetUniformLocationARB(program, s.name);
    if (location >= 0) gl.Uniform1iARB(location, s.unit);
  }
  // Leaves the fixed-function path bound and the cache at 0, so shader_use's next check matches
  // GL.
  gl.UseProgramObjectARB(0);
  g_shaders.current = 0;
  return true;
}

// Out-of-range slots and the slot already bound are ignored, so redundant binds cost nothing and
// only real changes are counted; without the GL entry point the slot is still recorded.
void shader_use(int slot) {
  if (slot < 0 || slot >= SHADER_SLOTS || slot == g_shaders.current) return;
  if (gl.UseProgramObjectARB) gl.UseProgramObjectARB(g_shaders.slots[slot].program);
  g_shaders.current = slot;
  render_stats().shader_changes++;
}

// Slot 0 and out-of-range slots give 0, the same value as a slot that failed to build.
unsigned shader_program(int slot) {
  if (slot < 1 || slot >= SHADER_SLOTS) return 0;
  return g_shaders.slots[slot].program;
}

// The slot shader_use last recorded, not a query of GL.
int current_program() { return g_shaders.current; }

// m arrives by rows; for example, row 0 (m[0], m[1], m[2]) becomes the first elements of columns
// 0, 1 and 2 in the array passed with GL_FALSE.
void shader_set_envmat(const float m[9]) {
  // GLSL reads matrices by columns: the transpose keeps the rows.
  const float columns[9] = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
  // Only the two environment programs read envmat; a slot without a program is skipped.
  for (int slot : {SHADER_ENV, SHADER_NORM_ENV}) {
    GLhandleARB program = g_shaders.slots[slot].program;
    if (!program) continue;
    // The program must be bound while its uniform is set, which goes through shader_use so the
    // cache stays right.
    shader_use(slot);
    // A reference, so a successful lookup is stored and a failed one is repeated next call.
    GLint& location = g_shaders.envmat_location[slot];
    if (location < 0) location = gl.GetUniformLocationARB(program, "envmat");
    if (location >= 0) gl.UniformMatrix3fvARB(location, 1, GL_FALSE, columns);
  }
  // Every call ends with the fixed-function path bound, so a caller must pick its program again
  // afterwards.
  shader_use(SHADER_NONE);
}

// Unbinds at most once, before the first program is deleted, and detaches each shader before
// deleting it; with nothing built it only resets the table.
void shaders_delete() {
  bool bound = false;
  for (ProgramSlot& s : g_shaders.slots) {
    if (s.program && !bound && gl.UseProgramObjectARB) {
      gl.UseProgramObjectARB(0);
      bound = true;
    }
    for (GLhandleARB shader : {s.vertex, s.fragment}) {
      if (!shader) continue;
      if (s.program) gl.DetachObjectARB(s.program, shader);
      gl.DeleteObjectARB(shader);
    }
    if (s.program) gl.DeleteObjectARB(s.program);
    // Clears the handles so a second call deletes nothing twice.
    s = ProgramSlot{};
  }
  g_shaders.current = 0;
  // Locations belong to the deleted programs, so they must be looked up again after a rebuild.
  for (GLint& l : g_shaders.envmat_location) l = -1;
}

// Drops every handle and the cache without any GL call, leaving any GL objects undeleted.
void shaders_forget() { g_shaders = ShaderState{}; }

// gl_internal.h -- the GL headers and the entry points beyond GL 1.1 that the
// renderer's files call, fetched by gl_setup.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include "render/gl_setup.h"

// Null until gl_setup finds them; used only behind their capability flags.
struct GlEntryPoints {
  // GL_ARB_multitexture
  PFNGLACTIVETEXTUREARBPROC ActiveTextureARB = nullptr;
  PFNGLCLIENTACTIVETEXTUREARBPROC ClientActiveTextureARB = nullptr;
  PFNGLMULTITEXCOORD2FARBPROC MultiTexCoord2fARB = nullptr;
  PFNGLMULTITEXCOORD3FARBPROC MultiTexCoord3fARB = nullptr;
  // GL_EXT_framebuffer_object
  PFNGLGENFRAMEBUFFERSEXTPROC GenFramebuffersEXT = nullptr;
  PFNGLBINDFRAMEBUFFEREXTPROC BindFramebufferEXT = nullptr;
  PFNGLDELETEFRAMEBUFFERSEXTPROC DeleteFramebuffersEXT = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC CheckFramebufferStatusEXT = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DEXTPROC FramebufferTexture2DEXT = nullptr;
  PFNGLGENERATEMIPMAPEXTPROC GenerateMipmapEXT = nullptr;
  // GL_ARB_shader_objects
  PFNGLCREATESHADEROBJECTARBPROC CreateShaderObjectARB = nullptr;
  PFNGLSHADERSOURCEARBPROC ShaderSourceARB = nullptr;
  PFNGLCOMPILESHADERARBPROC CompileShaderARB = nullptr;
  PFNGLCREATEPROGRAMOBJECTARBPROC CreateProgramObjectARB = nullptr;
  PFNGLATTACHOBJECTARBPROC AttachObjectARB = nullptr;
  PFNGLDETACHOBJECTARBPROC DetachObjectARB = nullptr;
  PFNGLLINKPROGRAMARBPROC LinkProgramARB = nullptr;
  PFNGLUSEPROGRAMOBJECTARBPROC UseProgramObjectARB = nullptr;
  PFNGLDELETEOBJECTARBPROC DeleteObjectARB = nullptr;
  PFNGLGETOBJECTPARAMETERIVARBPROC GetObjectParameterivARB = nullptr;
  PFNGLGETINFOLOGARBPROC GetInfoLogARB = nullptr;
  PFNGLGETUNIFORMLOCATIONARBPROC GetUniformLocationARB = nullptr;
  PFNGLUNIFORM1IARBPROC Uniform1iARB = nullptr;
  PFNGLUNIFORMMATRIX3FVARBPROC UniformMatrix3fvARB = nullptr;
};

extern GlEntryPoints gl;

// Caps the setters of gl_setup.cpp and shaders.cpp share.
GlCaps& gl_caps_mutable();
// Empties the program table (gl_reset).
void shaders_forget();

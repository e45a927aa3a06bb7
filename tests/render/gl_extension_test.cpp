// gl_extension_test.cpp -- the whole-word test of the driver's extension list.
#include "render/gl_setup.h"

#include <gtest/gtest.h>

namespace {

TEST(GlExtensions, WholeWordsOnly) {
  struct Case {
    const char* list;
    const char* name;
    bool found;
  } cases[] = {
      {"GL_ARB_multitexture", "GL_ARB_multitexture", true},
      {"GL_EXT_abgr GL_ARB_multitexture GL_EXT_bgra", "GL_ARB_multitexture", true},
      {"GL_EXT_abgr GL_ARB_multitexture", "GL_ARB_multitexture", true},
      // Only the prefix of a longer name: no multitexturing.
      {"GL_ARB_multitexture_extra GL_EXT_bgra", "GL_ARB_multitexture", false},
      {"GL_XGL_ARB_multitexture", "GL_ARB_multitexture", false},
      // A prefix first, the real name later.
      {"GL_ARB_multitexture_extra GL_ARB_multitexture", "GL_ARB_multitexture", true},
      {"GL_EXT_abgr GL_EXT_bgra", "GL_EXT_abgr GL_EXT_bgra", false},  // a name with a space
      {"", "GL_ARB_multitexture", false},
      {"GL_ARB_multitexture", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(gl_has_extension(c.list, c.name), c.found) << c.list << " / " << c.name;
}

}  // namespace

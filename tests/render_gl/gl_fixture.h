// gl_fixture.h -- for the renderer's GL tests: one window with a GL context
// on the test program's own X server (Mesa's software rasteriser), opened
// once and kept current with a frame begun, read back as bytes.
#pragma once

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "common/settings.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "render/gl_setup.h"
#include "render/render.h"

inline constexpr int GL_TEST_WIDTH = 320, GL_TEST_HEIGHT = 240;

// The program's window: opened on first use, null when it cannot be.
inline Window* gl_test_window() {
  static Window* window = [] {
    const char* display = getenv("DISPLAY");
    if (!display || !*display) return (Window*)nullptr;
    Window* w = open_gl_window("kt render gl test", GL_TEST_WIDTH, GL_TEST_HEIGHT, 24, 0, 16, 0, 0);
    FrameSize size;
    if (!w || !begin_frame(w, &size)) return (Window*)nullptr;
    return w;
  }();
  return window;
}

inline void* gl_test_proc(const char* name) { return SDL_GL_GetProcAddress(name); }

// Each test starts from the GL set-up with every path the driver offers,
// fixed function current, default settings and empty caches.
class GlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tests run under xvfb-run; without a display they must fail,
    // not pass by doing nothing.
    ASSERT_NE(gl_test_window(), nullptr) << "no GL window: run the GL tests under xvfb-run (" << last_error() << ")";
    settings_reset();
    messages_clear();
    gl_reset();
    gl_setup(gl_test_proc);
    gl_apply_settings(true, true, true);
    gl_initial_state(false);
    glViewport(0, 0, GL_TEST_WIDTH, GL_TEST_HEIGHT);
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    models_clear();
    textures_clear();
    gl_reset();
    settings_reset();
  }

  // The back buffer, rows bottom first, 3 bytes a pixel.
  static std::vector<uint8_t> read_frame() {
    std::vector<uint8_t> rows;
    gl_read_back(GL_TEST_WIDTH, GL_TEST_HEIGHT, rows);
    return rows;
  }
  // Pixel (x, y) of a read-back frame, y counted from the bottom.
  static const uint8_t* pixel(const std::vector<uint8_t>& rows, int x, int y) {
    return &rows[((size_t)y * GL_TEST_WIDTH + x) * 3];
  }
  // Level 0 (or level) of a texture as RGB bytes, rows bottom first as GL
  // holds them, with its size.
  static std::vector<uint8_t> texture_pixels(TextureId id, int level, int* width, int* height) {
    glBindTexture(GL_TEXTURE_2D, id);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint8_t> out((size_t)w * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (w > 0 && h > 0) glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    if (width) *width = w;
    if (height) *height = h;
    return out;
  }
};

// hud_internal.h -- what the HUD's files share: a modelview kept beside
// GL's so that every shape can be reported in eye coordinates, and the few
// shapes the HUD is made of.
#pragma once

#include "render/hud.h"

// The modelview: each call changes GL's (with a context) and the copy.
void hud_identity();
void hud_push();
void hud_pop();
void hud_translate(float x, float y, float z);
void hud_scale(float x, float y, float z);
// Turns about z, counter-clockwise for positive degrees, as glRotatef does.
void hud_rotate_z(float degrees);

// The view the HUD lays itself out in.
ViewTangents hud_view();
// Names the shapes that follow for the test hook.
void hud_piece(const char* piece);
bool hud_gl();  // true when shapes reach GL

// Saves what the HUD changes and sets the state it draws in: no depth
// test, lighting, fog, culling or alpha test; modelview identity. hud_end
// puts everything back.
void hud_begin();
void hud_end();

// A rectangle from (x0, y0) to (x1, y1); with a texture (0: untextured),
// (s0, t0) at its upper left and (s1, t1) at its lower right. Blended.
void hud_rect(float x0, float y0, float x1, float y1, const float rgba[4], TextureId texture = 0, float s0 = 0,
              float t0 = 0, float s1 = 1, float t1 = 1, bool blend = true);
// Untextured, blended triangles: n points, three a triangle.
void hud_triangles(const float (*xy)[2], int n, const float rgba[4]);
// A blended strip of pairs of points, inner colour then outer colour.
void hud_strip(const float (*xy)[2], int n, const float inner[4], const float outer[4]);

// The title picture "!@title.ppm" (0 when it could not be read).
TextureId title_image();

// scene_debug.cpp -- what "--super-debug" adds to the world view: the
// robots' riding lines as strips over the ground, fading with distance.
#include "render/scene.h"

#include <algorithm>

#include "render/gl_internal.h"
#include "robots/robots.h"

float robot_line_alpha(float distance) {
  return std::clamp(1 - 0.001f * distance * distance, 0.0625f, 1.0f);
}

void robot_lines_draw(Vec3 eye) {
  const LineDatabase& db = line_database();
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  // Every stored line of every segment is one strip of its samples.
  for (const LineSegment& segment : db.segments)
    for (const LineSlot& slot : segment.slots) {
      if (!slot.occupied()) continue;
      glBegin(GL_LINE_STRIP);
      for (int i = 0; i < slot.samples.count; i++) {
        const LineSample& s = slot.samples.data[i];
        Vec3 p{s.x, s.y, s.z};
        glColor4f(1, 1, 1, robot_line_alpha(vec3_length(p - eye)));
        glVertex3f(p.x, p.y, p.z);
      }
      glEnd();
    }
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glColor4f(1, 1, 1, 1);
}

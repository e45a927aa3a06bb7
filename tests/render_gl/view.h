// view.h -- an eye for the ground tests: the scene's projection (110
// degrees across a 4:3 screen) and the camera transform from a position
// and a forward direction.
#pragma once

#include <GL/gl.h>

#include <cmath>

struct Eye {
  float position[3];
  float forward[3];  // unit
};

// yaw 0 looks along -z, 90 along -x; pitch up is positive (degrees).
inline Eye eye_at(float x, float y, float z, float yaw_deg, float pitch_deg) {
  float yaw = yaw_deg * 3.14159265f / 180, pitch = pitch_deg * 3.14159265f / 180;
  return Eye{{x, y, z}, {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)}};
}

// Looking from (x, y, z) toward (tx, ty, tz).
inline Eye eye_toward(float x, float y, float z, float tx, float ty, float tz) {
  float d[3] = {tx - x, ty - y, tz - z};
  float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return Eye{{x, y, z}, {d[0] / len, d[1] / len, d[2] / len}};
}

inline void set_view(const Eye& e, int w, int h) {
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
  float r[3] = {-f[2], 0, f[0]};
  float rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
  if (rl < 1e-6f) r[0] = 1, r[2] = 0, rl = 1;
  r[0] /= rl, r[2] /= rl;
  float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
  float m[16] = {r[0], u[0], -f[0], 0, r[1], u[1], -f[1], 0, r[2], u[2], -f[2], 0, 0, 0, 0, 1};
  glLoadMatrixf(m);
  glTranslatef(-e.position[0], -e.position[1], -e.position[2]);
}

// model_gl_test.cpp -- models on a real GL context: display lists, vertex
// arrays and immediate mode draw the same picture, skinning puts a box
// where its bones are, the reflection pass reads the environment map where
// the reflection programs do, and the material, pass and alpha rules.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "assets/image.h"
#include "render_gl/gl_fixture.h"
#include "track/track_test_util.h"

namespace {

// ".qm" text for a model, mesh by mesh.
struct QmVertex {
  float p[3], n[3], uv[2];
  std::vector<float> weights;
};
struct QmMeshText {
  float shininess = 16, strength = 1, r = 0.5f, g = 0.5f, b = 0.5f;
  std::vector<QmVertex> vertices;
  std::vector<int> triangles;
};

std::string qm_text(const std::vector<QmMeshText>& meshes, int bones) {
  std::ostringstream o;
  o << "QM" << (bones ? 2 : 1) << "\n";
  if (bones) o << bones << " skeleton\n";
  for (const QmMeshText& m : meshes) {
    o << m.shininess << " " << m.strength << " " << m.r << " " << m.g << " " << m.b << " " << m.vertices.size() << " "
      << m.triangles.size() / 3 << "\n";
    for (const QmVertex& v : m.vertices) {
      o << v.p[0] << " " << v.p[1] << " " << v.p[2] << " " << v.n[0] << " " << v.n[1] << " " << v.n[2] << " "
        << v.uv[0] << " " << v.uv[1];
      for (int b = 0; b < bones; b++) o << " " << (b < (int)v.weights.size() ? v.weights[(size_t)b] : 0.0f);
      o << "\n";
    }
    for (size_t i = 0; i < m.triangles.size(); i += 3)
      o << m.triangles[i] << " " << m.triangles[i + 1] << " " << m.triangles[i + 2] << "\n";
  }
  return o.str();
}

// A grid of n x n quads in the x-y plane from (x0, y0) to (x1, y1), facing
// +z, uvs over the whole grid; weight(x) gives each vertex's bone weights.
QmMeshText grid(float x0, float y0, float x1, float y1, int n, float z = 0,
                std::vector<float> (*weight)(float x) = nullptr) {
  QmMeshText m;
  for (int j = 0; j <= n; j++)
    for (int i = 0; i <= n; i++) {
      float u = (float)i / (float)n, v = (float)j / (float)n;
      QmVertex vx{{x0 + (x1 - x0) * u, y0 + (y1 - y0) * v, z}, {0, 0, 1}, {u, v}, {}};
      if (weight) vx.weights = weight(vx.p[0]);
      m.vertices.push_back(vx);
    }
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      int a = j * (n + 1) + i;
      m.triangles.insert(m.triangles.end(), {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1});
    }
  return m;
}

// Unlit, untextured, looking down -z at the x-y plane: x and y from -2 to 2
// fill the 320 x 240 frame's width and 3 units of its height.
void flat_view() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-2, 2, -1.5, 1.5, -10, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor4f(1, 1, 1, 1);
}

// The pixel of the frame under plane point (x, y) of flat_view.
int px(float x) { return (int)((x + 2) / 4 * GL_TEST_WIDTH); }
int py(float y) { return (int)((y + 1.5f) / 3 * GL_TEST_HEIGHT); }

int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); i++) worst = std::max(worst, std::abs((int)a[i] - (int)b[i]));
  return worst;
}

class ModelGl : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    tree = std::make_unique<ScratchTree>(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    model_set_global_alpha(1);
    tree.reset();
    GlTest::TearDown();
  }
  // A texture whose red follows u and green follows v.
  TextureId gradient(int side = 256) {
    std::vector<uint8_t> image((size_t)mip_chain_bytes(side, side, 3));
    for (int y = 0; y < side; y++)
      for (int x = 0; x < side; x++) {
        uint8_t* p = &image[((size_t)y * side + x) * 3];
        p[0] = (uint8_t)(x * 255 / (side - 1));
        p[1] = (uint8_t)(y * 255 / (side - 1));
        p[2] = 64;
      }
    mip_chain_build(image.data(), side, side, 3, false);
    return texture_create(image.data(), side, side, 3, false, false);
  }
  std::unique_ptr<ScratchTree> tree;
};

// ---------------------------------------------------------------- paths

TEST_F(ModelGl, DisplayListVertexArraysAndImmediateModeDrawOnePicture) {
  QmMeshText m = grid(-1.5f, -1, 1.5f, 1, 6);
  tree->write("rigid.qm", qm_text({m}, 0));
  for (QmVertex& v : m.vertices) v.weights = {1};
  tree->write("boned.qm", qm_text({m}, 1));
  Mesh* rigid = model_load("@rigid.qm");
  Mesh* boned = model_load("@boned.qm");
  ASSERT_NE(rigid, nullptr);
  ASSERT_NE(boned, nullptr);
  EXPECT_NE(rigid->display_list, 0u);
  EXPECT_EQ(boned->display_list, 0u);  // skinned meshes are never compiled

  TextureId tex = gradient(64);
  auto draw = [&](Mesh* model, bool immediate) {
    flat_view();
    // Lit and textured, so normals and uvs both show.
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const float light[4] = {0.3f, 0.4f, 1, 0}, white[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    game_settings().no_vertex_arrays = immediate;
    render_stats_reset();
    model_draw(model, ModelPose{});
    EXPECT_EQ(render_stats().model_polygons, 72);
    EXPECT_EQ(render_stats().model_vertices, 49);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    return read_frame();
  };
  std::vector<uint8_t> list = draw(rigid, false);
  std::vector<uint8_t> arrays = draw(boned, false);
  std::vector<uint8_t> immediate = draw(boned, true);
  // With shaders in use the tangents ride on unit 1: the last corner's is
  // left as that unit's current coordinate. The u axis runs along +x; with
  // v stored flipped the handedness rule turns the tangent round.
  using ActiveTexture = void (*)(GLenum);
  auto active = reinterpret_cast<ActiveTexture>(SDL_GL_GetProcAddress("glActiveTextureARB"));
  ASSERT_NE(active, nullptr);
  active(GL_TEXTURE1_ARB);
  float tangent[4];
  glGetFloatv(GL_CURRENT_TEXTURE_COORDS, tangent);
  active(GL_TEXTURE0_ARB);
  EXPECT_NEAR(tangent[0], -1, 1e-4f);
  EXPECT_NEAR(tangent[1], 0, 1e-4f);
  EXPECT_GT(pixel(list, px(1.4f), py(0.9f))[0], 150);  // red grows with u
  EXPECT_EQ(pixel(list, px(-1.9f), py(0))[1], 0);      // outside the model
  EXPECT_LE(max_difference(list, arrays), 2);
  EXPECT_LE(max_difference(list, immediate), 2);
  texture_delete(tex);
}

// ---------------------------------------------------------------- skinning

std::vector<float> two_bones(float x) { return x < 0 ? std::vector<float>{1, 0} : std::vector<float>{0, 1}; }

TEST_F(ModelGl, SkinnedBoxLandsWhereItsBonesPutIt) {
  // Two squares side by side: x < 0 on bone 0, x > 0 on bone 1.
  QmMeshText m = grid(-1, -0.25f, 1, 0.25f, 4, 0, two_bones);
  tree->write("arm.qm", qm_text({m}, 2));
  Mesh* arm = model_load("@arm.qm");
  ASSERT_NE(arm, nullptr);
  // Bone 0 stays; bone 1, resting at the origin, turns 90 degrees about z
  // and moves up by 0.5: its half now points up from (0, 0.5).
  Vec3 rest[2] = {{0, 0, 0}, {0, 0, 0}};
  Vec3 position[2] = {{0, 0, 0}, {0, 0.5f, 0}};
  Mat3 rotation[2];
  rotation[1].m[0][0] = 0, rotation[1].m[0][1] = -1;
  rotation[1].m[1][0] = 1, rotation[1].m[1][1] = 0;

  ModelPose other;
  other.bone_rest = rest, other.bone_position = position, other.bone_rotation = rotation;
  other.bone_count = 3;  // not the mesh's: drawn as it was read
  flat_view();
  model_draw(arm, other);
  std::vector<uint8_t> bind = read_frame();
  EXPECT_EQ(pixel(bind, px(0.75f), py(0))[0], 255);
  EXPECT_EQ(pixel(bind, px(0), py(0.9f))[0], 0);

  ModelPose posed = other;
  posed.bone_count = 2;
  flat_view();
  model_draw(arm, posed);
  std::vector<uint8_t> moved = read_frame();
  EXPECT_EQ(pixel(moved, px(-0.75f), py(0))[0], 255);   // bone 0's half where it was
  EXPECT_EQ(pixel(moved, px(0.75f), py(0))[0], 0);      // bone 1's half gone from there
  EXPECT_EQ(pixel(moved, px(0.1f), py(1.2f))[0], 255);  // and standing up above the joint
  // The vertex at the far end, (1, 0.25), lands at R (1, 0.25) + (0, 0.5).
  const float* last = arm->positions + 3 * (arm->vertex_count - 1);
  EXPECT_NEAR(last[0], -0.25f, 1e-5f);
  EXPECT_NEAR(last[1], 1.5f, 1e-5f);
  const float* normal = arm->normals + 3 * (arm->vertex_count - 1);
  EXPECT_NEAR(normal[2], 1, 1e-5f);
}

// ---------------------------------------------------------------- reflections

// The shader's formula in eye space: v = envmat * reflect(viewer, n).
void shader_formula_uv(Vec3 eye_point, Vec3 eye_normal, const Mat3& envmat, float uv[2]) {
  Vec3 n = vec3_normalize(eye_normal);
  Vec3 r = eye_point - 2 * vec3_dot(eye_point, n) * n;
  Vec3 v = vec3_normalize(mat3_mul(envmat, r));
  float across = std::sqrt(v.x * v.x + v.z * v.z);
  float scale = across > 0 ? std::acos(v.y) / (2 * 3.14159265f) / across : 0;
  uv[0] = v.x * scale + 0.5f;
  uv[1] = v.z * scale + 0.5f;
}

TEST_F(ModelGl, ReflectionCoordinatesFollowTheShadersFormula) {
  // A camera at (1, 3, 6) turned 20 degrees left and 25 down; an object at
  // (0.5, 0, -1) turned 30 degrees about y.
  Mat3 yaw = mat3_axis_angle({0, 1, 0}, 0.349f), pitch = mat3_axis_angle({1, 0, 0}, -0.436f);
  Mat3 camera = mat3_multiply(yaw, pitch);  // columns: right, up, backward
  Vec3 eye{1, 3, 6};
  ModelPose pose;
  pose.camera = eye;
  pose.position = {0.5f, 0, -1};
  pose.rotation = mat3_axis_angle({0, 1, 0}, 0.5236f);
  const Vec3 points[] = {{0, 0, 0}, {1, 0.2f, -0.5f}, {-0.7f, 1, 0.3f}};
  const Vec3 normals[] = {{0, 1, 0}, {0.3f, 0.9f, 0.1f}, {-1, 0.2f, 0.5f}};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    float cpu[2], shader[2];
    model_reflection_uv(points[i], normals[i], pose, cpu);
    // Into eye space as the modelview matrix takes it.
    Vec3 world = mat3_mul(pose.rotation, points[i]) + pose.position;
    Vec3 eye_point = mat3_mul_transposed(camera, world - eye);
    Vec3 eye_normal = mat3_mul_transposed(camera, mat3_mul(pose.rotation, normals[i]));
    shader_formula_uv(eye_point, eye_normal, camera, shader);
    EXPECT_NEAR(cpu[0], shader[0], 1e-4f);
    EXPECT_NEAR(cpu[1], shader[1], 1e-4f);
  }
  // Straight up reads the map's centre.
  ModelPose above;
  above.camera = {0, 5, 0};
  float uv[2];
  model_reflection_uv({0, 0, 0}, {0, 1, 0}, above, uv);
  EXPECT_FLOAT_EQ(uv[0], 0.5f);
  EXPECT_FLOAT_EQ(uv[1], 0.5f);
}

TEST_F(ModelGl, ReflectionPassWithAndWithoutShadersDrawsOnePicture) {
  ASSERT_TRUE(gl_caps().has_fragment_shader);
  // A reflective grid tilted toward a camera in front of it.
  QmMeshText m = grid(-1, -1, 1, 1, 24);
  m.shininess = -1;
  m.strength = 1;
  m.r = m.g = m.b = 1;
  tree->write("mirror.qm", qm_text({m}, 0));
  Mesh* mirror = model_load("@mirror.qm");
  ASSERT_NE(mirror, nullptr);
  ASSERT_TRUE(mirror->reflective);
  TextureId env = gradient();
  Mat3 camera = mat3_axis_angle({1, 0, 0}, -0.3f);
  Vec3 eye{0.2f, 1.2f, 3};
  ModelPose pose;
  pose.camera = eye;
  pose.rotation = mat3_axis_angle({1, 0, 0}, -0.5f);
  auto draw = [&](bool shaders) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.2, 0.2, -0.15, 0.15, 0.25, 50);
    glMatrixMode(GL_MODELVIEW);
    Mat3 view = mat3_transpose(camera);
    float mv[16] = {view.m[0][0], view.m[1][0], view.m[2][0], 0, view.m[0][1], view.m[1][1], view.m[2][1], 0,
                    view.m[0][2], view.m[1][2], view.m[2][2], 0, 0,            0,            0,            1};
    glLoadMatrixf(mv);
    glTranslatef(-eye.x, -eye.y, -eye.z);
    float object[16] = {pose.rotation.m[0][0], pose.rotation.m[1][0], pose.rotation.m[2][0], 0,
                        pose.rotation.m[0][1], pose.rotation.m[1][1], pose.rotation.m[2][1], 0,
                        pose.rotation.m[0][2], pose.rotation.m[1][2], pose.rotation.m[2][2], 0,
                        0,                     0,                     0,                     1};
    glMultMatrixf(object);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, env);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (shaders) {
      float rows[9];
      for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) rows[r * 3 + c] = camera.m[r][c];
      shader_set_envmat(rows);
      shader_use(SHADER_ENV);
    }
    model_draw_reflections(mirror, pose);
    shader_use(SHADER_NONE);
    glDisable(GL_TEXTURE_2D);
    return read_frame();
  };
  gl_apply_settings(true, true, false);  // the processor works the coordinates out
  std::vector<uint8_t> cpu = draw(false);
  gl_reset();
  gl_setup(gl_test_proc);
  gl_apply_settings(true, true, true);
  std::vector<uint8_t> shader = draw(true);
  int covered = 0, close = 0;
  for (size_t i = 0; i < cpu.size(); i += 3) {
    if (cpu[i + 2] == 0 && shader[i + 2] == 0) continue;  // background on both
    covered++;
    close += std::abs(cpu[i] - shader[i]) <= 6 && std::abs(cpu[i + 1] - shader[i + 1]) <= 6;
  }
  EXPECT_GT(covered, 10000);
  EXPECT_GE(close, covered * 99 / 100) << close << " of " << covered;
  texture_delete(env);
}

// ---------------------------------------------------------------- passes and material

TEST_F(ModelGl, PassesStopAtTheFirstReflectiveMeshAndSetTheMaterial) {
  QmMeshText first = grid(-1.8f, -1, -1.2f, 1, 1);
  first.shininess = 0.05f;
  first.r = 0.25f;
  QmMeshText second = grid(-0.3f, -1, 0.3f, 1, 2);
  second.shininess = -1;
  second.strength = 0.5f;
  second.r = second.g = second.b = 1;
  QmMeshText third = grid(1.2f, -1, 1.8f, 1, 1);
  tree->write("three.qm", qm_text({first, second, third}, 0));
  Mesh* model = model_load("@three.qm");
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(model_has_reflections(model));

  flat_view();
  render_stats_reset();
  model_draw(model, ModelPose{});
  EXPECT_EQ(render_stats().model_polygons, 2);
  float shininess = 0, specular[4];
  glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
  EXPECT_FLOAT_EQ(shininess, 0.125f);
  glGetMaterialfv(GL_BACK, GL_SPECULAR, specular);
  EXPECT_FLOAT_EQ(specular[0], 0.25f);
  std::vector<uint8_t> solid = read_frame();
  EXPECT_EQ(pixel(solid, px(-1.5f), py(0))[0], 255);
  EXPECT_EQ(pixel(solid, px(0), py(0))[0], 0);
  EXPECT_EQ(pixel(solid, px(1.5f), py(0))[0], 0);

  gl_apply_settings(true, true, false);
  flat_view();
  render_stats_reset();
  model_draw_reflections(model, ModelPose{});
  EXPECT_EQ(render_stats().model_polygons, 8);
  std::vector<uint8_t> reflection = read_frame();
  EXPECT_EQ(pixel(reflection, px(-1.5f), py(0))[0], 0);
  EXPECT_NEAR(pixel(reflection, px(0), py(0))[0], 128, 1);  // strength 0.5 times white
  EXPECT_EQ(pixel(reflection, px(1.5f), py(0))[0], 0);
}

TEST_F(ModelGl, GlobalAlphaFadesTheSolidPass) {
  tree->write("quad.qm", qm_text({grid(-1, -1, 1, 1, 1)}, 0));
  Mesh* quad = model_load("@quad.qm");
  flat_view();
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  model_set_global_alpha(0.5f);
  model_draw(quad, ModelPose{});
  glDisable(GL_BLEND);
  EXPECT_NEAR(pixel(read_frame(), px(0), py(0))[1], 128, 1);
  model_set_global_alpha(NAN);
  EXPECT_EQ(model_global_alpha(), 0);
}

TEST_F(ModelGl, WireframeOutlinesTheTriangles) {
  tree->write("quad.qm", qm_text({grid(-1, -1, 1, 1, 1)}, 0));
  Mesh* quad = model_load("@quad.qm");
  flat_view();
  model_draw_wireframe(quad);
  std::vector<uint8_t> frame = read_frame();
  // A line lights one pixel across; look for it beside where it should be.
  auto lit_near = [&](float x, float y) {
    int hits = 0;
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++) hits += pixel(frame, px(x) + dx, py(y) + dy)[0] == 255;
    return hits > 0;
  };
  EXPECT_TRUE(lit_near(0, 0));              // on the diagonal
  EXPECT_FALSE(lit_near(0.5f, -0.5f));      // inside a triangle
  EXPECT_TRUE(lit_near(-1, 0.3f));          // on the left edge
  EXPECT_TRUE(lit_near(0.4f, 1));           // on the top edge
}

// ---------------------------------------------------------------- lists and the cache

TEST_F(ModelGl, ListsAreMadeAtFirstDrawWithoutAContextAndDeletedWithTheModel) {
  tree->write("one.qm", "3 1\n0 0 0  0 0 1  0 0\n1 0 0  0 0 1  1 0\n0 1 0  0 0 1  0 1\n0 1 2\n");
  tree->write("level.qm", qm_text({grid(0, 0, 1, 1, 1)}, 0));
  gl_reset();  // as in a program without a GL context
  Mesh* one = model_load("@one.qm");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->shininess, 32);
  EXPECT_EQ(one->display_list, 0u);
  gl_setup(gl_test_proc);
  flat_view();
  model_draw(one, ModelPose{});
  unsigned list = one->display_list;
  EXPECT_NE(list, 0u);
  EXPECT_TRUE(glIsList(list));

  // A model the next track no longer uses goes with its list.
  models_new_generation();
  Mesh* level = model_load("@level.qm");
  unsigned level_list = level->display_list;
  EXPECT_TRUE(glIsList(level_list));
  models_new_generation();
  game_settings().debug_level = 1;
  models_release_stale();
  EXPECT_STREQ(message_line(0), "deleting model @level.qm");
  EXPECT_FALSE(glIsList(level_list));
  EXPECT_TRUE(glIsList(list));  // loaded before any track: permanent
}

TEST_F(ModelGl, StandInsAreDrawnBeyondTheirDistance) {
  tree->write("tower.qm", qm_text({grid(0, 0, 1, 1, 4)}, 0));
  tree->write("tower_lod5.qm", qm_text({grid(0, 0, 1, 1, 1)}, 0));
  data_paths_reset();
  Mesh* tower = model_load("@tower.qm");
  ASSERT_NE(tower, nullptr);
  ASSERT_NE(tower->next_lod, nullptr);
  EXPECT_NE(tower->next_lod->display_list, 0u);
  game_settings().lod_scale = 1;
  game_settings().lod_bias = 0;
  struct Case {
    float distance;
    int polygons;
  } cases[] = {{10, 32}, {31.9f, 32}, {32.1f, 2}, {500, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    ModelPose pose;
    pose.camera = {c.distance, 0, 0};
    render_stats_reset();
    model_draw(tower, pose);
    EXPECT_EQ(render_stats().model_polygons, c.polygons);
  }
}

}  // namespace

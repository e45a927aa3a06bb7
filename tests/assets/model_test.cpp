// model_test.cpp -- ".qm" parsing, bone weights, tangents, the cache and
// level-of-detail models, and the POV-Ray mesh export.
#include "assets/model.h"

#include <cmath>
#include <string>
#include <vector>

#include "assets_fixture.h"

namespace {

// Reads the text through a memory stream under the name "test.qm", which the loader keeps as the
// model's name. The stream is closed before any check runs, so the model must hold its own data. A
// failed load returns null.
Mesh* read_model(const std::string& text) {
  Stream* s = open_memory_stream(text.data(), (int)text.size());
  Mesh* model = model_read(s, "test.qm");
  close_stream(s);
  return model;
}

// Walks the next_mesh chain. A null model counts as 0, which is how the failing cases below match
// meshes == 0.
int mesh_count(const Mesh* model) {
  int n = 0;
  for (const Mesh* m = model; m; m = m->next_mesh) n++;
  return n;
}

// One triangle in the x-y plane with uvs along x and y.
const char* const TRIANGLE =
    "0 0 0  0 0 1  0 0\n"
    "1 0 0  0 0 1  1 0\n"
    "0 1 0  0 0 1  0 1\n"
    "0 1 2\n";

// Builds one version-1 mesh record. It holds shininess and strength (std::to_string writes six
// decimals, e.g. "16.000000"), the specular colour 0.5 0.25 1, and the counts of 3 vertices and 1
// triangle, followed by TRIANGLE.
std::string mesh_text(float shininess, float strength = 0) {
  return std::to_string(shininess) + " " + std::to_string(strength) + " 0.5 0.25 1 3 1\n" +
         TRIANGLE;
}

}  // namespace

// Without a "QM" header the text opens straight with the vertex and triangle counts. The mesh then
// gets shininess 32, white specular, no bones and the stream's name.
TEST(ModelRead, HeaderlessTriangleIsOneShinyMesh) {
  Mesh* model = read_model(std::string("3 1\n") + TRIANGLE);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(mesh_count(model), 1);
  EXPECT_EQ(model->shininess, 32);
  EXPECT_EQ(model->bone_count, 0);
  EXPECT_EQ(model->weights, nullptr);
  EXPECT_FALSE(model->reflective);
  EXPECT_EQ(std::vector<float>(model->specular, model->specular + 4),
            (std::vector<float>{1, 1, 1, 1}));
  EXPECT_STREQ(model->name, "test.qm");
  EXPECT_FLOAT_EQ(model->uvs[3], 1.0f);   // second vertex: v 0 stored as 1
  EXPECT_FLOAT_EQ(model->uvs[5], 0.0f);   // third vertex: v 1 stored as 0
  EXPECT_EQ(std::vector<int>(model->triangles, model->triangles + 3), (std::vector<int>{0, 1, 2}));
  model_free(model);
}

// Versions 1 and 2 load and version 3 does not. A broken first mesh fails the whole load, while a
// broken later mesh only ends the chain after the meshes already read. Index 3 names a fourth
// vertex of a three-vertex mesh. "QM2" needs a bone count and a word after it; the last case has
// one bone weight per vertex and zero triangles, and still loads.
TEST(ModelRead, VersionsAndBrokenMeshes) {
  struct Case {
    const char* what;
    std::string text;
    int meshes;  // 0: the load fails
  };
  const Case cases[] = {
      {"version 1, two meshes", "QM1\n" + mesh_text(16) + mesh_text(8), 2},
      {"version 3 fails", "QM3\n" + mesh_text(16), 0},
      {"version missing", "QM\n" + mesh_text(16), 0},
      {"not a model", "QX1 " + mesh_text(16), 0},
      {"empty", "", 0},
      {"first mesh truncated", "QM1\n16 0 1 1 1 3 1\n0 0 0 0 0 1 0 0\n", 0},
      {"later mesh truncated ends the model", "QM1\n" + mesh_text(16) + "8 0 1 1 1 3 1\n0 0", 1},
      {"index outside the mesh", "QM1\n16 0 1 1 1 3 1\n0 0 0 0 0 1 0 0 1 0 0 0 0 1 1 0 "
                                 "0 1 0 0 0 1 0 1 0 1 3\n", 0},
      {"negative count", "QM1\n16 0 1 1 1 -3 1\n", 0},
      {"headerless, triangles missing", "3 1\n0 0 0 0 0 1 0 0 1 0 0 0 0 1 1 0 0 1 0 0 0 1 0 1\n", 0},
      {"version 2 without its word", "QM2 2", 0},
      {"version 2, no triangles", "QM2 1 skeleton\n1 0 1 1 1 1 0\n0 0 0 0 1 0 0 0 1\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mesh* model = read_model(c.text);
    EXPECT_EQ(mesh_count(model), c.meshes);
    model_free(model);
  }
}

// The three meshes have shininess 0.05, -1 and 4: the first two load as reflective and the last
// does not. Strength 0 leaves the fourth specular value at 1, while strength 0.75 puts 0.75 there.
TEST(ModelRead, ReflectiveMeshesAndSpecular) {
  Mesh* model = read_model("QM1\n" + mesh_text(0.05f) + mesh_text(-1, 0.75f) + mesh_text(4));
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(mesh_count(model), 3);
  const Mesh* second = model->next_mesh;
  EXPECT_TRUE(model->reflective);  // the first mesh stands for the model
  EXPECT_TRUE(model_has_reflections(model));
  EXPECT_TRUE(second->reflective);
  EXPECT_FALSE(second->next_mesh->reflective);
  EXPECT_EQ(std::vector<float>(model->specular, model->specular + 4),
            (std::vector<float>{0.5f, 0.25f, 1, 1}));
  EXPECT_EQ(std::vector<float>(second->specular, second->specular + 4),
            (std::vector<float>{0.5f, 0.25f, 1, 0.75f}));
  model_free(model);
}

// Weights are divided by their vertex's sum: (1, 3, 0) sums to 4 and gives 0.25, 0.75, 0, and (2,
// 2, 4) gives 0.25, 0.25, 0.5. All-zero weights become equal thirds.
TEST(ModelRead, BoneWeightsAreNormalised) {
  std::string text =
      "QM2 3 rig\n"
      "16 0 1 1 1 3 1\n"
      "0 0 0 0 0 1 0 0  0 0 0\n"
      "1 0 0 0 0 1 1 0  1 3 0\n"
      "0 1 0 0 0 1 0 1  2 2 4\n"
      "0 1 2\n";
  Mesh* model = read_model(text);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->bone_count, 3);
  const float expect[9] = {1 / 3.f, 1 / 3.f, 1 / 3.f, 0.25f, 0.75f, 0, 0.25f, 0.25f, 0.5f};
  for (int i = 0; i < 9; i++) EXPECT_FLOAT_EQ(model->weights[i], expect[i]) << i;
  // The bind pose follows the skinned half.
  EXPECT_EQ(model->positions[9 + 3], 1.0f);
  // Each array holds two halves of 3 vertices x 3 floats, and index 9 starts the second half. So
  // positions[12] is vertex 1's x (1), normals[11] is vertex 0's normal z (1), and tangents[9]
  // repeats tangents[0].
  EXPECT_EQ(model->normals[9 + 2], 1.0f);
  EXPECT_FLOAT_EQ(model->tangents[9], model->tangents[0]);
  model_free(model);
}

TEST(ModelRead, TangentsFollowTheUvs) {
  struct Case {
    const char* what;
    std::string text;
    float tx, ty, tz;
  };
  const Case cases[] = {
      // With v stored flipped, (T x S) points against the face normal here,
      // so T is negated.
      {"u along x", std::string("3 1\n") + TRIANGLE, -1, 0, 0},
      // u runs along y: the tangent turns with it.
      {"u along y", "3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 0 1\n0 1 0 0 0 1 1 0\n0 1 2\n", 0, 1, 0},
      // All uvs equal: a tiny tangent along the longer edge, normalised to unit.
      {"degenerate uvs", "3 1\n0 0 0 0 0 1 0 0\n3 0 0 0 0 1 0 0\n0 1 0 0 0 1 0 0\n0 1 2\n", 1, 0, 0},
      // Every position equal as well: (2^-20, 0, 0).
      {"degenerate positions", "3 1\n0 0 0 0 0 1 0 0\n0 0 0 0 0 1 0 0\n0 0 0 0 0 1 0 0\n0 1 2\n",
       1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mesh* model = read_model(c.text);
    ASSERT_NE(model, nullptr);
    // Every vertex belongs only to the single triangle, so all three are expected to carry that
    // face's tangent to within 1e-5.
    for (int v = 0; v < 3; v++) {
      EXPECT_NEAR(model->tangents[3 * v], c.tx, 1e-5);
      EXPECT_NEAR(model->tangents[3 * v + 1], c.ty, 1e-5);
      EXPECT_NEAR(model->tangents[3 * v + 2], c.tz, 1e-5);
    }
    model_free(model);
  }
}

TEST(ModelRead, PovMeshBlock) {
  Mesh* model = read_model(std::string("3 1\n") + TRIANGLE);
  ASSERT_NE(model, nullptr);
  // The process id in the file name keeps concurrent test processes from sharing the output file.
  std::string out_path = (fs::temp_directory_path() /
                          ("kt_render_pov_" + std::to_string(getpid()) + ".inc")).string();
  Stream* s = open_stream(out_path.c_str(), "w");
  ASSERT_NE(s, nullptr);
  mesh_write_pov(s, model);
  ASSERT_TRUE(close_stream(s));
  std::ifstream in(out_path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(out_path);
  // Vectors are written with six decimals, each followed by "," and a newline except the last. The
  // uv block shows the stored, flipped v values, so the text's (0,0), (1,0), (0,1) come out as
  // <0,1>, <1,1>, <0,0>.
  EXPECT_EQ(text,
            "mesh2 {\n"
            "\tvertex_vectors {\n\t\t3\n"
            "\t\t<0.000000,0.000000,0.000000>,\n\t\t<1.000000,0.000000,0.000000>,\n"
            "\t\t<0.000000,1.000000,0.000000>\n\t}\n"
            "\tnormal_vectors {\n\t\t3\n"
            "\t\t<0.000000,0.000000,1.000000>,\n\t\t<0.000000,0.000000,1.000000>,\n"
            "\t\t<0.000000,0.000000,1.000000>\n\t}\n"
            "\tuv_vectors {\n\t\t3\n"
            "\t\t<0.000000,1.000000>,\n\t\t<1.000000,1.000000>,\n\t\t<0.000000,0.000000>\n\t}\n"
            "\tface_indices {\n\t\t1\n\t\t<0,1,2>\n\t}\n"
            "}\n");
  model_free(model);
}

// The reach bounds every mesh; with bones it is the bind pose's, whatever
// the last skinning left in the first half.
TEST(ModelRead, ReachIsTheFarthestVertexOfAnyMesh) {
  // The first mesh reaches no farther than 1 from the origin, so the expected 5 can only come from
  // the second mesh.
  Mesh* model = read_model("QM1\n" + mesh_text(8) +
                           "8 0 1 1 1 3 1\n"
                           "0 0 -3  0 0 1  0 0\n"
                           "4 0 -3  0 0 1  1 0\n"
                           "0 1 -3  0 0 1  0 1\n"
                           "0 1 2\n");
  ASSERT_NE(model, nullptr);
  EXPECT_FLOAT_EQ(model->reach, 5);  // (4, 0, -3) in the second mesh
  model_free(model);

  // One bone with weight 1 per vertex. The farthest vertex is (2, 0, 0), so the reach is 2.
  Mesh* rig = read_model(
      "QM2 1 rig\n"
      "16 0 1 1 1 3 1\n"
      "0 0 0 0 0 1 0 0  1\n"
      "2 0 0 0 0 1 1 0  1\n"
      "0 1 0 0 0 1 0 1  1\n"
      "0 1 2\n");
  ASSERT_NE(rig, nullptr);
  EXPECT_FLOAT_EQ(rig->reach, 2);
  // positions[0] is vertex 0's x in the skinned first half, so a reach read from that half would
  // be 50.
  rig->positions[0] = 50;  // as if skinned far away
  EXPECT_FLOAT_EQ(model_reach(rig), 2);
  model_free(rig);
}

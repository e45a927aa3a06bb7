// model_cache_test.cpp -- the model cache: one model per name, the
// level-of-detail stand-ins it finds, and the release of stale models.
#include "render/render.h"

#include <cmath>
#include <string>
#include <vector>

#include "assets/assets_fixture.h"

namespace {

// One triangle in the x-y plane with uvs along x and y.
const char* const TRIANGLE =
    "0 0 0  0 0 1  0 0\n"
    "1 0 0  0 0 1  1 0\n"
    "0 1 0  0 0 1  0 1\n"
    "0 1 2\n";

}  // namespace

class ModelCache : public AssetsTest {
 protected:
  void TearDown() override {
    models_clear();
    AssetsTest::TearDown();
  }
};

TEST_F(ModelCache, SameNameOnceAndCaseMismatchWarns) {
  write_file("rock.qm", std::string("3 1\n") + TRIANGLE);
  Mesh* a = model_load("@rock.qm");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(model_load("@rock.qm"), a);
  EXPECT_STREQ(message_line(0), "");
  EXPECT_EQ(model_load("@ROCK.qm"), a);
  EXPECT_STREQ(message_line(0), "Warning: case mismatch on '@ROCK.qm'");
  EXPECT_EQ(model_load("@missing.qm"), nullptr);
}

TEST_F(ModelCache, LevelOfDetailFilesChainByDistance) {
  std::string tri = std::string("3 1\n") + TRIANGLE;
  write_file("tree.qm", tri);
  write_file("tree_lod4.qm", tri);
  write_file("tree_lod3.qm", tri);
  write_file("tree_lod6.5.qm", tri);
  write_file("tree_lodx.qm", tri);     // no number: not a level
  write_file("treehouse_lod1.qm", tri);  // another model's
  data_paths_reset();
  Mesh* tree = model_load("@tree.qm");
  ASSERT_NE(tree, nullptr);
  std::vector<float> distances;
  for (const Mesh* m = tree->next_lod; m; m = m->next_lod) distances.push_back(m->lod_distance);
  EXPECT_EQ(distances, (std::vector<float>{8, 16, std::exp2(6.5f)}));

  // Choosing: beyond 8 ft the first stand-in, beyond 16 the second.
  struct Pick {
    float distance, scale, bias, chosen;
  };
  const Pick picks[] = {{5, 1, 0, 0}, {8, 1, 0, 8}, {12, 1, 0, 8}, {20, 1, 0, 16},
                        {100, 1, 0, std::exp2(6.5f)}, {10, 0.5f, 0, 0}, {1, 1, 8.5f, 8}};
  for (const Pick& p : picks) {
    SCOPED_TRACE(p.distance);
    EXPECT_EQ(model_choose_lod(tree, p.distance * p.distance, p.scale, p.bias)->lod_distance,
              p.chosen);
  }
}

TEST_F(ModelCache, StaleModelsAreReleased) {
  std::string tri = std::string("3 1\n") + TRIANGLE;
  write_file("bike.qm", tri);
  write_file("statue.qm", tri);
  write_file("gate.qm", tri);
  Mesh* bike = model_load("@bike.qm");  // before any track: permanent
  ASSERT_NE(bike, nullptr);
  EXPECT_EQ(bike->generation, 0);
  models_new_generation();
  ASSERT_NE(model_load("@statue.qm"), nullptr);
  ASSERT_NE(model_load("@gate.qm"), nullptr);
  models_new_generation();
  model_load("@gate.qm");  // still used by the next track
  game_settings().debug_level = 1;
  models_release_stale();
  EXPECT_STREQ(message_line(0), "deleting model @statue.qm");
  EXPECT_EQ(model_load("@bike.qm"), bike);
  EXPECT_EQ(model_load("@gate.qm")->generation, 2);
}

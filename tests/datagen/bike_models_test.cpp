// bike_models_test.cpp -- the bikes, wheels and riders as the game loads them
// from the built archives: every bike's files and skins load without a
// warning, and the models sit on the catalogue's points (tyres on the
// ground line, bar ends at the grips, pegs at the peg points, the body's
// joints at the skeleton's rest points).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "assets/image.h"
#include "assets/model.h"
#include "data/data.h"
#include "game_data_home.h"
#include "physics/bike_spec.h"
#include "platform/platform.h"
#include "render/render.h"

namespace {

class BikeModels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { data.open("bikedata"); }
  static void TearDownTestSuite() {
    models_clear();
    data.close();
  }
  inline static GameDataHome data;
};

struct ModelPtr {
  Mesh* m;
  explicit ModelPtr(const char* name) : m(model_read_file(name)) {}
  ~ModelPtr() { model_free(m); }
  ModelPtr(const ModelPtr&) = delete;
  ModelPtr& operator=(const ModelPtr&) = delete;
};

bool texture_reads(const char* name) {
  DecodedTexture t;
  if (!texture_decode(name, &t)) return false;
  decoded_texture_free(&t);
  return true;
}

Vec3 position(const Mesh* m, int i) { return {m->positions[3 * i], m->positions[3 * i + 1], m->positions[3 * i + 2]}; }

// The skin files the menus offer for a prefix: ".png" files but the maps.
std::vector<std::string> skin_list(const char* prefix) {
  std::vector<std::string> out;
  for (const char* const* f = list_files(); *f; f++) {
    std::string_view path = *f;
    if (!path.ends_with(".png") || path.ends_with("_norm.png") || path.ends_with("_spec.png")) continue;
    size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.starts_with(prefix) && last.size() >= strlen(prefix) + 4) out.push_back("@" + std::string(path));
  }
  return out;
}

TEST_F(BikeModels, EveryKeyAndSkinLoadsEveryModelAndTextureWithoutAWarning) {
  int bike_skins = 0;
  for (const BikeSpec* const* b = bike_catalogue(); *b; b++) {
    const BikeFiles& f = (*b)->files;
    const char* models[] = {f.frame_model,      f.fork_upper_model, f.fork_lower_model,  f.swing_arm_model,
                            f.front_wheel_model, f.rear_wheel_model, f.head_model,        f.body_model,
                            f.body_fp_model,     f.side_plates_model, f.front_plate_model, f.rider_plate_model};
    for (const char* name : models) {
      ModelPtr m(name);
      EXPECT_NE(m.m, nullptr) << (*b)->name << " " << name;
    }
    for (const char* name : {f.bike_texture, f.wheels_texture, f.head_texture, f.body_texture})
      EXPECT_TRUE(texture_reads(name)) << (*b)->name << " " << name;
    // The bike's own skin list, and the roster's alternatives (bike and
    // wheels 1 and 2, rider body and head 1 to 3), with the group's models.
    std::string prefix = bike_skin_prefix((*b)->name);
    ASSERT_FALSE(prefix.empty()) << (*b)->name;
    std::vector<std::string> skins = skin_list(prefix.c_str());
    for (int n = 1; n <= 2; n++) {
      std::string alt = "@" + prefix + "alt" + std::to_string(n) + ".png";
      EXPECT_NE(std::find(skins.begin(), skins.end(), alt), skins.end()) << alt;
    }
    bike_skins += (int)skins.size();
    for (const std::string& skin : skins) {
      EXPECT_TRUE(texture_reads(skin.c_str())) << skin;
      for (const char* model : {f.frame_model, f.side_plates_model, f.fork_upper_model, f.front_plate_model,
                                f.fork_lower_model, f.swing_arm_model})
        EXPECT_NE(load_skin_model(model, skin.c_str(), true), nullptr) << skin << " " << model;
    }
  }
  EXPECT_GE(bike_skins, 2 * 10);
  struct Group {
    const char* prefix;
    int roster_alts;
    std::vector<const char*> models;
  } groups[] = {{"wheels-", 2, {"@front_wheel.qm", "@rear_wheel.qm"}},
                {"rider_body-", 3, {"@rider_body.qm", "@rider_body_fp.qm", "@rider_plate.qm"}},
                {"rider_head-", 3, {"@rider_head.qm"}}};
  for (const Group& g : groups) {
    std::vector<std::string> skins = skin_list(g.prefix);
    for (int n = 1; n <= g.roster_alts; n++) {
      std::string alt = std::string("@") + g.prefix + "alt" + std::to_string(n) + ".png";
      EXPECT_NE(std::find(skins.begin(), skins.end(), alt), skins.end()) << alt;
    }
    for (const std::string& skin : skins) {
      EXPECT_TRUE(texture_reads(skin.c_str())) << skin;
      for (const char* model : g.models) EXPECT_NE(load_skin_model(model, skin.c_str(), true), nullptr) << skin;
    }
  }
  // The one skin that brings its own models finds them.
  char variant[256];
  ASSERT_TRUE(skin_variant_name("@crf250_frame.qm", "@crf250-factory-2009.png", ".qm", variant, sizeof variant));
  ModelPtr factory(variant);
  EXPECT_NE(factory.m, nullptr) << variant;
  std::string log = data.log_text();
  for (const char* bad : {"arning", "Can't", "rror"}) EXPECT_EQ(log.find(bad), std::string::npos) << log;
}

// The waving flaggers are animations of equal frames; the number fonts
// and the flare's pictures read.
TEST_F(BikeModels, FlaggerAnimationsFontsAndFlaresDecode) {
  for (const char* name : {"@flagger-yellow-wave.seq", "@flagger-finish-wave.seq"}) {
    DecodedTexture t;
    ASSERT_TRUE(texture_decode(name, &t)) << name;
    EXPECT_NE(t.sequence, nullptr) << name;
    decoded_texture_free(&t);
  }
  for (const char* name : {"@numbers.png", "@numbers-condensed.png", "@flare-glow.png", "@flare-ring.png"})
    EXPECT_TRUE(texture_reads(name)) << name;
  std::string log = data.log_text();
  EXPECT_EQ(log.find(".seq"), std::string::npos) << log;
}

TEST_F(BikeModels, EachTyresLowestPointIsItsOuterRadiusBelowTheAxle) {
  const BikeSpec* b = lookup_bike_spec("yz250f(2007)");
  ASSERT_NE(b, nullptr);
  struct Case {
    const char* model;
    const WheelSpec* wheel;
  } cases[] = {{b->files.front_wheel_model, &b->front_wheel}, {b->files.rear_wheel_model, &b->rear_wheel}};
  for (const Case& c : cases) {
    ModelPtr m(c.model);
    ASSERT_NE(m.m, nullptr) << c.model;
    float lowest = 0, front = 0;
    for (const Mesh* mesh = m.m; mesh; mesh = mesh->next_mesh)
      for (int i = 0; i < mesh->vertex_count; i++) {
        lowest = std::min(lowest, position(mesh, i).y);
        front = std::min(front, position(mesh, i).z);
      }
    float outer = c.wheel->ring_radius + c.wheel->tube_radius;
    EXPECT_NEAR(lowest, -outer, 0.02f) << c.model;
    EXPECT_NEAR(front, -outer, 0.03f) << c.model;  // round, not just low
  }
}

// The vertices of a model furthest out on one side (x sign), and their mean.
Vec3 outermost(const Mesh* model, float sign, int* count) {
  float reach = 0;
  for (const Mesh* m = model; m; m = m->next_mesh)
    for (int i = 0; i < m->vertex_count; i++) reach = std::max(reach, position(m, i).x * sign);
  Vec3 sum{};
  *count = 0;
  for (const Mesh* m = model; m; m = m->next_mesh)
    for (int i = 0; i < m->vertex_count; i++)
      if (position(m, i).x * sign >= reach - 0.001f) {
        sum += position(m, i);
        ++*count;
      }
  return *count ? sum * (1.0f / (float)*count) : Vec3{};
}

TEST_F(BikeModels, BarEndsAtTheGripsAndPegsAtThePegPoints) {
  for (const BikeSpec* const* b = bike_catalogue(); *b; b++) {
    std::vector<std::string> uppers = {(*b)->files.fork_upper_model}, frames = {(*b)->files.frame_model};
    if (std::string((*b)->name).starts_with("crf250")) {
      uppers.push_back("@crf250_fork_upper-factory.qm");
      frames.push_back("@crf250_frame-factory.qm");
    }
    for (int side = 0; side < 2; side++) {
      float sign = side ? 1.0f : -1.0f;
      for (const std::string& name : uppers) {
        ModelPtr upper(name.c_str());
        ASSERT_NE(upper.m, nullptr) << name;
        int n;
        Vec3 end = outermost(upper.m, sign, &n);
        Vec3 grip = (*b)->grip_point[side];
        EXPECT_LT(vec3_length(end - grip), 0.05f) << (*b)->name << " " << name << " side " << side << ": bar end at "
                                                  << end.x << " " << end.y << " " << end.z;
      }
      for (const std::string& name : frames) {
        ModelPtr frame(name.c_str());
        ASSERT_NE(frame.m, nullptr) << name;
        int n;
        Vec3 tip = outermost(frame.m, sign, &n);
        Vec3 peg = (*b)->peg_point[side];
        // The peg's outer end, straight out from the peg point.
        EXPECT_NEAR(tip.y, peg.y, 0.05f) << (*b)->name << " " << name;
        EXPECT_NEAR(tip.z, peg.z, 0.05f) << (*b)->name << " " << name;
        EXPECT_GT(tip.x * sign, peg.x * sign) << (*b)->name << " " << name;
        EXPECT_LT(tip.x * sign, peg.x * sign + 0.2f) << (*b)->name << " " << name;
      }
    }
  }
}

// Where the weights of two neighbouring bones are even, the limb bends: the
// mean of those vertices is the joint.
TEST_F(BikeModels, BodyBindJointsAreTheExtraPoints) {
  const BikeSpec* b = lookup_bike_spec("yz250f(2007)");
  ASSERT_NE(b, nullptr);
  const Vec3* rest = b->extra_points;
  // (outer bone, inner bone, axis along the limb)
  struct Joint {
    int child, parent, axis;
  } joints[] = {{0, 2, 0}, {1, 3, 0}, {2, 8, 0}, {3, 8, 0}, {4, 6, 1}, {5, 7, 1}, {6, 8, 1}, {7, 8, 1}};
  for (const char* name : {"@rider_body.qm", "@rider_body_fp.qm"}) {
    ModelPtr body(name);
    ASSERT_NE(body.m, nullptr);
    ASSERT_EQ(body.m->bone_count, EXTRA_POINTS) << name;
    bool own_view = std::string(name) == "@rider_body_fp.qm";
    if (own_view) {
      // The own view's eye sits between the shoulders: nothing of the
      // body may be near them, or it fills the top of the view.
      for (const Mesh* m = body.m; m; m = m->next_mesh)
        for (int i = 0; i < m->vertex_count; i++)
          for (int s = 2; s <= 3; s++)
            EXPECT_GT(vec3_length(position(m, i) - rest[s]), 0.45f) << name << " vertex " << i;
    }
    for (const Joint& j : joints) {
      if (own_view && j.parent == 8 && j.axis == 0) continue;  // no shoulders
      Vec3 sum{};
      int count = 0;
      for (const Mesh* m = body.m; m; m = m->next_mesh)
        for (int i = 0; i < m->vertex_count; i++) {
          const float* w = m->weights + (size_t)i * EXTRA_POINTS;
          if (w[j.child] > 0.35f && w[j.parent] > 0.35f) {
            sum += position(m, i);
            count++;
          }
        }
      ASSERT_GT(count, 6) << name << " bone " << j.child;
      Vec3 mean = sum * (1.0f / (float)count);
      const float at[3] = {mean.x, mean.y, mean.z}, want[3] = {rest[j.child].x, rest[j.child].y, rest[j.child].z};
      if (j.parent == 8 && j.axis == 0) {
        // The shoulder: a band around the joint in the limb's direction.
        EXPECT_NEAR(at[0], want[0], 0.08f) << name << " bone " << j.child;
      } else {
        EXPECT_NEAR(at[j.axis], want[j.axis], 0.02f) << name << " bone " << j.child;
      }
      for (int k = 0; k < 3; k++) {
        if (k != j.axis) {
          EXPECT_NEAR(at[k], want[k], 0.1f) << name << " bone " << j.child << " axis " << k;
        }
      }
    }
  }
}

}  // namespace

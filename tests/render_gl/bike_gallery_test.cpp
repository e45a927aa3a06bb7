// bike_gallery_test.cpp -- every catalogue bike in every skin drawn side-on
// from the built archives, written as PNGs for a person to look at: the
// nine makes' shapes differ from one another, a make's skins share its
// shape and differ in colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "assets/image.h"
#include "data/data.h"
#include "game_data_home.h"
#include "gl_fixture.h"
#include "physics/bike_spec.h"

namespace {

namespace fs = std::filesystem;

constexpr uint8_t BACKDROP[3] = {255, 0, 255};

// A side-on picture: the pixels and which of them the bike covers.
struct Picture {
  std::vector<uint8_t> rows;  // bottom first, as read back
  std::vector<bool> covered;
  long count = 0;
};

// The bike's skin files the menus offer: ".png" files under its prefix,
// not the maps.
std::vector<std::string> skin_list(const std::string& prefix) {
  std::vector<std::string> out;
  for (const char* const* f = list_files(); *f; f++) {
    std::string_view path = *f;
    if (!path.ends_with(".png") || path.ends_with("_norm.png") || path.ends_with("_spec.png")) continue;
    size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.starts_with(prefix) && last.size() >= prefix.size() + 4) out.push_back("@" + std::string(path));
  }
  std::sort(out.begin(), out.end());
  return out;
}

class BikeGallery : public GlTest {
 protected:
  static void SetUpTestSuite() { data.open("gallery"); }
  static void TearDownTestSuite() { data.close(); }

  // The bike of spec in skin (a texture name), its parts at their build
  // positions, seen from its right with the front to the right, unlit.
  Picture draw(const BikeSpec& spec, const std::string& skin) {
    const BikeFiles& f = spec.files;
    TextureId bike = texture_load(skin.c_str()), wheels = texture_load(f.wheels_texture);
    glClearColor(BACKDROP[0] / 255.0f, BACKDROP[1] / 255.0f, BACKDROP[2] / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // 9.6 ft across, 7.2 ft up: the longest bike with room to spare.
    glOrtho(-8.1, 1.5, -0.8, 6.4, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    // Eye x is the bike's forward (-z), eye y up, eye z the bike's +x.
    const float side[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
    glLoadMatrixf(side);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    struct Part {
      const char* model;
      Vec3 at;
      TextureId texture;
    } parts[] = {{f.frame_model, spec.chassis.centre, bike},
                 {f.side_plates_model, spec.chassis.centre, bike},
                 {f.fork_upper_model, spec.fork.upper_centre, bike},
                 {f.front_plate_model, spec.fork.upper_centre, bike},
                 {f.fork_lower_model, spec.fork.lower_centre, bike},
                 {f.swing_arm_model, spec.swing_arm.centre, bike},
                 {f.front_wheel_model, spec.front_wheel.centre, wheels},
                 {f.rear_wheel_model, spec.rear_wheel.centre, wheels}};
    for (const Part& p : parts) {
      Mesh* m = load_skin_model(p.model, p.texture == bike ? skin.c_str() : f.wheels_texture, false);
      EXPECT_NE(m, nullptr) << spec.name << " " << p.model;
      if (!m) continue;
      glBindTexture(GL_TEXTURE_2D, p.texture);
      ModelPose pose;
      pose.camera = p.at + Vec3{20, 0, 0};
      pose.position = p.at;
      glPushMatrix();
      glTranslatef(p.at.x, p.at.y, p.at.z);
      model_draw(m, pose);
      glPopMatrix();
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    Picture out;
    out.rows = read_frame();
    out.covered.resize(out.rows.size() / 3);
    for (size_t i = 0; i < out.covered.size(); i++) {
      const uint8_t* p = &out.rows[3 * i];
      out.covered[i] = !(p[0] == BACKDROP[0] && p[1] == BACKDROP[1] && p[2] == BACKDROP[2]);
      out.count += out.covered[i];
    }
    return out;
  }

  static void keep(const std::string& name, const Picture& p) {
    fs::path dir = fs::path(KT_BUILD_DIR) / "pictures" / "gallery";
    fs::create_directories(dir);
    EXPECT_TRUE(png_write_rgb((dir / (name + ".png")).c_str(), p.rows.data(), GL_TEST_WIDTH, GL_TEST_HEIGHT));
  }

  inline static GameDataHome data;
};

// Pixels either picture covers and the share of them only one covers.
double silhouette_difference(const Picture& a, const Picture& b) {
  long either = 0, one = 0;
  for (size_t i = 0; i < a.covered.size(); i++) {
    either += a.covered[i] || b.covered[i];
    one += a.covered[i] != b.covered[i];
  }
  return either ? (double)one / (double)either : 0;
}

// The share of the pixels both cover whose colour changed plainly.
double colour_difference(const Picture& a, const Picture& b) {
  long both = 0, changed = 0;
  for (size_t i = 0; i < a.covered.size(); i++) {
    if (!a.covered[i] || !b.covered[i]) continue;
    both++;
    int d = 0;
    for (int k = 0; k < 3; k++) d += std::abs((int)a.rows[3 * i + k] - (int)b.rows[3 * i + k]);
    changed += d > 60;
  }
  return both ? (double)changed / (double)both : 0;
}

TEST_F(BikeGallery, MakesDifferInShapeSkinsInColour) {
  // One picture per make (the year variants share the make's files) in
  // its base skin, and every skin of every key.
  std::map<std::string, Picture> makes;
  for (const BikeSpec* const* b = bike_catalogue(); *b; b++) {
    const BikeSpec& spec = **b;
    SCOPED_TRACE(spec.name);
    std::string frame = spec.files.frame_model;
    Picture base = draw(spec, spec.files.bike_texture);
    ASSERT_GT(base.count, GL_TEST_WIDTH * GL_TEST_HEIGHT / 10) << "the bike hardly shows";
    std::string key = spec.name;
    std::replace(key.begin(), key.end(), '(', '_');
    key.erase(std::remove(key.begin(), key.end(), ')'), key.end());
    keep(key, base);
    makes.emplace(frame, base);
    std::string prefix = bike_skin_prefix(spec.name);
    for (const std::string& skin : skin_list(prefix)) {
      SCOPED_TRACE(skin);
      Picture p = draw(spec, skin);
      std::string file = key + "-" + fs::path(skin.substr(1)).stem().string();
      keep(file, p);
      if (skin == spec.files.bike_texture) continue;
      // A skin that brings its own models may change the shape.
      bool own_models = load_skin_model(spec.files.frame_model, skin.c_str(), false) !=
                        load_skin_model(spec.files.frame_model, spec.files.bike_texture, false);
      if (!own_models) {
        EXPECT_LT(silhouette_difference(base, p), 0.005) << "a skin changed the shape";
      }
      EXPECT_GT(colour_difference(base, p), 0.1) << "a skin that looks the same as the base";
    }
  }
  ASSERT_EQ(makes.size(), 9u);
  for (auto a = makes.begin(); a != makes.end(); ++a)
    for (auto b = std::next(a); b != makes.end(); ++b)
      EXPECT_GE(silhouette_difference(a->second, b->second), 0.05) << a->first << " and " << b->first;
  EXPECT_EQ(data.log_text().find("arning"), std::string::npos) << data.log_text();
}

}  // namespace

// drawing_records_test.cpp -- what the renderer keeps beside the track, the
// ground and each rider: filled through its hooks as a track loads and a
// rider is made, emptied when they go.
#include "render/render.h"

#include <gtest/gtest.h>

#include "assets/shape.h"
#include "physics/physics.h"
#include "race/race.h"
#include "track/track.h"
#include "assets/assets_fixture.h"
#include "physics/bike_spec.h"
#include "track/track_test_util.h"

namespace {

TEST(SkinVariantName, TakesTheTextureWordBetweenItsFirstTwoDashes) {
  struct Case {
    const char* base;
    const char* texture;
    const char* want;  // null: no variant
  } cases[] = {
      {"@yz250f_frame.qm", "yz250f-red-2009.png", "@yz250f_frame-red.qm"},
      {"@yz250f_frame.qm", "skins/my-blue-x.png", "@yz250f_frame-blue.qm"},
      {"@yz250f_frame.qm", "yz250f-red.png", nullptr},      // one dash only
      {"@yz250f_frame.qm", "a-b-c/plain.png", nullptr},     // dashes only in the directory
      {"@dir.v2/frame", "yz250f-red-2009.png", nullptr},    // no extension after the last "/"
      {"@yz250f_frame.qm", "--.png", "@yz250f_frame-.qm"},  // an empty word still names a variant
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texture);
    char out[64];
    bool got = skin_variant_name(c.base, c.texture, ".qm", out, (int)sizeof out);
    EXPECT_EQ(got, c.want != nullptr);
    EXPECT_STREQ(out, c.want ? c.want : "");
  }
  char tiny[8];
  EXPECT_FALSE(skin_variant_name("@yz250f_frame.qm", "yz250f-red-2009.png", ".qm", tiny, (int)sizeof tiny));
  EXPECT_STREQ(tiny, "");
}

class DrawingRecords : public ::testing::Test {
 protected:
  void SetUp() override { render_install_hooks(); }
  void TearDown() override {
    render_remove_hooks();
    models_clear();
    shapes_clear();
  }
};

TEST_F(DrawingRecords, TrackLoadFillsThemAndUnloadEmptiesThem) {
  ScratchTree tree("drawing_records");
  // The fixture's rock is not a real model; this one is.
  tree.write("rock.qm", "3 1\n0 0 0  0 0 1  0 0\n1 0 0  0 0 1  1 0\n0 1 0  0 0 1  0 1\n0 1 2\n");
  track_current().track_name = "small";
  ASSERT_TRUE(track_load());
  const Track& t = track_current();
  const TrackDrawing& d = track_drawing();
  // Every texture name of the track has its place, slots follow the
  // billboards, and each statue has its model.
  EXPECT_EQ((int)d.textures.size(), texture_ref_count());
  EXPECT_EQ(d.billboard_slots.size(), 2 * (size_t)t.billboards.count);
  ASSERT_EQ(d.statues.size(), (size_t)t.statues.count);
  for (int i = 0; i < t.statues.count; i++) {
    if (t.statues[i].model_name == "@rock.qm") {
      EXPECT_NE(d.statues[(size_t)i].model, nullptr) << i;
    }
  }
  // The ground's mesh errors are computed and every block is to be painted.
  const GroundDrawing& g = ground_drawing();
  EXPECT_EQ(g.lod_completed, 1);
  EXPECT_GT(g.node_error[0], 0.0f);
  EXPECT_EQ(g.block_dirty[0] & 1, 1);

  // A statue the editor adds gets its record before the next frame.
  statue_create(80, 0, 80, 0, "@rock.qm", "@rock.ppm", nullptr);
  track_drawing_update();
  EXPECT_EQ(track_drawing().statues.size(), (size_t)t.statues.count);

  // An edit of the loaded ground marks the textures it shows on.
  std::fill(ground_drawing().low_detail_dirty.begin(), ground_drawing().low_detail_dirty.end(), 0);
  terrain_mark_region(terrain_record(), 3, 4, 3, 4);
  EXPECT_EQ(ground_drawing().low_detail_dirty[0] & 1, 1);

  track_unload();
  EXPECT_TRUE(track_drawing().statues.empty());
  EXPECT_TRUE(ground_drawing().node_error.empty());
}

// A rider's record holds the models its bike's files name; a model that
// does not load leaves its handle empty, and the record goes with the rider.
class RiderDrawingTest : public AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    render_install_hooks();
    physics_init();
  }
  void TearDown() override {
    physics_shutdown();
    render_remove_hooks();
    models_clear();
    AssetsTest::TearDown();
  }
};

TEST_F(RiderDrawingTest, RecordLivesFromCreationToDestruction) {
  const BikeFiles& files = find_bike_spec("crf250(2009)")->files;
  const std::string triangle = "3 1\n0 0 0  0 0 1  0 0\n1 0 0  0 0 1  1 0\n0 1 0  0 0 1  0 1\n0 1 2\n";
  // Every model but the head's.
  for (const char* model : {files.frame_model, files.fork_upper_model, files.fork_lower_model, files.swing_arm_model,
                            files.front_wheel_model, files.rear_wheel_model, files.body_model})
    write_file(model + 1, triangle);
  Rider* r = create_rider("crf250(2009)", 3, "7", nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  const RiderDrawing* d = rider_drawing(r);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->rider, r);
  EXPECT_NE(d->frame, nullptr);
  EXPECT_NE(d->front_wheel, nullptr);
  EXPECT_NE(d->body, nullptr);
  EXPECT_EQ(d->head, nullptr);
  EXPECT_STREQ(message_line(0), (std::string("Warning: Can't load ") + files.head_model).c_str());
  // A rider outside the slots has no record.
  Rider* outside = create_rider("crf250(2009)", -1, "8", nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(rider_drawing(outside), nullptr);
  destroy_rider(outside);
  destroy_rider(r);
}

}  // namespace

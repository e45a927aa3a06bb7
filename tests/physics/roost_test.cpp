// roost_test.cpp -- the roost rate budget, slip and splash throws, erosion
// digging and filling, the pool running dry, rate 0, and roost's own random
// numbers.
#include <cmath>
#include <vector>

#include "common/settings.h"
#include "physics/roost.h"
#include "world_fixture.h"

namespace {

class Roost : public PhysicsWorld {
 protected:
  // Settings are reset and roost's own generator is seeded, so the throws repeat from run to run.
  // The billboards are made before reset_roost, because particles draw their billboard from the
  // track's list.
  void SetUp() override {
    PhysicsWorld::SetUp();
    settings_reset();
    roost_seed(1);
    // The track loader's particle billboards.
    for (int i = 0; i < PARTICLE_BILLBOARDS; i++) billboard_create(0, 0, 0, 1, 1, nullptr);
    reset_roost();
  }
  void TearDown() override {
    // Restores the settings changed by the tests, such as roost_frequency and erode, so they don't
    // leak into the next test.
    settings_reset();
    PhysicsWorld::TearDown();
  }
  // Every tile throws one roost type.
  static void every_tile_throws(const RoostType& type) {
    for (Surface& s : terrain_record().surfaces) {
      // Only slot 0 throws; the other slots are marked ROOST_NONE.
      s.roost[0] = type;
      for (int i = 1; i < ROOST_TYPES; i++) s.roost[i].kind = ROOST_NONE;
    }
  }
  // Both tyres touching and sliding at slip ft/s this step.
  static void tyres_down(Rider* r, float slip) {
    for (WheelState& w : r->wheels) {
      Vec3 c = position(w.body);
      w.depth = 0.05f;
      // The contact point is set 0.05 ft above the tyre's lowest point, matching the depth of
      // 0.05, and the slip goes along z.
      w.contact_point = {c.x, c.y - w.ring_radius - w.tube_radius + 0.05f, c.z};
      w.contact_normal = {0, 1, 0};
      w.contact_velocity = {0, 0, slip};
    }
  }
  static double height_sum() {
    const Terrain& t = terrain_record();
    double sum = 0;
    // Erosion is measured as the change in this sum over all height samples.
    for (int i = 0; i < t.samples * t.samples; i++) sum += t.heights[i];
    return sum;
  }
};

RoostType dirt(float count) {
  RoostType t;
  t.kind = ROOST_DIRT;
  t.count = count;
  // A threshold of 4 ft/s, which the cases straddle with slips of 3 and 5.
  t.slip_threshold = 4;
  return t;
}

TEST_F(Roost, RateBudgetLimitsParticlesPerTypeAndWheel) {
  Rider* r = add_rider(128, 128, 0);
  every_tile_throws(dirt(10));
  struct Case {
    int rate;
    int least, most;  // per wheel and step
    double mean;
  };
  // The rate scales count per wheel by rate / 1000: count 10 at rate 250 gives 2.5, thrown as 2 or
  // 3 to average 2.5, while rate 30 gives 0.3, thrown as 0 or 1.
  for (Case c : {Case{250, 2, 3, 2.5}, Case{1000, 10, 10, 10}, Case{0, 0, 0, 0}, Case{30, 0, 1, 0.3}}) {
    SCOPED_TRACE(c.rate);
    game_settings().roost_frequency = c.rate;
    int total = 0;
    constexpr int CALLS = 400;
    for (int i = 0; i < CALLS; i++) {
      // The pool is emptied on each call, so the count reflects only this call's throw.
      reset_roost();
      tyres_down(r, 10);
      emit_roost(r, true);
      int n = roost_active_count();
      ASSERT_EQ(n % 2, 0);  // both wheels get the same budget
      EXPECT_GE(n / 2, c.least);
      EXPECT_LE(n / 2, c.most);
      total += n / 2;
    }
    // Averaged over 400 calls, with a tolerance of 0.1 plus 5% of the mean.
    EXPECT_NEAR((double)total / CALLS, c.mean, 0.1 + 0.05 * c.mean);
  }
}

TEST_F(Roost, SlowSlipThrowsNoDirtButSplashStillSplashes) {
  Rider* r = add_rider(128, 128, 0);
  game_settings().roost_frequency = 1000;
  RoostType splash = dirt(4);
  splash.kind = ROOST_SPLASH;
  struct Case {
    const char* name;
    RoostType type;
    float slip;
    int particles;
  };
  // At rate 1000, a count of 4 on each of the two wheels gives 8 particles.
  const Case cases[] = {
      {"dirt below the threshold", dirt(4), 3, 0},
      {"dirt above the threshold", dirt(4), 5, 8},
      {"splash below the threshold", splash, 3, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    every_tile_throws(c.type);
    reset_roost();
    // The splash throws along the wheels' own motion.
    launch(r, {0, 0, -10});
    tyres_down(r, c.slip);
    emit_roost(r, true);
    EXPECT_EQ(roost_active_count(), c.particles);
    for (const RoostParticle* p = roost_active(); p; p = p->next) {
      const Billboard& b = track_current().billboards[p->billboard];
      // Each billboard must follow its particle's x and stay visible, with alpha above 0, while
      // the particle lives.
      EXPECT_EQ(b.x, p->position.x);
      EXPECT_GT(b.a, 0);
      if (c.type.kind == ROOST_SPLASH) {
        EXPECT_GE(p->velocity.y, -0.5f * c.type.randomize);
      }
    }
  }
}

TEST_F(Roost, ErosionDigsWhereDirtLeavesAndFillsWhereItLands) {
  RoostType type = dirt(1);
  struct Case {
    float erode;
    double dug;  // ft of height summed over the samples
  };
  // Erode 1 digs a total of 0.25 ft and erode 0.5 digs 0.125 ft, so digging scales with erode.
  for (Case c : {Case{1, -0.25}, Case{0, 0}, Case{0.5f, -0.125}}) {
    SCOPED_TRACE(c.erode);
    game_settings().erode = c.erode;
    reset_roost();
    double before = height_sum();
    ASSERT_TRUE(spawn_particle({100, 4, 100}, {0, 20, 10}, 0.3f, &type));
    EXPECT_EQ(roost_active()->strength, 255);
    EXPECT_NEAR(height_sum() - before, c.dug, 1e-3);
    int billboard = roost_active()->billboard;
    // Steps until the pool empties, for at most 10 * 128 steps; the landing must refill exactly
    // what the throw dug.
    for (int i = 0; i < 10 * 128 && roost_active_count() > 0; i++) step_roost();
    ASSERT_EQ(roost_active_count(), 0);
    EXPECT_NEAR(height_sum() - before, 0, 1e-3);
    EXPECT_EQ(track_current().billboards[billboard].a, 0);
  }
}

TEST_F(Roost, ThrowsDrawFromRoostsOwnNumbersAlone) {
  Rider* r = add_rider(128, 128, 0);
  every_tile_throws(dirt(10));
  // The same roost seed throws the same particles, whatever the race's
  // generator has done meanwhile.
  auto throw_once = [&](uint32_t seed, uint32_t race_seed) {
    game_settings().roost_frequency = 1000;
    random_seed(race_seed);
    roost_seed(seed);
    reset_roost();
    tyres_down(r, 10);
    emit_roost(r, true);
    std::vector<Vec3> velocities;
    for (const RoostParticle* p = roost_active(); p; p = p->next) velocities.push_back(p->velocity);
    return velocities;
  };
  // first and again differ only in the race seed; other differs only in the roost seed.
  std::vector<Vec3> first = throw_once(7, 1), again = throw_once(7, 2), other = throw_once(8, 1);
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(first.size(), again.size());
  for (size_t i = 0; i < first.size(); i++) {
    EXPECT_EQ(first[i].x, again[i].x) << i;
    EXPECT_EQ(first[i].y, again[i].y) << i;
  }
  bool differs = other.size() != first.size();
  // Only the x components are compared to detect a different throw.
  for (size_t i = 0; !differs && i < first.size(); i++) differs = first[i].x != other[i].x;
  EXPECT_TRUE(differs);

  // Throwing at any rate leaves the race's stream where it was.
  random_seed(42);
  // The race stream's first value after seeding 42; at every rate, including 0, emit_roost must
  // draw nothing from that stream.
  uint32_t next = random_next();
  for (int rate : {0, 250, 1000}) {
    game_settings().roost_frequency = rate;
    random_seed(42);
    reset_roost();
    tyres_down(r, 10);
    emit_roost(r, true);
    EXPECT_EQ(random_next(), next) << rate;
  }
}

TEST_F(Roost, ThrowsAreDroppedWhenThePoolIsInTheAir) {
  RoostType type = dirt(1);
  // Particles are thrown high and slowly, so none land, and the full pool must refuse one more
  // spawn.
  for (int i = 0; i < ROOST_PARTICLES; i++) ASSERT_TRUE(spawn_particle({10, 50, 10}, {0, 1, 0}, 0.1f, &type));
  EXPECT_FALSE(spawn_particle({10, 50, 10}, {0, 1, 0}, 0.1f, &type));
  EXPECT_EQ(roost_active_count(), ROOST_PARTICLES);
  reset_roost();
  EXPECT_EQ(roost_active_count(), 0);
  EXPECT_TRUE(spawn_particle({10, 50, 10}, {0, 1, 0}, 0.1f, &type));
}

}  // namespace

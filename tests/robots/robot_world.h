// robot_world.h -- robots on an in-memory ground: the physics world with the
// generated bike shapes, a race on checkpoints placed by the test, lines
// made by hand in the line store, and the game's own frame step.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "assets/shape.h"
#include "common/settings.h"
#include "data/data.h"
#include "physics/control.h"
#include "physics/physics.h"
#include "platform/platform.h"
#include "race/race.h"
#include "race/race_step.h"
#include "robots/robots.h"
#include "track/terrain.h"
#include "track/track.h"

bool write_bike_shapes(const std::string& out_dir);

class RobotWorld : public ::testing::Test {
 protected:
  inline static std::string shape_dir;

  static void SetUpTestSuite() {
    char pattern[] = "/tmp/kt_robots_XXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    shape_dir = dir;
    ASSERT_TRUE(write_bike_shapes(shape_dir + "/data"));
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(shape_dir); }

  void SetUp() override {
    setenv("KT_HOME", (shape_dir + "/data").c_str(), 1);
    setenv("XDG_DATA_HOME", (shape_dir + "/home").c_str(), 1);
    std::filesystem::remove_all(shape_dir + "/home");
    data_paths_reset();
    log_reset();
    log_open((shape_dir + "/log.txt").c_str());
    settings_reset();
    shapes_clear();
    physics_init();
    race_reset();
    race_install_physics_hooks();
    robots_install_hooks();
    clear_lines();
    ground([](float, float) { return 3.0f; });
    track_current().track_name = "flat";
  }
  void TearDown() override {
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
      destroy_rider(race_state().riders[slot]);
      race_set_slot(slot, nullptr, SLOT_REMOTE);
    }
    race_reset();
    clear_lines();
    physics_shutdown();
    track_unload();
    shapes_clear();
    settings_reset();
    log_reset();
    unsetenv("KT_HOME");
    unsetenv("XDG_DATA_HOME");
    data_paths_reset();
  }

  // 128 x 128 cells of 2 ft (256 ft a side); every tile with one friction point.
  void ground(const std::function<float(float, float)>& height, float friction = 1) {
    Terrain& t = terrain_record();
    terrain_init_grid(t, 6, 2.0f);
    for (int r = 0; r < t.samples; r++)
      for (int c = 0; c < t.samples; c++) t.heights[r * t.samples + c] = height(c * t.cell, r * t.cell);
    for (Surface& s : t.surfaces) {
      s = Surface{};
      s.friction_value[0] = friction;
      s.friction_speed[0] = 1;
      s.roll_value[0][0] = 5;
      s.roll_value[0][1] = 15;
      s.roll_speed[0] = 1;
    }
  }

  // Checkpoints in lap order; both lap lists hold all of them, in order.
  // unused: the list positions marked as not dividing segments.
  void set_gates(const std::vector<Checkpoint>& gates, const std::vector<int>& unused = {}) {
    TrackTiming& t = track_current().timing;
    t = TrackTiming{};
    int n = (int)gates.size();
    for (int i = 0; i < n; i++) t.checkpoints[i] = gates[(size_t)i];
    t.checkpoint_count = n;
    t.first_lap_gates = t.normal_lap_gates = n;
    for (int i = 0; i < n; i++) {
      bool skip = std::find(unused.begin(), unused.end(), i) != unused.end();
      t.lap_gate_list[i] = t.lap_gate_list[n + i] = i + (skip ? LAP_ENTRY_UNUSED : 0);
      if (!skip) {
        t.first_lap_line_gates++;
        t.normal_lap_line_gates++;
      }
    }
  }

  // The race clock from tick 0 with the gate dropping at start_tick, and an
  // empty line store sized for the checkpoints.
  void start(int start_tick = 640, int laps = 3) {
    race_start(0, laps, start_tick, false);
    physics_set_race_tick(0);
    load_lines(0);
  }

  LineSlot& add_line(int segment, const std::vector<LineSample>& samples, int tests = 0, int own = 1000, int pair = 2000) {
    LineSegment& seg = line_database().segments.at((size_t)segment);
    for (LineSlot& s : seg.slots)
      if (!s.occupied()) {
        for (const LineSample& p : samples) s.samples.push(p);
        s.own_ticks = own;
        s.pair_ticks = pair;
        s.tests = tests;
        s.sum_own_ticks = own * tests;
        s.sum_pair_ticks = pair * tests;
        s.line_id = next_line_id();
        return s;
      }
    ADD_FAILURE() << "segment " << segment << " is full";
    return seg.slots[0];
  }

  Rider* add_robot(int slot, float x, float z, float heading, const char* personality = "heron") {
    Rider* r = create_rider("yz250f(2007)", slot, "20", nullptr, nullptr, nullptr, nullptr);
    race_set_slot(slot, r, SLOT_ROBOT);
    place_rider(r, x, z, heading);
    enable_rider(r);
    set_personality(r, personality);
    seed_robot(r, 1234);
    return r;
  }

  // The height the chassis rides at over flat ground at 3 ft.
  float chassis_height() {
    Rider* r = create_rider("yz250f(2007)", 39, "", nullptr, nullptr, nullptr, nullptr);
    place_rider(r, 100, 100, 0);
    float y = rider_chassis_position(r).y;
    destroy_rider(r);
    return y;
  }

  void step() { frame_step(); }
  void run(double seconds, const std::function<void()>& each = nullptr) {
    for (int i = 0; i < seconds_to_ticks(seconds); i++) {
      frame_step();
      if (each) each();
    }
  }
  double clock() const { return race_state().race_tick * SIM_STEP; }
};

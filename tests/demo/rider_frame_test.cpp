// rider_frame_test.cpp -- the rider frame record byte for byte: records worked
// out by hand for chosen states, apply then encode, and the record between two.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "physics/physics.h"
#include "race/race.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {


std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back((uint8_t)std::stoi(digits.substr(i, 2), nullptr, 16));
  return out;
}

std::string hex_of(const uint8_t* p, int n) {
  std::string out;
  char b[4];
  for (int i = 0; i < n; i++) {
    snprintf(b, sizeof b, "%02X", p[i]);
    out += b;
  }
  return out;
}

// The fields of a version-5 record: offset and width in bytes.
struct Field {
  const char* name;
  int at, bytes;
};
constexpr Field FIELDS[] = {{"x", 0, 3},       {"y", 3, 3},       {"z", 6, 3},        {"qw", 9, 2},
                            {"qx", 11, 2},     {"qy", 13, 2},     {"qz", 15, 2},      {"steer", 17, 1},
                            {"swing", 18, 1},  {"fork", 19, 1},   {"tx", 20, 2},      {"ty", 22, 2},
                            {"tz", 24, 2},     {"tqw", 26, 2},    {"tqx", 28, 2},     {"tqy", 30, 2},
                            {"tqz", 32, 2},    {"front", 34, 1},  {"rear", 35, 1},    {"rpm", 37, 2}};

int field_value(const uint8_t* r, const Field& f) {
  int v = 0;
  for (int i = f.bytes - 1; i >= 0; i--) v = v << 8 | r[f.at + i];
  return v;
}

// A terrain 256 ft a side based at 10 ft, and one rider on a 250f.
class FrameRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    physics_init();
    terrain_init_grid(terrain_record(), 6, 2.0f);
    terrain_record().base_height = 10;
    race_reset();
    rider = create_rider("yz250f(2007)", 0, "7", nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    destroy_rider(rider);
    race_reset();
    track_unload();
    physics_shutdown();
  }

  // The states the table below names.
  void pose(bool ends) {
    RiderPose p;
    const BikeSpec& b = rider->spec;
    if (!ends) {
      double c[3] = {128, 74, 64}, t[4] = {-0.5, 0.5, -0.5, 0.5};
      for (int i = 0; i < 3; i++) p.chassis_position[i] = c[i];
      p.torso_position[0] = 129;
      p.torso_position[1] = 76;
      p.torso_position[2] = 61;
      for (int i = 0; i < 4; i++) p.torso_orientation[i] = t[i];
      p.swing_arm = -b.swing_arm.travel / 2.0;
      p.fork = -b.fork.travel / 2.0;
      p.rear_wheel = PI / 2;
    } else {
      // Every value at an end of its range (x, z, the torso's z) or beyond it.
      double c[3] = {0, 5, 256}, q[4] = {0, 0, 0, -1};
      for (int i = 0; i < 3; i++) p.chassis_position[i] = c[i];
      for (int i = 0; i < 4; i++) p.chassis_orientation[i] = q[i];
      p.steering = 1.2;
      p.swing_arm = 0.3;
      p.fork = -2.0 * b.fork.travel;
      p.torso_position[0] = 0 + 20;
      p.torso_position[1] = 5 - 20;
      p.torso_position[2] = 256 + 16;
      p.front_wheel = -3;
      p.rear_wheel = 3;
    }
    pose_rider(rider, p);
  }

  Rider* rider = nullptr;
};

TEST_F(FrameRecord, EncodesChosenStatesByteForByte) {
  // rpm as the engine's rad/s; throttle 1 and a gear beyond the box are clamped.
  struct Case {
    const char* what;
    bool ends;
    int gear;
    float foot, throttle;
    int crash;
    float rpm;
    const char* record;
  } cases[] = {
      {"middle of every range, foot out, full throttle", false, 2, 0.5f, 1.0f, 0, 16384,
       "FFFF7F FFFF3F FFFF3F FFFF FF7F FF7F FF7F 7F 7F 7F FF87 FF8F FF67 FF3F FFBF FF3F FFBF 7F BF FA FF7F"},
      {"ends and beyond, gear 7 clamped to 6", true, 7, 0, 0, 0, 40000,
       "000000 000000 FFFFFF FF7F FF7F FF7F 0000 FF FF 00 FFFF 0000 FFFF FFFF FF7F FF7F FF7F 05 F9 06 FFFF"},
      {"the top of the engine's range", false, 2, 0.5f, 1.0f, 0, 32768,
       "FFFF7F FFFF3F FFFF3F FFFF FF7F FF7F FF7F 7F 7F 7F FF87 FF8F FF67 FF3F FFBF FF3F FFBF 7F BF FA FFFF"},
      {"gear 6, half throttle, engine stopped", false, 6, 0, 0.5f, 0, 0,
       "FFFF7F FFFF3F FFFF3F FFFF FF7F FF7F FF7F 7F 7F 7F FF87 FF8F FF67 FF3F FFBF FF3F FFBF 7F BF 76 0000"},
      {"just thrown off", false, 2, 0, 1.0f, 1, 16384,
       "FFFF7F FFFF3F FFFF3F FFFF FF7F FF7F FF7F 7F 7F 7F FF87 FF8F FF67 FF3F FFBF FF3F FFBF 7F BF 07 FF7F"},
      {"off the bike 64 ticks", false, 2, 0, 1.0f, 64, 16384,
       "FFFF7F FFFF3F FFFF3F FFFF FF7F FF7F FF7F 7F 7F 7F FF87 FF8F FF67 FF3F FFBF FF3F FFBF 7F BF 77 FF7F"},
      {"off the bike 128 ticks", false, 2, 0, 1.0f, 128, 16384,
       "FFFF7F FFFF3F FFFF3F FFFF FF7F FF7F FF7F 7F 7F 7F FF87 FF8F FF67 FF3F FFBF FF3F FFBF 7F BF F7 FF7F"},
      {"off the bike 512 ticks", false, 2, 0, 1.0f, 512, 16384,
       "FFFF7F FFFF3F FFFF3F FFFF FF7F FF7F FF7F 7F 7F 7F FF87 FF8F FF67 FF3F FFBF FF3F FFBF 7F BF F7 FF7F"},
  };
  for (const Case& c : cases) {
    pose(c.ends);
    rider->gear = c.gear;
    rider->foot_out = c.foot;
    rider->throttle = c.throttle;
    rider->crash_timer = c.crash;
    rider->engine_speed = (float)(c.rpm * PI / 30);
    uint8_t got[FRAME_RECORD_BYTES];
    encode_rider_frame(rider, got);
    std::vector<uint8_t> want = hex(c.record);
    ASSERT_EQ(want.size(), (size_t)FRAME_RECORD_BYTES) << c.what;
    EXPECT_EQ(hex_of(got, FRAME_RECORD_BYTES), hex_of(want.data(), FRAME_RECORD_BYTES)) << c.what;
  }
}

// A record applied to a rider and read again comes back: every fraction
// within one unit, the drive byte as the applying rules leave it.
TEST_F(FrameRecord, ApplyThenEncodeGivesTheRecordBack) {
  std::vector<std::vector<uint8_t>> records;
  for (bool ends : {false, true})
    for (int crash : {0, 1, 64, 128}) {
      pose(ends);
      rider->gear = 3;
      rider->foot_out = ends ? 0 : 1;
      rider->throttle = 0.6f;
      rider->crash_timer = crash;
      rider->engine_speed = 900;
      uint8_t r[FRAME_RECORD_BYTES];
      encode_rider_frame(rider, r);
      records.emplace_back(r, r + FRAME_RECORD_BYTES);
    }
  // And records of turned, tilted states with every sign of quaternion component.
  for (int k = 0; k < 8; k++) {
    RiderPose p;
    Quat q = quat_from_axis_angle(vec3_normalize(Vec3{0.3f * k - 1, 1, 0.7f - 0.2f * k}), 0.9f * (float)k - 3);
    Quat t = quat_from_axis_angle(vec3_normalize(Vec3{1, -0.4f * k, 0.5f}), 2.5f - 0.7f * (float)k);
    double qd[4] = {q.w, q.x, q.y, q.z}, td[4] = {t.w, t.x, t.y, t.z};
    for (int i = 0; i < 4; i++) {
      p.chassis_orientation[i] = qd[i];
      p.torso_orientation[i] = td[i];
    }
    for (int i = 0; i < 3; i++) {
      p.chassis_position[i] = 20 + 27.3 * k + i;
      p.torso_position[i] = p.chassis_position[i] + 1.7 * (i - 1) + 0.1 * k;
    }
    p.chassis_position[1] += 10;
    p.steering = 0.09 * (k - 4);
    p.swing_arm = -0.01 * k;
    p.fork = -0.04 * k;
    p.front_wheel = -3 + 0.8 * k;
    p.rear_wheel = 3 - 0.75 * k;
    pose_rider(rider, p);
    rider->crash_timer = 0;
    rider->gear = k % 5;
    rider->foot_out = 0;
    rider->throttle = k / 7.0f;
    uint8_t r[FRAME_RECORD_BYTES];
    encode_rider_frame(rider, r);
    records.emplace_back(r, r + FRAME_RECORD_BYTES);
  }

  for (const std::vector<uint8_t>& rec : records) {
    Rider* fresh = create_rider("yz250f(2007)", 1, "8", nullptr, nullptr, nullptr, nullptr);
    apply_rider_frame(fresh, rec.data(), 5, 1);
    uint8_t again[FRAME_RECORD_BYTES];
    encode_rider_frame(fresh, again);
    for (const Field& f : FIELDS)
      EXPECT_NEAR(field_value(again, f), field_value(rec.data(), f), 1) << f.name << " of " << hex_of(rec.data(), 39);
    int drive = rec[36], back = again[36];
    if ((drive & 7) == 7) {
      EXPECT_EQ(back & 7, 7);
      EXPECT_NEAR(back >> 4, drive >> 4, 1);  // crash time
      EXPECT_EQ(rider_mounted(fresh), false);
    } else {
      EXPECT_EQ(back & 7, drive & 7);  // gears 0..4 the 250f has
      EXPECT_EQ(back & 8, drive & 8);  // the foot
      EXPECT_NEAR(back >> 4, drive >> 4, 1);
    }
    destroy_rider(fresh);
  }
}

TEST_F(FrameRecord, GearsBeyondTheBoxAndBackOnTheBike) {
  uint8_t r[FRAME_RECORD_BYTES];
  pose(false);
  rider->crash_timer = 0;
  rider->gear = 6;
  encode_rider_frame(rider, r);
  Rider* other = create_rider("yz250f(2007)", 1, "8", nullptr, nullptr, nullptr, nullptr);
  apply_rider_frame(other, r, 5, 1);
  // A record's gear 6 is the sixth gear, which a five-speed box lacks.
  int top = 5;
  while (top > 0 && !(other->spec.gear_ratio[top] > 0)) top--;
  EXPECT_EQ(other->gear, top);

  // Thrown off, then back on: the mount lets go and is attached again.
  rider->crash_timer = 300;
  encode_rider_frame(rider, r);
  apply_rider_frame(other, r, 5, 1);
  EXPECT_FALSE(rider_mounted(other));
  EXPECT_EQ(other->crash_timer, 128);
  EXPECT_EQ(other->throttle, 0);
  rider->crash_timer = 0;
  rider->foot_out = 0;
  encode_rider_frame(rider, r);
  apply_rider_frame(other, r, 5, 1);
  EXPECT_TRUE(rider_mounted(other));
  EXPECT_EQ(other->crash_timer, 0);
  destroy_rider(other);
}

// A played-back rider's foot goes out while the records say so and comes
// back in at the rate of a local rider's once they stop saying it.
TEST_F(FrameRecord, FootFollowsTheRecordsBothWays) {
  uint8_t out[FRAME_RECORD_BYTES], in[FRAME_RECORD_BYTES];
  pose(false);
  rider->crash_timer = 0;
  rider->foot_out = 1;
  encode_rider_frame(rider, out);
  rider->foot_out = 0;
  encode_rider_frame(rider, in);
  ASSERT_EQ(out[36] & 8, 8);
  Rider* other = create_rider("yz250f(2007)", 1, "8", nullptr, nullptr, nullptr, nullptr);
  // Out at 8 a second, in at 4 a second: as a local rider's, it settles
  // one limb step short of all the way out.
  for (int i = 0; i < 64; i++) apply_rider_frame(other, out, 5, 1);
  EXPECT_FLOAT_EQ(other->foot_out, 1 - 4 / 128.0f);
  for (int i = 0; i < 16; i++) apply_rider_frame(other, in, 5, 1);
  EXPECT_NEAR(other->foot_out, 1 - 4 / 128.0f - 0.5f, 1e-5f);
  for (int i = 0; i < 32; i++) apply_rider_frame(other, in, 5, 1);
  EXPECT_EQ(other->foot_out, 0);
  destroy_rider(other);
}

TEST_F(FrameRecord, VelocitiesFromTheMoveOnceTheClockRuns) {
  uint8_t a[FRAME_RECORD_BYTES], b[FRAME_RECORD_BYTES];
  pose(false);
  encode_rider_frame(rider, a);
  RiderPose p;
  rider_pose(rider, &p);
  p.chassis_position[0] += 0.5;
  p.torso_position[0] += 0.5;
  pose_rider(rider, p);
  encode_rider_frame(rider, b);
  Rider* other = create_rider("yz250f(2007)", 1, "8", nullptr, nullptr, nullptr, nullptr);
  race_state().race_tick = 0;
  apply_rider_frame(other, a, 5, 1);
  apply_rider_frame(other, b, 5, 1);
  EXPECT_EQ(rider_chassis_velocity(other).x, 0);  // no move before the clock runs
  race_state().race_tick = 10;
  apply_rider_frame(other, a, 5, 1);
  apply_rider_frame(other, b, 5, 2);  // two ticks apart
  // 0.5 ft in 2/128 s, to the record's quantum (256 ft / 2^24 a tick).
  EXPECT_NEAR(rider_chassis_velocity(other).x, 32, 0.01);
  destroy_rider(other);
}

TEST_F(FrameRecord, InterpolationAtTheEndsAndHalfWay) {
  // Two records by hand: the older turned 0, the newer 90 degrees about y but
  // stored negated; wheels either side of the wrap; gear 2 going to 4.
  std::vector<uint8_t> older = hex(
      "000010 000000 000100 FFFF FF7F FF7F FF7F 10 F0 20 0080 0040 00C0 FFFF FF7F FF7F FF7F FA 05 F2 0010");
  // -(cos 45, 0, sin 45, 0): w and y at -0.7071 -> 9597, x and z at 0 -> 32767.
  std::vector<uint8_t> newer = hex(
      "000030 000010 000100 7D25 FF7F 7D25 FF7F 30 D0 40 0090 0040 00B0 FFFF FF7F FF7F FF7F 05 FA 04 0030");
  uint8_t out[FRAME_RECORD_BYTES];
  interpolate_rider_frame(out, older.data(), newer.data(), 0);
  EXPECT_EQ(hex_of(out, 39), hex_of(older.data(), 39));
  interpolate_rider_frame(out, older.data(), newer.data(), 1);
  EXPECT_EQ(hex_of(out, 39), hex_of(newer.data(), 39));

  interpolate_rider_frame(out, older.data(), newer.data(), 0.5f);
  auto value = [&](const char* name) {
    for (const Field& f : FIELDS)
      if (std::string(f.name) == name) return field_value(out, f);
    return -1;
  };
  EXPECT_EQ(value("x"), 0x200000);
  EXPECT_EQ(value("y"), 0x080000);
  EXPECT_EQ(value("z"), 0x000100);
  EXPECT_EQ(value("steer"), 0x20);
  EXPECT_EQ(value("swing"), 0xE0);
  EXPECT_EQ(value("fork"), 0x30);
  EXPECT_EQ(value("tx"), 0x8800);
  EXPECT_EQ(value("tz"), 0xB800);
  EXPECT_EQ(value("rpm"), 0x2000);
  // The shorter way: 45 degrees about y, w positive.
  auto q = [&](const char* name) { return value(name) / 65535.0 * 2 - 1; };
  EXPECT_NEAR(q("qw"), std::cos(PI / 8), 1e-4);
  EXPECT_NEAR(q("qy"), std::sin(PI / 8), 1e-4);
  EXPECT_NEAR(q("qx"), 0, 1e-4);
  // 250 and 5 lie ten steps apart across the wrap: half way is the wrap.
  EXPECT_EQ(value("front"), 0);
  EXPECT_EQ(value("rear"), 0);
  // Gear half way from 2 to 4; throttle and foot are the older record's.
  EXPECT_EQ(out[36], 0xF3);

  // A record going off the bike: no gear is blended with the off-bike mark.
  newer[36] = 0x77;
  interpolate_rider_frame(out, older.data(), newer.data(), 0.5f);
  EXPECT_EQ(out[36], older[36]);
}

}  // namespace

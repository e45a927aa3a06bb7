// rider_pose_test.cpp -- the rider posed from its bodies for drawing: a
// body model skinned with the posed bones puts its hands on the grips and
// its feet where the feet are, knees and elbows bend the right way, and
// the head looks where the bike goes.
#include "render/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/control.h"
#include "physics/world_fixture.h"
#include "render/render.h"

namespace {

// A body model of four vertices at the bind pose's hands and feet: hands
// at the ends of the arms along x (elbow + forearm), feet below the knees
// (knee − shin), each on its own bone.
struct HandsAndFeet {
  std::vector<float> positions, normals, tangents, weights;
  Mesh mesh;
  HandsAndFeet(const BikeSpec& s) {
    const Vec3* rest = s.extra_points;
    Vec3 bind[4] = {rest[0] - Vec3{s.forearm, 0, 0}, rest[1] + Vec3{s.forearm, 0, 0},
                    rest[4] - Vec3{0, s.shin, 0}, rest[5] - Vec3{0, s.shin, 0}};
    int bones[4] = {0, 1, 4, 5};
    positions.resize(2 * 4 * 3);
    normals.assign(2 * 4 * 3, 0);
    tangents.assign(2 * 4 * 3, 0);
    weights.assign(4 * EXTRA_POINTS, 0);
    for (int v = 0; v < 4; v++) {
      // The bind pose is the second half.
      float* p = &positions[(size_t)(4 + v) * 3];
      p[0] = bind[v].x, p[1] = bind[v].y, p[2] = bind[v].z;
      normals[(size_t)(4 + v) * 3 + 1] = 1;
      tangents[(size_t)(4 + v) * 3] = 1;
      weights[(size_t)v * EXTRA_POINTS + bones[v]] = 1;
    }
    mesh.vertex_count = 4;
    mesh.bone_count = EXTRA_POINTS;
    mesh.positions = positions.data();
    mesh.normals = normals.data();
    mesh.tangents = tangents.data();
    mesh.weights = weights.data();
  }
  ~HandsAndFeet() { mesh = Mesh{}; }
  // Skinned with the local bones as the drawing does, then taken from the
  // drawn torso's frame to the world.
  Vec3 skinned(const RiderSkeleton& k, int v) {
    mesh_skin(&mesh, mesh_rest, k.local_position, k.local_rotation);
    Vec3 local{positions[(size_t)v * 3], positions[(size_t)v * 3 + 1], positions[(size_t)v * 3 + 2]};
    return k.torso_position + mat3_mul(k.torso_rotation, local);
  }
  const Vec3* mesh_rest = nullptr;
};

class RiderPoseTest : public PhysicsWorld {};

Vec3 in_frame(const Mat3& r, Vec3 v) { return mat3_mul_transposed(r, v); }

TEST_F(RiderPoseTest, SkinnedHandsOnTheGripsFeetOnTheirPointsLimbsBentTheRightWay) {
  Rider* r = add_rider(60, 60, 0.3f);
  hold_torso(r);
  RiderPose rest;
  rider_pose(r, &rest);
  struct Case {
    const char* name;
    float lean;      // rad about the chassis's forward axis
    float steering;  // rad
    bool crash;
  } cases[] = {
      {"standing", 0, 0, false},
      {"leaning hard", 0.8f, 0, false},
      {"full lock", 0, 0.7f, false},
      {"leaning at full lock", -0.6f, -0.7f, false},
      {"crashed", 0, 0, true},
  };
  HandsAndFeet model(r->spec);
  model.mesh_rest = r->spec.extra_points;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RiderPose p = rest;
    // The lean turns the chassis and torso about the forward axis together.
    Quat q0{(float)rest.chassis_orientation[0], (float)rest.chassis_orientation[1],
            (float)rest.chassis_orientation[2], (float)rest.chassis_orientation[3]};
    Quat t0{(float)rest.torso_orientation[0], (float)rest.torso_orientation[1], (float)rest.torso_orientation[2],
            (float)rest.torso_orientation[3]};
    Quat q = quat_from_axis_angle(-mat3_column(quat_to_mat3(q0), 2), c.lean);
    Quat qc = quat_multiply(q, q0), qt = quat_multiply(q, t0);
    p.chassis_orientation[0] = qc.w, p.chassis_orientation[1] = qc.x, p.chassis_orientation[2] = qc.y,
    p.chassis_orientation[3] = qc.z;
    p.torso_orientation[0] = qt.w, p.torso_orientation[1] = qt.x, p.torso_orientation[2] = qt.y,
    p.torso_orientation[3] = qt.z;
    Vec3 pivot{(float)rest.chassis_position[0], (float)rest.chassis_position[1], (float)rest.chassis_position[2]};
    Vec3 torso{(float)rest.torso_position[0], (float)rest.torso_position[1], (float)rest.torso_position[2]};
    Vec3 moved = pivot + mat3_mul(quat_to_mat3(q), torso - pivot);
    p.torso_position[0] = moved.x, p.torso_position[1] = moved.y, p.torso_position[2] = moved.z;
    p.steering = c.steering;
    pose_rider(r, p);
    if (c.crash) {
      crash_rider(r);
      run(0.5);
    }
    RiderSkeleton k;
    rider_skeleton(r, &k);
    FootPositions feet = foot_positions(r);
    for (int i = 0; i < 2; i++) {
      SCOPED_TRACE(i == 0 ? "left" : "right");
      // Grips within reach: the skinned hand is on the grip.
      if (vec3_length(k.hand[i] - k.shoulder[i]) < 0.95f * (r->spec.upper_arm + r->spec.forearm)) {
        EXPECT_LT(vec3_length(model.skinned(k, i) - k.hand[i]), 0.05f);
      }
      if (vec3_length(feet.foot[i] - k.hip[i]) < 0.95f * (r->spec.thigh + r->spec.shin)) {
        EXPECT_LT(vec3_length(model.skinned(k, 2 + i) - feet.foot[i]), 0.05f);
      }
      if (c.crash) continue;
      // In the torso's frame: x right, y up, z back.
      const Mat3& t = k.torso_rotation;
      float out = i == 0 ? -1.0f : 1.0f;
      Vec3 knee = in_frame(t, k.knee[i] - k.hip[i]), foot = in_frame(t, k.foot[i] - k.hip[i]);
      EXPECT_LT(knee.z, std::min(0.0f, foot.z)) << "knee forward";
      EXPECT_GT(out * knee.x, 0) << "knee out";
      Vec3 mid = (k.shoulder[i] + k.hand[i]) * 0.5f;
      Vec3 elbow = in_frame(t, k.elbow[i] - mid);
      EXPECT_GT(elbow.z, 0) << "elbow back";
      EXPECT_LT(in_frame(t, k.elbow[i] - k.shoulder[i]).y, 0) << "elbow below the shoulder";
      EXPECT_GT(out * elbow.x, 0) << "elbow out";
    }
  }
}

TEST_F(RiderPoseTest, AtSpeedTheHeadFacesTheTravel) {
  Rider* r = add_rider(60, 60, 0);
  hold_torso(r);
  hold_upright(r);
  // 40 ft/s along the bike's forward axis (-z, heading 0).
  launch(r, {0, 0, -40});
  run(0.25);
  Vec3 position;
  Mat3 head;
  rider_head_pose(r, &position, &head);
  Vec3 v = rider_chassis_velocity(r);
  Vec3 travel = vec3_normalize({v.x, 0, v.z});
  Vec3 face = -mat3_column(head, 2);  // the head's z axis points backward
  Vec3 face_flat = vec3_normalize({face.x, 0, face.z});
  EXPECT_GT(vec3_dot(face_flat, travel), std::cos(10 * PI_F / 180));
  // Looking down a little, never up.
  EXPECT_LE(face.y, 0.05f);
  EXPECT_NEAR(vec3_length(mat3_column(head, 0)), 1, 1e-4);
}

}  // namespace

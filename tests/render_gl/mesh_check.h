// mesh_check.h -- the ground mesh as terrain_draw emitted it, and the
// checks a mesh must pass: triangles facing up, no vertex inside another
// triangle's edge, every inner edge shared by two triangles.
#pragma once

#include <array>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "render/render.h"

struct EmittedFan {
  int level, x, z, texture_level;
  std::vector<std::array<int, 2>> samples;  // the centre first
};

struct EmittedMesh {
  std::vector<EmittedFan> fans;
  static void record(void* context, const GroundFan& f) {
    EmittedFan out{f.level, f.x, f.z, f.texture_level, {}};
    for (int i = 0; i < f.count; i++) out.samples.push_back({f.samples[i][0], f.samples[i][1]});
    static_cast<EmittedMesh*>(context)->fans.push_back(std::move(out));
  }
};

struct MeshReport {
  int triangles = 0;
  int ring_points = 0;
  int downward = 0;       // triangles facing down or flat
  int t_junctions = 0;    // emitted vertices strictly inside an emitted edge
  int open_edges = 0;     // edges off the field's boundary not shared by exactly two triangles
  double area = 0;        // samples², seen from above
  std::string first_problem;
};

inline MeshReport check_mesh(const EmittedMesh& mesh, int samples) {
  MeshReport report;
  using Point = std::pair<int, int>;
  std::set<Point> vertices;
  std::map<std::pair<Point, Point>, int> edges;
  auto note = [&](const std::string& what) {
    if (report.first_problem.empty()) report.first_problem = what;
  };
  for (const EmittedFan& f : mesh.fans) {
    report.ring_points += (int)f.samples.size() - 1;
    for (const auto& s : f.samples) vertices.insert({s[0], s[1]});
    for (size_t i = 1; i + 1 < f.samples.size(); i++) {
      const auto &a = f.samples[0], &b = f.samples[i], &c = f.samples[i + 1];
      report.triangles++;
      // Seen from above (y up) with x and z: upward is a positive z-x cross.
      long cross = (long)(b[1] - a[1]) * (c[0] - a[0]) - (long)(b[0] - a[0]) * (c[1] - a[1]);
      if (cross <= 0) report.downward++;
      report.area += std::labs(cross) / 2.0;
      Point p[3] = {{a[0], a[1]}, {b[0], b[1]}, {c[0], c[1]}};
      for (int k = 0; k < 3; k++) {
        Point u = p[k], v = p[(k + 1) % 3];
        edges[u < v ? std::pair{u, v} : std::pair{v, u}]++;
      }
    }
  }
  int last = samples - 1;
  for (const auto& [edge, count] : edges) {
    auto [u, v] = edge;
    int dx = v.first - u.first, dz = v.second - u.second;
    int steps = std::gcd(std::abs(dx), std::abs(dz));
    for (int k = 1; k < steps; k++) {
      Point inside{u.first + dx / steps * k, u.second + dz / steps * k};
      if (vertices.count(inside)) {
        report.t_junctions++;
        note("vertex " + std::to_string(inside.first) + "," + std::to_string(inside.second) + " inside edge " +
             std::to_string(u.first) + "," + std::to_string(u.second) + " - " + std::to_string(v.first) + "," +
             std::to_string(v.second));
      }
    }
    bool boundary = (u.first == v.first && (u.first == 0 || u.first == last)) ||
                    (u.second == v.second && (u.second == 0 || u.second == last));
    if (!boundary && count != 2) {
      report.open_edges++;
      note("edge " + std::to_string(u.first) + "," + std::to_string(u.second) + " - " + std::to_string(v.first) +
           "," + std::to_string(v.second) + " in " + std::to_string(count) + " triangles");
    }
  }
  return report;
}

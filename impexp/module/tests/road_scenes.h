// Scene text the scene roads write: objects whose closed forms the roads know, and the files
// that hold it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace ROAD {

// The text scene files a road test writes, in the test's temporary folder under names of its
// own, removed with it.
class Scene_files {
public:
    explicit Scene_files(const std::string& kind) : m_kind(kind) {}
    Scene_files(const Scene_files&) = delete;
    Scene_files& operator=(const Scene_files&) = delete;
    ~Scene_files()
    {
        for (const std::string& file : m_files)
            std::remove(file.c_str());
    }
    // The file's path, the text written into it.
    std::string write(const std::string& name, const std::string& text)
    {
        m_files.push_back(::testing::TempDir() + std::to_string(getpid()) + "_" + m_kind + "_" + name + ".qv");
        std::ofstream(m_files.back()) << text;
        return m_files.back();
    }

private:
    std::string m_kind;
    std::vector<std::string> m_files;
};

// The ball as a text scene trilist: rings by segments of vertices on the unit sphere, each
// with the sphere's normal or, without `normals`, shaded by its facets' own, the triangles
// turned outwards. Its poles lie on the y axis and no meridian lies in a plane of the camera's
// axis, so that no pixel's ray runs along an edge.
inline std::string ball_trilist(int rings, int segments, bool normals)
{
    struct Point {
        double x, y, z;
    };
    const double pi = 3.14159265358979323846;
    std::vector<Point> points{{0, 1, 0}};
    for (int i = 1; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const double theta = pi * i / rings, phi = 2 * pi * (j + 0.5) / segments;
            points.push_back({std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi)});
        }
    points.push_back({0, -1, 0});
    std::vector<int> triangles;
    const int bottom = 1 + (rings - 1) * segments;
    auto at = [&](int ring, int j) { return 1 + (ring - 1) * segments + j % segments; };
    for (int j = 0; j < segments; ++j) {
        triangles.insert(triangles.end(), {0, at(1, j), at(1, j + 1)});
        triangles.insert(triangles.end(), {bottom, at(rings - 1, j + 1), at(rings - 1, j)});
    }
    for (int i = 1; i + 1 < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            triangles.insert(triangles.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            triangles.insert(triangles.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    std::string text = "    trilist vertex " + std::to_string(points.size()) + (normals ? " p n" : " p") + " triangle " +
                       std::to_string(triangles.size() / 3) + "\n    [";
    char number[40];
    for (const Point& p : points)
        for (int k = 0; k < (normals ? 6 : 3); ++k) {
            std::snprintf(number, sizeof number, " %.9g", k % 3 == 0 ? p.x : k % 3 == 1 ? p.y : p.z);
            text += number;
        }
    text += " ]\n    [";
    for (int index : triangles)
        text += " " + std::to_string(index);
    return text + " ]\n    end trilist\n";
}

} // namespace ROAD

// Embree's view of a traversed scene for the scene roads: the triangles of its region meshes
// in world space, as the ray tracers' builders read them, and whether a ray grazes an edge or a
// vertex of one of them, where float tracers and rasterisers may round to either side.
#pragma once

#include "raytrace/ral/ral_scene.h"
#include "raytrace/rtrt/testing/rtrt_scenes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ROAD {

inline std::vector<QV::RTI::Triangle> world_triangles(QV::DB::Transaction* transaction, QV::DB::Tag scene_tag)
{
    typedef qv::math::Matrix<double, 4, 4> Matrix4d;
    QV::RAL::Scene_params params;
    params.scene = scene_tag;
    QV::RAL::Scene scene(transaction, params);
    std::vector<QV::RTI::Triangle> triangles;
    for (std::uint64_t o = 0; o < scene.get_object_count(); ++o) {
        QV::RAL::Object object(&scene, o);
        Matrix4d m = Matrix4d::identity();
        if (!object.get_obj2world(&m))
            continue;
        for (std::uint64_t r = 0; r < object.get_region_count(); ++r) {
            QV::RAL::Region region(&scene, &object, r);
            for (std::uint32_t t = 0; t < region.get_tri_count(); ++t) {
                QV::RAL::Vector3f v[3];
                if (!region.get_triangle(t, v))
                    continue;
                QV::RTI::Triangle triangle;
                for (int j = 0; j < 3; ++j)
                    for (int k = 0; k < 3; ++k)
                        triangle.f[3 * j + k] = float(double(v[j][0]) * m(0, k) + double(v[j][1]) * m(1, k) +
                                                      double(v[j][2]) * m(2, k) + m(3, k));
                triangles.push_back(triangle);
            }
        }
    }
    return triangles;
}

// Whether the ray crosses some triangle in front of its origin within eps (in barycentric
// terms, computed in double precision) of one of its edges.
inline bool grazes(const QV::RTI::Ray& ray, const std::vector<QV::RTI::Triangle>& triangles, double eps)
{
    for (const QV::RTI::Triangle& tri : triangles) {
        double a[3], e1[3], e2[3], o[3], d[3];
        for (int k = 0; k < 3; ++k) {
            a[k] = tri.f[k];
            e1[k] = double(tri.f[3 + k]) - a[k];
            e2[k] = double(tri.f[6 + k]) - a[k];
            o[k] = double(ray.org[k]) - a[k];
            d[k] = ray.dir[k];
        }
        const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
        const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        if (std::fabs(det) < 1e-300)
            continue;
        const double u = (o[0] * p[0] + o[1] * p[1] + o[2] * p[2]) / det;
        const double q[3] = {o[1] * e1[2] - o[2] * e1[1], o[2] * e1[0] - o[0] * e1[2], o[0] * e1[1] - o[1] * e1[0]};
        const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
        const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
        if (t <= 0)
            continue;
        const double smallest = std::min(std::min(u, v), 1.0 - u - v);
        if (std::fabs(smallest) < eps)
            return true;
    }
    return false;
}

} // namespace ROAD

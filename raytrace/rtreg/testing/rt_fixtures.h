// Fixture meshes (a tessellated sphere, a random soup, duplicate and nested triangles), random
// rays through their box, and the same mesh in an Embree scene for reference hits.
#ifndef RAYTRACE_RTREG_TESTING_RT_FIXTURES_H
#define RAYTRACE_RTREG_TESTING_RT_FIXTURES_H

#include "scene/element/scene_object_tri.h"
#include "scene/render/rdiff.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace RTREG {
namespace testing {

struct Plain_mesh {
    std::vector<float> positions;       // x, y, z per vertex
    std::vector<std::uint32_t> corners; // three per triangle
    std::uint32_t triangle_count() const { return static_cast<std::uint32_t>(corners.size() / 3); }
};

// A UV sphere of radius 1 with about 2 x rings x segments triangles.
Plain_mesh make_sphere(std::uint32_t rings, std::uint32_t segments);
// Triangles with random corners in [-1, 1]^3 and sides up to size.
Plain_mesh make_soup(std::uint32_t count, float size, std::uint32_t seed);
// count copies of one triangle.
Plain_mesh make_duplicates(std::uint32_t count);
// count triangles in the plane z = 0 around one centre, each larger than the last.
Plain_mesh make_nested(std::uint32_t count);

std::unique_ptr<SCENE::Object_tri> to_object(const Plain_mesh& mesh);

// Rays from random points of a box grown around the mesh towards random directions.
std::vector<RDIFF::Ray> random_rays(const Plain_mesh& mesh, std::uint32_t count, std::uint32_t seed);

struct Embree_hit {
    bool hit;
    double t;
    std::uint32_t triangle;
};

// One mesh in an Embree scene on a single-thread device.
class Embree_mesh {
public:
    explicit Embree_mesh(const Plain_mesh& mesh);
    ~Embree_mesh();
    Embree_mesh(const Embree_mesh&) = delete;
    Embree_mesh& operator=(const Embree_mesh&) = delete;

    Embree_hit intersect(const RDIFF::Ray& ray, float t_min, float t_max) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Where a ray meets a triangle's plane, in double: the smallest of the three barycentric
// weights (negative outside) and the distance. False for a ray parallel to the plane.
bool barycentric_in_double(const Plain_mesh& mesh, std::uint32_t triangle, const RDIFF::Ray& ray,
                           double* smallest_weight, double* t);

} // namespace testing
} // namespace RTREG
} // namespace QV

#endif

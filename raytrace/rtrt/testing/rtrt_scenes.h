// Triangle sets and rays the kernel's tests and benchmarks share, and Embree holding the same
// triangles as the reference they are compared with.
#ifndef RAYTRACE_RTRT_TESTING_RTRT_SCENES_H
#define RAYTRACE_RTRT_TESTING_RTRT_SCENES_H

#include "raytrace/rtrt/kernel/rti_kernel.h"

#include <embree3/rtcore.h>

#include <cstdint>
#include <vector>

namespace QV {
namespace RTI {
namespace testing {

// n triangles of random size (edges up to `size`) scattered in the cube [-1, 1]^3.
std::vector<Triangle> random_triangles(unsigned n, float size, std::uint32_t seed);
// A unit sphere tessellated as rows × columns quads, two triangles each.
std::vector<Triangle> sphere(unsigned rows, unsigned columns, float radius = 1.0f);
// A grid of axis-aligned boxes: walls and floors that face the axes, as in a building.
std::vector<Triangle> box_grid(unsigned per_axis);
// Rays from random points of the cube [-2, 2]^3 towards random points of [-1, 1]^3.
std::vector<Ray> random_rays(unsigned n, std::uint32_t seed);
// Rays of a pinhole camera at `eye` looking at the origin, width × height.
std::vector<Ray> camera_rays(unsigned width, unsigned height, Vector eye);

class Embree_scene {
public:
    // threads: 0 lets Embree choose. `robust` asks for Embree's watertight mode, which its
    // default mode is not: there rays through shared edges and vertices may pass.
    explicit Embree_scene(std::vector<Triangle> const& triangles, unsigned threads = 0, bool robust = false);
    ~Embree_scene();
    Embree_scene(Embree_scene const&) = delete;
    Embree_scene& operator=(Embree_scene const&) = delete;

    Intersection intersect(Ray const& ray) const;
    bool occluded(Ray const& ray) const;

private:
    RTCDevice m_device = nullptr;
    RTCScene m_scene = nullptr;
};

} // namespace testing
} // namespace RTI
} // namespace QV

#endif

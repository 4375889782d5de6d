// Where a moving triangle of the build is: its vertices at a time, the box it sweeps over an
// interval of normalised shutter time and whether that swept solid meets a node's box. An
// object with s motion samples has keys 0 to s, key k at time k / s, each vertex moving
// linearly between keys; s = 0 is a triangle that stands still.
#ifndef RAYTRACE_BSP_TRI_MOTION_H
#define RAYTRACE_BSP_TRI_MOTION_H

#include "raytrace/bsp/tri_vertex_cache.h"

#include <cstdint>

namespace QV {
namespace BSP {

// The triangle at one time (clamped to the shutter), through the build cache or, in the
// direct form, straight from the scene.
void get_triangle_vertices(Bsp_geometry& scene, std::uint64_t assembly,
                           Bsp_triangle_vertex_cache& cache, const Moving_triangle& tri,
                           std::uint32_t s, float time, bool world, Vector3f out[3]);
void get_triangle_vertices_direct(Bsp_geometry& scene, std::uint64_t assembly,
                                  const Moving_triangle& tri, std::uint32_t s, float time,
                                  bool world, Vector3f out[3]);
// The solid of key segment k from t0 to t1 (inside that segment): the triangle at t0, then
// the triangle at t1, nine floats each.
void get_triangle_vertices(Bsp_geometry& scene, std::uint64_t assembly,
                           Bsp_triangle_vertex_cache& cache, const Moving_triangle& tri,
                           std::uint32_t s, float t0, float t1, std::uint32_t k, bool world,
                           float piece[18]);

Bbox3f compute_triangle_bbox(Bsp_geometry& scene, std::uint64_t assembly,
                             Bsp_triangle_vertex_cache& cache, const Moving_triangle& tri,
                             std::uint32_t s, float t0, float t1, bool world);
// Exact for linear motion between keys: the ends and every key strictly inside.
Bbox3f compute_triangle_bbox_direct(Bsp_geometry& scene, std::uint64_t assembly,
                                    const Moving_triangle& tri, std::uint32_t s, float t0,
                                    float t1, bool world);
// The swept box meets box (touching counts).
bool intersects_direct(Bsp_geometry& scene, std::uint64_t assembly, const Bbox3f& box,
                       const Moving_triangle& tri, std::uint32_t s, float t0, float t1,
                       bool world);

// The closed triangle and the closed box share a point (in single precision).
bool triangle_meets_box(const Bbox3f& box, const Vector3f& a, const Vector3f& b, const Vector3f& c);

// One overlap test of a swept piece with a node box.
class Obbox {
public:
    explicit Obbox(int max_depth, std::uint32_t split_axis = 0, float split_position = 0.0f,
                   bool flag = false)
        : m_max_depth(max_depth), m_split_axis(split_axis), m_split_position(split_position),
          m_flag(flag)
    {
    }
    // Conservative, by subdivision in time or space down to the maximum depth.
    bool tri_vs_aabb(const float piece[18], const Bbox3f& box, int depth) const;
    // Clips the end triangles and the vertex paths against the box's slabs; on overlap the
    // accumulated box grows by the overlapping part.
    bool tri_vs_aabb_2(const float piece[18], const Bbox3f& box);
    const Bbox3f& accumulated() const { return m_acc; }
    // The plane of the split the tested node came from; the tests do not read it.
    std::uint32_t split_axis() const { return m_split_axis; }
    float split_position() const { return m_split_position; }
    bool flag() const { return m_flag; }

private:
    int m_max_depth;
    std::uint32_t m_split_axis;
    float m_split_position;
    bool m_flag;
    Bbox3f m_acc = Bbox3f(Vector3f{3.4e38f, 3.4e38f, 3.4e38f}, Vector3f{-3.4e38f, -3.4e38f, -3.4e38f});
};

// Does the triangle's solid over [t0, t1] meet box? The plain form subdivides; the _ext form
// clips and, when it answers yes, leaves in tri the box of the parts inside (for s = 0 the
// triangle's own box, whatever the answer).
bool is_moving_triangle_intersects_bb(Bsp_geometry& scene, std::uint64_t assembly,
                                      Bsp_triangle_vertex_cache& cache, const Moving_triangle& tri,
                                      std::uint32_t s, float t0, float t1, bool world,
                                      const Bbox3f& box, std::uint32_t split_axis,
                                      float split_position, bool flag, int max_depth);
bool is_moving_triangle_intersects_bb_ext(Bsp_geometry& scene, std::uint64_t assembly,
                                          Bsp_triangle_vertex_cache& cache, Moving_triangle& tri,
                                          std::uint32_t s, float t0, float t1, bool world,
                                          const Bbox3f& box, std::uint32_t split_axis,
                                          float split_position, bool flag, int max_depth);

} // namespace BSP
} // namespace QV

#endif

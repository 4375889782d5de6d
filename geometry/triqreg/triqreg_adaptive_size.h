// How finely each face of a triangle or triangle/quad mesh will be refined under a length
// criterion, estimated before any refinement: every level halves the edges, so a face whose
// longest edge is r times the target length needs about log4(r^2) levels. For "length_pixel"
// edges are measured on the image plane at unit distance, and edges wholly outside the view
// do not count; otherwise in object space. The region builder cuts by the vertex counts and
// reports the triangle counts.
//
// Counts are 64-bit: a face at level 16 has more than 2^32 vertices.
#ifndef GEOMETRY_TRIQREG_TRIQREG_ADAPTIVE_SIZE_H
#define GEOMETRY_TRIQREG_TRIQREG_ADAPTIVE_SIZE_H

#include "geometry/gaplib/gaplib_gap_context.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace TRIQREG {

// Vertices and triangles of a face cut into 4^level parts.
uint64_t triangle_vertices(uint32_t level);
uint64_t quad_vertices(uint32_t level);
// The level whose refinement brings a longest squared edge s down to the squared target t;
// 0 when s is not above t, or t is 0 or not a number; at most 16.
uint32_t level_for(float s, float t);

class Triquad_adaptive_region_size {
public:
    Triquad_adaptive_region_size(const SCENE::Access_object<SCENE::Object_tri>& mesh,
                                 const GAPLIB::Default_gap_context& context);

    // Expected vertices of faces first .. first + n - 1.
    uint64_t operator()(uint32_t first, uint32_t n) const;
    // Expected triangles of the n faces named.
    uint64_t get_ntri(const uint32_t* faces, uint32_t n) const;

    uint64_t get_max_vertices() const { return m_max_vertices; }
    float get_low_factor() const { return m_low_factor; }
    uint32_t get_triangles() const { return m_triangles; }
    const std::vector<uint64_t>& get_vertex_counts() const { return m_vertex_counts; }
    const std::vector<uint32_t>& get_levels() const { return m_levels; }

private:
    std::vector<uint64_t> m_vertex_counts;
    std::vector<uint32_t> m_levels;
    uint32_t m_triangles = 0;
    uint64_t m_max_vertices = 0;
    float m_low_factor = 0.5f;
};

} // namespace TRIQREG
} // namespace QV

#endif

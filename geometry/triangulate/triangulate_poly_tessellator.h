// One polygon mesh object into a triangle mesh, or a triangle/quad mesh when quads may stay:
// triangles are copied, strips and fans unrolled, quads cut by the quad rule, and polygons
// (with their holes) projected to the plane they face most and ear-clipped, or fanned when
// the object says every polygon is convex. Per-corner attributes and per-primitive materials
// come along, so the output indexes the polygon's own vectors.
//
// Primitives the object cannot back (corners past its lists, vertex numbers past its vectors,
// coordinates that are not finite, holes without a polygon, polygons without area) are skipped;
// one warning per kind and object tells how many.
#ifndef GEOMETRY_TRIANGULATE_TRIANGULATE_POLY_TESSELLATOR_H
#define GEOMETRY_TRIANGULATE_TRIANGULATE_POLY_TESSELLATOR_H

#include "geometry/geolib/geolib_attr_creator.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_tri.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace TRIANGULATE {

class Poly_tessellator {
public:
    // output: an Object_triquad when keep_quads. Both stay with the caller.
    Poly_tessellator(const SCENE::Access_object<SCENE::Object_poly>& object, SCENE::Object_tri* output,
                     bool keep_quads);
    Poly_tessellator(const Poly_tessellator&) = delete;
    Poly_tessellator& operator=(const Poly_tessellator&) = delete;

    void run();

    // Corner numbers relative to the primitive's first corner.
    void add_prim_triangle(uint32_t prim, uint32_t i0, uint32_t i1, uint32_t i2);

    // What run skipped, by reason.
    struct Skips {
        uint32_t no_area = 0;
        uint32_t bad_vertex = 0;
        uint32_t not_finite = 0;
        uint32_t orphan_hole = 0;
    };
    const Skips& get_skips() const { return m_skips; }

private:
    void init_attributes();
    void finish_attributes();
    void copy_triangles();
    void triangulate_quad(uint32_t prim);
    void add_quad(uint32_t prim);
    void triangulate_convex_polygon(uint32_t prim);
    void triangulate_strip(uint32_t prim);
    bool triangulate_polygon(uint32_t prim, uint32_t holes, uint32_t points);
    bool find_projection_plane(uint32_t prim, SCENE::Vector3* axis_u, SCENE::Vector3* axis_v) const;
    void log_skips() const;

    // Corner range of a primitive and whether every corner names a vector.
    void range(uint32_t prim, uint32_t* first, uint32_t* count) const;
    bool corners_valid(uint32_t first, uint32_t count) const;
    uint32_t vertex(uint32_t corner) const;
    const SCENE::Vector3& position(uint32_t corner) const;

    SCENE::Access_object<SCENE::Object_poly> m_object;
    const SCENE::Poly_connectivity* m_connectivity = nullptr;
    std::vector<const SCENE::Attribute_object_shared*> m_sources;
    SCENE::Object_tri* m_output;
    bool m_keep_quads;
    std::vector<SCENE::Attribute_object_shared*> m_attribute_outputs;
    GEOLIB::Prim_attr_creator m_materials;
    uint32_t m_corner_total = 0;
    Skips m_skips;
};

} // namespace TRIANGULATE
} // namespace QV

#endif

// Carries per-primitive material indexes from a base mesh to a mesh made from it: finds the
// base's triangle and quad material runs, gives the output runs of its own and appends one
// material per output primitive.
#ifndef GEOMETRY_GEOLIB_GEOLIB_ATTR_CREATOR_H
#define GEOMETRY_GEOLIB_GEOLIB_ATTR_CREATOR_H

#include "base/attr/attribute_set.h"

#include <cstdint>

namespace QV {
namespace GEOLIB {

class Prim_attr_creator {
public:
    // Finds the base's triangle runs and, when quads is set, its quad runs.
    void init_base(const ATTR::Attribute_set* base, bool quads);
    // Gives the output triangle runs (and quad runs when quads is set) when the base has any.
    // Runs the output already carries are extended, never replaced, so that the primitives
    // it holds keep their materials.
    void init_output(ATTR::Attribute_set* output, bool quads);
    // Output runs that cover fewer than the given primitives are padded with material 0, so
    // that primitives the output held before runs existed keep a material of their own.
    void cover_existing(uint64_t triangles, uint64_t quads);

    bool has_prim_attr() const { return m_has_prim_attr; }
    // The base's triangle (or quad) material runs; null when it has none.
    const ATTR::Rle_uint_array* get_base_materials(bool quads) const
    {
        return quads ? m_base_quad_material : m_base_material;
    }
    void set_material_limit(uint32_t limit) { m_material_limit = limit; }

    // The material of base primitive i (a base quad when from_quad is set).
    uint32_t base_material(uint64_t i, bool from_quad) const;
    // Appends the material of base primitive i to the output runs of an output triangle or,
    // when to_quad is set, an output quad.
    void append(uint64_t i, bool from_quad, bool to_quad);
    // Appends the materials of the base's first count triangles in their runs.
    void copy_triangle_runs(uint64_t count);

private:
    void push(ATTR::Rle_uint_array* runs, uint32_t value, uint64_t count) const;

    bool m_initialized = false;
    bool m_has_prim_attr = false;
    bool m_has_material = false;
    bool m_has_quad_material = false;
    const ATTR::Rle_uint_array* m_base_material = nullptr;
    const ATTR::Rle_uint_array* m_base_quad_material = nullptr;
    uint32_t m_material_limit = 0xFFFFFFFFu;
    ATTR::Rle_uint_array* m_material = nullptr;
    ATTR::Rle_uint_array* m_quad_material = nullptr;
};

} // namespace GEOLIB
} // namespace QV

#endif

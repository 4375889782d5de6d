// Triangle meshes, the form tessellators produce and renderers draw, and triangle/quad
// meshes, which importers build for meshes that mix both.
#ifndef SCENE_ELEMENT_SCENE_OBJECT_TRI_H
#define SCENE_ELEMENT_SCENE_OBJECT_TRI_H

#include "scene/element/scene_object.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_poly_connectivity.h"

namespace QV {
namespace SCENE {

// Stores triangles as one flat list of corner entries, three in a row for each triangle, so the
// triangle count is derived from the list's length and no separate counter has to be kept in step.
class Object_tri : public Scene_element<Object_tri, make_class_id('_', 'O', 'b', 'T'), Object> {
public:
    // The vector source is an inherited member, which a constructor's initializer list cannot
    // name, so it is assigned in the body.
    explicit Object_tri(DB::Tag vector_source = DB::Tag()) { m_vector_source = vector_source; }

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    size_t get_size() const override
    {
        // Estimates from element counts, not capacity: 12 bytes per vector and 4 per corner. With
        // 100 vectors and 600 corners, 1200 + 2400 bytes are added to the object itself.
        return sizeof(*this) + m_vectors.size() * 12 + m_corners.size() * 4;
    }
    bool check_consistency(DB::Transaction* transaction) const override;
    bool check_attributes() const override;

    unsigned int add_tri(const Tri& tri);
    // Integer division drops an unfinished triangle: 7 corners count as 2 triangles.
    uint32_t get_tri_count() const { return static_cast<uint32_t>(m_corners.size() / 3); }
    uint32_t get_corner_count() const { return static_cast<uint32_t>(m_corners.size()); }
    const std::vector<uint32_t>& get_corners() const { return m_corners; }
    // Gives direct write access; the caller has to keep the length a multiple of three.
    std::vector<uint32_t>& edit_corners() { return m_corners; }

protected:
    // The vector count of the chain's root (0 for a chain that cannot be read).
    uint32_t root_vector_count(DB::Transaction* transaction) const;

    std::vector<uint32_t> m_corners;
};

// Adds a second flat list with four entries per quad. The inherited corner list and
// get_tri_count() cover the triangles alone.
class Object_triquad
    : public Scene_element<Object_triquad, make_class_id('_', 'O', 'b', 'Q'), Object_tri> {
public:
    Object_triquad() {}
    explicit Object_triquad(DB::Tag vector_source) { m_vector_source = vector_source; }

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    size_t get_size() const override
    {
        return sizeof(*this) + m_vectors.size() * 12 + (m_corners.size() + m_quad_corners.size()) * 4;
    }
    bool check_consistency(DB::Transaction* transaction) const override;
    bool check_attributes() const override;

    unsigned int add_quad(const Quad& quad);
    // Rounds down like the triangle count: 9 entries give 2 quads.
    uint32_t get_quad_count() const { return static_cast<uint32_t>(m_quad_corners.size() / 4); }
    const std::vector<uint32_t>& get_quad_corners() const { return m_quad_corners; }
    std::vector<uint32_t>& edit_quad_corners() { return m_quad_corners; }
    // Returns a stored flag; it is not worked out from the quad list on each call.
    bool is_triangles_only() const { return m_triangles_only; }
    Object_prim_typemap get_prim_types() const { return m_prim_types; }
    // Replaces the whole set instead of adding to it.
    void set_prim_types(Object_prim_typemap types) { m_prim_types = types; }
    // Moves the mesh into target as a triangle mesh; its quads stay here.
    void swap_to_object_tri(Object_tri& target);

protected:
    bool m_triangles_only = true;
    std::vector<uint32_t> m_quad_corners;
    Object_prim_typemap m_prim_types;
};

} // namespace SCENE
} // namespace QV

#endif

// Polygon meshes: primitives of any kind and vertex count, holes included, laid out by a
// polygon connectivity of their own.
#ifndef SCENE_ELEMENT_SCENE_OBJECT_POLY_H
#define SCENE_ELEMENT_SCENE_OBJECT_POLY_H

#include "base/stlext/pointers.h"
#include "scene/element/scene_object.h"
#include "scene/element/scene_poly_connectivity.h"

namespace QV {
namespace SCENE {

class Object_poly : public Scene_element<Object_poly, make_class_id('_', 'O', 'b', 'P'), Object> {
public:
    explicit Object_poly(DB::Tag vector_source = DB::Tag(), bool shared = true)
        : m_connectivity(new Poly_connectivity(shared))
    {
        m_vector_source = vector_source;
    }
    // The copy owns a connectivity of its own.
    Object_poly(const Object_poly& other)
        : Element(other), m_connectivity(new Poly_connectivity(*other.m_connectivity)),
          m_convex(other.m_convex)
    {
    }
    Object_poly& operator=(const Object_poly&) = delete;

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    size_t get_size() const override
    {
        return sizeof(*this) + m_vectors.size() * 12 + m_connectivity->get_size();
    }
    bool check_consistency(DB::Transaction* transaction) const override;
    bool check_attributes() const override;

    const Poly_connectivity& get_connectivity() const { return *m_connectivity; }
    Poly_connectivity& edit_connectivity() { return *m_connectivity; }
    bool is_convex() const { return m_convex; }
    void set_convex(bool convex) { m_convex = convex; }

private:
    STLEXT::Shared_ptr<Poly_connectivity> m_connectivity;
    bool m_convex = true;
};

} // namespace SCENE
} // namespace QV

#endif

/*
 * Stores and checks polygon meshes whose primitive layout is held by a separate connectivity
 * object. Reading and writing go through the base object, the connectivity and the convex flag, in
 * that order. The two checks tie the parts together: vertex entries must refer to existing
 * vectors, and attribute lists must have the lengths the connectivity implies.
 */
#include "scene/element/scene_object_poly.h"

#include "base/serial/serial.h"
#include "scene/element/scene_object_attr.h"

#include <algorithm>

namespace QV {
namespace SCENE {

const SERIAL::Serializable* Object_poly::serialize(SERIAL::Serializer* serializer) const
{
    Object::serialize(serializer);
    m_connectivity->serialize(serializer);
    serializer->write(m_convex);
    return this + 1;
}

SERIAL::Serializable* Object_poly::deserialize(SERIAL::Deserializer* deserializer)
{
    Object::deserialize(deserializer);
    m_connectivity->deserialize(deserializer);
    deserializer->read(&m_convex);
    return this + 1;
}

void Object_poly::dump() const
{
    m_connectivity->dump();
    if (LOG::ILogger* log = logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "   %lu vectors",
                  static_cast<unsigned long>(m_vectors.size()));
}

bool Object_poly::check_consistency(DB::Transaction* transaction) const
{
    if (!Object::check_consistency(transaction))
        return false;
    // Declared here so that any access resolve_vector_root puts in it lasts while root is in use.
    std::unique_ptr<DB::Access<Object, true>> holder;
    const Object* root = resolve_vector_root(*this, transaction, &holder);
    // Without a root the count is 0, so any vertex entry fails the test below.
    const uint32_t vectors = root ? root->get_vector_count() : 0;
    const std::vector<uint32_t>& entries = m_connectivity->get_vertices();
    // max_element needs a non-empty range before its result can be dereferenced. Comparing the
    // largest entry covers the rest: with 8 vectors, a largest entry of 7 passes and 8 fails.
    if (entries.empty()) {
        if (vectors == 0)
            return false;
    } else if (*std::max_element(entries.begin(), entries.end()) >= vectors) {
        return false;
    }
    return m_connectivity->check_consistency();
}

bool Object_poly::check_attributes() const
{
    if (!Object::check_attributes())
        return false;
    const Poly_connectivity& c = *m_connectivity;
    // A pure connectivity with a uniform count of 0 is taken as having no primitives, without
    // asking for its count.
    const uint32_t prims = (c.is_pure() && c.get_uniform_count() == 0) ? 0 : c.get_prim_count();
    for (const auto& entry : m_attributes.get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        if (!attribute)
            continue;
        if (attribute->get_class_id() == Attribute_object::CLASS_ID) {
            const auto* object = static_cast<const Attribute_object*>(attribute);
            if (object->get_per() == OBJ_PER_PRIMITIVE && object->get_listsize() != prims)
                return false;
            if (object->get_per() == OBJ_PER_VERTEX && object->get_listsize() != c.get_vertex_count())
                return false;
        } else if (attribute->get_class_id() == Attribute_object_shared::CLASS_ID) {
            // A shared attribute has one index per mesh vertex, so its index list is measured, not
            // its value list.
            const auto* shared = static_cast<const Attribute_object_shared*>(attribute);
            if (shared->get_per() != OBJ_PER_VERTEX ||
                shared->get_indices().size() != c.get_vertex_count())
                return false;
        }
    }
    return true;
}

} // namespace SCENE
} // namespace QV

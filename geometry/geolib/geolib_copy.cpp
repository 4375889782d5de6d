/*
 * Copies vectors, triangles and attributes from one mesh into another, and tests whether a mesh
 * still stores values per triangle corner. Vectors and triangles are appended to what the target
 * holds; a null target makes the copies do nothing. unparent builds on copy_vectors to give the
 * target vectors of its own. copy_triangles takes the corner indexes over unchanged, so they have
 * to mean the same vectors in the target as in the source.
 */
#include "geometry/geolib/geolib.h"
#include "geometry/geolib/geolib_attr_creator.h"
#include "geometry/geolib/geolib_attributes.h"

#include <algorithm>

namespace QV {
namespace GEOLIB {

void Geolib_module::copy_vertex_attributes(const SCENE::Object& source, SCENE::Object* target)
{
    if (!target)
        return;
    for (const auto& entry : source.get_attributes().get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        // is_type_of also accepts classes derived from Attribute_object, so more than the plain
        // per-vertex attributes is copied.
        if (attribute && attribute->is_type_of(SCENE::Attribute_object::CLASS_ID) &&
            static_cast<const SCENE::Attribute_object*>(attribute)->get_per() == SCENE::OBJ_PER_VERTEX)
            target->get_attributes().attach(ATTR::Attribute_ptr(attribute->copy()));
    }
}

void Geolib_module::copy_vectors(const SCENE::Access_object<SCENE::Object>& source, SCENE::Object* target,
                                 unsigned int count)
{
    if (!target)
        return;
    const std::vector<SCENE::Vector3>& from = source.get_vectors();
    const uint32_t v = static_cast<uint32_t>(from.size());
    // count may ask for more room than the source fills: with 100 source vectors and a count of
    // 150, space for 150 is reserved and 100 are appended.
    const uint32_t n = std::max<uint32_t>(count, v);
    std::vector<SCENE::Vector3>& to = target->edit_vectors();
    if (to.capacity() < n)
        to.reserve(n);
    to.insert(to.end(), from.begin(), from.end());
    // Without a root object the vectors are still copied, but no attributes.
    const SCENE::Object* vectors_object = source.get_root();
    if (!vectors_object)
        return;
    for (const auto& entry : vectors_object->get_attributes().get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        if (!attribute || attribute->get_class_id() != SCENE::Attribute_object::CLASS_ID ||
            static_cast<const SCENE::Attribute_object*>(attribute)->get_per() != SCENE::OBJ_PER_VECTOR)
            continue;
        // Derivatives the target already has are kept rather than replaced.
        if (attribute->get_id() == SCENE::ATTR_OBJ_DERIVS &&
            target->get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS))
            continue;
        // The list has n entries, so it also covers vectors added later up to count. Value i goes
        // to entry i, which matches the vectors when the target held none before the call.
        auto* copy = new SCENE::Attribute_object(attribute->get_id(), attribute->get_type(), n,
                                                 SCENE::OBJ_PER_VECTOR);
        const uint32_t values = std::min(v, attribute->get_listsize());
        for (uint32_t i = 0; i < values; ++i)
            copy_attribute_value(*attribute, i, *copy, i);
        target->get_attributes().attach(ATTR::Attribute_ptr(copy));
    }
}

void Geolib_module::unparent(const SCENE::Access_object<SCENE::Object>& source, SCENE::Object* target,
                             unsigned int count)
{
    if (!target)
        return;
    copy_vectors(source, target, count);
    // The default tag drops the link to a parent's vectors; reorder_vectors_from_triangles refuses
    // meshes that still have a valid one.
    target->set_vector_source(DB::Tag());
}

void Geolib_module::copy_triangles(const SCENE::Access_object<SCENE::Object_tri>& source, SCENE::Object_tri* target)
{
    if (!target || !source.get_ptr())
        return;
    const SCENE::Object_tri& from = *source;
    const uint32_t t = from.get_tri_count();
    // Read before the loop, because add_tri changes the count and cover_existing needs the number
    // of earlier triangles.
    const uint64_t had = target->get_tri_count();
    std::vector<uint32_t>& corners = target->edit_corners();
    // A target with 2 triangles and a source with 5 need room for 6 + 15 = 21 corners.
    if (corners.capacity() < corners.size() + size_t(t) * 3)
        corners.reserve(corners.size() + size_t(t) * 3);
    for (uint32_t i = 0; i < t; ++i)
        target->add_tri(SCENE::Tri{{from.get_corners()[3 * size_t(i)], from.get_corners()[3 * size_t(i) + 1],
                                    from.get_corners()[3 * size_t(i) + 2]}});
    Prim_attr_creator creator;
    creator.init_base(&from.get_attributes(), false);
    creator.init_output(&target->get_attributes(), false);
    // Triangles the target held before keep their materials (0 when it had none).
    creator.cover_existing(had, 0);
    creator.copy_triangle_runs(t);
    target->set_bbox(from.get_bbox());
    target->set_bbox_m(from.get_bbox_m());
    target->set_max_displace(from.get_max_displace());
}

// Shared and triquad attributes fail whatever they hold, while a plain attribute fails only when
// it is per vertex. Other classes, such as those computed on demand, do not count against the
// mesh.
bool Geolib_module::is_attribute_aligned(const SCENE::Object_tri& object)
{
    for (const auto& entry : object.get_attributes().get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        if (!attribute)
            continue;
        const uint32_t id = attribute->get_class_id();
        if (id == SCENE::Attribute_object_shared::CLASS_ID || id == SCENE::Attribute_object_triquad::CLASS_ID)
            return false;
        if (id == SCENE::Attribute_object::CLASS_ID &&
            static_cast<const SCENE::Attribute_object*>(attribute)->get_per() == SCENE::OBJ_PER_VERTEX)
            return false;
    }
    return true;
}

} // namespace GEOLIB
} // namespace QV

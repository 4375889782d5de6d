/*
 * Turns indexed attributes into per-vector ones in two passes. The first walks the target's
 * corners, compares the attribute values they name and rewrites each index slot, giving a new
 * vector number to a corner whose values differ from those already met at its vector. The second,
 * run once the final vector count is known, sizes the vectors and attributes and fills them from
 * the remembered corners. The rewritten index slots link the passes: they tell where each
 * remembered corner's values belong.
 */
#include "geometry/geolib/geolib_attribute_aligner.h"

#include "geometry/geolib/geolib.h"
#include "geometry/geolib/geolib_attributes.h"

#include <cstring>

namespace QV {
namespace GEOLIB {

namespace {

// Triangle and quad numbers must stay below this bit, or a triangle would be taken for a quad.
const uint32_t QUAD_BIT = 0x80000000u;

bool is_indexed_class(const ATTR::Attribute& attribute)
{
    const uint32_t id = attribute.get_class_id();
    return id == SCENE::Attribute_object_shared::CLASS_ID || id == SCENE::Attribute_object_triquad::CLASS_ID;
}

bool is_quad(const Attribute_aligner::Pair& corner)
{
    return (corner.first & QUAD_BIT) != 0;
}

size_t position_of(const Attribute_aligner::Pair& corner)
{
    // Quad 2, corner 1 is at position 9 of the quad list; triangle 2, corner 1 is at position 7 of
    // the triangle list.
    if (is_quad(corner))
        return size_t(corner.first & ~QUAD_BIT) * 4 + corner.second;
    return size_t(corner.first) * 3 + corner.second;
}

} // namespace

Attribute_aligner::Attribute_aligner(const SCENE::Access_object<SCENE::Object_tri>& source,
                                     SCENE::Object_tri* target)
    : m_source(source), m_target(target)
{
    // Triangles are copied only into a target that has none. A target that is the source itself
    // has equal counts, so this is false for it.
    m_needs_triangles = target && target->get_corner_count() < 3 && source.get_ptr() &&
                        source->get_corner_count() > 2;
    m_corner_lists.resize(m_source.get_vectors().size());
    init();
}

void Attribute_aligner::init()
{
    if (!m_source.get_ptr())
        return;
    for (const auto& entry : m_source->get_attributes().get_attributes())
        if (entry.second && is_indexed_class(*entry.second)) {
            // Holding the pointer keeps the indexed values readable after
            // prepare_vectors_and_attributes detaches the attribute from a target that is also the
            // source.
            m_shared_attributes.push_back(entry.second);
            m_shared_sizes.push_back(static_cast<uint32_t>(entry.second->get_type().sizeof_all()));
        }
}

bool Attribute_aligner::run()
{
    if (m_shared_attributes.empty() || !m_target)
        return false;
    if (m_needs_triangles)
        Geolib_module::copy_triangles(m_source, m_target);
    // Split vectors are numbered after the source's: with 100 vectors the first split becomes 100.
    // After the walk this is the final vector count.
    m_next_vector = static_cast<uint32_t>(m_source.get_vectors().size());
    std::vector<uint32_t>& corners = m_target->edit_corners();
    const uint32_t triangles = static_cast<uint32_t>(corners.size() / 3);
    for (uint32_t t = 0; t < triangles; ++t)
        for (unsigned int c = 0; c < 3; ++c)
            align_vertex(Pair(t, c), corners[size_t(t) * 3 + c]);
    // Quad corners go through the same lists as triangle corners, so a quad can share a vector
    // that a triangle split off.
    if (m_target->get_class_id() == SCENE::Object_triquad::CLASS_ID) {
        std::vector<uint32_t>& quads = static_cast<SCENE::Object_triquad*>(m_target)->edit_quad_corners();
        const uint32_t count = static_cast<uint32_t>(quads.size() / 4);
        for (uint32_t q = 0; q < count; ++q)
            for (unsigned int c = 0; c < 4; ++c)
                align_vertex(Pair(q | QUAD_BIT, c), quads[size_t(q) * 4 + c]);
    }
    prepare_vectors_and_attributes();
    fill_vectors_and_attributes();
    return true;
}

uint32_t Attribute_aligner::target_index(const Pair& corner) const
{
    if (is_quad(corner))
        return static_cast<const SCENE::Object_triquad*>(m_target)->get_quad_corners()[position_of(corner)];
    return m_target->get_corners()[position_of(corner)];
}

void Attribute_aligner::align_vertex(const Pair& corner, unsigned int& index_slot)
{
    // Each slot is visited once, so it still holds the source's index here.
    const uint32_t v = index_slot;
    // A corner naming no vector of the source stays as it is.
    if (v >= m_corner_lists.size())
        return;
    std::vector<Pair>& list = m_corner_lists[v];
    // The first corner met keeps the vector's own number, so entry 0 of a list stands for the
    // original vector and later entries for its splits.
    if (list.empty()) {
        list.push_back(corner);
        return;
    }
    for (const Pair& met : list)
        if (is_equal(corner, met)) {
            // The slot of the met corner was already rewritten. If vector 7 of 100 is met with
            // values A, B, A, the slots become 7, 100 and 7.
            index_slot = target_index(met);
            return;
        }
    list.push_back(corner);
    index_slot = m_next_vector++;
}

uint32_t Attribute_aligner::index_at(size_t i, const Pair& corner) const
{
    const ATTR::Attribute& attribute = *m_shared_attributes[i];
    const size_t position = position_of(corner);
    const std::vector<uint32_t>* list = nullptr;
    if (is_quad(corner)) {
        // An attribute without quad indices names no value at a quad corner, which the
        // out-of-range index expresses.
        if (attribute.get_class_id() != SCENE::Attribute_object_triquad::CLASS_ID)
            return 0xFFFFFFFFu;
        list = &static_cast<const SCENE::Attribute_object_triquad&>(attribute).get_quad_indices();
    } else {
        list = &static_cast<const SCENE::Attribute_object_shared&>(attribute).get_indices();
    }
    return position < list->size() ? (*list)[position] : 0xFFFFFFFFu;
}

bool Attribute_aligner::is_equal(const Pair& a, const Pair& b) const
{
    for (size_t i = 0; i < m_shared_attributes.size(); ++i) {
        const uint32_t ia = index_at(i, a), ib = index_at(i, b);
        // Equal indexes need no look at the values; this also covers two corners that both name
        // none.
        if (ia == ib)
            continue;
        // An index beyond the values is a value of its own.
        const ATTR::Attribute& attribute = *m_shared_attributes[i];
        const uint32_t values = attribute.get_listsize();
        if (ia >= values || ib >= values)
            return false;
        // The comparison is by bytes, so floats 0.0 and -0.0 count as different and split the
        // vector.
        if (std::memcmp(attribute.get_values(ia), attribute.get_values(ib), m_shared_sizes[i]) != 0)
            return false;
    }
    return true;
}

void Attribute_aligner::prepare_vectors_and_attributes()
{
    ATTR::Attribute_set& attributes = m_target->get_attributes();
    for (const ATTR::Attribute_ptr& shared : m_shared_attributes) {
        auto* made = new SCENE::Attribute_object(shared->get_id(), shared->get_type(), m_next_vector,
                                                 SCENE::OBJ_PER_VECTOR);
        m_new_attributes.push_back(made);
        if (!m_needs_triangles)
            attributes.detach(shared->get_id());
        attributes.attach(ATTR::Attribute_ptr(made));
    }
    // Splitting writes into the vectors, so a target that takes them from elsewhere first gets its
    // own copy. The link is cleared only after copying, and the source then reads from the target.
    if (m_target->get_vector_source().is_valid() || (m_needs_triangles && m_target->get_vector_count() == 0)) {
        Geolib_module::copy_vectors(SCENE::Access_object<SCENE::Object>(m_source), m_target, m_next_vector);
        m_target->set_vector_source(DB::Tag());
        m_source.set(m_target);
    }
    // Gathered after attaching and copying, so that the new attributes and the copied ones are
    // both resized and duplicated along with the vectors.
    m_vector_attributes.clear();
    for (auto& entry : attributes.get_attributes()) {
        ATTR::Attribute* attribute = entry.second.get();
        if (attribute && attribute->get_class_id() == SCENE::Attribute_object::CLASS_ID &&
            static_cast<SCENE::Attribute_object*>(attribute)->get_per() == SCENE::OBJ_PER_VECTOR)
            m_vector_attributes.push_back(static_cast<SCENE::Attribute_object*>(attribute));
    }
    // All growth happens here, before filling; duplicate_vector relies on it and skips numbers
    // past the end.
    m_target->edit_vectors().resize(m_next_vector, SCENE::make_vector3(0, 0, 0));
    if (m_next_vector != 0)
        for (SCENE::Attribute_object* attribute : m_vector_attributes)
            attribute->set_listsize(m_next_vector);
}

void Attribute_aligner::fill_vectors_and_attributes()
{
    for (size_t j = 0; j < m_corner_lists.size(); ++j) {
        const std::vector<Pair>& list = m_corner_lists[j];
        if (list.empty())
            continue;
        vertex_to_vector_attributes(static_cast<unsigned int>(j), list[0]);
        // The duplicate comes first because it also copies the new attributes' values from the
        // original vector; the corner's own values must be written over them.
        for (size_t k = 1; k < list.size(); ++k)
            vertex_to_vector_attributes(duplicate_vector(static_cast<unsigned int>(j), list[k]), list[k]);
    }
}

unsigned int Attribute_aligner::duplicate_vector(unsigned int vector, const Pair& corner)
{
    const uint32_t m = target_index(corner);
    // Both references may name the same vector when the target is the source, which is fine
    // because nothing is resized while they are held.
    const std::vector<SCENE::Vector3>& from = m_source.get_vectors();
    std::vector<SCENE::Vector3>& to = m_target->edit_vectors();
    if (m >= to.size())
        return m;
    if (vector < from.size())
        to[m] = from[vector];
    for (SCENE::Attribute_object* attribute : m_vector_attributes)
        if (vector < attribute->get_listsize() && m < attribute->get_listsize())
            copy_attribute_value(*attribute, vector, *attribute, m);
    return m;
}

void Attribute_aligner::vertex_to_vector_attributes(unsigned int vector, const Pair& corner)
{
    for (size_t i = 0; i < m_shared_attributes.size(); ++i) {
        const ATTR::Attribute& shared = *m_shared_attributes[i];
        const uint32_t index = index_at(i, corner);
        SCENE::Attribute_object* made = m_new_attributes[i];
        // A corner naming no value leaves zero bytes.
        if (index >= shared.get_listsize() || vector >= made->get_listsize())
            continue;
        copy_attribute_value(shared, index, *made, vector);
    }
}

} // namespace GEOLIB
} // namespace QV

/*
 * Holds triangle and mixed triangle/quad meshes as flat lists of vector indices, three per
 * triangle and four per quad. Object_triquad extends Object_tri by a second list, and its storage
 * and check methods call the base version first. Vector indices are checked against the object at
 * the end of the vector source chain, which needs a transaction, so deserialize checks only that
 * the lists divide evenly. swap_to_object_tri hands the triangle part over to a plain triangle
 * object.
 */
#include "scene/element/scene_object_tri.h"

#include "base/serial/serial.h"

namespace QV {
namespace SCENE {

namespace {

// An empty list passes, even with count 0.
bool all_below(const std::vector<uint32_t>& corners, uint32_t count)
{
    for (uint32_t corner : corners)
        if (corner >= count)
            return false;
    return true;
}

} // namespace

unsigned int Object_tri::add_tri(const Tri& tri)
{
    // Taken before the insertion: with 6 corners stored, the new triangle is number 2.
    const unsigned int number = static_cast<unsigned int>(m_corners.size() / 3);
    grow_for(m_corners, 3);
    m_corners.insert(m_corners.end(), tri.v, tri.v + 3);
    return number;
}

const SERIAL::Serializable* Object_tri::serialize(SERIAL::Serializer* serializer) const
{
    Object::serialize(serializer);
    write_counted32(serializer, m_corners);
    return this + 1;
}

// Reads what serialize wrote and refuses a list that ends in a partial triangle; 7 corners fail, 6
// or 0 pass.
SERIAL::Serializable* Object_tri::deserialize(SERIAL::Deserializer* deserializer)
{
    Object::deserialize(deserializer);
    read_counted32(deserializer, &m_corners, "triangle corners");
    // Renderers take three corners per triangle.
    check_read(deserializer, m_corners.size() % 3 == 0, "triangle corner count not a multiple of 3");
    return this + 1;
}

void Object_tri::dump() const
{
    if (LOG::ILogger* log = logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB,
                  "triangle object: %d triangles, %d shared vertices, %d vectors",
                  static_cast<int>(m_corners.size() / 3), static_cast<int>(m_corners.size()),
                  static_cast<int>(m_vectors.size()));
}

// Counts the vectors the corners refer to, which may belong to another object. Returns 0 if no
// root is found, so any corner then fails the range check.
uint32_t Object_tri::root_vector_count(DB::Transaction* transaction) const
{
    // Must outlive root, since the access to the other object may be held here.
    std::unique_ptr<DB::Access<Object, true>> holder;
    const Object* root = resolve_vector_root(*this, transaction, &holder);
    return root ? root->get_vector_count() : 0;
}

bool Object_tri::check_consistency(DB::Transaction* transaction) const
{
    if (!Object::check_consistency(transaction))
        return false;
    if (!all_below(m_corners, root_vector_count(transaction)))
        return false;
    // Applies to plain triangle objects alone, not to derived classes: a first texture attribute
    // with more than one array element must come with the derivatives attribute.
    if (get_class_id() == Object_tri::CLASS_ID) {
        const ATTR::Attribute* texture = m_attributes.lookup(ATTR_TEXTURE_0);
        if (texture && texture->get_arraysize() > 1 && !m_attributes.lookup(ATTR_OBJ_DERIVS))
            return false;
    }
    return true;
}

// Compares attribute list lengths with the corner list. Per-vertex lists have one entry per
// corner, so 2 triangles need 6 even when they share vectors.
bool Object_tri::check_attributes() const
{
    if (!Object::check_attributes())
        return false;
    const size_t n = m_corners.size();
    for (const auto& entry : m_attributes.get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        if (!attribute)
            continue;
        if (attribute->get_class_id() == Attribute_object::CLASS_ID) {
            const auto* object = static_cast<const Attribute_object*>(attribute);
            // Derived classes are left out because their primitives are not just these triangles;
            // Object_triquad makes its own comparison.
            if (object->get_per() == OBJ_PER_PRIMITIVE && get_class_id() == Object_tri::CLASS_ID &&
                object->get_listsize() != n / 3)
                return false;
            if (object->get_per() == OBJ_PER_VERTEX && object->get_listsize() != n)
                return false;
        } else if (attribute->get_class_id() == Attribute_object_shared::CLASS_ID) {
            // Here the indices are counted, one per corner, since several corners may share a
            // value.
            const auto* shared = static_cast<const Attribute_object_shared*>(attribute);
            if (shared->get_per() != OBJ_PER_VERTEX || shared->get_indices().size() != n)
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

unsigned int Object_triquad::add_quad(const Quad& quad)
{
    // Quads are numbered apart from triangles, so the first quad is number 0 whatever the triangle
    // count.
    const unsigned int number = static_cast<unsigned int>(m_quad_corners.size() / 4);
    grow_for(m_quad_corners, 4);
    m_quad_corners.insert(m_quad_corners.end(), quad.v, quad.v + 4);
    // The flag and the primitive type set must follow the quad list, as both are stored with the
    // object.
    m_triangles_only = false;
    m_prim_types.add(PRIM_QUAD);
    return number;
}

const SERIAL::Serializable* Object_triquad::serialize(SERIAL::Serializer* serializer) const
{
    Object_tri::serialize(serializer);
    // The flag, the quad corners and the primitive types follow the triangle part, and deserialize
    // reads them in this order.
    serializer->write(m_triangles_only);
    write_counted32(serializer, m_quad_corners);
    m_prim_types.serialize(serializer);
    return this + 1;
}

SERIAL::Serializable* Object_triquad::deserialize(SERIAL::Deserializer* deserializer)
{
    Object_tri::deserialize(deserializer);
    deserializer->read(&m_triangles_only);
    read_counted32(deserializer, &m_quad_corners, "quad corners");
    m_prim_types.deserialize(deserializer);
    // Quad corners are taken in fours, so a list of 6 is refused here even if the triangle list
    // was fine.
    check_read(deserializer, m_quad_corners.size() % 4 == 0, "quad corner count not a multiple of 4");
    return this + 1;
}

void Object_triquad::dump() const
{
    if (LOG::ILogger* log = logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB,
                  "triangle/quad object: %d triangles + %d quads, %d+%d vertices, %d vectors",
                  static_cast<int>(m_corners.size() / 3), static_cast<int>(m_quad_corners.size() / 4),
                  static_cast<int>(m_corners.size()), static_cast<int>(m_quad_corners.size()),
                  static_cast<int>(m_vectors.size()));
}

bool Object_triquad::check_consistency(DB::Transaction* transaction) const
{
    if (!Object_tri::check_consistency(transaction))
        return false;
    // The base call has covered the triangle corners; this adds the quad corners with the same
    // vector count.
    return all_below(m_quad_corners, root_vector_count(transaction));
}

bool Object_triquad::check_attributes() const
{
    if (!Object_tri::check_attributes())
        return false;
    const size_t tris = m_corners.size() / 3;
    const size_t quads = m_quad_corners.size() / 4;
    for (const auto& entry : m_attributes.get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        if (!attribute)
            continue;
        if (attribute->get_class_id() == Attribute_object_triquad::CLASS_ID) {
            const auto* triquad = static_cast<const Attribute_object_triquad*>(attribute);
            // The two index lists are compared separately. For 2 triangles and 1 quad, 6 triangle
            // indices and 4 quad indices match.
            if (triquad->get_per() != OBJ_PER_VERTEX || triquad->get_indices().size() / 3 != tris ||
                triquad->get_quad_indices().size() / 4 != quads)
                return false;
        } else if (attribute->get_class_id() == Attribute_object::CLASS_ID) {
            const auto* object = static_cast<const Attribute_object*>(attribute);
            // A per-primitive list covers one kind of face, so its length may match either count.
            // With 10 triangles and 4 quads, 10 or 4 entries pass and 14 fail.
            if (object->get_per() == OBJ_PER_PRIMITIVE && object->get_listsize() != tris &&
                object->get_listsize() != quads)
                return false;
        }
    }
    return true;
}

// Exchanges the object data and triangle corners with target, then turns target's attributes into
// forms a plain triangle object can use. Quad corners stay behind, so this suits meshes without
// quads.
void Object_triquad::swap_to_object_tri(Object_tri& target)
{
    swap_object(target);
    m_corners.swap(target.edit_corners());
    ATTR::Attribute_set& set = target.get_attributes();
    // The ids are collected first because detaching and attaching change the set that the loop
    // walks through.
    std::vector<uint32_t> replace;
    for (const auto& entry : set.get_attributes())
        if (entry.second && entry.second->get_class_id() == Attribute_object_triquad::CLASS_ID)
            replace.push_back(entry.first);
    for (uint32_t id : replace) {
        // Holding the detached attribute keeps it alive while its shared part is copied; the new
        // attribute goes in after the old one is out.
        ATTR::Attribute_ptr old = set.detach(id);
        const auto* triquad = static_cast<const Attribute_object_triquad*>(old.get());
        // The shared part of a triangle/quad attribute object is a whole shared one.
        set.attach(ATTR::Attribute_ptr(new Attribute_object_shared(*triquad)));
    }
    // Material indices for quads have no use in an object that has only triangles.
    set.detach(ATTR_OBJ_QUAD_MATERIAL_INDEX);
}

} // namespace SCENE
} // namespace QV

/*
 * Moves attributes between sets with three kinds of ownership: gathering for a welder shares the
 * entries, flags and parameters are cloned, and single values are copied with their storage
 * duplicated. It also decides whether two meshes may be welded into one. That decision rests on a
 * table of attribute ids per category, filled once and then only read, from which each
 * discriminant collects the ids whose values must match. Geometry attributes are compared by type
 * whatever is enabled.
 */
#include "geometry/geolib/geolib_attributes.h"

#include <cstring>
#include <mutex>

namespace QV {
namespace GEOLIB {

using SCENE::Attribute_object;

bool is_geometry_attribute(uint32_t id)
{
    return id == SCENE::ATTR_OBJ_NORMAL || id == SCENE::ATTR_OBJ_MOTION ||
           id == SCENE::ATTR_OBJ_DERIVS || (id >= SCENE::ATTR_TEXTURE_0 && id < SCENE::ATTR_TEXTURE_0 + 256);
}

void flat_copy_object_attributes(const ATTR::Attribute_set& source, ATTR::Attribute_set& destination,
                                 SCENE::Object_per per)
{
    for (const auto& entry : source.get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        if (!attribute || !attribute->is_type_of(Attribute_object::CLASS_ID))
            continue;
        if (static_cast<const Attribute_object*>(attribute)->get_per() != per)
            continue;
        // The entry is shared, not cloned, so a change made to the attribute through either set
        // shows in both. Writing to the map directly replaces an entry of the same id.
        destination.get_attributes()[entry.first] = entry.second;
    }
}

void init_attribute_set_from_access_object(const SCENE::Access_object<SCENE::Object_tri>& mesh,
                                           ATTR::Attribute_set& destination)
{
    if (!mesh.get_ptr())
        return;
    const ATTR::Attribute_set& own = mesh->get_attributes();
    // Per-vector attributes are left out here, because a mesh can take its vectors from another
    // object and the values must match those vectors. They come last, from the root, and so win
    // over an entry of the same id.
    for (SCENE::Object_per per : {SCENE::OBJ_PER_OBJECT, SCENE::OBJ_PER_PRIMITIVE, SCENE::OBJ_PER_NONE,
                                  SCENE::OBJ_PER_VERTEX})
        flat_copy_object_attributes(own, destination, per);
    if (const SCENE::Object* root = mesh.get_root())
        flat_copy_object_attributes(root->get_attributes(), destination, SCENE::OBJ_PER_VECTOR);
}

void copy_flags_and_parameters(const ATTR::Attribute_set& source, ATTR::Attribute_set& destination)
{
    for (const auto& entry : source.get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        if (!attribute || attribute->is_type_of(Attribute_object::CLASS_ID) ||
            entry.first == SCENE::ATTR_MATERIAL)
            continue;
        destination.attach(ATTR::Attribute_ptr(attribute->copy()));
    }
}

bool is_attribute_subset(const ATTR::Attribute_set& a, const ATTR::Attribute_set& b,
                         bool geometry_only)
{
    for (const auto& entry : a.get_attributes()) {
        if (geometry_only && !is_geometry_attribute(entry.first))
            continue;
        const ATTR::Attribute* mine = entry.second.get();
        const ATTR::Attribute* theirs = b.lookup(entry.first);
        if (!mine || !theirs)
            return false;
        // Only types are compared, never values. The test runs one way, so callers that need equal
        // sets call it twice with the arguments swapped.
        if (!(mine->get_type() == theirs->get_type()))
            return false;
    }
    return true;
}

void copy_attribute_value(const ATTR::Attribute& from, uint32_t i, ATTR::Attribute& to, uint32_t j)
{
    // Copying a value onto itself must stop here, since the release below would free the storage
    // that is then read.
    if (&from == &to && i == j)
        return;
    const size_t size = from.get_type().sizeof_all();
    char* target = to.set_values(j);
    const char* source = from.get_values(i);
    if (size == 0 || !target || !source)
        return;
    const bool owns = ATTR::has_value_storage(&to.get_type());
    // The order matters: the old storage is released while the target still points to it, then the
    // bytes are overwritten, then the pointed-to storage is duplicated. Without the last step both
    // attributes would own the same storage.
    if (owns)
        ATTR::release_value_storage(&to.get_type(), target);
    std::memmove(target, source, size);
    if (owns)
        ATTR::duplicate_value_storage(&to.get_type(), target);
}

void copy_attribute_flags(const ATTR::Attribute_set& source, ATTR::Attribute_set& destination)
{
    for (uint32_t id = 0; id <= 25; ++id) {
        const ATTR::Attribute* flag = source.lookup(id);
        if (!flag || flag->get_listsize() == 0 || !flag->get_values(0))
            continue;
        destination.set_bool_attrib(id, flag->get_values(0)[0] != 0, true);
        // The propagation is set on the entry looked up afresh, because the flag may not have
        // existed in the destination before the call above.
        if (ATTR::Attribute* copied = destination.lookup(id))
            copied->set_propagation(flag->get_propagation());
    }
}

void copy_per_object_attributes(const ATTR::Attribute_set& source, ATTR::Attribute_set& destination)
{
    for (const auto& entry : source.get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        if (!attribute || entry.first == SCENE::ATTR_OBJ_MATERIAL_INDEX ||
            !attribute->is_type_of(SCENE::Attribute_object::CLASS_ID) ||
            static_cast<const SCENE::Attribute_object*>(attribute)->get_per() != SCENE::OBJ_PER_OBJECT)
            continue;
        // Sliced on purpose: indexed and on-demand kinds become plain attribute objects.
        destination.attach(
            ATTR::Attribute_ptr(new SCENE::Attribute_object(*static_cast<const SCENE::Attribute_object*>(attribute))));
    }
}

std::vector<std::set<uint32_t>>& Welder_discriminant::categories()
{
    // A function-local static is built on first use, so the table does not depend on the order in
    // which globals are initialised.
    static std::vector<std::set<uint32_t>> sets;
    return sets;
}

void Welder_discriminant::setup_categories()
{
    // Welders run on worker threads: the table is filled once, whichever comes first.
    static std::once_flag filled;
    std::call_once(filled, [] {
        std::vector<std::set<uint32_t>>& sets = categories();
        // One empty set per category has to exist before the assignments below index into the
        // table.
        sets.assign(ATTR_CAT_COUNT, std::set<uint32_t>());
        sets[ATTR_CAT_TRANSPARENCY] = {2, 3, 84};
        sets[ATTR_CAT_REFLECTION] = {4, 5, 82};
        sets[ATTR_CAT_REFRACTION] = {6, 7, 83};
        sets[ATTR_CAT_SHADOW] = {8, 9};
        sets[ATTR_CAT_SHADOWMAP] = {51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62};
        sets[ATTR_CAT_DEPTH] = {85, 86};
        for (uint32_t id : {10u, 11u, 12u})
            sets[ATTR_CAT_FINALGATHER].insert(id);
        for (uint32_t id = 118; id <= 130; ++id)
            sets[ATTR_CAT_FINALGATHER].insert(id);
        for (uint32_t id : {13u, 14u, 15u})
            sets[ATTR_CAT_CAUSTIC].insert(id);
        for (uint32_t id = 158; id <= 170; ++id)
            sets[ATTR_CAT_CAUSTIC].insert(id);
        sets[ATTR_CAT_GLOBILLUM] = {16, 17, 18};
        // The range 145 to 157 without 156 gives twelve ids.
        for (uint32_t id = 145; id <= 157; ++id)
            if (id != 156)
                sets[ATTR_CAT_IBL].insert(id);
        for (uint32_t id = 91; id <= 103; ++id)
            sets[ATTR_CAT_AO].insert(id);
    });
}

const std::set<uint32_t>& Welder_discriminant::category(Attr_id_cat which)
{
    // Filling here too lets the table be read without constructing a discriminant. The category
    // must be below ATTR_CAT_COUNT, which enable and disable check before calling.
    setup_categories();
    return categories()[size_t(which)];
}

Welder_discriminant::Welder_discriminant()
{
    setup_categories();
}

void Welder_discriminant::enable(Attr_id_cat which)
{
    if (which < ATTR_CAT_COUNT)
        m_enabled_ids.insert(category(which).begin(), category(which).end());
}

void Welder_discriminant::disable(Attr_id_cat which)
{
    if (which < ATTR_CAT_COUNT)
        for (uint32_t id : category(which))
            m_enabled_ids.erase(id);
}

bool Welder_discriminant::compatible(const ATTR::Attribute_set& a, const ATTR::Attribute_set& b) const
{
    // Subset both ways means the same geometry attributes with the same types. If only one mesh
    // has a texture space, one of the two tests fails.
    if (!is_attribute_subset(a, b, true) || !is_attribute_subset(b, a, true))
        return false;
    auto flag = [](const ATTR::Attribute* attribute) {
        return attribute && attribute->get_listsize() && attribute->get_values(0) && attribute->get_values(0)[0] != 0;
    };
    for (uint32_t id : m_enabled_ids) {
        const ATTR::Attribute* in_a = a.lookup(id);
        const ATTR::Attribute* in_b = b.lookup(id);
        if (id < 26 && flag(in_a) != flag(in_b))
            return false;
        // An attribute that only one set has counts as a difference, whatever its value. Past this
        // test both pointers are set or both are null, so checking one is enough for the
        // comparison below.
        if (!in_a != !in_b)
            return false;
        if (in_a && !in_a->compare_data_block(*in_b))
            return false;
    }
    return true;
}

} // namespace GEOLIB
} // namespace QV

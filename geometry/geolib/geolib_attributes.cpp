#include "geometry/geolib/geolib_attributes.h"

#include <cstring>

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
        destination.get_attributes()[entry.first] = entry.second;
    }
}

void init_attribute_set_from_access_object(const SCENE::Access_object<SCENE::Object_tri>& mesh,
                                           ATTR::Attribute_set& destination)
{
    if (!mesh.get_ptr())
        return;
    const ATTR::Attribute_set& own = mesh->get_attributes();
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
        if (!(mine->get_type() == theirs->get_type()))
            return false;
    }
    return true;
}

void copy_attribute_value(const ATTR::Attribute& from, uint32_t i, ATTR::Attribute& to, uint32_t j)
{
    if (&from == &to && i == j)
        return;
    const size_t size = from.get_type().sizeof_all();
    char* target = to.set_values(j);
    const char* source = from.get_values(i);
    if (size == 0 || !target || !source)
        return;
    const bool owns = ATTR::has_value_storage(&to.get_type());
    if (owns)
        ATTR::release_value_storage(&to.get_type(), target);
    std::memmove(target, source, size);
    if (owns)
        ATTR::duplicate_value_storage(&to.get_type(), target);
}

} // namespace GEOLIB
} // namespace QV

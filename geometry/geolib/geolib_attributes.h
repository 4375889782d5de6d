// Gathering and copying parts of attribute sets for the welders: the attribute objects of a
// mesh by shared reference, flags and parameters by value, and the type test two meshes pass
// before they are welded into one.
#ifndef GEOMETRY_GEOLIB_GEOLIB_ATTRIBUTES_H
#define GEOMETRY_GEOLIB_GEOLIB_ATTRIBUTES_H

#include "base/attr/attribute_set.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include <set>
#include <vector>

namespace QV {
namespace GEOLIB {

// Normals, motion, derivatives and the texture spaces: what two welded meshes must agree on.
bool is_geometry_attribute(uint32_t id);

// Every attribute object of source bound as given becomes a shared entry of destination,
// replacing one of the same id.
void flat_copy_object_attributes(const ATTR::Attribute_set& source, ATTR::Attribute_set& destination,
                                 SCENE::Object_per per);

// The object's attribute objects bound per object, per primitive, 4 and per vertex, then the
// per-vector ones of the object that holds the vectors.
void init_attribute_set_from_access_object(const SCENE::Access_object<SCENE::Object_tri>& mesh,
                                           ATTR::Attribute_set& destination);

// A copy of every attribute of source that is no attribute object, except "material".
void copy_flags_and_parameters(const ATTR::Attribute_set& source, ATTR::Attribute_set& destination);

// Whether b has every attribute of a (only the geometry attributes when geometry_only is set)
// with the same type.
bool is_attribute_subset(const ATTR::Attribute_set& a, const ATTR::Attribute_set& b,
                         bool geometry_only);

// The boolean object flags 0 to 25 that source has, with their propagation.
void copy_attribute_flags(const ATTR::Attribute_set& source, ATTR::Attribute_set& destination);

// A plain attribute-object copy of every attribute object of source bound per object, except
// the material indexes.
void copy_per_object_attributes(const ATTR::Attribute_set& source, ATTR::Attribute_set& destination);

// Whether two meshes' attribute sets allow welding them into one: equal geometry attribute
// types, and equal values of the attributes of every enabled category.
class Welder_discriminant {
public:
    enum Attr_id_cat {
        ATTR_CAT_TRANSPARENCY,
        ATTR_CAT_REFLECTION,
        ATTR_CAT_REFRACTION,
        ATTR_CAT_SHADOW,
        ATTR_CAT_SHADOWMAP,
        ATTR_CAT_DEPTH,
        ATTR_CAT_FINALGATHER,
        ATTR_CAT_CAUSTIC,
        ATTR_CAT_GLOBILLUM,
        ATTR_CAT_IBL,
        ATTR_CAT_AO,
        ATTR_CAT_COUNT
    };

    Welder_discriminant();
    void enable(Attr_id_cat category);
    void disable(Attr_id_cat category);
    bool compatible(const ATTR::Attribute_set& a, const ATTR::Attribute_set& b) const;

    // The ids of one category.
    static const std::set<uint32_t>& category(Attr_id_cat category);

private:
    static void setup_categories();
    static std::vector<std::set<uint32_t>>& categories();

    std::set<uint32_t> m_enabled_ids;
};

// Copies value i of from over value j of to (both of one type and in range), deep-copying
// whatever storage the value points to so that each attribute owns its own.
void copy_attribute_value(const ATTR::Attribute& from, uint32_t i, ATTR::Attribute& to, uint32_t j);

} // namespace GEOLIB
} // namespace QV

#endif

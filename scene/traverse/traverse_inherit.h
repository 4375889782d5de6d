// The state a scene-graph path hands down (accumulated transforms, the attributes in force and
// a few markers), rebuilt for one node from the inheritance tree, and the collectors that copy
// reserved attribute values into object and light records and tell whether they still hold.
#ifndef SCENE_TRAVERSE_TRAVERSE_INHERIT_H
#define SCENE_TRAVERSE_TRAVERSE_INHERIT_H

#include "base/attr/attribute_set.h"
#include "scene/element/options.h"
#include "scene/traverse/traverse_inheritance.h"
#include "scene/traverse/traverse_leaves.h"

#include <cstdint>

namespace QV {
namespace TRAVERSE {

class Leaf_inh : public Leaf {
public:
    // Inherits the options' attributes: for a top-level scene only ids 35 and above (its flags,
    // label, ray_offset and material stay with the options); nothing without options.
    Leaf_inh(const OPTIONS::Options* options, bool top_level);

    ATTR::Attribute_set m_attributes;
    std::uint32_t m_movable_group = 0xFFFFFFFFu;
    std::uint32_t m_select_index = 0xFFFFFFFFu;
    bool m_in_light = false;
    bool m_has_group_transform = false;
    Matrix4d m_group_transform = Matrix4d::identity();
};

// Rebuilds in a fresh record what node inherits from its ancestors, root first: their
// attributes, instance transforms, the light above and the last select.
void get_inherited_data(DB::Transaction* transaction, const Inheritance_tree& tree,
                        std::uint32_t node, Leaf_inh* inh);

// Copies the values of reserved attributes with ids from first_id into the record's fields; a
// value whose type does not fit its field is reported (error 5) and skipped. Flags (ids 0 to
// 25) are collected elsewhere.
void collect_object_attributes(Leaf_object* leaf, const ATTR::Attribute_set& set,
                               std::uint32_t first_id = 0);
void collect_light_attributes(Leaf_light* leaf, const ATTR::Attribute_set& set,
                              std::uint32_t first_id = 0);
// The id of the first attribute whose value differs from the record's, or NO_ATTRIBUTE.
const std::uint32_t NO_ATTRIBUTE = 0xFFFFFFFFu;
std::uint32_t find_changed_object_attribute(const Leaf_object& leaf,
                                            const ATTR::Attribute_set& set);
std::uint32_t find_changed_light_attribute(const Leaf_light& leaf, const ATTR::Attribute_set& set);

// The boxes of the traversed scene under tag; false (boxes untouched) when none opens.
bool load_assembly_and_get_bbox(DB::Tag scene, DB::Transaction* transaction, SCENE::Bbox* box,
                                SCENE::Bbox* motion_box);

} // namespace TRAVERSE
} // namespace QV

#endif

// The incremental update of a traversed scene from the database journal: the changed tags are
// mapped to the nodes of the scene's inheritance tree that stand for them, and only those nodes
// and what hangs below them are walked again, with the state they inherit rebuilt from their
// ancestors. Each leaf is made anew and compared with the stored one; a page is copied and
// written only when a record really differs. What the update cannot patch (an object, light or
// camera added or removed, members reordered, a singular transform) makes it fail, and the
// caller traverses the scene anew: an update never leaves a partial result.
//
//   if (!Scene::update(name, transaction, scene, root, camera_instance, options))
//       traverse_anew();
#ifndef SCENE_TRAVERSE_TRAVERSE_UPDATE_H
#define SCENE_TRAVERSE_TRAVERSE_UPDATE_H

#include "db/core/transaction.h"
#include "db/core/types.h"
#include "scene/traverse/traverse_inheritance.h"

#include <cstdint>
#include <set>

namespace QV {
namespace TRAVERSE {
namespace DETAIL {

// Whether an update may handle topology and shader changes.
bool supporting_topology_update();
// The change bits an update handles.
DB::Journal_type get_update_journal_type();
// The change bits that make an update impossible: all others but field changes, which are
// neither handled nor a reason to rebuild.
DB::Journal_type get_unsupported_journal_mask();

// One changed node of the inheritance tree; records order by depth-first index.
struct Update_node {
    std::uint32_t index = 0;
    std::uint32_t dfo = 0;
    // Merged when a second change maps to the same node.
    mutable DB::Journal_type journal;
    bool operator<(const Update_node& other) const { return dfo < other.dfo; }
};
typedef std::set<Update_node> Update_set;

// True when a change names a tag the scene uses (an instance or a shader input).
bool has_unsupported_changes(const DB::Journal_list& changes, const Inheritance_data& data);
// The nodes to walk again. A material's change is its holder's: the holder's record is made
// anew. A change of the options that can reach the leaves revisits the whole tree.
Update_set get_update_set(const DB::Journal_list& changes, const Inheritance_data& data,
                          DB::Tag options);

// Whether bit id differs between the flag words or between the mask words.
bool has_changed_flag(std::uint32_t id, std::uint32_t old_flags, std::uint32_t old_mask,
                      std::uint32_t new_flags, std::uint32_t new_mask);

// Internal error codes of a failed update, reported in its debug line.
enum Update_error {
    UPDATE_MOVABLE_CHANGED = 670,
    UPDATE_SELECT_TOPOLOGY = 702,
    UPDATE_REMOVE_ASSEMBLY_WITH_SELECTS = 1647,
    UPDATE_REMOVE_LEAF = 1657,
    UPDATE_NEW_SUBTREE = 2012,
    // The element of a node no longer opens, or is of another kind than its node.
    UPDATE_ELEMENT_CHANGED = 2100,
    // A leaf's transform became singular: the traversal skips such leaves.
    UPDATE_SINGULAR_TRANSFORM = 2101,
    // The materials a leaf names are other ones than its material nodes.
    UPDATE_MATERIALS_CHANGED = 2102,
    // A removed subtree holds a moving group, whose record cannot leave the table.
    UPDATE_REMOVE_MOVABLE_GROUP = 2103,
    // A leaf's shader functions are other ones than its function leaves.
    UPDATE_FUNCTIONS_CHANGED = 2104,
    // Another material, with topology updates off, below a sub-assembly or an object without
    // a material node to replace.
    UPDATE_ASSEMBLY_MATERIALS = 940,
    UPDATE_OBJECT_MATERIALS = 1129
};

} // namespace DETAIL
} // namespace TRAVERSE
} // namespace QV

#endif

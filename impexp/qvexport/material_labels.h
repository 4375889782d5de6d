// The materials an object writer's primitives name, by the rule the triangle, polygon and
// subdivision-surface writers share: the names of the object's material list, and the
// material-id list that "obj_material_index" (or the quads' list) points to.
//
// An object with ids but no names is tagged, and each primitive carries its id. Otherwise a
// primitive names its material where it differs from the one named last; without ids every
// primitive has the first material, which the first primitive names, since a file that
// names no material for any face reads back without one.
//
//   Material_labels labels(context, set.lookup(RID_MATERIAL), ids != nullptr);
//   if (labels.tagged()) text += "\ttagged\n";
//   const std::string label = labels.next(ids, face, {Material_labels::LAST_RUN, Material_labels::LAST_RUN});
#ifndef IMPEXP_QVEXPORT_MATERIAL_LABELS_H
#define IMPEXP_QVEXPORT_MATERIAL_LABELS_H

#include "base/attr/attribute.h"
#include "impexp/qvexport/file_context.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV {
namespace EXPQV {

// The run-length id list an "obj_material_index" attribute points to; null when there is
// none or it is empty.
const ATTR::Rle_uint_array* material_ids(const ATTR::Attribute* attribute);

// The names of a material list, as references from the open namespace.
std::vector<std::string> material_names(File_context* context, const ATTR::Attribute* material);

class Material_labels {
public:
    // The id of a primitive past the id list's last run: that run's value, or the first
    // material's (0). Each writer's format fixes it for tagged and for named labels.
    enum Rule { LAST_RUN, FIRST_MATERIAL };
    struct Past_end {
        Rule tagged, named;
    };

    // `any_ids`: whether the object has a material-id list for any kind of its faces.
    Material_labels(File_context* context, const ATTR::Attribute* material, bool any_ids);

    bool tagged() const { return m_tagged; }
    const std::vector<std::string>& names() const { return m_names; }

    // The label of primitive `index`, whose kind has the ids `ids` (null: none): its id when
    // tagged; else its material's name where it differs from the one named last, else "".
    std::string next(const ATTR::Rle_uint_array* ids, uint64_t index, Past_end past_end);

private:
    std::vector<std::string> m_names;
    bool m_tagged;
    std::string m_last;
};

} // namespace EXPQV
} // namespace QV

#endif

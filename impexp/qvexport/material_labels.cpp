/*
 * Turns a primitive's material id into the label its line carries. The constructor fetches the
 * material names once and settles whether labels are ids or names. next() compares with the name
 * it returned last, so it has to be called in output order, and only for primitives that are
 * really written.
 */
#include "impexp/qvexport/material_labels.h"

#include "impexp/qvexport/exportable.h"

#include <cstring>

namespace QV {
namespace EXPQV {

const ATTR::Rle_uint_array* material_ids(const ATTR::Attribute* attribute)
{
    const ATTR::Rle_uint_array* ids = nullptr;
    // The attribute's value is itself a pointer, so the copy yields the list's address, not its
    // contents.
    if (attribute && attribute->get_type_code() == ATTR::TYPE_RLE_UINT_PTR && attribute->get_listsize() &&
        attribute->get_values(0))
        std::memcpy(&ids, attribute->get_values(0), sizeof(ids));
    return ids && ids->size() ? ids : nullptr;
}

std::vector<std::string> material_names(File_context* context, const ATTR::Attribute* material)
{
    std::vector<std::string> names;
    if (material)
        for (DB::Tag m : material_tags(*material))
            names.push_back(context->reference_name(m));
    return names;
}

Material_labels::Material_labels(File_context* context, const ATTR::Attribute* material, bool any_ids)
    : m_names(material_names(context, material))
{
    m_tagged = any_ids && m_names.empty();
}

std::string Material_labels::next(const ATTR::Rle_uint_array* ids, uint64_t index, Past_end past_end)
{
    const bool past = ids && index >= ids->size();
    if (m_tagged)
        return std::to_string(!ids || (past && past_end.tagged == FIRST_MATERIAL) ? 0u : (*ids)[index]);
    if (m_names.empty())
        return std::string();
    const uint32_t id = !ids || (past && past_end.named == FIRST_MATERIAL) ? 0u : (*ids)[index];
    // An id beyond the names falls back to the first: with 2 names, id 5 gives m_names[0].
    const std::string& name = id < m_names.size() ? m_names[id] : m_names[0];
    if (name.empty() || name == m_last)
        return std::string();
    // Nameless materials return before this, so they leave the last name standing.
    m_last = name;
    return name;
}

} // namespace EXPQV
} // namespace QV

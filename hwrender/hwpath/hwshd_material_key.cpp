/*
 * Gives material keys their total order, on which the header's comparison operators rest, and the
 * lookups by material part.
 */
#include "hwrender/hwpath/hwshd_material_key.h"

namespace QV {
namespace HWSHADER {

const char* material_subtype_name(Material_subtype part)
{
    switch (part) {
    case SURFACE:
        return "surface";
    case VOLUME:
        return "volume";
    case ENVIRONMENT:
        return "environment";
    default:
        return "";
    }
}

bool Material_key::has_part(Material_subtype part) const
{
    // The range test must come first: SHADERGRAPH is 3, one past the last element of m_parts.
    return part < MATERIAL_PART_COUNT && m_parts[part].get_shader_tag().is_valid();
}

int Material_key::compare(const Material_key& other) const
{
    for (unsigned i = 0; i < MATERIAL_PART_COUNT; ++i) {
        const int c = m_parts[i].compare(other.m_parts[i]);
        if (c != 0)
            return c;
    }
    // Compared rather than subtracted, as the difference of two 32-bit keys can overflow.
    if (m_output_key != other.m_output_key)
        return m_output_key < other.m_output_key ? -1 : 1;
    return 0;
}

} // namespace HWSHADER
} // namespace QV

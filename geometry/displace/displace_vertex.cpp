/*
 * Reads a mesh vertex's normal, derivatives and texture coordinates from the mesh's attributes as
 * raw floats. Value sizes are tested apart from the reads: check_layout yields the flags for
 * normals and derivatives, and select_space tests a texture space when it looks it up. The const
 * getters write that lookup into the vertex, so one vertex object must not be used by several
 * threads at once.
 */
#include "geometry/displace/displace_vertex.h"

namespace QV {
namespace DISPLACE {

Object_tri_vertex::Layout Object_tri_vertex::check_layout(const SCENE::Access_object<SCENE::Object_tri>& access)
{
    Layout layout;
    const ATTR::Attribute* normals = access.get_attribute(SCENE::ATTR_OBJ_NORMAL, true, false);
    // An absent attribute passes, which leaves the answer to the access's getter; a present one
    // needs at least 12 bytes per value.
    layout.normals = !normals || normals->get_type().sizeof_all() >= 3 * sizeof(float);
    const ATTR::Attribute* derivatives = access.get_attribute(SCENE::ATTR_OBJ_DERIVS, true, false);
    layout.derivatives = !derivatives || derivatives->get_type().sizeof_all() >= 6 * sizeof(float);
    return layout;
}

const float* Object_tri_vertex::get_normal() const
{
    return m_layout.normals ? reinterpret_cast<const float*>(m_access->get_normal(m_index)) : nullptr;
}

const float* Object_tri_vertex::get_derivatives() const
{
    return m_layout.derivatives ? reinterpret_cast<const float*>(m_access->get_derivatives(m_index)) : nullptr;
}

void Object_tri_vertex::select_space(unsigned int space) const
{
    if (space == m_space)
        return;
    m_space = space;
    // A failed lookup is remembered too, as a null texture with dimension 0, until another space
    // is asked for.
    m_texture = space < 256 ? m_access->get_attribute(SCENE::ATTR_TEXTURE_0 + space, true, true) : nullptr;
    m_dimension = m_texture ? m_texture->get_arraysize() : 0;
    // Coordinates are floats; any other value type gives no coordinates.
    if (m_texture && m_texture->get_type().sizeof_all() != size_t(m_dimension) * sizeof(float)) {
        m_texture = nullptr;
        m_dimension = 0;
    }
}

const float* Object_tri_vertex::get_texcoord(unsigned int space) const
{
    select_space(space);
    return m_texture ? reinterpret_cast<const float*>(m_texture->get_values(m_index)) : nullptr;
}

unsigned int Object_tri_vertex::get_texdim(unsigned int space) const
{
    select_space(space);
    // The values are probed here as well, so that a null from get_texcoord comes with dimension 0.
    return m_texture && m_texture->get_values(m_index) ? m_dimension : 0;
}

unsigned int material_of_triangle(const SCENE::Access_object<SCENE::Object_tri>& access, uint32_t t)
{
    const ATTR::Rle_uint_array* runs = access.get_material_index_array();
    if (!runs || runs->empty())
        return 0;
    return (*runs)[t];
}

} // namespace DISPLACE
} // namespace QV

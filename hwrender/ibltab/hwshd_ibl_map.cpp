/*
 * Answers table requests for the hardware path by translating its options into the map's and
 * forwarding them to the element, which fills the table.
 */
#include "hwrender/ibltab/hwshd_ibl_map.h"

namespace QV {
namespace HWSHADER {

IBL::IBL_options to_map_options(const Ibl_options& o)
{
    IBL::IBL_options m;
    m.diffuse = o.diffuse_scale;
    m.glossy = o.glossy_scale;
    m.specular = o.specular;
    m.max_error = o.max_error;
    // The resolution becomes the element's sample count.
    m.samples = o.resolution;
    m.jitter = o.jitter;
    m.desaturation = o.desaturation;
    m.gamma = o.gamma;
    return m;
}

bool Ibl_map_tables::get_lambertian_table(std::vector<float>& table, const Ibl_options& options) const
{
    if (!m_element)
        return false;
    m_element->get_lambertian_table(table, to_map_options(options));
    // True tells that an element was there; what it wrote is not looked at.
    return true;
}

bool Ibl_map_tables::get_glossy_table(std::vector<float>& table, float shininess, const Ibl_options& options) const
{
    if (!m_element)
        return false;
    m_element->get_glossy_table(table, shininess, to_map_options(options));
    return true;
}

} // namespace HWSHADER
} // namespace QV

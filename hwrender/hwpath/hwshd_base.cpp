#include "hwrender/hwpath/hwshd_base.h"

namespace QV {
namespace HWSHADER {

bool Hwshd_base::get_vertex_attributes(const HWLIB::Scene_context&, const Material_key&,
                                       HWLIB::Vertex_attribute_set* attributes)
{
    // Null is allowed when only the return value matters. The reset drops flags the caller had set
    // before.
    if (attributes) {
        attributes->reset();
        attributes->set(HWLIB::VERTEX_NORMALS);
        attributes->set(HWLIB::VERTEX_TEXTURE_SPACE_0);
    }
    return true;
}

bool Hwshd_native_absent::activate_material(const HWLIB::Scene_context&, const Material_key&, int,
                                            const HWLIB::Output_names&, bool* more_passes)
{
    // Written on failure too, so a caller looping over passes does not read a stale true.
    if (more_passes)
        *more_passes = false;
    return false;
}

bool Hwshd_cgfx_absent::activate_material(const HWLIB::Scene_context&, const Material_key&, int,
                                          const HWLIB::Output_names&, bool* more_passes)
{
    if (more_passes)
        *more_passes = false;
    return false;
}

} // namespace HWSHADER
} // namespace QV

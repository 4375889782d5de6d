/*
 * Builds a copy of a mesh in which no two triangles name the same vector. A data manager copies
 * one base vector per corner, in corner order, the material runs are carried over as they are, and
 * the new triangles then simply count through the copies. No position moves, so the boxes and the
 * displacement bound are taken from the base.
 */
#include "geometry/triqtess/triqtess.h"

#include "base/system/module_ids.h"
#include "geometry/geolib/geolib.h"
#include "geometry/triqtess/triqtess_data_manager.h"

#include <cstring>
#include <memory>

namespace QV {
namespace TRIQTESS {

namespace {
SYSTEM::Module_registration<Triqtess_module> s_registration(SYSTEM::M_TRIQTESS, "TRIQTESS", "TRIT");

const ATTR::Rle_uint_array* runs_of(const ATTR::Attribute* a)
{
    // The attribute's first value holds a pointer to the runs, not the runs themselves. A wrong
    // type or an empty list gives null.
    if (!a || a->get_type_code() != ATTR::TYPE_RLE_UINT_PTR || a->get_listsize() < 1 || !a->get_values(0))
        return nullptr;
    const ATTR::Rle_uint_array* runs = nullptr;
    std::memcpy(&runs, a->get_values(0), sizeof runs);
    return runs;
}

} // namespace

SYSTEM::Module_registration_entry* Triqtess_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

SCENE::Object_tri* Triqtess_module::unshare_vertices(const SCENE::Access_object<SCENE::Object_tri>& base)
{
    if (!base.get_ptr() || !GEOLIB::Geolib_module::has_shared_vertices(base))
        return nullptr;
    // Leaves out an incomplete last triangle: 7 corners give m = 6.
    const uint32_t m = base->get_corner_count() / 3 * 3;
    Data_manager data(base, false, false);
    data.reserve_vector(m);
    const std::vector<uint32_t>& corners = base->get_corners();
    for (uint32_t c = 0; c < m; ++c)
        data.copy_base_vector(corners[c]);
    SCENE::Object_tri* output = data.get_output();
    // The triangle order stays, so the base's runs are the copy's.
    if (const ATTR::Rle_uint_array* from = runs_of(base->get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX)))
        if (ATTR::Attribute* to_attr = output->get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX))
            if (ATTR::Rle_uint_array* to = const_cast<ATTR::Rle_uint_array*>(runs_of(to_attr)))
                *to = *from;
    std::unique_ptr<SCENE::Object_tri> result(data.dump_tessellation(true));
    result->edit_corners().reserve(m);
    // Copy c was made for corner c, so triangle 2 takes vectors 6, 7 and 8.
    for (uint32_t t = 0; t < m / 3; ++t)
        result->add_tri(SCENE::Tri{{3 * t, 3 * t + 1, 3 * t + 2}});
    result->set_bbox(base->get_bbox());
    result->set_bbox_m(base->get_bbox_m());
    result->set_max_displace(base->get_max_displace());
    return result.release();
}

} // namespace TRIQTESS
} // namespace QV

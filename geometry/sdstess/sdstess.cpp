/*
 * Connects the subdivision-surface tessellator to the rest of the renderer. Start-up registers the
 * factories that recreate jobs and regions from a stream, then fills two function slots in the
 * approximation framework's builder table, and shutdown empties those slots again. The direct
 * tessellation path goes through neither builder: it takes a whole object, refines it and returns
 * the triangles.
 */
#include "geometry/sdstess/sdstess.h"

#include "geometry/gap/gap_builders.h"
#include "geometry/sdstess/sdstess_dynamic.h"
#include "geometry/sdstess/sdstess_job.h"
#include "sched/data/data_module.h"
#include "scene/element/access_object.h"

namespace QV {
namespace SDSTESS {

namespace {
SYSTEM::Module_registration<Sdstess_module> s_registration(SYSTEM::M_SDST, "SDSTESS", "SDST");
}

SYSTEM::Module_registration_entry* Sdstess_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

bool Sdstess_module::init()
{
    // A missing data module or manager skips just these two class registrations; the builders
    // below are still installed and init reports success.
    if (DATA::mod_data)
        if (SERIAL::Deserialization_manager* manager = DATA::mod_data->get_deserialization_manager())
        {
            manager->register_class(Sds_tess_job::CLASS_ID, &Sds_tess_job::factory);
            manager->register_class(Subdiv_dynamic_region::CLASS_ID, &Subdiv_dynamic_region::factory);
        }
    GAP::Dynamic_region_list::register_region_class(Subdiv_dynamic_region::CLASS_ID);
    GAP::get_builders().sds_static = &create_static_region_list;
    GAP::get_builders().sds_dynamic = &create_dynamic_region_list;
    return true;
}

void Sdstess_module::exit()
{
    GAP::get_builders().sds_static = nullptr;
    GAP::get_builders().sds_dynamic = nullptr;
}

SCENE::Object_tri* Sdstess_module::tessellate(SCENE::Object_sds const& object, DB::Transaction* transaction,
                                              unsigned level)
{
    SCENE::Access_object<SCENE::Object_sds> access(&object, transaction);
    Subdiv_surface surface(control_mesh_of(object, access.get_vectors(), nullptr, nullptr));
    surface.refine(level);
    return make_object_tri(surface.triangle_mesh());
}

} // namespace SDSTESS
} // namespace QV

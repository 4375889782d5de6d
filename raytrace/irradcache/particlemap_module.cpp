#include "raytrace/irradcache/particlemap_module.h"

#include "raytrace/irradcache/ic_jobs.h"
#include "raytrace/irradcache/ic_map_element.h"
#include "sched/data/data_module.h"

namespace QV {
namespace PMAP {
namespace {

SYSTEM::Module_registration<Mod_particlemap> s_registration(SYSTEM::M_PMAP, "PARTICLEMAP", "PMAP");

} // namespace

SYSTEM::Module_registration_entry* Mod_particlemap::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

bool Mod_particlemap::init()
{
    // A class registered before keeps its first factory, so a second start adds nothing.
    if (DATA::mod_data) {
        ICMAP::register_classes(DATA::mod_data->get_deserialization_manager());
        ICMAP::register_job_classes(DATA::mod_data->get_deserialization_manager());
    }
    return true;
}

} // namespace PMAP
} // namespace QV

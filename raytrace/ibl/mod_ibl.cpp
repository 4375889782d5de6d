/*
 * Makes the lighting module known to the module system, holds the particle-map module while it
 * runs, and registers the stream classes.
 */
#include "raytrace/ibl/mod_ibl.h"

#include "raytrace/ibl/ibl_map_element.h"
#include "raytrace/irradcache/particlemap_module.h"
#include "sched/data/data_module.h"

namespace QV {
namespace IBL {

namespace {
SYSTEM::Module_registration<Mod_ibl> s_module(SYSTEM::M_IBL, "IBL", "IBL");
}

SYSTEM::Module_registration_entry* Mod_ibl::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_module.get_name());
}

Mod_ibl::Mod_ibl() = default;
Mod_ibl::~Mod_ibl() = default;

bool Mod_ibl::init()
{
    m_particlemap.reset(new SYSTEM::Access_module<PMAP::Mod_particlemap>());
    if (DATA::mod_data)
        register_classes(DATA::mod_data->get_deserialization_manager());
    return true;
}

// Gives back the access taken in init(); the class registrations are left in place.
void Mod_ibl::exit()
{
    m_particlemap.reset();
}

} // namespace IBL
} // namespace QV

#include "raytrace/ibl/mod_ibl.h"

namespace QV {
namespace IBL {

namespace {
SYSTEM::Module_registration<Mod_ibl> s_module(SYSTEM::M_IBL, "IBL", "IBL");
}

SYSTEM::Module_registration_entry* Mod_ibl::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_module.get_name());
}

} // namespace IBL
} // namespace QV

/*
 * Registers the message module through a static object and hands out its registration entry by
 * name.
 */
#include "sched/msg/msg_module.h"

namespace QV {
namespace MSG {

namespace {
SYSTEM::Module_registration<Msg_module_impl> s_registration(SYSTEM::M_MSG, "MSG", "MSG");
}

SYSTEM::Module_registration_entry* Msg_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

} // namespace MSG
} // namespace QV

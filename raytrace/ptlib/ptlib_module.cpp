/*
 * Registers the path-tracer library as a module and starts it. init() takes the settings from the
 * configuration, logs them, and hands the light list and its job to the data module's
 * deserialization manager if that module is already running.
 */
#include "raytrace/ptlib/ptlib_module.h"

#include "base/config/config.h"
#include "base/log/log.h"
#include "base/serial/serial.h"
#include "raytrace/ptlib/ptlib_light_list.h"
#include "sched/data/data_module.h"

namespace QV {
namespace PTLIB {

namespace {

// Constructed during static initialization, which makes the module known by name; get_instance()
// looks it up through this object.
SYSTEM::Module_registration<Ptlib_module> s_registration(SYSTEM::M_PTLIB, "PTLIB", "PTLB");

} // namespace

SYSTEM::Module_registration_entry* Ptlib_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

void Ptlib_module::register_classes(SERIAL::Deserialization_manager* manager)
{
    // A null manager is accepted and registers nothing.
    if (!manager)
        return;
    manager->register_class(Light_list::CLASS_ID, &Light_list::factory);
    manager->register_class(Light_list_job::CLASS_ID, &Light_list_job::factory);
}

bool Ptlib_module::init()
{
    {
        SYSTEM::Access_module<CONFIG::Config_module> config;
        // If the configuration is not initialized, m_settings keeps its default-constructed values
        // and start-up carries on.
        if (config.get_status() == SYSTEM::INITIALIZED && config.get())
            read_settings(config->get_configuration(), &m_settings);
    }
    if (LOG::mod_log) {
        LOG::mod_log->debug(SYSTEM::M_PTLIB, LOG::ILogger::REND, "%s",
                            scattering_table(m_settings.allowed_scattering).c_str());
        LOG::mod_log->debug(SYSTEM::M_PTLIB, LOG::ILogger::REND, "max %u light subpath vertices\nmax %u eye subpath vertices",
                            m_settings.light_subpath_max, m_settings.eye_subpath_max);
    }
    // Only a data module that is already running: the library does not bring up the
    // database for its own sake.
    SYSTEM::Module_registration_entry* data = SYSTEM::Module_registration_entry::find("DATA");
    // Otherwise registration is skipped and init() still succeeds; register_classes() is static,
    // so it can be called with a manager later.
    if (data && data->get_status() == SYSTEM::INITIALIZED) {
        SYSTEM::Access_module<DATA::Data_module> module;
        if (module.get())
            register_classes(module->get_deserialization_manager());
    }
    return true;
}

} // namespace PTLIB
} // namespace QV

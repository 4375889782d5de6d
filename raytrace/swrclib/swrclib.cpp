/*
 * Starts and stops the shading library together with the ray tracing modules it builds on. init()
 * creates one global object, starts those modules, registers their region classes, reads the
 * configuration and last runs an optional initializer. The settings are part of that object, so
 * they last only until exit() deletes it and stops the modules in reverse order.
 */
#include "raytrace/swrclib/swrclib.h"

#include "base/config/config.h"
#include "base/system/module_ids.h"
#include "raytrace/bsp/bsp_jobs.h"
#include "raytrace/rtbvh/rtbvh.h"
#include "raytrace/rtreg/rtreg.h"
#include "raytrace/rttri/rttri.h"
#include "sched/data/data_module.h"

#include <cmath>

namespace QV {
namespace SWRCLIB {

Mod_swrclib* mod_swrclib = nullptr;

namespace {
// Kept outside the module object, so it can be set before init() and survives exit().
void (*s_state_initializer)() = nullptr;

} // namespace

void read_settings(const CONFIG::Config_registry& registry, Swrclib_settings* settings)
{
    // Read into a copy, so a negative or non-finite value leaves the previous offset in place.
    float offset = settings->min_safe_offset;
    if (CONFIG::update_value(registry, "min_safe_offset", offset) && std::isfinite(offset) &&
        offset >= 0.0f)
        settings->min_safe_offset = offset;
    CONFIG::update_value(registry, "assume_camera_in_vacuum", settings->assume_camera_in_vacuum);
    CONFIG::update_value(registry, "assume_lights_in_vacuum", settings->assume_lights_in_vacuum);
}

Mod_swrclib::Mod_swrclib() : SYSTEM::Module(SYSTEM::M_SWLB, "SWLB") {}
Mod_swrclib::~Mod_swrclib() = default;

SERIAL::Deserialization_manager* Mod_swrclib::get_deserialization_manager() const
{
    // Null until the data module is initialized; init() then passes null to BSP and skips the
    // region classes.
    if (!m_data || m_data->get_status() != SYSTEM::INITIALIZED || !m_data->get())
        return nullptr;
    return (*m_data)->get_deserialization_manager();
}

void Mod_swrclib::set_state_initializer(void (*initializer)())
{
    s_state_initializer = initializer;
}

bool Mod_swrclib::init()
{
    // The data module's handle is held from here to exit: the classes registered below live in
    // its deserialisation manager.
    if (!mod_swrclib) {
        // A repeated init() keeps this object and its handle but runs the steps below again.
        mod_swrclib = new Mod_swrclib;
        mod_swrclib->m_data.reset(new SYSTEM::Access_module<DATA::Data_module>);
    }
    SERIAL::Deserialization_manager* manager = mod_swrclib->get_deserialization_manager();
    RTBVH::Mod_rtbvh::init();
    RTTRI::Mod_rttri::init();
    RTREG::Mod_rtreg::init();
    BSP::Mod_bsp::init(manager);
    if (manager) {
        manager->register_class(RTBVH::Bvh_element::CLASS_ID, &RTBVH::Bvh_element::factory);
        manager->register_class(RTBVH::Bvh_job::CLASS_ID, &RTBVH::Bvh_job::factory);
        mod_swrclib->m_region_classes = true;
    }
    {
        SYSTEM::Access_module<CONFIG::Config_module> config;
        if (config.get_status() == SYSTEM::INITIALIZED && config->get_configuration())
            read_settings(*config->get_configuration(), mod_swrclib);
    }
    if (s_state_initializer)
        s_state_initializer();
    mod_swrclib->set_status(1);
    return true;
}

void Mod_swrclib::exit()
{
    // BSP stops while mod_swrclib still holds the data module whose manager init() passed to it.
    BSP::Mod_bsp::exit();
    delete mod_swrclib;
    mod_swrclib = nullptr;
    RTREG::Mod_rtreg::exit();
    RTTRI::Mod_rttri::exit();
    RTBVH::Mod_rtbvh::exit();
}

} // namespace SWRCLIB
} // namespace QV

#include "scene/traverse/traverse_module.h"

#include "base/config/config.h"
#include "scene/element/scene_module.h"
#include "scene/traverse/traverse_options.h"
#include "softshader/runtime/softshader_module.h"

#include <string>

namespace QV {
namespace TRAVERSE {

std::atomic<Traverse_module*> Traverse_module::s_instance{nullptr};

namespace {

SYSTEM::Module_registration<Traverse_module> s_registration(SYSTEM::M_TRAV, "TRAV", "TRAV");

} // namespace

Traverse_module::Traverse_module()
{
    if (const CONFIG::Config_registry* config = NSCENE::Scene_module::get_configuration_registry()) {
        CONFIG::update_value(*config, "force_scene_rebuild", m_force_scene_rebuild);
        CONFIG::update_value(*config, "support_topology_update", m_support_topology_update);
        float samples = m_trace_max_samples;
        // A bound that is not a positive number would clamp every sample count to nothing.
        if (CONFIG::update_value(*config, "trace_max_samples", samples) && samples > 0.0f)
            m_trace_max_samples = samples;
    }
    s_instance.store(this);
}

Traverse_module::~Traverse_module()
{
    s_instance.store(nullptr);
}

SYSTEM::Module_registration_entry* Traverse_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

Traverse_module* Traverse_module::get_module_instance()
{
    return s_instance.load();
}

bool Traverse_module::init()
{
    bool legacy = false;
    std::string text;
    if (const CONFIG::Config_registry* config = NSCENE::Scene_module::get_configuration_registry())
        if (config->get_value("light_shader_area_scaling_legacy", text))
            legacy = text == "yes" || text == "true" || text == "on";
    register_traversal_scene_options(legacy);
    // The geometry approximation stands above this floor and is reached by its registered
    // name; a program without it traverses leaves without geometry jobs.
    m_gap = SYSTEM::Module_registration_entry::init_module("GAP");
    return true;
}

void Traverse_module::exit()
{
    if (m_gap)
        SYSTEM::Module_registration_entry::exit_module("GAP");
    m_gap = nullptr;
}

SOFTSHAD::Softshader_module* Traverse_module::get_softshader_module() const
{
    return SOFTSHAD::Softshader_module::get_running_module();
}

} // namespace TRAVERSE
} // namespace QV

/*
 * Settles, while a displacer's shading context is constructed, whether compiled shaders may run.
 * The scene's own option is read first, then the configuration registry if its module is already
 * initialized, and both reach the base class through a single update_configuration call on either
 * path. The factory only wraps the constructor.
 */
#include "geometry/displace/displace_shader_context.h"

#include "base/config/config.h"
#include "base/system/module.h"
#include "scene/traverse/traverse_access.h"

namespace QV {
namespace DISPLACE {

Shader_context::Shader_context(DB::Transaction* transaction, DB::Tag scene)
    : Texture_shader_context(transaction), m_scene(scene)
{
    bool disabled = false;
    if (transaction && scene.is_valid()) {
        const TRAVERSE::Access_scene traversed(scene, transaction);
        disabled = traversed.get_scene().m_options.korvid_disable;
    }
    // The configuration is read where it runs; a displacer, made for every tessellation job,
    // never starts it.
    const SYSTEM::Module_registration_entry* running = SYSTEM::Module_registration_entry::find("CONFIG");
    if (!running || running->get_status() != SYSTEM::INITIALIZED) {
        update_configuration(disabled, false, nullptr);
        return;
    }
    SYSTEM::Access_module<CONFIG::Config_module, SYSTEM::OPTIONAL> config;
    const CONFIG::Config_registry* registry = nullptr;
    // Without an initialized module the registry stays null, so the call below then passes the
    // same arguments as the early return above.
    if (config.get() && config.get_status() == SYSTEM::INITIALIZED)
        registry = config->get_configuration();
    update_configuration(disabled, false, registry);
}

Shader_context* shader_context_factory(DB::Transaction* transaction, DB::Tag scene)
{
    return new Shader_context(transaction, scene);
}

} // namespace DISPLACE
} // namespace QV

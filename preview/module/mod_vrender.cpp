/*
 * Keeps the list of preview renderers in a single module instance. init() registers the preview
 * settings before it creates that instance, and instance() gives null until then and again after
 * exit(). The constructor puts the built-in renderer at index 0, and later additions go to the
 * end, so an index stays valid until exit().
 */
#include "preview/module/mod_vrender.h"

#include "preview/module/render_plugin.h"
#include "preview/renderer/default_renderer.h"

#include "base/system/module_ids.h"
#include "preview/shared/vsettings/vsettings.h"

#include <cstring>

namespace QV {
namespace VRENDER {

namespace {
Mod_vrender* g_module = nullptr;
} // namespace

Mod_vrender::Mod_vrender() : SYSTEM::Module(SYSTEM::M_VRENDER, "VREN")
{
    m_renderers.push_back(&Vesk_default_renderer::get_singleton());
}

bool Mod_vrender::init()
{
    // A second call stops here, which keeps the renderers added so far.
    if (g_module)
        return true;
    using VSETTINGS::Settings;
    Settings* settings = Settings::instance();
    settings->register_setting("default_backend", Settings::STRING, "CgFX");
    settings->register_setting("custom_object", Settings::STRING, "");
    settings->register_setting("default_light_intensity", Settings::FLOAT, 3.14159f);
    settings->register_setting("cg_vp_profile", Settings::STRING, "");
    settings->register_setting("cg_fp_profile", Settings::STRING, "");
    g_module = new Mod_vrender();
    g_module->set_status(1);
    return true;
}

void Mod_vrender::exit()
{
    delete g_module;
    g_module = nullptr;
}

Mod_vrender* Mod_vrender::instance() { return g_module; }

void Mod_vrender::examine_plugins()
{
    if (!m_plug_module.bind() || !m_plug_module.get())
        return;
    PLUG::Plug_module* plugins = m_plug_module.get();
    // The count is asked again at every step: a listener may load more while we look.
    for (unsigned i = 0; i < plugins->get_plugin_count(); ++i) {
        qv::base::Plugin* plugin = plugins->get_plugin(i);
        if (!plugin)
            continue;
        const char* type = plugin->get_type();
        // The exact type name is what justifies the cast: a plug-in that reports any other type is
        // passed over, even if its name only starts the same.
        if (type && std::strcmp(type, Vesk_render_plugin::type_name()) == 0)
            add_renderer(static_cast<Vesk_render_plugin*>(plugin)->get_renderer());
        // Reached for plug-ins of other types too, so each one obtained is given back.
        plugins->release_plugin(plugin);
    }
}

void Mod_vrender::add_renderer(VSDK::IVesk_renderer* renderer)
{
    if (renderer)
        m_renderers.push_back(renderer);
}

const char* Mod_vrender::get_render_plugin_name(unsigned index) const
{
    return index < m_renderers.size() ? m_renderers[index]->get_name() : nullptr;
}

VSDK::IVesk_renderer* Mod_vrender::get_renderer(unsigned index) const
{
    return index < m_renderers.size() ? m_renderers[index] : nullptr;
}

} // namespace VRENDER
} // namespace QV

#include "preview/module/mod_vrender.h"

#include "preview/renderer/default_renderer.h"

#include "base/system/module_ids.h"
#include "prod/veskgui/vsettings/vsettings.h"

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

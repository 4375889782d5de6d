#include "preview/renderer/activation_cgfx.h"

#include "preview/renderer/render_options.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

namespace QV {
namespace VSDK {

IActivated_node* Vesk_activation_cgfx::activate_debug(IVesk_render_options* options, unsigned index, const char* kind)
{
    Vesk_render_options_impl* impl = dynamic_cast<Vesk_render_options_impl*>(options);
    if (!impl || index >= impl->get_debug_variable_count() || !impl->get_debug_record(index).node)
        return nullptr;
    const Debug_variable_specifier& debug = impl->get_debug_record(index);
    const std::string key = build_hash_key(debug.node, &debug.parent_nodes) + "|" + (kind ? kind : "") + "." +
                            debug.variable_name + "," + std::to_string(debug.line_number);
    if (m_failed.insert(key).second && LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_VRENDER, LOG::ILogger::REND, 1, "%s",
                            m_available ? "The CgFX effect could not be created."
                                        : VESKGUI::Cg_layer::not_available_text());
    return &m_node;
}

void Vesk_activation_cgfx::clear_cache(std::string key)
{
    Vesk_activation_impl::clear_cache(key);
    for (auto it = m_failed.begin(); it != m_failed.end();)
        it = it->compare(0, key.size() + 1, key + "|") == 0 ? m_failed.erase(it) : std::next(it);
}

void Vesk_activation_cgfx::flush_caches()
{
    Vesk_activation_impl::flush_caches();
}

} // namespace VSDK
} // namespace QV

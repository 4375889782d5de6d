/*
 * Keeps a counted table of registered texts with their ids, and passes requests for built-in BSDF
 * models on to the shared functions, holding one model back while its switch is 0. Registering a
 * known text returns the same id and raises its count, so it takes as many deregistrations to
 * remove it.
 */
#include "softshader/loader/shader_system_impl.h"

#include "base/log/log.h"
#include "softshader/builtin/kvd_brdf.h"

namespace QV {
namespace SOFTSHAD {

Shader_system_impl::~Shader_system_impl()
{
    if (!m_strings.empty() && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_SWSH, LOG::ILogger::REND, 0, "%lu strings not deregistered",
                              static_cast<unsigned long>(m_strings.size()));
    m_strings.clear();
}

Brdf* Shader_system_impl::get_builtin_brdf(unsigned int id, Kvd_brdf_adapter* adapter)
{
    if (id == GATED_BRDF_ID && m_builtin_brdf_switch == 0)
        return nullptr;
    return SOFTSHAD::get_builtin_brdf(id, adapter);
}

void Shader_system_impl::release_builtin_brdf(Brdf* brdf)
{
    SOFTSHAD::release_builtin_brdf(brdf);
}

std::uint64_t Shader_system_impl::register_string(const char* text)
{
    // A null text and an empty one share a single entry.
    std::string key = text ? text : "";
    auto found = m_strings.find(key);
    if (found != m_strings.end()) {
        ++found->second.count;
        return found->second.id;
    }
    std::uint64_t id = m_next_id++;
    m_strings.emplace(key, Entry{id, 1});
    return id;
}

void Shader_system_impl::deregister_string(const char* text)
{
    auto found = m_strings.find(text ? text : "");
    if (found == m_strings.end())
        return;
    if (--found->second.count <= 0) {
        m_strings.erase(found);
        // Ids restart only with an empty table, since a live text could otherwise share its id
        // with a new one: with "a" as 0 and "b" as 1, dropping "a" leaves the next id at 2.
        if (m_strings.empty())
            m_next_id = 0;
    }
}

} // namespace SOFTSHAD
} // namespace QV

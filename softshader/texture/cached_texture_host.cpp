#include "softshader/texture/cached_texture_host.h"

#include "base/log/log.h"

namespace QV {
namespace SWSHADER {

Cached_texture_host::Cached_texture_host(DB::Transaction* transaction, unsigned int cache_size)
    : m_cache(transaction, cache_size)
{
}

SCENE::Access_texture& Cached_texture_host::get_texture_access(DB::Tag tag)
{
    return m_cache.lookup(tag);
}

void Cached_texture_host::warning_once(Warning kind)
{
    int index = kind == INVALID_TEXTURE ? 0 : 1;
    if (m_warned[index])
        return;
    m_warned[index] = true;
    const char* text = index == 0 ? "tried to access invalid texture!"
                                  : "invalid texture coordinate for lookup (NaN or inf)!";
    if (!LOG::mod_log)
        return;
    if (m_shader_name.empty())
        LOG::mod_log->warning(SYSTEM::M_SWSH, LOG::ILogger::REND, index, "%s", text);
    else
        LOG::mod_log->warning(SYSTEM::M_SWSH, LOG::ILogger::REND, index, "%s (\"%s\")", text,
                              m_shader_name.c_str());
}

} // namespace SWSHADER
} // namespace QV

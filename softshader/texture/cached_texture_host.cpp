/*
 * Forwards the requests of the samplers to the context's access cache and its log.
 */
#include "softshader/texture/cached_texture_host.h"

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
    // Any kind other than INVALID_TEXTURE is logged as a coordinate warning; an empty shader name
    // is passed as null.
    m_log.warning_once(kind == INVALID_TEXTURE ? Shader_log::WARNING_INVALID_TEXTURE
                                               : Shader_log::WARNING_INVALID_TEXTURE_COORDINATE,
                       m_shader_name.empty() ? nullptr : m_shader_name.c_str());
}

} // namespace SWSHADER
} // namespace QV

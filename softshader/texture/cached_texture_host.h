// The sampler host of one shader context: texture accesses from a small cache over the
// context's transaction, and each kind of sampler warning logged once through the context's
// shader log, with the current shader's name when there is one.
#ifndef SOFTSHADER_TEXTURE_CACHED_TEXTURE_HOST_H
#define SOFTSHADER_TEXTURE_CACHED_TEXTURE_HOST_H

#include "db/core/access.h"
#include "softshader/runtime/shader_log.h"
#include "softshader/texture/shader_texture_sampler.h"

#include <string>

namespace QV {
namespace SWSHADER {

class Cached_texture_host : public Texture_sampler_host {
public:
    explicit Cached_texture_host(DB::Transaction* transaction, unsigned int cache_size = 16);

    SCENE::Access_texture& get_texture_access(DB::Tag tag) override;
    void warning_once(Warning kind) override;

    void set_current_shader_name(const std::string& name) { m_shader_name = name; }

private:
    DB::Access_cache<SCENE::Access_texture> m_cache;
    Shader_log m_log;
    std::string m_shader_name;
};

} // namespace SWSHADER
} // namespace QV

#endif

// A shader context that reads the scene's textures: the lookups of its states go through the
// texture samplers over a cache of 64 texture accesses in the context's transaction, shared by
// every lookup and texture size the context answers; each kind of sampler warning is logged
// once through the context's log, with the current shader's name when there is one. Light
// profiles are read in the same transaction.
//
//   class Thread_context : public Texture_shader_context {
//   public:
//       using Texture_shader_context::Texture_shader_context;
//       SHADER::Pool<SHADER::State>::Pooled* create_shader_state() override
//       { return new Shader_state(this); }
//   };
#ifndef SOFTSHADER_TEXTURE_TEXTURE_SHADER_CONTEXT_H
#define SOFTSHADER_TEXTURE_TEXTURE_SHADER_CONTEXT_H

#include "db/core/access.h"
#include "softshader/runtime/shader_context.h"
#include "softshader/texture/shader_texture_sampler.h"

#include <memory>

namespace QV {
namespace SWSHADER {

class Texture_shader_context : public Shader_context, private Texture_sampler_host {
public:
    static const unsigned int CACHE_SIZE = 64;

    explicit Texture_shader_context(DB::Transaction* transaction);

    Vector4 lookup_texture(Texture_kind kind, Tag tag, const Vector3& c, const Vector3& dx, const Vector3& dy,
                           bool derivatives, SOFTSHAD::Texture_filter::Id filter) override;
    bool get_texture_size(Tag tag, int* width, int* height, int* depth) override;
    // The light-profile element of the tag, opened in the context's transaction for each
    // lookup (profiles are few and their grids come from the database's cache); 0 for a tag
    // that names no profile.
    float lookup_light_profile(Tag profile, float horizontal, float vertical, bool normalized) override;

    DB::Transaction* get_transaction() const { return m_transaction; }
    // Serves another transaction: every cached texture access is dropped. Pools, free blocks
    // and the log stay as they are.
    void set_transaction(DB::Transaction* transaction);

private:
    SCENE::Access_texture& get_texture_access(DB::Tag tag) override;
    void warning_once(Warning kind) override;

    DB::Transaction* m_transaction;
    std::unique_ptr<DB::Access_cache<SCENE::Access_texture>> m_textures;
};

} // namespace SWSHADER
} // namespace QV

#endif

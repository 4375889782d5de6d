// The shading context of one displacer: a texture-reading context of the software runtime
// whose states are displacement states, so that displacement shaders look up the scene's
// textures in the displacer's transaction, with the traversed scene the shaders belong to and
// the runtime's switch of whether compiled shaders run (off when the scene's options disable
// them or the configuration's "use_builtin_shaders" is set).
//
//   std::unique_ptr<Shader_context> context(shader_context_factory(transaction, scene));
//   Displace_shader_state* state = context->alloc_displace_state();
#ifndef GEOMETRY_DISPLACE_DISPLACE_SHADER_CONTEXT_H
#define GEOMETRY_DISPLACE_DISPLACE_SHADER_CONTEXT_H

#include "geometry/displace/displace_shader_state.h"
#include "softshader/texture/texture_shader_context.h"

namespace QV {
namespace DB {
class Transaction;
}
namespace DISPLACE {

class Shader_context : public SWSHADER::Texture_shader_context {
public:
    // Without a transaction or a scene the compiled shaders stay on and no scene is read;
    // without a transaction every texture is black.
    Shader_context(DB::Transaction* transaction, DB::Tag scene);
    ~Shader_context() override {}

    SHADER::Pool<SHADER::State>::Pooled* create_shader_state() override { return new Displace_shader_state(this); }
    // A state from the pool; the caller takes a reference and releases it.
    Displace_shader_state* alloc_displace_state()
    {
        return static_cast<Displace_shader_state*>(alloc_pooled_state());
    }

    DB::Tag get_scene_tag() const { return m_scene; }

private:
    DB::Tag m_scene;
};

// A new context for the traversed scene of that tag; the caller owns it.
Shader_context* shader_context_factory(DB::Transaction* transaction, DB::Tag scene);

} // namespace DISPLACE
} // namespace QV

#endif

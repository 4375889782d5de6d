// The shading context of one displacer: a context of the software runtime whose states are
// displacement states, with the traversed scene the shaders belong to and the runtime's switch
// of whether compiled shaders run (off when the scene's options disable them or the
// configuration's "use_builtin_shaders" is set).
//
//   std::unique_ptr<Shader_context> context(shader_context_factory(transaction, scene));
//   Displace_shader_state* state = context->alloc_displace_state();
#ifndef GEOMETRY_DISPLACE_DISPLACE_SHADER_CONTEXT_H
#define GEOMETRY_DISPLACE_DISPLACE_SHADER_CONTEXT_H

#include "geometry/displace/displace_shader_state.h"
#include "softshader/runtime/shader_context.h"

namespace QV {
namespace DB {
class Transaction;
}
namespace DISPLACE {

class Shader_context : public SWSHADER::Shader_context {
public:
    // Without a transaction or a scene the compiled shaders stay on and no scene is read.
    Shader_context(DB::Transaction* transaction, DB::Tag scene);
    ~Shader_context() override {}

    SHADER::Pool<SHADER::State>::Pooled* create_shader_state() override { return new Displace_shader_state; }
    // A state from the pool; the caller takes a reference and releases it.
    Displace_shader_state* alloc_displace_state()
    {
        return static_cast<Displace_shader_state*>(alloc_pooled_state());
    }

    DB::Transaction* get_transaction() const { return m_transaction; }
    DB::Tag get_scene_tag() const { return m_scene; }

private:
    DB::Transaction* m_transaction;
    DB::Tag m_scene;
};

// A new context for the traversed scene of that tag; the caller owns it.
Shader_context* shader_context_factory(DB::Transaction* transaction, DB::Tag scene);

} // namespace DISPLACE
} // namespace QV

#endif

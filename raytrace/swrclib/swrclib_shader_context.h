// The shading library's context: the runtime's per-thread shading context extended by what
// the software renderer needs in every thread: the IOR stack of the current path, the stack of
// the shader functions being evaluated (so runtime warnings can name the running shader), and
// shading states of this library. The render context derives from it; stand-alone contexts
// serve shader evaluation outside a render (camera IOR stack, photon emission, baking).
//
//   context.push_shader(function);
//   shader->main(state, block);      // warnings name the function's database name
//   context.pop_shader();
#ifndef RAYTRACE_SWRCLIB_SWRCLIB_SHADER_CONTEXT_H
#define RAYTRACE_SWRCLIB_SWRCLIB_SHADER_CONTEXT_H

#include "db/core/types.h"
#include "raytrace/swrclib/swrclib_ior.h"
#include "softshader/runtime/shader_context.h"

#include <deque>
#include <memory>

namespace QV {
namespace DB {
class Transaction;
}
namespace TRAVERSE {
class Access_scene;
class Leaf_func;
}
namespace SWRCLIB {

class Swrclib_context : public SWSHADER::Shader_context {
public:
    explicit Swrclib_context(DB::Transaction* transaction = nullptr, DB::Tag scene = DB::Tag());
    ~Swrclib_context() override;

    // Re-targets the context; the stacks stay as they are.
    void set(DB::Transaction* transaction, DB::Tag scene);
    DB::Transaction* get_transaction() const { return m_transaction; }
    DB::Tag get_scene() const { return m_scene; }
    // The traversed scene, opened on first use; null without a transaction or scene.
    const TRAVERSE::Access_scene* get_scene_access() const;

    // A shading state of this library for this context, with the default tables.
    SHADER::Pool<SHADER::State>::Pooled* create_shader_state() override;

    void push_shader(const TRAVERSE::Leaf_func* function) { m_shader_stack.push_back(function); }
    // Popping an empty stack changes nothing.
    void pop_shader();
    std::size_t get_shader_depth() const { return m_shader_stack.size(); }
    // The database name of the innermost running function; null with none (or no transaction).
    const char* get_current_shader_name() const override;

    Ior_stack& get_ior_stack() { return m_ior_stack; }
    const Ior_stack& get_ior_stack() const { return m_ior_stack; }

private:
    DB::Transaction* m_transaction;
    DB::Tag m_scene;
    Ior_stack m_ior_stack;
    std::deque<const TRAVERSE::Leaf_func*> m_shader_stack;
    mutable std::unique_ptr<TRAVERSE::Access_scene> m_scene_access;
};

// Pushes a function for the lifetime of the guard, so that an early return still pops it.
class Shader_stack_guard {
public:
    Shader_stack_guard(Swrclib_context* context, const TRAVERSE::Leaf_func* function) : m_context(context)
    {
        if (m_context)
            m_context->push_shader(function);
    }
    ~Shader_stack_guard()
    {
        if (m_context)
            m_context->pop_shader();
    }
    Shader_stack_guard(const Shader_stack_guard&) = delete;
    Shader_stack_guard& operator=(const Shader_stack_guard&) = delete;

private:
    Swrclib_context* m_context;
};

} // namespace SWRCLIB
} // namespace QV

#endif

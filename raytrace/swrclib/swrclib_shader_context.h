// The shading library's context: the runtime's per-thread shading context, which reads the
// scene's textures for the shaders' lookups, extended by what the software renderer needs in
// every thread: the IOR stack of the current path, the stack of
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
#include "raytrace/swrclib/swrclib_intersector.h"
#include "raytrace/swrclib/swrclib_ior.h"
#include "softshader/runtime/shader_context.h"
#include "softshader/texture/texture_shader_context.h"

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

class Swrclib_context;
class Swrclib_render_context;

// The traversed scene as the runtime reads it, through a scene access of its own that the
// shader context owns with it.
class Swrclib_scene : public SWSHADER::Shader_scene {
public:
    Swrclib_scene(DB::Transaction* transaction, DB::Tag scene);
    ~Swrclib_scene() override;
    // Another scene or transaction: the access opens again on first use.
    void rebind(DB::Transaction* transaction, DB::Tag scene);
    // Opened on first use; null without a transaction or scene.
    const TRAVERSE::Access_scene* get_access() const;

    bool get_object_transforms(const SWSHADER::Scene_leaf& object, SWSHADER::Transform_matrix* object_to_world,
                               SWSHADER::Transform_matrix* world_to_object) const override;
    bool get_light_transforms(const SWSHADER::Scene_leaf& light, SWSHADER::Transform_matrix* light_to_world,
                              SWSHADER::Transform_matrix* world_to_light) const override;
    SWSHADER::Scene_leaf get_movable_group(const SWSHADER::Scene_leaf& object) const override;

private:
    DB::Transaction* m_transaction;
    DB::Tag m_scene;
    mutable std::unique_ptr<TRAVERSE::Access_scene> m_access;
};

class Swrclib_context : public SWSHADER::Texture_shader_context {
public:
    explicit Swrclib_context(DB::Transaction* transaction = nullptr, DB::Tag scene = DB::Tag());
    ~Swrclib_context() override;

    // Re-targets the context; the stacks stay as they are, the current leaves are no leaves.
    void set(DB::Transaction* transaction, DB::Tag scene);
    DB::Transaction* get_transaction() const { return m_transaction; }
    DB::Tag get_scene() const { return m_scene; }
    // The traversed scene, opened on first use; null without a transaction or scene.
    const TRAVERSE::Access_scene* get_scene_access() const;

    // A shading state of this library for this context, with the default tables.
    SHADER::Pool<SHADER::State>::Pooled* create_shader_state() override;
    // The render thread's context when this is one: what traces rays for its states.
    virtual Swrclib_render_context* get_render_context() { return nullptr; }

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
    // The scene the base context owns.
    Swrclib_scene* m_scene_view;
};

// The runtime's name of a traversal leaf.
inline SWSHADER::Scene_leaf scene_leaf(const TRAVERSE::Leaf_id& id)
{
    return SWSHADER::Scene_leaf(id.m_assembly, id.m_index);
}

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

// The material shader kinds, in the order of a material's shader groups.
enum Material_shader_kind : unsigned {
    KIND_DISPLACEMENT = 0,
    KIND_SURFACE = 1,
    KIND_TRANSPARENCY = 2,
    KIND_IOR = 3,
    KIND_VOLUME = 4,
    KIND_VOLUME_ABSORPTION = 5,
    KIND_VOLUME_SCATTERING = 6,
    KIND_LIGHT = 7,
    KIND_RADIANT_EXITANCE = 8,
    KIND_ENVIRONMENT = 9,
    KIND_SURFACE_BSDF = 10,
    KIND_VOLUME_BSDF = 11,
    KIND_LIGHT_BSDF = 12
};
// Shader ids 0 and 2 to 6 name their own kind; every other id the surface shader.
unsigned std_shader_kind(int shader_id);
// BSDF id 1 is the volume BSDF; every other id the surface BSDF.
unsigned bsdf_kind(int bsdf_id);

// The function leaf of the hit material's shader of `kind`: from the object's own materials,
// or, in a sub-assembly that propagates its material or for an object without materials,
// from the sub-assembly leaf's, found in the top-level scene. False for an object or
// sub-assembly the scene does not have and for a material without such a shader.
bool find_std_shader(const TRAVERSE::Access_scene& scene, const Swrclib_material_def& material, unsigned kind,
                     TRAVERSE::Leaf_id* function);
const TRAVERSE::Leaf_func* get_std_shader_leaf_func(const TRAVERSE::Access_scene& scene,
                                                    const Swrclib_material_def& material, int shader_id);

} // namespace SWRCLIB
} // namespace QV

#endif

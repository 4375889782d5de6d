// The runtime's home for one thread's shading: the states, ray data and shader blocks that
// software shaders use come from a context and go back to it, the states' log lives here, and
// so do the three switches of what the renderer shades with compiled shaders. The static
// tables of type names and sizes and of the state symbols' types are filled once when the
// runtime module ("SWSH") starts.
//
//   class Thread_context : public Shader_context {
//       SHADER::Pool<SHADER::State>::Pooled* create_shader_state() override
//       { return new Shader_state(this); }
//   };
//   Shader_block* block = context.alloc_shader_block(bytes);
//   ...
//   context.release_shader_block(block);
#ifndef SOFTSHADER_RUNTIME_SHADER_CONTEXT_H
#define SOFTSHADER_RUNTIME_SHADER_CONTEXT_H

#include "base/system/module.h"
#include "softshader/runtime/object_pools.h"
#include "softshader/runtime/shader_log.h"
#include "softshader/runtime/shader_scene.h"
#include "softshader/runtime/shader_state.h"

#include <qv/korvid_runtime.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace CONFIG {
class Config_registry;
}
namespace SWSHADER {

using SOFTSHAD::Type_code;

class Shader_context;

// Shader memory of a context: this header, then `size` bytes of payload at `data`.
struct Shader_block {
    Shader_context* context;
    std::int32_t count;
    void* data;
    std::uint64_t size;
};

// The texture kinds of a colour lookup.
enum Texture_kind { TEXTURE_1D = 1, TEXTURE_2D = 2, TEXTURE_3D = 3, TEXTURE_CUBE = 4 };

class Shader_context : public SHADER::Context {
public:
    static const int BLOCK_CLASSES = 64;

    Shader_context();
    ~Shader_context() override;

    // The name of the shader being run, the detail of runtime warnings; none here.
    virtual const char* get_current_shader_name() const { return nullptr; }

    // A colour lookup of the texture of `tag` at the coordinate (its derivatives when
    // `derivatives`), filtered with `filter`; black here, since this context reads no scene.
    virtual Vector4 lookup_texture(Texture_kind kind, Tag tag, const Vector3& c, const Vector3& dx,
                                   const Vector3& dy, bool derivatives, SOFTSHAD::Texture_filter::Id filter);

    // The width, height and depth of the top level of the texture's image; false without one,
    // as here.
    virtual bool get_texture_size(Tag tag, int* width, int* height, int* depth);
    // The light profile's value at the angles (radians), normalised or in candela; 0 here,
    // since this context reads no scene.
    virtual float lookup_light_profile(Tag profile, float horizontal, float vertical, bool normalized);

    // The scene being shaded, which the context owns; null (the default) for a context that
    // reads none. Setting it forgets the current leaves.
    void set_shader_scene(std::unique_ptr<Shader_scene> scene);
    const Shader_scene* get_shader_scene() const { return m_scene.get(); }
    const Current_leaves& get_current_leaves() const { return m_current; }
    Current_leaves& edit_current_leaves() { return m_current; }
    void reset_current_leaves() { m_current = Current_leaves(); }

    // A state from the pool, numbered anew; its holder takes the reference.
    Shader_state* alloc_state();

    // A block with at least `n` bytes of payload, count 0; the last block given back of its
    // size class comes first.
    Shader_block* alloc_shader_block(std::size_t n);
    void release_shader_block(Shader_block* block);
    std::uint32_t get_created_block_count() const { return m_created_blocks; }

    Shader_log& get_log() { return m_log; }

    // The switches from the traversed scene's two options and the configuration's
    // "use_builtin_shaders" (null: none).
    void update_configuration(bool scene_disables_korvid, bool scene_disables_light_shaders,
                              const CONFIG::Config_registry* registry);
    bool use_sw_shaders() const { return m_use_sw_shaders; }
    bool use_sw_light_shaders() const { return m_use_sw_light_shaders; }
    bool use_sw_shadow_shaders() const { return m_use_sw_shadow_shaders; }

    // Fills the static tables; the runtime module runs it once as it starts.
    static void init();
    // The display name of a type code; the empty text for a code without one.
    static const char* get_type_name(Type_code::Id code);
    // The bytes one value of the type occupies in shader memory; 0 for an unknown code.
    static unsigned get_type_size(Type_code::Id code);
    // The type a state symbol 0 to 63 is read and written as.
    static Type_code::Id get_var_type(int symbol);
    // Warns (module SWSH) when a state variable is used with another type than its own.
    static void check_type(State_sym::Id symbol, Type_code::Id code);

private:
    std::vector<std::vector<Shader_block*>> m_free_blocks;
    std::vector<void*> m_block_memory;
    std::uint32_t m_created_blocks = 0;
    std::uint64_t m_block_bytes = 0;
    Shader_log m_log;
    std::uint32_t m_state_serial = 0;
    std::unique_ptr<Shader_scene> m_scene;
    Current_leaves m_current;
    bool m_use_sw_shaders = true;
    bool m_use_sw_light_shaders = true;
    bool m_use_sw_shadow_shaders = true;
};

// Points one current leaf of the context at a leaf while the guard lives and then back, so
// that shading nested in a shader (a reflection that shades another object) hands the outer
// shader its own leaf again.
class Current_leaf_guard {
public:
    Current_leaf_guard(Shader_context* context, Scene_leaf Current_leaves::*which, const Scene_leaf& leaf)
        : m_context(context), m_which(which)
    {
        if (m_context) {
            m_saved = m_context->get_current_leaves().*m_which;
            m_context->edit_current_leaves().*m_which = leaf;
        }
    }
    ~Current_leaf_guard()
    {
        if (m_context)
            m_context->edit_current_leaves().*m_which = m_saved;
    }
    Current_leaf_guard(const Current_leaf_guard&) = delete;
    Current_leaf_guard& operator=(const Current_leaf_guard&) = delete;

private:
    Shader_context* m_context;
    Scene_leaf Current_leaves::*m_which;
    Scene_leaf m_saved;
};

// Points the current object at an object leaf while the guard lives, and with it the current
// assembly (the object's sub-assembly; no leaf at the top level) and movable group (the one
// the scene says the object moves with), then all three back.
class Shaded_object_guard {
public:
    Shaded_object_guard(Shader_context* context, const Scene_leaf& object);
    ~Shaded_object_guard();
    Shaded_object_guard(const Shaded_object_guard&) = delete;
    Shaded_object_guard& operator=(const Shaded_object_guard&) = delete;

private:
    Shader_context* m_context;
    Current_leaves m_saved;
};

// "use_builtin_shaders": a bool as it is, a text that reads wholly as the number 0 or 1, a
// float other than 0; anything else, none or no registry count as false.
bool use_builtin_shaders_from(const CONFIG::Config_registry* registry);

// The runtime module "SWSH": its start fills the static tables of states and contexts.
class Swshader_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
};

class Swshader_module_impl : public Swshader_module {
public:
    Swshader_module_impl();
    bool init() { return true; }
    void exit() {}
};

} // namespace SWSHADER
} // namespace QV

#endif

// What the runtime reads of the traversed scene being shaded, and which of its leaves are
// being shaded now. The runtime lies below the scene traversal, so it cannot name the
// traversal's scene access; the renderer makes a `Shader_scene` over one, the context owns
// it, and the renderer points the context's current leaves at what it shades.
//
//   class Render_scene : public SWSHADER::Shader_scene { ... };   // over the scene access
//   context.set_shader_scene(std::unique_ptr<Shader_scene>(new Render_scene(...)));
//   SWSHADER::Shaded_object_guard shading(&context, hit_object);
//   shader->main(state, block);   // object space is the hit object's
#ifndef SOFTSHADER_RUNTIME_SHADER_SCENE_H
#define SOFTSHADER_RUNTIME_SHADER_SCENE_H

#include "softshader/runtime/shader_state.h"

#include <cstdint>

namespace QV {
namespace SWSHADER {

// A leaf of the traversed scene: its sub-assembly (all ones: the top-level scene) and its
// index (all ones: no leaf).
struct Scene_leaf {
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;

    Scene_leaf() = default;
    Scene_leaf(std::uint32_t assembly_index, std::uint32_t leaf_index)
        : assembly(assembly_index), index(leaf_index)
    {
    }
    bool is_leaf() const { return index != NONE; }

    std::uint32_t assembly = NONE;
    std::uint32_t index = NONE;
};

inline bool operator==(const Scene_leaf& a, const Scene_leaf& b)
{
    return a.assembly == b.assembly && a.index == b.index;
}
inline bool operator!=(const Scene_leaf& a, const Scene_leaf& b) { return !(a == b); }

// The leaves being shaded; each is no leaf until the renderer sets it.
struct Current_leaves {
    Scene_leaf light;
    Scene_leaf object;
    Scene_leaf assembly;
    Scene_leaf movable_group;
};

class Shader_scene {
public:
    virtual ~Shader_scene() = default;
    // The object leaf's object-to-world and world-to-object matrices; false for a leaf the
    // scene does not have.
    virtual bool get_object_transforms(const Scene_leaf& object, Transform_matrix* object_to_world,
                                       Transform_matrix* world_to_object) const = 0;
    // The light leaf's light-to-world and world-to-light matrices; false for a leaf the scene
    // does not have.
    virtual bool get_light_transforms(const Scene_leaf& light, Transform_matrix* light_to_world,
                                      Transform_matrix* world_to_light) const = 0;
    // The movable group the object leaf moves with, in the object's own scene; no leaf for an
    // object outside every group or one the scene does not have.
    virtual Scene_leaf get_movable_group(const Scene_leaf& object) const = 0;
};

} // namespace SWSHADER
} // namespace QV

#endif

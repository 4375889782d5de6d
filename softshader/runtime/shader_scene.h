// What the runtime reads of the traversed scene being shaded, and which of its leaves are
// being shaded now. The runtime lies below the scene traversal, so it cannot hold the
// traversal's scene access; the renderer that owns one answers through `Shader_scene`, and
// points the context's current leaves at what it shades.
//
//   class Render_scene : public SWSHADER::Shader_scene { ... };   // over the scene access
//   context.set_shader_scene(&render_scene);
//   SWSHADER::Current_leaf_guard shading(&context, &Current_leaves::object, hit_object);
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
};

} // namespace SWSHADER
} // namespace QV

#endif

// What a shading path is handed for one render: the traversed scene with its transaction and
// render scene data, the tile's viewport, the optional features a path may offer and the set of
// vertex attributes a material's program reads.
#ifndef HWRENDER_HWLIB_HW_SCENE_CONTEXT_H
#define HWRENDER_HWLIB_HW_SCENE_CONTEXT_H

#include <bitset>

namespace QV {
namespace DB {
class Transaction;
}
namespace TRAVERSE {
class Access_scene;
}
namespace RENDER {
class Render_scene_data;
}
namespace HWLIB {

// The scene of one render. It refers to what the renderer owns and lives no longer than it.
class Scene_context {
public:
    Scene_context(const TRAVERSE::Access_scene& scene, DB::Transaction* transaction,
                  const RENDER::Render_scene_data* render_scene_data = nullptr)
        : m_scene(&scene), m_transaction(transaction), m_render_scene_data(render_scene_data)
    {
    }

    const TRAVERSE::Access_scene& get_access_scene() const { return *m_scene; }
    DB::Transaction* get_transaction() const { return m_transaction; }
    // Null when the render has none.
    const RENDER::Render_scene_data* get_render_scene_data() const { return m_render_scene_data; }

private:
    const TRAVERSE::Access_scene* m_scene;
    DB::Transaction* m_transaction;
    const RENDER::Render_scene_data* m_render_scene_data;
};

// The raster viewport of the tile being drawn.
struct View_state {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    float differential_scale = 1.0f;
};

// Optional features of a shading path. Other values may be asked for; no path offers them.
enum class Shading_feature : int { ORDER_INDEPENDENT_TRANSPARENCY = 0 };

// The vertex attributes a material's program reads, one bit each.
typedef std::bitset<9> Vertex_attribute_set;
enum Vertex_attribute_bit : unsigned {
    VERTEX_NORMALS = 0,
    VERTEX_UV_DERIVATIVES = 1,
    VERTEX_TEXTURE_SPACE_0 = 2, // spaces 0 to 3 are bits 2 to 5
    VERTEX_AMBIENT_OCCLUSION = 6,
    VERTEX_FINAL_GATHER_FRONT = 7,
    VERTEX_FINAL_GATHER_BACK = 8
};

} // namespace HWLIB
} // namespace QV

#endif

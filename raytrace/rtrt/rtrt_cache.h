// What shading needs of one traversed scene and its tree, gathered once per render cache so
// that a ray costs no database lookup: the light records, the per-triangle leaf flags
// (visibility cache), the material function per triangle (function cache) and pointers into
// the tree. The tile job pools render caches; a fragment holds one for its exclusive use.
#ifndef RAYTRACE_RTRT_RTRT_CACHE_H
#define RAYTRACE_RTRT_RTRT_CACHE_H

#include "db/core/access.h"
#include "raytrace/rtrt/kernel/rti_kernel.h"
#include "raytrace/rtrt/rtrt_tree.h"
#include "scene/traverse/traverse_access.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace BRDF {
class Access_brdf;
}
namespace SCENE {
class Access_texture;
}
namespace TRAVERSE {
class Leaf_func;
}
namespace RTRT {

enum Light_kind : std::int32_t { LIGHT_POINT = 0, LIGHT_SPOT = 1, LIGHT_INFINITE = 2, LIGHT_PLANAR = 3 };

struct Rtrt_light {
    std::int32_t type = LIGHT_POINT;
    float position[3] = {0, 0, 0};
    float color[4] = {0, 0, 0, 0};
    float direction[3] = {0, 0, 0};
    float spread = 0;
    float distance = 0;
    bool cast_shadow = false;
    bool atten = false;
    float start = 0;
    float stop = 0;
    float factor = 0;
};

// Fills color, atten, start, stop and factor from the light's shader inputs (none: white,
// factor 0.3).
void get_light_parameters(Rtrt_light* light, const TRAVERSE::Leaf_func* function, DB::Transaction* transaction);

// The traversed scene's flag word of the leaf that owns a triangle.
class Scene_flag_source : public RTI::Leaf_flag_source {
public:
    Scene_flag_source(const Rle_u32* assembly_ids, const Rle_u32* leaf_ids, const TRAVERSE::Access_scene* scene)
        : m_assembly_ids(assembly_ids), m_leaf_ids(leaf_ids), m_scene(scene)
    {
    }
    std::uint32_t leaf_flags(std::uint32_t triangle_id) const override;
    TRAVERSE::Leaf_id leaf_of(std::uint32_t triangle_id) const;

private:
    const Rle_u32* m_assembly_ids;
    const Rle_u32* m_leaf_ids;
    const TRAVERSE::Access_scene* m_scene;
};

// Direct-mapped triangle id to material function leaf.
class Leaf_func_cache {
public:
    static const std::uint32_t SLOTS = 8192;

    Leaf_func_cache();
    void set(const std::int32_t* triangle_materials, const Rle_u32* assembly_ids, const Rle_u32* leaf_ids,
             const TRAVERSE::Access_scene* scene);
    // The function leaf id, or the invalid id (all ones in both halves).
    TRAVERSE::Leaf_id lookup(std::uint32_t triangle_id);
    // Which triangle a slot holds, all ones for none.
    std::uint32_t slot_triangle(std::uint32_t slot) const { return m_slots[slot].triangle; }

private:
    struct Slot {
        std::uint32_t triangle = 0xFFFFFFFFu;
        TRAVERSE::Leaf_id function;
    };
    std::vector<Slot> m_slots;
    const std::int32_t* m_triangle_materials = nullptr;
    const Rle_u32* m_assembly_ids = nullptr;
    const Rle_u32* m_leaf_ids = nullptr;
    const TRAVERSE::Access_scene* m_scene = nullptr;
    std::unique_ptr<TRAVERSE::Access_leaf_object> m_object;
};

class Rtrt_render_cache : public TRAVERSE::Access_scene {
public:
    Rtrt_render_cache(DB::Transaction* transaction, DB::Tag scene, DB::Tag bsp_job);
    ~Rtrt_render_cache();
    Rtrt_render_cache(const Rtrt_render_cache&) = delete;
    Rtrt_render_cache& operator=(const Rtrt_render_cache&) = delete;

    const Bsp_tree_rtrt* get_tree() const { return m_tree_ptr; }
    RTI::Boundary* get_boundary() const { return const_cast<RTI::Boundary*>(m_tree_ptr->get_boundary()); }

    std::vector<Rtrt_light> lights;
    RTI::Leaf_flag_cache visibility_cache;
    const RTI::Vector* vertex_normals = nullptr;
    const RTI::V2D* vertex_uvs = nullptr;
    const std::int32_t* triangle_materials = nullptr;
    Leaf_func_cache func_cache;

private:
    DB::Access<Bsp_tree_rtrt> m_tree;
    // A tree that arrived without its triangles (from another host) is built here again.
    std::unique_ptr<Bsp_tree_rtrt> m_own_tree;
    const Bsp_tree_rtrt* m_tree_ptr = nullptr;
    std::vector<RTI::Leaf_flag_slot> m_flag_slots;
    std::unique_ptr<Scene_flag_source> m_flag_source;
};

// Texture accesses by tag, direct-mapped by the tag's low ten bits.
class Texture_cache {
public:
    static const unsigned SLOTS = 1024;
    explicit Texture_cache(DB::Transaction* transaction);
    ~Texture_cache();
    Texture_cache(const Texture_cache&) = delete;
    Texture_cache& operator=(const Texture_cache&) = delete;
    SCENE::Access_texture* get_item(DB::Tag tag);

private:
    DB::Transaction* m_transaction;
    std::vector<DB::Tag> m_tags;
    std::vector<std::unique_ptr<SCENE::Access_texture>> m_slots;
};

// BSDF accesses by the tag of their measured-BSDF file reference, direct-mapped by the tag's
// low ten bits. A lookup hands out a share of the access: a slot taken over by another tag
// while shading still uses the first one frees it only when that shading lets it go.
class Brdf_cache {
public:
    static const unsigned SLOTS = 1024;
    explicit Brdf_cache(DB::Transaction* transaction);
    ~Brdf_cache();
    Brdf_cache(const Brdf_cache&) = delete;
    Brdf_cache& operator=(const Brdf_cache&) = delete;
    // Null when the tag names no file reference.
    std::shared_ptr<const BRDF::Access_brdf> get_item(DB::Tag tag);

private:
    DB::Transaction* m_transaction;
    std::vector<DB::Tag> m_tags;
    std::vector<std::shared_ptr<const BRDF::Access_brdf>> m_slots;
};

} // namespace RTRT
} // namespace QV

#endif

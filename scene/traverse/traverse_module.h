#ifndef SCENE_TRAVERSE_TRAVERSE_MODULE_H
#define SCENE_TRAVERSE_TRAVERSE_MODULE_H

#include <atomic>

#include "base/system/module.h"
#include "scene/traverse/traverse_version.h"

#include <cstdint>

namespace QV {
namespace SOFTSHAD {
class Softshader_module;
}

namespace TRAVERSE {

// The scene traversal module ("TRAV"). Through the software-shader module, while that runs, the
// traversal's deleters free software shaders and BSDFs.
class Traverse_module : public SYSTEM::IModule
{
public:
    Traverse_module();
    ~Traverse_module() override;

    // Starts the module through its registration and returns the registration entry.
    static SYSTEM::Module_registration_entry* get_instance();
    // The module object while one exists, else null. Reading it starts nothing.
    static Traverse_module* get_module_instance();

    bool init();
    void exit();

    // The software-shader module while it runs, else null; whichever of the two modules
    // started first.
    SOFTSHAD::Softshader_module* get_softshader_module() const;

    // Folding of the ray-tracing hierarchies, which trades render speed for memory.
    void set_use_bsp_folding(bool on) { m_bsp_folding.store(on, std::memory_order_relaxed); }
    bool get_use_bsp_folding() const { return m_bsp_folding.load(std::memory_order_relaxed); }

    // Adds 1 to the counter of a kind and returns the new value; counters start at 0 with the
    // module, so the first value is 1. Kinds count independently.
    std::uint32_t increment_version(Version_kind kind)
    {
        return m_counters[kind].fetch_add(1, std::memory_order_relaxed) + 1;
    }
    std::uint32_t increment_scene_topology_version() { return increment_version(VERSION_TOPOLOGY); }
    std::uint32_t increment_scene_object_topology_version()
    {
        return increment_version(VERSION_OBJECT_TOPOLOGY);
    }
    std::uint32_t increment_scene_assembly_transform_version()
    {
        return increment_version(VERSION_ASSEMBLY_TRANSFORM);
    }
    std::uint32_t increment_scene_object_transform_version()
    {
        return increment_version(VERSION_OBJECT_TRANSFORM);
    }
    std::uint32_t increment_scene_static_object_transform_version()
    {
        return increment_version(VERSION_STATIC_OBJECT_TRANSFORM);
    }
    std::uint32_t increment_scene_light_transform_version()
    {
        return increment_version(VERSION_LIGHT_TRANSFORM);
    }
    std::uint32_t increment_scene_light_shader_version()
    {
        return increment_version(VERSION_LIGHT_SHADER);
    }
    std::uint32_t increment_scene_shader_version() { return increment_version(VERSION_SHADER); }
    std::uint32_t increment_scene_object_disable_version()
    {
        return increment_version(VERSION_OBJECT_DISABLE);
    }
    std::uint32_t increment_scene_object_visible_version()
    {
        return increment_version(VERSION_OBJECT_VISIBLE);
    }
    std::uint32_t increment_scene_object_shadow_flag_version()
    {
        return increment_version(VERSION_OBJECT_SHADOW_FLAG);
    }
    std::uint32_t increment_group_object_trans_version()
    {
        return increment_version(VERSION_GROUP_OBJECT_TRANSFORM);
    }
    std::uint32_t increment_leaf_func_version() { return increment_version(VERSION_LEAF_FUNC); }
    // The switches and the sample bound read from the configuration when the module was made.
    bool get_force_scene_rebuild() const { return m_force_scene_rebuild; }
    bool get_support_topology_update() const { return m_support_topology_update; }
    float get_trace_max_samples() const { return m_trace_max_samples; }

    // Adds 1 to the timestamp of full traversals and returns the new value.
    std::uint64_t increment_timestamp()
    {
        return m_timestamp.fetch_add(1, std::memory_order_relaxed) + 1;
    }

private:
    SYSTEM::Module_registration_entry* m_gap = nullptr;
    bool m_force_scene_rebuild = false;
    bool m_support_topology_update = true;
    float m_trace_max_samples = 8192.0f;
    std::atomic<bool> m_bsp_folding{false};
    std::atomic<std::uint32_t> m_counters[VERSION_KIND_COUNT] = {};
    std::atomic<std::uint64_t> m_timestamp{0};
    static std::atomic<Traverse_module*> s_instance;
};

} // namespace TRAVERSE
} // namespace QV

#endif

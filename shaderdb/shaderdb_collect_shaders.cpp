#include "shaderdb/shaderdb_collect_shaders.h"

namespace QV {
namespace SHADERDB {
namespace DETAIL {

using TRAVERSE::FLAG_DISABLE;
using TRAVERSE::FLAG_HULL;
using TRAVERSE::FLAG_VISIBLE;
using TRAVERSE::Leaf_id;

Effective_flags effective_flags(const TRAVERSE::Traversed_scene& scene, const TRAVERSE::Flat_assembly* assembly,
                                std::uint32_t leaf_flags, std::uint32_t leaf_set_mask)
{
    const std::uint32_t s = scene.m_flags;
    const std::uint32_t so = scene.m_override_mask;
    if (!assembly) {
        if ((s | leaf_flags) & FLAG_DISABLE)
            return Effective_flags{0, true};
        return Effective_flags{(s & (~leaf_set_mask | so)) | (leaf_flags & ~so), false};
    }
    if ((s | assembly->m_flags | leaf_flags) & FLAG_DISABLE)
        return Effective_flags{0, true};
    const std::uint32_t base = (s & (~assembly->m_set_mask | so)) | (assembly->m_flags & ~so);
    const std::uint32_t o = so | assembly->m_override_mask;
    return Effective_flags{(base & (~leaf_set_mask | o)) | (leaf_flags & ~o), false};
}

namespace {

bool is_skipped(const Effective_flags& flags)
{
    return flags.disabled || (flags.flags & FLAG_DISABLE);
}

void report(Shader_receiver& receiver, const TRAVERSE::Flat_access_scene& scene, Leaf_id leaf)
{
    const Shader_key key = make_shader_key(leaf, scene);
    if (key.get_shader_tag().is_valid())
        receiver.add_shader(key);
}

// The object pass: moves the scene's object cursor over every object leaf.
class Collect_shaders {
public:
    Collect_shaders(const TRAVERSE::Flat_access_scene& scene, Shader_receiver& receiver)
        : m_scene(scene), m_receiver(receiver)
    {
    }

    void collect_object_shaders()
    {
        for (TRAVERSE::Object_cursor it(m_scene); !it.at_end(); it.next())
            collect_object(it.get_assembly(), *it.get_object());
    }

private:
    void collect_object(std::uint32_t assembly_index, const TRAVERSE::Flat_object& object)
    {
        const TRAVERSE::Flat_assembly* assembly = m_scene.get_assembly(assembly_index);
        const Effective_flags flags = effective_flags(m_scene.get_scene(), assembly, object.m_flags, object.m_set_mask);
        if (is_skipped(flags) || !(flags.flags & FLAG_VISIBLE) || (flags.flags & FLAG_HULL))
            return;
        const bool from_assembly =
            assembly && (assembly->m_override_materials || object.m_materials.m_material_count == 0);
        const TRAVERSE::Material_lists& lists = from_assembly ? assembly->m_materials : object.m_materials;
        // Shaders of a sub-assembly's own materials are leaves of the top-level scene.
        const std::uint32_t owner = from_assembly ? Leaf_id::TOP_LEVEL : assembly_index;
        static const int types[] = {1, 4, 9}; // surface, volume, environment
        for (std::uint32_t j = 0; j < lists.m_material_count; ++j) {
            for (int type : types) {
                const std::vector<std::uint32_t>& list = lists.m_functions[type];
                // A list shorter than the material count has no shader for the rest.
                if (j >= list.size() || list[j] == 0)
                    continue;
                report(m_receiver, m_scene, Leaf_id(owner, list[j]));
            }
        }
    }

    const TRAVERSE::Flat_access_scene& m_scene;
    Shader_receiver& m_receiver;
};

} // namespace

void collect_shaders(Shader_receiver& receiver, const TRAVERSE::Flat_access_scene& scene)
{
    const TRAVERSE::Traversed_scene& record = scene.get_scene();
    TRAVERSE::Light_cursor lights(scene);
    const std::uint32_t light_count = scene.get_light_count();
    for (std::uint32_t i = 0; i < light_count; ++i) {
        lights.set(Leaf_id(Leaf_id::TOP_LEVEL, i));
        const TRAVERSE::Flat_light* light = lights.get_leaf();
        if (!light)
            continue;
        const Effective_flags flags =
            effective_flags(record, scene.get_assembly(lights.get_assembly()), light->m_flags, light->m_set_mask);
        if (is_skipped(flags) || light->m_functions.empty() || light->m_functions[0] == 0)
            continue;
        report(receiver, scene, Leaf_id(lights.get_assembly(), light->m_functions[0]));
    }

    for (std::uint32_t index : {record.m_camera.m_volume, record.m_camera.m_environment})
        if (index != 0 && index != 0xFFFFFFFFu)
            report(receiver, scene, Leaf_id(Leaf_id::TOP_LEVEL, index));

    Collect_shaders(scene, receiver).collect_object_shaders();
}

} // namespace DETAIL
} // namespace SHADERDB
} // namespace QV

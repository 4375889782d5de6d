/*
 * Walks a traversed scene and hands the receiver one key per shader use: lights first, then the
 * camera, then the objects. Lights, camera and objects each work out leaf indices in their own
 * way, treat index 0 as no shader, and pass the rest to one helper that builds the key. That
 * helper drops keys without a valid tag, so the receiver is given valid ones only.
 */
#include "shaderdb/shaderdb_collect_shaders.h"

#include "db/core/access.h"

namespace QV {
namespace SHADERDB {
namespace DETAIL {

using TRAVERSE::FLAG_DISABLE;
using TRAVERSE::FLAG_HULL;
using TRAVERSE::FLAG_VISIBLE;
using TRAVERSE::Leaf_id;

namespace {

const unsigned int SHADER_SURFACE = 1;
const unsigned int SHADER_VOLUME = 4;
const unsigned int SHADER_LIGHT = 7;
const unsigned int SHADER_ENVIRONMENT = 9;

void report(Shader_receiver& receiver, const TRAVERSE::Access_scene& scene, Leaf_id leaf)
{
    const Shader_key key = make_shader_key(leaf, scene);
    if (key.get_shader_tag().is_valid())
        receiver.add_shader(key);
}

// The object pass: moves an object accessor of its own over every object leaf.
void collect_object_shaders(Shader_receiver& receiver, const TRAVERSE::Access_scene& scene)
{
    TRAVERSE::Access_leaf_object object(scene);
    for (TRAVERSE::Leaf_iterator<TRAVERSE::Access_leaf_object, 0> it(&object); !it.at_end(); ++it) {
        const Leaf_id id = object.get_id();
        const std::uint32_t flags = scene.get_object_flag(id);
        // An object needs FLAG_VISIBLE set and both FLAG_DISABLE and FLAG_HULL clear, so a visible
        // hull is passed over too.
        if ((flags & FLAG_DISABLE) || !(flags & FLAG_VISIBLE) || (flags & FLAG_HULL))
            continue;
        // The materials in force: the sub-assembly's when it imposes them or the object has
        // none; their shaders are leaves of the top-level scene.
        const TRAVERSE::Leaf_material* materials = &object.get_record()->m_materials;
        std::uint32_t owner = id.m_assembly;
        if (id.m_assembly != Leaf_id::TOP_LEVEL) {
            const TRAVERSE::Leaf_assembly* assembly = scene.lookup_assembly(id.m_assembly);
            if (assembly && (assembly->m_material_propagation != 0 || materials->m_material_count == 0)) {
                materials = &assembly->m_materials;
                // List and owner change together: an index from the assembly's materials paired
                // with id.m_assembly would name a leaf of the wrong scene.
                owner = Leaf_id::TOP_LEVEL;
            }
        }
        // With a material count of 3 and a surface list of one entry, only material 0 reports a
        // surface shader; the other types are judged by their own lists.
        for (std::uint32_t j = 0; j < materials->m_material_count; ++j) {
            for (unsigned int type : {SHADER_SURFACE, SHADER_VOLUME, SHADER_ENVIRONMENT}) {
                const std::vector<std::uint32_t>& list = materials->m_functions[type];
                // A list shorter than the material count has no shader for the rest.
                if (j >= list.size() || list[j] == 0)
                    continue;
                report(receiver, scene, Leaf_id(owner, list[j]));
            }
        }
    }
}

} // namespace

void collect_shaders(Shader_receiver& receiver, const TRAVERSE::Access_scene& scene)
{
    const TRAVERSE::Leaf_options& options = scene.get_scene().m_options;
    const std::uint64_t light_count = scene.nr_of_lights();
    for (std::uint64_t i = 0; i < light_count; ++i) {
        const TRAVERSE::Leaf_light* light = scene.get_leaf_light(std::uint32_t(i)).get_record();
        if (!light)
            continue;
        const std::uint32_t flags =
            TRAVERSE::inherited_flags(options.flag_values, options.flag_override, nullptr, *light);
        const std::uint32_t shader = light->m_materials.lookup(SHADER_LIGHT, 0);
        // A light gives at most one key, and a disabled one gives none even if it has a shader.
        if ((flags & FLAG_DISABLE) || shader == 0)
            continue;
        report(receiver, scene, Leaf_id(Leaf_id::TOP_LEVEL, shader));
    }

    const DB::Tag camera_tag = scene.get_scene().m_camera;
    // Without a transaction the camera element cannot be opened; its shaders are left out while
    // lights and objects are still reported.
    if (camera_tag.is_valid() && scene.get_transaction()) {
        DB::Access<TRAVERSE::Scene_leaf_camera> camera(camera_tag, scene.get_transaction());
        if (camera.get_ptr() && !camera.is_empty_stand_in())
            for (std::uint32_t index : {camera->m_camera.m_volume_function, camera->m_camera.m_environment_function})
                if (index != 0 && index != Leaf_id::NO_LEAF)
                    report(receiver, scene, Leaf_id(Leaf_id::TOP_LEVEL, index));
    }

    collect_object_shaders(receiver, scene);
}

} // namespace DETAIL
} // namespace SHADERDB
} // namespace QV

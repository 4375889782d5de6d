#include "raytrace/swrclib/swrclib_shader_context.h"

#include "db/core/transaction.h"
#include "raytrace/swrclib/swrclib_shader_state.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"

namespace QV {
namespace SWRCLIB {

Swrclib_context::Swrclib_context(DB::Transaction* transaction, DB::Tag scene)
    : Texture_shader_context(transaction), m_transaction(transaction), m_scene(scene)
{
    set_shader_scene(&m_shader_scene);
}

Swrclib_context::~Swrclib_context() = default;

void Swrclib_context::set(DB::Transaction* transaction, DB::Tag scene)
{
    // The textures' accesses are held in the transaction they were opened in.
    if (transaction != m_transaction)
        set_transaction(transaction);
    m_transaction = transaction;
    m_scene = scene;
    m_scene_access.reset();
    reset_current_leaves();
}

bool Swrclib_scene::get_object_transforms(const SWSHADER::Scene_leaf& object,
                                          SWSHADER::Transform_matrix* object_to_world,
                                          SWSHADER::Transform_matrix* world_to_object) const
{
    const TRAVERSE::Access_scene* scene = m_context.get_scene_access();
    const TRAVERSE::Leaf_id id(object.assembly, object.index);
    const TRAVERSE::Leaf_object* leaf = scene ? scene->get_object(id) : nullptr;
    if (!leaf)
        return false;
    const TRAVERSE::Matrix4d to_world = scene->get_obj2world(*leaf, id.m_assembly);
    const TRAVERSE::Matrix4d to_object = scene->get_world2obj(*leaf, id.m_assembly);
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c) {
            object_to_world->m[r][c] = to_world(r, c);
            world_to_object->m[r][c] = to_object(r, c);
        }
    return true;
}

const TRAVERSE::Access_scene* Swrclib_context::get_scene_access() const
{
    if (!m_scene_access && m_transaction && m_scene.is_valid())
        m_scene_access.reset(new TRAVERSE::Access_scene(m_scene, m_transaction));
    return m_scene_access.get();
}

SHADER::Pool<SHADER::State>::Pooled* Swrclib_context::create_shader_state()
{
    return new Swrclib_state(this);
}

void Swrclib_context::pop_shader()
{
    if (!m_shader_stack.empty())
        m_shader_stack.pop_back();
}

const char* Swrclib_context::get_current_shader_name() const
{
    if (m_shader_stack.empty() || !m_shader_stack.back() || !m_transaction)
        return nullptr;
    return m_transaction->tag_to_name(m_shader_stack.back()->m_function);
}

unsigned std_shader_kind(int shader_id)
{
    return shader_id == 0 || (shader_id >= 2 && shader_id <= 6) ? unsigned(shader_id) : KIND_SURFACE;
}

unsigned bsdf_kind(int bsdf_id)
{
    return bsdf_id == 1 ? KIND_VOLUME_BSDF : KIND_SURFACE_BSDF;
}

bool find_std_shader(const TRAVERSE::Access_scene& scene, const Swrclib_material_def& material, unsigned kind,
                     TRAVERSE::Leaf_id* function)
{
    const TRAVERSE::Leaf_object* object = scene.get_object(material.object);
    if (!object || kind >= TRAVERSE::SHADER_TYPE_COUNT)
        return false;
    const TRAVERSE::Leaf_material* record = &object->m_materials;
    std::uint32_t assembly = material.object.m_assembly;
    if (assembly != TRAVERSE::Leaf_id::TOP_LEVEL) {
        const TRAVERSE::Leaf_assembly* leaf = scene.lookup_assembly(assembly);
        if (!leaf)
            return false;
        if (leaf->m_material_propagation != 0 || object->m_materials.m_material_count == 0) {
            record = &leaf->m_materials;
            assembly = TRAVERSE::Leaf_id::TOP_LEVEL;
        }
    }
    const std::uint32_t entry = record->lookup(kind, material.material_index);
    if (entry == 0)
        return false;
    *function = TRAVERSE::Leaf_id(assembly, entry);
    return true;
}

const TRAVERSE::Leaf_func* get_std_shader_leaf_func(const TRAVERSE::Access_scene& scene,
                                                    const Swrclib_material_def& material, int shader_id)
{
    TRAVERSE::Leaf_id function;
    return find_std_shader(scene, material, std_shader_kind(shader_id), &function) ? scene.function_ptr(function)
                                                                                  : nullptr;
}

} // namespace SWRCLIB
} // namespace QV

/*
 * Gives shaders evaluated in one thread their scene lookups and resolves which function a material
 * uses for a kind of shader. The scene access is opened by the first query that needs it and
 * dropped by rebind(), so the leaf, transform and group lookups pass through get_access() and
 * treat a null access as not found. The material lookup goes from the object's leaf to a material
 * record, possibly that of its sub-assembly, and from there to a function leaf.
 */
#include "raytrace/swrclib/swrclib_shader_context.h"

#include "db/core/transaction.h"
#include "raytrace/swrclib/swrclib_shader_state.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"

namespace QV {
namespace SWRCLIB {

Swrclib_context::Swrclib_context(DB::Transaction* transaction, DB::Tag scene)
    : Texture_shader_context(transaction), m_transaction(transaction), m_scene(scene),
      m_scene_view(new Swrclib_scene(transaction, scene))
{
    // The base takes ownership; m_scene_view stays a plain pointer to the same object, so
    // replacing the base's scene elsewhere would leave it dangling.
    set_shader_scene(std::unique_ptr<SWSHADER::Shader_scene>(m_scene_view));
}

Swrclib_context::~Swrclib_context() = default;

void Swrclib_context::set(DB::Transaction* transaction, DB::Tag scene)
{
    // The textures' accesses are held in the transaction they were opened in.
    if (transaction != m_transaction)
        set_transaction(transaction);
    m_transaction = transaction;
    m_scene = scene;
    // Drops the old access even when both arguments are unchanged, so pointers obtained from
    // get_scene_access() before set() must not be kept.
    m_scene_view->rebind(transaction, scene);
    reset_current_leaves();
}

const TRAVERSE::Access_scene* Swrclib_context::get_scene_access() const
{
    return m_scene_view->get_access();
}

Swrclib_scene::Swrclib_scene(DB::Transaction* transaction, DB::Tag scene) : m_transaction(transaction), m_scene(scene)
{
}

Swrclib_scene::~Swrclib_scene() = default;

void Swrclib_scene::rebind(DB::Transaction* transaction, DB::Tag scene)
{
    m_transaction = transaction;
    m_scene = scene;
    m_access.reset();
}

const TRAVERSE::Access_scene* Swrclib_scene::get_access() const
{
    // A missing transaction or scene is not remembered: the check runs again on the next call.
    // Nothing locks the first opening, so one instance must not be shared between threads.
    if (!m_access && m_transaction && m_scene.is_valid())
        m_access.reset(new TRAVERSE::Access_scene(m_scene, m_transaction));
    return m_access.get();
}

namespace {

// The scene's matrices of a leaf as the runtime holds them, in and out of its space.
void copy_frames(const TRAVERSE::Matrix4d& to_world, const TRAVERSE::Matrix4d& from_world,
                 SWSHADER::Transform_matrix* out_to_world, SWSHADER::Transform_matrix* out_from_world)
{
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c) {
            out_to_world->m[r][c] = to_world(r, c);
            out_from_world->m[r][c] = from_world(r, c);
        }
}

} // namespace

bool Swrclib_scene::get_object_transforms(const SWSHADER::Scene_leaf& object,
                                          SWSHADER::Transform_matrix* object_to_world,
                                          SWSHADER::Transform_matrix* world_to_object) const
{
    const TRAVERSE::Access_scene* scene = get_access();
    const TRAVERSE::Leaf_id id(object.assembly, object.index);
    const TRAVERSE::Leaf_object* leaf = scene ? scene->get_object(id) : nullptr;
    if (!leaf)
        return false;
    // Both output matrices are written together and must be non-null; on a false return they are
    // left untouched.
    copy_frames(scene->get_obj2world(*leaf, id.m_assembly), scene->get_world2obj(*leaf, id.m_assembly),
                object_to_world, world_to_object);
    return true;
}

bool Swrclib_scene::get_light_transforms(const SWSHADER::Scene_leaf& light,
                                         SWSHADER::Transform_matrix* light_to_world,
                                         SWSHADER::Transform_matrix* world_to_light) const
{
    const TRAVERSE::Access_scene* scene = get_access();
    const TRAVERSE::Leaf_id id(light.assembly, light.index);
    const TRAVERSE::Leaf_light* leaf = scene ? scene->get_light(id) : nullptr;
    if (!leaf)
        return false;
    copy_frames(scene->get_obj2world(*leaf, id.m_assembly), scene->get_world2obj(*leaf, id.m_assembly),
                light_to_world, world_to_light);
    return true;
}

SWSHADER::Scene_leaf Swrclib_scene::get_movable_group(const SWSHADER::Scene_leaf& object) const
{
    const TRAVERSE::Access_scene* scene = get_access();
    const TRAVERSE::Leaf_object* leaf = scene ? scene->get_object(TRAVERSE::Leaf_id(object.assembly, object.index))
                                              : nullptr;
    // A group index the scene has no group for is none.
    const TRAVERSE::Leaf_id group(object.assembly, leaf ? leaf->m_movable_group : TRAVERSE::Leaf_id::NO_LEAF);
    // A null scene also makes leaf null, so testing leaf first keeps scene from being
    // dereferenced.
    if (!leaf || group.m_index == TRAVERSE::Leaf_id::NO_LEAF || !scene->get_movable_group(group))
        return SWSHADER::Scene_leaf();
    return SWSHADER::Scene_leaf(group.m_assembly, group.m_index);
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
    // A null entry may have been pushed, since push_shader() does not check its argument; it
    // counts as no name.
    if (m_shader_stack.empty() || !m_shader_stack.back() || !m_transaction)
        return nullptr;
    return m_transaction->tag_to_name(m_shader_stack.back()->m_function);
}

unsigned std_shader_kind(int shader_id)
{
    // Id 3 gives kind 3, while 1, 7 and -1 all give the surface kind, so the result is always at
    // most 6.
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
    // Rejects kinds beyond the traversal's shader types before they reach lookup().
    if (!object || kind >= TRAVERSE::SHADER_TYPE_COUNT)
        return false;
    const TRAVERSE::Leaf_material* record = &object->m_materials;
    std::uint32_t assembly = material.object.m_assembly;
    if (assembly != TRAVERSE::Leaf_id::TOP_LEVEL) {
        const TRAVERSE::Leaf_assembly* leaf = scene.lookup_assembly(assembly);
        if (!leaf)
            return false;
        // Record and assembly change together, because the entry found below is an index within
        // the assembly it is paired with; a top-level record paired with the sub-assembly's id
        // would name a different function.
        if (leaf->m_material_propagation != 0 || object->m_materials.m_material_count == 0) {
            record = &leaf->m_materials;
            assembly = TRAVERSE::Leaf_id::TOP_LEVEL;
        }
    }
    // Entry 0 stands for no shader; *function stays unwritten on this and the other false returns.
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

/*
 * Gathers what rendering looks up again and again: the lights with their parameters, and per
 * triangle the leaf flags and the surface function. Rtrt_render_cache takes the stored tree or
 * builds its own, then points its function cache, flag source and visibility cache at that tree's
 * arrays. A triangle id leads through the assembly and leaf ids to a Leaf_id, which the scene
 * resolves. The function, texture and BRDF caches hold one entry per slot, picked by the low bits
 * of the key, so a colliding key replaces the entry.
 */
#include "raytrace/rtrt/rtrt_cache.h"

#include "db/core/transaction.h"
#include "raytrace/rtrt/rtrt_module.h"
#include "scene/element/access_texture.h"
#include "scene/element/brdfdata.h"
#include "softshader/bsdf/stored/access_brdf.h"
#include "scene/element/light.h"
#include "scene/element/material.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"

#include <cmath>
#include <cstring>

namespace QV {
namespace RTRT {

namespace {

const std::uint32_t DISABLE = 1;
const std::uint32_t SHADOW_CAST_BIT = 0x100;

// Name, type and array size must all match; a parameter of the same name but another type is
// passed over, so the copies below read the size they expect.
bool takes(const ATTR::Type& type, const char* name, ATTR::Type_code code)
{
    return type.get_code() == code && type.get_arraysize() == 1 && type.get_name() == name;
}

} // namespace

// With no function, or for parameters without a value, the defaults stand: white, intensity 1,
// factor 0.3, no attenuation.
void get_light_parameters(Rtrt_light* light, const TRAVERSE::Leaf_func* function, DB::Transaction* transaction)
{
    float color[4] = {1, 1, 1, 1};
    float intensity = 1, factor = 0.3f, start = 0, stop = 0;
    bool atten = false;
    if (function) {
        TRAVERSE::Type_value_iterator end = function->end_input(transaction, true);
        for (TRAVERSE::Type_value_iterator it = function->begin_input(transaction, true); it != end; ++it) {
            const char* value = it.get_value();
            if (!value)
                continue;
            const ATTR::Type& type = *it;
            if (takes(type, "color", ATTR::TYPE_COLOR))
                std::memcpy(color, value, sizeof color);
            else if (takes(type, "intensity", ATTR::TYPE_SCALAR)) {
                // An intensity of exactly 0 is replaced by 1.
                std::memcpy(&intensity, value, sizeof intensity);
                if (intensity == 0.0f)
                    intensity = 1.0f;
            } else if (takes(type, "factor", ATTR::TYPE_SCALAR))
                std::memcpy(&factor, value, sizeof factor);
            else if (takes(type, "atten", ATTR::TYPE_BOOLEAN))
                atten = *value != 0;
            else if (takes(type, "start", ATTR::TYPE_SCALAR))
                std::memcpy(&start, value, sizeof start);
            else if (takes(type, "stop", ATTR::TYPE_SCALAR))
                std::memcpy(&stop, value, sizeof stop);
        }
    }
    // The fourth component is scaled too: (1, 0.5, 0, 1) at intensity 2 becomes (2, 1, 0, 2).
    for (int k = 0; k < 4; ++k)
        light->color[k] = intensity * color[k];
    light->atten = atten;
    light->start = start;
    light->stop = stop;
    light->factor = factor;
}

// The range check uses the leaf ids alone, so the assembly ids must cover as many triangles.
TRAVERSE::Leaf_id Scene_flag_source::leaf_of(std::uint32_t triangle_id) const
{
    if (!m_assembly_ids || !m_leaf_ids || triangle_id >= m_leaf_ids->size())
        return TRAVERSE::Leaf_id();
    return TRAVERSE::Leaf_id((*m_assembly_ids)[triangle_id], (*m_leaf_ids)[triangle_id]);
}

std::uint32_t Scene_flag_source::leaf_flags(std::uint32_t triangle_id) const
{
    const TRAVERSE::Leaf_id id = leaf_of(triangle_id);
    if (id.m_index == TRAVERSE::Leaf_id::NO_LEAF || !m_scene)
        return 0;
    const std::uint32_t flags = m_scene->get_object_flag(id);
    // A disabled object is seen by no kind of ray.
    return flags == DISABLE ? 0 : flags;
}

Leaf_func_cache::Leaf_func_cache() : m_slots(SLOTS) {}

// Empties the slots first, since their functions belong to the previous tree and scene. The arrays
// and the scene are borrowed and must outlive the lookups.
void Leaf_func_cache::set(const std::int32_t* triangle_materials, const Rle_u32* assembly_ids,
                          const Rle_u32* leaf_ids, const TRAVERSE::Access_scene* scene)
{
    m_slots.assign(SLOTS, Slot());
    m_triangle_materials = triangle_materials;
    m_assembly_ids = assembly_ids;
    m_leaf_ids = leaf_ids;
    m_scene = scene;
    m_object.reset(scene ? new TRAVERSE::Access_leaf_object(*scene) : nullptr);
}

// Direct-mapped: SLOTS must be a power of two for the mask, and ids SLOTS apart evict each other.
// The call changes the slot and m_object, so threads must not share one cache unguarded.
TRAVERSE::Leaf_id Leaf_func_cache::lookup(std::uint32_t triangle_id)
{
    Slot& slot = m_slots[triangle_id & (SLOTS - 1)];
    if (slot.triangle == triangle_id)
        return slot.function;
    // The slot is claimed before the search, so a triangle without a function is remembered as
    // well and not searched for again.
    slot.triangle = triangle_id;
    slot.function = TRAVERSE::Leaf_id();
    if (!m_object || !m_leaf_ids || !m_assembly_ids || triangle_id >= m_leaf_ids->size())
        return slot.function;
    m_object->set(TRAVERSE::Leaf_id((*m_assembly_ids)[triangle_id], (*m_leaf_ids)[triangle_id]));
    // Without material numbers every triangle takes its leaf's first material.
    const std::int32_t number = m_triangle_materials ? m_triangle_materials[triangle_id] : 0;
    const std::uint64_t word =
        m_object->get_function_i(MATERIAL::SHADER_SURFACE, number < 0 ? 0xFFFFFFFFu : std::uint32_t(number));
    if (word != ~std::uint64_t(0))
        slot.function = TRAVERSE::from_word(word);
    return slot.function;
}

Rtrt_render_cache::Rtrt_render_cache(DB::Transaction* transaction, DB::Tag scene, DB::Tag bsp_job)
    : TRAVERSE::Access_scene(scene, transaction), m_tree(bsp_job, transaction)
{
    m_tree_ptr = m_tree.get_ptr();
    if (!m_tree_ptr || m_tree.is_empty_stand_in() || !m_tree_ptr->is_built()) {
        // The stored tree came without its triangles (another host made it) or not at all.
        m_own_tree.reset(new Bsp_tree_rtrt);
        build_tree(transaction, scene, m_own_tree.get());
        m_tree_ptr = m_own_tree.get();
    }
    const Bsp_tree_rtrt& tree = *m_tree_ptr;
    const bool has_triangles = tree.get_boundary()->triangle_count != 0;
    const std::int32_t* materials =
        has_triangles && tree.triangle_materials.size() == tree.get_boundary()->triangle_count
            ? tree.triangle_materials.data()
            : nullptr;
    // Hands out addresses inside the tree, which m_tree or m_own_tree keeps alive.
    func_cache.set(materials, &tree.assembly_ids, &tree.leaf_ids, this);

    const std::uint32_t size = mod_rtrt ? mod_rtrt->visibility_cache_size : 65536u;
    m_flag_slots.assign(size, RTI::Leaf_flag_slot{0xFFFFFFFFu, 0});
    m_flag_source.reset(new Scene_flag_source(&tree.assembly_ids, &tree.leaf_ids, this));
    visibility_cache.slots = m_flag_slots.data();
    // Works as a mask just for a power of two: 65536 slots give 0xFFFF.
    visibility_cache.slot_mask = size - 1;
    visibility_cache.source = m_flag_source.get();
    // Triangles of one leaf share its flags: the walks need not look each one up.
    if (has_triangles && tree.leaf_ids.get_run_count() == 1 && tree.assembly_ids.get_run_count() == 1) {
        // With a single run in both id lists, triangle 0 speaks for the whole tree. The flag
        // source has to exist by now.
        visibility_cache.uniform_flags = m_flag_source->leaf_flags(0);
        visibility_cache.uniform = true;
    }

    const TRAVERSE::Scene& top = get_scene();
    const std::uint64_t count = nr_of_lights();
    lights.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const TRAVERSE::Leaf_light* leaf = get_light(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, std::uint32_t(i)));
        if (!leaf)
            continue;
        const std::uint32_t s = top.m_options.flag_values, m = top.m_options.flag_override;
        if ((s | leaf->m_flags) & DISABLE)
            continue;
        // A bit comes from the scene options where the leaf does not set it or the options
        // override it, otherwise from the leaf. If the options have 0x100 and the leaf sets it to
        // 0, the result is 0 without an override and 0x100 with one.
        const std::uint32_t inherited = (s & (~leaf->m_flags_present | m)) | (leaf->m_flags & ~m);
        DB::Access<LIGHT::Light> element(leaf->m_tag, transaction);
        if (!element.get_ptr() || element.is_empty_stand_in())
            continue;
        const std::uint32_t entry = leaf->m_materials.lookup(MATERIAL::SHADER_LIGHT, 0);
        const TRAVERSE::Leaf_func* function =
            entry == 0 || entry == 0xFFFFFFFFu ? nullptr
                                               : function_ptr(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, entry));
        Rtrt_light light;
        get_light_parameters(&light, function, transaction);
        for (int k = 0; k < 3; ++k)
            light.position[k] = float(leaf->m_obj2world(3, k));
        light.spread = element->get_spread();
        // A distance of 0 means no limit, expressed as a very large number.
        light.distance = element->get_distance() == 0.0f ? 1e36f : element->get_distance();
        light.type = std::int32_t(element->get_type());
        if (light.type != LIGHT_POINT) {
            float d[3];
            for (int k = 0; k < 3; ++k)
                d[k] = float(leaf->m_obj2world(2, k));
            // A zero axis makes f infinite; the direction is then kept as it is, because 0 times
            // infinity would give NaN.
            const float f = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int k = 0; k < 3; ++k)
                light.direction[k] = std::isfinite(f) ? d[k] * f : d[k];
        }
        light.cast_shadow = (inherited & SHADOW_CAST_BIT) != 0;
        // Skipped lights leave no gap, so an index into lights can differ from the scene's light
        // number.
        lights.push_back(light);
    }
    if (has_triangles) {
        // Needs three normals per triangle; a shorter array is treated as absent.
        vertex_normals = tree.vertex_normals.size() >= 3u * tree.get_boundary()->triangle_count
                             ? tree.vertex_normals.data()
                             : nullptr;
        vertex_uvs =
            tree.vertex_uvs.size() >= 3u * tree.get_boundary()->triangle_count ? tree.vertex_uvs.data() : nullptr;
        triangle_materials = materials;
    }
}

Rtrt_render_cache::~Rtrt_render_cache() = default;

// The slots are made on the first lookup: most fragments of most scenes never look one up.
Texture_cache::Texture_cache(DB::Transaction* transaction) : m_transaction(transaction) {}

Texture_cache::~Texture_cache() = default;

// The slot owns the result: the pointer holds until a tag with the same low bits takes the slot.
SCENE::Access_texture* Texture_cache::get_item(DB::Tag tag)
{
    if (m_slots.empty()) {
        m_tags.resize(SLOTS);
        m_slots.resize(SLOTS);
    }
    const unsigned s = tag.get_uint() & (SLOTS - 1);
    if (m_slots[s] && m_tags[s] == tag)
        return m_slots[s].get();
    m_slots[s].reset(new SCENE::Access_texture(tag, m_transaction));
    m_tags[s] = tag;
    return m_slots[s].get();
}

Brdf_cache::Brdf_cache(DB::Transaction* transaction) : m_transaction(transaction) {}

Brdf_cache::~Brdf_cache() = default;

// Returns shared ownership, so a BRDF in use survives the loss of its slot. Null means that the
// reference could not be read.
std::shared_ptr<const BRDF::Access_brdf> Brdf_cache::get_item(DB::Tag tag)
{
    if (m_slots.empty()) {
        m_tags.resize(SLOTS);
        m_slots.resize(SLOTS);
    }
    const unsigned s = tag.get_uint() & (SLOTS - 1);
    if (m_slots[s] && m_tags[s] == tag)
        return m_slots[s];
    // Cleared before loading, so that a failure leaves an empty slot and the next call tries
    // again.
    m_slots[s].reset();
    m_tags[s] = DB::Tag();
    DB::Tag data;
    {
        DB::Access<BRDFDATA::Brdf_fileref> reference(tag, m_transaction);
        if (!reference.get_ptr() || reference.is_empty_stand_in())
            return nullptr;
        data = reference->get_brdfdata();
    }
    m_slots[s] = std::make_shared<const BRDF::Access_brdf>(data, m_transaction);
    m_tags[s] = tag;
    return m_slots[s];
}

} // namespace RTRT
} // namespace QV

/*
 * Samples the occlusion and final-gather maps at the vertices of one scene region and stores the
 * results as flat float arrays. Both jobs take the same path: job_scene finds the scene and the
 * map tags, region_vertices produces world-space points and normals, and bake_with_map hands the
 * values read for each vertex to a lambda that writes them into the new element. An unreadable
 * region leaves the element empty, while a readable one without a usable map or without permission
 * to bake keeps zeros sized to its vertices. The order of the written fields must match between
 * each serialize and deserialize pair.
 */
#include "hwrender/gpurender/hw_vertex_bake.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/system/module_ids.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "geometry/gap/gap_static_region.h"
#include "hwrender/gpurender/hw_mesh_arrays.h"
#include "hwrender/gpurender/hw_render_data.h"
#include "raytrace/irradcache/ic_map.h"
#include "raytrace/irradcache/ic_map_element.h"
#include "scene/element/scene_object_tri.h"
#include "scene/render/data/render_scene_data.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_scene.h"
#include "scene/traverse/traverse_scene_element.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace QV {
namespace HWLIB {

namespace {

// The count goes first because read_values needs it to know where this array ends and the next
// begins.
void write_values(SERIAL::Serializer* serializer, const std::vector<float>& values)
{
    serializer->write_size_t(values.size());
    for (float v : values)
        serializer->write(v);
}

// The count comes from the stream: values are read one by one until it or the stream ends,
// never reserved for up front.
void read_values(SERIAL::Deserializer* deserializer, std::vector<float>* values)
{
    values->clear();
    size_t count = 0;
    deserializer->read_size_t(&count);
    for (size_t i = 0; i < count && deserializer->is_valid(); ++i) {
        float v = 0.0f;
        deserializer->read(&v);
        // Tested again after the read, so that a failed read does not append its placeholder 0.
        if (deserializer->is_valid())
            values->push_back(v);
    }
}

} // namespace

const SERIAL::Serializable* Aov_element::serialize(SERIAL::Serializer* serializer) const
{
    write_values(serializer, m_values);
    return this + 1;
}

SERIAL::Serializable* Aov_element::deserialize(SERIAL::Deserializer* deserializer)
{
    read_values(deserializer, &m_values);
    return this + 1;
}

const SERIAL::Serializable* Finalgather_vertex_attribute_element::serialize(SERIAL::Serializer* serializer) const
{
    // Front goes before back; nothing in the stream marks the sides, so deserialize relies on this
    // order.
    write_values(serializer, m_front);
    write_values(serializer, m_back);
    return this + 1;
}

SERIAL::Serializable* Finalgather_vertex_attribute_element::deserialize(SERIAL::Deserializer* deserializer)
{
    read_values(deserializer, &m_front);
    read_values(deserializer, &m_back);
    // With 9 front and 6 back floats both end at 6, which drops the third vertex on both sides and
    // keeps one index valid for either array.
    const size_t n = std::min(m_front.size(), m_back.size());
    m_front.resize(n);
    m_back.resize(n);
    return this + 1;
}

namespace {

// The effective flag of an object that lets the final gather see it.
const std::uint32_t FLAG_FINALGATHER_CAST = 1u << 11;

typedef qv::math::Matrix<double, 4, 4> Matrix4d;

// Shared by both jobs, so their streams have the same layout after the base part: assembly, index
// and region as 32-bit words, then the scene data tag. A change here needs the same change in
// read_job.
void write_job(SERIAL::Serializer* serializer, const TRAVERSE::Leaf_id& object, std::uint32_t region, DB::Tag data)
{
    serializer->write(SERIAL::u32(object.m_assembly));
    serializer->write(SERIAL::u32(object.m_index));
    serializer->write(SERIAL::u32(region));
    serializer->write(data);
}

void read_job(SERIAL::Deserializer* deserializer, TRAVERSE::Leaf_id* object, std::uint32_t* region, DB::Tag* data)
{
    // The words start at zero and are filled in the order write_job sends them: assembly, index,
    // region.
    SERIAL::u32 words[3] = {0, 0, 0};
    for (SERIAL::u32& w : words)
        deserializer->read(&w);
    deserializer->read(data);
    object->m_assembly = words[0];
    object->m_index = words[1];
    *region = words[2];
}

// The scene of the render scene data, and the GPU render data's map of that kind.
struct Job_scene {
    DB::Tag scene;
    // Left as constructed when the GPU render data cannot be opened, so the jobs test is_valid
    // before using either tag.
    DB::Tag occlusion_map, fg_map;
    bool ibl = false;
};

// Fails only when the render scene data or its scene tag is missing. Absent GPU render data still
// counts as success, because the jobs can then size their arrays from the scene and leave them at
// zero.
bool job_scene(DB::Transaction* transaction, DB::Tag scene_data, Job_scene* out)
{
    DB::Access<RENDER::Render_scene_data> data(DB::Typed_tag<RENDER::Render_scene_data>(scene_data), transaction);
    if (!data.get_ptr() || !data->get_scene().is_valid())
        return false;
    out->scene = data->get_scene();
    const DB::Tag own = data->get_private_renderer_data("HWRC", "data");
    if (own.is_valid()) {
        DB::Access<Render_data_hwrc> hw(DB::Typed_tag<Render_data_hwrc>(own), transaction);
        if (hw.get_ptr()) {
            out->occlusion_map = hw->m_occlusion_map;
            out->fg_map = hw->m_fg_map;
        }
    }
    const TRAVERSE::Access_scene scene(out->scene, transaction);
    // Each non-zero mode counts as image-based lighting; Aov_job uses the flag to invert its
    // values and to choose its warning text.
    out->ibl = scene.get_scene().m_options.ibl.mode != 0;
    return true;
}

void log_region(const char* what, const TRAVERSE::Leaf_id& object, std::uint32_t region)
{
    if (LOG::mod_log)
        LOG::mod_log->vstat(SYSTEM::M_HLIB, LOG::ILogger::GPU, "Computing %s: region %d::%d::%d.", what,
                            int(object.m_assembly), int(object.m_index), int(region));
}

} // namespace

// Walks from the leaf's record to its static region list, then to the region's mesh, and
// transforms that mesh's vertices. The return value tells whether the mesh was found; *baked tells
// separately whether lighting should be sampled, so a caller must check both.
bool region_vertices(DB::Transaction* transaction, DB::Tag scene_tag, const TRAVERSE::Leaf_id& object,
                     std::uint32_t region, Baked_vertices* vertices, bool* baked)
{
    *baked = false;
    // Cleared before the first early return, so a failed call never leaves vertices of an earlier
    // region behind.
    vertices->positions.clear();
    vertices->normals.clear();
    if (!transaction || !scene_tag.is_valid())
        return false;
    const TRAVERSE::Access_scene scene(scene_tag, transaction);
    const TRAVERSE::Access_leaf_object& leaf = scene.get_leaf_object(object);
    if (!leaf.get_record() || !leaf.get_record()->m_static_region_list.is_valid())
        return false;
    DB::Access<GAP::Static_region_list> list(DB::Typed_tag<GAP::Static_region_list>(leaf.get_record()->m_static_region_list),
                                             transaction);
    if (!list.get_ptr() || region >= list->size())
        return false;
    const GAP::Static_region& r = (*list)[region];
    // The mesh under hw_tess_job_tag wins, and tess_job_tag is used only when that one is invalid.
    // Baked values are matched to vertices by index, so another mesh choice would change what each
    // value belongs to.
    const DB::Tag mesh_tag = r.hw_tess_job_tag.is_valid() ? r.hw_tess_job_tag : r.tess_job_tag;
    if (!mesh_tag.is_valid())
        return false;
    SCENE::Access_object<SCENE::Object_tri> mesh;
    mesh.set(mesh_tag, transaction);
    if (!mesh.get_ptr())
        return false;
    // The vertices the renderer draws when the materials want normals only: the baked values
    // are uploaded per drawn vertex.
    Mesh_arrays arrays;
    Vertex_attribute_set wanted;
    wanted.set(VERTEX_NORMALS);
    // A mesh that yields no arrays is not a failure: the result is zero vertices with *baked still
    // false.
    if (!setup_mesh_arrays(mesh, wanted, &arrays))
        return true;
    // Baking needs the disable flag clear and bit 11 set. The vertices are filled in even when it
    // is refused, since the jobs take the length of their zero arrays from them.
    const std::uint32_t flags = scene.get_object_flag(object);
    *baked = !(flags & TRAVERSE::FLAG_DISABLE) && (flags & FLAG_FINALGATHER_CAST);
    const Matrix4d obj2world = leaf.get_obj2world(), world2obj = leaf.get_world2obj();
    const std::size_t n = arrays.arrays.vertex_count;
    vertices->positions.resize(3 * n);
    vertices->normals.resize(3 * n);
    for (std::size_t j = 0; j < n; ++j) {
        const float* p = arrays.arrays.positions + 3 * j;
        // Points are row vectors, so the translation sits in row 3 of the matrix and w[3] receives
        // the homogeneous weight.
        double w[4];
        for (int c = 0; c < 4; ++c)
            w[c] = p[0] * obj2world(0, c) + p[1] * obj2world(1, c) + p[2] * obj2world(2, c) + obj2world(3, c);
        // A weight of 1 needs no division and a weight of 0 would give infinities, so both keep
        // the coordinates as they are. A result of (2, 4, 6) with weight 2 becomes (1, 2, 3).
        for (int k = 0; k < 3; ++k)
            vertices->positions[3 * j + std::size_t(k)] = float(w[3] != 0.0 && w[3] != 1.0 ? w[k] / w[3] : w[k]);
        // Normals go by the inverse transpose: row r of the world-to-object matrix dotted
        // with the normal.
        const float* n0 = arrays.arrays.normals + 3 * j;
        float m[3];
        // Only the upper 3x3 part is used, so translation does not affect normals. For an object
        // stretched by 2 along x, the normal (1, 1, 0) becomes (0.5, 1, 0) before normalizing,
        // which keeps it perpendicular to the stretched surface.
        for (int k = 0; k < 3; ++k)
            m[k] = float(world2obj(k, 0) * n0[0] + world2obj(k, 1) * n0[1] + world2obj(k, 2) * n0[2]);
        // (0, 3, 4) gives 0.2 and so (0, 0.6, 0.8). A zero vector gives infinity, which fails the
        // comparison below and leaves the vector unscaled; multiplying 0 by infinity would store
        // NaN instead.
        const float inverse = 1.0f / std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        const bool finite = inverse <= std::numeric_limits<float>::max();
        for (int k = 0; k < 3; ++k)
            vertices->normals[3 * j + std::size_t(k)] = finite ? m[k] * inverse : m[k];
    }
    return true;
}

// One lookup object and one pair of buffers serve the whole region. The pointers given to `store`
// refer to those buffers, which the next vertex overwrites, so the callback must copy what it
// needs before returning.
void bake_with_map(const ICMAP::IC_map_element& map, unsigned dimension, const Baked_vertices& vertices,
                   const std::function<void(std::size_t vertex, const float* front, const float* back)>& store)
{
    // The access below holds the address of this local functor and of the map's data, so both have
    // to outlive `lookup`.
    const ICMAP::IC_particle_functor functor = map.build_part_func();
    ICMAP::IC_map_access access;
    access.data = &map.get_map();
    access.functor = &functor;
    ICMAP::IC_map lookup(access, nullptr, nullptr, 0, 0, 0.125f, 16);
    // The map writes its own value dimension; the caller reads its first `dimension`.
    const std::size_t width = std::max<std::size_t>(dimension, map.value_dimension());
    // Sized by the larger of the two dimensions: a map with 3 values asked for 1 still has room
    // for all it writes, and a map with 1 value asked for 3 leaves the other two at 0.
    std::vector<float> front(width), back(width);
    for (std::size_t j = 0; j < vertices.count(); ++j) {
        const qv::math::Vector<float, 3> p(vertices.positions[3 * j], vertices.positions[3 * j + 1],
                                           vertices.positions[3 * j + 2]);
        const qv::math::Vector<float, 3> n(vertices.normals[3 * j], vertices.normals[3 * j + 1],
                                           vertices.normals[3 * j + 2]);
        // Reset for each vertex, so that a lookup without an answer reads as 0 and not as the
        // previous vertex's light.
        std::fill(front.begin(), front.end(), 0.0f);
        std::fill(back.begin(), back.end(), 0.0f);
        lookup.eval(p, n, 1e36f, front.data());
        lookup.eval(p, qv::math::Vector<float, 3>(-n[0], -n[1], -n[2]), 1e36f, back.data());
        store(j, front.data(), back.data());
    }
}

// Holds only identifiers and a tag; scene, mesh and map are opened in execute, so these three
// members are all that serialize adds to the base job.
Aov_job::Aov_job(const TRAVERSE::Leaf_id& object, std::uint32_t region, DB::Tag scene_data)
    : m_object(object), m_region(region), m_scene_data(scene_data)
{
}

DB::Element_base* Aov_job::execute(DB::Transaction* transaction) const
{
    auto* element = new Aov_element;
    Job_scene js;
    Baked_vertices vertices;
    bool baked = false;
    // The order matters: region_vertices needs the scene tag that job_scene fills in, and the
    // short circuit skips it when that fails.
    if (!job_scene(transaction, m_scene_data, &js) ||
        !region_vertices(transaction, js.scene, m_object, m_region, &vertices, &baked))
        return element;
    std::vector<float>& values = element->occlusion_values();
    // Vertex j owns entries 2j (front) and 2j + 1 (back). Sizing comes before the baked test, so
    // an object that is not baked still gets one zero pair per vertex.
    values.assign(2 * vertices.count(), 0.0f);
    if (!baked)
        return element;
    DB::Access<ICMAP::IC_map_element> map;
    if (js.occlusion_map.is_valid())
        map.set(DB::Typed_tag<ICMAP::IC_map_element>(js.occlusion_map), transaction);
    // A missing map and a map without particles both warn, but only the missing one stops the job
    // below; an empty map still goes through the lookup.
    if ((!map.get_ptr() || map->get_particles().empty()) && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_HLIB, LOG::ILogger::REND, 100, "%s",
                              js.ibl ? "IBL occlusion data is empty, IBL for GPU needs BRDF shaders or shaders "
                                       "which call direct_light."
                                     : "Ambient occlusion data is empty. Vertex baking for GPU invalid.");
    log_region("occlusion", m_object, m_region);
    if (!map.get_ptr())
        return element;
    const bool ibl = js.ibl;
    bake_with_map(*map, 1, vertices, [&](std::size_t j, const float* front, const float* back) {
        // With image-based lighting a map value of 0.25 is stored as 0.75. A side without an
        // answer reads 0 and so becomes 1 here, but stays 0 in the plain occlusion case.
        values[2 * j] = ibl ? 1.0f - front[0] : front[0];
        values[2 * j + 1] = ibl ? 1.0f - back[0] : back[0];
    });
    return element;
}

const SERIAL::Serializable* Aov_job::serialize(SERIAL::Serializer* serializer) const
{
    // The base job's data precedes the job's own fields, and deserialize reads in the same order.
    Job::serialize(serializer);
    write_job(serializer, m_object, m_region, m_scene_data);
    return this + 1;
}

SERIAL::Serializable* Aov_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Job::deserialize(deserializer);
    read_job(deserializer, &m_object, &m_region, &m_scene_data);
    return this + 1;
}

Finalgather_value_generator_job::Finalgather_value_generator_job(const TRAVERSE::Leaf_id& object,
                                                                 std::uint32_t region, DB::Tag scene_data)
    : m_object(object), m_region(region), m_scene_data(scene_data)
{
}

// Follows the same steps as Aov_job::execute, but with two separate arrays of three floats per
// vertex, values stored as read, and no warning when the map is missing.
DB::Element_base* Finalgather_value_generator_job::execute(DB::Transaction* transaction) const
{
    auto* element = new Finalgather_vertex_attribute_element;
    Job_scene js;
    Baked_vertices vertices;
    bool baked = false;
    if (!job_scene(transaction, m_scene_data, &js) ||
        !region_vertices(transaction, js.scene, m_object, m_region, &vertices, &baked))
        return element;
    // These references point into the element, so the writes in the lambda below land in the
    // result directly. Both arrays get the same length, as deserialize also ensures.
    std::vector<float>& front_values = element->finalgather_values(true);
    std::vector<float>& back_values = element->finalgather_values(false);
    front_values.assign(3 * vertices.count(), 0.0f);
    back_values.assign(3 * vertices.count(), 0.0f);
    if (!baked)
        return element;
    // Logged before the map is checked, so the message appears even for a region whose values then
    // stay zero.
    log_region("finalgather", m_object, m_region);
    if (!js.fg_map.is_valid())
        return element;
    DB::Access<ICMAP::IC_map_element> map(DB::Typed_tag<ICMAP::IC_map_element>(js.fg_map), transaction);
    if (!map.get_ptr())
        return element;
    // Asking for dimension 3 guarantees buffers of at least three floats, which makes the fixed
    // copy length valid. Vertex 2 fills entries 6 to 8 on each side.
    bake_with_map(*map, 3, vertices, [&](std::size_t j, const float* front, const float* back) {
        std::copy(front, front + 3, front_values.begin() + std::ptrdiff_t(3 * j));
        std::copy(back, back + 3, back_values.begin() + std::ptrdiff_t(3 * j));
    });
    return element;
}

const SERIAL::Serializable* Finalgather_value_generator_job::serialize(SERIAL::Serializer* serializer) const
{
    Job::serialize(serializer);
    write_job(serializer, m_object, m_region, m_scene_data);
    return this + 1;
}

SERIAL::Serializable* Finalgather_value_generator_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Job::deserialize(deserializer);
    read_job(deserializer, &m_object, &m_region, &m_scene_data);
    return this + 1;
}

// Can be called repeatedly: a class ID that is already registered is skipped, and a null manager
// is ignored. Jobs and elements are both registered, since either may have to be rebuilt from a
// stream.
void register_vertex_bake_elements(SERIAL::Deserialization_manager* manager)
{
    if (!manager)
        return;
    if (!manager->is_registered(AOV_JOB_CLASS_ID))
        manager->register_class(AOV_JOB_CLASS_ID, &Aov_job::factory);
    if (!manager->is_registered(FG_VERTEX_JOB_CLASS_ID))
        manager->register_class(FG_VERTEX_JOB_CLASS_ID, &Finalgather_value_generator_job::factory);
    if (!manager->is_registered(AOV_ELEMENT_CLASS_ID))
        manager->register_class(AOV_ELEMENT_CLASS_ID, &Aov_element::factory);
    if (!manager->is_registered(FG_VERTEX_ELEMENT_CLASS_ID))
        manager->register_class(FG_VERTEX_ELEMENT_CLASS_ID, &Finalgather_vertex_attribute_element::factory);
}

} // namespace HWLIB
} // namespace QV

/*
 * Keeps the acceleration structures of one scene current and gives rays access to them. The
 * context half compares its stored scene versions with those of the traversed scene, brings the
 * instance array up to date first, then stores or invalidates the two jobs that read it, and can
 * write this state to a stream and read it back. The other half opens the jobs' results through a
 * transaction and passes them to the base intersector, together with a source that finds the mesh
 * behind a hit. An intersector set from a context that was not yet updated has nothing to trace.
 */
#include "raytrace/swrclib/swrclib_intersection_context.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "raytrace/bsp/bsp_jobs.h"
#include "raytrace/bsp/ral_geometry.h"
#include "scene/element/scene_object.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_tri.h"
#include "sched/time/time.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_scene_element.h"

#include <cmath>
#include <cstring>
#include <map>

namespace QV {
namespace SWRCLIB {

// Splits the prefix at '/' and compares whole components, so "a/../b" is refused at its second
// component while "a..b/c" passes.
bool bsp_prefix_acceptable(const std::string& prefix)
{
    if (prefix.empty())
        return true;
    // A std::string can carry a NUL in its middle, where a C string reader would stop, so it is
    // searched for explicitly.
    if (prefix[0] == '/' || prefix.find('\0') != std::string::npos ||
        prefix.find('\\') != std::string::npos)
        return false;
    std::size_t start = 0;
    // The bound is inclusive because a component may start right at the end: for "a/" the steps
    // are start 0, then 2 (an empty component), then 3, which ends the loop.
    while (start <= prefix.size()) {
        std::size_t end = prefix.find('/', start);
        if (end == std::string::npos)
            end = prefix.size();
        // Compares exactly the characters between two slashes; for "x/.." this is the range from 2
        // to 4, which matches and refuses the prefix.
        if (prefix.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

namespace {

// Gives the instance manager and the top-level job the same options and shutter times. A refused
// prefix leaves the default in place and logs a warning, so an update that also rebuilds the top
// level logs it twice.
BSP::Master_bsp::Arguments base_arguments(const RAL::Scene_params& params,
                                          const TRAVERSE::Bsp_options& bsp)
{
    BSP::Master_bsp::Arguments a;
    a.bounds = BSP::empty_box();
    a.scene_params = params;
    a.folding = bsp.folding;
    a.lazy_build = bsp.lazy_build;
    a.file_mode = bsp.file_mode;
    if (bsp_prefix_acceptable(bsp.filename_prefix)) {
        a.filename_prefix = bsp.filename_prefix;
    } else if (LOG::mod_log) {
        LOG::mod_log->warning(SYSTEM::M_SWLB, LOG::ILogger::RENDER, 1,
                              "The BSP file-name prefix \"%s\" would leave the cache directory; "
                              "no prefix is used.",
                              bsp.filename_prefix.c_str());
    }
    return a;
}

} // namespace

Intersection_context::Update_result Intersection_context::update(DB::Transaction* transaction,
                                                                 DB::Tag scene)
{
    // The access must outlive the nested call, which works on a reference obtained from it.
    TRAVERSE::Access_scene access(scene, transaction);
    return update(transaction, scene, access.get_scene());
}

// Works in a fixed order: instance manager, top-level job, instances job, recorded versions, and
// last the builds. A second call with unchanged versions, valid tags and the same array stores
// nothing and returns a result with no flag set.
Intersection_context::Update_result Intersection_context::update(
    DB::Transaction* transaction, DB::Tag scene, const TRAVERSE::Scene& traversed)
{
    const double start = TIME::get_time();
    Update_result result;
    RAL::Scene_params params;
    params.scene = scene;
    params.shutter_open = traversed.m_options.get_shutter_open();
    params.shutter_close = traversed.m_options.get_shutter_close();
    const TRAVERSE::Bsp_options& bsp = traversed.m_options.bsp;

    // Set before the manager's clear and update below, so that both run with the options of this
    // traversal.
    m_instance_manager.set_bsp_args(base_arguments(params, bsp));

    Versions now;
    now.scene_topology = traversed.m_topology;
    now.object_topology = traversed.m_object_topology;
    now.object = traversed.m_object_transform;
    now.static_object = traversed.m_static_object_transform;

    const bool object_topology_changed = now.object_topology != m_versions.object_topology;
    if (object_topology_changed) {
        m_instance_manager.clear(transaction);
        result.cleared_instances = true;
    }
    // A cleared array must be filled again, or the instances it held would vanish from the
    // scene until the next change of scene topology.
    if (object_topology_changed || now.scene_topology != m_versions.scene_topology ||
        now.object != m_versions.object) {
        m_instance_manager.update(transaction);
        result.updated_instances = true;
    }

    // Read after the manager was updated, because the comparisons below need the tag that the
    // array has now, not the one it had on entry.
    const DB::Tag array = m_instance_manager.get_bsp_instance_array();
    bool build_top = false, build_instances = false;
    // An invalid tag covers the fresh context. Moved instances alone do not come here; they go
    // through the instance array and the instances job.
    if (!m_top_level_tag.is_valid() || object_topology_changed ||
        now.static_object != m_versions.static_object) {
        BSP::Master_bsp::Arguments top = base_arguments(params, bsp);
        top.name = "Master.TopLevel";
        top.category = 0;
        top.reserved_level = 0;
        top.assembly_index = 0xFFFFFFFFull;
        top.motion = false;
        top.disabled = false;
        auto* job = new BSP::Master_bsp_job(top, array, {});
        // Storing under the existing tag keeps it stable for those who hold it; the first time
        // there is no tag yet, so a new one is taken.
        if (m_top_level_tag.is_valid())
            transaction->store(m_top_level_tag, job, nullptr, DB::Tag(), 255, DB::JOURNAL_NONE, 255);
        else
            m_top_level_tag = transaction->store_for_reference_counting(job, nullptr, DB::Tag(), 255, 0);
        result.rebuilt_top_level = true;
        // The build is merely noted here and done at the end, once both jobs are stored and the
        // versions are recorded.
        build_top = !bsp.lazy_build;
    }
    // The instances job reads its array by tag: an array under a new tag needs a new job, and
    // an array edited under its tag needs the job's tree built again, or the frame would show
    // what moved where it was.
    if (m_instances_tag.is_valid() && m_instances_array == array &&
        (result.cleared_instances || result.updated_instances))
        transaction->invalidate_job_results(m_instances_tag);
    // A fresh context and a changed array tag both end up here. The array is remembered beside the
    // job so that the next update can tell an edit in place from a replacement.
    if (!m_instances_tag.is_valid() || !(m_instances_array == array)) {
        auto* job = new BSP::Master_bvh_job("Master.Instances", params, array);
        m_instances_tag = transaction->store_for_reference_counting(job, nullptr, DB::Tag(), 0, 255);
        m_instances_array = array;
        result.made_instances_job = true;
        build_instances = !bsp.lazy_build;
    }
    m_versions = now;

    // Opening the access is what runs the job; the element itself is not used here. With lazy
    // building this is skipped, and the work falls to the first reader of the tag.
    if (build_top) {
        transaction->advise(m_top_level_tag);
        DB::Access<BSP::Master_bsp_element> built(m_top_level_tag, transaction);
    }
    if (build_instances) {
        transaction->advise(m_instances_tag);
        DB::Access<BSP::Master_bvh_element> built(m_instances_tag, transaction);
    }
    if (LOG::mod_log)
        LOG::mod_log->vstat(SYSTEM::M_SWLB, LOG::ILogger::RENDER,
                            "Intersection context update took %.02f ms",
                            (double(TIME::get_time()) - start) * 1000.0);
    return result;
}

// The order of the writes is the format: deserialize reads the same eight items in the same
// sequence, so a change here needs the same change there.
void Intersection_context::serialize(SERIAL::Serializer* serializer) const
{
    m_versions.scene_topology.serialize(serializer);
    m_versions.object_topology.serialize(serializer);
    m_versions.object.serialize(serializer);
    m_versions.static_object.serialize(serializer);
    serializer->write(m_instance_manager.get_bsp_instance_array());
    m_instance_manager.get_master_bsp_arguments().serialize(serializer);
    serializer->write(m_top_level_tag);
    serializer->write(m_instances_tag);
}

// Reads into locals and assigns the members after the validity check, so a stream that breaks off
// halfway cannot leave new versions beside old tags.
void Intersection_context::deserialize(SERIAL::Deserializer* deserializer)
{
    Versions versions;
    versions.scene_topology.deserialize(deserializer);
    versions.object_topology.deserialize(deserializer);
    versions.object.deserialize(deserializer);
    versions.static_object.deserialize(deserializer);
    DB::Tag array;
    deserializer->read(&array);
    BSP::Master_bsp::Arguments arguments;
    arguments.deserialize(deserializer);
    DB::Tag top, instances;
    deserializer->read(&top);
    deserializer->read(&instances);
    // One check after the last read covers the whole sequence, since nothing read so far has been
    // put to use.
    if (!deserializer->is_valid()) {
        *this = Intersection_context();
        return;
    }
    // A prefix from another host is held to the same rule as one read from the options.
    if (!bsp_prefix_acceptable(arguments.filename_prefix))
        arguments.filename_prefix.clear();
    m_versions = versions;
    m_instance_manager.set_bsp_instance_array(array);
    m_instance_manager.set_bsp_args(arguments);
    m_top_level_tag = top;
    m_instances_tag = instances;
    // The restored job counts as made over the restored array. Without this the next update would
    // see two different arrays and replace the job for nothing.
    m_instances_array = array;
}

// Invalid tags are left out, so a fresh context adds nothing from its two job tags; the set merges
// a tag that was already inserted.
void Intersection_context::get_references(std::set<DB::Tag>* result) const
{
    if (m_top_level_tag.is_valid())
        result->insert(m_top_level_tag);
    if (m_instances_tag.is_valid())
        result->insert(m_instances_tag);
    const DB::Tag array = m_instance_manager.get_bsp_instance_array();
    if (array.is_valid())
        result->insert(array);
}

namespace {

// The database accesses of one open tag, kept while the intersector lives: the tree or master
// BSP it hands out stays valid as long as its access.
template <class Element>
class Access_cache {
public:
    // Opens an access at the first request for a tag and returns the same element afterwards. The
    // transaction counts only at that first opening, so one cache must not serve two transactions;
    // Scene_intersector::set replaces the whole record for this reason.
    const Element* get(DB::Transaction* transaction, DB::Tag tag)
    {
        if (!tag.is_valid())
            return nullptr;
        auto found = m_open.find(tag.m_tag);
        if (found == m_open.end())
            found = m_open
                        .emplace(tag.m_tag, std::unique_ptr<DB::Access<Element>>(new DB::Access<Element>(
                                                DB::Typed_tag<Element>(tag), transaction)))
                        .first;
        return found->second->get_ptr();
    }
    void clear() { m_open.clear(); }

private:
    std::map<std::uint32_t, std::unique_ptr<DB::Access<Element>>> m_open;
};

} // namespace

namespace {

// Floats per corner of an attribute of scalar components; 0 for anything else.
unsigned floats_of(const ATTR::Attribute& a)
{
    if (ATTR::Type::component_type(a.get_type_code()) != ATTR::TYPE_SCALAR)
        return 0;
    // Three scalar components with an array size of 2 give 6, the least that
    // mesh_corner_derivatives accepts.
    return ATTR::Type::component_count(a.get_type_code()) * a.get_arraysize();
}

// The values of the triangle's corners in an object attribute of the mesh.
bool corner_values(const SCENE::Object_tri& mesh, unsigned id, std::uint64_t triangle,
                   const char* out[3], unsigned* floats)
{
    const auto* a = dynamic_cast<const SCENE::Attribute_object*>(mesh.get_attributes().lookup(id));
    // The cast yields null for a missing attribute as well as for one of another class. The last
    // corner of the triangle must exist: with 12 corners triangle 3 ends at 11 and passes,
    // triangle 4 would end at 14 and fails.
    if (!a || (*floats = floats_of(*a)) == 0 || 3 * triangle + 2 >= mesh.get_corners().size())
        return false;
    if (a->get_per() != SCENE::OBJ_PER_VERTEX && a->get_per() != SCENE::OBJ_PER_VECTOR)
        return false;
    for (int k = 0; k < 3; ++k) {
        // Per-vertex values are stored by corner, per-vector values by position. For triangle 5
        // and k = 1 the first reads entry 16 directly, the second reads the entry named by corner
        // 16.
        const std::uint64_t i = a->get_per() == SCENE::OBJ_PER_VERTEX
                                    ? 3 * triangle + std::uint64_t(k)
                                    : mesh.get_corners()[3 * triangle + k];
        // The lookup takes a 32-bit index; a wider one would be cut and address another vertex, so
        // it is refused.
        if (i > 0xFFFFFFFFull || !(out[k] = a->get_vertex_data(unsigned(i))))
            return false;
    }
    return true;
}

} // namespace

// The record is reused from mesh to mesh, so each table is cleared before it is filled. Normals
// and material runs are taken whole or not at all, which lets fill judge them by emptiness.
void Mesh_record::read(const SCENE::Object_tri& mesh)
{
    positions.clear();
    for (const SCENE::Vector3& p : mesh.get_vectors())
        positions.push_back(Vector3f(p.x, p.y, p.z));
    normals.clear();
    normals_per_corner = false;
    const auto* n = dynamic_cast<const SCENE::Attribute_object*>(
        mesh.get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL));
    if (n && floats_of(*n) >= 3 &&
        (n->get_per() == SCENE::OBJ_PER_VECTOR || n->get_per() == SCENE::OBJ_PER_VERTEX)) {
        normals_per_corner = n->get_per() == SCENE::OBJ_PER_VERTEX;
        // One normal is expected per corner or per position, depending on the layout, and
        // finalisation indexes the table the same way.
        const std::size_t count = normals_per_corner ? mesh.get_corners().size() : positions.size();
        for (std::size_t i = 0; i < count; ++i) {
            const char* v = i <= 0xFFFFFFFFull ? n->get_vertex_data(unsigned(i)) : nullptr;
            // A single missing value drops the table, since a partly filled one would look
            // complete to the code that reads it.
            if (!v) {
                normals.clear();
                break;
            }
            float f[3];
            // The attribute hands out raw bytes, so the floats are copied rather than read through
            // a cast pointer; components after the third are ignored.
            std::memcpy(f, v, sizeof(f));
            normals.push_back(Vector3f(f[0], f[1], f[2]));
        }
    }
    run_ends.clear();
    run_materials.clear();
    const ATTR::Attribute* m = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX);
    if (m && m->get_type_code() == ATTR::TYPE_RLE_UINT_PTR && m->get_listsize() >= 1 &&
        m->get_values(0)) {
        const ATTR::Rle_uint_array* runs = nullptr;
        // The attribute's value is itself a pointer to the run array, so the pointer is what gets
        // copied out of the value bytes.
        std::memcpy(&runs, m->get_values(0), sizeof(runs));
        if (runs && runs->get_ends().size() == runs->get_values().size())
            for (std::size_t i = 0; i < runs->get_values().size(); ++i) {
                const std::uint64_t end = runs->get_ends()[i];
                // Run ends are kept in 32 bits. A larger end would wrap and break the ascending
                // order, so the whole table is given up.
                if (end > 0xFFFFFFFFull) {
                    run_ends.clear();
                    run_materials.clear();
                    break;
                }
                run_ends.push_back(std::uint32_t(end));
                run_materials.push_back(runs->get_values()[i]);
            }
        // find_material_run searches by bisection and needs strictly ascending ends. With ends 4
        // and 9 and values 2 and 7, triangles 0 to 3 have material 2 and triangles 4 to 8 have
        // material 7.
        if (!material_runs_valid(run_ends.data(), run_ends.size())) {
            run_ends.clear();
            run_materials.clear();
        }
    }
}

// Hands out borrowed pointers. They hold until the record is read again or the access behind the
// mesh is closed.
void Mesh_record::fill(const SCENE::Object_tri& mesh, Hit_mesh* out) const
{
    *out = Hit_mesh();
    out->positions = positions.data();
    out->position_count = positions.size();
    out->corners = mesh.get_corners().data();
    out->corner_count = mesh.get_corners().size();
    if (!normals.empty()) {
        out->normals = normals.data();
        out->normal_count = normals.size();
        out->normals_per_corner = normals_per_corner;
    }
    // With no runs the pointers stay at their defaults and the material lookup falls back to index
    // 0.
    if (!run_ends.empty()) {
        out->material_run_ends = run_ends.data();
        out->material_run_indices = run_materials.data();
        out->material_runs = run_ends.size();
    }
}

bool mesh_corner_texture(const SCENE::Object_tri& mesh, std::uint64_t triangle, unsigned s,
                         Vector4f out[3])
{
    const char* values[3];
    unsigned floats = 0;
    if (s >= 256 || !corner_values(mesh, SCENE::ATTR_TEXTURE_0 + s, triangle, values, &floats))
        return false;
    // Missing components stay zero: a two-float value (0.5, 0.25) becomes (0.5, 0.25, 0, 0), and
    // floats after the fourth are dropped.
    const unsigned used = std::min(floats, 4u);
    for (int k = 0; k < 3; ++k) {
        float f[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        std::memcpy(f, values[k], used * sizeof(float));
        out[k] = Vector4f(f[0], f[1], f[2], f[3]);
    }
    return true;
}

bool mesh_corner_derivatives(const SCENE::Object_tri& mesh, std::uint64_t triangle, unsigned which,
                             Vector3f out[3])
{
    const char* values[3];
    unsigned floats = 0;
    // du and dv one after the other at each corner.
    if (!corner_values(mesh, SCENE::ATTR_OBJ_DERIVS, triangle, values, &floats) || floats < 6)
        return false;
    for (int k = 0; k < 3; ++k) {
        float f[3];
        // The offset is in bytes: dv starts three floats, thus 12 bytes, after du.
        std::memcpy(f, values[k] + (which ? 3 : 0) * sizeof(float), sizeof(f));
        out[k] = Vector3f(f[0], f[1], f[2]);
    }
    return true;
}

// Serves the base intersector in three roles at once: source of the cells' trees, source of the
// instances' master BSPs, and source of hit meshes. It also owns the accesses behind the pointers
// it returns, so it has to outlive the sub-intersectors.
struct Scene_intersector::Database : BSP::Triangle_bsp_source, BSP::Master_bsp_source, Hit_scene {
    DB::Transaction* transaction = nullptr;
    RAL::Scene_params params;
    std::unique_ptr<BSP::Ral_geometry> geometry;
    DB::Access<BSP::Master_bsp_element> top_level;
    DB::Access<BSP::Master_bvh_element> instances;
    Access_cache<BSP::Triangle_bsp_element> trees;
    Access_cache<BSP::Master_bsp_element> masters;
    // The last mesh handed out, so that the accesses behind its pointers stay open, with what
    // was read of it once: positions, normals and the material runs.
    std::unique_ptr<RAL::Object> object;
    std::unique_ptr<RAL::Assembly> assembly;
    std::unique_ptr<RAL::Region> region;
    const SCENE::Object_tri* mesh = nullptr;
    DB::Tag mesh_tag;
    Mesh_record record;
    // The key of the mesh handed out last: the hits of neighbouring rays mostly meet the same
    // region, which is then handed out again without the scene walk and the two inverses.
    bool handed_out = false;
    std::uint64_t handed_key[3] = {0, 0, 0};
    Hit_mesh handed;

    const BSP::Triangle_bsp* get_triangle_bsp(DB::Tag tag) override
    {
        const BSP::Triangle_bsp_element* e = trees.get(transaction, tag);
        return e ? &e->get_tree() : nullptr;
    }
    const BSP::Master_bsp* get_master_bsp(DB::Tag tag) override
    {
        const BSP::Master_bsp_element* e = masters.get(transaction, tag);
        return e ? &e->get_tree() : nullptr;
    }

    bool get_corner_texture(std::uint64_t subassembly, std::uint64_t leaf, std::uint64_t region_index,
                            std::uint64_t triangle, unsigned s, Vector4f out[3]) override
    {
        Hit_mesh m;
        // The call is made for its side effect as well: on success the mesh member points at the
        // mesh of this hit, which the texture lookup then reads.
        return get_hit_mesh(subassembly, leaf, region_index, &m) &&
               mesh_corner_texture(*mesh, triangle, s, out);
    }

    bool get_corner_derivatives(std::uint64_t subassembly, std::uint64_t leaf,
                                std::uint64_t region_index, std::uint64_t triangle, unsigned which,
                                Vector3f out[3]) override
    {
        Hit_mesh m;
        return get_hit_mesh(subassembly, leaf, region_index, &m) &&
               mesh_corner_derivatives(*mesh, triangle, which, out);
    }

    // Walks from assembly to object to region to tessellation, keeping each in a member so that
    // the returned pointers stay backed. A result holds until a call with another key, which
    // replaces those members.
    bool get_hit_mesh(std::uint64_t subassembly, std::uint64_t leaf, std::uint64_t region_index,
                      Hit_mesh* out) override
    {
        if (!geometry)
            return false;
        if (handed_out && handed_key[0] == subassembly && handed_key[1] == leaf && handed_key[2] == region_index) {
            *out = handed;
            return true;
        }
        // The accesses behind the last mesh are given up below.
        handed_out = false;
        const RAL::Scene& scene = geometry->get_scene();
        // Both sentinel values mean that the object does not lie inside an instanced assembly, so
        // no assembly is opened and its transform stays the identity.
        const bool inner = subassembly != BSP::NO_INDEX && subassembly != TRAVERSE::Leaf_id::TOP_LEVEL;
        assembly.reset(inner ? new RAL::Assembly(&scene, subassembly) : nullptr);
        if (inner && !assembly->get_leaf())
            return false;
        object.reset(new RAL::Object(&scene, assembly.get(), leaf));
        if (!object->get_leaf() || region_index >= object->get_region_count())
            return false;
        Matrix4d to_world;
        if (!object->get_obj2world(&to_world))
            to_world = Matrix4d::identity();
        Matrix4d assembly_to_world = Matrix4d::identity();
        if (inner && assembly->get_leaf())
            assembly_to_world = inverse_or_identity(assembly->get_leaf()->m_world2obj);
        // Points are row vectors here, so the left factor applies first: object to assembly, then
        // assembly to world.
        to_world = to_world * assembly_to_world;
        region.reset(new RAL::Region(&scene, object.get(), region_index));
        const GAP::Static_region* r = region->access_region();
        // A tessellation that is not a triangle mesh makes the cast null, and the hit is then
        // reported as having no mesh.
        mesh = r ? dynamic_cast<const SCENE::Object_tri*>(region->access_tess().get_ptr()) : nullptr;
        if (!mesh)
            return false;
        // Regions that share a tessellation, such as two instances of one object, reuse the
        // converted arrays; the matrices and the material are still set per hit below.
        if (!(mesh_tag == r->tess_job_tag)) {
            mesh_tag = r->tess_job_tag;
            record.read(*mesh);
        }
        record.fill(*mesh, out);
        out->region_material = r->material_index;
        out->object_to_world = to_world;
        out->world_to_object = inverse_or_identity(to_world);
        // An object placed on its own (a movable one) is met in its object space.
        out->world_to_local = inner ? inverse_or_identity(assembly_to_world) : out->world_to_object;
        handed = *out;
        handed_key[0] = subassembly;
        handed_key[1] = leaf;
        handed_key[2] = region_index;
        // Set last, after the copy and its key are complete; the early returns above leave it
        // false, so a failed lookup is not repeated from the cache.
        handed_out = true;
        return true;
    }
};

// The base starts with empty sources because the real ones point into m_database, which does not
// exist until the body runs.
Scene_intersector::Scene_intersector(DB::Transaction* transaction, DB::Tag scene,
                                     const Intersection_context& context)
    : Intersector(Intersector_sources())
{
    set(transaction, scene, context);
}

// Members of this class are destroyed before the base class part, so the base has to let go of its
// sources here, while they still exist.
Scene_intersector::~Scene_intersector()
{
    // The sub-intersectors point into the database record.
    Intersector::set(Intersector_sources());
}

void Scene_intersector::set(DB::Transaction* transaction, DB::Tag scene,
                            const Intersection_context& context)
{
    Intersector::set(Intersector_sources());
    // A new record starts with empty caches and no remembered mesh, so nothing opened under the
    // previous transaction is carried over.
    m_database.reset(new Database);
    Database& d = *m_database;
    d.transaction = transaction;
    d.params.scene = scene;
    Intersector_sources sources;
    if (context.get_top_level_tag().is_valid() || context.get_instances_tag().is_valid()) {
        d.geometry.reset(new BSP::Ral_geometry(transaction, d.params));
        if (context.get_top_level_tag().is_valid())
            d.top_level.set(DB::Typed_tag<BSP::Master_bsp_element>(context.get_top_level_tag()), transaction);
        if (context.get_instances_tag().is_valid())
            d.instances.set(DB::Typed_tag<BSP::Master_bvh_element>(context.get_instances_tag()), transaction);
        sources.geometry = d.geometry.get();
        // The same record converts to a different base in each of these three assignments.
        sources.trees = &d;
        sources.masters = &d;
        sources.hits = &d;
        // These pointers lead into the accesses held by the record, so they last as long as it
        // does.
        sources.top_level = d.top_level.get_ptr() ? &d.top_level->get_tree() : nullptr;
        sources.instances = d.instances.get_ptr() ? &d.instances->get_bvh() : nullptr;
    }
    Intersector::set(sources);
}

} // namespace SWRCLIB
} // namespace QV

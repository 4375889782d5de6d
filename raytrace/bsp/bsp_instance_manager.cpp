// The instance manager: which geometry of a traversed scene gets a master BSP of its own and
// where its instances are placed. Everything else stays in the top-level master BSP, which
// leaves out the objects that have an instance here.
#include "raytrace/bsp/bsp_instances.h"
#include "raytrace/bsp/bsp_jobs.h"
#include "raytrace/bsp/bsp_log.h"

#include "db/core/access.h"
#include "db/core/transaction.h"

#include <algorithm>

namespace QV {
namespace BSP {

namespace {

// The relative enlargement of instance boxes: rays that graze an instance's geometry must not
// be clipped by its box, whether the box was made or refreshed.
const float INSTANCE_MARGIN = 1e-5f;

const RAL::Object_id NO_GROUP;

bool is_object_instance(const Bsp_instance& i)
{
    return i.subassembly_index == NO_INDEX && i.group_id == NO_GROUP;
}

// The world box of an instance with its margin; false for an empty box, which would grow to
// an infinite one and place the instance everywhere.
bool instance_box(const RAL::Bbox3f& world, Bbox3f* out)
{
    if (RAL::is_empty(world))
        return false;
    *out = world;
    enlarge_box(out, INSTANCE_MARGIN);
    return true;
}

// The movable group an object of the top level moves with, or NO_GROUP. An index that names
// no group leaf counts as none.
RAL::Object_id group_of(const RAL::Scene& scene, const TRAVERSE::Leaf_object& leaf)
{
    if (leaf.m_movable_group == NO_GROUP.leaf_index)
        return NO_GROUP;
    RAL::Object_id id;
    id.leaf_index = leaf.m_movable_group;
    return RAL::Group(&scene, id).get_leaf() ? id : NO_GROUP;
}

const char* plural_s(std::uint64_t n)
{
    return n > 1 ? "s" : "";
}

} // namespace

// ---- Object_info

Object_info::Object_info(const RAL::Scene& scene)
{
    for (auto o = scene.begin_obj(); o != scene.end_obj(); ++o)
        if (const TRAVERSE::Leaf_object* leaf = o->get_leaf())
            ++m_counts[leaf->m_static_region_list];
}

std::uint64_t Object_info::get_instance_count(DB::Tag region_list) const
{
    const auto found = m_counts.find(region_list);
    return found == m_counts.end() ? 0 : found->second;
}

// ---- Bsp_instance_array_element: the update

bool Bsp_instance_array_element::has_object_instance(std::uint64_t object) const
{
    if (object >= NO_INDEX)
        return false;
    RAL::Object_id id;
    id.leaf_index = static_cast<std::uint32_t>(object);
    return object_instances.count(id) != 0;
}

DB::Tag Bsp_instance_array_element::create_job(DB::Transaction* transaction,
                                               const Master_bsp::Arguments& arguments,
                                               const char* name, Master_bsp_category category,
                                               std::uint64_t assembly,
                                               const std::vector<std::uint64_t>& objects,
                                               bool shared)
{
    Master_bsp::Arguments own;
    own.name = name;
    own.category = category;
    own.assembly_index = assembly;
    own.scene_params = arguments.scene_params;
    own.folding = arguments.folding;
    own.motion = arguments.motion;
    auto* job = new Master_bsp_job(own, DB::Tag(), objects);
    if (!shared)
        job->set_isshared(false);
    ++job_count;
    return transaction->store_for_reference_counting(job, nullptr, DB::Tag(), 0, 255);
}

void Bsp_instance_array_element::erase_instance(std::size_t k)
{
    if (k >= instances.size())
        return;
    instances.erase(instances.begin() + static_cast<std::ptrdiff_t>(k));
    for (auto& e : assembly_instances)
        if (e.second.second > k)
            --e.second.second;
}

void Bsp_instance_array_element::update(DB::Transaction* transaction,
                                        const Master_bsp::Arguments& arguments)
{
    const std::uint64_t jobs = job_count;
    create_object_bsp_tree_jobs(transaction, arguments);
    create_group_bsp_tree_jobs(transaction, arguments);
    create_assembly_bsp_tree_jobs(transaction, arguments);
    if (job_count != jobs)
        bsp_log(Bsp_log_level::DEBUG, "%lu master bsp job%s, %lu bsp instance%s",
                (unsigned long)job_count, plural_s(job_count), (unsigned long)instances.size(),
                plural_s(instances.size()));
}

void Bsp_instance_array_element::create_object_bsp_tree_jobs(DB::Transaction* transaction,
                                                             const Master_bsp::Arguments& arguments)
{
    if (arguments.motion || !transaction)
        return;
    RAL::Scene scene(transaction, arguments.scene_params);
    if (!scene.is_valid())
        return;
    const std::uint64_t objects = scene.get_object_count();

    // Refresh the placements of the existing object instances; one whose object is gone or
    // whose box is now empty is dropped with its entry.
    for (std::size_t k = instances.size(); k-- > 0;) {
        Bsp_instance& instance = instances[k];
        if (!is_object_instance(instance))
            continue;
        RAL::Object object(&scene, instance.leaf_index);
        const TRAVERSE::Leaf_object* leaf =
            instance.leaf_index < objects ? object.get_leaf() : nullptr;
        Bbox3f box;
        if (leaf) {
            instance.world_to_instance = leaf->m_world2obj;
            if (instance_box(object.get_world_bbox(), &box)) {
                instance.bbox = box;
                continue;
            }
        }
        RAL::Object_id id;
        id.leaf_index = static_cast<std::uint32_t>(instance.leaf_index);
        object_instances.erase(id);
        erase_instance(k);
    }

    const Object_info info(scene);
    // Two passes: the first gives the geometry worth it a job, the second places every other
    // static placement of such geometry through the same job, since the top-level master BSP
    // leaves out all placements of geometry that has a job of its own.
    for (int pass = 0; pass < 2; ++pass)
        for (std::uint64_t o = 0; o < objects && o < NO_INDEX; ++o) {
            RAL::Object object(&scene, o);
            const TRAVERSE::Leaf_object* leaf = object.get_leaf();
            // The objects of a movable group are placed through the group's instance.
            if (!leaf || !(group_of(scene, *leaf) == NO_GROUP))
                continue;
            const DB::Tag list = leaf->m_static_region_list;
            const bool animated = leaf->m_animated_mesh;
            const Matrix4d world_to_object = leaf->m_world2obj;
            // Objects that are not placed have a zero in the corner of their transformation.
            if (leaf->m_obj2world(3, 3) == 0.0)
                continue;
            RAL::Object_id id;
            id.leaf_index = static_cast<std::uint32_t>(o);
            if (object_instances.count(id))
                continue;
            DB::Tag job = get_object_bsp_job(list);
            if (pass == 0) {
                if (!object.is_movable() && !animated &&
                    (info.get_instance_count(list) < 2 ||
                     object.get_tri_count_approx() < Bsp_instance_manager::MIN_INSTANCE_TRIANGLES))
                    continue;
            } else if (!job.is_valid()) {
                continue;
            }
            Bsp_instance instance;
            if (!instance_box(object.get_world_bbox(), &instance.bbox))
                continue;
            if (!job.is_valid()) {
                job = create_job(transaction, arguments, "Master.Object", 1, NO_INDEX, {o},
                                 !animated);
                set_object_bsp_job(list, job);
            }
            object_instances.insert(id);
            instance.leaf_index = o;
            instance.world_to_instance = world_to_object;
            instance.master_bsp = job;
            instances.push_back(instance);
        }
}

void Bsp_instance_array_element::create_group_bsp_tree_jobs(DB::Transaction* transaction,
                                                            const Master_bsp::Arguments& arguments)
{
    if (!transaction)
        return;
    RAL::Scene scene(transaction, arguments.scene_params);
    if (!scene.is_valid())
        return;
    std::map<RAL::Object_id, std::vector<std::uint64_t>> members;
    const std::uint64_t objects = scene.get_object_count();
    for (std::uint64_t o = 0; o < objects && o < NO_INDEX; ++o) {
        RAL::Object object(&scene, o);
        const TRAVERSE::Leaf_object* leaf = object.get_leaf();
        const RAL::Object_id id = leaf ? group_of(scene, *leaf) : NO_GROUP;
        if (!(id == NO_GROUP))
            members[id].push_back(o);
    }
    for (const auto& entry : members) {
        const RAL::Group group(&scene, entry.first);
        const TRAVERSE::Movable_group* leaf = group.get_leaf();
        if (!leaf)
            continue;
        // The box of the members as they are placed now: the group leaf's own box is made
        // while the objects are traversed, before their geometry has boxes.
        RAL::Bbox3f world = RAL::empty_box();
        for (std::uint64_t o : entry.second) {
            const RAL::Object object(&scene, o);
            const RAL::Bbox3f box = object.get_world_bbox();
            if (!RAL::is_empty(box)) {
                world.insert(box.min);
                world.insert(box.max);
            }
        }
        Group_version version;
        version.scene_version = leaf->m_transform_version.m_host;
        version.group_version = leaf->m_transform_version.m_counter;
        const auto known = group_jobs.find(entry.first);
        if (known == group_jobs.end()) {
            Bsp_instance instance;
            instance.group_id = entry.first;
            instance.world_to_instance = group.get_world2obj();
            if (!instance_box(world, &instance.bbox))
                instance.bbox = empty_box();
            instance.master_bsp =
                create_job(transaction, arguments, "Master.Group", 1, NO_INDEX, entry.second, true);
            group_jobs[entry.first] = std::make_pair(instance.master_bsp, version);
            instances.push_back(instance);
            continue;
        }
        if (known->second.second == version)
            continue;
        transaction->invalidate_job_results(known->second.first);
        known->second.second = version;
        // The group's objects keep their place in its space, but the group moved: without a
        // new placement the rebuilt tree would be drawn where the group was.
        for (Bsp_instance& instance : instances) {
            if (!instance.is_group() || !(instance.group_id == entry.first))
                continue;
            instance.world_to_instance = group.get_world2obj();
            if (!instance_box(world, &instance.bbox))
                instance.bbox = empty_box();
        }
    }
}

void Bsp_instance_array_element::create_assembly_bsp_tree_jobs(
    DB::Transaction* transaction, const Master_bsp::Arguments& arguments)
{
    if (!transaction)
        return;
    RAL::Scene scene(transaction, arguments.scene_params);
    if (!scene.is_valid())
        return;
    const std::uint64_t n = scene.get_assembly_count();

    // Placements that no longer exist lose their instances, highest position first so that
    // the positions still to be removed stay valid.
    std::vector<std::uint32_t> gone;
    for (auto it = assembly_instances.lower_bound(
             static_cast<std::uint32_t>(n < NO_INDEX ? n : NO_INDEX));
         it != assembly_instances.end(); ++it)
        gone.push_back(it->second.second);
    std::sort(gone.rbegin(), gone.rend());
    for (std::uint32_t k : gone)
        erase_instance(k);
    assembly_instances.erase(
        assembly_instances.lower_bound(static_cast<std::uint32_t>(n < NO_INDEX ? n : NO_INDEX)),
        assembly_instances.end());

    std::map<DB::Tag, DB::Tag> previous;
    previous.swap(assembly_jobs);
    for (std::uint64_t o = 0; o < n && o < NO_INDEX; ++o) {
        RAL::Assembly assembly(&scene, o);
        const TRAVERSE::Leaf_assembly* leaf = assembly.get_leaf();
        if (!leaf)
            continue;
        const DB::Tag key = leaf->m_assembly;
        const Matrix4d world_to_assembly = leaf->m_world2obj;
        DB::Tag job;
        const auto now = assembly_jobs.find(key);
        const auto before = previous.find(key);
        if (now != assembly_jobs.end() && now->second.is_valid())
            job = now->second;
        else if (before != previous.end() && before->second.is_valid())
            job = before->second;
        else
            job = create_job(transaction, arguments, "Master.Assembly", 2, o, {}, true);
        assembly_jobs[key] = job;

        Bbox3f box;
        const bool placed = instance_box(assembly.get_world_bbox(), &box);
        const std::uint32_t index = static_cast<std::uint32_t>(o);
        auto entry = assembly_instances.find(index);
        if (entry == assembly_instances.end()) {
            if (!placed)
                continue;
            Bsp_instance instance;
            instance.subassembly_index = o;
            instance.world_to_instance = world_to_assembly;
            instance.bbox = box;
            instance.master_bsp = job;
            assembly_instances[index] =
                std::make_pair(key, static_cast<std::uint32_t>(instances.size()));
            instances.push_back(instance);
        } else if (!(entry->second.first == key)) {
            const std::uint32_t k = entry->second.second;
            if (!placed) {
                assembly_instances.erase(entry);
                erase_instance(k);
                continue;
            }
            if (k < instances.size()) {
                instances[k].world_to_instance = world_to_assembly;
                instances[k].bbox = box;
                instances[k].master_bsp = job;
            }
            entry->second.first = key;
        }
    }
}

// ---- Bsp_instance_manager

void Bsp_instance_manager::update(DB::Transaction* transaction)
{
    if (!transaction)
        return;
    if (m_array.is_valid()) {
        DB::Edit<Bsp_instance_array_element> array(m_array, transaction, DB::JOURNAL_ALL);
        if (array.get_ptr())
            array->update(transaction, m_arguments);
        return;
    }
    auto* array = new Bsp_instance_array_element;
    array->update(transaction, m_arguments);
    m_array = transaction->store_for_reference_counting(array, nullptr, DB::Tag(), 255, 0);
}

void Bsp_instance_manager::clear(DB::Transaction* transaction)
{
    if (!transaction || !m_array.is_valid())
        return;
    DB::Edit<Bsp_instance_array_element> array(m_array, transaction, DB::JOURNAL_ALL);
    if (array.get_ptr())
        array->clear();
}

} // namespace BSP
} // namespace QV

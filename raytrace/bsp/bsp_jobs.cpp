/*
 * Rebuilds the master BSP and master BVH from stored job records and sets up the component for a
 * session. A job travels as its arguments, written and read in the same order; execute then builds
 * the tree from them and the instance array in the database. The BSP build also gets a store that
 * puts triangle-BSP jobs into the same transaction. Mod_bsp::init has to run before jobs or
 * elements can be recreated by class id, and exit clears the global hooks and the pooled caches.
 */
#include "raytrace/bsp/bsp_jobs.h"
#include "raytrace/bsp/ral_geometry.h"
#include "raytrace/bsp/tri_run_cache.h"

#include "db/core/access.h"
#include "db/core/transaction.h"

namespace QV {
namespace BSP {

DB::Tag Transaction_job_store::store(std::unique_ptr<Triangle_bsp_job> job)
{
    // Without a transaction the job is destroyed on return and the caller gets a default tag.
    // Otherwise release hands ownership to the transaction, so nothing here may touch the job
    // afterwards.
    if (!m_transaction)
        return DB::Tag();
    return m_transaction->store_for_reference_counting(job.release());
}

void Transaction_job_store::advise(DB::Tag tag)
{
    if (m_transaction && tag.is_valid())
        m_transaction->advise(tag);
}

Master_bsp_job::Master_bsp_job()
{
    set_isparent(true);
}

Master_bsp_job::Master_bsp_job(const Master_bsp::Arguments& arguments, DB::Tag instance_array,
                               const std::vector<std::uint64_t>& objects)
    : m_arguments(arguments), m_instance_array(instance_array), m_objects(objects)
{
    set_islocal(true);
    set_isparent(true);
    set_isshared(true);
}

const SERIAL::Serializable* Master_bsp_job::serialize(SERIAL::Serializer* s) const
{
    SCHED::Job::serialize(s);
    m_arguments.serialize(s);
    s->write(m_instance_array);
    s->write(static_cast<std::uint32_t>(m_objects.size()));
    // Indices travel as 32 bits, so an object index must fit in them; deserialize widens each one
    // back to 64.
    for (std::uint64_t o : m_objects)
        s->write(static_cast<std::uint32_t>(o));
    return this + 1;
}

SERIAL::Serializable* Master_bsp_job::deserialize(SERIAL::Deserializer* d)
{
    SCHED::Job::deserialize(d);
    m_arguments.deserialize(d);
    d->read(&m_instance_array);
    std::uint32_t n = 0;
    d->read(&n);
    m_objects.clear();
    // The count comes from the stream, so it is checked, at the 4 bytes serialize writes per
    // object, before the resize allocates for it.
    if (d->check_count(n, 4, "objects")) {
        m_objects.resize(n);
        for (std::uint64_t& o : m_objects) {
            std::uint32_t v = 0;
            d->read(&v);
            o = v;
        }
    }
    // A stream that fails part way leaves no half-read list: the objects are dropped together.
    if (!d->is_valid())
        m_objects.clear();
    return this + 1;
}

DB::Element_base* Master_bsp_job::execute(DB::Transaction* transaction) const
{
    std::unique_ptr<Bsp_geometry> scene = open_bsp_geometry(transaction, m_arguments.scene_params);
    // The scene, this store and the excluded set live only until execute returns, so the new tree
    // must not keep their addresses.
    Transaction_job_store jobs(transaction);
    // Only the top level reads the instance array: the objects placed through it are built
    // by their own master BSPs.
    std::set<std::uint64_t> excluded;
    if (transaction && m_arguments.category == 0 && m_instance_array.is_valid()) {
        DB::Access<Bsp_instance_array_element> array(m_instance_array, transaction);
        // An id (0xFFFFFFFF, 7) excludes object 7, while (2, 7) lies in sub-assembly 2 and
        // excludes nothing.
        if (array.get_ptr())
            for (const RAL::Object_id& id : array->object_instances)
                if (id.subassembly_index == 0xFFFFFFFFu)
                    excluded.insert(id.leaf_index);
    }
    return new Master_bsp_element(
        std::make_unique<Master_bsp>(*scene, m_arguments, m_objects, &jobs, &excluded));
}

Master_bvh_job::Master_bvh_job()
{
    set_isparent(true);
}

Master_bvh_job::Master_bvh_job(const std::string& name, const RAL::Scene_params& params,
                               DB::Tag instance_array)
    : m_name(name), m_params(params), m_instance_array(instance_array)
{
    set_islocal(true);
    set_isparent(true);
    set_isshared(false);
}

const SERIAL::Serializable* Master_bvh_job::serialize(SERIAL::Serializer* s) const
{
    SCHED::Job::serialize(s);
    s->write(m_name);
    m_params.serialize(s);
    s->write(m_instance_array);
    return this + 1;
}

SERIAL::Serializable* Master_bvh_job::deserialize(SERIAL::Deserializer* d)
{
    SCHED::Job::deserialize(d);
    d->read(&m_name);
    m_params.deserialize(d);
    d->read(&m_instance_array);
    return this + 1;
}

DB::Element_base* Master_bvh_job::execute(DB::Transaction* transaction) const
{
    std::vector<Bsp_instance> instances;
    if (transaction && m_instance_array.is_valid()) {
        DB::Access<Bsp_instance_array_element> array(m_instance_array, transaction);
        if (array.get_ptr())
            instances = array->get_bsp_instances();
    }
    // An element is returned even without instances, so a failed read of the array yields an empty
    // BVH rather than a null result.
    return new Master_bvh_element(std::make_unique<Master_bvh>(m_name, instances));
}

Mod_bsp* mod_bsp = nullptr;

bool Mod_bsp::init(SERIAL::Deserialization_manager* manager)
{
    if (!mod_bsp)
        mod_bsp = new Mod_bsp;
    mod_bsp->m_manager = manager;
    // With a null manager nothing is registered, but the geometry hook and the cache reset below
    // still take place.
    if (manager) {
        manager->register_class(Master_bvh_job::CLASS_ID, &Master_bvh_job::factory);
        manager->register_class(Master_bsp_job::CLASS_ID, &Master_bsp_job::factory);
        manager->register_class(Triangle_bsp_job::CLASS_ID, &Triangle_bsp_job::factory);
        manager->register_class(Master_bvh_element::CLASS_ID, &Master_bvh_element::factory);
        manager->register_class(Master_bsp_element::CLASS_ID, &Master_bsp_element::factory);
        manager->register_class(Triangle_bsp_element::CLASS_ID, &Triangle_bsp_element::factory);
        manager->register_class(Bsp_instance_array_element::CLASS_ID,
                                &Bsp_instance_array_element::factory);
    }
    set_bsp_deserialization_manager(manager);
    install_ral_geometry();
    // Scene versions count from the start of a session: caches of an earlier one could
    // match a new scene's versions.
    Local_cache_set_pool::instance().delete_cache_sets();
    return true;
}

void Mod_bsp::exit()
{
    set_bsp_deserialization_manager(nullptr);
    set_bsp_geometry_opener(nullptr);
    Local_cache_set_pool::instance().delete_cache_sets();
    // Deleting null does nothing, so exit may run without an earlier init. Clearing the pointer
    // lets a later init allocate anew.
    delete mod_bsp;
    mod_bsp = nullptr;
}

} // namespace BSP
} // namespace QV

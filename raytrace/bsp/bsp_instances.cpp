/*
 * Turns the instance array into a stream and back, and reports the jobs it refers to. Writer and
 * reader go through the same seven sections in the same order: each container as a 32-bit count
 * followed by its entries, then the job count alone. The reader starts from an empty element and
 * empties it again if the input failed anywhere, so no half-read state remains. The object job
 * lookups at the end are what the update uses to tell geometry that already has a job from
 * geometry that needs one.
 */
#include "raytrace/bsp/bsp_instances.h"

namespace QV {
namespace BSP {

const SERIAL::Serializable* Bsp_instance_array_element::serialize(SERIAL::Serializer* s) const
{
    s->write(static_cast<std::uint32_t>(assembly_jobs.size()));
    for (const auto& e : assembly_jobs) {
        s->write(e.first);
        s->write(e.second);
    }
    // Each entry ends with a position in the instances vector, so that vector has to be written
    // and read back in its present order.
    s->write(static_cast<std::uint32_t>(assembly_instances.size()));
    for (const auto& e : assembly_instances) {
        s->write(e.first);
        s->write(e.second.first);
        s->write(e.second.second);
    }
    s->write(static_cast<std::uint32_t>(group_jobs.size()));
    for (const auto& e : group_jobs) {
        e.first.serialize(s);
        s->write(e.second.first);
        s->write(e.second.second.scene_version);
        s->write(e.second.second.group_version);
    }
    s->write(static_cast<std::uint32_t>(object_instances.size()));
    for (const RAL::Object_id& id : object_instances)
        id.serialize(s);
    s->write(static_cast<std::uint32_t>(object_jobs.size()));
    for (const auto& e : object_jobs) {
        s->write(e.first);
        s->write(e.second);
    }
    s->write(static_cast<std::uint32_t>(instances.size()));
    for (const Bsp_instance& i : instances)
        i.serialize(s);
    s->write(static_cast<std::uint32_t>(job_count));
    return this + 1;
}

SERIAL::Serializable* Bsp_instance_array_element::deserialize(SERIAL::Deserializer* d)
{
    clear();
    std::uint32_t n = 0;
    d->read(&n);
    // The second argument is the stream size of one entry, here two tags of 4 bytes: a count of
    // 1000 needs 8000 bytes of input. A refused count becomes 0, which skips the loop.
    if (!d->check_count(n, 8, "assembly jobs"))
        n = 0;
    for (std::uint32_t i = 0; i < n && d->is_valid(); ++i) {
        DB::Tag key, job;
        d->read(&key);
        d->read(&job);
        assembly_jobs[key] = job;
    }
    n = 0;
    d->read(&n);
    if (!d->check_count(n, 12, "assembly instances"))
        n = 0;
    for (std::uint32_t i = 0; i < n && d->is_valid(); ++i) {
        std::uint32_t placement = 0, position = 0;
        DB::Tag reference;
        d->read(&placement);
        d->read(&reference);
        d->read(&position);
        assembly_instances[placement] = std::make_pair(reference, position);
    }
    n = 0;
    d->read(&n);
    // An entry takes 20 bytes: 8 for the object id, 4 for the job and 4 for each of the two
    // version numbers.
    if (!d->check_count(n, 20, "group jobs"))
        n = 0;
    for (std::uint32_t i = 0; i < n && d->is_valid(); ++i) {
        RAL::Object_id id;
        DB::Tag job;
        Group_version version;
        id.deserialize(d);
        d->read(&job);
        d->read(&version.scene_version);
        d->read(&version.group_version);
        group_jobs[id] = std::make_pair(job, version);
    }
    n = 0;
    d->read(&n);
    if (!d->check_count(n, 8, "object instances"))
        n = 0;
    for (std::uint32_t i = 0; i < n && d->is_valid(); ++i) {
        RAL::Object_id id;
        id.deserialize(d);
        object_instances.insert(id);
    }
    n = 0;
    d->read(&n);
    if (!d->check_count(n, 8, "object jobs"))
        n = 0;
    for (std::uint32_t i = 0; i < n && d->is_valid(); ++i) {
        DB::Tag list, job;
        d->read(&list);
        d->read(&job);
        object_jobs[list] = job;
    }
    n = 0;
    d->read(&n);
    // Tested before the resize, so that a false count cannot cause a huge allocation.
    if (d->check_count(n, 172, "instances")) {
        instances.resize(n);
        for (Bsp_instance& i : instances)
            i.deserialize(d);
    }
    std::uint32_t jobs = 0;
    d->read(&jobs);
    job_count = jobs;
    if (!d->is_valid())
        clear();
    return this + 1;
}

// An estimate: map and set entries count with their payload only, without node overhead, while the
// vector counts with its whole capacity.
size_t Bsp_instance_array_element::get_size() const
{
    return sizeof(*this) + 8 * (assembly_jobs.size() + object_instances.size() + object_jobs.size()) +
           12 * assembly_instances.size() + 20 * group_jobs.size() +
           instances.capacity() * sizeof(Bsp_instance);
}

// The maps are walked besides the instances because a job can outlive its placements: an assembly
// with an empty box has a job but no instance. A group's job is reported through its instance,
// which carries the same tag.
void Bsp_instance_array_element::get_references(std::set<DB::Tag>* result) const
{
    for (const auto& e : assembly_jobs)
        if (e.second.is_valid())
            result->insert(e.second);
    for (const auto& e : object_jobs)
        if (e.second.is_valid())
            result->insert(e.second);
    for (const Bsp_instance& i : instances)
        if (i.master_bsp.is_valid())
            result->insert(i.master_bsp);
}

void Bsp_instance_array_element::clear()
{
    assembly_jobs.clear();
    assembly_instances.clear();
    group_jobs.clear();
    object_instances.clear();
    object_jobs.clear();
    instances.clear();
    job_count = 0;
}

// Looks up without inserting, so asking about unknown geometry leaves no invalid entry behind to
// be serialized.
DB::Tag Bsp_instance_array_element::get_object_bsp_job(DB::Tag region_list) const
{
    const auto found = object_jobs.find(region_list);
    return found == object_jobs.end() ? DB::Tag() : found->second;
}

void Bsp_instance_array_element::set_object_bsp_job(DB::Tag region_list, DB::Tag job)
{
    object_jobs[region_list] = job;
}

} // namespace BSP
} // namespace QV

/*
 * Joins cached points into one map and smooths a map's values. IC_map_build_job keeps tags of a
 * base map and of particles elements; execute times build_map, which copies the points, values and
 * data of all that fit into a new element and then builds it. filter_map works on an element that
 * is already built: its fragments read the current values and write blends into the unfiltered
 * vector, and a swap afterwards puts the two in their proper places. Because build_map prefers the
 * unfiltered values of its base, a filtered map can be extended and filtered again without
 * blurring its old points twice.
 */
#include "raytrace/irradcache/ic_jobs.h"

#include "raytrace/irradcache/ic_map_job.h"
#include "raytrace/irradcache/ic_sample_sort.h"

#include "base/log/log.h"
#include "base/math/math_module.h"
#include "base/serial/serial.h"
#include "base/system/module_ids.h"
#include "db/core/access.h"
#include "db/core/fragmented_job.h"
#include "db/core/transaction.h"
#include "raytrace/irradcache/ic_map.h"
#include "raytrace/particlemap/particlemap_build.h"
#include "sched/time/time.h"

#include <algorithm>

namespace QV {
namespace ICMAP {

IC_map_build_job::IC_map_build_job()
{
    set_islocal(true);
    set_isparent(false);
}

void IC_map_build_job::set(DB::Typed_tag<IC_map_element> base,
                           const std::vector<DB::Typed_tag<IC_particles_element>>& particles)
{
    m_base = base;
    m_particles = particles;
}

// Names the inputs for the scheduler without writing more than max tags. With max 3 and four
// particles elements it names the base and the first two; build_map still reads all four through
// their tags.
unsigned int IC_map_build_job::pre_exec(DB::Tag* tags, unsigned int max)
{
    if (max == 0)
        return 0;
    unsigned int n = 0;
    tags[n++] = m_base;
    for (const auto& tag : m_particles) {
        if (n == max)
            break;
        tags[n++] = tag;
    }
    return n;
}

DB::Element_base* IC_map_build_job::execute(DB::Transaction* transaction) const
{
    // The measured time includes access to the base map and the particles elements, since
    // build_map does that itself.
    const double start = TIME::get_time().get_seconds();
    IC_map_element* element = build_map(transaction);
    if (LOG::mod_log)
        LOG::mod_log->vstat(SYSTEM::M_PMAP, LOG::ILogger::REND, "  map acc. build time :  %g secs",
                            TIME::get_time().get_seconds() - start);
    return element;
}

IC_map_element* IC_map_build_job::build_map(DB::Transaction* transaction) const
{
    const DB::Access<IC_map_element> base(m_base, transaction);
    // A first walk over the inputs adds up their sizes so that the vectors are allocated once.
    // Elements left out later for their layout are counted as well, which merely reserves too
    // much.
    std::size_t points = 0, values = 0, data = 0;
    if (base.get_ptr()) {
        points = base->get_particles().size();
        values = base->get_values().size();
        data = base->get_data().size();
    }
    for (const auto& tag : m_particles) {
        const DB::Access<IC_particles_element> pass(tag, transaction);
        // An element that cannot be reached is skipped in both walks, so the map is built from the
        // rest.
        if (!pass.get_ptr())
            continue;
        points += pass->get_particles().size();
        values += pass->get_values().size();
        data += pass->get_data().size();
    }
    std::unique_ptr<IC_map_element> map(new IC_map_element);
    map->get_particles().reserve(points);
    map->get_values().reserve(values);
    map->get_data().reserve(data);
    if (base.get_ptr()) {
        // The dimensions are set before any pass is joined because the passes are compared with
        // them. Without a base map, passes have to match the dimensions of a newly made element.
        map->set_value_dimension(base->value_dimension());
        map->set_data_dimension(base->data_dimension());
        append_vector(map->get_particles(), base->get_particles());
        // A filtered map joins with the values from before its filtering, so that filtering
        // the joined map blurs each point once.
        const bool raw = !base->get_unfiltered_values().empty() &&
                         base->get_unfiltered_values().size() == base->get_values().size();
        append_vector(map->get_values(), raw ? base->get_unfiltered_values() : base->get_values());
        append_vector(map->get_data(), base->get_data());
    }
    for (const auto& tag : m_particles) {
        const DB::Access<IC_particles_element> pass(tag, transaction);
        if (!pass.get_ptr())
            continue;
        // A pass of another value or data layout would put rows out of step with the points.
        if (pass->value_dimension() != map->value_dimension() || pass->data_dimension() != map->data_dimension()) {
            if (LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_PMAP, LOG::ILogger::REND, 40,
                                      "cache points of %u values and %u data bytes are left out of a map of "
                                      "%u values and %u data bytes",
                                      pass->value_dimension(), pass->data_dimension(), map->value_dimension(),
                                      map->data_dimension());
            continue;
        }
        // Points, values and data are appended together and in the same order, which keeps row j
        // belonging to point j.
        append_vector(map->get_particles(), pass->get_particles());
        append_vector(map->get_values(), pass->get_values());
        append_vector(map->get_data(), pass->get_data());
    }
    // On cancellation the half-joined map is freed by its unique_ptr, and the caller gets an empty
    // element in its place.
    if (transaction->get_fragmented_jobs_cancelled())
        return new IC_map_element;
    // Building comes last, when all points are in their final positions.
    map->init();
    return map.release();
}

// Writes the job's own state, the number of tags, the tags and then the base tag. deserialize
// reads in this same order, so a change to one must be made in both.
const SERIAL::Serializable* IC_map_build_job::serialize(SERIAL::Serializer* serializer) const
{
    Job::serialize(serializer);
    serializer->write_size_t(m_particles.size());
    for (const auto& tag : m_particles)
        serializer->write(static_cast<SERIAL::u32>(tag.get_uint()));
    serializer->write(static_cast<SERIAL::u32>(m_base.get_uint()));
    return this + 1;
}

SERIAL::Serializable* IC_map_build_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Job::deserialize(deserializer);
    m_particles.clear();
    size_t count = 0;
    deserializer->read_size_t(&count);
    // Each tag takes 4 bytes in the stream, and the count is checked against that before the
    // resize, so a damaged count does not lead to a huge allocation. On refusal the list stays
    // empty.
    if (!deserializer->check_count(count, 4, "particles elements"))
        return this + 1;
    m_particles.resize(count);
    for (auto& tag : m_particles) {
        SERIAL::u32 t = 0;
        deserializer->read(&t);
        tag = DB::Typed_tag<IC_particles_element>(DB::Tag(t));
    }
    SERIAL::u32 base = 0;
    deserializer->read(&base);
    m_base = DB::Typed_tag<IC_map_element>(DB::Tag(base));
    // A stream that failed midway leaves no partly read list behind.
    if (!deserializer->is_valid())
        m_particles.clear();
    return this + 1;
}

namespace {

// One fragment filters a run of points: it reads only the values vector and writes only its
// own points' slots of the unfiltered values, so fragments need no lock.
class IC_filtering_frag_job : public DB::Fragmented_job {
public:
    IC_filtering_frag_job(IC_map_element* map, float accuracy, std::uint32_t points, std::uint32_t fragment_size)
        : m_map(map), m_accuracy(accuracy), m_points(points), m_fragment_size(fragment_size)
    {
    }

    // The job holds a bare pointer to the map and fragments write through it, so they must run in
    // the process that owns the map.
    bool is_local_only() override { return true; }

    void execute_fragment(DB::Transaction*, uint64_t index, uint64_t) override
    {
        // Computed in 64 bits, so index times fragment size does not wrap at 32 bits. With 1000
        // points and a size of 256, fragment 3 covers points 768 to 999.
        const std::uint64_t first = index * m_fragment_size;
        if (first >= m_points)
            return;
        const std::uint64_t last = std::min<std::uint64_t>(first + m_fragment_size, m_points);
        IC_particle_functor functor = m_map->build_part_func();
        const IC_map_access access{&m_map->get_map(), &functor};
        PMAP::Interpolator<IC_particle_functor> interpolator(access);
        // With no values per point, the range end g - 1 below would wrap to the largest unsigned
        // number, hence the early return.
        const std::uint32_t g = m_map->value_dimension();
        if (g == 0)
            return;
        // The accuracy is kept at 1e-6 or above. A NaN fails the comparison and so also becomes
        // 1e-6.
        const float a = m_accuracy > 1e-6f ? m_accuracy : 1e-6f;
        std::vector<float>& out = m_map->get_unfiltered_values();
        for (std::uint64_t j = first; j < last; ++j) {
            const IC_particle& p = m_map->get_particles()[j];
            const Vector3f& n = MATH::from_packed_vector(p.normal);
            const float q[3] = {p.position.x, p.position.y, p.position.z};
            const float nn[3] = {n.x, n.y, n.z};
            // The lookup is centred on the point itself, with its own position and normal, and the
            // result goes to row j of the output.
            const IC_kernel kernel(&functor, q, nn, a);
            float weight_sum = 0.0f, max_weight = 0.0f;
            std::uint32_t above = 0;
            interpolator.eval(kernel, 32, {0, g - 1}, out.data() + j * g, &weight_sum, &max_weight, 1e-6f, 1e36f,
                              &above, 0);
        }
    }

private:
    IC_map_element* m_map;
    float m_accuracy;
    std::uint32_t m_points;
    std::uint32_t m_fragment_size;
};

} // namespace

// The map must already be built, as the fragments look up neighbours in it. A null map, a map
// without points or values and a fragment size of zero, which would divide by zero below, all
// return with nothing changed.
void filter_map(DB::Transaction* transaction, IC_map_element* map, float accuracy, std::uint32_t fragment_size)
{
    const std::size_t points = map ? map->get_particles().size() : 0;
    if (points == 0 || fragment_size == 0 || map->value_dimension() == 0)
        return;
    const double start = TIME::get_time().get_seconds();
    // Every slot is written by its point's fragment; sized first, so no fragment reallocates.
    map->get_unfiltered_values().assign(map->get_values().size(), 0.0f);
    // Rounds up so the last partial run gets a fragment: (1000 + 255) / 256 gives 4.
    const std::uint64_t fragments = (points + fragment_size - 1) / fragment_size;
    IC_filtering_frag_job job(map, accuracy, static_cast<std::uint32_t>(points), fragment_size);
    transaction->execute_fragmented(&job, fragments);
    // Relies on all fragments having finished, since they read one vector and write the other.
    // After the swap the blends are the map's values and the earlier ones are kept as unfiltered.
    map->get_values().swap(map->get_unfiltered_values());
    IC_particle_functor functor = map->build_part_func();
    PMAP::Particle_map_edit<IC_particle_functor> edit{&map->get_map(), &functor};
    // The map's cluster values were made from the earlier values and have to follow the blended
    // ones.
    edit.update_values();
    if (LOG::mod_log)
        LOG::mod_log->vstat(SYSTEM::M_PMAP, LOG::ILogger::REND, "filtering done        : %g secs",
                            TIME::get_time().get_seconds() - start);
}

// Lets a manager create these jobs from their class ids when a stream is read. The filtering job
// is absent because it runs on the local host alone. A null manager is ignored.
void register_job_classes(SERIAL::Deserialization_manager* manager)
{
    if (!manager)
        return;
    manager->register_class(IC_map_build_job::CLASS_ID, &IC_map_build_job::factory);
    manager->register_class(IC_samples_sort_job::CLASS_ID, &IC_samples_sort_job::factory);
    manager->register_class(IC_map_job::CLASS_ID, &IC_map_job::factory);
    manager->register_class(IC_particles_frag_job::CLASS_ID, &IC_particles_frag_job::factory);
}

} // namespace ICMAP
} // namespace QV

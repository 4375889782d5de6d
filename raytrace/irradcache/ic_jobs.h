// The jobs that turn collected cache points into a map. The build job joins a base map and
// the particles elements of earlier passes into one new, built map element; stored as a job,
// its tag serves a pass as the map it samples against, built by whichever fragment reads it
// first. Filtering replaces every point's value by the blend of its up to 32 neighbours'
// values, in parallel fragments of the local host.
#ifndef RAYTRACE_IRRADCACHE_IC_JOBS_H
#define RAYTRACE_IRRADCACHE_IC_JOBS_H

#include "raytrace/irradcache/ic_map_element.h"
#include "sched/jobs/job.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace ICMAP {

class IC_map_build_job
    : public SCHED::Job_template<IC_map_build_job, SCENE::make_class_id('*', 'F', 'G', 'N')> {
public:
    IC_map_build_job();

    void set(DB::Typed_tag<IC_map_element> base, const std::vector<DB::Typed_tag<IC_particles_element>>& particles);
    const std::vector<DB::Typed_tag<IC_particles_element>>& get_particles() const { return m_particles; }
    DB::Typed_tag<IC_map_element> get_base() const { return m_base; }

    // The base map first, then the particles elements, as many as fit.
    unsigned int pre_exec(DB::Tag* tags, unsigned int max) override;
    DB::Element_base* execute(DB::Transaction* transaction) const override;
    // A new element owned by the caller: the base map's points, values (those from before its
    // filtering, where it keeps them) and data, then each particles element's in list order,
    // built. After a cancellation of the transaction's
    // fragmented jobs, an empty element that is not built.
    IC_map_element* build_map(DB::Transaction* transaction) const;

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

private:
    std::vector<DB::Typed_tag<IC_particles_element>> m_particles;
    DB::Typed_tag<IC_map_element> m_base;
};

// Filters a built map in fragments of fragment_size points: each point's value becomes the
// blend of its neighbours' values, the values from before go to the unfiltered values, and the
// map's cluster values are brought up to date. Nothing happens to a map without points.
void filter_map(DB::Transaction* transaction, IC_map_element* map, float accuracy, std::uint32_t fragment_size);

// Registers the job classes with a deserialisation manager.
void register_job_classes(SERIAL::Deserialization_manager* manager);

} // namespace ICMAP
} // namespace QV

#endif

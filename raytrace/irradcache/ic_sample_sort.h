// The order in which a pass of the irradiance cache traces its samples. Sample number s is the
// point of the first two dimensions of the sampling module's sequence for s, on the camera
// raster or on one face of the scene's box; the sort job lists a pass's samples leaf by leaf of
// a two-dimensional hierarchy with at most `leaf size` samples per leaf, so that the fragments
// of the pass, which take consecutive runs of the order, each work on a compact patch.
//
//   IC_samples_sort_job job(scene, n, first, fragment_size, -1);   // on the raster
//   transaction->store(tag, new IC_samples_sort_job(job));         // read as '=FGS' by fragments
#ifndef RAYTRACE_IRRADCACHE_IC_SAMPLE_SORT_H
#define RAYTRACE_IRRADCACHE_IC_SAMPLE_SORT_H

#include "raytrace/irradcache/ic_map_element.h"
#include "sched/jobs/job.h"

#include <cstdint>

namespace QV {
namespace ICMAP {

class IC_samples_sort_job
    : public SCHED::Job_template<IC_samples_sort_job, SCENE::make_class_id('*', 'F', 'G', 'S')> {
public:
    // axis -1: samples on the camera raster; 0, 1, 2: on the face of the scene box
    // perpendicular to x, y or z.
    IC_samples_sort_job(DB::Tag scene = DB::Tag(), std::uint32_t count = 0,
                        std::uint32_t first = 0, std::uint32_t leaf_size = 1, int axis = -1);

    unsigned int pre_exec(DB::Tag*, unsigned int) override { return 0; }
    // A new '=FGS' element owned by the caller.
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

    DB::Tag get_scene() const { return m_scene; }
    std::uint32_t get_count() const { return m_count; }
    std::uint32_t get_first() const { return m_first; }
    std::uint32_t get_leaf_size() const { return m_leaf_size; }
    int get_axis() const { return m_axis; }

private:
    DB::Tag m_scene;
    std::uint32_t m_count;
    std::uint32_t m_first;
    std::uint32_t m_leaf_size;
    int m_axis;
};

// The order of n samples numbered from `first` in a width by height domain: what the job
// computes once it has the domain's extent. Empty for n 0.
std::vector<std::uint32_t> sort_samples(std::uint32_t count, std::uint32_t first,
                                        std::uint32_t leaf_size, float width, float height);

} // namespace ICMAP
} // namespace QV

#endif

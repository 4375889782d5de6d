// The job '*FTe' that tessellates one parameter range of one surface of a free-form leaf of a
// traversed scene into a triangle mesh, its result element.
#ifndef GEOMETRY_FFSTESS_FFSTESS_JOB_H
#define GEOMETRY_FFSTESS_FFSTESS_JOB_H

#include "geometry/ffstess/ffstess_impl.h"
#include "geometry/gaplib/gaplib_object_job.h"

namespace QV {
namespace FFSTESS {

class Ffs_tessellation_job
    : public SCHED::Job_template<Ffs_tessellation_job, SCENE::make_class_id('*', 'F', 'T', 'e'),
                                 GAPLIB::Leaf_object_job> {
public:
    Ffs_tessellation_job() : m_range(empty_range()) {}
    Ffs_tessellation_job(DB::Tag scene, uint32_t leaf, uint32_t surface)
        : m_surface(surface), m_range(empty_range())
    {
        m_scene_tag = scene;
        m_leaf_index = leaf;
    }
    Ffs_tessellation_job(DB::Tag scene, uint32_t leaf, uint32_t surface, DB::Tag curve_tag,
                         uint32_t region, const Bbox2d& range, uint32_t count_u, uint32_t count_v)
        : m_surface(surface), m_curve_tag(curve_tag), m_region(region), m_range(range),
          m_count_u(count_u), m_count_v(count_v)
    {
        m_scene_tag = scene;
        m_leaf_index = leaf;
    }

    // The counts travel with the job: a job swapped out and read back tessellates
    // "length_3d" and "length_pixel" as finely as before.
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    // A new Object_tri, empty in a closed transaction or for a surface the object lacks.
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    uint32_t m_surface = 0;
    DB::Tag m_curve_tag;
    uint32_t m_region = 0;
    Bbox2d m_range;
    uint32_t m_count_u = 0;
    uint32_t m_count_v = 0;
};

} // namespace FFSTESS
} // namespace QV

#endif

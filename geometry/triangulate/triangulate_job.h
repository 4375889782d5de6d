// The job whose element is the triangulated form of one polygon object: a triangle mesh, or a
// triangle/quad mesh when quads may stay and some did. The output indexes the polygon's
// vectors (its vector source is the polygon object) unless welding made it stand alone.
#ifndef GEOMETRY_TRIANGULATE_TRIANGULATE_JOB_H
#define GEOMETRY_TRIANGULATE_TRIANGULATE_JOB_H

#include "geometry/gaplib/gaplib_object_job.h"
#include "sched/jobs/job.h"
#include "scene/element/scene.h"

namespace QV {
namespace TRIANGULATE {

class Poly_triangulation_job
    : public SCHED::Job_template<Poly_triangulation_job, SCENE::make_class_id('*', 'P', 'T', 'r'),
                                 GAPLIB::Object_job> {
public:
    Poly_triangulation_job() {}
    Poly_triangulation_job(DB::Tag tag, bool triangles_only, bool flag)
    {
        m_object_tag = tag;
        m_keep_quads = !triangles_only;
        m_flag = flag;
    }

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    // Never null: an empty triangle mesh in a closed transaction or for an object without
    // geometry.
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    bool get_keep_quads() const { return m_keep_quads; }
    bool get_flag() const { return m_flag; }

private:
    bool m_keep_quads = true;
    // Travels with the job; execution does not read it.
    bool m_flag = false;
};

} // namespace TRIANGULATE
} // namespace QV

#endif

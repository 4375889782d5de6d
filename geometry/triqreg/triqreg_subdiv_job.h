// The job whose element is a triangle mesh rendered as a subdivision surface: the mesh is
// welded, checked to be manifold, turned into a subdivision-surface control mesh and refined
// by its level. A mesh that is not manifold is not subdivided: the job warns and gives a copy.
#ifndef GEOMETRY_TRIQREG_TRIQREG_SUBDIV_JOB_H
#define GEOMETRY_TRIQREG_TRIQREG_SUBDIV_JOB_H

#include "geometry/gaplib/gaplib_gap_context.h"
#include "geometry/gaplib/gaplib_object_job.h"
#include "scene/element/scene.h"

namespace QV {
namespace TRIQREG {

// The deepest subdivision a mesh may ask for.
const uint32_t MAX_SUBDIVISION_LEVEL = 5;

class Triquad_subdiv_tess_job
    : public SCHED::Job_template<Triquad_subdiv_tess_job, SCENE::make_class_id('*', 'T', 'P', 's'),
                                 GAPLIB::Object_job> {
public:
    Triquad_subdiv_tess_job();
    // Levels above MAX_SUBDIVISION_LEVEL are cut to it.
    Triquad_subdiv_tess_job(const GAPLIB::Default_gap_context& context, uint32_t level);

    // The scene, the leaf and the level travel with the job, so that a job read back on
    // another host subdivides the same leaf as deeply.
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    // Never null: an empty mesh in a closed transaction or for a leaf that is no triangle mesh.
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    DB::Tag get_scene_tag() const { return m_scene_tag; }
    uint32_t get_leaf_index() const { return m_leaf_index; }
    uint32_t get_level() const { return m_level; }

private:
    DB::Tag m_scene_tag;
    uint32_t m_leaf_index = 0;
    uint32_t m_level = 0;
};

} // namespace TRIQREG
} // namespace QV

#endif

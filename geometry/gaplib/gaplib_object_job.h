// The two job bases every preprocessing, region-list and tessellation job derives from: work
// on one object element, and work on one object leaf of a traversed scene. Neither is ever
// made on its own.
#ifndef GEOMETRY_GAPLIB_GAPLIB_OBJECT_JOB_H
#define GEOMETRY_GAPLIB_GAPLIB_OBJECT_JOB_H

#include "sched/jobs/job.h"
#include "scene/element/scene.h"

namespace QV {
namespace GAPLIB {

class Object_job : public SCHED::Job_template<Object_job, SCENE::make_class_id('*', 'G', 'O', 'j')> {
public:
    Object_job() {}
    explicit Object_job(DB::Tag object) : m_object_tag(object) {}

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    DB::Tag m_object_tag;
};

class Leaf_object_job
    : public SCHED::Job_template<Leaf_object_job, SCENE::make_class_id('*', 'G', 'L', 'j')> {
public:
    Leaf_object_job() {}
    Leaf_object_job(DB::Tag scene, uint32_t leaf) : m_scene_tag(scene), m_leaf_index(leaf) {}

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    DB::Element_base* execute(DB::Transaction* transaction) const override;
    // Logs that the job gave up in a closed transaction and returns element unchanged.
    DB::Element_base* abort(DB::Transaction* transaction, const char* name,
                            DB::Element_base* element) const;

    DB::Tag m_scene_tag;
    uint32_t m_leaf_index = 0;
};

} // namespace GAPLIB
} // namespace QV

#endif

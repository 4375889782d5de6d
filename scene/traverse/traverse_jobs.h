// The job that evaluates an animated mesh for the animation time of a traversed scene ('*AsT'),
// and the hook through which the traversal asks the assembly module for the jobs that load and
// traverse a sub-assembly (the assembly module sets it when it starts).
#ifndef SCENE_TRAVERSE_TRAVERSE_JOBS_H
#define SCENE_TRAVERSE_TRAVERSE_JOBS_H

#include "db/core/types.h"
#include "sched/jobs/job.h"
#include "scene/element/scene.h"

#include <string>

namespace QV {
namespace DB {
class Transaction;
}
namespace TRAVERSE {

class Animated_mesh_job
    : public SCHED::Job_template<Animated_mesh_job, SCENE::make_class_id('*', 'A', 's', 'T')> {
public:
    Animated_mesh_job(DB::Tag mesh = DB::Tag(), DB::Tag scene = DB::Tag());

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    unsigned int pre_exec(DB::Tag* tags, unsigned int max) override;
    // The mesh for the scene's animation time; an empty triangle object when there is none.
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    DB::Tag m_mesh;
    DB::Tag m_scene;
};

// Stores the job for reference counting and returns its tag.
DB::Tag create_animated_mesh_job(DB::Transaction* transaction, DB::Tag mesh, DB::Tag scene);

// Finds or makes the sub-assembly of a scene file: its reference tag and the tag of its
// traversed scene. False when no sub-assembly can be made.
typedef bool (*Sub_assembly_job_factory)(const std::string& caller, DB::Transaction* transaction,
                                         const char* element_name, const char* file,
                                         DB::Tag context, DB::Tag* reference, DB::Tag* scene);
void set_sub_assembly_job_factory(Sub_assembly_job_factory factory);
Sub_assembly_job_factory get_sub_assembly_job_factory();

void register_traversal_jobs(SERIAL::Deserialization_manager* manager);

} // namespace TRAVERSE
} // namespace QV

#endif

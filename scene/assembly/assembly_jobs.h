// The jobs of a sub-assembly: the load job ('_AsL') whose result is the assembly element read
// from its scene file, and the traversal job ('_AsT') whose result is its traversed scene.
// Nothing is loaded or traversed until somebody reads their tags.
#ifndef SCENE_ASSEMBLY_ASSEMBLY_JOBS_H
#define SCENE_ASSEMBLY_ASSEMBLY_JOBS_H

#include "db/core/types.h"
#include "sched/jobs/job.h"
#include "scene/element/scene.h"

#include <string>

namespace QV {
namespace ASSEMBLY {

class Assembly_load_job
    : public SCHED::Job_template<Assembly_load_job, SCENE::make_class_id('_', 'A', 's', 'L')> {
public:
    Assembly_load_job() : Assembly_load_job(std::string(), nullptr, nullptr, DB::Tag(), DB::Tag())
    {
    }
    Assembly_load_job(const std::string& caller, const char* name, const char* file,
                      DB::Tag reference, DB::Tag scene);

    void set_context(DB::Tag context) { m_context = context; }
    DB::Tag get_context() const { return m_context; }

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    unsigned int pre_exec(DB::Tag* tags, unsigned int max) override;
    // The assembly element, loaded from its file; without members when loading failed.
    DB::Element_base* execute(DB::Transaction* transaction) const override;

private:
    DB::Tag m_reference;
    DB::Tag m_scene;
    std::string m_name;
    std::string m_file;
    DB::Tag m_context;
    std::string m_caller;
};

} // namespace ASSEMBLY

namespace TRAVERSE {

class Traverse_job
    : public SCHED::Job_template<Traverse_job, SCENE::make_class_id('_', 'A', 's', 'T')> {
public:
    Traverse_job(const std::string& name = std::string(), DB::Tag assembly = DB::Tag());

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    unsigned int pre_exec(DB::Tag* tags, unsigned int max) override;
    // The sub-assembly's traversed scene; a never traversed one when it has no root.
    DB::Element_base* execute(DB::Transaction* transaction) const override;

private:
    DB::Tag m_assembly;
    std::string m_name;
};

Traverse_job* create_traverse_job(const std::string& name, DB::Tag assembly);

} // namespace TRAVERSE
} // namespace QV

#endif

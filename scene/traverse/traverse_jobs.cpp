/*
 * Wraps the evaluation of an animated mesh in a database job and keeps the hook for making
 * sub-assemblies. create_animated_mesh_job stores a job holding two tags and returns the job's own
 * tag. When the job runs, pre_exec names the mesh as input and execute turns it into a triangle
 * object for the scene's animation time. The sub-assembly factory is a separate piece of
 * process-wide state, a function pointer that stays null until it is set.
 */
#include "scene/traverse/traverse_jobs.h"

#include "base/log/log.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "scene/element/dbassembly.h"
#include "scene/element/scene_object_tri.h"
#include "scene/traverse/traverse_scene_element.h"

#include <atomic>

namespace QV {
namespace TRAVERSE {

namespace {
// Atomic, so one thread may set the hook while another reads it. Callers of the getter have to
// test for null before calling through it.
std::atomic<Sub_assembly_job_factory> s_sub_assembly_factory{nullptr};
}

Animated_mesh_job::Animated_mesh_job(DB::Tag mesh, DB::Tag scene) : m_mesh(mesh), m_scene(scene)
{
    set_isshared(false);
    set_isflushable(false);
    set_isparent(true);
    set_islocal(false);
}

// Base part, mesh tag, scene tag: deserialize reads in exactly this order, so change both
// together.
const SERIAL::Serializable* Animated_mesh_job::serialize(SERIAL::Serializer* serializer) const
{
    SCHED::Job::serialize(serializer);
    serializer->write(SERIAL::u32(m_mesh.get_uint()));
    serializer->write(SERIAL::u32(m_scene.get_uint()));
    return this + 1;
}

SERIAL::Serializable* Animated_mesh_job::deserialize(SERIAL::Deserializer* deserializer)
{
    SCHED::Job::deserialize(deserializer);
    SERIAL::u32 mesh = 0, scene = 0;
    deserializer->read(&mesh);
    deserializer->read(&scene);
    m_mesh = DB::Tag(mesh);
    m_scene = DB::Tag(scene);
    return this + 1;
}

void Animated_mesh_job::dump() const
{
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_TRAV, LOG::ILogger::DB,
                           "   Job for Animated_mesh generation with tag %d",
                           int(m_mesh.get_uint()));
}

// Only the mesh is announced here, although execute opens the scene as well. With no room in the
// array nothing is written.
unsigned int Animated_mesh_job::pre_exec(DB::Tag* tags, unsigned int max)
{
    if (max == 0)
        return 0;
    tags[0] = m_mesh;
    return 1;
}

// Each path that finds no mesh returns a new empty object, so the result is not null.
DB::Element_base* Animated_mesh_job::execute(DB::Transaction* transaction) const
{
    DB::Access<ANIMATED_MESH::Animated_mesh> mesh(m_mesh, transaction);
    if (!mesh.get_ptr() || mesh.is_empty_stand_in())
        return new SCENE::Object_tri;
    DB::Access<Scene> scene(m_scene, transaction);
    // Without a scene the mesh is evaluated at time 0.
    const double time = scene.get_ptr() ? scene->m_options.animation_time : 0.0;
    SCENE::Object_tri* result = mesh->get_mesh(transaction, time);
    if (!result) {
        if (LOG::mod_log) {
            const char* name = transaction->tag_to_name(m_mesh);
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 31,
                                  "\"get_mesh\" callback of Animated_mesh \"%s\" does not return "
                                  "a triangle mesh.",
                                  name ? name : "<unknown>");
        }
        return new SCENE::Object_tri;
    }
    return result;
}

DB::Tag create_animated_mesh_job(DB::Transaction* transaction, DB::Tag mesh, DB::Tag scene)
{
    return transaction->store_for_reference_counting(new Animated_mesh_job(mesh, scene), nullptr,
                                                     DB::Tag(), 0, 255);
}

void set_sub_assembly_job_factory(Sub_assembly_job_factory factory)
{
    s_sub_assembly_factory.store(factory);
}

Sub_assembly_job_factory get_sub_assembly_job_factory()
{
    return s_sub_assembly_factory.load();
}

void register_traversal_jobs(SERIAL::Deserialization_manager* manager)
{
    // The test lets this function be called repeatedly without registering the class twice.
    if (!manager->is_registered(Animated_mesh_job::CLASS_ID))
        manager->register_class(Animated_mesh_job::CLASS_ID, &Animated_mesh_job::factory);
}

} // namespace TRAVERSE
} // namespace QV

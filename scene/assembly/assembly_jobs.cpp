/*
 * Carries out the two postponed steps of a sub-assembly: reading its scene file into an
 * Assembly_impl, and traversing what was read. The load job holds what the import needs, while the
 * traversal job holds the tag of the assembly's reference and opens the assembly through it. Both
 * stream their own fields after those of the base job, and both execute methods return a new
 * element even when there was nothing to load or traverse.
 */
#include "scene/assembly/assembly_jobs.h"

#include "base/log/log.h"
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/assembly_elements.h"
#include "scene/traverse/traverse_run.h"

namespace QV {
namespace ASSEMBLY {

// A null name or file is kept as an empty string, which can be streamed; execute turns an empty
// one back into null.
Assembly_load_job::Assembly_load_job(const std::string& caller, const char* name,
                                     const char* file, DB::Tag reference, DB::Tag scene)
    : m_reference(reference), m_scene(scene), m_name(name ? name : ""), m_file(file ? file : ""),
      m_caller(caller)
{
    set_isshared(true);
    set_isflushable(false);
    set_isparent(true);
    set_islocal(false);
}

const SERIAL::Serializable* Assembly_load_job::serialize(SERIAL::Serializer* serializer) const
{
    SCHED::Job::serialize(serializer);
    // This sequence is the stream format, and deserialize reads it back in the same order. A field
    // added or moved here must change there too, or the fields after it are read from the wrong
    // place.
    serializer->write(SERIAL::u32(m_reference.get_uint()));
    serializer->write(SERIAL::u32(m_scene.get_uint()));
    serializer->write(m_name);
    serializer->write(m_file);
    serializer->write(SERIAL::u32(m_context.get_uint()));
    serializer->write(m_caller);
    return this + 1;
}

SERIAL::Serializable* Assembly_load_job::deserialize(SERIAL::Deserializer* deserializer)
{
    SCHED::Job::deserialize(deserializer);
    SERIAL::u32 reference = 0, scene = 0, context = 0;
    deserializer->read(&reference);
    deserializer->read(&scene);
    ASSEMBLY::read_text(deserializer, &m_name);
    ASSEMBLY::read_text(deserializer, &m_file);
    deserializer->read(&context);
    ASSEMBLY::read_text(deserializer, &m_caller);
    m_reference = DB::Tag(reference);
    m_scene = DB::Tag(scene);
    m_context = DB::Tag(context);
    return this + 1;
}

void Assembly_load_job::dump() const
{
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_ASSY, LOG::ILogger::DB,
                           "   Job for loading Subassembly \"%s\" from file \"%s\"",
                           m_name.c_str(), m_file.empty() ? "<unknown>" : m_file.c_str());
}

// Hands out one tag, that of the reference, and returns how many were written. With max 0 the
// array is left untouched.
unsigned int Assembly_load_job::pre_exec(DB::Tag* tags, unsigned int max)
{
    if (max == 0)
        return 0;
    tags[0] = m_reference;
    return 1;
}

DB::Element_base* Assembly_load_job::execute(DB::Transaction* transaction) const
{
    auto* element = new Assembly_impl(m_name.empty() ? nullptr : m_name.c_str(),
                                      m_file.empty() ? nullptr : m_file.c_str(), m_reference,
                                      m_scene);
    // A missing context does not stop the load, it just leaves a debug message.
    if (!m_context.is_valid() && LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_ASSY, LOG::ILogger::DB,
                            "Loading the assembly with no explicit SEARCH_PATH::Context, only "
                            "with local Context.");
    element->set_context(m_context);
    // With a null file, file_load falls back to the one given to the constructor above. Its result
    // is not tested, because the element is the job's result either way.
    element->file_load(m_caller, transaction, nullptr, nullptr);
    return element;
}

} // namespace ASSEMBLY

namespace TRAVERSE {

Traverse_job::Traverse_job(const std::string& name, DB::Tag assembly)
    : m_assembly(assembly), m_name(name)
{
    set_isshared(true);
    set_isflushable(false);
    set_isparent(true);
    set_islocal(false);
}

const SERIAL::Serializable* Traverse_job::serialize(SERIAL::Serializer* serializer) const
{
    SCHED::Job::serialize(serializer);
    serializer->write(SERIAL::u32(m_assembly.get_uint()));
    serializer->write(m_name);
    return this + 1;
}

SERIAL::Serializable* Traverse_job::deserialize(SERIAL::Deserializer* deserializer)
{
    SCHED::Job::deserialize(deserializer);
    SERIAL::u32 assembly = 0;
    deserializer->read(&assembly);
    ASSEMBLY::read_text(deserializer, &m_name);
    m_assembly = DB::Tag(assembly);
    return this + 1;
}

void Traverse_job::dump() const
{
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_TRAV, LOG::ILogger::DB,
                           "   Job for Scene-traversal of Subassembly with tag %d",
                           int(m_assembly.get_uint()));
}

unsigned int Traverse_job::pre_exec(DB::Tag* tags, unsigned int max)
{
    if (max == 0)
        return 0;
    tags[0] = m_assembly;
    return 1;
}

DB::Element_base* Traverse_job::execute(DB::Transaction* transaction) const
{
    // The scene exists before the assembly is opened, so the job has a result to return even when
    // the assembly is invalid or has no root.
    Scene* scene = create_empty_scene();
    ASSEMBLY::Access_assembly assembly(m_assembly, transaction);
    if (assembly.is_valid() && assembly.get_root().is_valid())
        do_traverse(scene, m_name, transaction, assembly.get_tag(), assembly.get_scene(), false,
                    assembly.get_root(), assembly.get_camera_inst(), assembly.get_options());
    return scene;
}

// The caller owns the new job; create_sub_assembly_job hands it straight to the database and
// passes its own caller string as the name.
Traverse_job* create_traverse_job(const std::string& name, DB::Tag assembly)
{
    return new Traverse_job(name, assembly);
}

} // namespace TRAVERSE
} // namespace QV

/*
 * Keeps what an import has to remember between elements: the open name scopes, the files being
 * read, the tags of stored elements and the links still unresolved. Names are qualified with the
 * scopes when elements are stored and, unless marked final, when they are looked up, so both must
 * happen under the same scopes. A link waits as a placeholder instance until resolve_pending_links
 * replaces it, which has to run after its target was stored. Log messages carry the resource name
 * and the parser's current line.
 */
#include "impexp/collada/impdae_scene_tracker.h"

#include "base/disk/disk.h"
#include "base/hal/ospath.h"
#include "base/log/log.h"
#include "base/path/path.h"
#include "base/string/string_util.h"
#include "base/system/module_ids.h"
#include "compiler/shader_paths/shader_paths.h"
#include "impexp/collada/impdae_parser.h"
#include "db/core/access.h"
#include "scene/element/camera.h"
#include "scene/element/dbassembly.h"
#include "scene/element/light.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/scene.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace QV {
namespace COLLADA {

using LOG::ILogger;
using LOG::mod_log;

void Scope_manager::push_scope(const char* name)
{
    if (name)
        m_scopes.push_back(name);
}

bool Scope_manager::pop_scope()
{
    if (m_scopes.empty()) {
        mod_log->error(SYSTEM::M_IMPQV, ILogger::IO, 1, "Unbalanced scope end");
        return false;
    }
    m_scopes.pop_back();
    return true;
}

// With scopes "a" and "b" the name "c" becomes "a::b::c". An empty name stays empty, so an unnamed
// element does not gain a name made of scopes alone.
std::string Scope_manager::get_current_name(const std::string& name) const
{
    if (name.empty() || m_scopes.empty())
        return name;
    std::string result;
    for (size_t i = 0; i < m_scopes.size(); ++i) {
        if (i)
            result += "::";
        result += m_scopes[i];
    }
    return result + "::" + name;
}

namespace {

const char* const STDIN_DIRECTORY = "<stdinput>";

bool is_regular_file(const std::string& path)
{
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Whether a relative name leaves the directory it is joined to ("../x", "a/../../x"): a
// document may name files beside and below itself or on the search path, never above them.
bool climbs_out(const std::string& name)
{
    // Counts how deep the parts read so far lead: "a/../../x" goes 1, 0, -1 and is refused, while
    // "a/../x" goes 1, 0, 1 and passes. Empty parts and "." leave the depth alone.
    long depth = 0;
    size_t begin = 0;
    while (begin <= name.size()) {
        size_t end = name.find_first_of("/\\", begin);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(begin, end - begin);
        if (part == "..") {
            if (--depth < 0)
                return true;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        begin = end + 1;
    }
    return false;
}

} // namespace

std::string File_stack::find(const char* name) const
{
    if (!name || !*name || std::strlen(name) >= PATH_MAX)
        return std::string();
    const bool nested = !m_directories.empty() && m_directories.back() != STDIN_DIRECTORY;
    // The document is the file the importer opened, wherever the search path would look.
    if (!nested && is_regular_file(name))
        return name;
    const bool absolute = DISK::is_path_absolute(name);
    // Tested after the check for the outermost document, which may therefore be given as
    // "../scene.dae"; the same name inside a document that has a directory is refused.
    if (!absolute && climbs_out(name))
        return std::string();
    std::string candidate = name;
    if (nested && !absolute) {
        candidate = m_directories.back() + name;
        if (is_regular_file(candidate))
            return candidate;
    }
    PATH::Path_module* paths = PATH::Path_module::s_module_ptr;
    if (!paths)
        return std::string();
    // The joined name is tried on the path before the bare one. With "maps/" on top, "a.xml" is
    // searched as "maps/a.xml" and then as "a.xml"; the result must be a regular file, so a
    // directory does not pass.
    std::string found = paths->path_search("include", candidate.c_str());
    if (!is_regular_file(found))
        found = paths->path_search("include", name);
    return is_regular_file(found) ? found : std::string();
}

// On success exactly one directory has been pushed to match the file. With standard input the
// marker is pushed before the open and stays there if that fails, so the caller has to restore the
// stack's size.
bool File_stack::open_file_trial(const char* name, DISK::File* file)
{
    if (!file)
        return false;
    if (!name) {
        m_directories.push_back(STDIN_DIRECTORY);
        return file->open(nullptr, DISK::File::MODE_READ);
    }
    const std::string found = find(name);
    if (found.empty())
        return false;
    // The separator is kept because find() appends names directly: "scenes/a.dae" gives "scenes/".
    size_t separator = found.find_last_of('\\');
    if (separator == std::string::npos)
        separator = found.find_last_of('/');
    // A bare file name stands in the current directory.
    m_directories.push_back(separator == std::string::npos ? std::string("./")
                                                           : found.substr(0, separator + 1));
    // Opened as found: a second substitution could name another file than the one checked.
    if (!file->open_static(found.c_str(), DISK::File::MODE_READ)) {
        m_directories.pop_back();
        return false;
    }
    // A bare file name stands in the current directory, which its declarations are found in.
    std::string directory = HAL::Ospath::dirname(found);
    if (directory.empty())
        directory = ".";
    // Shader declarations next to the document are found after the installation's; the path
    // takes each directory once.
    if (PATH::Path_module::s_module_ptr)
        PATH::Path_module::s_module_ptr->extend_path("shader", directory.c_str());
    // The compiler builds the shaders of the document's effects and finds their sources
    // through its own path; nothing is added when no compiler runs.
    COMPILER::add_running_compiler_shader_paths(directory.c_str());
    return true;
}

// Adds one file and one directory or neither: a failure cuts the directories back to their earlier
// number, and the unique_ptr frees the file.
bool File_stack::push_file(const char* name)
{
    std::unique_ptr<DISK::File> file(new DISK::File(true));
    const size_t directories = m_directories.size();
    if (!open_file_trial(name, file.get())) {
        m_directories.resize(directories);
        mod_log->error(SYSTEM::M_IMPQV, ILogger::IO, 2, "Cannot find or open file %s on given paths",
                       name ? name : "<stdin>");
        return false;
    }
    m_files.push_back(std::move(file));
    return true;
}

// Takes off the directory pushed with the file, so names in the enclosing document are again
// resolved beside that document.
void File_stack::pop_file()
{
    if (m_files.empty())
        return;
    m_files.back()->close();
    m_files.pop_back();
    if (!m_directories.empty())
        m_directories.pop_back();
}

void File_stack::clear()
{
    while (!m_files.empty()) {
        m_files.back()->close();
        m_files.pop_back();
    }
}

const char* File_stack::get_top_dir() const
{
    return m_directories.empty() ? nullptr : m_directories.back().c_str();
}

// The marker for standard input becomes null, the same answer as for an empty stack. Any other
// result points into the file stack and holds only until that stack changes.
const char* Scene_tracker::get_current_directory() const
{
    const char* directory = m_files.get_top_dir();
    return directory && std::string(directory) == STDIN_DIRECTORY ? nullptr : directory;
}

Scene_tracker::Scene_tracker(DB::Transaction* transaction, SCENE::Assembly_base* assembly,
                             const std::string& scope, Collada_parser* parser)
    : m_transaction(transaction), m_assembly(assembly), m_parser(parser)
{
    // An empty scope is pushed as well, and qualified names then begin with "::".
    m_scopes.push_scope(scope.c_str());
}

void Scene_tracker::set_resource_name(const std::string& name, bool is_file)
{
    m_resource_name = name;
    if (is_file)
        m_files.push_file(name.c_str());
}

int Scene_tracker::get_line() const { return m_parser ? m_parser->get_line() : 0; }

std::string Scene_tracker::retrieve_final_name(const std::string& name, bool qualify) const
{
    if (name.empty() || !qualify)
        return name;
    return m_scopes.get_current_name(name);
}

// is_final says that the name already carries its scopes. Tags stored through this tracker are
// looked at before the database, so they win when both know the name.
DB::Tag Scene_tracker::get_tag_by_name(const std::string& name, bool is_final) const
{
    if (!m_transaction || name.empty())
        return DB::Tag();
    const std::string final_name = retrieve_final_name(name, !is_final);
    const auto stored = m_stored.find(final_name);
    if (stored != m_stored.end())
        return stored->second;
    return m_transaction->name_to_tag(final_name.c_str());
}

std::string Scene_tracker::get_name_by_tag(DB::Tag tag) const
{
    if (!m_transaction || !tag.is_valid())
        return std::string();
    const char* name = m_transaction->tag_to_name(tag);
    return name ? name : "";
}

// Numbers start at 0 for each base: "box" gives "box_inst_0", then "box_inst_1". The map keeps the
// last number tried, so one rejected because its name is taken is not tried again.
std::string Scene_tracker::get_unique_inst_name(const std::string& name, bool strip_scope) const
{
    std::string base = name;
    if (strip_scope) {
        const size_t colon = base.find(':');
        // Only the first scope goes: "a::b::c" becomes "b::c". A name that ends with its first
        // separator is kept whole, so that the base does not become empty.
        if (colon != std::string::npos && colon + 2 < base.size())
            base = base.substr(colon + 2);
    }
    for (;;) {
        auto found = m_instance_counters.find(base);
        const unsigned long n = found == m_instance_counters.end() ? 0 : found->second + 1;
        m_instance_counters[base] = n;
        const std::string result = base + "_inst_" + STRING::itos(n);
        // A document may hold an id that looks like a numbered instance name.
        if (!get_tag_by_name(result, false).is_valid())
            return result;
    }
}

// Takes over the element: it is handed on for storing, or deleted when there is neither an
// assembly nor a transaction. An element with an empty name is stored unnamed and not recorded in
// m_stored, so only the returned tag leads back to it.
DB::Tag Scene_tracker::make_element_persistent(SCENE::Scene_element_base* element,
                                               const std::string& name,
                                               DB::Privacy_level privacy) const
{
    if (!element)
        return DB::Tag();
    const std::string final_name = retrieve_final_name(name, true);
    const char* stored = final_name.empty() ? nullptr : final_name.c_str();
    if (!m_assembly && !m_transaction) {
        delete element;
        return DB::Tag();
    }
    const DB::Tag tag = m_assembly ? m_assembly->store_member(m_transaction, stored, element, privacy)
                                   : m_transaction->store(element, stored, DB::Tag(), privacy);
    if (stored && tag.is_valid())
        m_stored[final_name] = tag;
    return tag;
}

bool is_object_tag(DB::Transaction* transaction, DB::Tag tag)
{
    if (!transaction || !tag.is_valid())
        return false;
    const unsigned int id = transaction->get_class_id(tag);
    return id == +SCENE::Object_tri::CLASS_ID || id == +SCENE::Object_poly::CLASS_ID;
}

// A node is stored as an instance whose item is a group. The class is tested first because the
// access below reads the element as an instance.
bool is_node_tag(DB::Transaction* transaction, DB::Tag tag)
{
    if (!transaction || !tag.is_valid() ||
        transaction->get_class_id(tag) != +INSTANCE::Instance::CLASS_ID)
        return false;
    DB::Access<INSTANCE::Instance> instance(tag, transaction);
    const DB::Tag item = instance->get_item();
    return item.is_valid() && transaction->get_class_id(item) == +GROUP::Group::CLASS_ID;
}

void Scene_tracker::resolve_pending_links()
{
    std::vector<Pending_link> pending;
    // Takes the list away first, so a second call does not resolve the same links again.
    pending.swap(m_pending);
    for (const Pending_link& link : pending) {
        // Looked up under the scopes in force now, so those must match the ones the targets were
        // stored under.
        const DB::Tag target = get_tag_by_name(link.url, false);
        const unsigned int class_id = target.is_valid() ? m_transaction->get_class_id(target) : 0;
        const bool fits = (link.kind == LINK_GEOMETRY && is_object_tag(m_transaction, target)) ||
                          (link.kind == LINK_CAMERA && class_id == +CAMERA::Camera::CLASS_ID) ||
                          (link.kind == LINK_LIGHT && class_id == +LIGHT::Light::CLASS_ID);
        if (fits) {
            // The placeholder keeps its place and its transform.
            INSTANCE::Matrix4x4d transform;
            {
                // The inner block ends this access before the placeholder gets its new version.
                DB::Access<INSTANCE::Instance> placeholder(link.instance, m_transaction);
                transform = placeholder->get_transform();
            }
            replace_element(link.instance, new INSTANCE::Instance(target, &transform));
        } else if (link.kind == LINK_LIGHT && m_ambient_lights.count(retrieve_final_name(link.url, true))) {
            // An ambient light places nothing; its placeholder stays empty.
        } else if (link.kind == LINK_NODE && is_node_tag(m_transaction, target)) {
            // The placed node's group with the node's own transform.
            DB::Access<INSTANCE::Instance> node(target, m_transaction);
            // The target is itself an instance, so its group is instanced directly instead of
            // nesting one instance in another; the placeholder's transform is not read.
            const INSTANCE::Matrix4x4d transform = node->get_transform();
            replace_element(link.instance, new INSTANCE::Instance(node->get_item(), &transform));
        } else {
            // Indexed by the link's kind, so the names must keep the order of the enumerators.
            static const char* const kinds[] = {"geometry", "node", "camera", "light"};
            dae_log(*this, DAE_WARNING, 34, "The %s \"%s\" named at line %d is not known; its "
                    "instance stays empty.",
                    kinds[link.kind], link.url.c_str(), link.line);
        }
    }
}

// Needs a transaction. resolve_pending_links calls this only with a valid target, which
// get_tag_by_name does not return without one.
void Scene_tracker::replace_element(DB::Tag tag, SCENE::Scene_element_base* element) const
{
    // A new version under the same tag and name, so that every group holding the tag sees it.
    const std::string name = get_name_by_tag(tag);
    m_transaction->store(tag, element, name.empty() ? nullptr : name.c_str(),
                         m_assembly ? m_assembly->get_tag() : DB::Tag(), 0, DB::JOURNAL_ALL);
    if (m_assembly)
        m_assembly->modify_member(m_transaction, tag);
}

// Puts the resource name and line in front, as in "scene.dae, 12: ...". The finished text goes on
// as an argument and not as a format, so a percent sign from the document is not read as a
// directive. Info and debug messages drop the number.
void dae_log(const Scene_tracker& tracker, Log_level level, int number, const char* format, ...)
{
    if (!mod_log || level < DAE_ERROR || level > DAE_DEBUG)
        return;
    // A longer message is cut to 5999 characters and the closing zero.
    char message[6000];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    const char* name = tracker.get_resource_name().c_str();
    const int line = tracker.get_line();
    switch (level) {
    case DAE_ERROR:
        mod_log->error(SYSTEM::M_COLLADA, ILogger::IO, number, "%s, %d: %s", name, line, message);
        break;
    case DAE_WARNING:
        mod_log->warning(SYSTEM::M_COLLADA, ILogger::IO, number, "%s, %d: %s", name, line,
                         message);
        break;
    case DAE_PROGRESS:
        mod_log->progress(SYSTEM::M_COLLADA, ILogger::IO, number, "%s, %d: %s", name, line,
                          message);
        break;
    case DAE_INFO:
        mod_log->info(SYSTEM::M_COLLADA, ILogger::IO, "%s, %d: %s", name, line, message);
        break;
    case DAE_DEBUG:
        mod_log->debug(SYSTEM::M_COLLADA, ILogger::IO, "%s, %d: %s", name, line, message);
        break;
    }
}

} // namespace COLLADA
} // namespace QV

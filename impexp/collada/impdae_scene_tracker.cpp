#include "impexp/collada/impdae_scene_tracker.h"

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

#include <cstdio>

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

bool File_stack::push_file(const char* name)
{
    if (!name)
        return false;
    struct stat info;
    if (::stat(name, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const std::string path(name);
    const size_t slash = path.find_last_of('/');
    m_directories.push_back(slash == std::string::npos ? std::string("./")
                                                       : path.substr(0, slash + 1));
    // Shader declarations next to the document are found after the installation's; the
    // path takes each directory once.
    if (PATH::Path_module::s_module_ptr) {
        std::string directory = m_directories.back();
        if (directory.size() > 1)
            directory.pop_back();
        PATH::Path_module::s_module_ptr->extend_path("shader", directory.c_str());
    }
    // The compiler builds the shaders of the document's effects and finds their sources
    // through its own path; nothing is added when no compiler runs.
    std::string directory = m_directories.back();
    if (directory.size() > 1)
        directory.pop_back();
    COMPILER::add_running_compiler_shader_paths(directory.c_str());
    return true;
}

void File_stack::pop_file()
{
    if (!m_directories.empty())
        m_directories.pop_back();
}

const char* File_stack::get_top_dir() const
{
    return m_directories.empty() ? nullptr : m_directories.back().c_str();
}

Scene_tracker::Scene_tracker(DB::Transaction* transaction, SCENE::Assembly_base* assembly,
                             const std::string& scope, Collada_parser* parser)
    : m_transaction(transaction), m_assembly(assembly), m_parser(parser)
{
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

std::string Scene_tracker::get_unique_inst_name(const std::string& name, bool strip_scope) const
{
    std::string base = name;
    if (strip_scope) {
        const size_t colon = base.find(':');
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
    pending.swap(m_pending);
    for (const Pending_link& link : pending) {
        const DB::Tag target = get_tag_by_name(link.url, false);
        const unsigned int class_id = target.is_valid() ? m_transaction->get_class_id(target) : 0;
        const bool fits = (link.kind == LINK_GEOMETRY && is_object_tag(m_transaction, target)) ||
                          (link.kind == LINK_CAMERA && class_id == +CAMERA::Camera::CLASS_ID) ||
                          (link.kind == LINK_LIGHT && class_id == +LIGHT::Light::CLASS_ID);
        if (fits) {
            // The placeholder keeps its place and its transform.
            INSTANCE::Matrix4x4d transform;
            {
                DB::Access<INSTANCE::Instance> placeholder(link.instance, m_transaction);
                transform = placeholder->get_transform();
            }
            replace_element(link.instance, new INSTANCE::Instance(target, &transform));
        } else if (link.kind == LINK_LIGHT && m_ambient_lights.count(retrieve_final_name(link.url, true))) {
            // An ambient light places nothing; its placeholder stays empty.
        } else if (link.kind == LINK_NODE && is_node_tag(m_transaction, target)) {
            // The placed node's group with the node's own transform.
            DB::Access<INSTANCE::Instance> node(target, m_transaction);
            const INSTANCE::Matrix4x4d transform = node->get_transform();
            replace_element(link.instance, new INSTANCE::Instance(node->get_item(), &transform));
        } else {
            static const char* const kinds[] = {"geometry", "node", "camera", "light"};
            dae_log(*this, DAE_WARNING, 34, "The %s \"%s\" named at line %d is not known; its "
                    "instance stays empty.",
                    kinds[link.kind], link.url.c_str(), link.line);
        }
    }
}

void Scene_tracker::replace_element(DB::Tag tag, SCENE::Scene_element_base* element) const
{
    // A new version under the same tag and name, so that every group holding the tag sees it.
    const std::string name = get_name_by_tag(tag);
    m_transaction->store(tag, element, name.empty() ? nullptr : name.c_str(),
                         m_assembly ? m_assembly->get_tag() : DB::Tag(), 0, DB::JOURNAL_ALL);
    if (m_assembly)
        m_assembly->modify_member(m_transaction, tag);
}

void dae_log(const Scene_tracker& tracker, Log_level level, int number, const char* format, ...)
{
    if (!mod_log || level < DAE_ERROR || level > DAE_DEBUG)
        return;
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

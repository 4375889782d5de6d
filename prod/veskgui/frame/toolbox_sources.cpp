/*
 * Answers the tree view's questions about shader classes by asking the library manager or the
 * project at each call, keeping no copy of what they return. Library and project queries are
 * separate methods over separate pointers, and a null pointer gives false or an empty list. The
 * project queries reach the panel through the adapter returned by project_view(). Only
 * register_project_class changes anything: it puts a clone of a project class into the library.
 */
#include "prod/veskgui/frame/toolbox_sources.h"

#include "prod/veskgui/library_manager/veskgui_library_manager.h"
#include "prod/veskgui/project/project.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_library.h"

namespace QV {
namespace VESKGUI {

using COMPILER::Graph_node_class;
using COMPILER::Source_node_class;

bool Toolbox_sources::has_node_class(const std::string& class_name) const
{
    return m_library && m_library->find_node_class(class_name);
}

// Writes path only when it returns true; for an unknown class or one of another kind the caller's
// string stays as it was.
bool Toolbox_sources::find_korvid_source(const std::string& class_name, std::string& path) const
{
    const Graph_node_class* node_class = m_library ? m_library->find_node_class(class_name) : nullptr;
    // The kind check is what makes the static_cast below valid, so it has to come first.
    if (!node_class || node_class->get_kind() != Graph_node_class::Kind::Source_code)
        return false;
    path = static_cast<const Source_node_class*>(node_class)->get_source_file();
    return true;
}

std::vector<std::pair<std::string, std::string>> Toolbox_sources::get_korvid_classes() const
{
    std::vector<std::pair<std::string, std::string>> classes;
    if (m_library)
        for (const Source_node_class* node_class : m_library->get_kvd_node_classes())
            classes.emplace_back(node_class->get_name(), node_class->get_source_file());
    return classes;
}

// Makes a project class known to the library under its own name. A name the library already finds
// is left alone, so the library's class wins and a repeated call adds nothing.
void Toolbox_sources::register_project_class(const std::string& class_name)
{
    if (!m_library || !m_project || m_library->find_node_class(class_name))
        return;
    const Graph_node_class* node_class = m_project->find_node_class(class_name);
    if (!node_class)
        return;
    // The project keeps its class and the library takes ownership of the clone. Each clone starts
    // from an empty class map, and a null clone adds nothing.
    COMPILER::Graph_class_map map;
    if (std::unique_ptr<Graph_node_class> copy = node_class->clone(map))
        m_library->add_node_class(std::move(copy));
}

bool Toolbox_sources::is_ambrel_class(const std::string& class_name) const
{
    const Graph_node_class* node_class = m_library ? m_library->find_node_class(class_name) : nullptr;
    return as_packaged(node_class) != nullptr;
}

bool Toolbox_sources::is_default_node(const std::string& class_name) const
{
    if (!m_library)
        return false;
    const Library_host& host = m_library->get_host();
    // The search_paths callback is optional. Only the first folder is passed on: with folders "a"
    // and "b" the library is asked about "a", and with none it gets an empty string.
    const std::vector<std::string> folders = host.search_paths ? host.search_paths("shader") : std::vector<std::string>();
    return m_library->is_default_node(class_name, folders.empty() ? std::string() : folders.front());
}

bool Toolbox_sources::is_on_shader_path(const std::string& file_name) const
{
    const Library_host* host = m_library ? &m_library->get_host() : nullptr;
    // A non-empty search result means the file was found. Without a library or a path_search
    // callback no file counts as being on the path.
    return host && host->path_search && !host->path_search("shader", file_name).empty();
}

std::vector<std::string> Toolbox_sources::get_kvd_class_names() const
{
    std::vector<std::string> names;
    if (m_library)
        for (const Source_node_class* node_class : m_library->get_kvd_node_classes())
            names.push_back(node_class->get_name());
    return names;
}

std::vector<std::string> Toolbox_sources::get_ambrel_class_names() const
{
    std::vector<std::string> names;
    if (m_library)
        for (const COMPILER::Ambrel_node_class* node_class : m_library->get_ambrel_classes())
            names.push_back(node_class->get_name());
    return names;
}

std::vector<std::pair<std::string, std::string>> Toolbox_sources::get_project_korvid_classes() const
{
    std::vector<std::pair<std::string, std::string>> classes;
    const COMPILER::Graph_library* library = m_project ? m_project->get_graph_lib() : nullptr;
    // The project's list mixes kinds of classes, unlike the library's ready list of source
    // classes, so the kind is tested before each cast.
    if (library)
        for (const std::unique_ptr<Graph_node_class>& node_class : library->classes())
            if (node_class->get_kind() == Graph_node_class::Kind::Source_code)
                classes.emplace_back(node_class->get_name(),
                                     static_cast<const Source_node_class*>(node_class.get())->get_source_file());
    return classes;
}

std::vector<std::string> Toolbox_sources::get_project_ambrel_class_names() const
{
    std::vector<std::string> names;
    // Reads the same mixed list as the method above, but needs only names, so no cast follows the
    // kind test.
    const COMPILER::Graph_library* library = m_project ? m_project->get_graph_lib() : nullptr;
    if (library)
        for (const std::unique_ptr<Graph_node_class>& node_class : library->classes())
            if (node_class->get_kind() == Graph_node_class::Kind::Ambrel)
                names.push_back(node_class->get_name());
    return names;
}

bool Toolbox_sources::has_builtin_classes() const
{
    const COMPILER::Graph_library* library = m_project ? m_project->get_graph_lib() : nullptr;
    return library && library->has_intrinsics();
}

std::vector<std::string> Toolbox_sources::get_broken_shader_files() const
{
    std::vector<std::string> files;
    if (m_project)
        for (const auto& file : m_project->get_broken_shader_files())
            files.push_back(file.first);
    return files;
}

} // namespace VESKGUI
} // namespace QV

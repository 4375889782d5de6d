/*
 * Brings a class and the classes that go with it from one side to the other, project or toolbox,
 * matching them by name. The target side is indexed by name, Command_mgr::check_classes sorts the
 * source classes into those to add and those to update, and both loops then share the visited map
 * from source class to target class, which also yields the result. The overload for a node only
 * picks the source class and hands over to the other.
 */
#include "prod/veskgui/vgraph/toolbox_sync.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "prod/veskgui/vgraph/command_mgr.h"

#include <map>

namespace QV {
namespace VGRAPH {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_node_class;

Graph_node_class* Toolbox_sync::sync_toolbox(VESKGUI::Project* project, Toolbox_host* toolbox,
                                             const Graph_node_class* node_class, bool to_project)
{
    if (!node_class || !toolbox || (to_project && (!project || !project->get_graph_lib())))
        return nullptr;
    // emplace keeps the first entry of a name. As toolbox_classes lists source-code classes first,
    // a source-code class wins over a packaged one of the same name.
    std::map<std::string, Graph_node_class*> targets;
    if (to_project) {
        for (const std::unique_ptr<Graph_node_class>& own : project->get_graph_lib()->classes())
            targets.emplace(own->get_name(), own.get());
    } else {
        for (Graph_node_class* own : toolbox->toolbox_classes())
            if (own)
                targets.emplace(own->get_name(), own);
    }
    std::vector<const Graph_node_class*> add, update;
    COMPILER::Graph_class_map correspondence, visited;
    Command_mgr::check_classes(node_class, targets, add, update, correspondence, visited);

    for (const Graph_node_class* source : update) {
        Graph_node_class* target = visited[source];
        if (!target)
            continue;
        // The class is copied over in place, so its nodes and the toolbox's entry keep the
        // same class object: a packaged graph takes the other's graph, a source class the
        // other's compiled source, as if its file had been compiled again.
        if (source->get_kind() != target->get_kind())
            continue;
        // The kinds were just found equal, which is what makes the casts of target valid.
        if (source->get_kind() == Graph_node_class::Kind::Ambrel)
            static_cast<Ambrel_node_class*>(target)->copy(*static_cast<const Ambrel_node_class*>(source), visited);
        else if (source->get_kind() == Graph_node_class::Kind::Source_code)
            static_cast<COMPILER::Source_node_class*>(target)->copy(
                *static_cast<const COMPILER::Source_node_class*>(source));
        if (LOG::mod_log)
            LOG::mod_log->stat(SYSTEM::M_VGRAPH, LOG::ILogger::MISC,
                               to_project ? "Updating class '%s' in project" : "Updating class '%s' in library",
                               target->get_name().c_str());
    }
    // Each stored class is entered in visited before the next clone is made, so that a later clone
    // can refer to it. The list must therefore hold inner classes ahead of the classes that use
    // them.
    for (const Graph_node_class* source : add) {
        std::unique_ptr<Graph_node_class> clone = source->clone(visited);
        if (!clone)
            continue;
        if (to_project) {
            visited[source] = Command_mgr::project_add_class(project, std::move(clone));
        } else if (toolbox->has_tool_view()) {
            // Logged before the move, since clone is empty afterwards.
            if (LOG::mod_log)
                LOG::mod_log->stat(SYSTEM::M_VGRAPH, LOG::ILogger::IO, "Adding class '%s' to library",
                                   clone->get_name().c_str());
            visited[source] = toolbox->add_to_toolbox(std::move(clone));
        }
    }
    // Looked up with find, so that a class without a counterpart gives null and adds no entry.
    auto found = visited.find(node_class);
    return found == visited.end() ? nullptr : found->second;
}

Graph_node_class* Toolbox_sync::sync_toolbox(VESKGUI::Project* project, Toolbox_host* toolbox,
                                             const COMPILER::Graph_node* node, bool to_project)
{
    if (!node || !node->get_class() || !toolbox)
        return nullptr;
    // The toolbox may have no class of that name; the null then passes through the class overload
    // and comes back as null.
    const Graph_node_class* source =
        to_project ? toolbox->find_toolbox_class(node->get_class()->get_name()) : node->get_class();
    return sync_toolbox(project, toolbox, source, to_project);
}

} // namespace VGRAPH
} // namespace QV

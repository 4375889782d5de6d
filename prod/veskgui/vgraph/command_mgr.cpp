#include "prod/veskgui/vgraph/command_mgr.h"

#include <set>
#include <utility>

namespace QV {
namespace VGRAPH {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_node_class;

void Command_mgr::check_classes(Graph_node_class* node_class,
                                const std::map<std::string, Graph_node_class*>& by_name,
                                std::vector<Graph_node_class*>& to_add,
                                std::vector<Graph_node_class*>& to_rename,
                                COMPILER::Graph_class_map& equivalent,
                                COMPILER::Graph_class_map& visited)
{
    // A class is examined after the classes of its inner nodes: it is pushed once to open it
    // (its inner classes go on top) and examined when it comes up again.
    std::vector<std::pair<Graph_node_class*, bool>> pending;
    std::set<const Graph_node_class*> opened;
    if (node_class)
        pending.push_back(std::make_pair(node_class, false));
    while (!pending.empty()) {
        Graph_node_class* current = pending.back().first;
        const bool examine = pending.back().second;
        pending.pop_back();
        if (visited.count(current))
            continue;
        if (!examine) {
            if (!opened.insert(current).second)
                continue;
            pending.push_back(std::make_pair(current, true));
            if (current->get_kind() == Graph_node_class::Kind::Ambrel) {
                const Ambrel_node_class* graph = static_cast<const Ambrel_node_class*>(current);
                for (std::size_t i = graph->nodes().size(); i-- > 0;)
                    if (Graph_node_class* inner = graph->nodes()[i]->get_class())
                        pending.push_back(std::make_pair(inner, false));
            }
            continue;
        }
        std::map<std::string, Graph_node_class*>::const_iterator namesake =
            by_name.find(current->get_name());
        if (namesake == by_name.end() || !namesake->second) {
            to_add.push_back(current);
            visited[current] = nullptr;
            continue;
        }
        if (!current->equivalent(namesake->second, &equivalent))
            to_rename.push_back(current);
        visited[current] = namesake->second;
    }
}

} // namespace VGRAPH
} // namespace QV

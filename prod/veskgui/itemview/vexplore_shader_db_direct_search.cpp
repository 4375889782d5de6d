/*
 * Searches the toolbox tree by a depth-first walk and boils the found items down to distinct names
 * of entries that are not folders. The configuration supplies the case sensitivity, the base class
 * the model and the result list, which to_string reads after a search. The caller's vector carries
 * the keywords in and the names out.
 */
#include "prod/veskgui/itemview/vexplore_shader_db_direct_search.h"

#include "prod/veskgui/itemview/vexplore_default_tree_model.h"
#include "prod/veskgui/itemview/vexplore_traverse_search.h"

#include <unordered_set>

namespace QV {
namespace VEXPLORE {

int Vexplore_shader_db_direct_search::search(std::vector<std::string>& keywords_in_results_out,
                                             int max_results, bool, bool)
{
    m_results.clear();
    const bool case_sensitive = m_configuration.get(VEXPLORE_SEARCH_CASE_SENSITIVE_KEY);
    Vexplore_default_tree_model* tree = dynamic_cast<Vexplore_default_tree_model*>(m_model);
    if (tree) {
        Vexplore_traverse_search walk(keywords_in_results_out, max_results, tree,
                                      case_sensitive);
        const Vexplore_model_index root = tree->get_root();
        Vexplore_default_tree_model::traverse_strategy_depth_first(
            &walk, tree->peek_tree_item(root), 0);
        // Only the first item of a name is kept, so the names come out in the order of the walk:
        // Glass, Metal, Glass gives Glass, Metal.
        std::unordered_set<std::string> kept;
        for (const Vexplore_model_index& found : walk.peek_result()) {
            const Vexplore_standard_item* item = tree->peek_data(found);
            if (!item || item->get_nodetype_id() == "directory")
                continue;
            const std::string name = item->get_display_name();
            if (kept.insert(name).second)
                m_results.push_back(name);
        }
    }
    // Overwritten only now, after the walk, because until here the vector holds the keywords.
    keywords_in_results_out = m_results;
    return static_cast<int>(m_results.size());
}

std::string Vexplore_shader_db_direct_search::to_string()
{
    std::string text = "Vexplore_shader_db_direct_search::to_string: ";
    if (m_results.empty())
        return text + "no search result.";
    text += "found # of shaders = " + std::to_string(m_results.size()) + "\n";
    for (const std::string& name : m_results)
        text += name + "\n";
    return text;
}

} // namespace VEXPLORE
} // namespace QV

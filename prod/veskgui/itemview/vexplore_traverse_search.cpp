/*
 * Collects the items whose names contain all search keys while a depth-first walk passes over
 * them. The setters filter and store the keys, run_before_recursion tests one item and appends a
 * hit to the result, and is_terminate_recursion compares the size of that result with the limit.
 * The result grows across walks until clear_result is called, so earlier hits count towards the
 * limit of a later walk.
 */
#include "prod/veskgui/itemview/vexplore_traverse_search.h"

#include "prod/veskgui/itemview/vexplore_default_tree_model.h"
#include "prod/veskgui/itemview/vexplore_util.h"

namespace QV {
namespace VEXPLORE {

Vexplore_traverse_search::Vexplore_traverse_search()
    : m_max_find_node(64), m_model(nullptr), m_case_sensitive(false)
{
}

Vexplore_traverse_search::Vexplore_traverse_search(const std::vector<std::string>& keys,
                                                   int max_find_node,
                                                   Vexplore_default_tree_model* model,
                                                   bool case_sensitive)
    : m_max_find_node(64), m_model(model), m_case_sensitive(case_sensitive)
{
    set_find_keys(keys, case_sensitive);
    set_max_find_node(max_find_node);
}

void Vexplore_traverse_search::set_find_keys(const std::vector<std::string>& keys,
                                             bool case_sensitive)
{
    m_find_keys.clear();
    for (const std::string& key : keys) {
        // size() counts bytes, so a single accented letter in UTF-8 passes.
        if (key.size() < 2)
            continue;
        m_find_keys.insert(case_sensitive ? key : vexplore_to_lower(key));
    }
}

void Vexplore_traverse_search::set_find_keys(const std::set<std::string>& keys)
{
    m_find_keys.clear();
    // These keys are stored unfolded; where names are folded, the keys have to arrive in lower
    // case.
    for (const std::string& key : keys)
        if (key.size() >= 2)
            m_find_keys.insert(key);
}

void Vexplore_traverse_search::run_before_recursion(Vexplore_default_tree_item* item, int)
{
    // Without this test the loop below would reject nothing and every item would be a hit.
    if (m_find_keys.empty())
        return;
    const std::string name =
        m_case_sensitive ? item->get_display_name() : vexplore_to_lower(item->get_display_name());
    for (const std::string& key : m_find_keys)
        if (name.find(key) == std::string::npos)
            return;
    // Without a model the index carries little more than the item pointer, which is what to_string
    // reads.
    if (m_model)
        m_result.push_back(m_model->get_model_index_by_item(item));
    else
        m_result.push_back(Vexplore_model_index(nullptr, -1, 0, item));
}

bool Vexplore_traverse_search::is_terminate_recursion()
{
    // A negative limit means no limit. With 0 the walk ends before the first child, but the start
    // item has been tested by then.
    if (m_max_find_node < 0)
        return false;
    return static_cast<int>(m_result.size()) >= m_max_find_node;
}

std::string Vexplore_traverse_search::to_string() const
{
    std::string text = "Max find nodes: " + std::to_string(m_max_find_node) + ", FindKey: ";
    for (const std::string& key : m_find_keys)
        text += key + " ";
    text += "\n----- Result -----\n";
    int number = 1;
    for (const Vexplore_model_index& index : m_result) {
        const Vexplore_standard_item* item = index.peek_internal_pointer();
        text += "[" + std::to_string(number++) + "]" +
                (item ? item->get_display_name() : std::string()) + "\n";
    }
    return text;
}

} // namespace VEXPLORE
} // namespace QV

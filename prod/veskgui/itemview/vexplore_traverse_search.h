// The keyword search over a tree model: an item is found when every key occurs in its
// display name. Keys of fewer than two characters are dropped; without case sensitivity keys
// and names are folded to lower case. A limit of 0 or more stops the walk once that many are
// found.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_TRAVERSE_SEARCH_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_TRAVERSE_SEARCH_H

#include "prod/veskgui/itemview/vexplore_model_index.h"
#include "prod/veskgui/itemview/vexplore_traverse_strategy.h"

#include <set>
#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {

class Vexplore_traverse_search : public Vexplore_traverse_strategy_if
{
public:
    Vexplore_traverse_search();
    Vexplore_traverse_search(const std::vector<std::string>& keys, int max_find_node,
                             Vexplore_default_tree_model* model, bool case_sensitive);

    void set_find_keys(const std::vector<std::string>& keys, bool case_sensitive);
    void set_find_keys(const std::set<std::string>& keys);
    const std::set<std::string>& peek_find_key_set() const { return m_find_keys; }
    const std::vector<Vexplore_model_index>& peek_result() const { return m_result; }
    void clear_result() { m_result.clear(); }
    void set_max_find_node(int n) { m_max_find_node = n; }
    int get_max_find_node() const { return m_max_find_node; }
    std::string to_string() const;

    void run_before_recursion(Vexplore_default_tree_item* item, int depth) override;
    void run_after_recursion(Vexplore_default_tree_item*, int) override {}
    bool is_terminate_recursion() override;

private:
    std::set<std::string> m_find_keys;
    std::vector<Vexplore_model_index> m_result;
    int m_max_find_node;
    Vexplore_default_tree_model* m_model;
    bool m_case_sensitive;
};

} // namespace VEXPLORE
} // namespace QV

#endif

// A standard item with a parent and ordered children, and the factories that make them.
//
// The children are owned by the model that holds the tree, not by their parent: destroying
// an item drops only its list of child pointers.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_DEFAULT_TREE_ITEM_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_DEFAULT_TREE_ITEM_H

#include "prod/veskgui/itemview/vexplore_standard_item.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace VEXPLORE {

class Vexplore_default_tree_item : public Vexplore_standard_item
{
public:
    Vexplore_default_tree_item();
    ~Vexplore_default_tree_item() override;
    Vexplore_default_tree_item(const Vexplore_default_tree_item&) = delete;
    Vexplore_default_tree_item& operator=(const Vexplore_default_tree_item&) = delete;

    std::string to_string() const override;
    // Renamed, the item is found under its new name among its parent's children.
    void set_display_name(const std::string& name) override;

    bool has_children() const { return !m_child_nodes.empty(); }
    int children_count() const { return static_cast<int>(m_child_nodes.size()); }
    // Null for a row out of range.
    Vexplore_default_tree_item* get_child(int n) const;
    Vexplore_default_tree_item* peek_parent_node() const { return m_parent_node; }
    // -1 when child is not a child of this item.
    int get_index_of_child(const Vexplore_default_tree_item* child) const;
    // The caller owns the detached child; null and nothing removed for a row out of range.
    Vexplore_default_tree_item* detach_child_node(int n);
    bool append_child_node(Vexplore_default_tree_item* child);
    // n equal to the count appends; n above it is refused.
    bool insert_child_node(Vexplore_default_tree_item* child, int n);
    // The child of the lowest row that has this display name; null when none has.
    Vexplore_default_tree_item* find_child_by_name(const std::string& name) const;

    int get_debug_id() const { return m_debug_id; }
    // Written and read by the filtering traversal only.
    bool is_hidden_in_view() const { return m_hidden_in_view; }
    void set_hidden_in_view(bool hidden) { m_hidden_in_view = hidden; }

private:
    static int s_debug_id;

    // Gives the children from first their rows again, after an insertion or removal there.
    void renumber_from(std::size_t first);
    void forget_name(const std::string& name, const Vexplore_default_tree_item* child);

    Vexplore_default_tree_item* m_parent_node;
    std::vector<Vexplore_default_tree_item*> m_child_nodes;
    // The item's row in its parent's list, kept so that finding it costs no search of a list
    // that may hold thousands of shaders; every model index and view update asks for it.
    std::size_t m_row = 0;
    // The children by display name: a shader path is looked up one name a level, and a folder
    // may hold thousands of shaders.
    std::unordered_map<std::string, std::vector<Vexplore_default_tree_item*>> m_children_by_name;
    int m_debug_id;
    bool m_hidden_in_view;
};

class Vexplore_item_factory_if
{
public:
    virtual ~Vexplore_item_factory_if() {}
    // A new item with the values of a new item; the caller owns it.
    virtual Vexplore_default_tree_item* new_tree_item() = 0;
};

class Vexplore_default_tree_item_factory : public Vexplore_item_factory_if
{
public:
    Vexplore_default_tree_item* new_tree_item() override { return new Vexplore_default_tree_item; }
};

} // namespace VEXPLORE
} // namespace QV

#endif

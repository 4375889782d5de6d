/*
 * Implements a node of the explorer tree as a two-way link: a parent's child list and each child's
 * m_parent_node. Appending, inserting and detaching change both sides together, and
 * get_index_of_child relies on that when it checks the parent link before searching the list.
 */
#include "prod/veskgui/vexplore/vexplore_default_tree_item.h"

#include <algorithm>

namespace QV {
namespace VEXPLORE {

// Runs on across all items: the first one built takes 0, the next 1, and destroying an item gives
// no number back.
int Vexplore_default_tree_item::s_debug_id = 0;

Vexplore_default_tree_item::Vexplore_default_tree_item()
    : m_parent_node(nullptr), m_debug_id(s_debug_id++), m_hidden_in_view(false)
{
}

// Children are not deleted here, since the list holds plain pointers.
Vexplore_default_tree_item::~Vexplore_default_tree_item() {}

std::string Vexplore_default_tree_item::to_string() const
{
    return Vexplore_standard_item::to_string() + "\nVexplore_default_tree_item:[" +
           std::to_string(m_debug_id) + "](" + std::to_string(children_count()) + ")";
}

Vexplore_default_tree_item* Vexplore_default_tree_item::get_child(int n) const
{
    if (n < 0 || n >= children_count())
        return nullptr;
    return m_child_nodes[static_cast<std::size_t>(n)];
}

int Vexplore_default_tree_item::get_index_of_child(const Vexplore_default_tree_item* child) const
{
    // A child linked to another parent is turned away without a search of the list.
    if (!child || child->m_parent_node != this)
        return -1;
    auto found = std::find(m_child_nodes.begin(), m_child_nodes.end(), child);
    if (found == m_child_nodes.end())
        return -1;
    return static_cast<int>(found - m_child_nodes.begin());
}

Vexplore_default_tree_item* Vexplore_default_tree_item::detach_child_node(int n)
{
    if (n < 0 || n >= children_count())
        return nullptr;
    Vexplore_default_tree_item* child = m_child_nodes[static_cast<std::size_t>(n)];
    m_child_nodes.erase(m_child_nodes.begin() + n);
    // The detached item lives on as a root with its own subtree intact, and the caller receives
    // its pointer.
    child->m_parent_node = nullptr;
    return child;
}

bool Vexplore_default_tree_item::append_child_node(Vexplore_default_tree_item* child)
{
    m_child_nodes.push_back(child);
    child->m_parent_node = this;
    return true;
}

bool Vexplore_default_tree_item::insert_child_node(Vexplore_default_tree_item* child, int n)
{
    // Unlike get_child, n may equal the child count: with 3 children, 3 inserts at the end and 4
    // is refused.
    if (n < 0 || n > children_count())
        return false;
    m_child_nodes.insert(m_child_nodes.begin() + n, child);
    child->m_parent_node = this;
    return true;
}

} // namespace VEXPLORE
} // namespace QV

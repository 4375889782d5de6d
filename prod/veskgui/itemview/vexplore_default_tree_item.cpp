/*
 * Keeps an ordered list of child pointers in step with two records derived from it: the row cached
 * in a child and the index from display name to children. Appending, inserting and detaching bring
 * the list, the rows and the index up to date together, and renaming a child moves it to another
 * entry of its parent's index. Lookup by name goes through the index and settles ties by row.
 * Nothing here deletes a child.
 */
#include "prod/veskgui/itemview/vexplore_default_tree_item.h"

#include <algorithm>

namespace QV {
namespace VEXPLORE {

int Vexplore_default_tree_item::s_debug_id = 0;

Vexplore_default_tree_item::Vexplore_default_tree_item()
    : m_parent_node(nullptr), m_debug_id(s_debug_id++), m_hidden_in_view(false)
{
}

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
    if (!child || child->m_parent_node != this)
        return -1;
    // The cached row counts only if the slot it names holds this very child. The bounds test comes
    // first, so a row too large for this list is not used as a subscript.
    if (child->m_row < m_child_nodes.size() && m_child_nodes[child->m_row] == child)
        return static_cast<int>(child->m_row);
    // A child entered in a second parent's list as well is found by its place there.
    auto found = std::find(m_child_nodes.begin(), m_child_nodes.end(), child);
    if (found == m_child_nodes.end())
        return -1;
    return static_cast<int>(found - m_child_nodes.begin());
}

void Vexplore_default_tree_item::set_display_name(const std::string& name)
{
    // Copied before the base class overwrites it, because the parent still files the item under
    // the old name.
    const std::string old = get_display_name();
    Vexplore_standard_item::set_display_name(name);
    if (!m_parent_node || old == name)
        return;
    m_parent_node->forget_name(old, this);
    m_parent_node->m_children_by_name[name].push_back(this);
}

void Vexplore_default_tree_item::forget_name(const std::string& name,
                                             const Vexplore_default_tree_item* child)
{
    auto found = m_children_by_name.find(name);
    if (found == m_children_by_name.end())
        return;
    std::vector<Vexplore_default_tree_item*>& named = found->second;
    // Removal goes by pointer, so siblings that share the name stay filed.
    named.erase(std::remove(named.begin(), named.end(), child), named.end());
    if (named.empty())
        m_children_by_name.erase(found);
}

Vexplore_default_tree_item* Vexplore_default_tree_item::find_child_by_name(
    const std::string& name) const
{
    auto found = m_children_by_name.find(name);
    if (found == m_children_by_name.end())
        return nullptr;
    Vexplore_default_tree_item* first = nullptr;
    int first_row = -1;
    // The list is in filing order, not row order. With namesakes at rows 4 and 1, row 4 is taken
    // first and then replaced, since 1 < 4.
    for (Vexplore_default_tree_item* child : found->second) {
        const int row = get_index_of_child(child);
        if (row >= 0 && (first_row < 0 || row < first_row)) {
            first = child;
            first_row = row;
        }
    }
    return first;
}

void Vexplore_default_tree_item::renumber_from(std::size_t first)
{
    for (std::size_t row = first; row < m_child_nodes.size(); ++row)
        m_child_nodes[row]->m_row = row;
}

Vexplore_default_tree_item* Vexplore_default_tree_item::detach_child_node(int n)
{
    if (n < 0 || n >= children_count())
        return nullptr;
    Vexplore_default_tree_item* child = m_child_nodes[static_cast<std::size_t>(n)];
    m_child_nodes.erase(m_child_nodes.begin() + n);
    // Later children have slid down one place: detaching row 1 of four gives the former rows 2 and
    // 3 the rows 1 and 2.
    renumber_from(static_cast<std::size_t>(n));
    forget_name(child->get_display_name(), child);
    // With no parent, a later rename of the detached child leaves this item's index alone.
    child->m_parent_node = nullptr;
    return child;
}

bool Vexplore_default_tree_item::append_child_node(Vexplore_default_tree_item* child)
{
    m_child_nodes.push_back(child);
    child->m_parent_node = this;
    child->m_row = m_child_nodes.size() - 1;
    m_children_by_name[child->get_display_name()].push_back(child);
    return true;
}

bool Vexplore_default_tree_item::insert_child_node(Vexplore_default_tree_item* child, int n)
{
    if (n < 0 || n > children_count())
        return false;
    m_child_nodes.insert(m_child_nodes.begin() + n, child);
    child->m_parent_node = this;
    // This also gives the new child its row: inserting at 1 among three children numbers rows 1 to
    // 3.
    renumber_from(static_cast<std::size_t>(n));
    m_children_by_name[child->get_display_name()].push_back(child);
    return true;
}

} // namespace VEXPLORE
} // namespace QV

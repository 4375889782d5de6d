#include "prod/veskgui/canvas/selection_mgr.h"

#include "prod/veskgui/canvas/graph_view.h"
#include "prod/veskgui/vskin/mod_vskin.h"
#include "prod/veskgui/vskin/vesk_appearance.h"

#include <algorithm>
#include <memory>

namespace QV {
namespace VGRAPH {

using VGRAPH::Graph_node_ui;
using VSKIN::position_of;

namespace {

// A selection change is no undo step: the selected flags are editor state that the next
// checkpoint takes along, so a click beside the nodes neither adds a step nor cuts off what
// redo would bring back. Only a hook handed over hears of each change.
class Transaction {
public:
    Transaction(Selection_mgr::Transactions* t, const char* name) : m_t(t)
    {
        if (m_t)
            m_t->open(name);
    }
    ~Transaction()
    {
        if (m_t)
            m_t->close();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Selection_mgr::Transactions* m_t;
};

} // namespace

Selection_mgr& Selection_mgr::instance()
{
    static Selection_mgr manager;
    return manager;
}

void Selection_mgr::select_nodes(const Selection& nodes, bool selected)
{
    for (Graph_node_ui* ui : nodes)
        ui->selected_state = selected;
}

void Selection_mgr::select(Graph_view* view, const std::vector<Graph_node_ui*>& nodes, Selection_mode mode)
{
    Selection next;
    switch (mode) {
    case REPLACE:
        next.insert(nodes.begin(), nodes.end());
        break;
    case ADD:
        next = m_selection;
        next.insert(nodes.begin(), nodes.end());
        break;
    case TOGGLE:
        // The decision reads each node's flag, which changes only when the new set is applied,
        // so a node named twice is toggled once.
        next = m_selection;
        for (Graph_node_ui* ui : nodes) {
            if (ui->selected_state)
                next.erase(ui);
            else
                next.insert(ui);
        }
        break;
    case REMOVE:
        next = m_selection;
        for (Graph_node_ui* ui : nodes)
            next.erase(ui);
        break;
    }
    next.erase(nullptr);
    if (next == m_selection)
        return;
    Transaction transaction(m_transactions, "selection change");
    select_nodes(m_selection, false);
    select_nodes(next, true);
    m_selection = next;
    if (m_editor)
        m_editor->set_selection(m_selection);
    if (view)
        view->sort_graphnodes();
}

void Selection_mgr::select(Graph_view* view, Graph_node_ui* node, Selection_mode mode)
{
    select(view, std::vector<Graph_node_ui*>{node}, mode);
}

void Selection_mgr::region_select(Graph_view* view, VESKGUI::Viewport* viewport, const VESKGUI::Vec2& a,
                                  const VESKGUI::Vec2& b, Selection_mode mode)
{
    if (!view)
        return;
    VSKIN::Vesk_appearance* appearance = VSKIN::Mod_vskin::get_appearance();
    const VESKGUI::Vec2 lo(std::min(a.x, b.x), std::min(a.y, b.y));
    const VESKGUI::Vec2 hi(std::max(a.x, b.x), std::max(a.y, b.y));
    std::vector<Graph_node_ui*> hit;
    for (COMPILER::Graph_node* n : view->get_node_list(viewport)) {
        Graph_node_ui* ui = Graph_node_ui::from(n);
        if (!ui || !appearance)
            continue;
        const VESKGUI::Vec2 p = position_of(ui);
        if (appearance->hit_test_graph_node(VESKGUI::Vec2(lo.x - p.x, lo.y - p.y),
                                            VESKGUI::Vec2(hi.x - p.x, hi.y - p.y), n))
            hit.push_back(ui);
    }
    select(view, hit, mode);
}

void Selection_mgr::reset_to(const std::vector<COMPILER::Graph_node*>& nodes)
{
    m_selection.clear();
    for (COMPILER::Graph_node* n : nodes) {
        Graph_node_ui* ui = Graph_node_ui::from(n);
        if (ui && ui->selected_state)
            m_selection.insert(ui);
    }
    if (m_editor)
        m_editor->set_selection(m_selection);
}

void Selection_mgr::clear_selection()
{
    if (m_selection.empty())
        return;
    Transaction transaction(m_transactions, "Selection_mgr::clear_selection");
    select_nodes(m_selection, false);
    m_selection.clear();
    if (m_editor)
        m_editor->set_selection(m_selection);
}

} // namespace VGRAPH
} // namespace QV

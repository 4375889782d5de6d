// The selected nodes of the canvas. A change of the selection is no undo step of its own (the
// node states' selected flags, which follow the set, reach the next checkpoint); a transaction
// hook handed over hears of each change. The parameter editor is told each new selection.
//
//   Selection_mgr::instance().select(view, ui, Selection_mgr::TOGGLE);
//   Selection_mgr::instance().region_select(view, &viewport, a, b, Selection_mgr::REPLACE);
//
// Node states do not leave the set by themselves: whoever destroys nodes removes them first
// (REMOVE) or clears the selection.
#ifndef PROD_VESKGUI_CANVAS_SELECTION_MGR_H
#define PROD_VESKGUI_CANVAS_SELECTION_MGR_H

#include "prod/veskgui/gwindow/viewport.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"

#include <set>
#include <vector>

namespace QV {
namespace VGRAPH {

class Graph_view;

class Selection_mgr {
public:
    enum Selection_mode { REPLACE = 0, ADD = 1, TOGGLE = 2, REMOVE = 3 };
    typedef std::set<VGRAPH::Graph_node_ui*> Selection;

    // Hears of each change of the selection, opened before and closed after it.
    class Transactions {
    public:
        virtual ~Transactions() = default;
        virtual void open(const char* name) = 0;
        virtual void close() = 0;
    };
    // The parameter editor, which shows the parameters of the selected nodes.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void set_selection(const Selection& selection) = 0;
    };

    static Selection_mgr& instance();

    void set_param_editor(Listener* editor) { m_editor = editor; }
    Listener* get_param_editor() const { return m_editor; }
    void set_transactions(Transactions* transactions) { m_transactions = transactions; }

    // view may be null: nothing is re-sorted for drawing then.
    void select(Graph_view* view, const std::vector<VGRAPH::Graph_node_ui*>& nodes, Selection_mode mode);
    void select(Graph_view* view, VGRAPH::Graph_node_ui* node, Selection_mode mode);
    // a and b are opposite corners in the coordinates of the viewport.
    void region_select(Graph_view* view, VESKGUI::Viewport* viewport, const VESKGUI::Vec2& a,
                       const VESKGUI::Vec2& b, Selection_mode mode);
    void clear_selection();
    // The project now edits another library, so the states held are gone: the selection
    // becomes those of nodes whose state says selected, with no undo step and no state
    // touched.
    void reset_to(const std::vector<COMPILER::Graph_node*>& nodes);
    Selection get_selection_set() const { return m_selection; }
    static void select_nodes(const Selection& nodes, bool selected);

private:
    Selection_mgr() = default;

    Selection m_selection;
    Listener* m_editor = nullptr;
    Transactions* m_transactions = nullptr;
};

} // namespace VGRAPH
} // namespace QV

#endif

// How the parameter editor's edits reach the model. Records report what the user does as
// editor events on a full name (a parameter or a member path) with the new value of exactly
// that name; the session turns them into the graph editor's commands on every selected node
// that has the parameter:
//
//   session.event(BEGIN_EDIT, "p.x", v);      // opens the undo step "parameter edit"
//   session.event(VALUE_CHANGING, "p.x", v);  // live preview, model follows, no undo step
//   session.event(END_EDIT, "p.x", v);        // stored on every node, the step closes
//
// Each node keeps what the user did not touch: editing p.x of two nodes changes only their
// x components, whatever their other components hold. A committed value equal to what a node
// holds changes nothing on it, so an edit that changes nothing leaves no undo step.
#ifndef PROD_VESKGUI_VPARAM_VPARAM_EDIT_SESSION_H
#define PROD_VESKGUI_VPARAM_VPARAM_EDIT_SESSION_H

#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vparam/vparam_param_state.h"
#include "prod/veskgui/vundo/mod_vundo.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VPARAM {

struct Parameter_editor_events {
    enum Parameter_editor_event { BEGIN_EDIT = 0, END_EDIT = 1, VALUE_CHANGING = 2, VALUE_CHANGED = 3, SIZE_CHANGED = 4 };
};
typedef Parameter_editor_events::Parameter_editor_event Parameter_editor_event;

class Edit_session : public Parameter_editor_events {
public:
    Edit_session() = default;
    // Closes an edit still open.
    ~Edit_session();
    Edit_session(const Edit_session&) = delete;
    Edit_session& operator=(const Edit_session&) = delete;

    // Selection order decides which node is "first" everywhere.
    void set_selection(const std::vector<Graph_node*>& selection) { m_selection = selection; }
    const std::vector<Graph_node*>& get_selection() const { return m_selection; }
    void set_preview(VGRAPH::Interactive_change_target* preview) { m_preview = preview; }

    // value is the new value of name: the whole parameter for a plain name, the member for a
    // member path. SIZE_CHANGED and unknown kinds change nothing.
    void event(Parameter_editor_event kind, const std::string& name, const Graph_value& value);
    bool edit_open() const { return m_pending != nullptr; }
    // Closes an open edit, as the end of a drag does.
    void close_edit() { m_pending.reset(); }

    // The reference node of a name: the last selected node that has its base parameter.
    Graph_node* reference_node(const std::string& name, Graph_parameter** parameter = nullptr) const;

    // The value a node's parameter shows: its own, else the class default, else zero.
    static Graph_value shown_value(const Graph_node& node, const Graph_parameter& parameter);

    // Tweak (enable, the parameter gets its own value equal to the class default) or inherit
    // (the parameter follows the class default) on the reference node, as one undo step.
    void set_parameter_enable_state(const std::string& name, bool enable);
    // Gives name (a member path too) the class default on the reference node, leaving the
    // rest of the parameter as it is, as one undo step.
    void reset_to_default(const std::string& name);
    // Copies the reference node's value into the default of its packaged class.
    void update_parameter_default(const std::string& name);
    // Detaches the input or member named on the reference node.
    void remove_attachment(const std::string& name);
    // The text naming the output that feeds name: node.output, or class.input for an input of
    // the enclosing packaged class; empty when nothing feeds it.
    std::string get_attachment_name(const std::string& name) const;

    // The outputs that may feed name on the reference node, in menu order: inside a packaged
    // class the outputs of its nodes, then the class's own inputs (node null); at the top
    // level the outputs of the library's nodes. Types must match and no cycle may close.
    struct Attach_candidate {
        Graph_node* node;
        std::string output;
        std::string label;
    };
    std::vector<Attach_candidate> attachment_candidates(const std::string& name,
                                                        const COMPILER::Graph_library* top_level) const;
    // Wires the candidate into name on the reference node, replacing an earlier wire, as one
    // undo step.
    void attach(const std::string& name, const Attach_candidate& candidate);
    // Whether every selected node is an instance of a packaged class (true when none is).
    bool ambrel_selection() const;

private:
    // The node's whole value with name's part replaced by value; false when the value does
    // not fit the node's parameter.
    static bool patched_value(const Graph_node& node, const Graph_parameter& parameter, const std::string& name,
                              const Graph_value& value, Graph_value& out);

    std::vector<Graph_node*> m_selection;
    VGRAPH::Interactive_change_target* m_preview = nullptr;
    std::unique_ptr<VUNDO::Undo_token> m_pending;
};

} // namespace VPARAM
} // namespace QV

#endif

/*
 * Attaches editor state to a graph node and answers for its rows and selection. from() makes the
 * state on demand in the node's data slot, and the other methods reach the model through m_node.
 * Row settings sit in a map keyed by name that fills as rows are asked for, so a built list holds
 * pointers into that map, not copies. A question about an output's wire is passed on to the state
 * of the node it feeds.
 */
#include "prod/veskgui/vskin/node_ui_state.h"

#include "shadergraph/model/compiler_graph_class.h"

namespace QV {
namespace VSKIN {

using COMPILER::Graph_node;
using COMPILER::Graph_parameter;
using COMPILER::Graph_parameter_list;

bool Node_ui_state::is_input(Element e)
{
    return e == ELEM_INPUT || e == ELEM_INTERFACE_INPUT || e == ELEM_INPUT_ROW ||
           e == ELEM_MATERIAL_INPUT;
}

bool Node_ui_state::is_output(Element e)
{
    return e == ELEM_OUTPUT || e == ELEM_INTERFACE_OUTPUT || e == ELEM_OUTPUT_ROW;
}

bool Node_ui_state::is_preview(Element e)
{
    return e == ELEM_INPUT_PREVIEW || e == ELEM_OUTPUT_PREVIEW || e == ELEM_DEBUG_PREVIEW ||
           e == ELEM_MATERIAL_PREVIEW;
}

Node_ui_state* Node_ui_state::from(Graph_node* node)
{
    if (!node)
        return nullptr;
    if (!node->get_data())
        node->set_data(std::unique_ptr<COMPILER::Graph_data>(new Node_ui_state(node)));
    // The slot may already hold another kind of Graph_data; the checked cast then gives null and
    // that data stays in place.
    return dynamic_cast<Node_ui_state*>(node->get_data());
}

Node_ui_state* Node_ui_state::from(const Graph_node* node)
{
    // The state is the editor's, not the model's: asking for it does not change the node.
    return from(const_cast<Graph_node*>(node));
}

Node_ui_state::Node_ui_state(Graph_node* node) : m_node(node)
{
    const COMPILER::Graph_node_class* c = node ? node->get_class() : nullptr;
    // Source-code nodes start at a view scale of 1; other kinds, and a null node or class, start
    // at 0.1.
    view_scale = c && c->get_kind() == COMPILER::Graph_node_class::Kind::Source_code ? 1.0f : 0.1f;
}

std::unique_ptr<COMPILER::Graph_data> Node_ui_state::clone(Graph_node* node) const
{
    // The copy is bound to the node passed in, not to m_node; the view scale chosen by its
    // constructor is overwritten below with this state's.
    std::unique_ptr<Node_ui_state> copy(new Node_ui_state(node));
    copy->width = width;
    copy->height = height;
    copy->open_width = open_width;
    copy->open_height = open_height;
    copy->open_in_param_width = open_in_param_width;
    copy->open_out_param_width = open_out_param_width;
    copy->position = position;
    copy->open_state = open_state;
    copy->view_translation = view_translation;
    copy->view_scale = view_scale;
    copy->selected_state = selected_state;
    copy->input_scroll = input_scroll;
    copy->output_scroll = output_scroll;
    copy->splitter_position = splitter_position;
    copy->selected_parameters = selected_parameters;
    copy->selected_attachments = selected_attachments;
    // Rows are copied by value, so the two nodes' settings change independently afterwards.
    copy->m_rows = m_rows;
    return std::unique_ptr<COMPILER::Graph_data>(copy.release());
}

Row_data* Node_ui_state::get_preview_data(const std::string& name)
{
    auto it = m_rows.find(name);
    if (it == m_rows.end()) {
        Row_data row;
        row.name = name;
        std::string head, member;
        Graph_parameter::split_attachment_name(name, head, member);
        row.root_name = head;
        row.member = member;
        it = m_rows.emplace(name, row).first;
    }
    // A std::map does not move its elements on insertion, so row pointers handed out earlier stay
    // valid as more rows are made.
    return &it->second;
}

void Node_ui_state::build_preview_data_list(const std::string& context, Input_output side,
                                            std::vector<Row_data*>* rows)
{
    (void)context;
    if (!rows || !m_node || side == MATERIAL_COMPONENTS)
        return;
    const Graph_parameter_list& list = side == INPUTS ? m_node->inputs() : m_node->outputs();
    for (const Graph_parameter& p : list) {
        // The result is an index, so 0 is a hit as well and only a negative value means not
        // annotated.
        if (p.find_annotation("hidden") >= 0)
            continue;
        Row_data* row = get_preview_data(p.get_name());
        row->depth = 0;
        // Rows are appended: what the caller's vector already holds stays in front of them.
        rows->push_back(row);
    }
}

void Node_ui_state::set_parameter_selected(const std::string& key, bool on)
{
    if (on)
        selected_parameters.insert(key);
    else
        selected_parameters.erase(key);
}

void Node_ui_state::set_attachment_selected(const std::string& key, bool on)
{
    if (on)
        selected_attachments.insert(key);
    else
        selected_attachments.erase(key);
}

bool Node_ui_state::get_attachment_selected(const std::string& parameter_name,
                                            int attachment_index) const
{
    if (!m_node || attachment_index < 0)
        return false;
    // Inputs are searched first, so an input hides an output of the same name. The key is the
    // parameter's name joined with the wire's member, the form in which selected_attachments is
    // looked up.
    if (const Graph_parameter* in = m_node->inputs().find(parameter_name)) {
        if (size_t(attachment_index) >= in->attachments().size())
            return false;
        return get_attachment_selected(
            Graph_parameter::join_member(parameter_name, in->attachments()[size_t(attachment_index)].member));
    }
    const Graph_parameter* out = m_node->outputs().find(parameter_name);
    if (!out || size_t(attachment_index) >= out->attachments().size())
        return false;
    const COMPILER::Graph_attachment& a = out->attachments()[size_t(attachment_index)];
    if (!a.node)
        return false;
    std::string input, member;
    Graph_parameter::split_attachment_name(a.target, input, member);
    const Graph_parameter* sink = a.node->inputs().find(input);
    if (!sink)
        return false;
    // attachment_index counts the output's own wires, so the wire's place must be looked up again
    // at the sink: the output's wire 2 may be the input's attachment 0.
    const int index = sink->find_attachment_by_member(member);
    if (index < 0)
        return false;
    const Node_ui_state* ui = from(a.node);
    // This goes one step deep only: the name was just found among the sink's inputs, so the call
    // takes the input branch there.
    return ui && ui->get_attachment_selected(input, index);
}

} // namespace VSKIN
} // namespace QV

/*
 * Turns the user's edits of a parameter, or of one member inside it, into graph commands with undo
 * steps around them. A full name such as p.x is split into the parameter p and the path .x; the
 * path picks the part to read or replace, since the commands store whole values. Value events go
 * to the selected nodes that have the parameter, while enabling, resetting, detaching and wiring
 * act on the one node that reference_node finds. m_pending holds the undo token of a drag from its
 * first event to its last.
 */
#include "prod/veskgui/vparam/vparam_edit_session.h"

#include "prod/veskgui/vgraph/wiring.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_library.h"

namespace QV {
namespace VPARAM {

using VGRAPH::Command_mgr;

// Destroying m_pending is what closes an open edit; the selected nodes are held by plain pointers
// and are left alone.
Edit_session::~Edit_session() = default;

// Walks the whole selection without stopping, so a later match replaces an earlier one: with A, B
// and C selected and p present on A and B, the result is B. Without a match the result is null and
// *parameter is not written, so callers start it at null.
Graph_node* Edit_session::reference_node(const std::string& name, Graph_parameter** parameter) const
{
    const std::string base = base_name(name);
    Graph_node* found = nullptr;
    for (Graph_node* node : m_selection) {
        if (!node)
            continue;
        if (Graph_parameter* p = node->inputs().find(base)) {
            found = node;
            if (parameter)
                *parameter = p;
        }
    }
    return found;
}

// The class input is looked up by the parameter's own name, and a gap on the way (no class, no
// such input, no default) falls through to the zero value. Without a type there is no zero to
// build and the result is an empty Graph_value.
Graph_value Edit_session::shown_value(const Graph_node& node, const Graph_parameter& parameter)
{
    if (parameter.has_value())
        return parameter.get_value();
    if (const COMPILER::Graph_node_class* node_class = node.get_class())
        if (const Graph_parameter* default_parameter = node_class->inputs().find(parameter.get_name()))
            if (default_parameter->has_value())
                return default_parameter->get_value();
    return parameter.get_type() ? COMPILER::make_zero_value(*parameter.get_type()) : Graph_value();
}

// Setting p.y to 9 on a node that shows (1, 2, 3) gives (1, 9, 3). Starting from the shown value
// lets a node without a value of its own take a member edit too: its other members then come from
// the class default or from zero.
bool Edit_session::patched_value(const Graph_node& node, const Graph_parameter& parameter, const std::string& name,
                                 const Graph_value& value, Graph_value& out)
{
    const std::string base = base_name(name);
    // Equal lengths mean that the name carries no path, so value already is the whole parameter.
    if (base.size() == name.size()) {
        out = value;
        return true;
    }
    // out is filled before replace_member can fail, so a caller must check the result before using
    // it.
    out = shown_value(node, parameter);
    return replace_member(parameter.get_type(), out, name.substr(base.size()), value);
}

// END_EDIT and VALUE_CHANGED share one branch: whether m_pending is set, not the kind of event,
// tells if the commit ends a drag.
void Edit_session::event(Parameter_editor_event kind, const std::string& name, const Graph_value& value)
{
    switch (kind) {
    case BEGIN_EDIT:
        // The earlier edit closes before the new one opens, so tokens close in the order
        // they were opened and each drag is a step of its own.
        m_pending.reset();
        // Resetting straight to a new token would construct it before the old one is deleted,
        // which is why the pointer is emptied first.
        m_pending.reset(new VUNDO::Undo_token("parameter edit"));
        return;
    case VALUE_CHANGING: {
        // A drag whose press this editor never saw still changes the model: it becomes an
        // undo step of its own once it ends.
        if (!m_pending)
            m_pending.reset(new VUNDO::Undo_token("parameter edit"));
        const std::string base = base_name(name);
        for (Graph_node* node : m_selection) {
            Graph_parameter* parameter = node ? node->inputs().find(base) : nullptr;
            Graph_value whole;
            // A null node, one without the parameter or one whose type the member does not fit is
            // passed over; the rest of the selection still gets the value.
            if (!parameter || !patched_value(*node, *parameter, name, value, whole))
                continue;
            Command_mgr::set_parameter_value_interactive(m_preview, node, node, parameter, whole);
        }
        return;
    }
    case END_EDIT:
    case VALUE_CHANGED: {
        const std::string base = base_name(name);
        // With a token open the live values may already equal the final one, so the equality test
        // below must not skip the command.
        const bool in_edit = m_pending != nullptr;
        for (Graph_node* node : m_selection) {
            Graph_parameter* parameter = node ? node->inputs().find(base) : nullptr;
            Graph_value whole;
            if (!parameter || !patched_value(*node, *parameter, name, value, whole))
                continue;
            // Within a drag the live changes already set the value; the command still runs so
            // that the node's dependents hear of the final one.
            if (!in_edit && parameter->has_value() && parameter->get_value() == whole && !parameter->get_ignore_value())
                continue;
            // An inherited parameter that is given a value stops inheriting, in the same step,
            // or the value would be dropped again.
            VUNDO::Undo_token step("set_parameter_value");
            if (parameter->get_ignore_value())
                parameter->set_ignore_value(false);
            // The previews' programs take the value as a uniform, as during the drag, rather
            // than being built again when the command reports the change.
            Command_mgr::set_parameter_value(m_preview, node, parameter, whole);
        }
        // Released after the loop, so that the steps of the single nodes lie inside the drag's
        // step.
        m_pending.reset();
        return;
    }
    default:
        return;
    }
}

// Enabling stores the class default, or a zero where there is none, as the node's own value, and
// shown_value then no longer looks at the class. A member path switches the entire parameter,
// because the lookup goes by its base name.
void Edit_session::set_parameter_enable_state(const std::string& name, bool enable)
{
    Graph_parameter* parameter = nullptr;
    Graph_node* node = reference_node(name, &parameter);
    if (!node || !parameter)
        return;
    // The flag and the value change in one step, so undo gives back both.
    VUNDO::Undo_token token("set_parameter_enable_state");
    // When enabling, the flag has to be cleared before the value is set, as in event, or the value
    // would be dropped.
    parameter->set_ignore_value(!enable);
    if (enable) {
        const Graph_parameter* default_parameter =
            node->get_class() ? node->get_class()->inputs().find(parameter->get_name()) : nullptr;
        Command_mgr::set_parameter_value(node, parameter,
                                         default_parameter && default_parameter->has_value()
                                             ? default_parameter->get_value()
                                             : (parameter->get_type() ? COMPILER::make_zero_value(*parameter->get_type())
                                                                      : Graph_value()));
    } else {
        // Inheriting drops the node's own value; the command tells the dependents.
        Command_mgr::set_parameter_value(node, parameter, Graph_value());
        // Set again after the command, so that the parameter ends up inheriting whatever the
        // command did to the flag.
        parameter->set_ignore_value(true);
    }
}

// A member path takes its member from the class default and puts it into the shown value: with a
// default of (1, 2, 3) and a shown (4, 5, 6), resetting p.y stores (4, 2, 6).
void Edit_session::reset_to_default(const std::string& name)
{
    Graph_parameter* parameter = nullptr;
    Graph_node* node = reference_node(name, &parameter);
    if (!node || !parameter || !parameter->get_type())
        return;
    const std::string base = base_name(name);
    if (base.size() == name.size()) {
        set_parameter_enable_state(name, true);
        return;
    }
    const Graph_parameter* default_parameter =
        node->get_class() ? node->get_class()->inputs().find(base) : nullptr;
    const Graph_value defaults = default_parameter && default_parameter->has_value()
                                     ? default_parameter->get_value()
                                     : COMPILER::make_zero_value(*parameter->get_type());
    const std::string path = name.substr(base.size());
    Graph_value member;
    Graph_value whole = shown_value(*node, *parameter);
    // Both calls must succeed before anything is stored; a path that does not fit the type leaves
    // the node as it was.
    if (!read_member(parameter->get_type(), defaults, path, member) ||
        !replace_member(parameter->get_type(), whole, path, member))
        return;
    Command_mgr::set_parameter_value(node, parameter, whole);
}

// The value copied is the shown one, so a node without its own value writes the class default back
// unchanged, or a zero where the class has none.
void Edit_session::update_parameter_default(const std::string& name)
{
    Graph_parameter* parameter = nullptr;
    Graph_node* node = reference_node(name, &parameter);
    if (!node || !parameter || !node->get_class() ||
        node->get_class()->get_kind() != COMPILER::Graph_node_class::Kind::Ambrel)
        return;
    COMPILER::Graph_node_class* node_class = node->get_class();
    Graph_parameter* class_parameter = node_class->inputs().find(parameter->get_name());
    if (!class_parameter)
        return;
    Command_mgr::set_parameter_value(node_class, class_parameter, shown_value(*node, *parameter));
}

void Edit_session::remove_attachment(const std::string& name)
{
    Graph_node* node = reference_node(name);
    if (node)
        Command_mgr::remove_input_attachment(node, name.c_str());
}

std::string Edit_session::get_attachment_name(const std::string& name) const
{
    Graph_parameter* parameter = nullptr;
    Graph_node* node = reference_node(name, &parameter);
    if (!node || !parameter || name.empty())
        return std::string();
    for (const COMPILER::Graph_attachment& attachment : parameter->attachments()) {
        if (name.find(attachment.member) == std::string::npos)
            continue;
        std::string source;
        // An attachment without a node comes from an input of the enclosing class, the same
        // meaning a null node has in Attach_candidate, so the class gives the first half of the
        // text.
        if (attachment.node)
            source = attachment.node->get_name();
        else if (node->get_owner())
            source = static_cast<const COMPILER::Graph_node_class*>(node->get_owner())->get_name();
        return source + "." + attachment.target;
    }
    return std::string();
}

namespace {

// The type name names inside its parameter; null for a bare struct or array name.
COMPILER::Graph_type_ptr target_type(const Graph_parameter& parameter, const std::string& name)
{
    const std::string base = base_name(name);
    const Graph_type_ptr& type = parameter.get_type();
    if (!type)
        return nullptr;
    if (!type->is_compound())
        return base.size() == name.size() ? type : nullptr;
    // A struct or array is wired member by member here: its bare name gives null, and
    // attachment_candidates then returns an empty list.
    if (base.size() == name.size())
        return nullptr;
    return COMPILER::member_type(type, name.substr(base.size()));
}

} // namespace

// The reference node's owner decides where to look. top_level counts just for a node without an
// owner, and if it is null as well the list stays empty.
std::vector<Edit_session::Attach_candidate> Edit_session::attachment_candidates(
    const std::string& name, const COMPILER::Graph_library* top_level) const
{
    std::vector<Attach_candidate> out;
    Graph_parameter* parameter = nullptr;
    Graph_node* node = reference_node(name, &parameter);
    if (!node || !parameter)
        return out;
    const Graph_type_ptr type = target_type(*parameter, name);
    if (!type)
        return out;
    const COMPILER::Itype_ref sink = COMPILER::to_itype(*type);
    auto offer_outputs = [&](Graph_node* source) {
        for (const Graph_parameter& output : source->outputs()) {
            const COMPILER::Itype_ref source_type = output.get_itype();
            if (!source_type || !sink || !VGRAPH::Wiring::can_attach_types(source_type.get(), sink.get()))
                continue;
            // A source that would close a cycle through node is left out. The class inputs below
            // need no such test, as they are not outputs of a node.
            if (VGRAPH::Wiring::loop_test(source, node))
                continue;
            out.push_back(Attach_candidate{source, output.get_name(), source->get_name() + "::" + output.get_name()});
        }
    };
    if (COMPILER::Ambrel_node_class* owner = node->get_owner()) {
        for (const std::unique_ptr<Graph_node>& inner : owner->nodes())
            offer_outputs(inner.get());
        for (const Graph_parameter& input : owner->inputs()) {
            const COMPILER::Itype_ref source_type = input.get_itype();
            if (source_type && sink && VGRAPH::Wiring::can_attach_types(source_type.get(), sink.get()))
                out.push_back(Attach_candidate{nullptr, input.get_name(), owner->get_name() + "::" + input.get_name()});
        }
    } else if (top_level) {
        for (const std::unique_ptr<Graph_node>& top : top_level->nodes())
            offer_outputs(top.get());
    }
    return out;
}

// The type of the target, not that of the candidate, sets the shader flag. A null candidate node,
// meaning a class input, is passed on as it is.
void Edit_session::attach(const std::string& name, const Attach_candidate& candidate)
{
    Graph_parameter* parameter = nullptr;
    Graph_node* node = reference_node(name, &parameter);
    if (!node || !parameter)
        return;
    const Graph_type_ptr type = target_type(*parameter, name);
    const bool shader = type && (type->kind == COMPILER::Graph_type_kind::Shader || type->kind == COMPILER::Graph_type_kind::Bsdf);
    Command_mgr::replace_input_attachment(node, name.c_str(), candidate.node, candidate.output.c_str(), shader);
}

// A null entry in the selection makes the answer false, whereas event and reference_node pass over
// it.
bool Edit_session::ambrel_selection() const
{
    for (Graph_node* node : m_selection)
        if (!node || !node->get_class() || node->get_class()->get_kind() != COMPILER::Graph_node_class::Kind::Ambrel)
            return false;
    return true;
}

} // namespace VPARAM
} // namespace QV

/*
 * Carries out edits on the node graph: names, parameters, values, wires, layout, nodes and
 * classes. A typical edit returns early on null, opens an Undo_token that lasts until the function
 * ends, makes the change, and tells the graph notifier or refreshes the node's UI. Tokens nest
 * when one edit calls another. Order matters for notifying: a removed node or output wire is
 * announced before it goes, a changed input afterwards. Deleting works through an explicit stack
 * of nodes, and interactive value changes are also sent along the wires to an
 * Interactive_change_target.
 */
#include "prod/veskgui/vgraph/command_mgr.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "preview/shared/notifier/graph_notifier.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vundo/mod_vundo.h"

#include <algorithm>
#include <set>
#include <utility>

namespace QV {
namespace VGRAPH {

using COMPILER::Graph_attachment;
using COMPILER::Graph_parameter_list;
using VUNDO::Undo_token;

// Builds the name of a wire's end from a parameter and the member it attaches to. "tint" with ""
// stays "tint", with "x" it becomes "tint.x", and "layers" with "[2]" becomes "layers[2]", as an
// index takes no dot.
std::string connector_name(const std::string& input, const std::string& member)
{
    if (member.empty())
        return input;
    if (member[0] == '[')
        return input + member;
    return input + "." + member;
}

// parameter may be null, which callers pass when the change concerns the node as a whole and not
// one input.
void Command_mgr::notify(Graph_node* n, const char* parameter)
{
    VESKGUI::Graph_notifier(true).notify(n, parameter, false);
}

void Command_mgr::notify(Graph_node_class* c)
{
    VESKGUI::Graph_notifier(true).notify(c);
}

void Command_mgr::rename_class(Graph_node_class* c, const char* name)
{
    if (!c || !name)
        return;
    Undo_token token("rename_class");
    c->set_name(name);
}

void Command_mgr::rename_node(Graph_node* n, const char* name)
{
    if (!n || !name)
        return;
    Undo_token token("rename_node");
    n->set_name(name);
}

// Takes a null name as the empty one, where rename_node would do nothing.
void Command_mgr::set_name(Graph_node* n, const char* name)
{
    if (!n)
        return;
    Undo_token token("set_name");
    n->set_name(name ? name : "");
}

void Command_mgr::remove_parameter(Graph_node_class* c, bool input, const char* name)
{
    if (!c)
        return;
    Undo_token token("remove_parameter (2)");
    c->remove_parameter_internal(input, name ? name : "");
}

// Gives -1 for a null class, otherwise what the class answers.
int Command_mgr::append_parameter(Graph_node_class* c, bool input, const Graph_parameter& p)
{
    if (!c)
        return -1;
    Undo_token token("append_parameter (1)");
    return c->append_parameter(input, p);
}

// The caller owns the new instance; putting it into a project, library or packaged class is an
// edit of its own.
std::unique_ptr<COMPILER::Graph_node> Command_mgr::create_class_instance(Graph_node_class* c, const char* name)
{
    if (!c)
        return nullptr;
    Undo_token token("create_class_instance");
    return c->create_instance(name ? name : "");
}

void Command_mgr::set_parameter_value(Graph_node* n, Graph_parameter* p, const Graph_value& v)
{
    if (!n || !p)
        return;
    Undo_token token("set_parameter_value");
    const std::string name = p->get_name();
    // Comparing the pointers tells the node's own input from a parameter that merely shares its
    // name, such as an output. The first is set through the node, the other directly.
    if (n->inputs().find(name) == p)
        n->set_input_value(name, v);
    else
        p->set_value(v);
    notify(n, name.c_str());
}

void Command_mgr::set_parameter_value(Graph_node_class* c, Graph_parameter* p, const Graph_value& v)
{
    if (!c || !p)
        return;
    Undo_token token("set_parameter_value");
    // The same test as for a node: p has to be the class's own input, not just carry an input's
    // name.
    if (c->inputs().find(p->get_name()) == p)
        c->set_input_value(p->get_name(), v);
    else
        p->set_value(v);
    notify(c);
}

std::unique_ptr<COMPILER::Graph_node_class> Command_mgr::library_remove_class(Graph_library* l, Graph_node_class* c)
{
    if (!l || !c)
        return nullptr;
    Undo_token token("library_remove_class");
    // For a class the library does not hold the caller gets null and the library stays as it was;
    // otherwise ownership passes to the caller.
    return l->contains(c) ? l->remove_class(c) : nullptr;
}

// Takes ownership in any case: with a null library the class is destroyed with the parameter.
COMPILER::Graph_node_class* Command_mgr::library_add_class(Graph_library* l, std::unique_ptr<Graph_node_class> c)
{
    if (!l || !c)
        return nullptr;
    Undo_token token("library_add_class");
    return l->add_class(std::move(c));
}

std::unique_ptr<COMPILER::Graph_node> Command_mgr::library_remove_node(Graph_library* l, Graph_node* n)
{
    if (!l)
        return nullptr;
    Undo_token token("library_remove_node");
    // A null node is noticed after the token was opened, so the step exists but changes nothing.
    return n ? l->remove_node(n) : nullptr;
}

COMPILER::Graph_node* Command_mgr::library_add_node(Graph_library* l, std::unique_ptr<Graph_node> n)
{
    if (!l)
        return nullptr;
    Undo_token token("library_add_node");
    return n ? l->add_node(std::move(n)) : nullptr;
}

COMPILER::Graph_node_class* Command_mgr::project_add_class(Project* pr, std::unique_ptr<Graph_node_class> c)
{
    if (!pr || !c)
        return nullptr;
    Undo_token token("project_add_class");
    // Logged before the move below, after which c is null.
    if (LOG::mod_log)
        LOG::mod_log->stat(SYSTEM::M_VGRAPH, LOG::ILogger::MISC, "Adding class '%s' to project",
                           c->get_name().c_str());
    return pr->add_node_class(std::move(c));
}

void Command_mgr::rename_parameter(Ambrel_node_class* c, bool input, const char* old_name,
                                   const char* new_name, const char* display_name)
{
    if (!c || !old_name || !new_name)
        return;
    Undo_token token("rename_parameter");
    c->rename_parameter(input, old_name, new_name, display_name ? display_name : "");
}

// The common end of the edits to a node's parameter list. It comes after the list has changed, so
// that the UI takes over the new state; n must not be null, which the callers check.
void Command_mgr::parameters_changed(Graph_node* n, const std::string& name)
{
    Graph_node_ui* ui = Graph_node_ui::from(n);
    ui->event(COMPILER::Graph_data::PARAMETER_CHANGED, n, name, std::string());
    ui->update_parameters();
}

void Command_mgr::remove_parameter(Graph_node* n, bool input, const char* name)
{
    if (!n)
        return;
    Undo_token token("remove_parameter (1)");
    // Null becomes the empty name. For a name not in the list no wire is touched, but the removal
    // and the UI refresh still run.
    const std::string parameter = name ? name : "";
    // A parameter leaves no wire behind: the other ends would name a parameter that is gone.
    if ((input ? n->inputs() : n->outputs()).find(parameter))
        n->remove_attachment(parameter, input);
    (input ? n->inputs() : n->outputs()).remove(parameter);
    parameters_changed(n, parameter);
}

void Command_mgr::insert_parameter(Graph_node* n, bool input, int index, const Graph_parameter& p)
{
    if (!n)
        return;
    Undo_token token("insert_parameter");
    (input ? n->inputs() : n->outputs()).insert(index, p);
    parameters_changed(n, p.get_name());
}

void Command_mgr::append_parameter(Graph_node* n, bool input, const Graph_parameter& p)
{
    if (!n)
        return;
    Undo_token token("append_parameter (2)");
    (input ? n->inputs() : n->outputs()).append(p);
    parameters_changed(n, p.get_name());
}

void Command_mgr::move_parameter(Graph_node* n, bool input, int from, int to)
{
    if (!n)
        return;
    Graph_parameter_list& list = input ? n->inputs() : n->outputs();
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (from < 0 || std::size_t(from) >= list.size())
        return;
    Undo_token token("move_parameter");
    // Wires name parameters by name, so a parameter moved within its list keeps them.
    const Graph_parameter moved = list[std::size_t(from)];
    // order and moved are copies, so clearing the list below does not take the parameters along.
    std::vector<Graph_parameter> order(list.begin(), list.end());
    order.erase(order.begin() + from);
    // to counts positions in the list before the removal, so it drops by one when the parameter
    // came from in front of it. In a, b, c, d moving 0 to 2 gives position 1 and b, a, c, d;
    // moving 3 to 1 gives a, d, b, c. A target out of range is clamped to the start or the end: 9
    // from 0 becomes 8, then 3.
    const int position = std::max(0, std::min(to > from ? to - 1 : to, int(order.size())));
    order.insert(order.begin() + position, moved);
    list.clear();
    for (const Graph_parameter& parameter : order)
        list.append(parameter);
    parameters_changed(n, moved.get_name());
}

void Command_mgr::move_nodes(const std::vector<Graph_node*>& nodes, float dx, float dy)
{
    if (nodes.empty())
        return;
    // One token covers the whole selection, so the nodes move as one step. An empty list has
    // returned before and opens none.
    Undo_token token("move nodes");
    for (Graph_node* node : nodes) {
        if (!node)
            continue;
        Graph_node_ui* ui = Graph_node_ui::from(node);
        ui->position[0] += dx;
        ui->position[1] += dy;
    }
}

// A node keeps two sizes, one for its open state and one for the other; open picks the pair to
// write and the other pair stays.
void Command_mgr::resize_node(Graph_node* n, bool open, float width, float height)
{
    if (!n)
        return;
    Undo_token token("resize node");
    Graph_node_ui* ui = Graph_node_ui::from(n);
    (open ? ui->open_width : ui->width) = width;
    (open ? ui->open_height : ui->height) = height;
}

void Command_mgr::rename_parameter_group(Graph_node* n, bool input, const std::string& group_key, const char* new_name)
{
    // A key starts with a dot and has at least one character behind it. An empty new name is
    // refused because an empty text does not count as a group level below.
    if (!n || !new_name || !*new_name || group_key.size() < 2 || group_key[0] != '.')
        return;
    // The key's names, outermost first: ".A.B" -> A, B.
    std::vector<std::string> path;
    // For ".A.B" the first pass finds the dot at 2 and takes "A", then at is 3; the second finds
    // none, takes "B" up to the end at 4, and at becomes 5, which ends the loop.
    for (std::string::size_type at = 1; at <= group_key.size();) {
        const std::string::size_type dot = group_key.find('.', at);
        const std::string::size_type end = dot == std::string::npos ? group_key.size() : dot;
        path.push_back(group_key.substr(at, end - at));
        at = end + 1;
    }
    Undo_token token("rename_group");
    for (Graph_parameter& parameter : input ? n->inputs() : n->outputs()) {
        const int index = parameter.find_annotation("in_group");
        if (index < 0)
            continue;
        COMPILER::Graph_annotation& annotation = parameter.annotations()[std::size_t(index)];
        if (!annotation.type || annotation.type->kind != COMPILER::Graph_type_kind::Struct)
            continue;
        // The fields that name groups, in order, as the group trees read them.
        std::vector<std::size_t> named;
        // Bounded by both the type's fields and the stored values, as the two lists are read side
        // by side. Empty texts are left out, so a level is the position among the filled string
        // fields, not the field index.
        for (std::size_t i = 0; i < annotation.type->fields.size() && i < annotation.value.elements.size(); ++i)
            if (annotation.type->fields[i].type &&
                annotation.type->fields[i].type->kind == COMPILER::Graph_type_kind::String &&
                !annotation.value.elements[i].text.empty())
                named.push_back(i);
        // A parameter grouped less deeply than the key cannot lie in that group; this also keeps
        // named[level] in range.
        if (named.size() < path.size())
            continue;
        bool inside = true;
        // Compares the leading levels only, so nested groups count as inside: for ".A.B" the texts
        // A, B, C match, while A, C do not. The loop stops at the first difference.
        for (std::size_t level = 0; level < path.size() && inside; ++level)
            inside = annotation.value.elements[named[level]].text == path[level];
        if (!inside)
            continue;
        // Rewrites just the last level of the key. With the key ".A.B" and named holding 0 and 2,
        // element 2 gets the new name and "A" stays.
        annotation.value.elements[named[path.size() - 1]].text = new_name;
        annotation.inherited = false;
    }
    // Keeps everything up to the last dot: ".A.B" renamed to "C" gives ".A." and "C", thus ".A.C",
    // and ".A" gives ".C".
    std::string renamed = group_key.substr(0, group_key.rfind('.') + 1) + new_name;
    Graph_node_ui* ui = Graph_node_ui::from(n);
    // The expanded state follows the group.
    if (Preview_variable_data* record = ui->preview_data.find(group_key)) {
        // Copied before set is called, because record points into the very container that set
        // changes.
        Preview_variable_data moved = *record;
        moved.name = renamed;
        ui->preview_data.set(renamed, moved);
    }
    // Comes last, so that the groups are built from the new texts with the state already stored
    // under the new key.
    ui->update_groups();
}

std::unique_ptr<COMPILER::Graph_node> Command_mgr::project_remove_node(Project* pr, Graph_node* n)
{
    if (!pr || !n)
        return nullptr;
    Undo_token token("project_remove_node");
    // Told while the node is still part of the project, so the walk finds its users.
    notify(n, nullptr);
    return pr->remove_node(n);
}

COMPILER::Graph_node* Command_mgr::project_add_node(Project* pr, std::unique_ptr<Graph_node> n)
{
    if (!pr || !n)
        return nullptr;
    Undo_token token("project_add_node");
    return pr->add_node(std::move(n));
}

std::unique_ptr<COMPILER::Graph_node> Command_mgr::ambrel_remove_node(Ambrel_node_class* c, Graph_node* n)
{
    if (!c || !n)
        return nullptr;
    Undo_token token("ambrel_remove_node");
    // Announced before the node leaves the class, for the same reason as in project_remove_node.
    notify(n, nullptr);
    return c->remove_node(n);
}

COMPILER::Graph_node* Command_mgr::ambrel_add_node(Ambrel_node_class* c, std::unique_ptr<Graph_node> n)
{
    if (!c || !n)
        return nullptr;
    Undo_token token("ambrel_add_node");
    return c->add_node(std::move(n));
}

void Command_mgr::remove_output_attachment(Graph_node* n, const char* output)
{
    if (!n)
        return;
    Undo_token token("remove_output_attachment (2)");
    // Announced while the wires still exist, since the node's users are reached through its
    // outputs.
    notify(n, nullptr);
    n->remove_attachment(output ? output : "", false);
}

void Command_mgr::remove_input_attachment(Graph_node* n, const char* input)
{
    if (!n)
        return;
    Undo_token token("remove_input_attachment (2)");
    const std::string name = input ? input : "";
    n->remove_attachment(name, true);
    // After the change, unlike for an output: losing an input does not cut the node off from its
    // users, and they should see the new state.
    notify(n, name.c_str());
}

void Command_mgr::remove_output_attachment(Ambrel_node_class* c, const char* output)
{
    if (!c)
        return;
    Undo_token token("remove_output_attachment (1)");
    // Announced first, as for a node's output.
    notify(c);
    c->remove_internal_output_attachment(output ? output : "");
}

void Command_mgr::remove_input_attachment(Ambrel_node_class* c, const char* input)
{
    if (!c)
        return;
    Undo_token token("remove_input_attachment (1)");
    c->remove_internal_input_attachment(input ? input : "");
    notify(c);
}

// Sets the wire and nothing more: it does not notify and does not detach what was there, which
// replace_input_attachment does first.
void Command_mgr::set_input_attachment(Graph_node* n, const char* input, Graph_node* src,
                                       const char* output, bool flag)
{
    if (!n)
        return;
    Undo_token token("set_input_attachment (2)");
    n->set_input_attachment(input ? input : "", src, output ? output : "", flag);
}

void Command_mgr::set_input_attachment(Ambrel_node_class* c, const char* input, Graph_node* src,
                                       const char* output, bool flag)
{
    if (!c)
        return;
    Undo_token token("set_input_attachment (1)");
    c->set_internal_input_attachment(input ? input : "", src, output ? output : "", flag);
}

void Command_mgr::replace_input_attachment(Graph_node* n, const char* input, Graph_node* src,
                                           const char* output, bool flag)
{
    if (!n)
        return;
    Undo_token token("replace_input_attachment (2)");
    const std::string name = input ? input : "";
    std::string head, member;
    // The name is split into the parameter and the member, so that just a wire on the same member
    // is removed. Replacing "tint.x" leaves a wire on "tint.y" in place.
    Graph_parameter::split_attachment_name(name, head, member);
    const Graph_parameter* parameter = n->inputs().find(head);
    if (parameter && parameter->find_attachment_by_member(member) >= 0)
        n->remove_attachment(name, true);
    n->set_input_attachment(name, src, output ? output : "", flag);
}

void Command_mgr::replace_input_attachment(Ambrel_node_class* c, const char* input, Graph_node* src,
                                           const char* output, bool flag)
{
    if (!c)
        return;
    Undo_token token("replace_input_attachment (1)");
    const std::string name = input ? input : "";
    std::string head, member;
    Graph_parameter::split_attachment_name(name, head, member);
    // Seen from inside a packaged class, its outputs are the ends that take wires, so what is
    // called input here is looked up among the outputs.
    const Graph_parameter* parameter = c->outputs().find(head);
    if (parameter && parameter->find_attachment_by_member(member) >= 0)
        c->remove_internal_input_attachment(name);
    c->set_internal_input_attachment(name, src, output ? output : "", flag);
}

// The component is found by its node name, and the exchange is made by renaming alone; no wire is
// changed here. With a null n the old node just gives up the name.
void Command_mgr::replace_material_component_attachment(Ambrel_node_class* c, Project* pr,
                                                        const char* component, Graph_node* n)
{
    Undo_token token("replace_material_component_attachment");
    if (!c || !component)
        return;
    // The old node has to lose the name before n gets it, or two nodes would carry it at once. Its
    // new name comes from its class, or "node" without one; without a project "_1" is added
    // instead of asking for a unique name.
    if (Graph_node* old = c->find_node(component)) {
        const std::string base = old->get_class() ? old->get_class()->get_name() : std::string("node");
        const std::string unique = pr ? pr->make_unique_node_name(base, old) : base + "_1";
        set_name(old, unique.c_str());
    }
    if (n) {
        set_name(n, component);
        notify(n, nullptr);
    }
    notify(c);
}

// A null container means that the node belongs to the project. first must not be null, which both
// callers check.
void Command_mgr::delete_node(Ambrel_node_class* container, Graph_node* first, Project* pr)
{
    // Deleting the last instance of a packaged class deletes the nodes inside it, which may
    // be last instances themselves: the nodes still to delete are kept in a list rather than
    // on the call stack, however deep the classes nest.
    struct Pending {
        Ambrel_node_class* container;
        Graph_node* node;
    };
    std::vector<Pending> pending;
    pending.push_back(Pending{container, first});
    // The first deletion's token spans the inner deletions, which nest in it as one step.
    Undo_token whole(container ? "ambrel_delete_node" : "project_delete_node");
    bool outermost = true;
    while (!pending.empty()) {
        const Pending item = pending.back();
        pending.pop_back();
        // Opened for the inner deletions only, as whole already stands for the first. It closes at
        // the end of each pass, always before whole does.
        std::unique_ptr<Undo_token> token;
        if (!outermost)
            token.reset(new Undo_token(item.container ? "ambrel_delete_node" : "project_delete_node"));
        outermost = false;
        Graph_node* n = item.node;
        // Walks copies, because removing a wire changes the attachment lists of the parameters.
        const std::vector<Graph_parameter> inputs(n->inputs().begin(), n->inputs().end());
        for (const Graph_parameter& input : inputs)
            for (const Graph_attachment& attachment : input.attachments())
                remove_input_attachment(n, connector_name(input.get_name(), attachment.member).c_str());
        const std::vector<Graph_parameter> outputs(n->outputs().begin(), n->outputs().end());
        for (const Graph_parameter& output : outputs)
            for (const Graph_attachment& attachment : output.attachments()) {
                // A wire is removed from the end that takes it. An attachment without a node leads
                // to an output of the surrounding class, so it is removed there; in a project
                // there is no such class.
                if (attachment.node)
                    remove_input_attachment(attachment.node, attachment.target.c_str());
                else if (item.container)
                    remove_input_attachment(item.container, attachment.target.c_str());
            }
        Graph_node_class* node_class = n->get_class();
        // True just when n is the one instance left. It is asked before n is removed, while the
        // class still lists it.
        if (node_class && node_class->instances().size() == 1 && node_class->instances()[0] == n)
            if (Ambrel_node_class* graph = as_packaged(node_class))
                for (std::size_t i = graph->nodes().size(); i-- > 0;)
                    pending.push_back(Pending{graph, graph->nodes()[i].get()});
        // The wires are gone by now, but the node still belongs to its project or class.
        notify(n, nullptr);
        // Owns the node until the end of the pass. Being declared after token, it is destroyed
        // before token closes, so the node's end still falls within the step.
        std::unique_ptr<Graph_node> removed =
            item.container ? item.container->remove_node(n) : (pr ? pr->remove_node(n) : nullptr);
        (void)removed;
    }
}

void Command_mgr::project_delete_node(Project* pr, Graph_node* n)
{
    if (!pr || !n)
        return;
    delete_node(nullptr, n, pr);
}

// pr may be null: a node with a container is removed from that container, and so are the inner
// nodes that follow from it.
void Command_mgr::ambrel_delete_node(Ambrel_node_class* c, Graph_node* n, Project* pr)
{
    if (!c || !n)
        return;
    delete_node(c, n, pr);
}

void Command_mgr::delete_node_class_nodes(Project* pr, const Graph_node_class* c)
{
    const Ambrel_node_class* graph = as_packaged(c);
    if (!graph)
        return;
    // The nodes are listed first, since each deletion shortens the class's own list. Classes that
    // are not packaged hold no nodes and have returned already.
    std::vector<Graph_node*> inner;
    for (const std::unique_ptr<Graph_node>& node : graph->nodes())
        inner.push_back(node.get());
    for (Graph_node* node : inner)
        ambrel_delete_node(const_cast<Ambrel_node_class*>(graph), node, pr);
}

void Command_mgr::check_node_class_for_instances(Project* pr, const Graph_node_class* c)
{
    if (!c || !pr)
        return;
    // Inner classes are decided before the class using them; a class that holds itself,
    // directly or further down, is visited once.
    std::vector<std::pair<const Graph_node_class*, bool>> pending;
    std::set<const Graph_node_class*> seen;
    pending.push_back(std::make_pair(c, false));
    while (!pending.empty()) {
        const Graph_node_class* current = pending.back().first;
        const bool decide = pending.back().second;
        pending.pop_back();
        if (decide) {
            // A class stays if it has instances left or is not among the project's classes. After
            // a removal the loop goes straight on without touching current again.
            if (current->instances().empty() && pr->contains_node_class(current))
                pr->remove_node_class(current);
            continue;
        }
        if (!seen.insert(current).second)
            continue;
        pending.push_back(std::make_pair(current, true));
        if (const Ambrel_node_class* graph = as_packaged(current))
            for (std::size_t i = graph->nodes().size(); i-- > 0;)
                if (const Graph_node_class* inner = graph->nodes()[i]->get_class())
                    pending.push_back(std::make_pair(inner, false));
    }
}

void Command_mgr::has_node_class_instances(Project* pr, const Graph_node_class* c, bool& result)
{
    (void)pr;
    // For a null class result keeps its value, so the caller has to set it beforehand.
    if (c)
        result = !c->instances().empty();
}

void Command_mgr::check_classes(const Graph_node_class* c,
                                const std::map<std::string, Graph_node_class*>& project_classes,
                                std::vector<const Graph_node_class*>& missing,
                                std::vector<const Graph_node_class*>& differing,
                                COMPILER::Graph_class_map& correspondence,
                                COMPILER::Graph_class_map& visited)
{
    VESKGUI::sort_needed_classes(c, project_classes, missing, differing, correspondence, visited);
}

// Appends the characters allowed in a name to out, which is not cleared first, and drops the
// others. Letters and underscores pass anywhere, digits and blanks from the second position of
// text on: "2nd layer!" gives "nd layer".
void Command_mgr::test_chars_for_validness(const char* text, std::string& out)
{
    if (!text)
        return;
    for (std::size_t i = 0; text[i]; ++i) {
        // Where char is signed, a byte of 128 or more would be negative and slip past the next
        // test. That test drops the bytes of a UTF-8 character beyond ASCII one by one, so nothing
        // of it remains.
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte >= 128)
            continue;
        const bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
        const bool digit = byte >= '0' && byte <= '9';
        if (byte == '_' || (i == 0 ? letter : (letter || digit || byte == ' ')))
            out += char(byte);
    }
}

// Tells the target about the value for n and the nodes that follow it, naming the node reached and
// the origin that owns the parameter. One refusal makes the result false, but the walk goes on to
// the end. With a null target the result is true.
bool Command_mgr::reach_downstream(Interactive_change_target* r, Graph_node* n, Graph_node* origin,
                                   const std::string& parameter, const Graph_value& v)
{
    bool ok = true;
    // Downstream, each consumer once, so that a cycle read from a file ends.
    std::vector<Graph_node*> pending(1, n);
    std::set<Graph_node*> seen;
    seen.insert(n);
    while (!pending.empty()) {
        Graph_node* current = pending.back();
        pending.pop_back();
        if (r && !r->interactive_parameter_change(current->get_name(), origin->get_name(), parameter, v))
            ok = false;
        std::vector<Graph_node*> consumers;
        for (const Graph_parameter& output : current->outputs())
            for (const Graph_attachment& attachment : output.attachments())
                if (attachment.node && seen.insert(attachment.node).second)
                    consumers.push_back(attachment.node);
        // Added in reverse, so that the first consumer is taken next and its own consumers come
        // before its siblings.
        pending.insert(pending.end(), consumers.rbegin(), consumers.rend());
    }
    return ok;
}

// Opens no undo token of its own, unlike the other ways of setting a value here.
bool Command_mgr::set_parameter_value_interactive(Interactive_change_target* r, Graph_node* n,
                                                  Graph_node* origin, Graph_parameter* p,
                                                  const Graph_value& v)
{
    if (!n || !origin || !p)
        return false;
    const std::string parameter = p->get_name();
    // The value is stored, and the notifier told below, only when n owns the parameter. For
    // another n just the target hears of the change, under the origin's name.
    if (n == origin)
        p->set_value(v);
    const bool ok = reach_downstream(r, n, origin, parameter, v);
    if (n == origin)
        notify(n, parameter.c_str());
    return ok;
}

void Command_mgr::set_parameter_value(Interactive_change_target* r, Graph_node* n, Graph_parameter* p,
                                      const Graph_value& v)
{
    if (!n || !p)
        return;
    // Only the node's own input is a uniform of the programs that show it.
    if (r && n->inputs().find(p->get_name()) == p)
        reach_downstream(r, n, n, p->get_name(), v);
    set_parameter_value(n, p, v);
}

} // namespace VGRAPH
} // namespace QV

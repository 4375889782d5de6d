/*
 * Carries out the canvas commands on a node's parameters. Questions to the user go through a
 * Parameter_edit_host, changes to names, values and attachments go through Command_mgr, and
 * Graph_node_ui holds the selection and the open state of rows, keyed by parameter name, member
 * path or group key. A packaged class shares its interface with its instances, so removing or
 * renaming a declared parameter works on the class, while a value is set on the one node. Methods
 * that take a project invalidate its views after a change, and that project may be null.
 */
#include "prod/veskgui/vgraph/parameter_edits.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "prod/veskgui/vgraph/ambrel_interface.h"
#include "prod/veskgui/vgraph/canvas_edits.h"
#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vgraph/parameter_groups.h"
#include "prod/veskgui/vundo/mod_vundo.h"
#include "shadergraph/model/compiler_graph_identifier.h"

namespace QV {
namespace VGRAPH {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Graph_parameter;
using COMPILER::Graph_value;

// The class decides the route. A name it does not declare belongs to this node alone and is
// removed here; a declared one has to go from the class and from its instances together, or the
// two would no longer match. No undo token is opened here, as remove_parameters holds one around
// its calls.
bool Parameter_edits::remove_parameter(Graph_node* node, bool input, const std::string& name)
{
    if (!node)
        return false;
    Graph_node_class* node_class = node->get_class();
    const bool declared = node_class && (input ? node_class->inputs() : node_class->outputs()).find(name);
    if (!declared) {
        const Graph_parameter* own = (input ? node->inputs() : node->outputs()).find(name);
        if (!own)
            return false;
        // Attachments are cut while the parameter still exists, because the command identifies
        // them by node and parameter name.
        if (!own->attachments().empty()) {
            if (input)
                Command_mgr::remove_input_attachment(node, name.c_str());
            else
                Command_mgr::remove_output_attachment(node, name.c_str());
        }
        Command_mgr::remove_parameter(node, input, name.c_str());
        return true;
    }
    Ambrel_node_class* graph = as_packaged(node_class);
    if (!graph) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_VGRAPH, LOG::ILogger::MISC, 5, "Can not remove an input from a kvd node");
        return false;
    }
    // A local copy of the list, so the commands run in the loop cannot disturb the iteration.
    const std::vector<Graph_node*> instances = graph->instances();
    for (Graph_node* instance : instances) {
        if (input)
            Command_mgr::remove_input_attachment(instance, name.c_str());
        else
            Command_mgr::remove_output_attachment(instance, name.c_str());
        Command_mgr::remove_parameter(instance, input, name.c_str());
    }
    // Inside the packaged graph the sides are swapped: a class input feeds the inner nodes and so
    // acts as a source there. Its inner connections are therefore cut with the output call, and
    // those of a class output with the input call.
    if (input)
        Command_mgr::remove_output_attachment(graph, name.c_str());
    else
        Command_mgr::remove_input_attachment(graph, name.c_str());
    // The cast selects the overload that takes a class instead of a node.
    Command_mgr::remove_parameter(static_cast<Graph_node_class*>(graph), input, name.c_str());
    return true;
}

// The name given decides the scope: if it is part of the selection, the selected parameters of
// that side go with it, otherwise it goes alone and the selection is left as it is. One undo token
// spans the whole loop, so the removals form a single step.
int Parameter_edits::remove_parameters(VESKGUI::Project* project, Graph_node* node, bool input, const std::string& name)
{
    if (!node || !(input ? node->inputs() : node->outputs()).find(name))
        return 0;
    VUNDO::Undo_token token("remove_parameter");
    Graph_node_ui* ui = Graph_node_ui::from(node);
    int removed = 0;
    if (ui->get_parameter_selected(name)) {
        // Names are collected before the first removal, since each removal alters the list being
        // walked. The walk runs from the end, so with a, b and c selected the order is c, b, a.
        std::vector<std::string> names;
        const COMPILER::Graph_parameter_list& list = input ? node->inputs() : node->outputs();
        for (std::size_t i = list.size(); i-- > 0;)
            if (ui->get_parameter_selected(list[i].get_name()))
                names.push_back(list[i].get_name());
        for (const std::string& each : names)
            if (remove_parameter(node, input, each))
                ++removed;
        ui->clear_parameter_selection();
    } else if (remove_parameter(node, input, name)) {
        removed = 1;
    }
    // The height follows the removals that succeeded, not the size of the selection: three
    // selected with one refused gives two rows.
    if (node->get_class())
        Ambrel_interface::shrink_instances(node->get_class(), input, float(removed) * Canvas_edits::row_height);
    if (project)
        project->invalidate_views();
    return removed;
}

// The parameter must exist both on the class and on this node: the class is what gets renamed, the
// node's copy supplies the display name offered in the dialog. A class that is not packaged, a
// cancelled dialog or a name left empty by the character check ends without a change.
bool Parameter_edits::rename_parameter(VESKGUI::Project* project, Graph_node* node, bool input,
                                       const std::string& name, Parameter_edit_host* host)
{
    if (!node || !host || !node->get_class())
        return false;
    Graph_node_class* node_class = node->get_class();
    const Graph_parameter* declared = (input ? node_class->inputs() : node_class->outputs()).find(name);
    const Graph_parameter* own = (input ? node->inputs() : node->outputs()).find(name);
    if (!declared || !own)
        return false;
    Ambrel_node_class* graph = as_packaged(node_class);
    if (!graph) {
        if (project)
            project->invalidate_views();
        return false;
    }
    std::string entered_name, entered_display;
    // A display name that merely equals the internal name is offered as blank, so the dialog shows
    // text only for a separate one.
    const std::string shown = own->get_display_name() == own->get_name() ? std::string() : own->get_display_name();
    if (!host->ask_parameter_names(name, shown, false, entered_name, entered_display)) {
        if (project)
            project->invalidate_views();
        return false;
    }
    std::string new_name, display;
    Command_mgr::test_chars_for_validness(entered_name.c_str(), new_name);
    Command_mgr::test_chars_for_validness(entered_display.c_str(), display);
    if (new_name.empty())
        return false;
    // An unchanged name skips both steps. Uniqueness is tested only if the legal form still
    // differs, because the parameter itself already holds its old name and would otherwise count
    // as a clash and be given another one.
    if (new_name != name) {
        new_name = COMPILER::make_legal_korvid_identifier(new_name);
        if (new_name != name)
            new_name = Ambrel_interface::make_ambrel_parameter_name_unique(graph, new_name);
    }
    // Null tells the command that there is no display name apart from the internal one; entering
    // "tint" for both passes null.
    Command_mgr::rename_parameter(graph, input, name.c_str(), new_name.c_str(),
                                  display == new_name ? nullptr : display.c_str());
    if (project)
        project->invalidate_views();
    return true;
}

void Parameter_edits::select_parameters(Graph_node* node, int command)
{
    if (!node)
        return;
    Graph_node_ui* ui = Graph_node_ui::from(node);
    if (command == Parameter_groups::DESELECT_ALL) {
        ui->clear_parameter_selection();
    } else {
        // Selection is stored by name, so INVERT reads the present state of each name just before
        // writing it.
        for (const COMPILER::Graph_parameter_list* list : {&node->inputs(), &node->outputs()})
            for (const Graph_parameter& parameter : *list)
                ui->set_parameter_selected(parameter.get_name(), command == Parameter_groups::INVERT
                                                                     ? !ui->get_parameter_selected(parameter.get_name())
                                                                     : true);
    }
    // Group rows are separate selection entries. The empty prefix gives them keys with a leading
    // dot, such as .A.B, which keeps them apart from parameter names. A side may have no tree.
    for (const Graph_node_ui::Group_tree* tree : {ui->get_input_groups(), ui->get_output_groups()})
        if (tree)
            Parameter_groups::select_groups(ui, "", *tree, command);
}

// Open state is kept per context and row path, so each path is rebuilt here: a struct field
// appends ".name" and an array element "[i]", as in light.samples[2].
void Parameter_edits::expand_collapse_parameters(Graph_node* node, const std::string& context, bool open)
{
    if (!node)
        return;
    Graph_node_ui* ui = Graph_node_ui::from(node);
    // Rows are visited with a list of pending (path, type) pairs, so deep types end.
    std::vector<std::pair<std::string, COMPILER::Graph_type_ptr>> pending;
    for (const COMPILER::Graph_parameter_list* list : {&node->inputs(), &node->outputs()})
        for (const Graph_parameter& parameter : *list)
            pending.emplace_back(parameter.get_name(), parameter.get_type());
    std::size_t visited = 0;
    // The cap bounds the total work for large nested arrays; rows still pending when it is reached
    // keep their state.
    while (!pending.empty() && visited < 100000) {
        ++visited;
        // Taken as a copy, because the entry is popped at once and the pushes below may reallocate
        // the list.
        const auto current = pending.back();
        pending.pop_back();
        const COMPILER::Itype_ref type = current.second ? COMPILER::to_itype(*current.second) : COMPILER::Itype_ref();
        if (Preview_variable_data* row = ui->get_preview_data(context, current.first, type.get()))
            row->show_children = open;
        // A row without a type can still be opened or closed above, but it has no children to add.
        if (!current.second)
            continue;
        if (current.second->kind == COMPILER::Graph_type_kind::Struct) {
            for (const COMPILER::Graph_field& field : current.second->fields)
                pending.emplace_back(current.first + "." + field.name, field.type);
        } else if (current.second->kind == COMPILER::Graph_type_kind::Array && current.second->array_size > 0) {
            for (int i = 0; i < current.second->array_size && i < max_array_size; ++i)
                pending.emplace_back(current.first + "[" + std::to_string(i) + "]", current.second->element);
        }
    }
    for (const Graph_node_ui::Group_tree* tree : {ui->get_input_groups(), ui->get_output_groups()})
        if (tree)
            Parameter_groups::expand_collapse_groups(ui, context, "", *tree, open);
}

// Reading stops at the first character that is not a digit, so "12 items" gives 12, while "-3" and
// an empty text give 0. The limit is tested after each digit, which also keeps a long run of
// digits from overflowing: with limit 65536, "700000" stops at 70000 and returns 65537.
int Parameter_edits::read_count(const std::string& text, int limit)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    long long count = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        count = count * 10 + (text[at] - '0');
        if (count > limit)
            return limit + 1;
    }
    return int(count);
}

bool Parameter_edits::edit_array_size(VESKGUI::Project* project, Graph_node* node, Graph_parameter* parameter,
                                      Parameter_edit_host* host)
{
    if (!node || !parameter || !host)
        return false;
    const COMPILER::Graph_type_ptr& type = parameter->get_type();
    // A negative array_size marks an unsized array; one with a fixed size belongs to its type and
    // is refused. The element type is needed to build new elements.
    if (!type || type->kind != COMPILER::Graph_type_kind::Array || type->array_size >= 0 || !type->element)
        return false;
    const std::size_t old_count = parameter->has_value() ? parameter->get_value().elements.size() : 0;
    std::string entry = std::to_string(old_count);
    if (!host->ask_text("Enter array size:", entry))
        return false;
    const int count = read_count(entry, max_array_size);
    // Also catches text without a leading number, which read_count reports as 0.
    if (count < 2) {
        host->show_message("Array size must be greater than one.");
        return false;
    }
    if (count > max_array_size) {
        host->show_message("Array size must not be greater than " + std::to_string(max_array_size) + ".");
        return false;
    }
    // The new value is built completely before the command sets it. Going from 3 elements to 5
    // copies 0 to 2 and zero-fills 3 and 4; going from 3 to 2 drops the last. Without a value
    // old_count is 0, so the old elements are never read.
    Graph_value value;
    value.elements.reserve(std::size_t(count));
    for (std::size_t i = 0; i < std::size_t(count); ++i)
        value.elements.push_back(i < old_count ? parameter->get_value().elements[i]
                                               : COMPILER::make_zero_value(*type->element));
    Command_mgr::set_parameter_value(node, parameter, value);
    if (project)
        project->invalidate_views();
    return true;
}

bool Parameter_edits::edit_parameter(VESKGUI::Project* project, Graph_node* node, int parameter_index,
                                     const std::string& member, bool use_dialog, Parameter_edit_host* host,
                                     const COMPILER::File_finder* finder)
{
    if (!node || !host || parameter_index < 0 || std::size_t(parameter_index) >= node->inputs().size())
        return false;
    Graph_parameter* parameter = &node->inputs()[std::size_t(parameter_index)];
    const COMPILER::Graph_type_ptr& type = parameter->get_type();
    if (!type)
        return false;
    const Graph_value whole = parameter->get_value();
    COMPILER::Graph_type_ptr edited_type = type;
    Graph_value current = whole;
    // From here current and edited_type describe the part being edited, while whole keeps the full
    // value that the part has to be put back into.
    if (!member.empty()) {
        edited_type = COMPILER::member_type(type, member);
        if (!edited_type || !member_value(type, whole, member, current))
            return false;
    }
    const std::string label = parameter->get_name() + member;
    // Non-null only for a member edit, where the setter needs the surrounding value as well as the
    // part.
    const Graph_value* outer = member.empty() ? nullptr : &whole;
    bool set = false;
    using K = COMPILER::Graph_type_kind;
    const K kind = edited_type->kind;
    // Tested before the general vector case, which could otherwise take a vector named Color and
    // leave use_dialog without effect.
    if (kind == K::Vector && edited_type->name == "Color") {
        set = use_dialog ? Canvas_edits::set_parameter_with_dialog(node, parameter, label, *edited_type, current, outer,
                                                                   member, host)
                         : Canvas_edits::set_parameter_with_color_picker(node, parameter, label, current, outer,
                                                                         member, host);
    } else if (kind == K::Bool || kind == K::Int || kind == K::Float || (kind == K::Vector && edited_type->rows == 1)) {
        set = Canvas_edits::set_parameter_with_dialog(node, parameter, label, *edited_type, current, outer, member,
                                                      host);
    } else if (kind == K::Texture) {
        std::string path;
        if (host->choose_texture_file(path) && !path.empty()) {
            Graph_value chosen = current;
            // An empty result from crop_path falls back to the full path, so the choice is not
            // lost.
            chosen.text = finder ? finder->crop_path("texture", path) : path;
            if (chosen.text.empty())
                chosen.text = path;
            // The member is written into a copy of the whole value, and the parameter receives
            // that copy in one command.
            Graph_value changed = whole;
            if (member.empty() || set_member_value(type, changed, member, chosen)) {
                Command_mgr::set_parameter_value(node, parameter, member.empty() ? chosen : changed);
                set = true;
            }
        }
    }
    if (set && project)
        project->invalidate_views();
    return set;
}

} // namespace VGRAPH
} // namespace QV

/*
 * Carries out edits and builds status texts for the canvas: reloading shader classes whose files
 * changed, entering parameter values, switching a preview's object and adding outputs for state
 * variables. A value from the dialog or the colour picker goes through commit_entered(), which
 * uses it directly or places it in one member of a larger value, and then reaches the model as a
 * Command_mgr command; enumeration choices and new outputs become commands too. What needs the
 * user or the editor is asked of a host object passed in, and a cancelled question leaves the
 * parameter as it was.
 */
#include "prod/veskgui/vgraph/canvas_edits.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "preview/shared/notifier/graph_notifier.h"
#include "prod/veskgui/vgraph/ambrel_interface.h"
#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vgraph/parameter_edits.h"
#include "prod/veskgui/vgraph/mod_vgraph.h"
#include "preview/shared/vsettings/vsettings.h"
#include "prod/veskgui/vundo/mod_vundo.h"
#include "shadergraph/model/compiler_graph_io.h"

#include <iterator>

namespace QV {
namespace VGRAPH {

using COMPILER::Graph_node;
using COMPILER::Graph_parameter;

namespace {

// The text of a struct annotation's first field; empty when there is none.
std::string annotation_text(const std::vector<COMPILER::Graph_annotation>& annotations, const char* name)
{
    for (const COMPILER::Graph_annotation& annotation : annotations)
        if (annotation.type && annotation.get_name() == name && !annotation.value.elements.empty())
            return annotation.value.elements[0].text;
    return std::string();
}

} // namespace

// Reloads changed files and spreads the outcome: classes the project uses are refreshed, new ones
// are offered to the host and vanished ones withdrawn. Nothing happens when automatic reload is
// switched off or a code editor is open.
void Canvas_edits::activate(VESKGUI::Project* project, Reload_host* host)
{
    bool reload = true;
    VSETTINGS::Settings::instance()->get(Mod_vgraph::m_auto_reload_setting, reload);
    if (!reload || !host || host->code_editor_open())
        return;
    std::vector<COMPILER::Source_node_class*> reloaded, added;
    std::vector<std::string> removed;
    std::vector<COMPILER::Korvid_error> errors;
    if (!host->reload_changed_files(reloaded, added, removed, errors))
        return;
    bool redraw = false;
    for (COMPILER::Source_node_class* node_class : reloaded) {
        if (!node_class)
            continue;
        if (LOG::mod_log)
            LOG::mod_log->stat(SYSTEM::M_VGRAPH, LOG::ILogger::IO, "reloading class '%s'",
                               node_class->get_name().c_str());
        // The reloaded class serves only for its name here; what gets refreshed is the project's
        // own class of that name, if it has one. The kind test is what makes the downcast below
        // valid.
        COMPILER::Graph_node_class* own = project ? project->find_node_class(node_class->get_name()) : nullptr;
        if (own && own->get_kind() == COMPILER::Graph_node_class::Kind::Source_code) {
            // Done before the notification, so that whoever reacts to it finds the instances' UI
            // data already updated.
            update_kvd_class_instances(static_cast<COMPILER::Source_node_class*>(own));
            VESKGUI::Graph_notifier(true).notify(own);
            redraw = true;
        }
    }
    for (COMPILER::Source_node_class* node_class : added) {
        if (!node_class)
            continue;
        if (LOG::mod_log)
            LOG::mod_log->stat(SYSTEM::M_VGRAPH, LOG::ILogger::IO, "adding class '%s' to toolbox",
                               node_class->get_name().c_str());
        host->class_added(node_class);
        // A file that now yields a class no longer counts as broken. erase() returns the iterator
        // after the removed entry, so the loop steps forward by itself only when it keeps one.
        auto& broken = COMPILER::broken_source_files();
        for (auto i = broken.begin(); i != broken.end();)
            i = i->file == node_class->get_source_file() ? broken.erase(i) : std::next(i);
    }
    for (const std::string& name : removed) {
        if (LOG::mod_log)
            LOG::mod_log->stat(SYSTEM::M_VGRAPH, LOG::ILogger::IO, "class '%s' no longer available", name.c_str());
        host->class_removed(name);
    }
    if (redraw)
        host->redraw();
    if (!errors.empty())
        host->show_errors(errors);
}

// Scales by 255 and cuts off the fraction, so 0.5 becomes 127 and reads back as about 0.498.
// Values outside 0 to 1 are clamped before the cast, because converting an out-of-range float to
// unsigned char is undefined.
void Canvas_edits::colour_to_picker(const float rgba[4], unsigned char rgb[3])
{
    for (int i = 0; i < 3; ++i) {
        const float c = rgba[i];
        // NaN counts as below 0.
        rgb[i] = !(c >= 0.0f) ? 0 : c > 1.0f ? 255 : static_cast<unsigned char>(c * 255.0f);
    }
}

void Canvas_edits::colour_from_picker(const unsigned char rgb[3], float rgba[4])
{
    for (int i = 0; i < 3; ++i)
        rgba[i] = float(rgb[i]) / 255.0f;
    rgba[3] = 1.0f;
}

std::string Canvas_edits::value_dialog_text(const std::string& label) { return "Enter a new value for " + label; }

namespace {

// The new value of the parameter: the entered one, or whole with its member replaced.
bool commit_entered(Graph_node* node, Graph_parameter* parameter, const COMPILER::Graph_value& entered,
                    const COMPILER::Graph_value* whole, const std::string& member, Parameter_edit_host* host)
{
    Interactive_change_target* renderer = host->interactive_renderer();
    if (!whole) {
        Command_mgr::set_parameter_value(renderer, node, parameter, entered);
        return true;
    }
    // Works on a copy, so when the member cannot be set nothing has changed and no command is
    // made. For a whole of (1, 2, 3), replacing the second member with 5 sends (1, 5, 3) as one
    // command.
    COMPILER::Graph_value changed = *whole;
    if (!set_member_value(parameter->get_type(), changed, member, entered))
        return false;
    Command_mgr::set_parameter_value(renderer, node, parameter, changed);
    return true;
}

} // namespace

// type and value describe what the dialog edits, which is the parameter itself when whole is null
// and otherwise just the named member. True means that the command was issued; a cancelled dialog
// or a member that cannot be set gives false.
bool Canvas_edits::set_parameter_with_dialog(Graph_node* node, Graph_parameter* parameter, const std::string& label,
                                             const COMPILER::Graph_type& type, const COMPILER::Graph_value& value,
                                             const COMPILER::Graph_value* whole, const std::string& member,
                                             Parameter_edit_host* host)
{
    if (!node || !parameter || !host)
        return false;
    COMPILER::Graph_value entered = value;
    if (!host->ask_value(value_dialog_text(label), type, entered))
        return false;
    return commit_entered(node, parameter, entered, whole, member, host);
}

bool Canvas_edits::set_parameter_with_color_picker(Graph_node* node, Graph_parameter* parameter,
                                                   const std::string& label, const COMPILER::Graph_value& value,
                                                   const COMPILER::Graph_value* whole, const std::string& member,
                                                   Parameter_edit_host* host)
{
    if (!node || !parameter || !host)
        return false;
    // A value with fewer than four numbers keeps these defaults for the rest: (0.2, 0.4) becomes
    // (0.2, 0.4, 0, 1).
    float rgba[4] = {0, 0, 0, 1};
    for (std::size_t i = 0; i < 4 && i < value.numbers.size(); ++i)
        rgba[i] = float(value.numbers[i]);
    unsigned char rgb[3];
    colour_to_picker(rgba, rgb);
    if (!host->pick_colour(value_dialog_text(label), rgb))
        return false;
    colour_from_picker(rgb, rgba);
    COMPILER::Graph_value entered;
    entered.numbers.assign(rgba, rgba + 4);
    return commit_entered(node, parameter, entered, whole, member, host);
}

// Describes the parameter under the pointer if the element is an input or output and the index is
// valid; any other case falls through to the description of the node's class, and the text is
// empty when that has none.
std::string Canvas_edits::status_from_annotation(const Graph_node* node, Graph_node_ui::Element element,
                                                 int parameter_index)
{
    if (!node)
        return std::string();
    const COMPILER::Graph_parameter_list* list = nullptr;
    if (element == Graph_node_ui::ELEM_INPUT || element == Graph_node_ui::ELEM_INPUT_ROW)
        list = &node->inputs();
    else if (element == Graph_node_ui::ELEM_OUTPUT || element == Graph_node_ui::ELEM_OUTPUT_ROW)
        list = &node->outputs();
    if (list && parameter_index >= 0 && std::size_t(parameter_index) < list->size()) {
        const Graph_parameter& parameter = (*list)[std::size_t(parameter_index)];
        const COMPILER::Itype_ref type = parameter.get_itype();
        // Gives for instance "Parameter Scale (type float): Size of the pattern"; without a
        // description annotation the text stops at the bracket.
        const std::string head = "Parameter " + parameter.get_display_name() + " (type " +
                                 (type ? std::string(type->get_name()) : std::string()) + ")";
        const std::string description = annotation_text(parameter.annotations(), "description");
        return description.empty() ? head : head + ": " + description;
    }
    const COMPILER::Graph_node_class* node_class = node->get_class();
    if (!node_class)
        return std::string();
    const std::string description = annotation_text(node_class->annotations(), "description");
    if (description.empty())
        return std::string();
    std::string shown = annotation_text(node_class->annotations(), "display_name");
    if (shown.empty())
        shown = node->get_name();
    return "Node " + shown + ": " + description;
}

void Canvas_edits::set_preview_object(Preview_variable_data* preview, int object, VESKGUI::Project* project)
{
    if (!preview)
        return;
    {
        // The inner block limits the token to the change of the object and its textures; it is
        // gone before the views are invalidated.
        VUNDO::Undo_token token("set preview type");
        preview->preview_object = object;
        preview->invalidate_textures();
    }
    if (project)
        project->invalidate_views();
}

namespace {

// The enumeration named like the input's type, with its values: the model's types keep only
// the name, so the values come from the declarations of the node's source.
COMPILER::Itype_ref enumeration_of(const Graph_node* node, const Graph_parameter& parameter)
{
    const COMPILER::Graph_type_ptr& type = parameter.get_type();
    if (!type || type->kind != COMPILER::Graph_type_kind::Enum)
        return COMPILER::Itype_ref();
    const COMPILER::Graph_node_class* node_class = node->get_class();
    if (!node_class || node_class->get_kind() != COMPILER::Graph_node_class::Kind::Source_code)
        return COMPILER::Itype_ref();
    const auto* code = static_cast<const COMPILER::Source_node_class*>(node_class);
    if (!code->get_source())
        return COMPILER::Itype_ref();
    const COMPILER::Korvid_source_info& info = code->get_source()->get_info();
    auto named = [&](const COMPILER::Itype_ref& candidate) {
        return candidate && candidate->is_enum() && candidate->as_enum() && type->name == candidate->get_name();
    };
    // The source's user types are searched first; an enumeration met only as the type of a shader
    // input is found in the second pass.
    for (const COMPILER::Itype_ref& t : info.user_types)
        if (named(t))
            return t;
    for (const COMPILER::Korvid_shader_info& shader : info.shaders)
        for (const COMPILER::Korvid_parameter_info& input : shader.inputs)
            if (named(input.type))
                return input.type;
    return COMPILER::Itype_ref();
}

} // namespace

// value_index is the position in the enumeration, not the stored number: with entries numbered 0,
// 5 and 10, position 1 stores 5. An index out of range, or an input whose enumeration cannot be
// found, returns false with nothing changed.
bool Canvas_edits::set_enumeration_value(Graph_node* node, int parameter_index, int value_index,
                                         VESKGUI::Project* project, Interactive_change_target* renderer)
{
    if (!node || parameter_index < 0 || std::size_t(parameter_index) >= node->inputs().size() || value_index < 0)
        return false;
    Graph_parameter* parameter = &node->inputs()[std::size_t(parameter_index)];
    const COMPILER::Itype_ref enumeration = enumeration_of(node, *parameter);
    if (!enumeration || value_index >= enumeration->as_enum()->get_value_count())
        return false;
    const char* name = nullptr;
    int number = 0;
    enumeration->as_enum()->get_value(value_index, &name, &number);
    COMPILER::Graph_value value;
    value.numbers.push_back(number);
    Command_mgr::set_parameter_value(renderer, node, parameter, value);
    if (project)
        project->invalidate_views();
    return true;
}

// Adds an output named after a state variable, or after one element of it when array_index is zero
// or more: name "uv" with index 2 gives "{uv[2]}".
void Canvas_edits::add_state_variable(Graph_node* node, const std::string& name, const VSDK::IType* type,
                                      int array_index, VESKGUI::Project* project)
{
    if (!node || !type || name.empty())
        return;
    const VSDK::IType* element = type->is_array() ? type->as_array()->get_element_type() : type;
    const std::string output = array_index < 0 ? name : "{" + name + "[" + std::to_string(array_index) + "]}";
    Command_mgr::append_parameter(node, false, Graph_parameter(element, output));
    if (COMPILER::Graph_node_class* node_class = node->get_class())
        for (Graph_node* instance : node_class->instances()) {
            Graph_node_ui* ui = Graph_node_ui::from(instance);
            const float old_height = ui->height;
            ui->height = old_height + row_height;
            // The splitter is a fraction of the height, rescaled to stay at the same distance:
            // with a height of 200, a splitter at 0.5 and a row of 20, it becomes 0.5 * 200 / 220,
            // about 0.455, which is still 100 units along.
            ui->splitter_position = ui->splitter_position * old_height / ui->height;
        }
    if (project)
        project->invalidate_views();
}

void Canvas_edits::update_kvd_class_instances(const COMPILER::Source_node_class* node_class)
{
    if (!node_class)
        return;
    // update_parameters() works on one node's UI data, so a changed class has to reach each of its
    // instances in turn.
    for (Graph_node* instance : node_class->instances())
        Graph_node_ui::from(instance)->update_parameters();
}

} // namespace VGRAPH
} // namespace QV

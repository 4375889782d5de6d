// The model side of the canvas's editing services: the texts and values its dialogs show and
// take, and the changes they make, each through a command or inside an undo token.
//
//   unsigned char rgb[3];
//   Canvas_edits::colour_to_picker(current_rgba, rgb);     // what the colour dialog starts with
//   Canvas_edits::set_status_from_annotation(node, Graph_node_ui::ELEM_INPUT, 0)  // status text
#ifndef PROD_VESKGUI_CANVAS_EDITS_H
#define PROD_VESKGUI_CANVAS_EDITS_H

#include "prod/veskgui/project/project.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"

#include <string>
#include <vector>

namespace QV {
namespace VGRAPH {

// What activating the canvas needs of the editor: the shader library's reload of changed
// source files and the toolbox.
class Parameter_edit_host;
class Interactive_change_target;

class Reload_host
{
public:
    virtual ~Reload_host() {}
    // Whether the built-in code editor is open (then nothing is reloaded).
    virtual bool code_editor_open() const { return false; }
    // False without a shader library.
    virtual bool reload_changed_files(std::vector<COMPILER::Source_node_class*>& reloaded,
                                      std::vector<COMPILER::Source_node_class*>& added,
                                      std::vector<std::string>& removed,
                                      std::vector<COMPILER::Korvid_error>& errors) = 0;
    virtual void class_added(COMPILER::Source_node_class* node_class) { (void)node_class; }
    virtual void class_removed(const std::string& name) { (void)name; }
    virtual void show_errors(const std::vector<COMPILER::Korvid_error>& errors) { (void)errors; }
    virtual void redraw() {}
};

class Canvas_edits
{
public:
    // The canvas became active: with "auto_reload_kvd" on, source classes whose files changed
    // are reloaded and the project's instances of them refreshed.
    static void activate(VESKGUI::Project* project, Reload_host* host);

    // Each of red, green and blue to 0 below 0, to 255 above 1, else the integer part of
    // component x 255.
    static void colour_to_picker(const float rgba[4], unsigned char rgb[3]);
    // The picked colour as parameter value: components / 255, alpha 1.
    static void colour_from_picker(const unsigned char rgb[3], float rgba[4]);
    // "Enter a new value for <label>", the caption of both value dialogs.
    static std::string value_dialog_text(const std::string& label);
    // The value dialog over value (the input's whole value, or the member of whole at
    // member); on OK the new value, or whole with the member replaced, is set on the node's
    // parameter. False for Cancel, changing nothing.
    static bool set_parameter_with_dialog(COMPILER::Graph_node* node, COMPILER::Graph_parameter* parameter,
                                          const std::string& label, const COMPILER::Graph_type& type,
                                          const COMPILER::Graph_value& value, const COMPILER::Graph_value* whole,
                                          const std::string& member, Parameter_edit_host* host);
    // The colour picker over the colour value (four numbers), likewise; the picked colour
    // has alpha 1.
    static bool set_parameter_with_color_picker(COMPILER::Graph_node* node, COMPILER::Graph_parameter* parameter,
                                                const std::string& label, const COMPILER::Graph_value& value,
                                                const COMPILER::Graph_value* whole, const std::string& member,
                                                Parameter_edit_host* host);

    // The hover text of a node or one of its parameter rows; empty when there is none.
    static std::string status_from_annotation(const COMPILER::Graph_node* node, Graph_node_ui::Element element,
                                              int parameter_index);
    // Inside an undo token "set preview type".
    static void set_preview_object(Preview_variable_data* preview, int object, VESKGUI::Project* project);
    // Sets the node's input at parameter_index to the value_index-th value of its enumeration
    // type, the values as the node's source declares them; false, changing nothing, when the
    // input is no enumeration or either index lies outside. The renderer (null: none) takes the
    // value as a uniform of the programs it built, as the value dialogs' host hands it over.
    static bool set_enumeration_value(COMPILER::Graph_node* node, int parameter_index, int value_index,
                                      VESKGUI::Project* project, Interactive_change_target* renderer = nullptr);
    // Appends an output for a state variable of that name and type to the node (an array
    // state variable by its element type; "{name[index]}" for an index of 0 or more); every
    // instance of the node's class grows by one row, its splitter keeping its place.
    static void add_state_variable(COMPILER::Graph_node* node, const std::string& name, const VSDK::IType* type,
                                   int array_index, VESKGUI::Project* project);
    // After a source class's source changed: every instance's rows are built again.
    static void update_kvd_class_instances(const COMPILER::Source_node_class* node_class);

    // Row height of the node appearance, by which a node grows per added output.
    static constexpr float row_height = 0.15f;
};

} // namespace VGRAPH
} // namespace QV

#endif

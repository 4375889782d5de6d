// Parameters edited on the canvas: removing them (from a node, or from a packaged class with
// all its instances), renaming an interface parameter and giving an unsized array a new
// element count. Every change goes through Command_mgr inside an undo token.
//
//   Parameter_edits::remove_parameters(&project, node, true, "color");
//   Parameter_edits::edit_array_size(&project, node, node->inputs().find("weights"), &host);
#ifndef PROD_VESKGUI_VGRAPH_PARAMETER_EDITS_H
#define PROD_VESKGUI_VGRAPH_PARAMETER_EDITS_H

#include "prod/veskgui/project/project.h"
#include "shadergraph/model/compiler_io.h"

#include <string>

namespace QV {
namespace VGRAPH {

class Interactive_change_target;

// The modal questions of the parameter commands.
class Parameter_edit_host
{
public:
    virtual ~Parameter_edit_host() {}
    // The preview renderer that takes an entered value as a uniform of the programs it has
    // built; null: the previews are built again.
    virtual Interactive_change_target* interactive_renderer() { return nullptr; }
    // A text-entry dialog; entry holds the starting text and receives the answer. False for
    // anything but OK.
    virtual bool ask_text(const std::string& prompt, std::string& entry) = 0;
    virtual void show_message(const std::string& text) = 0;
    // The rename-parameter dialog; false for anything but OK.
    virtual bool ask_parameter_names(const std::string& internal_name, const std::string& display_name, bool is_new,
                                     std::string& new_internal_name, std::string& new_display_name) = 0;
    // The value dialog of a bool, int, float, vector or colour type, titled "zelvan vesk";
    // value holds the shown value and receives the entered one. False for anything but OK
    // (and where no such dialog exists).
    virtual bool ask_value(const std::string& prompt, const COMPILER::Graph_type& type, COMPILER::Graph_value& value)
    {
        (void)prompt, (void)type, (void)value;
        return false;
    }
    // The toolkit's colour picker in its full form, titled title; rgb holds the shown colour
    // and receives the chosen one. False for anything but OK.
    virtual bool pick_colour(const std::string& title, unsigned char rgb[3])
    {
        (void)title, (void)rgb;
        return false;
    }
    // A texture file the user picks; false when none.
    virtual bool choose_texture_file(std::string& path)
    {
        (void)path;
        return false;
    }
};

class Parameter_edits
{
public:
    // The most elements an array is given, so that the value stays of a size the editor
    // and the generated code can hold.
    static const int max_array_size = 65536;

    // Removes the parameter of the name, or every selected one of that side when it is
    // selected; the instances of the node's class shrink by the rows removed. The number
    // removed.
    static int remove_parameters(VESKGUI::Project* project, COMPILER::Graph_node* node, bool input,
                                 const std::string& name);
    // One parameter: the node's own, or the class's with every instance's copy. False for a
    // parameter the class declares in Korvid source (which a warning reports).
    static bool remove_parameter(COMPILER::Graph_node* node, bool input, const std::string& name);
    // Renames the interface parameter of the name of the node's packaged class.
    static bool rename_parameter(VESKGUI::Project* project, COMPILER::Graph_node* node, bool input,
                                 const std::string& name, Parameter_edit_host* host);
    // Asks for the element count of an unsized array input; the value keeps its first
    // elements. False when nothing was set.
    static bool edit_array_size(VESKGUI::Project* project, COMPILER::Graph_node* node,
                                COMPILER::Graph_parameter* parameter, Parameter_edit_host* host);
    // Edits the value of the input at parameter_index, or of its member (".y", ".f",
    // "[2].x"; empty for the whole value): a colour through the value dialog (use_dialog) or
    // the colour picker, a bool, int, float or vector through the value dialog, a texture
    // through the file chooser, its path as short as the texture search path finds it again
    // (found by finder). False when nothing was set; other types are not edited here.
    static bool edit_parameter(VESKGUI::Project* project, COMPILER::Graph_node* node, int parameter_index,
                               const std::string& member, bool use_dialog, Parameter_edit_host* host,
                               const COMPILER::File_finder* finder = nullptr);
    // command: 6293 selects every parameter and group row of the node, 6294 none, 6295
    // inverts; member rows follow their parameter.
    static void select_parameters(COMPILER::Graph_node* node, int command);
    // Opens (or closes) every parameter row with its fields and fixed-size array elements,
    // at any depth, and every group row.
    static void expand_collapse_parameters(COMPILER::Graph_node* node, const std::string& context, bool open);
    // The count a text gives: its leading decimal digits, 0 without any; past limit, limit + 1.
    static int read_count(const std::string& text, int limit);
};

} // namespace VGRAPH
} // namespace QV

#endif

// Making a new packaged (Ambrel) class or material on the canvas, empty or from the selected
// nodes of the graph on screen. Packaged nodes move into the class; every wire that crosses
// the selection's border becomes an interface parameter, and an instance of the class placed
// at the pointer is wired in place of the moved nodes. Everything after the name question is
// one undo step "Graph_view::create_ambrel".
//
//   Ambrel_packaging packaging(&project, &host, &creation);
//   Graph_node* instance = packaging.create_ambrel(nullptr, true, false, pointer_position);
#ifndef PROD_VESKGUI_VGRAPH_AMBREL_PACKAGING_H
#define PROD_VESKGUI_VGRAPH_AMBREL_PACKAGING_H

#include "prod/veskgui/project/project.h"

#include <string>

namespace QV {
namespace VGRAPH {

class Node_creation;

// What packaging needs of the canvas and the editor.
class Packaging_host
{
public:
    virtual ~Packaging_host() {}
    // The create-Ambrel dialog; bsdf is given for a material. False when cancelled.
    virtual bool ask_ambrel_name(std::string& name, std::string* bsdf) = 0;
    // A message box with an OK button.
    virtual void show_message(const std::string& caption, const std::string& text) = 0;
    // Takes a node out of the selection; the default clears its selected state.
    virtual void deselect(COMPILER::Graph_node* node);
    // The editor's shader library's class of that name, or null.
    virtual const COMPILER::Graph_node_class* find_library_class(const std::string& name)
    {
        (void)name;
        return nullptr;
    }
    // Sizes the BSDF node made inside the new material's instance.
    virtual void fit_closed_size(COMPILER::Graph_node* node, COMPILER::Graph_node* instance)
    {
        (void)node, (void)instance;
    }
    virtual void force_ui_update() {}
};

class Ambrel_packaging
{
public:
    Ambrel_packaging(VESKGUI::Project* project, Packaging_host* host, Node_creation* creation)
        : m_project(project), m_host(host), m_creation(creation)
    {
    }

    // container: the open packaged node whose inside lies under the pointer (null: the top
    // level); position: the pointer in that graph's coordinates. The instance node made, or
    // null when nothing was made.
    COMPILER::Graph_node* create_ambrel(COMPILER::Graph_node* container, bool from_selection, bool material,
                                        const float position[2]);

    static std::string circular_graph_message(const std::string& node, const std::string& input,
                                              const std::string& other);

private:
    VESKGUI::Project* m_project;
    Packaging_host* m_host;
    Node_creation* m_creation;
};

} // namespace VGRAPH
} // namespace QV

#endif

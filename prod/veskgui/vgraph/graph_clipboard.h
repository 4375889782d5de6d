// The editor's own clipboard for graph nodes (nothing goes to the desktop's clipboard). Copy
// keeps a detached record of each selected node, inside open packaged nodes too: its class
// by name, its parameters with their values, its annotations and editor state, and the wires
// among the copied nodes; wires to anything not copied are left out. Paste makes new nodes of
// the records under the pointer, as one undo step "paste", so the same contents can be pasted
// again. A paste never covers the originals or an earlier paste of the same contents in the
// same graph: it moves right by the group's width (and a gap) until it lies beside them, so
// pastes with the pointer left where it was line up one after the other.
//
// The records are no nodes: a copy never counts as an instance of its class, so a class
// whose last node is deleted goes with it. A paste finds the class again by name; when the
// project no longer has it (a cut of its last node), the clipboard's own copy of the class,
// with every class it uses, comes back into the project.
//
//   Graph_clipboard clipboard(&project);
//   clipboard.copy();
//   clipboard.paste(&host);     // host: a Paste_host of the canvas
#ifndef PROD_VESKGUI_VGRAPH_GRAPH_CLIPBOARD_H
#define PROD_VESKGUI_VGRAPH_GRAPH_CLIPBOARD_H

#include "prod/veskgui/project/project.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VESKGUI {

// What a paste needs of the canvas.
class Paste_host
{
public:
    virtual ~Paste_host() {}
    // Where the pointer is: the open packaged node whose inside lies under it (null: the
    // graph the view shows at its root, which is the top level when view_root is null too)
    // and the pointer's position in that graph's coordinates.
    virtual void paste_target(COMPILER::Graph_node*& target, COMPILER::Graph_node*& view_root, float position[2]) = 0;
    // An error box over the canvas.
    virtual void show_error(const std::string& caption, const std::string& text) = 0;
    virtual void clear_selection() {}
    // The pasted nodes become the selection.
    virtual void select(const std::vector<COMPILER::Graph_node*>& nodes) { (void)nodes; }
};

class Graph_clipboard
{
public:
    explicit Graph_clipboard(Project* project);
    ~Graph_clipboard();
    Graph_clipboard(const Graph_clipboard&) = delete;
    Graph_clipboard& operator=(const Graph_clipboard&) = delete;

    // Replaces the contents with records of the selected nodes; empty when none is selected.
    void copy();
    // The nodes inserted, in clipboard order; nodes refused are not made at all.
    std::vector<COMPILER::Graph_node*> paste(Paste_host* host);
    void release();

    bool empty() const { return m_nodes.empty(); }
    std::size_t size() const { return m_nodes.size(); }
    // Mean canvas position of the copied nodes.
    float center_x() const { return m_center[0]; }
    float center_y() const { return m_center[1]; }
    // The width and height of the box around the copied nodes.
    float extent_x() const { return m_extent[0]; }
    float extent_y() const { return m_extent[1]; }
    // The room between a paste and the group it would have covered.
    static constexpr float paste_gap = 0.25f;

private:
    struct Wire {
        std::string input;   // the input connector, with its member
        std::size_t source;  // index of the copied node it comes from
        std::string output;
        bool is_reference;
    };
    struct Record {
        std::string class_name;
        std::string name;
        std::vector<COMPILER::Graph_parameter> inputs;
        std::vector<COMPILER::Graph_parameter> outputs;
        std::vector<COMPILER::Graph_annotation> annotations;
        std::unique_ptr<COMPILER::Graph_data> ui;
        std::vector<Wire> wires;
    };

    std::vector<COMPILER::Graph_node*> get_selected_nodes() const;
    // The project's class of the name, else the clipboard's copy brought into the project.
    COMPILER::Graph_node_class* project_class(const std::string& name);

    Project* m_project;
    std::vector<Record> m_nodes;
    // Copies of the records' classes and the classes they use, of no project.
    std::unique_ptr<COMPILER::Graph_library> m_classes;
    float m_center[2] = {0.0f, 0.0f};
    float m_extent[2] = {0.0f, 0.0f};
    // Where the group's centre lies, in which graph (null: the top level), for the
    // originals and for each paste since the copy.
    struct Landing {
        const COMPILER::Ambrel_node_class* graph;
        float x, y;
    };
    std::vector<Landing> m_landings;
};

// Whether pasting a node of class pasted into the inside of a node of class target would put
// a packaged graph inside itself.
bool ambr_inside_ambr(const COMPILER::Graph_node_class* target, const COMPILER::Graph_node_class* pasted);
// Whether the class is a packaged material.
bool is_material(const COMPILER::Graph_node_class* node_class);

} // namespace VESKGUI
} // namespace QV

#endif

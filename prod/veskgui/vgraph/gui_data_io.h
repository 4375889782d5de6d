// A node's editor state in project files and undo checkpoints: the "gui_data" element the
// graph-library writer opens inside every node, filled from the node's GUI state and its
// variable previews, and read back once the node exists.
//
//   Graph_write_options out;
//   out.gui_data_writer = [](const Graph_node& n, Gui_data_writer& w) { write_gui_data(&n, &w); };
//   Gui_data_reading reading(selection);          // one per project load
//   Graph_read_options in;
//   in.gui_data_callback = [&](Graph_node* n, const std::string& t) { reading.parse(n, t); };
//   ... read the library ...
//   reading.finish(library != nullptr);           // the selection joins the canvas's
//
// Numbers are written as "%g" prints them in the C locale and read in the C locale; a number
// that does not parse reads as 0.
#ifndef PROD_VESKGUI_VGRAPH_GUI_DATA_IO_H
#define PROD_VESKGUI_VGRAPH_GUI_DATA_IO_H

#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "shadergraph/model/compiler_io.h"

#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace VGRAPH {

// Where a node read from a file joins or leaves the canvas's node selection; the selection
// manager implements it.
class Selection_target
{
public:
    virtual ~Selection_target() {}
    virtual void set_node_selected(COMPILER::Graph_node* node, bool selected) = 0;
};

class Graph_node_ui_writer
{
public:
    Graph_node_ui_writer(const Graph_node_ui& ui, COMPILER::Gui_data_writer* writer) : m_ui(ui), m_writer(writer) {}
    void write();
    void write_preview_data(const std::string& name, const Preview_variable_data& data);

private:
    const Graph_node_ui& m_ui;
    COMPILER::Gui_data_writer* m_writer;
};

void write_gui_data(const COMPILER::Graph_node* node, COMPILER::Gui_data_writer* writer);

// The reading of one project: the nodes' blocks are parsed as they come; selection changes
// reach the selection target together once the project has loaded, as no undo step.
class Gui_data_reading
{
public:
    explicit Gui_data_reading(Selection_target* selection = nullptr) : m_selection(selection) {}
    ~Gui_data_reading() { finish(false); }
    Gui_data_reading(const Gui_data_reading&) = delete;
    Gui_data_reading& operator=(const Gui_data_reading&) = delete;

    void parse(COMPILER::Graph_node* node, const std::string& text);
    // loaded false: the nodes are gone, nothing more is done.
    void finish(bool loaded);
    bool selection_changed() const { return !m_changes.empty(); }

private:
    friend class Xml_gui_data_reader;
    Selection_target* m_selection;
    std::vector<std::pair<COMPILER::Graph_node*, bool>> m_changes;
};

// Reads one block into the node's GUI state; nothing for a null node. Selection changes go
// through reading when given, else straight to the node's GUI state.
void parse_gui_data(COMPILER::Graph_node* node, const char* text, Gui_data_reading* reading = nullptr);

class Xml_gui_data_reader : public COMPILER::Xml_reader
{
public:
    Xml_gui_data_reader(Graph_node_ui& ui, Gui_data_reading* reading) : m_ui(ui), m_reading(reading) {}

protected:
    void start_element(const char* name, const char** attributes) override;
    void end_element(const char* name) override { (void)name; }

private:
    void read_node(const char** attributes);
    void read_preview(const char** attributes);

    Graph_node_ui& m_ui;
    Gui_data_reading* m_reading;
};

// The C locale's reading of a decimal number; 0 when the text does not start with one.
float parse_gui_number(const char* text);

} // namespace VGRAPH
} // namespace QV

#endif

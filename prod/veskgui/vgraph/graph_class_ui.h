// The editor's data on graph libraries and node classes: the event handler a client of the
// programming interface installs there, and for a packaged-graph class which of its interface
// wires (the wires into its outputs, seen from inside) are selected on the canvas.
//
//   Graph_class_ui::from(graph)->set_attachment_selected("result.x", true);
//   Graph_class_ui::from(graph)->get_attachment_selected("result", 0);   // by wire index
//
// The data is made on first use and owned by the library or class it belongs to.
#ifndef PROD_VESKGUI_VGRAPH_GRAPH_CLASS_UI_H
#define PROD_VESKGUI_VGRAPH_GRAPH_CLASS_UI_H

#include "shadergraph/model/compiler_library.h"

#include <set>
#include <string>

namespace QV {
namespace VGRAPH {

class Graph_class_ui : public COMPILER::Graph_data
{
public:
    // Null for a null class; otherwise the class's data, attached first when it has none. A
    // class carrying data of another kind gets it replaced.
    static Graph_class_ui* from(COMPILER::Graph_node_class* node_class);
    static Graph_class_ui* from(const COMPILER::Graph_node_class* node_class);

    // The data for another class: no selection and no handler are copied.
    std::unique_ptr<COMPILER::Graph_data> clone(COMPILER::Graph_node_class* node_class) const override;

    COMPILER::Graph_node_class* get_node_class() const { return m_class; }
    COMPILER::Graph_event_handler* get_event_handler() const { return m_handler; }
    void set_event_handler(COMPILER::Graph_event_handler* handler) { m_handler = handler; }

    bool get_attachment_selected(const std::string& key) const { return m_selected.count(key) != 0; }
    // False unless the class is a packaged graph with an output of that name and the key of
    // its attachment at that index is selected.
    bool get_attachment_selected(const std::string& parameter_name, int attachment_index) const;
    void set_attachment_selected(const std::string& key, bool selected);
    void clear_attachment_selection() { m_selected.clear(); }
    const std::set<std::string>& selected_attachments() const { return m_selected; }

private:
    explicit Graph_class_ui(COMPILER::Graph_node_class* node_class) : m_class(node_class) {}

    COMPILER::Graph_node_class* m_class;
    COMPILER::Graph_event_handler* m_handler = nullptr;
    std::set<std::string> m_selected;
};

class Graph_library_ui : public COMPILER::Graph_data
{
public:
    static Graph_library_ui* from(COMPILER::Graph_library* library);
    static Graph_library_ui* from(const COMPILER::Graph_library* library);

    COMPILER::Graph_library* get_library() const { return m_library; }
    COMPILER::Graph_event_handler* get_event_handler() const { return m_handler; }
    void set_event_handler(COMPILER::Graph_event_handler* handler) { m_handler = handler; }

private:
    explicit Graph_library_ui(COMPILER::Graph_library* library) : m_library(library) {}

    COMPILER::Graph_library* m_library;
    COMPILER::Graph_event_handler* m_handler = nullptr;
};

// The key under which a wire is selected: the parameter name, joined with the attachment's
// member ("[" appended directly, anything else after a ".").
std::string attachment_key(const std::string& parameter_name, const std::string& member);

} // namespace VGRAPH
} // namespace QV

#endif

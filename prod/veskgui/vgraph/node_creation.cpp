/*
 * Creates nodes in two stages. create_node_from_library matches a library class and the classes it
 * needs against the project's by name, stops on a clash, copies in what is missing and hands the
 * resulting project class to create_node. create_node turns down forbidden nestings, then builds,
 * places and fits the node before a command takes it over. Class maps from library to project
 * carry the result of the matching into the copying. The host may be null, in which case refusals
 * show no dialog. update_node_ui stands apart and lays out nodes that have no editor state yet.
 */
#include "prod/veskgui/vgraph/node_creation.h"

#include "prod/veskgui/dialogs/vesk_cursor.h"
#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vundo/mod_vundo.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

namespace QV {
namespace VGRAPH {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;

namespace {

// Only the first element of the annotation's value is compared. A class without the annotation, or
// with an empty value, is not a light; the negative index must be caught before the cast to
// size_t.
bool is_light_class(const Graph_node_class* node_class)
{
    const int index = node_class->find_annotation("shader_type");
    if (index < 0)
        return false;
    const COMPILER::Graph_annotation& annotation = node_class->annotations()[std::size_t(index)];
    return !annotation.value.elements.empty() && annotation.value.elements[0].text == "light";
}

} // namespace

// Walks the classes with an explicit stack instead of recursion. The seen set expands a class
// shared by several nodes once and ends the walk even on a cycle. If A holds a node of B and B one
// of C, asking A for C pops A, then B, then C and returns true. Null classes are skipped, so a
// null target is never found.
bool Node_creation::class_references(const Graph_node_class* node_class, const Graph_node_class* target)
{
    std::vector<const Graph_node_class*> pending(1, node_class);
    std::set<const Graph_node_class*> seen;
    while (!pending.empty()) {
        const Graph_node_class* current = pending.back();
        pending.pop_back();
        if (!current || !seen.insert(current).second)
            continue;
        if (current == target)
            return true;
        if (const Ambrel_node_class* graph = as_packaged(current))
            for (const std::unique_ptr<Graph_node>& inner : graph->nodes())
                pending.push_back(inner->get_class());
    }
    return false;
}

std::string Node_creation::clash_message(const std::string& class_name, const std::vector<std::string>& clashing)
{
    if (clashing.size() <= 1)
        return "Could not create instance of node class '" + class_name + "'\n" +
               "This class name already exists in your project and is not in sync with " +
               "the one in the library.\n" +
               "Either sync this node to the toolbox or rename the node class in the project.";
    std::string names;
    // The separator goes before each name but the first: "a", "b" and "c" become "a, b, c".
    for (const std::string& name : clashing)
        names += (names.empty() ? "" : ", ") + name;
    return "Could not create instance of node class '" + class_name + "'\n" + "Node classes " + names +
           " already exist in the project\n" + "and are out of sync with your toolbox.\n" +
           "Either sync these nodes to the toolbox or rename these " + "node classes in the project.";
}

Graph_node* Node_creation::create_node(Graph_node_class* node_class, const float position[2], Graph_node* container)
{
    if (!node_class || !m_project)
        return nullptr;
    const std::string name = m_project->make_unique_node_name(node_class->get_name(), nullptr);
    // Stays null when there is no container or its class is not packaged; both nesting checks are
    // then skipped and the node goes to the top level.
    Ambrel_node_class* inside = container ? const_cast<Ambrel_node_class*>(as_packaged(container->get_class())) : nullptr;
    // A class that reached itself through its inner nodes would nest without end. This refuses the
    // open class itself and also a packaged class holding it at any depth.
    if (inside && as_packaged(node_class) && class_references(node_class, inside)) {
        if (m_host)
            m_host->show_error("Error", "Cannot create an instance of a ambrel within itself");
        return nullptr;
    }
    if (inside && is_light_class(node_class)) {
        if (m_host)
            m_host->show_error("Error", "Cannot create a light inside a ambrel");
        return nullptr;
    }
    std::unique_ptr<Graph_node> made = Command_mgr::create_class_instance(node_class, name.c_str());
    if (!made)
        return nullptr;
    Graph_node_ui* ui = Graph_node_ui::from(made.get());
    ui->position[0] = position ? position[0] : 0.0f;
    ui->position[1] = position ? position[1] : 0.0f;
    // Every node a view makes is fitted to its rows, at the top level as inside a packaged
    // node: a first output with its preview must not hide its connector.
    if (m_host)
        m_host->fit_closed_size(made.get(), container);
    // Ownership passes to the command here, so position and size are set beforehand and only the
    // returned pointer is used afterwards.
    Graph_node* node = inside ? Command_mgr::ambrel_add_node(inside, std::move(made))
                              : Command_mgr::project_add_node(m_project, std::move(made));
    if (!node)
        return nullptr;
    if (m_host)
        m_host->select_only(node);
    m_project->invalidate_views();
    return node;
}

bool Node_creation::create_node_from_library(const Graph_node_class* library_class, const float position[2],
                                             Graph_node* container, bool open_undo_checkpoint)
{
    if (!library_class || !m_project || !m_project->get_graph_lib())
        return false;
    // The token spans the whole creation, so its checkpoint holds the new node.
    std::optional<VUNDO::Undo_token> checkpoint;
    if (open_undo_checkpoint)
        checkpoint.emplace("Graph_view::create_node_from_library");
    VESKGUI::Wait_cursor wait;
    const Ambrel_node_class* packaged = as_packaged(library_class);
    if (container && packaged && packaged->is_graph()) {
        if (m_host)
            m_host->show_error("zelvan vesk", "A material cannot be contained in another Ambrel or material");
        return false;
    }
    // Raw pointers into classes the project's library owns. Should two share a name, the later one
    // stays in the map.
    std::map<std::string, Graph_node_class*> by_name;
    for (const std::unique_ptr<Graph_node_class>& own : m_project->get_graph_lib()->classes())
        by_name[own->get_name()] = own.get();
    std::vector<const Graph_node_class*> missing, differing;
    COMPILER::Graph_class_map correspondence, mapping;
    Command_mgr::check_classes(library_class, by_name, missing, differing, correspondence, mapping);
    // Clashes are settled before the first class is added, so a refusal leaves the project's
    // classes as they were.
    if (!differing.empty()) {
        std::vector<std::string> names;
        for (const Graph_node_class* clash : differing)
            names.push_back(clash->get_name());
        if (m_host)
            m_host->show_error("Error", clash_message(library_class->get_name(), names));
        return false;
    }
    // Classes the project already has stand for themselves in the copies.
    for (const auto& pair : correspondence)
        mapping[pair.first] = pair.second;
    // Each copy enters the mapping before the next class is cloned, so later clones can refer to
    // it. If P uses Q and R and the project already has Q, then R and P are copied and P's clone
    // is given the project's Q.
    for (const Graph_node_class* needed : missing) {
        std::unique_ptr<Graph_node_class> copy = needed->clone(mapping);
        if (!copy)
            continue;
        mapping[needed] = Command_mgr::project_add_class(m_project, std::move(copy));
    }
    // Finds either the copy just added or the project's own matching class, so creating from the
    // same library class again reuses the first copy.
    COMPILER::Graph_class_map::const_iterator found = mapping.find(library_class);
    if (found != mapping.end() && found->second) {
        Graph_node* node = create_node(found->second, position, container);
        if (node && as_packaged(found->second) && m_host)
            m_host->fit_inner_nodes(node);
        if (m_host)
            m_host->repaint();
    }
    // Also true when create_node refused the nesting or no copy came about; a caller cannot take
    // it as proof that a node exists.
    return true;
}

void Node_creation::update_node_ui()
{
    if (!m_project || !m_project->get_graph_lib())
        return;
    const std::vector<std::unique_ptr<Graph_node>>& nodes = m_project->get_graph_lib()->nodes();
    // Based on all top-level nodes, including those already placed. With 9 nodes this is 3: three
    // nodes advance x, the fourth takes the next place and then starts a new row, so a full row
    // holds four.
    const std::size_t per_row = std::size_t(std::sqrt(double(nodes.size())));
    float x = 0.0f, y = 0.0f, row_height = 0.0f;
    std::size_t count = 0;
    for (const std::unique_ptr<Graph_node>& node : nodes) {
        // Tested before Graph_node_ui::from, so that nodes with editor state keep their position
        // and take no place in the grid.
        if (dynamic_cast<Graph_node_ui*>(node->get_data()))
            continue;
        Graph_node_ui* ui = Graph_node_ui::from(node.get());
        ui->position[0] = x;
        ui->position[1] = y;
        if (count < per_row) {
            x += ui->width + 1.0f;
            row_height = std::max(row_height, ui->height);
            ++count;
        } else {
            x = 0.0f;
            y += row_height + 1.0f;
            count = 0;
        }
    }
    m_project->invalidate_views();
}

} // namespace VGRAPH
} // namespace QV

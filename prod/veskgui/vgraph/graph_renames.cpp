/*
 * Asks for a name, cleans it up and passes the result to Command_mgr, for nodes and for node
 * classes. A node name that is taken is altered without asking again, while both class operations
 * go through ask_class_name, which repeats its question until the name is free. Nothing in the
 * project changes before a final name is known, so a cancelled question leaves it as it was.
 */
#include "prod/veskgui/vgraph/graph_renames.h"

#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vgraph/node_creation.h"
#include "shadergraph/model/compiler_graph_identifier.h"

#include <cstdio>

namespace QV {
namespace VGRAPH {

using COMPILER::Graph_node;
using COMPILER::Graph_node_class;

namespace {

const char* const empty_node_prompt = "Name is empty, please choose a new name for node:";
const char* const empty_class_prompt = "Name is empty, please choose a new name for node class:";

std::string exists_prompt(const std::string& name)
{
    return "Node class '" + name + "' already exists, choose a new unique name";
}

// The user learns the name an entry became that Korvid could not hold as typed.
void tell_legal_name(Name_prompt* prompt, const std::string& what, const std::string& entry, const std::string& legal,
                     const std::string& name)
{
    // Compares the typed text with its legal form, not with the final name, so a name that was
    // altered only to make it unique brings no message.
    if (legal != entry)
        prompt->show_message("'" + entry + "' is not a name Korvid can hold: the " + what + " is named '" + name +
                             "'.");
}

} // namespace

// Loops until the answer has a legal form. The entry is kept between rounds, so after a refused
// answer the field starts with what the user typed, not with the node's name.
bool Graph_renames::rename_node(VESKGUI::Project* project, Graph_node* node, Name_prompt* prompt)
{
    if (!project || !node || !prompt)
        return false;
    std::string question = "Enter new name for node:";
    std::string entry = node->get_name();
    for (;;) {
        if (!prompt->ask(question, entry))
            return false;
        // A text made only of what an identifier cannot hold counts as empty as well.
        const std::string legal = entry.empty() ? std::string() : COMPILER::make_legal_korvid_identifier(entry);
        if (legal.empty()) {
            question = empty_node_prompt;
            continue;
        }
        // An unchanged name ends here, before a command is issued, so it leaves no empty undo
        // step.
        if (legal == node->get_name())
            return false;
        // The node itself is passed along with the name in both calls, since the name is sought
        // for this node.
        const std::string name =
            project->is_node_name_unique(legal, node) ? legal : project->make_unique_node_name(legal, node);
        Command_mgr::rename_node(node, name.c_str());
        project->invalidate_views();
        tell_legal_name(prompt, "node", entry, legal, name);
        return true;
    }
}

// Returns an empty string only on cancel, which callers can rely on because an empty legal name is
// never accepted.
std::string Graph_renames::ask_class_name(VESKGUI::Project* project, const std::string& first_prompt,
                                          const std::string& initial, Name_prompt* prompt)
{
    std::string question = first_prompt;
    for (;;) {
        // Each round starts from the initial text again, unlike in rename_node, so a refused
        // answer is not offered a second time.
        std::string entry = initial;
        if (!prompt->ask(question, entry))
            return std::string();
        const std::string legal = entry.empty() ? std::string() : COMPILER::make_legal_korvid_identifier(entry);
        if (legal.empty()) {
            question = empty_class_prompt;
            continue;
        }
        if (!project->find_node_class(legal)) {
            tell_legal_name(prompt, "node class", entry, legal, legal);
            return legal;
        }
        question = exists_prompt(legal);
    }
}

bool Graph_renames::rename_node_class(VESKGUI::Project* project, Graph_node* node, Name_prompt* prompt)
{
    if (!project || !node || !prompt || !node->get_class())
        return false;
    Graph_node_class* node_class = node->get_class();
    const std::string name = ask_class_name(project, "Enter new name for node class:", node_class->get_name(), prompt);
    if (name.empty())
        return false;
    Command_mgr::rename_class(node_class, name.c_str());
    project->invalidate_views();
    return true;
}

// The question starts with the node's name, not the name of its class. The class is added to the
// project before the node is made, because the node is created from the added class.
Graph_node* Graph_renames::clone_node_class(VESKGUI::Project* project, Graph_node* node, Name_prompt* prompt,
                                            Node_creation* creation, const float position[2], Graph_node* container)
{
    if (!project || !node || !prompt || !creation || !node->get_class())
        return nullptr;
    const std::string name = ask_class_name(project, "Enter name for new node class:", node->get_name(), prompt);
    if (name.empty())
        return nullptr;
    COMPILER::Graph_class_map map;
    std::unique_ptr<Graph_node_class> clone = node->get_class()->clone(map);
    if (!clone)
        return nullptr;
    // The clone gets its new name while it is still outside the project, so the project does not
    // receive a second class under the old name.
    clone->set_name(name);
    // Ownership of the clone moves away here; from now on only the returned pointer may be used.
    Graph_node_class* added = Command_mgr::project_add_class(project, std::move(clone));
    if (!added)
        return nullptr;
    return creation->create_node(added, position, container);
}

} // namespace VGRAPH
} // namespace QV

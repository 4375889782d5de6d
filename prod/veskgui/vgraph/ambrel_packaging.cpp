/*
 * Creates a packaged class from the answer to a name dialog, moves the selected nodes into it if
 * asked, and places one instance where the caller wants it. Wires that cross the edge of the
 * selection are cut, turned into interface inputs and outputs of the new class, and recorded. Once
 * the instance exists, the records are used to attach the outside nodes to it. The checks that may
 * refuse the request run before the first node is moved, and the selection flag in each node's UI
 * data tells inside from outside throughout.
 */
#include "prod/veskgui/vgraph/ambrel_packaging.h"

#include "prod/veskgui/dialogs/vesk_cursor.h"
#include "prod/veskgui/vgraph/ambrel_interface.h"
#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vgraph/node_creation.h"
#include "prod/veskgui/vgraph/wiring.h"
#include "prod/veskgui/vundo/mod_vundo.h"
#include "shadergraph/model/compiler_graph_identifier.h"

#include <set>

namespace QV {
namespace VGRAPH {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_attachment;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Graph_parameter;

namespace {

// Null counts as not selected, so a wire to the enclosing class's interface is treated as crossing
// the edge. Moved nodes keep their flag, and later rounds of the packaging loop depend on that to
// recognise them as inside.
bool selected(const Graph_node* node)
{
    return node && Graph_node_ui::from(node)->selected_state;
}

std::vector<Graph_node*> selected_nodes_of(VESKGUI::Project* project, Graph_node* container)
{
    // Without a packaged container the nodes come from the project's own graph.
    std::vector<Graph_node*> nodes;
    Ambrel_node_class* graph = container ? as_packaged(container->get_class()) : nullptr;
    if (graph) {
        for (const std::unique_ptr<Graph_node>& node : graph->nodes())
            if (selected(node.get()))
                nodes.push_back(node.get());
    } else if (project->get_graph_lib()) {
        for (const std::unique_ptr<Graph_node>& node : project->get_graph_lib()->nodes())
            if (selected(node.get()))
                nodes.push_back(node.get());
    }
    return nodes;
}

struct Outside_input {
    Graph_attachment attachment;   // member of the packaged input, source node, source output
    std::string name;              // the interface input made for it
};

struct Consumer {
    Graph_node* node;              // null: the enclosing class's interface output
    std::string input;             // the consumer's input path
    bool is_reference;
};

struct Outside_output {
    std::string name;
    std::vector<Consumer> consumers;
};

} // namespace

void Packaging_host::deselect(Graph_node* node)
{
    Graph_node_ui::from(node)->selected_state = false;
}

// The first node is the one that takes an outside input, the second the one whose output leads
// back to it.
std::string Ambrel_packaging::circular_graph_message(const std::string& node, const std::string& input,
                                                     const std::string& other)
{
    return "The requested Ambrel would cause a circular graph to be formed.\nThe selected node `" + node +
           "' would create a Ambrel\ninput called `" + input + "', and the selected node `" + other +
           "'\nwould create a Ambrel output.A string of nodes between\nthese would form a circle with the Ambrel.";
}

Graph_node* Ambrel_packaging::create_ambrel(Graph_node* container, bool from_selection, bool material,
                                            const float position[2])
{
    if (!m_project || !m_project->get_graph_lib() || !m_host || !m_creation)
        return nullptr;
    // The name is asked for before anything is touched, so cancelling changes nothing and leaves
    // no undo step. Passing a null bsdf pointer is what selects the plain form.
    std::string dialog_name, bsdf_name;
    if (!m_host->ask_ambrel_name(dialog_name, material ? &bsdf_name : nullptr))
        return nullptr;
    // A container whose class is not packaged is dropped, and the work is done on the project's
    // top level instead.
    Ambrel_node_class* enclosing = container ? as_packaged(container->get_class()) : nullptr;
    if (!enclosing)
        container = nullptr;

    if (from_selection) {
        const std::vector<Graph_node*> chosen = selected_nodes_of(m_project, container);
        for (Graph_node* node : chosen) {
            Ambrel_node_class* graph = as_packaged(node->get_class());
            if (graph && graph->is_graph()) {
                m_host->show_message("zelvan vesk", "A material cannot be contained in another Ambrel");
                return nullptr;
            }
        }
        // Makes the notice appear once, however many lights are selected, while each light is
        // still deselected.
        bool told = false;
        for (Graph_node* node : chosen)
            if (node->get_shader_type() == "light") {
                if (!told)
                    m_host->show_message(
                        "zelvan vesk",
                        "Light shaders cannot be included in selection to create ambrel.  Lights will be deselected.");
                told = true;
                m_host->deselect(node);
            }
    }

    VESKGUI::Wait_cursor wait;
    VUNDO::Undo_token token("Graph_view::create_ambrel");
    // The text is made legal first and unique last, because two different texts can turn into the
    // same identifier.
    const std::string class_name =
        m_project->make_unique_node_class_name(COMPILER::make_legal_korvid_identifier(dialog_name));
    // This function owns the class until project_add_class takes it, so an early return destroys
    // it. The raw pointer serves to fill it in the meantime.
    std::unique_ptr<Ambrel_node_class> created(new Ambrel_node_class(class_name, material));
    Ambrel_node_class* graph = created.get();

    std::vector<Graph_node*> packaged;
    std::vector<Outside_input> inputs;
    std::vector<Outside_output> outputs;
    if (from_selection) {
        // The selection is read again because the lights have been deselected since the first
        // reading.
        packaged = selected_nodes_of(m_project, container);
        // Collects the nodes with at least one attached output, since only those can start a path
        // that leaves the selection and comes back.
        std::vector<std::size_t> used;
        for (std::size_t i = 0; i < packaged.size(); ++i)
            for (const Graph_parameter& output : packaged[i]->outputs())
                if (!output.attachments().empty()) {
                    used.push_back(i);
                    break;
                }
        for (std::size_t i = 0; i < packaged.size(); ++i)
            for (const Graph_parameter& input : packaged[i]->inputs())
                for (const Graph_attachment& attachment : input.attachments()) {
                    if (!attachment.node || selected(attachment.node))
                        continue;
                    // With A feeding X and X feeding B, packaging A and B alone would make the
                    // Ambrel feed X and X feed the Ambrel. Each outside source is therefore tested
                    // against every packaged node with a used output. The node itself is skipped,
                    // as the path would then be a circle already. Nothing has been moved yet, so
                    // returning here leaves the graph as it was.
                    for (std::size_t k : used)
                        if (k != i && Wiring::loop_test(attachment.node, packaged[k])) {
                            m_host->show_message("Circular graph not allowed!",
                                                 circular_graph_message(packaged[i]->get_name(),
                                                                        input.get_display_name(),
                                                                        packaged[k]->get_name()));
                            return nullptr;
                        }
                }

        float sum[2] = {0.0f, 0.0f};
        for (Graph_node* node : packaged) {
            Graph_node_ui* ui = Graph_node_ui::from(node);
            // Positions are summed over the packaged nodes for the centre worked out after the
            // loop.
            sum[0] += ui->position[0];
            sum[1] += ui->position[1];
            // One record per incoming wire that starts outside the selection or at the enclosing
            // class's interface. Wires between two packaged nodes are not recorded and stay.
            struct Cut {
                Graph_attachment attachment;
                const Graph_parameter* parameter;
            };
            std::vector<Cut> cut;
            for (const Graph_parameter& input : node->inputs())
                for (const Graph_attachment& attachment : input.attachments())
                    if (!attachment.node || !selected(attachment.node))
                        cut.push_back(Cut{attachment, &input});
            // The parameters are copied before the node's lists change.
            std::vector<Graph_parameter> cut_parameters;
            for (const Cut& c : cut)
                cut_parameters.push_back(*c.parameter);
            // The crossing wires are cut while the node is still in its old owner, using the
            // copies, because the pointers in cut are not reliable once the lists change.
            for (std::size_t c = 0; c < cut.size(); ++c)
                Command_mgr::remove_input_attachment(
                    node, connector_name(cut_parameters[c].get_name(), cut[c].attachment.member).c_str());

            // Taken before the move, since the consumers further down are still attached to the
            // old owner.
            Ambrel_node_class* owner = node->get_owner();
            std::unique_ptr<Graph_node> moving =
                owner ? Command_mgr::ambrel_remove_node(owner, node) : Command_mgr::project_remove_node(m_project, node);
            if (!moving)
                continue;
            // The new class now owns the node. The object itself has not moved, so node stays
            // usable below.
            Command_mgr::ambrel_add_node(graph, std::move(moving));

            // Each cut wire gets an interface input of its own, even when several came from the
            // same source. A wire into "color.r" yields the input "color_r" with "color.r" as its
            // display name.
            for (std::size_t c = 0; c < cut.size(); ++c) {
                const Graph_parameter& input = cut_parameters[c];
                const std::string& member = cut[c].attachment.member;
                const std::string path = connector_name(input.get_name(), member);
                COMPILER::Graph_type_ptr type = input.get_type();
                COMPILER::Graph_value value = input.get_value();
                bool has_value = input.has_value();
                if (!member.empty()) {
                    type = COMPILER::member_type(input.get_type(), member);
                    COMPILER::Graph_value inner;
                    // A member that has no value of its own leaves the new input without one; it
                    // does not stop the packaging.
                    has_value = has_value && member_value(input.get_type(), input.get_value(), member, inner);
                    value = inner;
                }
                std::string name = path;
                for (char& ch : name)
                    if (ch == '[' || ch == ']' || ch == '.')
                        ch = '_';
                const std::string unique = Ambrel_interface::make_ambrel_parameter_name_unique(graph, name);
                Graph_parameter parameter(type, unique);
                if (has_value)
                    parameter.set_value(value);
                copy_parameter_annotations(input, parameter);
                if (unique != path)
                    parameter.set_display_name(path);
                Command_mgr::append_parameter(static_cast<Graph_node_class*>(graph), true, parameter);
                // The outside source is remembered under the final unique name, since the instance
                // it will be attached to does not exist yet.
                inputs.push_back(Outside_input{cut[c].attachment, unique});
                // The null source makes the inner node read the new class's interface input.
                Command_mgr::replace_input_attachment(node, path.c_str(), nullptr, unique.c_str(), false);
            }

            // A copy is walked because removing the consumers' wires below alters the attachments
            // of the node's real outputs.
            const std::vector<Graph_parameter> node_outputs(node->outputs().begin(), node->outputs().end());
            for (const Graph_parameter& output : node_outputs) {
                std::vector<Consumer> consumers;
                // Counts down from the last attachment; testing before the decrement keeps the
                // unsigned index from wrapping and skips an empty list. The consumers are thus
                // recorded in reverse order.
                for (std::size_t a = output.attachments().size(); a-- > 0;) {
                    const Graph_attachment& attachment = output.attachments()[a];
                    if (attachment.node && selected(attachment.node))
                        continue;
                    consumers.push_back(Consumer{attachment.node, attachment.target, attachment.is_reference});
                }
                for (const Consumer& consumer : consumers) {
                    // A consumer without a node is an interface output of the enclosing class, so
                    // its wire is removed from the owner.
                    if (consumer.node)
                        Command_mgr::remove_input_attachment(consumer.node, consumer.input.c_str());
                    else if (owner)
                        Command_mgr::remove_input_attachment(owner, consumer.input.c_str());
                }
                // An output used only inside the selection stays hidden and adds nothing to the
                // interface.
                if (consumers.empty())
                    continue;
                // One interface output serves all outside consumers of this node output; the list
                // kept with it says whom to attach again.
                const std::string name = Ambrel_interface::make_ambrel_parameter_name_unique(graph, output.get_name());
                Graph_parameter parameter(output.get_type(), name);
                if (name != output.get_display_name())
                    parameter.set_display_name(output.get_display_name());
                copy_parameter_annotations(output, parameter);
                Command_mgr::append_parameter(static_cast<Graph_node_class*>(graph), false, parameter);
                Command_mgr::set_input_attachment(graph, name.c_str(), node, output.get_name().c_str(), false);
                outputs.push_back(Outside_output{name, consumers});
            }
        }
        if (!packaged.empty()) {
            // Positions become relative to the centre of the group: nodes at (100, 0) and (300,
            // 200) have the centre (200, 100) and end up at (-100, -100) and (100, 100).
            const float centre[2] = {sum[0] / float(packaged.size()), sum[1] / float(packaged.size())};
            for (Graph_node* node : packaged) {
                Graph_node_ui* ui = Graph_node_ui::from(node);
                ui->position[0] -= centre[0];
                ui->position[1] -= centre[1];
            }
        }
    }

    // Reached with no outputs when nothing was packaged or nothing outside used the packaged
    // nodes. The class still has to get a "result".
    if (graph->outputs().size() == 0) {
        std::vector<Graph_node*> roots;
        for (Graph_node* node : packaged) {
            bool feeds = false;
            for (const Graph_parameter& output : node->outputs())
                feeds = feeds || !output.attachments().empty();
            if (!feeds)
                roots.push_back(node);
        }
        // Only a single node that feeds nothing is an unambiguous choice. With several such nodes,
        // or one without a "result" output, the class gets an unattached Color output instead.
        if (roots.size() == 1)
            if (const Graph_parameter* result = roots[0]->outputs().find("result")) {
                Command_mgr::append_parameter(static_cast<Graph_node_class*>(graph), false,
                                              Graph_parameter(result->get_type(), "result"));
                Command_mgr::set_input_attachment(graph, "result", roots[0], "result", false);
            }
        if (graph->outputs().size() == 0)
            Command_mgr::append_parameter(static_cast<Graph_node_class*>(graph), false,
                                          Graph_parameter(COMPILER::Graph_type_table::builtins().find("Color"), "result"));
    }

    Graph_node* bsdf_node = nullptr;
    if (material && !bsdf_name.empty()) {
        // A class the project already has is used as it is. Only if there is none is the library's
        // class cloned into the project, and if that finds nothing either, the material is made
        // without the inner node.
        Graph_node_class* bsdf = m_project->get_graph_lib()->lookup_class(bsdf_name);
        if (!bsdf)
            if (const Graph_node_class* found = m_host->find_library_class(bsdf_name)) {
                COMPILER::Graph_class_map map;
                bsdf = Command_mgr::library_add_class(m_project->get_graph_lib(), found->clone(map));
            }
        if (bsdf)
            bsdf_node = Command_mgr::ambrel_add_node(graph, Command_mgr::create_class_instance(bsdf, "surface_bsdf"));
    }

    // The class must belong to the project before an instance of it is created. Ownership passes
    // on here, and bsdf_node stays valid because it lives inside the class.
    Graph_node_class* added = Command_mgr::project_add_class(m_project, std::move(created));
    if (!added)
        return nullptr;
    Graph_node* instance = m_creation->create_node(added, position, container);
    if (!instance)
        return nullptr;
    if (bsdf_node) {
        Graph_node_ui::from(instance)->open_state = Graph_node_ui::OPEN;
        m_host->fit_closed_size(bsdf_node, instance);
    }
    // The recorded sources are attached to the instance under the input names made for them. A
    // null source node passes through unchanged and means the enclosing class's interface.
    for (const Outside_input& input : inputs)
        Command_mgr::set_input_attachment(instance, input.name.c_str(), input.attachment.node,
                                          input.attachment.target.c_str(), input.attachment.is_reference);
    // The former consumers now read from the instance instead of the packaged node, each with its
    // own reference flag.
    for (const Outside_output& output : outputs)
        for (const Consumer& consumer : output.consumers) {
            if (consumer.node)
                Command_mgr::set_input_attachment(consumer.node, consumer.input.c_str(), instance, output.name.c_str(),
                                                  consumer.is_reference);
            else if (enclosing)
                Command_mgr::set_input_attachment(enclosing, consumer.input.c_str(), instance, output.name.c_str(),
                                                  consumer.is_reference);
        }
    // This also covers a selection that came out empty, for instance one of lights only.
    if (packaged.empty())
        Graph_node_ui::from(instance)->open_state = Graph_node_ui::OPEN;
    m_host->force_ui_update();
    return instance;
}

} // namespace VGRAPH
} // namespace QV

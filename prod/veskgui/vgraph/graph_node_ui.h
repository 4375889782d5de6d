// What the editor keeps about one graph node beside the model: closed and open size, position,
// open state, the pan and zoom of the view into an open node, scroll offsets and splitter, the
// selected rows and wires, the group trees of its inputs and outputs and the preview settings
// of its variables. The model owns it as the node's editor data and tells it of changes:
//
//   Graph_node_ui* ui = Graph_node_ui::from(node);      // made on first use
//   ui->position[0] = 3.0f;
//   ui->build_preview_data_list("", Graph_node_ui::OUTPUTS, &rows);
//
// Parameter groups come from the "in_group" annotation, a struct whose string fields name the
// groups outermost first; a parameter with a "hidden" annotation is in no group tree.
#ifndef PROD_VESKGUI_VGRAPH_GRAPH_NODE_UI_H
#define PROD_VESKGUI_VGRAPH_GRAPH_NODE_UI_H

#include "prod/veskgui/vgraph/preview_variable_data.h"
#include "shadergraph/model/compiler_graph_class.h"

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace VGRAPH {

// What the visual debugger keeps about a code node; the node's GUI state owns it, so it goes
// with the node, and a copied node starts without one.
class Node_debug_state
{
public:
    virtual ~Node_debug_state() {}
    virtual void invalidate_preview_caches() {}
    // The class's source file was read again.
    virtual void source_code_changed() {}
};

class Graph_node_ui : public COMPILER::Graph_data
{
public:
    enum Open_state { CLOSED = 0, OPEN = 1, MAXIMIZED = 2 };
    enum Input_output { INPUTS = 0, OUTPUTS = 1, MATERIAL_COMPONENTS = 2 };
    // What a hit test finds on a node, and which end of a wire a connector is.
    enum Element {
        ELEM_NONE = 0,
        ELEM_NODE = 1,
        ELEM_NODE_BODY = 2,
        ELEM_INPUT = 3,
        ELEM_OUTPUT = 4,
        ELEM_INTERFACE_INPUT = 5,
        ELEM_INTERFACE_OUTPUT = 6,
        ELEM_EDGE_TOP = 7,
        ELEM_EDGE_BOTTOM = 8,
        ELEM_EDGE_RIGHT = 9,
        ELEM_EDGE_LEFT = 10,
        ELEM_CORNER_TOP_RIGHT = 11,
        ELEM_CORNER_TOP_LEFT = 12,
        ELEM_CORNER_BOTTOM_RIGHT = 13,
        ELEM_CORNER_BOTTOM_LEFT = 14,
        ELEM_MAXIMIZE_BUTTON = 15,
        ELEM_OPEN_BUTTON = 16,
        ELEM_INPUT_ROW = 17,
        ELEM_INPUT_PREVIEW = 18,
        ELEM_INPUT_SCROLL = 19,
        ELEM_INPUT_PREVIEW_TOP = 20,
        ELEM_INPUT_PREVIEW_BOTTOM = 21,
        ELEM_INPUT_PREVIEW_RIGHT = 22,
        ELEM_INPUT_PREVIEW_LEFT = 23,
        ELEM_INPUT_PREVIEW_TOP_RIGHT = 24,
        ELEM_INPUT_PREVIEW_TOP_LEFT = 25,
        ELEM_INPUT_PREVIEW_BOTTOM_RIGHT = 26,
        ELEM_INPUT_PREVIEW_BOTTOM_LEFT = 27,
        ELEM_OUTPUT_ROW = 28,
        ELEM_OUTPUT_PREVIEW = 29,
        ELEM_OUTPUT_SCROLL = 30,
        ELEM_OUTPUT_PREVIEW_TOP = 31,
        ELEM_OUTPUT_PREVIEW_BOTTOM = 32,
        ELEM_OUTPUT_PREVIEW_RIGHT = 33,
        ELEM_OUTPUT_PREVIEW_LEFT = 34,
        ELEM_OUTPUT_PREVIEW_TOP_RIGHT = 35,
        ELEM_OUTPUT_PREVIEW_TOP_LEFT = 36,
        ELEM_OUTPUT_PREVIEW_BOTTOM_RIGHT = 37,
        ELEM_OUTPUT_PREVIEW_BOTTOM_LEFT = 38,
        ELEM_DEBUG_ROW = 39,
        ELEM_DEBUG_PREVIEW = 40,
        ELEM_DEBUG_SCROLL = 41,
        ELEM_CODE_LINE = 42,
        ELEM_CODE = 43,
        ELEM_DEBUG_PREVIEW_TOP = 44,
        ELEM_DEBUG_PREVIEW_BOTTOM = 45,
        ELEM_DEBUG_PREVIEW_RIGHT = 46,
        ELEM_DEBUG_PREVIEW_LEFT = 47,
        ELEM_DEBUG_PREVIEW_TOP_RIGHT = 48,
        ELEM_DEBUG_PREVIEW_TOP_LEFT = 49,
        ELEM_DEBUG_PREVIEW_BOTTOM_RIGHT = 50,
        ELEM_DEBUG_PREVIEW_BOTTOM_LEFT = 51,
        ELEM_MATERIAL_INPUT = 52,
        ELEM_MATERIAL_ROW = 53,
        ELEM_MATERIAL_PREVIEW = 54,
        ELEM_MATERIAL_SCROLL = 55,
        ELEM_MATERIAL_PREVIEW_TOP = 56,
        ELEM_MATERIAL_PREVIEW_BOTTOM = 57,
        ELEM_MATERIAL_PREVIEW_RIGHT = 58,
        ELEM_MATERIAL_PREVIEW_LEFT = 59,
        ELEM_MATERIAL_PREVIEW_TOP_RIGHT = 60,
        ELEM_MATERIAL_PREVIEW_TOP_LEFT = 61,
        ELEM_MATERIAL_PREVIEW_BOTTOM_RIGHT = 62,
        ELEM_MATERIAL_PREVIEW_BOTTOM_LEFT = 63,
        ELEM_SPLITTER = 64,
        ELEM_INPUT_WIRE = 65,
        ELEM_INTERFACE_WIRE = 66
    };
    static bool is_input(Element e);
    static bool is_output(Element e);
    static bool is_preview(Element e);
    // The edge or corner of a preview a point lies on, counted from the preview kind's top edge
    // (`top`): the codes of every kind run top, bottom, right, left, then the four corners.
    static Element preview_edge(Element top, bool on_top, bool on_bottom, bool on_right, bool on_left);
    // What a material component's connector takes: a Bsdf for the two BSDF components, any
    // shader for the others; null for a name that is no material component.
    static COMPILER::Itype_ref material_component_type(const std::string& component);

    // One level of a group tree: parameters (not owned) and child groups, in display order.
    class Group_tree
    {
    public:
        struct Entry {
            const COMPILER::Graph_parameter* parameter = nullptr;
            std::unique_ptr<Group_tree> group;
        };

        explicit Group_tree(const std::string& group_name = std::string()) : name(group_name) {}
        // Deep trees are taken apart level by level, without recursion.
        ~Group_tree();
        Group_tree(const Group_tree&) = delete;
        Group_tree& operator=(const Group_tree&) = delete;

        void append_child(const COMPILER::Graph_parameter* parameter);
        Group_tree* append_child(std::unique_ptr<Group_tree> group);
        // A dotted path of group names (A.B), each step among the child groups of the last;
        // null when a step is missing.
        Group_tree* find_child(const char* path);
        const Group_tree* find_child(const char* path) const;
        // The key of the parameter's group: "." before each group name, outermost first
        // (.A.B); empty for an ungrouped parameter.
        static std::string build_group_path(const COMPILER::Graph_parameter& parameter);

        std::string name;
        std::vector<Entry> entries;
    };

    // Null for a null node; otherwise its editor data, made first when it has none.
    static Graph_node_ui* from(COMPILER::Graph_node* node);
    static Graph_node_ui* from(const COMPILER::Graph_node* node);
    explicit Graph_node_ui(COMPILER::Graph_node* node);
    ~Graph_node_ui() override;

    void event(Event_code code, COMPILER::Graph_node* node, const std::string& first,
               const std::string& second) override;
    // The state for a copied node: sizes, position, view, selection, scrolls, splitter,
    // selected rows and wires and preview settings; no handler and no selection anchor.
    std::unique_ptr<COMPILER::Graph_data> clone(COMPILER::Graph_node* node) const override;

    COMPILER::Graph_node* get_node() const { return m_node; }
    COMPILER::Graph_event_handler* get_event_handler() const { return event_handler; }
    void set_event_handler(COMPILER::Graph_event_handler* handler) { event_handler = handler; }

    COMPILER::Itype_ref get_parameter_type(int index, Input_output side) const;
    std::string get_parameter_name(int index, Input_output side) const;
    float get_parameter_scroll(Input_output side) const;
    void set_parameter_scroll(Input_output side, float scroll);

    bool get_parameter_selected(const std::string& key) const { return selected_parameters.count(key) != 0; }
    void set_parameter_selected(const std::string& key, bool selected);
    void clear_parameter_selection() { selected_parameters.clear(); }
    bool get_attachment_selected(const std::string& key) const { return selected_attachments.count(key) != 0; }
    void set_attachment_selected(const std::string& key, bool selected);
    void clear_attachment_selection() { selected_attachments.clear(); }
    // Whether wire attachment_index of the parameter is selected; wires are selected at
    // their input end, so an output asks the node (or packaged graph) the wire leads to.
    bool get_attachment_selected(const std::string& parameter_name, int attachment_index) const;

    static std::unique_ptr<Group_tree> build_group_tree(const COMPILER::Graph_parameter_list& list);
    void update_groups();
    // After the node's parameters changed: previews of vanished variables go, the group
    // trees are built again.
    void update_parameters();
    const Group_tree* get_input_groups() const { return input_groups.get(); }
    const Group_tree* get_output_groups() const { return output_groups.get(); }

    // The rows of one side in display order: groups, with their members while expanded, and
    // parameters, with the rows of their fields or elements while expanded (values, when
    // given, gets each row's value or null). Outputs first get a record each.
    void build_preview_data_list(const std::string& context, Input_output side,
                                 std::vector<Preview_variable_data*>* rows,
                                 std::vector<const COMPILER::Graph_value*>* values = nullptr);
    // The rows of one variable: its own and, while expanded, those of its struct fields and
    // array elements (an unsized array by the elements its value holds), at any depth.
    void build_variable_rows(const std::string& context, const std::string& name, const VSDK::IType* type,
                             const COMPILER::Graph_value* value, int depth,
                             std::vector<Preview_variable_data*>* rows,
                             std::vector<const COMPILER::Graph_value*>* values);
    // The record of a variable, made with defaults when missing; the first output of a
    // showable type starts with its preview shown.
    Preview_variable_data* get_preview_data(const std::string& context, const std::string& name,
                                            const VSDK::IType* type);
    void invalidate_preview_size() { preview_data.invalidate_preview_size(); }
    void invalidate_preview_caches()
    {
        preview_data.invalidate_textures();
        if (m_debug_state)
            m_debug_state->invalidate_preview_caches();
    }

    // The debugger's state of the node, null until the debugger made one.
    Node_debug_state* get_debug_state() const { return m_debug_state.get(); }
    void set_debug_state(std::unique_ptr<Node_debug_state> state) { m_debug_state = std::move(state); }

    float width = 2.0f, height = 2.0f;
    float open_width = 5.0f, open_height = 5.0f;
    float open_in_param_width = 1.5f, open_out_param_width = 1.5f;
    float position[2] = {0.0f, 0.0f};
    int open_state = CLOSED;
    float view_translation[2] = {0.0f, 0.0f};
    float view_scale;
    bool selected_state = false;
    COMPILER::Graph_event_handler* event_handler = nullptr;
    Preview_variable_data_map preview_data;
    float input_scroll = 0.0f, output_scroll = 0.0f;
    float splitter_position = 0.5f;
    std::set<std::string> selected_parameters;
    std::string selection_anchor;
    bool needs_fit = true;
    std::set<std::string> selected_attachments;

private:
    COMPILER::Graph_node* m_node;
    std::unique_ptr<Group_tree> input_groups;
    std::unique_ptr<Group_tree> output_groups;
    std::unique_ptr<Node_debug_state> m_debug_state;
};

// names[parameter name] = parameter type for every parameter of the list.
void add_parameters_to_synchmap(std::unordered_map<std::string, const VSDK::IType*>& names,
                                std::vector<COMPILER::Itype_ref>& keep,
                                const COMPILER::Graph_parameter_list& list);

} // namespace VGRAPH
} // namespace QV

#endif

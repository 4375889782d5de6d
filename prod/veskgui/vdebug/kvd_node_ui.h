// The visual debugger's view of a code node (a node whose class is compiled from Korvid
// source): the source text, the lines on which a statement can be selected, the selected
// statement, the variables in scope there with their preview settings, the variable filter
// and the two debug options.
//
//   Kvd_node_ui* debug = Kvd_node_ui::from(Graph_node_ui::from(node));   // made on first use
//   debug->selected_statement = 2;
//   debug->update_scope_variables();
//   debug->build_preview_data_list("", &rows);
//
// The node's GUI state owns it. It compiles the class's source file through the running
// compiler module and keeps that unit, which owns the types of the local variables it lists.
#ifndef PROD_VESKGUI_VDEBUG_KVD_NODE_UI_H
#define PROD_VESKGUI_VDEBUG_KVD_NODE_UI_H

#include "prod/veskgui/vgraph/graph_node_ui.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
class Compilation_unit;
class St_node;
}
namespace VGRAPH {

// Which variables of a code node are hidden: state variables are hidden unless named in
// shown_states, other variables are shown unless named in hidden_locals. Whether a name is a
// state variable is decided by the name alone.
class Debug_variable_filter
{
public:
    static bool is_state_variable(const std::string& name);

    bool is_variable_filtered(const std::string& name) const;
    void set_filter(const std::string& name, bool filtered);
    std::vector<std::string> get_state_list() const;
    std::vector<std::string> get_local_list() const;

    std::unordered_set<std::string> shown_states;
    std::unordered_set<std::string> hidden_locals;
};

class Kvd_node_ui : public Node_debug_state
{
public:
    struct Statement_line_desc {
        int line = 0;
        bool in_loop = false;
        // The file the statement was read from: the class's source, or a file it includes.
        std::string file;
    };

    struct Debug_variable {
        std::string name;
        COMPILER::Itype_ref type;
        int target = -1;
        // The name the variable's preview settings are kept under: the name itself, or, for
        // an outer variable that an inner one of the same name shadows, the name followed by
        // "#" and how many scopes of that name lie inside it.
        std::string key;
    };

    // The state of a node whose class comes from Korvid source; null for any other node.
    static Kvd_node_ui* from(Graph_node_ui* node_ui);

    explicit Kvd_node_ui(Graph_node_ui* node_ui);
    ~Kvd_node_ui() override;
    Kvd_node_ui(const Kvd_node_ui&) = delete;
    Kvd_node_ui& operator=(const Kvd_node_ui&) = delete;

    // Reads the source again and rebuilds the statements and variables.
    void source_code_changed() override;
    // Appends the statements under node (walked without recursion).
    void find_statements(const SYNTAX_TREE::St_node* node, bool in_loop);
    // Rebuilds both variable lists for the selected statement; the preview settings of the
    // variables no longer shown go.
    void update_scope_variables();
    // The line of the selected statement, -1 when none is selected.
    int get_selected_line() const;
    // The file of the selected statement, the class's source when none is selected.
    std::string get_selected_file() const;
    std::string get_scope_variable_name(unsigned index) const { return scope_variables[index].name; }
    const VSDK::IType* get_scope_variable_type(unsigned index) const { return scope_variables[index].type.get(); }
    bool filter_variable_list(const char* name) const { (void)name; return false; }
    const COMPILER::Source_node_class* get_kvd_class() const;
    void invalidate_preview_caches() override { preview_map.invalidate_textures(); }
    // Appends the preview settings of every shown variable, each followed, while expanded, by
    // those of its members or elements.
    void build_preview_data_list(std::string context, std::vector<Preview_variable_data*>* rows);
    void set_debug_variable_filter(Debug_variable_filter new_filter);
    // Sets loop_iterations from a digit key ("1" to "9" give 0 to 8, "0" gives 9) and
    // invalidates the previews; false for any other key.
    bool set_loop_iterations_from_key(char key);
    // What the main window reports after a digit key: the iterations as the user counts them.
    std::string loop_iterations_message() const;
    // Selects the statement at index; one outside any loop starts from the first iteration.
    void select_statement(int index);

    Graph_node_ui* node_ui;
    std::vector<Statement_line_desc> statements;
    int selected_statement = 0;
    std::vector<Debug_variable> scope_variables;
    std::vector<Debug_variable> all_scope_variables;
    std::unique_ptr<char[]> source_text;
    int line_count = 0;
    bool has_errors = false;
    Preview_variable_data_map preview_map;
    unsigned loop_iterations = 0;
    bool discard_fragment = true;
    Debug_variable_filter filter;

private:
    // Files one variable under key; false when its kind is never listed.
    bool add_debug_variable(const char* name, const std::string& key, const VSDK::IType* type,
                            std::vector<Debug_variable>& shown, std::vector<Debug_variable>& all);
    void read_source();
    SYNTAX_TREE::Compilation_unit* compile_unit();

    // The unit of the class's source as last read; it owns the types of the local variables.
    std::shared_ptr<SYNTAX_TREE::Compilation_unit> m_unit;
    std::string m_source_path;
    COMPILER::Itype_ref m_texture_coordinate_type;
};

} // namespace VGRAPH
} // namespace QV

#endif

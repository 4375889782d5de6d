// The data-flow optimiser: removes dead code from a compilation unit before code generation.
//
// One analyser serves one request (optimise_unit). Each round numbers the variables of the
// analysed code (the functions of the imported units and of the unit, and the chosen shader)
// and the definitions of the unit's own code, builds a control-flow graph of basic blocks whose
// operations are the reads and writes of variables in evaluation order (a call joins the
// caller to the callee's entry and the callee's exit to a "call return" block), runs the
// reaching-definitions and live-variables analyses and looks for uncalled functions,
// unreachable statements and dead definitions. What it finds is left out of a copy of the
// tree, which is translated into a new unit for the next round; at most ten rounds run, and a
// round whose copy equals the tree it started from ends the search.
//
// Writes whose target the analysis cannot follow (state variables such as position and
// normal, anything without a declaration) are always kept. Functions that only initialisers
// call stay: initial values are walked like any expression. Nothing here reports compiler
// messages: the optimiser writes to the log only.
//
// Deep trees are walked with explicit work stacks, never by recursion.
#pragma once

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/icompiler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
class Declaration;
}
namespace DFA {

// The optimised copy of `unit` with one reference for the caller, or null when there is
// nothing to remove (or no shader to start from): code is then generated from `unit` itself.
// Reads the options "shader_name" (the shader analysed, else the unit's first) and "outputs"
// (the outputs that count as used, written "a, b"; all without it). `unit` is not changed.
SYNTAX_TREE::Compilation_unit* optimise_unit(SYNTAX_TREE::Compilation_unit* unit,
                                             const VSDK::ICompiler_options* options);

class Dfa {
public:
    typedef SYNTAX_TREE::St_node St_node;
    typedef SYNTAX_TREE::Compilation_unit Compilation_unit;
    typedef SYNTAX_TREE::Declaration Declaration;

    // A fixed-size set of bits.
    class Bit_vector {
    public:
        explicit Bit_vector(int size = 0);
        int size() const { return m_size; }
        void set(int bit);
        void clear(int bit);
        bool test(int bit) const;
        void unite(const Bit_vector& other);
        void subtract(const Bit_vector& other);
        bool equal(const Bit_vector& other) const;
        bool empty() const;
        // The set bits in ascending order.
        std::vector<int> bits() const;
        void dump() const;

    private:
        int m_size;
        std::vector<std::uint32_t> m_words;
    };

    struct Variable {
        St_node* node;
        int number;
        void dump() const;
    };

    struct Definition {
        St_node* node;
        int number;
        int var_index;
        void dump() const;
    };

    enum Operation_type {
        OP_USE = 0,
        OP_INITIALIZATION = 1,
        OP_ASSIGNMENT = 2,
        OP_PARAMETER_IN = 3,
        OP_PARAMETER_OUT = 4
    };

    class Operation {
    public:
        Operation(Dfa* dfa, St_node* node, St_node* other_node = nullptr);
        virtual ~Operation() {}
        virtual int get_type() const = 0;
        int get_var_index() const { return var_index; }
        int get_def_index() const { return def_index; }
        virtual std::set<int> get_used_vars() const = 0;
        // A definition: kills the other definitions of its variable and makes what it reads
        // live; a use makes its variable live.
        virtual void transfer_live_variables(Bit_vector in, Bit_vector* out) const;
        virtual void transfer_reaching_definitions(Bit_vector in, Bit_vector* out) const;
        virtual void dump(int indent) const;

        Dfa* dfa;
        St_node* node;
        // The argument of a parameter passed in; the callee's parameter of one passed out.
        St_node* other_node;
        int var_index;
        int def_index;
    };

    class Use;
    class Initialization;
    class Assignment;
    class Parameter_in;
    class Parameter_out;

    class Basic_block {
    public:
        struct Dag_node {
            int id;
            Basic_block* block;
            Operation* operation;
            std::vector<int> parents;
            std::vector<int> children;
            bool is_output;
        };

        Basic_block(Dfa* dfa, int number, const std::string& label);

        void add_statement(St_node* statement);
        int get_first_line() const;
        int get_last_line() const;
        void transfer_live_variables(bool* changed);
        void transfer_reaching_definitions(bool* changed);

        void create_dag();
        int make_dag_node(Operation* operation);
        void create_edge(int parent, int child);
        void delete_dag_node(int number);
        void destroy_dag();
        // True when a dead definition was found in the block.
        bool detect_dead_code();
        void dump() const;

        Dfa* dfa;
        int number;
        std::string label;
        std::vector<int> predecessors;
        std::vector<int> successors;
        Bit_vector in_live;
        Bit_vector out_live;
        Bit_vector in_reaching;
        Bit_vector out_reaching;
        std::vector<std::unique_ptr<Operation>> operations;
        St_node* first_statement;
        St_node* last_statement;
        St_node* function_node;
        std::set<int> roots;
        std::vector<Dag_node> dag_nodes;
        std::map<const Operation*, int> dag_node_numbers;
    };

    Dfa(const VSDK::ICompiler_options* options, Compilation_unit* unit);
    ~Dfa();
    Dfa(const Dfa&) = delete;
    Dfa& operator=(const Dfa&) = delete;

    // The new unit (one reference for the caller), or null when nothing was removed.
    Compilation_unit* detect_and_eliminate_dead_code();

    // The structures of one round, in the order the driver builds them.
    void compute_variables();
    void compute_definitions();
    void compute_var_def_maps();
    void compute_basic_blocks();
    void compute_reaching_definitions();
    void compute_live_variables();
    bool detect_dead_code();
    // A new tree for the node without what was found dead, or null when the node goes.
    St_node* eliminate_dead_code(const St_node* node);
    void extract_live_expressions(std::vector<const St_node*>* list, const St_node* node) const;
    static St_node* copy_root(const St_node* node);
    void clear_state();

    int new_basic_block(const char* label);
    void create_edge(int from, int to);
    int get_variable_index(const St_node* node) const;
    int get_definition_index(const St_node* node) const;
    int get_function_entry_index(const St_node* node) const;
    int get_function_exit_index(const St_node* node) const;
    void add_function_entry_index(St_node* node);
    void add_function_exit_index(St_node* node);
    // The variables read in a subtree, depth-first.
    std::vector<int> get_used_variables(const St_node* node) const;
    static const St_node* get_base_variable(const St_node* node);

    void mark_dead(const St_node* node) { m_dead_nodes.insert(node); }
    bool is_dead(const St_node* node) const { return m_dead_nodes.count(node) != 0; }
    bool is_unreachable(const St_node* node) const { return m_unreachable_nodes.count(node) != 0; }

    static std::string print_kvd(const St_node* node);
    static bool is_statement(const St_node* node);

    void dump_variables() const;
    void dump_definitions() const;
    void dump_graph() const;
    void dump() const;

    // Read access for tests and dumps.
    const std::vector<std::unique_ptr<Basic_block>>& get_blocks() const { return m_blocks; }
    const std::vector<Variable>& get_variables() const { return m_variables; }
    const std::vector<Definition>& get_definitions() const { return m_definitions; }
    const Bit_vector& get_variable_definitions(int variable) const
    {
        return m_variable_definitions[static_cast<size_t>(variable)];
    }
    const std::vector<std::string>& get_live_outputs() const { return m_live_outputs; }
    Compilation_unit* get_unit() const { return m_unit; }
    void set_shader_decl(Compilation_unit::Shader_decl* shader) { m_shader_decl = shader; }
    // Chooses the shader by the option "shader_name" or takes the unit's first; false when
    // there is none.
    bool choose_shader_decl();
    // Rounds run by the last detect_and_eliminate_dead_code.
    int get_rounds() const { return m_rounds; }

private:
    typedef std::function<void()> Task;

    void add_variable(St_node* node);
    void add_definition(St_node* node);
    void collect_variables(St_node* node);
    void visit_definitions(St_node* node);
    void walk_imports(const std::function<void(St_node*)>& visit);
    void walk(St_node* node);
    void push_walk(std::vector<Task>* tasks, St_node* node);
    void expand(std::vector<Task>* tasks, St_node* node);
    void expand_call(std::vector<Task>* tasks, St_node* call);
    void expand_selection(std::vector<Task>* tasks, St_node* node);
    void expand_state_function(std::vector<Task>* tasks, St_node* node);
    void expand_switch(std::vector<Task>* tasks, St_node* node);
    void append(Operation* operation);
    Basic_block& current() { return *m_blocks[static_cast<size_t>(m_current_block)]; }
    void close_loop(int test, int exit);
    void split_outputs(const char* text);
    // Parameter i of a declaration: its declaring node and whether it is passed in and out.
    static bool parameter(const Declaration* function, int index, St_node** node, bool* in,
                          bool* out);
    Compilation_unit* rebuild(St_node* tree);

    const VSDK::ICompiler_options* m_options;
    Compilation_unit* m_unit;
    Compilation_unit::Shader_decl* m_shader_decl;
    std::vector<std::unique_ptr<Basic_block>> m_blocks;
    std::vector<Variable> m_variables;
    std::vector<Definition> m_definitions;
    std::vector<Bit_vector> m_variable_definitions;
    std::vector<int> m_definition_variables;
    std::map<const St_node*, int> m_definition_numbers;
    std::map<const Declaration*, int> m_function_entries;
    std::map<const Declaration*, int> m_function_exits;
    std::map<const Declaration*, int> m_variable_numbers;
    std::vector<int> m_switch_heads;
    std::vector<int> m_return_blocks;
    std::vector<std::vector<int>> m_break_targets;
    std::vector<std::vector<int>> m_continue_targets;
    bool m_live_changed;
    bool m_reaching_changed;
    int m_current_block;
    std::vector<std::string> m_live_outputs;
    std::set<const St_node*> m_dead_nodes;
    std::set<const St_node*> m_unreachable_nodes;
    std::set<const Compilation_unit*> m_processed_units;
    int m_rounds;
};

} // namespace DFA
} // namespace QV

// Definitions and scopes of one analysis run, and the call graph between function bodies.
// Lookups go by symbol id through two arrays that always hold the innermost visible value
// and type definition, so entering, leaving and re-entering scopes keeps a lookup at one
// array access. The call graph's recursion search and walks keep their own stacks: a chain
// of any length of calls costs heap, never call stack.
#pragma once

#include "compiler/syntax_tree/analysis/syntax_tree_analysis.h"

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

class Declaration;
class Definition_table;

// Where a message about `node` is reported: a function declaration at its name, a node the
// parser gave no line (statements, lists) at its first descendant that has one.
const St_node* message_node(const St_node* node);

class Definition {
public:
    // Each value is a single bit, so one definition can carry several at once: a synonym of a
    // state variable holds BUILTIN, STATE_VARIABLE and STATE_SYNONYM together. Test with a mask,
    // never with equality.
    enum Flag : unsigned {
        BUILTIN = 0x1,
        DEPRECATED = 0x2,
        CONSTRUCTOR = 0x8,
        DESTRUCTOR = 0x10,
        MAIN = 0x20,
        SHADER_METHOD = 0x40,
        STATE_FUNCTION = 0x80,
        STATE_VARIABLE = 0x100,
        DEFINITE = 0x200,
        CONST_MEMBER = 0x400,
        FROM_CONSTRUCTOR = 0x2000,
        FROM_MUTATING_CONSTRUCTOR = 0x4000,
        FROM_MAIN = 0x8000,
        STATE_SYNONYM = 0x10000,
        OUTSIDE_SCOPE = 0x20000,
        READ = 0x40000
    };

    // Hash and Equal go by address, so two definitions of the same symbol, such as two overloads,
    // are different keys.
    struct Hash {
        size_t operator()(const Definition* definition) const
        {
            return std::hash<const void*>()(definition);
        }
    };
    struct Equal {
        bool operator()(const Definition* a, const Definition* b) const { return a == b; }
    };

    Symbol* symbol = nullptr;
    St_node* node = nullptr;
    // Chains the entries of one scope; the chain starts at the scope's `definitions` for values
    // and at `type_definitions` for types.
    Definition* next_in_scope = nullptr;
    Definition* previous_declaration = nullptr;
    // Null for the newest entry of a name. The name walk relies on this to pick one representative
    // out of a set of overloads.
    Definition* next_declaration = nullptr;
    Definition* shadowed = nullptr;
    // For a declaration without a body this leads to the definition that has one. For a state
    // synonym it leads to the state variable the synonym stands for, so a non-null value alone
    // does not prove that a body exists.
    Definition* definite = nullptr;
    Environment_scope* scope = nullptr;
    VSDK::IType* type = nullptr; // one reference, released with the table
    unsigned flags = 0;
    int number = 0;
    // The row of the variable in the name walk's state table, or -1 for everything else. A synonym
    // carries the number of its target.
    int state_variable = -1;
    // Names the state function and not the overload: overloads entered under one name share the
    // value. It stays -1 for other definitions.
    int state_function = -1;
    Declaration* declaration = nullptr;

    // Looks at this definition's own flag only. A prototype whose body was found elsewhere still
    // answers false, and the body is then reached through `definite`.
    bool has_body() const { return (flags & DEFINITE) != 0; }
    // Takes a reference on `new_type` and gives back the one on the old type.
    void set_type(VSDK::IType* new_type);
};

// Values and types hang in separate lists, so a variable and a type of the same name can live in
// one scope without hiding each other.
class Environment_scope {
public:
    Definition_table* table = nullptr;
    Definition* definitions = nullptr;
    Definition* type_definitions = nullptr;
    Environment_scope* parent = nullptr;
    St_node* node = nullptr;
    Symbol* symbol = nullptr;
    VSDK::IType* type = nullptr;
    // The name walk writes this number into its keys for function signatures, so two scopes with
    // the same number would be taken for one when overloads are compared.
    int number = 0;
};

class Definition_table {
public:
    Definition_table();
    ~Definition_table();
    // A copy would hold the same raw pointers to scopes, definitions and counted types as the
    // first table, and both would release them.
    Definition_table(const Definition_table&) = delete;
    Definition_table& operator=(const Definition_table&) = delete;

    Environment_scope* enter_scope(St_node* node);
    // Unlike the overload above, this one ties the scope to a type object, which is how
    // get_type_scope can lead from a type to its members.
    Environment_scope* enter_scope(VSDK::IType* type, St_node* node, const Symbol* symbol);
    void leave_scope();
    void reopen_scope(Environment_scope* scope);
    // Used for jumps that are not a plain step in or out, such as from the global scope into a
    // shader for `S::f` and back again.
    void transition_to_scope(Environment_scope* target);

    Definition* enter_definition(Symbol* symbol, St_node* node);
    Definition* enter_type_definition(Symbol* symbol, St_node* node);
    Definition* enter_error(Symbol* symbol);
    Definition* enter_type_error(Symbol* symbol);

    void set_definition(const Symbol* symbol, Definition* definition);
    void set_type_definition(const Symbol* symbol, Definition* definition);
    Definition* get_definition(const Symbol* symbol) const;
    Definition* get_type_definition(const Symbol* symbol) const;
    Definition* get_definite_definition(const Symbol* symbol) const;

    Environment_scope* get_type_scope(const VSDK::IType* type) const;
    Environment_scope* get_curr_scope() const { return m_current_scope; }
    Environment_scope* get_global_scope() const { return m_global_scope; }
    VSDK::IType* get_error_type() const { return m_error_type; }
    // The length of the array indexed by symbol id, which is an upper bound for ids in use and not
    // a count of the definitions entered.
    size_t get_value_capacity() const { return m_definitions_by_id.size(); }
    void dump() const;

private:
    Definition* new_definition(Symbol* symbol, St_node* node);
    Environment_scope* new_scope(St_node* node);
    // Static, with the array passed in, so that values and types can go through the same code.
    static void store(std::vector<Definition*>& by_id, const Symbol* symbol,
                      Definition* definition);

    Environment_scope* m_current_scope;
    Environment_scope* m_global_scope;
    std::unordered_map<const VSDK::IType*, Environment_scope*> m_type_scopes;
    std::vector<Environment_scope*> m_scopes;
    std::vector<Definition*> m_definitions_by_id;
    std::vector<Definition*> m_type_definitions_by_id;
    std::vector<Definition*> m_all_definitions;
    VSDK::IType* m_error_type;
    int m_counter;
};

// Named ahead of its definition because the callback types of Call_graph are pointers to its
// members, while the class itself comes after the graph.
class Sema_analysis;

class Call_node {
public:
    explicit Call_node(Definition* definition) : definition(definition) {}
    void add_callee(Call_node* callee);

    Definition* definition;
    std::vector<Call_node*> callees;
    uint32_t mark = 0;
    uint32_t index = 0;
    uint32_t lowlink = 0;
    bool on_stack = false;
    uint32_t reach = 0;
};

class Call_graph {
public:
    enum Order { PRE_ORDER = 0, POST_ORDER = 1 };
    typedef void (Sema_analysis::*Component_callback)(const std::vector<Call_node*>& group);
    typedef void (Sema_analysis::*Walk_callback)(Definition* definition, Order order);

    Call_graph();
    ~Call_graph();
    Call_graph(const Call_graph&) = delete;
    Call_graph& operator=(const Call_graph&) = delete;

    // Adding a node and asking for it are the same operation, so callers need not check first
    // whether a definition is in the graph.
    Call_node* add_node(Definition* definition) { return get_call_node(definition); }
    void add_call(Definition* caller, Definition* callee);
    Call_node* get_call_node(Definition* definition);
    Call_node* get_call_graph_for_shader(Definition* definition);

    void finalize(Sema_analysis& analysis, Component_callback component);
    void walk(Call_node* root, Sema_analysis* analysis, Walk_callback callback);
    void calc_scc(Call_node* root, Sema_analysis& analysis, Component_callback component);

    void skip_declarations();
    void create_root_set();
    void distribute_reachability();

    const std::vector<Call_node*>& get_roots() const { return m_roots; }
    size_t get_node_count() const { return m_order.size(); }

private:
    void search(Call_node* root);

    std::vector<Call_node*> m_roots;
    // Keyed by address, so its iteration order can change from run to run. Anything whose result
    // depends on order has to go through `m_order` instead.
    std::unordered_map<Definition*, Call_node*, Definition::Hash, Definition::Equal> m_nodes;
    // The nodes in order of creation: the fixed iteration order of the root-set choice.
    std::vector<Call_node*> m_order;
    uint32_t m_stamp;
    uint32_t m_dfs_counter;
    Sema_analysis* m_target;
    Component_callback m_component;
    Walk_callback m_walk;
    std::deque<Call_node*> m_stack;
};

// The third pass: recursion report and the control-flow state its walk keeps.
class Sema_analysis : public Analysis {
public:
    struct Node_info {
        unsigned bits = 0;
    };
    // Bits for Node_info::bits. They are independent, so a node can be marked as reached and as
    // left by a break at the same time.
    enum Node_bit : unsigned { REACHED = 0x1, CASE_BREAKS = 0x2, LOOP_BREAKS = 0x4 };
    struct Node_hash {
        size_t operator()(const St_node* node) const { return std::hash<const void*>()(node); }
    };
    struct Node_equal {
        bool operator()(const St_node* a, const St_node* b) const { return a == b; }
    };

    Sema_analysis(Compilation_unit* unit, Definition_table* table, Symbol_table* symbols,
                  Call_graph* graph, int language_compatibility,
                  Compilation_unit* standard_unit = nullptr, const Analysis* same_run = nullptr);
    ~Sema_analysis();

    void process_scc(const std::vector<Call_node*>& group);

    void enter_loop(St_node* loop);
    void leave_loop(St_node* loop);
    void enter_switch(St_node* statement);
    void leave_switch(St_node* statement);
    void enter_case(St_node* label);
    void leave_case(St_node* label);
    Node_info& get_node_info(const St_node* node);
    bool one_case_reachable(const St_node* statement);
    void report_unused_variables();

    void add_local_variable(Definition* definition) { m_local_variables.push_back(definition); }
    bool is_reachable() const { return m_reachable; }
    void set_reachable(bool reachable) { m_reachable = reachable; }
    int get_loop_depth() const { return m_loop_depth; }
    int get_switch_depth() const { return m_switch_depth; }
    size_t get_local_variable_count() const { return m_local_variables.size(); }

protected:
    // The walk's state; the walk itself reads and writes these as members.
    Definition_table* m_table;
    Symbol_table* m_symbols;
    Call_graph* m_graph;
    Definition* m_current_function;
    int m_assignment_restrictions;
    bool m_restricted;
    bool m_reachable;
    bool m_previous_reachable;
    std::deque<St_node*> m_control_stack;
    int m_loop_depth;
    int m_switch_depth;
    // Keyed by node address: an entry means nothing once its node has been deleted, because a new
    // node may get the same address.
    std::unordered_map<const St_node*, Node_info, Node_hash, Node_equal> m_node_info;
    std::vector<Definition*> m_local_variables;
    Definition* m_assignment_target;
};

} // namespace SYNTAX_TREE
} // namespace QV

/*
 * Keeps the books behind name lookup, recursion checks and control flow. Definition_table holds,
 * by symbol id, the definition visible at the moment; entering a name overwrites its slot and
 * leaving the scope puts the shadowed definition back. Call_graph gathers caller and callee pairs
 * through add_call; finalize then redirects prototypes to bodies, picks roots, spreads
 * reachability flags and hands recursive groups to a callback of the form of process_scc.
 * Sema_analysis tracks the open loops, switches and cases on one stack and stores reachability
 * bits per node.
 */
#include "compiler/syntax_tree/analysis/syntax_tree_definitions.h"

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"

#include <algorithm>

namespace QV {
namespace SYNTAX_TREE {

using VSDK::IType;

// The new type is referenced before the old one is released, so setting the type a definition
// already has cannot drop its last reference in between. Null clears the type.
void Definition::set_type(IType* new_type)
{
    if (new_type)
        new_type->reference();
    if (type)
        type->release();
    type = new_type;
}

// Chooses the node whose position a message should show. A function declaration is represented by
// the name in its declarator; another node by itself if it has a line, else by its first
// descendant in source order that has one. Without such a descendant the node itself comes back,
// so only a null argument gives null.
const St_node* message_node(const St_node* node)
{
    if (!node)
        return nullptr;
    if (node->St_node::get_node_type() == VSDK::ISyntax_tree::FUNCTION_DECLARATION) {
        const St_node* declarator = node->get_child(VSDK::ISyntax_tree::FUNCTION_DECLARATOR);
        if (const St_node* name =
                declarator ? declarator->get_child(VSDK::ISyntax_tree::IDENTIFIER) : nullptr)
            return name;
    }
    if (node->get_line() >= 0)
        return node;
    // Depth-first search with an explicit stack. Children are pushed last to first, so the first
    // child is popped first and the search keeps source order.
    std::vector<const St_node*> pending{node};
    while (!pending.empty()) {
        const St_node* current = pending.back();
        pending.pop_back();
        if (current->get_line() >= 0)
            return current;
        std::vector<const St_node*> children;
        for (const St_node* child = current->get_first_child(); child; child = child->get_sibling())
            children.push_back(child);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return node;
}

// ---- Definition_table

Definition_table::Definition_table()
    : m_current_scope(nullptr), m_global_scope(nullptr),
      m_error_type(VSDK::Type_error::get_instance()), m_counter(0)
{
}

// The table owns its scopes and definitions and the type reference each definition took in
// set_type. The last release gives back the table's own reference to the error type.
Definition_table::~Definition_table()
{
    for (auto scope = m_scopes.rbegin(); scope != m_scopes.rend(); ++scope)
        delete *scope;
    for (auto definition = m_all_definitions.rbegin(); definition != m_all_definitions.rend();
         ++definition) {
        if ((*definition)->type)
            (*definition)->type->release();
        delete *definition;
    }
    m_error_type->release();
}

Environment_scope* Definition_table::new_scope(St_node* node)
{
    Environment_scope* scope = new Environment_scope;
    scope->table = this;
    scope->parent = m_current_scope;
    scope->node = node;
    // Scopes and definitions draw from one counter, so the numbers show the order of creation
    // across both: a first scope gets 1, a definition in it 2, a scope opened next 3.
    scope->number = ++m_counter;
    m_scopes.push_back(scope);
    // The first scope ever opened is the global one and stays so after it is left.
    if (!m_global_scope)
        m_global_scope = scope;
    m_current_scope = scope;
    if (node)
        node->set_associated_scope(scope);
    return scope;
}

Environment_scope* Definition_table::enter_scope(St_node* node)
{
    return new_scope(node);
}

// Besides opening the scope, records it under its type, so that get_type_scope can find the
// members after the scope is left. A second scope for the same type replaces the first in that
// lookup. No reference to the type is taken here.
Environment_scope* Definition_table::enter_scope(IType* type, St_node* node,
                                                 const Symbol* symbol)
{
    Environment_scope* scope = new_scope(node);
    scope->type = type;
    scope->symbol = const_cast<Symbol*>(symbol);
    if (type)
        m_type_scopes[type] = scope;
    return scope;
}

// Puts back what each name meant outside the scope. The scope and its definitions stay alive,
// since reopen_scope may need them again. Without an open scope nothing happens.
void Definition_table::leave_scope()
{
    Environment_scope* scope = m_current_scope;
    if (!scope)
        return;
    // The lists run newest first. If a scope holds two entries for one symbol, the older is
    // handled last, and its shadowed definition, the one from outside, remains in the slot.
    for (Definition* definition = scope->definitions; definition;
         definition = definition->next_in_scope)
        set_definition(definition->symbol, definition->shadowed);
    for (Definition* definition = scope->type_definitions; definition;
         definition = definition->next_in_scope)
        set_type_definition(definition->symbol, definition->shadowed);
    m_current_scope = scope->parent;
}

// Makes the names of a scope visible again without touching their shadowed links. Those links were
// set when the parent was current, so the parent has to be the current scope now as well;
// transition_to_scope sees to that.
void Definition_table::reopen_scope(Environment_scope* scope)
{
    // Of a set of overloads only the first declaration is in this list, so that one becomes
    // visible; the others hang behind it through next_declaration.
    for (Definition* definition = scope->definitions; definition;
         definition = definition->next_in_scope)
        set_definition(definition->symbol, definition);
    for (Definition* definition = scope->type_definitions; definition;
         definition = definition->next_in_scope)
        set_type_definition(definition->symbol, definition);
    m_current_scope = scope;
}

// Moves from the current scope to another one anywhere in the tree, leaving and reopening as few
// scopes as possible. A null target leaves all open scopes.
void Definition_table::transition_to_scope(Environment_scope* target)
{
    if (target && target->parent == m_current_scope) {
        reopen_scope(target);
        return;
    }
    if (target == m_current_scope)
        return;
    // Back out of one scope, as every walk does at the end of a node: no chain to compare, so
    // deep nesting costs no pass over the enclosing scopes per step.
    if (m_current_scope && m_current_scope->parent == target) {
        leave_scope();
        return;
    }
    std::vector<Environment_scope*> current_chain;
    for (Environment_scope* scope = m_current_scope; scope; scope = scope->parent)
        current_chain.push_back(scope);
    std::vector<Environment_scope*> target_chain;
    for (Environment_scope* scope = target; scope; scope = scope->parent)
        target_chain.push_back(scope);
    // Both chains end with their outermost scope; the common part is counted from there.
    size_t common = 0;
    // Say the current chain is A, B, C from the outside in and the target chain A, D, E. Only A is
    // common, so C and B are left, then D and E are reopened, outer before inner.
    while (common < current_chain.size() && common < target_chain.size() &&
           current_chain[current_chain.size() - 1 - common] ==
               target_chain[target_chain.size() - 1 - common])
        ++common;
    for (size_t leave = current_chain.size() - common; leave > 0; --leave)
        leave_scope();
    for (size_t open = target_chain.size() - common; open > 0; --open)
        reopen_scope(target_chain[open - 1]);
}

Definition* Definition_table::new_definition(Symbol* symbol, St_node* node)
{
    Definition* definition = new Definition;
    definition->symbol = symbol;
    definition->node = node;
    definition->scope = m_current_scope;
    definition->number = ++m_counter;
    // The flag follows from the symbol's id alone: ids up to 182 get it, whichever node declares
    // the name, and 183, the first free id, does not.
    definition->flags = symbol && symbol->id <= Symbol::PREDEFINED_LAST ? unsigned(Definition::BUILTIN) : 0u;
    m_all_definitions.push_back(definition);
    return definition;
}

// Enters a value or function name in the current scope and makes it the visible one. A name
// already declared in this scope is extended by a chain; one from an outer scope is shadowed until
// leave_scope.
Definition* Definition_table::enter_definition(Symbol* symbol, St_node* node)
{
    Definition* visible = get_definition(symbol);
    Definition* definition = new_definition(symbol, node);
    if (visible && visible->scope == m_current_scope) {
        // Overloads and prototypes chain behind the first declaration of the scope; only
        // that one sits in the scope's list.
        definition->previous_declaration = visible;
        visible->next_declaration = definition;
    } else {
        definition->shadowed = visible;
        if (m_current_scope) {
            definition->next_in_scope = m_current_scope->definitions;
            m_current_scope->definitions = definition;
        }
    }
    set_definition(symbol, definition);
    return definition;
}

// Type names have slots of their own, so one symbol can name a type and a variable at once. A
// second type of the same name in a scope is not chained but shadows the first.
Definition* Definition_table::enter_type_definition(Symbol* symbol, St_node* node)
{
    Definition* visible = get_type_definition(symbol);
    Definition* definition = new_definition(symbol, node);
    definition->shadowed = visible;
    if (m_current_scope) {
        definition->next_in_scope = m_current_scope->type_definitions;
        m_current_scope->type_definitions = definition;
    }
    set_type_definition(symbol, definition);
    return definition;
}

Definition* Definition_table::enter_error(Symbol* symbol)
{
    Definition* visible = get_definition(symbol);
    Definition* definition = new_definition(symbol, nullptr);
    definition->shadowed = visible;
    definition->set_type(m_error_type);
    if (m_current_scope) {
        definition->next_in_scope = m_current_scope->definitions;
        m_current_scope->definitions = definition;
    }
    set_definition(symbol, definition);
    return definition;
}

Definition* Definition_table::enter_type_error(Symbol* symbol)
{
    Definition* definition = enter_type_definition(symbol, nullptr);
    definition->set_type(m_error_type);
    return definition;
}

// Writes one slot and grows the array when needed. A null definition is a normal value here: it
// makes the symbol undefined again when its outermost scope is left.
void Definition_table::store(std::vector<Definition*>& by_id, const Symbol* symbol,
                             Definition* definition)
{
    if (!symbol)
        return;
    // Rounds up to the next multiple of 16 above the id: 15 gives 16, 16 gives 32 and 183 gives
    // 192. The id is widened first so that the addition cannot wrap in unsigned.
    if (symbol->id >= by_id.size())
        by_id.resize((size_t(symbol->id) + 16) / 16 * 16, nullptr);
    by_id[symbol->id] = definition;
}

void Definition_table::set_definition(const Symbol* symbol, Definition* definition)
{
    store(m_definitions_by_id, symbol, definition);
}

void Definition_table::set_type_definition(const Symbol* symbol, Definition* definition)
{
    store(m_type_definitions_by_id, symbol, definition);
}

// An id beyond the array was never stored and reads as undefined; looking up does not grow the
// array.
Definition* Definition_table::get_definition(const Symbol* symbol) const
{
    return symbol && symbol->id < m_definitions_by_id.size() ? m_definitions_by_id[symbol->id]
                                                            : nullptr;
}

Definition* Definition_table::get_type_definition(const Symbol* symbol) const
{
    return symbol && symbol->id < m_type_definitions_by_id.size()
               ? m_type_definitions_by_id[symbol->id]
               : nullptr;
}

// Like get_definition, but goes on from a visible prototype to the definition with the body when
// that is known.
Definition* Definition_table::get_definite_definition(const Symbol* symbol) const
{
    Definition* definition = get_definition(symbol);
    if (definition && !definition->has_body() && definition->definite)
        return definition->definite;
    return definition;
}

Environment_scope* Definition_table::get_type_scope(const IType* type) const
{
    auto found = m_type_scopes.find(type);
    return found == m_type_scopes.end() ? nullptr : found->second;
}

void Definition_table::dump() const
{
    for (const Environment_scope* scope = m_current_scope; scope; scope = scope->parent) {
    }
}

// ---- Call graph

void Call_node::add_callee(Call_node* callee)
{
    // Several calls from one function to another stay a single edge, in the order of the first
    // call.
    if (std::find(callees.begin(), callees.end(), callee) == callees.end())
        callees.push_back(callee);
}

Call_graph::Call_graph()
    : m_stamp(0), m_dfs_counter(0), m_target(nullptr), m_component(nullptr), m_walk(nullptr)
{
}

Call_graph::~Call_graph()
{
    for (Call_node* node : m_order)
        delete node;
}

// Finds or creates the node of a definition. The map serves the lookup; m_order owns the nodes and
// keeps the order of creation, on which the choice of roots depends.
Call_node* Call_graph::get_call_node(Definition* definition)
{
    auto found = m_nodes.find(definition);
    if (found != m_nodes.end())
        return found->second;
    Call_node* node = new Call_node(definition);
    m_nodes.emplace(definition, node);
    m_order.push_back(node);
    return node;
}

void Call_graph::add_call(Definition* caller, Definition* callee)
{
    Call_node* from = get_call_node(caller);
    from->add_callee(get_call_node(callee));
}

// Answers with the node only if it is a root, so the result means something only after finalize
// has chosen the roots. Asking for an unknown definition adds a node to the graph.
Call_node* Call_graph::get_call_graph_for_shader(Definition* definition)
{
    Call_node* node = get_call_node(definition);
    return std::find(m_roots.begin(), m_roots.end(), node) != m_roots.end() ? node : nullptr;
}

// Redirects edges that lead to a prototype to the node of its body. Otherwise a walk would stop at
// the prototype, which need not have callees of its own, and recursion through it would go
// unnoticed.
void Call_graph::skip_declarations()
{
    // Nodes made for bodies while redirecting join m_order; they are visited as well.
    for (size_t position = 0; position < m_order.size(); ++position) {
        Call_node* node = m_order[position];
        for (size_t callee = 0; callee < node->callees.size(); ++callee) {
            Definition* definition = node->callees[callee]->definition;
            if (definition && !definition->has_body() && definition->definite &&
                definition->definite != definition)
                node->callees[callee] = get_call_node(definition->definite);
        }
        // A prototype and its body called both stay one edge.
        std::vector<Call_node*> unique;
        for (Call_node* callee : node->callees)
            if (std::find(unique.begin(), unique.end(), callee) == unique.end())
                unique.push_back(callee);
        node->callees.swap(unique);
    }
}

// Visits what the root reaches, once per node, calling back before and after a node's callees. A
// node is new if its mark is below the stamp, so raising the stamp resets all marks at once.
// Without a callback it only marks, and the analysis may be null.
void Call_graph::walk(Call_node* root, Sema_analysis* analysis, Walk_callback callback)
{
    ++m_stamp;
    m_walk = callback;
    struct Frame {
        Call_node* node;
        size_t next;
    };
    std::vector<Frame> frames;
    root->mark = m_stamp;
    if (m_walk)
        (analysis->*m_walk)(root->definition, PRE_ORDER);
    frames.push_back(Frame{root, 0});
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next < frame.node->callees.size()) {
            Call_node* callee = frame.node->callees[frame.next++];
            if (callee->mark < m_stamp) {
                callee->mark = m_stamp;
                if (m_walk)
                    (analysis->*m_walk)(callee->definition, PRE_ORDER);
                frames.push_back(Frame{callee, 0});
            }
            continue;
        }
        if (m_walk)
            (analysis->*m_walk)(frame.node->definition, POST_ORDER);
        frames.pop_back();
    }
}

// Chooses functions with bodies from which all other functions with bodies can be reached. Roots
// from an earlier run are kept and walked first, so that what they reach is not chosen again.
void Call_graph::create_root_set()
{
    // Each walk below takes a higher stamp, so a mark of at least this value means reached by some
    // walk of this step.
    uint32_t step_stamp = ++m_stamp;
    std::vector<Call_node*> earlier_roots = m_roots;
    for (Call_node* root : earlier_roots)
        walk(root, nullptr, nullptr);
    // The fixed order of the choice: nodes nobody calls first, then the others, each group in
    // order of creation. A caller defined after its callees (the usual order, since names are
    // declared before use) so becomes the one root of its chain, instead of every function of
    // the chain becoming a root searched on its own.
    std::unordered_map<const Call_node*, bool> called;
    // Calls to oneself are ignored, so a function called only by itself still belongs to the first
    // group.
    for (Call_node* node : m_order)
        for (Call_node* callee : node->callees)
            if (callee != node)
                called[callee] = true;
    std::vector<Call_node*> unreached;
    // Pass 0 takes the nodes nobody calls, pass 1 the rest. The second is needed for closed
    // cycles: if a and b call only each other, both are called, and the one created first becomes
    // the root and reaches the other.
    for (int pass = 0; pass < 2; ++pass)
        for (Call_node* node : m_order)
            if (node->mark < step_stamp && called.count(node) == size_t(pass))
                unreached.push_back(node);
    for (Call_node* node : unreached) {
        // The list was made before the new roots were walked, so a node in it may have been
        // reached meanwhile.
        if (node->mark >= step_stamp)
            continue;
        Definition* definition = node->definition;
        if (!definition || !definition->has_body())
            continue;
        m_roots.push_back(node);
        // Starting bits for distribute_reachability: 1 for main, 2 for a const constructor or
        // destructor, 4 for one that is not const.
        if (definition->flags & (Definition::CONSTRUCTOR | Definition::DESTRUCTOR))
            node->reach = (definition->flags & Definition::CONST_MEMBER) ? 2 : 4;
        else if (definition->flags & Definition::MAIN)
            node->reach = 1;
        walk(node, nullptr, nullptr);
    }
}

// Spreads the roots' bits along the calls, then translates them into definition flags. A node
// called from main and from a non-const constructor ends with 1 and 4, that is 5.
void Call_graph::distribute_reachability()
{
    std::deque<Call_node*> queue;
    for (Call_node* root : m_roots)
        if (root->reach)
            queue.push_back(root);
    while (!queue.empty()) {
        Call_node* node = queue.front();
        queue.pop_front();
        for (Call_node* callee : node->callees) {
            // A callee is queued again only when it gains a bit. With three bits in use that
            // happens at most three times per node, so the loop ends on recursive graphs too.
            if ((callee->reach & node->reach) != node->reach) {
                callee->reach |= node->reach;
                queue.push_back(callee);
            }
        }
    }
    for (Call_node* node : m_order) {
        Definition* definition = node->definition;
        if (!definition)
            continue;
        // Only shader methods are told apart by constructor; another function reached from one is
        // flagged FROM_MAIN, just as if main had called it.
        bool shader_method = (definition->flags & Definition::SHADER_METHOD) != 0;
        if (node->reach & 2)
            definition->flags |= shader_method ? Definition::FROM_CONSTRUCTOR : Definition::FROM_MAIN;
        if (node->reach & 4)
            definition->flags |= shader_method ? Definition::FROM_CONSTRUCTOR |
                                                     Definition::FROM_MUTATING_CONSTRUCTOR
                                               : Definition::FROM_MAIN;
        if (node->reach & 1)
            definition->flags |= Definition::FROM_MAIN;
    }
}

// The steps build on each other: roots are chosen on edges that already lead to bodies, and the
// bits start from those roots. The search for recursion comes last, once per root.
void Call_graph::finalize(Sema_analysis& analysis, Component_callback component)
{
    skip_declarations();
    create_root_set();
    distribute_reachability();
    std::vector<Call_node*> roots = m_roots;
    for (Call_node* root : roots)
        calc_scc(root, analysis, component);
}

void Call_graph::calc_scc(Call_node* root, Sema_analysis& analysis, Component_callback component)
{
    m_target = &analysis;
    m_component = component;
    ++m_stamp;
    m_dfs_counter = 0;
    search(root);
}

// Tarjan's search with its own frame stack, so that a chain of 10^5 calls costs no call stack.
void Call_graph::search(Call_node* root)
{
    struct Frame {
        Call_node* node;
        size_t next;
    };
    std::vector<Frame> frames;
    // A node entered gets the next index and goes on two stacks: frames follows the current path,
    // m_stack keeps nodes until their whole group is known.
    auto visit = [this, &frames](Call_node* node) {
        node->mark = m_stamp;
        node->index = node->lowlink = m_dfs_counter++;
        m_stack.push_back(node);
        node->on_stack = true;
        frames.push_back(Frame{node, 0});
    };
    visit(root);
    while (!frames.empty()) {
        Frame& frame = frames.back();
        Call_node* node = frame.node;
        if (frame.next < node->callees.size()) {
            Call_node* callee = node->callees[frame.next++];
            if (callee->mark < m_stamp) {
                visit(callee); // its lowlink reaches `node` when its frame is done
                continue;
            }
            // Only a callee still on m_stack can belong to the same group; one whose group is
            // complete must not lower the value.
            if (callee->index < node->index && callee->on_stack)
                node->lowlink = std::min(node->lowlink, callee->index);
            continue;
        }
        // No node below leads further back than this one, so it heads a group made of itself and
        // all above it on m_stack. With a calling b, b calling c and c calling a, the indices are
        // 0, 1, 2, all lowlinks become 0, and the group is taken off at a.
        if (node->lowlink == node->index) {
            std::vector<Call_node*> group;
            Call_node* popped;
            do {
                popped = m_stack.back();
                m_stack.pop_back();
                popped->on_stack = false;
                group.push_back(popped);
            } while (popped != node);
            // A group of one is recursive only if the function calls itself; ordinary functions
            // form such groups too and are not reported.
            bool recursive = group.size() > 1 ||
                             std::find(node->callees.begin(), node->callees.end(), node) !=
                                 node->callees.end();
            if (recursive && m_target && m_component)
                (m_target->*m_component)(group);
        }
        frames.pop_back();
        if (!frames.empty()) {
            Call_node* parent = frames.back().node;
            // Does what the return from a recursive call would do. For a group just completed it
            // changes nothing, as its lowlink is above the parent's index.
            parent->lowlink = std::min(parent->lowlink, node->lowlink);
        }
    }
}

// ---- Sema_analysis

Sema_analysis::Sema_analysis(Compilation_unit* unit, Definition_table* table,
                             Symbol_table* symbols, Call_graph* graph,
                             int language_compatibility, Compilation_unit* standard_unit,
                             const Analysis* same_run)
    : Analysis(unit, language_compatibility, standard_unit, same_run), m_table(table),
      m_symbols(symbols), m_graph(graph), m_current_function(nullptr), m_assignment_restrictions(0),
      m_restricted(false), m_reachable(true), m_previous_reachable(true), m_loop_depth(0),
      m_switch_depth(0), m_assignment_target(nullptr)
{
}

Sema_analysis::~Sema_analysis()
{
    m_local_variables.clear();
    m_node_info.clear();
    m_control_stack.clear();
}

namespace {

// Returns an empty string instead of null for a missing definition or symbol. The pointer belongs
// to the symbol's name and is valid as long as the symbol.
const char* definition_name(const Definition* definition)
{
    return definition && definition->symbol ? definition->symbol->name.c_str() : "";
}

} // namespace

// Reports a recursive group as one error at its first member, followed by notes: a single note
// without a second name for a function that calls itself, otherwise one note per member.
void Sema_analysis::process_scc(const std::vector<Call_node*>& group)
{
    if (group.empty())
        return;
    const Definition* first = group[0]->definition;
    error(Compiler_error(message_node(first ? first->node : nullptr), Compiler_error::RECURSIVE_FUNCTION,
                         definition_name(first), nullptr));
    if (group.size() == 1) {
        Compiler_error self(message_node(first ? first->node : nullptr), Compiler_error::RECURSION_NOTE,
                            definition_name(first), nullptr);
        self.severity = Compiler_error::NOTE;
        note(self);
        return;
    }
    for (size_t position = 0; position < group.size(); ++position) {
        const Definition* caller = group[position]->definition;
        const Definition* callee = group[(position + 1) % group.size()]->definition;
        Compiler_error called(message_node(callee ? callee->node : nullptr), Compiler_error::RECURSION_NOTE,
                              definition_name(caller), definition_name(callee));
        called.severity = Compiler_error::NOTE;
        note(called);
    }
}

void Sema_analysis::enter_loop(St_node* loop)
{
    m_control_stack.push_back(loop);
    ++m_loop_depth;
}

// Pops whatever is on top without looking at the argument, so constructs must be left in the
// reverse order of entering.
void Sema_analysis::leave_loop(St_node*)
{
    if (!m_control_stack.empty())
        m_control_stack.pop_back();
    --m_loop_depth;
}

void Sema_analysis::enter_switch(St_node* statement)
{
    m_control_stack.push_back(statement);
    ++m_switch_depth;
}

void Sema_analysis::leave_switch(St_node*)
{
    if (!m_control_stack.empty())
        m_control_stack.pop_back();
    --m_switch_depth;
}

// A label directly inside a switch is reachable exactly when the switch is, however the case
// before it ended. This works because leave_case removes the previous label, which puts the switch
// back on top of the stack.
void Sema_analysis::enter_case(St_node* label)
{
    if (!m_control_stack.empty() &&
        m_control_stack.back()->St_node::get_node_type() == VSDK::ISyntax_tree::SWITCH_STATEMENT) {
        bool reached = (get_node_info(m_control_stack.back()).bits & REACHED) != 0;
        m_reachable = reached;
        Node_info& info = get_node_info(label);
        info.bits = reached ? (info.bits | REACHED) : (info.bits & ~unsigned(REACHED));
    }
    m_control_stack.push_back(label);
}

void Sema_analysis::leave_case(St_node*)
{
    if (!m_control_stack.empty())
        m_control_stack.pop_back();
}

Sema_analysis::Node_info& Sema_analysis::get_node_info(const St_node* node)
{
    return m_node_info[node];
}

// Tells whether control can get past the switch: some case breaks out of it, or the last case runs
// off its end. A missing or empty statement counts as passable.
bool Sema_analysis::one_case_reachable(const St_node* statement)
{
    if (!statement || !statement->has_children())
        return true;
    const St_node* last = nullptr;
    for (const St_node* child = statement->get_first_child(); child; child = child->get_sibling()) {
        if (get_node_info(child).bits & CASE_BREAKS)
            return true;
        last = child;
    }
    // A last case without statements runs off the end exactly when it is reached itself; a
    // switch without cases, when the switch is.
    if (last->St_node::get_node_type() != VSDK::ISyntax_tree::SWITCH_CASE &&
        last->St_node::get_node_type() != VSDK::ISyntax_tree::SWITCH_DEFAULT)
        return (get_node_info(statement).bits & REACHED) != 0;
    const St_node* last_statement = last->has_children() ? last->get_last_child() : last;
    return (get_node_info(last_statement).bits & REACHED) != 0;
}

// Warns about the collected locals that lack the READ flag, then empties the list, so that the
// same variables are not reported by the next call.
void Sema_analysis::report_unused_variables()
{
    for (Definition* definition : m_local_variables) {
        if (definition->flags & Definition::READ)
            continue;
        Compiler_error unused(message_node(definition->node), Compiler_error::UNUSED_VARIABLE,
                              definition_name(definition), nullptr);
        unused.severity = Compiler_error::WARNING;
        warning(unused);
    }
    m_local_variables.clear();
}

} // namespace SYNTAX_TREE
} // namespace QV

/*
 * Finds and removes code without effect from a compilation unit, in rounds. Each round numbers
 * variables and definitions, turns function bodies into a graph of basic blocks with ordered
 * operations, solves reaching definitions and live variables over it, and marks operations whose
 * result is not read. A copy of the syntax tree without the marked parts is translated into a new
 * unit, which the next round analyses. The passes must run in this order, because each reads
 * member tables filled before it, and the node pointers in those tables belong to the unit of that
 * round or its imports.
 */
#include "compiler/dfa/dfa.h"

#include "base/log/log.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"
#include "compiler/trans12/trans12.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace QV {
namespace DFA {

typedef VSDK::ISyntax_tree Ist;
using SYNTAX_TREE::Compilation_unit;
using SYNTAX_TREE::Declaration;
using SYNTAX_TREE::St_node;
using SYNTAX_TREE::St_node_list;
using SYNTAX_TREE::node_text;

namespace {

// Limits the rounds, since one round can uncover work for the next. With the assignments x = 1 and
// y = x, and y not read later, round one removes y = x while the read of x still keeps x = 1; only
// round two finds x = 1 dead. A chain longer than the limit stays partly in place.
const int MAX_ROUNDS = 10;

void log_line(int severity, SYSTEM::Module_id module, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Formats into a fixed buffer of 1024 bytes, so a longer text, such as a large printed function,
// is cut rather than overrun. Without a log module nothing is written. Severities other than error
// and debug go out as info.
void log_line(int severity, SYSTEM::Module_id module, const char* format, ...)
{
    if (!LOG::mod_log)
        return;
    // The dumps are many lines per block and round: not even formatted when nobody sees them.
    if (LOG::vsdk_log && !(LOG::vsdk_log->get_severity_limit() & (1u << severity)))
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (severity == LOG::SEV_ERROR)
        LOG::mod_log->error(module, LOG::ILogger::COMP, 1, "%s", text);
    else if (severity == LOG::SEV_DEBUG)
        LOG::mod_log->debug(module, LOG::ILogger::COMP, "%s", text);
    else
        LOG::mod_log->info(module, LOG::ILogger::COMP, "%s", text);
}

#define DFA_INFO(...) log_line(LOG::SEV_INFO, SYSTEM::M_COMP, __VA_ARGS__)

// A node without text matches nothing.
bool has_text(const St_node* node, const char* text)
{
    const char* data = node_text(node);
    return data && std::strcmp(data, text) == 0;
}

// Accepts null, so that nested lookups such as child(child(member, 0), 1) give null when an outer
// node is absent. The walks skip null nodes.
St_node* child(const St_node* node, int index)
{
    return node ? node->get_child(index) : nullptr;
}

int child_count(const St_node* node)
{
    return node ? node->get_child_count() : 0;
}

std::string indent_text(int indent)
{
    return std::string(static_cast<size_t>(indent < 0 ? 0 : indent), '\t');
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Bit vectors

Dfa::Bit_vector::Bit_vector(int size)
    : m_size(size < 0 ? 0 : size), m_words(static_cast<size_t>((m_size + 31) / 32), 0u)
{
}

// Bit n lives in word n / 32 at position n % 32: bit 37 is word 1, position 5. Bits outside the
// range are ignored, so the -1 of an unknown variable changes nothing, and no stray one gets into
// the unused tail of the last word, which equal and empty compare as part of the whole word.
void Dfa::Bit_vector::set(int bit)
{
    if (bit >= 0 && bit < m_size)
        m_words[static_cast<size_t>(bit / 32)] |= 1u << (bit % 32);
}

void Dfa::Bit_vector::clear(int bit)
{
    if (bit >= 0 && bit < m_size)
        m_words[static_cast<size_t>(bit / 32)] &= ~(1u << (bit % 32));
}

// A bit outside the range, -1 included, reads as not set.
bool Dfa::Bit_vector::test(int bit) const
{
    return bit >= 0 && bit < m_size && (m_words[static_cast<size_t>(bit / 32)] >> (bit % 32)) & 1u;
}

// Merges what neighbouring blocks contribute. Only words that both vectors have are touched; each
// analysis gives its vectors one size, so there nothing is left out.
void Dfa::Bit_vector::unite(const Bit_vector& other)
{
    for (size_t i = 0; i < m_words.size() && i < other.m_words.size(); ++i)
        m_words[i] |= other.m_words[i];
}

// Keeps the bits that other lacks: 7 minus 2 gives 5. Reaching definitions use it to take out the
// definitions a new one replaces.
void Dfa::Bit_vector::subtract(const Bit_vector& other)
{
    for (size_t i = 0; i < m_words.size() && i < other.m_words.size(); ++i)
        m_words[i] &= ~other.m_words[i];
}

// Decides in the transfer functions whether a block's set has changed and the analysis needs
// another pass. A word that other lacks counts as zero.
bool Dfa::Bit_vector::equal(const Bit_vector& other) const
{
    for (size_t i = 0; i < m_words.size(); ++i)
        if (m_words[i] != (i < other.m_words.size() ? other.m_words[i] : 0u))
            return false;
    return true;
}

bool Dfa::Bit_vector::empty() const
{
    for (std::uint32_t word : m_words)
        if (word)
            return false;
    return true;
}

std::vector<int> Dfa::Bit_vector::bits() const
{
    std::vector<int> out;
    for (int i = 0; i < m_size; ++i)
        if (test(i))
            out.push_back(i);
    return out;
}

void Dfa::Bit_vector::dump() const
{
    const std::vector<int> set_bits = bits();
    if (set_bits.empty()) {
        DFA_INFO("\t\tempty");
        return;
    }
    std::string line;
    for (size_t i = 0; i < set_bits.size(); ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%5d", set_bits[i]);
        line += number;
        // Ten numbers make a line. The second condition flushes an unfinished last line, so 23 set
        // bits give lines of 10, 10 and 3.
        if (i % 10 == 9 || i + 1 == set_bits.size()) {
            DFA_INFO("\t%s", line.c_str());
            line.clear();
        }
    }
}

void Dfa::Variable::dump() const
{
    DFA_INFO("var %d %s line %d", number, node_text(node) ? node_text(node) : "",
             node ? node->get_line() : -1);
}

void Dfa::Definition::dump() const
{
    DFA_INFO("def %d var %d line %d", number, var_index, node ? node->get_line() : -1);
}

// ---------------------------------------------------------------------------------------------
// Operations

Dfa::Operation::Operation(Dfa* owner, St_node* op_node, St_node* other)
    : dfa(owner), node(op_node), other_node(other), var_index(-1), def_index(-1)
{
}

// The sets run against the program's direction: in is what is live after the operation, out what
// is live before it. The written variable is cleared first and the read ones are set afterwards,
// so x = x + 1 leaves x live before it. in is a copy, which lets a caller pass one vector for
// both.
void Dfa::Operation::transfer_live_variables(Bit_vector in, Bit_vector* out) const
{
    if (var_index >= 0)
        in.clear(var_index);
    // What a definition reads is live before it, whether or not a use was walked for it (a
    // value passed out of a callee is read only here).
    for (int used : get_used_vars())
        if (used >= 0)
            in.set(used);
    *out = in;
}

// A definition replaces the other definitions of its variable. If x has the definitions 0 and 3
// and in holds 0 and 5, the operation with number 3 yields 3 and 5. With either index at -1 the
// set passes unchanged. Writes inside imported functions have no definition number, because
// compute_definitions does not walk imports.
void Dfa::Operation::transfer_reaching_definitions(Bit_vector in, Bit_vector* out) const
{
    if (var_index >= 0 && def_index >= 0) {
        in.subtract(dfa->get_variable_definitions(var_index));
        in.set(def_index);
    }
    *out = in;
}

void Dfa::Operation::dump(int indent) const
{
    // Indexed by get_type(), so the order has to follow the operation type constants.
    static const char* const names[] = {"use", "initialization", "assignment", "parameter in",
                                        "parameter out"};
    const int line = node ? node->get_line() : -1;
    if (get_type() == OP_USE)
        DFA_INFO("%suse var %d line %d", indent_text(indent).c_str(), var_index, line);
    else
        DFA_INFO("%s%s var %d def %d line %d", indent_text(indent).c_str(), names[get_type()],
                 var_index, def_index, line);
}

// A read of a variable. expand appends one for a variable reference and extra ones where a write
// also depends on the old value. It writes nothing, so it adds to the live set and lets reaching
// definitions through as they are.
class Dfa::Use : public Dfa::Operation {
public:
    Use(Dfa* owner, St_node* read) : Operation(owner, read)
    {
        var_index = dfa->get_variable_index(read);
    }
    int get_type() const override { return OP_USE; }
    // For a variable without number the set holds -1. create_dag compares it with the indexes of
    // earlier operations, so such a read is linked to the nearest earlier write that has no number
    // either.
    std::set<int> get_used_vars() const override { return std::set<int>{var_index}; }
    void transfer_live_variables(Bit_vector in, Bit_vector* out) const override
    {
        if (var_index >= 0)
            in.set(var_index);
        *out = in;
    }
    void transfer_reaching_definitions(Bit_vector in, Bit_vector* out) const override
    {
        *out = in;
    }
};

// A declared variable receiving its initial value. The definition number is found by the declared
// node, so expand may append this only where visit_definitions recorded that node: for names whose
// first child is not an annotation, and for condition variables with a value. The tests in both
// places have to stay the same.
class Dfa::Initialization : public Dfa::Operation {
public:
    Initialization(Dfa* owner, St_node* declared) : Operation(owner, declared)
    {
        var_index = dfa->get_variable_index(declared);
        def_index = dfa->get_definition_index(declared);
    }
    int get_type() const override { return OP_INITIALIZATION; }
    // An array dimension counts as read like the value itself. Annotations are no part of the
    // value, so the variables in them are left out.
    std::set<int> get_used_vars() const override
    {
        std::set<int> used;
        const St_node* value = node->get_first_child();
        if (!value || value->get_node_type() == Ist::ANNOTATION_BLOCK)
            return used;
        for (const St_node* part = value; part; part = part->get_sibling())
            if (part->get_node_type() != Ist::ANNOTATION_BLOCK)
                for (int variable : dfa->get_used_variables(part))
                    used.insert(variable);
        return used;
    }
};

// Stands for increments and decrements too. The written variable is the base of the target, so
// a[i].b = v counts as a write to a. A target without number keeps -1, which create_dag treats as
// an output.
class Dfa::Assignment : public Dfa::Operation {
public:
    Assignment(Dfa* owner, St_node* assignment) : Operation(owner, assignment)
    {
        const St_node* target = get_base_variable(assignment->get_first_child());
        var_index = target ? dfa->get_variable_index(target) : -1;
        def_index = target ? dfa->get_definition_index(target) : -1;
    }
    int get_type() const override { return OP_ASSIGNMENT; }
    // Counts the right side only; a node without a second child gives an empty set. Old values and
    // the indexes in the target are covered by the Use operations that expand appends before the
    // assignment.
    std::set<int> get_used_vars() const override
    {
        const St_node* value = child(node, 1);
        if (!value)
            return std::set<int>();
        const std::vector<int> used = dfa->get_used_variables(value);
        return std::set<int>(used.begin(), used.end());
    }
};

// Passing an argument into a callee: a write to the parameter, kept as node, that reads the
// argument, kept as other_node. Parameter_out swaps these roles.
class Dfa::Parameter_in : public Dfa::Operation {
public:
    Parameter_in(Dfa* owner, St_node* parameter, St_node* argument)
        : Operation(owner, parameter, argument)
    {
        var_index = dfa->get_variable_index(parameter);
        def_index = dfa->get_definition_index(parameter);
    }
    int get_type() const override { return OP_PARAMETER_IN; }
    std::set<int> get_used_vars() const override
    {
        const std::vector<int> used = dfa->get_used_variables(other_node);
        return std::set<int>(used.begin(), used.end());
    }
};

// Handing a result back: a write to the argument's base variable that reads the callee's
// parameter. There is no parameter when a state function or get_light_parameter fills the
// receiver, and then nothing counts as read.
class Dfa::Parameter_out : public Dfa::Operation {
public:
    Parameter_out(Dfa* owner, St_node* argument, St_node* parameter)
        : Operation(owner, argument, parameter)
    {
        const St_node* target = get_base_variable(argument);
        var_index = target ? dfa->get_variable_index(target) : -1;
        def_index = target ? dfa->get_definition_index(target) : -1;
    }
    int get_type() const override { return OP_PARAMETER_OUT; }
    std::set<int> get_used_vars() const override
    {
        if (!other_node)
            return std::set<int>();
        return std::set<int>{dfa->get_variable_index(other_node)};
    }
};

// ---------------------------------------------------------------------------------------------
// Basic blocks

Dfa::Basic_block::Basic_block(Dfa* owner, int block_number, const std::string& block_label)
    : dfa(owner), number(block_number), label(block_label), first_statement(nullptr),
      last_statement(nullptr), function_node(nullptr)
{
}

// Keeps only both ends of the statement range. The first one matters beyond the dumps: if the
// block turns out to be unreachable, it is the node at which eliminate_dead_code cuts the
// enclosing statement block.
void Dfa::Basic_block::add_statement(St_node* statement)
{
    if (!first_statement)
        first_statement = statement;
    last_statement = statement;
}

int Dfa::Basic_block::get_first_line() const
{
    return first_statement ? first_statement->get_line() : -1;
}

int Dfa::Basic_block::get_last_line() const
{
    return last_statement ? last_statement->get_line() : -1;
}

// Runs the operations last to first, starting from out_live, because liveness flows backwards.
// changed is set here but not reset, so one flag collects the answer of a whole pass over the
// blocks; the caller clears it before each pass.
void Dfa::Basic_block::transfer_live_variables(bool* changed)
{
    Bit_vector live = out_live;
    for (auto op = operations.rbegin(); op != operations.rend(); ++op)
        (*op)->transfer_live_variables(live, &live);
    if (!live.equal(in_live)) {
        in_live = live;
        *changed = true;
    }
}

// The forward counterpart: first to last, starting from in_reaching. One vector can serve as both
// arguments because the operation receives its input as a copy.
void Dfa::Basic_block::transfer_reaching_definitions(bool* changed)
{
    Bit_vector reaching = in_reaching;
    for (const auto& op : operations)
        op->transfer_reaching_definitions(reaching, &reaching);
    if (!reaching.equal(out_reaching)) {
        out_reaching = reaching;
        *changed = true;
    }
}

// The id is the node's index in dag_nodes. Edges, roots and the number map hold ids rather than
// pointers, because the vector may move its elements when it grows. Nodes must therefore not be
// erased or reordered while the graph is in use.
int Dfa::Basic_block::make_dag_node(Operation* operation)
{
    auto found = dag_node_numbers.find(operation);
    if (found != dag_node_numbers.end())
        return found->second;
    const int id = static_cast<int>(dag_nodes.size());
    dag_nodes.push_back(Dag_node{id, this, operation, {}, {}, false});
    dag_node_numbers[operation] = id;
    return id;
}

// The parent is the operation that reads, the child the earlier write it reads from. Both
// directions are stored so that a deletion can tell when a write has lost its last reader.
void Dfa::Basic_block::create_edge(int parent, int child_number)
{
    dag_nodes[static_cast<size_t>(parent)].children.push_back(child_number);
    dag_nodes[static_cast<size_t>(child_number)].parents.push_back(parent);
}

// Links each operation to the nearest earlier write in the block for each variable it reads. Take
// x = 1, x = 2 and a use of x, with x not live after the block: the use is linked to x = 2 only,
// so x = 1 has no reader and is no output, which makes it dead. If x is live at the end of the
// block, its writes in the block count as outputs, overwritten ones included.
void Dfa::Basic_block::create_dag()
{
    destroy_dag();
    // A write the analysis cannot follow (a state variable, a name without declaration) has
    // effects beyond what it sees: it is always an output.
    // A use (a condition, a returned value, an argument) reads the definition before it just
    // as a later definition does: it is a node of its own and always an output.
    const auto output = [this](const Operation* op) {
        return op->get_type() == OP_USE || op->get_var_index() < 0 ||
               out_live.test(op->get_var_index());
    };
    for (int d = static_cast<int>(operations.size()) - 1; d >= 0; --d) {
        Operation* op = operations[static_cast<size_t>(d)].get();
        std::set<int> used = op->get_used_vars();
        const int node_d = make_dag_node(op);
        if (output(op))
            dag_nodes[static_cast<size_t>(node_d)].is_output = true;
        // Readers come after the writes they read, and the loop goes from the last operation to
        // the first. When an operation is reached here its parents are therefore complete, and
        // having none makes it a root.
        if (dag_nodes[static_cast<size_t>(node_d)].parents.empty())
            roots.insert(node_d);
        for (int e = d - 1; e >= 0 && !used.empty(); --e) {
            Operation* earlier = operations[static_cast<size_t>(e)].get();
            if (earlier->get_type() == OP_USE)
                continue;
            const int variable = earlier->get_var_index();
            if (!used.count(variable))
                continue;
            const int node_e = make_dag_node(earlier);
            if (output(earlier))
                dag_nodes[static_cast<size_t>(node_e)].is_output = true;
            create_edge(node_d, node_e);
            roots.erase(node_e);
            // The nearest write hides those before it. Without this an overwritten value would
            // look as if it were read.
            used.erase(variable);
        }
    }
}

// Takes the node out of the parent lists of its children. A child left without parents becomes a
// root, so detect_dead_code can judge it next. The entry itself stays in dag_nodes, which keeps
// the other ids valid.
void Dfa::Basic_block::delete_dag_node(int node_number)
{
    Dag_node& gone = dag_nodes[static_cast<size_t>(node_number)];
    for (int c : gone.children) {
        std::vector<int>& parents = dag_nodes[static_cast<size_t>(c)].parents;
        parents.erase(std::remove(parents.begin(), parents.end(), node_number), parents.end());
        if (parents.empty())
            roots.insert(c);
    }
    roots.erase(node_number);
}

void Dfa::Basic_block::destroy_dag()
{
    roots.clear();
    dag_nodes.clear();
    dag_node_numbers.clear();
}

// Needs the final out_live. Removes roots that are no outputs until none is left; a removal can
// turn writes that only the removed operation read into new roots. The dead nodes are recorded in
// the analyser, while the graph is scratch data and is dropped at the end.
bool Dfa::Basic_block::detect_dead_code()
{
    create_dag();
    // The dump belongs here: the graph it prints exists only between create_dag and destroy_dag,
    // and the loop below takes nodes out of it.
    dump();
    bool found = false;
    for (;;) {
        int dead = -1;
        // The search starts over after each deletion, because delete_dag_node changes roots and
        // would upset an iteration still in progress.
        for (int root : roots) {
            const Dag_node& candidate = dag_nodes[static_cast<size_t>(root)];
            if (candidate.parents.empty() && !candidate.is_output) {
                dead = root;
                break;
            }
        }
        if (dead < 0)
            break;
        const St_node* where = dag_nodes[static_cast<size_t>(dead)].operation->node;
        if (where && where->get_line() >= 0)
            DFA_INFO("dead code in file %s line %d", where->get_file() ? where->get_file() : "",
                     where->get_line());
        dfa->mark_dead(where);
        delete_dag_node(dead);
        found = true;
    }
    destroy_dag();
    return found;
}

namespace {

void dump_edges(const std::vector<int>& edges)
{
    if (edges.empty())
        DFA_INFO("\t\tempty");
    for (int edge : edges)
        DFA_INFO("\t\t%d", edge);
}

} // namespace

void Dfa::Basic_block::dump() const
{
    DFA_INFO("block %d", number);
    if (!label.empty())
        DFA_INFO("\t%s", label.c_str());
    if (function_node)
        DFA_INFO("\t%s", print_kvd(function_node).c_str());
    // Both lines are -1 for a block without statements, which then prints no range.
    if (get_first_line() >= 0 && get_last_line() >= 0)
        DFA_INFO("\tlines %d to %d", get_first_line(), get_last_line());
    DFA_INFO("\tpredecessors");
    dump_edges(predecessors);
    DFA_INFO("\tin live variables");
    in_live.dump();
    DFA_INFO("\tin reaching definitions");
    in_reaching.dump();
    DFA_INFO("\toperations");
    for (const auto& op : operations)
        op->dump(2);
    DFA_INFO("\tDAG");
    // Each root with its children below it; a node reached twice is printed twice.
    std::vector<std::pair<int, int>> pending;
    for (auto root = roots.rbegin(); root != roots.rend(); ++root)
        pending.push_back({*root, 2});
    // This ends without a record of visited nodes: an edge leads to an earlier operation of the
    // block, so there are no cycles. Roots and children are pushed in reverse and therefore
    // printed in their stored order.
    while (!pending.empty()) {
        const std::pair<int, int> item = pending.back();
        pending.pop_back();
        const Dag_node& dag = dag_nodes[static_cast<size_t>(item.first)];
        DFA_INFO("%sid %d%s", indent_text(item.second).c_str(), dag.id,
                 dag.is_output ? " is output" : "");
        dag.operation->dump(item.second + 1);
        for (auto c = dag.children.rbegin(); c != dag.children.rend(); ++c)
            pending.push_back({*c, item.second + 2});
    }
    DFA_INFO("\tout live variables");
    out_live.dump();
    DFA_INFO("\tout reaching definitions");
    out_reaching.dump();
    DFA_INFO("\tsuccessors");
    dump_edges(successors);
}

// ---------------------------------------------------------------------------------------------
// The analyser

Dfa::Dfa(const VSDK::ICompiler_options* options, Compilation_unit* unit)
    : m_options(options), m_unit(unit), m_shader_decl(nullptr), m_live_changed(false),
      m_reaching_changed(false), m_current_block(-1), m_rounds(0)
{
    DFA_INFO("initializing dfa");
}

Dfa::~Dfa()
{
    DFA_INFO("finalizing dfa");
}

// These tables hold nodes, declarations and numbers of the unit just analysed. They have to be
// emptied before another round, because compute_variables and compute_definitions append to them
// and would otherwise mix two units.
void Dfa::clear_state()
{
    m_variables.clear();
    m_definitions.clear();
    m_variable_definitions.clear();
    m_definition_variables.clear();
    m_definition_numbers.clear();
    m_function_entries.clear();
    m_function_exits.clear();
    m_variable_numbers.clear();
    m_dead_nodes.clear();
    m_unreachable_nodes.clear();
    m_blocks.clear();
    m_switch_heads.clear();
    m_return_blocks.clear();
    m_break_targets.clear();
    m_continue_targets.clear();
    m_current_block = -1;
}

// Takes the shader named by the option, or the first one when the option is missing or has no
// text. If the lookup gives null the result is false, without falling back to another shader, and
// the optimisation ends.
bool Dfa::choose_shader_decl()
{
    m_shader_decl = nullptr;
    if (!m_unit)
        return false;
    const char* name = m_options ? m_options->get("shader_name") : nullptr;
    if (name && *name)
        m_shader_decl = m_unit->get_shader_decl(name);
    else
        m_shader_decl = m_unit->get_shader_decl(0);
    return m_shader_decl != nullptr;
}

// Visits the global declarations of the directly imported units. A unit imported under two names
// is visited once, and the set of visited units is emptied per call, so each pass sees the same
// imports. m_unit points to the import during the visit, since expand_selection looks up node
// types through it, and is put back afterwards.
void Dfa::walk_imports(const std::function<void(St_node*)>& visit)
{
    const std::vector<Compilation_unit::Module_import_decl> imports = m_unit->m_imports;
    m_processed_units.clear();
    Compilation_unit* own = m_unit;
    for (const Compilation_unit::Module_import_decl& import : imports) {
        if (!import.unit || m_processed_units.count(import.unit))
            continue;
        m_processed_units.insert(import.unit);
        log_line(LOG::SEV_DEBUG, SYSTEM::M_GSWR, "Processing import %s", import.name.c_str());
        m_unit = import.unit;
        for (St_node_list::Cell* cell = import.unit->m_global_declarations.get_first(); cell;
             cell = cell->next)
            visit(cell->node);
        m_unit = own;
    }
}

namespace {

// The nodes of a shader's lists in the order every pass takes them.
std::vector<St_node*> shader_nodes(const Compilation_unit::Shader_decl* shader)
{
    std::vector<St_node*> nodes;
    if (!shader)
        return nodes;
    for (const St_node_list* list : {&shader->inputs, &shader->outputs, &shader->members,
                                     &shader->methods})
        for (St_node_list::Cell* cell = list->get_first(); cell; cell = cell->next)
            nodes.push_back(cell->node);
    // The main method has a field of its own in the shader declaration and is added last.
    if (shader->main_method)
        nodes.push_back(shader->main_method);
    return nodes;
}

// Prototypes are left out: without a body there is nothing to analyse in them.
std::vector<St_node*> own_functions(const Compilation_unit* unit)
{
    std::vector<St_node*> nodes;
    for (St_node_list::Cell* cell = unit->m_global_declarations.get_first(); cell;
         cell = cell->next)
        if (cell->node && cell->node->get_node_type() == Ist::FUNCTION_DEFINITION)
            nodes.push_back(cell->node);
    return nodes;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Variables and definitions

void Dfa::add_variable(St_node* node)
{
    if (!node || node->get_node_type() == Ist::STATE_VARIABLE_REFERENCE)
        return;
    // The number is the position in m_variables and also the variable's bit in the live sets. A
    // node without declaration still takes a number, but get_variable_index cannot find it, as it
    // goes by declaration.
    const int number = static_cast<int>(m_variables.size());
    m_variables.push_back(Variable{node, number});
    if (const Declaration* declaration = node->get_declaration()) {
        m_variable_numbers[declaration] = number;
    } else {
        DFA_INFO("did not find declaration for variable on definition");
        DFA_INFO("\t%s", print_kvd(node).c_str());
    }
}

// Uses an explicit stack, so a deep tree cannot exhaust the call stack. Children are pushed last
// to first, which makes the numbers follow source order.
void Dfa::collect_variables(St_node* root)
{
    std::vector<St_node*> pending(1, root);
    while (!pending.empty()) {
        St_node* node = pending.back();
        pending.pop_back();
        if (!node)
            continue;
        const Ist::Node_type type = node->get_node_type();
        if (type == Ist::INIT_IDENTIFIER || type == Ist::PARAMETER_DECLARATION) {
            add_variable(node);
            // An initial value may hold nothing declared, but a call in it may: the callee's
            // variables are collected with the callee.
            continue;
        }
        // A condition that declares a variable holds it as its second child. The third child, if
        // present, is the value.
        if (type == Ist::CONDITION && has_text(node, "declaration")) {
            add_variable(child(node, 1));
            continue;
        }
        std::vector<St_node*> children;
        for (St_node* c = node->get_first_child(); c; c = c->get_sibling())
            children.push_back(c);
        for (auto c = children.rbegin(); c != children.rend(); ++c)
            pending.push_back(*c);
    }
}

// Imported functions need numbers as well, because their bodies get basic blocks too. An imported
// prototype counts for its parameters, which calls from this unit write to.
void Dfa::compute_variables()
{
    DFA_INFO("compute variables");
    walk_imports([this](St_node* node) {
        if (node && (node->get_node_type() == Ist::FUNCTION_DECLARATION ||
                     node->get_node_type() == Ist::FUNCTION_DEFINITION))
            collect_variables(node);
    });
    // The unit's own functions are analysed like the shader: their variables need numbers.
    for (St_node* function : own_functions(m_unit))
        collect_variables(function);
    for (St_node* node : shader_nodes(m_shader_decl))
        collect_variables(node);
}

// One node can be recorded more than once: two calls of f both define its parameter node and add
// two definitions. Afterwards a lookup by node finds only the last number, while
// compute_var_def_maps reaches both through the declaration.
void Dfa::add_definition(St_node* node)
{
    if (!node || node->get_node_type() == Ist::STATE_VARIABLE_REFERENCE)
        return;
    const int number = static_cast<int>(m_definitions.size());
    const int variable = get_variable_index(node);
    m_definitions.push_back(Definition{node, number, variable});
    m_definition_variables.push_back(variable);
    m_definition_numbers[node] = number;
}

// Tells how the argument at index is passed. For an unknown function or an argument beyond the
// declared parameters it returns false and leaves the outputs untouched, and callers then treat
// the argument as passed to no parameter.
bool Dfa::parameter(const Declaration* function, int index, St_node** node, bool* in, bool* out)
{
    if (!function || index < 0 || static_cast<size_t>(index) >= function->m_parameters.size())
        return false;
    const Declaration* p = function->m_parameters[static_cast<size_t>(index)];
    *node = p ? p->m_node : nullptr;
    const bool mode_in = p && p->has_mode_in();
    const bool mode_out = p && p->has_mode_out();
    // A parameter declared without mode is passed in; one declared inout both ways.
    *in = mode_in || !mode_out;
    *out = mode_out;
    return true;
}

// Records the nodes that receive a value. The cases have to mirror those in expand and its
// helpers: the operations built there look up their definition by node, and a node missing here
// gives -1 and a log line.
void Dfa::visit_definitions(St_node* root)
{
    std::vector<St_node*> pending(1, root);
    const auto push_children = [&pending](St_node* node, int from) {
        std::vector<St_node*> children;
        int i = 0;
        for (St_node* c = node->get_first_child(); c; c = c->get_sibling(), ++i)
            if (i >= from)
                children.push_back(c);
        for (auto c = children.rbegin(); c != children.rend(); ++c)
            pending.push_back(*c);
    };
    const auto add_base = [this](St_node* node) {
        add_definition(const_cast<St_node*>(get_base_variable(node)));
    };
    while (!pending.empty()) {
        St_node* node = pending.back();
        pending.pop_back();
        if (!node)
            continue;
        switch (node->get_node_type()) {
        case Ist::INIT_IDENTIFIER: {
            St_node* value = node->get_first_child();
            if (value && value->get_node_type() != Ist::ANNOTATION_BLOCK) {
                add_definition(node);
                // The initial value is evaluated like any expression: what it passes to calls
                // are definitions too.
                for (St_node* part = value; part; part = part->get_sibling())
                    if (part->get_node_type() != Ist::ANNOTATION_BLOCK)
                        pending.push_back(part);
            }
            break;
        }
        case Ist::CONDITION:
            if (has_text(node, "declaration")) {
                // Without a third child the variable is declared but receives no value, so there
                // is no definition.
                if (child_count(node) >= 3) {
                    add_definition(child(node, 1));
                    pending.push_back(child(node, 2));
                }
            } else {
                push_children(node, 0);
            }
            break;
        case Ist::ASSIGNMENT_EXPRESSION:
        case Ist::PRE_INCREMENT_EXPRESSION:
        case Ist::PRE_DECREMENT_EXPRESSION:
        case Ist::POST_INCREMENT_EXPRESSION:
        case Ist::POST_DECREMENT_EXPRESSION:
            // The base of the target is recorded as defined, and the target is walked too, because
            // an index in it can contain calls or assignments of its own.
            add_base(node->get_first_child());
            push_children(node, 0);
            break;
        case Ist::SELECTION_EXPRESSION: {
            const VSDK::IType* type = m_unit->get_node_type(node->get_first_child());
            St_node* member = child(node, 1);
            // On a light iterator, get_light_parameter hands its value back through the second
            // argument. That makes the argument's base variable a definition, while the first
            // argument is only read.
            if (type && type->as_struct() && type->is_light_iterator() &&
                has_text(member, "get_light_parameter")) {
                St_node* arguments = child(member, 0);
                pending.push_back(child(arguments, 0));
                add_base(child(arguments, 1));
                pending.push_back(node->get_first_child());
            } else {
                push_children(node, 0);
            }
            break;
        }
        case Ist::FUNCTION_CALL: {
            const Declaration* function = node->get_declaration();
            St_node* arguments = node->get_first_child();
            if (!function)
                DFA_INFO("did not find declaration for function on call");
            // An argument passed in defines the callee's parameter, one passed out defines the
            // base variable of the argument, and one passed both ways does both. For f(a, b) with
            // a passed in and b passed out, the definitions are the node of the first parameter
            // and b.
            for (int i = 0; function && arguments && i < child_count(arguments); ++i) {
                St_node* declared = nullptr;
                bool in = false, out = false;
                if (parameter(function, i, &declared, &in, &out)) {
                    if (in)
                        add_definition(declared);
                    if (out)
                        add_base(child(arguments, i));
                }
            }
            // Calls nested in the arguments pass values too.
            if (arguments)
                push_children(arguments, 0);
            break;
        }
        case Ist::STATE_FUNCTION_REFERENCE: {
            const char* name = St_node::get_state_function_name(node->get_int_value());
            St_node* arguments = node->get_child(Ist::CALL_ARGUMENTS);
            const int count = child_count(arguments);
            int pairs_from = -1;
            // The second argument is the receiver and the first is just read;
            // expand_state_function treats the call the same way.
            if (std::strcmp(name, "get_shader_parameter") == 0) {
                add_base(child(arguments, 1));
                pending.push_back(child(arguments, 0));
                break;
            }
            // These calls can end in pairs of key and receiver, beginning at the given position:
            // with eight arguments, trace_immediate has the pairs 4, 5 and 6, 7. A key that starts
            // with State:: marks a pair whose second part is not written, so it adds no
            // definition.
            if (std::strcmp(name, "trace_environment") == 0)
                pairs_from = 3;
            else if (std::strcmp(name, "trace_immediate") == 0)
                pairs_from = 4;
            if (pairs_from > 0) {
                for (int i = pairs_from; i + 1 < count + 1 && i < count; i += 2) {
                    const char* key = node_text(child(arguments, i));
                    if (!(key && std::strncmp(key, "State::", 7) == 0))
                        add_base(child(arguments, i + 1));
                }
            }
            push_children(node, 0);
            break;
        }
        default:
            push_children(node, 0);
            break;
        }
    }
}

// Bodies of imported functions are not walked here, though their variables have numbers. Calls
// from this unit still record definitions for the parameters of imported functions.
void Dfa::compute_definitions()
{
    DFA_INFO("compute definitions");
    for (St_node* function : own_functions(m_unit))
        visit_definitions(function);
    for (St_node* node : shader_nodes(m_shader_decl))
        visit_definitions(node);
}

// Gives each variable the set of its definitions, so that a new definition can remove the others
// in one step. A variable defined by the numbers 2 and 5 gets bits 2 and 5. The vectors are
// appended in the order of m_variables, which makes the variable number their index.
void Dfa::compute_var_def_maps()
{
    DFA_INFO("compute maps from variables to definitions and back");
    m_variable_definitions.clear();
    // Definitions by declaration, so that each variable finds its own at once.
    std::map<const Declaration*, std::vector<int>> by_declaration;
    for (const Definition& definition : m_definitions) {
        const St_node* node = definition.node;
        const Declaration* declaration = node ? node->get_declaration() : nullptr;
        if (!declaration)
            DFA_INFO("Definition: did not find declaration for variable");
        by_declaration[declaration].push_back(definition.number);
    }
    for (const Variable& variable : m_variables) {
        const Declaration* declaration = variable.node->get_declaration();
        if (!declaration)
            DFA_INFO("Variable: did not find declaration for variable");
        Bit_vector bits(static_cast<int>(m_definitions.size()));
        auto found = by_declaration.find(declaration);
        if (found != by_declaration.end())
            for (int number : found->second) {
                bits.set(number);
                // Replaces the variable number noted by add_definition with the one found through
                // the declaration, in both tables, so that the two directions of the mapping
                // agree.
                m_definition_variables[static_cast<size_t>(number)] = variable.number;
                m_definitions[static_cast<size_t>(number)].var_index = variable.number;
            }
        m_variable_definitions.push_back(bits);
    }
}

// ---------------------------------------------------------------------------------------------
// Lookups

int Dfa::get_variable_index(const St_node* node) const
{
    // Unknown is reported as -1 instead of a failure. State variables get that answer at once, as
    // they are not numbered. A read or write with this index counts as an output in create_dag and
    // is therefore kept.
    if (!node || node->get_node_type() == Ist::STATE_VARIABLE_REFERENCE)
        return -1;
    const Declaration* declaration = node->get_declaration();
    if (!declaration) {
        DFA_INFO("did not find declaration for variable on lookup");
        DFA_INFO("\t%s", print_kvd(node).c_str());
        return -1;
    }
    auto found = m_variable_numbers.find(declaration);
    if (found == m_variable_numbers.end()) {
        DFA_INFO("did not find index for variable %s line %d on lookup",
                 node_text(node) ? node_text(node) : "", node->get_line());
        return -1;
    }
    return found->second;
}

// Goes by node and not by declaration, because a variable can have many definitions, one for each
// place that writes it.
int Dfa::get_definition_index(const St_node* node) const
{
    if (!node || node->get_node_type() == Ist::STATE_VARIABLE_REFERENCE)
        return -1;
    auto found = m_definition_numbers.find(node);
    if (found == m_definition_numbers.end()) {
        DFA_INFO("did not find index for definition on lookup");
        DFA_INFO("\t%s", print_kvd(node).c_str());
        return -1;
    }
    return found->second;
}

// The key is the declaration, which the call node and the function definition must share. -1 also
// stands for a function whose blocks do not exist yet, so a function has to be walked before the
// calls to it are.
int Dfa::get_function_entry_index(const St_node* node) const
{
    const Declaration* declaration = node ? node->get_declaration() : nullptr;
    if (!declaration) {
        DFA_INFO("did not find declaration for function on lookup");
        DFA_INFO("\t%s", print_kvd(node).c_str());
        return -1;
    }
    auto found = m_function_entries.find(declaration);
    return found == m_function_entries.end() ? -1 : found->second;
}

int Dfa::get_function_exit_index(const St_node* node) const
{
    const Declaration* declaration = node ? node->get_declaration() : nullptr;
    if (!declaration) {
        DFA_INFO("did not find declaration for function on lookup");
        DFA_INFO("\t%s", print_kvd(node).c_str());
        return -1;
    }
    auto found = m_function_exits.find(declaration);
    return found == m_function_exits.end() ? -1 : found->second;
}

// Must run while the first block of the function is current, before the body can open another one.
// function_node also tells detect_dead_code that the block belongs to the entry or exit of a
// function and is not a plain statement block.
void Dfa::add_function_entry_index(St_node* node)
{
    const Declaration* declaration = node ? node->get_declaration() : nullptr;
    if (!declaration) {
        DFA_INFO("did not find declaration for function on definition");
        DFA_INFO("\t%s", print_kvd(node).c_str());
        return;
    }
    m_function_entries[declaration] = m_current_block;
    current().function_node = node;
}

void Dfa::add_function_exit_index(St_node* node)
{
    const Declaration* declaration = node ? node->get_declaration() : nullptr;
    if (!declaration) {
        DFA_INFO("did not find declaration for function on definition");
        DFA_INFO("\t%s", print_kvd(node).c_str());
        return;
    }
    m_function_exits[declaration] = m_current_block;
    current().function_node = node;
}

// Returns the numbers in source order, with repeats, and -1 for a reference without number; the
// operations put them into sets. A null root gives an empty list.
std::vector<int> Dfa::get_used_variables(const St_node* root) const
{
    std::vector<int> used;
    std::vector<const St_node*> pending(1, root);
    while (!pending.empty()) {
        const St_node* node = pending.back();
        pending.pop_back();
        if (!node)
            continue;
        if (node->get_node_type() == Ist::VARIABLE_ID) {
            used.push_back(get_variable_index(node));
            continue;
        }
        std::vector<const St_node*> children;
        for (const St_node* c = node->get_first_child(); c; c = c->get_sibling())
            children.push_back(c);
        for (auto c = children.rbegin(); c != children.rend(); ++c)
            pending.push_back(*c);
    }
    return used;
}

// For a[i].b this returns a: the first child is followed as long as the node is a selection or an
// index. A node that is neither, such as a call, comes back as it is.
const St_node* Dfa::get_base_variable(const St_node* node)
{
    while (node && (node->get_node_type() == Ist::SELECTION_EXPRESSION ||
                    node->get_node_type() == Ist::INDEX_EXPRESSION))
        node = node->get_first_child();
    return node;
}

// ---------------------------------------------------------------------------------------------
// Basic blocks of the whole unit

int Dfa::new_basic_block(const char* label)
{
    // Blocks are only ever appended, so the current block is the last one and its number equals
    // its index. expand_switch relies on this when it uses label - 1 for the block that was
    // current just before.
    ++m_current_block;
    m_blocks.push_back(std::unique_ptr<Basic_block>(
        new Basic_block(this, m_current_block, label ? label : "")));
    return m_current_block;
}

// Numbers outside the block list are ignored, so callers need not check them. Repeated edges are
// kept; uniting the same set twice changes nothing in the analyses.
void Dfa::create_edge(int from, int to)
{
    if (from < 0 || to < 0 || from >= static_cast<int>(m_blocks.size()) ||
        to >= static_cast<int>(m_blocks.size()))
        return;
    m_blocks[static_cast<size_t>(from)]->successors.push_back(to);
    m_blocks[static_cast<size_t>(to)]->predecessors.push_back(from);
}

// Takes ownership of the operation. The order of the calls is the order of execution within the
// block, on which both transfer functions and create_dag depend.
void Dfa::append(Operation* operation)
{
    current().operations.push_back(std::unique_ptr<Operation>(operation));
}

// Called once the exit block exists, since jumps inside the loop were met before it had a number.
// Inner loops finish first, so the back of each list belongs to the loop being closed, and popping
// it brings the list of the surrounding loop to the back again.
void Dfa::close_loop(int test, int exit)
{
    if (!m_continue_targets.empty()) {
        for (int block : m_continue_targets.back())
            create_edge(block, test);
        m_continue_targets.pop_back();
    }
    if (!m_break_targets.empty()) {
        for (int block : m_break_targets.back())
            create_edge(block, exit);
        m_break_targets.pop_back();
    }
}

// Expects the names to be separated by a comma and one blank. Two characters are skipped without a
// look at the second, so "a, bc" gives "a" and "bc". A text that ends right after a separator adds
// an empty last name.
void Dfa::split_outputs(const char* text)
{
    DFA_INFO("\tlive outputs");
    m_live_outputs.clear();
    const std::string value = text;
    size_t position = 0;
    for (;;) {
        const size_t comma = value.find(',', position);
        if (comma == std::string::npos) {
            m_live_outputs.push_back(position < value.size() ? value.substr(position) : "");
            break;
        }
        m_live_outputs.push_back(value.substr(position, comma - position));
        position = comma + 2;
    }
    for (const std::string& name : m_live_outputs)
        DFA_INFO("\t\t\"%s\"", name.c_str());
}

// Queues the visit instead of making it; a null node queues nothing.
void Dfa::push_walk(std::vector<Task>* tasks, St_node* node)
{
    if (node)
        tasks->push_back([this, tasks, node] { expand(tasks, node); });
}

// Replaces recursion by a stack of deferred steps, so deep nesting costs heap and not call stack.
// Steps push further steps onto the same vector, and the walk is complete when it is empty.
void Dfa::walk(St_node* node)
{
    std::vector<Task> tasks;
    push_walk(&tasks, node);
    while (!tasks.empty()) {
        // The step is moved out and popped before it runs: it pushes new tasks, which may
        // reallocate the vector it was stored in.
        Task task = std::move(tasks.back());
        tasks.pop_back();
        task();
    }
}

namespace {

// Pushes steps so that they run in the order given.
void in_order(std::vector<std::function<void()>>* tasks, std::vector<std::function<void()>> steps)
{
    // The last step goes in first, so the first one ends up on top. What a step pushes while it
    // runs lies above the remaining steps and is finished before the next of them starts, which
    // gives the order of a recursive walk.
    for (auto step = steps.rbegin(); step != steps.rend(); ++step)
        tasks->push_back(std::move(*step));
}

} // namespace

// Translates one node into operations and blocks. A queued step appends to the block that is
// current when it runs, not when it is queued. A block number needed by a later step is therefore
// captured beforehand or shared through a pointer that an earlier step fills.
void Dfa::expand(std::vector<Task>* tasks, St_node* node)
{
    const auto walk_step = [this, tasks](St_node* target) -> Task {
        return [this, tasks, target] {
            if (target)
                expand(tasks, target);
        };
    };
    const auto walk_children = [&](St_node* parent) {
        std::vector<Task> steps;
        for (St_node* c = parent->get_first_child(); c; c = c->get_sibling())
            steps.push_back(walk_step(c));
        in_order(tasks, std::move(steps));
    };
    switch (node->get_node_type()) {
    case Ist::INIT_IDENTIFIER: {
        St_node* value = node->get_first_child();
        if (value && value->get_node_type() != Ist::ANNOTATION_BLOCK) {
            // The initial value (and an array's dimension before it) first: it is evaluated
            // before the variable holds it, and the calls in it are calls like any other.
            std::vector<Task> steps;
            for (St_node* part = value; part; part = part->get_sibling())
                if (part->get_node_type() != Ist::ANNOTATION_BLOCK)
                    steps.push_back(walk_step(part));
            steps.push_back([this, node] { append(new Initialization(this, node)); });
            in_order(tasks, std::move(steps));
        }
        return;
    }
    case Ist::FUNCTION_DEFINITION: {
        St_node* declaration = node->get_first_child();
        add_function_entry_index(declaration);
        in_order(tasks, {walk_step(child(node, 1)), [this, declaration] {
                             if (!current().operations.empty())
                                 new_basic_block("function exit");
                             create_edge(m_current_block - 1, m_current_block);
                             add_function_exit_index(declaration);
                             // The returns met in the body jump to the exit. One flat list is
                             // enough, because it is emptied here and functions are walked one
                             // after the other.
                             for (int block : m_return_blocks)
                                 create_edge(block, m_current_block);
                             m_return_blocks.clear();
                         }});
        return;
    }
    case Ist::VARIABLE_DECLARATION:
        // Only the second child is walked; it holds the declared names with their initial values.
        in_order(tasks, {walk_step(child(node, 1))});
        return;
    case Ist::BLOCK:
        current().add_statement(node);
        walk_children(node);
        return;
    case Ist::CONDITIONAL_STATEMENT: {
        current().add_statement(node);
        // Block numbers that the steps hand on to each other: a is where the condition ends, b
        // where the then part ends, c where the else part ends. They live on the heap because the
        // steps run after this call of expand has returned.
        struct State {
            int a = -1, b = -1, c = -1;
        };
        auto s = std::make_shared<State>();
        std::vector<Task> steps;
        steps.push_back(walk_step(child(node, 0)));
        steps.push_back([this, s] {
            s->a = m_current_block;
            new_basic_block("then");
            create_edge(s->a, m_current_block);
        });
        steps.push_back(walk_step(child(node, 1)));
        // Suppose the condition ends in block 4 and the parts open no further blocks. A plain if
        // gives then 5 and exit 6, with edges 4-5, 5-6 and 4-6. With an else part, then is 5, else
        // 6 and exit 7, with edges 4-5, 4-6, 5-7 and 6-7.
        if (child_count(node) < 3) {
            steps.push_back([this, s] {
                s->b = m_current_block;
                new_basic_block("if exit");
                create_edge(s->b, m_current_block);
                create_edge(s->a, m_current_block);
            });
        } else {
            steps.push_back([this, s] {
                s->b = m_current_block;
                new_basic_block("else");
                create_edge(s->a, m_current_block);
            });
            steps.push_back(walk_step(child(node, 2)));
            steps.push_back([this, s] {
                s->c = m_current_block;
                new_basic_block("if exit");
                create_edge(s->b, m_current_block);
                create_edge(s->c, m_current_block);
            });
        }
        in_order(tasks, std::move(steps));
        return;
    }
    case Ist::CONDITION:
        if (has_text(node, "declaration")) {
            // The value is walked before the variable is written, as for any declaration. Without
            // a value there is no operation, just as visit_definitions records no definition.
            if (child_count(node) >= 3) {
                St_node* declared = child(node, 1);
                in_order(tasks, {walk_step(child(node, 2)),
                                 [this, declared] { append(new Initialization(this, declared)); }});
            }
            return;
        }
        walk_children(node);
        return;
    case Ist::EXPRESSION_STATEMENT:
        // An empty statement is not recorded in the block, so it is not itself reported as
        // unreachable.
        if (node->get_first_child()) {
            current().add_statement(node);
            in_order(tasks, {walk_step(node->get_first_child())});
        }
        return;
    case Ist::DO_WHILE_LOOP: {
        m_break_targets.emplace_back();
        m_continue_targets.emplace_back();
        current().add_statement(node);
        auto test = std::make_shared<int>(-1);
        auto body = std::make_shared<int>(-1);
        const int a = m_current_block;
        *body = new_basic_block("do loop body");
        create_edge(a, *body);
        // The condition is the first child but is walked after the body. Starting in block 2, with
        // parts that open no blocks, the body is 3, the test 4 and the exit 5, with edges 2-3,
        // 3-4, 4-3 and 4-5.
        in_order(tasks, {walk_step(child(node, 1)),
                         [this, test, body] {
                             const int b = m_current_block;
                             *test = new_basic_block("do loop test");
                             create_edge(b, *test);
                             create_edge(*test, *body);
                         },
                         walk_step(child(node, 0)),
                         [this, test] {
                             const int exit = new_basic_block("do loop exit");
                             create_edge(*test, exit);
                             close_loop(*test, exit);
                         }});
        return;
    }
    case Ist::WHILE_LOOP:
    case Ist::FOREACH_LOOP: {
        const bool foreach = node->get_node_type() == Ist::FOREACH_LOOP;
        m_break_targets.emplace_back();
        m_continue_targets.emplace_back();
        current().add_statement(node);
        const int a = m_current_block;
        const int test = new_basic_block(foreach ? "foreach loop test" : "while loop test");
        create_edge(a, test);
        // The first child belongs to the test, the second is the body. Starting in block 2, with
        // parts that open no blocks, the test is 3, the body 4 and the exit 5. The edges are 2-3,
        // 3-4, 4-3 and 3-5, the last being the way past a body that does not run.
        in_order(tasks, {walk_step(child(node, 0)),
                         [this, test, foreach] {
                             new_basic_block(foreach ? "foreach loop body" : "while loop body");
                             create_edge(test, m_current_block);
                         },
                         walk_step(child(node, 1)),
                         [this, test, foreach] {
                             create_edge(m_current_block, test);
                             const int exit =
                                 new_basic_block(foreach ? "foreach loop exit" : "while loop exit");
                             create_edge(test, exit);
                             close_loop(test, exit);
                         }});
        return;
    }
    case Ist::FOR_LOOP: {
        m_break_targets.emplace_back();
        m_continue_targets.emplace_back();
        current().add_statement(node);
        const int a = m_current_block;
        auto test = std::make_shared<int>(-1);
        auto update = std::make_shared<int>(-1);
        // The children are stored as start, test, update and body, but the body comes before the
        // update, hence child 3 before child 2. Starting in block 2, with parts that open no
        // blocks, the test is 3, the body 4, the update 5 and the exit 6, with edges 2-3, 3-4,
        // 4-5, 5-3 and 3-6.
        in_order(tasks, {walk_step(child(node, 0)),
                         [this, a, test] {
                             *test = new_basic_block("for loop test");
                             create_edge(a, *test);
                         },
                         walk_step(child(node, 1)),
                         [this, test] {
                             new_basic_block("for loop body");
                             create_edge(*test, m_current_block);
                         },
                         walk_step(child(node, 3)),
                         [this, update] {
                             const int b = m_current_block;
                             *update = new_basic_block("for loop update");
                             create_edge(b, *update);
                         },
                         walk_step(child(node, 2)),
                         [this, test] {
                             create_edge(m_current_block, *test);
                             const int exit = new_basic_block("for loop exit");
                             create_edge(*test, exit);
                             close_loop(*test, exit);
                         }});
        return;
    }
    case Ist::RETURN_STATEMENT:
        current().add_statement(node);
        // The returned value is read: what it reads stays live.
        in_order(tasks, {walk_step(node->get_first_child()), [this] {
                             // Noted only after the value was walked, because a call in it moves
                             // on to another block. The unlabelled block opened next has no
                             // predecessor at this point; statements after the return fall into it
                             // and can so be recognised as unreachable.
                             m_return_blocks.push_back(m_current_block);
                             new_basic_block(nullptr);
                         }});
        return;
    case Ist::BREAK_STATEMENT:
    case Ist::CONTINUE_STATEMENT: {
        current().add_statement(node);
        // The target of the jump has no number yet, so the block waits in the innermost open list
        // until the loop or switch is closed. A switch opens a break list only; a continue inside
        // it goes to the list of the surrounding loop.
        std::vector<std::vector<int>>& targets =
            node->get_node_type() == Ist::BREAK_STATEMENT ? m_break_targets : m_continue_targets;
        if (!targets.empty())
            targets.back().push_back(m_current_block);
        new_basic_block(nullptr);
        return;
    }
    case Ist::SWITCH_STATEMENT:
        expand_switch(tasks, node);
        return;
    case Ist::ASSIGNMENT_EXPRESSION: {
        St_node* target = node->get_first_child();
        std::vector<Task> steps;
        // Every index on the way to the variable is read.
        std::vector<St_node*> indexes;
        // For a[i].b[j] = v this collects j and then i. The variable a is not walked with them,
        // since it is written here; whether it is read as well is decided below.
        for (const St_node* part = target; part && (part->get_node_type() == Ist::INDEX_EXPRESSION ||
                                                    part->get_node_type() == Ist::SELECTION_EXPRESSION);
             part = part->get_first_child())
            if (part->get_node_type() == Ist::INDEX_EXPRESSION)
                indexes.push_back(child(part, 1));
        for (St_node* index : indexes)
            steps.push_back(walk_step(index));
        steps.push_back(walk_step(child(node, 1)));
        // A compound operator reads the old value; so does a write to one element or field,
        // which leaves the rest of the variable as it was.
        const bool reads_old = !has_text(node, "=") || target != get_base_variable(target);
        // The read has to come before the write in the block. For x += 1 the backward pass clears
        // x at the assignment and sets it again at the Use, so the value x had before stays live.
        steps.push_back([this, node, target, reads_old] {
            St_node* base = const_cast<St_node*>(get_base_variable(target));
            if (reads_old && base)
                append(new Use(this, base));
            append(new Assignment(this, node));
        });
        in_order(tasks, std::move(steps));
        return;
    }
    case Ist::PRE_INCREMENT_EXPRESSION:
    case Ist::PRE_DECREMENT_EXPRESSION:
    case Ist::POST_INCREMENT_EXPRESSION:
    case Ist::POST_DECREMENT_EXPRESSION: {
        // The operand is read, then written. A prefix form yields the new value, which a further
        // Use after the write stands for; as a Use is an output, it keeps the write alive. The
        // write of a postfix form can be found dead when the variable is not read later.
        St_node* base = const_cast<St_node*>(get_base_variable(node->get_first_child()));
        const bool pre = node->get_node_type() == Ist::PRE_INCREMENT_EXPRESSION ||
                         node->get_node_type() == Ist::PRE_DECREMENT_EXPRESSION;
        if (base)
            append(new Use(this, base));
        append(new Assignment(this, node));
        if (pre && base)
            append(new Use(this, base));
        return;
    }
    case Ist::SELECTION_EXPRESSION:
        expand_selection(tasks, node);
        return;
    case Ist::FUNCTION_CALL:
        expand_call(tasks, node);
        return;
    case Ist::VARIABLE_ID:
        append(new Use(this, node));
        return;
    case Ist::STATE_FUNCTION_REFERENCE:
        expand_state_function(tasks, node);
        return;
    default:
        walk_children(node);
        return;
    }
}

// Distinguishes the light iterator call that writes to one of its arguments from plain member
// access. The cases match those in visit_definitions, so the receiver's definition number can be
// found.
void Dfa::expand_selection(std::vector<Task>* tasks, St_node* node)
{
    St_node* operand = node->get_first_child();
    St_node* member = child(node, 1);
    const VSDK::IType* type = m_unit->get_node_type(operand);
    std::vector<Task> steps;
    const auto walk_step = [this, tasks](St_node* target) -> Task {
        return [this, tasks, target] {
            if (target)
                expand(tasks, target);
        };
    };
    if (type && type->as_struct() && type->is_light_iterator() &&
        has_text(member, "get_light_parameter")) {
        St_node* arguments = child(member, 0);
        St_node* receiver = child(arguments, 1);
        // The receiver is written after the operand and the first argument have been read. No
        // parameter node exists for it, hence the null handed to Parameter_out.
        steps.push_back(walk_step(operand));
        steps.push_back(walk_step(child(arguments, 0)));
        steps.push_back([this, receiver] {
            if (receiver)
                append(new Parameter_out(this, receiver, nullptr));
        });
    } else {
        // The operand is read whatever its type; a member that is a call reads its arguments.
        steps.push_back(walk_step(operand));
        // A plain name is a field of the operand. A VARIABLE_ID walked here would be appended as a
        // read of a variable.
        if (member && member->get_node_type() != Ist::VARIABLE_ID &&
            member->get_node_type() != Ist::IDENTIFIER &&
            member->get_node_type() != Ist::MEMBER_VARIABLE_ID)
            steps.push_back(walk_step(member));
    }
    in_order(tasks, std::move(steps));
}

// Queues the steps of a call: evaluate each argument and write the parameter it is passed to, pass
// through the callee's blocks, then write back what parameters pass out. Parameter_in operations
// thus stand before the edge into the callee and Parameter_out operations after the return.
void Dfa::expand_call(std::vector<Task>* tasks, St_node* call)
{
    const Declaration* function = call->get_declaration();
    St_node* arguments = call->get_first_child();
    if (!function)
        DFA_INFO("did not find declaration for function on call");
    std::vector<Task> steps;
    const int count = child_count(arguments);
    for (int i = 0; i < count; ++i) {
        St_node* argument = child(arguments, i);
        // Every argument is evaluated, also those of a call whose callee is unknown or takes
        // further arguments than it declares.
        steps.push_back([this, tasks, argument] { expand(tasks, argument); });
        St_node* declared = nullptr;
        bool in = false, out = false;
        // The declared parameter is the written side. parameter() returns false for an unknown
        // callee or a surplus argument, which is then evaluated but passed to no parameter.
        if (parameter(function, i, &declared, &in, &out) && in && declared)
            steps.push_back([this, declared, argument] {
                append(new Parameter_in(this, declared, argument));
            });
    }
    steps.push_back([this, call, function, arguments, count] {
        // For a call in block 6 and a callee with entry 2 and exit 3, the edges are 6-2 and 3-7,
        // where 7 is the new call return block. A function has one set of blocks for all its
        // calls, so what is live after one of them is live at the exit for the others too. Without
        // known blocks the walk goes on in the same block.
        const int entry = get_function_entry_index(call);
        const int exit = get_function_exit_index(call);
        if (entry >= 0 && exit >= 0) {
            create_edge(m_current_block, entry);
            new_basic_block("call return");
            create_edge(exit, m_current_block);
        }
        for (int i = 0; function && i < count; ++i) {
            St_node* declared = nullptr;
            bool in = false, out = false;
            if (parameter(function, i, &declared, &in, &out) && out)
                append(new Parameter_out(this, child(arguments, i), declared));
        }
    });
    in_order(tasks, std::move(steps));
}

// Does the work of expand_call for state functions, where the name decides which arguments are
// read and which are written. The written ones must be those that visit_definitions records, or
// their operations find no definition number.
void Dfa::expand_state_function(std::vector<Task>* tasks, St_node* node)
{
    const char* name = St_node::get_state_function_name(node->get_int_value());
    St_node* arguments = node->get_child(Ist::CALL_ARGUMENTS);
    const int count = child_count(arguments);
    std::vector<Task> steps;
    const auto walk_step = [this, tasks](St_node* target) -> Task {
        return [this, tasks, target] {
            if (target)
                expand(tasks, target);
        };
    };
    const auto out_step = [this](St_node* receiver) -> Task {
        return [this, receiver] {
            if (receiver)
                append(new Parameter_out(this, receiver, nullptr));
        };
    };
    int pairs_from = -1;
    if (std::strcmp(name, "get_shader_parameter") == 0) {
        steps.push_back(walk_step(child(arguments, 0)));
        steps.push_back(out_step(child(arguments, 1)));
    } else if (std::strcmp(name, "trace_environment") == 0) {
        steps.push_back(walk_step(child(arguments, 0)));
        if (count >= 2) {
            steps.push_back(walk_step(child(arguments, 1)));
            steps.push_back(walk_step(child(arguments, 2)));
            if (count >= 4)
                pairs_from = 3;
        }
    } else if (std::strcmp(name, "trace_immediate") == 0) {
        for (int i = 0; i < 4; ++i)
            steps.push_back(walk_step(child(arguments, i)));
        pairs_from = 4;
    } else {
        for (St_node* part = arguments; part; part = part->get_sibling())
            steps.push_back(walk_step(part));
    }
    // Runs only with a positive pairs_from. trace_environment sets it from four arguments on, so a
    // shorter call has no pairs.
    for (int i = pairs_from; pairs_from > 0 && i < count; i += 2) {
        St_node* key = child(arguments, i);
        steps.push_back(walk_step(key));
        const char* text = node_text(key);
        if (!(text && std::strncmp(text, "State::", 7) == 0))
            steps.push_back(out_step(child(arguments, i + 1)));
    }
    in_order(tasks, std::move(steps));
}

// Opens one block per case or default label, each with an edge from the head, and one exit block.
// Each of the three ways through this method ends in finish, which closes the break list and the
// head entry opened here.
void Dfa::expand_switch(std::vector<Task>* tasks, St_node* node)
{
    current().add_statement(node);
    m_switch_heads.push_back(m_current_block);
    m_break_targets.emplace_back();
    const int head = m_current_block;
    // closed tells whether the last label ended in a jump. If it did not, the block before the
    // exit falls through into it.
    const auto finish = [this, node, head](bool closed) {
        const int exit = new_basic_block("switch exit");
        if (!closed)
            create_edge(exit - 1, exit);
        if (!m_break_targets.empty()) {
            for (int block : m_break_targets.back())
                create_edge(block, exit);
            m_break_targets.pop_back();
        }
        // Without a default label the value may match no case, so the head needs an edge straight
        // to the exit as well.
        bool has_default = false;
        for (St_node* c = node->get_first_child(); c; c = c->get_sibling())
            has_default = has_default || c->get_node_type() == Ist::SWITCH_DEFAULT;
        if (!has_default)
            create_edge(head, exit);
        if (!m_switch_heads.empty())
            m_switch_heads.pop_back();
    };
    if (!node->get_first_child()) {
        finish(true);
        return;
    }
    if (child_count(node) < 2) {
        in_order(tasks, {[this, tasks, node] { expand(tasks, node->get_first_child()); },
                         [finish] { finish(true); }});
        return;
    }
    // Written by the last step of one label and read by the first step of the next, hence shared.
    // It starts as true because nothing falls into the first label from above; the edge from the
    // head is drawn separately.
    auto closed = std::make_shared<bool>(true);
    std::vector<Task> steps;
    steps.push_back([this, tasks, node] { expand(tasks, node->get_first_child()); });
    for (St_node* c = node->get_first_child()->get_sibling(); c; c = c->get_sibling()) {
        const Ist::Node_type type = c->get_node_type();
        if (type != Ist::SWITCH_CASE && type != Ist::SWITCH_DEFAULT) {
            steps.push_back([this, c] {
                current().add_statement(c);
                log_line(LOG::SEV_ERROR, SYSTEM::M_COMP,
                         "compute_basic_blocks: unknown type of switch node");
            });
            continue;
        }
        const bool is_case = type == Ist::SWITCH_CASE;
        // The statements of a label follow its value (a case's first child) as its further
        // children; a label whose one statement is a block ends where that block ends.
        std::vector<St_node*> body;
        for (St_node* part = is_case ? child(c, 1) : c->get_first_child(); part;
             part = part->get_sibling())
            body.push_back(part);
        steps.push_back([this, c, head, closed, is_case] {
            current().add_statement(c);
            // Take a head in block 3, a case holding only a break, and a default without jumps.
            // The case is block 4, the break opens 5, the default is 6 and the exit 7. The edges
            // are 3-4, 3-6, 4-7 for the break, and 6-7. Block 5 gets none, because the case was
            // closed by its jump.
            const int label = new_basic_block(is_case ? "switch case" : "switch default");
            create_edge(head, label);
            if (!*closed)
                create_edge(label - 1, label);
        });
        for (St_node* statement : body)
            steps.push_back([this, tasks, statement] { expand(tasks, statement); });
        const St_node* last = body.empty() ? nullptr : body.back();
        if (last && last->get_node_type() == Ist::BLOCK && body.size() == 1)
            last = last->get_last_child();
        // A label without statements gets a type that is no jump, so it falls through to the next
        // one, as two cases with a common body do.
        const Ist::Node_type ends = last ? last->get_node_type() : Ist::NODE_TYPE_COUNT;
        const bool jumps = ends == Ist::RETURN_STATEMENT || ends == Ist::BREAK_STATEMENT ||
                           ends == Ist::CONTINUE_STATEMENT;
        steps.push_back([closed, jumps] { *closed = jumps; });
    }
    steps.push_back([finish, closed] { finish(*closed); });
    in_order(tasks, std::move(steps));
}

// Walks imports, own functions and methods first and the initial values and the main method last,
// because a call finds its callee only once the callee's blocks exist. The blocks opened here for
// functions and methods are left unconnected; expand_call draws edges into them. Block 0 is the
// entry and the last block the exit, neither holds operations, and the analyses rely on these
// positions.
void Dfa::compute_basic_blocks()
{
    DFA_INFO("compute basic blocks");
    if (const char* outputs = m_options ? m_options->get("outputs") : nullptr)
        split_outputs(outputs);
    m_blocks.clear();
    m_current_block = -1;
    new_basic_block("entry");
    walk_imports([this](St_node* node) {
        if (node && node->get_node_type() == Ist::FUNCTION_DEFINITION) {
            new_basic_block("function definition");
            walk(node);
        }
    });
    for (St_node* function : own_functions(m_unit)) {
        new_basic_block("function definition");
        walk(function);
    }
    if (m_shader_decl) {
        for (St_node_list::Cell* cell = m_shader_decl->methods.get_first(); cell;
             cell = cell->next) {
            new_basic_block("method definition");
            walk(cell->node);
        }
        // The initial values of inputs, outputs and members run before the main method: the
        // calls in them are calls, and what they define is live into it.
        const int initialisers = new_basic_block("shader initializers");
        // Execution goes from the entry through the initial values and the main method to the use
        // of the outputs. No call leads into these blocks, so the edges between them are drawn
        // here.
        create_edge(0, initialisers);
        for (const St_node_list* list :
             {&m_shader_decl->inputs, &m_shader_decl->outputs, &m_shader_decl->members})
            for (St_node_list::Cell* cell = list->get_first(); cell; cell = cell->next)
                if (cell->node && cell->node->get_node_type() == Ist::VARIABLE_DECLARATION)
                    walk(cell->node);
        if (m_shader_decl->main_method) {
            const int before = m_current_block;
            new_basic_block("main function");
            create_edge(before, m_current_block);
            walk(m_shader_decl->main_method);
        }
    }
    // Stands for the reading of the outputs once the shader has run. The Use operations appended
    // below make them live at the end of the main method; without them the last writes to outputs
    // would look dead.
    const int use_outputs = new_basic_block("use outputs");
    create_edge(use_outputs - 1, use_outputs);
    if (m_shader_decl)
        for (St_node_list::Cell* cell = m_shader_decl->outputs.get_first(); cell;
             cell = cell->next) {
            St_node* declaration = cell->node;
            if (!declaration || declaration->get_node_type() != Ist::VARIABLE_DECLARATION)
                continue;
            for (St_node* name = child(declaration, 1) ? child(declaration, 1)->get_first_child()
                                                       : nullptr;
                 name; name = name->get_sibling()) {
                if (name->get_node_type() != Ist::INIT_IDENTIFIER)
                    continue;
                const char* text = node_text(name);
                // With no list of live outputs, each output counts as used. With a list that names
                // only a, a write to an output b that is not read afterwards is dead.
                bool listed = m_live_outputs.empty();
                for (const std::string& output : m_live_outputs)
                    listed = listed || (text && output == text);
                if (listed)
                    append(new Use(this, name));
            }
        }
    const int exit = new_basic_block("exit");
    create_edge(use_outputs, exit);
}

// ---------------------------------------------------------------------------------------------
// Analyses and detection

void Dfa::compute_reaching_definitions()
{
    // Forward analysis: what reaches a block is the union of what leaves its predecessors. The
    // sets start empty and only grow from pass to pass, and they cannot hold more than one bit per
    // definition, so the loop comes to an end.
    DFA_INFO("compute reaching definitions");
    const int size = static_cast<int>(m_definitions.size());
    for (auto& block : m_blocks) {
        block->in_reaching = Bit_vector(size);
        block->out_reaching = Bit_vector(size);
    }
    if (m_blocks.size() <= 1)
        return;
    do {
        m_reaching_changed = false;
        // The entry block is left out: it has neither predecessors nor operations, so its sets
        // stay empty.
        for (size_t i = 1; i < m_blocks.size(); ++i) {
            Basic_block& block = *m_blocks[i];
            Bit_vector in(size);
            for (int p : block.predecessors)
                in.unite(m_blocks[static_cast<size_t>(p)]->out_reaching);
            block.in_reaching = in;
            block.transfer_reaching_definitions(&m_reaching_changed);
        }
    } while (m_reaching_changed);
}

// Backward analysis: out_live of a block is the union of in_live over its successors. For a block
// that holds just y = x, with only y live after it, in_live becomes x alone. Blocks are visited
// first to last, which affects the number of passes but not the result.
void Dfa::compute_live_variables()
{
    DFA_INFO("compute live variables");
    const int size = static_cast<int>(m_variables.size());
    for (auto& block : m_blocks) {
        block->in_live = Bit_vector(size);
        block->out_live = Bit_vector(size);
    }
    if (m_blocks.size() <= 1)
        return;
    do {
        m_live_changed = false;
        // The exit block is left out, as it has no successors and no operations.
        for (size_t i = 0; i + 1 < m_blocks.size(); ++i) {
            Basic_block& block = *m_blocks[i];
            Bit_vector out(size);
            for (int s : block.successors)
                out.unite(m_blocks[static_cast<size_t>(s)]->in_live);
            block.out_live = out;
            block.transfer_live_variables(&m_live_changed);
        }
    } while (m_live_changed);
}

// Looks for blocks that nothing leads to and, inside the blocks, for writes that nothing reads. A
// block counts as unreachable only when it has no predecessor at all, so one entered just from
// another unreachable block is not reported as such. True can also stand for findings that cannot
// be removed; the caller checks the tree for that.
bool Dfa::detect_dead_code()
{
    DFA_INFO("detecting dead code");
    if (m_blocks.size() < 3)
        return false;
    bool found = false;
    // Entry and exit are skipped. The entry has no predecessor by its nature and would otherwise
    // look unreachable.
    for (size_t i = 1; i + 1 < m_blocks.size(); ++i) {
        const Basic_block& block = *m_blocks[i];
        if (!block.predecessors.empty())
            continue;
        if (block.function_node) {
            DFA_INFO("function is never called");
            DFA_INFO("\t%s", print_kvd(block.function_node).c_str());
            found = true;
        } else if (block.first_statement && block.get_first_line() >= 0) {
            DFA_INFO("statement in line %d is unreachable", block.get_first_line());
            // One node is enough: eliminate_dead_code leaves it out together with the statements
            // after it in the same block.
            m_unreachable_nodes.insert(block.first_statement);
            found = true;
        } else if (block.first_statement || !block.operations.empty()) {
            found = true;
        }
        // A block that holds nothing (the place after a return, break or continue) is no
        // finding: there is nothing to remove.
    }
    // Each block is asked even after an earlier finding, so one round marks as much as it can.
    for (size_t i = 1; i + 1 < m_blocks.size(); ++i)
        if (m_blocks[i]->detect_dead_code())
            found = true;
    return found;
}

// ---------------------------------------------------------------------------------------------
// Rebuilding

St_node* Dfa::copy_root(const St_node* node)
{
    // Copies the node without its children; the caller attaches those. The declaration is carried
    // over as a pointer, so the copy still refers to the unit it was made from.
    St_node* copy = new St_node(node->get_node_type(), node->get_file(), node->get_line(),
                                node->get_start_offset(),
                                static_cast<const char*>(node->get_data()),
                                node->get_data_size(), -1);
    copy->set_end_offset(node->get_end_offset());
    copy->set_user_value(node->get_user_value());
    copy->set_declaration(node->get_declaration());
    return copy;
}

// Narrower than St_node::is_statement_node on purpose (see SYNTAX_TREE::ACTS).
bool Dfa::is_statement(const St_node* node)
{
    return node && (SYNTAX_TREE::statement_traits(node->get_node_type()) & SYNTAX_TREE::ACTS) != 0;
}

// Lists the calls, and the assignments not marked dead, that are kept when the expression around
// them goes. The entries are nodes of the old tree; eliminate_dead_code makes the copies.
void Dfa::extract_live_expressions(std::vector<const St_node*>* list, const St_node* root) const
{
    // Post-order: a node's parts before the node.
    std::vector<std::pair<const St_node*, bool>> pending(1, {root, false});
    while (!pending.empty()) {
        const std::pair<const St_node*, bool> item = pending.back();
        pending.pop_back();
        const St_node* node = item.first;
        if (!node)
            continue;
        const Ist::Node_type type = node->get_node_type();
        if (item.second) {
            if (type == Ist::FUNCTION_CALL || type == Ist::METHOD_CALL ||
                (type == Ist::ASSIGNMENT_EXPRESSION && !is_dead(node)))
                list->push_back(node);
            continue;
        }
        pending.push_back({node, true});
        std::vector<const St_node*> children;
        for (const St_node* c = node->get_first_child(); c; c = c->get_sibling())
            children.push_back(c);
        for (auto c = children.rbegin(); c != children.rend(); ++c)
            pending.push_back({*c, false});
    }
}

namespace {

// A missing node, an empty block and an empty expression statement count as nothing. Other
// childless nodes are content, such as a break or a return without value.
bool is_empty_result(const St_node* node)
{
    return !node || ((node->get_node_type() == Ist::BLOCK ||
                      node->get_node_type() == Ist::EXPRESSION_STATEMENT) &&
                     !node->has_children());
}

// Parents whose children form a list: a child left out shifts nothing that matters.
bool holds_a_list(Ist::Node_type type)
{
    switch (type) {
    case Ist::DECLARATION_LIST:
    case Ist::CLASS_BLOCK_LIST:
    case Ist::CLASS_BLOCK:
    case Ist::BLOCK:
    case Ist::EXPRESSION_LIST:
        return true;
    default:
        return false;
    }
}

void discard(St_node* node)
{
    if (node)
        node->delete_tree();
}

} // namespace

// Builds a copy of the tree without the marked parts and leaves the original as it is. A stack of
// frames takes the place of recursion. A null result means that the node was dropped, and the
// finish function of its parent decides what becomes of the gap.
St_node* Dfa::eliminate_dead_code(const St_node* root)
{
    // Each frame names the nodes whose results it needs and combines them when all are in.
    struct Frame {
        const St_node* node;
        std::vector<const St_node*> inputs;
        std::vector<St_node*> results;
        std::function<St_node*(Frame&)> finish;
    };
    // Attaches the parts to a copy of node and skips null ones. Each slot is set to null as its
    // part goes in, so that discarding what remains in the list cannot delete a part that now
    // belongs to the new tree.
    const auto copy_with = [](const St_node* node, std::vector<St_node*>& parts) {
        St_node* copy = copy_root(node);
        St_node* last = nullptr;
        for (St_node*& part : parts) {
            if (part)
                last = copy->append_child(part, last);
            part = nullptr;
        }
        return copy;
    };
    // Inputs and results match by position here, which tells which node a missing result belonged
    // to. In a for loop, for example, a statement dropped without replacement would shift the
    // children after it into the wrong places.
    const auto default_finish = [copy_with](Frame& frame) {
        // A statement left out where its parent expects one in place becomes an empty block.
        if (!holds_a_list(frame.node->get_node_type()))
            for (size_t i = 0; i < frame.results.size(); ++i)
                if (!frame.results[i] && is_statement(frame.inputs[i]))
                    frame.results[i] = new St_node(Ist::BLOCK, frame.inputs[i]->get_file());
        return copy_with(frame.node, frame.results);
    };
    const auto children_of = [](const St_node* node, const St_node* stop_before_unreachable,
                                const Dfa* dfa) {
        std::vector<const St_node*> children;
        for (const St_node* c = node->get_first_child(); c; c = c->get_sibling()) {
            // Leaves out this statement and its later siblings, as control would only get to them
            // through it.
            if (stop_before_unreachable && is_statement(c) && dfa->is_unreachable(c))
                break;
            children.push_back(c);
        }
        return children;
    };
    const auto statement_of = [](const St_node* where, St_node* content) {
        St_node* statement = new St_node(Ist::EXPRESSION_STATEMENT, where->get_file());
        statement->set_line(where->get_line());
        if (content)
            statement->add_child(content);
        return statement;
    };
    const auto list_of = [](const St_node* where, std::vector<St_node*> parts) {
        St_node* list = new St_node(Ist::EXPRESSION_LIST, where->get_file());
        list->set_line(where->get_line());
        St_node* last = nullptr;
        for (St_node* part : parts)
            if (part)
                last = list->append_child(part, last);
        return list;
    };

    std::vector<Frame> frames;
    St_node* answer = nullptr;
    bool have_answer = false;
    // Picks the parts of a node that need results and the way they are combined, based on the
    // marks that detect_dead_code left on the old tree.
    const auto open = [&](const St_node* node) {
        Frame frame;
        frame.node = node;
        frame.finish = default_finish;
        switch (node->get_node_type()) {
        case Ist::FUNCTION_DEFINITION: {
            const St_node* declaration = node->get_first_child();
            const int entry = declaration && declaration->get_declaration()
                                  ? get_function_entry_index(declaration)
                                  : -1;
            // A function whose entry block has no predecessor is dropped. No inputs are set, so
            // its subtree is not copied at all.
            if (entry >= 0 && m_blocks[static_cast<size_t>(entry)]->predecessors.empty()) {
                frame.finish = [](Frame&) -> St_node* { return nullptr; };
                break;
            }
            if (entry < 0)
                DFA_INFO("function without blocks kept: %s", print_kvd(declaration).c_str());
            frame.inputs = children_of(node, nullptr, this);
            break;
        }
        case Ist::BLOCK:
            frame.inputs = children_of(node, node, this);
            break;
        case Ist::CONDITIONAL_STATEMENT: {
            const St_node* condition = node->get_first_child();
            std::vector<const St_node*> live;
            extract_live_expressions(&live, condition);
            const St_node* negated =
                condition && condition->get_node_type() == Ist::UNARY_EXPRESSION &&
                        has_text(condition, "!") ? condition->get_first_child()
                                                 : nullptr;
            // condition, then, else, the operand of a negated condition, the live parts.
            frame.inputs = {condition, child(node, 1), child(node, 2), negated};
            frame.inputs.insert(frame.inputs.end(), live.begin(), live.end());
            frame.finish = [copy_with, statement_of, list_of](Frame& f) -> St_node* {
                St_node*& c = f.results[0];
                St_node*& t = f.results[1];
                St_node*& e = f.results[2];
                St_node*& inner = f.results[3];
                // Taken out of the results and cleared there, so that each copy has a single owner
                // when the leftovers are discarded below.
                std::vector<St_node*> live(f.results.begin() + 4, f.results.end());
                std::fill(f.results.begin() + 4, f.results.end(), nullptr);
                St_node* made = nullptr;
                // There are four outcomes. With a then part the statement stays, and an empty else
                // part goes. With only an else part the condition is inverted. With neither, the
                // live parts of the condition remain as a statement, and if there are none,
                // nothing does.
                if (!is_empty_result(t)) {
                    if (is_empty_result(e)) {
                        discard(e);
                        e = nullptr;
                    }
                    std::vector<St_node*> parts = {c, t, e};
                    c = t = e = nullptr;
                    made = copy_with(f.node, parts);
                } else if (!is_empty_result(e)) {
                    // An if on !c with an empty then part becomes an if on c around the else part,
                    // using the operand already copied. An if on c becomes one on !c, for which
                    // the new negation takes the copied condition.
                    St_node* test = inner;
                    if (test) {
                        inner = nullptr;
                    } else {
                        test = new St_node(Ist::UNARY_EXPRESSION, f.node->get_file(), "!");
                        test->set_line(f.node->get_line());
                        test->add_child(c);
                        c = nullptr;
                    }
                    std::vector<St_node*> parts = {test, e};
                    e = nullptr;
                    made = copy_with(f.node, parts);
                } else if (live.size() == 1) {
                    made = statement_of(f.node, live[0]);
                    live.clear();
                } else if (live.size() > 1) {
                    made = statement_of(f.node, list_of(f.node, live));
                    live.clear();
                }
                for (St_node* unused : live)
                    discard(unused);
                for (St_node* unused : f.results)
                    discard(unused);
                f.results.clear();
                return made;
            };
            break;
        }
        case Ist::EXPRESSION_STATEMENT: {
            const St_node* expression = node->get_first_child();
            // An expression that is not marked is copied whole. A dead one, such as x = f(a) with
            // x not read later, shrinks to the call f(a), and y = 1 with y not read later has no
            // live part and vanishes.
            if (!expression || !is_dead(expression)) {
                frame.inputs = children_of(node, nullptr, this);
                break;
            }
            std::vector<const St_node*> live;
            extract_live_expressions(&live, expression);
            frame.inputs = live;
            frame.finish = [copy_with, list_of](Frame& f) -> St_node* {
                if (f.results.empty())
                    return nullptr;
                if (f.results.size() == 1)
                    return copy_with(f.node, f.results);
                std::vector<St_node*> parts = {list_of(f.node, f.results)};
                f.results.clear();
                return copy_with(f.node, parts);
            };
            break;
        }
        case Ist::DO_WHILE_LOOP:
        case Ist::WHILE_LOOP: {
            std::vector<const St_node*> live;
            extract_live_expressions(&live, node->get_first_child());
            const bool condition_matters = !live.empty();
            frame.inputs = {node->get_first_child(), child(node, 1)};
            frame.finish = [copy_with, condition_matters](Frame& f) -> St_node* {
                if (!condition_matters && is_empty_result(f.results[1])) {
                    for (St_node* unused : f.results)
                        discard(unused);
                    f.results.clear();
                    return nullptr;
                }
                // copy_with skips null parts, so a dropped body is replaced by an empty block to
                // keep the loop's second child.
                if (!f.results[1] && f.inputs[1])
                    f.results[1] = new St_node(Ist::BLOCK, f.node->get_file());
                return copy_with(f.node, f.results);
            };
            break;
        }
        default:
            frame.inputs = children_of(node, nullptr, this);
            break;
        }
        frames.push_back(std::move(frame));
    };

    if (!root)
        return nullptr;
    open(root);
    while (!frames.empty()) {
        // A reference into frames, which open may invalidate by pushing another frame; that is why
        // the loop continues right after open and fetches it again.
        Frame& top = frames.back();
        if (top.results.size() < top.inputs.size()) {
            const St_node* next = top.inputs[top.results.size()];
            // An absent child still takes a slot, so that results keep the positions of the
            // inputs. The finish function of an if counts on this when there is no else part.
            if (!next) {
                top.results.push_back(nullptr);
                continue;
            }
            open(next);
            continue;
        }
        // Taken off the stack before it is finished, so that the frame below is the one that
        // receives the result.
        Frame done = std::move(frames.back());
        frames.pop_back();
        St_node* result = done.finish(done);
        // Deletes copies that finish did not use. Those it attached are null by now or have been
        // cleared from the list.
        for (St_node* unused : done.results)
            discard(unused);
        if (frames.empty()) {
            answer = result;
            have_answer = true;
        } else {
            frames.back().results.push_back(result);
        }
    }
    return have_answer ? answer : nullptr;
}

// Translates the tree into a new unit and gives it the imports of the old one. Null means that no
// unit was made, and the caller then keeps the result of the previous round.
Compilation_unit* Dfa::rebuild(St_node* tree)
{
    if (!TRANS12::mod_trans12) {
        discard(tree);
        return nullptr;
    }
    // The new unit imports the standard unit like the one it replaces; without it nothing of
    // the language's own declarations would resolve.
    Compilation_unit* standard = nullptr;
    for (const Compilation_unit::Module_import_decl& import : m_unit->m_imports)
        if (import.name == "standard" && import.unit) {
            standard = import.unit;
            break;
        }
    Compilation_unit* made =
        TRANS12::mod_trans12->translate(tree, nullptr, nullptr, standard, nullptr, false);
    if (!made)
        return nullptr;
    for (const Compilation_unit::Module_import_decl& import : m_unit->m_imports) {
        if (!import.unit)
            continue;
        // Compares by name, so an import that the translated unit already has is not added a
        // second time.
        bool present = false;
        for (const Compilation_unit::Module_import_decl& own : made->m_imports)
            present = present || own.name == import.name;
        if (present)
            continue;
        made->add_import_decl(import.name.c_str(), import.unit);
        log_line(LOG::SEV_DEBUG, SYSTEM::M_GSWR, "New compilation unit has import %s",
                 import.name.c_str());
    }
    return made;
}

// Repeats analysis and removal until nothing is found, the tree no longer changes, no shader is
// chosen, a rebuild fails or MAX_ROUNDS is reached. Returns the unit of the last successful round,
// or null if there was none. That unit is not released here, and neither is the given one.
Compilation_unit* Dfa::detect_and_eliminate_dead_code()
{
    DFA_INFO("detecting and eliminating dead code");
    Compilation_unit* const given = m_unit;
    Compilation_unit* result = nullptr;
    // Units of earlier rounds stay until the analyser goes: the trees made from them still
    // point at their declarations until translation has resolved the names again.
    std::vector<Compilation_unit*> replaced;
    m_rounds = 0;
    for (int round = 0; round < MAX_ROUNDS; ++round) {
        DFA_INFO("iteration %d", round);
        ++m_rounds;
        if (!choose_shader_decl())
            break;
        // The order is fixed: definitions look up variable numbers, the maps need both lists,
        // building blocks looks up both kinds of numbers, and the two analyses need the finished
        // blocks. Dead code detection then needs the live sets.
        compute_variables();
        compute_definitions();
        compute_var_def_maps();
        compute_basic_blocks();
        compute_reaching_definitions();
        compute_live_variables();
        dump_variables();
        dump_definitions();
        if (!detect_dead_code())
            break;
        St_node* tree = eliminate_dead_code(m_unit->get_root());
        // What was found cannot be removed (a dead initialisation, an uncalled function of an
        // import): another round would find it again.
        if (St_node::compare_tree(tree, m_unit->get_root())) {
            discard(tree);
            break;
        }
        Compilation_unit* made = rebuild(tree);
        if (!made)
            break;
        // The given unit came from outside, so it does not go on the list of units to release.
        // Only units made in earlier rounds do.
        if (m_unit != given)
            replaced.push_back(m_unit);
        m_unit = made;
        clear_state();
        result = made;
    }
    clear_state();
    for (Compilation_unit* unit : replaced)
        unit->release();
    m_unit = given;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Texts and dumps

std::string Dfa::print_kvd(const St_node* root)
{
    if (!root)
        return std::string();
    // Built bottom-up: each node's text from its children's.
    std::vector<std::pair<const St_node*, bool>> pending(1, {root, false});
    // The result is a text for the log and not source to compile. Node types without a case of
    // their own show just their children with blanks between them, so x = 1 comes out as "x 1".
    std::map<const St_node*, std::string> texts;
    while (!pending.empty()) {
        const std::pair<const St_node*, bool> item = pending.back();
        pending.pop_back();
        const St_node* node = item.first;
        if (!item.second) {
            // Each node is met twice. The first time it goes back on the stack below its children;
            // the second time the texts of its children are ready.
            pending.push_back({node, true});
            for (const St_node* c = node->get_first_child(); c; c = c->get_sibling())
                pending.push_back({c, false});
            continue;
        }
        const auto text_of = [&texts](const St_node* n) -> std::string {
            auto found = texts.find(n);
            return found == texts.end() ? std::string() : found->second;
        };
        const auto joined = [&](const char* separator) {
            std::string out;
            for (const St_node* c = node->get_first_child(); c; c = c->get_sibling()) {
                if (c != node->get_first_child())
                    out += separator;
                out += text_of(c);
            }
            return out;
        };
        const char* data = node_text(node);
        std::string text;
        switch (node->get_node_type()) {
        case Ist::IDENTIFIER:
        case Ist::PARAMETER_MODE:
        case Ist::SIMPLE_TYPE:
        case Ist::INT_LITERAL_DEC:
        case Ist::INT_LITERAL_OCT:
        case Ist::INT_LITERAL_HEX:
        case Ist::ENUM_MEMBER_REFERENCE:
        case Ist::VARIABLE_ID:
            text = data ? data : "";
            break;
        case Ist::ARRAY_DIMENSION:
            text = "[" + text_of(node->get_first_child()) + "]";
            break;
        case Ist::FUNCTION_DECLARATION: {
            // A function f with two parameters prints as "float f(int x,float y)". Without a
            // parameter list the empty parentheses are added here.
            const St_node* parameters = node->get_child(Ist::PARAMETER_LIST);
            text = text_of(node->get_first_child()) + " " +
                   text_of(node->get_child(Ist::FUNCTION_DECLARATOR)) +
                   (parameters ? text_of(parameters) : std::string("()"));
            break;
        }
        case Ist::FUNCTION_DECLARATOR:
            text = joined("::");
            break;
        case Ist::PARAMETER_LIST:
            text = "(" + joined(",") + ")";
            break;
        case Ist::PARAMETER_DECLARATION: {
            const St_node* mode = node->get_child(Ist::PARAMETER_MODE);
            const St_node* dimension = node->get_child(Ist::ARRAY_DIMENSION);
            text = (mode ? text_of(mode) + " " : std::string()) +
                   text_of(node->get_first_child()) + " " + (data ? data : "") +
                   (dimension ? text_of(dimension) : std::string());
            break;
        }
        default:
            text = joined(" ");
            break;
        }
        // The parent's text now contains these. Dropping them keeps the map from holding the same
        // text once for each level of the tree.
        for (const St_node* c = node->get_first_child(); c; c = c->get_sibling())
            texts.erase(c);
        texts[node] = text;
    }
    return texts[root];
}

void Dfa::dump_variables() const
{
    for (const Variable& variable : m_variables) {
        variable.dump();
        // The set is missing as long as compute_var_def_maps has not run; the variable is then
        // printed without its definitions.
        if (static_cast<size_t>(variable.number) < m_variable_definitions.size())
            m_variable_definitions[static_cast<size_t>(variable.number)].dump();
    }
}

void Dfa::dump_definitions() const
{
    for (const Definition& definition : m_definitions)
        definition.dump();
}

void Dfa::dump_graph() const
{
    for (const auto& block : m_blocks)
        block->dump();
}

void Dfa::dump() const
{
    dump_variables();
    dump_definitions();
    dump_graph();
}

// ---------------------------------------------------------------------------------------------

Compilation_unit* optimise_unit(Compilation_unit* unit, const VSDK::ICompiler_options* options)
{
    // A unit without a tree has nothing to analyse. Null is also the answer when no round changed
    // anything, so it means that there is no new unit to take the place of the given one.
    if (!unit || !unit->get_root())
        return nullptr;
    Dfa dfa(options, unit);
    return dfa.detect_and_eliminate_dead_code();
}

} // namespace DFA
} // namespace QV

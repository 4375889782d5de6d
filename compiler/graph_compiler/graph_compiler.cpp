/*
 * Turns a node graph into one generated shader syntax tree and hands that tree to the common
 * translation. compile() declares the root's outputs, opens a traversal level whose statements go
 * into the shader body, merges the side graphs (BRDF, index of refraction, lights) before the main
 * walk and transparency after it, and then runs the closing passes. Problems gather in one list
 * along the way, and a non-empty list ends the compile with null. Generated identifiers mostly
 * come from one name table keyed by what they stand for, so separate passes can ask for the same
 * name without passing it around. The shader tree and the copied global functions belong to the
 * compiler until generate_compilation_unit() moves them under the root it translates.
 */
#include "compiler/graph_compiler/graph_compiler.h"

#include "compiler/graph_compiler/graph_compiler_ast.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/trans12/trans12.h"
#include "compiler/value_block/value_block.h"
#include "compiler/vsdk/types.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <cstring>

namespace QV {
namespace GRAPH_COMPILER {

using COMPILER::Graph_node;
using COMPILER::Graph_parameter;
using SYNTAX_TREE::St_node;
using Ist = VSDK::ISyntax_tree;

namespace {

// A pre-order walk below a root, standing on the root.
struct Walk : St_node::Iterator {
    explicit Walk(St_node* root) : St_node::Iterator(root) { to_first(); }
};

} // namespace

Mod_graph_compiler* mod_graph_compiler = nullptr;

const char* const Graph_compiler::s_generated_file = "__generated";

bool Mod_graph_compiler::init()
{
    if (!mod_graph_compiler)
        mod_graph_compiler = new Mod_graph_compiler;
    return true;
}

void Mod_graph_compiler::exit()
{
    delete mod_graph_compiler;
    // Cleared so that a second exit() deletes null, which does nothing, and a later init() creates
    // a new instance.
    mod_graph_compiler = nullptr;
}

// ---- Unique names

// Every generated name passes through here: the same thing always gets the same name, and a
// name that another thing already holds (node "a_b" with output "c" and node "a" with output
// "b_c") is made unique with a number.
struct Graph_compiler::Unique_names {
    // Keyed by a kind word and the parts of the thing, joined with SEP; the value is the name
    // given on the first request.
    std::unordered_map<std::string, std::string> by_identity;
    // Holds more than the values of by_identity: the shader's own name and reserved names are put
    // in directly, with no identity.
    std::unordered_set<std::string> taken;

    // The first request for an identity fixes its name, and `wanted` is ignored from then on. If
    // node "a_b" with output "c" comes first it gets "a_b_c"; node "a" with output "b_c" then
    // wants the same text under another identity and gets "a_b_c_2". The returned reference stays
    // valid while more names are added, since an unordered_map does not move its elements when it
    // grows.
    const std::string& get(const std::string& identity, const std::string& wanted)
    {
        auto found = by_identity.find(identity);
        if (found != by_identity.end())
            return found->second;
        std::string legal = AST::make_legal_variable_name(wanted.c_str());
        // A number appended at the end cannot repair an empty text or a leading digit, so without
        // the "n" the loop below would never find a legal name.
        if (legal.empty() || (legal[0] >= '0' && legal[0] <= '9'))
            legal = "n" + legal;
        std::string name = legal;
        // Numbering starts at 2, the unnumbered name being the first. The legality test also
        // catches reserved words and built-in type names, which become free identifiers once a
        // number is appended.
        for (int n = 2; taken.count(name) || !is_legal_identifier(name); ++n)
            name = legal + "_" + std::to_string(n);
        taken.insert(name);
        return by_identity.emplace(identity, name).first->second;
    }
};

// Compares against ASCII ranges, so the answer does not vary with the locale as isalpha() would.
// Empty text is not legal.
bool is_legal_identifier(const std::string& text)
{
    if (text.empty())
        return false;
    const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!is_letter(text[0]))
        return false;
    for (char c : text)
        if (!is_letter(c) && !(c >= '0' && c <= '9'))
            return false;
    // Reserved words and built-in types are known to the syntax tree module alone; while it is not
    // running, the spelling decides by itself.
    if (SYNTAX_TREE::mod_syntax_tree &&
        (SYNTAX_TREE::mod_syntax_tree->is_reserved_word(text.c_str()) ||
         SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type(text.c_str())))
        return false;
    return true;
}

// Copies the text but drops what stands between "[" and the next "]", keeping both brackets:
// "f.float[3][4].int" becomes "f.float[][].int". After a "[" that is never closed, the rest of the
// text is dropped.
std::string remove_array_sizes(const std::string& signature)
{
    std::string out;
    bool skipping = false;
    for (char c : signature) {
        if (skipping) {
            if (c == ']') {
                out += c;
                skipping = false;
            }
            continue;
        }
        out += c;
        if (c == '[')
            skipping = true;
    }
    return out;
}

namespace {

// Joins the parts of an identity. With "_" in its place, the pairs "a_b", "c" and "a", "b_c" would
// give the same key and wrongly share one name.
const char SEP = '\x1f';

std::string node_key(const Graph_node* node) { return node ? node->get_name() : std::string(); }

} // namespace

std::string Graph_compiler::unique_name(const std::string& identity, const std::string& wanted)
{
    return m_names->get(identity, wanted);
}

// Must run before names are generated that could collide: a name already handed out is not changed
// by a later reservation.
void Graph_compiler::reserve_name(const std::string& name) { m_names->taken.insert(name); }

// Has an identity kind of its own, so an output of the shader and a variable of some node that
// want the same text end up with different names.
std::string Graph_compiler::shader_output_name(const std::string& output)
{
    return m_names->get(std::string("shader output") + SEP + output, output);
}

// Joins the names of the enclosing instances, outermost first, although the path is stored
// innermost first. For the path {inner, mid, outer} and m_depth 0, level 0 gives
// "outer_mid_inner_", level 1 gives "outer_mid_" and level 3 gives an empty string. A higher
// m_depth leaves out inner instances in the same way. The sum of level and m_depth is the lowest
// index read and must not be negative.
std::string Graph_compiler::get_context_prefix(int level) const
{
    std::string prefix;
    const std::vector<Graph_node*>* path = m_options.instance_path;
    if (!path || path->empty())
        return prefix;
    const int last = static_cast<int>(path->size()) - 1;
    if (last < level + m_depth)
        return prefix;
    for (int i = last; i >= level + m_depth; --i)
        prefix += (*path)[static_cast<size_t>(i)]->get_name() + "_";
    return prefix;
}

// The output variables and member parameters of one node share their names, as the class
// reads an output and a member of one name as one variable.
std::string Graph_compiler::get_output_variable_name(const Graph_node* node, const std::string& output)
{
    const std::string prefix = get_context_prefix(0);
    // The instance prefix is part of the identity as well as of the wanted name, so a node inside
    // two instances of one packaged class gets a separate variable for each.
    return m_names->get(std::string("out") + SEP + prefix + SEP + node_key(node) + SEP + output,
                        prefix + node_key(node) + "_" + output);
}

std::string Graph_compiler::merged_output_variable(const Graph_node* node, const std::string& output)
{
    const COMPILER::Graph_node_class* node_class = node ? node->get_class() : nullptr;
    if (node_class && node_class->get_kind() == COMPILER::Graph_node_class::Kind::Ambrel)
        return interface_variable(get_context_prefix(0) + get_interface_variable_name(node, output));
    return get_output_variable_name(node, output);
}

std::string Graph_compiler::get_member_parameter_name(const Graph_node* node, const std::string& member)
{
    return m_names->get(std::string("member") + SEP + node_key(node) + SEP + member, node_key(node) + "_" + member);
}

// The "_param" ending sets this variable apart from the shader input that
// get_input_parameter_name() makes for the same node and input.
std::string Graph_compiler::get_input_variable_name(const Graph_node* node, const std::string& input)
{
    const std::string prefix = get_context_prefix(0);
    return m_names->get(std::string("param") + SEP + prefix + SEP + node_key(node) + SEP + input,
                        prefix + node_key(node) + "_" + input + "_param");
}

// Without a node, the name belongs to an input of the packaged graph itself; it gets the "ambrel_"
// prefix and is not recorded in the bindings.
std::string Graph_compiler::get_input_parameter_name(const Graph_node* node, const std::string& input)
{
    if (!node)
        return m_names->get(std::string("ambrel") + SEP + input, "ambrel_" + input);
    const std::string& name =
        m_names->get(std::string("input") + SEP + node_key(node) + SEP + input, node_key(node) + "_" + input);
    // generate_compilation_unit() gives the bindings to the finished unit, so an input whose name
    // is first asked for after that would be missing there.
    m_bindings.bind(node_key(node), input, name);
    return name;
}

// Returns raw text that has not been through the name table. merged_output_variable() puts the
// context prefix in front and passes the result to interface_variable() before using it.
std::string Graph_compiler::get_interface_variable_name(const Graph_node* node, const std::string& name)
{
    return node ? node_key(node) + "_" + name + "_interface" : name;
}

// A fixed spelling outside the name table, so it can be computed without a compiler object:
// "refracted_ior" gives "_state_refracted_ior".
std::string Graph_compiler::get_state_parameter_name(const std::string& state) { return "_state_" + state; }

// The identity is the state's name alone, so generate_save_state() and generate_restore_state()
// reach the same temporary without sharing anything else.
std::string Graph_compiler::get_state_temp_var_name(const std::string& name)
{
    return m_names->get(std::string("temp") + SEP + name, "_" + name + "_temp");
}

// For a class "C" the method "eval" gives "C_eval", a constructor "C__ctor" and a const
// constructor "C__const_ctor". A call node gives the same text as the definition it names, which
// lets the two be matched. Parameter types play no part, so overloads get equal names here. An
// empty result means that the node is of another kind or that its identifier is missing.
std::string Graph_compiler::get_generated_method_name(const COMPILER::Graph_node_class* node_class,
                                                      const St_node* method)
{
    const std::string class_name = node_class ? node_class->get_name() : std::string();
    if (!method)
        return std::string();
    switch (method->get_node_type()) {
    case Ist::FUNCTION_DEFINITION: {
        const St_node* declaration = method->get_child(Ist::FUNCTION_DECLARATION);
        const St_node* declarator = declaration ? declaration->get_child(Ist::FUNCTION_DECLARATOR) : nullptr;
        const St_node* identifier = declarator ? declarator->get_child(Ist::IDENTIFIER) : nullptr;
        return identifier ? class_name + "_" + identifier->get_data_str() : std::string();
    }
    case Ist::FUNCTION_CALL:
        return class_name + "_" + method->get_data_str();
    case Ist::CONSTRUCTOR_DEFINITION: {
        const St_node* declaration = method->get_child(Ist::CONSTRUCTOR_DECLARATION);
        // The data is compared as text only when the size is negative, the sign by which this code
        // recognises nodes that hold a string.
        const bool is_const = declaration && declaration->get_data_size() < 0 &&
                              std::strcmp(declaration->get_data_str(), "const") == 0;
        return class_name + (is_const ? "__const_ctor" : "__ctor");
    }
    case Ist::DESTRUCTOR_DEFINITION: {
        const St_node* declaration = method->get_child(Ist::DESTRUCTOR_DECLARATION);
        const bool is_const = declaration && declaration->get_data_size() < 0 &&
                              std::strcmp(declaration->get_data_str(), "const") == 0;
        return class_name + (is_const ? "__const_dtor" : "__dtor");
    }
    default:
        return std::string();
    }
}

// ---- Compiler object

Graph_compiler::Graph_compiler(Graph_compiler_host& host)
    : m_host(host), m_enum_types(new SYNTAX_TREE::Enum_type_list), m_names(new Unique_names)
{
}

// Frees what a compile that ended early still owns; after a finished one,
// generate_compilation_unit() has emptied these members. Nodes in m_imports are borrowed from the
// class units and must not be deleted here. m_traverse is destroyed after this body, when the
// shader tree may be gone already, which works because popping a level touches its state
// expressions and not its statements.
Graph_compiler::~Graph_compiler()
{
    for (St_node* declaration : m_global_functions)
        declaration->delete_tree();
    for (St_node* declaration : m_extra_declarations)
        declaration->delete_tree();
    if (m_shader_decl)
        m_shader_decl->delete_tree();
    for (auto& entry : m_user_types)
        if (entry.second)
            entry.second->release();
}

Graph_compiler::Traverse_context::~Traverse_context()
{
    // Entry keeps its expressions as raw pointers, so levels have to go through pop(); letting the
    // vector destroy them would leak the trees.
    while (!m_levels.empty())
        pop();
}

// Both pointers are borrowed and must outlive the level. The visited sets start empty, so what was
// visited for one body does not count as visited for another.
void Graph_compiler::Traverse_context::push(St_node* statements, Parameter_overrides* overrides)
{
    Entry entry;
    entry.statements = statements;
    entry.overrides = overrides;
    m_levels.push_back(std::move(entry));
}

// Needs at least one level. The expressions are deleted first, because pop_back() would drop the
// last pointers to them.
void Graph_compiler::Traverse_context::pop()
{
    clear_parameterize_state();
    m_levels.pop_back();
}

// Takes over `expression` and needs a level to be open. Setting a state again replaces its
// expression in place and keeps its position in the list. As the earlier tree is deleted, the new
// one must not be that tree or a part of it.
void Graph_compiler::Traverse_context::set_parameterize_state(const char* state, St_node* expression)
{
    Entry& level = top();
    if (level.parameterized_names.count(state)) {
        for (Parameterized_state& entry : level.parameterized)
            if (entry.name == state) {
                if (entry.expression)
                    entry.expression->delete_tree();
                entry.expression = expression;
                return;
            }
    }
    level.parameterized_names.insert(state);
    level.parameterized.push_back(Parameterized_state{state, expression});
}

// Clears the top level only; expressions set for levels beneath it stay.
void Graph_compiler::Traverse_context::clear_parameterize_state()
{
    if (m_levels.empty())
        return;
    Entry& level = top();
    for (Parameterized_state& entry : level.parameterized)
        if (entry.expression)
            entry.expression->delete_tree();
    level.parameterized.clear();
    level.parameterized_names.clear();
}

// Records the problem and returns; it does not stop anything. Callers leave by themselves or test
// m_problems later.
void Graph_compiler::fail(const Graph_node* node, const std::string& parameter, const std::string& text)
{
    m_problems.push_back(Problem{node ? node->get_name() : std::string(), parameter, text});
}

// Keeps the root as a key made of its instance path and name, for instance "outer_inner_n" for
// node "n" in the path {inner, outer}. The key uses the path and depth in force now, so both must
// be set before this call.
void Graph_compiler::set_root_node(const Graph_node* node)
{
    m_root_node = node;
    m_root_key = node ? get_context_prefix(0) + node->get_name() : std::string();
}

bool Graph_compiler::is_root_node(const Graph_node* node) const
{
    // Compares keys rather than pointers, so a node of the same name in another instance is not
    // taken for the root.
    return node && get_context_prefix(0) + node->get_name() == m_root_key;
}

// Depth 0 answers the innermost instance, and each further step the one around it. Null means that
// the walk stands outside all instances.
const Graph_node* Graph_compiler::get_owning_ambrel_node() const
{
    const std::vector<Graph_node*>* path = m_options.instance_path;
    if (!path || m_depth < 0 || static_cast<size_t>(m_depth) >= path->size())
        return nullptr;
    return (*path)[static_cast<size_t>(m_depth)];
}

// Order matters here. The outputs and the traversal level must exist before the merges write into
// them, and the replacements that merge_ior() sets must be in place before the main walk.
// Transparency follows that walk, and the closing passes need the methods which the walks
// generated. On an early return, the unfinished shader stays in m_shader_decl for the destructor
// to free.
SYNTAX_TREE::Compilation_unit* Graph_compiler::compile(const Graph_node* node, const Options& options,
                                                       const char* name)
{
    const AST::Known_enumerations enumerations(m_user_types);
    m_options = options;
    if (!node) {
        fail(nullptr, std::string(), "There is no node to compile.");
        return nullptr;
    }
    // A compiler serves one compile: a second one would find the first's shader.
    if (m_shader_decl) {
        fail(node, std::string(), "The graph compiler has compiled already.");
        return nullptr;
    }
    set_root_node(node);
    if (m_options.compile_as_brdf)
        return compile_brdf(node, name);
    m_shader_name = name ? std::string(name) : node->get_name();
    // A name that is already legal is kept as it is and marked as taken, so that generated names
    // avoid it; any other goes through the name table.
    if (!is_legal_identifier(m_shader_name))
        m_shader_name = m_names->get(std::string("shader") + SEP + m_shader_name, m_shader_name);
    else
        m_names->taken.insert(m_shader_name);
    St_node* body = nullptr;
    m_shader_decl = AST::create_ast_shader_declaration(m_shader_name.c_str(), "shader", &body);
    for (const Graph_parameter& output : node->outputs()) {
        const COMPILER::Itype_ref type = output.get_itype();
        if (!type) {
            fail(node, output.get_name(), "The output has no type the compiler knows.");
            return nullptr;
        }
        // The external name is passed on only when it differs from the output's own name; null
        // stands for no separate one.
        const std::string& external = output.get_external_name();
        append_to_parameters("output", AST::create_ast_declaration(type.get(), shader_output_name(output.get_name()).c_str(), nullptr,
                                                                   nullptr,
                                                                   external != output.get_name() ? external.c_str()
                                                                                                 : nullptr));
    }
    // Has to come before the merges: with no level open, append_to_statements() deletes what it is
    // given.
    m_traverse.push(body, nullptr);

    // The merges around the traversal run with the outermost instance as their path only.
    const std::vector<Graph_node*>* given = options.instance_path;
    std::vector<Graph_node*> outermost;
    // The path is stored innermost first, so its back is the outermost instance: {inner, mid,
    // outer} is cut down to {outer}. The options then point at a local vector, which is why the
    // given path is put back before each return below. An empty path is treated like none.
    if (given && !given->empty()) {
        outermost.push_back(given->back());
        m_options.instance_path = &outermost;
    } else {
        m_options.instance_path = nullptr;
        given = nullptr;
    }
    if (m_options.brdf_enabled && m_options.brdf_node)
        merge_brdf(m_options.brdf_node);
    if (m_options.ior_enabled && m_options.ior_node && m_options.ior_node->outputs().size() > 0)
        merge_ior(m_options.ior_node,
                  get_output_variable_name(m_options.ior_node, m_options.ior_node->outputs()[0].get_name()), body);
    if (m_options.lights_enabled)
        for (const Graph_node* light : m_options.light_nodes)
            merge_light_shader(light);
    m_options.instance_path = given;
    // A problem met on the way fails the compile even where the walk could go on.
    if (!traverse_node(node) || !m_problems.empty()) {
        // The walk can answer false without having recorded a reason; this gives the caller at
        // least one.
        if (m_problems.empty())
            fail(node, std::string(), "The graph cannot be compiled.");
        return nullptr;
    }
    if (given)
        m_options.instance_path = &outermost;
    // Merged last so that its assignment stands behind the statements of the main walk and
    // replaces a value which the root wrote to the same output.
    if (m_options.transparency_enabled && m_options.transparency_node &&
        m_options.transparency_node->outputs().size() > 0)
        merge_transparency(m_options.transparency_node,
                           get_output_variable_name(m_options.transparency_node,
                                                    m_options.transparency_node->outputs()[0].get_name()));
    // The replacements set by merge_ior() applied to the walks above; the passes below run without
    // them.
    m_traverse.clear_parameterize_state();
    generate_direct_light_variants();
    merge_shader_groups(node->outputs().size() > 0 ? shader_output_name(node->outputs()[0].get_name()) : std::string(),
                        body);
    m_options.instance_path = given;
    if (!m_problems.empty())
        return nullptr;
    SYNTAX_TREE::Compilation_unit* unit = generate_compilation_unit();
    if (unit && options.resolve_unsized_arrays)
        resolve_unsized_arrays(unit);
    return unit;
}

int Graph_compiler::get_first_debuggable_line(St_node* body)
{
    St_node* first = body ? body->get_first_child() : nullptr;
    if (!first)
        return -1;
    // A negative line would look like the -1 that stands for a body without statements.
    if (first->get_line() < 0)
        first->set_line(0);
    return first->get_line();
}


bool Graph_compiler::traverse_merged_node(const Graph_node* node)
{
    if (!node)
        return false;
    // A merge that cannot be made is left out: what its walk found fails nothing else, and
    // what it wrote and visited is taken back, so that a later walk of the same nodes starts
    // afresh.
    const size_t before = m_problems.size();
    if (m_traverse.empty())
        return traverse_node(node) && m_problems.size() == before;
    // A copy rather than a reference, because the walk changes the visited sets in place. It may
    // also push levels, which can move the entries in memory, and so the level is fetched afresh
    // after the walk.
    const Traverse_context::Entry saved = m_traverse.top();
    St_node* const last = saved.statements ? saved.statements->get_last_child() : nullptr;
    if (traverse_node(node) && m_problems.size() == before)
        return true;
    m_problems.erase(m_problems.begin() + static_cast<std::ptrdiff_t>(before), m_problems.end());
    Traverse_context::Entry& level = m_traverse.top();
    // Removes from the end until the statement that was last before the walk: with s1, s2 present
    // and s3, s4 written, s4 goes first, then s3, and s2 stops the loop. If the body was empty,
    // `last` is null and the loop runs until nothing is left. Each statement is detached before it
    // is deleted, so that the body never points at a freed node.
    if (level.statements)
        while (St_node* written = level.statements->get_last_child()) {
            if (written == last)
                break;
            level.statements->remove_child(written);
            written->delete_tree();
        }
    level.visited_nodes = saved.visited_nodes;
    level.visited_interfaces = saved.visited_interfaces;
    // The current value may point at a statement just deleted, and the next append starts from it.
    level.last_statement = saved.last_statement;
    return false;
}

// After a successful walk, the state "refracted_ior" is replaced by the merged node's result, and
// "incident_ior" by a new local variable that starts at 1.0. If the walk fails, neither state is
// replaced.
void Graph_compiler::merge_ior(const Graph_node* ior_node, const std::string& value_name, St_node* body)
{
    if (!traverse_merged_node(ior_node))
        return;
    const std::string incident = get_state_parameter_name("refracted_ior");
    // Added to the body directly, which leaves the level's last_statement behind the true end;
    // append_child() starts from that node and looks for the end itself.
    body->add_child(AST::create_ast_declaration("float", incident.c_str(),
                                                new St_node(Ist::SCALAR_LITERAL, s_generated_file, "1.0"), nullptr));
    m_traverse.set_parameterize_state("refracted_ior", AST::create_ast_variable_reference(value_name.c_str()));
    m_traverse.set_parameterize_state("incident_ior", AST::create_ast_variable_reference(incident.c_str()));
}

void Graph_compiler::merge_transparency(const Graph_node* node, const std::string& value_name)
{
    if (!traverse_merged_node(node))
        return;
    // The root may declare an output of this name itself, which is then reused; a second
    // declaration would clash with it.
    if (!is_variable_declared("output", "transparency")) {
        const VSDK::IType* color =
            SYNTAX_TREE::mod_syntax_tree ? SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type("Color") : nullptr;
        if (color)
            append_to_parameters("output", AST::create_ast_declaration(color, "transparency", nullptr, nullptr, nullptr));
    }
    append_to_statements(AST::create_ast_assignment("transparency", value_name.c_str()));
}

// Ownership changes hands here. The shader, the global functions and the extra declarations move
// under `root`, and the members are emptied so that the destructor does not free them again. The
// check for the translation module stands before all of this, so when it fails everything is still
// the compiler's.
SYNTAX_TREE::Compilation_unit* Graph_compiler::generate_compilation_unit()
{
    if (!TRANS12::mod_trans12) {
        fail(nullptr, std::string(), "The compiler is not running.");
        return nullptr;
    }
    St_node* root = new St_node(Ist::DECLARATION_LIST, s_generated_file);
    root->add_child(m_shader_decl);
    St_node* shader = m_shader_decl;
    m_shader_decl = nullptr;
    // The index holds pointers into the shader tree, which no longer belongs to this object from
    // here on.
    drop_block_index();
    // Nodes copied from class units may still refer to declarations of those units. The links are
    // cleared so that the translation binds names within this tree.
    for (Walk walk(shader); !walk.at_end(); walk.to_next())
        walk->set_declaration(nullptr);
    for (St_node* declaration : m_global_functions) {
        for (Walk walk(declaration); !walk.at_end(); walk.to_next())
            walk->set_declaration(nullptr);
        root->add_child(declaration);
    }
    m_global_functions.clear();
    for (St_node* declaration : m_extra_declarations)
        root->add_child(declaration);
    m_extra_declarations.clear();
    // Unlike the global functions, which were copied when collected, the imports are still nodes
    // of their own units, so copies are added.
    for (const auto& import : m_imports)
        root->add_child(import.second->copy(true));
    SYNTAX_TREE::Compilation_unit* unit = TRANS12::mod_trans12->translate(
        root, &m_user_types, m_enum_types.get(), m_host.get_standard_unit(), nullptr, false);
    if (unit && m_first_debuggable_line >= 0)
        unit->set_debug_line(m_first_debuggable_line);
    if (unit)
        unit->set_parameter_bindings(m_bindings);
    return unit;
}

// ---- The generated shader's blocks

void Graph_compiler::append_to_parameters(const char* block, St_node* declaration)
{
    if (!declaration || !m_shader_decl)
        return;
    St_node* found = AST::get_ast_parameter_block(m_shader_decl, block);
    // Blocks are created on first use, so the shader has no block for a kind of parameter it never
    // declares.
    if (!found) {
        found = new St_node(Ist::CLASS_BLOCK, s_generated_file, block);
        m_shader_decl->get_child(Ist::CLASS_BLOCK_LIST)->add_child(found);
    }
    // The first lookup brings the index up to the current end, which is where the append starts.
    // The second reads the declaration just added: with a and b in the block and c appended, it
    // enters c's names and makes c the last child.
    Indexed_block& index = indexed_block(block);
    found->append_child(declaration, index.block == found ? index.last : nullptr);
    indexed_block(block);
}

Graph_compiler::Indexed_block& Graph_compiler::indexed_block(const char* block) const
{
    // Entries of a std::map stay where they are when others are added, so the returned reference
    // survives lookups of further blocks.
    Indexed_block& index = m_block_index[block];
    St_node* found = m_shader_decl ? AST::get_ast_parameter_block(m_shader_decl, block) : nullptr;
    if (index.block != found) {
        index = Indexed_block();
        index.block = found;
    }
    if (!found)
        return index;
    // Resumes after the last child seen, so each child is read once however often names are asked
    // for. Removing an indexed child would leave `last` dangling.
    for (St_node* child = index.last ? index.last->get_sibling() : found->get_first_child(); child;
         child = child->get_sibling()) {
        index.last = child;
        // Methods share the member block with variables; they move `last` forward but add no name.
        if (child->get_node_type() != Ist::VARIABLE_DECLARATION)
            continue;
        const St_node* list = child->get_child(Ist::INIT_IDENTIFIER_LIST);
        // One declaration can list several identifiers, as in "float a, b", and each of them
        // counts as declared.
        for (const St_node* id = list ? list->get_first_child() : nullptr; id; id = id->get_sibling())
            if (id->get_data_size() < 0)
                index.names.insert(id->get_data_str());
    }
    return index;
}

bool Graph_compiler::is_variable_declared(const char* block, const std::string& variable) const
{
    return indexed_block(block).names.count(variable) != 0;
}

// Takes over the statement in each case: without a level, or with a level that has no body, it is
// deleted.
void Graph_compiler::append_to_statements(St_node* statement)
{
    if (statement && !m_traverse.empty() && m_traverse.top().statements) {
        Traverse_context::Entry& level = m_traverse.top();
        level.last_statement = level.statements->append_child(statement, level.last_statement);
    }
    else if (statement)
        statement->delete_tree();
}

St_node* Graph_compiler::get_generated_method(const std::string& signature) const
{
    auto found = m_methods.find(signature);
    return found == m_methods.end() ? nullptr : found->second;
}

void Graph_compiler::append_to_methods(const std::string& signature, St_node* definition)
{
    m_methods[signature] = definition;
    // Remembered so that the passes after the traversal can leave a merge's own methods alone.
    if (m_merging != MERGING_NONE)
        m_method_origin[definition] = m_merging;
    St_node* member = m_shader_decl ? AST::get_ast_parameter_block(m_shader_decl, "member") : nullptr;
    if (member) {
        Indexed_block& index = indexed_block("member");
        member->append_child(definition, index.last);
        // Set directly instead of through a second indexed_block() call, since a method has no
        // variable names to enter.
        index.last = definition;
    }
}

// Keeps structures and enumerations by name, with aliases looked through and one reference held
// until the destructor. The first type of a name wins, except that an enumeration without values
// gives way to one that has some. Unnamed and built-in types are left out.
void Graph_compiler::register_user_type(VSDK::IType* type)
{
    if (!type)
        return;
    const VSDK::IType* plain = VSDK::skip_type_alias(static_cast<const VSDK::IType*>(type));
    if (!plain || !(plain->is_struct() || plain->is_enum()))
        return;
    const char* name = plain->get_name();
    if (!name || !*name)
        return;
    auto found = m_user_types.find(name);
    if (found != m_user_types.end()) {
        // An input's type names its enumeration only; the declaration read later has the members.
        const VSDK::IType_enum* held = found->second ? found->second->as_enum() : nullptr;
        const VSDK::IType_enum* given = plain->as_enum();
        if (held && given && held->get_value_count() == 0 && given->get_value_count() > 0) {
            // The value counts differ, so these are two separate objects, and releasing the old
            // one first does not release the new one.
            found->second->release();
            found->second = const_cast<VSDK::IType*>(plain);
            found->second->reference();
        }
        return;
    }
    if (SYNTAX_TREE::mod_syntax_tree && SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type(name))
        return;
    VSDK::IType* held = const_cast<VSDK::IType*>(plain);
    held->reference();
    m_user_types.emplace(name, held);
}

// Copies each free function of the unit once per name and parameter list. With f(float) known,
// another unit's f(float) is skipped, while f(int) is added as an overload.
void Graph_compiler::merge_global_functions(const SYNTAX_TREE::Compilation_unit* unit)
{
    const SYNTAX_TREE::St_node_list& list = unit->m_global_declarations;
    for (SYNTAX_TREE::St_node_list::Cell* cell = list.get_first(); cell; cell = cell->next) {
        St_node* declaration = cell->node;
        if (!declaration)
            continue;
        St_node* function = nullptr;
        if (declaration->get_node_type() == Ist::FUNCTION_DECLARATION)
            function = declaration;
        else if (declaration->get_node_type() == Ist::FUNCTION_DEFINITION)
            function = declaration->get_child(Ist::FUNCTION_DECLARATION);
        if (!function)
            continue;
        const St_node* declarator = function->get_child(Ist::FUNCTION_DECLARATOR);
        // Only a declarator whose single child is the function's name is taken; other forms are
        // passed over.
        if (!declarator || declarator->get_child_count() != 1 || !declarator->get_first_child())
            continue;
        const std::string name = declarator->get_first_child()->get_data_str();
        St_node* parameters = function->get_child(Ist::PARAMETER_LIST);
        auto& known = m_global_function_parameters[name];
        bool duplicate = false;
        for (const St_node* other : known)
            if (St_node::compare_function_parameters(const_cast<St_node*>(other), parameters)) {
                duplicate = true;
                break;
            }
        if (duplicate)
            continue;
        // This list belongs to the unit and not to the copy, so the unit must live as long as
        // later units are compared with it.
        known.push_back(parameters);
        m_global_functions.push_back(declaration->copy(true));
    }
}

// Keyed by the imported name, so a module that several units import is added to the shader once.
// The nodes stay the units' own and must live until generate_compilation_unit() copies them.
void Graph_compiler::merge_imports(const SYNTAX_TREE::Compilation_unit* unit)
{
    const St_node* root = unit->get_root();
    for (const St_node* child = root ? root->get_first_child() : nullptr; child; child = child->get_sibling())
        if (child->get_node_type() == Ist::IMPORT_DECLARATION && child->get_data_size() < 0)
            m_imports[child->get_data_str()] = child;
}

// ---- State changes

void Graph_compiler::find_state_modifications(const St_node* tree, std::vector<State_assignment>& list) const
{
    // Adds to `list` the states that the tree assigns and the list lacks, so it can be run over
    // several trees or after states were recorded by other means.
    if (!tree || !SYNTAX_TREE::mod_syntax_tree)
        return;
    std::unordered_set<std::string> known;
    for (const State_assignment& entry : list)
        known.insert(entry.name);
    for (Walk walk(const_cast<St_node*>(tree)); !walk.at_end(); walk.to_next()) {
        if (walk->get_node_type() != Ist::ASSIGNMENT_EXPRESSION || !walk->get_first_child())
            continue;
        // The first child is the assignment's target. It is searched in depth because the state
        // can sit inside a larger expression, as when only one component of it is assigned.
        for (Walk inner(walk->get_first_child()); !inner.at_end(); inner.to_next()) {
            if (inner->get_node_type() != Ist::STATE_VARIABLE_REFERENCE)
                continue;
            const int id = inner->get_int_value();
            if (id == 7)
                continue;
            const char* state = SYNTAX_TREE::mod_syntax_tree->state_id_to_state_name(id);
            if (!state || known.count(state))
                continue;
            // `value` stays null: the state changes inside the called code, so
            // generate_modify_state() skips the entry while it is still saved and restored.
            State_assignment entry;
            entry.target = AST::create_ast_variable_reference(state);
            entry.type = SYNTAX_TREE::mod_syntax_tree->state_id_to_type(id);
            entry.name = state;
            known.insert(state);
            list.push_back(entry);
            break;
        }
    }
}

// For a state S this writes a declaration of "_S_temp", or a numbered variant, that starts with S.
// It belongs before generate_modify_state(), or the temporary would catch the changed value. The
// target is copied each time because the list's own tree serves all three functions.
void Graph_compiler::generate_save_state(St_node* block, const std::vector<State_assignment>& list)
{
    for (const State_assignment& entry : list)
        block->add_child(AST::create_ast_declaration(entry.type, get_state_temp_var_name(entry.name).c_str(),
                                                     entry.target->copy(true), nullptr, nullptr));
}

// Writes "S = value;" for the entries that have a value; the value is copied, so the list keeps
// its own tree.
void Graph_compiler::generate_modify_state(St_node* block, const std::vector<State_assignment>& list) const
{
    for (const State_assignment& entry : list)
        if (entry.value)
            block->add_child(St_node::new_with_children(
                Ist::EXPRESSION_STATEMENT, s_generated_file, 1,
                St_node::new_with_children(Ist::ASSIGNMENT_EXPRESSION, s_generated_file, "=", 2,
                                           entry.target->copy(true), entry.value->copy(true))));
}

// Writes "S = _S_temp;" after the call. It needs the list that generate_save_state() was given,
// since an entry added in between would read a temporary that was never declared.
void Graph_compiler::generate_restore_state(St_node* block, const std::vector<State_assignment>& list)
{
    for (const State_assignment& entry : list)
        block->add_child(St_node::new_with_children(
            Ist::EXPRESSION_STATEMENT, s_generated_file, 1,
            St_node::new_with_children(
                Ist::ASSIGNMENT_EXPRESSION, s_generated_file, "=", 2, entry.target->copy(true),
                AST::create_ast_variable_reference(get_state_temp_var_name(entry.name).c_str()))));
}

} // namespace GRAPH_COMPILER
} // namespace QV

// BRDF merging: the graph behind a material's BRDF node becomes one function that writes the
// diffuse, specular and glossy spectra, and every direct_light call of the generated methods
// becomes a call of it or of a small variant that hands out one component, a sum or a pair.
// Variants are generated after the traversal, once each, for the selectors met on the way.
#include "compiler/graph_compiler/graph_compiler.h"

#include "compiler/graph_compiler/graph_compiler_ast.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <cstring>

namespace QV {
namespace GRAPH_COMPILER {

using COMPILER::Graph_node;
using SYNTAX_TREE::St_node;
using Ist = VSDK::ISyntax_tree;

namespace {

// Iterator over a syntax tree that already stands on the first node once built, so a loop can test
// at_end straight away without calling to_first itself.
struct Walk : St_node::Iterator {
    explicit Walk(St_node* root) : St_node::Iterator(root) { to_first(); }
};

const char* const COMPONENTS[] = {"diffuse", "specular", "glossy"};

// One row describes a function that calls the main BRDF function and hands out part of its result.
// The bit is both the key for find_variant and the mark set in m_brdf_flags, so it has to agree
// with the BRDF_ flags. The suffix is appended to the main function's name.
struct Variant {
    unsigned bit;
    const char* suffix;
    const char* selector;
    // The variant's out parameters, in order.
    std::vector<const char*> parameters;
    // The sum it hands out, when it hands out one: the parameter and the components added.
    std::vector<const char*> sum;
};

// The selectors "ds", "dg" and "sg" each occur twice, once for a sum and once for a pair, so a
// selector alone does not identify a row; inline_brdf also limits the range of bits. The last row
// has a null selector because its call carries none, and it must not be compared with a string.
const Variant VARIANTS[] = {
    {1, "_d", "d", {"diffuse"}, {}},
    {2, "_s", "s", {"specular"}, {}},
    {4, "_g", "g", {"glossy"}, {}},
    {8, "_ds", "ds", {"diffuse_specular"}, {"diffuse", "specular"}},
    {16, "_dg", "dg", {"diffuse_glossy"}, {"diffuse", "glossy"}},
    {32, "_sg", "sg", {"specular_glossy"}, {"specular", "glossy"}},
    {64, "_ds2", "ds", {"diffuse", "specular"}, {}},
    {128, "_dg2", "dg", {"diffuse", "glossy"}, {}},
    {256, "_sg2", "sg", {"specular", "glossy"}, {}},
    {512, "_dsg", nullptr, {"diffuse_specular_glossy"}, {"diffuse", "specular", "glossy"}},
};

// Null for a bit without a row, which generate_direct_light_variant takes as nothing to make.
const Variant* find_variant(unsigned bit)
{
    for (const Variant& variant : VARIANTS)
        if (variant.bit == bit)
            return &variant;
    return nullptr;
}

// A negative data size is what marks a node's data as text, so this is tested before get_data_str
// is used.
bool has_text(const St_node* node) { return node && node->get_data_size() < 0; }

// The text of a string literal, without the quotes a parsed one may carry.
std::string literal_text(const St_node* node)
{
    std::string text = has_text(node) ? node->get_data_str() : "";
    // The length test keeps a lone quote from counting as both the opening and the closing one. A
    // parsed "ds" with its quotes has four characters and comes out as the two characters ds; text
    // without quotes passes unchanged.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

const VSDK::IType* builtin(const char* name)
{
    // Null without a syntax tree module, so callers check the result before they build any node
    // from it.
    return SYNTAX_TREE::mod_syntax_tree ? SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type(name) : nullptr;
}

// Moves the nodes into a new argument list owned by the caller. Null entries are dropped, which
// shifts later arguments forward.
St_node* call_arguments(std::vector<St_node*> arguments)
{
    St_node* list = new St_node(Ist::CALL_ARGUMENTS, Graph_compiler::s_generated_file);
    for (St_node* argument : arguments)
        if (argument)
            list->add_child(argument);
    return list;
}

} // namespace

// merge_brdf, inline_brdf and generate_direct_light_variant each ask for the name on their own, so
// the same node must give the same answer each time or the calls would not match the definition.
// The control character keeps the prefix of the key apart from the node name.
std::string Graph_compiler::get_brdf_main_name(const Graph_node* brdf_node)
{
    const std::string name = brdf_node ? brdf_node->get_name() : std::string();
    return unique_name(std::string("brdfmain\x1f") + name, name + "_brdfmain");
}

// Builds a void function with one out parameter per component, in the order of COMPONENTS, and
// lets traverse_node fill its body. Returns false, with nothing added to the methods, when a
// builtin type or the node is absent or the traversal fails.
bool Graph_compiler::merge_brdf(const Graph_node* brdf_node)
{
    const VSDK::IType* spectrum = builtin("Spectrum");
    const VSDK::IType* void_type = builtin("void");
    if (!brdf_node || !spectrum || !void_type)
        return false;
    const std::string name = get_brdf_main_name(brdf_node);
    St_node* definition = AST::create_ast_function_definition(name.c_str(), void_type);
    St_node* list = definition->get_child(Ist::FUNCTION_DECLARATION)->get_child(Ist::PARAMETER_LIST);
    St_node* body = definition->get_child(Ist::BLOCK);
    Parameter_overrides overrides;
    overrides.node = brdf_node;
    for (const char* component : COMPONENTS) {
        const std::string variable = get_output_variable_name(brdf_node, component);
        list->add_child(AST::create_ast_function_parameter_declaration(spectrum, variable.c_str(), "out"));
        // Each out parameter is set to zero before the traversal adds its statements, so a
        // component the graph leaves unwritten still has a defined value.
        body->add_child(AST::create_ast_assignment(
            variable.c_str(),
            AST::create_ast_constructor(new St_node(Ist::SCALAR_LITERAL, s_generated_file, "0.0"), "Spectrum")));
        overrides.outputs.insert(component);
    }
    // The traversal gets a pointer to the local overrides and to the body, so the matching pop has
    // to come before either goes away, on success and on failure alike.
    m_traverse.push(body, &overrides);
    const Merging saved = m_merging;
    m_merging = MERGING_BRDF;
    const bool ok = traverse_node(brdf_node);
    m_traverse.pop();
    if (ok)
        append_to_methods(get_function_definition_signature(nullptr, definition), definition);
    m_merging = saved;
    // On success the definition was handed to append_to_methods; only a failed one is still owned
    // here.
    if (!ok)
        definition->delete_tree();
    return ok;
}

// Replaces direct_light calls in the body by calls of the main function or a variant, and records
// in m_brdf_flags which variants generate_direct_light_variants has to make. It must therefore run
// before that function.
void Graph_compiler::inline_brdf(const SYNTAX_TREE::Compilation_unit* unit, St_node* body, const Graph_node* brdf_node)
{
    // Without a module the id is -1, and the test below then leaves the body untouched.
    const int direct_light =
        SYNTAX_TREE::mod_syntax_tree ? SYNTAX_TREE::mod_syntax_tree->function_name_to_state_func_id("direct_light") : -1;
    if (!body || !brdf_node || direct_light < 0)
        return;
    const std::string main_name = get_brdf_main_name(brdf_node);
    for (Walk walk(body); !walk.at_end(); walk.to_next()) {
        St_node* at = walk.get_current();
        if (at->get_node_type() != Ist::STATE_FUNCTION_REFERENCE || at->get_int_value() != direct_light)
            continue;
        const St_node* list = at->get_child(Ist::CALL_ARGUMENTS);
        std::vector<const St_node*> given;
        for (const St_node* argument = list ? list->get_first_child() : nullptr; argument; argument = argument->get_sibling())
            given.push_back(argument);
        const St_node* first = given.empty() ? nullptr : given[0];
        // The type is asked for the original argument in the tree, not for a copy, and aliases are
        // skipped so that a renamed string type still counts as a string.
        const VSDK::IType* first_type = first && unit ? unit->get_node_type(first) : nullptr;
        first_type = first_type ? VSDK::skip_type_alias(first_type) : nullptr;
        const bool first_is_string = first_type && first_type->is_string();
        std::string suffix;
        unsigned flag = 0;
        std::vector<St_node*> arguments;
        // A call with one argument wants the sum of all three components, so direct_light(x)
        // becomes a call of the _dsg variant with x. Arguments are copied because the originals
        // are deleted along with the old call.
        if (given.size() == 1) {
            suffix = "_dsg";
            flag = BRDF_DSG;
            arguments.push_back(given[0]->copy(true));
        } else if (given.size() == 2 && first->get_node_type() == Ist::STRING_LITERAL) {
            const std::string selector = literal_text(first);
            // Two arguments mean a selector and one result. The bit limit comes first in the test:
            // it keeps out the pair rows with the same selectors and stops before the null
            // selector is compared. For example, "ds" gives _ds and bit 8, not _ds2.
            for (const Variant& variant : VARIANTS)
                if (variant.bit <= BRDF_SG && selector == variant.selector) {
                    suffix = variant.suffix;
                    flag = variant.bit;
                }
            arguments.push_back(given[1]->copy(true));
        } else if (given.size() == 3 && first_is_string) {
            const std::string selector = literal_text(first);
            // A selector with two results asks for separate components, so only the pair rows are
            // considered: "ds" gives _ds2 and bit 64 here.
            for (const Variant& variant : VARIANTS)
                if (variant.bit >= BRDF_DS2 && variant.bit <= BRDF_SG2 && selector == variant.selector) {
                    suffix = variant.suffix;
                    flag = variant.bit;
                }
            arguments.push_back(given[1]->copy(true));
            arguments.push_back(given[2]->copy(true));
        } else if (given.size() == 3) {
            // Three arguments without a selector match the main function's own parameters, so
            // suffix and flag stay empty and no variant is requested.
            for (const St_node* argument : given)
                arguments.push_back(argument->copy(true));
        }
        // A selector that names no component, or a call of another shape (one over a light
        // iterator), has no BRDF function that takes its arguments: it stays as written.
        if (!flag && !(given.size() == 3 && !first_is_string)) {
            // The copies do not belong to a list yet, so they are deleted one by one.
            for (St_node* argument : arguments)
                argument->delete_tree();
            continue;
        }
        m_brdf_flags |= flag;
        St_node* replacement = AST::create_ast_function_call_expression((main_name + suffix).c_str(),
                                                                        call_arguments(arguments));
        // If the node cannot be replaced, the old call stays in the tree, and deleting the
        // replacement also frees the argument copies it now owns.
        if (!walk.replace(replacement)) {
            replacement->delete_tree();
            continue;
        }
        // The old call is deleted only after the walk has put the replacement in its place.
        at->delete_tree();
    }
}

// Writes a wrapper around the main function. For bit 8 it has the out parameter diffuse_specular,
// declares diffuse, specular and glossy as locals, calls the main function with them and assigns
// diffuse + specular.
void Graph_compiler::generate_direct_light_variant(const Graph_node* brdf_node, unsigned bit)
{
    const Variant* variant = find_variant(bit);
    const VSDK::IType* spectrum = builtin("Spectrum");
    const VSDK::IType* void_type = builtin("void");
    if (!variant || !spectrum || !void_type || !brdf_node)
        return;
    const std::string main_name = get_brdf_main_name(brdf_node);
    St_node* definition = AST::create_ast_function_definition((main_name + variant->suffix).c_str(), void_type);
    St_node* list = definition->get_child(Ist::FUNCTION_DECLARATION)->get_child(Ist::PARAMETER_LIST);
    St_node* body = definition->get_child(Ist::BLOCK);
    for (const char* parameter : variant->parameters)
        list->add_child(AST::create_ast_function_parameter_declaration(spectrum, parameter, "out"));
    // The main function needs a variable for all three components. Those that are not out
    // parameters become locals; declaring the others too would repeat a parameter's name. For _ds2
    // only glossy is declared.
    for (const char* component : COMPONENTS) {
        bool is_parameter = false;
        for (const char* parameter : variant->parameters)
            is_parameter = is_parameter || !std::strcmp(parameter, component);
        if (!is_parameter)
            body->add_child(AST::create_ast_declaration(spectrum, component, nullptr, nullptr, nullptr));
    }
    body->add_child(AST::create_ast_function_call(
        main_name.c_str(), call_arguments({AST::create_ast_variable_reference("diffuse"),
                                           AST::create_ast_variable_reference("specular"),
                                           AST::create_ast_variable_reference("glossy")})));
    // Variants without a sum need no assignment, since the main function writes straight into
    // their out parameters.
    if (!variant->sum.empty()) {
        St_node* sum = AST::create_ast_variable_reference(variant->sum[0]);
        for (size_t i = 1; i < variant->sum.size(); ++i)
            sum = AST::create_ast_additive_expression("+", sum, AST::create_ast_variable_reference(variant->sum[i]));
        body->add_child(AST::create_ast_assignment(variant->parameters[0], sum));
    }
    append_to_methods(get_function_definition_signature(nullptr, definition), definition);
}

void Graph_compiler::generate_direct_light_variants()
{
    // Variants come out in ascending bit order, one for each flag set, however many calls asked
    // for it.
    if (!m_options.brdf_enabled || !m_options.brdf_node)
        return;
    // The flags are read again after each variant: a variant never sets one, but the order
    // stays the one of the bits whatever is made.
    for (unsigned bit = BRDF_D; bit <= BRDF_DSG; bit <<= 1)
        if (m_brdf_flags & bit)
            generate_direct_light_variant(m_options.brdf_node, bit);
}

} // namespace GRAPH_COMPILER
} // namespace QV

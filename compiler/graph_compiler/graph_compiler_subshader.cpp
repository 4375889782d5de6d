// Environment and volume sub-shaders: each node becomes one function of the state it depends
// on (the lookup direction, the incoming colour) that writes a colour. The environment's
// function stands in for the environment lookups and for the ray-tracing calls a flattened
// shader cannot make; the volume's function filters the shader's result at the end of main.
// Also the passes that run over every generated method after the traversal.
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

// The constructor moves to the first node itself, so the loops here can test at_end() straight
// away without a separate to_first() call.
struct Walk : St_node::Iterator {
    explicit Walk(St_node* root) : St_node::Iterator(root) { to_first(); }
};

// Names the out parameter in merge_sub_shader, and the assignment that ends the function writes to
// the same name, so both must use this constant.
const char* const RESULT = "__result";
// Indexed by Environment_func_type, so the order must follow ENVIRONMENT_REFLECT,
// ENVIRONMENT_REFRACT, ENVIRONMENT_RAY. The definitions and the redirected calls both take their
// names from here, which is what makes them match.
const char* const ENVIRONMENT_FUNCTIONS[] = {"__reflect_environment", "__refract_environment", "__trace_environment"};

// Gives null when there is no syntax tree module, so the callers test the types they get before
// building any nodes with them.
const VSDK::IType* builtin(const char* name)
{
    return SYNTAX_TREE::mod_syntax_tree ? SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type(name) : nullptr;
}

int state_function_id(const char* name)
{
    return SYNTAX_TREE::mod_syntax_tree ? SYNTAX_TREE::mod_syntax_tree->function_name_to_state_func_id(name) : -1;
}

St_node* state(const char* name)
{
    return AST::create_ast_state_reference(
        SYNTAX_TREE::mod_syntax_tree ? SYNTAX_TREE::mod_syntax_tree->variable_name_to_state_id(name) : -1);
}

// Null entries are dropped, which shifts later arguments forward. An empty vector still yields a
// CALL_ARGUMENTS node, as the calls without arguments need.
St_node* arguments_of(std::vector<St_node*> arguments)
{
    St_node* list = new St_node(Ist::CALL_ARGUMENTS, Graph_compiler::s_generated_file);
    for (St_node* argument : arguments)
        if (argument)
            list->add_child(argument);
    return list;
}

St_node* string_literal(const char* text)
{
    return new St_node(Ist::STRING_LITERAL, Graph_compiler::s_generated_file, text);
}

St_node* bool_literal(bool value)
{
    return new St_node(Ist::BOOL_LITERAL, Graph_compiler::s_generated_file, value ? "true" : "false");
}

// Returns the argument nodes in source order, still owned by the call. Whoever wants to keep one
// past the deletion of the call has to copy it. A null call, a call without a list and an empty
// list give the same empty vector.
std::vector<St_node*> arguments_in(const St_node* call)
{
    std::vector<St_node*> found;
    const St_node* list = call ? call->get_child(Ist::CALL_ARGUMENTS) : nullptr;
    for (St_node* argument = list ? list->get_first_child() : nullptr; argument; argument = argument->get_sibling())
        found.push_back(argument);
    return found;
}

// Goes by the type the unit reports, looking through aliases. Without a unit, an expression or a
// known type the answer is false, so code that was not typed is left unchanged by the callers.
bool is_trace_options(const SYNTAX_TREE::Compilation_unit* unit, const St_node* expression)
{
    const VSDK::IType* type = unit && expression ? unit->get_node_type(expression) : nullptr;
    type = type ? VSDK::skip_type_alias(type) : nullptr;
    return type && type->is_trace_options();
}

// Matches the spelling of the specifier, not its type, so an alias of Trace_options is not found
// here. The size test comes first and guards the read of the string.
bool names_trace_options(const St_node* specifiers)
{
    for (const St_node* child = specifiers ? specifiers->get_first_child() : nullptr; child; child = child->get_sibling())
        if (child->get_node_type() == Ist::SIMPLE_TYPE && child->get_data_size() < 0 &&
            !std::strcmp(child->get_data_str(), "Trace_options"))
            return true;
    return false;
}

// A function the analysis of a class generated is taken as typed when the generated shader is
// analysed; one changed here is analysed again, as the graph compiler's own.
void analyse_again(St_node* method)
{
    if (method)
        method->set_file(Graph_compiler::s_generated_file);
}

} // namespace

// Walks the member block instead of m_methods so that the methods come out in the order they stand
// in the shader. The set filters out members that were not registered as methods. The result is a
// separate list, so callers may change the methods while they loop over it.
std::vector<St_node*> Graph_compiler::generated_methods() const
{
    std::unordered_set<const St_node*> collected;
    for (const auto& entry : m_methods)
        collected.insert(entry.second);
    std::vector<St_node*> methods;
    const St_node* member = m_shader_decl ? AST::get_ast_parameter_block(m_shader_decl, "member") : nullptr;
    for (St_node* child = member ? member->get_first_child() : nullptr; child; child = child->get_sibling())
        if (collected.count(child))
            methods.push_back(child);
    return methods;
}

// A method without a recorded origin counts as MERGING_NONE, so the tests in merge_shader_groups
// that exclude one origin let it through.
Graph_compiler::Merging Graph_compiler::method_origin(const St_node* method) const
{
    auto found = m_method_origin.find(method);
    return found == m_method_origin.end() ? MERGING_NONE : found->second;
}

void Graph_compiler::rewrite_merged_method(const SYNTAX_TREE::Compilation_unit* unit, St_node* method)
{
    St_node* body = method ? method->get_child(Ist::BLOCK) : nullptr;
    if (!body)
        return;
    // The BRDF's own graph keeps its direct_light calls: a call of the BRDF function from
    // inside it would never end.
    if (m_options.brdf_enabled && m_options.brdf_node && m_merging != MERGING_BRDF)
        inline_brdf(unit, body, m_options.brdf_node);
    // Gets the whole method, not just the body, so that parameters declared as Trace_options
    // change type too. The mapping is tied to the environment because its replacement for trace
    // calls compares the trace type with string literals.
    if (m_options.environment_node && map_trace_options_to_string(method, unit))
        analyse_again(method);
}

// Builds a void function taking the state value and an out colour, fills it by traversing the
// node's graph, and records it under the node's name. True does not promise a record: a null node
// or one without outputs also returns true, so callers look in m_callable_records. False means
// that a builtin type is missing or the traversal failed.
bool Graph_compiler::merge_sub_shader(const Graph_node* node, Subshader_type type)
{
    if (!node || m_callable_records.count(node->get_name()))
        return true;
    // A node without an output gives no colour: it is left out, and what would have called
    // it stays as it was.
    if (node->outputs().size() == 0)
        return true;
    const bool volume = type == SUBSHADER_VOLUME;
    const VSDK::IType* void_type = builtin("void");
    const VSDK::IType* color = builtin("Color");
    const char* state_name = volume ? "volume_input" : "direction";
    const VSDK::IType* state_type = builtin(volume ? "Color" : "float3");
    if (!void_type || !color || !state_type)
        return false;
    Callable_shader record;
    record.node = node;
    // The name returned here may be the one to call, not the plain suffix form, so later calls
    // read it from the record.
    record.function = unique_name(std::string(volume ? "volumemain\x1f" : "environmentmain\x1f") + node->get_name(),
                                  node->get_name() + (volume ? "_volumemain" : "_environmentmain"));
    St_node* definition = AST::create_ast_function_definition(record.function.c_str(), void_type);
    St_node* list = definition->get_child(Ist::FUNCTION_DECLARATION)->get_child(Ist::PARAMETER_LIST);
    St_node* body = definition->get_child(Ist::BLOCK);
    // The state value comes first and the out colour second. generate_volume_evaluation and
    // generate_environment_functions pass their arguments by position and depend on this order.
    const std::string parameter = get_state_parameter_name(state_name);
    list->add_child(AST::create_ast_function_parameter_declaration(state_type, parameter.c_str(), nullptr));
    record.parameters.push_back({0, state_type, parameter});
    list->add_child(AST::create_ast_function_parameter_declaration(color, RESULT, "out"));
    record.parameters.push_back({4, color, RESULT});

    m_traverse.push(body, nullptr);
    // While this is set, the graph's use of the state is answered by the function's parameter.
    // That lets one function serve different directions or colours, whatever the caller passes in.
    m_traverse.set_parameterize_state(state_name, AST::create_ast_variable_reference(parameter.c_str()));
    m_merging_sub_shader = true;
    const Merging saved = m_merging;
    m_merging = volume ? MERGING_VOLUME : MERGING_ENVIRONMENT;
    const bool ok = traverse_node(node);
    // The traversal state is put back before the result is tested, so a failed merge does not
    // leave the next traversal writing into this body or reading its parameter.
    m_merging = saved;
    m_merging_sub_shader = false;
    m_traverse.clear_parameterize_state();
    m_traverse.pop();
    if (!ok) {
        // The definition has not been handed to append_to_methods yet, so it is still owned here
        // and must be freed.
        definition->delete_tree();
        return false;
    }
    // Has to follow the traversal, whose statements compute the value being assigned. Just the
    // first output is used, since the function returns a single colour.
    body->add_child(AST::create_ast_assignment(
        RESULT, merged_output_variable(node, node->outputs()[0].get_name()).c_str()));
    // m_merging is set again while the method is added so that it is registered under its own
    // merging. For the environment, merge_shader_groups relies on that origin to leave the
    // function's lookups alone.
    m_merging = volume ? MERGING_VOLUME : MERGING_ENVIRONMENT;
    append_to_methods(get_function_definition_signature(nullptr, definition), definition);
    m_merging = saved;
    // Stored last, once the function is complete and added. A failed merge thus leaves no record,
    // and the generators below emit no call to a missing function.
    m_callable_records[node->get_name()] = record;
    return true;
}

// Appends a call that passes the result variable twice: once as the incoming colour and once as
// the out colour, so the filtered value replaces the shader's own. It must run after main's other
// statements are in place, because a statement added later would come after the filter. Without a
// record main stays as it is.
void Graph_compiler::generate_volume_evaluation(St_node* main_body, const std::string& result_name)
{
    auto found = m_options.volume_node ? m_callable_records.find(m_options.volume_node->get_name())
                                       : m_callable_records.end();
    if (!main_body || found == m_callable_records.end())
        return;
    main_body->add_child(AST::create_ast_function_call(
        found->second.function.c_str(), arguments_of({AST::create_ast_variable_reference(result_name.c_str()),
                                                      AST::create_ast_variable_reference(result_name.c_str())})));
}

// Wraps the merged environment function in a form that can stand inside an expression: it works
// out a direction, calls the function with a local colour as the out argument and returns that
// colour. It needs the record from merge_sub_shader and does nothing without it.
void Graph_compiler::generate_environment_functions(Environment_func_type type)
{
    auto found = m_options.environment_node ? m_callable_records.find(m_options.environment_node->get_name())
                                            : m_callable_records.end();
    const VSDK::IType* color = builtin("Color");
    const VSDK::IType* ray = builtin("Ray");
    if (found == m_callable_records.end() || !color || !ray || type < ENVIRONMENT_REFLECT || type > ENVIRONMENT_RAY)
        return;
    const char* name = ENVIRONMENT_FUNCTIONS[type];
    // The name is reserved instead of made unique, because generate_environment_evaluation calls
    // these functions by their literal names.
    reserve_name(name);
    St_node* definition = AST::create_ast_function_definition(name, color);
    St_node* body = definition->get_child(Ist::BLOCK);
    St_node* direction = nullptr;
    switch (type) {
    case ENVIRONMENT_REFLECT:
        direction = AST::create_ast_function_call_expression("reflect", state("direction"), state("normal"));
        break;
    case ENVIRONMENT_REFRACT: {
        direction = AST::create_ast_function_call_expression(
            "refract",
            arguments_of({state("direction"), state("normal"),
                          AST::create_ast_multiplicative_expression("/", state("refracted_ior"), state("incident_ior"))}));
        break;
    }
    case ENVIRONMENT_RAY:
        definition->get_child(Ist::FUNCTION_DECLARATION)
            ->get_child(Ist::PARAMETER_LIST)
            ->add_child(AST::create_ast_function_parameter_declaration(ray, "ray", nullptr));
        // The environment depends on the direction alone, so the ray's other members play no part
        // in the lookup.
        direction = AST::create_ast_class_member_reference(AST::create_ast_variable_reference("ray"), "direction");
        break;
    }
    // Exchanges the y and z axes: a direction (1, 2, 3) reaches the environment as (1, 3, 2). It
    // is applied after the switch so that the three kinds of lookup agree.
    if (m_options.environment_swizzle_yz)
        direction = AST::create_ast_class_member_reference(direction, "xzy");
    body->add_child(AST::create_ast_declaration(color, "result", nullptr, nullptr, nullptr));
    body->add_child(AST::create_ast_function_call(
        found->second.function.c_str(), arguments_of({direction, AST::create_ast_variable_reference("result")})));
    body->add_child(St_node::new_with_children(Ist::RETURN_STATEMENT, s_generated_file, 1,
                                               AST::create_ast_variable_reference("result")));
    const Merging saved = m_merging;
    m_merging = MERGING_ENVIRONMENT;
    append_to_methods(get_function_definition_signature(nullptr, definition), definition);
    m_merging = saved;
}

// Redirects environment lookups and trace calls to the generated wrappers and reports whether
// anything changed. The functions must have been generated first. Without a record the body is
// untouched, so no call to an undefined wrapper appears.
bool Graph_compiler::generate_environment_evaluation(St_node* body)
{
    if (!body || !m_options.environment_node || !m_callable_records.count(m_options.environment_node->get_name()))
        return false;
    bool changed = false;
    const int reflect = state_function_id("reflect_environment");
    const int refract = state_function_id("refract_environment");
    const int trace_environment = state_function_id("trace_environment");
    const int trace = state_function_id("trace");
    const int trace_immediate = state_function_id("trace_immediate");
    for (Walk walk(body); !walk.at_end(); walk.to_next()) {
        St_node* at = walk.get_current();
        // The search looks at children from their parent, because replace_child needs the parent.
        // The block passed in is therefore not itself a candidate.
        for (St_node* child = at->get_first_child(); child; child = child->get_sibling()) {
            if (child->get_node_type() != Ist::STATE_FUNCTION_REFERENCE)
                continue;
            const int id = child->get_int_value();
            const std::vector<St_node*> arguments = arguments_in(child);
            St_node* replacement = nullptr;
            if ((id == reflect || id == refract) && arguments.empty()) {
                // The lookups take no argument; one that was given some is no call the
                // language knows and stays for the translation to refuse.
                replacement = AST::create_ast_function_call_expression(
                    ENVIRONMENT_FUNCTIONS[id == reflect ? ENVIRONMENT_REFLECT : ENVIRONMENT_REFRACT], arguments_of({}));
            } else if (id == trace_environment && (arguments.size() == 1 || arguments.size() == 3)) {
                // The ray's differentials only widen a lookup; a gathering form hands out more
                // than a colour and stays.
                replacement = AST::create_ast_function_call_expression(ENVIRONMENT_FUNCTIONS[ENVIRONMENT_RAY],
                                                                       arguments[0]->copy(true), nullptr);
            } else if ((id == trace || id == trace_immediate) && arguments.size() >= 6) {
                // Argument 0 is the ray, 3 the trace type and 5 the variable that receives the
                // colour, hence the minimum of six. The type may be known only at run time, so it
                // is compared with each of the four names and the tests are joined with or.
                St_node* condition = nullptr;
                for (const char* type : {"environment", "reflect", "refract", "transparent"}) {
                    St_node* test = AST::create_ast_equality_expression("==", arguments[3]->copy(true), string_literal(type));
                    condition = condition ? AST::create_ast_or_expression(condition, test) : test;
                }
                St_node* lookup = St_node::new_with_children(
                    Ist::ASSIGNMENT_EXPRESSION, s_generated_file, "=", 2, arguments[5]->copy(true),
                    AST::create_ast_function_call_expression(ENVIRONMENT_FUNCTIONS[ENVIRONMENT_RAY],
                                                             arguments[0]->copy(true), nullptr));
                // The assignment comes first and true last, so the list stores the colour and then
                // has the value true, as a trace that hit would report.
                St_node* when_true =
                    St_node::new_with_children(Ist::EXPRESSION_LIST, s_generated_file, 2, lookup, bool_literal(true));
                // With the type "reflect", the call becomes a test that holds, assigns
                // __trace_environment(ray) to the colour argument and yields true. With "shadow"
                // none of the four tests holds, so the colour is not written and the value is
                // false.
                replacement = St_node::new_with_children(Ist::CONDITIONAL_EXPRESSION, s_generated_file, 3, condition,
                                                         when_true, bool_literal(false));
            }
            if (!replacement)
                continue;
            // The replacement is built from copies, so the old call can be deleted once it is
            // unlinked. The loop variable then moves to the replacement, because the deleted node
            // can no longer lead to the next sibling.
            at->replace_child(child, replacement);
            child->delete_tree();
            child = replacement;
            changed = true;
        }
    }
    return changed;
}

// Turns trace options into plain strings that hold the ray type, in two walks: the first rewrites
// declarations and method calls, the second clears stale types. The return value covers the first
// walk and tells the caller whether the method needs analysing again. A null method gives false.
bool Graph_compiler::map_trace_options_to_string(St_node* method, const SYNTAX_TREE::Compilation_unit* unit)
{
    bool changed = false;
    for (Walk walk(method); method && !walk.at_end(); walk.to_next()) {
        St_node* at = walk.get_current();
        switch (at->get_node_type()) {
        case Ist::SIMPLE_TYPE:
            if (at->get_data_size() < 0 && !std::strcmp(at->get_data_str(), "Trace_options")) {
                // The type the class's analysis left on the node would outlive its new name.
                at->set_string_data("String");
                at->set_type(static_cast<VSDK::IType*>(nullptr));
                at->set_user_value(-1);
                changed = true;
            }
            break;
        case Ist::VARIABLE_DECLARATION: {
            // The specifier must still read Trace_options at this point, so the walk has to reach
            // the declaration before the case above renames the type.
            if (!names_trace_options(at->get_child(Ist::VARIABLE_SPECIFIERS)))
                break;
            St_node* ids = at->get_child(Ist::INIT_IDENTIFIER_LIST);
            for (St_node* id = ids ? ids->get_first_child() : nullptr; id; id = id->get_sibling()) {
                const St_node* first = id->get_first_child();
                // Options made without a value trace as reflections; an initialiser of
                // another kind is left for the translation to judge.
                if (first && (is_trace_options(unit, first) || first->is_expression_node()))
                    continue;
                // A declaration such as Trace_options a, b; gives both names the initial value
                // "reflect", since every identifier in the list is visited separately.
                id->insert_child(string_literal("reflect"));
                changed = true;
            }
            break;
        }
        case Ist::SELECTION_EXPRESSION: {
            St_node* object = at->get_first_child();
            St_node* member = object ? object->get_sibling() : nullptr;
            // The object's type is checked, not just the method's name, so a set_ray_type on some
            // other type is left alone.
            if (!member || member->get_node_type() != Ist::METHOD_CALL || !is_trace_options(unit, object))
                break;
            St_node* list = member->get_child(Ist::CALL_ARGUMENTS);
            if (!list || !list->get_first_child())
                break;
            St_node* replacement = nullptr;
            if (member->get_data_size() < 0 && !std::strcmp(member->get_data_str(), "set_ray_type")) {
                // options.set_ray_type("shadow") becomes options = "shadow", as the string now is
                // the ray type. Further arguments are not carried over.
                replacement = St_node::new_with_children(Ist::ASSIGNMENT_EXPRESSION, s_generated_file, "=", 2,
                                                         object->copy(true), list->get_first_child()->copy(true));
            } else {
                // A string has no place for the other settings, so the call is reduced to its
                // arguments: options.f(a, b) becomes the list a, b. The arguments stay in the
                // code, and with them any effect of evaluating them.
                replacement = new St_node(Ist::EXPRESSION_LIST, s_generated_file);
                for (const St_node* argument = list->get_first_child(); argument; argument = argument->get_sibling())
                    replacement->add_child(argument->copy(true));
            }
            // The replacement goes through the walk so that it does not keep standing on the node
            // deleted below. If it is refused, the old expression stays in the tree and the new
            // one is freed.
            if (!walk.replace(replacement)) {
                replacement->delete_tree();
                break;
            }
            at->delete_tree();
            changed = true;
            break;
        }
        default:
            break;
        }
    }
    // What the class's analysis typed as trace options is typed again, as the strings they
    // are now.
    for (Walk walk(method); method && !walk.at_end(); walk.to_next()) {
        // This is a walk of its own because the first one recognises initialisers and method calls
        // by these very types; clearing them on the way could hide a later match. Both the type on
        // the node and the one the unit reports are checked, since either may still say trace
        // options.
        const VSDK::IType* own = walk->get_type();
        own = own ? VSDK::skip_type_alias(own) : nullptr;
        if ((own && own->is_trace_options()) || is_trace_options(unit, walk.get_current())) {
            walk->set_type(static_cast<VSDK::IType*>(nullptr));
            walk->set_user_value(-1);
        }
    }
    return changed;
}

// Order matters here. Light loops are unrolled first, then the volume is merged, and the
// environment comes last so that lookups in the volume's function are redirected as well. A
// failure in the volume does not stop the environment step; it shows in the result.
bool Graph_compiler::merge_shader_groups(const std::string& output_name, St_node* body)
{
    bool ok = true;
    if (m_options.lights_enabled)
        for (St_node* method : generated_methods())
            if (method_origin(method) != MERGING_LIGHT)
                unroll_light_loops(method->get_child(Ist::BLOCK));
    // An empty output name means there is no result variable to filter, so the volume is not
    // merged at all.
    if (m_options.volume_node && !output_name.empty()) {
        ok = merge_sub_shader(m_options.volume_node, SUBSHADER_VOLUME) && ok;
        generate_volume_evaluation(body, output_name);
    }
    if (m_options.environment_node) {
        ok = merge_sub_shader(m_options.environment_node, SUBSHADER_ENVIRONMENT) && ok;
        // The wrappers follow the merge, whose record they call, and precede the redirection,
        // which puts calls to them into the other methods.
        generate_environment_functions(ENVIRONMENT_REFLECT);
        generate_environment_functions(ENVIRONMENT_REFRACT);
        generate_environment_functions(ENVIRONMENT_RAY);
        // The environment's own graph keeps its lookups: redirected, it would call itself.
        for (St_node* method : generated_methods())
            if (method_origin(method) != MERGING_ENVIRONMENT && generate_environment_evaluation(method->get_child(Ist::BLOCK)))
                analyse_again(method);
    }
    return ok;
}

} // namespace GRAPH_COMPILER
} // namespace QV

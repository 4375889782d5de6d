// Light merging: each light node's graph becomes one function that fills a light iterator, and
// every loop over lights in the generated methods becomes one copy of its body per light, each
// after the call of that light's function (or of a host's external light function). Each
// light's state (position, direction, type, ...) becomes an input of the shader with the
// light's value and annotations a renderer binds it by.
#include "compiler/graph_compiler/graph_compiler.h"

#include "compiler/graph_compiler/graph_compiler_ast.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <cmath>
#include <cstring>

namespace QV {
namespace GRAPH_COMPILER {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_attachment;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Graph_parameter;
using SYNTAX_TREE::St_node;
using Ist = VSDK::ISyntax_tree;

namespace {

// Stands on the first node once built, as the loops below test at_end() before anything else.
struct Walk : St_node::Iterator {
    explicit Walk(St_node* root) : St_node::Iterator(root) { to_first(); }
};

// The order of this table is the order of the parameters of each generated light function, and so
// of the arguments at its calls.
const char* const LIGHT_STATES[] = {
    "light_position",        "light_direction",          "light_to_surface",        "light_distance",
    "light_dot_nl",          "light_normal",             "light_uv",                "light_texture_coordinate",
    "light_texture_tangent_u", "light_texture_tangent_v", "light_type",              "light_spread",
    "light_spread_cos",      "light_distance_limit",     "light_area"};

// Computed inside the light's function from the others, never passed in.
bool is_computed_state(const std::string& name)
{
    // These three are set by build_light_to_surface_ast and build_light_dot_nl_ast, so
    // merge_light_shader leaves them out of the parameters.
    return name == "light_to_surface" || name == "light_distance" || name == "light_dot_nl";
}

// The two matrices are kept out of LIGHT_STATES because they are passed to each light function
// whether used or not, with a fixed type of float4x4.
const char* const INTERNAL_TO_LIGHT = "transform_internal_to_light";
const char* const LIGHT_TO_INTERNAL = "transform_light_to_internal";
// Names the out parameter of a generated light function. At the call the loop's own variable is
// passed for it.
const char* const LIGHT_ITERATOR = "__light";
// Locals that unroll_light_loops declares at the top of an unrolled block when a host function
// needs them; the calls in unroll_light_loop_instance refer to them by these names.
const char* const WORLD_POSITION = "__world_pos";
const char* const WORLD_NORMAL = "__world_norm";

// Gives null when the syntax tree module is not loaded, so callers have to test the result before
// they build a declaration with it.
const VSDK::IType* builtin(const char* name)
{
    return SYNTAX_TREE::mod_syntax_tree ? SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type(name) : nullptr;
}

// Gives -1 when the module is not loaded; callers take a negative id as no such state.
int state_id(const char* name)
{
    return SYNTAX_TREE::mod_syntax_tree ? SYNTAX_TREE::mod_syntax_tree->variable_name_to_state_id(name) : -1;
}

St_node* state(const char* name) { return AST::create_ast_state_reference(state_id(name)); }

// Refers to the variable that stands for a state inside a light function. Parameters and computed
// locals get their names from the same method, so this works for both.
St_node* parameter_ref(const std::string& state_name)
{
    return AST::create_ast_variable_reference(Graph_compiler::get_state_parameter_name(state_name).c_str());
}

St_node* string_literal(const char* text)
{
    return new St_node(Ist::STRING_LITERAL, Graph_compiler::s_generated_file, text);
}

// Null arguments are skipped, so the list can be shorter than the vector.
St_node* arguments_of(std::vector<St_node*> arguments)
{
    St_node* list = new St_node(Ist::CALL_ARGUMENTS, Graph_compiler::s_generated_file);
    for (St_node* argument : arguments)
        if (argument)
            list->add_child(argument);
    return list;
}

// A call of the language's state function of that name.
St_node* state_call(const char* name, std::vector<St_node*> arguments)
{
    St_node* call = St_node::new_with_children(Ist::STATE_FUNCTION_REFERENCE, Graph_compiler::s_generated_file, 1,
                                               arguments_of(std::move(arguments)));
    int id = SYNTAX_TREE::mod_syntax_tree ? SYNTAX_TREE::mod_syntax_tree->function_name_to_state_func_id(name) : -1;
    // A state function is identified by its numeric id, stored as binary data with a positive
    // size, and not by text as an ordinary call is.
    call->set_data(static_cast<int>(sizeof id), &id);
    return call;
}

St_node* expression_statement(St_node* expression)
{
    return St_node::new_with_children(Ist::EXPRESSION_STATEMENT, Graph_compiler::s_generated_file, 1, expression);
}

St_node* member_assignment(St_node* object, const char* member, St_node* value)
{
    return expression_statement(St_node::new_with_children(Ist::ASSIGNMENT_EXPRESSION, Graph_compiler::s_generated_file,
                                                           "=", 2, AST::create_ast_class_member_reference(object, member),
                                                           value));
}

St_node* assignment(const std::string& variable, St_node* value)
{
    return AST::create_ast_assignment(variable.c_str(), value);
}

// state == "first" || state == "second"
St_node* is_one_of(const std::string& state_name, const char* first, const char* second)
{
    // Each comparison gets a reference node of its own, because a node carries its sibling link
    // and can stand in only one place in a tree.
    return AST::create_ast_or_expression(AST::create_ast_equality_expression("==", parameter_ref(state_name),
                                                                             string_literal(first)),
                                         AST::create_ast_equality_expression("==", parameter_ref(state_name),
                                                                             string_literal(second)));
}

St_node* block_of(St_node* statement)
{
    return St_node::new_with_children(Ist::BLOCK, Graph_compiler::s_generated_file, 1, statement);
}

// Makes the shader input's name for one light's state. A leading "light_" is dropped before the
// index goes in: light_position of light 2 becomes light2_position, while
// transform_internal_to_light of light 0 becomes light0_transform_internal_to_light.
std::string light_state_parameter_name(const std::string& state_name, unsigned index)
{
    const std::string plain = state_name.compare(0, 6, "light_") == 0 ? state_name.substr(6) : state_name;
    return "light" + std::to_string(index) + "_" + plain;
}

// The declaration of a native function: a host supplies its body.
St_node* native_declaration(const char* return_type, const std::string& name,
                            const std::vector<std::pair<const char*, const char*>>& parameters, const char* out_name)
{
    const VSDK::IType* type = builtin(return_type);
    if (!type)
        return nullptr;
    St_node* definition = AST::create_ast_function_definition(name.c_str(), type);
    // Only the head is wanted, so it is copied out of a temporary definition before that
    // definition is deleted.
    St_node* declaration = definition->get_child(Ist::FUNCTION_DECLARATION)->copy(true);
    definition->delete_tree();
    St_node* list = declaration->get_child(Ist::PARAMETER_LIST);
    for (const auto& parameter : parameters) {
        const VSDK::IType* parameter_type = builtin(parameter.second);
        // An unknown parameter type gives up the whole declaration; what was built so far is freed
        // and the caller gets null.
        if (!parameter_type) {
            declaration->delete_tree();
            return nullptr;
        }
        const bool is_out = out_name && !std::strcmp(parameter.first, out_name);
        list->add_child(AST::create_ast_function_parameter_declaration(parameter_type, parameter.first,
                                                                       is_out ? "out" : nullptr));
    }
    declaration->set_string_data("native");
    return declaration;
}

// The statements of a loop body copied, without the block around them.
void append_body(St_node* block, const St_node* body)
{
    if (!body)
        return;
    // A loop body that is a single statement has no block to unwrap and is copied whole.
    if (body->get_node_type() != Ist::BLOCK) {
        block->add_child(body->copy(true));
        return;
    }
    for (const St_node* statement = body->get_first_child(); statement; statement = statement->get_sibling())
        block->add_child(statement->copy(true));
}

} // namespace

// Null means the light's type is not fixed at compile time, and merge_light_shader then generates
// code that decides by the light_type state. The text belongs to the node's annotation and lives
// no longer than that.
const char* Graph_compiler::get_light_type(const Graph_node* node)
{
    const COMPILER::Graph_annotation* annotation = node ? node->find_annotation("light_type") : nullptr;
    if (!annotation || annotation->value.elements.empty() || annotation->value.elements[0].text.empty())
        return nullptr;
    return annotation->value.elements[0].text.c_str();
}

// Adds to `used` those candidates that a shader in the light's graph reads. It goes through the
// inner nodes of graph classes and through attached nodes, and removes nothing that was in `used`
// before.
void Graph_compiler::check_state_usage(const Graph_node* node, const std::unordered_set<std::string>& candidates,
                                       std::unordered_set<std::string>& used)
{
    // The graph behind a light can be as deep as the input makes it: walked with a list of
    // its own, each node once.
    std::vector<const Graph_node*> pending{node};
    std::unordered_set<const Graph_node*> seen;
    while (!pending.empty()) {
        const Graph_node* at = pending.back();
        pending.pop_back();
        if (!at || !seen.insert(at).second)
            continue;
        const Graph_node_class* node_class = at->get_class();
        if (!node_class)
            continue;
        // A graph node has no shader of its own to ask, so its inner nodes are examined in its
        // place.
        if (node_class->get_kind() == Graph_node_class::Kind::Ambrel) {
            const auto* graph_class = static_cast<const Ambrel_node_class*>(node_class);
            for (const auto& inner : graph_class->nodes())
                pending.push_back(inner.get());
            continue;
        }
        const SYNTAX_TREE::Compilation_unit* unit = get_compilation_unit(node_class);
        const SYNTAX_TREE::Compilation_unit::Shader_decl* declaration =
            unit ? unit->get_shader_decl(node_class->get_name().c_str()) : nullptr;
        if (declaration)
            for (const std::string& candidate : candidates) {
                // The range is tested first because the id indexes the fixed-size table of usage
                // flags.
                const int id = state_id(candidate.c_str());
                if (id >= 0 && id < SYNTAX_TREE::Compilation_unit::STATE_VARIABLE_FLAGS &&
                    declaration->state_variable_usage[id])
                    used.insert(candidate);
            }
        for (const Graph_parameter& input : at->inputs())
            for (const Graph_attachment& attachment : input.attachments())
                if (attachment.node)
                    pending.push_back(attachment.node);
    }
}

// Compiles a light's graph into a void function whose parameters are the states it needs and whose
// last parameter is the iterator to fill. The record kept under the light's name tells
// unroll_light_loop_instance what to call and which arguments to pass. The body runs in three
// steps: derive the computed states, run the light's graph, then fill in the iterator from both.
bool Graph_compiler::merge_light_shader(const Graph_node* light)
{
    // A light already merged is not compiled again.
    if (!light || m_callable_records.count(light->get_name()))
        return true;
    // A light without an output gives no light: it has no function, and loops pass it over.
    if (light->outputs().size() == 0)
        return true;
    const VSDK::IType* void_type = builtin("void");
    const VSDK::IType* matrix = builtin("float4x4");
    const VSDK::IType* iterator = builtin("Light_iterator");
    if (!void_type || !matrix || !iterator)
        return false;
    const char* type = get_light_type(light);
    // For point and spot lights the direction to the surface follows from the light's position;
    // for other known types it comes from light_direction.
    const bool positional = type && (!std::strcmp(type, "point") || !std::strcmp(type, "spot"));
    std::unordered_set<std::string> candidates(std::begin(LIGHT_STATES), std::end(LIGHT_STATES));
    std::unordered_set<std::string> used;
    // States the graph never reads are not passed. The insertions after this add those that the
    // generated code itself reads, whatever the graph does.
    check_state_usage(light, candidates, used);
    // With no fixed type, the generated conditions compare light_type at run time, so it has to be
    // a parameter.
    if (!type)
        used.insert("light_type");
    used.insert("light_position");
    // A point light has no direction of its own. The null test comes first, as strcmp must not be
    // given a null type.
    if (!type || std::strcmp(type, "point") != 0)
        used.insert("light_direction");
    used.insert(INTERNAL_TO_LIGHT);
    used.insert(LIGHT_TO_INTERNAL);

    Callable_shader record;
    record.node = light;
    // The tag in front of the separator keeps this key apart from the "call" keys made for called
    // shaders.
    record.function = unique_name(std::string("lightmain\x1f") + light->get_name(), light->get_name() + "_lightmain");
    St_node* definition = AST::create_ast_function_definition(record.function.c_str(), void_type);
    St_node* list = definition->get_child(Ist::FUNCTION_DECLARATION)->get_child(Ist::PARAMETER_LIST);
    St_node* body = definition->get_child(Ist::BLOCK);
    for (const char* name : LIGHT_STATES) {
        if (is_computed_state(name) || !used.count(name))
            continue;
        const int id = state_id(name);
        const VSDK::IType* state_type = id >= 0 ? SYNTAX_TREE::mod_syntax_tree->state_id_to_type(id) : nullptr;
        if (!state_type)
            continue;
        list->add_child(
            AST::create_ast_function_parameter_declaration(state_type, get_state_parameter_name(name).c_str(), nullptr));
        // Recorded in step with the parameter just added. The arguments at the call are built from
        // this list alone, so a parameter without its record would shift those after it.
        record.parameters.push_back({0, state_type, name});
    }
    for (const char* transform : {INTERNAL_TO_LIGHT, LIGHT_TO_INTERNAL}) {
        list->add_child(
            AST::create_ast_function_parameter_declaration(matrix, get_state_parameter_name(transform).c_str(), nullptr));
        record.parameters.push_back({1, matrix, transform});
    }
    // The out parameter comes last, and its record has type 3, by which unroll_light_loop_instance
    // knows to pass the loop variable in place of a shader input.
    list->add_child(AST::create_ast_function_parameter_declaration(iterator, LIGHT_ITERATOR, "out"));
    record.parameters.push_back({3, iterator, "light"});

    if (type) {
        build_light_to_surface_ast(true, body);
        build_light_dot_nl_ast(true, positional, body);
    } else {
        // The three locals are declared ahead of the condition, because light_dot_nl is assigned
        // in both of its branches and a declaration inside a branch would not be visible after it.
        build_light_state_decls(body);
        build_light_to_surface_ast(false, body);
        St_node* from_surface = new St_node(Ist::BLOCK, s_generated_file);
        St_node* from_direction = new St_node(Ist::BLOCK, s_generated_file);
        build_light_dot_nl_ast(false, true, from_surface);
        build_light_dot_nl_ast(false, false, from_direction);
        // For "light_point" or "light_spot" the dot product uses the vector from the light to the
        // surface; for other types it uses light_direction.
        body->add_child(AST::create_ast_condition(is_one_of("light_type", "light_point", "light_spot"), from_surface,
                                                  from_direction));
    }

    // From here until the matching pop, the statements of the light's graph go into the function's
    // body, after the computed states they may read.
    m_traverse.push(body, nullptr);
    // In a fixed order, so the methods' parameters come out the same on every compile.
    for (const char* name : LIGHT_STATES)
        if (used.count(name))
            m_traverse.set_parameterize_state(name, parameter_ref(name));
    for (const char* transform : {INTERNAL_TO_LIGHT, LIGHT_TO_INTERNAL})
        m_traverse.set_parameterize_state(transform, parameter_ref(transform));
    m_merging_sub_shader = true;
    // Kept to be restored, as this method can be entered while another kind of merging is under
    // way.
    const Merging saved = m_merging;
    m_merging = MERGING_LIGHT;
    const bool ok = traverse_node(light);
    m_merging = saved;
    m_merging_sub_shader = false;
    // The replacements of states hold only for this light's graph, so they are cleared while its
    // traversal entry is still on top.
    m_traverse.clear_parameterize_state();
    m_traverse.pop();
    if (!ok) {
        // No record is stored in this case, so the loops will not refer to the deleted function.
        definition->delete_tree();
        return false;
    }

    const auto light_member = [&](const char* member, St_node* value) {
        return member_assignment(AST::create_ast_variable_reference(LIGHT_ITERATOR), member, value);
    };
    // The iterator is filled after the traversal, because the variables holding the light's
    // outputs exist only from then on.
    body->add_child(light_member("point", parameter_ref("light_position")));
    // The iterator's direction points from the surface towards the light, hence the negation: a
    // light shining along (0, -1, 0) gives (0, 1, 0).
    if (type && !positional) {
        body->add_child(light_member("direction", AST::create_ast_negate_expression(parameter_ref("light_direction"))));
    } else if (type) {
        body->add_child(light_member("direction", AST::create_ast_negate_expression(parameter_ref("light_to_surface"))));
    } else {
        body->add_child(AST::create_ast_condition(
            is_one_of("light_type", "light_infinite", "light_planar"),
            block_of(light_member("direction", AST::create_ast_negate_expression(parameter_ref("light_direction")))),
            block_of(light_member("direction", AST::create_ast_negate_expression(parameter_ref("light_to_surface"))))));
    }
    body->add_child(light_member("distance", parameter_ref("light_distance")));
    body->add_child(light_member("dot_nl", parameter_ref("light_dot_nl")));
    // The first output is taken as the light's emitted value. It exists, as a light without
    // outputs has returned earlier.
    const std::string result = merged_output_variable(light, light->outputs()[0].get_name());
    const bool has_shadow = light->outputs().find("light_shadow") != nullptr;
    const auto spectrum_of = [](St_node* value) { return AST::create_ast_constructor(value, "Spectrum"); };
    body->add_child(light_member("raw_contribution", spectrum_of(AST::create_ast_variable_reference(result.c_str()))));
    // With a light_shadow output, the raw contribution stays unshadowed and the contribution is
    // the shadow times the result, so a loop body can read either.
    if (has_shadow) {
        const std::string shadow = merged_output_variable(light, "light_shadow");
        body->add_child(light_member(
            "contribution",
            AST::create_ast_multiplicative_expression("*", spectrum_of(AST::create_ast_variable_reference(shadow.c_str())),
                                                      spectrum_of(AST::create_ast_variable_reference(result.c_str())))));
        body->add_child(light_member("shadow", spectrum_of(AST::create_ast_variable_reference(shadow.c_str()))));
    } else {
        // A light that gives no shadow of its own is shadowed as the renderer shadows it (the
        // shadow maps of a GPU frame), which the back end's shadowing() reads.
        body->add_child(light_member("shadow", state_call("shadowing", {})));
        // Reads the iterator's shadow member back, so it has to come after the assignment of that
        // member.
        body->add_child(light_member(
            "contribution",
            AST::create_ast_multiplicative_expression(
                "*", AST::create_ast_class_member_reference(AST::create_ast_variable_reference(LIGHT_ITERATOR), "shadow"),
                spectrum_of(AST::create_ast_variable_reference(result.c_str())))));
    }
    body->add_child(light_member("count", new St_node(Ist::INT_LITERAL_DEC, s_generated_file, "1")));
    // Set again for the append, so that the function is filed as a light's, and then put back to
    // what the caller had.
    m_merging = MERGING_LIGHT;
    append_to_methods(get_function_definition_signature(nullptr, definition), definition);
    m_merging = saved;
    // Stored only now that the function is complete. The key is the light's name, which the loops
    // use to look it up.
    m_callable_records[light->get_name()] = record;
    return true;
}

// Generates the vector from the light to the shaded point, its length, and then the normalized
// vector. With the light at (0, 3, 4) and the point at the origin, the difference is (0, -3, -4),
// the distance 5 and the final vector (0, -0.6, -0.8). When `declare` is false the variables must
// have been declared by build_light_state_decls.
void Graph_compiler::build_light_to_surface_ast(bool declare, St_node* block)
{
    const std::string to_surface = get_state_parameter_name("light_to_surface");
    const std::string distance = get_state_parameter_name("light_distance");
    St_node* difference = AST::create_ast_additive_expression("-", state("position"), parameter_ref("light_position"));
    // The length reads the variable and not the difference, so its statement has to follow the
    // first assignment.
    St_node* length = AST::create_ast_function_call_expression("length", parameter_ref("light_to_surface"), nullptr);
    if (declare) {
        block->add_child(AST::create_ast_declaration("float3", to_surface.c_str(), difference, nullptr));
        block->add_child(AST::create_ast_declaration("float", distance.c_str(), length, nullptr));
    } else {
        block->add_child(assignment(to_surface, difference));
        block->add_child(assignment(distance, length));
    }
    // Comes last, since the distance must be measured before the vector is scaled to unit length.
    block->add_child(AST::create_ast_assignment("/=", to_surface.c_str(), distance.c_str()));
}

// Generates the dot product of the direction towards the light with the normal. The stored vectors
// point away from the light, so they are negated: (0, -1, 0) over a normal of (0, 1, 0) gives 1,
// and a light behind the surface gives a negative value.
void Graph_compiler::build_light_dot_nl_ast(bool declare, bool from_surface, St_node* block)
{
    const std::string dot_nl = get_state_parameter_name("light_dot_nl");
    St_node* towards = AST::create_ast_negate_expression(parameter_ref(from_surface ? "light_to_surface" : "light_direction"));
    St_node* value = AST::create_ast_function_call_expression("dot", towards, state("normal"));
    if (declare)
        block->add_child(AST::create_ast_declaration("float", dot_nl.c_str(), value, nullptr));
    else
        block->add_child(assignment(dot_nl, value));
}

// Declares the computed states without initial values. The two builders above, called with
// `declare` false, assign them before the light's graph runs.
void Graph_compiler::build_light_state_decls(St_node* block)
{
    block->add_child(AST::create_ast_declaration("float3", get_state_parameter_name("light_to_surface").c_str(), nullptr,
                                                 nullptr));
    block->add_child(AST::create_ast_declaration("float", get_state_parameter_name("light_distance").c_str(), nullptr,
                                                 nullptr));
    block->add_child(AST::create_ast_declaration("float", get_state_parameter_name("light_dot_nl").c_str(), nullptr,
                                                 nullptr));
}

// Host functions expect world space, while the position state is in internal space, so the
// converted value is kept in a local that all calls in the block share.
void Graph_compiler::build_world_position_ast(St_node* block)
{
    block->add_child(AST::create_ast_declaration(
        "float3", WORLD_POSITION,
        state_call("transform_point", {string_literal("internal"), string_literal("world"), state("position")}),
        nullptr));
}

// Uses the transform for normals and not the one for points, as a normal must not be translated
// and needs the inverse transpose under uneven scaling.
void Graph_compiler::build_world_normal_ast(St_node* block)
{
    block->add_child(AST::create_ast_declaration(
        "float3", WORLD_NORMAL,
        state_call("transform_normal", {string_literal("internal"), string_literal("world"), state("normal")}),
        nullptr));
}

// Replaces each loop over lights below `body` by a block with one copy of the loop's body per
// light. The lights must have been merged before, since a light without a record is passed over.
bool Graph_compiler::unroll_light_loops(St_node* body)
{
    if (!body || !SYNTAX_TREE::mod_syntax_tree)
        return true;
    const std::string& external = m_options.external_light_function;
    const std::string& shadow = m_options.external_shadow_function;
    // This method is called for more than one body, but the host's functions may be declared only
    // once, so the flag guards them.
    if (!m_light_loops_unrolled) {
        m_light_loops_unrolled = true;
        // One function per light, numbered from 0: a name f with a count of 2 declares f0 and f1.
        if (!external.empty())
            for (int i = 0; i < m_options.external_light_count; ++i)
                if (St_node* declaration = native_declaration(
                        "void", external + std::to_string(i),
                        {{"world_pos", "float3"}, {"world_norm", "float3"}, {"light", "Light_iterator"}}, "light"))
                    m_extra_declarations.push_back(declaration);
        // Numbered by the position in light_nodes, as the calls in unroll_light_loop_instance are.
        if (!shadow.empty())
            for (size_t i = 0; i < m_options.light_nodes.size(); ++i)
                if (St_node* declaration =
                        native_declaration("float", shadow + std::to_string(i), {{"world_pos", "float4"}}, nullptr))
                    m_extra_declarations.push_back(declaration);
        // Only merged lights announce their index, so the function is not declared when external
        // light functions take their place.
        if (!m_options.light_index_function.empty() && external.empty())
            if (St_node* declaration =
                    native_declaration("void", m_options.light_index_function, {{"light", "int"}}, nullptr))
                m_extra_declarations.push_back(declaration);
    }
    for (Walk walk(body); !walk.at_end(); walk.to_next()) {
        St_node* at = walk.get_current();
        // Loops are looked for among the children of the current node, because replacing one needs
        // its parent at hand.
        for (St_node* child = at->get_first_child(); child; child = child->get_sibling()) {
            if (child->get_node_type() != Ist::FOREACH_LOOP || child->get_data_size() >= 0 ||
                std::strcmp(child->get_data_str(), "light") != 0)
                continue;
            St_node* block = new St_node(Ist::BLOCK, s_generated_file);
            // The position serves both the light functions and the shadow functions of a host,
            // while the normal goes to the light functions only.
            if (!external.empty() || !shadow.empty())
                build_world_position_ast(block);
            if (!external.empty())
                build_world_normal_ast(block);
            const St_node* variable = child->get_first_child();
            unroll_light_loop_instance(variable, block, variable ? variable->get_sibling() : nullptr);
            // The new block takes the loop's place before the loop is freed, and `child` then
            // moves to the block, since the freed node's sibling link can no longer be read.
            at->replace_child(child, block);
            child->delete_tree();
            child = block;
        }
    }
    return true;
}

// Fills `block` with the code for all lights of one loop. A host's external light functions
// replace the merged lights altogether. Otherwise each merged light gives its call, an optional
// shadow from the host, and a copy of the loop's body, in that order, as the body reads the
// iterator the call has filled.
void Graph_compiler::unroll_light_loop_instance(const St_node* loop_variable, St_node* block, const St_node* loop_body)
{
    if (!loop_variable)
        return;
    const std::string& external = m_options.external_light_function;
    const std::string& shadow = m_options.external_shadow_function;
    if (external.empty()) {
        for (size_t i = 0; i < m_options.light_nodes.size(); ++i) {
            const Graph_node* light = m_options.light_nodes[i];
            auto found = light ? m_callable_records.find(light->get_name()) : m_callable_records.end();
            // A light without a record gets neither a call nor a copy of the body. The others keep
            // their index, so input names and host function numbers do not shift.
            if (found == m_callable_records.end())
                continue;
            // The list of state values may be shorter than the list of lights; those beyond its
            // end get default values.
            const Light_state_values values =
                i < m_options.light_states.size() ? m_options.light_states[i] : Light_state_values();
            const char* type = get_light_type(light);
            St_node* arguments = new St_node(Ist::CALL_ARGUMENTS, s_generated_file);
            for (const Callable_shader::Parameter_desc& desc : found->second.parameters) {
                // The loop variable is the iterator the light's function writes to, so it is
                // passed itself and no shader input is made for it.
                if (desc.type == 3) {
                    arguments->add_child(loop_variable->copy(true));
                    continue;
                }
                const std::string input = light_state_parameter_name(desc.name, static_cast<unsigned>(i));
                // Several loops can use the same light, so the input is declared on first use and
                // only referred to afterwards.
                if (!is_variable_declared("input", input)) {
                    reserve_name(input);
                    St_node* annotations =
                        build_light_state_annotations(desc.name.c_str(), static_cast<unsigned>(i), type, values);
                    append_to_parameters("input", AST::create_ast_declaration(
                                                      desc.itype, input.c_str(),
                                                      build_light_state_init(desc.name.c_str(), values), annotations,
                                                      nullptr));
                }
                arguments->add_child(AST::create_ast_variable_reference(input.c_str()));
            }
            // Placed ahead of the light's call, so the host learns the index before any of that
            // light's code runs.
            if (!m_options.light_index_function.empty())
                block->add_child(AST::create_ast_function_call(
                    m_options.light_index_function.c_str(),
                    arguments_of({new St_node(Ist::INT_LITERAL_DEC, s_generated_file, std::to_string(i).c_str())})));
            block->add_child(AST::create_ast_function_call(found->second.function.c_str(), arguments));
            if (!shadow.empty()) {
                St_node* position = AST::create_ast_constructor(AST::create_ast_variable_reference(WORLD_POSITION),
                                                                "float4");
                // The constructor so far holds only the position; adding 1.0 to its arguments
                // completes it as float4(__world_pos, 1.0).
                position->get_child(Ist::CALL_ARGUMENTS)
                    ->add_child(new St_node(Ist::SCALAR_LITERAL, s_generated_file, "1.0"));
                St_node* value = AST::create_ast_constructor(
                    AST::create_ast_function_call_expression((shadow + std::to_string(i)).c_str(), position, nullptr),
                    "Spectrum");
                // Overwrites the shadow that the light's function stored. The contribution was
                // computed with the old one, so it is made anew from the raw contribution right
                // after.
                block->add_child(member_assignment(loop_variable->copy(true), "shadow", value));
                block->add_child(member_assignment(
                    loop_variable->copy(true), "contribution",
                    AST::create_ast_multiplicative_expression(
                        "*", AST::create_ast_class_member_reference(loop_variable->copy(true), "raw_contribution"),
                        AST::create_ast_class_member_reference(loop_variable->copy(true), "shadow"))));
            }
            // Copied together with its own block, if it has one, so locals declared in the body do
            // not clash between the lights.
            if (loop_body)
                block->add_child(loop_body->copy(true));
        }
        return;
    }
    for (int i = 0; i < m_options.external_light_count; ++i) {
        // The body's statements are added here without their own block, so each light gets this
        // one to keep the copies' locals apart.
        St_node* inner = new St_node(Ist::BLOCK, s_generated_file);
        inner->add_child(AST::create_ast_function_call(
            (external + std::to_string(i)).c_str(),
            arguments_of({AST::create_ast_variable_reference(WORLD_POSITION),
                          AST::create_ast_variable_reference(WORLD_NORMAL), loop_variable->copy(true)})));
        append_body(inner, loop_body);
        block->add_child(inner);
    }
}

// Gives the initial value for a light's input from the supplied values. Null, for a state not
// handled here such as light_uv or for a number that cannot be written as a literal, leaves the
// input without an initial value.
St_node* Graph_compiler::build_light_state_init(const char* state_name, const Light_state_values& values)
{
    const std::string name = state_name ? state_name : "";
    const auto scalar = [](float value) -> St_node* {
        std::string text;
        if (!AST::format_float_literal(value, false, text))
            return nullptr;
        return new St_node(Ist::SCALAR_LITERAL, s_generated_file, text.c_str());
    };
    if (name == "light_position")
        return AST::create_ast_constructor(values.light_position, 3, "float3");
    if (name == "light_direction")
        return AST::create_ast_constructor(values.light_direction, 3, "float3");
    if (name == "light_type") {
        // Values outside 1 to 3, 0 among them, mean a point light.
        const char* text = values.light_type == 1   ? "light_spot"
                           : values.light_type == 2 ? "light_infinite"
                           : values.light_type == 3 ? "light_planar"
                                                    : "light_point";
        return string_literal(text);
    }
    if (name == "light_spread")
        return scalar(values.light_spread);
    // Derived from the same spread value, which std::cos takes in radians, so the two inputs start
    // out consistent: a spread of 0 gives 1.
    if (name == "light_spread_cos")
        return scalar(std::cos(values.light_spread));
    if (name == "light_distance_limit")
        return scalar(values.light_distance_limit);
    if (name == "light_area")
        return scalar(values.light_area);
    return nullptr;
}

// Builds the annotations by which a renderer binds a light's input. Position and direction carry
// the full set; other states name only the state they come from. A name that is not a state gets
// no annotations.
St_node* Graph_compiler::build_light_state_annotations(const char* state_name, unsigned index, const char* light_type,
                                                       const Light_state_values& values)
{
    const std::string name = state_name ? state_name : "";
    if (state_id(name.c_str()) < 0)
        return nullptr;
    St_node* block = new St_node(Ist::ANNOTATION_BLOCK, s_generated_file);
    if (name == "light_position" || name == "light_direction") {
        // Joins the capitalized type, "Light" and the index: a spot light with index 2 becomes
        // SpotLight2, and one without a known type Light2.
        std::string object = light_type ? light_type : "";
        if (!object.empty() && object[0] >= 'a' && object[0] <= 'z')
            object[0] = static_cast<char>(object[0] - 'a' + 'A');
        object += "Light" + std::to_string(index);
        block->add_child(AST::create_ast_string_annotation("Object", object.c_str(), nullptr));
        block->add_child(AST::create_ast_string_annotation("Space", values.world_space ? "World" : "View", nullptr));
        block->add_child(AST::create_ast_string_annotation("parameter_source", name.c_str(), nullptr));
        block->add_child(AST::create_ast_string_annotation("light_index", std::to_string(index).c_str(), nullptr));
        // Left out when the type is unknown, so a renderer is not told of a type the light never
        // stated.
        if (light_type)
            block->add_child(AST::create_ast_string_annotation("light_type", light_type, nullptr));
        block->add_child(
            AST::create_ast_string_annotation("semantic", name == "light_position" ? "Position" : "Direction", nullptr));
        return block;
    }
    block->add_child(AST::create_ast_string_annotation("parameter_source", name.c_str(), nullptr));
    return block;
}

} // namespace GRAPH_COMPILER
} // namespace QV

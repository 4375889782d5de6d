// Statements of the rewritten tree, one per line at their nesting depth, and the shader's
// root function that runs the main method's body and returns its primary output as a colour.
#include "compiler/back_gl/back_gl.h"
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/back_gl/gen_gl_print.h"
#include "compiler/back_gl/gl_uniform_names.h"

#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/itype.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace GEN_GL {

using SYNTAX_TREE::St_node;
typedef VSDK::ISyntax_tree Node;

namespace {

const St_node* child_at(const St_node* node, int index)
{
    return node ? node->get_child(index) : nullptr;
}

// A loop whose condition is absent or the literal true and whose body holds no break or
// return anywhere: it can only end by the preview's budget. Any exit counts, even one of a
// nested loop, so no loop that might end is reported.
bool never_ends(const St_node* condition, const St_node* body)
{
    if (condition && !(condition->get_node_type() == Node::BOOL_LITERAL && text_of(condition) == "true"))
        return false;
    // An explicit stack replaces recursion, so a deeply nested body does not use up the call
    // stack. Null children are pushed too and skipped when popped.
    std::vector<const St_node*> pending{body};
    while (!pending.empty()) {
        const St_node* node = pending.back();
        pending.pop_back();
        if (!node)
            continue;
        if (node->get_node_type() == Node::BREAK_STATEMENT || node->get_node_type() == Node::RETURN_STATEMENT)
            return false;
        for (int k = 0; k < node->get_child_count(); ++k)
            pending.push_back(node->get_child(k));
    }
    return true;
}

} // namespace

// Sets m_bounding_loops, which generate_loop_body reads, so it must run before the loops are
// printed. A cap of zero or less turns bounding off, and loop bodies are then printed without a
// guard.
void Gl_code_generator::generate_loop_budget()
{
    m_bounding_loops = m_loop_cap > 0;
    if (!m_bounding_loops)
        return;
    // One budget for every loop of the fragment, so nested loops cannot multiply the cap.
    line("// Iterations left to the loops of this fragment\n");
    print_tabs(m_indent);
    print_code("int %s = %d;\n", loop_budget_name, m_loop_cap);
    print_tabs(m_indent);
    print_code("bool %s = false;\n", loop_bound_reached_name);
}

void Gl_code_generator::generate_loop_body(const St_node* loop, const St_node* condition, const St_node* body,
                                           int depth)
{
    if (!m_bounding_loops) {
        generate_blocked_statement(body, depth);
        return;
    }
    if (never_ends(condition, body))
        log_warning(43, "The loop at %s:%d never ends; the preview stops it after %d iterations and shows magenta",
                    loop->get_file() ? loop->get_file() : "", loop->get_line(), m_loop_cap);
    print_tabs(depth);
    print_code("{\n");
    print_tabs(depth + 1);
    // The decrement comes before the test: with a cap of 3 the budget becomes 2, 1 and 0 for three
    // passes, and the fourth finds -1 and breaks. The guard must stand directly in the loop's own
    // body, or the break would leave something else. The budget then stays negative, so enclosing
    // and later loops stop at the start of their next pass.
    print_code("if(--%s < 0) { %s = true; break; }\n", loop_budget_name, loop_bound_reached_name);
    generate_statement(body, depth + 1);
    print_tabs(depth);
    print_code("}\n");
}

void Gl_code_generator::generate_parameter_qualifier(const St_node* mode)
{
    print_code("%s ", text_of(mode).c_str());
}

// True means the depth was raised, and the caller owes the matching decrement once the statement
// is printed; false leaves the count alone. With the limit of 400, a statement is refused when 400
// are already open.
bool Gl_code_generator::enter_statement(const St_node* statement)
{
    if (m_statement_depth >= max_print_depth) {
        log_error(10, "Statement nested too deeply to translate at %s:%d",
                  statement->get_file() ? statement->get_file() : "", statement->get_line());
        return false;
    }
    ++m_statement_depth;
    return true;
}

// Chooses the kind of loop by the iterator, which is recognised by the node's text or by its
// expression type. Whatever is not a sample iterator is treated as a loop over lights, including
// an iterator with no known type.
void Gl_code_generator::print_foreach(const St_node* statement, int depth)
{
    const St_node* c0 = child_at(statement, 0);
    if (text_of(c0) == "Sample_iterator" ||
        (resolved(expression_type(c0)) && resolved(expression_type(c0))->is_sample_iterator()))
        generate_sample_loop(statement, depth);
    else
        generate_light_loop(statement, depth);
}

void Gl_code_generator::generate_sample_loop(const St_node* statement, int depth)
{
    // The number keeps the names in nested loops distinct, an inner loop getting one more than the
    // loop around it. It is given back at the end, so loops that follow each other reuse it in
    // separate scopes.
    const int n = ++m_sample_iterator_depth;
    const St_node* iterator = child_at(statement, 0);
    // The iterator is an expression of its own, or below a node naming its type.
    const St_node* expression =
        text_of(iterator) == "Sample_iterator" && iterator->get_first_child() ? iterator->get_first_child() : iterator;
    // The loop counts its own iterations: the sample functions advance the sample index once
    // per draw, so a condition on that index never fails for a body that draws nothing, and
    // stops early for one that draws several times.
    print_tabs(depth);
    // Two limits apply, and the smaller one ends the loop. The iterator expression is generated
    // into the middle of the condition, so this print and the two calls after it form one line and
    // must stay together.
    print_code("for(int sampler_iterator_k_%i=0; (sampler_iterator_k_%i < %s) && (sampler_iterator_k_%i < (", n, n,
               "MAX_NUMBER_OF_SAMPLE_ITERATIONS", n);
    generate_expression(expression, false);
    print_code(").nb_iterations); ++sampler_iterator_k_%i)\n", n);
    print_tabs(depth);
    print_code("{\n");
    print_tabs(depth + 1);
    // The body gets a copy of the counter, so a change to this index does not reach the loop's own
    // count.
    print_code("int sampler_iterator_i_%i = sampler_iterator_k_%i;\n", n, n);
    generate_blocked_statement(child_at(statement, 1), depth + 1);
    print_tabs(depth);
    print_code("}\n");
    --m_sample_iterator_depth;
}

void Gl_code_generator::generate_light_loop(const St_node* statement, int depth)
{
    const St_node* iterator = child_at(statement, 0);
    // An iterator that is neither a variable nor an identifier gives no name to assign to; its
    // fields are then not filled and just the body is repeated.
    const bool named =
        iterator && (iterator->get_node_type() == Node::VARIABLE_ID || iterator->get_node_type() == Node::IDENTIFIER);
    std::string variable;
    if (named) {
        // The name is obtained by generating the expression into the output, copying the new text
        // and cutting it off again. This relies on generate_expression appending at the end of
        // m_code.
        const size_t start = m_code.size();
        generate_expression(iterator, false);
        variable = m_code.substr(start);
        m_code.resize(start);
    }
    // A negative count selects the single preview light. Zero is a real count: the loop further
    // down is then printed with a bound of 0 and its body does not run.
    if (m_light_count < 0) {
        // The preview has no list of scene lights: its state describes one light (the light_*
        // members main fills), so the loop's body runs once, for that light.
        log_warning(9, "The loop over lights at %s:%d runs once, for the one light of the preview state",
                    statement->get_file() ? statement->get_file() : "", statement->get_line());
        // A pass of a real loop, so that a break or continue in the body still compiles.
        const int n = ++m_light_loop_depth;
        print_tabs(depth);
        print_code("// loop over lights: the light of the preview state\n");
        print_tabs(depth);
        print_code("for(int light_iterator_k_%i=0; light_iterator_k_%i < 1; ++light_iterator_k_%i)\n", n, n, n);
        print_tabs(depth);
        print_code("{\n");
        // The iterator holds what main gives that light (at the origin, towards the surface
        // along x, unlit and unshadowed), so the body reads no value that was never set.
        if (named) {
            print_tabs(depth + 1);
            print_code("%s = %s(vec3(0.0),vec3(1.0,0.0,0.0),0.0,0.0,vec3(0.0),vec3(0.0),vec3(1.0),1);\n",
                       variable.c_str(), light_out_struct_name);
        }
        generate_blocked_statement(child_at(statement, 1), depth + 1);
        print_tabs(depth);
        print_code("}\n");
        --m_light_loop_depth;
        return;
    }
    // One real loop over the lights, so that break and continue in the body keep their
    // meaning; each pass fills the iterator from its own light's uniforms.
    const int n = ++m_light_loop_depth;
    print_tabs(depth);
    print_code("// loop over the lights of the group\n");
    print_tabs(depth);
    print_code("for(int light_iterator_k_%i=0; light_iterator_k_%i < %i; ++light_iterator_k_%i)\n", n, n,
               m_light_count, n);
    print_tabs(depth);
    print_code("{\n");
    if (named) {
        // The lights' uniforms have separate names and are not an array, so a pass finds its light
        // through a chain of tests. With two lights the chain is an if for 0 and an else if for 1,
        // and a pass enters one of them.
        for (int light = 0; light < m_light_count; ++light) {
            const std::string position = light_uniform_name(unsigned(light), LIGHT_LOOP_VALUES[0]);
            const std::string direction = light_uniform_name(unsigned(light), LIGHT_LOOP_VALUES[1]);
            const std::string type = light_uniform_name(unsigned(light), LIGHT_LOOP_VALUES[2]);
            const std::string colour = light_uniform_name(unsigned(light), LIGHT_LOOP_VALUES[3]);
            const char* v = variable.c_str();
            print_tabs(depth + 1);
            print_code("%sif(light_iterator_k_%i == %i) {\n", light ? "else " : "", n, light);
            print_tabs(depth + 2);
            // Declared inside the branch's braces, so the name does not clash with the same one in
            // the other branches. The text needs a variable named state in scope, which the root
            // function has as its parameter.
            print_code("vec3 light_to_surface = state.position - %s;\n", position.c_str());
            print_tabs(depth + 2);
            print_code("%s.kvd_point = %s;\n", v, position.c_str());
            print_tabs(depth + 2);
            print_code("%s.kvd_distance = length(light_to_surface);\n", v);
            // Infinite and planar lights shine along their direction from everywhere; the
            // others from their position towards the surface.
            print_tabs(depth + 2);
            // In both cases the result points from the surface to the light. For a positioned
            // light at (0,0,5) and a surface at the origin, light_to_surface is (0,0,-5) and the
            // distance 5, which gives (0,0,1). The distance must be printed first, as it is the
            // divisor.
            print_code("%s.kvd_direction = (%s == LIGHT_INFINITE || %s == LIGHT_PLANAR) ? -normalize(%s) : "
                       "-light_to_surface / %s.kvd_distance;\n",
                       v, type.c_str(), type.c_str(), direction.c_str(), v);
            print_tabs(depth + 2);
            print_code("%s.kvd_dot_nl = dot(%s.kvd_direction, state.normal);\n", v, v);
            print_tabs(depth + 2);
            print_code("%s.kvd_contribution = %s;\n", v, colour.c_str());
            print_tabs(depth + 2);
            print_code("%s.kvd_raw_contribution = %s;\n", v, colour.c_str());
            print_tabs(depth + 2);
            print_code("%s.kvd_shadow = vec3(1.0);\n", v);
            print_tabs(depth + 2);
            print_code("%s.kvd_count = 1;\n", v);
            print_tabs(depth + 1);
            print_code("}\n");
        }
    }
    generate_blocked_statement(child_at(statement, 1), depth + 1);
    print_tabs(depth);
    print_code("}\n");
    --m_light_loop_depth;
}

// Walks the shader's outputs in declaration order and gathers what the root function needs for its
// return value. With print set it also declares them as variables; without it no declarations are
// written and sizes are just read from the tree.
Gl_code_generator::Output_scan Gl_code_generator::scan_outputs(bool print)
{
    const bool surface = m_request.shader_type.kind == BACK12::Shader_type_option::SURFACE;
    Output_scan scan;
    std::string& primary = scan.primary;
    // A requested output name wins. If there is none, the first declarator met below becomes the
    // primary one.
    primary = m_request.primary_output;
    if (m_current_shader) {
        for (auto* cell = m_current_shader->outputs.get_first(); cell; cell = cell->next) {
            const St_node* output = cell->node;
            const St_node* specifiers = output ? output->get_child(Node::VARIABLE_SPECIFIERS) : nullptr;
            const St_node* type_node = specifiers ? St_node::get_type_child(specifiers) : nullptr;
            std::unique_ptr<char[]> type_name(type_node ? type_node->build_type_name() : nullptr);
            const std::string glsl = remap_type(type_name ? type_name.get() : "");
            // Null without a type name or a compilation unit. If that happens to the primary
            // output, a root function that is not a light's returns the same black as for a shader
            // without outputs.
            const VSDK::IType* base = type_name && m_cu ? m_cu->lookup_base_type(type_name.get(), false) : nullptr;
            const St_node* names = output ? output->get_child(Node::INIT_IDENTIFIER_LIST) : nullptr;
            for (const St_node* declarator = names ? names->get_first_child() : nullptr; declarator;
                 declarator = declarator->get_sibling()) {
                const std::string name = text_of(declarator);
                if (primary.empty())
                    primary = name;
                const std::string variable = remap_variable_id("kvd_" + name);
                const St_node* dimension = declarator->get_child(Node::ARRAY_DIMENSION);
                const St_node* literal = declarator->get_child(Node::ARRAY_LITERAL);
                int count = 1;
                if (print)
                    print_tabs(m_indent);
                if (!print) {
                    count = dimension && dimension->get_first_child() ? dimension->get_first_child()->parse_to_int()
                            : literal ? literal->get_child_count() : dimension ? 0 : 1;
                } else if (dimension && dimension->get_first_child() && dimension->get_first_child()->is_literal_node()) {
                    count = dimension->get_first_child()->parse_to_int();
                    // An array of size 0 or less is not valid GLSL, so one element is declared
                    // then; a literal size of 3 prints [3].
                    print_code("%s %s[%d];\n", glsl.c_str(), variable.c_str(), count > 0 ? count : 1);
                } else if (literal) {
                    count = literal->get_child_count();
                    print_code("%s %s[%d];\n", glsl.c_str(), variable.c_str(), count > 0 ? count : 1);
                } else if (dimension) {
                    // GLSL has no unsized local arrays; one element is what the result reads.
                    count = 0;
                    print_code("%s %s[1];\n", glsl.c_str(), variable.c_str());
                } else {
                    print_code("%s %s;\n", glsl.c_str(), variable.c_str());
                }
                if (name == primary) {
                    scan.result_type = base;
                    scan.element_count = dimension ? count : 1;
                }
                // The transparency output need not be the primary one. Colour is asked of the type
                // as declared, before its aliases are followed, while the scalar test needs the
                // type behind the aliases.
                if (m_alpha_transparency && surface && name == "transparency") {
                    const VSDK::IType* resolved_base = resolved(base);
                    if (base && base->is_color())
                        scan.colour_transparency = true;
                    else if (resolved_base && resolved_base->is_floating() && resolved_base->is_atomic())
                        scan.scalar_transparency = true;
                }
            }
        }
    }
    return scan;
}

// Prints the root function in a fixed order: outputs, member initialisation, the main method's
// body, then the return. The body works on the output variables, so they must be declared before
// it and read after it.
void Gl_code_generator::generate_main_method(const St_node* main_method)
{
    m_temporary_count = 0;
    const std::string eval = get_shader_main_name();
    line("//\n");
    line("// The following method is the root function of the shader graph\n");
    line("//\n");
    // A light shader returns the light structure, the others a colour. The same flag picks the
    // code that ends the function, so header and return stay in agreement.
    const bool light = m_request.shader_type.kind == BACK12::Shader_type_option::LIGHT;
    print_tabs(m_indent);
    if (light)
        print_code("%s %s(State state)\n{\n", light_out_struct_name, eval.c_str());
    else
        print_code("vec4 %s(State state)\n{\n", eval.c_str());
    ++m_indent;
    // The light uniforms the block reads are declared for typed light shaders only.
    if (light && m_typed_shader)
        generate_light_state_computed_values();

    // Outputs already declared at file scope are just scanned; declaring them again here would
    // hide those and leave them without the body's results.
    Output_scan scan = scan_outputs(!m_outputs_at_file_scope);
    if (m_current_shader)
        generate_member_initialisation(m_current_shader);
    const std::string& primary = scan.primary;
    const VSDK::IType* result_type = scan.result_type;
    const int element_count = scan.element_count;
    const bool colour_transparency = scan.colour_transparency, scalar_transparency = scan.scalar_transparency;
    const bool surface = m_request.shader_type.kind == BACK12::Shader_type_option::SURFACE;
    const St_node* body = main_method ? main_method->get_child(Node::BLOCK) : nullptr;
    generate_statement_list(body, m_indent);

    if (light) {
        generate_light_shader_output(result_type, primary);
    } else if (result_type) {
        std::string r = remap_variable_id("kvd_" + primary);
        const VSDK::IType* type = resolved(result_type);
        if (element_count != 1 || (type && type->is_array()))
            r += "[0]";
        // From here on type describes the element that r now selects, so the tests below judge one
        // value and not an array.
        if (type && type->is_array() && type->as_array())
            type = resolved(type->as_array()->get_element_type());
        // Both forms of the type are asked, so a colour is found before or behind its aliases.
        // Alpha holds opacity: a colour transparency of (0.3,0.6,0.9) averages 0.6 and gives 0.4,
        // and a scalar of 0.25 gives 0.75. Outside alpha mode an empty line is printed and the
        // alpha left by the body stands.
        if (result_type->is_color() || (type && type->is_color())) {
            print_tabs(m_indent);
            if (colour_transparency)
                print_code("%s.a = 1.0 - dot(kvd_transparency.xyz,vec3(0.333333333333));\n", r.c_str());
            else if (scalar_transparency)
                print_code("%s.a = 1.0 - kvd_transparency;\n", r.c_str());
            else if (m_alpha_transparency && surface)
                print_code("%s.a = 1.0;\n", r.c_str());
            else
                print_code("\n");
        }
        if (m_debug)
            generate_debug_result(type && type == resolved(result_type) ? result_type : type, r);
        const char* s = r.c_str();
        print_tabs(m_indent);
        if (!type) {
            print_code("\n");
        } else if (result_type->is_color() || type->is_color()) {
            print_code("return %s;\n", s);
        } else if (type->is_atomic() && (type->is_boolean() || type->is_integer() || type->is_enum())) {
            // A single value is spread over all four components, alpha included, so 3 becomes
            // (3.0,3.0,3.0,3.0). The float calls convert integers and booleans explicitly.
            print_code("return vec4(float(%s),float(%s),float(%s),float(%s));\n", s, s, s, s);
        } else if (type->is_atomic() && type->is_floating()) {
            print_code("return vec4(%s,%s,%s,%s);\n", s, s, s, s);
        } else if (type->is_texture() || type->is_string()) {
            print_code("return vec4(0.5,0.5,0.5,1.0);\n");
        } else if (type->is_spectrum()) {
            print_code("return vec4(%s,1.0);\n", s);
        } else if (type->is_vector()) {
            const int size = vector_size(type);
            const VSDK::IType* element = type->as_vector() ? type->as_vector()->get_element_type() : nullptr;
            // Components of boolean and integer vectors are wrapped in float(), with f and e as
            // the opening and closing text. An integer vector (2,3) comes out as
            // vec4(2.0,3.0,0.0,1.0): the missing blue becomes 0.0 and alpha 1.0.
            const bool whole = element && (element->is_boolean() || element->is_integer());
            const char* f = whole ? "float(" : "";
            const char* e = whole ? ")" : "";
            if (size == 2)
                print_code("return vec4(%s%s.x%s,%s%s.y%s,0.0,1.0);\n", f, s, e, f, s, e);
            else if (size == 3)
                print_code("return vec4(%s%s.x%s,%s%s.y%s,%s%s.z%s,1.0);\n", f, s, e, f, s, e, f, s, e);
            else if (size == 4 && whole)
                print_code("return vec4(float(%s.x),float(%s.y),float(%s.z),float(%s.w));\n", s, s, s, s);
            else if (size == 4)
                print_code("return %s;\n", s);
            else
                print_code("return vec4(0.0,0.0,0.0,1.0);\n");
        } else if (type->is_struct()) {
            print_code("return vec4(0.5,0.5,0.5,1.0);\n");
        } else if (type->is_matrix()) {
            print_code("return vec4(%s[0][0],%s[0][0],%s[0][0],1.0);\n", s, s, s);
        } else {
            // A result with no colour form (void, Shader, Bsdf) still ends a function that
            // must return a value.
            print_code("return vec4(0.0,0.0,0.0,1.0);\n");
        }
    } else {
        // Without outputs the function still has to return a colour.
        line("return vec4(0.0,0.0,0.0,1.0);\n");
    }
    --m_indent;
    print_code("}\n\n");
}

// Fills the light structure from the primary output and the geometry in state. It is printed
// inside the root function, after the body, and supplies that function's return statement.
void Gl_code_generator::generate_light_shader_output(const VSDK::IType* type, const std::string& name)
{
    print_code("\t%s light_out;\n", light_out_struct_name);
    const VSDK::IType* resolved_type = resolved(type);
    std::string contribution = name.empty() ? std::string("vec3(0.0)") : remap_variable_id("kvd_" + name);
    // Colours and four-component vectors are cut to xyz because the contribution has three
    // components. A scalar is spread instead, so 0.5 gives (0.5,0.5,0.5).
    const bool four = resolved_type && (resolved_type->is_color() || vector_size(resolved_type) == 4);
    if (!resolved_type && !name.empty())
        contribution = "vec3(0.0)";
    if (m_debug) {
        generate_debug_light_output(type, name);
        print_code("\tlight_out.kvd_raw_contribution = %s.xyz;\n", debug_fragcolor);
    } else if (four)
        print_code("\tlight_out.kvd_raw_contribution = %s.xyz;\n", contribution.c_str());
    else if (resolved_type && resolved_type->is_atomic() && resolved_type->is_floating())
        print_code("\tlight_out.kvd_raw_contribution = vec3(%s);\n", contribution.c_str());
    else if (resolved_type && (resolved_type->is_spectrum() || vector_size(resolved_type) == 3))
        print_code("\tlight_out.kvd_raw_contribution = %s;\n", contribution.c_str());
    else
        // Nothing that gives light: no contribution.
        print_code("\tlight_out.kvd_raw_contribution = vec3(0.0);\n");
    const St_node* shadow = nullptr;
    if (m_current_shader)
        for (auto* cell = m_current_shader->outputs.get_first(); cell && !shadow; cell = cell->next) {
            const St_node* names = cell->node ? cell->node->get_child(Node::INIT_IDENTIFIER_LIST) : nullptr;
            for (const St_node* d = names ? names->get_first_child() : nullptr; d; d = d->get_sibling())
                if (text_of(d) == "light_shadow")
                    shadow = d;
        }
    if (shadow) {
        const std::string s = remap_variable_id("kvd_light_shadow");
        const VSDK::IType* shadow_type = resolved(expression_type(shadow));
        const bool shadow_four = shadow_type && (shadow_type->is_color() || vector_size(shadow_type) == 4);
        const char* part = shadow_four ? ".xyz" : "";
        print_code("\tlight_out.kvd_contribution = light_out.kvd_raw_contribution * %s%s;\n", s.c_str(), part);
        // The shadow field holds three components, so a scalar has to be spread: 0.25 becomes
        // vec3(0.25). The product above needs no such step, as GLSL multiplies a vector by a
        // scalar directly.
        if (shadow_four || (shadow_type && (shadow_type->is_spectrum() || vector_size(shadow_type) == 3)))
            print_code("\tlight_out.kvd_shadow = %s%s;\n", s.c_str(), part);
        else
            print_code("\tlight_out.kvd_shadow = vec3(%s);\n", s.c_str());
    } else {
        print_code("\tlight_out.kvd_contribution = light_out.kvd_raw_contribution;\n");
        print_code("\tlight_out.kvd_shadow = vec3(1.0);\n");
    }
    print_code("\tlight_out.kvd_count = 0;\n");
    print_code("\tlight_out.kvd_point = %s;\n", "state.light_position");
    print_code("\tlight_out.kvd_distance = state.light_distance;\n");
    print_code("\tlight_out.kvd_dot_nl = state.light_dotnl;\n");
    // The negation makes the direction point from the surface to the light, as in the loop over
    // lights.
    print_code("\tlight_out.kvd_direction = -state.light_to_surface;\n");
    print_code("\treturn light_out;\n");
}

} // namespace GEN_GL
} // namespace QV

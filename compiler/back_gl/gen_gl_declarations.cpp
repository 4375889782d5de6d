// Variable declarations (locals, and inputs as uniforms), the properties companion of every
// texture, texture samplers (which have no GLSL variable: a sampler stands for its texture)
// and the initialiser of a for loop.
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/back_gl/gen_gl_print.h"

#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/itype.h"

#include <memory>
#include <string>

namespace QV {
namespace GEN_GL {

using SYNTAX_TREE::St_node;
// Turns one declaration node into a line of GLSL statements by walking its identifier list, and
// also prints sampler lookups and conditions that declare a variable. generate_variable_decl finds
// the type by name, works out the array size and the conversion an initialiser needs, and passes
// the values to generate_expression; is_string_texture_init tells it which initialisers to leave
// out. inline_texture_sampler_reference leads from the use of a sampler back to the constructor
// call in its declaration, so that a lookup can print the texture itself. Text is appended piece
// by piece, so the order of the print calls is the order of the GLSL.
typedef VSDK::ISyntax_tree Node;

namespace {

// GLSL wants a size on every array; 0 becomes 1.
int at_least_one(int size)
{
    return size == 0 ? 1 : size;
}

} // namespace

// Walks target type and value in parallel and returns true as soon as a texture would be set from
// a string, directly, inside an array literal or inside the arguments of a structure.
// generate_variable_decl then prints no initialiser. Aliases are stripped at each level because
// the recursion passes the element and field types as it finds them.
bool Gl_code_generator::is_string_texture_init(const VSDK::IType* target, const VSDK::IType* value_type,
                                               const St_node* value) const
{
    target = resolved(target);
    value_type = resolved(value_type);
    if (!target)
        return false;
    // A texture target is decided by the value's type alone, so this test has to come before the
    // null check on the value node.
    if (target->is_texture())
        return value_type && value_type->is_string();
    if (!value)
        return false;
    if (target->is_array() && target->as_array() && value->get_node_type() == Node::ARRAY_LITERAL) {
        const VSDK::IType* element = resolved(target->as_array()->get_element_type());
        for (const St_node* child = value->get_first_child(); child; child = child->get_sibling()) {
            const VSDK::IType* type = expression_type(child);
            // An element without a type ends the scan, and the literal then counts as holding no
            // string.
            if (!type)
                break;
            if (is_string_texture_init(element, type, child))
                return true;
        }
        return false;
    }
    if (target->is_struct() && target->as_struct() &&
        (value->get_node_type() == Node::CONSTRUCTOR_CALL || value->get_node_type() == Node::FUNCTION_CALL)) {
        const VSDK::IType_struct* structure = target->as_struct();
        const St_node* arguments = call_arguments(value);
        // Arguments are matched to fields by position: the second argument is tested against field
        // 1. The bound on i keeps get_field within the structure when there are more arguments
        // than fields.
        int i = 0;
        for (const St_node* child = arguments ? arguments->get_first_child() : nullptr;
             child && i < structure->get_field_count(); child = child->get_sibling(), ++i) {
            const VSDK::IType* type = expression_type(child);
            if (!type)
                break;
            VSDK::IType* field = nullptr;
            structure->get_field(i, &field, nullptr, nullptr);
            if (is_string_texture_init(field, type, child))
                return true;
        }
    }
    return false;
}

// Goes from the reference to its declaration and takes the first child of the declaring node,
// which must be a constructor call with at least one argument. The three outputs are written only
// when the result is true, and even then a1 and a2 are null if the call has fewer arguments. A
// parameter is refused, since its value comes from the caller and not from its declaration.
bool Gl_code_generator::inline_texture_sampler_reference(const St_node* reference, const St_node** a0,
                                                         const St_node** a1, const St_node** a2) const
{
    const SYNTAX_TREE::Declaration* declaration = reference ? reference->get_declaration() : nullptr;
    if (!declaration || declaration->is_parameter() || !declaration->m_node)
        return false;
    const St_node* call = declaration->m_node->get_first_child();
    if (!call || call->get_node_type() != Node::CONSTRUCTOR_CALL)
        return false;
    const St_node* arguments = call_arguments(call);
    const St_node* first = arguments ? arguments->get_first_child() : nullptr;
    if (!first)
        return false;
    *a0 = first;
    *a1 = first->get_sibling();
    *a2 = *a1 ? (*a1)->get_sibling() : nullptr;
    return true;
}

void Gl_code_generator::generate_texture_sampler_lookup(const VSDK::IType_texture_sampler* sampler,
                                                        const St_node* object, const St_node* call)
{
    const VSDK::IType* texture = sampler->get_texture_type();
    const char* lookup = "texture";
    if (m_glsl_version < 130) {
        // No overloaded texture() before 1.30.
        const VSDK::IType_atomic* atomic = texture ? texture->as_atomic() : nullptr;
        // A sampler whose texture type is missing or not atomic is looked up as a 2D texture.
        const int code = atomic ? atomic->get_code() : VSDK::IType_atomic::CODE_TEXTURE2D;
        lookup = code == VSDK::IType_atomic::CODE_TEXTURE1D   ? "texture1D"
                 : code == VSDK::IType_atomic::CODE_TEXTURE3D ? "texture3D"
                 : code == VSDK::IType_atomic::CODE_TEXTURECUBE ? "textureCube"
                                                                : "texture2D";
    }
    print_code("%s(", lookup);
    const St_node* a0 = nullptr;
    const St_node* a1 = nullptr;
    const St_node* a2 = nullptr;
    // A sampler declared through a constructor call is replaced by the first argument of that
    // call; another object, such as a parameter, is printed as it stands.
    if (inline_texture_sampler_reference(object, &a0, &a1, &a2))
        generate_expression(a0, false);
    else
        generate_expression(object, false);
    print_code(",");
    const St_node* arguments = call_arguments(call);
    generate_expression(arguments ? arguments->get_first_child() : nullptr, true);
    print_code(")");
    // The GLSL lookup yields four components, so the swizzle cuts it down to the sampler's return
    // type. vector_size gives 0 for a type that is no vector, which is why 0 takes .x just as 1
    // does; a size of 4 needs no swizzle.
    const VSDK::IType* result = resolved(sampler->get_return_type());
    const int size = vector_size(result);
    if (size == 2)
        print_code(".xy");
    else if (size == 3)
        print_code(".xyz");
    else if (size == 1 || size == 0)
        print_code(".x");
}

// Accepts two shapes of node: one with the text "expression", which wraps a plain expression, and
// one whose children are type, name and value in that order. No semicolon is written, so the
// caller has to close the text.
void Gl_code_generator::generate_condition(const St_node* condition)
{
    if (!condition)
        return;
    if (text_of(condition) == "expression") {
        generate_expression(condition->get_first_child(), false);
        return;
    }
    const St_node* type = condition->get_first_child();
    const St_node* name = type ? type->get_sibling() : nullptr;
    const St_node* value = name ? name->get_sibling() : nullptr;
    // build_type_name hands over an array that the caller must free, hence the array form of
    // unique_ptr.
    std::unique_ptr<char[]> type_name(type ? type->build_type_name() : nullptr);
    print_code("%s %s = ", remap_type(type_name ? type_name.get() : "").c_str(),
               remap_variable_id("kvd_" + text_of(name)).c_str());
    const VSDK::IType* declared = resolved(expression_type(name));
    const VSDK::IType* given = resolved(expression_type(value));
    // GLSL does not turn a float into an int by itself, so int n = 2.5 is written with int(2.5) as
    // its value. Types that already agree leave cast null and the value bare.
    const char* cast = is_integer_type(declared) && is_floating_type(given)   ? "int"
                       : is_floating_type(declared) && is_integer_type(given) ? "float"
                                                                              : nullptr;
    if (cast)
        print_code("%s(", cast);
    generate_expression(value, false);
    if (cast)
        print_code(")");
}

// Each identifier in the list becomes a complete declaration of its own, so float a, b yields two
// statements on one line. An array has its elements assigned after the semicolon, while other
// values follow the name as an initialiser. With without_initial_value set, neither form is
// printed.
void Gl_code_generator::generate_variable_decl(bool as_uniform, const St_node* declaration, bool without_initial_value)
{
    const St_node* specifiers = declaration ? declaration->get_child(Node::VARIABLE_SPECIFIERS) : nullptr;
    const St_node* type_node = specifiers ? St_node::get_type_child(specifiers) : nullptr;
    std::unique_ptr<char[]> type_name(type_node ? type_node->build_type_name() : nullptr);
    // The unit's own type list is asked first and the built-in types only when it has no entry. If
    // both fail, declared stays null and the conversions below are passed over.
    const VSDK::IType* declared =
        resolved(m_cu && type_name ? m_cu->get_instance_type_list().lookup(type_name.get()) : nullptr);
    if (!declared && SYNTAX_TREE::mod_syntax_tree && type_name)
        declared = resolved(SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type(type_name.get()));
    // These types get no GLSL variable: the whole list of names shrinks to an empty line.
    if (declared && (declared->is_occlusion_options() || declared->is_irradiance_options() ||
                     declared->is_light_iterator_options() || declared->is_texture_sampler())) {
        print_code("\n");
        return;
    }
    const bool texture = declared && declared->is_texture();
    const St_node* names = declaration ? declaration->get_child(Node::INIT_IDENTIFIER_LIST) : nullptr;
    for (const St_node* identifier = names ? names->get_first_child() : nullptr; identifier;
         identifier = identifier->get_sibling()) {
        const std::string name = text_of(identifier);
        const std::string printed = remap_variable_id("kvd_" + name);
        const St_node* dimension = identifier->get_child(Node::ARRAY_DIMENSION);
        const St_node* literal = identifier->get_child(Node::ARRAY_LITERAL);
        const St_node* first = identifier->get_first_child();
        const St_node* initial = first && first->get_node_type() != Node::ARRAY_DIMENSION ? first : nullptr;
        // An array literal is handled through literal further down, so it must not be taken for a
        // plain initial value as well.
        if (initial && initial->get_node_type() == Node::ARRAY_LITERAL)
            initial = nullptr;
        if (as_uniform)
            print_code("uniform ");
        generate_type_name(type_node);
        print_code("%s", printed.c_str());
        int size = 0;
        bool sized = false;
        // The size comes from the first source that exists, beginning with the number in the
        // brackets. With empty brackets and a literal of three elements it is 3.
        if (dimension) {
            sized = true;
            if (const St_node* given = dimension->get_first_child()) {
                size = given->parse_to_int();
                if (size < 0)
                    size = 0;
            } else if (literal) {
                size = literal->get_child_count();
            } else if (initial) {
                const VSDK::IType* value = resolved(expression_type(initial));
                const VSDK::IType_array* array = value ? value->as_array() : nullptr;
                size = array && array->is_sized() ? array->get_size() : 0;
            } else {
                // Without brackets' number or value, the size is the one recorded for the input
                // under its Korvid name, not the printed one. A missing or negative record counts
                // as 0, and the declaration then gets [1].
                const Gl_inputs::Value* recorded = m_inputs.get_value(name.c_str());
                size = recorded && *recorded >= 0 ? *recorded : 0;
            }
            print_code("[%d]", at_least_one(size));
        }
        const VSDK::IType* value_type = resolved(expression_type(initial));
        if (!without_initial_value && !dimension && initial) {
            if (is_integer_type(declared) && is_floating_type(value_type)) {
                print_code(" = int(");
                generate_expression(initial, false);
                print_code(")");
            } else if (is_floating_type(declared) && is_integer_type(value_type)) {
                print_code(" = float(");
                generate_expression(initial, false);
                print_code(")");
            } else if (declared && declared->is_vector() && value_type && value_type->is_atomic()) {
                // A spectrum fills three components, so a four-component target gets 1.0 as its
                // last one: vec4(s,1.0).
                if (vector_size(declared) == 4 && value_type->is_spectrum()) {
                    print_code(" = vec4(");
                    generate_expression(initial, false);
                    print_code(",1.0)");
                } else {
                    // The constructor of the vector type spreads a scalar over all components, as
                    // in vec3(0.5); GLSL has no implicit conversion from scalar to vector.
                    print_code(" = %s(", remap_type(declared->get_name()).c_str());
                    generate_expression(initial, false);
                    print_code(")");
                }
            } else if (declared && declared->is_trace_options()) {
                print_code(" = Trace_options(%s,true)", map_string_literal("reflect").c_str());
            } else if (declared && !declared->is_array() && !is_string_texture_init(declared, value_type, initial)) {
                print_code(" = ");
                generate_expression(initial, false);
            }
        }
        if (!without_initial_value && !dimension && !initial && declared && declared->is_sample_iterator())
            // GLSL leaves a structure without initialiser undefined; a default iterator
            // draws one sample.
            print_code(" = %s(1)", remap_type("Sample_iterator").c_str());
        if (!without_initial_value && !dimension && !initial && declared && declared->is_trace_options())
            print_code(" = Trace_options(%s,true)", map_string_literal("reflect").c_str());
        print_code(";");
        // The companion carries the same qualifier and array size as the texture, so one index
        // serves both. A uniform T of size 3 is followed by uniform vec4 T_props[3];
        // generate_selection reads width, height and depth from it.
        if (texture) {
            if (as_uniform)
                print_code(" uniform");
            if (sized)
                print_code(" vec4 %s_props[%d];", printed.c_str(), at_least_one(size));
            else
                print_code(" vec4 %s_props;", printed.c_str());
        }
        if (!without_initial_value) {
            // The literal is unrolled into assignments: for a printed name a and the elements 4
            // and 7 the text is a[0] = 4; a[1] = 7;
            if (literal && !is_string_texture_init(declared, expression_type(literal), literal)) {
                int i = 0;
                for (const St_node* element = literal->get_first_child(); element; element = element->get_sibling(), ++i) {
                    print_code(" %s[%d] = ", printed.c_str(), i);
                    generate_expression(element, false);
                    print_code(";");
                    if (texture) {
                        print_code(" %s_props[%d] = ", printed.c_str(), i);
                        // The suffix is glued to the element's text, so a texture element printed
                        // as T copies T_props along with T.
                        generate_expression(element, false);
                        print_code("_props;");
                    }
                }
            } else if (initial) {
                // An array value is copied element by element, with the expression printed again
                // for each index. For printed names a and b and a size of 2 this gives a[0] =
                // b[0]; a[1] = b[1]; and texture arrays copy the matching companion entries too.
                const VSDK::IType_array* array = value_type ? value_type->as_array() : nullptr;
                if (array && array->is_sized() && !is_string_texture_init(declared, value_type, initial))
                    for (int i = 0; i < array->get_size(); ++i) {
                        print_code(" %s[%d] = ", printed.c_str(), i);
                        generate_expression(initial, false);
                        print_code("[%d];", i);
                        if (texture) {
                            print_code(" %s_props[%d] = ", printed.c_str(), i);
                            generate_expression(initial, false);
                            print_code("_props[%d];", i);
                        }
                    }
            }
        }
    }
    print_code("\n");
}

} // namespace GEN_GL
} // namespace QV

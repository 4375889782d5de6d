// Runtime type codes, spaces and sampler arguments, and the C++ text of the language's state
// functions: calls on the state, numbered wrappers, constants and space transforms.
#include "compiler/back_cpp/gen_swrc_gen.h"

#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

#include <cstring>

namespace QV {
namespace GEN_SWRC {

using SYNTAX_TREE::St_node;
using SYNTAX_TREE::node_text;
using VSDK::IType;
using VSDK::IType_atomic;
// Short name for the syntax tree interface; the code below uses it only to reach the node kind
// constants, such as Node::STRING_LITERAL.
typedef VSDK::ISyntax_tree Node;

namespace {

// Half and float share the scalar code, so the generated text makes no difference between them. A
// code with no case of its own falls to Type_code::XXX, the same text generate_type_code_str gives
// for a type it cannot describe.
const char* atomic_code(IType_atomic::Code code)
{
    switch (code) {
    case IType_atomic::CODE_BOOL: return "Type_code::BOOL";
    case IType_atomic::CODE_INT: return "Type_code::INT";
    case IType_atomic::CODE_HALF:
    case IType_atomic::CODE_FLOAT: return "Type_code::SCALAR";
    case IType_atomic::CODE_DOUBLE: return "Type_code::DSCALAR";
    case IType_atomic::CODE_TEXTURE1D: return "Type_code::TEXTURE1D";
    case IType_atomic::CODE_TEXTURE2D: return "Type_code::TEXTURE2D";
    case IType_atomic::CODE_TEXTURE3D: return "Type_code::TEXTURE3D";
    case IType_atomic::CODE_TEXTURECUBE: return "Type_code::TEXTURE_CUBE";
    case IType_atomic::CODE_SPECTRUM: return "Type_code::SPECTRUM";
    case IType_atomic::CODE_STRING: return "Type_code::STRING";
    case IType_atomic::CODE_SHADER: return "Type_code::SHADER";
    case IType_atomic::CODE_BSDF: return "Type_code::BSDF";
    case IType_atomic::CODE_VOID: return "void";
    default: return "Type_code::XXX";
    }
}

// Compares the filter argument with a fixed table. Text that matches no row, the empty text
// included, gives Texture_filter::FAST, and nothing is reported here.
const char* filter_constant(const std::string& text)
{
    static const char* const rows[][2] = {
        {"box", "Texture_filter::BOX"},        {"triangle", "Texture_filter::TRIANGLE"},
        {"gauss", "Texture_filter::GAUSS"},    {"cmitchell", "Texture_filter::CMITCHELL"},
        {"clanczos", "Texture_filter::CLANCZOS"}, {"none", "Texture_filter::NONE"},
        {"data", "Texture_filter::DATA"},
    };
    for (const auto& row : rows)
        if (text == row[0])
            return row[1];
    return "Texture_filter::FAST";
}

// The names "world" and "internal" share one constant. gen_transform_call compares the texts made
// here, so a transform between those two spaces drops out altogether. A name outside the list
// gives COORD_UNDEFINED without an error.
const char* space_id(const std::string& name)
{
    if (name == "world" || name == "internal")
        return "State::COORD_WORLD";
    if (name == "object")
        return "State::COORD_OBJECT";
    if (name == "camera")
        return "State::COORD_CAMERA";
    if (name == "raster")
        return "State::COORD_RASTER";
    if (name == "light")
        return "State::COORD_LIGHT";
    return "State::COORD_UNDEFINED";
}

} // namespace

// Builds the code as C++ text by testing the kinds of type one after another. A missing type, or
// one that no branch can describe, gives Type_code::XXX, so a caller can paste the result into an
// argument list without testing it first.
std::string Swrc_code_generator::generate_type_code_str(const IType* type) const
{
    if (!type)
        return "Type_code::XXX";
    // The colour test runs before aliases are stripped and before the structural branches, so a
    // colour keeps its own code whatever its structure is.
    if (type->is_color() || type->is_color3())
        return "Type_code::COLOR";
    // An array is described by its element and its count is lost: float[4] gives
    // Type_code::SCALAR, just as a single float does.
    const IType* t = VSDK::skip_type_alias(type);
    if (t && t->is_array())
        t = t->as_array()->get_element_type();
    if (!t)
        return "Type_code::XXX";
    if (const VSDK::IType_atomic* atomic = t->as_atomic())
        return atomic_code(atomic->get_code());
    if (const VSDK::IType_vector* vector = t->as_vector()) {
        const VSDK::IType_atomic* element = vector->get_element_type();
        const int size = vector->get_size();
        // Codes are built only for two to four elements. Another size would make up a constant
        // name by joining text, so it is turned away here.
        if (!element || size < 2 || size > 4)
            return "Type_code::XXX";
        const char* stem = nullptr;
        const char* tail = "";
        switch (element->get_code()) {
        case IType_atomic::CODE_BOOL: stem = "Type_code::VECTOR"; tail = "B"; break;
        case IType_atomic::CODE_INT: stem = "Type_code::VECTOR"; tail = "I"; break;
        case IType_atomic::CODE_HALF:
        case IType_atomic::CODE_FLOAT: stem = "Type_code::VECTOR"; break;
        case IType_atomic::CODE_DOUBLE: stem = "Type_code::DVECTOR"; break;
        default: return "Type_code::XXX";
        }
        // For int3 the parts are "Type_code::VECTOR", "3" and "I", which give Type_code::VECTOR3I.
        // A double2 gives Type_code::DVECTOR2, and a float4 gives Type_code::VECTOR4 with an empty
        // tail.
        return stem + std::to_string(size) + tail;
    }
    if (const VSDK::IType_matrix* matrix = t->as_matrix()) {
        const VSDK::IType_atomic* element = matrix->get_element_type();
        const int r = matrix->get_rows(), c = matrix->get_columns();
        if (!element || !element->is_floating() || r < 2 || r > 4 || c < 2 || c > 4)
            return "Type_code::XXX";
        // Rows come first: three rows and four columns give Type_code::MATRIX3x4. The element type
        // leaves no trace in the name.
        return "Type_code::MATRIX" + std::to_string(r) + "x" + std::to_string(c);
    }
    if (t->is_struct() || t->is_particle_map() || t->is_light_profile()) {
        if (t->is_particle_map())
            return "Type_code::PARTICLEMAP";
        if (t->is_light_profile())
            return "Type_code::LIGHTPROFILE";
        return "Type_code::STRUCT";
    }
    return "Type_code::XXX";
}

// A literal space name is settled now and becomes a State constant. Any other expression is known
// only when the shader runs, so the generated code asks the state to look the name up.
std::string Swrc_code_generator::gen_coordsys_id_str(const St_node* node, const std::string& state)
{
    if (node && node->get_node_type() == Node::STRING_LITERAL)
        return space_id(text_of(node));
    return state + "->get_coordsystem(" + generate_expr_str(node, false, 0, state) + ")";
}

// Shared by the point, vector and normal transforms; kind is pasted into the name of the runtime
// method. The call's arguments are read in the order source space, target space, value.
std::string Swrc_code_generator::gen_transform_call(const St_node* call, const char* kind, const std::string& state)
{
    const St_node* arguments = call ? call->get_child(Node::CALL_ARGUMENTS) : nullptr;
    const St_node* from = arguments ? arguments->get_child(0) : nullptr;
    const St_node* to = arguments ? arguments->get_child(1) : nullptr;
    const St_node* value = arguments ? arguments->get_child(2) : nullptr;
    const std::string a = gen_coordsys_id_str(from, state);
    const std::string b = gen_coordsys_id_str(to, state);
    // The generated texts are compared, not the names in the source. Equal constants, or the same
    // runtime expression on both sides, mean nothing has to be transformed, so only the value is
    // written.
    if (a == b)
        return generate_expr_str(value, true, 0, state);
    return state + "->transform_" + kind + "(" + a + "," + b + "," + generate_expr_str(value, false, 0, state) + ")";
}

// Writes the texture, then the coordinate if there is one, then the filter, without the enclosing
// parentheses. The callers supply those together with the constructor name.
std::string Swrc_code_generator::generate_texture_sampler_arguments_str(const IType* sampler, const St_node* arguments)
{
    std::string out;
    const St_node* first = arguments ? arguments->get_child(0) : nullptr;
    const St_node* second = arguments ? arguments->get_child(1) : nullptr;
    const St_node* third = arguments ? arguments->get_child(2) : nullptr;
    out += generate_expr_str(first, false, 0, "state");
    if (second) {
        out += ",";
        const IType* s = VSDK::skip_type_alias(sampler);
        const IType* coordinate = s && s->as_texture_sampler() ? VSDK::skip_type_alias(s->as_texture_sampler()->get_coord_type()) : nullptr;
        // The number of components the sampler expects. A floating scalar, an unknown type or a
        // type that is no vector counts as 1, which switches off the widening below.
        const int d = !coordinate || coordinate->is_floating() ? 1 : (coordinate->as_vector() ? coordinate->as_vector()->get_size() : 1);
        const IType* at = VSDK::skip_type_alias(node_type(second));
        const std::string text = generate_expr_str(second, false, 0, "state");
        // A single floating value given to a sampler with a vector coordinate is widened
        // explicitly: for two components, 0.5 becomes Vector2(0.5). A value that already has
        // another type is written as it stands.
        if (d < 2 || !at || !at->is_floating())
            out += text;
        else
            out += "Vector" + std::to_string(d) + "(" + text + ")";
        if (third)
            out += std::string(",") + filter_constant(text_of(third));
    }
    return out;
}

std::string Swrc_code_generator::pair_name_text(const St_node* name, const std::string& state)
{
    return variable_name_text(name, state);
}

// Turns one call of a state function into a C++ expression and returns it; nothing is printed
// here. The id selects the form, s is the text by which the generated code reaches the state, and
// derivative matters only to case 0. The wrappers are named by a call's place in a list, so the
// same call node must be passed that was put into that list.
std::string Swrc_code_generator::generate_state_func_call_str(int id, const St_node* call, int derivative,
                                                              const std::string& s)
{
    const St_node* arguments = call ? call->get_child(Node::CALL_ARGUMENTS) : nullptr;
    // These helpers accept a call without an argument list: arg then gives null. pt and bt write
    // an argument as an expression, differing only in the flag passed on, while name takes the
    // bare text for comparison with fixed words.
    auto arg = [&](int i) { return arguments ? arguments->get_child(i) : nullptr; };
    auto pt = [&](int i) { return generate_expr_str(arg(i), false, 0, s); };
    auto bt = [&](int i) { return generate_expr_str(arg(i), true, 0, s); };
    auto name = [&](int i) { return text_of(arg(i)); };
    const int count = arguments ? arguments->get_child_count() : 0;
    switch (id) {
    case 0: {
        // The derivative chooses the symbol the index is added to. If the arguments print as 2 and
        // 0, no derivative gives State_sym::TEXTURE+2 and component [0], while derivative 1 gives
        // State_sym::TEXTURE_DX+2.
        const char* symbol = derivative == 1 ? "TEXTURE_DX+" : derivative == 2 ? "TEXTURE_DY+" : "TEXTURE+";
        return s + "->get_vector4(static_cast<State_sym::Id>(State_sym::" + symbol + bt(0) + "))[" + bt(1) + "]";
    }
    // The answer is a constant, so neither the state nor the arguments appear in the text.
    case 1:
        return "4";
    case 2: {
        // Only "glossy" and "diffuse" are compared; every other name counts as specular. The
        // closing parenthesis is part of the chosen text.
        const std::string n = name(0);
        return "is_ray_dispersal_group(" + s + "->get_ray_flags()," +
               (n == "glossy" ? "RAY_GLOSSY)" : n == "diffuse" ? "RAY_DIFFUSE)" : "RAY_SPECULAR)");
    }
    case 3: {
        // The first name is accepted with a blank or an underscore. A name that matches none of
        // the tests selects the light map group.
        const std::string n = name(0);
        const char* group = n == "final gather" || n == "final_gather" ? "RAY_FINALGATHER)"
                            : n == "hull"                               ? "RAY_HULL)"
                            : n == "volume"                             ? "RAY_VOLUME)"
                                                                        : "RAY_LIGHTMAP)";
        return "is_ray_history_group(" + s + "->get_ray_flags()," + group;
    }
    case 4: {
        // The wrapper's number is the call's position in m_trace_calls. Changing that list's order
        // between writing the wrappers and writing the calls would join a call to the wrong
        // wrapper.
        std::string out = "trace_" + std::to_string(list_position(m_trace_calls, call)) + index_suffix() + "(" + s +
                          ",Ray_diff_base(" + bt(0) + "," + bt(1) + "," + bt(2) + ")," + bt(3);
        // From the fifth argument on, arguments form pairs of a name and a variable, and each pair
        // becomes a definition, a type code and an address. A name at the end without a partner is
        // left out: with seven arguments, 4 and 5 are paired and 6 is dropped.
        for (int i = 4; i + 1 < count; i += 2)
            out += ",Variable_def(" + pair_name_text(arg(i), s) + ")," + generate_type_code_str(node_type(arg(i + 1))) +
                   ",&" + pt(i + 1);
        return out + ")";
    }
    case 6:
        return "Spectrum(" + s + "->shadowing())";
    case 7: {
        static const char* const rays[][2] = {{"eye", "RAY_EYE)"},       {"transparent", "RAY_TRANSPARENT)"},
                                              {"reflect", "RAY_REFLECT)"}, {"refract", "RAY_REFRACT)"},
                                              {"shadow", "RAY_SHADOW)"},   {"occlusion", "RAY_OCCLUSION)"},
                                              {"environment", "RAY_ENVIRONMENT)"}};
        const std::string n = name(0);
        for (const auto& row : rays)
            if (n == row[0])
                return s + "->get_trace_depth(" + row[1];
        // A name that matches no row asks for the depth over all seven kinds of ray at once.
        return s + "->get_trace_depth(RAY_EYE|RAY_TRANSPARENT|RAY_REFLECT|RAY_REFRACT|RAY_SHADOW|RAY_OCCLUSION|RAY_ENVIRONMENT)";
    }
    case 8:
        return s + "->occlusion(" + pt(0) + ")";
    case 9:
        // The address of the second argument is taken, so its text must name something that can be
        // written to, not a computed value.
        return s + "->get_shader_parameter(" + bt(0) + "," + generate_type_code_str(node_type(arg(1))) + ",&" + pt(1) + ")";
    case 10:
    case 11:
    case 12:
    case 13: {
        // The format must be a C text: a String is handed over as its characters.
        const IType* format = VSDK::skip_type_alias(node_type(arg(0)));
        std::string out = "log_" + std::to_string(list_position(m_log_calls, call)) + index_suffix() + "(" + s + "," +
                          (format && format->is_string() ? "(" + pt(0) + ").c_str()" : bt(0));
        // The remaining arguments follow the format in order. One whose type is named String is
        // passed as its characters, in the same way as the format.
        for (int i = 1; i < count; ++i) {
            const IType* t = node_type(arg(i));
            if (t && std::strcmp(t->get_name(), "String") == 0)
                out += ",(" + pt(i) + ").c_str()";
            else
                out += "," + pt(i);
        }
        return out + ")";
    }
    // The tests run from the special to the general: equal spaces first, then pairs with "light",
    // then the rest. Pairs with "light" pass two space constants to get_transform, while the other
    // pairs use a getter named after both spaces, so "object" to "world" calls
    // get_object_to_world().
    case 14: {
        const std::string from = name(0), to = name(1);
        static const char* const spaces[] = {"object", "world", "camera", "light", "raster"};
        auto coord = [](const std::string& space) { return std::string(space_id(space)); };
        auto known = [&](const std::string& space) {
            for (const char* sp : spaces)
                if (space == sp)
                    return true;
            return false;
        };
        // The name must also be a known one: two equal but unknown names go on to the error below
        // instead of quietly becoming an identity.
        if (from == to && (known(from) || from == "internal"))
            // The same space on both sides: the identity, which the runtime names itself.
            return "Matrix4x4f(Matrix4x4f::IDENTITY_TAG)";
        if (from == "light" && to != "internal")
            return known(to) ? "Matrix4x4f(Matrix4x4f::TRANSPOSED_COPY_TAG," + s +
                                   "->get_transform(State::COORD_LIGHT," + coord(to).substr(7) + "))"
                             : std::string();
        if (to == "light" && from != "internal")
            return known(from) ? "Matrix4x4f(Matrix4x4f::TRANSPOSED_COPY_TAG," + s + "->get_transform(" + coord(from) +
                                     ",State::COORD_LIGHT))"
                               : std::string();
        // Here "internal" counts as a space too, also together with "light", which the two
        // branches above leave to the named getters.
        auto plain = [&](const std::string& space) { return known(space) || space == "internal"; };
        if (!plain(from) || !plain(to)) {
            // The error is logged and an identity matrix is still returned, so the surrounding
            // expression stays complete.
            log_error(42, "unknown space in get_transform(\"%s\",\"%s\")", from.c_str(), to.c_str());
            return "Matrix4x4f(Matrix4x4f::IDENTITY_TAG)";
        }
        return "Matrix4x4f(Matrix4x4f::TRANSPOSED_COPY_TAG," + s + "->get_" + from + "_to_" + to + "())";
    }
    case 15:
        return gen_transform_call(call, "point", s);
    case 16:
        return gen_transform_call(call, "vector", s);
    case 17:
        return gen_transform_call(call, "normal", s);
    case 21:
        return s + "->direct_light(" + generate_in_direct_light_params_str(arguments) + ")";
    case 22:
        return s + "->indirect_light(" + generate_in_direct_light_params_str(arguments) + ")";
    case 23:
        return "Spectrum(" + s + "->irradiance(" + pt(0) + "))";
    case 24:
        // The size is taken with sizeof from the receiving variable itself, so the size and the
        // address in the call always belong to the same object.
        return s + "->get_ray_data(" + bt(0) + ".c_str()," + generate_type_code_str(node_type(arg(1))) + ",sizeof(" + bt(1) +
               "),&" + bt(1) + ")";
    case 25:
        // The test for children keeps an empty argument list from producing a call on an argument
        // that does not exist.
        return arguments && arguments->has_children() ? s + "->clear_ray_data(" + bt(0) + ".c_str())"
                                                      : s + "->clear_ray_data()";
    case 26: {
        // Only a literal that names a known source can be answered by the runtime. For anything
        // else the generated text is plainly false.
        const St_node* a = arg(0);
        const char* source = a && a->get_node_type() == Node::STRING_LITERAL
                                 ? SHADER::scene_data_to_source_id_str(node_text(a))
                                 : nullptr;
        return source ? s + "->exists_scene_data(" + source + ")" : "false";
    }
    case 27:
    case 28: {
        const bool get = id == 28;
        // What stands in for the call when it cannot be made: false for id 28, which reports
        // success, and the text of the second argument for id 27, which gives a value.
        const std::string fallback = get ? "false" : bt(1);
        const St_node* a0 = arg(0);
        const St_node* a2 = arg(2);
        // Both the name and the kind are turned into constants now, so both must be literals.
        // Otherwise the call is replaced by the fallback.
        if (!a0 || !a2 || a0->get_node_type() != Node::STRING_LITERAL || a2->get_node_type() != Node::STRING_LITERAL)
            return fallback;
        const char* source = SHADER::scene_data_to_source_id_str(node_text(a0));
        const std::string k = text_of(a2);
        const char* kind = k == "data" ? "State::SCENE_DATA" : k == "bbox min" ? "State::SCENE_ATTR_BBOX_MIN"
                                                            : k == "bbox max" ? "State::SCENE_ATTR_BBOX_MAX"
                                                                              : nullptr;
        if (!source || !kind)
            return fallback;
        std::string out = std::string(get ? "get_scene_data_" : "scene_data_") +
                           std::to_string(list_position(m_scene_data_calls, call)) + index_suffix() + "(" + s + "," +
                           source + "," + kind + ",";
        // The arguments from the fourth on select the element and may only be integers or strings.
        // Each writes its own comma, because the type code always follows after the loop.
        for (int i = 3; i < count; ++i) {
            const IType* t = VSDK::skip_type_alias(node_type(arg(i)));
            if (t && (t->is_integer() || t->is_string())) {
                out += t->is_string() ? "(" + bt(i) + ").c_str()," : bt(i) + ",";
            } else {
                log_error(668, "in call to %sscene_data: invalid argument type %s", get ? "get_" : "",
                          t ? t->get_name() : "");
                // The zero holds the place of the refused argument, so that the ones after it keep
                // their positions.
                out += "0,";
            }
        }
        return out + generate_type_code_str(node_type(arg(1))) + "," + bt(1) + ")";
    }
    default:
        // Reached for an id without a case. The empty text returned leaves a gap in the
        // expression, so the logged error is what tells the user.
        log_error(41, "System Error: Encountered unknown state function %d", id);
        return std::string();
    }
}

// Writes an optional light iterator, then three flags and three addresses in the order diffuse,
// glossy, specular, then one address for the combined light. Parts that were not asked for become
// false or 0. Direct and indirect light share this layout.
std::string Swrc_code_generator::generate_in_direct_light_params_str(const St_node* arguments)
{
    std::string out;
    const St_node* a = arguments ? arguments->get_first_child() : nullptr;
    auto text = [&](const St_node* n) { return generate_expr_str(n, true, 0, "state"); };
    const IType* first = VSDK::skip_type_alias(node_type(a));
    if (first && first->is_light_iterator()) {
        out += text(a) + ", ";
        a = a->get_sibling();
    }
    std::vector<const St_node*> rest;
    for (; a; a = a->get_sibling())
        rest.push_back(a);
    if (rest.empty())
        return out;
    const IType* sel = VSDK::skip_type_alias(node_type(rest[0]));
    // Without a selector the flags are all true. One variable takes the combined light in the last
    // place; three take the parts in their fixed order, and the last place is then 0.
    if (sel && sel->is_spectrum()) {
        if (rest.size() == 1)
            return out + "true, true, true, 0, 0, 0, &" + text(rest[0]);
        if (rest.size() == 3)
            return out + "true, true, true, &" + text(rest[0]) + ", &" + text(rest[1]) + ", &" + text(rest[2]) + ", 0";
        return out;
    }
    if (!sel || !sel->is_string())
        return out;
    const std::string selector = text_of(rest[0]);
    static const char letters[] = {'d', 'g', 's'};
    // One letter asks for one part: "g" with x gives false, true, false, 0, &x, 0, 0.
    if (selector.size() == 1 && rest.size() == 2) {
        for (char l : letters)
            out += selector[0] == l ? "true, " : "false, ";
        for (char l : letters)
            out += selector[0] == l ? "&" + text(rest[1]) + ", " : std::string("0, ");
        return out + "0";
    }
    // Two letters ask for two parts. With one variable they are combined: "dg" with x gives true,
    // true, false, 0, 0, 0, &x. With two, each variable follows its letter: "sd" with x and y
    // gives true, false, true, &y, 0, &x, 0.
    if (selector.size() == 2 && (rest.size() == 2 || rest.size() == 3)) {
        for (char l : letters)
            out += selector[0] == l || selector[1] == l ? "true, " : "false, ";
        if (rest.size() == 2)
            return out + "0, 0, 0, &" + text(rest[1]);
        for (char l : letters)
            out += selector[0] == l ? "&" + text(rest[1]) + ", "
                                    : selector[1] == l ? "&" + text(rest[2]) + ", " : std::string("0, ");
        return out + "0";
    }
    return out;
}

} // namespace GEN_SWRC

namespace SHADER {

// Maps a scene data name to the runtime's constant. A null name or one outside the table gives
// null, which the state functions above take to mean that the data can never be found. The text
// returned is static and must not be freed.
const char* scene_data_to_source_id_str(const char* name)
{
    static const char* const rows[][2] = {{"qv_instance", "State::INSTANCE_DATA"},
                                          {"qv_object", "State::OBJECT_DATA"},
                                          {"qv_primitive", "State::PRIMITIVE_DATA"},
                                          {"qv_options", "State::OPTIONS_DATA"}};
    for (const auto& row : rows)
        if (name && std::strcmp(name, row[0]) == 0)
            return row[1];
    return nullptr;
}

} // namespace SHADER
} // namespace QV

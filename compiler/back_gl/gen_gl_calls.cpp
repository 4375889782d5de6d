// Calls, constructor calls, methods called on objects of the special types, and the calls of
// state functions (space transforms above all) as GLSL text.
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/back_gl/gen_gl_print.h"

#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/itype.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace QV {
namespace GEN_GL {

using SYNTAX_TREE::St_node;
// Shorthand for the class whose node type constants (FUNCTION_CALL, STRING_LITERAL,
// STATE_FUNCTION_REFERENCE) the functions below compare with.
typedef VSDK::ISyntax_tree Node;

namespace {

// Collects the argument nodes of a call in source order. The list is empty when the call has no
// argument node, so callers test its size before indexing. The nodes still belong to the tree.
std::vector<const St_node*> arguments_of(const St_node* node)
{
    std::vector<const St_node*> list;
    for (const St_node* child = call_arguments(node) ? call_arguments(node)->get_first_child() : nullptr; child;
         child = child->get_sibling())
        list.push_back(child);
    return list;
}

// The name of the type after its aliases ("int" for a "const int" literal).
std::string type_name(const VSDK::IType* type)
{
    type = resolved(type);
    // A missing type or a type without a name gives the empty string, so comparisons with names
    // such as "int" or "State" simply fail instead of needing a null test at each caller.
    return type && type->get_name() ? type->get_name() : "";
}

// Views, so that each test is a length compare, then a few bytes, all inline.
bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names)
{
    for (const std::string_view candidate : names)
        if (name == candidate)
            return true;
    return false;
}

// Space matrices by from-space row and to-space column; -1 on the diagonal.
const int space_map[5][5] = {
    {-1, 45, 46, 47, 48}, {53, -1, 54, 55, 56}, {49, 50, -1, 51, 52}, {57, 59, 58, -1, 60}, {61, 62, 63, 64, -1},
};

// These are the numbers a STATE_FUNCTION_REFERENCE node carries as its int value, which
// find_transform_function_references passes straight to is_transform. They come with the tree, so
// they cannot be renumbered here, and the sequence has gaps at 11, 12 and 19.
enum {
    F_GET_TEXTURE_COMPONENT = 0, F_GET_TEXTURE_DIMENSION = 1, F_IS_RAY_DISPERSAL_GROUP = 2,
    F_IS_RAY_HISTORY_GROUP = 3, F_TRACE = 4, F_TRACE_IMMEDIATE = 5, F_SHADOWING = 6, F_GET_TRACE_DEPTH = 7,
    F_OCCLUSION = 8, F_GET_SHADER_PARAMETER = 9, F_ERROR = 10, F_PROGRESS = 13, F_GET_TRANSFORM = 14,
    F_TRANSFORM_POINT = 15, F_TRANSFORM_VECTOR = 16, F_TRANSFORM_NORMAL = 17, F_REFLECT_ENVIRONMENT = 18,
    F_TRACE_ENVIRONMENT = 20, F_DIRECT_LIGHT = 21, F_INDIRECT_LIGHT = 22, F_IRRADIANCE = 23, F_GET_RAY_DATA = 24,
    F_CLEAR_RAY_DATA = 25, F_EXISTS_SCENE_DATA = 26, F_SCENE_DATA = 27, F_GET_SCENE_DATA = 28
};

// The four functions whose arguments name a pair of coordinate spaces, and so may need one of the
// state's space matrices.
bool is_transform(int function)
{
    return function == F_GET_TRANSFORM || function == F_TRANSFORM_POINT || function == F_TRANSFORM_VECTOR ||
           function == F_TRANSFORM_NORMAL;
}

// The lookup function of a texture type below GLSL 1.30, which has no overloaded texture().
const char* legacy_lookup(const VSDK::IType* texture, std::string_view name)
{
    const VSDK::IType_atomic* atomic = texture ? texture->as_atomic() : nullptr;
    // Without an atomic type the code is -1, which leaves the choice to the function's name.
    const int code = atomic ? atomic->get_code() : -1;
    // For each dimension the type code or the name is enough, tested in the order 1D, 3D, cube. A
    // tex2D call on a texture of code CODE_TEXTURE3D therefore gives texture3D, since its name
    // matches none of the tests but its type matches the second.
    if (code == VSDK::IType_atomic::CODE_TEXTURE1D || name == "tex1D" || name == "tex1d")
        return "texture1D";
    if (code == VSDK::IType_atomic::CODE_TEXTURE3D || name == "tex3D" || name == "tex3d")
        return "texture3D";
    if (code == VSDK::IType_atomic::CODE_TEXTURECUBE || name == "texCUBE" || name == "texcube")
        return "textureCube";
    // The 2D lookup is also the answer when neither type nor name says anything else.
    return "texture2D";
}

} // namespace

// Prints ddx and ddy as the GLSL derivative multiplied by the differential_scale variable, the
// product in parentheses so that it can stand inside a larger expression. For any other node it
// returns false with nothing printed, and generate_function_call goes on with its own cases.
bool Gl_code_generator::generate_differential(const St_node* node)
{
    const std::string text = text_of(node);
    const std::string_view name = text;
    if (!node || node->get_node_type() != Node::FUNCTION_CALL || (name != "ddx" && name != "ddy"))
        return false;
    print_code("(%s * %s(", "differential_scale", remap_function(text.c_str()).c_str());
    bool first = true;
    for (const St_node* argument : arguments_of(node)) {
        if (!first)
            print_code(",");
        first = false;
        generate_expression(argument, true);
    }
    print_code("))");
    return true;
}

// Prints a call by trying special forms in turn: derivatives, all and any, clamp, pow, the
// functions that need float arguments, and texture lookups. Each of these prints the whole call
// and returns; what is left goes to generate_general_call, which alone adds the state argument and
// the texture properties.
void Gl_code_generator::generate_function_call(const St_node* node)
{
    if (generate_differential(node))
        return;
    const std::string text = text_of(node);
    // A view into text, so text has to stay alive and unchanged for as long as the tests below use
    // the name.
    const std::string_view name = text;
    const std::string mapped = remap_function(text.c_str());
    const std::vector<const St_node*> arguments = arguments_of(node);
    if (name == "all" || name == "any") {
        if (arguments.empty())
            return;
        const VSDK::IType* type = resolved(expression_type(arguments[0]));
        // GLSL's all() and any() accept only boolean vectors, so an argument of a number type
        // becomes a comparison. The zero is written in the argument's own type, because GLSL 1.10
        // does not convert an int to a float by itself.
        if (is_integer_type(type)) {
            print_code("(0 < ");
            generate_expression(arguments[0], false);
            print_code(")");
        } else if (is_floating_type(type)) {
            print_code("(0.0 < ");
            generate_expression(arguments[0], false);
            print_code(")");
        } else {
            print_code("%s(", mapped.c_str());
            generate_expression(arguments[0], false);
            print_code(")");
        }
        return;
    }
    // Arguments keep their types here; the float() wrapping further down is not applied to clamp.
    if (name == "clamp") {
        print_code("%s(", mapped.c_str());
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (i)
                print_code(",");
            generate_expression(arguments[i], false);
        }
        print_code(")");
        return;
    }
    // An integer exponent goes to a helper function: pow(i, 2) with an int i prints
    // integer_pow(i,2), and pow(x, 2) with a float x prints float_integer_pow(x,2). A call such as
    // pow(2, 0.5) matches neither and falls through to the next block, which wraps the 2 in
    // float().
    if (name == "pow" && arguments.size() >= 2) {
        const bool int0 = is_integer_type(expression_type(arguments[0]));
        const bool int1 = is_integer_type(expression_type(arguments[1]));
        if (int0 && int1)
            print_code("integer_pow(");
        else if (is_floating_type(expression_type(arguments[0])) && int1)
            print_code("float_integer_pow(");
        // This condition must stay the union of the two cases above. If it were narrower, a
        // helper's name would already be printed when the next block starts the call again; if
        // wider, arguments would appear with no name before them.
        if ((int0 && int1) || (!int0 && int1 && is_floating_type(expression_type(arguments[0])))) {
            generate_expression(arguments[0], false);
            print_code(",");
            generate_expression(arguments[1], false);
            print_code(")");
            return;
        }
    }
    // These functions take floats in the older GLSL versions, which neither overload them for int
    // nor convert one. Each integer argument is therefore wrapped by itself: max(i, 0.5) with an
    // int i gives max(float(i),0.5).
    if (name == "pow" ||
        is_one_of(name, {"fmod", "lerp", "max", "min", "smoothstep", "step", "cross", "distance", "dot",
                         "faceforward"})) {
        print_code("%s(", mapped.c_str());
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (i)
                print_code(",");
            const bool promote = is_integer_type(expression_type(arguments[i]));
            if (promote)
                print_code("float(");
            generate_expression(arguments[i], false);
            if (promote)
                print_code(")");
        }
        print_code(")");
        return;
    }
    if (is_one_of(name, {"tex1D", "tex2D", "tex3D", "texCUBE", "tex1d", "tex2d", "tex3d", "texcube"})) {
        std::string lookup = mapped;
        // Only the overloaded name needs replacing. If the remapping gave some other name, that
        // name is kept in every version.
        if (m_glsl_version < 130 && lookup == "texture")
            lookup = legacy_lookup(arguments.empty() ? nullptr : resolved(expression_type(arguments[0])), name);
        print_code("%s(", lookup.c_str());
        // Just the texture and its coordinate are passed on; further arguments of the Korvid call
        // are dropped.
        for (size_t i = 0; i < arguments.size() && i < 2; ++i) {
            if (i)
                print_code(",");
            generate_expression(arguments[i], true);
        }
        print_code(")");
        return;
    }
    generate_general_call(node, text);
}

// Gives the printed name of a called function and whether it may take the state argument, from a
// cache keyed by the Korvid name. The reference points into that cache, and a later call for the
// same name under another shader or unit rewrites the entry.
const Gl_code_generator::Call_name& Gl_code_generator::call_name(const std::string& name)
{
    // While no shader is current, the selected one stands for it in the cache test.
    const SYNTAX_TREE::Compilation_unit::Shader_decl* shader = m_current_shader ? m_current_shader : m_selected;
    // An unknown name gets a fresh entry here; its empty printed text makes the test below fail,
    // so it is filled in.
    Call_name& entry = m_call_names[name];
    // The same Korvid name can print differently from one shader to the next, because a method's
    // name carries the shader's name. An entry is therefore reused only if shader, unit and shader
    // name are all unchanged.
    if (!entry.printed.empty() && entry.shader == shader && entry.unit == m_unit && entry.shader_name == m_shader_name)
        return entry;
    entry.shader = shader;
    entry.unit = m_unit;
    entry.shader_name = m_shader_name;
    // A method is prefixed with the shader's name before remapping: shade in a shader named Glass
    // is remapped as Glass_shade. Other functions are remapped under their own name.
    entry.printed = remap_function(
        (is_method(name.c_str()) ? std::string(m_shader_name ? m_shader_name : "") + "_" + name : name).c_str());
    // GLSL built-ins, types declared in the unit and built-in types are ruled out: a built-in or a
    // constructor has no parameter for the state. Note that the first test uses the printed name
    // and the other two the Korvid name.
    entry.may_take_state = !m_glsl_builtins.count(entry.printed) && !unit_type_names().all.count(name) &&
                           !(SYNTAX_TREE::mod_syntax_tree && SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type(name.c_str()));
    return entry;
}

// Prints a call to a function with no special form. The state goes first where the callee takes
// it, State arguments written in the source are left out, integers passed to float parameters are
// converted, and each texture is followed by its properties.
void Gl_code_generator::generate_general_call(const St_node* node, const std::string& name)
{
    const Call_name& called = call_name(name);
    print_code("%s(", called.printed.c_str());
    const SYNTAX_TREE::Declaration* declaration = node->get_declaration();
    // Stays null when the call has no typed declaration; arguments are then printed without
    // conversion.
    const VSDK::IType_function* signature =
        declaration && declaration->get_type() ? resolved(declaration->get_type())->as_function() : nullptr;
    // A function counts as native if its declaration says so or if the text of the declaration's
    // node is "native". Native functions are called without the state.
    bool native = declaration && declaration->is_native();
    if (declaration && !native) {
        const St_node* tree = declaration->m_node;
        native = tree && text_of(tree) == "native";
    }
    const bool takes_state = !native && called.may_take_state;
    bool first = true;
    if (takes_state) {
        print_code("state");
        first = false;
    }
    // The position counts every argument, including State arguments that are skipped, so that it
    // still matches the declared parameters. For f(state, 3) with a float second parameter, the 3
    // is looked up at index 1, and the call prints as f(state,float(3)).
    int position = 0;
    for (const St_node* argument : arguments_of(node)) {
        const int i = position++;
        // The state was already printed above if the callee takes it, so printing it again would
        // pass it twice.
        if (type_name(expression_type(argument)) == "State")
            continue;
        if (!first)
            print_code(",");
        first = false;
        bool promote = false;
        // Arguments beyond the declared parameters have nothing to be compared with and are
        // printed unconverted.
        if (signature && i < signature->get_parameter_count()) {
            VSDK::IType* parameter = nullptr;
            signature->get_parameter(i, &parameter, nullptr, nullptr);
            promote = is_floating_type(parameter) && is_integer_type(expression_type(argument));
        }
        if (promote)
            print_code("float(");
        generate_expression(argument, true);
        if (promote)
            print_code(")");
        // A texture takes two places in the printed call: the texture and the variable holding its
        // properties. For an argument wood the second is kvd_wood_props, if the remapping leaves
        // these names alone. The name is built from the argument's own text, so this relies on the
        // argument being a plain name.
        const VSDK::IType* type = resolved(expression_type(argument));
        if (type && type->is_texture())
            print_code(",%s",
                       remap_variable_id("kvd_" + remap_variable_id(text_of(argument)) + "_props").c_str());
    }
    print_code(")");
}

// Finds the type a constructor call makes. The spelled type name, looked up among the unit's type
// instances, comes first, and the type recorded for the expression is the fallback. The result can
// be null, so callers test it.
const VSDK::IType* Gl_code_generator::constructed_type(const St_node* node) const
{
    const St_node* type_node = node ? node->get_first_child() : nullptr;
    // build_type_name hands over an array that the caller must free, hence the array form of
    // unique_ptr.
    std::unique_ptr<char[]> korvid_name(type_node ? type_node->build_type_name() : nullptr);
    const VSDK::IType* type =
        resolved(m_cu && korvid_name ? m_cu->get_instance_type_list().lookup(korvid_name.get()) : nullptr);
    return type ? type : resolved(expression_type(node));
}

// Prints a constructor call. Types that GLSL lacks or builds in another way are handled first, by
// the constructed type; all others become the remapped type name with the argument list.
void Gl_code_generator::generate_constructor_call(const St_node* node)
{
    const St_node* type_node = node->get_first_child();
    std::unique_ptr<char[]> korvid_name(type_node ? type_node->build_type_name() : nullptr);
    const std::string name = korvid_name ? korvid_name.get() : "";
    const VSDK::IType* type = constructed_type(node);
    const std::vector<const St_node*> arguments = arguments_of(node);
    // A sampler has no object of its own in the GLSL text: its first argument stands for it, and
    // any further ones are dropped.
    if (type && type->is_texture_sampler()) {
        if (!arguments.empty())
            generate_expression(arguments[0], true);
        return;
    }
    // Only an iterator with arguments is reported. One without arguments goes on to the general
    // form at the end. The constructor of zeros keeps the printed text an expression after the
    // error.
    if (type && type->is_light_iterator() && !arguments.empty()) {
        log_error(7, "Light_iterator parameters not supported");
        print_code("%s(vec3(0.0),vec3(0.0),0.0,0.0,vec3(0.0),vec3(0.0),vec3(0.0),0)",
                   remap_type("Light_iterator").c_str());
        return;
    }
    if (type && type->is_sample_iterator()) {
        if (arguments.empty()) {
            // An iterator without a count draws one sample in the preview: with none its
            // loop would never run.
            print_code("%s(1)", remap_type("Sample_iterator").c_str());
        } else if (arguments.size() == 1 && type_name(expression_type(arguments[0])) == "int") {
            print_code("%s(", remap_type("Sample_iterator").c_str());
            generate_expression(arguments[0], false);
            print_code(")");
        }
        return;
    }
    // Whether a texture is set is read from the w component of its properties. The suffix is glued
    // directly to the text printed for the argument, so that text has to end in the texture's
    // name.
    if (type && type->is_boolean() && arguments.size() == 1) {
        const VSDK::IType* argument = resolved(expression_type(arguments[0]));
        if (argument && argument->is_texture()) {
            print_code("bool(");
            generate_expression(arguments[0], false);
            print_code("_props.w != 0.0)");
            return;
        }
    }
    // A Spectrum fills three components, so the fourth is given as 1.0. This is limited to a
    // constructor with a single argument.
    if (type && type->is_vector() && arguments.size() == 1 && vector_size(type) == 4) {
        const VSDK::IType* argument = resolved(expression_type(arguments[0]));
        if (argument && argument->is_spectrum()) {
            print_code("vec4(");
            generate_expression(arguments[0], false);
            print_code(",1.0)");
            return;
        }
    }
    int rows = 0, columns = 0;
    if (matrix_shape(type, &rows, &columns)) {
        print_code("%s(", remap_function(name.c_str()).c_str());
        // GLSL 1.10 knows only square matrices, so the larger of the two dimensions is taken for
        // both: a type with 3 rows and 2 columns gives n = 3.
        const int n = rows > columns ? rows : columns;
        // Building one matrix from another needs GLSL 1.20, so the elements are written out one by
        // one. For n = 3 and an argument m this prints m[0][0],m[0][1] and so on to m[2][2], which
        // repeats the argument's text nine times. The first index is the column in GLSL, and its
        // constructors fill column by column, so the elements keep their places.
        if (arguments.size() == 1) {
            int from_rows = 0, from_columns = 0;
            matrix_shape(expression_type(arguments[0]), &from_rows, &from_columns);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    if (i || j)
                        print_code(",");
                    generate_expression(arguments[0], false);
                    print_code("[%d][%d]", i, j);
                }
        } else {
            // With several arguments they are passed on in source order, with nothing added or
            // rearranged.
            for (size_t i = 0; i < arguments.size(); ++i) {
                if (i)
                    print_code(",");
                generate_expression(arguments[i], false);
            }
        }
        print_code(")");
        return;
    }
    print_code("%s(", remap_function(name.c_str()).c_str());
    generate_expression_list(call_arguments(node));
    print_code(")");
}

// Prints a method called on an object of a special type, chosen by the object's type and then by
// the method's name. Nothing is printed when the type is null or no case matches.
void Gl_code_generator::generate_method_selection(const St_node* object, const VSDK::IType* type,
                                                  const St_node* member, const std::string& name)
{
    const std::vector<const St_node*> arguments = arguments_of(member);
    if (!type)
        return;
    // These two setters become assignments to fields of the kvd_ variable that belongs to the
    // object, since GLSL has no methods. A setter without an argument prints nothing.
    if (type->is_trace_options() && (name == "set_ray_type" || name == "enable_environment")) {
        if (arguments.empty())
            return;
        // GLSL has no strings, so the ray type's literal is replaced by what map_string_literal
        // gives for it.
        if (name == "set_ray_type") {
            print_code("kvd_%s.ray_type = %s", remap_variable_id(text_of(object)).c_str(),
                       map_string_literal(text_of(arguments[0])).c_str());
        } else {
            print_code("kvd_%s.enable_environment = ", remap_variable_id(text_of(object)).c_str());
            generate_expression(arguments[0], false);
        }
        return;
    }
    if (type->is_light_iterator() || type->is_light_iterator_options()) {
        print_code("false");
        return;
    }
    if (type->is_light_profile()) {
        generate_light_profile_lookup(object, member);
        return;
    }
    if (type->is_sample_iterator()) {
        static const char* const names[4] = {"sample", "sample2", "sample3", "sample4"};
        for (int k = 0; k < 4; ++k)
            if (name == names[k]) {
                // The loop depth is part of the loop variable's name, so nested sample loops each
                // read their own. A sample2 call at depth 2 prints
                // sample_qmc_values_2(sampler_iterator_i_2): the first number is the count of
                // values, the second the depth.
                if (m_sample_iterator_depth > 0)
                    print_code("sample_qmc_values_%d(sampler_iterator_i_%i)", k + 1, m_sample_iterator_depth);
                else
                    // Outside a sample loop there is no loop variable to advance.
                    print_code("%s", k == 0 ? "0.5" : k == 1 ? "vec2(0.5)" : k == 2 ? "vec3(0.5)" : "vec4(0.5)");
            }
        return;
    }
    if (type->is_texture_sampler() && type->as_texture_sampler()) {
        generate_texture_sampler_lookup(type->as_texture_sampler(), object, member);
        return;
    }
}

// Prints a light profile lookup in one of two forms. With no argument, or just a String, the
// shader state and a transform to light space are passed. With two floats and an optional String,
// those floats are passed instead. Any other arguments give black.
void Gl_code_generator::generate_light_profile_lookup(const St_node* object, const St_node* member)
{
    const std::vector<const St_node*> a = arguments_of(member);
    // Any text but "normalized" turns the flag off. Both forms print true when the argument is
    // left out, so a lookup without it is normalized.
    auto normalized = [](const St_node* argument) { return text_of(argument) == "normalized" ? "true" : "false"; };
    // A light shader has its transform to light space as a uniform of its own.
    const bool light = m_typed_shader && m_request.shader_type.kind == BACK12::Shader_type_option::LIGHT;
    const char* transform = light ? "kvd_light0_light_internal_to_light" : "kvd_local_transform_internal_to_light";
    const bool floating01 = a.size() >= 2 && is_floating_type(expression_type(a[0])) &&
                            is_floating_type(expression_type(a[1]));
    if (a.size() <= 1 && (a.empty() || type_name(expression_type(a[0])) == "String")) {
        print_code("lookup_light_profile(");
        generate_expression(object, true);
        print_code(",state,%s,%s)", transform, a.empty() ? "true" : normalized(a[0]));
    } else if ((a.size() == 2 && floating01) ||
               (a.size() == 3 && floating01 && type_name(expression_type(a[2])) == "String")) {
        print_code("lookup_light_profile(");
        generate_expression(object, true);
        print_code(",");
        generate_expression(a[0], true);
        print_code(",");
        generate_expression(a[1], true);
        print_code(",%s)", a.size() == 3 ? normalized(a[2]) : "true");
    } else {
        // This is already a vec3, so it returns before the .xyz that the other two forms need.
        print_code("vec3(0.0)");
        return;
    }
    // The lookup gives a Spectrum in Korvid; the profile function's colour part is that.
    print_code(".xyz");
}

// Looks up the state matrix that leads from one space to the other. Returns 2 with the id in
// *matrix, 1 when both spaces are the same and no matrix is needed, and 0 when the pair cannot be
// handled. *matrix is written only in the first case.
int Gl_code_generator::get_space_matrix(const St_node* from, const St_node* to, bool point, int* matrix) const
{
    // The matrix is picked while the text is generated, so both spaces must be literals; a space
    // held in a variable gives 0.
    if (!from || !to || from->get_node_type() != Node::STRING_LITERAL || to->get_node_type() != Node::STRING_LITERAL)
        return 0;
    const int f = get_coordinate_space(text_of(from).c_str());
    const int t = get_coordinate_space(text_of(to).c_str());
    if (f < 0 || t < 0)
        return 0;
    // Raster space can only be a target, and only for points. Since this comes before the table
    // lookup, raster to raster gives 0 and not 1.
    if ((!point && t == SPACE_RASTER) || f == SPACE_RASTER)
        return 0;
    // Both indices are known to be non-negative here. As an example, f = 0 and t = 2 read 46,
    // while f = t reads the -1 of the diagonal.
    const int id = space_map[f][t];
    if (id < 0)
        return 1;
    *matrix = id;
    return 2;
}

// Tells which state matrix a transform call will need, or -1 for none, so that it can be marked as
// used. It has to pick the same id that map_state_transform_functions later prints.
int Gl_code_generator::get_transform_state_usage(const St_node* reference, int function) const
{
    const std::vector<const St_node*> a = arguments_of(reference);
    if (a.size() < 2)
        return -1;
    // Normals use the matrix of the opposite direction, so the two spaces are swapped, as they are
    // when the call is printed.
    const St_node* from = function == F_TRANSFORM_NORMAL ? a[1] : a[0];
    const St_node* to = function == F_TRANSFORM_NORMAL ? a[0] : a[1];
    int matrix = -1;
    const int found = get_space_matrix(from, to, function == F_GET_TRANSFORM || function == F_TRANSFORM_POINT, &matrix);
    if (found == 2)
        return matrix;
    if (found == 1)
        return -1;
    const std::string f = text_of(from), t = text_of(to);
    // Light space is reached in two steps, and only the state matrix of the other step is named
    // here. These ids repeat the ones in the light branch of map_state_transform_functions and
    // must be changed together with them; otherwise a matrix would be printed that was never
    // marked as used.
    if (t == "light")
        return f == "raster" ? 48 : f == "object" ? 45 : f == "world" ? 46 : -1;
    if (f == "light")
        return t == "raster" ? 61 : t == "object" ? 53 : t == "world" ? 49 : -1;
    return -1;
}

// Scans a tree for transform calls and records what they need: the state matrices, light space and
// the perspective divide. It prints nothing. A null tree is accepted.
void Gl_code_generator::find_transform_function_references(const St_node* subtree)
{
    if (!subtree)
        return;
    // Walked with a stack of its own: bodies can be long and deep.
    std::vector<const St_node*> pending{subtree};
    // Nodes are taken from the end, so siblings are visited last to first. That does no harm, as
    // the scan only sets flags.
    while (!pending.empty()) {
        const St_node* node = pending.back();
        pending.pop_back();
        if (node->get_node_type() == Node::STATE_FUNCTION_REFERENCE && is_transform(node->get_int_value())) {
            // Light space is noted separately from the id below, because a call between light and
            // a space such as "internal" uses the light's transform but no state matrix.
            for (const St_node* argument : arguments_of(node))
                if (argument->get_node_type() == Node::STRING_LITERAL && text_of(argument) == "light")
                    m_uses_light_space = true;
            const int id = get_transform_state_usage(node, node->get_int_value());
            if (id >= 0 && id < SYNTAX_TREE::Compilation_unit::STATE_VARIABLE_FLAGS) {
                m_state_used[id] = true;
                // These are the last column of space_map without its diagonal, the matrices whose
                // result still has to be divided by w.
                if (id == 48 || id == 52 || id == 56 || id == 60)
                    m_needs_perspective_divide = true;
            }
        }
        for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
            pending.push_back(child);
    }
}

// Prints a point, vector or normal transform. False means that nothing was printed, either because
// fewer than three arguments were given or because the spaces are not supported;
// generate_state_func_call then reports the error and prints a replacement.
bool Gl_code_generator::map_state_transform_functions(const St_node* arguments, int function)
{
    std::vector<const St_node*> a;
    for (const St_node* child = arguments ? arguments->get_first_child() : nullptr; child; child = child->get_sibling())
        a.push_back(child);
    if (a.size() < 3)
        return false;
    // For a normal going from object to world, this swap selects the world-to-object matrix. The
    // product below then puts the value on its left, which equals multiplying by the transpose of
    // the inverse.
    const St_node* from = function == F_TRANSFORM_NORMAL ? a[1] : a[0];
    const St_node* to = function == F_TRANSFORM_NORMAL ? a[0] : a[1];
    const St_node* value = a[2];
    const std::string f = text_of(from), t = text_of(to);
    const bool light_shader =
        m_typed_shader && m_request.shader_type.kind == BACK12::Shader_type_option::LIGHT;
    const bool to_raster = get_coordinate_space(t.c_str()) == SPACE_RASTER;
    // The value gets w = 1 so that the translation applies: (M * vec4(p,1.0)).xyz. For a raster
    // target that product is wrapped further, giving (ndc_to_raster * vec4(_perspective_divide((M
    // * vec4(p,1.0))),1.0)).xyz. The opening and closing pieces are printed apart and must stay
    // balanced.
    auto point = [&](const std::string& matrix) {
        if (to_raster)
            print_code("(%s * vec4(%s(", "ndc_to_raster", "_perspective_divide");
        print_code("(%s * vec4(", matrix.c_str());
        generate_expression(value, true);
        print_code(",1.0))");
        print_code("%s", to_raster ? "),1.0)).xyz" : ".xyz");
        if (to_raster)
            m_needs_perspective_divide = true;
    };
    // Vectors go through the upper-left block. Normals go through the transpose of the
    // inverse: the spaces were swapped above, and the product is taken from the other side.
    auto product = [&](const std::string& upper) {
        if (function == F_TRANSFORM_VECTOR) {
            print_code("(%s * ", upper.c_str());
            generate_expression(value, true);
            print_code(")");
        } else {
            print_code("(");
            generate_expression(value, true);
            print_code(" * %s)", upper.c_str());
        }
    };
    // Light space has a matrix of its own that is combined with a state matrix here, so this has
    // to be settled before the general lookup. Light to light is excluded and goes on to that
    // lookup.
    if (from->get_node_type() == Node::STRING_LITERAL && to->get_node_type() == Node::STRING_LITERAL &&
        (t == "light" || f == "light") && f != t) {
        const char* to_light = light_shader ? "kvd_light0_light_internal_to_light" : "kvd_local_transform_internal_to_light";
        const char* from_light = light_shader ? "kvd_light0_light_light_to_internal" : "kvd_local_transform_light_to_internal";
        char matrix[256];
        if (t == "light") {
            // A space not listed, such as "internal", gets the identity, which leaves the light's
            // matrix to act alone.
            const int id = f == "raster" ? 48 : f == "object" ? 45 : f == "world" ? 46 : -1;
            const std::string m = id >= 0 ? remap_state_variable(id) : "mat4(1.0)";
            // The right-hand matrix acts first: the value goes into internal space and from there
            // to light space. The other branch has the reverse order, leaving light space first.
            snprintf(matrix, sizeof matrix, "(%s * %s)", to_light, m.c_str());
        } else {
            const int id = t == "raster" ? 61 : t == "object" ? 53 : t == "world" ? 49 : -1;
            const std::string m = id >= 0 ? remap_state_variable(id) : "mat4(1.0)";
            snprintf(matrix, sizeof matrix, "(%s * %s)", m.c_str(), from_light);
        }
        // mat3 of a mat4 needs GLSL 1.20: the upper-left block is taken column by column.
        const std::string upper = std::string("mat3(") + matrix + "[0].xyz," + matrix + "[1].xyz," + matrix + "[2].xyz)";
        if (function == F_TRANSFORM_POINT)
            point(matrix);
        else
            product(upper);
        return true;
    }
    int id = -1;
    const int found = get_space_matrix(from, to, function == F_TRANSFORM_POINT, &id);
    if (found == 0)
        return false;
    // Both spaces are the same, so the value is printed unchanged, in parentheses so that it binds
    // as one operand.
    if (found == 1) {
        print_code("(");
        generate_expression(value, true);
        print_code(")");
        return true;
    }
    const std::string m = remap_state_variable(id);
    if (function == F_TRANSFORM_POINT) {
        point(m);
        return true;
    }
    // Builds the 3x3 block from nine single elements, again because mat3 of a mat4 needs GLSL
    // 1.20. The text runs mat3(m[0][0],m[0][1], and so on to m[2][2]), with the closing
    // parenthesis in place of the last comma. Leaving out the fourth column drops the translation,
    // which must not affect directions.
    std::string upper = "mat3(";
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            upper += m + "[" + std::to_string(i) + "][" + std::to_string(j) + "]" + (i == 2 && j == 2 ? ")" : ",");
    product(upper);
    return true;
}

// Prints the text that replaces a call of a state function. True means the call was dealt with;
// false marks the queries that have no real answer here, some of which still print a value, and
// unknown functions, which print nothing.
bool Gl_code_generator::generate_state_func_call(int function, const St_node* arguments)
{
    // The argument list itself is passed in here, not the call node that arguments_of expects, so
    // its children are read directly.
    std::vector<const St_node*> a;
    for (const St_node* child = arguments ? arguments->get_first_child() : nullptr; child; child = child->get_sibling())
        a.push_back(child);
    switch (function) {
    // The two arguments index the coordinate set and its component: 0 and 1 give
    // state.tex_coord[0][1].
    case F_GET_TEXTURE_COMPONENT:
        print_code("%s[", "state.tex_coord");
        if (a.size() > 0)
            generate_expression(a[0], false);
        print_code("][");
        if (a.size() > 1)
            generate_expression(a[1], false);
        print_code("]");
        return true;
    case F_GET_TEXTURE_DIMENSION:
        print_code("4");
        return true;
    case F_IS_RAY_DISPERSAL_GROUP:
    case F_IS_RAY_HISTORY_GROUP:
    case F_GET_SHADER_PARAMETER:
        print_code("false");
        return true;
    case F_TRACE:
    case F_TRACE_IMMEDIATE: {
        const St_node* result = nullptr;
        // After four leading arguments come pairs of name and value. With six arguments and
        // "result" at index 4, the value is a[5] and the call prints as _trace(a[3],a[5]). The
        // bound i + 1 keeps a trailing name without a value from reading past the end, and if the
        // name is repeated the last pair wins.
        for (size_t i = 4; i + 1 < a.size(); i += 2)
            if (a[i]->get_node_type() == Node::STRING_LITERAL && text_of(a[i]) == "result")
                result = a[i + 1];
        // With nowhere to store a result there is nothing to trace for, and the call reads as a
        // miss.
        if (!result || a.size() < 4) {
            print_code("false");
            return true;
        }
        print_code("%s(", "_trace");
        generate_expression(a[3], true);
        print_code(",");
        generate_expression(result, true);
        print_code(")");
        return true;
    }
    case F_SHADOWING:
        // Without shadow mapping the factor is 1 in all channels, so light passes unchanged. With
        // it, _receive_shadow still decides in the shader at run time.
        if (m_use_shadow_mapping)
            print_code("(%s ? shadowing(state) : vec3(1.0))", "_receive_shadow");
        else
            print_code("vec3(1.0)");
        return true;
    case F_GET_TRACE_DEPTH:
        print_code("0");
        return true;
    case F_OCCLUSION:
        print_code("occlusion(state)");
        return true;
    case F_GET_TRANSFORM:
        // The identity after the error keeps the surrounding expression well formed.
        log_error(4, "Unsupported call to get_transform()");
        print_code("mat4(1.0)");
        return true;
    case F_TRANSFORM_POINT:
    case F_TRANSFORM_VECTOR:
    case F_TRANSFORM_NORMAL:
        // On failure nothing has been printed yet, so the untransformed value can be put in place
        // of the call.
        if (!map_state_transform_functions(arguments, function)) {
            if (function == F_TRANSFORM_POINT)
                log_error(5, "Unsupported call to transform_point()");
            else
                log_error(6, "Unsupported call to transform_vector/normal()");
            if (a.size() > 2)
                generate_expression(a[2], true);
        }
        return true;
    case F_REFLECT_ENVIRONMENT:
    case SF_REFRACT_ENVIRONMENT:
    case F_TRACE_ENVIRONMENT:
        print_code("vec4(0.0)");
        return true;
    case F_DIRECT_LIGHT:
    case F_INDIRECT_LIGHT: {
        // The colour arguments are outputs, and the call becomes a chain of assignments that
        // clears them: with two colours a and b it prints a=vec4(0.0),b=vec4(0.0), joined by
        // GLSL's comma operator. Arguments of other types are skipped, so the flag and not the
        // index decides where a comma goes.
        bool first = true;
        for (const St_node* argument : a) {
            const VSDK::IType* type = expression_type(argument);
            if (!type || !type->is_color())
                continue;
            if (!first)
                print_code(",");
            first = false;
            // A colour is a vec4 here; GLSL converts no 0 to it.
            generate_expression(argument, true);
            print_code("=vec4(0.0)");
        }
        // Nothing to clear is still a value where an expression stands.
        if (first)
            print_code("0");
        return true;
    }
    case F_IRRADIANCE:
        print_code("irradiance(state)");
        return true;
    // The queries the preview cannot answer still stand for a value where one is read (a
    // statement of their own drops the text again): nothing found, or the default given.
    case F_GET_RAY_DATA:
        log_error(3, "Unsupported call to get_ray_data()");
        print_code("false");
        return false;
    case F_CLEAR_RAY_DATA:
        // Unlike the query above, this prints nothing, since there is no value to read from it.
        // Both report under the same message number.
        log_error(3, "Unsupported call to clear_ray_data()");
        return false;
    case F_EXISTS_SCENE_DATA:
    case F_GET_SCENE_DATA:
        print_code("false");
        return false;
    case F_SCENE_DATA:
        // The second argument is the default, which stands in for the scene data that cannot be
        // looked up.
        if (a.size() > 1)
            generate_expression(a[1], true);
        return false;
    default:
        return false;
    }
}

} // namespace GEN_GL
} // namespace QV

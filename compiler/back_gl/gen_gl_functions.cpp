// Global functions, prototypes and the shader's member methods (each printed after the methods
// it calls), the support functions behind the occlusion and irradiance state functions, and the
// shader's member variables.
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/back_gl/gen_gl_print.h"

#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/itype.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace GEN_GL {

using SYNTAX_TREE::St_node;
// The node kinds tested below, such as FUNCTION_CALL and PARAMETER_MODE, are spelled through this
// alias of the interface, while the nodes themselves are handled as St_node.
typedef VSDK::ISyntax_tree Node;

// Bookkeeping for one run of generate_methods, which fills it from the shader's method list and
// then hands it to generate_methods_ordered. A method is found through exactly one of the two
// tables, depending on whether it has a declaration.
class Gl_code_generator::Function_generation_sequencer {
public:
    // The method points to the definition node in the syntax tree and is not owned. The generated
    // flag is set when the walk enters the method, not when its text is printed, so it also covers
    // methods still waiting for their callees.
    struct Entry {
        const St_node* method;
        bool generated;
    };
    // By declaration and name: sized copies of one method share its declaration and differ
    // in name, overloads share a name and differ in declaration.
    std::map<std::pair<const SYNTAX_TREE::Declaration*, std::string>, Entry> entries;
    // Methods the analysis left without a declaration, by name: their calls still print, so
    // their definitions must too.
    std::unordered_map<std::string, Entry> unlinked;
};

namespace {

// The name array that build_type_name returns is owned here and copied into the string. A null
// holder or a node without a type child gives an empty name, so callers need no check of their
// own.
std::string type_name_of(const St_node* holder)
{
    const St_node* type = holder ? St_node::get_type_child(holder) : nullptr;
    std::unique_ptr<char[]> name(type ? type->build_type_name() : nullptr);
    return name ? name.get() : "";
}

// The name is looked up among the module's built-in types, so without a current module no type
// counts as a texture. Signatures depend on the answer: a texture parameter is followed by an
// extra vec4, in definitions and in prototypes alike.
bool is_texture_type_name(const std::string& name)
{
    const VSDK::IType* type =
        SYNTAX_TREE::mod_syntax_tree ? resolved(SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type(name.c_str())) : nullptr;
    return type && type->is_texture();
}

// The array suffix of a parameter: its literal size, else the instance's size at its
// position; 0 and no size at all print as 1.
std::string array_suffix(const St_node* parameter, const std::vector<int>* sizes, size_t position)
{
    // The dimension node decides whether there is a suffix at all, so a scalar stays bare even if
    // the instance records a size for it. With sizes {0, 4}, an unsized array in second place
    // prints [4] and one in first place prints [1], while a literal [3] stays [3] whatever the
    // instance says.
    const St_node* dimension = parameter->get_child(Node::ARRAY_DIMENSION);
    if (!dimension)
        return "";
    int size = 1;
    if (const St_node* given = dimension->get_first_child())
        size = given->parse_to_int();
    else if (sizes && position < sizes->size())
        size = (*sizes)[position];
    return "[" + std::to_string(size > 0 ? size : 1) + "]";
}

// Null means the method has no declaration node or the analysis left none on it; generate_methods
// then files the method by name instead.
const SYNTAX_TREE::Declaration* method_declaration(const St_node* method)
{
    const St_node* declaration = method ? method->get_child(Node::FUNCTION_DECLARATION) : nullptr;
    return declaration ? declaration->get_declaration() : nullptr;
}

} // namespace

// The result has at least one element: a single null stands for a function without recorded sizes,
// so callers loop over it and print one copy. The other pointers refer to vectors inside the array
// size table and hold only while that table keeps its entries.
std::vector<const std::vector<int>*> Gl_code_generator::function_instances(const St_node* declaration) const
{
    // Calls with arrays of different sizes made one instance each; the rewriting records them
    // under the declaration it met, the copy or its source.
    std::vector<const std::vector<int>*> instances;
    const auto& sizes = get_array_sizes();
    const SYNTAX_TREE::Declaration* record = declaration ? declaration->get_declaration() : nullptr;
    // The declaration itself is tried first and the node its record points to only when that gave
    // nothing. Both keys can be the same node, and collecting from both would then print each
    // instance twice.
    for (const St_node* key : {declaration, record ? static_cast<const St_node*>(record->m_node) : nullptr}) {
        if (!key || !instances.empty())
            continue;
        auto range = sizes.equal_range(key);
        for (auto it = range.first; it != range.second; ++it)
            instances.push_back(&it->second);
    }
    if (instances.empty())
        instances.push_back(nullptr);
    return instances;
}

// Prints one full definition for each recorded instance, all from the same body; the copies differ
// only in the array sizes of their parameters. The name must already carry the shader prefix for a
// method, since the flag only selects how parameter names are remapped.
void Gl_code_generator::generate_function_instances(const St_node* definition, const std::string& name, bool method)
{
    // The count restarts once per definition and not per instance, so it is not set back between
    // the sized copies.
    m_temporary_count = 0;
    const St_node* declaration = definition ? definition->get_child(Node::FUNCTION_DECLARATION) : nullptr;
    const St_node* body = definition ? definition->get_child(Node::BLOCK) : nullptr;
    if (!declaration)
        return;
    const std::string result = remap_type(type_name_of(declaration).c_str());
    const St_node* parameters = declaration->get_child(Node::PARAMETER_LIST);
    for (const std::vector<int>* sizes : function_instances(declaration)) {
        print_tabs(m_indent);
        print_code("%s %s(\n", result.c_str(), remap_function(name.c_str()).c_str());
        print_tabs(m_indent + 1);
        // The state is the first parameter of every definition, which is why each parameter after
        // it can begin with a comma and an empty list needs no special case. It is inout, so
        // changes made by the callee reach the caller.
        print_code("inout State state");
        size_t position = 0;
        for (const St_node* parameter = parameters ? parameters->get_first_child() : nullptr; parameter;
             parameter = parameter->get_sibling(), ++position) {
            print_code(",\n");
            print_tabs(m_indent + 1);
            if (const St_node* mode = parameter->get_child(Node::PARAMETER_MODE))
                generate_parameter_qualifier(mode);
            const std::string type = type_name_of(parameter);
            // Method parameters go through the variable remapping and global function parameters
            // through the function remapping, so the two kinds can end up with different names for
            // the same source text.
            const std::string printed = method ? remap_variable_id("kvd_" + text_of(parameter))
                                               : remap_function(("kvd_" + text_of(parameter)).c_str());
            print_code("%s %s%s", remap_type(type.c_str()).c_str(), printed.c_str(),
                       array_suffix(parameter, sizes, position).c_str());
            // The companion vec4 is named from the plain text, without remapping. A texture
            // parameter called t brings kvd_t_props along, and code that reads or passes the
            // companion has to use that spelling and keep it directly after the texture.
            if (is_texture_type_name(type))
                print_code(",vec4 kvd_%s_props", text_of(parameter).c_str());
        }
        print_code(")\n");
        print_tabs(m_indent);
        print_code("{\n");
        generate_statement_list(body, m_indent + 1);
        print_tabs(m_indent);
        print_code("}\n\n");
    }
}

void Gl_code_generator::generate_function(const St_node* definition)
{
    const St_node* declaration = definition ? definition->get_child(Node::FUNCTION_DECLARATION) : nullptr;
    const char* name = declaration ? declaration->get_name() : nullptr;
    generate_function_instances(definition, name ? name : "", false);
}

// The shader name is joined in front, so method eval of shader metal is passed on as metal_eval. A
// prototype agrees with this only if generate_function_declaration gets the same shader name as
// its prefix.
void Gl_code_generator::generate_method(const St_node* definition)
{
    const St_node* declaration = definition ? definition->get_child(Node::FUNCTION_DECLARATION) : nullptr;
    const char* name = declaration ? declaration->get_name() : nullptr;
    generate_function_instances(definition, std::string(m_shader_name ? m_shader_name : "") + "_" + (name ? name : ""),
                                true);
}

// Prints one prototype per instance, using the same instance list, type names and array suffixes
// as the definitions. A change to the parameter types or their order in
// generate_function_instances has to be made here too, because GLSL matches a prototype to its
// definition by the parameter types.
void Gl_code_generator::generate_function_declaration(const St_node* declaration, const char* prefix, bool with_names)
{
    m_temporary_count = 0;
    if (!declaration)
        return;
    const bool native = text_of(declaration) == "native";
    const char* own = declaration->get_name();
    std::string name = own ? own : "";
    if (prefix)
        name = std::string(prefix) + "_" + name;
    const St_node* parameters = declaration->get_child(Node::PARAMETER_LIST);
    for (const std::vector<int>* sizes : function_instances(declaration)) {
        print_tabs(m_indent);
        print_code("%s %s(", remap_type(type_name_of(declaration).c_str()).c_str(), remap_function(name.c_str()).c_str());
        // A native function takes no state, so its first parameter must not start with a comma.
        // With two float parameters a native f prints as f(float,float), any other as f(inout
        // State,float,float).
        if (!native)
            print_code("inout State");
        size_t i = 0;
        for (const St_node* parameter = parameters ? parameters->get_first_child() : nullptr; parameter;
             parameter = parameter->get_sibling(), ++i) {
            if (i > 0 || !native)
                print_code(",");
            if (const St_node* mode = parameter->get_child(Node::PARAMETER_MODE))
                generate_parameter_qualifier(mode);
            const std::string type = type_name_of(parameter);
            print_code("%s", remap_type(type.c_str()).c_str());
            if (with_names)
                print_code(" %s", remap_variable_id(text_of(parameter)).c_str());
            print_code("%s", array_suffix(parameter, sizes, i).c_str());
            if (is_texture_type_name(type))
                print_code(",vec4%s", with_names ? " " : "");
        }
        print_code(");\n\n");
    }
}

void Gl_code_generator::generate_state_function_prototypes()
{
    // The helpers are defined after the varyings and uniforms they read, which come after the
    // global functions; a global function that calls one needs it declared first.
    const bool* functions = m_current_shader ? m_current_shader->state_function_usage : nullptr;
    // These conditions must stay equal to the ones in generate_methods: a prototype without its
    // definition fails as soon as the function is called. Map-based lighting asks for occlusion
    // even if the shader never uses it, because the irradiance text built for that case calls
    // occlusion(state).
    const bool occlusion = (functions && functions[SF_OCCLUSION]) || m_map_based_ibl;
    const bool irradiance = functions && functions[SF_IRRADIANCE];
    if (!occlusion && !irradiance)
        return;
    if (occlusion)
        print_code("float occlusion(State state);\n");
    if (irradiance)
        print_code("vec3 irradiance(State state);\n");
    print_code("\n");
}

// Prints the helper functions first and then the methods, since GLSL needs a function declared
// before it is called. The varyings, uniforms and State type named in the helpers must already
// have been printed by then.
void Gl_code_generator::generate_methods(const SYNTAX_TREE::Compilation_unit::Shader_decl* shader)
{
    print_code("//\n// The following functions implements state functions\n// required by the compiled shader\n//\n\n");
    const bool* functions = m_current_shader ? m_current_shader->state_function_usage : nullptr;
    // Tells whether the shader's state carries the backside flag. If not, the helpers ask
    // gl_FrontFacing instead; reading state.backside would then name a field that is not in use.
    const bool backside = m_state_used[SV_BACKSIDE];
    if ((functions && functions[SF_OCCLUSION]) || m_map_based_ibl) {
        print_code("// Support for ambient occlusion remains to be implemented\n");
        if (m_vertex_based_occlusion) {
            print_code("float occlusion(State state) {\n");
            // In the two-sided case the y component holds the back face's value and x the front's.
            // A one-sided material reads x without testing the face.
            if (m_two_sided && backside)
                print_code("    if(state.backside) return varying_occlusion.y;\n    else return varying_occlusion.x;\n");
            else if (m_two_sided)
                print_code("    if(!gl_FrontFacing)\n        return varying_occlusion.y;\n    else\n"
                           "        return varying_occlusion.x;\n");
            else
                print_code("    return varying_occlusion.x;\n");
            print_code("}\n\n");
        } else if (m_screen_aligned_occlusion_texture) {
            // Rectangle textures are addressed in pixels, so gl_FragCoord.xy serves as the
            // coordinate without dividing by the image size. The alpha is turned round: 0.8 gives
            // an occlusion of 0.2, and irradiance's 1.0-occlusion brings back 0.8.
            print_code("float occlusion(State state) {\n    return 1.0-texture2DRect(%s,gl_FragCoord.xy).a;\n}\n\n",
                       "_ao_texture");
        } else {
            // With no source of occlusion nothing is occluded, so the factor 1.0-occlusion in
            // irradiance becomes 1.
            print_code("float occlusion(State state) {\n    return 0.0;\n}\n\n");
        }
        if (m_map_based_ibl) {
            print_code("//\n// Implement ibl map access\n//\nuniform sampler2D _ibl_diff_texture;\n\n");
            // Turns a direction into four texel centres of a 16 by 16 grid laid out as one row of
            // 256, plus the blend weights. For a scaled phi of 3.2 the columns are 3 and 2 with
            // duv.x 0.3; for 15.7 they are 0 and 15 with duv.x 0.8, which is why the weight uses
            // the value before the wrap. At theta 15 the lower row would be 16, past the end, but
            // duv.y is then 1 and ibl gives that row no weight.
            print_code("vec4 to_packed_vector4(vec3 vec,out vec2 duv) {\n"
                       "    const float PI = 3.14159265358979323846;\n"
                       "    const float EPS = 0.0001;\n"
                       "    float phi = 0.0;\n"
                       "    if(abs(vec.z) <= 1.0 - EPS) {\n"
                       "        phi = atan(vec.y,vec.x);\n"
                       "        if(phi < 0.0) phi += 2.0*PI;\n"
                       "    }\n"
                       "    float theta = acos(vec.z);\n"
                       "    theta *= 15.0/PI;\n"
                       "    phi *= 16.0/(2.0*PI);\n"
                       "    float i_theta = floor(theta) + 1.0;\n"
                       "    float i_theta2 = i_theta - 1.0;\n"
                       "    float i_phi_rnd = floor(phi + 0.5);\n"
                       "    float i_phi = mod(i_phi_rnd, 16.0);\n"
                       "    float i_phi2 = i_phi - 1.0;\n"
                       "    if(i_phi2 <= -0.5) i_phi2 = 15.0;\n"
                       "    vec4 coords = vec4(i_phi + 16.0*i_theta, i_phi2 + 16.0*i_theta,\n"
                       "                       i_phi + 16.0*i_theta2, i_phi2 + 16.0*i_theta2);\n"
                       "    duv.x = (i_phi_rnd + 0.5) - phi;\n"
                       "    duv.y = i_theta - theta;\n"
                       "    return (coords + 0.5) / 256.0;\n"
                       "}\n\n");
            // Multiplying the normal from the left applies the transposed matrix, which is how a
            // normal goes from camera to world space. The lookup then blends columns by duv.x and
            // rows by duv.y: a scaled theta of 4.25 gives duv.y 0.75, so row 4 counts three
            // quarters and row 5 one quarter. The packed coordinates must keep the order column,
            // previous column, then the same for the upper row.
            print_code("void ibl(vec3 n, vec3 d, inout vec4 diff) {\n"
                       // mat3 of a mat4 needs GLSL 1.20; the columns' first three rows are the same.
                       "    n = normalize(n * mat3(world_to_camera[0].xyz,world_to_camera[1].xyz,world_to_camera[2].xyz));\n"
                       "    d = normalize(mat3(camera_to_world[0].xyz,camera_to_world[1].xyz,camera_to_world[2].xyz) * d);\n"
                       "    vec2 duv_n;\n"
                       "    vec4 pn = to_packed_vector4(n, duv_n);\n"
                       "    vec4 t0 = texture2D(_ibl_diff_texture, vec2(pn[0], 0.5));\n"
                       "    vec4 t1 = texture2D(_ibl_diff_texture, vec2(pn[1], 0.5));\n"
                       "    vec4 t2 = texture2D(_ibl_diff_texture, vec2(pn[2], 0.5));\n"
                       "    vec4 t3 = texture2D(_ibl_diff_texture, vec2(pn[3], 0.5));\n"
                       "    vec4 bottom = t0*(1.0 - duv_n.x) + t1*duv_n.x;\n"
                       "    vec4 top = t2*(1.0 - duv_n.x) + t3*duv_n.x;\n"
                       "    diff = bottom*(1.0 - duv_n.y) + top*duv_n.y;\n"
                       "}\n\n");
            print_code("vec3 internal_ibl_access(State state) {\n"
                       "    vec4 diff = vec4(0.0);\n"
                       "    ibl(state.normal, state.direction, diff);\n"
                       "    return diff.xyz;\n"
                       "}\n\n");
        }
    }
    if (functions && functions[SF_IRRADIANCE]) {
        print_code("// Support for irradiance\n");
        print_code("vec3 irradiance(State state) {\n");
        // This text calls the occlusion helper, so it may only be used where map-based lighting is
        // on, which guarantees that the helper was printed above.
        const char* ibl = "vec3(1.0-occlusion(state))";
        const bool fg = m_vertex_based_finalgather;
        if (!fg && !m_map_based_ibl) {
            print_code("    return (%s).xyz;\n", "scene_ambient");
        } else {
            // Builds the returned expression for one face: the final gather varying, the occluded
            // map lookup, or their sum. The face only selects the varying, so with the map alone
            // both faces get the same text. The indent affects nothing but the layout of the
            // continuation lines.
            auto value = [&](bool back, const char* indent) {
                std::string text;
                if (fg && m_map_based_ibl)
                    text = std::string("(varying_finalgather_") + (back ? "back" : "front") + ".xyz\n" + indent +
                           "    + " + ibl + "\n" + indent + "        * internal_ibl_access(state))";
                else if (fg)
                    text = std::string("varying_finalgather_") + (back ? "back" : "front") + ".xyz";
                else
                    text = std::string("(") + ibl + "\n" + indent + "    * internal_ibl_access(state))";
                return text;
            };
            if (m_two_sided) {
                print_code("    if(%s)\n", backside ? "state.backside" : "!gl_FrontFacing");
                print_code("        return %s;\n    else\n", value(true, "        ").c_str());
                print_code("        return %s;\n", value(false, "        ").c_str());
            } else {
                print_code("    return %s;\n", value(false, "    ").c_str());
            }
        }
        print_code("}\n\n");
    }
    print_code("//\n// The following functions are generated from the Korvid implementation\n"
               "// of the shaders that are part of the compiled shader graph.\n//\n\n");
    // The helpers above are printed even without a shader; only the method part needs one.
    if (!shader)
        return;
    Function_generation_sequencer sequencer;
    for (auto* cell = shader->methods.get_first(); cell; cell = cell->next) {
        const SYNTAX_TREE::Declaration* declaration = method_declaration(cell->node);
        const St_node* head = cell->node ? cell->node->get_child(Node::FUNCTION_DECLARATION) : nullptr;
        const char* name = head ? head->get_name() : nullptr;
        if (!declaration) {
            log_warning(3, "Missing declaration, generated code will not be complete.");
            // Names are the only key here, so of several methods without a declaration that share
            // a name the last one in the list is kept.
            if (name)
                sequencer.unlinked[name] = {cell->node, false};
            continue;
        }
        sequencer.entries[{declaration, name ? name : ""}] = {cell->node, false};
    }
    // The main method's body is the sole starting point, so a method that no call chain from it
    // reaches is not printed.
    const St_node* main_body = shader->main_method ? shader->main_method->get_child(Node::BLOCK) : nullptr;
    generate_methods_ordered(main_body, sequencer);
}

// Walks the calls below the subtree depth first and prints a method once everything below it has
// been visited. If main calls a, a calls b and then c, and b calls c, the output is c, b, a: the
// later call to c in a finds it already marked.
void Gl_code_generator::generate_methods_ordered(const St_node* subtree, Function_generation_sequencer& sequencer)
{
    if (!subtree)
        return;
    // Callees first; a method is marked before its own callees are visited, so recursion
    // ends. The walk keeps its own stack: one frame per method being printed, not per node.
    struct Frame {
        std::vector<const St_node*> pending;
        const St_node* method;
    };
    // The bottom frame holds the starting subtree and has no method, so emptying it prints nothing
    // and ends the loop.
    std::vector<Frame> frames;
    frames.push_back({{subtree}, nullptr});
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.pending.empty()) {
            // The method is copied out before the pop, because popping destroys the frame that the
            // reference names.
            const St_node* method = frame.method;
            frames.pop_back();
            if (method) {
                generate_method(method);
                print_code("\n");
            }
            continue;
        }
        const St_node* node = frame.pending.back();
        frame.pending.pop_back();
        // The children go on in reverse, so the first is visited first.
        const size_t first = frame.pending.size();
        for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
            frame.pending.push_back(child);
        std::reverse(frame.pending.begin() + static_cast<std::ptrdiff_t>(first), frame.pending.end());
        const Node::Node_type type = node->get_node_type();
        if (type != Node::FUNCTION_CALL && type != Node::METHOD_CALL)
            continue;
        Function_generation_sequencer::Entry* entry = nullptr;
        auto found = sequencer.entries.find({node->get_declaration(), text_of(node)});
        if (found == sequencer.entries.end() && node->get_declaration()) {
            // A call whose text is not the method's name still means its declaration.
            found = sequencer.entries.lower_bound({node->get_declaration(), std::string()});
            if (found != sequencer.entries.end() && found->first.first != node->get_declaration())
                found = sequencer.entries.end();
        }
        if (found != sequencer.entries.end()) {
            entry = &found->second;
        } else if (!node->get_declaration()) {
            // The name table is consulted only for calls that have no declaration themselves. A
            // linked call to a function of the same name must not pull in an unlinked method.
            auto named = sequencer.unlinked.find(text_of(node));
            if (named != sequencer.unlinked.end())
                entry = &named->second;
        }
        // A call without an entry is not followed or printed here, and a marked method is either
        // printed already or still open further down the stack.
        if (!entry || entry->generated)
            continue;
        entry->generated = true;
        const St_node* body = entry->method->get_child(Node::BLOCK);
        // Adding a frame can move the vector's storage, so the reference to the current frame must
        // not be used after this line. The new frame starts empty and a method without a body
        // keeps it so; it is then printed on the next round.
        frames.push_back({{}, entry->method});
        if (body)
            frames.back().pending.push_back(body);
    }
}

void Gl_code_generator::generate_member_variables(const SYNTAX_TREE::Compilation_unit::Shader_decl* shader)
{
    if (shader && shader->methods.get_first()) {
        // Once the shader has methods its outputs cannot be locals of the root function, since
        // GLSL functions do not see each other's locals. The flag is raised before the outputs are
        // scanned, and stays untouched for a shader without methods.
        m_outputs_at_file_scope = true;
        line("//\n");
        line("// The shader's outputs, shared by its methods\n");
        line("//\n");
        scan_outputs(true);
        print_code("\n");
    }
    // This test comes after the outputs on purpose: a shader with methods but no members still
    // needs them at file scope.
    if (!shader || !shader->members.get_first())
        return;
    // Members are shared by the methods and the root function: file-scope variables, whose
    // initial values the root function assigns (GLSL 1.10 takes only constants at file scope).
    line("//\n");
    line("// The shader's member variables\n");
    line("//\n");
    for (auto* cell = shader->members.get_first(); cell; cell = cell->next)
        if (cell->node && cell->node->get_node_type() == Node::VARIABLE_DECLARATION)
            generate_variable_decl(false, cell->node, true);
    print_code("\n");
}

// Prints the assignments for members declared by generate_member_variables, in declaration order,
// so an initial value may build on an earlier member. They are statements and therefore have to
// land inside a function body.
void Gl_code_generator::generate_member_initialisation(const SYNTAX_TREE::Compilation_unit::Shader_decl* shader)
{
    for (auto* cell = shader ? shader->members.get_first() : nullptr; cell; cell = cell->next) {
        const St_node* names = cell->node ? cell->node->get_child(Node::INIT_IDENTIFIER_LIST) : nullptr;
        for (const St_node* identifier = names ? names->get_first_child() : nullptr; identifier;
             identifier = identifier->get_sibling()) {
            // The first child is taken as the initial value. Members without one are passed over,
            // and so are arrays, recognised by a dimension or an array literal, because GLSL 1.10
            // cannot assign whole arrays.
            const St_node* first = identifier->get_first_child();
            if (!first || first->get_node_type() == Node::ARRAY_DIMENSION ||
                first->get_node_type() == Node::ARRAY_LITERAL || identifier->get_child(Node::ARRAY_DIMENSION))
                continue;
            print_tabs(m_indent);
            const std::string name = remap_variable_id("kvd_" + text_of(identifier));
            const VSDK::IType* target = resolved(expression_type(identifier));
            const VSDK::IType* value = resolved(expression_type(first));
            // The indentation is already out at this point, so the newline closes the line and the
            // member gets no assignment.
            if (is_string_texture_init(target, value, first)) {
                print_code("\n");
                continue;
            }
            // GLSL 1.10 has no implicit conversion between int and float, so a mismatch needs a
            // constructor: a float member given 1 is assigned float(1), and an int member given
            // 2.5 gets int(2.5), which drops the fraction. Other pairs of types are printed as
            // they are.
            const char* cast = is_floating_type(target) && is_integer_type(value)   ? "float"
                               : is_integer_type(target) && is_floating_type(value) ? "int"
                                                                                    : nullptr;
            // generate_expression prints straight to the output, so the opening part must go out
            // before it and the closing bracket after it, both depending on the same cast.
            print_code("%s = %s%s", name.c_str(), cast ? cast : "", cast ? "(" : "");
            generate_expression(first, false);
            print_code("%s;\n", cast ? ")" : "");
        }
    }
}

} // namespace GEN_GL
} // namespace QV

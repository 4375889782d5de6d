// The fragment program around the shader's own code: the state structure, the platform
// block, the state uniforms, the root function and the GLSL main that fills the state.
#include "compiler/back_gl/back_gl.h"
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/back_gl/gl_uniform_names.h"
#include "compiler/back_gl/gen_gl_print.h"

#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/itype.h"

#include <memory>
#include <set>
#include <string>

namespace QV {
namespace GEN_GL {

// Writes GLSL source text piece by piece from the used-state flags and options that the generator
// object holds. The pieces depend on each other by order, because GLSL needs a type or uniform
// declared before its use: the State structure comes first, then the platform block whose
// functions take it, then the uniforms, and main after the shader's root function. The same flags
// steer the declarations and the assignments in main, so a condition changed in one place has to
// be changed in the other. Array sizes of inputs and outputs come from the syntax tree through one
// shared helper.
void Gl_code_generator::line(const char* text)
{
    // Only the indent is added here; the caller's text brings its own line break. Passing the text
    // as an argument rather than as the format keeps a percent sign in it literal.
    print_tabs(m_indent);
    print_code("%s", text);
}

// The member names are fixed text that generate_fragment_main and the other printing methods
// repeat literally, so renaming a member here means renaming it there. Most members are declared
// whether or not the shader uses them, which costs nothing as long as nothing reads them.
void Gl_code_generator::generate_state_decl()
{
    line("//\n");
    line("// The state structure is used internally within the fragment shader to\n");
    line("// commonly used values.\n");
    line("//\n");
    print_tabs(m_indent);
    print_code("struct %s\n{\n", "State");
    ++m_indent;
    for (const char* member : {"vec4 tex_coord[4];\n", "vec3 tex_tangent[1];\n", "vec3 tex_binormal[1];\n",
                               "float refracted_ior;\n", "float incident_ior;\n", "vec3 origin;\n",
                               "vec3 position;\n", "vec3 normal;\n", "vec3 motion;\n", "vec2 raster;\n",
                               "vec3 direction;\n", "float ray_length;\n", "mat3 tangent_space[1];\n"})
        line(member);
    // These two flags are declared on demand. Main assigns them only when the matching used flag
    // is set, and that flag alone is enough to declare the member here, so an assignment cannot
    // meet a missing member.
    if (m_two_sided || m_state_used[SV_INSIDE])
        line("bool inside;\n");
    if (m_two_sided || m_state_used[SV_BACKSIDE])
        line("bool backside;\n");
    for (const char* member : {"float importance;\n", "vec3 texture_du[256];\n", "vec3 texture_dv[256];\n",
                               "vec4 volume_input;\n", "vec3 light_position;\n", "vec3 light_direction;\n",
                               "vec3 light_to_surface;\n", "float light_distance;\n", "float light_dotnl;\n",
                               "int light_type;\n", "float light_spread;\n", "float light_spread_cos;\n",
                               "float light_distance_limit;\n", "float light_area;\n"})
        line(member);
    --m_indent;
    print_code("};\n\n");
}

// Has to be printed before _trace, which takes this structure as its first parameter.
void Gl_code_generator::generate_trace_options_decl()
{
    print_code("struct Trace_options\n{\n");
    ++m_indent;
    line("int ray_type;\n");
    line("bool enable_environment;\n");
    --m_indent;
    print_code("};\n\n");
}

namespace {

// The fixed texts of the platform block, each printed where its condition holds.
const char* const light_type_values = "//\n// Values for the light_type parameter of light shaders\n//\n"
                                      "const int LIGHT_POINT    = 0;\nconst int LIGHT_SPOT     = 1;\n"
                                      "const int LIGHT_INFINITE = 2;\nconst int LIGHT_PLANAR   = 3;\n\n";
const char* const light_iterator_head = "//\n// The light iterator structure holds the return values resulting from\n"
                                        "// evaluating a light.\n//\n";
// The closing brace is part of this text, while the opening brace and the structure name are
// printed by generate_platform_declarations between the head and these members.
const char* const light_iterator_members = "    vec3  kvd_point;\n    vec3  kvd_direction;\n    float kvd_distance;\n"
                                           "    float kvd_dot_nl;\n    vec3  kvd_contribution;\n"
                                           "    vec3  kvd_raw_contribution;\n    vec3  kvd_shadow;\n"
                                           "    int   kvd_count;\n};\n\n";
const char* const ray_struct = "//\n// Ray\n//\nstruct Ray {\n    vec3 kvd_origin;\n    vec3 kvd_direction;\n};\n";
// The prototype names State, so this block is valid only after generate_state_decl has printed
// that structure. The body of shadowing has to be supplied by another shader object linked into
// the program.
const char* const shadowing_support = "//\n// Declare shadowing functions called by a light shader.\n//\n"
                                      "uniform bool _receive_shadow;\nvec3 shadowing(State state);\n\n";
const char* const differential_scale_head = "\n//\n// Scale parameter for dFdx and dFdy calls\n//\n";
// Uniform initialisers exist from GLSL 1.20 on.
const char* const differential_scale_plain = "uniform float differential_scale;\n\n";
// With the initialiser an application that does not set the uniform gets unscaled derivatives.
// Without it OpenGL starts the uniform at zero, so under the plain form the application has to set
// it.
const char* const differential_scale_initialised = "uniform float differential_scale = 1.0;\n\n";
// Rectangle samplers are addressed in pixels rather than from 0 to 1, which is why main can look
// up the depth with gl_FragCoord.xy directly. Both names are read by the code that main prints
// under the same m_use_oit condition.
const char* const depth_peeling_support = "//\n// Support for Depth Peeling\n//\nuniform bool _using_depth;\n"
                                          "uniform sampler2DRect _depth_texture;\n\n";
const char* const occlusion_texture = "//\n// Support for Ambient Occlusion\n//\nuniform sampler2DRect _ao_texture;\n\n";
const char* const perspective_divide = "//\n// Perspective divide\n//\n"
                                       "vec3 _perspective_divide(vec4 pt) {\n    return pt.xyz/pt.w;\n}\n\n";
const char* const sample_texture_head = "//\n// The sample iterator uses 3D texture that hold qmc values\n"
                                        "// for various components\n//\n";
// A light shader has these transforms as its own uniforms; any other shader that looks into
// light space gets them from the application.
const char* const light_space_transforms = "//\n// The transforms between internal and light space\n//\n"
                                           "uniform mat4 kvd_local_transform_internal_to_light;\n"
                                           "uniform mat4 kvd_local_transform_light_to_internal;\n\n";

} // namespace

// Texts come out in list order. The whole list, conditions included, is evaluated before the first
// text is printed, so a condition cannot depend on something an earlier block of the same call
// changes.
void Gl_code_generator::print_blocks(std::initializer_list<Gl_text_block> blocks)
{
    for (const Gl_text_block& block : blocks)
        if (block.wanted)
            print_text(block.text);
}

// Prints the block in dependency order: structures, then functions and uniforms that use them.
// Parts that belong to a feature are tied to the flag of that feature, while the rest is printed
// for each shader, used or not.
void Gl_code_generator::generate_platform_declarations()
{
    print_blocks({{true, light_type_values}, {true, light_iterator_head}});
    print_code("struct %s {\n", light_out_struct_name);
    print_blocks({{true, light_iterator_members}, {true, ray_struct}});
    generate_trace_options_decl();
    print_code("//\n// Trace with limited functionality\n//\n");
    // For the continue ray type the fragment is discarded, so whatever is already in the frame
    // buffer stays visible, as if the ray had passed through. Other ray types get false, meaning
    // that nothing was traced.
    print_code("bool _trace(Trace_options trace_options,out vec4 result) {\n");
    print_code("    if(trace_options.ray_type == %s) {\t// continue\n        discard;\n        return true;\n"
               "    }\n    return false;\n}\n\n",
               get_constant_name("continue"));
    print_code("//\n// The sampler iterator structure holds the number of sample iterations (foreach-loop)\n//\n");
    print_code("struct %s {\n    int nb_iterations;\n};\n", sampler_iterator_struct_name);
    // The limit becomes a GLSL constant rather than a uniform, so a changed limit needs the shader
    // to be generated again.
    print_code("// Maximum number of sample iterations\nconst int MAX_NUMBER_OF_SAMPLE_ITERATIONS = %i;\n",
               m_max_sample_iterations);
    // The two version conditions are exact opposites, so exactly one declaration of
    // differential_scale follows its heading.
    print_blocks({
        {m_use_shadow_mapping, shadowing_support},
        {true, differential_scale_head},
        {m_glsl_version < 120, differential_scale_plain},
        {m_glsl_version >= 120, differential_scale_initialised},
        {m_use_oit, depth_peeling_support},
        {m_screen_aligned_occlusion_texture, occlusion_texture},
        {m_needs_perspective_divide, perspective_divide},
        {true, sample_texture_head},
    });
    const char* texture = "_qmc_sample_iterator_texture";
    const char* resolution = "_qmc_sample_iterator_texture_resolution";
    // One texture for each result width: the sample function returning k components reads the
    // texture with suffix k.
    for (int k = 1; k <= 4; ++k)
        print_code("uniform sampler3D %s_%d;\n", texture, k);
    print_code("uniform vec3 %s;\n", resolution);
    // texture() on a 3-D sampler exists from GLSL 1.30 on; before that it is texture3D().
    const char* lookup = m_glsl_version >= 130 ? "texture" : "texture3D";
    static const char* const heads[4] = {"float sample_qmc_values_1", "vec2 sample_qmc_values_2",
                                         "vec3 sample_qmc_values_3", "vec4 sample_qmc_values_4"};
    // The swizzle has as many letters as the return type has components, taken from the end of the
    // texel: one value reads a, two read ga, and four read the whole texel. Entry k here belongs
    // to entry k of the heads.
    static const char* const channels[4] = {"a", "ga", "gba", "rgba"};
    print_code("\n//\n// Sample iterator's sample functions for various components\n//\n");
    for (int k = 0; k < 4; ++k) {
        print_code("%s(inout int sample_index) {\n\n", heads[k]);
        // The z part of the resolution is the number of samples stored in depth. With a depth of
        // 16, sample index 3 reads at r = 3/16 = 0.1875. The index is inout and advances after r
        // is taken, so the next call by the same loop gets the next sample.
        print_code("    float r = float(sample_index) / %s.z;\n    sample_index++;\n", resolution);
        // The pixel position picks the column, so neighbouring pixels use different sample values.
        // With a width of 64, a fragment at x = 100.5 gives s = 1.57; beyond 1 the result depends
        // on the wrap mode the application has set on the texture.
        print_code("    float s = float(gl_FragCoord.x) / %s.x;\n", resolution);
        print_code("    float t = float(gl_FragCoord.y) / %s.y;\n", resolution);
        print_code("\n    return %s(%s_%d,vec3(s,t,r)).%s;\n}\n\n", lookup, texture, k + 1, channels[k]);
    }
    // A typed light shader is left out below because generate_inputs gives it its own pair of
    // transforms.
    const bool light_shader =
        m_typed_shader && m_request.shader_type.kind == BACK12::Shader_type_option::LIGHT;
    print_blocks({{(m_has_light_profile || m_uses_light_space) && !light_shader, light_space_transforms}});
    // The profile code takes a State parameter and calls nothing printed later, so it can stand at
    // this point of the block.
    if (m_has_light_profile)
        generate_light_profile_block();
    print_code("//\n// State dependant variable recalculation.\n//\n");
    // The function is printed even when its body stays empty, so that calls to it remain valid
    // whatever state the shader uses.
    print_code("void _update_state_origin_or_position(inout State state)\n{\n");
    const bool* used = m_state_used;
    // Direction and ray length follow from origin and position, so they are refreshed only when
    // both ends are in use and at least one of the results is. With origin (0,0,0) and position
    // (0,0,-4) the length becomes 4 and the direction (0,0,-1).
    if (used[SV_POSITION] && used[SV_ORIGIN] && (used[SV_RAY_LENGTH] || used[SV_DIRECTION])) {
        print_code("    vec3 dir = state.position - state.origin;\n");
        if (used[SV_RAY_LENGTH])
            print_code("    state.ray_length = length(dir);\n");
        if (used[SV_DIRECTION])
            print_code("    state.direction = normalize(dir);\n");
    }
    print_code("}\n\n");
}

// Prints two overloads of lookup_light_profile. The first takes angles and does the texture
// lookup; the second derives the angles from the state and calls the first, so their order has to
// stay.
void Gl_code_generator::generate_light_profile_block()
{
    // GLSL has no "inline", and a level-of-detail lookup in a fragment program needs 1.30;
    // level 0 is what a magnified profile texture gives anyway.
    const char* lookup = m_glsl_version >= 130 ? "textureLod(profile.sampler,vec2(phi,theta),0.0)"
                                               : "texture2D(profile.sampler,vec2(phi,theta))";
    print_code("//\n// Structure to support light profile data\n//\n"
               "struct Light_profile {\n    sampler2D sampler;\n    vec4 angle_range;\n    float multiplier;\n};\n\n");
    print_code("//\n// Looking up a light profile using spherical coordinates\n//\n");
    // The angle range holds phi in x and y and theta in z and w, and y may exceed a full turn when
    // the profile crosses phi zero. With phi from 5.0 to 7.0, an angle of 0.5 is below 7.0 - 6.283
    // = 0.717, so it is moved to 6.783 and read at (6.783 - 5.0) / 2.0 = 0.89. Angles outside the
    // range give black with alpha 1. A normalized lookup leaves the multiplier out.
    print_code("vec4 lookup_light_profile(\n    in Light_profile profile,\n    float phi,\n    float theta,\n"
               "    bool normalized)\n{\n"
               "    const float PI = 3.14159265358979323846;\n"
               "    const float TWO_PI = 2.0*PI;\n"
               "    vec4 range = profile.angle_range;\n"
               "    bool theta_in_range = range.z <= theta && theta <= range.w;\n"
               "    bool phi_in_range = range.x <= phi && (phi <= range.y || range.y > TWO_PI);\n"
               "    if(phi < range.x && range.y > TWO_PI && phi <= range.y - TWO_PI) {\n"
               "        phi_in_range = true;\n"
               "        phi += TWO_PI;\n"
               "    }\n"
               "    phi = clamp((phi - range.x) / (range.y - range.x), 0.0, 1.0);\n"
               "    theta = clamp((theta - range.z) / (range.w - range.z), 0.0, 1.0);\n"
               "    if(phi_in_range && theta_in_range) {\n"
               "        float intensity = %s.x;\n"
               "        intensity *= normalized ? 1.0 : profile.multiplier;\n"
               "        return vec4(intensity, intensity, intensity, 1.0);\n"
               "    }\n"
               "    return vec4(0.0,0.0,0.0,1.0);\n"
               "}\n\n",
               lookup);
    // The zero fourth component keeps the translation of the matrix out of the direction. Theta is
    // measured from the y axis. Along that axis phi has no meaning and atan(0,0) is undefined in
    // GLSL, so phi stays 0 there. Negative angles move up by a full turn: direction (0,0,-1) gives
    // -1.571 and then 4.712, which suits a range counted from zero.
    print_code("vec4 lookup_light_profile(\n    in Light_profile profile,\n    State state,\n"
               "    mat4 internal_to_light,\n    bool normalized)\n{\n"
               "    const float TWO_PI = 2.0*3.14159265358979323846;\n"
               "    vec3 dir = normalize((internal_to_light * vec4(state.light_to_surface,0.0)).xyz);\n"
               "    float phi = 0.0;\n"
               "    if(abs(dir.z) > 0.000001 || abs(dir.x) > 0.000001)\n"
               "        phi = atan(dir.z,dir.x);\n"
               "    if(phi < 0.0)\n"
               "        phi += TWO_PI;\n"
               "    float theta = acos(dir.y);\n"
               "    return lookup_light_profile(profile,phi,theta,normalized);\n"
               "}\n\n");
}

// Declares one uniform for each distinct GLSL name among the used state variables with ids 20 to
// 80. generate_fragment_shader_parameters scans the same id range for its heading, so the two
// bounds have to move together.
void Gl_code_generator::generate_state_uniforms()
{
    // Different ids can map to the same GLSL text, and declaring a uniform twice in one scope is
    // an error, so the names already dealt with are kept here.
    std::set<std::string> printed;
    bool ndc_printed = false;
    for (int id = 20; id <= 80; ++id) {
        // Ids 75 to 79 get no uniform because main fills them with constants. The light normal
        // gets one only under m_use_light_normal; otherwise main sets light_to_surface to a fixed
        // direction.
        if (!is_state_var_used(id) || (id >= 75 && id <= 79) || (id == SV_LIGHT_NORMAL && !m_use_light_normal))
            continue;
        const std::string form = remap_state_variable(id);
        // A variable without a GLSL name is reported and skipped, and the remaining uniforms are
        // still printed.
        if (form.empty()) {
            log_error(11, "unnamed state variable %d", id);
            continue;
        }
        if (printed.count(form))
            continue;
        // An identity written as a constant is no uniform.
        if (form == "mat4(1.0)") {
            printed.insert(form);
            continue;
        }
        // The type stays null when there is no syntax tree module, and the declaration then falls
        // back to float a few lines below.
        const VSDK::IType* type =
            SYNTAX_TREE::mod_syntax_tree ? SYNTAX_TREE::mod_syntax_tree->state_id_to_type(id) : nullptr;
        // Array state (the light texture spaces) is declared by its element type and a size.
        if (type && type->is_array() && type->as_array())
            type = type->as_array()->get_element_type();
        const char* korvid = type && type->get_name() ? type->get_name() : "float";
        std::string glsl = remap_type(korvid);
        print_tabs(m_indent);
        if (id == SV_LIGHT_NORMAL)
            print_code("uniform %s %s;\n", glsl.c_str(), "light_normal");
        else if (id >= 72 && id <= 74)
            print_code("uniform %s %s[256];\n", glsl.c_str(), form.c_str());
        else
            print_code("uniform %s %s;\n", glsl.c_str(), form.c_str());
        // These four ids share one extra matrix, which is declared once with the first of them
        // that reaches this point.
        if ((id == 48 || id == 52 || id == 56 || id == 60) && !ndc_printed) {
            print_tabs(m_indent);
            print_code("uniform mat4 %s;\n", "ndc_to_raster");
            ndc_printed = true;
        }
        printed.insert(form);
    }
    // The ambient colour is declared only for shaders that call the irradiance function while
    // neither vertex based final gathering nor map based lighting is switched on.
    if (!m_vertex_based_finalgather && !m_map_based_ibl && calls_state_function(SF_IRRADIANCE)) {
        print_tabs(m_indent);
        print_code("uniform vec4 %s;\n", "scene_ambient");
    }
}

namespace {

// The array size of a declarator: its literal size (0 read as 2 for inputs), the length of its
// initialiser list, 256 for an array without a readable size, -1 for no array.
int declarator_size(const SYNTAX_TREE::St_node* declarator, bool input)
{
    // For an input, size 3 gives 3 and size 0 gives 2, while an output keeps 0. Empty brackets
    // with three initialisers give 3, a size that is not a literal and has no initialiser gives
    // 256, and a plain name gives -1.
    const SYNTAX_TREE::St_node* dimension = declarator->get_child(VSDK::ISyntax_tree::ARRAY_DIMENSION);
    if (dimension) {
        const SYNTAX_TREE::St_node* size = dimension->get_first_child();
        if (size && size->is_literal_node()) {
            const int value = size->parse_to_int();
            if (value > 0)
                return value;
            if (value == 0)
                return input ? 2 : 0;
        }
    }
    // Reached without a usable literal size. The initialiser list is asked before the dimension,
    // so its length wins over the fallback of 256.
    if (const SYNTAX_TREE::St_node* literal = declarator->get_child(VSDK::ISyntax_tree::ARRAY_LITERAL))
        return literal->get_child_count();
    return dimension ? 256 : -1;
}

} // namespace

// Stores the size of each declared input and output under its name, using the same helper as
// generate_inputs, so the recorded size of an input equals the one in its uniform declaration.
// Names that are no arrays are recorded too, with -1.
void Gl_code_generator::record_array_sizes()
{
    if (!m_selected)
        return;
    // The first pass handles inputs and the second outputs. The difference matters beyond the
    // target table, since a literal size of 0 is read differently for the two.
    for (int pass = 0; pass < 2; ++pass) {
        const SYNTAX_TREE::St_node_list& list = pass == 0 ? m_selected->inputs : m_selected->outputs;
        for (auto* cell = list.get_first(); cell; cell = cell->next) {
            const SYNTAX_TREE::St_node* names =
                cell->node ? cell->node->get_child(VSDK::ISyntax_tree::INIT_IDENTIFIER_LIST) : nullptr;
            for (const SYNTAX_TREE::St_node* declarator = names ? names->get_first_child() : nullptr; declarator;
                 declarator = declarator->get_sibling()) {
                const char* name = declarator->get_data_str();
                if (!name)
                    continue;
                (pass == 0 ? m_inputs : m_outputs).set_value(name, declarator_size(declarator, pass == 0));
            }
        }
    }
}

// One declaration can hold several names, so the type is worked out once for each declaration and
// the size for each name. Entries that are no variable declarations are skipped.
void Gl_code_generator::generate_inputs()
{
    if (!m_current_shader)
        return;
    for (auto* cell = m_current_shader->inputs.get_first(); cell; cell = cell->next) {
        const SYNTAX_TREE::St_node* input = cell->node;
        if (!input || input->get_node_type() != VSDK::ISyntax_tree::VARIABLE_DECLARATION)
            continue;
        const SYNTAX_TREE::St_node* specifiers = input->get_child(VSDK::ISyntax_tree::VARIABLE_SPECIFIERS);
        const SYNTAX_TREE::St_node* type_node =
            specifiers ? SYNTAX_TREE::St_node::get_type_child(specifiers) : nullptr;
        // The array form of the smart pointer owns the built name and frees it at the end of each
        // round. It holds null when the declaration has no type node, so each use below checks it
        // first.
        std::unique_ptr<char[]> korvid(type_node ? type_node->build_type_name() : nullptr);
        const std::string glsl = remap_type(korvid ? korvid.get() : "");
        // The lookup needs both a type name and a compilation unit. Without either the type stays
        // unknown, the input is not treated as a texture and gets no companion vector.
        const VSDK::IType* declared =
            resolved(korvid && m_cu ? m_cu->get_instance_type_list().lookup(korvid.get()) : nullptr);
        const bool texture = declared && declared->is_texture();
        const SYNTAX_TREE::St_node* names = input->get_child(VSDK::ISyntax_tree::INIT_IDENTIFIER_LIST);
        for (const SYNTAX_TREE::St_node* declarator = names ? names->get_first_child() : nullptr; declarator;
             declarator = declarator->get_sibling()) {
            const char* name = declarator->get_data_str();
            if (!name)
                continue;
            const int size = declarator_size(declarator, true);
            print_tabs(m_indent);
            // The preview binds inputs by these names.
            const std::string uniform = parameter_uniform_name(name);
            // The suffix is added before the name is mapped, so whatever mapping applies to a
            // uniform name covers the companion as a whole. A texture array of size 3 gets a
            // companion array of size 3, which lets both be read with one index.
            const std::string props = parameter_uniform_name(std::string(name) + "_props");
            if (size >= 0)
                print_code("uniform %s %s[%d];", glsl.c_str(), uniform.c_str(), size);
            else
                print_code("uniform %s %s;", glsl.c_str(), uniform.c_str());
            // Every texture carries its size and presence in a companion vector.
            if (texture && size >= 0)
                print_code(" uniform vec4 %s[%d];", props.c_str(), size);
            else if (texture)
                print_code(" uniform vec4 %s;", props.c_str());
            print_code("\n");
        }
    }
    // A typed light shader gets the values of the light it is evaluated for.
    // generate_light_state_computed_values spells such uniform names out literally, while most of
    // them come from a table here, so a renamed table entry has to be followed there.
    if (m_typed_shader && m_request.shader_type.kind == BACK12::Shader_type_option::LIGHT) {
        print_tabs(m_indent);
        print_code("uniform vec3  %s;\n", LIGHT_PROGRAM_STATE_UNIFORMS[0]);
        print_code("uniform vec3  %s;\n", LIGHT_PROGRAM_STATE_UNIFORMS[1]);
        print_code("uniform mat4  %s;\n", "kvd_light0_light_internal_to_light");
        print_code("uniform mat4  %s;\n", "kvd_light0_light_light_to_internal");
        print_code("uniform int   %s;\n", LIGHT_PROGRAM_STATE_UNIFORMS[2]);
        print_code("uniform float %s;\n", LIGHT_PROGRAM_STATE_UNIFORMS[3]);
        print_code("uniform float %s;\n", LIGHT_PROGRAM_STATE_UNIFORMS[4]);
        print_code("uniform float %s;\n", LIGHT_PROGRAM_STATE_UNIFORMS[5]);
    }
}

// Each heading is printed only when there is something to introduce: the first needs at least one
// input, the second at least one used state variable in the id range. The uniforms themselves
// follow the finer conditions of the methods called.
void Gl_code_generator::generate_fragment_shader_parameters()
{
    if (m_current_shader && m_current_shader->inputs.get_count() > 0) {
        line("//\n");
        line("// The following are free parameters of the shader\n");
        line("// that should be set by the application at runtime.\n");
        line("//\n");
    }
    generate_inputs();
    print_code("\n");
    bool any = false;
    // Stops at the first used id, as only the presence of one matters.
    for (int id = 20; id <= 80 && !any; ++id)
        any = is_state_var_used(id);
    if (any) {
        line("//\n");
        line("// The following are parameters representing non-varying state variables\n");
        line("// referenced by the shader. These should be set by the application at runtime.\n");
        line("// Note that vector parameters should be provided in camera space.\n");
        line("//\n");
    }
    generate_state_uniforms();
    generate_light_loop_uniforms();
    // gl_FragColor is built in at 1.30 and 1.40 as well; declaring it again is an error.
    print_code("\n");
}

// Prints four separately named uniforms for each light rather than arrays, so a light count of 2
// gives eight declarations. Nothing is printed when the shader does not use the light list.
void Gl_code_generator::generate_light_loop_uniforms()
{
    if (m_light_count <= 0 || !m_state_used[SV_LIGHTS])
        return;
    line("//\n");
    line("// The lights the shader's light loops run over, set by the application.\n");
    line("//\n");
    for (int light = 0; light < m_light_count; ++light)
        for (int k = 0; k < 4; ++k) {
            print_tabs(m_indent);
            print_code("uniform %s %s;\n", LIGHT_LOOP_VALUE_TYPES[k],
                       light_uniform_name(unsigned(light), LIGHT_LOOP_VALUES[k]).c_str());
        }
}

// The printed lines read state.position, so main has to assign it before calling this. Direction
// and length are taken from the position alone, which treats the ray as starting at the origin of
// camera space.
void Gl_code_generator::generate_state_computed_values()
{
    const bool* used = m_state_used;
    // When both are wanted the length is computed first and reused for the division, which saves a
    // second square root.
    if (used[SV_DIRECTION] && used[SV_RAY_LENGTH]) {
        line("state.ray_length = length(state.position);\n");
        line("state.direction = state.position / state.ray_length;\n");
    } else if (used[SV_DIRECTION]) {
        line("state.direction = normalize(state.position);\n");
    } else if (used[SV_RAY_LENGTH]) {
        line("state.ray_length = length(state.position);\n");
    }
    if (used[SV_TANGENT_SPACE]) {
        line("vec3 tangent = normalize(tex_tangent);\n");
        line("vec3 binormal = normalize(tex_binormal);\n");
        // GLSL fills matrices column by column, so each printed line is a column and the tangent,
        // binormal and normal become the rows. Multiplying the matrix by a vector therefore gives
        // its dot products with the three axes, which are its tangent space coordinates.
        line("state.tangent_space[0] = mat3(\n");
        line("    tangent[0], binormal[0], normal[0],\n");
        line("    tangent[1], binormal[1], normal[1],\n");
        line("    tangent[2], binormal[2], normal[2] );\n");
    }
    if (used[16])
        line("state.importance = 1.0;\n");
}

// Fills the light members from the uniforms of the light. The position must already be in the
// state, and the normal as well, because the last step takes a dot product with it.
void Gl_code_generator::generate_light_state_computed_values()
{
    line("state.light_type = kvd_light0_light_type;\n");
    // The light's own values come from its uniforms too: the preview state has no others.
    line("state.light_position = kvd_light0_light_position;\n");
    line("state.light_direction = kvd_light0_light_direction;\n");
    line("state.light_spread = kvd_light0_light_spread;\n");
    line("state.light_spread_cos = kvd_light0_light_spread_cos;\n");
    line("state.light_distance_limit = kvd_light0_light_distance_limit;\n");
    // An infinite light has no usable position, so its direction serves as the vector to the
    // surface; other kinds take the difference of the two positions.
    line("if(state.light_type == LIGHT_INFINITE)\n");
    line("\tstate.light_to_surface = kvd_light0_light_direction;\n");
    line("else\n");
    line("\tstate.light_to_surface = state.position - kvd_light0_light_position;\n");
    // The length has to be stored before the vector is divided by it. A light at (0,0,0) and a
    // surface at (0,0,-5) give distance 5 and the unit vector (0,0,-1); with normal (0,0,1) the
    // negated dot product is then 1.
    line("state.light_distance = length(state.light_to_surface);\n");
    line("state.light_to_surface /= state.light_distance;\n");
    line("if(kvd_light0_light_type == LIGHT_PLANAR)\n");
    line("\tstate.light_dotnl = dot(-kvd_light0_light_direction,state.normal);\n");
    line("else\n");
    line("\tstate.light_dotnl = dot(-state.light_to_surface,state.normal);\n");
}

// Derives the name of the root function in one place, so that calls printed in main and elsewhere
// agree. A missing shader name is treated as empty, leaving just the suffix to be mapped.
std::string Gl_code_generator::get_shader_main_name() const
{
    return remap_function((std::string(m_shader_name ? m_shader_name : "") + "_eval").c_str());
}

// Prints an optional entry function and then main. Main fills the state in dependency order,
// position and normal before the values derived from them, then evaluates the shader and writes
// the colour.
void Gl_code_generator::generate_fragment_main()
{
    const std::string& kind = m_request.shader_type.text;
    const std::string eval = get_shader_main_name();
    std::string entry;
    if (m_typed_shader && (kind == "environment" || kind == "volume" || kind == "light")) {
        entry = "internal_" + kind + "_shader_entry_point";
        line("//\n");
        line("// This function represents the new entry point for the shader evaluation.\n");
        if (kind == "environment") {
            line("// For environment shaders the state direction vector must be adjusted.\n");
            line("// The new direction represents the reflected ray on the objects surface:\n");
        } else if (kind == "volume") {
            line("// For volume shaders the state volume input  is set to 0.5.\n");
        } else {
            line("// For light shaders ...  ...\n");
        }
        line("//\n");
        print_tabs(m_indent);
        print_code("vec4 %s(State state)\n{\n", entry.c_str());
        ++m_indent;
        if (kind == "environment") {
            // The state is passed by value, so the reflected direction reaches the root function
            // but leaves the state of main unchanged. The normal is already normalized there, as
            // reflect requires.
            line("state.direction = reflect(state.direction,state.normal);\n");
            print_tabs(m_indent);
            print_code("return %s(state);\n", eval.c_str());
        } else if (kind == "volume") {
            print_tabs(m_indent);
            print_code("return %s(state);\n", eval.c_str());
        } else {
            print_tabs(m_indent);
            // The type name is literal here, so it has to equal the name under which
            // generate_platform_declarations prints the structure.
            print_code("Light_iterator light_iterator = %s(state);\n", eval.c_str());
            line("float kvd_d = (light_iterator.kvd_dot_nl<0.0)\n");
            line("              ? 0.0\n");
            line("              : ((1.0 < light_iterator.kvd_dot_nl)\n");
            line("                ? 1.0\n");
            line("                : light_iterator.kvd_dot_nl);\n");
            line("return vec4(light_iterator.kvd_contribution,1.0);\n");
        }
        --m_indent;
        print_code("}\n\n");
    } else if (m_typed_shader && kind != "light") {
        // Shader kinds without an entry point of their own (or no kind at all) are
        // evaluated directly: an empty entry name would print a call of nothing.
        entry = eval;
    }
    line("//\n");
    line("// This function is the main method of the fragment shader. It initializes the\n");
    line("// values in the state structure that are used by nodes in the shader graph\n");
    line("// and produces the final result of the shader.\n");
    line("//\n");
    print_code("void main()\n{\n");
    ++m_indent;
    const bool* used = m_state_used;
    // Runs before the state is filled, so hidden fragments skip that work. The factor leaves a
    // tolerance of about one percent: with a stored depth of 0.5, a fragment at 0.505 gives
    // 0.49995 and stays, while one at 0.51 gives 0.5049 and is discarded.
    if (m_use_oit) {
        line("if(_using_depth) {\n");
        ++m_indent;
        line("float d = texture2DRect(_depth_texture,gl_FragCoord.xy).x;\n");
        line("if(gl_FragCoord.z*0.99 >= d) discard;\n");
        line("if(d == 0.0) discard;\n");
        --m_indent;
        line("}\n\n");
    }
    // GLSL leaves a local structure undefined, so a member the shader reads has to be assigned
    // below under its used flag.
    line("State state;\n");
    line("state.position = position;\n");
    const bool normal = used[SV_NORMAL] || used[SV_GEOMETRY_NORMAL];
    // For a back face flip is -1, which turns the normal towards the viewer and sets both side
    // flags to true. The variable is declared only when one of its three readers is printed.
    // One-sided shaders get the plain normal and false for both flags.
    if (m_two_sided) {
        if (normal || used[SV_BACKSIDE] || used[SV_INSIDE])
            line("float flip = gl_FrontFacing ? 1.0 : -1.0;\n");
        if (normal)
            line("state.normal = normalize(normal) * flip;\n");
        if (used[SV_BACKSIDE])
            line("state.backside = (flip < 0.0);\n");
        if (used[SV_INSIDE])
            line("state.inside = (flip < 0.0);\n");
    } else {
        if (normal)
            line("state.normal = normalize(normal);\n");
        if (used[SV_BACKSIDE])
            line("state.backside = false;\n");
        if (used[SV_INSIDE])
            line("state.inside = false;\n");
    }
    if (used[SV_TEXTURE_COORDINATE]) {
        line("state.tex_coord[0] = tex_coord0;\n");
        line("state.tex_coord[1] = tex_coord1;\n");
        line("state.tex_coord[2] = tex_coord2;\n");
        line("state.tex_coord[3] = tex_coord3;\n");
    }
    if (used[SV_TEXTURE_DU])
        line("state.texture_du[0] = tex_tangent;\n");
    if (used[SV_TEXTURE_DV])
        line("state.texture_dv[0] = tex_binormal;\n");
    if (used[SV_TEXTURE_TANGENT_U] || used[SV_TEXTURE_TANGENT_V] || used[SV_TANGENT_SPACE]) {
        line("vec3 local_binormal = normalize(cross(tex_tangent,state.normal));\n");
        // The tangent has to be taken before the binormal may be turned, or it would be reversed
        // as well. With tex_tangent (1,0,0) and normal (0,0,1) the binormal is (0,-1,0) and the
        // tangent (1,0,0). A tex_binormal of (0,1,0) then gives a negative dot product and turns
        // only the binormal to (0,1,0).
        line("vec3 local_tangent = cross(state.normal,local_binormal);\n");
        line("if(dot(local_binormal,tex_binormal) < 0.0)\n");
        ++m_indent;
        line("local_binormal = -local_binormal;\n");
        --m_indent;
        if (used[SV_TEXTURE_TANGENT_U])
            line("state.tex_tangent[0] = local_tangent;\n");
        if (used[SV_TEXTURE_TANGENT_V])
            line("state.tex_binormal[0] = local_binormal;\n");
    }
    if (used[SV_MOTION])
        line("state.motion = motion;\n");
    if (used[SV_RASTER]) {
        // gl_FragCoord names the pixel, whereas the transformed position follows the interpolated
        // surface point, which can differ between samples within a pixel.
        if (m_supersampling_based_raster_position)
            line("state.raster = (ndc_to_raster * vec4(position,1.0)).xy;\n");
        else
            line("state.raster = gl_FragCoord.xy;\n");
    }
    if (used[SV_REFRACTED_IOR])
        line("state.refracted_ior = refracted_ior;\n");
    if (used[SV_INCIDENT_IOR])
        line("state.incident_ior = incident_ior;\n");
    generate_state_computed_values();
    if (used[65])
        line("state.light_position = vec3(0.0);\n");
    if (used[66])
        line("state.light_direction = vec3(0.0);\n");
    // This direction also stands in for a light normal without a uniform; the condition is the
    // counterpart of the skip in generate_state_uniforms.
    if (used[67] || (used[SV_LIGHT_NORMAL] && !m_use_light_normal))
        line("state.light_to_surface = vec3(-1.0,0.0,0.0);\n");
    if (used[68])
        line("state.light_distance = 0.0;\n");
    if (used[69])
        line("state.light_dotnl = 0.0;\n");
    if (used[75])
        line("state.light_type = 0;\n");
    if (used[76])
        line("state.light_spread = 0.0;\n");
    if (used[77])
        line("state.light_spread_cos = 0.0;\n");
    if (used[78])
        line("state.light_distance_limit = 0.0;\n");
    if (used[79])
        line("state.light_area = 1.0;\n");
    if (used[SV_VOLUME_INPUT]) {
        if (m_typed_shader && kind == "volume")
            line("state.volume_input = vec4(0.5);\n");
        else
            line("state.volume_input = vec4(0.0);\n");
    }
    print_tabs(m_indent);
    // By now the entry name is empty only for untyped shaders, which call the root function
    // directly. In debug mode the call is made just for what it leaves in the debug variable, and
    // its return value is dropped.
    if (m_debug) {
        // The colour is the debug display's, left in the global; an entry point's result is
        // the shader's own value and would hide it.
        print_code("%s(state);\n", entry.empty() ? eval.c_str() : entry.c_str());
        print_tabs(m_indent);
        print_code("gl_FragColor = %s;\n", debug_fragcolor);
    } else if (!entry.empty())
        print_code("gl_FragColor = %s(state);\n", entry.c_str());
    else if (kind == "light")
        // The root function of a light gives a light iterator, not a colour.
        print_code("gl_FragColor = vec4(%s(state).kvd_contribution,1.0);\n", eval.c_str());
    else
        print_code("gl_FragColor = %s(state);\n", eval.c_str());
    // Has to follow the assignment of the colour, since it overwrites the result when a loop has
    // hit its bound.
    if (m_bounding_loops) {
        // Whatever the loops left behind is cut short; one plain colour says so.
        print_tabs(m_indent);
        print_code("if(%s) gl_FragColor = %s;\n", loop_bound_reached_name, loop_bound_colour);
    }
    --m_indent;
    print_code("}\n");
}

} // namespace GEN_GL
} // namespace QV

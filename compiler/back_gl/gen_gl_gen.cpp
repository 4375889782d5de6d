/*
 * Turns one shader compile request into GLSL text, a vertex program and then a fragment program.
 * The constructor reads the options, picks the shader and fills the name tables that the printing
 * steps look up later. Both passes write to the same output string and clear it first, so a caller
 * must take the vertex text before asking for the fragment text. The vertex pass also rewrites the
 * source tree, and the fragment pass prints that rewritten copy and then deletes the shader part
 * of it. When no shader could be selected, both passes leave the output empty. Problems go to the
 * process logger and do not stop the run.
 */
#include "compiler/back_gl/gen_gl_gen.h"

#include "base/log/log.h"
#include "base/system/module.h"
#include "base/util/tokenizer.h"
#include "compiler/back_gl/back_gl.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace QV {
namespace GEN_GL {

const char* const option_glsl_version = "glsl_version";
const char* const option_pp_directives = "pp_directives";
const char* const option_use_oit = "use_oit";
const char* const option_use_light_normal = "use_light_normal";
const char* const option_two_sided = "two_sided";
const char* const option_use_shadow_mapping = "use_shadow_mapping";
const char* const option_alpha_transparency = "alpha_transparency";
const char* const option_screen_aligned_occlusion_texture = "screen_aligned_occlusion_texture";
const char* const option_vertex_based_occlusion = "vertex_based_occlusion";
const char* const option_vertex_based_finalgather = "vertex_based_finalgather";
const char* const option_map_based_ibl = "map_based_ibl";
const char* const option_max_numner_of_sampler_iterations = "max_number_of_sample_iterations";
const char* const option_supersampling_based_raster_position = "supersampling_based_raster_position";
const char* const option_loop_iteration_cap = "loop_iteration_cap";
const char* const loop_budget_name = "kvd_loop_budget";
const char* const loop_bound_reached_name = "kvd_loop_bound_reached";
const char* const loop_bound_colour = "vec4(1.0,0.0,1.0,1.0)";

const int max_group_lights = 256;

// A null options object acts like one in which no key is set, so callers test only the returned
// text.
const char* option(const VSDK::ICompiler_options* options, const char* key)
{
    return options ? options->get(key) : nullptr;
}

namespace {

// Only the exact text "true" switches a flag on; "1", "TRUE" and an unset key all read as false.
bool flag(const VSDK::ICompiler_options* options, const char* key)
{
    const char* value = option(options, key);
    return value && std::strcmp(value, "true") == 0;
}

// The names of the space matrices (ids 45 to 64): internal space is camera space here.
const char* const space_matrix_names[20] = {
    "camera_to_object", "camera_to_world",  "mat4(1.0)",        "camera_to_raster",
    "world_to_camera",  "world_to_object",  "world_to_camera",  "world_to_raster",
    "object_to_camera", "object_to_world",  "object_to_camera", "object_to_raster",
    "mat4(1.0)",        "camera_to_world",  "camera_to_object", "camera_to_raster",
    "raster_to_camera", "raster_to_object", "raster_to_world",  "raster_to_camera",
};

// The position decides the meaning: the constructor gives entry k the state id 23 + k, so id 30 is
// entry 7, "orthographic". Inserting or reordering a name shifts the ids of those after it.
const char* const camera_uniforms[22] = {
    "animation_time",     "animation_frame",    "shutter_time", "shutter_duration",
    "shutter_position",   "shutter_open",       "shutter_close", "orthographic",
    "focal_length",       "aperture",           "aspect_ratio", "near_clip",
    "far_clip",           "camera_offset",      "dof_radius",   "dof_focus",
    "image_x_resolution", "image_y_resolution", "window_left",  "window_right",
    "window_top",         "window_bottom",
};

// These names fill a set, so their order does not matter and a repeated name does no harm.
const char* const builtin_names[] = {
    "lerp", "log10", "modf", "round", "rsqrt", "saturate", "sincos", "transpose", "determinant",
    "illumination", "radians", "degrees", "sin", "cos", "tan", "asin", "acos", "atan", "pow", "exp",
    "log", "exp2", "log2", "sqrt", "inversesqrt", "abs", "sign", "floor", "ceil", "fract", "mod",
    "clamp", "min", "max", "mix", "step", "smoothstep", "length", "distance", "dot", "cross",
    "normalize", "ftransform", "faceforward", "reflect", "refract", "greaterThan", "matrixCompMult",
    "lessThan", "lessThanEqual", "greaterThanEqual", "equal", "notEqual", "all", "any", "not",
    "texture1D", "texture1DProj", "texture1DProjLod", "texture2D", "texture2DProj",
    "texture2DProjLod", "texture3D", "texture3DProj", "texture3DProjLod", "textureCube",
    "textureCubeLod", "shadow1D", "shadow1DProj", "shadow1DLod", "shadow1DProjLod", "shadow2D",
    "shadow2DProj", "shadow2DLod", "shadow2DProjLod", "dFdx", "dFdy", "fwidth", "noise1", "noise2",
    "noise3", "noise4", "isnan", "is_nan", "isfinite", "is_finite",
};

// Reads a decimal integer the way C's atoi does (blanks, a sign, digits up to the first other
// character; no digits give 0), but saturates instead of overflowing.
int read_int(const char* text)
{
    errno = 0;
    const long value = std::strtol(text, nullptr, 10);
    // On overflow strtol returns the largest or smallest long, which these two tests bring into
    // int range. Where long is as narrow as int, strtol has already clamped the value and neither
    // test fires.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Formats the message once, cutting it at 2047 characters, and hands it on through "%s" so that a
// percent sign in a shader name or option text is not read as a format again. Without a logger the
// message is dropped. The caller that started the argument list also ends it.
void vlog(bool error, int number, const char* format, va_list args)
{
    char buffer[2048];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    if (!LOG::mod_log)
        return;
    if (error)
        LOG::mod_log->error(SYSTEM::M_GEN_GL, LOG::ILogger::COMP, number, "%s", buffer);
    else
        LOG::mod_log->warning(SYSTEM::M_GEN_GL, LOG::ILogger::COMP, number, "%s", buffer);
}

} // namespace

int glsl_version_from_option(const char* text)
{
    // The version is read as a number: a comparison as text would put "99" above "150" and
    // "1000" below "110", asking the driver for versions it does not have.
    if (!text)
        return 110;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    // Signs are refused here although read_int would accept them, so "-150" and "core" both give
    // 110.
    if (*p < '0' || *p > '9')
        return 110;
    const int value = read_int(p);
    // The list runs from high to low, so the first hit is the highest version not above the
    // number: "135" fails 150 and 140 and gives 130, while "330" gives 150.
    for (int version : {150, 140, 130, 120})
        if (value >= version)
            return version;
    return 110;
}

void Gl_code_generator::log_error(int number, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vlog(true, number, format, args);
    va_end(args);
}

void Gl_code_generator::log_warning(int number, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vlog(false, number, format, args);
    va_end(args);
}

// A unit that is not this compiler's own leaves m_cu null. That is logged below as error 5, no
// shader is selected, and both passes then print nothing. The unit pointer itself must not be
// null, as its type definitions are read at once.
Gl_code_generator::Gl_code_generator(Gl_code_generator_plugin* plugin, const VSDK::ICompilation_unit* unit,
                                     const VSDK::ICompiler_options* options)
    : C_family_statement_printer(Statement_style{"if(", "for(", false, true}), m_plugin(plugin), m_unit(unit), m_cu(dynamic_cast<const SYNTAX_TREE::Compilation_unit*>(unit)),
      m_options(options), m_request(BACK12::Request_options::read(options))
{
    // Only names with a colon enter the map, so a lookup that finds nothing means the type is not
    // nested. Each colon becomes one underscore: "Outer::Inner" is stored as "Outer__Inner". For a
    // repeated name the first entry stays.
    for (int k = 0; k < unit->get_type_definition_count(); ++k) {
        const char* name = unit->get_type_definition_name(k);
        if (!name || !std::strchr(name, ':'))
            continue;
        std::string mapped = name;
        for (char& c : mapped)
            if (c == ':')
                c = '_';
        m_nested_types.emplace(name, mapped);
    }

    const char* version = option(options, option_glsl_version);
    m_glsl_version = glsl_version_from_option(version);
    // The warning covers texts that fell back to 110 without being "110", such as "abc" or "115".
    // A number between two higher versions, such as "135", is lowered to 130 silently.
    if (version && m_glsl_version == 110 && std::strcmp(version, "110") != 0)
        log_warning(3, "GLSL version '%s' is not one of 110 to 150; using 110", version);

    if (const char* text = option(options, option_pp_directives))
        m_pp_directives = text;
    m_use_oit = flag(options, option_use_oit);
    m_use_light_normal = flag(options, option_use_light_normal);
    m_two_sided = flag(options, option_two_sided);
    m_use_shadow_mapping = flag(options, option_use_shadow_mapping);
    m_alpha_transparency = flag(options, option_alpha_transparency);
    m_screen_aligned_occlusion_texture = flag(options, option_screen_aligned_occlusion_texture);
    m_vertex_based_occlusion = flag(options, option_vertex_based_occlusion);
    m_vertex_based_finalgather = flag(options, option_vertex_based_finalgather);
    m_map_based_ibl = flag(options, option_map_based_ibl);
    // Without the option the member keeps its initial value, the largest 32-bit int.
    if (const char* text = option(options, option_max_numner_of_sampler_iterations))
        m_max_sample_iterations = read_int(text);
    m_supersampling_based_raster_position = flag(options, option_supersampling_based_raster_position);
    // Zero, a negative number or a text without digits becomes 0, which means no cap.
    if (const char* text = option(options, option_loop_iteration_cap))
        m_loop_cap = read_int(text) > 0 ? read_int(text) : 0;

    // An unset option leaves the count at -1, which differs from an empty list with its 0 lights.
    // Otherwise the count is the commas plus one, so "a,,b" gives 3.
    if (const char* text = option(options, "lights")) {
        // Each entry is one light, also an empty name between separators: the list is built
        // one name per light tag.
        m_light_count = 0;
        if (*text) {
            m_light_count = 1;
            // Counting stops at 257, which is enough to know that the list is too long, however
            // much text follows.
            for (const char* p = text; *p && m_light_count <= max_group_lights; ++p)
                m_light_count += *p == ',';
        }
        // Each light costs its uniforms and a branch of every loop; a list past what any
        // driver links is refused rather than printed.
        if (m_light_count > max_group_lights) {
            log_error(12, "The light list names more than %d lights; light loops run over the first %d",
                      max_group_lights, max_group_lights);
            m_light_count = max_group_lights;
        }
    }

    // The shader counts as typed unless "generate_main" is true or the requested kind is surface
    // or generic.
    m_typed_shader = !(flag(options, "generate_main") ||
                       m_request.shader_type.kind == BACK12::Shader_type_option::SURFACE ||
                       m_request.shader_type.kind == BACK12::Shader_type_option::GENERIC);

    const std::string& wanted = m_request.shader_name;
    if (m_cu) {
        // A name that matches nothing does not fall back to the first shader; m_selected stays
        // null. Only an empty name picks shader 0.
        if (!wanted.empty()) {
            m_selected = m_cu->get_shader_decl(wanted.c_str());
            if (!m_selected)
                log_error(4, "No shader '%s' in the unit", wanted.c_str());
        } else {
            m_selected = m_cu->get_shader_decl(0);
        }
    } else {
        log_error(5, "The unit is not a compilation unit of this compiler");
    }
    if (m_selected) {
        m_shader_name = m_selected->get_shader_name();
        for (auto* cell = m_selected->inputs.get_first(); cell; cell = cell->next) {
            const SYNTAX_TREE::St_node* input = cell->node;
            if (!input || input->get_node_type() != VSDK::ISyntax_tree::VARIABLE_DECLARATION)
                continue;
            const SYNTAX_TREE::St_node* specifiers = input->get_child(VSDK::ISyntax_tree::VARIABLE_SPECIFIERS);
            const SYNTAX_TREE::St_node* type_node = specifiers ? SYNTAX_TREE::St_node::get_type_child(specifiers) : nullptr;
            // build_type_name returns an array that the caller must free, so the unique_ptr takes
            // it over on each turn of the loop, also when the loop is left early.
            std::unique_ptr<char[]> type(type_node ? type_node->build_type_name() : nullptr);
            if (type && std::strcmp(type.get(), "Light_profile") == 0) {
                m_has_light_profile = true;
                break;
            }
        }
    }

    m_debug_emitted = false;
    // A line chosen in the shader debugger turns debug mode on whatever the options say.
    m_debug_unit = m_cu;
    m_debug = (m_cu && m_cu->get_debug_line() >= 0) || m_request.debug;

    // From here on the map from state id to GLSL text is filled. The ranges 23 to 44 and 45 to 64
    // must stay as long as their tables of 22 and 20 names, or the loops read past the end.
    m_state_uniform_names[20] = "refracted_ior";
    m_state_uniform_names[21] = "incident_ior";
    for (int id = 23; id <= 44; ++id)
        m_state_uniform_names[id] = camera_uniforms[id - 23];
    // For example, id 55 takes entry 10, "object_to_camera", and id 47 takes entry 2, the identity
    // "mat4(1.0)".
    for (int id = 45; id <= 64; ++id)
        m_state_uniform_names[id] = space_matrix_names[id - 45];
    // Without this option id 70 has no entry in the map.
    if (m_use_light_normal)
        m_state_uniform_names[70] = "light_normal";

    // Light types map to GLSL identifiers, ray and shader types to integer literals kept as text.
    // A name missing here prints as "0", the fallback of get_constant_name.
    static const char* const constants[][2] = {
        {"light_point", "LIGHT_POINT"}, {"light_spot", "LIGHT_SPOT"},
        {"light_infinite", "LIGHT_INFINITE"}, {"light_planar", "LIGHT_PLANAR"},
        {"eye", "10"}, {"transparent", "11"}, {"refract", "12"}, {"reflect", "13"},
        {"occlusion", "14"}, {"regular", "16"}, {"photon", "17"},
        {"surface", "1"}, {"light", "2"}, {"environment", "3"}, {"volume", "4"},
        {"displace", "5"}, {"lens", "6"},
    };
    for (const auto& pair : constants)
        m_constant_names[pair[0]] = pair[1];

    m_coordinate_spaces = {{"internal", SPACE_INTERNAL}, {"object", SPACE_OBJECT},
                           {"world", SPACE_WORLD},       {"camera", SPACE_CAMERA},
                           {"raster", SPACE_RASTER}};
    for (const char* name : builtin_names)
        m_glsl_builtins.insert(name);
}

Gl_code_generator::~Gl_code_generator()
{
    // The rewritten trees belong to the request: a pass that stopped early leaves them here.
    delete_rewritten_shader();
    // The fragment pass deletes only the rewritten shader, so the rewritten global declarations
    // are released here even after a complete run.
    delete_trees(m_global_declarations);
}

void Gl_code_generator::generate_code()
{
    log_error(1, "Illegal call to generate_code");
}

// The returned pointer refers to text inside the map, so it is valid only while the generator
// lives and the entry is unchanged.
const char* Gl_code_generator::get_constant_name(const char* name) const
{
    auto found = m_constant_names.find(name ? name : "");
    return found == m_constant_names.end() ? "0" : found->second.c_str();
}

int Gl_code_generator::get_coordinate_space(const char* name) const
{
    auto found = m_coordinate_spaces.find(name ? name : "");
    return found == m_coordinate_spaces.end() ? -1 : found->second;
}

void Gl_code_generator::generate_header()
{
    print_code("/******************************************************************************\n");
    std::string build = std::string(" * Gl_code_generator build ") + SYSTEM::Module::get_platform_version() +
                        " " + SYSTEM::Module::get_platform_date() + " " +
                        SYSTEM::Module::get_platform_os() + std::string(31, ' ');
    // Cut after the closing "*" so that the line is as wide as the rest of the banner.
    build.resize(81, '\0');
    // Index 78 is the last of the 79 characters kept; the 31 blanks appended above fill the space
    // before it.
    build[78] = '*';
    build.resize(79);
    print_code("%s\n", build.c_str());
    print_code(" *                                                                            *\n");
    if (!m_request.user_copyright.empty()) {
        print_code(" *                                                                            *\n");
        // The text sits inside the banner comment: a "*/" in it would end the comment and turn
        // the rest of the text into code that no compiler accepts.
        m_code += comment_safe(m_request.user_copyright.c_str());
        print_code("\n");
    }
    print_code(" ******************************************************************************/\n");
    print_code("\n");
    // GLSL lets only comments and blanks come before the version line, so the banner may stand
    // above it but no directive may. A profile name is accepted from 150 on; "compatibility" keeps
    // the older built-in variables and functions available there.
    if (m_glsl_version < 150)
        print_code("#version %d\n", m_glsl_version);
    else
        print_code("#version %d compatibility\n", m_glsl_version);
    // Rectangle textures are core from 1.40; before that the extension must be asked for.
    if ((m_use_oit || m_screen_aligned_occlusion_texture) && m_glsl_version < 140)
        print_code("#extension GL_ARB_texture_rectangle : enable\n");
    // Each piece between semicolons becomes a line of its own, so "#define A 1;#define B 2" prints
    // two lines. A directive therefore cannot contain a semicolon itself.
    if (!m_pp_directives.empty())
        for (UTIL::Tokenizer t(m_pp_directives, ";"); t.has_tokens();)
            print_code("%s\n", t.next_token().c_str());
}

// Inside a comment, "*/" would end it early and turn the rest into code.
std::string comment_safe(const char* text)
{
    std::string out = text ? text : "";
    for (size_t at = out.find("*/"); at != std::string::npos; at = out.find("*/", at + 2))
        out.replace(at, 2, "* /");
    return out;
}

void Gl_code_generator::generate_option_listing()
{
    print_code("\n/*\n");
    // With null options the comment is still printed, only empty.
    const int count = m_options ? m_options->get_option_count() : 0;
    for (int k = 0; k < count; ++k) {
        const char* key = nullptr;
        const char* value = nullptr;
        if (m_options->get_option(k, &key, &value))
            print_code("\t%s : %s\n", comment_safe(key).c_str(), comment_safe(value).c_str());
    }
    print_code("*/\n\n");
    // The type goes into a line comment: a line break in it would end the comment.
    std::string line = m_request.shader_type.text;
    // A backslash is replaced as well, because one at the end of a line can join the following
    // line to the comment.
    for (char& c : line)
        if (c == '\n' || c == '\r' || c == '\\')
            c = ' ';
    print_code("// shader type %s\n\n", line.c_str());
}

// The programs below are the frame that the translation of the shader's body fills; what is
// not translated yet is logged so that a missing piece is never silent.
void Gl_code_generator::generate_vertex_code()
{
    clear_code_string();
    if (!m_selected)
        return;
    record_array_sizes();
    // Builds the rewritten declarations and shader that the fragment pass prints, which is why the
    // vertex pass runs first. A fragment pass without it would print from the source shader.
    transform_source();
    generate_header();
    generate_option_listing();
    print_code("// Shader %s\n", m_shader_name ? m_shader_name : "");
    setup_state_usage(m_selected);
    generate_user_types(get_unit_type_definitions());
    generate_vertex_shader(m_selected);
}

void Gl_code_generator::generate_fragment_code()
{
    // The vertex program is lost here unless the caller has already copied it.
    clear_code_string();
    if (!m_selected)
        return;
    // The printers read the rewritten copy; the source shader stands in only when there is none.
    const SYNTAX_TREE::Compilation_unit::Shader_decl* shader =
        get_rewritten_shader() ? get_rewritten_shader() : m_selected;
    m_current_shader = shader;
    // The function references come first because they decide which functions are printed, and the
    // recursion report covers just those.
    init_function_references(shader);
    report_recursion(shader);
    setup_state_usage(shader);
    // The hiding declaration must be known before any statement is printed, since the copy of the
    // outer value goes directly in front of it.
    find_debug_shadow(shader);
    generate_header();
    generate_option_listing();
    print_code("// Shader %s\n", m_shader_name ? m_shader_name : "");
    // GLSL needs a name declared before its use, which fixes the order from here on: uniforms,
    // debug variables and the loop budget come before function bodies, structures before the
    // prototypes and globals that may name them, and the program's entry last.
    generate_state_decl();
    generate_platform_declarations();
    generate_debug_variables();
    generate_loop_budget();
    generate_standard_decls();
    // Emptied so that units recorded by an earlier fragment pass do not count as handled in this
    // one.
    m_imported_units.clear();
    generate_import_decls(m_unit);
    generate_user_types(get_unit_type_definitions());
    generate_state_function_prototypes();
    generate_global_decls(get_global_declarations());
    // Set again so that the steps below work on this shader, whatever the import and global
    // printing left in the member.
    m_current_shader = shader;
    generate_varyings("fragment");
    generate_fragment_shader_parameters();
    generate_member_variables(shader);
    generate_methods(shader);
    generate_main_method(shader->main_method);
    generate_fragment_main();
    // Loops are bounded only inside the fragment program, where the budget variable is declared; a
    // bounded loop printed elsewhere would use an undeclared name.
    m_bounding_loops = false;
    // The member must leave the rewritten copy before the next call deletes it, or it would point
    // to freed memory. Afterwards get_rewritten_shader returns null, so another fragment pass
    // needs a new rewriting to print the copy again.
    m_current_shader = m_selected;
    delete_rewritten_shader();
}

} // namespace GEN_GL
} // namespace QV

// Set-up of one effect request: options, annotation map, name tables and state usage; the
// output primitives, the header and the driver that writes the sections in order.
#include "compiler/back_fx/fx_gen.h"

#include "base/log/log.h"
#include "base/system/module.h"
#include "compiler/back12/shader_type_option.h"
#include "compiler/back_fx/back_fx.h"
#include "compiler/back_gl/gen_gl_print.h"
#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/itype.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace QV {
namespace GEN_FX {

using SYNTAX_TREE::St_node;
typedef VSDK::ISyntax_tree Node;

namespace {

// Stands in for a conversion between a space and itself. fill_state_table stores it for such
// pairs, so the state variable still maps to a valid matrix expression and needs no uniform.
const char* const identity_text = "float4x4(1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1)";

// A null name becomes an empty string because callers build a std::string from the result, which
// must not be done from a null pointer.
const char* state_name(int id)
{
    const char* name = St_node::get_state_variable_name(id);
    return name ? name : "";
}

// Formats into a fixed buffer, so a message is cut after 1023 characters. The finished text is
// handed on through "%s", since a percent sign that came from an option value or a path would
// otherwise be read as a format again. Without a log module the message is dropped.
void vlog(bool error, int number, const char* format, va_list args)
{
    if (!LOG::mod_log)
        return;
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    if (error)
        LOG::mod_log->error(SYSTEM::M_GEN_FX, LOG::ILogger::COMP, number, "%s", buffer);
    else
        LOG::mod_log->warning(SYSTEM::M_GEN_FX, LOG::ILogger::COMP, number, "%s", buffer);
}

std::string strip(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    // Text made of blanks alone ends here; substr would throw if it were given npos as the start.
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

// ---- Free helpers

std::string map_string_literal_number(const std::string& text)
{
    // Hashes the text to a decimal number: each byte is added to five times the running value,
    // then the upper 32 bits are folded into the lower ones by XOR. "ab" gives 97 * 5 + 98 = 583.
    // The arithmetic is unsigned, so long text wraps around in a defined way. It is a hash and not
    // a unique id: "af" and "ba" both give 587.
    unsigned long long value = 0;
    // The cast to signed char fixes the sign of bytes from 0x80 up, so the number does not depend
    // on whether plain char is signed on the platform.
    for (char c : text)
        value = value * 5 + static_cast<unsigned long long>(static_cast<long long>(static_cast<signed char>(c)));
    const unsigned long result = static_cast<unsigned long>(((value >> 32) ^ value) & 0xffffffffULL);
    return std::to_string(result);
}

// Writes the bytes in hexadecimal without padding, so a byte below 0x10 takes one digit: "A"
// followed by a newline gives "41a". A byte from 0x80 up is sign-extended first and takes eight
// digits, 0x80 becoming "ffffff80", which the 16-byte buffer still holds.
std::string bytes_to_nibbles(const std::string& text)
{
    std::string out;
    char buffer[16];
    for (char c : text) {
        std::snprintf(buffer, sizeof buffer, "%x",
                      static_cast<unsigned>(static_cast<int>(static_cast<signed char>(c))));
        out += buffer;
    }
    return out;
}

// Cuts a selector or index off a variable path: "a.b[2]" gives "a". With neither character present
// the search yields npos and the whole name is returned.
std::string base_name_from_variable_name(const std::string& name)
{
    return name.substr(0, name.find_first_of(".["));
}

void find_and_replace(const std::string& find, const std::string& replace, std::string& text)
{
    // An empty pattern matches at each position while the text grows by the replacement, so the
    // loop below would not end.
    if (find.empty())
        return;
    size_t at = 0;
    while ((at = text.find(find, at)) != std::string::npos) {
        text.replace(at, find.size(), replace);
        // Continues behind the inserted text, so a replacement that contains the pattern is not
        // replaced again; turning "a" into "aa" ends after one pass.
        at += replace.size();
    }
}

std::string reorder_args(const std::string& first, const std::string& second, bool swap)
{
    return swap ? second + ", " + first : first + ", " + second;
}

// Reads a decimal number with optional leading blanks and a sign, and stops at the first other
// character: "12px" gives 12, while "abc" and null give 0. A caller cannot tell such a 0 from a
// written one and has to test for the option itself if that matters.
int read_int_option(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Tested after each digit, so the long long cannot overflow however long the text is. A
        // value beyond the int range is clamped to the nearest end: "-2147483648" leaves here as
        // INT_MIN, which is also its exact value.
        if (value > INT_MAX)
            return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

// ---- Set-up

Fx_code_generator::Fx_code_generator(Fx_code_generator_plugin* plugin, const VSDK::ICompilation_unit* unit,
                                     const VSDK::ICompiler_options* options)
    : GEN_GL::C_family_statement_printer(Statement_style{"if (", "for (", true, false}), m_plugin(plugin), m_unit(unit), m_cu(dynamic_cast<const SYNTAX_TREE::Compilation_unit*>(unit)),
      m_current_unit(m_cu), m_options(options), m_request(BACK12::Request_options::read(options))
{
    // The steps of the constructor depend on their order. The plugin table has to be in place
    // before the HLSL rows change it, read_options sets the m_hlsl and m_interfaces flags tested
    // further down, and fill_state_table needs the choice of internal space. The plugin must not
    // be null.
    m_type_map = plugin->type_table();
    m_debug = (m_cu && m_cu->get_debug_line() >= 0) || m_request.debug;
    read_annotation_map();
    read_options();
    // Thirteen rows turn to float: the scalar, three vectors and nine matrices, for example
    // "double2x3" to "float2x3". remap_function looks in the same map, so constructor calls of
    // these types change along with the declarations.
    if (m_hlsl) {
        // The double types have no HLSL profile support; the rows belong to this request only.
        m_type_map["double"] = "float";
        for (int n = 2; n <= 4; ++n) {
            m_type_map["double" + std::to_string(n)] = "float" + std::to_string(n);
            for (int m = 2; m <= 4; ++m)
                m_type_map["double" + std::to_string(n) + "x" + std::to_string(m)] =
                    "float" + std::to_string(n) + "x" + std::to_string(m);
        }
    }
    for (int k = 0; unit && k < unit->get_type_definition_count(); ++k) {
        const char* name = unit->get_type_definition_name(k);
        if (!name)
            continue;
        std::string key = name;
        // A scoped type name is no identifier in the output, so each colon becomes an underscore:
        // "A::B" turns into "A__B". The original spelling stays the key, since that is what
        // remap_type and remap_function are asked for.
        if (key.find(':') != std::string::npos) {
            std::string flat = key;
            for (char& c : flat)
                if (c == ':')
                    c = '_';
            m_nested_types.emplace(key, flat);
        }
        // Structures are built through a generated function in HLSL. For a struct "A::B" both
        // "A__B" and "A::B" lead to "__A__B_ctor": remap_function looks up a nested type by its
        // original name and other names by their mapped text.
        if (m_hlsl) {
            auto nested = m_nested_types.find(key);
            const std::string base = nested != m_nested_types.end() ? nested->second : key;
            const VSDK::IType* type = unit->get_type_definition_type(k);
            if (type && type->is_struct())
                m_constructors[base] = "__" + base + "_ctor";
            if (nested != m_nested_types.end())
                m_constructors[key] = "__" + base + "_ctor";
        }
    }
    // Ray gets its constructor entry whether or not the loop above met it among the type
    // definitions of the unit.
    if (m_hlsl)
        m_constructors["Ray"] = "__Ray_ctor";

    // Chooses the shader: the one the request names, or the first in the unit if it names none. On
    // failure m_shader stays unset and m_problem holds the reason; the constructor still finishes,
    // and generate_code later returns false.
    if (m_cu) {
        const std::string& wanted = m_request.shader_name;
        if (!wanted.empty()) {
            m_shader = m_cu->get_shader_decl(wanted.c_str());
            if (!m_shader)
                m_problem = "No shader '" + wanted + "' in the unit";
        } else {
            m_shader = m_cu->get_shader_decl(0);
            if (!m_shader)
                m_problem = "The unit declares no shader";
        }
    } else {
        m_problem = "The unit is not a compilation unit of this compiler";
    }
    if (m_shader) {
        // Inputs are members of the shader too.
        for (const SYNTAX_TREE::St_node_list* list : {&m_shader->members, &m_shader->inputs})
            for (auto* cell = list->get_first(); cell; cell = cell->next)
                if (type_text(cell->node) == "Light_profile")
                    m_light_profile_used = true;
        // Set long before the usage flags are computed. setup_state_usage overwrites the flags
        // with the record of the shader, so it saves this one first and merges it back.
        if (m_light_profile_used && (m_interface_impl || !m_interfaces))
            m_state_used[SV_LIGHT_TO_SURFACE] = true;
    }
    fill_state_table();

    // Strings with a fixed value in the output. map_string_literal looks here first and hashes
    // what it does not find, so adding or removing a row changes the value such a string has in
    // generated code.
    static const char* const literals[][2] = {
        {"light_point", "LIGHT_POINT"}, {"light_spot", "LIGHT_SPOT"}, {"light_infinite", "LIGHT_INFINITE"},
        {"light_planar", "LIGHT_PLANAR"}, {"eye", "10"}, {"transparent", "11"}, {"refract", "12"},
        {"reflect", "13"}, {"occlusion", "14"}, {"regular", "16"}, {"photon", "17"}, {"continue", "18"},
        {"surface", "1"}, {"light", "2"}, {"environment", "3"}, {"volume", "4"}, {"displace", "5"},
        {"lens", "6"},
    };
    for (const auto& row : literals)
        m_string_literals[row[0]] = row[1];

    // Initial values as source text, keyed by the uniform name with its leading underscores, the
    // form fill_state_table gives to the state variables.
    static const char* const defaults[][2] = {
        {"__refracted_ior", "1.01"}, {"__incident_ior", "1.0"}, {"__animation_time", "0"},
        {"__animation_frame", "0"}, {"__shutter_time", "0.0"}, {"__shutter_duration", "1.0"},
        {"__shutter_position", "0.0"}, {"__shutter_open", "0.0"}, {"__shutter_close", "0.0"},
        {"__orthographic", "false"}, {"__focal_length", ".5"}, {"__aperture", "0.0"},
        {"__aspect_ratio", "1.0"}, {"__near_clip", "0.1"}, {"__far_clip", "100.0"},
        {"__camera_offset", "0"}, {"__dof_radius", "0.0"}, {"__dof_focus", "0.0"},
        {"__image_x_resolution", "256"}, {"__image_y_resolution", "256"}, {"__window_left", "0"},
        {"__window_right", "0"}, {"__window_top", "0"}, {"__window_bottom", "0"},
        {"__scene_ambient", "float4(0.0, 0.0, 0.0, 1.0)"},
    };
    for (const auto& row : defaults)
        m_scene_data_defaults[row[0]] = row[1];
    // The option text replaces the default unchanged, so it has to be a complete expression such
    // as the float4 constructor in the table.
    if (const char* ambient = option("scene_ambient"))
        m_scene_data_defaults["__scene_ambient"] = ambient;

    // The numbers are the row and column indices of the table in get_space_matrix; a change of
    // order here has to be made there as well.
    m_spaces = {{"internal", 0}, {"object", 1}, {"world", 2}, {"camera", 3}, {"raster", 4}};
    m_call_renames = {{"is_nan", "isnan"}, {"is_finite", "isfinite"}};
    m_float_cast_intrinsics = {"fmod", "exp", "exp2", "abs", "max", "min", "pow", "clamp"};
    m_intrinsics = {"isnan", "isfinite", "abs", "acos", "all", "any", "asin", "atan", "atan2", "ceil",
                    "clamp", "cos", "degrees", "exp", "exp2", "floor", "fmod", "frac", "lerp", "log",
                    "log2", "log10", "max", "min", "modf", "pow", "radians", "round", "rsqrt",
                    "saturate", "sign", "sin", "sincos", "smoothstep", "sqrt", "step", "tan",
                    "transpose", "cross", "distance", "dot", "faceforward", "length", "normalize",
                    "reflect", "refract", "tex1D", "tex2D", "tex3D", "texCUBE", "ddx", "ddy", "lit"};
}

Fx_code_generator::~Fx_code_generator() = default;

const char* Fx_code_generator::option(const char* key) const
{
    // Null means that the option is not set or that no options object was given. Callers rely on
    // this to tell a missing option from an empty one.
    return m_options ? m_options->get(key) : nullptr;
}

// Accepts the exact text "true" alone; "1", "TRUE" and a missing option all count as false.
// Settings that are on by default therefore do not use this function but compare with "false"
// themselves.
bool Fx_code_generator::flag(const char* key) const
{
    const char* value = option(key);
    return value && std::strcmp(value, "true") == 0;
}

void Fx_code_generator::read_annotation_map()
{
    const char* given = option("annotation_map");
    const std::string name = given ? given : "default.axml";
    const std::string path = Mod_gen_fx::find_annotation_map(name);
    // When no file is found the maps stay as they are and no message is written, even if the
    // option named a file. The lookup functions then return null for names they do not hold.
    if (path.empty())
        return;
    // The reader is given the four maps that the lookup functions search later. A failed read is
    // logged and generation goes on.
    Annotation_map_reader reader(m_annotation_map, m_semantic_map, m_type_annotation_map, &m_vertex_stream_map);
    std::string problem;
    if (!reader.read_axml_file(path, &problem))
        log_error(11, "Annotation map file %s not used: %s", path.c_str(), problem.c_str());
}

void Fx_code_generator::read_options()
{
    m_add_default_states = flag("add_default_states");
    m_enable_pass_blending = flag("enable_pass_blending");
    // Has to come first, since interfaces, the screen texture settings, the sampling iterator and
    // the matrix order below depend on it. Text other than exactly "HLSL" selects Cg.
    m_hlsl = option("format") && std::strcmp(option("format"), "HLSL") == 0;
    m_no_shadow_interface = flag("no_shadow_interface");
    m_interfaces = !m_hlsl && flag("interfaces");
    m_light_interfaces_only = m_interfaces && flag("light_interfaces_only");
    // Decides which of the two output forms generate_code writes. With interfaces on and
    // generate_main not set, a light request yields an interface implementation, while a surface
    // or lens request still yields a complete effect.
    m_interface_impl = m_interfaces && !flag("generate_main") && m_request.shader_type.kind != Shader_type::SURFACE && m_request.shader_type.kind != Shader_type::LENS;
    // On unless the option says "false", but limited to complete effects that use interfaces,
    // hence to Cg.
    m_eval_volume = !(option("eval_volume") && std::strcmp(option("eval_volume"), "false") == 0) && !m_hlsl &&
                    !m_interface_impl && m_interfaces;
    m_use_light_area_scaling = flag("use_light_area_scaling");
    if (const char* name = option("light_interface_name"))
        m_light_interface_name = name;
    m_two_sided = flag("two_sided");
    m_use_oit = flag("use_oit");
    m_use_light_normal = flag("use_light_normal");
    m_use_clip_dist = flag("use_clip_dist");
    m_screen_occlusion = flag("use_screen_aligned_occlusion_texture");
    m_vertex_occlusion = flag("use_vertex_based_ambient_occlusion");
    m_screen_final_gather = flag("use_screen_aligned_final_gather_texture");
    m_vertex_irradiance = flag("use_vertex_based_irradiance");
    m_use_ibl = flag("use_ibl");
    if (m_hlsl) {
        // Rectangle textures, which these read in pixels, exist in Cg only.
        for (bool* setting : {&m_use_oit, &m_screen_occlusion, &m_screen_final_gather})
            if (*setting) {
                log_warning(5, "%s is not supported for HLSL.",
                            setting == &m_use_oit ? "use_oit"
                            : setting == &m_screen_occlusion ? "use_screen_aligned_occlusion_texture"
                                                             : "use_screen_aligned_final_gather_texture");
                *setting = false;
            }
    }
    if (const char* name = option("native_occlusion_function_name"))
        m_native_occlusion = name;
    if (const char* name = option("native_irradiance_function_name"))
        m_native_irradiance = name;
    // Splits at semicolons, trims the parts and drops empty ones: "a; ;b" gives two names, a and
    // b. Since dropped parts leave no gap, a name behind one moves up a place, which matters when
    // its position stands for an output.
    if (const char* names = option("output_names")) {
        std::string list = names;
        size_t start = 0;
        // The bound includes the size so that the part behind the last semicolon is handled too.
        // With end set to the size, start then becomes one larger and the loop stops.
        while (start <= list.size()) {
            size_t end = list.find(';', start);
            if (end == std::string::npos)
                end = list.size();
            const std::string name = strip(list.substr(start, end - start));
            if (!name.empty())
                m_output_names.push_back(name);
            start = end + 1;
        }
    }
    // A missing option or text without a number gives 0, which is also what negative values
    // become. With 0 targets, setup_state_usage looks at the first output name alone.
    m_mrtargets = read_int_option(option("mrtargets"));
    if (m_mrtargets < 0)
        m_mrtargets = 0;
    // More targets than any profile has would only make a huge output structure.
    if (m_mrtargets > 16)
        m_mrtargets = 16;
    m_supersampling_raster = flag("supersampling_based_raster_position");
    if (flag("use_sampling_iterator")) {
        if (m_hlsl)
            log_warning(3, "Sample_iterator not supported for HLSL.");
        else
            m_use_sampling_iterator = true;
    }
    // Read only when present, so a missing option keeps the initial value of the member instead of
    // turning it into 0.
    if (option("max_number_of_sample_iterations"))
        m_max_sample_iterations = read_int_option(option("max_number_of_sample_iterations"));
    m_use_jitter = flag("use_jitter");
    // The default follows the format: swapped for HLSL and not for Cg. A given option wins in both
    // cases, so "false" turns the swap off for HLSL as well.
    if (const char* swap = option("swap_matrix_multiply"))
        m_swap_matrix_multiply = std::strcmp(swap, "true") == 0;
    else
        m_swap_matrix_multiply = m_hlsl;
    m_no_param_init = flag("no_param_init");
    m_generate_texture_parameters = flag("generate_samplers") || flag("generate_texture_parameters");
    // generate_samplers switches on the texture parameters and the sampler states together. The
    // separate option read next overrides the second part, so parameters can be had without
    // states.
    m_generate_sampler_states = flag("generate_samplers");
    if (option("generate_sampler_states"))
        m_generate_sampler_states = flag("generate_sampler_states");
    m_sampler_default_address_mode = flag("generate_sampler_default_address_mode");
    m_sas_conformance = flag("hlsl_sas_conformance");
    m_flip_tex2d_v = flag("flip_tex2d_v");
    m_flip_vs_texture_v = flag("flip_vs_texture_v");
    m_unmapped_annotations = !(option("generate_umapped_annotations") &&
                               std::strcmp(option("generate_umapped_annotations"), "false") == 0);
    m_rotate_cube_map = flag("rotate_cube_map");
    // A profile is written into the technique as it stands ("compile <profile> main();").
    for (std::pair<const char*, std::string*> profile :
         {std::make_pair("vertex_shader_profile", &m_vertex_profile),
          std::make_pair("fragment_shader_profile", &m_fragment_profile)}) {
        const char* value = option(profile.first);
        if (!value)
            continue;
        if (is_identifier(value))
            *profile.second = value;
        else
            log_error(12, "The option %s is no identifier and is not used: %s", profile.first, value);
    }
    if (option("max_number_of_varying_texture_coords"))
        m_max_varying_texcoords = read_int_option(option("max_number_of_varying_texture_coords"));

    static const char* const bindings[10][2] = {
        {"vs_binding_texcoord0", "TEXCOORD0"}, {"vs_binding_texcoord1", "TEXCOORD1"},
        {"vs_binding_texcoord2", "TEXCOORD2"}, {"vs_binding_texcoord3", "TEXCOORD3"},
        {"vs_binding_tangent", "TEXCOORD4"},   {"vs_binding_binormal", "TEXCOORD5"},
        {"vs_binding_motion", "TEXCOORD6"},    {"vs_binding_occlusion", "ATTR1"},
        {"vs_binding_irradiance_front", "ATTR6"}, {"vs_binding_irradiance_back", "ATTR7"},
    };
    // The position in the table is the index into m_vs_binding, so rows must not be reordered on
    // their own. The default is stored first and stays if the option is rejected. An empty value
    // is accepted and stored, which makes it different from an option that is not set.
    for (int k = 0; k < 10; ++k) {
        const char* value = option(bindings[k][0]);
        m_vs_binding[k] = bindings[k][1];
        if (value && (!*value || is_identifier(value)))
            m_vs_binding[k] = value;
        else if (value)
            log_error(13, "The option %s is no identifier and is not used: %s", bindings[k][0], value);
    }
    for (int k = 0; k < 4; ++k) {
        const std::string key = "vs_texture_transform_" + std::to_string(k);
        const char* mode = option(key.c_str());
        // Codes the mode as 1 for "left", 2 for "right" and 0 for no transform; other text counts
        // as 0 without a message.
        m_texture_transform[k] = !mode ? 0 : std::strcmp(mode, "left") == 0 ? 1 : std::strcmp(mode, "right") == 0 ? 2 : 0;
    }
    if (const char* header = option("fx_header"))
        m_fx_header = header;
    if (const char* footer = option("fx_footer"))
        m_fx_footer = footer;
    if (option("depth_test"))
        m_depth_test = flag("depth_test");
    if (option("depth_write"))
        m_depth_write = flag("depth_write");
    if (const char* text = option("technique_annotations"))
        m_technique_annotations = text;
    if (const char* text = option("pass_annotations"))
        m_pass_annotations = text;
    m_alpha_transparency = flag("alpha_transparency");
    if (const char* name = option("light_list_name"))
        m_light_list_name = name;
    m_normals_face_forward = flag("normals_face_forward");
    // Chooses what "internal" space means for the whole request: world if the option says so,
    // camera otherwise. The matrix names below, fill_state_table and the usage flags all follow
    // this choice.
    m_internal_world = option("internal_space") && std::strcmp(option("internal_space"), "world") == 0;
    if (const char* name = option("texture_resource_annotation"))
        m_texture_resource_annotation = name;
    m_temp_global_state = !(option("temp_global_state") && std::strcmp(option("temp_global_state"), "false") == 0);
    m_is_lens = m_request.shader_type.kind == Shader_type::LENS;
    m_environment_main = m_request.shader_type.kind == Shader_type::ENVIRONMENT && !m_interface_impl;
    // An interface implementation gets no texture parameters, even if the options read above asked
    // for them. It stands here because it must come after both settings.
    if (m_interface_impl && m_request.shader_type.kind != Shader_type::SURFACE)
        m_generate_texture_parameters = false;

    // The named space takes precedence over screen_space_vertices, which is looked at only when
    // this option is missing. An unknown name is logged and treated as object space.
    if (const char* space = option("vertex_stream_space")) {
        const std::string text = space;
        if (text == "object" || text == "world" || text == "camera" || text == "screen") {
            m_vertex_stream_space = text;
        } else {
            log_error(1, "Unsupported vertex stream space: %s", space);
            m_vertex_stream_space = "object";
        }
    } else {
        m_vertex_stream_space = flag("screen_space_vertices") ? "screen" : "object";
    }
    // Picks the matrices that lead from the space of the vertex stream to clip space and to
    // internal space and back. An empty name means that both spaces are the same and no
    // multiplication is needed. A camera stream with world as internal space gets
    // "__camera_to_world" and "__world_to_camera".
    const bool w = m_internal_world;
    if (m_vertex_stream_space == "object") {
        m_stream_to_ndc = "__object_to_ndc";
        m_stream_to_internal = w ? "__object_to_world" : "__object_to_camera";
        m_internal_to_stream = w ? "__world_to_object" : "__camera_to_object";
    } else if (m_vertex_stream_space == "world") {
        m_stream_to_ndc = "__world_to_ndc";
        m_stream_to_internal = w ? "" : "__world_to_camera";
        m_internal_to_stream = w ? "" : "__camera_to_world";
    } else if (m_vertex_stream_space == "camera") {
        m_stream_to_ndc = "__camera_to_ndc";
        m_stream_to_internal = w ? "__camera_to_world" : "";
        m_internal_to_stream = w ? "__world_to_camera" : "";
    } else {
        // A screen stream is already in normalized device coordinates, so this branch sets no
        // matrix to get there and reaches internal space through the ndc matrices.
        m_stream_to_internal = w ? "__ndc_to_world" : "__ndc_to_camera";
        m_internal_to_stream = w ? "__world_to_ndc" : "__camera_to_ndc";
    }
}

// Fills the fallback that remap_state_variable uses for ids its switch does not name. Both loops
// run over id ranges, so the ids between the given ends have to stay contiguous and belong to the
// same group.
void Fx_code_generator::fill_state_table()
{
    static const int scene_ids[] = {SV_REFRACTED_IOR, SV_INCIDENT_IOR};
    for (int id : scene_ids)
        m_state_table[id] = std::string("__") + state_name(id);
    for (int id = SV_ANIMATION_TIME; id <= SV_WINDOW_BOTTOM; ++id)
        m_state_table[id] = std::string("__") + state_name(id);
    const std::string internal = m_internal_world ? "world" : "camera";
    for (int id = SV_INTERNAL_TO_OBJECT; id <= SV_RASTER_TO_CAMERA; ++id) {
        // Splits a name of the form "a_to_b" and puts the real space in place of "internal". With
        // camera as internal space, "internal_to_object" becomes "__camera_to_object" and
        // "internal_to_camera" becomes the identity matrix.
        std::string name = state_name(id);
        const size_t to = name.find("_to_");
        if (to == std::string::npos)
            continue;
        std::string from = name.substr(0, to);
        std::string target = name.substr(to + 4);
        if (from == "internal")
            from = internal;
        if (target == "internal")
            target = internal;
        m_state_table[id] = from == target ? identity_text : "__" + from + "_to_" + target;
    }
}

// ---- Output

void Fx_code_generator::print_code(const char* format, ...)
{
    // Compares the format itself, so the short form applies when a caller passes finished number
    // text as the format. A "%f" with the value 1.0 does not match and is printed in full.
    if (std::strcmp(format, "1.000000") == 0) {
        m_code += "1.0";
        return;
    }
    if (std::strcmp(format, "0.000000") == 0) {
        m_code += "0.0";
        return;
    }
    va_list args;
    va_start(args, format);
    print_formatted(format, args);
    va_end(args);
}

// The level is relative to m_indent, so sections written through line() move along when the
// surrounding indentation changes.
void Fx_code_generator::print_tabs(int n) { print_tab_run(n + m_indent); }

void Fx_code_generator::line(int level, const char* text)
{
    print_tabs(level);
    // Appended without formatting, so percent signs in the text reach the output as they are.
    m_code += text;
    m_code += '\n';
}

void Fx_code_generator::log_error(int number, const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    vlog(true, number, format, args);
    va_end(args);
}

void Fx_code_generator::log_warning(int number, const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    vlog(false, number, format, args);
    va_end(args);
}

// ---- Names

std::string Fx_code_generator::remap_variable_id(const std::string& name) const
{
    return Fx_code_generator_plugin::remap_var_id(name);
}

// Maps the name and then puts the prefix in front of each member: if the mapping leaves "a.b.c"
// alone, the result is "a.kvd_b.kvd_c".
std::string Fx_code_generator::remap_variable_selector(const std::string& path) const
{
    std::string text = remap_variable_id(path);
    size_t at = 0;
    while ((at = text.find('.', at)) != std::string::npos) {
        text.insert(at + 1, "kvd_");
        // Steps over the dot and the four characters just inserted, so the search resumes at the
        // member name.
        at += 5;
    }
    return text;
}

// The order of the tests decides the result: enumerations become int, then nested types get their
// flat name, then HLSL sampler types are replaced by their texture type, and the type table comes
// last. A name found nowhere is returned unchanged.
std::string Fx_code_generator::remap_type(const std::string& name) const
{
    if (m_current_unit) {
        const VSDK::IType* type = m_current_unit->get_instance_type_list().lookup(name.c_str());
        if (type && type->is_enum())
            return "int";
    }
    auto nested = m_nested_types.find(name);
    if (nested != m_nested_types.end())
        return nested->second;
    if (m_hlsl && SYNTAX_TREE::mod_syntax_tree) {
        const int index = SYNTAX_TREE::mod_syntax_tree->get_texture_sampler_index(name.c_str());
        if (index >= 0) {
            // In HLSL the declared type is the texture type that belongs to the sampler, itself
            // passed through the type table. A negative index means that the name is no texture
            // sampler, and the plain lookup below applies.
            const char* texture =
                SYNTAX_TREE::mod_syntax_tree->get_texture_sampler_texture_type(static_cast<unsigned>(index));
            if (texture) {
                auto found = m_type_map.find(texture);
                return found != m_type_map.end() ? found->second : texture;
            }
        }
    }
    auto found = m_type_map.find(name);
    return found != m_type_map.end() ? found->second : name;
}

// A call may name a type, so type names are tried before function names. Under HLSL "double3"
// becomes "float3", and a struct S ends as "__S_ctor" because the constructor table is searched
// with the mapped text.
std::string Fx_code_generator::remap_function(const std::string& name) const
{
    auto nested = m_nested_types.find(name);
    if (nested != m_nested_types.end())
        return m_hlsl && m_constructors.count(name) ? m_constructors.at(name) : nested->second;
    std::string text;
    auto type = m_type_map.find(name);
    if (type != m_type_map.end())
        text = type->second;
    else
        text = m_plugin->remap_func(name);
    if (m_hlsl) {
        auto constructor = m_constructors.find(text);
        if (constructor != m_constructors.end())
            return constructor->second;
    }
    return text;
}

// Returns the expression that stands for a state variable: a field of the state structure, a
// constant, or a uniform or matrix name from m_state_table. An unknown id is logged and gives "0",
// so the surrounding text still has an operand.
std::string Fx_code_generator::remap_state_variable(int id) const
{
    switch (id) {
    case SV_POSITION: return "state.position";
    case SV_DIRECTION: return "state.direction";
    case SV_NORMAL: return "state.normal";
    case SV_GEOMETRY_NORMAL: return "state.geom_normal";
    case SV_MOTION: return "state.motion";
    // Parametric coordinates are read from the first texture coordinate, which is why
    // setup_state_usage marks SV_TEXTURE_COORDINATE along with them.
    case SV_PARAMETRIC_UV: return "state.tex_coord[0].xy";
    case SV_RASTER: return "state.raster";
    case SV_TEXTURE_COORDINATE: return "state.tex_coord";
    case SV_TEXTURE_TANGENT_U: return "state.tangent";
    case SV_TEXTURE_TANGENT_V: return "state.binormal";
    case SV_RAY_LENGTH: return "state.ray_length";
    case SV_DOT_ND: return "(dot(state.direction, state.normal))";
    case SV_TANGENT_SPACE: return "state.tangent_space";
    // Both variables share one field. Without two_sided there is no back side to tell apart, and
    // they become the constant false.
    case SV_BACKSIDE:
    case SV_INSIDE: return m_two_sided ? "state.backside" : "false";
    // A constant of the target, not a value known at run time; the literal table turns "eye" into
    // "10".
    case SV_RAY_TYPE: return map_string_literal("eye");
    case SV_RAY_SHADER: return m_request.shader_type.text.empty() ? "0" : map_string_literal(m_request.shader_type.text);
    case SV_IMPORTANCE: return "state.importance";
    case SV_TEXTURE_DU: return "state.tex_du";
    case SV_TEXTURE_DV: return "state.tex_dv";
    case SV_ORIGIN: return "state.origin";
    // With interfaces on, this and several light variables below are separate variables with
    // leading underscores; otherwise they are fields of the state structure.
    case SV_LIGHT_POSITION: return m_interfaces ? "__light_position" : "state.light_position";
    case SV_LIGHT_DIRECTION: return m_interfaces ? "__light_direction" : "state.light_direction";
    case SV_LIGHT_TO_SURFACE: return "state.light_to_surface";
    case SV_LIGHT_DISTANCE: return "state.light_distance";
    case SV_LIGHT_DOT_NL: return "state.light_dotnl";
    case SV_LIGHT_NORMAL:
        // Without use_light_normal the direction from the light to the surface takes the place of
        // the light normal, with or without interfaces.
        if (!m_use_light_normal)
            return "state.light_to_surface";
        return m_interfaces ? "__light_normal" : "state.light_normal";
    case SV_LIGHT_UV: return "float2(0,0)";
    case SV_LIGHT_TEXTURE_COORDINATE: return "float4(0,0,0,0)";
    case SV_LIGHT_TEXTURE_TANGENT_U:
    case SV_LIGHT_TEXTURE_TANGENT_V: return "float3(0,0,0)";
    case SV_LIGHT_TYPE: return m_interfaces ? "__light_type" : "state.light_type";
    case SV_LIGHT_SPREAD: return m_interfaces ? "__light_spread" : "state.light_spread";
    case SV_LIGHT_SPREAD_COS: return m_interfaces ? "__light_spread_cos" : "state.light_spread_cos";
    case SV_LIGHT_DISTANCE_LIMIT: return m_interfaces ? "__light_distance_limit" : "state.light_distance_limit";
    case SV_LIGHT_AREA: return m_interfaces ? "__light_area" : "state.light_area";
    case SV_VOLUME_INPUT: return "state.volume_input";
    case SV_STATE: return "state";
    default: break;
    }
    auto found = m_state_table.find(id);
    if (found != m_state_table.end())
        return found->second;
    log_error(5, "State variable %d has no effect form", id);
    return "0";
}

// Gives the number or symbol that replaces a string in the output: "reflect" gives "13" from the
// table, "ab" gives the hash 583.
std::string Fx_code_generator::map_string_literal(const std::string& text) const
{
    auto found = m_string_literals.find(text);
    return found != m_string_literals.end() ? found->second : map_string_literal_number(text);
}

// Returns a pointer into the map or null if there is no entry, as do the three lookups below. The
// pointer belongs to the map and lasts as long as the entry does.
const Semantic_map_entry* Fx_code_generator::lookup_semantic(const std::string& name) const
{
    auto found = m_semantic_map.find(name);
    return found != m_semantic_map.end() ? &found->second : nullptr;
}

const Fx_annotation_list* Fx_code_generator::lookup_annotation(const std::string& name) const
{
    auto found = m_annotation_map.find(name);
    return found != m_annotation_map.end() ? &found->second : nullptr;
}

const Fx_annotation_list* Fx_code_generator::lookup_type_annotation(const std::string& name) const
{
    auto found = m_type_annotation_map.find(name);
    return found != m_type_annotation_map.end() ? &found->second : nullptr;
}

const Vertex_stream_map_entry* Fx_code_generator::lookup_vertex_stream(const std::string& name, int index) const
{
    // A negative index searches for the name alone; otherwise the number becomes part of the key,
    // so "uv" with index 2 looks for "uv2".
    auto found = m_vertex_stream_map.find(index < 0 ? name : name + std::to_string(index));
    return found != m_vertex_stream_map.end() ? &found->second : nullptr;
}

std::string Fx_code_generator::get_shader_main_name() const
{
    // Meaningful once generate_code has set m_shader_name.
    return m_shader_name + "_eval";
}

// ---- State usage

bool Fx_code_generator::calls_state_function(int id) const
{
    // The range test protects the usage array, whose size is fixed by the compilation unit class.
    // Without a shader the answer is false.
    return m_shader && id >= 0 && id < SYNTAX_TREE::Compilation_unit::STATE_FUNCTION_FLAGS &&
           m_shader->state_function_usage[id];
}

// The answer differs from the raw flag on purpose: some variables are used but handled apart from
// the others. The tests run in order and the early returns win, so SV_ORIGIN gives false although
// setup_state_usage marks it.
bool Fx_code_generator::is_state_var_used(int id) const
{
    if (id < 0 || id >= STATE_FLAGS || id == SV_ORIGIN)
        return false;
    bool used = m_state_used[id] || id == m_debug_state_variable;
    // For these four the recorded flag does not count; the request type alone decides. The range
    // test that follows still overrules it for ids inside the range.
    if (id == SV_LIGHT_POSITION || id == SV_LIGHT_DIRECTION || id == SV_LIGHT_TYPE || id == SV_LIGHT_AREA)
        used = m_request.shader_type.kind == Shader_type::LIGHT;
    if (id >= SV_LIGHT_TO_SURFACE && id <= SV_LIGHT_UV)
        return false;
    // These functions need the two refraction indices even if the shader does not name them, so a
    // call to one of them counts as a use.
    if ((id == SV_REFRACTED_IOR || id == SV_INCIDENT_IOR) &&
        (calls_state_function(SF_REFRACT_ENVIRONMENT) || calls_state_function(SF_TRACE_ENVIRONMENT)))
        used = true;
    // Converting internal space to the space it stands for is the identity, for which
    // fill_state_table supplies constant text. Nothing has to be declared for it.
    if (m_internal_world && (id == SV_INTERNAL_TO_WORLD || id == SV_WORLD_TO_INTERNAL))
        return false;
    if (!m_internal_world && (id == SV_INTERNAL_TO_CAMERA || id == SV_CAMERA_TO_INTERNAL))
        return false;
    if (id == SV_VOLUME_INPUT)
        return false;
    return used;
}

// Turns the usage record of the shader into the final set of flags. It needs
// m_referenced_functions, so init_function_references has to run first, and it starts by
// overwriting the flags, so whatever is to be kept must be saved or set afterwards. The steps in
// between may mark "internal" matrices; the rewrite near the end replaces them, so such marks have
// to be made before it.
void Fx_code_generator::setup_state_usage()
{
    const bool light_to_surface = m_state_used[SV_LIGHT_TO_SURFACE];
    for (int id = 0; id < STATE_FLAGS; ++id)
        m_state_used[id] = m_shader->state_variable_usage[id];
    m_state_used[SV_LIGHT_TO_SURFACE] = m_state_used[SV_LIGHT_TO_SURFACE] || light_to_surface;

    find_transform_function_references(m_shader->main_method);
    for (auto* cell = m_shader->methods.get_first(); cell; cell = cell->next)
        find_transform_function_references(cell->node);
    if (m_cu)
        for (auto* cell = m_cu->m_global_declarations.get_first(); cell; cell = cell->next) {
            const St_node* definition = cell->node;
            if (!definition || definition->get_node_type() != Node::FUNCTION_DEFINITION)
                continue;
            const St_node* declaration = definition->get_child(Node::FUNCTION_DECLARATION);
            const char* name = declaration ? declaration->get_name() : nullptr;
            // Functions that the shader does not reach are skipped, so their transforms do not add
            // matrices to the effect.
            if (name && m_referenced_functions.count(name))
                find_transform_function_references(definition);
        }

    // Outputs bound to state variables.
    if (!m_output_names.empty()) {
        // Without multiple targets there is one output, so the first name alone can cause a use.
        const size_t count = m_mrtargets > 0 ? m_output_names.size() : 1;
        for (size_t k = 0; k < count; ++k) {
            const std::string& name = m_output_names[k];
            if (name.compare(0, 7, "State::") != 0 || !SYNTAX_TREE::mod_syntax_tree)
                continue;
            // Cuts the prefix and a possible index: "State::normal[0]" gives "normal". The 7 is
            // the length of "State::".
            const std::string rest = name.substr(7, name.find('[') == std::string::npos ? std::string::npos
                                                                                         : name.find('[') - 7);
            const int id = SYNTAX_TREE::mod_syntax_tree->variable_name_to_state_id(rest.c_str());
            if (id >= 0 && id < STATE_FLAGS)
                m_state_used[id] = true;
        }
    }
    if (m_normals_face_forward)
        m_state_used[SV_DOT_ND] = true;
    // Reset first, so -1 means that no state variable is being debugged. A path is cut to its base
    // name before the lookup, "normal.x" becoming "normal", and the result is range-checked
    // because not all variables are state variables.
    m_debug_state_variable = -1;
    if (m_cu && !m_cu->get_debug_variable_name().empty() && SYNTAX_TREE::mod_syntax_tree) {
        m_debug_state_variable = SYNTAX_TREE::mod_syntax_tree->variable_name_to_state_id(
            base_name_from_variable_name(m_cu->get_debug_variable_name()).c_str());
        if (m_debug_state_variable >= 0 && m_debug_state_variable < STATE_FLAGS)
            m_state_used[m_debug_state_variable] = true;
    }
    for (int id : {SV_ORIGIN, SV_POSITION, SV_NORMAL, SV_DIRECTION, SV_RAY_LENGTH})
        m_state_used[id] = true;
    // The result of a light in a complete effect reads these.
    if (m_request.shader_type.kind == Shader_type::LIGHT && !m_interface_impl) {
        for (int id : {SV_LIGHT_POSITION, SV_LIGHT_TO_SURFACE, SV_LIGHT_DISTANCE, SV_LIGHT_DOT_NL})
            m_state_used[id] = true;
        if (m_use_light_area_scaling)
            m_state_used[SV_LIGHT_AREA] = true;
    }
    // SV_PARAMETRIC_UV is written as a read of state.tex_coord, so that field has to be filled
    // too.
    if (m_state_used[SV_PARAMETRIC_UV])
        m_state_used[SV_TEXTURE_COORDINATE] = true;
    // Marks the internal forms, not the concrete ones; the rewrite below picks the right matrix
    // for the chosen internal space.
    if (m_use_ibl)
        m_state_used[SV_INTERNAL_TO_WORLD] = m_state_used[SV_WORLD_TO_INTERNAL] = true;
    if (m_state_used[SV_RASTER])
        m_state_used[SV_CAMERA_TO_RASTER] = m_state_used[SV_INTERNAL_TO_RASTER] = true;
    // Pairs an internal matrix with its replacement for world and for camera as internal space. -1
    // stands for the identity, where the use is dropped without a replacement.
    struct Rewrite {
        int internal, world, camera;
    };
    static const Rewrite rewrites[] = {
        {SV_INTERNAL_TO_OBJECT, SV_WORLD_TO_OBJECT, SV_CAMERA_TO_OBJECT},
        {SV_INTERNAL_TO_WORLD, -1, SV_CAMERA_TO_WORLD},
        {SV_INTERNAL_TO_CAMERA, SV_WORLD_TO_CAMERA, -1},
        {SV_INTERNAL_TO_RASTER, SV_WORLD_TO_RASTER, SV_CAMERA_TO_RASTER},
        {SV_OBJECT_TO_INTERNAL, SV_OBJECT_TO_WORLD, SV_OBJECT_TO_CAMERA},
        {SV_WORLD_TO_INTERNAL, -1, SV_WORLD_TO_CAMERA},
        {SV_CAMERA_TO_INTERNAL, SV_CAMERA_TO_WORLD, -1},
        {SV_RASTER_TO_INTERNAL, SV_RASTER_TO_WORLD, SV_RASTER_TO_CAMERA},
    };
    // Moves each mark to the concrete matrix. With camera as internal space SV_INTERNAL_TO_OBJECT
    // is cleared and SV_CAMERA_TO_OBJECT is set. One pass is enough, since no replacement is
    // itself an internal matrix.
    for (const Rewrite& r : rewrites) {
        if (!m_state_used[r.internal])
            continue;
        m_state_used[r.internal] = false;
        const int concrete = m_internal_world ? r.world : r.camera;
        if (concrete >= 0)
            m_state_used[concrete] = true;
    }
    // The vertex shader of a complete effect needs the matrices between the stream and internal
    // space, in both directions. An interface implementation has no vertex shader, hence the empty
    // branch; a stream already in internal space adds nothing.
    if (m_interface_impl) {
    } else if (m_vertex_stream_space == "object") {
        if (m_internal_world)
            m_state_used[SV_OBJECT_TO_WORLD] = m_state_used[SV_WORLD_TO_OBJECT] = true;
        else
            m_state_used[SV_OBJECT_TO_CAMERA] = m_state_used[SV_CAMERA_TO_OBJECT] = true;
    } else if (m_vertex_stream_space == "camera" && m_internal_world) {
        m_state_used[SV_CAMERA_TO_WORLD] = m_state_used[SV_WORLD_TO_CAMERA] = true;
    } else if (m_vertex_stream_space == "world" && !m_internal_world) {
        m_state_used[SV_CAMERA_TO_WORLD] = m_state_used[SV_WORLD_TO_CAMERA] = true;
    }
    if (m_internal_world)
        m_state_used[SV_CAMERA_TO_WORLD] = true;
    // SV_INSIDE is read from state.backside, so the field must exist if either variable is used.
    if (m_state_used[SV_INSIDE])
        m_state_used[SV_BACKSIDE] = true;
    m_state_used[SV_ORTHOGRAPHIC] = true;
}

// Walks the tree with its own stack, so deep nesting does not use up the call stack. The order of
// visits does not matter because the walk only sets flags. A null node is accepted and finds
// nothing.
void Fx_code_generator::find_transform_function_references(const St_node* node)
{
    std::vector<const St_node*> pending;
    if (node)
        pending.push_back(node);
    while (!pending.empty()) {
        const St_node* current = pending.back();
        pending.pop_back();
        if (current->get_node_type() == Node::STATE_FUNCTION_REFERENCE) {
            const int id = current->get_int_value();
            // Relies on the transform functions having contiguous ids from the first to the last
            // one named here.
            if (id >= SF_GET_TRANSFORM && id <= SF_TRANSFORM_NORMAL) {
                // The result may be an internal matrix, so setup_state_usage calls this walk
                // before it rewrites those.
                const int used = get_transform_state_usage(current->get_child(Node::CALL_ARGUMENTS), id);
                if (used >= 0 && used < STATE_FLAGS)
                    m_state_used[used] = true;
            }
        }
        for (const St_node* child = current->get_first_child(); child; child = child->get_sibling())
            pending.push_back(child);
    }
}

namespace {

// Anything but a string literal gives an empty string, so callers can compare the result with
// space names without checking the node first.
std::string literal_text(const St_node* node)
{
    if (!node || node->get_node_type() != Node::STRING_LITERAL)
        return std::string();
    const char* text = SYNTAX_TREE::node_text(node);
    return text ? text : "";
}

} // namespace

// Finds the matrix between two spaces given as string literals. It returns 2 and sets *matrix if
// one is needed, 1 if the spaces are equal, and 0 if it cannot decide, as for a computed argument
// or an unknown name. For 0 and 1 *matrix is left untouched.
int Fx_code_generator::get_space_matrix(const St_node* from, const St_node* to, bool raster_allowed, int* matrix) const
{
    // Rows are the source and columns the target, in the order of m_spaces: "world" to "object" is
    // row 2, column 1, SV_WORLD_TO_OBJECT. The diagonal holds -1 for equal spaces.
    static const int table[5][5] = {
        {-1, SV_INTERNAL_TO_OBJECT, SV_INTERNAL_TO_WORLD, SV_INTERNAL_TO_CAMERA, SV_INTERNAL_TO_RASTER},
        {SV_OBJECT_TO_INTERNAL, -1, SV_OBJECT_TO_WORLD, SV_OBJECT_TO_CAMERA, SV_OBJECT_TO_RASTER},
        {SV_WORLD_TO_INTERNAL, SV_WORLD_TO_OBJECT, -1, SV_WORLD_TO_CAMERA, SV_WORLD_TO_RASTER},
        {SV_CAMERA_TO_INTERNAL, SV_CAMERA_TO_OBJECT, SV_CAMERA_TO_WORLD, -1, SV_CAMERA_TO_RASTER},
        {SV_RASTER_TO_INTERNAL, SV_RASTER_TO_OBJECT, SV_RASTER_TO_WORLD, SV_RASTER_TO_CAMERA, -1},
    };
    if (!from || !to || from->get_node_type() != Node::STRING_LITERAL || to->get_node_type() != Node::STRING_LITERAL)
        return 0;
    auto f = m_spaces.find(literal_text(from));
    auto t = m_spaces.find(literal_text(to));
    if (f == m_spaces.end() || t == m_spaces.end())
        return 0;
    // Raster is refused as a source and, unless allowed, as a target. The test comes before the
    // table, so raster to raster gives 0 and not 1.
    if (f->second == SPACE_RASTER || (t->second == SPACE_RASTER && !raster_allowed))
        return 0;
    const int entry = table[f->second][t->second];
    if (entry < 0)
        return 1;
    *matrix = entry;
    return 2;
}

// Returns the id of the matrix that a transform call reads, or -1 if none can be named. A call
// with fewer than two arguments also gives -1.
int Fx_code_generator::get_transform_state_usage(const St_node* arguments, int id) const
{
    const St_node* a0 = arguments ? arguments->get_child(0) : nullptr;
    const St_node* a1 = arguments ? arguments->get_child(1) : nullptr;
    if (!a0 || !a1)
        return -1;
    // A normal is transformed by the inverse transpose, so the matrix of the opposite direction is
    // needed: transforming a normal from "object" to "world" uses SV_WORLD_TO_OBJECT.
    const St_node* from = id == SF_TRANSFORM_NORMAL ? a1 : a0;
    const St_node* to = id == SF_TRANSFORM_NORMAL ? a0 : a1;
    int matrix = -1;
    const int kind = get_space_matrix(from, to, id == SF_GET_TRANSFORM || id == SF_TRANSFORM_POINT, &matrix);
    if (kind == 2)
        return matrix;
    if (kind == 1)
        return -1;
    const std::string f = literal_text(from);
    const std::string t = literal_text(to);
    if (f == "light" && t != "light")
        return t == "raster" ? SV_RASTER_TO_INTERNAL : t == "object" ? SV_OBJECT_TO_INTERNAL
                             : t == "world" ? SV_WORLD_TO_INTERNAL : -1;
    if (t == "light" && f != "light")
        return f == "raster" ? SV_INTERNAL_TO_RASTER : f == "object" ? SV_INTERNAL_TO_OBJECT
                             : f == "world" ? SV_INTERNAL_TO_WORLD : -1;
    return -1;
}

// ---- Function references

namespace {

// Returns the first global function with this name, or null. Nodes that yield no plain function
// identifier are passed over.
const St_node* find_global_decl(const std::string& name, const SYNTAX_TREE::St_node_list& globals)
{
    for (auto* cell = globals.get_first(); cell; cell = cell->next) {
        const St_node* identifier = GEN_GL::plain_function_identifier(cell->node);
        const char* text = identifier ? SYNTAX_TREE::node_text(identifier) : nullptr;
        if (text && name == text)
            return cell->node;
    }
    return nullptr;
}

// Lists the direct imports, with the names added in step so that an index is valid in both. An
// import that is missing or of another class stays in the list as null, because skipping it would
// shift the pairs. A null unit gives an empty list.
std::vector<const SYNTAX_TREE::Compilation_unit*> imports_of(const SYNTAX_TREE::Compilation_unit* unit,
                                                             std::vector<std::string>* names)
{
    std::vector<const SYNTAX_TREE::Compilation_unit*> list;
    for (int i = 0; unit && i < unit->get_import_count(); ++i) {
        VSDK::ICompilation_unit* imported = unit->get_import_compilation_unit(i);
        // The list holds plain pointers and the reference is given back at once, so the entries
        // are valid only while the importing unit keeps its imports alive.
        if (imported)
            imported->release();
        const char* name = unit->get_import_file_name(i);
        list.push_back(dynamic_cast<const SYNTAX_TREE::Compilation_unit*>(imported));
        names->push_back(name ? name : "");
    }
    return list;
}

} // namespace

// Collects the names of all functions reachable from the node, following definitions found in
// globals. A called name without a definition there is recorded too, which is what lets the search
// through the imports find it later.
void Fx_code_generator::find_function_references(const St_node* node, const SYNTAX_TREE::St_node_list& globals)
{
    std::vector<const St_node*> pending;
    if (node)
        pending.push_back(node);
    while (!pending.empty()) {
        const St_node* current = pending.back();
        pending.pop_back();
        if (current->get_node_type() == Node::FUNCTION_CALL) {
            const char* text = SYNTAX_TREE::node_text(current);
            const std::string name = text ? text : "";
            if (!m_referenced_functions.count(name)) {
                // Recorded before its definition is walked, so recursive functions and functions
                // that call one another are followed once and the loop ends.
                m_referenced_functions.insert(name);
                if (const St_node* definition = find_global_decl(name, globals))
                    pending.push_back(definition);
            }
        }
        for (const St_node* child = current->get_first_child(); child; child = child->get_sibling())
            pending.push_back(child);
    }
}

// Extends the set through the import graph. In each module it walks the functions whose names are
// already recorded, and the calls inside them add further names. The visited set keeps a module
// that is imported twice, or in a circle, from being walked again; the "standard" module is left
// out.
void Fx_code_generator::find_imported_function_references(const SYNTAX_TREE::Compilation_unit* unit)
{
    // Walked with a stack: import chains come from outside input.
    std::vector<const SYNTAX_TREE::Compilation_unit*> pending{unit};
    std::set<const SYNTAX_TREE::Compilation_unit*> visited;
    while (!pending.empty()) {
        const SYNTAX_TREE::Compilation_unit* current = pending.back();
        pending.pop_back();
        std::vector<std::string> names;
        const std::vector<const SYNTAX_TREE::Compilation_unit*> imports = imports_of(current, &names);
        // Runs backwards so that the first import ends on top of the stack and its own imports are
        // followed first.
        for (size_t i = imports.size(); i-- > 0;) {
            const SYNTAX_TREE::Compilation_unit* imported = imports[i];
            if (!imported || visited.count(imported) || names[i] == "standard")
                continue;
            visited.insert(imported);
            for (auto* cell = imported->m_global_declarations.get_first(); cell; cell = cell->next) {
                const St_node* identifier = GEN_GL::plain_function_identifier(cell->node);
                const char* text = identifier ? SYNTAX_TREE::node_text(identifier) : nullptr;
                if (text && m_referenced_functions.count(text))
                    find_function_references(cell->node, imported->m_global_declarations);
            }
            pending.push_back(imported);
        }
    }
}

// Has to finish before setup_state_usage, which uses the collected names to choose the global
// functions to scan. The unit itself is searched before its imports, because the names found here
// decide what is looked for there.
void Fx_code_generator::init_function_references()
{
    const SYNTAX_TREE::St_node_list empty;
    const SYNTAX_TREE::St_node_list& globals = m_cu ? m_cu->m_global_declarations : empty;
    find_function_references(m_shader->main_method, globals);
    for (auto* cell = m_shader->methods.get_first(); cell; cell = cell->next)
        find_function_references(cell->node, globals);
    find_imported_function_references(m_cu);
}

// ---- Header and driver

void Fx_code_generator::generate_header()
{
    line(0, "/******************************************************************************");
    std::string build = std::string(" * Fx_code_generator build ") + SYSTEM::Module::get_platform_version() + " " +
                        SYSTEM::Module::get_platform_date() + " " + SYSTEM::Module::get_platform_os() +
                        std::string(31, ' ');
    build.resize(81, ' ');
    build[78] = '*';
    line(0, build.c_str());
    line(0, " *                                                                            *");
    std::string copyright = " * Copyright the zelvanvesk authors. All rights reserved.";
    if (copyright.size() < 78)
        copyright.resize(78, ' ');
    line(0, (copyright + "*").c_str());
    if (!m_request.user_copyright.empty()) {
        line(0, " *                                                                            *");
        m_code += m_request.user_copyright;
        m_code += '\n';
    }
    line(0, " ******************************************************************************/");
    m_code += '\n';
    if (!m_fx_header.empty()) {
        m_code += '\n';
        m_code += m_fx_header;
        m_code += '\n';
    }
    // Lens and environment effects carry a script block that tells the host application when to
    // run them. The script names technique T0, so it has to agree with the name generate_code
    // passes to generate_technique_decl.
    if (m_is_lens || m_environment_main) {
        line(0, "float Script : STANDARDSGLOBAL <");
        line(1, "string UIWidget = \"none\";");
        line(1, "string ScriptClass = \"scene\";");
        line(1, m_is_lens ? "string ScriptOrder = \"postprocess\";" : "string ScriptOrder = \"preprocess\";");
        line(1, "string ScriptOutput = \"color\";");
        line(1, "string Script = \"Technique=T0;\";");
        line(0, "> = 0.8; // version #");
        m_code += '\n';
    }
}

namespace {

// Option values inside the listing comment: a "*/" would end the comment early.
std::string comment_safe(const char* text)
{
    std::string out = text ? text : "";
    find_and_replace("*/", "* /", out);
    return out;
}

} // namespace

// Writes the whole effect into m_code. Without a shader it returns false before writing anything.
// References come first, then the state usage that builds on them, and output starts after that,
// because the sections read the finished flags. Shaders for an interface take the shorter first
// path; other requests get a complete effect with vertex shader, fragment main and technique.
bool Fx_code_generator::generate_code()
{
    if (!m_shader)
        return false;
    m_shader_name = m_shader->get_shader_name() ? m_shader->get_shader_name() : "";
    init_function_references();
    setup_state_usage();
    generate_header();
    m_code += "/*\n";
    for (int i = 0; m_options && i < m_options->get_option_count(); ++i) {
        const char* key = nullptr;
        const char* value = nullptr;
        if (m_options->get_option(i, &key, &value))
            m_code += "\t" + comment_safe(key) + " : " + comment_safe(value) + "\n";
    }
    m_code += "*/\n\n";
    m_code += "// shader type " + comment_safe(m_request.shader_type.text.c_str()) + "\n\n";
    generate_platform_declarations();
    generate_scene_data_macros();
    generate_user_types();

    // Must follow setup_state_usage, which would overwrite both flags, and precede the uniforms,
    // which are written from here on.
    m_state_used[SV_CAMERA_TO_WORLD] = true;
    m_state_used[SV_OBJECT_TO_WORLD] = true;
    // Here the parameters and methods lie between the start and the end of the shader declaration,
    // so the globals they use are written ahead of it. No technique is written.
    if (m_interface_impl) {
        generate_state_global_uniforms();
        // Cleared so that the import declarations start without units recorded earlier.
        m_imported_units.clear();
        generate_import_decls(m_cu);
        generate_global_decls(m_cu);
        generate_shader_decl_start();
        generate_shader_parameters();
        generate_state_struct_uniforms();
        generate_non_state_light_uniforms();
        generate_methods();
        if (m_shader->main_method)
            generate_main_method(m_shader->main_method);
        generate_shader_decl_end();
        if (!m_fx_footer.empty())
            m_code += "\n\n" + m_fx_footer + "\n";
        return true;
    }
    generate_shader_parameters();
    generate_state_global_uniforms();
    generate_non_state_light_uniforms();
    m_imported_units.clear();
    generate_import_decls(m_cu);
    generate_global_decls(m_cu);
    generate_app2vert_decl();
    if (m_hlsl) {
        generate_vert2frag_decl(0);
        generate_vert2frag_decl(1);
    } else {
        generate_vert2frag_decl(2);
    }
    generate_vertex_shader();
    generate_output_decl();
    generate_methods();
    if (m_shader->main_method)
        generate_main_method(m_shader->main_method);
    generate_fragment_main();
    // Comes after both entry points because it refers to them by name. "T0" is also the name in
    // the script block of the header.
    generate_technique_decl("T0", "vertex_main", m_vertex_profile.c_str(), fragment_main_name(),
                            m_fragment_profile.c_str());
    if (!m_fx_footer.empty())
        m_code += "\n\n" + m_fx_footer + "\n";
    return true;
}

} // namespace GEN_FX
} // namespace QV

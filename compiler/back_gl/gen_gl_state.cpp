// Which state variables the shader reads, their GLSL forms, and the attributes and varyings
// that carry them from the vertex to the fragment program.
#include "compiler/back_gl/gen_gl_gen.h"

#include "compiler/syntax_tree/syntax_tree_module.h"

#include <cstring>

namespace QV {
namespace GEN_GL {

namespace {

// GLSL forms of the state variables that are not uniforms; null where the uniform table
// answers.
const char* fixed_state_form(int id, bool use_light_normal)
{
    // The id itself is the index, so the strings must follow the numbering of the state variables
    // from 0 to 22; one inserted or dropped shifts those after it. Ids 20 and 21 are null here.
    static const char* const first[23] = {
        "state.position", "state.direction", "state.normal", "state.normal", "state.motion",
        "state.tex_coord[0].xy", "state.raster", "state.tex_coord", "state.tex_tangent",
        "state.tex_binormal", "state.ray_length", "(dot(state.direction,state.normal))",
        "state.tangent_space", "state.backside", "0", "0", "state.importance", "state.inside",
        "state.texture_du", "state.texture_dv", nullptr, nullptr, "state.origin",
    };
    // Covers ids 65 to 81, so the slot is the id minus 65: id 68 reads slot 3,
    // state.light_distance. Ids 23 to 64 are in neither table.
    static const char* const light[17] = {
        "state.light_position", "state.light_direction", "state.light_to_surface",
        "state.light_distance", "state.light_dotnl", nullptr, "vec2(0.0)",
        "light_texture_coordinate", "light_texture_tangent", "light_texture_binormal",
        "state.light_type", "state.light_spread", "state.light_spread_cos",
        "state.light_distance_limit", "state.light_area", "state.volume_input", "state",
    };
    if (id >= 0 && id < 23)
        return first[id];
    // Asked before the range test below, so this choice wins over whatever the light table holds
    // for the same id.
    if (id == SV_LIGHT_NORMAL)
        return use_light_normal ? "light_normal" : "state.light_to_surface";
    if (id >= 65 && id <= 81)
        return light[id - 65];
    return nullptr;
}

} // namespace

// Copies the analysed usage flags, then adds the values that those are computed from. It has to
// run before the attributes, varyings and vertex program are generated, since they read
// m_state_used. A null declaration clears the flags, though the debug variable and the modes can
// still set some.
void Gl_code_generator::setup_state_usage(const SYNTAX_TREE::Compilation_unit::Shader_decl* declaration)
{
    m_current_shader = declaration;
    for (int id = 0; id < SYNTAX_TREE::Compilation_unit::STATE_VARIABLE_FLAGS; ++id)
        m_state_used[id] = declaration && declaration->state_variable_usage[id];
    // is_state_var_used rejects negative ids, so -1 matches nothing there. Without the reset, an
    // earlier shader's debug variable would still count as used.
    m_debug_state_variable = -1;
    if (declaration) {
        find_transform_function_references(declaration->main_method);
        for (auto* cell = declaration->methods.get_first(); cell; cell = cell->next)
            find_transform_function_references(cell->node);
    }
    bool* used = m_state_used;
    // A state variable the debugger shows, whole or one of its members, must be filled in
    // even when the shader itself does not read it.
    if (!get_debug_variable_name().empty() && SYNTAX_TREE::mod_syntax_tree) {
        m_debug_state_variable = SYNTAX_TREE::mod_syntax_tree->variable_name_to_state_id(
            base_name_from_variable_name(get_debug_variable_name()).c_str());
        if (m_debug_state_variable >= 0 && m_debug_state_variable < SYNTAX_TREE::Compilation_unit::STATE_VARIABLE_FLAGS) {
            used[m_debug_state_variable] = true;
            if (used[SV_DOT_ND])
                used[SV_DIRECTION] = used[SV_NORMAL] = true;
        }
    }
    // From here on, rules add the inputs that other values are derived from. They are passed
    // through once, so a rule that sets a flag must stand before the rule that reads it.
    if (used[SV_LIGHTS]) {
        used[SV_POSITION] = true;
        used[SV_NORMAL] = true;
    }
    if (used[SV_TANGENT_SPACE] || used[SV_TEXTURE_TANGENT_U] || used[SV_TEXTURE_TANGENT_V])
        used[SV_NORMAL] = true;
    if (used[SV_RASTER])
        used[SV_INTERNAL_TO_RASTER] = true;
    if (m_typed_shader) {
        const BACK12::Shader_type_option::Kind kind = m_request.shader_type.kind;
        if (kind == BACK12::Shader_type_option::ENVIRONMENT ||
            kind == BACK12::Shader_type_option::LIGHT) {
            used[SV_NORMAL] = used[SV_DIRECTION] = used[SV_RAY_LENGTH] = true;
        } else if (kind == BACK12::Shader_type_option::VOLUME) {
            used[SV_VOLUME_INPUT] = used[SV_DIRECTION] = used[SV_RAY_LENGTH] = true;
        }
    }
    if (m_map_based_ibl)
        used[SV_WORLD_TO_CAMERA] = used[SV_CAMERA_TO_WORLD] = true;
    // Placed ahead of the ray rules: a shader that reads just the dot product gets the direction
    // here, and through it position and origin below.
    if (used[SV_DOT_ND])
        used[SV_NORMAL] = used[SV_DIRECTION] = true;
    // One branch is enough: ray length implies direction, so the first branch sets all that the
    // second would.
    if (used[SV_RAY_LENGTH])
        used[SV_DIRECTION] = used[SV_POSITION] = used[SV_ORIGIN] = true;
    else if (used[SV_DIRECTION])
        used[SV_POSITION] = used[SV_ORIGIN] = true;
    if (used[SV_PARAMETRIC_UV])
        used[SV_TEXTURE_COORDINATE] = true;
}

bool Gl_code_generator::is_state_var_used(int id) const
{
    // The range check guards the array access below. The origin is refused although
    // setup_state_usage flags it for shaders that need the direction.
    if (id < 0 || id >= SYNTAX_TREE::Compilation_unit::STATE_VARIABLE_FLAGS || id == SV_ORIGIN)
        return false;
    bool used = m_state_used[id] || id == m_debug_state_variable;
    switch (id) {
    case SV_LIGHT_POSITION:
    case SV_LIGHT_DIRECTION:
    case SV_LIGHT_TO_SURFACE:
    case SV_LIGHT_DISTANCE:
    case SV_LIGHT_DOT_NL:
    case SV_LIGHT_UV:
        return false;
    default:
        break;
    }
    // Refraction into the environment needs both indices of refraction even when the shader names
    // neither, so a call of that function marks them.
    if ((id == SV_REFRACTED_IOR || id == SV_INCIDENT_IOR) && m_current_shader &&
        m_current_shader->state_function_usage[SF_REFRACT_ENVIRONMENT])
        used = true;
    if (id == SV_INTERNAL_TO_CAMERA || id == SV_CAMERA_TO_INTERNAL || id == SV_VOLUME_INPUT)
        return false;
    if (id == SV_OBJECT_TO_CAMERA || id == SV_CAMERA_TO_OBJECT)
        return true;
    return used;
}

// Tries the fixed forms first and then the uniform names. An id found in neither is logged and
// gives an empty string, so the text printed around it lacks that operand.
std::string Gl_code_generator::remap_state_variable(int id) const
{
    if (const char* form = fixed_state_form(id, m_use_light_normal))
        return form;
    auto found = m_state_uniform_names.find(id);
    if (id >= 0 && id < SV_LIGHTS && found != m_state_uniform_names.end())
        return found->second;
    log_error(2, "Unmapped state variable %d", id);
    return std::string();
}

std::string base_name_from_variable_name(const std::string& name)
{
    // Whichever separator comes first ends the name: a.b[2] and a[2].b both give a, and a plain
    // name comes back whole.
    const size_t end = name.find_first_of(".[");
    return end == std::string::npos ? name : name.substr(0, end);
}

bool Gl_code_generator::calls_state_function(int id) const
{
    return m_current_shader && id >= 0 && id < SYNTAX_TREE::Compilation_unit::STATE_FUNCTION_FLAGS &&
           m_current_shader->state_function_usage[id];
}

bool Gl_code_generator::has_occlusion_varying() const
{
    // Two separate needs share one varying: an occlusion call with per-vertex occlusion, or
    // map-based lighting without a screen-aligned occlusion texture.
    return (m_vertex_based_occlusion && calls_state_function(SF_OCCLUSION)) ||
           (m_map_based_ibl && !m_screen_aligned_occlusion_texture);
}

bool Gl_code_generator::has_finalgather_varyings() const
{
    return m_vertex_based_finalgather && calls_state_function(SF_IRRADIANCE);
}

void Gl_code_generator::generate_attributes()
{
    // "attribute" is gone from GLSL 1.40 on; "in" means the same in a vertex program.
    const char* qualifier = m_glsl_version >= 130 ? "in" : "attribute";
    print_tabs(m_indent);
    // The vertex data must match the varying it feeds: with map-based lighting and an
    // occlusion texture there is no occlusion varying to copy into.
    if ((m_vertex_based_occlusion && calls_state_function(SF_OCCLUSION)) || m_map_based_ibl)
        print_code("%s vec2 vertex_attrib_occlusion;\n", qualifier);
    if (has_finalgather_varyings()) {
        print_code("%s vec3 vertex_attrib_finalgather_front;\n", qualifier);
        print_code("%s vec3 vertex_attrib_finalgather_back;\n", qualifier);
    }
    print_code("\n");
}

// The names depend on the flags and modes but not on the stage, so both programs declare the same
// list as long as those do not change between the calls. The stage picks the qualifier: above
// version 129, vertex gives out and fragment gives in.
void Gl_code_generator::generate_varyings(const char* stage)
{
    const char* qualifier = "varying";
    if (m_glsl_version > 129) {
        if (std::strcmp(stage, "vertex") == 0)
            qualifier = "out";
        else if (std::strcmp(stage, "fragment") == 0)
            qualifier = "in";
    }
    const bool* used = m_state_used;
    auto line = [&](const char* text) {
        print_tabs(m_indent);
        print_code("%s %s;\n", qualifier, text);
    };
    line("vec3 position");
    // Tangent values bring in the normal too. generate_vertex_shader repeats this condition, and
    // the two must stay equal: a write to an undeclared varying does not compile.
    if (used[SV_NORMAL] || used[SV_TEXTURE_TANGENT_U] || used[SV_TEXTURE_TANGENT_V] || used[SV_TANGENT_SPACE])
        line("vec3 normal");
    if (used[SV_TEXTURE_COORDINATE])
        for (const char* name : {"vec4 tex_coord0", "vec4 tex_coord1", "vec4 tex_coord2", "vec4 tex_coord3"})
            line(name);
    if (uses_tangents()) {
        line("vec3 tex_tangent");
        line("vec3 tex_binormal");
    }
    if (used[SV_MOTION])
        line("vec3 motion");
    if (has_occlusion_varying())
        print_code("%s vec2 varying_occlusion;\n", qualifier);
    if (has_finalgather_varyings()) {
        print_code("%s vec3 varying_finalgather_front;\n", qualifier);
        print_code("%s vec3 varying_finalgather_back;\n", qualifier);
    }
    print_code("\n");
}

bool Gl_code_generator::uses_tangents() const
{
    const bool* used = m_state_used;
    return used[SV_TEXTURE_TANGENT_U] || used[SV_TEXTURE_TANGENT_V] || used[SV_TEXTURE_DU] ||
           used[SV_TEXTURE_DV] || used[SV_TANGENT_SPACE];
}

void Gl_code_generator::generate_vertex_shader(const SYNTAX_TREE::Compilation_unit::Shader_decl* declaration)
{
    // The occlusion and final gather questions look at the current shader's calls, so it is set
    // first. The usage flags are not recomputed here; setup_state_usage must already have run for
    // the same declaration.
    m_current_shader = declaration;
    generate_attributes();
    generate_varyings("vertex");
    generate_vertex_shader();
}

void Gl_code_generator::generate_vertex_shader()
{
    const bool* used = m_state_used;
    if (m_glsl_version > 120) {
        // The fixed-function inputs are built in at every version of the compatibility
        // profile; declaring them again is an error, so only the invariance is stated.
        print_code("invariant gl_Position;\n\n");
    }
    print_code("void main()\n{\n");
    ++m_indent;
    auto line = [&](const char* text) {
        print_tabs(m_indent);
        print_code("%s", text);
    };
    // ftransform gives the position of the fixed-function pipeline. Later versions use the
    // written-out product, where the invariance declared above keeps equal expressions equal
    // across programs.
    if (m_glsl_version <= 120)
        line("gl_Position = ftransform();\n");
    else
        line("gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n");
    line("position = (gl_ModelViewMatrix * gl_Vertex).xyz;\n");
    // User clip planes (section planes) are given in eye space; without an eye-space clip
    // vertex the driver compares them with the clip-space position and cuts in the wrong place.
    line("gl_ClipVertex = gl_ModelViewMatrix * gl_Vertex;\n");
    if (used[SV_NORMAL] || used[SV_TEXTURE_TANGENT_U] || used[SV_TEXTURE_TANGENT_V] || used[SV_TANGENT_SPACE])
        line("normal = gl_NormalMatrix * gl_Normal;\n");
    if (used[SV_TEXTURE_COORDINATE]) {
        line("tex_coord0 = gl_MultiTexCoord0;\n");
        line("tex_coord1 = gl_MultiTexCoord1;\n");
        line("tex_coord2 = gl_MultiTexCoord2;\n");
        line("tex_coord3 = gl_MultiTexCoord3;\n");
    }
    if (uses_tangents()) {
        // A w of 0.0 leaves out the matrix's translation, because these are directions and must
        // not change when the model is moved. They arrive in texture coordinate sets 4 and 5.
        line("tex_tangent=(gl_ModelViewMatrix*vec4(gl_MultiTexCoord4.xyz,0.0)).xyz;\n");
        line("tex_binormal=(gl_ModelViewMatrix*vec4(gl_MultiTexCoord5.xyz,0.0)).xyz;\n");
    }
    // The preview draws a still frame: nothing moves. A varying the fragment program reads
    // must be written, or the two programs do not link.
    if (used[SV_MOTION])
        line("motion = vec3(0.0);\n");
    print_code("\n");
    if (has_occlusion_varying())
        line("varying_occlusion = vertex_attrib_occlusion;\n");
    if (has_finalgather_varyings()) {
        line("varying_finalgather_front = vertex_attrib_finalgather_front;\n");
        line("varying_finalgather_back = vertex_attrib_finalgather_back;\n");
    }
    --m_indent;
    print_code("}\n");
}

} // namespace GEN_GL
} // namespace QV

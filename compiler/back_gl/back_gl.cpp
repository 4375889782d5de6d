/*
 * Holds the tables that turn Korvid names into GLSL names and runs the generator that prints a
 * unit's two shaders. The plug-in's constructor fills a type map and a function map, which the
 * remap functions then only read; a name found in neither has its underscores collapsed. A request
 * to generate code builds a new generator around this plug-in, so the maps are shared by requests
 * while the generator is not. The module object is separate: a single instance behind a global
 * pointer, made by init and destroyed by exit.
 */
#include "compiler/back_gl/back_gl.h"
#include "compiler/back_gl/gl_uniform_names.h"

#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/generated_shader/generated_shader.h"

#include <memory>
#include <string>

namespace QV {
namespace GEN_GL {

Mod_gen_gl* mod_gen_gl = nullptr;

const char* const light_out_struct_name = "Light_iterator";
const char* const sampler_iterator_struct_name = "Sample_iterator";

Mod_gen_gl::Mod_gen_gl() : SYSTEM::Module(SYSTEM::M_GEN_GL, "GL") {}

Mod_gen_gl::~Mod_gen_gl()
{
    // Clears the pointer only if it refers to this object, so it cannot be left dangling by a
    // delete made elsewhere.
    if (mod_gen_gl == this)
        mod_gen_gl = nullptr;
}

bool Mod_gen_gl::init()
{
    if (!mod_gen_gl) {
        mod_gen_gl = new Mod_gen_gl;
        // Done for a new instance only; a repeated call leaves the running one and its status
        // untouched.
        mod_gen_gl->set_status(1);
    }
    return true;
}

void Mod_gen_gl::exit()
{
    delete mod_gen_gl;
    mod_gen_gl = nullptr;
}

// Fills the maps in three steps: plain types, matrices, functions. The matrix step adds 27 names,
// three scalars by three row counts by three column counts: float3x2 becomes mat3 and half2x4
// becomes mat4.
Gl_code_generator_plugin::Gl_code_generator_plugin()
{
    // The scalars float, int and bool are absent because GLSL spells them the same way, so they
    // come out of the fallback unchanged. Double types are narrowed to float ones.
    static const char* const plain[][2] = {
        {"Color", "vec4"},         {"String", "int"},          {"half", "float"},
        {"half2", "vec2"},         {"half3", "vec3"},          {"half4", "vec4"},
        {"float2", "vec2"},        {"float3", "vec3"},         {"float4", "vec4"},
        {"double", "float"},       {"double2", "vec2"},        {"double3", "vec3"},
        {"double4", "vec4"},       {"int2", "ivec2"},          {"int3", "ivec3"},
        {"int4", "ivec4"},         {"bool2", "bvec2"},         {"bool3", "bvec3"},
        {"bool4", "bvec4"},        {"texture1D", "sampler1D"}, {"texture2D", "sampler2D"},
        {"texture3D", "sampler3D"}, {"textureCUBE", "samplerCube"},
        {"Light_profile", "Light_profile"}, {"State", "State"},
        {"Light_iterator", light_out_struct_name},
        {"Sample_iterator", sampler_iterator_struct_name},
        {"Shader", "int"},         {"Bsdf", "int"},            {"Spectrum", "vec3"},
    };
    for (const auto& pair : plain)
        m_type_map[pair[0]] = pair[1];
    // GLSL of these versions has only square matrices: the larger dimension wins.
    for (const char* scalar : {"half", "float", "double"})
        for (int rows = 2; rows <= 4; ++rows)
            for (int columns = 2; columns <= 4; ++columns)
                m_type_map[std::string(scalar) + char('0' + rows) + "x" + char('0' + columns)] =
                    std::string("mat") + char('0' + (rows > columns ? rows : columns));

    // The texture lookups of all dimensions share one GLSL name, since there the sampler's type
    // selects the overload.
    static const char* const functions[][2] = {
        {"atan2", "atan"},   {"ddx", "dFdx"},       {"ddy", "dFdy"},         {"fmod", "mod"},
        {"frac", "fract"},   {"lerp", "mix"},       {"log10", "log10"},      {"modf", "modf"},
        {"operator*", "*"},  {"round", "round"},    {"rsqrt", "inversesqrt"}, {"saturate", "saturate"},
        {"tex1D", "texture"}, {"tex2D", "texture"}, {"tex3D", "texture"},    {"texCUBE", "texture"},
        {"tex1d", "texture"}, {"tex2d", "texture"}, {"tex3d", "texture"},    {"texcube", "texture"},
    };
    for (const auto& pair : functions)
        m_function_map[pair[0]] = pair[1];
}

Gl_code_generator_plugin::~Gl_code_generator_plugin()
{
    m_function_map.clear();
    m_type_map.clear();
}

// Does not consult the tables, so a variable called lerp keeps its name although a call of lerp
// becomes mix.
std::string Gl_code_generator_plugin::remap_var_id(const char* name) const
{
    return collapse_underscores(name);
}

std::string Gl_code_generator_plugin::remap_type(const char* name) const
{
    // The lookup builds a std::string from the name, which is undefined for a null pointer.
    if (!name)
        return std::string();
    auto found = m_type_map.find(name);
    return found != m_type_map.end() ? found->second : collapse_underscores(name);
}

std::string Gl_code_generator_plugin::remap_func(const char* name) const
{
    if (!name)
        return std::string();
    // One key for both maps: every call's name is remapped, so it is spelt only once.
    const std::string key(name);
    // No key is in both maps at present, so the order matters only if one is added to both; the
    // type would then win.
    auto type = m_type_map.find(key);
    if (type != m_type_map.end())
        return type->second;
    auto function = m_function_map.find(key);
    if (function != m_function_map.end())
        return function->second;
    return collapse_underscores(name);
}

COMPILER::Generated_shader* Gl_code_generator_plugin::generate_code(const VSDK::ICompilation_unit* unit,
                                                                    const VSDK::ICompiler_options* options)
{
    if (!unit || unit->get_shader_count() == 0)
        return nullptr;
    try {
        Gl_code_generator generator(this, unit, options);
        // Owned here until release, so an exception from either generation step frees the
        // half-built result.
        std::unique_ptr<COMPILER::Hardware_shader> result(new COMPILER::Hardware_shader);
        result->set_language("GL");
        result->set_compilation_options(const_cast<VSDK::ICompiler_options*>(options));
        // The vertex text is taken before the fragment run because both come from the same
        // generator. This order also fixes the part numbers, 0 and then 1.
        generator.generate_vertex_code();
        result->add_vertex_code("gl", generator.code_string());
        generator.generate_fragment_code();
        result->add_fragment_code("gl", generator.code_string());
        return result.release();
    } catch (const std::exception& e) {
        // Standard exceptions end here: the caller sees only null, and the reason goes to the log.
        Gl_code_generator::log_error(2, "Code generation stopped: %s", e.what());
        return nullptr;
    }
}

} // namespace GEN_GL
} // namespace QV

/*
 * Turns a compilation unit into C++ source and a scene declaration, and writes the expressions
 * through which that source reads and sets render state. The plug-in's constructor fills a type
 * map and a function map, which then stay unchanged until the destructor. Each generate_code call
 * hands the plug-in to a new generator object and packs the two resulting texts into a software
 * shader. State variables go by number through fixed tables, with a switch for the irregular ones.
 * Apart from this, a module object is started and stopped by init and exit around one global
 * pointer.
 */
#include "compiler/back_cpp/back_cpp.h"

#include "base/log/log.h"
#include "compiler/back_cpp/gen_swrc_gen.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/generated_shader/generated_shader.h"

#include <cstring>
#include <memory>

namespace QV {
namespace GEN_SWRC {

Mod_gen_swrc* mod_gen_swrc = nullptr;

Mod_gen_swrc::Mod_gen_swrc() : SYSTEM::Module(SYSTEM::M_GEN_SWRC, "GSWR") {}

Mod_gen_swrc::~Mod_gen_swrc()
{
    // Only the registered instance clears the global; destroying another one would leave the
    // running instance reachable.
    if (mod_gen_swrc == this)
        mod_gen_swrc = nullptr;
}

bool Mod_gen_swrc::init()
{
    // A repeated call changes nothing, not even the status, so one exit() undoes any number of
    // init() calls.
    if (!mod_gen_swrc) {
        mod_gen_swrc = new Mod_gen_swrc;
        mod_gen_swrc->set_status(1);
    }
    return true;
}

void Mod_gen_swrc::exit()
{
    // Deleting null does nothing, so exit() may come without init() or twice in a row.
    delete mod_gen_swrc;
    mod_gen_swrc = nullptr;
}

// Fills both maps once. remap_type and remap_func return pointers into the stored strings, so
// changing or erasing an entry later would break names that callers still hold.
Swrc_code_generator_plugin::Swrc_code_generator_plugin()
{
    static const char* const plain[][2] = {
        {"half", "float"},          {"half2", "Vector2"},       {"float2", "Vector2"},
        {"half3", "Vector3"},       {"float3", "Vector3"},      {"half4", "Vector4"},
        {"float4", "Vector4"},      {"double2", "Dvector2"},    {"double3", "Dvector3"},
        {"double4", "Dvector4"},    {"int2", "Vector2i"},       {"int3", "Vector3i"},
        {"int4", "Vector4i"},       {"bool2", "Vector2b"},      {"bool3", "Vector3b"},
        {"bool4", "Vector4b"},      {"Color", "Vector4"},       {"Spectrum", "Spectrum"},
        {"Ray", "Ray_base"},        {"texture1D", "Texture1D_tag"}, {"texture2D", "Texture2D_tag"},
        {"texture3D", "Texture3D_tag"}, {"textureCUBE", "TextureCUBE_tag"},
        {"Particle_map", "Particle_map_tag"}, {"Light_profile", "Light_profile_tag"},
        {"Shader", "Shader_tag"},   {"Bsdf", "Bsdf_tag"},       {"State", "State*"},
    };
    for (const auto& row : plain)
        m_type_map[row[0]] = row[1];
    // Adds 27 matrix names, with half sharing the float classes: "half3x4" becomes "Matrix3x4f"
    // and "double2x2" becomes "Matrix2x2d".
    for (const char* scalar : {"float", "half", "double"})
        for (int rows = 2; rows <= 4; ++rows)
            for (int columns = 2; columns <= 4; ++columns) {
                const std::string shape = std::to_string(rows) + "x" + std::to_string(columns);
                m_type_map[scalar + shape] =
                    "Matrix" + shape + (std::strcmp(scalar, "double") == 0 ? "d" : "f");
            }

    static const char* const kinds[] = {"Texture1D", "Texture2D", "Texture3D", "TextureCUBE"};
    static const char* const elements[] = {"half",   "half2",   "half3",   "half4",  "float",
                                           "float2", "float3",  "float4",  "double", "double2",
                                           "double3", "double4", "color",  "spectrum"};
    // Enters 56 sampler names in both maps, so the same name yields a type or a factory call
    // depending on which map is asked. "Texture2D_sampler_half3" gives the type
    // "Texture2D_sampler_float3_access" and the function
    // "factory->create_texture2D_sampler_float3".
    for (const char* kind : kinds)
        for (const char* element : elements) {
            std::string mapped = element;
            // Only the value changes from half to float; the key keeps the element as written. For
            // plain "half" the remainder after four characters is empty, which leaves "float".
            if (mapped.compare(0, 4, "half") == 0)
                mapped = "float" + mapped.substr(4);
            const std::string key = std::string(kind) + "_sampler_" + element;
            m_type_map[key] = std::string(kind) + "_sampler_" + mapped + "_access";
            std::string lower = kind;
            lower[0] = 't';
            m_function_map[key] = "factory->create_" + lower + "_sampler_" + mapped;
        }

    // Upper-case and lower-case spellings lead to the same call. The texts contain the literal
    // name "state", so generated code that uses them needs a variable of that name in scope.
    static const char* const functions[][2] = {
        {"tex1D", "state->tex1D"},     {"tex1d", "state->tex1D"},     {"tex2D", "state->tex2D"},
        {"tex2d", "state->tex2D"},     {"tex3D", "state->tex3D"},     {"tex3d", "state->tex3D"},
        {"texCUBE", "state->texCUBE"}, {"texcube", "state->texCUBE"}, {"is_finite", "isfinite"},
        {"is_nan", "isnan"},
    };
    for (const auto& row : functions)
        m_function_map[row[0]] = row[1];
}

Swrc_code_generator_plugin::~Swrc_code_generator_plugin()
{
    // Pointers that remap_type and remap_func took from these maps end here.
    m_type_map.clear();
    m_function_map.clear();
}

// An unknown name comes back as the caller's own pointer, valid only as long as the caller's text;
// a found one lives as long as the plug-in. Null stays null.
const char* Swrc_code_generator_plugin::remap_type(const char* name) const
{
    if (!name)
        return name;
    auto found = m_type_map.find(name);
    return found != m_type_map.end() ? found->second.c_str() : name;
}

const char* Swrc_code_generator_plugin::remap_func(const char* name, bool type_first) const
{
    if (!name)
        return name;
    // The order matters for names in both maps: a sampler name gives its access type with
    // type_first and its factory call without it.
    if (type_first) {
        auto type = m_type_map.find(name);
        if (type != m_type_map.end())
            return type->second.c_str();
    }
    auto function = m_function_map.find(name);
    return function != m_function_map.end() ? function->second.c_str() : name;
}

namespace {

// One state variable and the two pieces of text its accessor is built from.
struct Symbol_row {
    int variable;
    // Completes the accessor name: "vector3" makes get_vector3 or set_vector3.
    const char* kind;
    const char* symbol;
};

// State symbols with derivative forms.
const Symbol_row derivative_rows[] = {
    {0, "vector3", "POINT"},          {1, "vector3", "DIR"},
    {2, "vector3", "NORMAL"},         {3, "vector3", "NORMAL_GEOM"},
    {4, "vector3", "MOTION"},         {5, "vector2", "UV"},
    {6, "vector2", "RASTER"},         {7, "vector4", "TEXTURE"},
    {8, "vector3", "TEXTURE_TANGENT"}, {9, "vector3", "TEXTURE_BINORMAL"},
    {10, "scalar", "RAY_LENGTH"},     {11, "scalar", "DOT_ND"},
    {18, "vector3", "TEXTURE_DU"},    {19, "vector3", "TEXTURE_DV"},
    {22, "vector3", "ORG"},           {65, "vector3", "LIGHT_POINT"},
    {66, "vector3", "LIGHT_DIRECTION"}, {67, "vector3", "LIGHT_TO_SURFACE"},
    {68, "scalar", "LIGHT_DISTANCE"}, {69, "scalar", "LIGHT_DOT_NL"},
    {70, "vector3", "LIGHT_NORMAL"},  {71, "vector2", "LIGHT_UV"},
    {72, "vector4", "LIGHT_TEXTURE"}, {73, "vector3", "LIGHT_TEXTURE_TANGENT"},
    {74, "vector3", "LIGHT_TEXTURE_BINORMAL"},
};
// These have no derivative form, so get_state_var ignores the derivative mode for them.
const Symbol_row plain_rows[] = {
    {16, "scalar", "IMPORTANCE"},      {17, "int", "INSIDE"},
    {20, "scalar", "REFRACTED_IOR"},   {21, "scalar", "INCIDENT_IOR"},
    {76, "scalar", "LIGHT_SPREAD"},    {77, "scalar", "LIGHT_SPREAD_COS"},
    {78, "scalar", "LIGHT_DISTANCE_LIMIT"}, {79, "scalar", "LIGHT_AREA"},
    {80, "vector4", "VOLUME_INPUT"},
};
// Read through get_frame(), with Frame_sym names.
const Symbol_row frame_rows[] = {
    {23, "scalar", "ANIMATION_TIME"},   {24, "int", "ANIMATION_FRAME"},
    {25, "scalar", "SHUTTER_TIME"},     {26, "scalar", "SHUTTER_DURATION"},
    {27, "scalar", "SHUTTER_POSITION"}, {28, "scalar", "SHUTTER_OPEN"},
    {29, "scalar", "SHUTTER_CLOSE"},    {39, "int", "IMAGE_RESOLUTION_X"},
    {40, "int", "IMAGE_RESOLUTION_Y"},  {41, "int", "WINDOW_LEFT"},
    {42, "int", "WINDOW_RIGHT"},        {43, "int", "WINDOW_TOP"},
    {44, "int", "WINDOW_BOTTOM"},
};
// Read one step further, through the frame's camera, with Camera_sym names.
const Symbol_row camera_rows[] = {
    {31, "scalar", "FOCAL_LENGTH"}, {32, "scalar", "APERTURE"},
    {33, "scalar", "ASPECT_RATIO"}, {34, "scalar", "NEAR_CLIP"},
    {35, "scalar", "FAR_CLIP"},     {36, "vector2", "CAMERA_OFFSET"},
    {37, "scalar", "DOF_RADIUS"},   {38, "scalar", "DOF_FOCUS"},
};
// The writable variables. They are exactly those with 0 in refusal_numbers, so a variable removed
// here needs a number there, or its refusal is reported as 0.
const Symbol_row setter_rows[] = {
    {0, "vector3", "POINT"},          {2, "vector3", "NORMAL"},
    {3, "vector3", "NORMAL_GEOM"},    {4, "vector3", "MOTION"},
    {5, "vector2", "UV"},             {6, "vector2", "RASTER"},
    {7, "vector4", "TEXTURE"},        {13, "int", "BACKSIDE"},
    {16, "scalar", "IMPORTANCE"},     {20, "scalar", "REFRACTED_IOR"},
    {21, "scalar", "INCIDENT_IOR"},   {22, "vector3", "ORG"},
    {65, "vector3", "LIGHT_POINT"},   {66, "vector3", "LIGHT_DIRECTION"},
    {70, "vector3", "LIGHT_NORMAL"},  {71, "vector2", "LIGHT_UV"},
    {72, "vector4", "LIGHT_TEXTURE"},
};

// The array length is deduced, so a table can grow without a count to update. Null tells the
// caller to try its next table.
template <size_t N>
const Symbol_row* find_row(const Symbol_row (&rows)[N], int variable)
{
    for (const Symbol_row& row : rows)
        if (row.variable == variable)
            return &row;
    return nullptr;
}

// Message numbers of refused writes, by state variable (0: none of its own).
const int refusal_numbers[81] = {
    0,  2,  0,  0,  0,  0,  0,  0,  5,  9,  10, 11, 12, 0,  3,  4,  0,  40, 13, 14, 0,
    0,  0,  6,  15, 7,  8,  16, 17, 18, 19, 20, 21, 22, 44, 45, 51, 52, 53, 54, 55, 56,
    57, 58, 59, 46, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 60, 61,
    62, 63, 0,  0,  64, 65, 66, 0,  0,  0,  67, 68, 69, 70, 71, 72, 73, 75,
};

// The format must match the argument: %s when text is given, %d when text is null and value is
// used. Without a running log the message is dropped and the caller continues.
void soft_error(int number, const char* format, const char* text, int value)
{
    if (!LOG::mod_log)
        return;
    if (text)
        LOG::mod_log->error(SYSTEM::M_SOFT, LOG::ILogger::COMP, number, format, text);
    else
        LOG::mod_log->error(SYSTEM::M_SOFT, LOG::ILogger::COMP, number, format, value);
}

} // namespace

// The tables, the matrix range and the switch together cover 0 to 82 without overlap, so the order
// of the lookups does not affect the result.
std::string Swrc_code_generator_plugin::get_state_var(int variable, int derivative, const std::string& state) const
{
    if (const Symbol_row* row = find_row(derivative_rows, variable)) {
        // Variable 5 in mode 1 with the state text "state" gives
        // "state->get_vector2(State_sym::UV_DX)". A mode other than 1 or 2 reads the plain value.
        const char* suffix = derivative == 1 ? "_DX" : derivative == 2 ? "_DY" : "";
        return state + "->get_" + row->kind + "(State_sym::" + row->symbol + suffix + ")";
    }
    if (const Symbol_row* row = find_row(plain_rows, variable))
        return state + "->get_" + row->kind + "(State_sym::" + row->symbol + ")";
    if (const Symbol_row* row = find_row(frame_rows, variable))
        return state + "->get_frame()->get_" + row->kind + "(Frame_sym::" + row->symbol + ")";
    if (const Symbol_row* row = find_row(camera_rows, variable))
        return state + "->get_frame()->get_camera()->get_" + row->kind + "(Camera_sym::" + row->symbol + ")";
    // The matrices have named getters instead of symbols, and the expression wraps each in a
    // transposed copy.
    if (variable >= 45 && variable <= 64)
        return "Matrix4x4f(Matrix4x4f::TRANSPOSED_COPY_TAG," + state + "->get_" +
               SYNTAX_TREE::St_node::get_state_variable_name(variable) + "())";
    // These need more than a plain getter: flags become a comparison with 0, and the ray and light
    // types are turned into String values.
    switch (variable) {
    case 12:
        return state + "->get_tangent_space";
    case 13:
        return "(0!=" + state + "->get_int(State_sym::BACKSIDE))";
    case 14:
        return "String(get_ray_type_string(" + state + "->get_ray_flags()))";
    case 15:
        return "String(get_ray_shader_string(" + state + "->get_ray_flags()))";
    case 30:
        return "(0!=" + state + "->get_frame()->get_camera()->get_int(Camera_sym::ORTHOGRAPHIC))";
    case 75:
        return "String(get_light_type_string(Light_type(" + state + "->get_int(State_sym::LIGHT_TYPE))))";
    case 81:
        return state;
    case 82:
        return state + "->lights()";
    default:
        soft_error(1, "unknown state variable %d", nullptr, variable);
        return state + "->unknown()";
    }
}

std::string Swrc_code_generator_plugin::set_state_var(int variable, const std::string& state) const
{
    // For variable 5 this gives "state->set_vector2(State_sym::UV,", leaving the value and the
    // closing bracket to the caller.
    if (const Symbol_row* row = find_row(setter_rows, variable))
        return state + "->set_" + row->kind + "(State_sym::" + row->symbol + ",";
    if (variable == 81) {
        soft_error(38, "%s", "assignment to const state", 0);
        // A refused write still opens one bracket, as a setter does, so the caller's closing
        // bracket balances either way.
        return "(";
    }
    // Must stay ahead of the refusal_numbers lookup, whose last index is 80. Variable 82 ends here
    // too.
    if (variable < 0 || variable > 80) {
        soft_error(39, "%s", "assignment to const state variable", 0);
        return "(";
    }
    const char* name = SYNTAX_TREE::St_node::get_state_variable_name(variable);
    // These names replace the node's own in the message only; none reaches the generated code.
    switch (variable) {
    case 8: name = "texture_tangent"; break;
    case 9: name = "texture_binormal"; break;
    case 49: name = "worl_to_internal"; break;
    case 50: name = "worl_to_object"; break;
    case 73: name = "light_texture_tangent"; break;
    case 74: name = "light_texture_binormal"; break;
    default: break;
    }
    // The empty string stands in for a missing name because a null text would make soft_error pass
    // an int to %s.
    soft_error(refusal_numbers[variable], "assignment to const state variable %s", name ? name : "", 0);
    return "(";
}

COMPILER::Generated_shader* Swrc_code_generator_plugin::generate_code(const VSDK::ICompilation_unit* unit,
                                                                      const VSDK::ICompiler_options* options)
{
    // Held by the smart pointer so that an exception not caught below still frees it.
    std::unique_ptr<COMPILER::Software_shader> result(new COMPILER::Software_shader);
    // Declared outside the try block because the handler clears them and the parts are added after
    // it.
    std::string code, declaration;
    try {
        Swrc_code_generator generator(this, unit, options);
        // Must run before the two texts are fetched.
        generator.generate_code();
        code = generator.code_string();
        declaration = generator.get_declaration_string();
    } catch (const std::exception& e) {
        Swrc_code_generator::log_error(2, "Code generation stopped: %s", e.what());
        // An exception while fetching the declaration would leave the code already set, so both
        // are emptied and the caller never gets one without the other.
        code.clear();
        declaration.clear();
    }
    result->set_language(get_language_name());
    result->set_compilation_options(const_cast<VSDK::ICompiler_options*>(options));
    // The order fixes the part numbers: the source is part 0 and the declaration part 1.
    result->add_part("cpp", code);
    result->add_part("qv", declaration);
    return result.release();
}

} // namespace GEN_SWRC
} // namespace QV

/*
 * Supplies Cg source text for previews: default sub-shaders for volume, environment and light,
 * surfaces that show such a sub-shader, and the technique that compiles them. The pieces are
 * fragments that are valid only when joined in order: the debug surfaces open a struct and a
 * function in one piece and close them in a later one. The default structs implement the
 * interfaces IColor and ILight and use State, so their text has to come after the surface text
 * that declares these. The technique in turn names the entry points vertex_main and fragment_main,
 * which the shared vertex part defines.
 */
#include "preview/renderer/cgfx_texts.h"

#include "base/string/string_util.h"

namespace QV {
namespace VRENDER {

const char* const DEF_VOLUME_TEXT = "struct def_volume : IColor { \n"
                                    "    float4 eval(State state) \n"
                                    "    { return state.volume_input; } \n"
                                    "}; \n"
                                    "\n";

// The cast to float3x3 drops the translation, as a direction must only be rotated. The swizzle
// exchanges y and z before the lookup: a world direction (1, 2, 3) reads the cube map at (1, 3,
// 2). The member names follow the binding's prefixes, so a graph parameter "env_tex" and the state
// "camera_to_world" reach them.
const char* const DEF_ENVIRONMENT_TEXT = "struct def_environment : IColor {                   \n"
                                         "    samplerCUBE kvd_env_tex;                        \n"
                                         "    float4x4 __camera_to_world;                     \n"
                                         "    float4 eval(State state)                        \n"
                                         "    {                                               \n"
                                         "        float3 v = mul((float3x3)__camera_to_world, \n"
                                         "            state.direction);                       \n"
                                         "        return texCUBE(kvd_env_tex, v.xzy);         \n"
                                         "    }                                               \n"
                                         "}; \n"
                                         "\n";

// Has to stand before the surface text of type 2, whose fragment function tests the macro with
// #ifdef. Defined later, it would have no effect and the surface would return the light's
// contribution.
const char* const LIGHT_SHADOW_DEFINE = "#define USE_LIGHT_SHADOW_OUTPUT\n\n";

namespace {

// Ends inside the parentheses of float4( so that def_light_text can put the number next. The light
// position is subtracted from state.position, which the vertex part computes in camera space, so
// __light_position must be given in camera space too.
const char* const DEF_LIGHT_HEAD = "struct def_light : ILight {          \n"
                                   "    float3 __light_position;           \n"
                                   "    Light_iterator eval(State state) \n"
                                   "    { \n"
                                   "        Light_iterator result; \n"
                                   "        float3 dir              = __light_position - state.position;\n"
                                   "        result.kvd_point            = __light_position;\n"
                                   "        result.kvd_contribution     = float4(";
// Closes the first number and opens the place for the second. Contribution and raw contribution
// get the same constant, with no falloff over the distance.
const char* const DEF_LIGHT_MIDDLE = ");\n"
                                     "        result.kvd_raw_contribution = float4(";
// The direction runs from the surface to the light. With the light at the origin and a surface
// point at (0, 0, -5), dir is (0, 0, 5), the distance 5 and the direction (0, 0, 1); a normal of
// (0, 0, 1) then gives a dot product of 1. The product is not clamped, so it is negative for a
// light behind the surface.
const char* const DEF_LIGHT_TAIL = ");\n"
                                   "        result.kvd_distance         = length(dir);\n"
                                   "        result.kvd_direction        = dir/result.kvd_distance;\n"
                                   "        result.kvd_dot_nl           = dot(result.kvd_direction, state.normal); \n"
                                   "        return result; \n"
                                   "    } \n"
                                   "}; \n"
                                   "\n";

// What the three debug surfaces share, before and after their own parts.
const char* const STATE_HEAD = "struct State {\n"
                               "    float4 tex_coord[4];\n"
                               "    float3 tangent[1];\n"
                               "    float3 binormal[1];\n";
// Continues the struct that STATE_HEAD opened and leaves it open as well. Each surface adds its
// own members and then writes the closing brace.
const char* const STATE_BODY = "    float3 position;\n"
                               "    float3 normal;\n"
                               "    float3 motion;\n"
                               "    float2 raster;\n"
                               "    float3 direction;\n"
                               "    float ray_length;\n"
                               "    float dot_nd;\n"
                               "    float3x3 tangent_space[1];\n"
                               "    float importance;\n";
// The three matrices vertex_main multiplies with. Their names are state names with the prefix
// "__", by which the binding finds and fills them.
const char* const TRANSFORMS = "float4x4 __object_to_camera;\n"
                               "float4x4 __object_to_ndc;\n"
                               "float4x4 __camera_to_object;\n";
// The same declarations behind macros, so that another piece of the source which uses the same
// guards can declare them too without a redefinition error.
const char* const GUARDED_TRANSFORMS = "#ifndef __OBJECT_TO_CAMERA\n"
                                       "#define __OBJECT_TO_CAMERA\n"
                                       "float4x4 __object_to_camera;\n"
                                       "#endif\n"
                                       "#ifndef __OBJECT_TO_NDC\n"
                                       "#define __OBJECT_TO_NDC\n"
                                       "float4x4 __object_to_ndc;\n"
                                       "#endif\n"
                                       "#ifndef __CAMERA_TO_OBJECT\n"
                                       "#define __CAMERA_TO_OBJECT\n"
                                       "float4x4 __camera_to_object;\n"
                                       "#endif\n";
// Defines vertex_main and begins fragment_main, which stays open after State is filled; the text
// that follows must return a colour and close the brace. The normal is multiplied from the left
// with the inverse matrix, which keeps it perpendicular under uneven scaling. If x is scaled by 2,
// the normal (1, 1, 0) becomes (0.5, 1, 0) and the tangent (1, -1, 0) becomes (2, -1, 0), whose
// dot product is still 0. In camera space the eye is the origin, so the position divided by its
// length is the viewing direction.
const char* const VERTEX_PART = "struct App2vert {\n"
                                "    float4 position : POSITION;\n"
                                "    float3 normal : NORMAL;\n"
                                "    float4 tex_coord0 : TEXCOORD0;\n"
                                "    float4 tex_coord1 : TEXCOORD1;\n"
                                "    float4 tex_coord2 : TEXCOORD2;\n"
                                "    float4 tex_coord3 : TEXCOORD3;\n"
                                "    float3 tex_tangent : TEXCOORD4;\n"
                                "    float3 tex_binormal : TEXCOORD5;\n"
                                "};\n"
                                "\n"
                                "struct Vert2frag {\n"
                                "    float4 hpos : POSITION;\n"
                                "    float4 tex_coord[4] : TEXCOORD0;\n"
                                "    float3 tex_tangent[1] : TEXCOORD4;\n"
                                "    float3 tex_binormal[1] : TEXCOORD5;\n"
                                "    float3 position : TEXCOORD6;\n"
                                "    float3 normal : TEXCOORD7;\n"
                                "};\n"
                                "\n"
                                "Vert2frag vertex_main(App2vert vs_in)\n"
                                "{\n"
                                "    Vert2frag vs_out;\n"
                                "    vs_out.hpos = mul(__object_to_ndc, vs_in.position);\n"
                                "    vs_out.position = mul(__object_to_camera, vs_in.position).xyz;\n"
                                "    vs_out.normal = mul(vs_in.normal, (float3x3)__camera_to_object);\n"
                                "    vs_out.tex_coord[0] = vs_in.tex_coord0;\n"
                                "    vs_out.tex_coord[1] = vs_in.tex_coord1;\n"
                                "    vs_out.tex_coord[2] = vs_in.tex_coord2;\n"
                                "    vs_out.tex_coord[3] = vs_in.tex_coord3;\n"
                                "    vs_out.tex_tangent[0] = vs_in.tex_tangent;\n"
                                "    vs_out.tex_binormal[0] = vs_in.tex_binormal;\n"
                                "    return vs_out;\n"
                                "}\n"
                                "\n"
                                "float4 fragment_main(Vert2frag fs_in) : COLOR\n"
                                "{\n"
                                "    State state;\n"
                                "    state.position = fs_in.position;\n"
                                "    state.normal = normalize(fs_in.normal);\n"
                                "    state.tex_coord = fs_in.tex_coord;\n"
                                "    state.ray_length = length(state.position);\n"
                                "    state.direction = state.position/state.ray_length;\n"
                                "    state.tangent_space[0] = float3x3(fs_in.tex_tangent[0], fs_in.tex_binormal[0],\n"
                                "                                      state.normal);\n";

} // namespace

// The intensity is written into the source as a literal, so another intensity means a new text and
// a new compilation, not a parameter update.
std::string def_light_text(float intensity)
{
    const std::string number = STRING::ftos(intensity);
    return DEF_LIGHT_HEAD + number + DEF_LIGHT_MIDDLE + number + DEF_LIGHT_TAIL;
}

// The profile names go into the text unchecked. With "vp40" and "fp40" the pass reads "compile
// vp40 vertex_main()" and "compile fp40 fragment_main()". The source in front of this block must
// define both functions.
std::string technique_block(const std::string& vertex_profile, const std::string& fragment_profile)
{
    return "technique T0 {                                                 \n"
           "    pass P0 {                                                  \n"
           "        VertexShader = compile " + vertex_profile + " vertex_main();   \n"
           "        PixelShader = compile " + fragment_profile + " fragment_main(); \n"
           "    }                                                          \n"
           "}                                                              \n";
}

// Returns a surface that evaluates sub-shaders of one type: 2 for lights, 3 for an environment, 4
// for a volume. Any other type gives an empty string. The result declares the interface parameters
// but neither implements them nor contains a technique, so both have to be added before the effect
// can be used.
std::string debug_surface_text(int shader_type)
{
    std::string text = STATE_HEAD;
    switch (shader_type) {
    case 2:
        text += STATE_BODY;
        // Finishes State and declares ILight, which must precede the array of that type below.
        // Light_iterator has the members that a light's eval fills, including those set by the
        // default light.
        text += "    int    light_type;\n"
                "    float3 light_position;\n"
                "    float3 light_direction;\n"
                "    float3 light_to_surface;\n"
                "    float light_distance;\n"
                "    float light_dotnl;\n"
                "};\n\n"
                "struct Light_iterator {\n"
                "    float3 kvd_point;\n"
                "    float3 kvd_contribution;\n"
                "    float3 kvd_raw_contribution;\n"
                "    float  kvd_dot_nl;\n"
                "    float3 kvd_direction;\n"
                "    float  kvd_distance;\n"
                "    float3 kvd_shadow;\n"
                "    int    kvd_count;\n"
                "};\n\n"
                "#define LIGHT_POINT 0\n"
                "#define LIGHT_SPOT 1\n"
                "#define LIGHT_INFINITE 2\n"
                "#define LIGHT_PLANAR 3\n\n"
                "interface ILight {\n"
                "    Light_iterator eval(State state);\n"
                "};\n\n";
        text += TRANSFORMS;
        // The array has no size in the source. It must get its size and its connected instances
        // from outside, and the loops below then run to its length.
        text += "ILight __light_shaders[];\n\n";
        text += VERTEX_PART;
        // Shadows are multiplied starting from 1 and contributions added starting from 0. Two
        // lights with shadow 0.5 give 0.25, while contributions of 0.3 and 0.4 give 0.7. Without
        // lights the first branch returns white and the second returns 0. The last brace closes
        // fragment_main from the vertex part.
        text += "#ifdef USE_LIGHT_SHADOW_OUTPUT\n"
                "    float4 s = 1;\n"
                "    for (int light_index = 0; light_index < __light_shaders.length; light_index++) {\n"
                "        Light_iterator light = __light_shaders[light_index].eval(state);\n"
                "        s *= float4(light.kvd_shadow,1.0);\n"
                "    }\n"
                "    return s;\n"
                "#else\n"
                "    float4 c = 0;\n"
                "    for (int light_index = 0; light_index < __light_shaders.length; light_index++) {\n"
                "        Light_iterator light = __light_shaders[light_index].eval(state);\n"
                "        c += float4(light.kvd_contribution,1.0);\n"
                "    }\n"
                "    return c;\n"
                "#endif\n"
                "}\n\n";
        return text;
    case 3:
        // This member can go between head and body because the struct is still open at that point.
        text += "    float3 origin;\n";
        text += STATE_BODY;
        // The helper receives State by value, so changing the direction does not touch the
        // caller's copy. reflect expects a unit normal, which fragment_main provides: a view
        // direction (0, 0, -1) on a normal (0, 0, 1) is looked up as (0, 0, 1).
        text += "};\n\n"
                "struct Trace_options {\n"
                "    int ray_type;\n"
                "    bool enable_environment;\n"
                "};\n\n"
                "interface IColor {\n"
                "    float4 eval(State state);\n"
                "};\n\n"
                "float4 __reflect_environemnt(State s, IColor env_shader)\n"
                "{\n"
                "    s.direction = reflect(s.direction, s.normal);\n"
                "    return env_shader.eval(s);\n"
                "}\n\n";
        text += GUARDED_TRANSFORMS;
        text += "IColor __environment_shader;\n\n";
        text += VERTEX_PART;
        // Completes fragment_main: the surface acts as a perfect mirror and shows nothing but the
        // environment sub-shader's colour.
        text += "    return __reflect_environemnt(state, __environment_shader);\n"
                "}\n\n";
        return text;
    case 4:
        text += STATE_BODY;
        // Adds the member through which a volume sub-shader receives the colour it is to modify,
        // the one the default volume reads.
        text += "    float4 volume_input;\n"
                "};\n\n"
                "interface IColor {\n"
                "    float4 eval(State state);\n"
                "};\n\n";
        text += GUARDED_TRANSFORMS;
        text += "IColor __volume_shader;\n\n";
        text += VERTEX_PART;
        // Comes after the vertex part because the variable state is declared there. The scalar 0.5
        // fills the four components, so the sub-shader works on an even mid grey.
        text += "    state.volume_input = 0.5;\n"
                "    return __volume_shader.eval(state);\n"
                "}\n\n";
        return text;
    default: return std::string();
    }
}

} // namespace VRENDER
} // namespace QV

/*
 * Builds the text placed in front of the built-in default surface sources and decides which
 * texture unit each optional sampler gets. default_surface_header goes through the features in a
 * fixed order, and a feature that needs a texture takes its unit from a running counter, so the
 * order of the blocks decides the numbers. The version text is first reduced to one integer, from
 * which the version directive is chosen. The environment lookup and the light colour depend on
 * their arguments alone; nothing here keeps state between calls.
 */
#include "opengl/glsl/hwshd_glsl_default_header.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace HWSHADER {

int glsl_version_number(const GPU::Version_string& version)
{
    const std::string& text = version.get_text();
    std::size_t i = 0;
    while (i < text.size() && (text[i] < '0' || text[i] > '9'))
        ++i;
    int major = 0;
    // The bound ends the loop once major has four digits, so major * 100 stays within an int
    // however long the run of digits is.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && major < 1000; ++i)
        major = major * 10 + (text[i] - '0');
    int minor = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        // The minor number is two decimal places: "1.2" is 1.20 and "1.10" is 1.10.
        for (int digits = 0; digits < 2; ++digits) {
            int d = 0;
            if (i < text.size() && text[i] >= '0' && text[i] <= '9')
                d = text[i++] - '0';
            minor = minor * 10 + d;
        }
    }
    return major * 100 + minor;
}

std::string glsl_version_line(const GPU::Version_string& version)
{
    if (version.get_text().empty())
        return "#version 110\n";
    // Compared as decimals: component-wise, "1.10" would pass for later than "1.2".
    const int number = glsl_version_number(version);
    if (number >= 120)
        return "#version 120\n\n";
    if (number >= 110)
        return "#version 110\n\n";
    // A version below 1.1, or a text without digits, which counts as 0, gets no directive; only an
    // empty text takes the fallback at the top.
    return std::string();
}

std::string glsl_extension_lines()
{
    // A directive names the extension with its prefix and comes after #version, before any
    // code. "enable" only warns where the driver lacks one.
    return "#extension GL_ARB_texture_rectangle : enable\n"
           "#extension GL_ARB_shader_texture_lod : enable\n";
}

Default_surface_header default_surface_header(const Default_surface_features& f)
{
    Default_surface_header h;
    std::string& F = h.fragment;
    std::string& V = h.vertex;
    F += glsl_version_line(f.glsl_version);
    F += glsl_extension_lines();
    if (f.order_independent_transparency)
        F += "#define _USE_OIT_ 1;\n";
    // Unit 0 belongs to the material's texture, so counting starts at 1. With an environment
    // texture and screen occlusion, depth gets 1, the environment 2 and occlusion 3, which leaves
    // next_unit at 4 for the shadow maps.
    h.depth_unit = h.next_unit++;
    if (f.uses_environment_texture)
        h.environment_unit = h.next_unit++;
    if (f.screen_occlusion) {
        F += "#define _USE_SAO_ 1;\n\n";
        h.occlusion_unit = h.next_unit++;
    } else if (f.vertex_occlusion) {
        V += "#define _USE_VAO_ 1;\n\n";
        F += "#define _USE_VAO_ 1;\n\n";
    }
    if (f.vertex_finalgather) {
        V += "#define _USE_VFG_ 1;\n\n";
        F += "#define _USE_VFG_ 1;\n\n";
    }
    // All three conditions must hold before a unit is spent; otherwise dibl_unit stays -1 and
    // activate skips the sampler.
    if (f.dibl_option && f.has_texture_array && !f.vendor_is_ati) {
        F += "#define _USE_DIBL_ 1;\n\n";
        h.dibl_unit = h.next_unit++;
    }
    if (f.map_based_ibl && !f.vendor_is_ati) {
        F += "#define _USE_IBL_ 1;\n\n";
        h.ibl_diffuse_unit = h.next_unit;
        h.ibl_glossy_unit = h.next_unit + 1;
        h.next_unit += 3;
    }
    h.number_of_lights = std::max(f.max_lights, 1);
    F += "const int number_of_lights = " + std::to_string(h.number_of_lights) + ";\n\n";
    if (f.shadowed_2d > 0) {
        F += "#define _USE_2D_SHADOW_MAPPING_TECHNIQUES_ 1;\n\n";
        F += "const int number_of_2D_techniques = " + std::to_string(f.shadowed_2d) + ";\n\n";
        F += "#define _USE_3D_JITTER_TEXTURE_ 1;\n\n";
        h.jitter_unit = h.next_unit++;
        F += "#define _DATA_DEPENDENT_LOOPS_ENABLED_ 1;\n\n";
    }
    if (f.shadowed_cube > 0) {
        F += "#define _USE_CUBE_SHADOW_MAPPING_TECHNIQUES_ 1;\n\n";
        F += "const int number_of_cube_techniques = " + std::to_string(f.shadowed_cube) + ";\n\n";
    }
    V += "#define _USE_NORMAL_AND_UV_VARYING_VARIABLES_\n\n";
    return h;
}

std::string environment_code(int texture_kind, const std::string& cube_source,
                             const std::string& sphere_source)
{
    switch (texture_kind) {
    case ENV_TEXTURE_CUBE:
        return cube_source + "\n\n";
    case ENV_TEXTURE_2D:
    case ENV_TEXTURE_2DRECT:
        // The define has to precede the sphere source, since the preprocessor applies it only to
        // the text after it.
        return "#define _LOD_TEXTURE_ACCESS_SUPPORTED_IN_FRAGMENT_SHADER_ 1\n\n" + sphere_source +
               "\n\n";
    default:
        return "vec4 environment(vec3 dir) { \n    return vec4(0.0);\n}\n";
    }
}

qv::math::Color default_light_color(int light_type, const qv::math::Color& color,
                                    float spread_cos)
{
    float scale = 2.0f;
    if (light_type == 1) {
        // A closed cone lets no light through (the shader cuts below the spread cosine), so
        // any finite factor is right; the bound keeps the colour a number.
        const float opening = std::isfinite(spread_cos) ? 1.0f - spread_cos : 1.0f;
        // A spread cosine of 0.75 leaves an opening of 0.25, so the scale is 2 * 0.5 / 0.25 = 4.
        // At 1 or more the opening is held at 0.001 and the scale is 1000.
        scale *= 0.5f / std::max(opening, 1.0e-3f);
    }
    return qv::math::Color(color.r * scale, color.g * scale, color.b * scale, color.a * scale);
}

} // namespace HWSHADER
} // namespace QV

/*
 * Builds the source text of the default surface and environment effects, and feeds the surface
 * effect from an object's simplified shader. The text comes first: defines, built-in shaders, then
 * one technique with the context's profiles. Once the effect is made from it,
 * init_default_shader_parameters looks the parameters up by name, and
 * update_default_shader_parameters sets them at each draw through those handles. A new effect
 * needs a new lookup, since the handles belong to the old one.
 */
#include "hwrender/cgfx/cgfx_default.h"

#include "hwrender/cgfx/cg_context.h"
#include "hwrender/cgfx/cg_error.h"
#include "hwrender/cgfx/cgfx_shader.h"
#include "hwrender/hwshader/hwshader_module.h"
#include "softshader/simplify/simplify_shader.h"

namespace QV {
namespace HWSHADER {
namespace HWSHD_CGFX {

namespace {

// The order is shared with the enum below: its entries index the handles found under these names,
// so both must change together.
const char* const default_name[16] = {"__ambient",      "__diffuse",      "__specular",      "__shininess",
                                      "__transparency", "__reflectivity", "__reflectivity_color",
                                      "__mat_fresnel",  "__ior_ratio",    "__use_tex",       "__texture",
                                      "__repuv",        "__torus",        "__swapuv",        "_ibl_diff_texture",
                                      "_ibl_glossy_texture"};

enum {
    AMBIENT, DIFFUSE, SPECULAR, SHININESS, TRANSPARENCY, REFLECTIVITY, REFLECTIVITY_COLOR, FRESNEL, IOR_RATIO,
    USE_TEX, TEXTURE, REPUV, TORUS, SWAPUV
};

} // namespace

// The defines stand before the shader text because the preprocessor reads from the top down. Spot,
// infinite and planar maps share one count, so 2 spot maps and 1 infinite give "NB_SHADOWMAP 3",
// while point maps are counted apart; with CUDA shadows neither count is written.
std::string default_surface_defines(const Default_surface_setup& setup)
{
    std::string text;
    if (!setup.cuda_shadows) {
        const int maps = setup.shadowed_spot + setup.shadowed_infinite + setup.shadowed_planar;
        if (maps > 0)
            text += "#define NB_SHADOWMAP " + std::to_string(maps) + "\n";
        if (setup.shadowed_point > 0)
            text += "#define NB_SHADOWMAP_CUBE " + std::to_string(setup.shadowed_point) + "\n";
    }
    // The path always supports order-independent transparency.
    text += "#define CGFX_BUILTIN_USE_OIT\n";
    if (setup.ao_enable)
        text += "#define CGFX_BUILTIN_USE_AO \n";
    // Image-based lighting turns the VAO define on too, even without ambient occlusion.
    if (setup.ao || setup.ibl) {
        text += "#define CGFX_BUILTIN_USE_VAO \n";
        if (setup.ibl)
            text += "#define CGFX_BUILTIN_USE_IBL \n";
    }
    if (setup.finalgather)
        text += "#define CGFX_BUILTIN_USE_VFG \n";
    if (setup.screen_occlusion)
        text += "#define CGFX_BUILTIN_USE_SAO \n";
    if (setup.dibl)
        text += "#define CGFX_BUILTIN_USE_DIBL \n";
    return text + "\n\n";
}

std::string default_technique(const Cg_context& context)
{
    const char* vertex = cgGetProfileString(context.get_vertex_profile());
    const char* fragment = cgGetProfileString(context.get_fragment_profile());
    return std::string("technique T0\n{\n   pass P0\n   {\n      VertexShader = compile ") + (vertex ? vertex : "") +
           " vertex_main();\n      PixelShader = compile " + (fragment ? fragment : "") +
           " fragment_main();\n   }\n}\n";
}

// The technique goes last: it compiles vertex_main and fragment_main, which must be defined by
// then.
std::string default_surface_text(const Default_surface_setup& setup, const Cg_context& context)
{
    return default_surface_defines(setup) + Hwshader_module::get_builtin_shader("cgfx_default") +
           Hwshader_module::get_builtin_shader("cgfx_default_env_sphere") +
           Hwshader_module::get_builtin_shader("cgfx_default_env_cube") +
           Hwshader_module::get_builtin_shader("cgfx_shadowmap_functions") +
           Hwshader_module::get_builtin_shader("cgfx_default_light") + default_technique(context);
}

std::string default_environment_text(const Cg_context& context)
{
    return Hwshader_module::get_builtin_shader("cgfx_default_env") +
           Hwshader_module::get_builtin_shader("cgfx_default_env_sphere") +
           Hwshader_module::get_builtin_shader("cgfx_default_env_cube") + default_technique(context);
}

} // namespace HWSHD_CGFX

void Cgfx_default::init_default_shader_parameters()
{
    CGeffect effect = get_fx()->get_effect();
    m_default_params.assign(16, nullptr);
    for (int i = 0; i < 16 && effect; ++i)
        m_default_params[size_t(i)] = cgGetNamedEffectParameter(effect, HWSHD_CGFX::default_name[i]);
}

// Sets nothing until the lookup has filled the table; after that, a parameter the effect lacks is
// null and is passed over.
void Cgfx_default::update_default_shader_parameters(const SSHAD::Simplify_shader* shader, unsigned texture)
{
    using namespace HWSHD_CGFX;
    if (!shader || m_default_params.size() < 16)
        return;
    const CGparameter* p = m_default_params.data();
    float factor[4];
    float transparency = shader->transparency;
    // A shader marked transparent but with an amount of 0 is drawn half transparent. Otherwise
    // each diffuse channel is dimmed by its transparency colour: a coefficient of 0.8, a diffuse
    // of 0.5 and a transparency colour of 0.25 give 0.8 * 0.5 * 0.75 = 0.3.
    if (shader->transparency == 0.0f && shader->is_transparent) {
        for (float& f : factor)
            f = 0.5f;
        transparency = 0.5f;
    } else {
        const float* t = shader->transparency_color.data();
        for (int k = 0; k < 4; ++k)
            factor[k] = 1.0f - t[k];
    }
    if (p[AMBIENT])
        cgSetParameter4fv(p[AMBIENT], shader->ambient.data());
    if (p[DIFFUSE]) {
        float diffuse[4];
        for (int k = 0; k < 4; ++k)
            diffuse[k] = shader->diffuse_coeff * shader->diffuse.data()[k] * factor[k];
        cgSetParameter4fv(p[DIFFUSE], diffuse);
    }
    if (p[SPECULAR])
        cgSetParameter4fv(p[SPECULAR], shader->specular.data());
    if (p[SHININESS])
        cgSetParameter1f(p[SHININESS], shader->shininess);
    if (p[TRANSPARENCY])
        cgSetParameter1f(p[TRANSPARENCY], transparency);
    if (p[REFLECTIVITY])
        cgSetParameter1f(p[REFLECTIVITY], shader->reflectivity);
    if (p[REFLECTIVITY_COLOR])
        cgSetParameter4fv(p[REFLECTIVITY_COLOR], shader->reflectivity_color.data());
    if (p[FRESNEL])
        cgSetParameter1f(p[FRESNEL], shader->fresnel);
    // Without reflection the ratio is not sent, and the parameter keeps its last value.
    if (p[IOR_RATIO] && shader->reflectivity > 0.0f)
        cgSetParameter1f(p[IOR_RATIO], shader->ior);
    const bool textured = shader->texture.is_valid();
    if (p[USE_TEX])
        cgSetParameter1i(p[USE_TEX], textured ? 1 : 0);
    // "__use_tex" has just been set to 0; the other texture parameters are left as the last
    // textured draw set them.
    if (!textured)
        return;
    if (p[TORUS])
        cgSetParameter2i(p[TORUS], shader->u_torus ? 1 : 0, shader->v_torus ? 1 : 0);
    if (p[REPUV]) {
        const float repeat[2] = {shader->repu, shader->repv};
        cgSetParameter2fv(p[REPUV], repeat);
    }
    if (p[SWAPUV])
        cgSetParameter1i(p[SWAPUV], shader->swap ? 1 : 0);
    if (p[TEXTURE] && texture && get_context())
        get_context()->set_texture(p[TEXTURE], texture);
}

} // namespace HWSHADER
} // namespace QV

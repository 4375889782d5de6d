/*
 * Computes colours at a surface hit and stores them in the caller's data block. Each main wraps
 * the block in a Surface_shader_output and calls start, which clears "result" and ends the work
 * for shadow rays. Surface_shader then adds local light, refraction and reflection into "result",
 * so the clearing must come first; the other shaders overwrite it through set. Secondary rays
 * begin as the incoming ray differential, go through move_to_hit, then mirror or refract, and end
 * in trace_result. Working values are locals of the call, which is what lets threads share an
 * instance.
 */
#include "softshader/builtin/surface_shaders.h"

#include "softshader/builtin/texture_placement.h"
#include "softshader/runtime/state_symbols.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace SWBUILTIN {

using SOFTSHAD::Spectrum;
using SOFTSHAD::State;
using SOFTSHAD::State_sym;
using SOFTSHAD::Vector2;
using SOFTSHAD::Vector3;
using SOFTSHAD::Vector4;

namespace {

// The ray length with its raster derivatives, as one vector.
const State_sym::Id RAY_LENGTH_DIFF = State_sym::Id(27);

// A null block yields null instead of a lookup, so a shader may build its outputs before checking
// anything.
float* field(SOFTSHAD::Data_block* block, const char* name)
{
    return block ? static_cast<float*>(block->get_field(name)) : nullptr;
}

// Ignoring a null target lets the shaders write optional outputs without testing each one.
void set(float* out, float r, float g, float b, float a)
{
    if (!out)
        return;
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

// Clears "result"; false when there is nothing more to do: no state, or a shadow ray, for
// which a surface leaves "result" black and clear.
bool start(State* state, const Surface_shader_output& output)
{
    set(output.result, 0.0f, 0.0f, 0.0f, 0.0f);
    // The ray type is the low byte of the flags; the mask keeps higher bits from hiding a shadow
    // ray.
    return state && (state->get_ray_flags() & 0xFF) != SOFTSHAD::RAY_SHADOW;
}

// Used on colours to get one importance for a ray or an occlusion query: the strongest channel
// decides.
float largest(float r, float g, float b)
{
    return std::max(r, std::max(g, b));
}

float largest(const Spectrum& s)
{
    return largest(s[0], s[1], s[2]);
}

// The "result" colour of what the ray shades, black and clear when nothing was gathered.
Vector4 trace_result(State* state, const SOFTSHAD::Ray_diff_struct& ray, const SOFTSHAD::Trace_ray_options& options)
{
    // Preset because a ray that gathers nothing leaves it as it is. The trace writes through a
    // pointer to this local, so colour and output must both stay alive until it returns.
    Vector4 colour(0.0f, 0.0f, 0.0f, 0.0f);
    SOFTSHAD::Variable_out_struct output;
    output.m_def = SOFTSHAD::Variable_def(SHADER::RESULT_STRING);
    output.m_type = SOFTSHAD::Type_code::COLOR;
    output.m_result = &colour;
    SOFTSHAD::Gather_result_struct gather = SOFTSHAD::Gather_result(0, 1, &output);
    state->trace(ray, options, 1, &gather);
    return colour;
}

// Callers pass the largest colour weight the traced result will be multiplied by as importance.
// The ray type is only a first choice: Surface_shader changes it when a refraction turns into a
// reflection.
SOFTSHAD::Trace_ray_options trace_options(float importance, int ray_type)
{
    SOFTSHAD::Trace_ray_options options;
    options.near_distance = 0.0;
    options.far_distance = double(1e36f);
    options.enable_environment = true;
    options.ray_dispersal_group = SOFTSHAD::RAY_SPECULAR;
    options.importance = importance;
    options.ray_type = ray_type;
    return options;
}

// The importance should reflect how strongly the answer affects the pixel: phong passes the
// brightness of the light it dims, Occlusion_shader passes 1 because the answer is the whole
// colour.
SOFTSHAD::Occlusion_options_struct occlusion_options(float importance)
{
    SOFTSHAD::Occlusion_options_struct options;
    options.near_distance = 0.0;
    options.far_distance = double(1e36f);
    options.importance = importance;
    options.cone_axis = Vector3(0.0f, 0.0f, 0.0f);
    options.cone_angle = 90.0f;
    options.cone_angle_exp = 1.0f;
    return options;
}

// d - 2 (d.N) N, the factor in double and each product rounded before the subtraction.
Vector3 mirrored(const Vector3& d, const Vector3& n)
{
    // The formula needs a unit normal. For d = (1, -1, 0) and n = (0, 1, 0) the factor is -2 and
    // the result is (1, 1, 0).
    const double factor = 2.0 * (double(d.x) * n.x + double(d.y) * n.y + double(d.z) * n.z);
    return Vector3(d.x - float(factor * n.x), d.y - float(factor * n.y), d.z - float(factor * n.z));
}

} // namespace

// With a null block all five pointers are null, and start can still be called on the result
// because set skips null.
Surface_shader_output::Surface_shader_output(SOFTSHAD::Data_block* block)
    // The shared names, which the render core's blocks know by their address.
    : result(field(block, SHADER::RESULT_STRING))
    , diffuse(field(block, SHADER::DIFFUSE_STRING))
    , glossy(field(block, SHADER::GLOSSY_STRING))
    , specular(field(block, SHADER::SPECULAR_STRING))
    , sum(field(block, SHADER::SUM_STRING))
{
}

// Averages the squared reflection amplitudes of the two polarisations. The sign of the cosine is
// dropped, so the normal may face either way. At head-on incidence with eta 1/1.5, both amplitudes
// have size 0.2 and the result is 0.04.
float dielectric_fresnel(float eta, float c)
{
    const float a = std::fabs(c);
    // The squared cosine of the refracted ray; negative means there is none. The small threshold
    // below also counts nearly grazing refraction as full reflection.
    const float k = 1.0f - eta * eta * (1.0f - a * a);
    if (!(k < 1e-4f)) {
        const float t = std::sqrt(k);
        const float r1 = (eta * t - a) / (eta * t + a);
        const float r2 = (eta * a - t) / (eta * a + t);
        return (r1 * r1 + r2 * r2) / 2.0f;
    }
    return 1.0f;
}

// Must run before mirror or refract, because it needs the incoming direction.
void move_to_hit(SOFTSHAD::Ray_diff_struct* ray, const Vector3& length)
{
    const Vector3 d = ray->ray.dir;
    ray->ray.org = ray->ray.org + d * length.x;
    // The product rule applied to org + t * dir: the derivative of the origin, plus t times that
    // of the direction, plus the direction times the derivative of t. The old dx.dir is needed
    // here, too.
    ray->dx.org = ray->dx.org + ray->dx.dir * length.x + d * length.y;
    ray->dy.org = ray->dy.org + ray->dy.dir * length.x + d * length.z;
}

void mirror(SOFTSHAD::Ray_diff_struct* ray, const Vector3& normal)
{
    // Mirroring is linear in the direction, so the same formula serves the differentials; the
    // normal is treated as constant across the pixel.
    ray->ray.dir = mirrored(ray->ray.dir, normal);
    ray->dx.dir = mirrored(ray->dx.dir, normal);
    ray->dy.dir = mirrored(ray->dy.dir, normal);
}

bool refract(SOFTSHAD::Ray_diff_struct* ray, const Vector3& normal, float eta)
{
    // Negative when the ray runs against the normal, which is the orientation the bending below
    // expects.
    const float c = dot(ray->ray.dir, normal);
    // With eta 1.5 and c -0.5, k is 1 - 0.75 * 2.25 = -0.6875, so the ray is mirrored. With eta
    // 1/1.5 and c -1, k is 1 and the ray goes straight on.
    const float k = 1.0f - (1.0f - c * c) * eta * eta;
    if (k < 0.0f) {
        mirror(ray, normal);
        return false;
    }
    const float s = std::sqrt(k);
    const float mu = eta * c + s;
    ray->ray.dir = ray->ray.dir * eta - normal * mu;
    // A grazing ray (s 0) has no finite change of its bend; its differentials keep the plain
    // scaling then.
    const float mu_prime = s > 0.0f ? eta + eta * eta * c / s : eta;
    // The derivative of dir * eta - normal * mu for a fixed normal; mu_prime is the derivative of
    // mu with respect to c, so c and s must be those of the incoming ray.
    ray->dx.dir = ray->dx.dir * eta - normal * (dot(ray->dx.dir, normal) * mu_prime);
    ray->dy.dir = ray->dy.dir * eta - normal * (dot(ray->dy.dir, normal) * mu_prime);
    return true;
}

// Adds to "result" and leaves its alpha alone, so the caller must have cleared the colour and must
// set the alpha itself.
void Surface_shader::phong(State* state, Surface_shader_output* output) const
{
    if (!state || !m_shader || !output->result)
        return;
    const SSHAD::Simplify_shader& shader = *m_shader;
    float ambient[4] = {shader.ambient.r, shader.ambient.g, shader.ambient.b, shader.ambient.a};
    // A black ambient colour stays black under any texture, so the lookup is skipped.
    if (shader.texture.is_valid() && (ambient[0] + ambient[1] + ambient[2]) / 3.0f > 0.0f) {
        const Vector4 t = state->get_vector4(State_sym::TEXTURE);
        const Vector4 tdx = state->get_vector4(State_sym::TEXTURE_DX);
        const Vector4 tdy = state->get_vector4(State_sym::TEXTURE_DY);
        const Vector2 uv(t.x, t.y);
        const Vector2 position = map_texture_coordinates(shader, uv);
        const Vector2 base = map_texture_coordinates_linear(shader, uv);
        // The texture footprint is taken as differences of mapped points: the coordinates one
        // raster step away, less the mapped coordinates themselves.
        const Vector2 d1 = map_texture_coordinates_linear(shader, Vector2(t.x + tdx.x, t.y + tdx.y)) - base;
        const Vector2 d2 = map_texture_coordinates_linear(shader, Vector2(t.x + tdy.x, t.y + tdy.y)) - base;
        const Vector4 colour = state->tex2D(SOFTSHAD::Tag(shader.texture.get_uint()), position, d1, d2);
        ambient[0] *= colour.x;
        ambient[1] *= colour.y;
        ambient[2] *= colour.z;
        ambient[3] *= colour.w;
    }
    Spectrum direct_diffuse(0.0f), direct_glossy(0.0f), indirect_diffuse(0.0f), indirect_glossy(0.0f);
    // No specular part is requested here, since main traces mirror reflection and refraction
    // itself.
    state->direct_light(true, true, false, &direct_diffuse, &direct_glossy, nullptr, nullptr);
    state->indirect_light(true, true, false, &indirect_diffuse, &indirect_glossy, nullptr, nullptr);
    Spectrum diffuse, glossy;
    for (int i = 0; i < 3; ++i) {
        diffuse[i] = direct_diffuse[i] + indirect_diffuse[i];
        glossy[i] = direct_glossy[i] + indirect_glossy[i];
    }
    // Glossy light counts for 0.8 because only that share of its factor g follows f.
    const float o = state->occlusion(occlusion_options(std::max(largest(diffuse), 0.8f * largest(glossy))));
    // Turns occlusion into a smooth dimming factor. Unoccluded (o 0) gives f 1 and g 1; o 0.5
    // gives s 0.25, f about 0.58 and g about 0.66; full occlusion still leaves f 0.5 and g 0.6.
    const float s = (1.0f - o) * (1.0f - o);
    const float f = 0.5f + 0.5f * s * s * (3.0f - 2.0f * s);
    const float g = 0.8f * f + 0.2f;
    const float transparent[3] = {shader.transparency_color.r, shader.transparency_color.g,
                                  shader.transparency_color.b};
    // Occlusion dims only the gathered light; ambient is reduced just by the transparency colour.
    for (int i = 0; i < 3; ++i)
        output->result[i] += (1.0f - transparent[i]) * ambient[i] + diffuse[i] * f + glossy[i] * g;
}

void Surface_shader::main(State* state, SOFTSHAD::Data_block* block)
{
    Surface_shader_output output(block);
    // The pointer is tested as well because the code below writes to it directly, not through set.
    if (!start(state, output) || !output.result)
        return;
    if (!m_shader) {
        // Without a material there is nothing to light: an opaque black surface.
        output.result[3] = 1.0f;
        return;
    }
    const SSHAD::Simplify_shader& shader = *m_shader;
    phong(state, &output);
    SOFTSHAD::Ray_diff_struct differential = SOFTSHAD::Ray_diff_struct();
    state->get_ray_diff(&differential);
    const Vector3 length = state->get_vector3(RAY_LENGTH_DIFF);
    const Vector3 normal = state->get_vector3(State_sym::NORMAL);
    // Only the Fresnel term uses this, and it drops the sign; refract computes its own cosine.
    const float c = dot(differential.ray.dir, normal);
    // A ray that was refracted before and now leaves the object goes from the material into
    // the outside.
    const bool leaving = state->get_trace_depth(SOFTSHAD::RAY_REFRACT) != 0 && state->get_int(State_sym::BACKSIDE) != 0;
    // The index ratio from the side the ray comes from to the side it enters: for an ior of 1.5 it
    // is 1.5 on leaving and about 0.67 otherwise.
    const float eta = leaving ? shader.ior : 1.0f / shader.ior;

    // The transparency value only switches the refraction on; its strength per channel comes from
    // transparency_color.
    if (shader.transparency > 0.0f) {
        // Equal indices bend and reflect nothing, so light passes whole. The shortcut matters at
        // grazing angles, where dielectric_fresnel would return 1 even for eta 1.
        const float tau = eta == 1.0f ? 1.0f : 1.0f - dielectric_fresnel(eta, c);
        const float w[4] = {tau * shader.transparency_color.r, tau * shader.transparency_color.g,
                            tau * shader.transparency_color.b, tau * shader.transparency_color.a};
        SOFTSHAD::Trace_ray_options options = trace_options(largest(w[0], w[1], w[2]), SOFTSHAD::RAY_REFRACT);
        // A copy, because the reflection below starts again from the unmoved incoming ray.
        SOFTSHAD::Ray_diff_struct ray = differential;
        move_to_hit(&ray, length);
        // On false the ray has already been mirrored, so it has to be traced as a reflection.
        if (!refract(&ray, normal, eta))
            options.ray_type = SOFTSHAD::RAY_REFLECT;
        const Vector4 traced = trace_result(state, ray, options);
        for (int i = 0; i < 4; ++i)
            output.result[i] += w[i] * traced[i];
    }
    if (shader.reflectivity > 0.0f) {
        // The Fresnel reflectance is added to the reflection colour and the sum clamped to [0, 1].
        // Head-on with ior 1.5 and fresnel 1, a channel of 0.2 becomes 0.24.
        const float f0 = (eta == 1.0f ? 0.0f : dielectric_fresnel(eta, c)) * shader.fresnel;
        const float colour[4] = {shader.reflectivity_color.r, shader.reflectivity_color.g,
                                 shader.reflectivity_color.b, shader.reflectivity_color.a};
        float w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = std::min(1.0f, std::max(0.0f, colour[i] + f0));
        const SOFTSHAD::Trace_ray_options options = trace_options(largest(w[0], w[1], w[2]), SOFTSHAD::RAY_REFLECT);
        SOFTSHAD::Ray_diff_struct ray = differential;
        move_to_hit(&ray, length);
        mirror(&ray, normal);
        const Vector4 traced = trace_result(state, ray, options);
        for (int i = 0; i < 4; ++i)
            output.result[i] += w[i] * traced[i];
    }
    // Replaces the alpha summed from the traced rays: what lies behind is already mixed into the
    // colour, so the surface itself counts as opaque.
    output.result[3] = 1.0f;
}

void Brdf_surface_shader::main(State* state, SOFTSHAD::Data_block* block)
{
    Surface_shader_output output(block);
    if (!start(state, output))
        return;
    // Direct and indirect light are gathered apart and added per part. The sum is requested as an
    // output of its own and fills both "sum" and "result".
    Spectrum dd(0.0f), dg(0.0f), ds(0.0f), dsum(0.0f), id(0.0f), ig(0.0f), is(0.0f), isum(0.0f);
    state->direct_light(true, true, true, &dd, &dg, &ds, &dsum);
    state->indirect_light(true, true, true, &id, &ig, &is, &isum);
    set(output.diffuse, dd[0] + id[0], dd[1] + id[1], dd[2] + id[2], 1.0f);
    set(output.glossy, dg[0] + ig[0], dg[1] + ig[1], dg[2] + ig[2], 1.0f);
    set(output.specular, ds[0] + is[0], ds[1] + is[1], ds[2] + is[2], 1.0f);
    set(output.sum, dsum[0] + isum[0], dsum[1] + isum[1], dsum[2] + isum[2], 1.0f);
    set(output.result, dsum[0] + isum[0], dsum[1] + isum[1], dsum[2] + isum[2], 1.0f);
}

void Vector_shader::main(State* state, SOFTSHAD::Data_block* block)
{
    Surface_shader_output output(block);
    if (!start(state, output))
        return;
    Vector3 v = state->get_vector3(m_symbol);
    // A zero vector makes this infinite; it is then left unscaled and shows as mid grey (0.5 in
    // each channel). A unit vector (0, 0, 1) shows as (0.5, 0.5, 1).
    const float r = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (std::isfinite(r))
        v = v * r;
    set(output.result, (v.x + 1.0f) / 2.0f, (v.y + 1.0f) / 2.0f, (v.z + 1.0f) / 2.0f, 1.0f);
}

void Area_shader::main(State* state, SOFTSHAD::Data_block* block)
{
    Surface_shader_output output(block);
    if (!start(state, output))
        return;
    // The length of the cross product is the area of the parallelogram spanned by the two position
    // derivatives. It is written unclamped, so large areas exceed 1.
    const Vector3 c = cross(state->get_vector3(State_sym::POINT_DX), state->get_vector3(State_sym::POINT_DY));
    const float a = std::sqrt(dot(c, c));
    set(output.result, a, a, a, 1.0f);
}

void Texture_area_shader::main(State* state, SOFTSHAD::Data_block* block)
{
    Surface_shader_output output(block);
    if (!start(state, output))
        return;
    const Vector4 p = state->get_vector4(State_sym::TEXTURE_DX);
    const Vector4 q = state->get_vector4(State_sym::TEXTURE_DY);
    // The two-dimensional cross product of the texture derivatives. Mirrored texture coordinates
    // make it negative, hence the absolute value.
    const float a = std::fabs(p.x * q.y - p.y * q.x);
    set(output.result, a, a, a, 1.0f);
}

void Occlusion_shader::main(State* state, SOFTSHAD::Data_block* block)
{
    Surface_shader_output output(block);
    if (!start(state, output))
        return;
    // Shown inverted: open places are white and fully occluded ones black.
    const float o = state->occlusion(occlusion_options(1.0f));
    set(output.result, 1.0f - o, 1.0f - o, 1.0f - o, 1.0f);
}

void Chrome_shader::main(State* state, SOFTSHAD::Data_block* block)
{
    Surface_shader_output output(block);
    if (!start(state, output))
        return;
    // Takes the same path as the reflection in Surface_shader, but with no Fresnel term or weight.
    SOFTSHAD::Ray_diff_struct ray = SOFTSHAD::Ray_diff_struct();
    state->get_ray_diff(&ray);
    move_to_hit(&ray, state->get_vector3(RAY_LENGTH_DIFF));
    mirror(&ray, state->get_vector3(State_sym::NORMAL));
    // Alpha comes from the traced ray too, so a ray that gathers nothing leaves the mirror black
    // and clear.
    const Vector4 traced = trace_result(state, ray, trace_options(1.0f, SOFTSHAD::RAY_REFLECT));
    set(output.result, traced.x, traced.y, traced.z, traced.w);
}

SOFTSHAD::Shader* surface_shader_factory(Surface_shader_type type, const SSHAD::Simplify_shader* shader)
{
    switch (type) {
    // A null shader is accepted here: Surface_shader then draws opaque black.
    case SURFACE_SHADER: return new Surface_shader(shader);
    case TANGENT_SHADER: return new Tangent_shader;
    case BINORMAL_SHADER: return new Binormal_shader;
    case OCCLUSION_SHADER: return new Occlusion_shader;
    case CHROME_SHADER: return new Chrome_shader;
    case AREA_SHADER: return new Area_shader;
    case TEXTURE_AREA_SHADER: return new Texture_area_shader;
    case NORMAL_SHADER:
    default: return new Normal_shader;
    }
}

SOFTSHAD::Shader* brdf_surface_shader_factory()
{
    // Needs no material argument, because the light it splits comes from the state's own light
    // queries. Allocated with new, as release() deletes the object.
    return new Brdf_surface_shader;
}

} // namespace SWBUILTIN
} // namespace QV

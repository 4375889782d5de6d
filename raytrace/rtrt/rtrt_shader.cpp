/*
 * Turns a ray into a colour: it finds the nearest shown surface, adds the light that reaches it,
 * and follows refracted and mirrored rays onwards. Two paths do this, execute_at for one ray and
 * the packet form of execute for four, which falls back to single rays when its lanes need
 * different treatment. Both share the recursion counters, the weight limits and the held
 * materials, so a counter raised before a recursion has to be lowered after it. Shadow walks
 * switch the shared flag cache to shadow casters and must switch it back before the next search
 * for visible faces.
 */
#include "raytrace/rtrt/rtrt_shader.h"

#include "image/core/image.h"
#include "image/core/mipmap.h"
#include "scene/element/access_texture.h"
#include "softshader/bsdf/stored/access_brdf.h"
#include "scene/traverse/traverse_func.h"
#include "softshader/simplify/simplify_shader.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <xmmintrin.h>

namespace QV {
namespace RTRT {

namespace {

typedef qv::math::Color Color;

const float PI = 3.1415927f;

RTI::Vector sub(const float a[3], const float b[3])
{
    return RTI::Vector{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

float dot(const RTI::Vector& a, const RTI::Vector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float dot(const RTI::Vector& a, const float b[3])
{
    return a.x * b[0] + a.y * b[1] + a.z * b[2];
}

RTI::Vector scaled(const RTI::Vector& v, float f)
{
    return RTI::Vector{v.x * f, v.y * f, v.z * f};
}

RTI::Vector direction_of(const RTI::Ray& ray)
{
    return RTI::Vector{ray.dir[0], ray.dir[1], ray.dir[2]};
}

// Alpha is left out, so a colour of (0, 0, 0, 1) counts as black; callers to whom alpha matters
// test it separately.
bool is_black(const Color& c)
{
    return c.r == 0.0f && c.g == 0.0f && c.b == 0.0f;
}

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

// The ray must come through here before each search: a search shortens t_max to its hit, and the
// inverse direction belongs to the direction as it is now.
void prepare(RTI::Ray& ray)
{
    ray.t_max = RTI::FLOAT33E38;
    RTI::inverse_direction(ray.dir, ray.inv_dir);
}

float attenuation(const Rtrt_light& light, float dist)
{
    // Between start and stop the light fades linearly: with 10 and 20, a distance of 15 gives 0.5
    // and 25 gives 0. A negative distance marks a light without a position and leaves it at full
    // strength, as does a span too small to divide by.
    const float span = std::fabs(light.start - light.stop);
    if (!light.atten || !(span > 1e-6f) || dist < 0.0f)
        return 1.0f;
    if (dist > light.stop)
        return 0.0f;
    if (dist > light.start)
        return 1.0f - (dist - light.start) / span;
    return 1.0f;
}

RTI::Vector cross(const RTI::Vector& a, const RTI::Vector& b)
{
    return RTI::Vector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Scaled to unit length unless its reciprocal length is not finite.
RTI::Vector unit(const RTI::Vector& v)
{
    const float f = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return std::isfinite(f) ? scaled(v, f) : v;
}

typedef qv::math::Vector<float, 3> Vec3f;

// Gauss reduction of the lattice {(k i mod n, k)}: the squared length of a short vector.
std::int64_t score(int n, int i)
{
    // The first vector is (i, 1), the second the point -q steps along, (n - i q, -q). For n = 8
    // and i = 3 these are (3, 1) and (2, -2) with squared lengths 10 and 8. One reduction step
    // gives (1, 3) with length 10, which is no shorter, so the result is 8.
    const std::int64_t q = std::int64_t(double(n) / double(i));
    std::int64_t ax = i, ay = 1, cx = n - i * q, cy = -q;
    auto len = [](std::int64_t x, std::int64_t y) { return x * x + y * y; };
    if (len(ax, ay) <= len(cx, cy))
        return std::min(len(ax, ay), len(cx - ax, cy - ay));
    for (int guard = 0; guard < 64; ++guard) {
        // A vector straight up the lattice cannot be divided by below, so its own length is the
        // answer.
        if (cx == 0)
            return len(cx, cy);
        const std::int64_t r = std::int64_t(double(ax) / double(cx));
        const std::int64_t ex = ax - r * cx, ey = ay - r * cy;
        if (len(ex, ey) < len(cx, cy)) {
            ax = cx;
            ay = cy;
            cx = ex;
            cy = ey;
        } else {
            return std::min(len(cx, cy), len(ex - cx, ey - cy));
        }
    }
    return len(cx, cy);
}

// The direction towards the light from point (unnormalised for local lights), the shadow ray's
// far end (a fraction of the way for local lights) and the distance to a local light (-1 for
// the others); false when the point lies beyond the light's reach or outside its cone.
bool light_direction(const Rtrt_light& light, const float point[3], RTI::Vector* L, float* far,
                     float* dist)
{
    *dist = -1.0f;
    if (light.type == LIGHT_INFINITE) {
        *L = RTI::Vector{light.direction[0], light.direction[1], light.direction[2]};
        *far = RTI::FLOAT33E38;
        return true;
    }
    if (light.type == LIGHT_PLANAR) {
        *L = RTI::Vector{light.direction[0], light.direction[1], light.direction[2]};
        // The distance from the point to the plane through the light, measured along its
        // direction. It serves both as the reach test and as the end of the shadow ray: a light at
        // height 10 shining along (0, 1, 0) is 6 away from a point at height 4.
        const float p = dot(sub(light.position, point), light.direction);
        *far = p;
        return !(p > light.distance);
    }
    *L = sub(light.position, point);
    const float l2 = dot(*L, *L);
    *dist = std::sqrt(l2);
    *far = 0.99999f;
    // L keeps its full length, so the light sits at ray parameter 1 and the shadow ray's end of
    // 0.99999 stops just short of it. Comparing squares spares no case: a point exactly at the
    // light's reach still counts as lit.
    if (l2 > light.distance * light.distance)
        return false;
    // spread is compared with a cosine, so a larger value means a narrower cone. A point at the
    // light itself has no direction to test and passes; the test on the distance also prevents a
    // division by zero.
    return !(light.type == LIGHT_SPOT && *dist > 0.0f &&
             light.spread > dot(scaled(*L, 1.0f / *dist), light.direction));
}

// Four lanes of floats. Every operation here rounds as its scalar twin in the single-ray
// path does, so a lane of a packet computes what its ray alone would.
typedef __m128 F4;

struct V4 {
    F4 x, y, z;
};

F4 all(float f)
{
    return _mm_set1_ps(f);
}

F4 load(const float* p)
{
    return _mm_loadu_ps(p);
}

V4 all(const float v[3])
{
    return V4{all(v[0]), all(v[1]), all(v[2])};
}

V4 sub4(const V4& a, const V4& b)
{
    return V4{_mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z)};
}

V4 scaled4(const V4& v, F4 f)
{
    return V4{_mm_mul_ps(v.x, f), _mm_mul_ps(v.y, f), _mm_mul_ps(v.z, f)};
}

F4 dot4(const V4& a, const V4& b)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}

// Lanes of a where the mask is set, of b elsewhere.
F4 select(F4 mask, F4 a, F4 b)
{
    // The choice is made bit by bit, so a mask lane must be all ones or all zeros, as the SSE
    // comparisons deliver it. Any other pattern would mix the bits of both numbers.
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

V4 select(F4 mask, const V4& a, const V4& b)
{
    return V4{select(mask, a.x, b.x), select(mask, a.y, b.y), select(mask, a.z, b.z)};
}

void set_lane(Color4& c, int i, const Color& v)
{
    c.r[i] = v.r;
    c.g[i] = v.g;
    c.b[i] = v.b;
    c.a[i] = v.a;
}

Color lane_of(const Color4& c, int i)
{
    return Color(c.r[i], c.g[i], c.b[i], c.a[i]);
}

// The lane's ray from the hit point on, as single-ray shading continues from it.
RTI::Ray ray_at_hit(const RTI::SSE_Rays& rays, int lane, float t)
{
    RTI::Ray ray;
    extract_single_ray(ray, rays, lane);
    for (int k = 0; k < 3; ++k)
        ray.org[k] = ray.org[k] + t * ray.dir[k];
    return ray;
}

} // namespace

Color4 Color4::operator*(const Color4& o) const
{
    Color4 out;
    for (int k = 0; k < 4; ++k) {
        out.r[k] = r[k] * o.r[k];
        out.g[k] = g[k] * o.g[k];
        out.b[k] = b[k] * o.b[k];
        out.a[k] = a[k] * o.a[k];
    }
    return out;
}

// Takes over direction and origin alone. The lane's t_max is replaced by the far limit and the
// inverse direction is zeroed, so the ray has to be prepared before it is traced; execute_at does
// that first.
void extract_single_ray(RTI::Ray& ray, const RTI::SSE_Rays& rays, int lane)
{
    ray.dir[0] = rays.dir_x[lane];
    ray.dir[1] = rays.dir_y[lane];
    ray.dir[2] = rays.dir_z[lane];
    ray.org[0] = rays.org_x[lane];
    ray.org[1] = rays.org_y[lane];
    ray.org[2] = rays.org_z[lane];
    ray.inv_dir[0] = ray.inv_dir[1] = ray.inv_dir[2] = 0.0f;
    ray.pad = 0;
    ray.t_max = RTI::FLOAT33E38;
}

float fresnel(float eta, float c)
{
    if (eta == 1.0f)
        return 0.0f;
    // d is the squared cosine on the far side of the surface. Below the threshold there is no
    // refracted ray and all light is reflected: eta 1.5 with c 0.5 gives 1 - 2.25 * 0.75, which is
    // negative, so the result is 1.
    const float d = 1.0f - eta * eta * (1.0f - c * c);
    if (d < 1e-4f)
        return 1.0f;
    const float g = std::sqrt(d);
    const float cc = std::fabs(c);
    const float rs = (eta * g - cc) / (eta * g + cc);
    const float rp = (eta * cc - g) / (eta * cc + g);
    // The mean of the two polarisations. Looking straight on with eta 1 / 1.5, both ratios are
    // -0.2 and the reflectance is 0.04.
    return 0.5f * (rs * rs + rp * rp);
}

int lattice_generator(int n)
{
    if (n <= 0)
        return 0;
    // Generators above n / 2 mirror those below, so half the range is enough. For n = 8 the
    // candidates are 2, 3 and 4; 2 and 4 share a factor with 8, and 3 wins. Up to n = 3 no
    // candidate exists and 0 is returned, which leaves the second sample coordinate to the offset
    // alone.
    const int m = n / 2 + 1;
    if (m <= 2)
        return 0;
    int best = 0;
    std::int64_t best_score = 0;
    for (int i = 2; i < m; ++i) {
        // A generator sharing a factor with n puts several points on one height: the lattice
        // would not be stratified in y.
        if (std::gcd(i, n) != 1)
            continue;
        const std::int64_t d = score(n, i);
        if (d > best_score) {
            best_score = d;
            best = i;
        }
    }
    // Without a candidate prime to n the diagonal is still stratified.
    return best == 0 ? 1 : best;
}

// The three depth limits are cut to MAX_DEPTH here, so later code can compare with them and stay
// inside the hard bound. The references to tree, flag cache and function cache, and the pointers
// to normals and texture coordinates, must outlive the shader.
Rtrt_shader::Rtrt_shader(DB::Transaction* tx, DB::Tag env_tag, Color top, Color bottom, RTI::Boundary& tree,
                         int sample_count, const RTI::Vector* normals, const RTI::V2D* uvs,
                         const std::int32_t* materials, const std::vector<Rtrt_light>& light_records,
                         unsigned depth_limit, unsigned refraction_limit, unsigned reflection_limit, float cutoff,
                         float fade, const TRAVERSE::Access_scene& scene_access, RTI::Leaf_flag_cache& flags,
                         Leaf_func_cache& functions)
    : scene(scene_access), env_color_top(top), env_color_bottom(bottom), samples(sample_count), boundary(tree),
      vertex_normals(normals), vertex_uvs(uvs), triangle_materials(materials), lights(light_records),
      max_depth(std::min(depth_limit, MAX_DEPTH)), max_refraction_depth(std::min(refraction_limit, MAX_DEPTH)),
      max_reflection_depth(std::min(reflection_limit, MAX_DEPTH)), min_weight(cutoff), fade_weight(fade),
      texture_cache(tx), brdf_cache(tx), flag_cache(flags), transaction(tx), func_cache(functions)
{
    if (env_tag.is_valid())
        env_texture.reset(new SCENE::Access_texture(env_tag, tx));
    // Without a sample count the lattice falls back to neutral values, avoiding a division by
    // zero.
    if (samples <= 0) {
        inv_samples = 1.0f;
        lattice_generator_value = 0.0f;
    } else {
        inv_samples = 1.0f / float(samples);
        lattice_generator_value = float(lattice_generator(samples));
    }
    diffuse_samples = 1;
    // Camera rays and their recursions look for visible faces. The shadow walks change this field
    // for their own searches and restore it.
    flag_cache.required_flags = FLAG_VISIBLE;
}

Rtrt_shader::~Rtrt_shader() = default;

// Finds the shader record of a triangle's leaf, or null when it has none. Three steps go from
// cheap to dear: the leaf asked for last, the copies held by this shader, and the scene's
// function.
const SSHAD::Simplify_shader* Rtrt_shader::material_of(std::uint32_t triangle)
{
    const TRAVERSE::Leaf_id id = func_cache.lookup(triangle);
    if (id.m_assembly == 0xFFFFFFFFu && id.m_index == 0xFFFFFFFFu)
        return nullptr;
    const std::uint64_t key = TRAVERSE::to_word(id);
    if (key == last_material_key)
        return last_material;
    const SSHAD::Simplify_shader* found = nullptr;
    auto held = held_materials.find(key);
    if (held != held_materials.end()) {
        found = held->second.get();
    } else if (const TRAVERSE::Leaf_func* function = scene.function_ptr(id)) {
        if (function->m_simplified) {
            // The record is copied and kept in held_materials, because execute_at goes on using
            // its pointer after recursions that look up many other materials. The map owns the
            // copy through a pointer, so growing the map does not move the record.
            std::unique_ptr<const SSHAD::Simplify_shader> copy(new SSHAD::Simplify_shader(*function->m_simplified));
            found = copy.get();
            held_materials.emplace(key, std::move(copy));
        }
    }
    // A null result is remembered as well, until another leaf is asked for.
    last_material_key = key;
    last_material = found;
    return found;
}

Color Rtrt_shader::environment_lookup(const RTI::Ray& ray)
{
    RTI::Vector d = direction_of(ray);
    const float length = std::sqrt(dot(d, d));
    if (length > 0.0f)
        d = scaled(d, 1.0f / length);
    // Without an image the background is a gradient over the height of the direction: straight up
    // gives t = 1 and the top colour, level gives an even mix, straight down the bottom colour.
    // Alpha is 0, which marks the background as empty.
    if (!env_texture || !env_texture->has_image()) {
        const float t = (d.y + 1.0f) * 0.5f;
        return Color((1 - t) * env_color_bottom.r + t * env_color_top.r,
                     (1 - t) * env_color_bottom.g + t * env_color_top.g,
                     (1 - t) * env_color_bottom.b + t * env_color_top.b, 0.0f);
    }
    Color out(0, 0, 0, 0);
    const IMAGE::Mipmap* mipmap = env_texture->get_mipmap();
    const IMAGE::Miplevel* level = mipmap && mipmap->get_level_count() > 0 ? mipmap->get_miplevel(0) : nullptr;
    // Six square layers are read as a cube map by direction; other images are read as one panorama
    // below.
    if (level && level->get_layers() == 6 && level->get_resolution_x() == level->get_resolution_y() &&
        mipmap->get_cubemap()) {
        env_texture->lookup_cm(out, SCENE::TEXFILTER_NEAREST, SCENE::Vector3(d.x, d.y, d.z));
        return out;
    }
    // The two factors are 1 / (2 pi) and 1 / pi, which bring both angles into 0..1. The direction
    // (1, 0, 0) gives u = 0.5 and v = 0.5, and straight up gives v = 1. The clamp keeps rounding
    // from pushing the argument outside the domain of acos.
    const float u = (std::atan2(d.z, d.x) + PI) * 0.15915494f;
    const float v = std::acos(std::max(-1.0f, std::min(1.0f, -d.y))) * 0.31830987f;
    env_texture->lookup_2d(out, SCENE::TEXFILTER_BILINEAR, u, v, SCENE::Vector2(1.0f, 1.0f));
    out.a = 0.0f;
    return out;
}

Color Rtrt_shader::texture_lookup(const SSHAD::Simplify_shader* s, RTI::V2D uv)
{
    // White leaves the colours it is multiplied with unchanged, so callers need no separate case
    // for untextured materials.
    if (!s || !s->texture.is_valid())
        return Color(1, 1, 1, 1);
    SCENE::Access_texture* texture = texture_cache.get_item(s->texture);
    float u = uv.u * s->repu, v = uv.v * s->repv;
    if (s->method != 6) {
        // Brings one coordinate into 0..1. Method 3 clamps it unless the axis is marked as torus;
        // otherwise the fraction is kept. With the alternate flag odd tiles run backwards: 1.25
        // has the fraction 0.25 and becomes 0.749999, while 2.25 stays 0.25. The limit 0.999999
        // keeps the result below the next tile.
        auto place = [&](float c, bool torus, bool alternate) {
            if (!torus && s->method == 3)
                return c < 0.0f ? 0.0f : c > 0.999999f ? 0.999999f : c;
            const float f = c - std::floor(c);
            const float whole = std::trunc(c);
            const bool odd = std::fabs(std::fmod(whole, 2.0f)) == 1.0f;
            return alternate && odd ? 0.999999f - f : f;
        };
        u = place(u, s->u_torus, s->altu);
        v = place(v, s->v_torus, s->altv);
        // The tile coordinate is then stretched over the chosen part of the image: 0.5 between
        // minu 0.5 and maxu 1 gives 0.75. The swap has to come last, since the ranges belong to
        // the axes before it.
        u = s->minu + (s->maxu - s->minu) * u;
        v = s->minv + (s->maxv - s->minv) * v;
        if (s->swap)
            std::swap(u, v);
    }
    Color out(0, 0, 0, 0);
    if (texture)
        texture->lookup_2d(out, SCENE::TEXFILTER_BILINEAR, u, v, SCENE::Vector2(1.0f, 1.0f));
    return out;
}

// Walks from surface to surface towards the light and multiplies both colours by the transparency
// of what lies between. An opaque occluder ends the walk with black. The ray is a copy, so the
// caller's origin stays where it was.
void Rtrt_shader::cast_shadow_ray(RTI::Ray ray, Color* first, Color* second, float factor)
{
    // The kind of face being searched for is saved and restored at the single exit below. Leaving
    // the function early would let later camera rays see shadow casters instead of visible faces.
    const std::uint32_t kind = flag_cache.required_flags;
    flag_cache.required_flags = FLAG_SHADOW_CAST;
    bool seen = false;
    float saved[3] = {0, 0, 0};
    RTI::inverse_direction(ray.dir, ray.inv_dir);
    // The queries move the ray's far distance to their hit: the distance left is kept here.
    float far = ray.t_max;
    for (unsigned pass = 0; pass < MAX_OCCLUDERS; ++pass) {
        ray.t_max = far;
        const RTI::Intersection hit = boundary.IntersectSecondary(ray, flag_cache);
        ++ray_count;
        if (hit.id < 0)
            break;
        // The unshadowed colour is kept at the first occluder, before anything is multiplied into
        // it.
        if (!seen) {
            saved[0] = first->r;
            saved[1] = first->g;
            saved[2] = first->b;
            seen = true;
        }
        const SSHAD::Simplify_shader* s = material_of(std::uint32_t(hit.id));
        // An occluder passed by too many times counts as opaque, so the walk ends.
        if (!s || is_black(s->transparency_color) || pass + 1 == MAX_OCCLUDERS) {
            *second = Color(0, 0, 0, 1);
            *first = *second;
            break;
        }
        for (int k = 0; k < 3; ++k)
            ray.org[k] += hit.t * ray.dir[k];
        boundary.RefineAndOffsetBehind(std::uint32_t(hit.id), ray);
        // Distances stay in units of the direction's length. For a local light the ray ends at
        // 0.99999, so an occluder at 0.4 leaves 0.59999 to search.
        far -= hit.t;
        const Color& tc = s->transparency_color;
        for (Color* c : {first, second}) {
            c->r *= tc.r;
            c->g *= tc.g;
            c->b *= tc.b;
            c->a *= tc.a;
        }
        if (!(far > 0.0f))
            break;
    }
    // factor is the share of light that gets through in spite of the shadow. With 0.25 and a
    // colour of 0.8 an opaque occluder leaves 0.75 * 0 + 0.25 * 0.8 = 0.2. The second colour gets
    // nothing back, so highlights vanish fully in an opaque shadow.
    if (seen) {
        first->r = (1 - factor) * first->r + factor * saved[0];
        first->g = (1 - factor) * first->g + factor * saved[1];
        first->b = (1 - factor) * first->b + factor * saved[2];
    }
    flag_cache.required_flags = kind;
}

// Traces a secondary ray with the counters raised by one level. weight is the largest share this
// ray can still have in the pixel; below min_weight it returns black with alpha 0 untraced.
Color Rtrt_shader::call_recursive(RTI::Ray ray, unsigned type, int sample, RTI::V2D offset, float weight)
{
    if (min_weight > weight)
        return Color(0, 0, 0, 0);
    // Past the hard bound nothing more is traced, whatever the options say.
    if (depth >= MAX_DEPTH)
        return Color(0, 0, 0, 0);
    if (type == RAY_REFRACTION)
        ++refraction_depth;
    else if (type == RAY_REFLECTION)
        ++reflection_depth;
    ++depth;
    Color x = execute(ray, sample, offset, weight);
    --depth;
    // Between the two limits the result fades, so a ray's share falls to zero at the cut-off
    // instead of jumping there. With min_weight 0.1 and fade_weight 0.3, a weight of 0.2 is scaled
    // by 0.5. Requiring fade_weight above min_weight also rules out a division by zero.
    if (fade_weight > weight && fade_weight > min_weight) {
        const float f = (weight - min_weight) / (fade_weight - min_weight);
        x = Color(x.r * f, x.g * f, x.b * f, x.a * f);
    }
    if (type == RAY_REFRACTION)
        --refraction_depth;
    else if (type == RAY_REFLECTION)
        --reflection_depth;
    return x;
}

Color Rtrt_shader::execute(RTI::Ray ray, int sample, RTI::V2D offset, float weight)
{
    // The count of passed faces starts anew with each recursion.
    return execute_at(ray, sample, offset, weight, 0);
}

// Interpolates texture coordinates and normal at the hit and settles which side the ray is on. w1
// and w2 weigh the second and third corner, and the first gets the rest. Both the single-ray and
// the packet path call it, which keeps their surfaces equal.
Rtrt_shader::Surface Rtrt_shader::surface_at(std::uint32_t id, bool back, const RTI::Vector& Ng, float w1, float w2,
                                             float ior) const
{
    Surface out;
    const float w0 = 1.0f - w1 - w2;
    // FLOAT33E38 in the triangle's first corner marks missing data, so a test of that one corner
    // stands for all three.
    out.has_uv = vertex_uvs && vertex_uvs[3u * id].u != RTI::FLOAT33E38;
    out.uv = RTI::V2D{0.0f, 1.0f};
    if (out.has_uv) {
        const RTI::V2D* c = vertex_uvs + 3u * id;
        out.uv = RTI::V2D{w0 * c[0].u + w1 * c[1].u + w2 * c[2].u, w0 * c[0].v + w1 * c[1].v + w2 * c[2].v};
    }
    out.N = Ng;
    out.facing = back ? scaled(Ng, -1.0f) : Ng;
    // The ratio of the indices across the surface in the ray's direction: with ior 1.5 a ray going
    // in gets 0.6667 and one coming out 1.5. An index of 0 counts as 1, which bends nothing.
    out.eta = back ? ior : (ior != 0.0f ? 1.0f / ior : 1.0f);
    if (vertex_normals && vertex_normals[3u * id].x != RTI::FLOAT33E38) {
        const RTI::Vector* c = vertex_normals + 3u * id;
        RTI::Vector n{w0 * c[0].x + w1 * c[1].x + w2 * c[2].x, w0 * c[0].y + w1 * c[1].y + w2 * c[2].y,
                      w0 * c[0].z + w1 * c[1].z + w2 * c[2].z};
        RTI::NormalizeF(n);
        // Turns the interpolated normal to the side of the triangle that the ray came from. On the
        // front that means agreeing with Ng, on the back opposing it, hence the comparison of the
        // two truth values.
        const bool flip = (dot(n, Ng) < 0.0f) != back;
        out.N = flip ? scaled(n, -1.0f) : n;
        out.facing = out.N;
        // With corner normals the ray is taken to be leaving the material just when the normal had
        // to be turned and the ray has already been refracted. Otherwise it is treated as
        // entering.
        out.eta = ior;
        if (!(flip && refraction_depth != 0))
            out.eta = ior != 0.0f ? 1.0f / ior : 1.0f;
    }
    return out;
}

// Follows one ray until it meets a shown face or the background, then shades there. The loop
// repeats just for faces hidden from the ray's side; the other branches return.
Color Rtrt_shader::execute_at(RTI::Ray ray, int sample, RTI::V2D offset, float weight, unsigned passes)
{
    for (;;) {
        prepare(ray);
        const RTI::Intersection hit = boundary.Intersect(ray, flag_cache);
        ++ray_count;
        if (hit.id < 0)
            return environment_lookup(ray);
        const std::uint32_t id = std::uint32_t(hit.id);
        // The upper bits of the reference carry a code that the triangle's own methods need for
        // the normal and for offsetting the hit point, so it has to come from the same id as the
        // triangle.
        const unsigned code = boundary.refs[id] >> RTI::REF_CODE_SHIFT;
        const RTI::Triangle& tri = boundary.triangles[id];
        const RTI::Vector Ng = tri.Normal(code);
        const RTI::Vector d = direction_of(ray);
        const std::uint32_t flags = flag_cache.get_flags(id);
        // A ray that runs the same way as the geometric normal meets the triangle from behind. The
        // interpolated normal is no substitute here, as it can lean to the other side near
        // silhouettes.
        const bool back = dot(d, Ng) > 0.0f;
        if (!(flags & (back ? FLAG_BACK : FLAG_FRONT))) {
            // Invisible faces are passed, but only so many: coincident faces cannot hold a ray.
            if (++passes >= MAX_PASS_THROUGH)
                return environment_lookup(ray);
            for (int k = 0; k < 3; ++k)
                ray.org[k] += hit.t * ray.dir[k];
            boundary.RefineAndOffsetBehind(id, ray);
            continue;
        }
        // Held by the context across the recursions below.
        const SSHAD::Simplify_shader* material = material_of(id);
        // A hit without a material shows up in magenta, a colour that stands out in the frame.
        if (!material)
            return Color(1, 0, 1, 1);
        const SSHAD::Simplify_shader& s = *material;

        const bool corners = (vertex_uvs && vertex_uvs[3u * id].u != RTI::FLOAT33E38) ||
                             (vertex_normals && vertex_normals[3u * id].x != RTI::FLOAT33E38);
        float w1 = 0.0f, w2 = 0.0f;
        // GetUV works on four rays, so the one ray is copied into all lanes and lane 0 is read
        // back. Triangles with neither texture coordinates nor normals skip this, and surface_at
        // then ignores the zero weights.
        if (corners) {
            alignas(16) RTI::SSE_Intersection hits;
            alignas(16) RTI::SSE_Rays lanes{};
            for (int k = 0; k < 4; ++k) {
                hits.t[k] = hit.t;
                hits.id[k] = hit.id;
                lanes.dir_x[k] = ray.dir[0];
                lanes.dir_y[k] = ray.dir[1];
                lanes.dir_z[k] = ray.dir[2];
                lanes.org_x[k] = ray.org[0];
                lanes.org_y[k] = ray.org[1];
                lanes.org_z[k] = ray.org[2];
            }
            __m128 w[2];
            boundary.GetUV(hits, lanes, w);
            w1 = _mm_cvtss_f32(w[0]);
            w2 = _mm_cvtss_f32(w[1]);
        }
        const Surface surface = surface_at(id, back, Ng, w1, w2, s.ior);
        // A surface with no colour of its own only takes shadows over its backdrop. This must stay
        // ahead of the origin's move below, because matte gets hit.t and makes that move itself.
        if (is_black(s.diffuse) && is_black(s.specular))
            return matte(s, ray, hit.t, id, surface.has_uv, surface.uv);
        const RTI::Vector N = surface.N;
        const RTI::Vector facing = surface.facing;
        const float eta = surface.eta;
        const RTI::V2D uv = surface.uv;
        float P[3];
        // From here on the ray starts at the hit point, which shadow, refracted and mirrored rays
        // all build on.
        for (int k = 0; k < 3; ++k)
            P[k] = ray.org[k] + hit.t * ray.dir[k];
        for (int k = 0; k < 3; ++k)
            ray.org[k] = P[k];

        if (s.brdf.is_valid()) {
            // Held for the whole shading: a recursion may take over the cache's slot.
            const std::shared_ptr<const BRDF::Access_brdf> bsdf = brdf_cache.get_item(s.brdf);
            // If the measured material cannot be read, the Phong shading below takes over.
            if (bsdf)
                return brdf_evaluate(ray, sample, offset, N, int(id), bsdf.get(), 1.0f, 1.0f, weight);
        }
        RTI::Ray front = ray;
        // Shadow rays start slightly in front of the triangle; from the exact hit point they could
        // meet the very surface being lit. The unmoved ray is kept for Refract and Reflect.
        tri.RefineAndOffsetFront(code, front);
        const float length = std::sqrt(dot(d, d));
        const RTI::Vector V = length > 0.0f ? scaled(d, -1.0f / length) : RTI::Vector{0, 0, 0};
        float sum[3] = {0, 0, 0};
        Color T(1, 1, 1, 1);
        bool looked = false;
        for (const Rtrt_light& light : lights) {
            RTI::Vector L;
            float far, dist;
            // L may be unnormalised here. The shadow ray needs it that way, since far is a
            // fraction of its length, while the shading uses the unit vector Lh.
            if (!light_direction(light, front.org, &L, &far, &dist))
                continue;
            if (dot(L, N) <= 0.0f)
                continue;
            const RTI::Vector Lh = dist > 0.0f ? scaled(L, 1.0f / dist) : L;
            // H is the plain average of light and view direction and is not brought to unit
            // length. It is shorter the further the two are apart, which dims the highlight as
            // well.
            const RTI::Vector H{(Lh.x + V.x) * 0.5f, (Lh.y + V.y) * 0.5f, (Lh.z + V.z) * 0.5f};
            const float c = dot(Lh, N);
            const float dc = s.diffuse_coeff * c;
            Color D(s.diffuse.r * dc, s.diffuse.g * dc, s.diffuse.b * dc, s.diffuse.a * dc);
            // A material without specular colour skips the power function. The clamp matters for
            // the others: a negative base with a fractional exponent gives NaN.
            const float sp = is_black(s.specular) && s.specular.a == 0.0f ? 0.0f
                                                                          : std::pow(std::max(dot(H, N), 0.0f), s.shininess);
            Color S(s.specular.r * sp, s.specular.g * sp, s.specular.b * sp, s.specular.a * sp);
            // Both sides have a say: the light must cast shadows and the object must receive them.
            if (light.cast_shadow && (flags & FLAG_SHADOW_RECEIVE)) {
                RTI::Ray shadow = front;
                shadow.dir[0] = L.x;
                shadow.dir[1] = L.y;
                shadow.dir[2] = L.z;
                shadow.t_max = far;
                cast_shadow_ray(shadow, &D, &S, light.factor);
            }
            // The texture is read when the first light reaches the surface, or later for the
            // ambient term, and at most once per hit.
            if (!looked) {
                T = texture_lookup(&s, uv);
                looked = true;
            }
            const float a_l = attenuation(light, dist);
            // Transparency takes its share from the diffuse part and leaves the highlight whole:
            // with a transparency of 0.25 the diffuse term counts 0.75. The texture colours the
            // diffuse part alone.
            sum[0] += ((1 - s.transparency_color.r) * D.r * T.r + S.r) * light.color[0] * a_l;
            sum[1] += ((1 - s.transparency_color.g) * D.g * T.g + S.g) * light.color[1] * a_l;
            sum[2] += ((1 - s.transparency_color.b) * D.b * T.b + S.b) * light.color[2] * a_l;
        }
        Color A(s.ambient.r, s.ambient.g, s.ambient.b, 0);
        if (!is_black(A) && s.texture.is_valid()) {
            if (!looked)
                T = texture_lookup(&s, uv);
            A = Color(A.r * T.r, A.g * T.g, A.b * T.b, 0);
        }
        Color C(A.r + sum[0], A.g + sum[1], A.b + sum[2], 1.0f);
        // At the depth limit the surface still has its direct and ambient light, with full alpha;
        // just the recursions are left out.
        if (depth >= max_depth)
            return C;
        float alpha = 1.0f;
        if (refraction_depth < max_refraction_depth && !is_black(s.transparency_color)) {
            RTI::Ray refracted = ray;
            // When no refracted ray exists nothing is added and alpha stays at 1.
            if (boundary.Refract(id, refracted, facing, eta)) {
                const Color& tc = s.transparency_color;
                // The strongest channel bounds what the refracted ray can contribute, so the
                // weight handed on is its product with the present one: 0.5 with a largest
                // transparency of 0.4 passes on 0.2.
                const float m = clamp01(std::max(std::max(tc.r, tc.g), std::max(tc.b, tc.a)));
                const Color X = call_recursive(refracted, RAY_REFRACTION, sample, offset, weight * m);
                C.r += tc.r * X.r;
                C.g += tc.g * X.g;
                C.b += tc.b * X.b;
                alpha = 1.0f - (1.0f - m) * (1.0f - clamp01(X.a));
            }
        }
        if (reflection_depth < max_reflection_depth && s.reflectivity > 0.0f) {
            RTI::Ray mirror = ray;
            boundary.Reflect(id, mirror, facing);
            // The mirrored direction need not have unit length, so its cosine with the normal is
            // divided by that length; the lower bound prevents a division by zero. The material's
            // own factor scales the result before it is added to the reflection colour.
            const float F = fresnel(eta, dot(N, direction_of(mirror)) /
                                             std::max(1e-30f, std::sqrt(dot(direction_of(mirror), direction_of(mirror))))) *
                            s.fresnel;
            // Reflectance above one would add light.
            const Color Rc(clamp01(s.reflectivity_color.r + F), clamp01(s.reflectivity_color.g + F),
                           clamp01(s.reflectivity_color.b + F), clamp01(s.reflectivity_color.a));
            const float m = std::max(Rc.r, std::max(Rc.g, Rc.b));
            const Color X = call_recursive(mirror, RAY_REFLECTION, sample, offset, weight * m);
            C.r += Rc.r * X.r;
            C.g += Rc.g * X.g;
            C.b += Rc.b * X.b;
            alpha += Rc.a * X.a;
        }
        // Refraction and reflection both feed alpha, and their sum can pass 1.
        C.a = clamp01(alpha);
        return C;
    }
}

// Shades a hit with a measured material in a local frame whose z axis is the normal. It sums the
// light from mirror-like directions, from sampled diffuse directions and from the lights. The ray
// must already start at the hit point; its direction is the one it arrived with.
Color Rtrt_shader::brdf_evaluate(RTI::Ray ray, int sample, RTI::V2D offset, RTI::Vector normal, int triangle,
                                 const BRDF::Access_brdf* bsdf, float diffuse_scale, float specular_scale,
                                 float weight)
{
    // Notes that the result depends on the sample offsets, which the diffuse directions below use.
    read_offsets = true;
    const RTI::Vector N = unit(normal);
    // Picks an axis that is well away from N, so the cross product cannot vanish. If x and y are
    // both at least 0.6, z is at most about 0.53 and the last choice holds.
    const RTI::Vector axis = std::fabs(N.x) < 0.6f ? RTI::X_Axis : std::fabs(N.y) < 0.6f ? RTI::Y_Axis : RTI::Z_Axis;
    const RTI::Vector T = unit(cross(axis, N));
    const RTI::Vector B = cross(N, T);
    const std::uint32_t id = std::uint32_t(triangle);
    const unsigned code = boundary.refs[id] >> RTI::REF_CODE_SHIFT;
    RTI::Ray origin = ray;
    boundary.triangles[id].RefineAndOffsetFront(code, origin);
    const RTI::Vector d = direction_of(ray);
    const RTI::Vector Vw{-d.x, -d.y, -d.z};
    // The view direction expressed in the local frame. A z of 0 or less means it lies at or below
    // the horizon of the shading normal, where the material is not evaluated.
    const RTI::Vector Vl = unit(RTI::Vector{dot(Vw, B), dot(Vw, T), dot(Vw, N)});
    if (Vl.z <= 0.0f)
        return Color(0, 0, 0, PI);
    const Vec3f V(Vl.x, Vl.y, Vl.z);
    // Beyond the depth limit only the direct light is gathered: a primary hit at a limit of
    // 0 still shows its lights.
    const bool secondary = depth < max_depth;
    // Traces one further ray as a reflection bounce. Unlike call_recursive it hands on the weight
    // unchanged, so the recursion here is ended by the depth limits and not by a shrinking weight.
    // Its test against max_depth also covers MAX_DEPTH, to which the constructor cut that limit.
    auto traced = [&](const RTI::Vector& w) {
        if (!secondary || min_weight > weight)
            return Color(0, 0, 0, 0);
        RTI::Ray r = origin;
        r.dir[0] = w.x;
        r.dir[1] = w.y;
        r.dir[2] = w.z;
        ++reflection_depth;
        ++depth;
        Color x = execute(r, sample, offset, weight);
        --depth;
        if (fade_weight > weight && fade_weight > min_weight) {
            const float f = (weight - min_weight) / (fade_weight - min_weight);
            x = Color(x.r * f, x.g * f, x.b * f, x.a * f);
        }
        --reflection_depth;
        return x;
    };
    Color acc_s(0, 0, 0, 1);
    for (unsigned i = 0; i < bsdf->num_specular_components(); ++i) {
        Vec3f Ls(0, 0, 0);
        unsigned component = 0;
        // The material chooses the direction itself and returns it in the local frame through Ls.
        // It has to be turned back into world space before it can be traced.
        const BRDF::Grid_color sc = bsdf->eval_specular(nullptr, V, &Ls, &component, i);
        const RTI::Vector W = unit(RTI::Vector{Ls[0] * B.x + Ls[1] * T.x + Ls[2] * N.x,
                                               Ls[0] * B.y + Ls[1] * T.y + Ls[2] * N.y,
                                               Ls[0] * B.z + Ls[1] * T.z + Ls[2] * N.z});
        const Color X = traced(W);
        acc_s.r += X.r * sc[0] * specular_scale;
        acc_s.g += X.g * sc[1] * specular_scale;
        acc_s.b += X.b * sc[2] * specular_scale;
        acc_s.a += X.a * sc[3] * specular_scale;
    }
    Color acc_d(0, 0, 0, 1);
    for (int j = 0; j < diffuse_samples; ++j) {
        // One lattice point per sample and diffuse ray, shifted by the pixel's offset and wrapped
        // into 0..1. With 8 samples, generator 3 and no offset, index 3 gives u1 = 0.375 and u2 =
        // 9 / 8, wrapped to 0.125.
        const float idx = float(sample * diffuse_samples + j);
        const float u1 = std::fmod(idx * inv_samples + offset.u, 1.0f);
        const float u2 = std::fmod(idx * lattice_generator_value * inv_samples + offset.v, 1.0f);
        // u1 becomes an angle around the axis and u2 a height between -1 and 1, which spreads the
        // directions evenly over the sphere. Those below the surface are mirrored through the
        // centre, so no sample is wasted.
        const float phi = 6.2831855f * u1;
        const float z = 2.0f * u2 - 1.0f;
        const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        RTI::Vector D{std::cos(phi) * r, std::sin(phi) * r, z};
        if (dot(D, N) < 0.0f)
            D = scaled(D, -1.0f);
        const RTI::Vector L = unit(RTI::Vector{dot(D, B), dot(D, T), dot(D, N)});
        // Directions exactly on the horizon are dropped but still count in the average below.
        if (L.z <= 0.0f)
            continue;
        // The trace takes the world direction, the material the local one; mixing them up would
        // tilt the reflection with the surface.
        const Color X = traced(D);
        const BRDF::Grid_color fd = bsdf->eval_diffuse(nullptr, V, Vec3f(L.x, L.y, L.z));
        acc_d.r += X.r * fd[0];
        acc_d.g += X.g * fd[1];
        acc_d.b += X.b * fd[2];
        acc_d.a += X.a * fd[3];
    }
    // Averages the diffuse rays, so raising their number changes the noise and not the brightness.
    const float ds = diffuse_scale / float(diffuse_samples);
    Color total(acc_s.r + acc_d.r * ds, acc_s.g + acc_d.g * ds, acc_s.b + acc_d.b * ds, acc_s.a + acc_d.a * ds);
    const std::uint32_t flags = flag_cache.get_flags(id);
    for (const Rtrt_light& light : lights) {
        RTI::Vector L;
        float far, dist;
        if (!light_direction(light, origin.org, &L, &far, &dist))
            continue;
        // Lights behind the surface are skipped before the material is evaluated or a shadow ray
        // is cast.
        if (dot(L, N) <= 0.0f)
            continue;
        const RTI::Vector Lh = dist > 0.0f ? scaled(L, 1.0f / dist) : L;
        const RTI::Vector Li = unit(RTI::Vector{dot(Lh, B), dot(Lh, T), dot(Lh, N)});
        const BRDF::Grid_color fd = bsdf->eval_diffuse(nullptr, V, Vec3f(Li.x, Li.y, Li.z));
        Color F(fd[0], fd[1], fd[2], fd[3]);
        if (light.cast_shadow && (flags & FLAG_SHADOW_RECEIVE)) {
            RTI::Ray shadow = origin;
            shadow.dir[0] = L.x;
            shadow.dir[1] = L.y;
            shadow.dir[2] = L.z;
            shadow.t_max = far;
            // The material yields one colour here, so the shadow walk's second colour is a
            // placeholder that nobody reads.
            Color unused(0, 0, 0, 0);
            cast_shadow_ray(shadow, &F, &unused, light.factor);
        }
        const float factor = diffuse_scale * attenuation(light, dist);
        total.r += F.r * factor * light.color[0];
        total.g += F.g * factor * light.color[1];
        total.b += F.b * factor * light.color[2];
        total.a += F.a * factor * light.color[3];
    }
    // The factor PI applies to the whole sum, alpha included, which is why the early return above
    // also gives PI as its alpha.
    return Color(total.r * PI, total.g * PI, total.b * PI, total.a * PI);
}

// Shades a surface without diffuse or specular colour. Its backdrop, the texture or else the
// environment seen along the ray, is divided among the shadow-casting lights, and each share is
// dimmed by what blocks its light. With four such lights one fully blocked light takes away a
// quarter.
Color Rtrt_shader::matte(const SSHAD::Simplify_shader& s, RTI::Ray ray, float t, std::uint32_t id, bool,
                         RTI::V2D uv)
{
    unsigned count = 0;
    for (const Rtrt_light& light : lights)
        count += light.cast_shadow ? 1u : 0u;
    // The count covers shadow-casting lights alone, matching the loop below; the fallback of 1
    // avoids dividing by zero.
    const float w_l = count ? 1.0f / float(count) : 1.0f;
    Color acc(0, 0, 0, 0);
    Color base;
    if (s.texture.is_valid()) {
        const Color T = texture_lookup(&s, uv);
        // A textured surface starts with its ambient colour, which shadows do not touch.
        if ((s.ambient.r + s.ambient.g + s.ambient.b) / 3.0f > 0.0f)
            acc = Color(s.ambient.r * T.r, s.ambient.g * T.g, s.ambient.b * T.b, s.ambient.a * T.a);
        base = Color(T.r * w_l, T.g * w_l, T.b * w_l, T.a * w_l);
    } else {
        // The lookup uses the direction alone, so it shows the background as if the surface were
        // not there.
        const Color e = environment_lookup(ray);
        base = Color(e.r * w_l, e.g * w_l, e.b * w_l, e.a * w_l);
    }
    for (int k = 0; k < 3; ++k)
        ray.org[k] += t * ray.dir[k];
    const unsigned code = boundary.refs[id] >> RTI::REF_CODE_SHIFT;
    RTI::Ray front = ray;
    boundary.triangles[id].RefineAndOffsetFront(code, front);
    for (const Rtrt_light& light : lights) {
        if (!light.cast_shadow)
            continue;
        RTI::Ray shadow = front;
        // Lights with a direction send the shadow ray along it, to infinity or, for planar ones,
        // to the light's plane. No test against the surface normal is made here, unlike in the
        // Phong loop.
        if (light.type == LIGHT_INFINITE || light.type == LIGHT_PLANAR) {
            for (int k = 0; k < 3; ++k)
                shadow.dir[k] = light.direction[k];
            shadow.t_max = RTI::FLOAT33E38;
            if (light.type == LIGHT_PLANAR) {
                const float p = dot(sub(light.position, front.org), light.direction);
                if (p > light.distance)
                    continue;
                shadow.t_max = p;
            }
        } else {
            const RTI::Vector L = sub(light.position, front.org);
            // A light out of reach adds nothing, so its share of the backdrop is missing from the
            // sum.
            if (dot(L, L) > light.distance * light.distance)
                continue;
            shadow.dir[0] = L.x;
            shadow.dir[1] = L.y;
            shadow.dir[2] = L.z;
            shadow.t_max = 0.99999f;
        }
        Color c(s.ambient.r * base.r, s.ambient.g * base.g, s.ambient.b * base.b, s.ambient.a * base.a);
        Color unused(0, 0, 0, 0);
        cast_shadow_ray(shadow, &c, &unused, light.factor);
        acc = Color(acc.r + c.r, acc.g + c.g, acc.b + c.b, acc.a + c.a);
    }
    return acc;
}


// Traces the four lanes one after the other from their starting points. Packet shading comes here
// when its lanes part, so hits already found are searched for again.
Color4 Rtrt_shader::shoot_single_rays(const RTI::SSE_Rays& rays, int sample, const RTI::V2D offsets[4],
                                      const float weights[4])
{
    Color4 out;
    for (int i = 0; i < 4; ++i) {
        RTI::Ray ray;
        extract_single_ray(ray, rays, i);
        set_lane(out, i, execute(ray, sample, offsets[i], weights[i]));
    }
    return out;
}

// Keeps the packet together if all lanes are worth tracing; otherwise each lane goes through the
// single-ray form, which applies the limits itself. The counters are then raised there and not
// here, so they rise once per level either way.
Color4 Rtrt_shader::call_recursive(const RTI::SSE_Rays& rays, unsigned type, int sample, const RTI::V2D offsets[4],
                                   const float weights[4])
{
    bool split = depth >= MAX_DEPTH;
    for (int i = 0; i < 4; ++i)
        split = split || min_weight > weights[i];
    if (split) {
        // The lanes below the cut-off come back black without being traced.
        Color4 out;
        for (int i = 0; i < 4; ++i) {
            RTI::Ray ray;
            extract_single_ray(ray, rays, i);
            set_lane(out, i, call_recursive(ray, type, sample, offsets[i], weights[i]));
        }
        return out;
    }
    if (type == RAY_REFRACTION)
        ++refraction_depth;
    else if (type == RAY_REFLECTION)
        ++reflection_depth;
    ++depth;
    Color4 x = execute(rays, sample, offsets, weights);
    --depth;
    for (int i = 0; i < 4; ++i)
        if (fade_weight > weights[i] && fade_weight > min_weight) {
            // The same fade as for a single ray, with each lane's own weight.
            const float f = (weights[i] - min_weight) / (fade_weight - min_weight);
            set_lane(x, i, Color(x.r[i] * f, x.g[i] * f, x.b[i] * f, x.a[i] * f));
        }
    if (type == RAY_REFRACTION)
        --refraction_depth;
    else if (type == RAY_REFLECTION)
        --reflection_depth;
    return x;
}

// The packet form of the shadow walk. A t_max of 0 marks a lane as finished or as not taking part,
// and the loop runs until all lanes carry that mark. Alpha stays untouched, since the caller uses
// just the three colour channels of both results.
void Rtrt_shader::cast_shadow_rays(const RTI::SSE_Rays& rays, Color4& first, Color4& second, float factor)
{
    alignas(16) RTI::SSE_Rays copy = rays;
    float remaining[4];
    bool seen[4] = {false, false, false, false};
    float saved[3][4] = {};
    unsigned passes[4] = {0, 0, 0, 0};
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        // remaining holds the distance left per lane apart from the packet, because t_max changes
        // its meaning once a lane is done.
        remaining[i] = copy.t_max[i];
        any = any || copy.t_max[i] != 0.0f;
    }
    flag_cache.required_flags = FLAG_SHADOW_CAST;
    while (any) {
        const RTI::SSE_Intersection hits = boundary.OctantCheckIntersectSecondary(copy, flag_cache);
        // Set again by a lane that passed a transparent occluder and has distance left; without
        // one the walk is over.
        any = false;
        for (int i = 0; i < 4; ++i) {
            // Finished lanes ride along with nothing left to search.
            if (copy.t_max[i] == 0.0f)
                continue;
            // Nothing more lies between this lane and the light, so its colours stand as they are.
            if (hits.id[i] < 0) {
                copy.t_max[i] = 0.0f;
                continue;
            }
            if (!seen[i]) {
                saved[0][i] = first.r[i];
                saved[1][i] = first.g[i];
                saved[2][i] = first.b[i];
                seen[i] = true;
            }
            const std::uint32_t id = std::uint32_t(hits.id[i]);
            const SSHAD::Simplify_shader* s = material_of(id);
            // An occluder passed by too many times counts as opaque, so the walk ends.
            if (!s || is_black(s->transparency_color) || ++passes[i] == MAX_OCCLUDERS) {
                first.r[i] = first.g[i] = first.b[i] = 0.0f;
                second.r[i] = second.g[i] = second.b[i] = 0.0f;
                copy.t_max[i] = 0.0f;
                continue;
            }
            const Color& tc = s->transparency_color;
            first.r[i] *= tc.r;
            first.g[i] *= tc.g;
            first.b[i] *= tc.b;
            second.r[i] *= tc.r;
            second.g[i] *= tc.g;
            second.b[i] *= tc.b;
            // The lane is moved behind its occluder as a single ray and just the origin is written
            // back, as its direction does not change during the walk.
            const float t = hits.t[i];
            RTI::Ray ray;
            extract_single_ray(ray, copy, i);
            for (int k = 0; k < 3; ++k)
                ray.org[k] += t * ray.dir[k];
            boundary.RefineAndOffsetBehind(id, ray);
            copy.org_x[i] = ray.org[0];
            copy.org_y[i] = ray.org[1];
            copy.org_z[i] = ray.org[2];
            remaining[i] -= t;
            if (!(remaining[i] > 0.0f)) {
                copy.t_max[i] = 0.0f;
                continue;
            }
            copy.t_max[i] = remaining[i];
            any = true;
        }
    }
    for (int i = 0; i < 4; ++i)
        if (seen[i]) {
            first.r[i] = (1 - factor) * first.r[i] + factor * saved[0][i];
            first.g[i] = (1 - factor) * first.g[i] + factor * saved[1][i];
            first.b[i] = (1 - factor) * first.b[i] + factor * saved[2][i];
        }
    // The searches for camera and mirrored rays that follow rely on this flag.
    flag_cache.required_flags = FLAG_VISIBLE;
}

Color4 Rtrt_shader::environment_packet(const RTI::SSE_Rays& rays)
{
    Color4 out;
    if (env_texture && env_texture->has_image()) {
        // An image is looked up lane by lane; only the plain gradient below is computed for four
        // at once.
        for (int i = 0; i < 4; ++i) {
            RTI::Ray ray;
            extract_single_ray(ray, rays, i);
            set_lane(out, i, environment_lookup(ray));
        }
        return out;
    }
    const V4 d{load(rays.dir_x), load(rays.dir_y), load(rays.dir_z)};
    const F4 length = _mm_sqrt_ps(dot4(d, d));
    // A lane of length 0 would come out of the division as NaN. The mask discards that and keeps
    // the unscaled height, as the single-ray form does by skipping the division.
    const F4 y = select(_mm_cmpgt_ps(length, all(0.0f)), _mm_mul_ps(d.y, _mm_div_ps(all(1.0f), length)), d.y);
    const F4 t = _mm_mul_ps(_mm_add_ps(y, all(1.0f)), all(0.5f));
    const F4 u = _mm_sub_ps(all(1.0f), t);
    auto mix = [&](float bottom, float top) {
        return _mm_add_ps(_mm_mul_ps(u, all(bottom)), _mm_mul_ps(t, all(top)));
    };
    _mm_storeu_ps(out.r, mix(env_color_bottom.r, env_color_top.r));
    _mm_storeu_ps(out.g, mix(env_color_bottom.g, env_color_top.g));
    _mm_storeu_ps(out.b, mix(env_color_bottom.b, env_color_top.b));
    _mm_storeu_ps(out.a, all(0.0f));
    return out;
}

// Shades four rays together as long as all hit shown faces with Phong materials. Otherwise it
// returns early: whole packets of misses or missing materials have their own answer, and mixed
// ones go to shoot_single_rays. Results must match those of the single-ray path, since
// neighbouring packets may take different ways.
Color4 Rtrt_shader::execute(const RTI::SSE_Rays& rays, int sample, const RTI::V2D offsets[4], const float weights[4])
{
    alignas(16) RTI::SSE_Rays copy = rays;
    // Earlier far limits are cleared, so the search is not cut short by a previous one.
    for (int i = 0; i < 4; ++i)
        copy.t_max[i] = RTI::FLOAT33E38;
    const RTI::SSE_Intersection hits = boundary.OctantCheckIntersect(copy, flag_cache);
    ray_count += 4;
    int missed = 0;
    for (int i = 0; i < 4; ++i)
        missed += hits.id[i] < 0;
    // A packet that misses completely is common over open background and needs no further search.
    if (missed == 4)
        return environment_packet(copy);
    if (missed != 0)
        return shoot_single_rays(copy, sample, offsets, weights);

    // The lanes stay together only while they need the same treatment: shown faces of
    // materials lit by Phong shading.
    std::uint32_t id[4];
    unsigned code[4];
    std::uint32_t flags[4];
    RTI::Vector Ng[4];
    bool back[4];
    const SSHAD::Simplify_shader* material[4];
    int without = 0;
    bool measured = false;
    for (int i = 0; i < 4; ++i) {
        id[i] = std::uint32_t(hits.id[i]);
        code[i] = boundary.refs[id[i]] >> RTI::REF_CODE_SHIFT;
        Ng[i] = boundary.triangles[id[i]].Normal(code[i]);
        flags[i] = flag_cache.get_flags(id[i]);
        const RTI::Vector d{copy.dir_x[i], copy.dir_y[i], copy.dir_z[i]};
        back[i] = dot(d, Ng[i]) > 0.0f;
        // A face hidden from its ray has to be passed through, which the loop in execute_at can do
        // and a packet cannot.
        if (!(flags[i] & (back[i] ? FLAG_BACK : FLAG_FRONT)))
            return shoot_single_rays(copy, sample, offsets, weights);
        material[i] = material_of(id[i]);
        if (!material[i]) {
            ++without;
            continue;
        }
        // Surfaces without colours of their own go to matte, which exists for single rays.
        if (is_black(material[i]->diffuse) && is_black(material[i]->specular))
            return shoot_single_rays(copy, sample, offsets, weights);
        // One measured material is enough to send the packet through the lane-by-lane branch
        // below.
        measured = measured || material[i]->brdf.is_valid();
    }
    if (without == 4) {
        Color4 out;
        for (int i = 0; i < 4; ++i)
            set_lane(out, i, Color(1, 0, 1, 1));
        return out;
    }
    if (without != 0)
        return shoot_single_rays(copy, sample, offsets, weights);

    __m128 w[2];
    // Computed for all lanes, whether or not their triangles have corner data; surface_at leaves
    // the weights unused where the data are missing.
    boundary.GetUV(hits, copy, w);
    alignas(16) float w1[4], w2[4];
    _mm_store_ps(w1, w[0]);
    _mm_store_ps(w2, w[1]);
    Surface surface[4];
    RTI::Ray at[4];
    for (int i = 0; i < 4; ++i) {
        // surface_at reads refraction_depth, so this has to happen before any recursion below
        // changes the counters.
        surface[i] = surface_at(id[i], back[i], Ng[i], w1[i], w2[i], material[i]->ior);
        at[i] = ray_at_hit(copy, i, hits.t[i]);
    }

    if (measured) {
        // Each lane by itself: measured materials through their BSDF from the hit, the
        // others (and those whose BSDF cannot be read) as single rays.
        Color4 out;
        for (int i = 0; i < 4; ++i) {
            std::shared_ptr<const BRDF::Access_brdf> bsdf;
            if (material[i]->brdf.is_valid())
                bsdf = brdf_cache.get_item(material[i]->brdf);
            // A lane that falls back starts again from copy, at its original origin, because
            // execute searches for the hit itself.
            if (bsdf) {
                set_lane(out, i,
                         brdf_evaluate(at[i], sample, offsets[i], surface[i].N, int(id[i]), bsdf.get(), 1.0f, 1.0f,
                                       weights[i]));
            } else {
                RTI::Ray ray;
                extract_single_ray(ray, copy, i);
                set_lane(out, i, execute(ray, sample, offsets[i], weights[i]));
            }
        }
        return out;
    }

    // Direct light, the four lanes at once.
    alignas(16) float front_x[4], front_y[4], front_z[4];
    alignas(16) float n_x[4], n_y[4], n_z[4];
    // Material values are turned from one record per lane into one array per channel, so a single
    // load fetches a channel for all four lanes. The 16-byte alignment is required by
    // _mm_store_ps.
    alignas(16) float diffuse[4][4], specular[4][4], opacity[3][4], coeff[4], receives[4];
    for (int i = 0; i < 4; ++i) {
        RTI::Ray front = at[i];
        boundary.triangles[id[i]].RefineAndOffsetFront(code[i], front);
        front_x[i] = front.org[0];
        front_y[i] = front.org[1];
        front_z[i] = front.org[2];
        n_x[i] = surface[i].N.x;
        n_y[i] = surface[i].N.y;
        n_z[i] = surface[i].N.z;
        const SSHAD::Simplify_shader& s = *material[i];
        const Color* colours[2] = {&s.diffuse, &s.specular};
        float(*targets[2])[4] = {diffuse, specular};
        for (int c = 0; c < 2; ++c) {
            targets[c][0][i] = colours[c]->r;
            targets[c][1][i] = colours[c]->g;
            targets[c][2][i] = colours[c]->b;
            targets[c][3][i] = colours[c]->a;
        }
        opacity[0][i] = 1 - s.transparency_color.r;
        opacity[1][i] = 1 - s.transparency_color.g;
        opacity[2][i] = 1 - s.transparency_color.b;
        coeff[i] = s.diffuse_coeff;
        // The flag becomes a bit mask, all ones or all zeros, so it can be combined with the
        // comparison results by a plain AND.
        receives[i] = (flags[i] & FLAG_SHADOW_RECEIVE) ? RTI::float_of(0xFFFFFFFFu) : 0.0f;
    }
    const V4 P{load(front_x), load(front_y), load(front_z)};
    const V4 N{load(n_x), load(n_y), load(n_z)};
    const V4 d{load(copy.dir_x), load(copy.dir_y), load(copy.dir_z)};
    const F4 length = _mm_sqrt_ps(dot4(d, d));
    // The view direction, unit length and reversed; a lane without direction gets zero, as in the
    // single-ray path.
    const V4 V = select(_mm_cmpgt_ps(length, all(0.0f)), scaled4(d, _mm_div_ps(all(-1.0f), length)),
                        V4{all(0.0f), all(0.0f), all(0.0f)});
    const F4 receive = load(receives);
    F4 sum[3] = {all(0.0f), all(0.0f), all(0.0f)};
    Color T[4];
    bool looked = false;
    // Reads the textures of all four lanes on first use, be it by a light or by the ambient term.
    // Further calls do nothing.
    auto look_up_textures = [&] {
        if (!looked)
            for (int i = 0; i < 4; ++i)
                T[i] = texture_lookup(material[i], surface[i].uv);
        looked = true;
    };
    for (const Rtrt_light& light : lights) {
        V4 L;
        F4 far, dist, lit;
        const F4 on = _mm_castsi128_ps(_mm_set1_epi32(-1));
        if (light.type == LIGHT_INFINITE || light.type == LIGHT_PLANAR) {
            L = all(light.direction);
            dist = all(-1.0f);
            far = all(RTI::FLOAT33E38);
            lit = on;
            if (light.type == LIGHT_PLANAR) {
                far = dot4(sub4(all(light.position), P), L);
                // "Not greater" is deliberately not "less or equal": the two differ for NaN, and
                // this form gives the same answer as the negated test in light_direction.
                lit = _mm_cmpngt_ps(far, all(light.distance));
            }
        } else {
            L = sub4(all(light.position), P);
            const F4 l2 = dot4(L, L);
            dist = _mm_sqrt_ps(l2);
            far = all(0.99999f);
            lit = _mm_cmpngt_ps(l2, all(light.distance * light.distance));
            if (light.type == LIGHT_SPOT) {
                // At distance 0 this cosine is meaningless, but the mask below requires a positive
                // distance, so such a lane stays lit.
                const F4 cosine = dot4(scaled4(L, _mm_div_ps(all(1.0f), dist)), all(light.direction));
                const F4 outside = _mm_and_ps(_mm_cmpgt_ps(dist, all(0.0f)), _mm_cmpgt_ps(all(light.spread), cosine));
                lit = _mm_andnot_ps(outside, lit);
            }
        }
        // A light within reach of some lane counts for the packet, lit or not.
        if (_mm_movemask_ps(lit) != 0)
            ray_count += 4;
        // Removes the lanes whose surface faces away. "Not less or equal" again copies how the
        // single-ray path skips a light.
        lit = _mm_and_ps(lit, _mm_cmpnle_ps(dot4(L, N), all(0.0f)));
        if (_mm_movemask_ps(lit) == 0)
            continue;
        const V4 Lh = select(_mm_cmpgt_ps(dist, all(0.0f)), scaled4(L, _mm_div_ps(all(1.0f), dist)), L);
        const V4 H{_mm_mul_ps(_mm_add_ps(Lh.x, V.x), all(0.5f)), _mm_mul_ps(_mm_add_ps(Lh.y, V.y), all(0.5f)),
                   _mm_mul_ps(_mm_add_ps(Lh.z, V.z), all(0.5f))};
        const F4 dc = _mm_mul_ps(load(coeff), dot4(Lh, N));
        alignas(16) float hn[4], sp[4];
        _mm_store_ps(hn, dot4(H, N));
        // The power function has no packet form here, so each lane calls the scalar one and gets
        // the same value its ray alone would.
        for (int i = 0; i < 4; ++i) {
            const SSHAD::Simplify_shader& s = *material[i];
            sp[i] = is_black(s.specular) && s.specular.a == 0.0f ? 0.0f : std::pow(std::max(hn[i], 0.0f), s.shininess);
        }
        Color4 D, S;
        float* D_of[4] = {D.r, D.g, D.b, D.a};
        float* S_of[4] = {S.r, S.g, S.b, S.a};
        for (int c = 0; c < 4; ++c) {
            _mm_store_ps(D_of[c], _mm_mul_ps(load(diffuse[c]), dc));
            _mm_store_ps(S_of[c], _mm_mul_ps(load(specular[c]), load(sp)));
        }
        if (light.cast_shadow) {
            const F4 cast = _mm_and_ps(lit, receive);
            if (_mm_movemask_ps(cast) != 0) {
                alignas(16) RTI::SSE_Rays shadow{};
                _mm_store_ps(shadow.org_x, P.x);
                _mm_store_ps(shadow.org_y, P.y);
                _mm_store_ps(shadow.org_z, P.z);
                _mm_store_ps(shadow.dir_x, L.x);
                _mm_store_ps(shadow.dir_y, L.y);
                _mm_store_ps(shadow.dir_z, L.z);
                // Lanes that are unlit or receive no shadow have their far distance masked to 0,
                // which cast_shadow_rays takes as finished. A lit lane under a local light keeps
                // 0.99999.
                _mm_store_ps(shadow.t_max, _mm_and_ps(cast, far));
                cast_shadow_rays(shadow, D, S, light.factor);
            }
        }
        look_up_textures();
        alignas(16) float texture[3][4], fade[4];
        alignas(16) float dists[4];
        _mm_store_ps(dists, dist);
        for (int i = 0; i < 4; ++i) {
            texture[0][i] = T[i].r;
            texture[1][i] = T[i].g;
            texture[2][i] = T[i].b;
            fade[i] = attenuation(light, dists[i]);
        }
        for (int c = 0; c < 3; ++c) {
            const F4 C = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(load(opacity[c]), load(D_of[c])), load(texture[c])),
                                    load(S_of[c]));
            const F4 added = _mm_mul_ps(_mm_mul_ps(C, all(light.color[c])), load(fade));
            // The mask turns the contribution of unlit lanes into 0, NaN included, so one lane's
            // failure to see the light cannot spoil its sum.
            sum[c] = _mm_add_ps(sum[c], _mm_and_ps(lit, added));
        }
    }
    alignas(16) float lit_sum[3][4];
    for (int c = 0; c < 3; ++c)
        _mm_store_ps(lit_sum[c], sum[c]);

    // Ambient, then what the lanes see through and in their surfaces.
    Color C[4];
    for (int i = 0; i < 4; ++i) {
        const SSHAD::Simplify_shader& s = *material[i];
        Color A(s.ambient.r, s.ambient.g, s.ambient.b, 0);
        if (!is_black(A) && s.texture.is_valid()) {
            look_up_textures();
            A = Color(A.r * T[i].r, A.g * T[i].g, A.b * T[i].b, 0);
        }
        C[i] = Color(A.r + lit_sum[0][i], A.g + lit_sum[1][i], A.b + lit_sum[2][i], 1.0f);
    }
    Color4 out;
    // The single-ray path makes the same cut: direct and ambient light, alpha 1, no recursion.
    if (depth >= max_depth) {
        for (int i = 0; i < 4; ++i)
            set_lane(out, i, C[i]);
        return out;
    }
    float alpha[4] = {1, 1, 1, 1};
    if (refraction_depth < max_refraction_depth)
        for (int i = 0; i < 4; ++i) {
            const SSHAD::Simplify_shader& s = *material[i];
            if (is_black(s.transparency_color))
                continue;
            RTI::Ray refracted = at[i];
            if (!boundary.Refract(id[i], refracted, surface[i].facing, surface[i].eta))
                continue;
            const Color& tc = s.transparency_color;
            const float m = clamp01(std::max(std::max(tc.r, tc.g), std::max(tc.b, tc.a)));
            const Color X = call_recursive(refracted, RAY_REFRACTION, sample, offsets[i], weights[i] * m);
            C[i].r += tc.r * X.r;
            C[i].g += tc.g * X.g;
            C[i].b += tc.b * X.b;
            alpha[i] = 1.0f - (1.0f - m) * (1.0f - clamp01(X.a));
        }
    if (reflection_depth < max_reflection_depth) {
        RTI::Ray mirror[4];
        Color Rc[4];
        float mirror_weights[4];
        int reflecting = 0;
        // Prepares the mirrored rays first and traces them afterwards, so it is known how many
        // lanes reflect. mirror, Rc and the weights stay unset for the others, and the loops below
        // skip those lanes by the same test on reflectivity.
        for (int i = 0; i < 4; ++i) {
            const SSHAD::Simplify_shader& s = *material[i];
            if (!(s.reflectivity > 0.0f))
                continue;
            ++reflecting;
            mirror[i] = at[i];
            boundary.Reflect(id[i], mirror[i], surface[i].facing);
            const RTI::Vector m = direction_of(mirror[i]);
            const float F =
                fresnel(surface[i].eta, dot(surface[i].N, m) / std::max(1e-30f, std::sqrt(dot(m, m)))) * s.fresnel;
            // Reflectance above one would add light.
            Rc[i] = Color(clamp01(s.reflectivity_color.r + F), clamp01(s.reflectivity_color.g + F),
                          clamp01(s.reflectivity_color.b + F), clamp01(s.reflectivity_color.a));
            mirror_weights[i] = std::max(Rc[i].r, std::max(Rc[i].g, Rc[i].b)) * weights[i];
        }
        Color X[4];
        // Four mirrored rays go on as a packet, which recurses into this method. With fewer, a
        // packet would have empty lanes, so the reflecting ones are traced singly.
        if (reflecting == 4) {
            alignas(16) RTI::SSE_Rays mirrors{};
            for (int i = 0; i < 4; ++i) {
                mirrors.dir_x[i] = mirror[i].dir[0];
                mirrors.dir_y[i] = mirror[i].dir[1];
                mirrors.dir_z[i] = mirror[i].dir[2];
                mirrors.org_x[i] = mirror[i].org[0];
                mirrors.org_y[i] = mirror[i].org[1];
                mirrors.org_z[i] = mirror[i].org[2];
            }
            const Color4 traced = call_recursive(mirrors, RAY_REFLECTION, sample, offsets, mirror_weights);
            for (int i = 0; i < 4; ++i)
                X[i] = lane_of(traced, i);
        } else {
            for (int i = 0; i < 4; ++i)
                if (material[i]->reflectivity > 0.0f)
                    X[i] = call_recursive(mirror[i], RAY_REFLECTION, sample, offsets[i], mirror_weights[i]);
        }
        // Runs after all tracing is done, so both ways of filling X share one sum.
        for (int i = 0; i < 4; ++i)
            if (material[i]->reflectivity > 0.0f) {
                C[i].r += Rc[i].r * X[i].r;
                C[i].g += Rc[i].g * X[i].g;
                C[i].b += Rc[i].b * X[i].b;
                alpha[i] += Rc[i].a * X[i].a;
            }
    }
    for (int i = 0; i < 4; ++i) {
        // Alpha may have passed 1 through refraction plus reflection and is cut as in the
        // single-ray path.
        C[i].a = clamp01(alpha[i]);
        set_lane(out, i, C[i]);
    }
    return out;
}

} // namespace RTRT
} // namespace QV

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

bool is_black(const Color& c)
{
    return c.r == 0.0f && c.g == 0.0f && c.b == 0.0f;
}

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

void prepare(RTI::Ray& ray)
{
    ray.t_max = RTI::FLOAT33E38;
    RTI::inverse_direction(ray.dir, ray.inv_dir);
}

float attenuation(const Rtrt_light& light, float dist)
{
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
    const std::int64_t q = std::int64_t(double(n) / double(i));
    std::int64_t ax = i, ay = 1, cx = n - i * q, cy = -q;
    auto len = [](std::int64_t x, std::int64_t y) { return x * x + y * y; };
    if (len(ax, ay) <= len(cx, cy))
        return std::min(len(ax, ay), len(cx - ax, cy - ay));
    for (int guard = 0; guard < 64; ++guard) {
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
        const float p = dot(sub(light.position, point), light.direction);
        *far = p;
        return !(p > light.distance);
    }
    *L = sub(light.position, point);
    const float l2 = dot(*L, *L);
    *dist = std::sqrt(l2);
    *far = 0.99999f;
    if (l2 > light.distance * light.distance)
        return false;
    return !(light.type == LIGHT_SPOT && *dist > 0.0f &&
             light.spread > dot(scaled(*L, 1.0f / *dist), light.direction));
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
    const float d = 1.0f - eta * eta * (1.0f - c * c);
    if (d < 1e-4f)
        return 1.0f;
    const float g = std::sqrt(d);
    const float cc = std::fabs(c);
    const float rs = (eta * g - cc) / (eta * g + cc);
    const float rp = (eta * cc - g) / (eta * cc + g);
    return 0.5f * (rs * rs + rp * rp);
}

int lattice_generator(int n)
{
    if (n <= 0)
        return 0;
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
    if (samples <= 0) {
        inv_samples = 1.0f;
        lattice_generator_value = 0.0f;
    } else {
        inv_samples = 1.0f / float(samples);
        lattice_generator_value = float(lattice_generator(samples));
    }
    diffuse_samples = 1;
    flag_cache.required_flags = FLAG_VISIBLE;
}

Rtrt_shader::~Rtrt_shader() = default;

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
            found = function->m_simplified.get();
            held_materials.emplace(key, function->m_simplified);
        }
    }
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
    if (!env_texture || !env_texture->has_image()) {
        const float t = (d.y + 1.0f) * 0.5f;
        return Color((1 - t) * env_color_bottom.r + t * env_color_top.r,
                     (1 - t) * env_color_bottom.g + t * env_color_top.g,
                     (1 - t) * env_color_bottom.b + t * env_color_top.b, 0.0f);
    }
    Color out(0, 0, 0, 0);
    const IMAGE::Mipmap* mipmap = env_texture->get_mipmap();
    const IMAGE::Miplevel* level = mipmap && mipmap->get_level_count() > 0 ? mipmap->get_miplevel(0) : nullptr;
    if (level && level->get_layers() == 6 && level->get_resolution_x() == level->get_resolution_y() &&
        mipmap->get_cubemap()) {
        env_texture->lookup_cm(out, SCENE::TEXFILTER_NEAREST, SCENE::Vector3(d.x, d.y, d.z));
        return out;
    }
    const float u = (std::atan2(d.z, d.x) + PI) * 0.15915494f;
    const float v = std::acos(std::max(-1.0f, std::min(1.0f, -d.y))) * 0.31830987f;
    env_texture->lookup_2d(out, SCENE::TEXFILTER_BILINEAR, u, v, SCENE::Vector2(1.0f, 1.0f));
    out.a = 0.0f;
    return out;
}

Color Rtrt_shader::texture_lookup(const SSHAD::Simplify_shader* s, RTI::V2D uv)
{
    if (!s || !s->texture.is_valid())
        return Color(1, 1, 1, 1);
    SCENE::Access_texture* texture = texture_cache.get_item(s->texture);
    float u = uv.u * s->repu, v = uv.v * s->repv;
    if (s->method != 6) {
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

void Rtrt_shader::cast_shadow_ray(RTI::Ray ray, Color* first, Color* second, float factor)
{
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
    if (seen) {
        first->r = (1 - factor) * first->r + factor * saved[0];
        first->g = (1 - factor) * first->g + factor * saved[1];
        first->b = (1 - factor) * first->b + factor * saved[2];
    }
    flag_cache.required_flags = kind;
}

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
    return execute_at(ray, sample, offset, weight, 0);
}

Color4 Rtrt_shader::execute(RTI::SSE_Rays& rays, int sample, const RTI::V2D offsets[4], const float weights[4])
{
    Color4 out;
    for (int k = 0; k < 4; ++k) {
        RTI::Ray ray;
        extract_single_ray(ray, rays, k);
        const Color c = execute(ray, sample, offsets[k], weights[k]);
        out.r[k] = c.r;
        out.g[k] = c.g;
        out.b[k] = c.b;
        out.a[k] = c.a;
    }
    return out;
}

Color Rtrt_shader::execute_at(RTI::Ray ray, int sample, RTI::V2D offset, float weight, unsigned passes)
{
    for (;;) {
        prepare(ray);
        const RTI::Intersection hit = boundary.Intersect(ray, flag_cache);
        ++ray_count;
        if (hit.id < 0)
            return environment_lookup(ray);
        const std::uint32_t id = std::uint32_t(hit.id);
        const unsigned code = boundary.refs[id] >> RTI::REF_CODE_SHIFT;
        const RTI::Triangle& tri = boundary.triangles[id];
        const RTI::Vector Ng = tri.Normal(code);
        const RTI::Vector d = direction_of(ray);
        const std::uint32_t flags = flag_cache.get_flags(id);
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
        if (!material)
            return Color(1, 0, 1, 1);
        const SSHAD::Simplify_shader& s = *material;

        const bool has_uv = vertex_uvs && vertex_uvs[3u * id].u != RTI::FLOAT33E38;
        const bool has_normals = vertex_normals && vertex_normals[3u * id].x != RTI::FLOAT33E38;
        // Barycentric weights as the kernel computes them, only where a corner value is read.
        float w0 = 1.0f, w1 = 0.0f, w2 = 0.0f;
        if (has_uv || has_normals) {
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
            float w1s[4], w2s[4];
            _mm_storeu_ps(w1s, w[0]);
            _mm_storeu_ps(w2s, w[1]);
            w1 = w1s[0];
            w2 = w2s[0];
            w0 = 1.0f - w1 - w2;
        }
        RTI::V2D uv{0.0f, 1.0f};
        if (has_uv) {
            const RTI::V2D* c = vertex_uvs + 3u * id;
            uv = RTI::V2D{w0 * c[0].u + w1 * c[1].u + w2 * c[2].u, w0 * c[0].v + w1 * c[1].v + w2 * c[2].v};
        }
        if (is_black(s.diffuse) && is_black(s.specular))
            return matte(s, ray, hit.t, id, has_uv, uv);

        // The shading normal N, and the normal facing the ray with the index ratio of the
        // side the ray comes from, for refraction and the Fresnel term.
        RTI::Vector N = Ng;
        RTI::Vector facing = back ? scaled(Ng, -1.0f) : Ng;
        float eta = back ? s.ior : (s.ior != 0.0f ? 1.0f / s.ior : 1.0f);
        if (has_normals) {
            const RTI::Vector* c = vertex_normals + 3u * id;
            RTI::Vector n{w0 * c[0].x + w1 * c[1].x + w2 * c[2].x, w0 * c[0].y + w1 * c[1].y + w2 * c[2].y,
                          w0 * c[0].z + w1 * c[1].z + w2 * c[2].z};
            RTI::NormalizeF(n);
            const bool flip = (dot(n, Ng) < 0.0f) != back;
            N = flip ? scaled(n, -1.0f) : n;
            facing = N;
            eta = s.ior;
            if (!(flip && refraction_depth != 0))
                eta = s.ior != 0.0f ? 1.0f / s.ior : 1.0f;
        }
        float P[3];
        for (int k = 0; k < 3; ++k)
            P[k] = ray.org[k] + hit.t * ray.dir[k];
        for (int k = 0; k < 3; ++k)
            ray.org[k] = P[k];

        if (s.brdf.is_valid()) {
            // Held for the whole shading: a recursion may take over the cache's slot.
            const std::shared_ptr<const BRDF::Access_brdf> bsdf = brdf_cache.get_item(s.brdf);
            if (bsdf)
                return brdf_evaluate(ray, sample, offset, N, int(id), bsdf.get(), 1.0f, 1.0f, weight);
        }
        RTI::Ray front = ray;
        tri.RefineAndOffsetFront(code, front);
        const float length = std::sqrt(dot(d, d));
        const RTI::Vector V = length > 0.0f ? scaled(d, -1.0f / length) : RTI::Vector{0, 0, 0};
        float sum[3] = {0, 0, 0};
        Color T(1, 1, 1, 1);
        bool looked = false;
        for (const Rtrt_light& light : lights) {
            RTI::Vector L;
            float far, dist;
            if (!light_direction(light, front.org, &L, &far, &dist))
                continue;
            if (dot(L, N) <= 0.0f)
                continue;
            const RTI::Vector Lh = dist > 0.0f ? scaled(L, 1.0f / dist) : L;
            const RTI::Vector H{(Lh.x + V.x) * 0.5f, (Lh.y + V.y) * 0.5f, (Lh.z + V.z) * 0.5f};
            const float c = dot(Lh, N);
            const float dc = s.diffuse_coeff * c;
            Color D(s.diffuse.r * dc, s.diffuse.g * dc, s.diffuse.b * dc, s.diffuse.a * dc);
            const float sp = is_black(s.specular) && s.specular.a == 0.0f ? 0.0f
                                                                          : std::pow(std::max(dot(H, N), 0.0f), s.shininess);
            Color S(s.specular.r * sp, s.specular.g * sp, s.specular.b * sp, s.specular.a * sp);
            if (light.cast_shadow && (flags & FLAG_SHADOW_RECEIVE)) {
                RTI::Ray shadow = front;
                shadow.dir[0] = L.x;
                shadow.dir[1] = L.y;
                shadow.dir[2] = L.z;
                shadow.t_max = far;
                cast_shadow_ray(shadow, &D, &S, light.factor);
            }
            if (!looked) {
                T = texture_lookup(&s, uv);
                looked = true;
            }
            const float a_l = attenuation(light, dist);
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
        if (depth >= max_depth)
            return C;
        float alpha = 1.0f;
        if (refraction_depth < max_refraction_depth && !is_black(s.transparency_color)) {
            RTI::Ray refracted = ray;
            if (boundary.Refract(id, refracted, facing, eta)) {
                const Color& tc = s.transparency_color;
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
        C.a = clamp01(alpha);
        return C;
    }
}

Color Rtrt_shader::brdf_evaluate(RTI::Ray ray, int sample, RTI::V2D offset, RTI::Vector normal, int triangle,
                                 const BRDF::Access_brdf* bsdf, float diffuse_scale, float specular_scale,
                                 float weight)
{
    const RTI::Vector N = unit(normal);
    const RTI::Vector axis = std::fabs(N.x) < 0.6f ? RTI::X_Axis : std::fabs(N.y) < 0.6f ? RTI::Y_Axis : RTI::Z_Axis;
    const RTI::Vector T = unit(cross(axis, N));
    const RTI::Vector B = cross(N, T);
    const std::uint32_t id = std::uint32_t(triangle);
    const unsigned code = boundary.refs[id] >> RTI::REF_CODE_SHIFT;
    RTI::Ray origin = ray;
    boundary.triangles[id].RefineAndOffsetFront(code, origin);
    const RTI::Vector d = direction_of(ray);
    const RTI::Vector Vw{-d.x, -d.y, -d.z};
    const RTI::Vector Vl = unit(RTI::Vector{dot(Vw, B), dot(Vw, T), dot(Vw, N)});
    if (Vl.z <= 0.0f)
        return Color(0, 0, 0, PI);
    const Vec3f V(Vl.x, Vl.y, Vl.z);
    // Beyond the depth limit only the direct light is gathered: a primary hit at a limit of
    // 0 still shows its lights.
    const bool secondary = depth < max_depth;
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
        const float idx = float(sample * diffuse_samples + j);
        const float u1 = std::fmod(idx * inv_samples + offset.u, 1.0f);
        const float u2 = std::fmod(idx * lattice_generator_value * inv_samples + offset.v, 1.0f);
        const float phi = 6.2831855f * u1;
        const float z = 2.0f * u2 - 1.0f;
        const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        RTI::Vector D{std::cos(phi) * r, std::sin(phi) * r, z};
        if (dot(D, N) < 0.0f)
            D = scaled(D, -1.0f);
        const RTI::Vector L = unit(RTI::Vector{dot(D, B), dot(D, T), dot(D, N)});
        if (L.z <= 0.0f)
            continue;
        const Color X = traced(D);
        const BRDF::Grid_color fd = bsdf->eval_diffuse(nullptr, V, Vec3f(L.x, L.y, L.z));
        acc_d.r += X.r * fd[0];
        acc_d.g += X.g * fd[1];
        acc_d.b += X.b * fd[2];
        acc_d.a += X.a * fd[3];
    }
    const float ds = diffuse_scale / float(diffuse_samples);
    Color total(acc_s.r + acc_d.r * ds, acc_s.g + acc_d.g * ds, acc_s.b + acc_d.b * ds, acc_s.a + acc_d.a * ds);
    const std::uint32_t flags = flag_cache.get_flags(id);
    for (const Rtrt_light& light : lights) {
        RTI::Vector L;
        float far, dist;
        if (!light_direction(light, origin.org, &L, &far, &dist))
            continue;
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
            Color unused(0, 0, 0, 0);
            cast_shadow_ray(shadow, &F, &unused, light.factor);
        }
        const float factor = diffuse_scale * attenuation(light, dist);
        total.r += F.r * factor * light.color[0];
        total.g += F.g * factor * light.color[1];
        total.b += F.b * factor * light.color[2];
        total.a += F.a * factor * light.color[3];
    }
    return Color(total.r * PI, total.g * PI, total.b * PI, total.a * PI);
}

Color Rtrt_shader::matte(const SSHAD::Simplify_shader& s, RTI::Ray ray, float t, std::uint32_t id, bool,
                         RTI::V2D uv)
{
    unsigned count = 0;
    for (const Rtrt_light& light : lights)
        count += light.cast_shadow ? 1u : 0u;
    const float w_l = count ? 1.0f / float(count) : 1.0f;
    Color acc(0, 0, 0, 0);
    Color base;
    if (s.texture.is_valid()) {
        const Color T = texture_lookup(&s, uv);
        if ((s.ambient.r + s.ambient.g + s.ambient.b) / 3.0f > 0.0f)
            acc = Color(s.ambient.r * T.r, s.ambient.g * T.g, s.ambient.b * T.b, s.ambient.a * T.a);
        base = Color(T.r * w_l, T.g * w_l, T.b * w_l, T.a * w_l);
    } else {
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

} // namespace RTRT
} // namespace QV

/*
 * Turns a hit on a built structure into the next ray: normals, barycentric weights, and reflected
 * or refracted directions with origins moved off the surface. A triangle's stored plane and the
 * code in its reference word give the geometric normal and the exact plane distance, while
 * directions follow the normal the caller passes. The steps keep one order: take the unit
 * direction, move the origin using the incoming direction still in the ray, then overwrite that
 * direction. Packet forms unpack the lanes into single rays, work on those and store them back.
 */
#include "raytrace/rtrt/kernel/rti_structure.h"

#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace QV {
namespace RTI {

namespace {

float dot(Vector const& a, Vector const& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector unit_direction(Ray const& ray)
{
    const float r = 1.0f / std::sqrt(ray.dir[0] * ray.dir[0] + ray.dir[1] * ray.dir[1] + ray.dir[2] * ray.dir[2]);
    return {ray.dir[0] * r, ray.dir[1] * r, ray.dir[2] * r};
}

void set_direction(Ray& ray, Vector const& d)
{
    ray.dir[0] = d.x, ray.dir[1] = d.y, ray.dir[2] = d.z;
}

Vector reflect(Vector const& d, Vector const& n)
{
    // Needs a unit n and keeps the length of d: d = (0.6, -0.8, 0) with n = (0, 1, 0) gives c =
    // -1.6 and the result (0.6, 0.8, 0).
    const float c = 2 * dot(d, n);
    return {d.x - c * n.x, d.y - c * n.y, d.z - c * n.z};
}

float rsqrt_estimate(float x)
{
    // The SSE estimate is good to about 12 bits, so directions scaled by it are only nearly of
    // unit length.
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
}

float rcp_estimate(float x)
{
    return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
}

// Refracted direction for the Fresnel weights and Refract; false on total internal reflection.
bool transmit(Vector const& d, Vector const& n, float eta, Vector& t, float& eta_used, float& c)
{
    // Both d and n have to be unit vectors, which makes c the cosine between them. It is negative
    // when the ray runs against the normal. c and eta_used are set even when the function returns
    // false.
    c = dot(d, n);
    eta_used = c > 0 ? 1.0f / eta : eta;
    // Snell's law squared: k is the squared sine of the refracted angle. With eta 1.5 and c =
    // -0.6, k = 2.25 * 0.64 = 1.44, above 1, so no refracted ray exists.
    const float k = eta_used * eta_used * (1 - c * c);
    // Written as a negation so that a NaN is rejected too.
    if (!(k <= 1))
        return false;
    // The dot product of t and n comes out as -r. Giving r the opposite sign to c therefore keeps
    // t on the same side as d, so the ray passes through the surface.
    float r = std::sqrt(1 - k);
    if (c > 0)
        r = -r;
    const float m = eta_used * c + r;
    t = {eta_used * d.x - m * n.x, eta_used * d.y - m * n.y, eta_used * d.z - m * n.z};
    return true;
}

void fresnel_weights(Vector const& r, Vector const& t, Vector const& n, float eta_used, float& reflectance,
                     float& transmittance)
{
    // r and t lie on opposite sides of the surface, so cr and ct differ in sign and each
    // denominator adds two magnitudes instead of cancelling them.
    const float cr = dot(r, n) / std::sqrt(dot(r, r));
    const float ct = dot(t, n) / std::sqrt(dot(t, t));
    const float a = (eta_used * cr + ct) / (eta_used * cr - ct);
    const float b = (eta_used * ct + cr) / (cr - eta_used * ct);
    // The mean of the two polarisations. Head-on with eta_used 0.5, cr = 1 and ct = -1 give a =
    // -1/3 and b = 1/3, so f = 1/9 is reflected and 8/9 transmitted.
    const float f = (a * a + b * b) * 0.5f;
    // Rounding can lift f slightly above 1; the clamps keep both weights between 0 and 1.
    reflectance = std::min(f, 1.0f);
    transmittance = f < 1 ? 1 - f : 0;
}

// Each coordinate moves to the side s points to: float steps, scaled by s, so the move does
// not depend on the scene's scale; an absolute step near zero, where float steps vanish. A
// component of s too small for one whole step still moves its coordinate by one, so that no
// coordinate stays on the surface.
void offset(float org[3], Vector const& s)
{
    const float dir[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(org[i]) < USER_EPS2) {
            org[i] += dir[i] * USER_EPS2;
            continue;
        }
        // Counting up the bit pattern of a float moves it away from zero, which is downward for a
        // negative one. The scale is therefore chosen by the coordinate's sign.
        const bool negative = std::signbit(org[i]);
        auto steps = std::int32_t(dir[i] * USER_EPSF[negative ? 1 : 0]);
        // The same sign rule for the single step: a positive direction at a negative coordinate
        // gives -1, which shrinks the magnitude and so moves the coordinate up.
        if (steps == 0 && dir[i] != 0)
            steps = (dir[i] > 0) != negative ? 1 : -1;
        org[i] = float_of(std::uint32_t(std::int32_t(bits_of(org[i])) + steps));
    }
}

void refine_and_offset(Triangle const& tri, unsigned code, Ray& ray, bool front)
{
    // The low two bits of the code name the axis k whose normal component was scaled to 1; u and v
    // are the next two axes in cyclic order, for k = 1 the axes 2 and 0.
    const unsigned k = code & 3u;
    const unsigned u = PlusOneMod3[k];
    const unsigned v = PlusOneMod3[k + 1];
    float const* p = tri.f;
    float* o = ray.org;
    float const* d = ray.dir;
    // The plane is x[k] + p[1] * x[u] + p[2] * x[v] = p[0], so t is the distance left from the
    // origin to it, in units of the ray's direction. The triangle must already be in its projected
    // form, not in vertices.
    const float t = (p[0] - o[k] - p[1] * o[u] - p[2] * o[v]) / (p[1] * d[u] + d[k] + p[2] * d[v]);
    // The front case pulls back an origin that has passed the plane, and the other case pushes on
    // one that has not reached it. An origin already on the wanted side stays where it is.
    if (front ? t < 0 : t > 0)
        for (int a = 0; a < 3; ++a)
            o[a] += t * d[a];
    const Vector n = tri.ScaledNormal(code);
    const float cd = n.x * d[0] + n.y * d[1] + n.z * d[2];
    // Front means the side the ray came from, so the offset has to oppose the direction; behind
    // means it has to follow it. The geometric normal is used here, whatever normal the caller
    // shades with.
    const bool against = front ? cd > 0 : cd < 0;
    offset(o, against ? Vector{-n.x, -n.y, -n.z} : n);
}

Ray lane_ray(SSE_Rays const& rays, int i)
{
    return Ray{{rays.dir_x[i], rays.dir_y[i], rays.dir_z[i]},
               {0, 0, 0},
               {rays.org_x[i], rays.org_y[i], rays.org_z[i]},
               0,
               rays.t_max[i]};
}

void store_lane(SSE_Rays& rays, int i, Ray const& r)
{
    // Only direction and origin go back; the lane's t_max keeps its value.
    rays.dir_x[i] = r.dir[0], rays.dir_y[i] = r.dir[1], rays.dir_z[i] = r.dir[2];
    rays.org_x[i] = r.org[0], rays.org_y[i] = r.org[1], rays.org_z[i] = r.org[2];
}

void lanes_of(__m128i v, std::int32_t out[4])
{
    std::memcpy(out, &v, 16);
}

} // namespace

Vector Triangle::ScaledNormal(unsigned code) const
{
    const float nu = f[1], nv = f[2];
    // Bits 0 and 1 select the axis that carries the 1, and bit 2 flips the whole normal. Any code
    // not listed yields the zero vector.
    switch (code) {
    case 0: return {1, nu, nv};
    case 1: return {nv, 1, nu};
    case 2: return {nu, nv, 1};
    case 4: return {-1, -nu, -nv};
    case 5: return {-nv, -1, -nu};
    case 6: return {-nu, -nv, -1};
    default: return {0, 0, 0};
    }
}

Vector Triangle::Normal(unsigned code) const
{
    Vector n = ScaledNormal(code);
    // The squared length is the same for each axis and sign: nu = nv = 2 gives length 3, so code 0
    // yields (1/3, 2/3, 2/3).
    const float r = 1.0f / std::sqrt(1 + f[1] * f[1] + f[2] * f[2]);
    return {n.x * r, n.y * r, n.z * r};
}

void Triangle::RefineAndOffsetFront(unsigned code, Ray& ray) const
{
    refine_and_offset(*this, code, ray, true);
}

void Triangle::RefineAndOffsetBehind(unsigned code, Ray& ray) const
{
    refine_and_offset(*this, code, ray, false);
}

V3D4 BoundaryBVH::Normal(__m128i ids) const
{
    std::int32_t id[4];
    lanes_of(ids, id);
    V3D4 out;
    for (int i = 0; i < 4; ++i) {
        const Vector n = triangles[id[i]].Normal(code_of(unsigned(id[i])));
        out.x[i] = n.x, out.y[i] = n.y, out.z[i] = n.z;
    }
    return out;
}

V3D4 BoundaryBVH::ScaledNormal(__m128i ids) const
{
    std::int32_t id[4];
    lanes_of(ids, id);
    V3D4 out;
    for (int i = 0; i < 4; ++i) {
        const Vector n = triangles[id[i]].ScaledNormal(code_of(unsigned(id[i])));
        out.x[i] = n.x, out.y[i] = n.y, out.z[i] = n.z;
    }
    return out;
}

void BoundaryBVH::GetUV(SSE_Intersection const& hits, SSE_Rays const& rays, __m128 out[2]) const
{
    float w1[4], w2[4];
    for (int i = 0; i < 4; ++i) {
        const unsigned code = code_of(unsigned(hits.id[i]));
        const unsigned k = code & 3u, u = PlusOneMod3[k], v = PlusOneMod3[k + 1];
        const Ray r = lane_ray(rays, i);
        float const* p = triangles[hits.id[i]].f;
        // Rebuilds the hit point on the two projected axes from t, so the rays must still hold the
        // origin and direction the hits were found with. Call this before the rays are offset,
        // reflected or refracted.
        const float hu = hits.t[i] * r.dir[u] + r.org[u] + p[3];
        const float hv = hits.t[i] * r.dir[v] + r.org[v] + p[4];
        w1[i] = (p[6] * hu - p[5] * hv) * 0.5f;
        w2[i] = (p[7] * hv - p[8] * hu) * 0.5f;
    }
    out[0] = _mm_loadu_ps(w1);
    out[1] = _mm_loadu_ps(w2);
}

void BoundaryBVH::RefineAndOffsetBehind(unsigned id, Ray& ray) const
{
    triangles[id].RefineAndOffsetBehind(code_of(id), ray);
}

void BoundaryBVH::RefineAndOffsetFront(__m128i ids, SSE_Rays& rays) const
{
    std::int32_t id[4];
    lanes_of(ids, id);
    for (int i = 0; i < 4; ++i) {
        Ray r = lane_ray(rays, i);
        triangles[id[i]].RefineAndOffsetFront(code_of(unsigned(id[i])), r);
        store_lane(rays, i, r);
    }
}

void BoundaryBVH::Reflect(unsigned id, Ray& ray) const
{
    Reflect(id, ray, triangles[id].Normal(code_of(id)));
}

void BoundaryBVH::Reflect(unsigned id, Ray& ray, Vector const& normal) const
{
    // Taken first, because the ray keeps its incoming direction until the offset, which needs it,
    // is done.
    const Vector d = unit_direction(ray);
    triangles[id].RefineAndOffsetFront(code_of(id), ray);
    set_direction(ray, reflect(d, normal));
}

void BoundaryBVH::Reflect(unsigned id, Ray& ray, Vector const& normal, float eta, float& reflectance) const
{
    const Vector d = unit_direction(ray);
    Vector t;
    float eta_used, c;
    const Vector r = reflect(d, normal);
    // The refracted direction serves only to weigh the reflection; total internal reflection has
    // no such direction and reflects everything.
    if (transmit(d, normal, eta, t, eta_used, c)) {
        float transmittance;
        fresnel_weights(r, t, normal, eta_used, reflectance, transmittance);
    } else {
        reflectance = 1;
    }
    triangles[id].RefineAndOffsetFront(code_of(id), ray);
    set_direction(ray, r);
}

void BoundaryBVH::Reflect(__m128i ids, SSE_Rays& rays, V3D4 const& normals) const
{
    std::int32_t id[4];
    lanes_of(ids, id);
    for (int i = 0; i < 4; ++i) {
        Ray r = lane_ray(rays, i);
        // Uses the estimate where the single-ray form divides exactly, so the two can differ in
        // the last digits.
        const float s = rsqrt_estimate(r.dir[0] * r.dir[0] + r.dir[1] * r.dir[1] + r.dir[2] * r.dir[2]);
        const Vector d = {r.dir[0] * s, r.dir[1] * s, r.dir[2] * s};
        triangles[id[i]].RefineAndOffsetFront(code_of(unsigned(id[i])), r);
        set_direction(r, reflect(d, {normals.x[i], normals.y[i], normals.z[i]}));
        store_lane(rays, i, r);
    }
}

bool BoundaryBVH::Refract(unsigned id, Ray& ray, float eta) const
{
    return Refract(id, ray, triangles[id].Normal(code_of(id)), eta);
}

bool BoundaryBVH::Refract(unsigned id, Ray& ray, Vector const& normal, float eta) const
{
    const Vector d = unit_direction(ray);
    Vector t;
    float eta_used, c;
    // Tested before the ray is touched, which is what leaves it unchanged on failure.
    if (!transmit(d, normal, eta, t, eta_used, c))
        return false;
    triangles[id].RefineAndOffsetBehind(code_of(id), ray);
    set_direction(ray, t);
    return true;
}

void BoundaryBVH::Refract(__m128i ids, SSE_Rays& rays, V3D4 const& normals, __m128 etas) const
{
    std::int32_t id[4];
    lanes_of(ids, id);
    float eta[4];
    _mm_storeu_ps(eta, etas);
    Vector d[4], n[4];
    float c[4];
    int entering = 0;
    for (int i = 0; i < 4; ++i) {
        const Ray r = lane_ray(rays, i);
        const float s = rsqrt_estimate(r.dir[0] * r.dir[0] + r.dir[1] * r.dir[1] + r.dir[2] * r.dir[2]);
        d[i] = {r.dir[0] * s, r.dir[1] * s, r.dir[2] * s};
        n[i] = {normals.x[i], normals.y[i], normals.z[i]};
        c[i] = dot(d[i], n[i]);
        // Counts the lanes that run against their normal. The shared path below needs 0 or 4, as
        // it picks one eta rule and one root sign for the whole packet.
        entering += c[i] < 0;
    }
    auto lane_by_lane = [&] {
        for (int i = 0; i < 4; ++i) {
            Ray r = lane_ray(rays, i);
            // The result is ignored: a lane with total internal reflection keeps its incoming ray.
            Refract(unsigned(id[i]), r, n[i], eta[i]);
            store_lane(rays, i, r);
        }
    };
    if (entering != 0 && entering != 4)
        return lane_by_lane();
    float eta_used[4], q[4];
    int total = 0;
    for (int i = 0; i < 4; ++i) {
        eta_used[i] = entering == 4 ? eta[i] : rcp_estimate(eta[i]);
        // This is 1 - k of the single-ray form, so a negative value marks total internal
        // reflection.
        q[i] = 1 - eta_used[i] * eta_used[i] * (1 - c[i] * c[i]);
        total += q[i] < 0;
    }
    if (total != 0 && total != 4)
        return lane_by_lane();
    for (int i = 0; i < 4; ++i) {
        Ray r = lane_ray(rays, i);
        // When no lane can refract, the whole packet is mirrored and its origins go to the front
        // side.
        if (total == 4) {
            triangles[id[i]].RefineAndOffsetFront(code_of(unsigned(id[i])), r);
            set_direction(r, {d[i].x - 2 * c[i] * n[i].x, d[i].y - 2 * c[i] * n[i].y, d[i].z - 2 * c[i] * n[i].z});
        } else {
            float root = std::sqrt(q[i]);
            // Here all lanes share the side, so the sign that transmit picks per ray is settled by
            // entering alone.
            if (entering == 0)
                root = -root;
            triangles[id[i]].RefineAndOffsetBehind(code_of(unsigned(id[i])), r);
            const float m = eta_used[i] * c[i] + root;
            set_direction(r, {eta_used[i] * d[i].x - m * n[i].x, eta_used[i] * d[i].y - m * n[i].y,
                              eta_used[i] * d[i].z - m * n[i].z});
        }
        store_lane(rays, i, r);
    }
}

int BoundaryBVH::Fresnel(unsigned id, Ray& reflected, Ray& refracted, Vector const& normal, float eta,
                         float& reflectance, float& transmittance) const
{
    const Vector d = unit_direction(reflected);
    const Vector r = reflect(d, normal);
    triangles[id].RefineAndOffsetFront(code_of(id), reflected);
    set_direction(reflected, r);
    Vector t;
    float eta_used, c;
    if (!transmit(d, normal, eta, t, eta_used, c)) {
        // Without a refracted ray both outputs carry the same origin and direction, and the return
        // value 1 tells the caller to trace just one. The t_max of refracted is left alone.
        std::memcpy(refracted.org, reflected.org, sizeof refracted.org);
        std::memcpy(refracted.dir, reflected.dir, sizeof refracted.dir);
        reflectance = 1;
        transmittance = 0;
        return 1;
    }
    // Relies on refracted still being the incoming ray: reflected has already been moved and
    // turned, so it could not supply the direction for this offset.
    triangles[id].RefineAndOffsetBehind(code_of(id), refracted);
    set_direction(refracted, t);
    fresnel_weights(r, t, normal, eta_used, reflectance, transmittance);
    return 2;
}

} // namespace RTI
} // namespace QV

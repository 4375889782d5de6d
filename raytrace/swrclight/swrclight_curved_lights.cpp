/*
 * Builds sphere and cylinder emitters from a light description, then draws, rates and hits points
 * on their surfaces. The constructors fix world-space size, area and uniform density, which the
 * const methods only read. Each sample_light_opt is paired with a pdf_light_opt that recomputes
 * the same density for a given point, so a change to the drawing must be made in both; the sphere
 * pair shares cone_cos, the cylinder pair view_from. Densities are per unit of surface area, and a
 * sampling return of 0 means no usable sample.
 */
#include "raytrace/swrclight/swrclight_curved_lights.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace SWRCLIGHT {

namespace {

const double TWO_PI_D = 6.283185307179586;

Vector origin_of(const RDIFF::Ray& r) { return Vector(r.origin[0], r.origin[1], r.origin[2]); }
Vector direction_of(const RDIFF::Ray& r) { return Vector(r.direction[0], r.direction[1], r.direction[2]); }

double ddot(const Vector& a, const Vector& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }

} // namespace

// ---- sphere

Sphere_light::Sphere_light(const Light_desc& desc) : Light(desc)
{
    // An uneven scale still yields a sphere: the mean length of the three transformed unit axes
    // scales the radius, so lengths 1, 2 and 3 with a radius of 1 give 2.
    m_radius = (length(world_vector(desc, 1, 0, 0)) + length(world_vector(desc, 0, 1, 0)) +
                length(world_vector(desc, 0, 0, -1))) *
               0.33333334f * desc.radius;
    m_inv_radius = 1.0f / m_radius;
    m_area = 12.566371f * m_radius * m_radius;
    m_pdf = 1.0f / m_area;
    make_edf(desc.emission);
}

unsigned Sphere_light::sample_light(const double* u, Vector* point, Vector* normal, float* density) const
{
    // Equal steps in height cut equal areas from a sphere, so a cosine linear in u[0] is uniform
    // over the surface: u[0] = 0.25 gives 0.5.
    const double cos_t = 1 - 2 * u[0];
    const double rad = 1 - cos_t * cos_t;
    const double sin_t = rad > 0 ? std::sqrt(rad) : 0;
    const double phi = TWO_PI_D * u[1];
    const Vector n(float(sin_t * std::cos(phi)), float(cos_t), float(-sin_t * std::sin(phi)));
    *point = m_position + n * m_radius;
    if (normal)
        *normal = n;
    if (density)
        *density = m_pdf;
    return LIGHT_SAMPLE;
}

float Sphere_light::pdf_light(const Vector&) const { return m_pdf; }

bool Sphere_light::intersect(const Vector& d, const Vector& w, double* t) const
{
    // h is the distance along d to the point nearest the centre, which holds only for a unit d.
    // With radius 1 and the centre 3 ahead, h = 3, m = 9, o = 0 and k = 1, so the hit is at 2;
    // from the centre itself it is at h + k = 1.
    const double h = ddot(w, d), m = ddot(w, w), l = double(m_radius) * m_radius;
    if (h < 0 && l < m)
        return false;
    const double o = m - h * h;
    if (l < o)
        return false;
    const double k = std::sqrt(l - o);
    *t = m > l ? h - k : h + k;
    return true;
}

bool Sphere_light::intersect(const RDIFF::Ray& ray, float t_min, float t_max, float* distance, Vector* point,
                             Vector* normal) const
{
    const Vector o = origin_of(ray), d = direction_of(ray);
    double t = 0;
    // The accepted range is half open: a hit at t_min counts, one at t_max does not. The outputs
    // stay untouched on a miss.
    if (!intersect(d, m_position - o, &t) || t < t_min || t >= t_max)
        return false;
    *distance = float(t);
    *point = o + d * float(t);
    *normal = (*point - m_position) * m_inv_radius;
    normalize_safe(normal);
    return true;
}

// The cosine of the cone drawn from p: the cone the sphere subtends, narrowed to the spread.
double Sphere_light::cone_cos(const Vector& p) const
{
    const Vector w = m_position - p;
    // Squared cosine of the subtended half angle: radius 3 at distance 5 gives 1 - 9/25 = 0.64, so
    // 0.8. The larger cosine is the narrower cone, hence the max below; a NaN spread means no
    // narrowing.
    const double rad = 1 - double(m_radius) * m_radius / ddot(w, w);
    const double cos_max = rad > 0 ? std::sqrt(rad) : 0;
    return std::isnan(m_spread_cos) ? cos_max : std::max(cos_max, double(m_spread_cos));
}

unsigned Sphere_light::sample_light_opt(const double* u, const Vector& p, const Vector&, Vector* point,
                                        Vector* normal, float* density) const
{
    const Vector w = m_position - p;
    // From inside, all of the sphere faces the point.
    if (ddot(w, w) <= double(m_radius) * m_radius)
        return sample_light(u, point, normal, density);
    const double c_m = cone_cos(p);
    // An empty cone, as when a very distant sphere rounds the cosine to 1, would make the density
    // divide by zero. The negated test also rejects NaN.
    if (!(c_m < 1))
        return 0;
    Vector wn = w;
    normalize_safe(&wn);
    // Either form is perpendicular to wn; choosing by the larger of x and y keeps the vector from
    // being zero, even for wn along z.
    Vector e1 = std::fabs(wn.y) > std::fabs(wn.x) ? Vector(0, -wn.z, wn.y) : Vector(wn.z, 0, -wn.x);
    normalize_safe(&e1);
    const Vector e2 = cross(e1, wn);
    const double phi = -TWO_PI_D * u[1];
    // A cosine linear in u[0] is uniform in solid angle: with c_m = 0.8, u[0] = 0.5 gives 0.9.
    const float cos_t = float((1 - u[0]) + u[0] * c_m);
    const float sin_t = std::sqrt(std::max(0.0f, 1 - cos_t * cos_t));
    const Vector dir = e1 * float(std::cos(phi) * sin_t) + e2 * float(std::sin(phi) * sin_t) + wn * cos_t;
    double t = 0;
    // A direction on the rim of the cone can miss the sphere through rounding.
    if (!intersect(dir, w, &t))
        return 0;
    *point = p + dir * float(t);
    Vector nn = (*point - m_position) * m_inv_radius;
    normalize_safe(&nn);
    if (normal)
        *normal = nn;
    if (!density)
        return LIGHT_SAMPLE;
    const Vector to = p - *point;
    // The solid-angle density 1 / (2 pi (1 - c_m)) becomes an area density through cosine over
    // squared distance. On the near side dir and nn oppose each other, so the minus sign makes the
    // result positive.
    const double pdf = ddot(dir, nn) / (ddot(to, to) * (-TWO_PI_D) * (1 - c_m));
    if (!(pdf > 0))
        return 0;
    *density = float(pdf);
    return LIGHT_SAMPLE;
}

float Sphere_light::pdf_light_opt(const Vector& p, const Vector&, const Vector& q) const
{
    const Vector w = m_position - p;
    if (ddot(w, w) <= double(m_radius) * m_radius)
        return m_pdf;
    const double c_m = cone_cos(p);
    const Vector pq = p - q, qc = q - m_position;
    const double dist2 = ddot(pq, pq), dist = std::sqrt(dist2);
    const double cos_q = ddot(pq, qc) / (dist * m_radius);
    // Points turned away from p, or outside the spread, are never drawn.
    if (!(cos_q > 0) || !(c_m < 1))
        return 0;
    // Compares the angle between q and the cone's axis, as seen from p, with the cone; the slack
    // keeps rounded rim samples from getting density 0.
    if (-ddot(pq, w) / (dist * std::sqrt(ddot(w, w))) < c_m - 1e-6)
        return 0;
    return float(cos_q / (dist2 * TWO_PI_D * (1 - c_m)));
}

// ---- cylinder

Cylinder_light::Cylinder_light() : m_axis(0.0f), m_axis_u(0.0f), m_axis_v(0.0f) {}

Cylinder_light::Cylinder_light(const Light_desc& desc) : Light(desc)
{
    // size_x is half the length. m_direction keeps the full length, so m_position + m_direction *
    // x runs from end to end for x in 0 to 1, once m_position has moved from the middle to the
    // near end below.
    const Vector a = world_vector(desc, 2.0 * desc.size_x, 0, 0);
    m_direction = a;
    m_length = length(a);
    m_axis = a * (1.0f / m_length);
    Vector ev = world_vector(desc, 0, 1, 0), ed = world_vector(desc, 0, 0, -1);
    // Measured before make_safe_basis receives the vectors by pointer, because the radius needs
    // their transformed lengths.
    const float lv = length(ev), ld = length(ed);
    make_safe_basis(m_axis, &ev, &ed);
    m_axis_u = ev;
    m_axis_v = ed;
    m_radius = (lv + ld) * 0.5f * desc.radius;
    m_inv_radius = 1.0f / m_radius;
    m_position = m_position - a * 0.5f;
    m_area = 6.2831855f * m_length * m_radius;
    m_pdf = 1.0f / m_area;
    make_edf(desc.emission);
}

void Cylinder_light::capped_cylinder(const Light_desc& desc, std::unique_ptr<Cylinder_light>* side,
                                     std::unique_ptr<Disc_light>* top, std::unique_ptr<Disc_light>* bottom)
{
    std::unique_ptr<Cylinder_light> c(new Cylinder_light(desc));
    // The caps take position, axis and radius from the finished side, so they are built before c
    // is moved out.
    std::unique_ptr<Disc_light> t(
        new Disc_light(desc, c->get_position() + c->get_direction(), c->get_axis(), c->get_radius()));
    std::unique_ptr<Disc_light> b(new Disc_light(desc, c->get_position(), -c->get_axis(), c->get_radius()));
    *side = std::move(c);
    *top = std::move(t);
    *bottom = std::move(b);
}

unsigned Cylinder_light::sample_light(const double* u, Vector* point, Vector* normal, float* density) const
{
    // Here u[1] picks the angle and u[0] the height; sample_light_opt uses them the other way
    // round.
    const double phi = TWO_PI_D * u[1];
    const Vector n = m_axis_u * float(std::cos(phi)) + m_axis_v * float(std::sin(phi));
    *point = m_position + m_direction * float(u[0]) + n * m_radius;
    if (normal)
        *normal = n;
    if (density)
        *density = m_pdf;
    return LIGHT_SAMPLE;
}

float Cylinder_light::pdf_light(const Vector&) const { return m_pdf; }

bool Cylinder_light::intersect(const RDIFF::Ray& ray, float t_min, float t_max, float* distance, Vector* point,
                               Vector* normal) const
{
    const Vector o = origin_of(ray), d = direction_of(ray);
    const Vector c = cross(m_axis, d);
    // Squared sine of the angle between ray and axis for a unit direction; a ray parallel to the
    // axis cannot cross the side.
    const float t2 = dot(c, c);
    if (t2 == 0)
        return false;
    const Vector q = m_position - o;
    const float w = dot(c, q);
    const float r2 = m_radius * m_radius;
    // w * w / t2 is the squared distance between the ray's line and the axis; a grazing ray counts
    // as a miss.
    if (w * w >= r2 * t2)
        return false;
    const Vector e = cross(c, m_axis);
    const float half = std::sqrt((r2 - w * w / t2) * dot(e, e)) / dot(d, e);
    const float mid = -dot(c, cross(q, m_axis)) / t2;
    float t = mid - half;
    // The far crossing lies beyond the near one, so it need not be tried either.
    if (t_max <= t)
        return false;
    Vector hit = o + d * t;
    float h = dot(hit - m_position, m_axis);
    // A ray through an open end passes the near crossing outside the length and may still strike
    // the inner wall at the far one. The normal points outwards in both cases.
    if (h < 0 || h > m_length || t_min > t) {
        t = mid + half;
        if (t_min > t || t_max <= t)
            return false;
        hit = o + d * t;
        h = dot(hit - m_position, m_axis);
        if (h < 0 || h > m_length)
            return false;
    }
    *distance = t;
    *point = hit;
    *normal = ((hit - m_position) - m_axis * h) * m_inv_radius;
    return true;
}

bool Cylinder_light::view_from(const Vector& p, View* v) const
{
    v->d0 = p - m_position;
    const float hb = length(v->d0), ht = length(p - (m_position + m_direction));
    // m_direction is not a unit vector, hence the division by the squared length.
    v->rp = v->d0 - m_direction * (dot(m_direction, v->d0) / (m_length * m_length));
    v->k = length(v->rp);
    // Inside the tube (or on the axis) the outside of the side is out of sight.
    if (!(v->k > m_radius * (1 + 1e-6f)))
        return false;
    v->m = std::sqrt(v->k * v->k - m_radius * m_radius);
    // Positive when p is closer to the near end: distances 3 and 5 give n = 0.25.
    v->n = (ht - hb) / (hb + ht);
    return std::isfinite(v->n) && v->m > 0;
}

unsigned Cylinder_light::sample_light_opt(const double* u, const Vector& p, const Vector&, Vector* point,
                                          Vector* normal, float* density) const
{
    View v;
    if (!view_from(p, &v))
        return 0;
    // Halfway between the ends the preference vanishes and the height is drawn uniformly.
    float tau, s;
    if (std::fabs(v.n) < 1e-6f) {
        tau = float(u[1]);
        s = 0.5f;
    } else {
        // Inverts the integral of a height density proportional to s = (1 + n) / 2 - n * tau. For
        // n = 0.5 and u[1] = 0.5, s is about 0.559 and tau about 0.382. The division by n is why
        // small n has its own branch.
        const float rad = 0.25f * (1 + v.n) * (1 + v.n) - v.n * float(u[1]);
        s = rad > 0 ? std::sqrt(rad) : 0.0f;
        tau = std::min(1.0f, std::max(0.0f, (0.5f * (1 + v.n) - s) / v.n));
    }
    // The visible arc ends where the tangents from p touch: k = 5 and radius 3 give m = 4, so the
    // sine spans -0.8 to 0.8.
    const float sin_a = float((2 * u[0] - 1) * v.m / v.k);
    const float cos_a = std::sqrt(std::max(0.0f, 1 - sin_a * sin_a));
    // y and z are the unit direction from the axis towards p in the cross-section; the next step
    // turns it by the drawn angle.
    const float y = dot(v.d0, m_axis_u) / v.k, z = dot(v.d0, m_axis_v) / v.k;
    Vector n = m_axis_u * (y * cos_a - z * sin_a) + m_axis_v * (z * cos_a + y * sin_a);
    normalize_safe(&n);
    *point = m_position + n * m_radius + m_direction * tau;
    if (normal)
        *normal = n;
    if (density) {
        // Product of the arc density k * cos_a / (2 * m * radius) and the height density 2 * s /
        // length.
        const float d = v.k * s * cos_a / (m_radius * v.m * m_length);
        if (!(d > 0) || !std::isfinite(d))
            return 0;
        *density = d;
    }
    return LIGHT_SAMPLE;
}

float Cylinder_light::pdf_light_opt(const Vector& p, const Vector&, const Vector& q) const
{
    View v;
    if (!view_from(p, &v))
        return 0;
    const Vector rel = q - m_position;
    const float x = dot(rel, m_direction) / (m_length * m_length);
    const Vector rq = rel - m_direction * x;
    const float lq = length(rq);
    const float cos_a = dot(v.rp, rq) / (v.k * lq);
    // Only the visible arc between the ends is drawn.
    const float eps = 1e-5f;
    // The cosine limit radius / k is the same tangent edge that bounds the drawn sine.
    if (x < -eps || x > 1 + eps || !(cos_a >= m_radius / v.k - eps))
        return 0;
    // Must use the same threshold and line as sample_light_opt, or the two densities disagree.
    const float s = std::fabs(v.n) < 1e-6f ? 0.5f : 0.5f * (1 + v.n) - v.n * x;
    const float d = s * v.k * cos_a / (m_radius * m_length * v.m);
    return std::isfinite(d) && d > 0 ? d : 0.0f;
}

} // namespace SWRCLIGHT
} // namespace QV

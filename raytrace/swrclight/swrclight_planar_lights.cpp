/*
 * Implements two flat area lights, a rectangle and a disc, that are sampled uniformly or, when the
 * spread cosine is positive, only where a cone from the shading point meets the light. That cone's
 * footprint is worked out by one helper per shape, which both the sampler and its density function
 * call, so the two must keep agreeing on the region and its area. Ray tests solve for the light's
 * plane first and then check the hit against the outline. The constructors precompute the values
 * all of this reads.
 */
#include "raytrace/swrclight/swrclight_planar_lights.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace SWRCLIGHT {

namespace {

const double QUARTER_PI = 0.7853981633974483;

Vector origin_of(const RDIFF::Ray& r) { return Vector(r.origin[0], r.origin[1], r.origin[2]); }
Vector direction_of(const RDIFF::Ray& r) { return Vector(r.direction[0], r.direction[1], r.direction[2]); }

// For a cosine of 0.6 this is 0.8 / 0.6, about 1.33. The max keeps a cosine rounded just above 1
// from giving the root of a negative number. The samplers use the result only when the cosine is
// positive.
float tan_of_spread(float c) { return std::sqrt(std::max(0.0f, 1.0f - c * c)) / c; }

// Points in front of and behind the plane see the same footprint, so that the bounds stay
// ordered and the samples on the light.
float footprint_radius(float height, float tan_spread) { return std::fabs(height) * tan_spread; }

} // namespace

// Maps concentric squares to concentric circles, which keeps equal areas equal, so uniform input
// gives uniform points on the disc. The coordinate with the larger magnitude sets the radius and
// the ratio sets the angle: (0.25, 0.5) becomes a = 0.5, b = 0 and lands on (0.5, 0). In each
// branch the divisor is nonzero, and the centre is handled last.
void concentric_disc(double u0, double u1, double* x, double* y)
{
    const double a = 1 - 2 * u0, b = 1 - 2 * u1;
    double r, phi;
    if (a > -b) {
        if (a > b) {
            r = a;
            phi = QUARTER_PI * (b / a);
        } else {
            r = b;
            phi = QUARTER_PI * (2 - a / b);
        }
    } else if (a < b) {
        r = -a;
        phi = QUARTER_PI * (4 + b / a);
    } else if (b != 0) {
        r = -b;
        phi = QUARTER_PI * (6 - a / b);
    } else {
        *x = *y = 0;
        return;
    }
    *x = r * std::cos(phi);
    *y = r * std::sin(phi);
}

// ---- rectangle

Rectangle_light::Rectangle_light(const Light_desc& desc) : Light(desc)
{
    m_edge_u = world_vector(desc, desc.size_x, 0, 0);
    m_edge_v = world_vector(desc, 0, desc.size_y, 0);
    Vector normal = cross(m_edge_u, m_edge_v);
    m_area = length(normal);
    m_pdf = 1.0f / m_area;
    m_inv_len_u = 1.0f / length(m_edge_u);
    m_inv_len_v = 1.0f / length(m_edge_v);
    // The light faces local -z. In an unrotated frame with positive sizes the cross product of the
    // edges points along +z, so it is turned round here.
    if (dot(normal, world_vector(desc, 0, 0, -1)) < 0)
        normal = -normal;
    // Moves the position from the centre to a corner, so that the fractions along the two edges
    // run from 0 to 1. Everything below, and each method of this class, takes m_position as that
    // corner.
    m_position = Vector(float(double(m_position.x) - (double(m_edge_u.x) + m_edge_v.x) * 0.5),
                        float(double(m_position.y) - (double(m_edge_u.y) + m_edge_v.y) * 0.5),
                        float(double(m_position.z) - (double(m_edge_u.z) + m_edge_v.z) * 0.5));
    // The normal's length is the area, so multiplying by the reciprocal area makes it a unit
    // vector without another square root.
    m_direction = normal * m_pdf;
    m_tan_spread = tan_of_spread(m_spread_cos);
    make_edf(desc.emission);
    m_plane_offset = dot(m_direction, m_position);
    const Vector& n = m_direction;
    // Picks the two axes that remain after dropping the one where the normal is largest. The
    // rectangle keeps the most area in that projection, which keeps the determinant below well
    // away from zero.
    if (std::fabs(n.x) > std::fabs(n.y) && std::fabs(n.x) > std::fabs(n.z)) {
        m_axis0 = 1;
        m_axis1 = 2;
    } else if (std::fabs(n.y) > std::fabs(n.z)) {
        m_axis0 = 0;
        m_axis1 = 2;
    } else {
        m_axis0 = 0;
        m_axis1 = 1;
    }
    const float eu0 = m_edge_u[m_axis0], eu1 = m_edge_u[m_axis1];
    const float ev0 = m_edge_v[m_axis0], ev1 = m_edge_v[m_axis1];
    const float det = eu0 * ev1 - ev0 * eu1;
    // Inverts the 2x2 matrix of projected edges, so that intersect can turn an offset from the
    // corner into edge fractions. Edges of 2 along x and 4 along y give a determinant of 8 and the
    // entries 0.5, 0, 0, 0.25; the offset (1, 1) then has fractions 0.5 and 0.25.
    if (det != 0) {
        m_inv_edges[0] = ev1 / det;
        m_inv_edges[1] = -ev0 / det;
        m_inv_edges[2] = -eu1 / det;
        m_inv_edges[3] = eu0 / det;
    } else {
        m_inv_edges[0] = eu0;
        m_inv_edges[1] = ev0;
        m_inv_edges[2] = eu1;
        m_inv_edges[3] = ev1;
    }
}

unsigned Rectangle_light::sample_light(const double* u, Vector* point, Vector* normal, float* density) const
{
    *point = m_position + Vector(float(m_edge_u.x * u[0]), float(m_edge_u.y * u[0]), float(m_edge_u.z * u[0])) +
             Vector(float(m_edge_v.x * u[1]), float(m_edge_v.y * u[1]), float(m_edge_v.z * u[1]));
    if (normal)
        *normal = m_direction;
    if (density)
        *density = m_pdf;
    return LIGHT_SAMPLE;
}

float Rectangle_light::pdf_light(const Vector&) const { return m_pdf; }

// Finds the square around the cone's circle on the plane, as fractions of the edges clipped to the
// light. With an edge of length 2, the foot of the perpendicular 0.5 along it and a radius of
// 0.25, the span is 0.125 to 0.375. Projecting on each edge separately takes the edges to be at
// right angles.
void Rectangle_light::compute_bounds(const Vector& p, float lo[2], float hi[2]) const
{
    const float h = dot(m_direction, p - m_position);
    const float s = footprint_radius(h, m_tan_spread);
    const Vector f = p - m_direction * h - m_position;
    const float pu = dot(f, m_edge_u) * m_inv_len_u, pv = dot(f, m_edge_v) * m_inv_len_v;
    lo[0] = std::max(0.0f, (pu - s) * m_inv_len_u);
    lo[1] = std::max(0.0f, (pv - s) * m_inv_len_v);
    hi[0] = std::min(1.0f, (pu + s) * m_inv_len_u);
    hi[1] = std::min(1.0f, (pv + s) * m_inv_len_v);
}

// A footprint that misses the rectangle along either edge covers none of it, even where both
// spans come out reversed.
float Rectangle_light::footprint_area(const Vector& p, float lo[2], float hi[2]) const
{
    compute_bounds(p, lo, hi);
    const float a = hi[0] - lo[0], b = hi[1] - lo[1];
    // Written as negated comparisons so that a NaN span also counts as empty.
    if (!(a > 0) || !(b > 0))
        return 0;
    return a * b * m_area;
}

unsigned Rectangle_light::sample_light_opt(const double* u, const Vector& p, const Vector&, Vector* point,
                                           Vector* normal, float* density) const
{
    // A spread cosine that is zero, negative or NaN gives no cone to narrow the draw, so the whole
    // light is sampled. pdf_light_opt makes the same choice.
    if (!(m_spread_cos > 0))
        return sample_light(u, point, normal, density);
    float lo[2], hi[2];
    const float area = footprint_area(p, lo, hi);
    // Returning 0 tells the caller there is no sample; point, normal and density are left
    // unwritten.
    if (!(area > 0))
        return 0;
    const double s = lo[0] + double(hi[0] - lo[0]) * u[0], t = lo[1] + double(hi[1] - lo[1]) * u[1];
    *point = m_position + Vector(float(m_edge_u.x * s), float(m_edge_u.y * s), float(m_edge_u.z * s)) +
             Vector(float(m_edge_v.x * t), float(m_edge_v.y * t), float(m_edge_v.z * t));
    if (normal)
        *normal = m_direction;
    if (density)
        *density = 1.0f / area;
    return LIGHT_SAMPLE;
}

float Rectangle_light::pdf_light_opt(const Vector& p, const Vector&, const Vector& q) const
{
    if (!(m_spread_cos > 0))
        return pdf_light(q);
    float lo[2], hi[2];
    const float area = footprint_area(p, lo, hi);
    if (!(area > 0))
        return 0;
    // Only the footprint is ever drawn.
    const Vector r = q - m_position;
    // Dividing twice by the edge length turns the projection into a fraction, the unit of lo and
    // hi. The small tolerance lets a point drawn at the border pass after rounding.
    const float s = dot(r, m_edge_u) * m_inv_len_u * m_inv_len_u, t = dot(r, m_edge_v) * m_inv_len_v * m_inv_len_v;
    const float eps = 1e-5f;
    if (s < lo[0] - eps || s > hi[0] + eps || t < lo[1] - eps || t > hi[1] + eps)
        return 0;
    return 1.0f / area;
}

bool Rectangle_light::intersect(const RDIFF::Ray& ray, float t_min, float t_max, float* distance, Vector* point,
                                Vector* normal) const
{
    const Vector o = origin_of(ray), d = direction_of(ray);
    const float t = (m_plane_offset - dot(m_direction, o)) / dot(m_direction, d);
    // A ray parallel to the plane divides by zero. The negated first test rejects the NaN this can
    // give, and the range tests reject either infinity. The accepted range includes t_min but not
    // t_max, and both faces can be hit.
    if (!(t_min <= t) || t >= t_max)
        return false;
    const Vector hit = o + d * t;
    const float l0 = hit[m_axis0] - m_position[m_axis0], l1 = hit[m_axis1] - m_position[m_axis1];
    const float s = m_inv_edges[0] * l0 + m_inv_edges[1] * l1, tt = m_inv_edges[2] * l0 + m_inv_edges[3] * l1;
    if (!(s >= 0 && s <= 1 && tt >= 0 && tt <= 1))
        return false;
    *distance = t;
    *point = hit;
    *normal = m_direction;
    return true;
}

// ---- disc

Disc_light::Disc_light(const Light_desc& desc) : Light(desc), m_axis_u(0.0f), m_axis_v(0.0f)
{
    m_radius = desc.radius;
    Vector normal = world_vector(desc, 0, 0, -1);
    normalize_safe(&normal);
    m_direction = normal;
    m_plane_offset = dot(normal, m_position);
    Vector eu = world_vector(desc, 1, 0, 0), ev = world_vector(desc, 0, 1, 0);
    // Takes the mean of the two axis scales, so scales of 2 and 4 triple the radius and the light
    // stays a circle. The lengths must be read before make_safe_basis, which normalizes the axes.
    m_radius *= (length(eu) + length(ev)) * 0.5f;
    make_safe_basis(normal, &eu, &ev);
    m_axis_u = eu;
    m_axis_v = ev;
    init(desc);
}

Disc_light::Disc_light(const Light_desc& desc, const Vector& centre, const Vector& normal, float radius)
    : Light(desc), m_axis_u(0.0f), m_axis_v(0.0f)
{
    // This form replaces the description's placement with the given one. The normal has to be of
    // unit length, since it serves as the plane's normal and the axes are derived from it alone.
    m_position = centre;
    m_direction = normal;
    m_axis_u = std::fabs(normal.y) > std::fabs(normal.x) ? Vector(0, -normal.z, normal.y)
                                                         : Vector(normal.z, 0, -normal.x);
    normalize_safe(&m_axis_u);
    m_axis_v = cross(m_axis_u, normal);
    m_plane_offset = dot(normal, centre);
    m_radius = radius;
    init(desc);
}

// Both constructors call this last, because the area and density depend on the final radius.
void Disc_light::init(const Light_desc& desc)
{
    m_area = 3.1415927f * m_radius * m_radius;
    m_pdf = 1.0f / m_area;
    m_tan_spread = tan_of_spread(m_spread_cos);
    make_edf(desc.emission);
}

unsigned Disc_light::sample_light(const double* u, Vector* point, Vector* normal, float* density) const
{
    double x, y;
    concentric_disc(u[0], u[1], &x, &y);
    *point = m_position + m_axis_u * float(m_radius * x) + m_axis_v * float(m_radius * y);
    if (normal)
        *normal = m_direction;
    if (density)
        *density = m_pdf;
    return LIGHT_SAMPLE;
}

float Disc_light::pdf_light(const Vector&) const { return m_pdf; }

// Compares the cone's circle, of radius s around the foot of the perpendicular, with the disc. For
// a disc of radius 1, rho = 0.5 with s = 2 is WHOLE, rho = 0.5 with s = 0.25 is INSIDE, rho = 2
// with s = 0.5 is NONE and rho = 1 with s = 0.5 is BAND. When there is no positive spread, s is
// left unset and WHOLE is returned.
Disc_light::Footprint Disc_light::footprint(const Vector& p, Vector* foot, Vector* rel, float* rho, float* s) const
{
    const float h = dot(m_direction, p - m_position);
    *foot = p - m_direction * h;
    *rel = *foot - m_position;
    *rho = length(*rel);
    if (!(m_spread_cos > 0))
        return WHOLE;
    *s = footprint_radius(h, m_tan_spread);
    // In the light's own plane the cone covers nothing.
    if (!(*s > 0))
        return NONE;
    const float r = m_radius;
    if (*s >= *rho + r)
        return WHOLE;
    if (*rho >= *s + r)
        return NONE;
    if (*rho <= r - *s)
        return INSIDE;
    // Here rho is above zero, as a circle centred on the disc falls under one of the earlier
    // cases. The callers rely on this when they divide by rho.
    return BAND;
}

unsigned Disc_light::sample_light_opt(const double* u, const Vector& p, const Vector&, Vector* point,
                                      Vector* normal, float* density) const
{
    Vector foot, rel;
    float rho = 0, s = 0, d = 0;
    switch (footprint(p, &foot, &rel, &rho, &s)) {
    case WHOLE:
        return sample_light(u, point, normal, density);
    case NONE:
        return 0;
    case INSIDE: {
        double x, y;
        // The circle lies wholly on the light, so it is sampled around the foot and not around the
        // light's centre.
        concentric_disc(u[0], u[1], &x, &y);
        *point = foot + m_axis_u * float(s * x) + m_axis_v * float(s * y);
        d = 1.0f / (3.1415927f * s * s);
        break;
    }
    case BAND: {
        Vector across = cross(rel, m_direction);
        normalize_safe(&across);
        // Draws from a rectangle that encloses the overlap: along rel from rho - s to the rim, and
        // across it by m to either side. For radius 1, rho = 1 and s = 0.5 it spans 0.5 to 1 by
        // -0.5 to 0.5, an area of 0.5 and a density of 2.
        const float m = std::min(s, m_radius);
        const float lateral = float(m * (1 - 2 * u[0]));
        const float radial = float((rho - s + (m_radius - rho + s) * u[1]) / rho);
        *point = m_position + rel * radial + across * lateral;
        const Vector off = *point - m_position;
        // The rectangle reaches beyond the disc at its corners. Such a draw fails, and the density
        // stays that of the full rectangle, so a caller must count the failure as a zero and not
        // draw again.
        if (dot(off, off) > m_radius * m_radius)
            return 0;
        d = 1.0f / (2 * m * (m_radius - rho + s));
        break;
    }
    }
    if (normal)
        *normal = m_direction;
    if (density)
        *density = d;
    return LIGHT_SAMPLE;
}

float Disc_light::pdf_light_opt(const Vector& p, const Vector&, const Vector& q) const
{
    Vector foot, rel;
    float rho = 0, s = 0;
    const float eps = 1e-5f * std::max(1.0f, m_radius);
    switch (footprint(p, &foot, &rel, &rho, &s)) {
    case WHOLE:
        return pdf_light(q);
    case NONE:
        return 0;
    case INSIDE: {
        // Only the footprint is ever drawn.
        const Vector off = q - foot;
        if (length(off) > s + eps)
            return 0;
        return 0.31830987f / (s * s);
    }
    // Repeats the sampler's rectangle in terms of distances along and across rel. Whether q lies
    // on the disc is not tested, so q is expected to be a point of the light.
    case BAND: {
        const Vector off = q - m_position;
        Vector along = rel * (1.0f / rho);
        Vector across = cross(rel, m_direction);
        normalize_safe(&across);
        const float a = dot(off, along), b = dot(off, across);
        const float m = std::min(s, m_radius);
        if (a < rho - s - eps || a > m_radius + eps || std::fabs(b) > m + eps)
            return 0;
        return 0.5f / ((m_radius - rho + s) * m);
    }
    }
    return 0;
}

bool Disc_light::intersect(const RDIFF::Ray& ray, float t_min, float t_max, float* distance, Vector* point,
                           Vector* normal) const
{
    const Vector o = origin_of(ray), d = direction_of(ray);
    const float t = (m_plane_offset - dot(m_direction, o)) / dot(m_direction, d);
    if (!(t_min <= t) || t >= t_max)
        return false;
    const Vector hit = o + d * t;
    const Vector off = hit - m_position;
    // Comparing squares avoids a root, and a hit exactly on the rim counts. The outputs are
    // written only after this test has passed.
    if (dot(off, off) > m_radius * m_radius)
        return false;
    *distance = t;
    *point = hit;
    *normal = m_direction;
    return true;
}

} // namespace SWRCLIGHT
} // namespace QV

#ifndef RAYTRACE_SWRCLIGHT_SWRCLIGHT_PLANAR_LIGHTS_H
#define RAYTRACE_SWRCLIGHT_SWRCLIGHT_PLANAR_LIGHTS_H

// The planar area lights: rectangles and discs. Each samples its area uniformly, or, when the
// light has a spread (a cone of emission), only the part of its surface inside the cone's
// footprint seen from the shading point, with the matching density per unit area.

#include "raytrace/swrclight/swrclight_light.h"

namespace QV {
namespace SWRCLIGHT {

class Rectangle_light : public Light
{
public:
    explicit Rectangle_light(const Light_desc& desc);

    unsigned sample_light_opt(const double* u, const Vector& p, const Vector& n, Vector* point, Vector* normal,
                              float* density) const override;
    float pdf_light_opt(const Vector& p, const Vector& n, const Vector& point) const override;
    unsigned sample_light(const double* u, Vector* point, Vector* normal, float* density) const override;
    float pdf_light(const Vector& point) const override;
    bool intersect(const RDIFF::Ray& ray, float t_min, float t_max, float* distance, Vector* point,
                   Vector* normal) const override;

    // The part of the rectangle, in edge parameters, under the spread footprint seen from p;
    // empty (hi below lo) when the footprint misses it.
    void compute_bounds(const Vector& p, float lo[2], float hi[2]) const;
    const Vector& get_edge_u() const { return m_edge_u; }
    const Vector& get_edge_v() const { return m_edge_v; }

private:
    float footprint_area(const Vector& p, float lo[2], float hi[2]) const;

    Vector m_edge_u, m_edge_v;
    float m_inv_len_u = 0, m_inv_len_v = 0;
    float m_tan_spread = 0;
    float m_pdf = 0;
    float m_plane_offset = 0;
    int m_axis0 = 0, m_axis1 = 1;
    float m_inv_edges[4] = {0, 0, 0, 0};
};

class Disc_light : public Light
{
public:
    explicit Disc_light(const Light_desc& desc);
    // A cap of a cylinder: the description's light with its own centre, normal and radius.
    Disc_light(const Light_desc& desc, const Vector& centre, const Vector& normal, float radius);

    unsigned sample_light_opt(const double* u, const Vector& p, const Vector& n, Vector* point, Vector* normal,
                              float* density) const override;
    float pdf_light_opt(const Vector& p, const Vector& n, const Vector& point) const override;
    unsigned sample_light(const double* u, Vector* point, Vector* normal, float* density) const override;
    float pdf_light(const Vector& point) const override;
    bool intersect(const RDIFF::Ray& ray, float t_min, float t_max, float* distance, Vector* point,
                   Vector* normal) const override;

    float get_radius() const { return m_radius; }

private:
    void init(const Light_desc& desc);
    enum Footprint { WHOLE, NONE, INSIDE, BAND };
    Footprint footprint(const Vector& p, Vector* foot, Vector* rel, float* rho, float* s) const;

    float m_radius = 0;
    float m_tan_spread = 0;
    float m_pdf = 0;
    Vector m_axis_u, m_axis_v;
    float m_plane_offset = 0;
};

// The concentric mapping of the unit square onto the unit disc.
void concentric_disc(double u0, double u1, double* x, double* y);

} // namespace SWRCLIGHT
} // namespace QV

#endif

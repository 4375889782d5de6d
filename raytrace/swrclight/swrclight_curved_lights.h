#ifndef RAYTRACE_SWRCLIGHT_SWRCLIGHT_CURVED_LIGHTS_H
#define RAYTRACE_SWRCLIGHT_SWRCLIGHT_CURVED_LIGHTS_H

// The curved area lights: spheres and open cylinders (only the side emits). Each samples its
// surface uniformly without a shading point; for a shading point only the part that point
// can see: the sphere through the cone of directions it subtends, the cylinder over its
// visible arc with a linear preference for the nearer end.

#include "raytrace/swrclight/swrclight_light.h"
#include "raytrace/swrclight/swrclight_planar_lights.h"

#include <memory>

namespace QV {
namespace SWRCLIGHT {

class Sphere_light : public Light
{
public:
    explicit Sphere_light(const Light_desc& desc);

    unsigned sample_light_opt(const double* u, const Vector& p, const Vector& n, Vector* point, Vector* normal,
                              float* density) const override;
    float pdf_light_opt(const Vector& p, const Vector& n, const Vector& point) const override;
    unsigned sample_light(const double* u, Vector* point, Vector* normal, float* density) const override;
    float pdf_light(const Vector& point) const override;
    bool intersect(const RDIFF::Ray& ray, float t_min, float t_max, float* distance, Vector* point,
                   Vector* normal) const override;

    float get_radius() const { return m_radius; }

private:
    // The distance along the unit direction d to the sphere, w = centre - origin: the near
    // hit from outside, the far one from inside.
    bool intersect(const Vector& d, const Vector& w, double* t) const;
    double cone_cos(const Vector& p) const;

    float m_radius = 0;
    float m_inv_radius = 0;
    float m_pdf = 0;
};

class Cylinder_light : public Light
{
public:
    Cylinder_light();
    explicit Cylinder_light(const Light_desc& desc);

    unsigned sample_light_opt(const double* u, const Vector& p, const Vector& n, Vector* point, Vector* normal,
                              float* density) const override;
    float pdf_light_opt(const Vector& p, const Vector& n, const Vector& point) const override;
    unsigned sample_light(const double* u, Vector* point, Vector* normal, float* density) const override;
    float pdf_light(const Vector& point) const override;
    bool intersect(const RDIFF::Ray& ray, float t_min, float t_max, float* distance, Vector* point,
                   Vector* normal) const override;

    // The cylinder and its two caps as separate lights: the top at the far end with the
    // axis as normal, the bottom at the near end facing the other way.
    static void capped_cylinder(const Light_desc& desc, std::unique_ptr<Cylinder_light>* side,
                                std::unique_ptr<Disc_light>* top, std::unique_ptr<Disc_light>* bottom);

    float get_radius() const { return m_radius; }
    float get_length() const { return m_length; }
    const Vector& get_axis() const { return m_axis; }

private:
    struct View
    {
        Vector d0, rp;
        float k, m, n; // distance from the axis line, tangent length, end preference
    };
    // false when p sees nothing of the side from outside: inside the tube or on its axis.
    bool view_from(const Vector& p, View* v) const;

    float m_radius = 0;
    float m_inv_radius = 0;
    float m_length = 0;
    float m_pdf = 0;
    Vector m_axis, m_axis_u, m_axis_v;
};

} // namespace SWRCLIGHT
} // namespace QV

#endif

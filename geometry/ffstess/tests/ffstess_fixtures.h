// Free-form objects the tessellator tests share: the rational sphere, Bezier bicubic nets
// over the unit square, and a plain bilinear patch.
#ifndef GEOMETRY_FFSTESS_TESTS_FFSTESS_FIXTURES_H
#define GEOMETRY_FFSTESS_TESTS_FFSTESS_FIXTURES_H

#include "geometry/ffsconv/ffsconv.h"
#include "scene/element/scene_object_ffs.h"

#include <cmath>
#include <memory>
#include <random>

namespace QV {
namespace FFSTESS {
namespace TESTING {

// The NURBS sphere of radius r about the origin (a full rational quadratic circle in u times a
// half circle from pole to pole in v), converted to Bezier form: 4 x 2 biquadratic patches
// over [0, 1] x [0, 1].
inline std::unique_ptr<SCENE::Object_ffs> sphere(double r)
{
    const double h = std::sqrt(0.5);
    const double circle_knots[12] = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
    const double circle_xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0},
                                    {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    const double circle_w[9] = {1, h, 1, h, 1, h, 1, h, 1};
    const double half_knots[8] = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
    const double half_rz[5][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};
    const double half_w[5] = {1, h, 1, h, 1};
    SCENE::Object_ffs in;
    SCENE::Surface s;
    s.basis_u = SCENE::Basis(SCENE::BASIS_BSPLINE, true, 2);
    s.basis_v = SCENE::Basis(SCENE::BASIS_BSPLINE, true, 2);
    s.u_min = s.v_min = 0;
    s.u_max = s.v_max = 1;
    s.param_u = 12;
    s.param_v = 8;
    s.ctl_count = 45;
    in.edit_parameters().assign(circle_knots, circle_knots + 12);
    in.edit_parameters().insert(in.edit_parameters().end(), half_knots, half_knots + 8);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 9; ++i) {
            in.add_vector(SCENE::make_vector3(float(circle_xy[i][0] * half_rz[j][0] * r),
                                              float(circle_xy[i][1] * half_rz[j][0] * r),
                                              float(half_rz[j][1] * r)));
            in.edit_weights().push_back(float(circle_w[i] * half_w[j]));
        }
    in.edit_surfaces().push_back(s);
    return std::unique_ptr<SCENE::Object_ffs>(FFSCONV::convert_to_bezier(in, "sphere"));
}

// A Bezier bicubic of su x sv spans over [0, 1]^2 with x = u and y = v at every control
// point, z the given height of control point (i, j) (0 for a plane).
template <class Height>
std::unique_ptr<SCENE::Object_ffs> bicubic(uint32_t su, uint32_t sv, Height height)
{
    std::unique_ptr<SCENE::Object_ffs> object(new SCENE::Object_ffs);
    SCENE::Surface s;
    s.basis_u = SCENE::Basis(SCENE::BASIS_BEZIER, false, 3);
    s.basis_v = SCENE::Basis(SCENE::BASIS_BEZIER, false, 3);
    s.u_min = s.v_min = 0;
    s.u_max = s.v_max = 1;
    s.param_u = su + 1;
    s.param_v = sv + 1;
    for (uint32_t k = 0; k <= su; ++k)
        object->edit_parameters().push_back(double(k) / su);
    for (uint32_t k = 0; k <= sv; ++k)
        object->edit_parameters().push_back(double(k) / sv);
    const uint32_t cols = 3 * su + 1, rows = 3 * sv + 1;
    s.ctl_count = cols * rows;
    for (uint32_t j = 0; j < rows; ++j)
        for (uint32_t i = 0; i < cols; ++i)
            object->add_vector(SCENE::make_vector3(float(i) / float(cols - 1),
                                                   float(j) / float(rows - 1), height(i, j)));
    object->edit_surfaces().push_back(s);
    return object;
}

inline std::unique_ptr<SCENE::Object_ffs> plane(uint32_t su, uint32_t sv)
{
    return bicubic(su, sv, [](uint32_t, uint32_t) { return 0.0f; });
}

} // namespace TESTING
} // namespace FFSTESS
} // namespace QV

#endif

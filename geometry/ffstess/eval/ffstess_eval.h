// Points, derivatives and normals of one surface, and points of one trimming curve, of a
// free-form object in piecewise Bezier form. The record must fit the object's lists (see
// surface_problem and curve_problem below); the object must outlive the evaluator.
//
// An evaluator keeps the last segment it found in each direction, so runs of nearby
// parameters find theirs at once; it is therefore never shared between threads.
#ifndef GEOMETRY_FFSTESS_EVAL_FFSTESS_EVAL_H
#define GEOMETRY_FFSTESS_EVAL_FFSTESS_EVAL_H

#include "scene/element/scene_object_ffs.h"

#include <memory>

namespace QV {
namespace FFSTESS {

typedef qv::math::Vector<float, 3> Vector3f;
typedef qv::math::Vector<double, 2> Vector2d;

class Ffstess_eval_impl;

class Ffs_surf_evaluator {
public:
    Ffs_surf_evaluator(const SCENE::Object_ffs& object, const SCENE::Curve* curve);
    Ffs_surf_evaluator(const SCENE::Object_ffs& object, const SCENE::Surface* surface);
    ~Ffs_surf_evaluator();
    Ffs_surf_evaluator(const Ffs_surf_evaluator&) = delete;
    Ffs_surf_evaluator& operator=(const Ffs_surf_evaluator&) = delete;

    // The curve's Euclidean point at t.
    Vector2d eval(double t);
    // The surface's Euclidean point at (u, v).
    Vector3f eval(double u, double v);
    // Any of point, unit normal, and the derivatives by the local parameters of the Bezier
    // patch that holds (u, v); null outputs are not computed.
    void eval(double u, double v, Vector3f* point, Vector3f* normal, Vector3f* dpdu, Vector3f* dpdv);
    // The combined evaluation at every (us[j], vs[i]), written row by row (i * nu + j) into
    // the four arrays of nu * nv entries: the same results with the basis of each iso line
    // computed once.
    void eval_grid(const double* us, uint32_t nu, const double* vs, uint32_t nv, Vector3f* points,
                   Vector3f* normals, Vector3f* dpdu, Vector3f* dpdv);
    // Derivatives by the surface's own parameters, and the point when asked.
    void eval_deriv(double u, double v, Vector3f* point, Vector3f* dpdu, Vector3f* dpdv);
    // The unit normal, or the zero vector where the tangents are (nearly) parallel or one is
    // negligible beside the other.
    Vector3f norm(double u, double v);

    // The segment of direction dir (0 u or the curve, 1 v) that holds x, searched from
    // *segment, which receives it; the local parameter in it and 1 / its length. x outside
    // the values, and a NaN x, are clamped to the nearer end (a NaN to the first value).
    void find_seg(double x, int dir, uint32_t n, uint32_t* segment, double* local, double* inverse_length);

private:
    std::unique_ptr<Ffstess_eval_impl> m_impl;
};

// C(n, k) for any n up to 255 as a double, from a Pascal row: exact up to n = 56 and never
// overflowing.
double get_choose(uint32_t n, uint32_t k);

// N = Tu x Tv normalised, or the zero vector when the tangents are less than a degree from
// parallel or one is below 1e-6 of the other.
Vector3f normal_from_tangents(const Vector3f& tu, const Vector3f& tv);

// Why a surface record cannot be evaluated (not Bezier, degree 0, fewer than 2 values, lists
// too short, values not finite or not increasing), or null when it can.
const char* surface_problem(const SCENE::Object_ffs& object, const SCENE::Surface& surface);

// Why a trimming curve record cannot be evaluated (not Bezier, degree 0, lists too short,
// values not finite or not increasing),
// or null when it can.
const char* curve_problem(const SCENE::Object_ffs& object, const SCENE::Curve& curve);

} // namespace FFSTESS
} // namespace QV

#endif

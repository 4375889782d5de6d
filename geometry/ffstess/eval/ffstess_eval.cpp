/*
 * Evaluates Bezier surfaces and curves of free-form objects: points, derivatives and normals,
 * singly or over a grid. surface_problem and curve_problem hold the checks of counts, ranges and
 * order that the evaluators do not repeat, so a description should pass them first. The evaluator
 * class forwards to an implementation that finds the segment holding a parameter, turns the
 * parameter into a local value from 0 to 1 and combines the control points of that patch. Found
 * segments and scratch rows are kept between calls, so two threads must not share one evaluator.
 */
#include "geometry/ffstess/eval/ffstess_eval.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace QV {
namespace FFSTESS {

namespace {

// The degree byte caps every degree at 255.
const uint32_t MAX_DEGREE = 255;

// Binomial coefficients up to row 255, built by Pascal's rule: 1 3 3 1 gives 1 4 6 4 1. They are
// doubles because the large ones, about 2.9e75 for C(255, 127), fit neither a 64-bit integer nor a
// float.
struct Choose_table {
    // Row n holds C(n, 0 ... n).
    std::vector<std::vector<double>> rows;
    Choose_table() : rows(MAX_DEGREE + 1)
    {
        rows[0] = {1.0};
        for (uint32_t n = 1; n <= MAX_DEGREE; ++n) {
            rows[n].assign(n + 1, 1.0);
            for (uint32_t k = 1; k < n; ++k)
                rows[n][k] = rows[n - 1][k - 1] + rows[n - 1][k];
        }
    }
};

// The table is built on the first call, which the language makes safe between threads, and is only
// read afterwards.
const Choose_table& choose_table()
{
    static const Choose_table table;
    return table;
}

Vector3f operator+(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z); }
Vector3f operator-(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z); }
Vector3f operator*(const Vector3f& a, float s) { return Vector3f(a.x * s, a.y * s, a.z * s); }
Vector2d operator+(const Vector2d& a, const Vector2d& b) { return Vector2d(a.x + b.x, a.y + b.y); }
Vector2d operator*(const Vector2d& a, double s) { return Vector2d(a.x * s, a.y * s); }

Vector3f scaled(const Vector3f& p, double s)
{
    // Rounded to the points' precision before it is summed.
    return Vector3f(float(p.x * s), float(p.y * s), float(p.z * s));
}
Vector2d scaled(const Vector2d& p, double s) { return p * s; }
double scaled(double p, double s) { return p * s; }

// Sum of C(d, i) t^i (1 - t)^(d - i) P[i] in Horner form.
template <class T>
T bernstein(double t, const T* p, uint32_t d, const double* choose)
{
    // f carries the power of t while each later multiplication by s supplies one more power of 1 -
    // t to all earlier terms. For d = 2, t = 0.25 and the points 1, 2, 4: r = 0.75, then (0.75 +
    // 0.25 * 2 * 2) * 0.75 = 1.3125, then + 0.0625 * 4 = 1.5625.
    const double s = 1.0 - t;
    double f = 1.0;
    T r = scaled(p[0], s);
    for (uint32_t i = 1; i < d; ++i) {
        f *= t;
        r = scaled(r + scaled(p[i], f * choose[i]), s);
    }
    f *= t;
    return r + scaled(p[d], f);
}

template <class T>
T lerp(const T& a, const T& b, float t)
{
    return a + (b - a) * t;
}
float lerp(float a, float b, float t) { return a + (b - a) * t; }

// de Casteljau down to two points: point and derivative by the local parameter.
template <class T>
void point_and_derivative(float t, T* p, uint32_t d, T* point, T* derivative)
{
    // Works in place, so p is used up and callers must refill it. The degree must be at least 1,
    // as two points have to remain: their difference times d is the derivative. For 0, 2, 8 at t =
    // 0.5 the remaining points are 1 and 5, giving derivative 8 and point 3.
    for (uint32_t count = d + 1; count > 2; --count)
        for (uint32_t i = 0; i + 1 < count; ++i)
            p[i] = lerp(p[i], p[i + 1], t);
    if (derivative)
        *derivative = (p[1] - p[0]) * float(d);
    if (point)
        *point = lerp(p[0], p[1], t);
}

} // namespace

// An index outside the table, or k above n, yields 0 instead of an access past the row.
double get_choose(uint32_t n, uint32_t k)
{
    if (k > n || n > MAX_DEGREE)
        return 0.0;
    return choose_table().rows[n][k];
}

// Unit normal along tu x tv, or the zero vector where the tangents give no dependable direction.
// Callers have to expect that zero vector, for instance at a pole where one tangent vanishes.
Vector3f normal_from_tangents(const Vector3f& tu, const Vector3f& tv)
{
    Vector3f n(tu.y * tv.z - tv.y * tu.z, tu.z * tv.x - tv.z * tu.x, tu.x * tv.y - tu.y * tv.x);
    const float lu = qv::math::length(tu), lv = qv::math::length(tv), ln = qv::math::length(n);
    const float sin_one_degree = 0.017452406f;
    // The cross product's length is lu * lv * sin(angle), so the first test rejects angles under
    // one degree without dividing: lengths 2 and 3 need ln of at least about 0.105. The others
    // reject tangents whose lengths differ by more than a factor of a million.
    if (lu * sin_one_degree * lv > ln || lv * 1e-6f > lu || lu * 1e-6f > lv)
        return Vector3f(0, 0, 0);
    // Two zero tangents pass the comparisons above, as do NaN inputs; both make this factor
    // non-finite and are caught below.
    const float factor = 1.0f / ln;
    if (!std::isfinite(factor))
        return Vector3f(0, 0, 0);
    return n * factor;
}

namespace {

// Requires finite, strictly increasing values. Equal neighbours are refused too, since find_seg
// divides by the length of a segment. The result is null when all is well, otherwise a literal
// that nobody has to free.
const char* values_problem(const double* k, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        if (!std::isfinite(k[i]))
            return "Parameter value not finite";
        if (i > 0 && !(k[i] > k[i - 1]))
            return "Parameter values not increasing";
    }
    return nullptr;
}

} // namespace

// Returns null for a usable surface, otherwise the first problem found. The order matters: the
// counts are known to be at least 2 before 1 is subtracted from them, and list ranges are checked
// before the parameters are read.
const char* surface_problem(const SCENE::Object_ffs& object, const SCENE::Surface& s)
{
    if (s.basis_u.type != SCENE::BASIS_BEZIER || s.basis_v.type != SCENE::BASIS_BEZIER)
        return "Wrong basis type";
    if (s.basis_u.degree == 0 || s.basis_v.degree == 0 || s.param_u < 2 || s.param_v < 2)
        return "Impossible degree or parameter count";
    // Sums are taken in 64 bits, so large 32-bit indices and counts cannot wrap round and pass the
    // test.
    if (uint64_t(s.param_index) + s.param_u + s.param_v > object.get_parameters().size())
        return "Parameters beyond the object's list";
    // Patches share border points: 3 parameters at degree 3 in u and 2 at degree 2 in v need 7 x 3
    // = 21 control points.
    const uint64_t cols = uint64_t(s.param_u - 1) * s.basis_u.degree + 1;
    const uint64_t rows = uint64_t(s.param_v - 1) * s.basis_v.degree + 1;
    if (cols * rows != s.ctl_count || uint64_t(s.ctl_index) + s.ctl_count > object.get_vectors().size())
        return "Control points beyond the object's list";
    if (s.basis_u.rational != s.basis_v.rational)
        return "One basis rational";
    // Weights use the same index as the control points, and are required only of a rational
    // surface.
    if (s.basis_u.rational && uint64_t(s.ctl_index) + s.ctl_count > object.get_weights().size())
        return "Weights missing";
    const double* k = object.get_parameters().data() + s.param_index;
    if (const char* problem = values_problem(k, s.param_u))
        return problem;
    // The v parameters follow directly after the u parameters in the object's list.
    return values_problem(k + s.param_u, s.param_v);
}

// The same checks for a curve, whose parameters come from the list shared with the surfaces but
// whose points and weights have lists of their own.
const char* curve_problem(const SCENE::Object_ffs& object, const SCENE::Curve& c)
{
    if (c.basis.type != SCENE::BASIS_BEZIER)
        return "Wrong basis type";
    if (c.basis.degree == 0 || c.param_count < 2)
        return "Impossible degree or parameter count";
    if (uint64_t(c.param_index) + c.param_count > object.get_parameters().size())
        return "Parameters beyond the object's list";
    if (uint64_t(c.param_count - 1) * c.basis.degree + 1 != c.ctl_count ||
        uint64_t(c.ctl_index) + c.ctl_count > object.get_curve_points().size())
        return "Control points beyond the object's list";
    if (c.basis.rational && uint64_t(c.ctl_index) + c.ctl_count > object.get_curve_weights().size())
        return "Weights missing";
    return values_problem(object.get_parameters().data() + c.param_index, c.param_count);
}

// Works on either a surface or a curve; the pointer for the other is null, so methods of the other
// kind must not be called. It keeps a reference to the object and a raw pointer into its parameter
// list, so the object has to outlive it and that list must not be reallocated meanwhile.
class Ffstess_eval_impl {
public:
    Ffstess_eval_impl(const SCENE::Object_ffs& object, const SCENE::Surface* surface,
                      const SCENE::Curve* curve)
        : m_object(object), m_surface(surface), m_curve(curve)
    {
        if (surface) {
            m_du = surface->basis_u.degree;
            m_dv = surface->basis_v.degree;
            m_row_length = (surface->param_u - 1) * m_du + 1;
            m_rational = surface->basis_u.rational;
            m_params = object.get_parameters().data() + surface->param_index;
        } else {
            m_dc = curve->basis.degree;
            m_rational = curve->basis.rational;
            m_params = object.get_parameters().data() + curve->param_index;
        }
        // Degrees that do not apply are still 0 here, so one size, the largest degree plus one,
        // serves all the scratch arrays.
        const uint32_t most = std::max(std::max(m_du, m_dv), m_dc) + 1;
        m_rows.resize(most);
        m_row_derivs.resize(most);
        m_row_weights.resize(most);
        m_row_weight_derivs.resize(most);
        m_line.resize(most);
        m_line_weights.resize(most);
        m_sum_weights.resize(most);
        m_sum_row_weights.resize(most);
    }

    void find_seg(double x, int dir, uint32_t n, uint32_t* cache, double* local, double* inverse);
    // The offset is computed after both searches because they update m_useg and m_vseg. It counts
    // from the surface's first control point, so ctl_index is still to be added.
    void localize_uv(double u, double v, double* lu, double* lv, double* iu, double* iv, uint32_t* first)
    {
        find_seg(u, 0, m_surface->param_u, &m_useg, lu, iu);
        find_seg(v, 1, m_surface->param_v, &m_vseg, lv, iv);
        *first = m_dv * m_row_length * m_vseg + m_useg * m_du;
    }
    Vector3f eval_surf(double u, double v);
    // Point (optional) and global derivatives.
    void eval_deriv(double u, double v, Vector3f* point, Vector3f* dpdu, Vector3f* dpdv,
                    double* iu, double* iv);
    Vector2d eval_curve(double t);
    void eval_grid(const double* us, uint32_t nu, const double* vs, uint32_t nv, Vector3f* points,
                   Vector3f* normals, Vector3f* dpdu, Vector3f* dpdv);

private:
    // Per iso value: its first control point offset in the direction, the Bernstein values
    // and their derivatives by the local parameter, and 1 / the segment's length.
    struct Iso_basis {
        uint32_t offset;
        double inverse;
        std::vector<float> b, d;
    };
    void basis_of(double x, int dir, uint32_t n, uint32_t degree, uint32_t* cache, Iso_basis* out);

    const Vector3f& control(uint32_t i) const { return m_object.get_vectors()[m_surface->ctl_index + i]; }
    double weight(uint32_t i) const { return m_object.get_weights()[m_surface->ctl_index + i]; }

    const SCENE::Object_ffs& m_object;
    const SCENE::Surface* m_surface;
    const SCENE::Curve* m_curve;
    const double* m_params = nullptr;
    // m_useg, m_vseg and m_cseg remember the segment found last, which spares the search when
    // successive parameters lie close together.
    uint32_t m_row_length = 0, m_du = 0, m_dv = 0, m_useg = 0, m_vseg = 0, m_dc = 0, m_cseg = 0;
    bool m_rational = false;
    std::vector<Vector3f> m_rows, m_row_derivs, m_line;
    std::vector<float> m_row_weights, m_row_weight_derivs, m_line_weights;
    std::vector<double> m_sum_weights, m_sum_row_weights;
};

// Finds the segment of x among n parameters, at least 2, and gives the position within it and 1 /
// its length. Segments are half open, so x on an inner border belongs to the upper one. Values
// outside the range are moved to its nearer end, so with 0, 1, 4 both x = 4 and x = 9 give segment
// 1 and local 1.
void Ffstess_eval_impl::find_seg(double x, int dir, uint32_t n, uint32_t* cache, double* local,
                                 double* inverse)
{
    const double* K = m_params + (dir == 1 ? m_surface->param_u : 0);
    const uint32_t last = n - 2;
    // The cached segment may come from another direction or count; one beyond the last segment is
    // replaced by 0.
    uint32_t s = *cache <= last ? *cache : 0;
    // NaN fails every comparison below, so it is turned into the first parameter before the
    // search.
    if (std::isnan(x))
        x = K[0];
    // Nothing to do when the cached segment still holds x; the next two cases try its neighbours.
    if (K[s] <= x && x < K[s + 1]) {
    } else if (s < last && K[s + 1] <= x && x < K[s + 2]) {
        s = s + 1;
    } else if (s > 0 && K[s - 1] <= x && x < K[s]) {
        s = s - 1;
    } else if (x < K[1]) {
        s = 0;
        if (x < K[0])
            x = K[0];
    } else if (x >= K[last]) {
        s = last;
        if (x > K[n - 1])
            x = K[n - 1];
    } else {
        // Interpolation search; K[1] <= x < K[last] here, so the answer lies in 1 ... last - 1.
        uint32_t lo = 0, hi = last;
        // The answer stays within lo + 1 ... hi - 1. For 0, 1, 2, 3, 10, 20 and x = 2.5 from
        // segment 0: c is raised to 1 and x lies above that segment, so lo = 1; the guess 1.5 / 9
        // * 3 = 0.5 gives 1, raised to 2, and 2 <= 2.5 < 3 ends the search.
        uint32_t c = s;
        for (uint32_t guard = 0;; ++guard) {
            // Keeping c strictly between the bounds makes each round discard at least one segment,
            // so increasing values need no more than n rounds.
            if (c <= lo)
                c = lo + 1;
            else if (c >= hi)
                c = hi - 1;
            if (guard > n) {
                // Values that are not increasing: settle by a plain walk.
                c = 0;
                while (c < last && K[c + 1] <= x)
                    ++c;
                break;
            }
            const auto guess = [&] {
                const double f = (x - K[lo]) / (K[hi] - K[lo]) * double(hi - lo);
                // The range test precedes the conversion because converting a negative, too large
                // or NaN double to an unsigned integer is undefined. The fallback 0 is raised to
                // lo + 1 in the next round.
                return lo + (f >= 0 && f < double(hi - lo) ? uint32_t(f) : 0u);
            };
            if (x < K[c]) {
                hi = c;
                c = guess();
            } else if (x < K[c + 1]) {
                break;
            } else {
                lo = c;
                c = guess();
            }
        }
        s = c;
    }
    *cache = s;
    *inverse = 1.0 / (K[s + 1] - K[s]);
    *local = *inverse * (x - K[s]);
}

// Reduces each of the dv + 1 rows to one point in u, then that column of points in v. The local
// parameters and weight sums stay in double, unlike in eval_deriv.
Vector3f Ffstess_eval_impl::eval_surf(double u, double v)
{
    double lu, lv, iu, iv;
    uint32_t first;
    localize_uv(u, v, &lu, &lv, &iu, &iv, &first);
    const double* cu = choose_table().rows[m_du].data();
    const double* cv = choose_table().rows[m_dv].data();
    for (uint32_t r = 0; r <= m_dv; ++r) {
        const uint32_t row = first + r * m_row_length;
        for (uint32_t i = 0; i <= m_du; ++i)
            m_line[i] = control(row + i);
        m_rows[r] = bernstein(lu, m_line.data(), m_du, cu);
        if (m_rational) {
            for (uint32_t i = 0; i <= m_du; ++i)
                m_sum_weights[i] = weight(row + i);
            m_sum_row_weights[r] = bernstein(lu, m_sum_weights.data(), m_du, cu);
        }
    }
    Vector3f p = bernstein(lv, m_rows.data(), m_dv, cv);
    // Rational control points are stored already multiplied by their weights, so the sum of the
    // weights is divided out once at the end.
    if (m_rational) {
        const float sum = float(bernstein(lv, m_sum_row_weights.data(), m_dv, cv));
        p = Vector3f(p.x / sum, p.y / sum, p.z / sum);
    }
    return p;
}

void Ffstess_eval_impl::eval_deriv(double u, double v, Vector3f* point, Vector3f* dpdu,
                                   Vector3f* dpdv, double* iu, double* iv)
{
    double lu, lv;
    uint32_t first;
    localize_uv(u, v, &lu, &lv, iu, iv, &first);
    // From here on the arithmetic is in float and by de Casteljau, so a point may differ from
    // eval_surf's in its last digits.
    const float tu = float(lu), tv = float(lv);
    for (uint32_t r = 0; r <= m_dv; ++r) {
        const uint32_t row = first + r * m_row_length;
        for (uint32_t i = 0; i <= m_du; ++i)
            m_line[i] = control(row + i);
        point_and_derivative(tu, m_line.data(), m_du, &m_rows[r], &m_row_derivs[r]);
        if (m_rational) {
            for (uint32_t i = 0; i <= m_du; ++i)
                m_line_weights[i] = float(weight(row + i));
            point_and_derivative(tu, m_line_weights.data(), m_du, &m_row_weights[r],
                                 &m_row_weight_derivs[r]);
        }
    }
    Vector3f h, hu, hv;
    point_and_derivative(tv, m_rows.data(), m_dv, &h, &hv);
    // The u derivative is the rows' u derivatives combined in v. A bare nullptr would not let the
    // compiler deduce T, hence the cast.
    point_and_derivative(tv, m_row_derivs.data(), m_dv, &hu, static_cast<Vector3f*>(nullptr));
    if (m_rational) {
        float w, wu, wv;
        point_and_derivative(tv, m_row_weights.data(), m_dv, &w, &wv);
        point_and_derivative(tv, m_row_weight_derivs.data(), m_dv, &wu, static_cast<float*>(nullptr));
        // Quotient rule for h / w. Both derivatives need the undivided h, so h itself is divided
        // last. With h = 4, w = 2, hu = 6 and wu = 1 the result is (6 - 4 * 0.5) * 0.5 = 2.
        hu = (hu - h * (wu / w)) * (1.0f / w);
        hv = (hv - h * (wv / w)) * (1.0f / w);
        h = h * (1.0f / w);
    }
    if (point)
        *point = h;
    // The derivative so far is by the local parameter; multiplying by 1 / the segment's length
    // makes it one by the global parameter.
    if (dpdu)
        *dpdu = scaled(hu, *iu);
    if (dpdv)
        *dpdv = scaled(hv, *iv);
}

Vector2d Ffstess_eval_impl::eval_curve(double t)
{
    const uint32_t n = m_curve->param_count;
    double local, inverse;
    find_seg(t, 0, n, &m_cseg, &local, &inverse);
    // This offset already includes ctl_index, so it serves both the points and the weights, which
    // are parallel lists.
    const uint32_t first = m_curve->ctl_index + m_cseg * m_dc;
    const double* choose = choose_table().rows[m_dc].data();
    std::vector<Vector2d> p(m_object.get_curve_points().begin() + first,
                            m_object.get_curve_points().begin() + first + m_dc + 1);
    Vector2d r = bernstein(local, p.data(), m_dc, choose);
    if (m_rational) {
        const double* w = m_object.get_curve_weights().data() + first;
        const double sum = bernstein(local, w, m_dc, choose);
        r = Vector2d(r.x / sum, r.y / sum);
    }
    return r;
}

// Prepares all that one iso value contributes to the grid. The degree must be at least 1, because
// the derivatives are built from the row of degree - 1.
void Ffstess_eval_impl::basis_of(double x, int dir, uint32_t n, uint32_t degree, uint32_t* cache,
                                 Iso_basis* out)
{
    double t = 0;
    find_seg(x, dir, n, cache, &t, &out->inverse);
    out->offset = *cache * degree;
    const double* choose = choose_table().rows[degree].data();
    const double* lower = choose_table().rows[degree - 1].data();
    const double s = 1.0 - t;
    // Bernstein values of degree and degree - 1.
    std::vector<double> pt(degree + 1, 1.0), ps(degree + 1, 1.0);
    // Entry 0 of both power lists stays 1, so the ends t = 0 and t = 1 need no special case.
    for (uint32_t i = 1; i <= degree; ++i) {
        pt[i] = pt[i - 1] * t;
        ps[i] = ps[i - 1] * s;
    }
    out->b.resize(degree + 1);
    out->d.resize(degree + 1);
    // The derivative of a Bernstein value is the degree times the difference of two values one
    // degree lower, a missing neighbour counting as 0. For degree 2 at t = 0.25, b is 0.5625,
    // 0.375, 0.0625 with sum 1, and d is -1.5, 1, 0.5 with sum 0.
    for (uint32_t i = 0; i <= degree; ++i) {
        out->b[i] = float(choose[i] * pt[i] * ps[degree - i]);
        const double left = i > 0 ? lower[i - 1] * pt[i - 1] * ps[degree - i] : 0.0;
        const double right = i < degree ? lower[i] * pt[i] * ps[degree - 1 - i] : 0.0;
        out->d[i] = float(degree * (left - right));
    }
}

// Evaluates nu x nv points, stored row by row with u fastest. All four output arrays must hold nu
// * nv entries, and none may be null. Basis values are computed once per iso value, so a 10 x 10
// grid needs 20 sets of them, not 100.
void Ffstess_eval_impl::eval_grid(const double* us, uint32_t nu, const double* vs, uint32_t nv,
                                  Vector3f* points, Vector3f* normals, Vector3f* dpdu, Vector3f* dpdv)
{
    std::vector<Iso_basis> ub(nu), vb(nv);
    for (uint32_t j = 0; j < nu; ++j)
        basis_of(us[j], 0, m_surface->param_u, m_du, &m_useg, &ub[j]);
    for (uint32_t i = 0; i < nv; ++i)
        basis_of(vs[i], 1, m_surface->param_v, m_dv, &m_vseg, &vb[i]);
    const Vector3f* net = m_object.get_vectors().data() + m_surface->ctl_index;
    const float* weights = m_rational ? m_object.get_weights().data() + m_surface->ctl_index : nullptr;
    for (uint32_t i = 0; i < nv; ++i) {
        const Iso_basis& v = vb[i];
        for (uint32_t j = 0; j < nu; ++j) {
            const Iso_basis& u = ub[j];
            // v.offset counts control rows and u.offset control points within a row.
            const uint32_t first = v.offset * m_row_length + u.offset;
            float h[3] = {0, 0, 0}, hu[3] = {0, 0, 0}, hv[3] = {0, 0, 0};
            float w = 0, wu = 0, wv = 0;
            for (uint32_t r = 0; r <= m_dv; ++r) {
                const Vector3f* row = net + first + r * m_row_length;
                float p[3] = {0, 0, 0}, pu[3] = {0, 0, 0};
                for (uint32_t c = 0; c <= m_du; ++c) {
                    const float b = u.b[c], d = u.d[c];
                    p[0] += b * row[c].x;
                    p[1] += b * row[c].y;
                    p[2] += b * row[c].z;
                    pu[0] += d * row[c].x;
                    pu[1] += d * row[c].y;
                    pu[2] += d * row[c].z;
                }
                const float bv = v.b[r], dv = v.d[r];
                for (int k = 0; k < 3; ++k) {
                    h[k] += bv * p[k];
                    hu[k] += bv * pu[k];
                    hv[k] += dv * p[k];
                }
                if (weights) {
                    const float* wr = weights + first + r * m_row_length;
                    float q = 0, qu = 0;
                    for (uint32_t c = 0; c <= m_du; ++c) {
                        q += u.b[c] * wr[c];
                        qu += u.d[c] * wr[c];
                    }
                    w += bv * q;
                    wu += bv * qu;
                    wv += dv * q;
                }
            }
            if (weights) {
                const float inv = 1.0f / w;
                // h is divided before the derivatives use it, so wu and wv are multiplied by the
                // finished point. With h = 4, w = 2, hu = 6 and wu = 1: h becomes 2 and hu (6 - 2
                // * 1) * 0.5 = 2, as in eval_deriv.
                for (int k = 0; k < 3; ++k) {
                    h[k] *= inv;
                    hu[k] = (hu[k] - h[k] * wu) * inv;
                    hv[k] = (hv[k] - h[k] * wv) * inv;
                }
            }
            const size_t at = size_t(i) * nu + j;
            points[at] = Vector3f(h[0], h[1], h[2]);
            // These derivatives are left by the local parameter of the patch, unlike those of
            // eval_deriv.
            dpdu[at] = Vector3f(hu[0], hu[1], hu[2]);
            dpdv[at] = Vector3f(hv[0], hv[1], hv[2]);
            const float iu = float(u.inverse), iv = float(v.inverse);
            // The normal takes tangents by the global parameters, because the length ratio test in
            // normal_from_tangents depends on their scale.
            normals[at] = normal_from_tangents(Vector3f(hu[0] * iu, hu[1] * iu, hu[2] * iu),
                                               Vector3f(hv[0] * iv, hv[1] * iv, hv[2] * iv));
        }
    }
}

void Ffs_surf_evaluator::eval_grid(const double* us, uint32_t nu, const double* vs, uint32_t nv,
                                   Vector3f* points, Vector3f* normals, Vector3f* dpdu, Vector3f* dpdv)
{
    m_impl->eval_grid(us, nu, vs, nv, points, normals, dpdu, dpdv);
}

// An evaluator made for a curve has no surface, so eval(t) is its evaluation method; the surface
// methods would follow a null pointer.
Ffs_surf_evaluator::Ffs_surf_evaluator(const SCENE::Object_ffs& object, const SCENE::Curve* curve)
    : m_impl(new Ffstess_eval_impl(object, nullptr, curve))
{
}

// An evaluator made for a surface has no curve, so eval(t) must not be called on it.
Ffs_surf_evaluator::Ffs_surf_evaluator(const SCENE::Object_ffs& object, const SCENE::Surface* surface)
    : m_impl(new Ffstess_eval_impl(object, surface, nullptr))
{
}

Ffs_surf_evaluator::~Ffs_surf_evaluator() {}

Vector2d Ffs_surf_evaluator::eval(double t) { return m_impl->eval_curve(t); }

Vector3f Ffs_surf_evaluator::eval(double u, double v) { return m_impl->eval_surf(u, v); }

// Each output is optional. The derivatives returned are by the local parameters of the patch,
// while eval_deriv below gives them by the global ones.
void Ffs_surf_evaluator::eval(double u, double v, Vector3f* point, Vector3f* normal, Vector3f* dpdu,
                              Vector3f* dpdv)
{
    // A request for the point alone takes the shorter path, which computes no derivatives.
    if (point && !normal && !dpdu && !dpdv) {
        *point = m_impl->eval_surf(u, v);
        return;
    }
    Vector3f tu, tv;
    double iu = 1, iv = 1;
    m_impl->eval_deriv(u, v, point, &tu, &tv, &iu, &iv);
    // Dividing by iu undoes the scaling in the implementation: on a segment of length 0.5, iu is 2
    // and the global derivative is halved. The normal below still uses the unhalved tangents.
    if (dpdu)
        *dpdu = Vector3f(float(tu.x / iu), float(tu.y / iu), float(tu.z / iu));
    if (dpdv)
        *dpdv = Vector3f(float(tv.x / iv), float(tv.y / iv), float(tv.z / iv));
    if (normal)
        *normal = normal_from_tangents(tu, tv);
}

void Ffs_surf_evaluator::eval_deriv(double u, double v, Vector3f* point, Vector3f* dpdu, Vector3f* dpdv)
{
    double iu, iv;
    Vector3f tu, tv;
    m_impl->eval_deriv(u, v, point, &tu, &tv, &iu, &iv);
    if (dpdu)
        *dpdu = tu;
    if (dpdv)
        *dpdv = tv;
}

// Gives the zero vector where normal_from_tangents finds the tangents too short, too unequal or
// nearly parallel.
Vector3f Ffs_surf_evaluator::norm(double u, double v)
{
    double iu, iv;
    Vector3f tu, tv;
    m_impl->eval_deriv(u, v, nullptr, &tu, &tv, &iu, &iv);
    return normal_from_tangents(tu, tv);
}

// segment is read as well as written: it is the caller's own cache and must be initialised, though
// a value beyond the last segment merely restarts the search at 0. n is the number of parameters
// in direction dir, 1 standing for v.
void Ffs_surf_evaluator::find_seg(double x, int dir, uint32_t n, uint32_t* segment, double* local,
                                  double* inverse_length)
{
    m_impl->find_seg(x, dir, n, segment, local, inverse_length);
}

} // namespace FFSTESS
} // namespace QV

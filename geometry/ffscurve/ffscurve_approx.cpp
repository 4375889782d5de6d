/*
 * Turns the trimming curves of one surface into (u, v) polylines and merges them into clipped
 * loops. run() gives every curve its own output loop, fills these loops curve by curve, and then
 * lets create_loops() merge them in place, so loop i must belong to curve i until that step. Each
 * sampled curve is first cut to its range by Curve_trim. It is then either stepped evenly in its
 * parameter or halved until every piece is flat enough both in (u, v) and on the surface.
 */
#include "geometry/ffscurve/ffscurve.h"

#include "base/log/log.h"
#include "geometry/ffstess/eval/ffstess_eval.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace FFSCURVE {

namespace {

// With a value of 0 or more, text is the format string and needs one integer placeholder.
// Otherwise text is printed as it is, so a percent sign in it does no harm.
void warning(int number, const char* text, int value = -1)
{
    if (!LOG::mod_log)
        return;
    if (value >= 0)
        LOG::mod_log->warning(SYSTEM::M_FFSC, LOG::ILogger::GEO, number, text, value);
    else
        LOG::mod_log->warning(SYSTEM::M_FFSC, LOG::ILogger::GEO, number, "%s", text);
}

Vector2d operator-(const Vector2d& a, const Vector2d& b) { return Vector2d(a.x - b.x, a.y - b.y); }
Vector2d operator+(const Vector2d& a, const Vector2d& b) { return Vector2d(a.x + b.x, a.y + b.y); }
Vector2d operator*(const Vector2d& a, double s) { return Vector2d(a.x * s, a.y * s); }
double dot(const Vector2d& a, const Vector2d& b) { return a.x * b.x + a.y * b.y; }

// Most points one curve may place; finer requests are thinned.
const uint64_t MAX_CURVE_POINTS = uint64_t(1) << 16;

} // namespace

// The range may run backwards here; trim() sorts it, and approximate_curve() restores the
// direction. The point arrays stay empty until trim() or the caller fills them, so point() cannot
// be used before that.
Curve_trim::Curve_trim(const SCENE::Curve* curve, const SCENE::Object_ffs& object)
    : m_curve(curve), m_object(object), m_t0(curve->min), m_t1(curve->max)
{
}

Vector2d Curve_trim::point(uint32_t i) const
{
    const Vector2d& p = m_points[i];
    if (m_weights.empty())
        return p;
    return Vector2d(p.x / m_weights[i], p.y / m_weights[i]);
}

// Clamps the range to the knots, copies the spans it touches, then cuts the first and last span by
// de Casteljau steps. With knots 0, 1, 2, 3 and range 0.5 to 1.5, spans 0 and 1 are copied, both
// are cut at their middle, and m_params becomes 0.5, 1, 1.5. The curve's indices must be valid,
// since they are not checked here.
void Curve_trim::trim()
{
    const double* K = m_object.get_parameters().data() + m_curve->param_index;
    const int64_t n = m_curve->param_count;
    const uint32_t d = m_curve->basis.degree;
    if (!std::isfinite(m_t0) || !std::isfinite(m_t1)) {
        warning(2, "Illegal trimming range");
        m_t0 = K[0];
        m_t1 = K[n - 1];
    }
    if (m_t0 > m_t1)
        std::swap(m_t0, m_t1);
    // A range wholly outside the knots collapses to the nearer end: with knots from 0 to 1, the
    // range 2 to 3 becomes 1 to 1.
    if (m_t0 > K[n - 1] || m_t1 < K[0]) {
        warning(2, "Illegal trimming range");
        m_t0 = m_t1 = K[n - 1] < m_t0 ? K[n - 1] : K[0];
    } else {
        m_t0 = std::max(m_t0, K[0]);
        m_t1 = std::min(m_t1, K[n - 1]);
    }
    int64_t j = 0;
    // Finds the span where the range starts. A start on a knot takes the span beginning there, and
    // stopping at n - 2 leaves a whole span even when the start is the last knot.
    if (n > 2 && !(m_t0 < K[1])) {
        j = 1;
        while (j < n - 2 && m_t0 >= K[j + 1])
            ++j;
    }
    int64_t e = n - 1;
    // Steps back to the last knot below the end, so a range ending exactly on a knot does not pull
    // in the span after it.
    while (e > 0 && m_t1 <= K[e])
        --e;
    // With an empty range on an inner knot, and more so on a repeated one, e falls behind j. The
    // limit keeps c and m at 1 or more, so one parameter and one point remain.
    if (e < j - 1)
        e = j - 1;
    const int64_t c = e - j + 2;
    const int64_t m = int64_t(d) * (e - j + 1) + 1;
    m_params.assign(K + j, K + j + c);
    const uint32_t from = m_curve->ctl_index + uint32_t(j) * d;
    m_points.assign(m_object.get_curve_points().begin() + from,
                    m_object.get_curve_points().begin() + from + m);
    m_weights.clear();
    if (m_curve->basis.rational)
        m_weights.assign(m_object.get_curve_weights().begin() + from,
                         m_object.get_curve_weights().begin() + from + m);
    if (c >= 2 && (m_t0 != K[j] || m_t1 != K[e + 1])) {
        if (m_t0 > m_params[0]) {
            // Keeps the part of the first span after m_t0. Index i rises so that point i + 1 still
            // holds the previous level's value when it is read. For degree 2 with values 0, 2, 4
            // and lambda 0.5, the steps give 1, 3, 4 and then 2, 3, 4.
            const double lambda = (m_t0 - m_params[0]) / (m_params[1] - m_params[0]);
            for (uint32_t k = 1; k <= d; ++k)
                for (uint32_t i = 0; i + k <= d; ++i) {
                    m_points[i] = m_points[i] + (m_points[i + 1] - m_points[i]) * lambda;
                    if (!m_weights.empty())
                        m_weights[i] += lambda * (m_weights[i + 1] - m_weights[i]);
                }
            m_params[0] = m_t0;
        }
        const size_t last = m_params.size() - 1;
        if (m_t1 < m_params[last]) {
            // Must follow the first cut: when the range lies within one span, m_params[last - 1]
            // is already m_t0. For knots 0 and 1 and range 0.25 to 0.75, mu is 0.5 / 0.75, not
            // 0.75.
            const double mu = (m_t1 - m_params[last - 1]) / (m_params[last] - m_params[last - 1]);
            const size_t base = m_points.size() - 1 - d;
            // Here i falls, because point i - 1 must still hold the previous level's value when it
            // is read.
            for (uint32_t k = 1; k <= d; ++k)
                for (uint32_t i = d; i >= k; --i) {
                    Vector2d& p = m_points[base + i];
                    p = m_points[base + i - 1] + (p - m_points[base + i - 1]) * mu;
                    if (!m_weights.empty())
                        m_weights[base + i] = m_weights[base + i - 1] +
                                              mu * (m_weights[base + i] - m_weights[base + i - 1]);
                }
            m_params[last] = m_t1;
        }
    }
    // Also reached when only one parameter is left. All parameters are made equal, so callers can
    // detect the empty range by comparing the first with the last.
    if (m_params[0] >= m_params.back()) {
        warning(4, "trimmed parameter range is empty");
        for (double& p : m_params)
            p = m_params[0];
    }
}

namespace {

// One piece of a cut curve: a view of the cut curve's control points from first on, or own
// (halved) control points.
class Segment {
public:
    Segment() {}
    // Without copy this is a view that reads through owner, which must outlive it, and n is
    // ignored. With copy it takes the n * d + 1 control points of n spans, still homogeneous when
    // rational.
    Segment(const Curve_trim* owner, uint32_t first, bool copy, uint32_t n)
    {
        if (!copy) {
            m_owner = owner;
            m_first = first;
            return;
        }
        const uint32_t d = owner->m_curve->basis.degree;
        m_points.assign(owner->m_points.begin() + first, owner->m_points.begin() + first + n * d + 1);
        if (owner->m_curve->basis.rational) {
            if (owner->m_weights.empty())
                m_weights.assign(m_points.size(), 1.0);
            else
                m_weights.assign(owner->m_weights.begin() + first,
                                 owner->m_weights.begin() + first + n * d + 1);
        }
    }
    // For a copied segment this is the curve's degree only if one span was copied, as
    // adapt_subdiv_c1() does.
    uint32_t degree() const { return m_owner ? m_owner->m_curve->basis.degree : uint32_t(m_points.size() - 1); }
    Vector2d get_point(uint32_t i) const
    {
        if (m_owner)
            return m_owner->point(m_first + i);
        if (m_weights.empty())
            return m_points[i];
        return Vector2d(m_points[i].x / m_weights[i], m_points[i].y / m_weights[i]);
    }
    // Needs a segment with its own points; a view has none to split. Points and weights are halved
    // separately in homogeneous form, which keeps the split exact for rational curves.
    void split_segment(Segment* left, Segment* right) const
    {
        split(m_points, &left->m_points, &right->m_points);
        if (!m_weights.empty())
            split(m_weights, &left->m_weights, &right->m_weights);
    }

private:
    template <class T>
    static void split(const std::vector<T>& p, std::vector<T>* left, std::vector<T>* right)
    {
        const size_t n = p.size() - 1;
        // De Casteljau at the middle, with right also serving as the work row. For values 0, 2, 4
        // the first row gives 1 and 3, the next gives 2, so left ends as 0, 1, 2 and right as 2,
        // 3, 4.
        left->assign(n + 1, p[0]);
        right->assign(n + 1, p[n]);
        for (size_t j = 0; j < n; ++j)
            (*right)[j] = (*left)[j + 1] = (p[j] + p[j + 1]) * 0.5;
        for (size_t k = 2; k <= n; ++k)
            for (size_t l = 0; l + k <= n; ++l) {
                (*right)[l] = ((*right)[l] + (*right)[l + 1]) * 0.5;
                (*left)[k + l] = (*right)[l];
            }
    }

    std::vector<Vector2d> m_points;
    std::vector<double> m_weights;
    const Curve_trim* m_owner = nullptr;
    uint32_t m_first = 0xFFFFFFFFu;
};

void add_pnt(const Vector2d& p, double t, std::vector<Curve_point>* list)
{
    list->push_back(Curve_point(t, p.x, p.y));
}

// Tells whether s joined spans may be replaced by their chord. Control points are measured against
// it, first in (u, v) and then on the surface. A ratio that is zero, negative or not a number
// accepts at once.
bool accept_dist_ratio(const Segment& piece, const GAPLIB::Approx_evaluator& a,
                       FFSTESS::Ffs_surf_evaluator* e, uint32_t s)
{
    const double r = a.const_u;
    if (!(r > 0))
        return true;
    // The ratios below are squared, so the limit is squared too and no square root is needed.
    const double tol = r * r;
    const uint32_t d = piece.degree(), n = s * d;
    const Vector2d p0 = piece.get_point(0), pn = piece.get_point(n);
    if (n >= 2) {
        const Vector2d c = pn - p0;
        const double l = dot(c, c);
        for (uint32_t i = 1; i < n; ++i) {
            const Vector2d dv = piece.get_point(i) - p0;
            // This is the point's height over the chord divided by the chord's length. For chord
            // (2, 0) and point (1, 0.1) it is 0.2 / 4 = 0.05; squared, 0.0025 passes a const_u of
            // 0.1 (0.01) but not one of 0.04 (0.0016).
            const double cross = (c.x * dv.y - dv.x * c.y) / l;
            // A very short chord has no useful direction, so the distance from p0 counts instead.
            // If the ends coincide, a point elsewhere gives infinity and forces a split, while
            // coinciding points give 0 / 0, which no comparison rejects.
            const double ratio = l < 1e-6 ? dot(dv, dv) / l : cross * cross;
            if (ratio > tol)
                return false;
        }
    }
    const FFSTESS::Vector3f s0 = e->eval(p0.x, p0.y), sn = e->eval(pn.x, pn.y);
    const FFSTESS::Vector3f c3(sn.x - s0.x, sn.y - s0.y, sn.z - s0.z);
    const float l3 = c3.x * c3.x + c3.y * c3.y + c3.z * c3.z;
    const bool degenerate = double(l3) < 1e-6;
    auto ratio = [&](const Vector2d& q) {
        const FFSTESS::Vector3f sq = e->eval(q.x, q.y);
        const FFSTESS::Vector3f d3(sq.x - s0.x, sq.y - s0.y, sq.z - s0.z);
        if (degenerate)
            return double(d3.x * d3.x + d3.y * d3.y + d3.z * d3.z) / double(l3);
        const FFSTESS::Vector3f x(c3.y * d3.z - c3.z * d3.y, c3.z * d3.x - c3.x * d3.z,
                                  c3.x * d3.y - c3.y * d3.x);
        return double(x.x * x.x + x.y * x.y + x.z * x.z) / double(l3 * l3);
    };
    // A straight piece in (u, v) can still bend on the surface, so the surface is probed at the
    // middle of the chord.
    if (d <= 1)
        return !(ratio((p0 + pn) * 0.5) > tol);
    for (uint32_t i = 1; i < n; ++i)
        if (ratio(piece.get_point(i)) > tol)
            return false;
    return true;
}

// Adds only the start point of each accepted piece. Its end is the start of the next one, and
// curv_adapt_pnts() adds the very last point, so joints are not doubled.
void adapt_subdiv_seg(const Segment& piece, double ta, double tb, std::vector<Curve_point>* list,
                      const GAPLIB::Approx_evaluator& a, FFSTESS::Ffs_surf_evaluator* e, uint32_t depth)
{
    // At most 7 halvings: 128 pieces per segment.
    if (depth > 7 || accept_dist_ratio(piece, a, e, 1)) {
        add_pnt(piece.get_point(0), ta, list);
        return;
    }
    Segment left, right;
    piece.split_segment(&left, &right);
    // Halving the control points corresponds to halving the parameter interval, so mid belongs to
    // the shared point. Going left first keeps the list in rising parameter order.
    const double mid = (ta + tb) * 0.5;
    adapt_subdiv_seg(left, ta, mid, list, a, e, depth + 1);
    adapt_subdiv_seg(right, mid, tb, list, a, e, depth + 1);
}

// Handles s spans starting at control point first and parameter k, where first is k times the
// degree. A run that is flat as a whole costs a single point; otherwise it is divided down to
// single spans, which are copied and halved further.
void adapt_subdiv_c1(const Curve_trim& t, uint32_t first, uint32_t k, uint32_t s,
                     std::vector<Curve_point>* list, const GAPLIB::Approx_evaluator& a,
                     FFSTESS::Ffs_surf_evaluator* e)
{
    const uint32_t d = t.m_curve->basis.degree;
    const std::vector<double>& p = t.m_params;
    if (s == 1) {
        adapt_subdiv_seg(Segment(&t, first, true, 1), p[k], p[k + 1], list, a, e, 1);
        return;
    }
    if (a.method == SCENE::Approx::DIST_RATIO) {
        const Segment view(&t, first, false, 1);
        if (accept_dist_ratio(view, a, e, s)) {
            add_pnt(view.get_point(0), p[k], list);
            return;
        }
    }
    // Both parts get at least one span, since s is 2 or more here; 5 spans divide into 2 and 3.
    const uint32_t h = s / 2;
    adapt_subdiv_c1(t, first, k, h, list, a, e);
    adapt_subdiv_c1(t, first + h * d, k + h, s - h, list, a, e);
}

} // namespace

Curve_approximation::Curve_approximation(Curve_approx* output, const SCENE::Object_ffs& object,
                                         const GAPLIB::Approx_evaluator& curve_approx,
                                         bool displacement, uint32_t surface)
    : m_output(output), m_object(object),
      m_surface(surface < object.get_surfaces().size() ? &object.get_surfaces()[surface] : nullptr),
      m_surface_index(surface), m_approx(curve_approx)
{
    // In the fallback, const_u of 1 makes curv_parm_pnts() take as many steps per span as the
    // degree: a cubic with two spans gets 6 steps and 7 points.
    const bool usable = curve_approx.method == SCENE::Approx::PARAMETRIC ||
                        curve_approx.method == SCENE::Approx::DIST_RATIO;
    if (!usable || displacement) {
        SCENE::Approx plain;
        plain.method = SCENE::Approx::PARAMETRIC;
        plain.const_u = plain.const_v = 1.0f;
        plain.sharp = 255;
        m_approx = GAPLIB::Approx_evaluator(plain);
        m_approx.m_max_sq_length = 0;
    }
}

void Curve_approximation::run()
{
    if (!m_surface || m_surface->curve_count == 0)
        return;
    // The sum is formed in 64 bits, so large 32-bit values cannot wrap around and pass the test.
    if (uint64_t(m_surface->first_curve) + m_surface->curve_count > m_object.get_curves().size()) {
        warning(3, "Trimming curves of surface %d lie beyond the object's curves", int(m_surface_index));
        return;
    }
    m_output->resize(m_surface->curve_count);
    approximate_segments();
    create_loops();
}

void Curve_approximation::approximate_segments()
{
    for (uint32_t i = 0; i < m_surface->curve_count; ++i) {
        const SCENE::Curve& c = m_object.get_curves()[m_surface->first_curve + i];
        // The type is set before any check, so a skipped curve keeps its slot and create_loops()
        // can still read its type.
        Curve_loop* loop = m_output->get_loop_ptr(i);
        *loop = Curve_loop(c.type);
        // Comes before any cutting, because trim() and the copies below index the object's arrays
        // unchecked.
        if (const char* problem = FFSTESS::curve_problem(m_object, c)) {
            if (LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_FFSC, LOG::ILogger::GEO, 3,
                                      "Trimming curve %d cannot be approximated: %s",
                                      int(m_surface->first_curve + i), problem);
            continue;
        }
        if (c.basis.degree <= 1 && c.param_count <= 2) {
            // Used only as a holder for point(), which divides by the weights; trim() is not
            // called, so the curve's range plays no part. A line whose ends agree within 1e-9
            // becomes two points with parameters 0 and 1.
            Curve_trim whole(&c, m_object);
            whole.m_points.assign(m_object.get_curve_points().begin() + c.ctl_index,
                                  m_object.get_curve_points().begin() + c.ctl_index + 2);
            if (c.basis.rational)
                whole.m_weights.assign(m_object.get_curve_weights().begin() + c.ctl_index,
                                       m_object.get_curve_weights().begin() + c.ctl_index + 2);
            const Vector2d a = whole.point(0), b = whole.point(1);
            if (std::fabs(a.x - b.x) <= 1e-9 && std::fabs(a.y - b.y) <= 1e-9) {
                loop->m_points.push_back(Curve_point(0.0, a.x, a.y));
                loop->m_points.push_back(Curve_point(1.0, b.x, b.y));
                continue;
            }
        }
        approximate_curve(&c, &loop->m_points);
    }
}

void Curve_approximation::approximate_curve(const SCENE::Curve* curve, std::vector<Curve_point>* list)
{
    // Remembered so that a reversal touches only this curve's points and not those already in the
    // list.
    const size_t start = list->size();
    // The adaptive way evaluates the surface itself, so a surface with a reported problem falls
    // back to even steps.
    if (m_approx.method == SCENE::Approx::DIST_RATIO && !FFSTESS::surface_problem(m_object, *m_surface))
        curv_adapt_pnts(curve, list);
    else
        curv_parm_pnts(curve, list);
    // A reversed range runs from its start to its end like any other.
    if (curve->min > curve->max)
        std::reverse(list->begin() + long(start), list->end());
}

void Curve_approximation::curv_parm_pnts(const SCENE::Curve* curve, std::vector<Curve_point>* list)
{
    Curve_trim cut(curve, m_object);
    cut.trim();
    const std::vector<double>& p = cut.m_params;
    const uint64_t segments = p.size() - 1;
    const uint32_t d = curve->basis.degree;
    // The fraction is dropped: const_u 2.7 on a cubic gives 2 * 3 = 6 steps per span. Values below
    // 1, or not a number, give one step.
    const double lines = std::trunc(double(m_approx.const_u));
    uint64_t q = lines >= 1 ? uint64_t(std::min(lines, 65536.0)) * d : 1;
    // Spreads the point limit over the spans: 300 steps wanted on 1000 spans become 65536 / 1000 =
    // 65. The outer maximum keeps one step when there are more spans than the limit allows.
    if (segments > 0)
        q = std::max<uint64_t>(1, std::min<uint64_t>(q, MAX_CURVE_POINTS / segments));
    const double ta = cut.m_t0, tb = cut.m_t1;
    const size_t start = list->size();
    list->reserve(start + size_t(q * segments + 2));
    list->push_back(Curve_point(ta));
    for (uint64_t k = 0; k < segments; ++k)
        for (uint64_t j = 0; j < q; ++j) {
            const double t = p[k] + double(j) * (p[k + 1] - p[k]) / double(q);
            // Both ends are added exactly, outside the loop, so samples falling on them are left
            // out. A collapsed range still yields two points with equal parameters.
            if (ta < t && t < tb)
                list->push_back(Curve_point(t));
        }
    list->push_back(Curve_point(tb));
    FFSTESS::Ffs_surf_evaluator e(m_object, curve);
    // Points hold only their parameter until now. They are evaluated on the uncut curve, which
    // works because the cut kept the original parameter values; flag 2 then marks u and v as set.
    for (size_t i = start; i < list->size(); ++i) {
        Curve_point& point = (*list)[i];
        const Vector2d uv = e.eval(point.m_t);
        point.m_u = uv.x;
        point.m_v = uv.y;
        point.m_flags |= 2;
    }
}

void Curve_approximation::curv_adapt_pnts(const SCENE::Curve* curve, std::vector<Curve_point>* list)
{
    Curve_trim cut(curve, m_object);
    cut.trim();
    const std::vector<double>& p = cut.m_params;
    // Unlike even stepping, an empty range adds no point at all.
    if (p.size() < 2 || p[0] == p.back())
        return;
    list->reserve(list->size() + 1024);
    FFSTESS::Ffs_surf_evaluator e(m_object, m_surface);
    const uint32_t d = curve->basis.degree;
    uint32_t remaining = uint32_t(p.size() - 1), first = 0, k = 0;
    while (remaining > 0) {
        uint32_t i = 1;
        // Extends the run while neighbouring spans join almost straight, comparing the control
        // legs on both sides of joint j. The length test also keeps the division below away from
        // zero.
        while (i < remaining) {
            const uint32_t j = first + i * d;
            const Vector2d l = cut.point(j) - cut.point(j - 1), r = cut.point(j + 1) - cut.point(j);
            const double ll = dot(l, l), rr = dot(r, r);
            // A short leg or a turn of more than about a degree ends the run.
            if (ll < 1e-6 || rr < 1e-6 || dot(l, r) / std::sqrt(ll * rr) < 0.9998477)
                break;
            ++i;
        }
        adapt_subdiv_c1(cut, first, k, i, list, m_approx, &e);
        first += i * d;
        k += i;
        remaining -= i;
    }
    // Now first is the last control point and k the last parameter; the subdivision added only
    // start points.
    add_pnt(cut.point(first), p[k], list);
}

void Curve_approximation::create_loops()
{
    const uint32_t n = m_surface->curve_count;
    // Groups of curves: a trim or hole curve begins one, a continuing curve extends it; a
    // first curve that claims to continue begins one too.
    std::vector<std::pair<uint32_t, uint32_t>> groups;
    // Types 0, 4, 4, 1 give the groups {0, 3} and {3, 1}, stored as first curve and count.
    for (uint32_t i = 0; i < n; ++i) {
        const SCENE::Curve_type type = m_object.get_curves()[m_surface->first_curve + i].type;
        if (groups.empty() || type <= 1)
            groups.push_back({i, 1});
        else
            ++groups.back().second;
    }
    double umin = m_surface->u_min, umax = m_surface->u_max;
    double vmin = m_surface->v_min, vmax = m_surface->v_max;
    // The parameter array holds the u knots followed by the v knots. With a usable surface the
    // bounds are narrowed to them, so no loop point lies where the surface has no knots.
    if (!FFSTESS::surface_problem(m_object, *m_surface)) {
        const double* k = m_object.get_parameters().data() + m_surface->param_index;
        umin = std::max(umin, k[0]);
        umax = std::min(umax, k[m_surface->param_u - 1]);
        vmin = std::max(vmin, k[m_surface->param_u]);
        vmax = std::min(vmax, k[m_surface->param_u + m_surface->param_v - 1]);
    }
    uint32_t out = 0;
    for (const auto& group : groups) {
        std::vector<Curve_point> list;
        // Lists are joined whole, so where one curve ends and the next begins the shared point can
        // occur twice.
        for (uint32_t c = group.first; c < group.first + group.second; ++c) {
            const std::vector<Curve_point>& points = m_output->const_get_loop_ptr(c)->m_points;
            list.insert(list.end(), points.begin(), points.end());
        }
        // Read before the output is written, since slot out may be this group's own first slot.
        const SCENE::Curve_type type = m_output->const_get_loop_ptr(group.first)->m_type;
        // A group without points takes no output slot, whereas a loop dropped by clipping keeps
        // its slot and type with no points.
        if (list.empty()) {
            warning(5, "degenerate curve segment");
            continue;
        }
        bool drop = false;
        Ffscurve_module::clip_loop_to_range(&list, umin, umax, vmin, vmax, &drop);
        if (drop)
            list.clear();
        // Writing in place works because out never passes group.first: later curves are still
        // untouched, and this group's points are already copied.
        Curve_loop* loop = m_output->get_loop_ptr(out++);
        *loop = Curve_loop(type);
        loop->m_points.swap(list);
    }
    // Cuts off the per-curve loops left behind the merged ones.
    m_output->resize(out);
}

} // namespace FFSCURVE
} // namespace QV

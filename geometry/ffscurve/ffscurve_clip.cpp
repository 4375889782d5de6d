/*
 * Cuts a loop of curve points to a rectangle in (u, v), following the border where the loop runs
 * outside. clip_loop_to_range first lets use_clipping reject loops beyond one side and bring an
 * inside point to the front, then snaps points near the border and passes each consecutive pair to
 * clip_edge. The pieces collect in one output list through append_to_new_loop, and del_degen_edges
 * finally removes backtracking along a side. That last step recognises border points by exact
 * equality, so it relies on the clamping done before it.
 */
#include "geometry/ffscurve/ffscurve.h"

#include "base/log/log.h"

#include <cmath>

namespace QV {
namespace FFSCURVE {

namespace {

const double EPS = 1e-9;

struct Rect {
    double umin, umax, vmin, vmax;
    bool inside(const Curve_point& p) const
    {
        return umin <= p.m_u && p.m_u <= umax && vmin <= p.m_v && p.m_v <= vmax;
    }
    double clamp_u(double u) const { return u < umin ? umin : u > umax ? umax : u; }
    double clamp_v(double v) const { return v < vmin ? vmin : v > vmax ? vmax : v; }
};

// Returns false when the loop can be dropped. Otherwise it may reorder the list: if index 2 is the
// first point inside, the result starts there, wraps round and repeats that point at the end,
// giving n + 1 points. A loop whose first point is already inside is left as it is, even when it
// is not closed.
bool use_clipping(std::vector<Curve_point>* points, const Rect& r)
{
    std::vector<Curve_point>& p = *points;
    const size_t n = p.size();
    size_t first = n;
    for (size_t i = 0; i < n; ++i)
        if (r.inside(p[i])) {
            first = i;
            break;
        }
    if (first == 0)
        return true;
    if (first < n) {
        std::vector<Curve_point> rotated(n);
        for (size_t j = 0; j < n; ++j)
            rotated[j] = p[(first + j) % n];
        rotated.push_back(rotated[0]);
        p.swap(rotated);
        return true;
    }
    // Nothing inside: wholly beyond one side (the side itself counts as beyond)?
    bool any_right_of_umin = false, any_left_of_umax = false, any_above_vmin = false, any_below_vmax = false;
    for (const Curve_point& q : p) {
        any_right_of_umin |= q.m_u > r.umin;
        any_left_of_umax |= q.m_u < r.umax;
        any_above_vmin |= q.m_v > r.vmin;
        any_below_vmax |= q.m_v < r.vmax;
    }
    // Each test needs the whole loop on or past the same side. A loop that passes a corner
    // diagonally, with points beyond two different sides, is therefore kept and left to the edge
    // clipping.
    const Curve_point& f = p[0];
    if (f.m_u <= r.umin && !any_right_of_umin)
        return false;
    if (!(f.m_u <= r.umin) && f.m_u >= r.umax && !any_left_of_umax)
        return false;
    if (f.m_v <= r.vmin && !any_above_vmin)
        return false;
    if (!(f.m_v <= r.vmin) && f.m_v >= r.vmax && !any_below_vmax)
        return false;
    if (!(p.back().m_u == p[0].m_u && p.back().m_v == p[0].m_v))
        p.push_back(p[0]);
    return true;
}

// Every point the clipping makes belongs to the closed rectangle; it is clamped onto it, so
// that rounding on edges of huge extent cannot leave it outside.
void append_to_new_loop(double t, double u, double v, const Rect& r, std::vector<Curve_point>* out)
{
    u = r.clamp_u(u);
    v = r.clamp_v(v);
    // Neighbouring edges can report the same corner or end point. The earlier entry wins, so its t
    // is the one that stays.
    if (!out->empty() && std::fabs(u - out->back().m_u) <= EPS && std::fabs(v - out->back().m_v) <= EPS)
        return;
    out->push_back(Curve_point(t, u, v));
}

void del_degen_edges(std::vector<Curve_point>* points, const Rect& r)
{
    std::vector<Curve_point>& p = *points;
    if (p.size() <= 2)
        return;
    std::vector<Curve_point> kept;
    kept.reserve(p.size());
    kept.push_back(p[0]);
    for (size_t i = 1; i + 1 < p.size(); ++i) {
        const Curve_point& a = kept.back();
        const Curve_point& m = p[i];
        const Curve_point& b = p[i + 1];
        bool keep = true;
        const auto same_u = [&](double side) { return a.m_u == side && m.m_u == side && b.m_u == side; };
        const auto same_v = [&](double side) { return a.m_v == side && m.m_v == side && b.m_v == side; };
        // With three successive points on one side, the middle one stays only if it lies strictly
        // between the others. On u = umax with v running 0.2, 0.8, 0.5, the point at 0.8 is a
        // spike and goes, leaving 0.2 to 0.5.
        if (same_u(r.umin) || same_u(r.umax))
            keep = (a.m_v < m.m_v && m.m_v < b.m_v) || (b.m_v < m.m_v && m.m_v < a.m_v);
        else if (same_v(r.vmin) || same_v(r.vmax))
            keep = (a.m_u < m.m_u && m.m_u < b.m_u) || (b.m_u < m.m_u && m.m_u < a.m_u);
        if (keep)
            kept.push_back(m);
    }
    kept.push_back(p.back());
    p.swap(kept);
}

// Adds what one edge S-E contributes to the clipped loop.
void clip_edge(const Curve_point& s, const Curve_point& e, const Rect& r, std::vector<Curve_point>* out)
{
    const double du = e.m_u - s.m_u, dv = e.m_v - s.m_v;
    auto at = [&](double f) { return s.m_t + f * (e.m_t - s.m_t); };
    if (r.inside(s) && r.inside(e)) {
        append_to_new_loop(e.m_t, e.m_u, e.m_v, r, out);
        return;
    }
    // The general case below divides by du and dv, so edges nearly parallel to an axis are handled
    // apart. Against the unit square, (0.5, -1) to (0.5, 2) enters at v = 0 with f = 1/3 and
    // leaves at v = 1 with f = 2/3.
    if (std::fabs(du) < EPS) {
        if (r.umin <= s.m_u && s.m_u <= r.umax) {
            const double entry = dv > 0 ? r.vmin : r.vmax, exit = dv > 0 ? r.vmax : r.vmin;
            const double lo = std::min(s.m_v, e.m_v), hi = std::max(s.m_v, e.m_v);
            if (lo < entry && entry < hi)
                append_to_new_loop(at((entry - s.m_v) / dv), s.m_u, entry, r, out);
            if (lo < exit && exit < hi)
                append_to_new_loop(at((exit - s.m_v) / dv), s.m_u, exit, r, out);
            if (r.inside(e))
                append_to_new_loop(e.m_t, e.m_u, e.m_v, r, out);
        } else {
            // The edge runs beside the rectangle and never crosses it. If it ends level with or
            // past the far corner, that corner is added; without it the next piece would cut
            // across the interior.
            const double side = s.m_u < r.umin ? r.umin : r.umax;
            if (dv > 0 && e.m_v >= r.vmax)
                append_to_new_loop(e.m_t, side, r.vmax, r, out);
            else if (dv < 0 && e.m_v <= r.vmin)
                append_to_new_loop(e.m_t, side, r.vmin, r, out);
        }
        return;
    }
    if (std::fabs(dv) < EPS) {
        if (r.vmin <= s.m_v && s.m_v <= r.vmax) {
            const double entry = du > 0 ? r.umin : r.umax, exit = du > 0 ? r.umax : r.umin;
            const double lo = std::min(s.m_u, e.m_u), hi = std::max(s.m_u, e.m_u);
            if (lo < entry && entry < hi)
                append_to_new_loop(at((entry - s.m_u) / du), entry, s.m_v, r, out);
            if (lo < exit && exit < hi)
                append_to_new_loop(at((exit - s.m_u) / du), exit, s.m_v, r, out);
            if (r.inside(e))
                append_to_new_loop(e.m_t, e.m_u, e.m_v, r, out);
        } else {
            const double side = s.m_v < r.vmin ? r.vmin : r.vmax;
            if (du > 0 && e.m_u >= r.umax)
                append_to_new_loop(e.m_t, r.umax, side, r, out);
            else if (du < 0 && e.m_u <= r.umin)
                append_to_new_loop(e.m_t, r.umin, side, r, out);
        }
        return;
    }
    // The t values are fractions of the edge, 0 at s and 1 at e, where its line enters and leaves
    // the u strip and the v strip. The signs of du and dv decide which side is met first.
    const double x_out = du > 0 ? r.umax : r.umin, y_out = dv > 0 ? r.vmax : r.vmin;
    const double t_out_u = (x_out - s.m_u) / du, t_out_v = (y_out - s.m_v) / dv;
    const double t_out1 = std::min(t_out_u, t_out_v), t_out2 = std::max(t_out_u, t_out_v);
    if (t_out2 <= 0)
        return;
    const double x_in = du > 0 ? r.umin : r.umax, y_in = dv > 0 ? r.vmin : r.vmax;
    const double t_in_u = (x_in - s.m_u) / du, t_in_v = (y_in - s.m_v) / dv;
    const double t_in2 = std::max(t_in_u, t_in_v);
    // The line leaves one strip before entering the other, so it misses the rectangle and turns
    // round a corner. From (0.5, -1) to (2, 0.2) against the unit square it leaves in u at 1/3 and
    // enters in v at 5/6, which gives the corner (1, 0).
    if (t_out1 < t_in2) {
        if (0 < t_out1 && t_out1 <= 1) {
            if (t_in_u < t_in_v)
                append_to_new_loop(at(t_out1), x_out, y_in, r, out);
            else
                append_to_new_loop(at(t_out1), x_in, y_out, r, out);
        } else if (t_out2 <= 1) {
            append_to_new_loop(e.m_t, x_out, y_out, r, out);
        }
    } else if (t_out1 > 0 && t_in2 <= 1) {
        // Part of the edge is visible. From (0.5, 0.2) to (1.5, 0.5) t_in2 is negative, so no
        // entry point is added, and t_out1 = 0.5 gives the exit (1, 0.35).
        if (t_in2 > 0) {
            if (t_in_u > t_in_v)
                append_to_new_loop(at(t_in_u), x_in, s.m_v + t_in_u * dv, r, out);
            else
                append_to_new_loop(at(t_in_v), s.m_u + t_in_v * du, y_in, r, out);
        }
        if (t_out1 < 1) {
            if (t_out_u < t_out_v)
                append_to_new_loop(at(t_out_u), x_out, s.m_v + t_out_u * dv, r, out);
            else
                append_to_new_loop(at(t_out_v), s.m_u + t_out_v * du, y_out, r, out);
        }
        if (r.inside(e))
            append_to_new_loop(e.m_t, e.m_u, e.m_v, r, out);
    }
    // The edge ends past both far sides, so the output has to go on to their shared corner before
    // the next edge is handled.
    if (t_out2 <= 1)
        append_to_new_loop(at(t_out2), x_out, y_out, r, out);
}

} // namespace

void Ffscurve_module::clip_loop_to_range(std::vector<Curve_point>* points, double umin, double umax,
                                         double vmin, double vmax, bool* drop)
{
    const Rect r{umin, umax, vmin, vmax};
    if (points->empty() || !use_clipping(points, r)) {
        *drop = true;
        return;
    }
    *drop = false;
    std::vector<Curve_point>& p = *points;
    if (p.size() < 2) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_FFSC, LOG::ILogger::GEO, 5, "degenerate curve segment");
        return;
    }
    // Two points form an open segment, not a loop, so they are only clamped and no border is
    // followed.
    if (p.size() == 2) {
        for (Curve_point& q : p) {
            q.m_u = r.clamp_u(q.m_u);
            q.m_v = r.clamp_v(q.m_v);
        }
        return;
    }
    bool all_inside = true;
    // Snapping comes before the inside test, so a point at umax + 5e-10 counts as inside and does
    // not force a clip.
    for (Curve_point& q : p) {
        if (std::fabs(q.m_u - umin) < EPS)
            q.m_u = umin;
        else if (std::fabs(q.m_u - umax) < EPS)
            q.m_u = umax;
        if (std::fabs(q.m_v - vmin) < EPS)
            q.m_v = vmin;
        else if (std::fabs(q.m_v - vmax) < EPS)
            q.m_v = vmax;
        all_inside = all_inside && r.inside(q);
    }
    if (all_inside)
        return;
    std::vector<Curve_point> out;
    out.reserve(p.size() + 8);
    append_to_new_loop(p[0].m_t, p[0].m_u, p[0].m_v, r, &out);
    for (size_t i = 1; i < p.size(); ++i)
        clip_edge(p[i - 1], p[i], r, &out);
    append_to_new_loop(p.back().m_t, p.back().m_u, p.back().m_v, r, &out);
    del_degen_edges(&out, r);
    p.swap(out);
}

} // namespace FFSCURVE
} // namespace QV

/*
 * Rebuilds a free-form object with Bezier curves and surfaces, and tells beforehand whether that
 * is needed. The module's entry point unwraps the database access and passes the object through
 * convert_to_bezier to Converter::run. That first turns the curves and then the surfaces into
 * Bezier_form, and only afterwards writes records, because the layout of the weight lists depends
 * on whether any surviving item is rational. Surfaces come after curves in both stages, as they
 * refer to curves by index. A failing item is logged and skipped, so the caller still gets an
 * object.
 */
#include "geometry/ffsconv/ffsconv.h"

#include "base/log/log.h"
#include "geometry/ffsconv/ffsconv_bspline.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

namespace QV {
namespace FFSCONV {

namespace {

using SCENE::Object_ffs;

// Registers the module during static initialization; get_instance later finds it by this object's
// name.
SYSTEM::Module_registration<Ffsconv_module> s_registration(SYSTEM::M_CONV, "FFSCONV", "CONV");

// Weights within about 1e-6 of 1 count as 1: 1.0000005 does, 1.00001 does not. An item whose
// weights all pass comes out non-rational even if its basis was flagged rational.
bool is_unit(double w) { return std::fabs(w - 1.0) < double(1e-6f); }

// Does nothing while there is no log module. Text beyond 511 characters is cut, and the finished
// text goes through "%s" so that a percent sign in an object's name is not taken for a format. The
// attribute lets the compiler check the arguments.
void error(int number, const char* format, ...) __attribute__((format(printf, 2, 3)));
void error(int number, const char* format, ...)
{
    if (!LOG::mod_log)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LOG::mod_log->error(SYSTEM::M_CONV, LOG::ILogger::GEO, number, "%s", text);
}

void warning(int number, const char* format, ...) __attribute__((format(printf, 2, 3)));
void warning(int number, const char* format, ...)
{
    if (!LOG::mod_log)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LOG::mod_log->warning(SYSTEM::M_CONV, LOG::ILogger::GEO, number, "%s", text);
}

// One item in Bezier form: parameter values per direction, homogeneous control points (u
// fastest for surfaces), and whether it stays rational.
struct Bezier_form {
    // For a curve v stays empty. Both hold distinct, increasing segment borders, not a knot vector
    // with repeats.
    std::vector<double> u, v;
    // Stored as (x * w, y * w, z * w, w), the form in which knot insertion may blend rational
    // points linearly.
    std::vector<Point4> points;
    // Set from the weights found, not from the input's rational flag.
    bool rational = false;
};

// The sum is formed in 64 bits: index 0xFFFFFFFF with count 2 gives 0x100000001 and fails, where
// 32 bits would wrap to 1 and pass.
bool range_ok(uint64_t index, uint64_t count, size_t size) { return index + count <= size; }

// Knot insertion, segment search and evaluation all assume finite numbers: a NaN knot makes
// every comparison false and an infinite one makes every local parameter NaN.
bool all_finite(const double* values, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

// Above this many control points a converted item is refused: its mesh could not be held.
const uint64_t MAX_CONTROL_POINTS = uint64_t(1) << 24;

// Checks of one Bezier direction: at least 2 strictly increasing values and the matching
// number of points.
bool bezier_values_ok(const double* values, uint32_t count)
{
    // A single value bounds no segment.
    if (count < 2)
        return false;
    for (uint32_t i = 1; i < count; ++i)
        if (!(values[i] > values[i - 1]))
            return false;
    return true;
}

// Neighbouring segments share an end point: 4 values of degree 3 make 3 segments and 3 * 3 + 1 =
// 10 points. Zero values are treated apart because values - 1 would wrap.
uint64_t bezier_points(uint32_t values, uint32_t degree)
{
    return values == 0 ? 0 : uint64_t(values - 1) * degree + 1;
}

// Keeps a reference to the input and the bare name pointer, so both must outlive it;
// convert_to_bezier uses it as a temporary within one call.
class Converter {
public:
    Converter(const Object_ffs& in, const char* name) : m_in(in), m_name(name ? name : "<unnamed>") {}

    Object_ffs* run();

private:
    bool convert_curve(uint32_t i, Bezier_form* form);
    bool convert_surface(uint32_t i, Bezier_form* form);
    void append_checks_direction(uint32_t index, const double* values, uint32_t count,
                                 const SCENE::Basis& basis);

    const Object_ffs& m_in;
    const char* m_name;
};

// Converts input curve i into form, or logs the reason and returns false, after which form must
// not be used. The checks build on each other: index ranges come before any list is read,
// finiteness before values are compared, and the counts before the conversion, which relies on
// them.
bool Converter::convert_curve(uint32_t i, Bezier_form* form)
{
    const SCENE::Curve& c = m_in.get_curves()[i];
    const SCENE::Basis& basis = c.basis;
    if (basis.type != SCENE::BASIS_BEZIER && basis.type != SCENE::BASIS_BSPLINE) {
        warning(1, "unknown basis type for curve %d of object %s ", int(i), m_name);
        return false;
    }
    if (basis.degree == 0) {
        error(8, "Illegal degree 0 in curve %d", int(i));
        return false;
    }
    const auto& params = m_in.get_parameters();
    const auto& points = m_in.get_curve_points();
    const auto& weights = m_in.get_curve_weights();
    if (!range_ok(c.param_index, c.param_count, params.size()) ||
        !range_ok(c.ctl_index, c.ctl_count, points.size())) {
        error(41, "Curve %d of object %s refers beyond the object's lists", int(i), m_name);
        return false;
    }
    // Weights count only when the basis is rational and the list is not empty; otherwise the
    // points get weight 1.
    const bool has_weights = basis.rational && !weights.empty();
    // Weights are found by the point's own index, so the two lists have to run in parallel over
    // their whole length.
    if (has_weights && weights.size() != points.size()) {
        error(42, "Curve %d of object %s has weights for some points only", int(i), m_name);
        return false;
    }
    const double* values = params.data() + c.param_index;
    bool finite = std::isfinite(c.min) && std::isfinite(c.max) && all_finite(values, c.param_count);
    for (uint32_t k = 0; finite && k < c.ctl_count; ++k) {
        const SCENE::Vector2d& pt = points[c.ctl_index + k];
        finite = std::isfinite(pt.x) && std::isfinite(pt.y) &&
                 (!has_weights || std::isfinite(weights[c.ctl_index + k]));
    }
    if (!finite) {
        error(45, "Curve %d of object %s holds a value that is not a finite number", int(i), m_name);
        return false;
    }
    const uint32_t p = basis.degree;
    std::vector<Point4> homogeneous(c.ctl_count);
    bool weighted = false;
    for (uint32_t k = 0; k < c.ctl_count; ++k) {
        const double w = has_weights ? weights[c.ctl_index + k] : 1.0;
        if (!is_unit(w))
            weighted = true;
        const SCENE::Vector2d& pt = points[c.ctl_index + k];
        // Point (2, 3) with weight 2 becomes (4, 6, 0, 2). Curves are planar, so the third
        // coordinate stays 0.
        homogeneous[k] = {pt.x * w, pt.y * w, 0.0, w};
    }
    if (basis.type == SCENE::BASIS_BEZIER) {
        if (c.param_count < 2) {
            error(9, "Not enough parameters in curve %d of object %s", int(i), m_name);
            return false;
        }
        if (!bezier_values_ok(values, c.param_count)) {
            error(10, "Parameters of curve %d of object %s not strictly increasing", int(i), m_name);
            return false;
        }
        if (c.ctl_count != bezier_points(c.param_count, p)) {
            error(11, "Curve %d of object %s contains impossible number of control points", int(i),
                  m_name);
            return false;
        }
        form->u.assign(values, values + c.param_count);
    } else {
        const Knot_problem problem = check_knots(values, c.param_count, p);
        if (problem == Knot_problem::TOO_FEW) {
            error(3, "Not enough parameters in curve %d of object %s", int(i), m_name);
            return false;
        }
        if (problem != Knot_problem::NONE) {
            // END_REPEATED and EMPTY_DOMAIN share number 4.
            error(problem == Knot_problem::DECREASING ? 5 : problem == Knot_problem::REPEATED ? 6 : 4,
                  "Parameters of curve %d of object %s not increasing", int(i), m_name);
            return false;
        }
        // check_knots has ensured at least 2p + 2 values, so this subtraction cannot wrap.
        if (uint64_t(c.ctl_count) != uint64_t(c.param_count) - p - 1) {
            error(7, "Curve %d of object %s contains impossible number of control points", int(i),
                  m_name);
            return false;
        }
        std::vector<Point4> out;
        // form->u receives the distinct domain knots: 0 0 0 1 2 2 2 with p = 2 becomes 0 1 2, and
        // 4 points become 5.
        if (!bspline_to_bezier(p, std::vector<double>(values, values + c.param_count), homogeneous,
                               &form->u, &out)) {
            error(12, "overflow during conversion of curves of object %s", m_name);
            return false;
        }
        homogeneous.swap(out);
    }
    form->points.swap(homogeneous);
    form->rational = weighted;
    return true;
}

// Converts the rows (u) then the columns (v) of a B-spline patch net.
bool convert_net(uint32_t pu, uint32_t pv, const std::vector<double>& ku,
                 const std::vector<double>& kv, uint32_t nu, uint32_t nv,
                 std::vector<Point4>* net, std::vector<double>* bu, std::vector<double>* bv,
                 uint32_t* out_nu, uint32_t* out_nv)
{
    // A tensor-product patch can be converted one direction at a time. The rows share ku, so they
    // all grow to the same length mu and yield the same bu; the same holds for the columns with
    // kv. With degree 2 and knots 0 0 0 1 2 2 2 both ways, a net of 4 by 4 points grows to 5 by 4
    // and then to 5 by 5.
    std::vector<Point4> rows;
    uint32_t mu = nu;
    *bu = std::vector<double>();
    for (uint32_t j = 0; j < nv; ++j) {
        // u runs fastest, so row j is the contiguous stretch that starts at j * nu.
        std::vector<Point4> row(net->begin() + size_t(j) * nu, net->begin() + size_t(j + 1) * nu);
        std::vector<Point4> out;
        if (!bspline_to_bezier(pu, ku, row, bu, &out))
            return false;
        mu = uint32_t(out.size());
        rows.insert(rows.end(), out.begin(), out.end());
    }
    std::vector<Point4> result(size_t(mu) * 0);
    uint32_t mv = nv;
    std::vector<std::vector<Point4>> columns(mu);
    for (uint32_t i = 0; i < mu; ++i) {
        std::vector<Point4> column(nv);
        for (uint32_t j = 0; j < nv; ++j)
            column[j] = rows[size_t(j) * mu + i];
        if (!bspline_to_bezier(pv, kv, column, bv, &columns[i]))
            return false;
        mv = uint32_t(columns[i].size());
    }
    // bspline_to_bezier limits one direction at a time, but the product can still be too large:
    // 5000 by 5000 is 25000000, above the limit of 16777216.
    if (uint64_t(mu) * mv > MAX_CONTROL_POINTS)
        return false;
    result.resize(size_t(mu) * mv);
    // The columns were converted separately and are laid out again with u fastest, as the caller's
    // net had it.
    for (uint32_t i = 0; i < mu; ++i)
        for (uint32_t j = 0; j < mv; ++j)
            result[size_t(j) * mu + i] = columns[i][j];
    net->swap(result);
    *out_nu = mu;
    *out_nv = mv;
    return true;
}

// The surface counterpart of convert_curve, with the same contract for form and the same order of
// checks. Both directions must agree in basis type and in being rational, so the code below can
// ask basis_u for either.
bool Converter::convert_surface(uint32_t i, Bezier_form* form)
{
    const SCENE::Surface& s = m_in.get_surfaces()[i];
    if (s.basis_u.type != s.basis_v.type) {
        warning(2, "invalid input: surface %d of object %s with different basis type in U and V",
                int(i), m_name);
        return false;
    }
    if (s.basis_u.type != SCENE::BASIS_BEZIER && s.basis_u.type != SCENE::BASIS_BSPLINE) {
        warning(3, "unknown basis type for surface %d of object %s ", int(i), m_name);
        return false;
    }
    if (s.basis_u.degree == 0 || s.basis_v.degree == 0) {
        error(14, "Illegal degree 0 in surface %d of object %s", int(i), m_name);
        return false;
    }
    if (s.basis_u.rational != s.basis_v.rational) {
        error(36, "Illegal: one basis rational and one non-rational in surface %d of object %s",
              int(i), m_name);
        return false;
    }
    const auto& params = m_in.get_parameters();
    const auto& vectors = m_in.get_vectors();
    const auto& weights = m_in.get_weights();
    const bool rational = s.basis_u.rational;
    // Parameters of both directions are checked as one stretch. The trimming curve range is tested
    // here as well, which lets run index its curve results by it without a further check. Unlike
    // for curves, the weights need to cover just this surface's own points.
    if (!range_ok(s.param_index, uint64_t(s.param_u) + s.param_v, params.size()) ||
        !range_ok(s.ctl_index, s.ctl_count, vectors.size()) ||
        (rational && !weights.empty() && !range_ok(s.ctl_index, s.ctl_count, weights.size())) ||
        !range_ok(s.first_curve, s.curve_count, m_in.get_curves().size())) {
        error(43, "Surface %d of object %s refers beyond the object's lists", int(i), m_name);
        return false;
    }
    const double* uvalues = params.data() + s.param_index;
    // The v values follow the u values directly in the parameter list.
    const double* vvalues = uvalues + s.param_u;
    bool finite = std::isfinite(s.u_min) && std::isfinite(s.u_max) && std::isfinite(s.v_min) &&
                  std::isfinite(s.v_max) && all_finite(uvalues, uint64_t(s.param_u) + s.param_v);
    for (uint32_t k = 0; finite && k < s.ctl_count; ++k) {
        const SCENE::Vector3& v = vectors[s.ctl_index + k];
        finite = std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) &&
                 (!rational || weights.empty() || std::isfinite(weights[s.ctl_index + k]));
    }
    if (!finite) {
        error(46, "Surface %d of object %s holds a value that is not a finite number", int(i),
              m_name);
        return false;
    }
    const uint32_t pu = s.basis_u.degree, pv = s.basis_v.degree;
    uint64_t nu = 0, nv = 0;
    if (s.basis_u.type == SCENE::BASIS_BEZIER) {
        if (s.param_u < 2 || s.param_v < 2) {
            error(15, "Not enough parameters in surface %d of object %s", int(i), m_name);
            return false;
        }
        if (!bezier_values_ok(uvalues, s.param_u)) {
            error(16, "Parameters of surface %d of object %s not strictly increasing", int(i), m_name);
            return false;
        }
        if (!bezier_values_ok(vvalues, s.param_v)) {
            error(17, "Parameters of surface %d of object %s not strictly increasing", int(i), m_name);
            return false;
        }
        nu = bezier_points(s.param_u, pu);
        nv = bezier_points(s.param_v, pv);
    } else {
        const Knot_problem a = check_knots(uvalues, s.param_u, pu);
        const Knot_problem b = check_knots(vvalues, s.param_v, pv);
        // Too few values in either direction is reported before other knot problems, so a short v
        // vector takes precedence over, say, a decrease in u.
        if (a == Knot_problem::TOO_FEW || b == Knot_problem::TOO_FEW) {
            error(a == Knot_problem::TOO_FEW ? 19 : 20, "Not enough parameters in surface %d of object %s",
                  int(i), m_name);
            return false;
        }
        // u then v: the end test (21, 22), then a decrease (23, 25) or a repeat (24, 26).
        auto number = [](Knot_problem problem, int end, int decrease, int repeat) {
            // EMPTY_DOMAIN has no number of its own and falls under the end test.
            return problem == Knot_problem::DECREASING ? decrease
                   : problem == Knot_problem::REPEATED ? repeat
                                                        : end;
        };
        if (a != Knot_problem::NONE || b != Knot_problem::NONE) {
            error(a != Knot_problem::NONE ? number(a, 21, 23, 24) : number(b, 22, 25, 26),
                  "Parameters of surface %d of object %s not increasing", int(i), m_name);
            return false;
        }
        nu = uint64_t(s.param_u) - pu - 1;
        nv = uint64_t(s.param_v) - pv - 1;
    }
    // The product is taken in 64 bits. Once it equals ctl_count, nu and nv can be used to cut the
    // net into rows and columns without leaving it.
    if (nu * nv != s.ctl_count) {
        error(s.basis_u.type == SCENE::BASIS_BEZIER ? 18 : 27,
              "Impossible number of control points in surface %d of object %s", int(i), m_name);
        return false;
    }
    std::vector<Point4> net(s.ctl_count);
    bool weighted = false;
    for (uint32_t k = 0; k < s.ctl_count; ++k) {
        const double w = rational && !weights.empty() ? double(weights[s.ctl_index + k]) : 1.0;
        if (!is_unit(w))
            weighted = true;
        const SCENE::Vector3& v = vectors[s.ctl_index + k];
        net[k] = {v.x * w, v.y * w, v.z * w, w};
    }
    if (s.basis_u.type == SCENE::BASIS_BEZIER) {
        // A Bezier net needs no new points; it keeps its values and control points, and rational
        // is settled anew from the weights.
        form->u.assign(uvalues, uvalues + s.param_u);
        form->v.assign(vvalues, vvalues + s.param_v);
    } else {
        uint32_t mu = 0, mv = 0;
        if (!convert_net(pu, pv, std::vector<double>(uvalues, uvalues + s.param_u),
                         std::vector<double>(vvalues, vvalues + s.param_v), uint32_t(nu),
                         uint32_t(nv), &net, &form->u, &form->v, &mu, &mv)) {
            error(33, "integer overflow during conversion of surfaces of object %s", m_name);
            return false;
        }
    }
    form->points.swap(net);
    form->rational = weighted;
    return true;
}

// Reports bad parameter vectors but does not stop the append; the caller decides by the point
// count. Equal neighbours pass here, and a decrease is reported once per vector. run passes the
// converted basis, so the minimum that applies there is 2.
void Converter::append_checks_direction(uint32_t index, const double* values, uint32_t count,
                                        const SCENE::Basis& basis)
{
    for (uint32_t k = 0; k + 1 < count; ++k)
        if (values[k] > values[k + 1]) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_SCEN, LOG::ILogger::DB, 1,
                                    "surface #%d: parameter vector not increasing, %g > %g",
                                    int(index), values[k], values[k + 1]);
            break;
        }
    const uint32_t minimum = basis.type == SCENE::BASIS_BEZIER ? 2 : 2 * basis.degree + 2;
    if (count < minimum && LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_SCEN, LOG::ILogger::DB, 2,
                            "surface #%d: parameter vector too short, length %d, need at least %d",
                            int(index), int(count), int(minimum));
}

// Converts in a first stage and writes in a second, with the attributes and boxes copied in
// between. The caller owns the result, which may hold no curves or surfaces at all if none
// converted.
Object_ffs* Converter::run()
{
    // Held by a unique_ptr until the release at the end, so an exception on the way does not leak
    // it.
    std::unique_ptr<Object_ffs> out(new Object_ffs);
    const uint32_t ncurves = uint32_t(m_in.get_curves().size());
    const uint32_t nsurfaces = uint32_t(m_in.get_surfaces().size());
    std::vector<Bezier_form> curves(ncurves), surfaces(nsurfaces);
    std::vector<bool> curve_ok(ncurves), surface_ok(nsurfaces);
    bool any_rational_curve = false, any_rational_surface = false;
    for (uint32_t i = 0; i < ncurves; ++i) {
        curve_ok[i] = convert_curve(i, &curves[i]);
        any_rational_curve |= curve_ok[i] && curves[i].rational;
    }
    for (uint32_t i = 0; i < nsurfaces; ++i) {
        surface_ok[i] = convert_surface(i, &surfaces[i]);
        if (surface_ok[i]) {
            const SCENE::Surface& s = m_in.get_surfaces()[i];
            // A surface cannot keep an incomplete trimming loop. The first failed curve is enough
            // to drop it, and just that one is named in the message.
            for (uint32_t c = s.first_curve; c < s.first_curve + s.curve_count; ++c)
                if (!curve_ok[c]) {
                    error(44, "surface %d of object %s dropped with its trimming curve %d", int(i),
                          m_name, int(c));
                    surface_ok[i] = false;
                    break;
                }
        }
        // Evaluated after the trimming test, so a dropped rational surface does not force a weight
        // list on the others.
        any_rational_surface |= surface_ok[i] && surfaces[i].rational;
    }

    // Attributes, boxes and displacement as the input has them; no parent.
    for (const auto& entry : m_in.get_attributes().get_attributes())
        if (ATTR::Attribute* copy = entry.second->copy())
            out->get_attributes().attach(ATTR::Attribute_ptr(copy));
    out->set_bbox(m_in.get_bbox());
    out->set_bbox_m(m_in.get_bbox_m());
    out->set_max_displace(m_in.get_max_displace());

    // Maps input curve indices to output ones, with 0xFFFFFFFF for a curve that was not written.
    // If curve 0 of three fails, the map reads 0xFFFFFFFF, 0, 1.
    std::vector<uint32_t> curve_index(ncurves, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < ncurves; ++i) {
        if (!curve_ok[i])
            continue;
        const SCENE::Curve& in = m_in.get_curves()[i];
        const Bezier_form& form = curves[i];
        // Starts as a copy, so fields not replaced below, such as min and max, keep the input's
        // values.
        SCENE::Curve record = in;
        record.basis = SCENE::Basis(SCENE::BASIS_BEZIER, form.rational, in.basis.degree);
        // The start indices are the list sizes before anything is appended. The tests below come
        // before the first insert, so a curve refused there leaves no stray entries behind.
        record.param_index = uint32_t(out->get_parameters().size());
        record.param_count = uint32_t(form.u.size());
        record.ctl_index = uint32_t(out->get_curve_points().size());
        record.ctl_count = uint32_t(form.points.size());
        const uint32_t index = uint32_t(out->get_curves().size());
        append_checks_direction(index, form.u.data(), record.param_count, record.basis);
        if (record.ctl_count != bezier_points(record.param_count, record.basis.degree)) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_SCEN, LOG::ILogger::DB, 5,
                                    "curve %d has wrong number of control points, has %d, expected %d",
                                    int(index), int(record.ctl_count),
                                    int(bezier_points(record.param_count, record.basis.degree)));
            error(37, "conversion of curve %d of object %s failed", int(i), m_name);
            continue;
        }
        out->edit_parameters().insert(out->edit_parameters().end(), form.u.begin(), form.u.end());
        for (const Point4& p : form.points) {
            // Weighted form only for rational curves; others are stored as they are.
            const double w = form.rational ? 1.0 : p[3];
            // A rational curve keeps its premultiplied coordinates, as w is 1 here. Otherwise the
            // point is divided by its own weight, which undoes the multiplication for weights that
            // are close to 1 but not equal to it.
            out->edit_curve_points().push_back(SCENE::Vector2d(p[0] / w, p[1] / w));
            // The weight list is either empty or parallel to the points, so one rational curve
            // makes the others add their ones.
            if (any_rational_curve)
                out->edit_curve_weights().push_back(form.rational ? p[3] : 1.0);
        }
        curve_index[i] = index;
        out->edit_curves().push_back(record);
    }

    for (uint32_t i = 0; i < nsurfaces; ++i) {
        if (!surface_ok[i])
            continue;
        const SCENE::Surface& in = m_in.get_surfaces()[i];
        const Bezier_form& form = surfaces[i];
        SCENE::Surface record = in;
        record.basis_u = SCENE::Basis(SCENE::BASIS_BEZIER, form.rational, in.basis_u.degree);
        record.basis_v = SCENE::Basis(SCENE::BASIS_BEZIER, form.rational, in.basis_v.degree);
        record.param_index = uint32_t(out->get_parameters().size());
        record.param_u = uint32_t(form.u.size());
        record.param_v = uint32_t(form.v.size());
        record.ctl_index = uint32_t(out->get_vectors().size());
        record.ctl_count = uint32_t(form.points.size());
        if (in.curve_count) {
            // Translating the first index is enough. Curves are written in input order, so a range
            // without gaps stays contiguous: if curve 0 failed, a surface using curves 2 to 4 now
            // uses 1 to 3, and its curve_count still fits.
            record.first_curve = curve_index[in.first_curve];
            // A trimming curve that failed its append leaves the surface without its loop.
            bool complete = record.first_curve != 0xFFFFFFFFu;
            for (uint32_t c = in.first_curve; complete && c < in.first_curve + in.curve_count; ++c)
                complete = curve_index[c] != 0xFFFFFFFFu;
            if (!complete) {
                error(40, "conversion job of object %s failed, error in surface %d", m_name, int(i));
                continue;
            }
        }
        const uint32_t index = uint32_t(out->get_surfaces().size());
        append_checks_direction(index, form.u.data(), record.param_u, record.basis_u);
        append_checks_direction(index, form.v.data(), record.param_v, record.basis_v);
        // Points per direction multiplied in 64 bits: 3 values of degree 2 by 2 values of degree 3
        // expect 5 * 4 = 20 points.
        const uint64_t expected = bezier_points(record.param_u, record.basis_u.degree) *
                                  bezier_points(record.param_v, record.basis_v.degree);
        if (record.param_u == 0 || record.param_v == 0 || record.ctl_count != expected) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_SCEN, LOG::ILogger::DB, 3,
                                    "surface %d has wrong number of control points, has %d, expected %d",
                                    int(index), int(record.ctl_count), int(expected));
            error(39, "conversion of surface %d of object %s failed", int(i), m_name);
            continue;
        }
        // u first, then v, because the record has a single param_index and the v values are found
        // param_u entries after it.
        out->edit_parameters().insert(out->edit_parameters().end(), form.u.begin(), form.u.end());
        out->edit_parameters().insert(out->edit_parameters().end(), form.v.begin(), form.v.end());
        for (const Point4& p : form.points) {
            const double w = form.rational ? 1.0 : p[3];
            // The conversion ran in double; vectors and surface weights are narrowed to float just
            // here, while curve points remain double.
            out->add_vector(SCENE::make_vector3(float(p[0] / w), float(p[1] / w), float(p[2] / w)));
            if (any_rational_surface)
                out->edit_weights().push_back(form.rational ? float(p[3]) : 1.0f);
        }
        out->edit_surfaces().push_back(record);
    }
    return out.release();
}

} // namespace

SYSTEM::Module_registration_entry* Ffsconv_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

// Without an access or an object behind it there is nothing to convert, so the answer is false.
bool Ffsconv_module::needs_conversion_to_bezier(const DB::Access<SCENE::Object_ffs>* object)
{
    const SCENE::Object_ffs* ffs = object ? object->get_ptr() : nullptr;
    if (!ffs)
        return false;
    // Goes by the rational flag and does not look at the weights, so a rational Bezier whose
    // weights are all 1 is also sent through the conversion, which then stores it as non-rational.
    auto needs = [](const SCENE::Basis& basis) {
        return basis.type == SCENE::BASIS_BSPLINE ||
               (basis.type == SCENE::BASIS_BEZIER && basis.rational);
    };
    for (const SCENE::Curve& c : ffs->get_curves())
        if (needs(c.basis))
            return true;
    for (const SCENE::Surface& s : ffs->get_surfaces())
        if (needs(s.basis_u) || needs(s.basis_v))
            return true;
    return false;
}

SCENE::Object_ffs* convert_to_bezier(const SCENE::Object_ffs& in, const char* name)
{
    return Converter(in, name).run();
}

// Without an input object the result is a new empty one rather than null, so the caller has an
// object to own in either case.
SCENE::Object_ffs* Ffsconv_module::conversion_to_bezier(const DB::Access<SCENE::Object_ffs>* object)
{
    const SCENE::Object_ffs* ffs = object ? object->get_ptr() : nullptr;
    if (!ffs)
        return new SCENE::Object_ffs;
    DB::Transaction* transaction = object->get_transaction();
    // The name serves the messages alone. Without a transaction it stays null and Converter puts
    // "<unnamed>" in its place.
    const char* name = transaction ? transaction->tag_to_name(object->get_tag()) : nullptr;
    return convert_to_bezier(*ffs, name);
}

} // namespace FFSCONV
} // namespace QV

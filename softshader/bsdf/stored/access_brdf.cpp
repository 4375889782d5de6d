/*
 * Turns directions into positions in a measured grid's tables and reads colours there. The
 * handle's methods check that a grid is attached and pass on to the two free lookups, which test
 * bounds and directions before indexing, blend along the incoming polar angle, and filter the
 * result through finite_or_none. Failed lookups are zero in all four channels, so a caller cannot
 * tell them from a black entry with zero alpha.
 */
#include "softshader/bsdf/stored/access_brdf.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace BRDF {

namespace {

using Vector3 = qv::math::Vector<float, 3>;

const double pi = 3.141592653589793;

Grid_color color(float r, float g, float b, float a)
{
    Grid_color c;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
    return c;
}

// f is the share of b; 0 gives a and 1 gives b. The fourth channel is blended like the others.
Grid_color blend(const Grid_color& a, const Grid_color& b, double f)
{
    const float wa = float(1.0 - f), wb = float(f);
    return color(wa * a[0] + wb * b[0], wa * a[1] + wb * b[1], wa * a[2] + wb * b[2], wa * a[3] + wb * b[3]);
}

// Has to be tested before polar, whose clamp would turn a NaN z into 1 and read it as the pole.
bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The polar angle of a direction whose z may stray out of [-1, 1] by rounding or by a caller.
double polar(const Vector3& v) { return std::acos(std::max(-1.0, std::min(1.0, double(v.z)))); }

// The grid step at or below t of a table of n steps, or the last one past its end.
std::uint32_t step_below(double t, std::uint32_t n)
{
    // n must not be zero. The negated comparison also sends NaN to the last step, before the cast
    // could see it. With n = 4, t = 2.25 gives step 2 and t = 3 gives step 3.
    if (n == 1 || !(t < double(n - 1)))
        return n - 1;
    return t > 0 ? std::uint32_t(t) : 0;
}

// A file may hold entries that are not finite, or large enough that blending two overflows:
// such an answer is no value rather than a colour that spreads NaN through the render.
Grid_color finite_or_none(const Grid_color& c)
{
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(c[i]))
            return color(0, 0, 0, 0);
    return c;
}

} // namespace

Grid_color grid_specular(const BRDFDATA::Brdf_data_grid& grid, const Vector3& in)
{
    const std::uint32_t n = grid.get_specular_bounds()[0];
    // The count and the table are stored separately, so both are checked before the count is used
    // as an index limit.
    if (n == 0 || grid.get_specular().size() < n || !finite(in))
        return color(0, 0, 0, 0);
    // Steps run evenly from the pole to the horizon. With n = 3 and an angle of pi / 8, t is 0.5,
    // an even blend of entries 0 and 1.
    const double t = (n - 1) * polar(in) / (pi / 2);
    const double whole = std::floor(t);
    const std::vector<Grid_color>& s = grid.get_specular();
    // Catches the horizon and everything below it, and keeps whole + 1 within the table for the
    // blend.
    if (n == 1 || whole > double(n) - 2)
        return finite_or_none(s[n - 1]);
    return finite_or_none(blend(s[std::size_t(whole)], s[std::size_t(whole) + 1], t - whole));
}

Grid_color grid_diffuse(const BRDFDATA::Brdf_data_grid& grid, const Vector3& in, const Vector3& out)
{
    const BRDFDATA::Index4 bounds = grid.get_diffuse_bounds();
    const std::uint32_t n_in = bounds[0], n_out = bounds[2], n_phi = bounds[3];
    if (n_in == 0 || n_out == 0 || n_phi == 0 ||
        grid.get_diffuse().size() < std::uint64_t(n_in) * n_out * n_phi || !finite(in) || !finite(out))
        return color(0, 0, 0, 0);
    const double theta_in = polar(in), theta_out = polar(out);
    // The difference of two atan2 results can be negative and is wrapped to a full turn: incoming
    // at pi / 2 and outgoing at 0 give -pi / 2, which becomes 3 pi / 2.
    double dphi = std::atan2(double(out.y), double(out.x)) - std::atan2(double(in.y), double(in.x));
    if (dphi < 0)
        dphi += 2 * pi;
    BRDFDATA::Index4 at;
    // Axis 1 stays at zero, because only the azimuth difference is looked up, on axis 3.
    at[1] = 0;
    at[3] = step_below((n_phi - 1) * dphi / (2 * pi), n_phi);
    at[2] = step_below((n_out - 1) * 2 * theta_out / pi, n_out);
    // Only this axis is blended; the other two take the step below. With two incoming steps, pi /
    // 4 gives t = 0.5.
    const double t = (n_in - 1) * 2 * theta_in / pi;
    const double whole = std::floor(t);
    if (n_in == 1 || whole > double(n_in) - 2) {
        at[0] = n_in - 1;
        return finite_or_none(grid.get_diffuse_sample(at));
    }
    at[0] = std::uint32_t(whole);
    const Grid_color low = grid.get_diffuse_sample(at);
    // low is a copy, so the same index can move on to the next incoming step.
    at[0] += 1;
    return finite_or_none(blend(low, grid.get_diffuse_sample(at), t - whole));
}

Access_brdf::Access_brdf(DB::Tag tag, DB::Transaction* transaction)
{
    // With an invalid tag the handle stays empty, and the lookups below answer zero.
    if (tag.is_valid())
        m_grid.set_access(tag, transaction);
}

Grid_color Access_brdf::eval_specular(const void*, const Vector3& in, Vector3* out, unsigned* type,
                                      unsigned index) const
{
    *type = SPECULAR_TYPE;
    *out = Vector3(-in.x, -in.y, in.z);
    // Direction and type are already written by now, so the caller gets them even when there is no
    // colour. Only index 0 names a component.
    if (index != 0 || !m_grid.get_ptr())
        return color(0, 0, 0, 0);
    return grid_specular(*m_grid, in);
}

Grid_color Access_brdf::eval_diffuse(const void*, const Vector3& in, const Vector3& out) const
{
    if (!m_grid.get_ptr())
        return color(0, 0, 0, 0);
    return grid_diffuse(*m_grid, in, out);
}

// The base colours are one whatever the grid holds, even for an empty handle.
Grid_color Access_brdf::eval_diffuse_base(const void*) const { return color(1, 1, 1, 1); }
Grid_color Access_brdf::eval_glossy_base(const void*) const { return color(1, 1, 1, 1); }
// Neither the single-direction query nor the glossy ones consult the grid; they answer zero.
Grid_color Access_brdf::eval_diffuse(const void*, const Vector3&) const { return color(0, 0, 0, 0); }
Grid_color Access_brdf::eval_glossy(const void*, const Vector3&, const Vector3&) const { return color(0, 0, 0, 0); }
Grid_color Access_brdf::eval_glossy(const void*, const Vector3&) const { return color(0, 0, 0, 0); }

} // namespace BRDF
} // namespace QV

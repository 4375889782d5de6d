/*
 * Holds a BSDF's sample(), pdf() and eval() against one another numerically. Directions are laid
 * out by cosine and azimuth about the geometric normal, and integrals over them use Gauss-Legendre
 * points weighted by projection_cosine(), because densities are per projected solid angle.
 * chi_square() and pdf_integral() share the same integral per bin, while furnace() sets the mean
 * weight of its draws beside an integral of eval() on a finer grid. Each check that draws seeds
 * its own generator, so the checks can run in any order.
 */
#include "softshader/bsdf/testing/bsdf_harness.h"

#include <gsl/gsl_cdf.h>

#include <algorithm>
#include <cmath>

namespace QV {
namespace BRDF {
namespace TESTING {

namespace {

// Equal steps in cosine and azimuth cut the sphere into equal areas: 800 bins of 0.1 by 0.157,
// about 0.0157 steradians each.
const unsigned cos_bins = 20;
const unsigned phi_bins = 40;
const double two_pi = 6.283185307179586;

Vector normalised(Vector v)
{
    SHADER::normalize_in_place(&v);
    return v;
}

// The unit direction of the bin coordinates (cosine to the geometric normal, azimuth).
Vector sphere_direction(const Brdf_geom& geom, double cos_theta, double phi)
{
    // Rounding can push the cosine's square just past 1, and the square root of a negative number
    // would spoil the direction.
    const double sin_theta = std::sqrt(std::max(0.0, 1.0 - cos_theta * cos_theta));
    const double x = sin_theta * std::cos(phi), z = sin_theta * std::sin(phi);
    return normalised(geom.tangent_geom * float(x) + geom.normal_geom * float(cos_theta) +
                      geom.binormal_geom * float(z));
}

// The inverse of sphere_direction(): a cosine of 0.25 and an azimuth of 1 give row 12 (0.625 * 20
// = 12.5) and column 6 (0.159 * 40 = 6.4), so bin 12 * 40 + 6 = 486.
unsigned bin_of(const Brdf_geom& geom, const Vector& dir)
{
    const double c = std::max(-1.0, std::min(1.0, double(dot(dir, geom.normal_geom))));
    double phi = std::atan2(double(dot(dir, geom.binormal_geom)), double(dot(dir, geom.tangent_geom)));
    if (phi < 0)
        phi += two_pi;
    // A cosine of exactly 1 gives 20, one past the last row, so it is put into row 19. The azimuth
    // needs the same for values that round up to a full turn.
    const unsigned ci = std::min(cos_bins - 1, unsigned((c + 1.0) / 2.0 * cos_bins));
    const unsigned pi = std::min(phi_bins - 1, unsigned(phi / two_pi * phi_bins));
    return ci * phi_bins + pi;
}

// Eight-point Gauss-Legendre nodes and weights on [-1, 1]: exact for polynomials of degree
// 15 within a bin, which the narrow lobes need where a midpoint rule loses a little mass.
const double gl_nodes[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290, -0.1834346424956498,
                            0.1834346424956498,  0.5255324099163290,  0.7966664774136267,  0.9602898564975363};
const double gl_weights[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873, 0.3626837833783620,
                              0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};

template <typename F>
void for_each_quadrature_point(unsigned bin, F&& f)
{
    const unsigned ci = bin / phi_bins, pi = bin % phi_bins;
    // Row 12 covers the cosines from 0.2 to 0.3. The weights of each axis sum to 2, so the factor
    // 0.25 makes the 64 point weights add up to the bin's area, dc * dphi.
    const double dc = 2.0 / cos_bins, dphi = two_pi / phi_bins;
    for (unsigned a = 0; a < 8; ++a)
        for (unsigned b = 0; b < 8; ++b)
            f(-1.0 + dc * (ci + 0.5 + 0.5 * gl_nodes[a]), dphi * (pi + 0.5 + 0.5 * gl_nodes[b]),
              0.25 * dc * dphi * gl_weights[a] * gl_weights[b]);
}

double bin_probability(const Setting& s, unsigned bin)
{
    double sum = 0;
    for_each_quadrature_point(bin, [&](double c, double phi, double weight) {
        const Vector dir = sphere_direction(s.geom, c, phi);
        const float p = s.brdf->pdf(s.geom, *s.state, s.out_dir, dir, s.adjoint, s.mask);
        // The cosine turns the density into one per solid angle. Its absolute value is taken
        // because directions below the surface count as well.
        sum += double(p) * std::fabs(double(projection_cosine(s, dir))) * weight;
    });
    return sum;
}

} // namespace

void make_frame(const Vector& n, Vector* tangent_u, Vector* tangent_v)
{
    // Perpendicular to n whichever form is taken. Comparing y with x picks the form that cannot
    // vanish for a unit normal: (0, 1, 0) gives (0, 0, 1) and then (-1, 0, 0) for the second
    // tangent.
    Vector t = std::fabs(n.y) > std::fabs(n.x) ? Vector(0.0f, -n.z, n.y) : Vector(n.z, 0.0f, -n.x);
    SHADER::normalize_in_place(&t);
    *tangent_u = t;
    *tangent_v = cross(t, n);
}

Brdf_geom make_geom(const Vector& geometry_normal, const Vector& normal)
{
    Brdf_geom geom;
    geom.normal_geom = normalised(geometry_normal);
    geom.normal = normalised(normal);
    make_frame(geom.normal_geom, &geom.tangent_geom, &geom.binormal_geom);
    make_frame(geom.normal, &geom.tangent, &geom.binormal);
    SHADER::set_iors(&geom, 1.5f, 1.0f);
    return geom;
}

Vector direction_at(const Brdf_geom& geom, float theta_degrees)
{
    const double t = double(theta_degrees) * 3.141592653589793 / 180.0;
    // A little off the frame's plane, so that no direction falls on a bin edge.
    return sphere_direction(geom, std::cos(t), 0.3);
}

float projection_cosine(const Setting& s, const Vector& dir)
{
    // The sign is kept, so callers that integrate take the absolute value themselves.
    return dot(dir, s.adjoint ? s.geom.normal_geom : s.geom.normal);
}

Chi_square_result chi_square(const Setting& s, unsigned draws, std::uint64_t seed)
{
    const unsigned bins = cos_bins * phi_bins;
    // The extra last bin counts the draws that have no place on the grid: those that gave nothing
    // and those from a delta component.
    std::vector<double> observed(bins + 1, 0.0), expected(bins + 1, 0.0);
    Uniform uniform(seed);
    for (unsigned i = 0; i < draws; ++i) {
        double numbers[3] = {uniform(), uniform(), uniform()};
        Vector dir;
        Spectrum value(1.0f);
        // The density pointer is null here and in furnace(), so a model's sample() has to accept
        // that.
        const unsigned component =
            s.brdf->sample(s.geom, *s.state, s.out_dir, &dir, numbers, &value, nullptr, s.adjoint, s.mask);
        observed[component == 0 || is_delta(component) ? bins : bin_of(s.geom, dir)] += 1;
    }
    double total = 0;
    for (unsigned b = 0; b < bins; ++b) {
        expected[b] = draws * bin_probability(s, b);
        total += expected[b];
    }
    Chi_square_result result{1.0, 0.0, 0, ""};
    // A density may integrate to less than one, as delta components and failed draws take the
    // rest, but not to more. The 0.1 percent leaves room for quadrature error.
    if (total > draws * (1.0 + 1e-3)) {
        result.fault = "the density integrates to " + std::to_string(total / draws);
        result.p_value = 0;
        return result;
    }
    // What the density leaves over is expected in the last bin: an integral of 0.96 over 100000
    // draws predicts 4000 there.
    expected[bins] = std::max(0.0, draws - total);
    // Bins the density gives less than five draws are pooled into one.
    double pooled_expected = 0, pooled_observed = 0;
    unsigned used = 0;
    for (unsigned b = 0; b <= bins; ++b) {
        // The statistic follows the chi-square distribution only when the expected counts are not
        // small, so sparse bins are judged by their sum.
        if (expected[b] < 5) {
            pooled_expected += expected[b];
            pooled_observed += observed[b];
            continue;
        }
        const double d = observed[b] - expected[b];
        result.statistic += d * d / expected[b];
        ++used;
    }
    if (pooled_expected > 0 || pooled_observed > 0) {
        // Dividing by an expectation this close to zero would say nothing useful, so draws that
        // land there are reported as a fault.
        if (pooled_expected < 1e-9 && pooled_observed > 0) {
            result.fault = std::to_string(unsigned(pooled_observed)) + " draws fell where the density is zero";
            result.p_value = 0;
            return result;
        }
        const double d = pooled_observed - pooled_expected;
        // The floor of 1 keeps a tiny expectation from ruling the statistic: 2 draws against 0.2
        // add 3.24, not 16.2.
        result.statistic += d * d / std::max(pooled_expected, 1.0);
        ++used;
    }
    // One degree is lost because observed and expected counts have the same total. At least one is
    // kept so that the distribution is defined.
    result.degrees_of_freedom = used > 1 ? used - 1 : 1;
    result.p_value = gsl_cdf_chisq_Q(result.statistic, double(result.degrees_of_freedom));
    return result;
}

double pdf_integral(const Setting& s)
{
    double total = 0;
    for (unsigned b = 0; b < cos_bins * phi_bins; ++b)
        total += bin_probability(s, b);
    return total;
}

double worst_density_mismatch(const Setting& s, unsigned draws, std::uint64_t seed)
{
    Uniform uniform(seed);
    double worst = 0;
    for (unsigned i = 0; i < draws; ++i) {
        double numbers[3] = {uniform(), uniform(), uniform()};
        Vector dir;
        Spectrum value(1.0f);
        // No valid density is -2, so a model that fails to write one shows up as a relative
        // difference above 1.
        float density = -2.0f;
        const unsigned component =
            s.brdf->sample(s.geom, *s.state, s.out_dir, &dir, numbers, &value, &density, s.adjoint, s.mask);
        if (component == 0 || is_delta(component))
            continue;
        const double p = s.brdf->pdf(s.geom, *s.state, s.out_dir, dir, s.adjoint, s.mask);
        // The floor of 1e-6 avoids a division by zero where pdf() gives 0.
        const double rel = std::fabs(double(density) - p) / std::max(1e-6, std::fabs(p));
        worst = std::max(worst, rel);
    }
    return worst;
}

Delta_result delta_choice(const Setting& s, unsigned draws, std::uint64_t seed)
{
    Uniform uniform(seed);
    Delta_result result{draws, 0, 0.0f, -2.0f, 1.0};
    for (unsigned i = 0; i < draws; ++i) {
        double numbers[3] = {uniform(), uniform(), uniform()};
        Vector dir;
        Spectrum value(1.0f);
        float density = 1.0f;
        const unsigned component =
            s.brdf->sample(s.geom, *s.state, s.out_dir, &dir, numbers, &value, &density, s.adjoint, s.mask);
        if (!is_delta(component))
            continue;
        // The first delta draw sets both extremes, so the starting values 0 and -2 never take part
        // in the comparisons. Without delta draws they stay, and the p-value stays 1.
        if (result.delta_draws++ == 0)
            result.least_density = result.greatest_density = density;
        result.least_density = std::min(result.least_density, density);
        result.greatest_density = std::max(result.greatest_density, density);
    }
    if (result.delta_draws > 0) {
        // Two-sided: twice the smaller tail, of the count at the probability the density reports.
        const double p = std::min(1.0, std::max(0.0, -double(result.least_density)));
        const unsigned k = result.delta_draws;
        // lower is the chance of at most k delta draws and upper that of at least k. Both include
        // k itself, so twice the smaller can pass 1 and is cut back.
        const double lower = gsl_cdf_binomial_P(k, p, draws);
        const double upper = k == 0 ? 1.0 : gsl_cdf_binomial_Q(k - 1, p, draws);
        result.p_value = std::min(1.0, 2.0 * std::min(lower, upper));
    }
    return result;
}

Furnace_result furnace(const Setting& s, unsigned draws, std::uint64_t seed)
{
    Uniform uniform(seed);
    double sum[3] = {0, 0, 0}, sum2[3] = {0, 0, 0}, total[3] = {0, 0, 0}, total2[3] = {0, 0, 0};
    for (unsigned i = 0; i < draws; ++i) {
        double numbers[3] = {uniform(), uniform(), uniform()};
        Vector dir;
        Spectrum value(1.0f);
        const unsigned component =
            s.brdf->sample(s.geom, *s.state, s.out_dir, &dir, numbers, &value, nullptr, s.adjoint, s.mask);
        const bool delta = is_delta(component);
        for (int c = 0; c < 3; ++c) {
            // total takes every draw and sum leaves out the delta ones, which eval() does not
            // describe.
            total[c] += value[c];
            total2[c] += double(value[c]) * value[c];
            if (delta)
                continue;
            sum[c] += value[c];
            sum2[c] += double(value[c]) * value[c];
        }
    }
    Furnace_result result;
    for (int c = 0; c < 3; ++c) {
        // Divided by all draws and not just the non-delta ones: a delta draw counts as a zero,
        // which makes this mean an estimate of the integral below.
        const double mean = sum[c] / draws;
        const double variance = std::max(0.0, sum2[c] / draws - mean * mean);
        result.mean_weight[c] = float(mean);
        const double all = total[c] / draws;
        result.total_weight[c] = float(all);
        // The larger of the two spreads bounds both means.
        const double all_variance = std::max(0.0, total2[c] / draws - all * all);
        result.sigma[c] = float(std::sqrt(std::max(variance, all_variance) / draws));
    }
    // A finer grid than the chi-square's, with Gauss-Legendre points in each cell, for the
    // narrow lobes.
    const unsigned nc = 160, np = 40;
    double q[3] = {0, 0, 0};
    // Cells are 0.0125 wide in cosine, an eighth of a chi-square bin. With 64 points in each of
    // the 6400 cells this makes 409600 calls of eval().
    const double dc = 2.0 / nc, dphi = two_pi / np;
    for (unsigned a = 0; a < nc; ++a)
        for (unsigned b = 0; b < np; ++b)
            for (unsigned x = 0; x < 8; ++x)
                for (unsigned y = 0; y < 8; ++y) {
                    const Vector dir = sphere_direction(s.geom, -1.0 + dc * (a + 0.5 + 0.5 * gl_nodes[x]),
                                                        dphi * (b + 0.5 + 0.5 * gl_nodes[y]));
                    Spectrum value(1.0f);
                    s.brdf->eval(s.geom, *s.state, s.out_dir, dir, &value, s.adjoint, s.mask);
                    // The same mapping and factor 0.25 as in for_each_quadrature_point(), for this
                    // grid's smaller cells.
                    const double w = std::fabs(double(projection_cosine(s, dir))) * 0.25 * dc * dphi *
                                     gl_weights[x] * gl_weights[y];
                    for (int c = 0; c < 3; ++c)
                        q[c] += value[c] * w;
                }
    for (int c = 0; c < 3; ++c)
        result.quadrature[c] = float(q[c]);
    return result;
}

} // namespace TESTING
} // namespace BRDF
} // namespace QV

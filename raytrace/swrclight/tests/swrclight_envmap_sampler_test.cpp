// The environment sampler against the picture it is built from: draws land in texels in
// proportion to luminance times solid angle (chi-square), the density a draw reports is the
// density of its direction, and the densities integrate to one over the sphere.

#include "raytrace/swrclight/swrclight_envmap_sampler.h"

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace QV::SWRCLIGHT;
using QV::SHADER::Vector;

const double PI = 3.141592653589793;

// The exact solid angle of one texel in row y. The row's band has area 2 pi times the difference
// of the cosines, and w texels share it. With w = 4, h = 2 and y = 0 that is pi (1 - 0) / 2 = pi /
// 2, and the eight such texels add up to the 4 pi of the sphere.
double solid_angle(unsigned y, unsigned w, unsigned h)
{
    return 4 * PI / w * (std::cos(PI * y / h) - std::cos(PI * (y + 1.0) / h)) / 2;
}

// The inverse of texel_of at the middle of a texel. Theta is measured from -y, so row 0 looks down
// and the last row looks up. The minus signs on x and z cancel the + PI that texel_of adds to its
// atan2.
Vector texel_centre(unsigned x, unsigned y, unsigned w, unsigned h)
{
    const double u = (x + 0.5) / w, theta = PI * (y + 0.5) / h;
    const double s = std::sin(theta);
    return Vector(float(-s * std::cos(2 * PI * u)), float(-std::cos(theta)), float(-s * std::sin(2 * PI * u)));
}

// The texel a direction falls in, as the sampler's own picture addresses it.
unsigned texel_of(const Vector& d, unsigned w, unsigned h)
{
    // atan2 plus PI covers [0, 2 pi] with its upper end included, so u can reach exactly 1. The
    // clamp to w - 1 below keeps that case in the last column.
    const double u = (std::atan2(double(d.z), double(d.x)) + PI) / (2 * PI);
    // A float direction of nearly unit length may have |y| a little over 1, for which acos would
    // give NaN. The clamp comes before acos for that reason.
    const double t = std::acos(std::max(-1.0, std::min(1.0, -double(d.y)))) / PI;
    const unsigned x = std::min(w - 1, unsigned(u * w)), y = std::min(h - 1, unsigned(t * h));
    return y * w + x;
}

// The fixed seed makes the picture the same on every run, so a statistical check on it does not
// pass on one run and fail on the next. The test for multiples of 7 comes first: texel 13 is
// bright, but texel 91 = 7 * 13 is black.
std::vector<float> random_picture(unsigned w, unsigned h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> rgba;
    for (unsigned i = 0; i < w * h; ++i) {
        // Some black texels and a few bright ones make the trees uneven.
        const float scale = i % 7 == 0 ? 0.0f : (i % 13 == 0 ? 20.0f : 1.0f);
        rgba.insert(rgba.end(), {scale * value(rng), scale * value(rng), scale * value(rng), 1.0f});
    }
    return rgba;
}

std::vector<float> uniform_picture(unsigned w, unsigned h, float value)
{
    std::vector<float> rgba;
    for (unsigned i = 0; i < w * h; ++i)
        rgba.insert(rgba.end(), {value, value, value, 1.0f});
    return rgba;
}

// The upper tail probability of the counts of texels under the probabilities the density
// gives them; texels of small expectation are pooled.
double chi_square(const std::vector<unsigned>& counts, const std::vector<double>& expected_p, unsigned draws)
{
    // The counts sum to the number of draws, which takes away one degree of freedom. So dof starts
    // at -1: ten separate cells give 9.
    double stat = 0, pooled_obs = 0, pooled_exp = 0;
    int dof = -1;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const double e = expected_p[i] * draws;
        // A texel of density 0 has no term in the statistic, since it would divide by zero. A
        // single draw there is an error in itself and is reported at once.
        if (e == 0) {
            EXPECT_EQ(counts[i], 0u) << "a draw landed where the density is 0, texel " << i;
            continue;
        }
        // The chi-square distribution fits badly where few hits are expected. Such texels are
        // added up and enter below as one cell with one degree of freedom.
        if (e < 5) {
            pooled_obs += counts[i];
            pooled_exp += e;
            continue;
        }
        stat += (counts[i] - e) * (counts[i] - e) / e;
        ++dof;
    }
    if (pooled_exp > 0) {
        stat += (pooled_obs - pooled_exp) * (pooled_obs - pooled_exp) / pooled_exp;
        ++dof;
    }
    // With one cell or none there is nothing to compare, and 1.0 passes the caller's threshold.
    return dof > 0 ? gsl_cdf_chisq_Q(stat, dof) : 1.0;
}

struct Tree_case
{
    const char* name;
    Envmap_tree_heuristic heuristic;
    unsigned w, h;
    bool top_level; // draw through the tree of a normal's region
};

class Envmap_trees : public testing::TestWithParam<Tree_case>
{
};

// Each picture is checked in three steps: the densities at the texel centres must integrate to 1,
// each draw must report the density that a lookup of its direction gives, and the histogram of the
// draws must match the integrated densities.
TEST_P(Envmap_trees, draws_follow_the_density_and_report_it)
{
    const Tree_case& c = GetParam();
    Envmap_params params;
    params.heuristic = c.heuristic;
    params.n_phi = params.n_theta = 4;
    params.depth = 3;
    const Envmap_sampler sampler(c.w, c.h, random_picture(c.w, c.h, 7), params);
    const Vector normals[] = {Vector(0, 1, 0), Vector(0.6f, -0.8f, 0), Vector(0, 0, -1)};
    // The top level cases go through all three normals. The others leave the loop after the first,
    // see the break at its end.
    for (const Vector& n : normals) {
        std::vector<double> expected(c.w * c.h, 0.0);
        double total = 0;
        for (unsigned y = 0; y < c.h; ++y)
            for (unsigned x = 0; x < c.w; ++x) {
                const Vector d = texel_centre(x, y, c.w, c.h);
                const double p = c.top_level ? sampler.density_opt(d, n) : sampler.density(d);
                // One density value times the texel's solid angle is the whole probability of the
                // texel only because the density is constant inside a texel. The sum test at 1e-9
                // below depends on that as well.
                expected[y * c.w + x] = p * solid_angle(y, c.w, c.h);
                total += expected[y * c.w + x];
            }
        EXPECT_NEAR(total, 1.0, 1e-9);

        std::mt19937_64 rng(11);
        std::uniform_real_distribution<double> xi(0.0, 1.0);
        const unsigned draws = 200000;
        std::vector<unsigned> counts(c.w * c.h, 0);
        double worst = 0;
        for (unsigned i = 0; i < draws; ++i) {
            double pdf = -1;
            // Two declarators fix the order in which the numbers are taken. Written as two call
            // arguments, their order would be up to the compiler.
            const double a = xi(rng), b = xi(rng);
            const Vector d = c.top_level ? sampler.sample_opt(&pdf, n, a, b) : sampler.sample(&pdf, a, b);
            ASSERT_NEAR(length(d), 1.0f, 1e-5f);
            ++counts[texel_of(d, c.w, c.h)];
            const double again = c.top_level ? sampler.density_opt(d, n) : sampler.density(d);
            worst = std::max(worst, std::fabs(pdf - again) / pdf);
        }
        // A draw may sit on a texel border, where float rounding of the direction picks the
        // neighbour; those are rare, so the ratio stays close everywhere else.
        EXPECT_LT(worst, 1e-2) << c.name;
        // This is a tail probability, not the statistic: a correct sampler falls below 1e-3 about
        // once in a thousand seeds. A change in how the random numbers are used amounts to a new
        // seed.
        EXPECT_GT(chi_square(counts, expected, draws), 1e-3) << c.name;
        // Without the top level the normal is not used, and the generator is seeded anew for each
        // normal, so another round would repeat the same draws.
        if (!c.top_level)
            break;
    }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. The narrow case has a single column, so only the choice of the row is left.
INSTANTIATE_TEST_SUITE_P(Heuristics, Envmap_trees,
                         testing::Values(Tree_case{"median", HEURISTIC_MEDIAN, 24, 12, false},
                                         Tree_case{"count", HEURISTIC_COUNT, 24, 12, false},
                                         Tree_case{"entropy", HEURISTIC_ENTROPY, 24, 12, false},
                                         Tree_case{"entropy_top_level", HEURISTIC_ENTROPY, 32, 16, true},
                                         Tree_case{"median_top_level", HEURISTIC_MEDIAN, 32, 16, true},
                                         Tree_case{"narrow", HEURISTIC_ENTROPY, 1, 9, false}),
                         [](const testing::TestParamInfo<Tree_case>& i) { return std::string(i.param.name); });

TEST(Envmap_sampler, a_white_sky_is_uniform_over_the_sphere)
{
    const unsigned w = 64, h = 32;
    const Envmap_sampler sampler(w, h, uniform_picture(w, h, 1.0f));
    // Luminance 1 over the whole sphere gives a power of 4 pi, and the density of every direction
    // is then 1 / (4 pi), about 0.0796.
    EXPECT_NEAR(sampler.get_total_power(), 4 * PI, 1e-9);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> xi(0.0, 1.0);
    double mean_y = 0;
    const unsigned draws = 20000;
    for (unsigned i = 0; i < draws; ++i) {
        double pdf = 0;
        const Vector d = sampler.sample(&pdf, xi(rng), xi(rng));
        EXPECT_NEAR(pdf, 1 / (4 * PI), 1e-9);
        EXPECT_NEAR(sampler.density(d), 1 / (4 * PI), 1e-9);
        mean_y += d.y;
    }
    // The y of a uniform direction has variance 1/3, so the mean of 20000 draws has a standard
    // deviation of about 0.004. The bound of 0.02 is nearly five of these.
    EXPECT_NEAR(mean_y / draws, 0.0, 0.02);
}

TEST(Envmap_sampler, a_single_hot_texel_takes_every_draw)
{
    const unsigned w = 32, h = 16, hot_x = 5, hot_y = 11;
    std::vector<float> rgba = uniform_picture(w, h, 0.0f);
    for (int k = 0; k < 3; ++k)
        rgba[(hot_y * w + hot_x) * 4 + k] = 3.0f;
    Envmap_params params;
    params.keep_colours = true;
    const Envmap_sampler sampler(w, h, rgba, params);
    // With all the power in one texel, the density inside it is one over its solid angle. Here the
    // solid angle is about 0.0298, so the density is about 33.6.
    const double inv_omega = 1 / solid_angle(hot_y, w, h);
    // The hot texel lies below the horizon (theta > pi/2, y > 0): normals facing it.
    const Vector hot = texel_centre(hot_x, hot_y, w, h);
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> xi(0.0, 1.0);
    for (unsigned i = 0; i < 2000; ++i) {
        double pdf = 0;
        const Vector d = sampler.sample(&pdf, xi(rng), xi(rng));
        ASSERT_EQ(texel_of(d, w, h), hot_y * w + hot_x);
        EXPECT_NEAR(pdf, inv_omega, 1e-6 * inv_omega);
        // The direction of the hot texel serves as the normal, so the texel is in full view of it
        // and the tree for that normal has to contain it.
        const Vector o = sampler.sample_opt(&pdf, hot, xi(rng), xi(rng));
        ASSERT_EQ(texel_of(o, w, h), hot_y * w + hot_x);
        EXPECT_NEAR(pdf, inv_omega, 1e-6 * inv_omega);
        QV::MATH::Vector4 colour;
        sampler.sample_and_eval(&colour, &pdf, hot, xi(rng), xi(rng));
        // The colour comes back divided by the density: 3 / 33.6, about 0.089.
        EXPECT_NEAR(colour.x, 3.0 / inv_omega, 1e-5);
    }
    EXPECT_NEAR(sampler.density(hot), inv_omega, 1e-6 * inv_omega);
    EXPECT_EQ(sampler.density(texel_centre(20, 2, w, h)), 0.0);
}

// With no power there is no distribution to follow. The sampler must still return a direction with
// a matching positive density, here that of texel 0, and density must not turn the division by a
// zero total into NaN.
TEST(Envmap_sampler, a_black_sky_samples_the_first_texel)
{
    const unsigned w = 8, h = 4;
    const Envmap_sampler sampler(w, h, uniform_picture(w, h, 0.0f));
    EXPECT_EQ(sampler.get_master_root(), Envmap_sampler::EMPTY);
    EXPECT_EQ(sampler.compute_expected_traversal_steps(Envmap_sampler::EMPTY), 0.0);
    double pdf = 0;
    const Vector d = sampler.sample(&pdf, 0.7, 0.3);
    EXPECT_EQ(texel_of(d, w, h), 0u);
    EXPECT_NEAR(pdf, 1 / solid_angle(0, w, h), 1e-9);
    EXPECT_TRUE(std::isfinite(sampler.density(Vector(1, 0, 0))));
}

TEST(Envmap_sampler, region_counts_and_depth_follow_the_picture_size)
{
    Envmap_params params;
    params.depth = 13;
    // The picture is 16 x 16 and the region counts are left at their defaults, which gives 32 x 32
    // regions. The depth of 13 asked for is reported as 12.
    const Envmap_sampler big(16, 16, uniform_picture(16, 16, 1.0f), params);
    EXPECT_EQ(big.get_n_phi(), 32u);
    EXPECT_EQ(big.get_n_theta(), 32u);
    EXPECT_EQ(big.get_depth(), 12u);
    // Straight up is the last row of regions, clamped.
    EXPECT_EQ(big.region_of(Vector(0, 1, 0)) / 32, 31u);
    EXPECT_EQ(big.region_of(Vector(0, -1, 0)) / 32, 0u);

    // One column fewer than 16 is enough to fall back to a single region, although the height is
    // 64. Its root is then the master root, so density_opt and density agree exactly for any
    // normal.
    const Envmap_sampler small(15, 64, uniform_picture(15, 64, 1.0f), params);
    EXPECT_EQ(small.get_n_phi(), 1u);
    EXPECT_EQ(small.get_n_theta(), 1u);
    EXPECT_EQ(small.get_top_level_root(0), small.get_master_root());
    const Vector d(0.3f, 0.4f, -0.866f);
    EXPECT_EQ(small.density_opt(d, Vector(0, 1, 0)), small.density(d));

    // The leaf of texel 0 reads like the empty reference, so a leaf of another texel.
    EXPECT_EQ(big.compute_expected_traversal_steps(Envmap_sampler::LEAF_BIT | 7), 1.0);
    // Reaching one of 256 equal texels by two-way choices takes at least log2(256) = 8 of them on
    // average, and a leaf counts as one step more.
    EXPECT_GT(big.compute_expected_traversal_steps(big.get_master_root()), 8.0);
}

TEST(Envmap_sampler, a_sub_rectangle_draws_only_inside_it)
{
    const unsigned w = 16, h = 8;
    Envmap_params params;
    // The bounds are inclusive at both ends: columns 4 to 9 and rows 2 to 5, so 24 texels.
    // Directions outside them have a density of exactly 0.
    params.x0 = 4;
    params.x1 = 9;
    params.y0 = 2;
    params.y1 = 5;
    const Envmap_sampler sampler(w, h, random_picture(w, h, 3), params);
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> xi(0.0, 1.0);
    for (unsigned i = 0; i < 5000; ++i) {
        double pdf = 0;
        const Vector d = sampler.sample(&pdf, xi(rng), xi(rng));
        const unsigned t = texel_of(d, w, h);
        ASSERT_GE(t % w, 4u);
        ASSERT_LE(t % w, 9u);
        ASSERT_GE(t / w, 2u);
        ASSERT_LE(t / w, 5u);
    }
    EXPECT_EQ(sampler.density(texel_centre(0, 0, w, h)), 0.0);
}

TEST(Envmap_sampler, hostile_pictures_give_finite_densities)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> rgba = uniform_picture(4, 4, 1.0f);
    // Four floats make a texel, so the three bad values sit in the red of texel 0, the green of
    // texel 1 and the blue of texel 2. The other texels stay white.
    rgba[0] = inf;
    rgba[5] = nan;
    rgba[10] = -5.0f;
    const Envmap_sampler sampler(4, 4, rgba);
    EXPECT_TRUE(std::isfinite(sampler.get_total_power()));
    double pdf = 0;
    // a = 0 passes 1 - a = 1 as the second number, the closed end that a generator on [0, 1) does
    // not give.
    for (double a : {0.0, 0.3, 0.999999}) {
        const Vector d = sampler.sample(&pdf, a, 1 - a);
        EXPECT_TRUE(std::isfinite(pdf));
        EXPECT_TRUE(std::isfinite(d.x + d.y + d.z));
    }
    // A picture without texels has nothing to index. The density is 0, and sample must overwrite
    // the old pdf with 0.
    const Envmap_sampler empty(0, 0, {});
    EXPECT_EQ(empty.density(Vector(0, 1, 0)), 0.0);
    empty.sample(&pdf, 0.5, 0.5);
    EXPECT_EQ(pdf, 0.0);
}

} // namespace

namespace {

// Drawing through the tree of a normal's region leaves out only sky the normal cannot see:
// the irradiance of a white sky it estimates is pi for every normal.
TEST(Envmap_sampler, draws_for_a_normal_estimate_the_irradiance_without_bias)
{
    const unsigned w = 128, h = 64;
    const Envmap_sampler sampler(w, h, uniform_picture(w, h, 1.0f));
    const Vector normals[] = {Vector(0, 1, 0), Vector(0, -1, 0), Vector(1, 0, 0),
                              Vector(0.48f, 0.6f, -0.64f), Vector(-0.36f, -0.48f, 0.8f)};
    for (const Vector& n : normals) {
        std::mt19937_64 rng(13);
        std::uniform_real_distribution<double> xi(0.0, 1.0);
        const unsigned draws = 100000;
        double sum = 0, sum2 = 0;
        for (unsigned i = 0; i < draws; ++i) {
            double pdf = 0;
            const Vector d = sampler.sample_opt(&pdf, n, xi(rng), xi(rng));
            // One draw estimates the integral of the cosine over the visible half of the sphere,
            // which is pi. A draw below the horizon counts as 0 and still counts in the mean. If
            // the tree of a region left out visible sky, the mean would fall below pi.
            const double f = pdf > 0 ? std::max(0.0f, dot(d, n)) / pdf : 0.0;
            sum += f;
            sum2 += f * f;
        }
        const double mean = sum / draws, sigma = std::sqrt((sum2 / draws - mean * mean) / draws);
        // Four standard errors cover the noise of the draws, and the fixed 1e-3 covers what is
        // left of picture resolution and rounding.
        EXPECT_NEAR(mean, PI, 4 * sigma + 1e-3) << n.x << " " << n.y << " " << n.z;
    }
}

} // namespace

/*
 * Checks the sampling sequences against slower, independent calculations. Sobol samples are
 * compared with XORs of the direction numbers, which are themselves checked for their fixed
 * initial values, their shape and the even spread of points they give. The base-3 radical inverse
 * is held to exact integer arithmetic and to GSL's Halton generator. The Sobol tables are shared
 * by the whole process, so only the first test that touches them sees them being built.
 */
#include "opengl/softsamp/sobol_sampler.h"

#include <gsl/gsl_qrng.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace QV {
namespace SAMP {
namespace {

// The tables are built by the first sample drawn: threads drawing their first samples at once
// all get the points the direction numbers give, in the byte-table dimensions and the others.
TEST(Sobol_sampler, threads_drawing_the_first_samples_at_once_agree_with_the_direction_numbers)
{
    // 15 and 16 sit on either side of the switch from byte tables to nibble tables; 1023 is the
    // last dimension.
    const unsigned dimensions[] = {0, 1, 2, 15, 16, 17, 500, 1023};
    // 255 fills the lowest index byte and 256 starts the next; the last value sets every bit, so
    // each lookup contributes.
    const std::uint32_t indexes[] = {1, 2, 3, 255, 256, 77777, 123456789, 0xFFFFFFFFu};
    const int threads = 4;
    // Sized before the threads start: each thread appends only to its own element, so no lock is
    // needed.
    std::vector<std::vector<double>> drawn(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            Sobol_sampler sobol;
            for (unsigned d : dimensions)
                for (std::uint32_t i : indexes)
                    drawn[t].push_back(sobol.sample(d, i));
        });
    // Joining comes before the first direction_numbers call, which would otherwise build the
    // tables ahead of the threads.
    for (std::thread& thread : pool)
        thread.join();
    for (int t = 0; t < threads; ++t) {
        size_t n = 0;
        for (unsigned d : dimensions) {
            const std::uint32_t* v = Sobol_sampler::direction_numbers(d);
            for (std::uint32_t i : indexes) {
                std::uint32_t x = 0;
                for (unsigned k = 0; k < 32; ++k)
                    if ((i >> k) & 1u)
                        x ^= v[k];
                // Exact comparison holds because a double stores any 32-bit integer exactly and
                // dividing by 2^32 changes only the exponent.
                EXPECT_EQ(drawn[t][n++], double(x) / 4294967296.0)
                    << "thread " << t << " dimension " << d << " index " << i;
            }
        }
    }
}

TEST(Sobol_sampler, first_points_and_dimension_reduction)
{
    Sobol_sampler sobol;
    EXPECT_EQ(sobol.get_dimensions(), 1024u);
    // In dimension 1 the first two direction numbers are 0x80000000 and 0xC0000000, so index 3
    // gives their XOR, 0x40000000, which is 0.25.
    struct Case {
        unsigned dimension;
        std::uint32_t index;
        double value;
    } cases[] = {
        {0, 1, 0.5}, {0, 2, 0.25}, {0, 3, 0.75}, {1, 1, 0.5}, {1, 2, 0.75}, {1, 3, 0.25},
        {0, 0x80000000u, 1.0 / 4294967296.0}, {0, 0xFFFFFFFFu, 4294967295.0 / 4294967296.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sobol.sample(c.dimension, c.index), c.value) << c.dimension << " " << c.index;
    // Index 0 selects no direction numbers and gives 0 in any dimension. Dimensions wrap by
    // masking, so 1024 + d and 3 * 1024 + d both draw dimension d.
    for (unsigned d : {0u, 1u, 7u, 500u, 1023u}) {
        EXPECT_EQ(sobol.sample(d, 0), 0.0);
        for (std::uint32_t i : {1u, 77u, 123456789u, 0xFFFFFFFFu}) {
            EXPECT_EQ(sobol.sample_safe(1024 + d, i), sobol.sample(d, i));
            EXPECT_EQ(sobol.sample_safe(3 * 1024 + d, i), sobol.sample(d, i));
            double v = sobol.sample(d, i);
            EXPECT_GE(v, 0.0);
            EXPECT_LT(v, 1.0);
        }
    }
}

TEST(Sobol_sampler, polynomials_run_in_order_to_degree_thirteen)
{
    // Bits run from the leading power down to the constant term: 0x13 is x^4 + x + 1, with middle
    // coefficients 1, and 0x19 is x^4 + x^3 + 1, with middle coefficients 4.
    const std::uint32_t first[] = {0, 0x3, 0x7, 0xB, 0xD, 0x13, 0x19, 0x25, 0x29};
    for (unsigned d = 0; d < sizeof first / sizeof first[0]; ++d)
        EXPECT_EQ(Sobol_sampler::polynomial(d), first[d]) << d;
    EXPECT_EQ(Sobol_sampler::polynomial(1023), (1u << 13) | (3538u << 1) | 1u);
    // Strictly increasing: by degree, then by the middle coefficients.
    for (unsigned d = 2; d < 1024; ++d)
        EXPECT_LT(Sobol_sampler::polynomial(d - 1), Sobol_sampler::polynomial(d)) << d;
}

TEST(Sobol_sampler, initial_direction_numbers_of_the_fixed_rows)
{
    // m[k] is stored shifted to the top of the word: {1, 3} becomes 1 << 31 and 3 << 30, that is
    // 0x80000000 and 0xC0000000.
    struct Row {
        unsigned dimension;
        std::vector<std::uint32_t> m;
    } rows[] = {
        {2, {1, 3}}, {3, {1, 1, 5}}, {6, {1, 3, 7, 15}}, {8, {1, 1, 5, 5, 21}},
        {1023, {1, 3, 3, 11, 11, 43, 107, 107, 363, 363, 1387, 3435, 7531}},
    };
    for (const Row& row : rows)
        for (unsigned k = 0; k < row.m.size(); ++k)
            EXPECT_EQ(Sobol_sampler::direction_numbers(row.dimension)[k], row.m[k] << (31 - k))
                << row.dimension << " " << k;
    // Every direction number is an odd m below 2^(k+1), shifted up by 31 - k.
    for (unsigned d = 0; d < 1024; ++d)
        for (unsigned k = 0; k < 32; ++k) {
            std::uint32_t v = Sobol_sampler::direction_numbers(d)[k];
            // The lowest bit of m lands on bit 31 - k. Having it set for each k keeps the
            // direction matrix triangular with a full diagonal, so distinct indexes give distinct
            // values within a dimension.
            ASSERT_EQ((v >> (31 - k)) & 1u, 1u) << d << " " << k;
            if (k < 31) {
                ASSERT_EQ(v & ((1u << (31 - k)) - 1), 0u) << d << " " << k;
            }
        }
}

// Every block of 2^m consecutive points, starting at a multiple of 2^m, has exactly one point
// in each elementary interval of volume 2^-m.
TEST(Sobol_sampler, dimensions_zero_and_one_form_0_m_2_nets)
{
    Sobol_sampler sobol;
    for (unsigned m = 1; m <= 12; ++m) {
        const std::uint32_t n = 1u << m;
        for (std::uint32_t block : {0u, 1u, 5u, 0x12345u}) {
            // Worked out in 64 bits so that a block running past the last index is skipped, not
            // wrapped. The highest start used is 0x12345000.
            std::uint64_t start64 = std::uint64_t(block) * n;
            if (start64 + n > 0x100000000ull)
                continue;
            std::uint32_t start = std::uint32_t(start64);
            // k moves the split between the axes: 2^k columns by 2^(m-k) rows, from full-width
            // strips to full-height ones.
            for (unsigned k = 0; k <= m; ++k) {
                std::vector<int> seen(n, 0);
                for (std::uint32_t i = 0; i < n; ++i) {
                    std::uint64_t x = std::uint64_t(sobol.sample(0, start + i) * std::ldexp(1.0, int(k)));
                    std::uint64_t y =
                        std::uint64_t(sobol.sample(1, start + i) * std::ldexp(1.0, int(m - k)));
                    // The column goes above the m - k row bits. With m = 2, k = 1 and block 0,
                    // points 0 to 3 land in cells 0, 3, 1 and 2, once each.
                    ++seen[(x << (m - k)) | y];
                }
                for (std::uint32_t cell = 0; cell < n; ++cell)
                    ASSERT_EQ(seen[cell], 1) << "m " << m << " k " << k << " block " << block;
            }
        }
    }
}

// The base-3 digits of i in reverse, as the numerator over 9^11 (32-bit indices have at most
// 21 base-3 digits, so 22 digits hold every one).
std::uint64_t reversed_digits_over_9_pow_11(std::uint32_t i)
{
    // Appending digits from the lowest up reverses them. For i = 1 the first step gives 1 and the
    // other 21 multiply it by 3, so 3^21 over 3^22 is 1/3. The result can pass 32 bits.
    std::uint64_t r = 0;
    for (int digit = 0; digit < 22; ++digit) {
        r = r * 3 + i % 3;
        i /= 3;
    }
    return r;
}

TEST(Radinv3, exact_for_every_32_bit_index)
{
    EXPECT_EQ(radinv3(0), 0.0);
    EXPECT_EQ(radinv3(1), 1.0 / 3.0);
    EXPECT_EQ(radinv3(2), 2.0 / 3.0);
    EXPECT_EQ(radinv3(3), 1.0 / 9.0);
    EXPECT_EQ(radinv3(4), 4.0 / 9.0);
    EXPECT_EQ(radinv3(9), 1.0 / 27.0);
    // 10 is 101 in base 3, which mirrors to 1/3 + 1/27.
    EXPECT_EQ(radinv3(10), 10.0 / 27.0);
    const long double scale = std::pow(9.0L, 11);
    // 3486784401 is 3^20, the first index with 21 digits, and the value before it is twenty digits
    // of 2. The last two are 3^19 and 3^18.
    std::vector<std::uint32_t> indices = {3486784400u, 3486784401u, 3486784402u, 0xFFFFFFFEu,
                                          0xFFFFFFFFu, 1162261467u, 387420489u};
    // The counter has 64 bits because a 32-bit one would wrap before reaching the bound.
    for (std::uint64_t i = 0; i < 0x100000000ull; i += 40009)
        indices.push_back(std::uint32_t(i));
    for (std::uint32_t i : indices) {
        std::uint64_t expected = reversed_digits_over_9_pow_11(i);
        double value = radinv3(i);
        // The correctly rounded quotient: scaling back recovers the exact numerator.
        ASSERT_EQ(std::uint64_t(std::llround((long double)value * scale)), expected) << i;
        // Numerator and 9^11 are both below 2^53, hence exact as doubles, so this division rounds
        // only once.
        ASSERT_EQ(value, double(expected) / 31381059609.0) << i;
        ASSERT_LT(value, 1.0);
    }
}

TEST(Radinv3, equals_the_base_3_coordinate_of_the_halton_sequence)
{
    gsl_qrng* halton = gsl_qrng_alloc(gsl_qrng_halton, 2);
    ASSERT_TRUE(halton);
    double point[2];
    // GSL's sequence starts at index 1.
    for (std::uint32_t i = 1; i <= 100000; ++i) {
        ASSERT_EQ(gsl_qrng_get(halton, point), 0);
        // The second GSL coordinate uses base 3; the tolerance leaves room for rounding in its
        // sum.
        ASSERT_NEAR(radinv3(i), point[1], 1e-15) << i;
    }
    gsl_qrng_free(halton);
}

TEST(Sampler_tables, primes_and_permutations)
{
    unsigned short primes[1024];
    compute_prime_numbers(1024, primes);
    EXPECT_EQ(primes[0], 2);
    EXPECT_EQ(primes[4], 11);
    EXPECT_EQ(primes[1023], 8161);
    for (int i = 1; i < 1024; ++i) {
        ASSERT_LT(primes[i - 1], primes[i]);
        // Stops before j reaches i, since a prime's square exceeds the prime.
        for (int j = 0; primes[j] * primes[j] <= primes[i]; ++j)
            ASSERT_NE(primes[i] % primes[j], 0) << primes[i];
    }
    // Base 5 grows from base 4's {0, 2, 1, 3}: entries from 2 up gain one, giving {0, 3, 1, 4},
    // then 2 goes into the middle.
    struct Case {
        int base;
        std::vector<unsigned short> permutation;
    } cases[] = {
        {2, {0, 1}},
        {3, {0, 1, 2}},
        {4, {0, 2, 1, 3}},
        {5, {0, 3, 2, 1, 4}},
        {7, {0, 2, 5, 3, 1, 4, 6}},
        {11, {0, 7, 4, 2, 9, 5, 1, 8, 6, 3, 10}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned short> got(c.base);
        compute_permutation(c.base, got.data());
        EXPECT_EQ(got, c.permutation) << c.base;
    }
    // 64 is reached by doubling alone, while 97 and 8161 also need the odd step.
    for (int base : {8161, 97, 64}) {
        std::vector<unsigned short> got(base);
        compute_permutation(base, got.data());
        std::vector<bool> hit(base, false);
        for (unsigned short v : got) {
            // Must come before the write, since v indexes hit.
            ASSERT_LT(v, base);
            hit[v] = true;
        }
        EXPECT_EQ(std::count(hit.begin(), hit.end(), true), base);
    }
}

} // namespace
} // namespace SAMP
} // namespace QV

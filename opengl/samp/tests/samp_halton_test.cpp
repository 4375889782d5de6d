/*
 * Checks the sampler and raster mapper against independent answers: hand-computed fractions, a
 * digit-by-digit reference sum, GSL's Halton generator and exhaustive walks over pixels. The tests
 * build on one another: digit reversal and its inverse first, then the prime and permutation
 * tables, sampler values, chained contexts and finally the mapper, which uses all of these. The
 * reference reads the same primes and permutations as the sampler, so it checks only the
 * arithmetic; the tables have their own test. The tables and default sampler are shared and
 * immutable, so the tests need no particular order.
 */
#include "opengl/samp/samp_halton.h"

#include <gsl/gsl_qrng.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

namespace QV {
namespace SAMP {
namespace {

// The scrambled radical inverse digit by digit, as a sum of digit weights in long double.
long double reference(unsigned dimension, std::uint32_t index)
{
    const unsigned p = Halton_sampler::prime(dimension);
    const std::uint16_t* perm = Halton_sampler::permutation(dimension);
    // Dimension 2, index 5 has base-5 digits 0 then 1, least significant first: perm[0]/5 +
    // perm[1]/25 = 0 + 3/25 = 0.12. The sampler builds one integer numerator and divides once, so
    // the two round differently and callers must compare with a tolerance.
    long double value = 0, weight = 1.0L / p;
    do {
        value += perm[index % p] * weight;
        weight /= p;
        index /= p;
    } while (index != 0);
    return value;
}

TEST(Radinv3, reverses_base_three_digits)
{
    // The lowest digit becomes the most significant fraction digit: 10 is 101 in base 3, giving
    // 1/3 + 0/9 + 1/27 = 10/27.
    const struct {
        std::uint32_t index;
        double value;
    } cases[] = {{0, 0.0},     {1, 1.0 / 3},   {2, 2.0 / 3},    {3, 1.0 / 9},
                 {4, 4.0 / 9}, {9, 1.0 / 27},  {10, 10.0 / 27}, {80, 80.0 / 81}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(c.value, radinv3(c.index)) << c.index;
        std::uint64_t denominator = 0;
        const std::uint64_t numerator = halton_int3(denominator, c.index);
        EXPECT_DOUBLE_EQ(c.value, double(numerator) / double(denominator)) << c.index;
    }
    // The denominator counts base-9 digits. Index 0 still counts as one digit, giving 9, while 81
    // is 100 in base 9 and gives 9^3 = 729.
    std::uint64_t denominator = 0;
    EXPECT_EQ(0u, halton_int3(denominator, 0));
    EXPECT_EQ(9u, denominator);
    halton_int3(denominator, 81);
    EXPECT_EQ(729u, denominator);
    // The largest index has 11 base-9 digits. Its denominator 9^11 needs more than 32 bits but is
    // still exact in a double, so the quotient cannot round up to 1.
    EXPECT_LT(radinv3(0xFFFFFFFFu), 1.0);
}

TEST(Halton_int_inv3, finds_the_residue_of_a_row)
{
    // With range 9 and row 1 the result is 3, because radinv3(3) = 1/9 and 1/9 * 9 = 1.
    for (std::uint64_t range : {9ull, 81ull, 729ull, 59049ull})
        for (std::uint32_t a = 0; a < range; ++a) {
            const std::uint32_t r = halton_int_inv3(a, range);
            ASSERT_LT(r, range);
            const double scaled = radinv3(r) * double(range);
            // The scaled value is a whole number in exact arithmetic; the slack absorbs a quotient
            // that rounds to just below it.
            ASSERT_GE(scaled, double(a) - 1e-9) << a << " in " << range;
            ASSERT_LT(scaled, double(a) + 1) << a << " in " << range;
        }
}

TEST(Halton_sampler, tables_hold_primes_and_faure_permutations)
{
    EXPECT_EQ(2u, Halton_sampler::prime(0));
    EXPECT_EQ(29u, Halton_sampler::prime(9));
    EXPECT_EQ(8161u, Halton_sampler::prime(1023));
    // Base 5 grows through sizes 2, 4 and 5: {0,1}, then {0,2,1,3}, then values from 2 on are
    // raised and 2 goes in the middle, giving {0,3,2,1,4}. Base 7 goes through 2, 3 and 6, so both
    // the even and the odd step are exercised.
    const std::uint16_t five[] = {0, 3, 2, 1, 4}, seven[] = {0, 2, 5, 3, 1, 4, 6};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(five[i], Halton_sampler::permutation(2)[i]);
    for (unsigned i = 0; i < 7; ++i)
        EXPECT_EQ(seven[i], Halton_sampler::permutation(3)[i]);
    EXPECT_EQ(1u, Halton_sampler::permutation(1)[1]);
    // Every table entry is a permutation that fixes 0.
    std::size_t total = 0;
    for (unsigned d = 0; d < Halton_sampler::DIMENSIONS; ++d) {
        const unsigned p = Halton_sampler::prime(d);
        total += p;
        std::vector<bool> seen(p, false);
        for (unsigned i = 0; i < p; ++i) {
            ASSERT_LT(Halton_sampler::permutation(d)[i], p);
            seen[Halton_sampler::permutation(d)[i]] = true;
        }
        // Fixing 0 lets the digit loops stop once the quotient is 0: the endless leading zeros of
        // an index would add nothing.
        ASSERT_EQ(0u, Halton_sampler::permutation(d)[0]) << d;
        // With p entries all below p, every value being seen also rules out duplicates.
        ASSERT_EQ(std::vector<bool>(p, true), seen) << d;
    }
    EXPECT_EQ(3875933u, total);
}

TEST(Halton_sampler, values_of_the_first_dimensions)
{
    Halton_sampler s;
    const struct {
        unsigned dimension;
        std::uint32_t index;
        double value;
    } cases[] = {{0, 1, 0.5},     {0, 2, 0.25},     {0, 3, 0.75},      {0, 4, 0.125},
                 {1, 1, 1.0 / 3}, {1, 2, 2.0 / 3},  {1, 3, 1.0 / 9},   {1, 4, 4.0 / 9},
                 {2, 1, 0.6},     {2, 2, 0.4},      {2, 3, 0.2},       {2, 4, 0.8},
                 {2, 5, 0.12},    {3, 1, 2.0 / 7},
                 // 5^13 + 4: the numerator 4 * 5^13 + 3 needs more than 32 bits.
                 {2, 1220703129u, 0.8 + 3.0 / 6103515625.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.value, s.sample(c.dimension, c.index)) << c.dimension << " " << c.index;
    // The step of 7 reaches the bit-reversal case, a fixed-base case and the table-driven default.
    for (unsigned d = 0; d < Halton_sampler::DIMENSIONS; d += 7)
        EXPECT_EQ(0.0, s.sample(d, 0)) << d;
    EXPECT_EQ(s.sample(5, 77), s.sample_safe(1024 + 5, 77));
    EXPECT_EQ(1024u, s.get_dimensions());
}

TEST(Halton_sampler, every_dimension_matches_its_digits)
{
    // Fixed-base dimensions and those divided through multiply-and-shift records alike, for
    // indexes up to the largest.
    Halton_sampler s;
    // 8160, 8161 and 8162 straddle the largest base, where a second digit appears, and 66601921 is
    // 8161 squared, where a third does. The last values push the multiply-and-shift quotient to
    // the top of the 32-bit range.
    const std::uint32_t indexes[] = {1, 6, 28, 1000, 8160, 8161, 8162, 66601921, 123456789,
                                     1220703129u, 2147483647u, 4294967294u, 4294967295u};
    for (unsigned d = 0; d < Halton_sampler::DIMENSIONS; ++d)
        for (std::uint32_t index : indexes) {
            const double v = s.sample(d, index);
            ASSERT_NEAR(double(reference(d, index)), v, 1e-15) << d << " " << index;
            ASSERT_LT(v, 1.0);
            ASSERT_GE(v, 0.0);
        }
}

TEST(Halton_sampler, first_two_dimensions_equal_gsl)
{
    Halton_sampler s;
    // GSL's sequence is unscrambled, so only bases 2 and 3, whose permutations are the identity,
    // can be compared.
    std::unique_ptr<gsl_qrng, void (*)(gsl_qrng*)> gsl(gsl_qrng_alloc(gsl_qrng_halton, 2), gsl_qrng_free);
    ASSERT_TRUE(gsl);
    // The reference starts its sequence at index 1.
    for (std::uint32_t index = 1; index <= 20000; ++index) {
        // Each gsl_qrng_get call advances the generator, so the indexes must be visited in order
        // without gaps.
        double v[2];
        gsl_qrng_get(gsl.get(), v);
        ASSERT_NEAR(v[0], s.sample(0, index), 1e-15) << index;
        ASSERT_NEAR(v[1], s.sample(1, index), 1e-15) << index;
    }
}

TEST(Restricted_halton_sampler, maps_its_dimensions)
{
    Halton_sampler h;
    Restricted_halton_sampler r({7, 2, 1000});
    EXPECT_EQ(3u, r.get_dimensions());
    EXPECT_EQ(h.sample(2, 99), r.sample(1, 99));
    // Position 5 wraps modulo the list length 3 to entry 2, which names dimension 1000.
    EXPECT_EQ(h.sample(1000, 99), r.sample_safe(5, 99));
}

TEST(Sample_context, chains_dimensions_through_the_parent)
{
    Sample_context base;
    base.sampler = default_sampler();
    base.dimension = 2;
    base.index = 7;
    // Drawing from a copy leaves base at dimension 2 with an empty cache. The sub-samples below
    // take their offset from base.dimension when constructed, so drawing from base itself would
    // shift them.
    Sample_context copy = base;
    EXPECT_DOUBLE_EQ(default_sampler()->sample(2, 7), copy.sample());
    EXPECT_DOUBLE_EQ(default_sampler()->sample(3, 7), copy.sample());
    EXPECT_EQ(4u, copy.dimension);

    // Sub-sample 3 of 8: dimension 0 is 3/8 rotated by the parent's dimension 2, dimension 1
    // the sampler's dimension 0 of index 3 rotated by the parent's dimension 3.
    Sample_context sub(base, 3, 8);
    double values[2];
    // The array overload is reachable only through the using-declaration in Sample_context, as the
    // override would otherwise hide it. Here base gives 0.52 in dimension 2, so the first value is
    // 0.375 + 0.52 = 0.895.
    sub.sample(values, 2);
    EXPECT_DOUBLE_EQ(std::fmod(3.0 / 8 + default_sampler()->sample(2, 7), 1.0), values[0]);
    EXPECT_DOUBLE_EQ(std::fmod(default_sampler()->sample(0, 3) + default_sampler()->sample(3, 7), 1.0),
                     values[1]);
    // The parent's values were cached on the way.
    EXPECT_DOUBLE_EQ(default_sampler()->sample(2, 7), base.cache[2]);
    // These draws run past dimension 7, where the cache ends. The parent, shifted by 2, gets there
    // two draws before the child.
    for (int i = 0; i < 20; ++i) {
        const double v = sub.sample();
        EXPECT_GE(v, 0.0);
        EXPECT_LT(v, 1.0);
    }

    // An instance beyond its count wraps rather than leaving [0, 1).
    Sample_context beyond(base, 9, 8);
    EXPECT_DOUBLE_EQ(std::fmod(1.0 / 8 + default_sampler()->sample(2, 7), 1.0), beyond.sample());

    // A sum of exactly 1 wraps to 0: 1/2 rotated by dimension 0 of index 1, which is 1/2.
    Sample_context half;
    // No sampler is set, so the default one is used. Both halves are exact in binary, which
    // permits the exact comparison with 0.
    half.index = 1;
    Sample_context wrap(half, 1, 2);
    EXPECT_EQ(0.0, wrap.sample());
}

TEST(Halton_mapper, tile_shapes)
{
    // For 1920x1080 the tile starts at 2048x2187, which holds only 778 frames. Shrinking goes
    // through 2048x729, 1024x729 and 512x729 to 512x243, the first to hold more than 16383 frames:
    // 28025, so the last frame is 28024.
    const struct {
        unsigned w, h, min_frames;
        unsigned tile_w, tile_h, y_range_bits;
        unsigned max_frame;
        bool tiled;
    } cases[] = {
        {32, 32, 0, 32, 81, 0, 3486784401u / 2592 - 1, false},
        {1, 1, 0, 2, 3, 0, 3486784401u / 6 - 1, false},
        {0, 0, 0, 2, 3, 0, 3486784401u / 6 - 1, false},
        {1920, 1080, 16383, 512, 243, 0, 28024, true},
        {64, 64, 16383, 64, 81, 0, 3486784401u / 5184 - 1, false},
    };
    for (const auto& c : cases) {
        Halton_mapper m(c.w, c.h, c.min_frames);
        EXPECT_EQ(c.tile_w, m.get_tile_width()) << c.w << "x" << c.h;
        EXPECT_EQ(c.tile_h, m.get_tile_height()) << c.w << "x" << c.h;
        EXPECT_EQ(c.tile_w * c.tile_h, m.get_increment());
        EXPECT_EQ(c.max_frame, m.get_max_frame()) << c.w << "x" << c.h;
        EXPECT_EQ(c.tiled, m.is_tiled()) << c.w << "x" << c.h;
    }
    // A raster too large for 32-bit indexes shrinks its tile even without a minimum.
    Halton_mapper huge(1u << 20, 1u << 20);
    // The covering tile of 2^20 x 3^13 holds zero whole frames, and that alone forces the
    // shrinking.
    EXPECT_LE(std::uint64_t(huge.get_increment()), 3486784401ull);
    EXPECT_TRUE(huge.is_tiled());
}

TEST(Halton_mapper, every_point_falls_into_its_pixel_once_per_tile)
{
    // The sizes give tile heights that are odd powers of 3 (3, 27, 243) as well as even ones (9,
    // 81); odd ones need the extra factor of 3 that makes the reversal range a power of 9. The
    // 700x300 raster gets a 512x243 tile and so repeats in both directions.
    const struct {
        unsigned w, h, min_frames;
    } cases[] = {{1, 1, 0}, {5, 5, 0}, {16, 27, 0}, {33, 2, 0}, {64, 64, 0}, {30, 100, 0},
                 {700, 300, 16383}};
    for (const auto& c : cases) {
        Halton_mapper m(c.w, c.h, c.min_frames);
        // Mirrors the mapper's own minimum of 2 pixels a side.
        const unsigned w = std::max(c.w, 2u), h = std::max(c.h, 2u);
        const unsigned tw = std::min(w, m.get_tile_width()), th = std::min(h, m.get_tile_height());
        // The set is kept across frames, so an index shared by two frames fails as well as one
        // shared by two pixels.
        std::set<unsigned> seen;
        const unsigned frames[] = {0, 1, 2, m.get_max_frame()};
        for (unsigned frame : frames)
            for (unsigned py = 0; py < h; ++py)
                for (unsigned px = 0; px < w; ++px) {
                    double x = -1, y = -1;
                    unsigned index = 0;
                    m.get_raster_coords(x, y, index, px, py, frame);
                    ASSERT_GE(x, double(px)) << c.w << "x" << c.h << " " << px << "," << py;
                    ASSERT_LT(x, double(px + 1)) << c.w << "x" << c.h << " " << px << "," << py;
                    ASSERT_GE(y, double(py)) << c.w << "x" << c.h << " " << px << "," << py;
                    ASSERT_LT(y, double(py + 1)) << c.w << "x" << c.h << " " << px << "," << py;
                    // The part of the index within the tile stays below the increment, so dividing
                    // recovers the frame.
                    ASSERT_EQ(frame, index / m.get_increment());
                    if (px < tw && py < th)
                        ASSERT_TRUE(seen.insert(index).second)
                            << "index " << index << " repeated at " << px << "," << py;
                    else {
                        // The same position in another tile gets the same index.
                        double a, b;
                        unsigned first;
                        m.get_raster_coords(a, b, first, px % m.get_tile_width(), py % m.get_tile_height(), frame);
                        ASSERT_EQ(first, index) << px << "," << py;
                    }
                }
        EXPECT_EQ(std::size_t(tw) * th * 4, seen.size()) << c.w << "x" << c.h;
    }
}

TEST(Halton_mapper, tiles_too_large_for_a_table_compute_their_entries)
{
    // 2^17 + 3 entries are not kept; each lookup solves for the index instead.
    Halton_mapper m(1u << 17, 3);
    // If the tile had shrunk, its table could fit again and the lookups below would no longer take
    // the computed path.
    ASSERT_EQ(1u << 17, m.get_tile_width());
    std::set<unsigned> seen;
    for (unsigned py = 0; py < 3; ++py)
        for (unsigned px = 0; px < (1u << 17); px += 977) {
            double x, y;
            unsigned index;
            m.get_raster_coords(x, y, index, px, py, 1);
            // Truncation gives back the pixel because x lies in [px, px + 1).
            ASSERT_EQ(px, unsigned(x));
            ASSERT_EQ(py, unsigned(y));
            ASSERT_TRUE(seen.insert(index).second);
        }
}

TEST(Halton_mapper, context_continues_at_dimension_two)
{
    Halton_mapper m(16, 16);
    double x, y, ex, ey;
    unsigned index;
    m.get_raster_coords(ex, ey, index, 5, 9, 3);
    Sample_context c = m.context_get(5, 9, 3, &x, &y);
    EXPECT_EQ(ex, x);
    EXPECT_EQ(ey, y);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(2u, c.dimension);
    // Dimensions 0 and 1 are already spent on the raster position, so the first draw must be
    // dimension 2.
    EXPECT_EQ(default_sampler()->sample(2, index), c.sample());
    // Null outputs must simply be skipped; the context is still built.
    m.context_get(5, 9, 3, nullptr, nullptr);
}

} // namespace
} // namespace SAMP
} // namespace QV

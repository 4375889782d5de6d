// Photometric grids: normalisation, sampling, refused grids, and IES files read into grids.
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "scene/element/lightprofile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace QV;
using namespace QV::LIGHTPROFILE;

namespace {

const float PI = 3.14159265f;

// Goes through serialize() and copies the bytes out, because the buffer belongs to the local
// writer and can't be used after the return.
std::vector<uint8_t> body_of(const SERIAL::Serializable& object)
{
    SERIAL::Buffer_serializer writer;
    object.serialize(&writer);
    return std::vector<uint8_t>(writer.get_buffer(), writer.get_buffer() + writer.get_buffer_size());
}

std::string seed(const char* name)
{
    return std::string(VESK_TEST_SOURCE_DIR) + "/../fuzz/ies_seeds/" + name;
}

} // namespace

TEST(Photometric_grid, normalises_by_the_peak)
{
    // The largest value, 8, becomes the multiplier and every value is divided by it: 2 / 8 = 0.25,
    // 4 / 8 = 0.5, 8 / 8 = 1.
    Lightprofile_photometric_grid grid(0, 1, 0, 1, 1, 3, {2, 4, 8});
    EXPECT_EQ(grid.get_candela_values(), (std::vector<float>{0.25f, 0.5f, 1.0f}));
    EXPECT_EQ(grid.get_candela_multiplier(), 8.0);
    // With a peak of 0 there is nothing to divide by; the values must stay 0 and not turn into
    // NaN.
    Lightprofile_photometric_grid dark(0, 1, 0, 1, 1, 2, {0, 0});
    EXPECT_EQ(dark.get_candela_values(), (std::vector<float>{0, 0}));
    EXPECT_EQ(dark.get_candela_multiplier(), 0.0);
}

TEST(Photometric_grid, samples_inside_the_range_and_zero_outside)
{
    // Three columns 90 degrees apart, four rows 30 degrees apart.
    const float dphi = PI / 2, dtheta = PI / 6;
    // Values are stored column by column, so column h, row v is at index h * 4 + v: column 0 holds
    // 1 to 4, column 1 holds 5 to 8. The peak is 12.
    Lightprofile_photometric_grid grid(0, dphi, 0, dtheta, 3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // At column 0, row 2 exactly: value 3 / 12.
    EXPECT_NEAR(grid.sample(0.0f, 2 * dtheta, false), 3.0f / 12, 1e-6);
    // Passing true multiplies by the peak again: 3 / 12 * 12 = 3.
    EXPECT_NEAR(grid.sample(0.0f, 2 * dtheta, true), 3.0f, 1e-5);
    // The columns end at PI, so an angle of 2 * PI gives a value only if it is first brought back
    // to 0.
    EXPECT_FLOAT_EQ(grid.sample(2 * PI, 2 * dtheta, false), grid.sample(0.0f, 2 * dtheta, false));
    // Halfway between columns 0 and 1.
    EXPECT_NEAR(grid.sample(dphi / 2, 2 * dtheta, true), 5.0f, 1e-4);
    EXPECT_EQ(grid.sample(0.1f, 0.0f, false), 0.0f);   // theta at its start
    EXPECT_EQ(grid.sample(0.1f, -0.5f, false), 0.0f);  // below it
    // Theta 1.0 is inside the vertical range of 0 to PI / 2, so the zero here comes from phi
    // alone.
    EXPECT_EQ(grid.sample(2.1f * dphi, 1.0f, false), 0.0f); // the last column is no base
    EXPECT_EQ(Lightprofile_photometric_grid().sample(1, 1, true), 0.0f);
}

TEST(Photometric_grid, grids_that_do_not_hold_together_sample_zero)
{
    struct Case {
        const char* what;
        float dphi, dtheta;
        uint32_t nh, nv;
    };
    // In the first case 3 x 5 angles need 15 values while 12 are given. The others have enough
    // values but a step that can't be divided by.
    const Case cases[] = {
        {"values fewer than the angles", PI / 2, PI / 6, 3, 5},
        {"zero horizontal step", 0.0f, PI / 6, 3, 4},
        {"zero vertical step", PI / 2, 0.0f, 3, 4},
        {"step not a number", std::nanf(""), PI / 6, 3, 4},
    };
    const std::vector<float> values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (const Case& c : cases) {
        Lightprofile_photometric_grid grid(0, c.dphi, 0, c.dtheta, c.nh, c.nv, values);
        // These angles all lie within the range of the sound 3 x 4 grid above, and theta stays
        // above its start, so the zeros come from the broken grid and not from the range check.
        for (float phi : {0.0f, 0.3f, 2.0f})
            for (float theta : {0.1f, 0.6f, 1.2f}) {
                const float value = grid.sample(phi, theta, true);
                EXPECT_EQ(value, 0.0f) << c.what;
            }
        EXPECT_EQ(grid.sample(std::nanf(""), 1.0f, true), 0.0f) << c.what;
    }
    std::vector<float> not_numbers = values;
    // Index 5 is column 1, row 1. The lookup must answer 0 and not pass a NaN on to its caller.
    not_numbers[5] = std::nanf("");
    Lightprofile_photometric_grid odd(0, PI / 2, 0, PI / 6, 3, 4, not_numbers);
    EXPECT_EQ(odd.sample(0.1f, PI / 3, true), 0.0f);
}

TEST(Photometric_grid, streams_keep_the_grid_and_refuse_mismatched_counts)
{
    Lightprofile_photometric_grid grid(0.5f, 0.25f, 0.1f, 0.2f, 2, 3, {1, 2, 3, 4, 5, 6});
    const std::vector<uint8_t> bytes = body_of(grid);
    Lightprofile_photometric_grid read;
    SERIAL::Buffer_deserializer reader(nullptr);
    ASSERT_TRUE(reader.deserialize(&read, bytes.data(), bytes.size()));
    // Comparing the two streams covers every field that is written, including those without a
    // getter.
    EXPECT_EQ(body_of(read), bytes);
    EXPECT_EQ(read.get_candela_multiplier(), 6.0);

    std::vector<uint8_t> lying = bytes;
    // Changes the stored 3 into 4 while nb_horizontal stays 2, so the counts no longer match the
    // values that follow.
    lying[4 + 16 + 7] = 4; // nb_vertical 4: eight values promised, six present
    LOG::TESTING::Log_capture log;
    Lightprofile_photometric_grid refused;
    SERIAL::Buffer_deserializer second(nullptr);
    EXPECT_FALSE(second.deserialize(&refused, lying.data(), lying.size()));
    // A refused read must leave no half-filled grid behind.
    EXPECT_TRUE(refused.get_candela_values().empty());
}

TEST(Ies_import, files_become_grids_that_sample_their_values)
{
    struct Case {
        const char* file;
        double peak;
    };
    // A peak of 0 means the exact peak isn't checked for that file, only that it is positive.
    const Case cases[] = {{"type_c_full.ies", 140.0}, {"type_c_quarter.ies", 0.0},
                          {"single_plane.ies", 0.0},  {"type_b_half.ies", 0.0}};
    LOG::TESTING::Log_capture log;
    for (const Case& c : cases) {
        std::unique_ptr<Lightprofile_photometric_grid> grid(
            create_photometric_grid_from_ies(seed(c.file), 2, 1, 0, 0));
        uint32_t nh = 0, nv = 0;
        grid->get_nb_angles(nh, nv);
        ASSERT_GE(nh, 2u) << c.file;
        ASSERT_GE(nv, 2u) << c.file;
        EXPECT_EQ(grid->get_candela_values().size(), size_t(nh) * nv) << c.file;
        EXPECT_GT(grid->get_candela_multiplier(), 0.0) << c.file;
        if (c.peak > 0) {
            EXPECT_NEAR(grid->get_candela_multiplier(), c.peak, 1e-3) << c.file;
        }
        float phi_min, phi_max, theta_min, theta_max;
        grid->get_angle_range(phi_min, phi_max, theta_min, theta_max);
        // The middle of both ranges keeps clear of the edges, where sample() returns 0.
        const float middle = grid->sample((phi_min + phi_max) / 2, (theta_min + theta_max) / 2, true);
        EXPECT_GT(middle, 0.0f) << c.file;
        EXPECT_LE(middle, grid->get_candela_multiplier() + 1e-3) << c.file;
    }
    std::unique_ptr<Lightprofile_photometric_grid> missing(
        create_photometric_grid_from_ies("/nonexistent/profile.ies", 2, 1, 0, 0));
    // An unreadable file yields an empty grid, not a null pointer, so callers can sample the
    // result without a check.
    EXPECT_TRUE(missing->get_candela_values().empty());
    EXPECT_EQ(missing->sample(0.5f, 0.5f, true), 0.0f);
}

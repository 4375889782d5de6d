/*
 * Checks how one entry of a weighted list is picked by a random number: entries outside the mask
 * are skipped, and the number is compared with a running sum of the remaining weights, scaled to
 * their total. The reuse form goes through the same choice, then stretches the number's place
 * within the chosen entry back to the range from 0 to 1, so that it can serve again. Two smaller
 * tests cover the text made from component bits and the turning of a tangent pair about its
 * normal.
 */
#include "softshader/runtime/brdf_choose.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::SHADER;

const float weights[3] = {0.2f, 0.3f, 0.5f};
const unsigned types[3] = {DIFFUSE_REFLECTION, GLOSSY_REFLECTION, SPECULAR_TRANSMISSION};

TEST(Choose_component, picks_by_running_weight_among_the_masked_entries)
{
    // With glossy and specular left, the total is 0.8. For x = 0.5 the target is 0.4, past the
    // first running sum of 0.3, so entry 2 is chosen; for x = 0.3 it is 0.24, which stays within
    // entry 1. An x of 1.0 reaches the total itself, which no running sum exceeds, so nothing is
    // chosen. The index returned counts in the full list, not among the masked entries.
    const struct
    {
        unsigned mask;
        double x;
        unsigned expected;
        float sum;
    } cases[] = {
        {DIFFUSE_REFLECTION | GLOSSY_REFLECTION | SPECULAR_TRANSMISSION, 0.0, 0, 1.0f},
        {DIFFUSE_REFLECTION | GLOSSY_REFLECTION | SPECULAR_TRANSMISSION, 0.25, 1, 1.0f},
        {DIFFUSE_REFLECTION | GLOSSY_REFLECTION | SPECULAR_TRANSMISSION, 0.99, 2, 1.0f},
        {GLOSSY_REFLECTION | SPECULAR_TRANSMISSION, 0.5, 2, 0.8f},
        {GLOSSY_REFLECTION | SPECULAR_TRANSMISSION, 0.3, 1, 0.8f},
        {SPECULAR_TRANSMISSION | DIFFUSE_REFLECTION, 0.0, 0, 0.7f}, // the running sum must exceed 0
        {SPECULAR_TRANSMISSION, 0.0, 2, 0.5f},
        {GLOSSY_TRANSMISSION, 0.5, NO_COMPONENT, 0.0f},
        {DIFFUSE_REFLECTION, 1.0, NO_COMPONENT, 0.2f},
    };
    for (const auto& c : cases) {
        // Starts at a value no sum can have, so a call that leaves it unwritten when nothing
        // matches is caught.
        float sum = -1.0f;
        EXPECT_EQ(choose_component(weights, types, 3, c.x, c.mask, &sum), c.expected) << c.mask << " " << c.x;
        EXPECT_FLOAT_EQ(sum, c.sum);
        EXPECT_FLOAT_EQ(component_sum(weights, types, 3, c.mask), c.sum);
    }
}

TEST(Choose_component, reuse_rescales_the_number_within_the_chosen_entry)
{
    float sum = 0.0f;
    // 0.35 falls between the running sums 0.2 and 0.5, so what remains is (0.35 - 0.2) / 0.3 =
    // 0.5.
    double x = 0.35;
    EXPECT_EQ(choose_component_reuse(weights, types, 3, ~0u, &x, &sum), 1u);
    EXPECT_NEAR(x, 0.5, 1e-7);
    // So close to 1 that it would round up to 1 as a float; the rescaled number must still stay
    // below 1.
    x = 0.9999999999;
    EXPECT_EQ(choose_component_reuse(weights, types, 3, DIFFUSE_REFLECTION, &x, &sum), 0u);
    EXPECT_LT(x, 1.0);
    // With a total of zero nothing can be chosen, and the number stays as it was.
    const float zero[3] = {0, 0, 0};
    x = 0.5;
    EXPECT_EQ(choose_component_reuse(zero, types, 3, ~0u, &x, &sum), NO_COMPONENT);
    EXPECT_EQ(x, 0.5);
}

// Every one of the nine component kinds can be listed, each once: an entry past the seventh is
// chosen like any other.
TEST(Choose_component, entries_past_the_seventh_are_chosen_too)
{
    const unsigned nine[9] = {DIFFUSE_REFLECTION,   GLOSSY_REFLECTION,   SPECULAR_REFLECTION,
                              DIFFUSE_TRANSMISSION, GLOSSY_TRANSMISSION, SPECULAR_TRANSMISSION,
                              DIFFUSE_EMISSION,     GLOSSY_EMISSION,     SPECULAR_EMISSION};
    const float equal[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    float sum = 0.0f;
    // The target is 8.5, between the running sums 8 and 9, hence the last index.
    EXPECT_EQ(choose_component(equal, nine, 9, 8.5 / 9.0, ~0u, &sum), 8u);
    EXPECT_FLOAT_EQ(sum, 9.0f);
    double x = 7.5 / 9.0;
    EXPECT_EQ(choose_component_reuse(equal, nine, 9, ~0u, &x, &sum), 7u);
    EXPECT_NEAR(x, 0.5, 1e-6);
}

TEST(Component_text, names_the_bits_in_order)
{
    EXPECT_EQ(sct_to_string(0), "invalid");
    EXPECT_EQ(sct_to_string(NO_GEOMETRY), "invalid");
    EXPECT_EQ(sct_to_string(DIFFUSE_REFLECTION | DIFFUSE_TRANSMISSION | DIFFUSE_EMISSION), "RD, TD, ED");
    // The text follows the order of the bits, reflection ahead of emission, however the flags are
    // written.
    EXPECT_EQ(sct_to_string(SPECULAR_EMISSION | GLOSSY_REFLECTION), "RG, ES");
}

TEST(Rotate_basis, turns_the_tangents_about_the_normal)
{
    Vector u(1, 0, 0), v(0, 0, 1);
    // A quarter turn about y takes x to z, and z to minus x.
    rotate_basis(Vector(0, 1, 0), u, v, 1.5707964f);
    EXPECT_NEAR(u.z, 1.0f, 1e-6f);
    EXPECT_NEAR(v.x, -1.0f, 1e-6f);
}

} // namespace

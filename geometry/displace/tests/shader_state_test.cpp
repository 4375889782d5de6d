// The displacement shading state: stored position and normal, texture coordinates of every
// space, and the texture frame of space 0 from the vertex's derivatives or its normal alone.
#include "geometry/displace/displace_shader_state.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace QV;
using QV::DISPLACE::Displace_shader_state;
using QV::SOFTSHAD::State_sym;
using QV::SOFTSHAD::Vector3;

namespace {

// A vertex given by its values; spaces hold texcoords[space] (empty for absent).
struct Fixed_vertex : DISPLACE::Vertex {
    float normal[3] = {0, 0, 1};
    // The first three floats are dP/du and the last three dP/dv. With the normal (0, 0, 1) the
    // defaults form a right-handed frame of unit vectors, so a test changes just the values it is
    // about.
    float derivatives[6] = {1, 0, 0, 0, 1, 0};
    bool has_derivatives = true;
    std::vector<std::vector<float>> texcoords;

    const float* get_normal() const override { return normal; }
    const float* get_derivatives() const override { return has_derivatives ? derivatives : nullptr; }
    const float* get_texcoord(unsigned int space) const override
    {
        // The bounds check comes first because texcoords may be shorter than the space asked for.
        // An empty entry is turned into nullptr explicitly, as data() of an empty vector need not
        // be null.
        return space < texcoords.size() && !texcoords[space].empty() ? texcoords[space].data() : nullptr;
    }
    unsigned int get_texdim(unsigned int space) const override
    {
        // The dimension is the entry's length, so an absent space reports 0 in step with the
        // nullptr from get_texcoord.
        return space < texcoords.size() ? unsigned(texcoords[space].size()) : 0;
    }
};

// A failure is reported at these lines whichever test called, so the label in what is needed to
// tell the cases apart. The tolerance absorbs rounding from normalisation.
void expect_vector(const Vector3& v, float x, float y, float z, const std::string& what)
{
    EXPECT_NEAR(v.x, x, 1e-6f) << what;
    EXPECT_NEAR(v.y, y, 1e-6f) << what;
    EXPECT_NEAR(v.z, z, 1e-6f) << what;
}

TEST(Displace_shader_state, texture_frames_follow_the_derivatives_or_the_normal)
{
    struct Case {
        const char* what;
        float normal[3];
        float derivatives[6];
        float tangent[3];
        float binormal[3];
    };
    const float r = std::sqrt(0.5f);
    // In the skewed case, normal x dP/du is (0, 0, 1) x (2, 2, 0) = (-2, 2, 0), which normalises
    // to the binormal (-r, r, 0); binormal x normal then gives the tangent (r, r, 0). Mirroring v
    // makes dP/du x dP/dv point against the normal, which flips the binormal but not the tangent.
    // In both degenerate cases dP/du x dP/dv is zero, and the expected tangent x binormal is the
    // negated normal.
    const Case cases[] = {
        {"right-handed", {0, 0, 1}, {1, 0, 0, 0, 1, 0}, {1, 0, 0}, {0, 1, 0}},
        {"v mirrored", {0, 0, 1}, {1, 0, 0, 0, -1, 0}, {1, 0, 0}, {0, -1, 0}},
        // Long, skewed derivatives: the binormal is normalised, the tangent follows from it.
        {"skewed", {0, 0, 1}, {2, 2, 0, 0, 3, 0}, {r, r, 0}, {-r, r, 0}},
        // dP/du parallel to dP/dv: the frame comes from the normal.
        {"degenerate, normal z", {0, 0, 1}, {1, 0, 0, 2, 0, 0}, {1, 0, 0}, {0, -1, 0}},
        {"degenerate, normal y", {0, 1, 0}, {1, 0, 0, 2, 0, 0}, {0, 0, 1}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        // The state is given the vertex's address, so the vertex is declared first and outlives
        // it. Both are new for each case, so no frame can carry over.
        Fixed_vertex vertex;
        std::copy(c.normal, c.normal + 3, vertex.normal);
        std::copy(c.derivatives, c.derivatives + 6, vertex.derivatives);
        Displace_shader_state state;
        state.begin_setup();
        state.set_vertex(&vertex);
        expect_vector(state.get_vector3(State_sym::TEXTURE_TANGENT), c.tangent[0], c.tangent[1], c.tangent[2],
                      std::string(c.what) + " tangent");
        expect_vector(state.get_vector3(State_sym::TEXTURE_BINORMAL), c.binormal[0], c.binormal[1], c.binormal[2],
                      std::string(c.what) + " binormal");
        const SOFTSHAD::Matrix3x3f m = state.get_tangent_space(0);
        // Tangent, binormal and normal are the columns of the matrix, so row picks the x, y or z
        // component. The normal is compared exactly because it must arrive unrounded.
        for (int row = 0; row < 3; ++row) {
            EXPECT_NEAR(m[row][0], c.tangent[row], 1e-6f) << c.what;
            EXPECT_NEAR(m[row][1], c.binormal[row], 1e-6f) << c.what;
            EXPECT_EQ(m[row][2], c.normal[row]) << c.what;
        }
    }
}

TEST(Displace_shader_state, each_vertex_gets_its_own_frame)
{
    Fixed_vertex first, second;
    // This turns the derivatives by 90 degrees about the normal: dP/du = (0, 1, 0) and dP/dv =
    // (-1, 0, 0). A frame kept from the first vertex would still give the tangent (1, 0, 0).
    second.derivatives[0] = 0;
    second.derivatives[1] = 1;
    second.derivatives[3] = -1;
    second.derivatives[4] = 0;
    Displace_shader_state state;
    state.begin_setup();
    state.set_vertex(&first);
    expect_vector(state.get_vector3(State_sym::TEXTURE_TANGENT), 1, 0, 0, "first");
    state.begin_setup();
    state.set_vertex(&second);
    expect_vector(state.get_vector3(State_sym::TEXTURE_TANGENT), 0, 1, 0, "second");
    expect_vector(state.get_vector3(State_sym::TEXTURE_BINORMAL), -1, 0, 0, "second");
}

TEST(Displace_shader_state, only_space_0_has_a_frame_and_other_spaces_warn)
{
    struct Case {
        int id;
        int number;
        const char* text;
    };
    const Case cases[] = {
        {4001, 5, "texture_tangent supported for first texture space only"},
        {7255, 6, "texture_binormal supported for first texture space only"},
        {10001, 3, "texture derivatives supported for first texture space only"},
        {13002, 4, "texture derivatives supported for first texture space only"},
    };
    Fixed_vertex vertex;
    Displace_shader_state state;
    state.begin_setup();
    state.set_vertex(&vertex);
    // The two derivative ids share one text, so the message number, 3 or 4, is what distinguishes
    // them.
    for (const Case& c : cases) {
        // A new capture for each id keeps earlier warnings out of the count.
        LOG::TESTING::Log_capture log;
        expect_vector(state.get_vector3(State_sym::Id(c.id)), 0, 0, 0, c.text);
        std::vector<LOG::TESTING::Log_line> lines = log.snapshot();
        // This has to be an ASSERT, since lines[0] is read next and would be out of range if
        // nothing was logged.
        ASSERT_EQ(lines.size(), 1u) << c.id;
        EXPECT_EQ(lines[0].text, c.text);
        EXPECT_EQ(lines[0].number, c.number);
        EXPECT_EQ(lines[0].module, int(SYSTEM::M_DISPLACE));
    }
    expect_vector(state.get_vector3(State_sym::TEXTURE_DU), 1, 0, 0, "dP/du");
    expect_vector(state.get_vector3(State_sym::TEXTURE_DV), 0, 1, 0, "dP/dv");
    // An id of no family is zero without a message.
    LOG::TESTING::Log_capture quiet;
    expect_vector(state.get_vector3(State_sym::Id(20000)), 0, 0, 0, "unknown");
    EXPECT_TRUE(quiet.snapshot().empty());
    // Another space yields the identity here, not a zero matrix as the zero vectors above might
    // suggest.
    const SOFTSHAD::Matrix3x3f identity = state.get_tangent_space(1);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(identity[row][column], row == column ? 1.0f : 0.0f);
}

TEST(Displace_shader_state, stored_symbols_and_texture_coordinates)
{
    Fixed_vertex vertex;
    // Space 0 has one component, space 1 two, space 2 is absent and space 3 has one more than a
    // Vector4 holds.
    vertex.texcoords = {{0.5f}, {0.25f, 0.75f}, {}, {1, 2, 3, 4, 5}};
    Displace_shader_state state;
    state.begin_setup();
    state.set_vertex(&vertex);
    state.set_vector3(State_sym::POINT, Vector3(1, 2, 3));
    // Only the position and the normal are stored.
    state.set_vector3(State_sym::NORMAL_GEOM, Vector3(4, 5, 6));
    expect_vector(state.get_vector3(State_sym::POINT), 1, 2, 3, "point");
    expect_vector(state.get_vector3(State_sym::NORMAL_GEOM), 0, 0, 0, "unstored");
    // The vertex's own normal is (0, 0, 1), yet NORMAL reads zero: set_vertex does not fill it,
    // and it has to be stored with set_vector3.
    expect_vector(state.get_vector3(State_sym::NORMAL), 0, 0, 0, "normal not set yet");

    struct Case {
        int space;
        float expected[4];
    };
    // Missing components are filled with 0, including the fourth, and the fifth value of space 3
    // is dropped. Space 9 lies beyond the vertex's list and reads as zero, just like the empty
    // space 2.
    const Case cases[] = {{0, {0.5f, 0, 0, 0}}, {1, {0.25f, 0.75f, 0, 0}}, {2, {0, 0, 0, 0}}, {3, {1, 2, 3, 4}}, {9, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        const SOFTSHAD::Vector4 t = state.get_vector4(State_sym::Id(State_sym::TEXTURE + c.space));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(t[k], c.expected[k]) << "space " << c.space << " component " << k;
    }
    // A new vertex forgets the stored values.
    state.begin_setup();
    expect_vector(state.get_vector3(State_sym::POINT), 0, 0, 0, "after set-up");
}

} // namespace

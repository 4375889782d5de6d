// The camera, projection, texture size and sample object of a variable preview.
#include "prod/veskgui/vgraph/node_preview/preview_camera.h"

#include "compiler/vsdk/types.h"
#include "shadergraph/model/graph_itype.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace QV::VGRAPH;

// The side is rounded to the nearest power of two, and an exact midpoint goes down: 96, halfway
// between 64 and 128, gives 64, while 97 gives 128. Half the largest texture then caps it, so 300
// pixels give 256 under a maximum of 4096 but 128 under 256. Zero pixels stay zero, yet a non-zero
// size never falls below 1, even when the maximum is 0.
TEST(Preview_camera, texture_sides_are_the_nearest_power_of_two_under_half_the_largest_texture)
{
    const struct {
        unsigned pixels;
        int maximum;
        unsigned side;
    } cases[] = {
        {0, 4096, 0},     {1, 4096, 1},     {3, 4096, 2},      {300, 4096, 256}, {200, 4096, 256},
        {384, 4096, 256}, {192, 4096, 128}, {600, 4096, 512},  {300, 256, 128},  {5000, 4096, 2048},
        {96, 4096, 64},   {97, 4096, 128},  {4000000000u, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preview_texture_side(c.pixels, c.maximum), c.side) << c.pixels << " pixels, maximum " << c.maximum;
}

TEST(Preview_camera, the_default_camera_looks_at_the_origin_from_two_units)
{
    Preview_variable_data record;
    QV::VESKGUI::Matrix4 view = preview_view_transform(record);
    // Row 3 holds the translation, so points are multiplied as row vectors; a transposed matrix
    // would fail here.
    EXPECT_FLOAT_EQ(view(3, 0), 0.0f);
    EXPECT_FLOAT_EQ(view(3, 1), 0.0f);
    EXPECT_FLOAT_EQ(view(3, 2), -2.0f);
    EXPECT_FLOAT_EQ(view(3, 3), 1.0f);
    // A rotation: rows of unit length, at right angles.
    for (int i = 0; i < 3; ++i) {
        float length = 0, across = 0;
        for (int j = 0; j < 3; ++j) {
            length += view(std::size_t(i), std::size_t(j)) * view(std::size_t(i), std::size_t(j));
            // The modulo pairs rows 0 with 1, 1 with 2 and 2 with 0, so each pair is tested once.
            across += view(std::size_t(i), std::size_t(j)) * view(std::size_t((i + 1) % 3), std::size_t(j));
        }
        EXPECT_NEAR(length, 1.0f, 1e-6f);
        EXPECT_NEAR(across, 0.0f, 1e-6f);
    }

    // Without orbit and tilt the camera only steps back and pans.
    record.orbit = record.tilt = 0;
    record.pan[0] = 0.5f;
    record.pan[1] = -0.25f;
    // Pan enters the translation unchanged, but zoom enters negated: a distance of 3 becomes -3,
    // as the camera looks along negative z.
    record.zoom = 3;
    view = preview_view_transform(record);
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, -0.25f, -3, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(view[std::size_t(i)], expected[i]) << i;
}

TEST(Preview_camera, the_projection_is_a_perspective_of_the_field_of_view)
{
    Preview_variable_data record;   // 45 degrees, clip 0.1 to 100
    const QV::VESKGUI::Matrix4 m = preview_projection(record, 2.0);
    // Half of 45 degrees gives f of about 2.414. At an aspect of 2 only the x scale is halved, to
    // about 1.207, so the field of view is the vertical one.
    const float f = float(1.0 / std::tan(double(0.017453292f * 45.0f * 0.5f)));
    EXPECT_FLOAT_EQ(m(0, 0), f / 2);
    EXPECT_FLOAT_EQ(m(1, 1), f);
    EXPECT_FLOAT_EQ(m(2, 2), (100.0f + 0.1f) / (0.1f - 100.0f));
    // This copies -z into w for the perspective divide. With the depth terms around it, z = -0.1
    // lands on -1 and z = -100 on 1.
    EXPECT_FLOAT_EQ(m(2, 3), -1.0f);
    EXPECT_FLOAT_EQ(m(3, 2), 2 * 100.0f * 0.1f / (0.1f - 100.0f));
    EXPECT_FLOAT_EQ(m(3, 3), 0.0f);
}

TEST(Preview_camera, sample_objects_are_named_as_the_renderer_knows_them)
{
    // Index 6 lies past the named objects and, like -1 below, falls back to the sphere.
    const char* const names[] = {"plane", "cube", "sphere", "torus", "terrain", "custom", "sphere"};
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(preview_object_name(i), names[i]) << i;
    EXPECT_STREQ(preview_object_name(-1), "sphere");
}

TEST(Preview_camera, float_textures_and_the_position_follow_the_variables_type)
{
    // A matrix needs as many float textures as the first figure in its name: float2x3 takes 2,
    // float3x4 takes 3. Types that cannot be shown as numbers, such as textures, strings and
    // arrays, take none. The position follows its own rule, so bool3 and Color have a texture but
    // no position.
    const struct {
        const char* type;
        int float_textures;
        bool position;
    } cases[] = {
        {"float", 1, false},    {"bool", 1, false},     {"int", 1, false},     {"double", 1, false},
        {"Spectrum", 1, false}, {"float2", 1, false},   {"float3", 1, true},   {"float4", 1, true},
        {"int3", 1, true},      {"bool3", 1, false},    {"Color", 1, false},   {"float4x4", 4, true},
        {"float3x3", 3, true},  {"float2x3", 2, false}, {"float3x4", 3, true}, {"texture2D", 0, false},
        {"String", 0, false},   {"float[4]", 0, false},
    };
    for (const auto& c : cases) {
        const QV::COMPILER::Graph_type_ptr type = QV::COMPILER::Graph_type_table::builtins().parse_type_text(c.type);
        ASSERT_TRUE(type) << c.type;
        const QV::COMPILER::Itype_ref itype = QV::COMPILER::to_itype(*type);
        EXPECT_EQ(preview_float_texture_count(itype.get()), c.float_textures) << c.type;
        EXPECT_EQ(preview_uses_position(itype.get()), c.position) << c.type;
    }
    // An enum is made directly, not parsed from the table of built-in types, and counts as a
    // single scalar.
    const QV::COMPILER::Itype_ref mode(QV::VSDK::Type_enum::get_instance("Mode"));
    EXPECT_EQ(preview_float_texture_count(mode.get()), 1);
    EXPECT_FALSE(preview_uses_position(mode.get()));
    EXPECT_EQ(preview_float_texture_count(nullptr), 0);
    EXPECT_FALSE(preview_uses_position(nullptr));
}

// Text that the table cannot parse gives an empty reference, so callers have to test the result
// before relying on it.
QV::COMPILER::Itype_ref itype_of(const char* text)
{
    const QV::COMPILER::Graph_type_ptr type = QV::COMPILER::Graph_type_table::builtins().parse_type_text(text);
    return type ? QV::COMPILER::to_itype(*type) : QV::COMPILER::Itype_ref();
}

// This is narrower than preview_uses_position: int3 and float3x4 have a position there but carry
// no arrows here.
TEST(Preview_axes, only_spatial_vectors_and_square_matrices_carry_arrows)
{
    const struct {
        const char* type;
        bool axes;
    } cases[] = {
        {"float3", true},    {"float4", true},    {"double3", true},  {"float2", false},
        {"int3", false},     {"Color", false},    {"Color3", false},    {"float", false},   {"float3x3", true},
        {"float4x4", true},  {"float3x4", false}, {"float[3]", false},
    };
    for (const auto& c : cases) {
        const QV::COMPILER::Itype_ref type = itype_of(c.type);
        ASSERT_TRUE(type) << c.type;
        EXPECT_EQ(preview_shows_axes(type.get()), c.axes) << c.type;
    }
    EXPECT_FALSE(preview_shows_axes(nullptr));
}

TEST(Preview_axes, arrows_start_at_the_probe_and_scale_with_its_depth)
{
    // The default camera stands two units from the origin: a probe at the origin gives L = 1.
    Preview_variable_data record("v", itype_of("float3").get());
    // The first axis is (3, 4, 0), of length 5, which the positional case below relies on. The
    // second is filled as well to show that a vector still yields one arrow.
    record.axes[0][0] = 3;
    record.axes[0][1] = 4;
    record.axes[1][2] = 1;
    EXPECT_TRUE(preview_axis_arrows(record).empty()) << "no read-back values yet";
    record.debug_values_valid = true;
    record.vector_type = Preview_variable_data::VECTOR_DIRECTIONAL;
    // A directional arrow ignores the length 5 of the value: it measures axis_length x L = 0.5 x
    // 1.
    record.axis_length = 0.5f;
    std::vector<Preview_arrow> arrows = preview_axis_arrows(record);
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_NEAR(arrows[0].length, 0.5f, 1e-4f);
    EXPECT_EQ(arrows[0].colour.x + arrows[0].colour.y + arrows[0].colour.z, 3.0f);   // white
    // The arrow keeps the value as read back, not normalised.
    EXPECT_EQ(arrows[0].axis.x, 3);
    EXPECT_EQ(arrows[0].origin.x, 0);

    // A unit nearer the camera (against its viewing direction, minus the view's third
    // column), half the scale.
    const QV::VESKGUI::Matrix4 view = preview_view_transform(record);
    // The column has unit length, so the probe's view depth goes from -2 to -1. L drops from 1 to
    // 0.5, and the arrow from 0.5 to 0.5 x 0.5 = 0.25.
    for (int k = 0; k < 3; ++k)
        record.probe_world_position[k] = view[std::size_t(4 * k + 2)];
    arrows = preview_axis_arrows(record);
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_NEAR(arrows[0].length, 0.25f, 1e-4f);

    // A point: from the probe to the point read back.
    for (float& p : record.probe_world_position)
        p = 0;
    // With the probe back at the origin, the arrow spans (0, 0, 0) to (3, 4, 0). Neither
    // axis_length, still 0.5, nor L scales it.
    record.vector_type = Preview_variable_data::VECTOR_POSITIONAL;
    arrows = preview_axis_arrows(record);
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_NEAR(arrows[0].length, 5.0f, 1e-4f);

    // A matrix: red, green and blue along its axes, each axis_length x L.
    Preview_variable_data frame("m", itype_of("float3x3").get());
    frame.debug_values_valid = true;
    frame.axis_length = 2;
    // Only the third axis is set here, yet all three arrows are expected at the full length of 2.
    frame.axes[2][1] = 1;
    arrows = preview_axis_arrows(frame);
    ASSERT_EQ(arrows.size(), 3u);
    const float rgb[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(arrows[size_t(k)].colour.x, rgb[k][0]) << k;
        EXPECT_EQ(arrows[size_t(k)].colour.y, rgb[k][1]) << k;
        EXPECT_EQ(arrows[size_t(k)].colour.z, rgb[k][2]) << k;
        EXPECT_NEAR(arrows[size_t(k)].length, 2.0f, 1e-4f) << k;
    }
    // Ties the order of arrows to the order of axes: the blue arrow comes from axes[2].
    EXPECT_EQ(arrows[2].axis.y, 1);

    Preview_variable_data colour("c", itype_of("Color").get());
    // Marked valid so that the empty result can come only from the type, not from missing values.
    colour.debug_values_valid = true;
    EXPECT_TRUE(preview_axis_arrows(colour).empty());
}

} // namespace

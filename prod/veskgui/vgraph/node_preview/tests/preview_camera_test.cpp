// The camera, projection, texture size and sample object of a variable preview.
#include "prod/veskgui/vgraph/node_preview/preview_camera.h"

#include "compiler/vsdk/types.h"
#include "shadergraph/model/graph_itype.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace QV::VGRAPH;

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
    EXPECT_FLOAT_EQ(view(3, 0), 0.0f);
    EXPECT_FLOAT_EQ(view(3, 1), 0.0f);
    EXPECT_FLOAT_EQ(view(3, 2), -2.0f);
    EXPECT_FLOAT_EQ(view(3, 3), 1.0f);
    // A rotation: rows of unit length, at right angles.
    for (int i = 0; i < 3; ++i) {
        float length = 0, across = 0;
        for (int j = 0; j < 3; ++j) {
            length += view(std::size_t(i), std::size_t(j)) * view(std::size_t(i), std::size_t(j));
            across += view(std::size_t(i), std::size_t(j)) * view(std::size_t((i + 1) % 3), std::size_t(j));
        }
        EXPECT_NEAR(length, 1.0f, 1e-6f);
        EXPECT_NEAR(across, 0.0f, 1e-6f);
    }

    // Without orbit and tilt the camera only steps back and pans.
    record.orbit = record.tilt = 0;
    record.pan[0] = 0.5f;
    record.pan[1] = -0.25f;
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
    const float f = float(1.0 / std::tan(double(0.017453292f * 45.0f * 0.5f)));
    EXPECT_FLOAT_EQ(m(0, 0), f / 2);
    EXPECT_FLOAT_EQ(m(1, 1), f);
    EXPECT_FLOAT_EQ(m(2, 2), (100.0f + 0.1f) / (0.1f - 100.0f));
    EXPECT_FLOAT_EQ(m(2, 3), -1.0f);
    EXPECT_FLOAT_EQ(m(3, 2), 2 * 100.0f * 0.1f / (0.1f - 100.0f));
    EXPECT_FLOAT_EQ(m(3, 3), 0.0f);
}

TEST(Preview_camera, sample_objects_are_named_as_the_renderer_knows_them)
{
    const char* const names[] = {"plane", "cube", "sphere", "torus", "terrain", "custom", "sphere"};
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(preview_object_name(i), names[i]) << i;
    EXPECT_STREQ(preview_object_name(-1), "sphere");
}

TEST(Preview_camera, float_textures_and_the_position_follow_the_variables_type)
{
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
    const QV::COMPILER::Itype_ref mode(QV::VSDK::Type_enum::get_instance("Mode"));
    EXPECT_EQ(preview_float_texture_count(mode.get()), 1);
    EXPECT_FALSE(preview_uses_position(mode.get()));
    EXPECT_EQ(preview_float_texture_count(nullptr), 0);
    EXPECT_FALSE(preview_uses_position(nullptr));
}

} // namespace

// Texture spaces: the bilinear grid spread over the surface's parameter range, consecutive
// spaces only, grids that cannot be read left out with a warning, and C1 copies that carry
// their vertex's texture vector.
#include "geometry/ffstess/ffstess_tess.h"
#include "geometry/ffstess/tests/ffstess_fixtures.h"

#include "base/log/testing/log_capture.h"
#include "scene/element/scene_object_attr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace QV {
namespace FFSTESS {
namespace {

// A texture space of columns x (elements / columns) two-float elements.
void add_texture(SCENE::Object_ffs* object, uint32_t space, uint32_t columns, std::vector<float> values)
{
    auto* t = new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0 + space, ATTR::TYPE_SCALAR, 2,
                                          uint32_t(values.size() / 2), SCENE::OBJ_PER_VECTOR);
    // An empty space has no values to write, and its vector may give a null pointer, which memcpy
    // must not get.
    if (!values.empty())
        std::memcpy(t->set_values(0), values.data(), values.size() * sizeof(float));
    // The attribute's word carries the row length. The number of rows follows from the element
    // count: 4 elements with 2 columns are 2 rows.
    t->set_word(columns);
    object->get_attributes().attach(ATTR::Attribute_ptr(t));
}

// Two rows of two, whose values equal their place in the unit square, so a bilinear lookup returns
// the relative position itself.
const std::vector<float> corners = {0, 0, 1, 0, 0, 1, 1, 1};

TEST(Ffstess_tex, grid_spreads_over_the_surface_range)
{
    auto object = TESTING::plane(1, 1);
    // Sets the range of u to 2 to 4 and that of v to 0 to 1. The lookup is relative to it: u = 3
    // gives (3 - 2) / 2 = 0.5, u = 2.5 gives 0.25, and 9 or 1.5 outside the range stop at 1 or 0.
    object->edit_parameters() = {2, 4, 0, 1};
    add_texture(object.get(), 0, 2, corners);
    const Ffs_tex_evaluator t(*object, &object->get_surfaces()[0], 0);
    ASSERT_FALSE(t.missing());
    struct Case {
        double u, v;
        float s, r;
    } cases[] = {{3, 0.5, 0.5f, 0.5f}, {4, 1, 1, 1}, {9, 7, 1, 1}, {1.5, 0, 0, 0}, {2.5, 0.25, 0.25f, 0.25f}};
    for (const Case& c : cases) {
        float out[2];
        t.eval(out, c.u, c.v);
        EXPECT_FLOAT_EQ(out[0], c.s) << c.u << " " << c.v;
        EXPECT_FLOAT_EQ(out[1], c.r) << c.u << " " << c.v;
    }
}

TEST(Ffstess_tex, mesh_gets_the_consecutive_spaces_and_copies_their_values)
{
    // A roof kinked along both middle isos: the centre vertex has three copies.
    auto object = TESTING::bicubic(2, 2, [](uint32_t i, uint32_t j) {
        // Control points up to index 3 stay flat and those after it rise, so the slope jumps at
        // the middle isos, where C1 copies are needed.
        return (i > 3 ? float(i - 3) * 0.2f : 0.0f) + (j > 3 ? float(j - 3) * 0.3f : 0.0f);
    });
    add_texture(object.get(), 0, 2, corners);
    add_texture(object.get(), 1, 2, corners);
    // Space 2 is absent, so the run of spaces ends after space 1.
    add_texture(object.get(), 3, 2, corners);
    SCENE::Object_tri mesh;
    SCENE::Approx approx;
    // One third times degree 3 gives one cell per span.
    approx.const_u = approx.const_v = 1.0f / 3;
    Ffs_parm_tessellator(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(approx),
                         Bbox2d(Vector2d(0, 0), Vector2d(1, 1)), false)
        .run();
    // 2 x 2 cells have 3 x 3 = 9 vertices. The four outer vertices on the kinks have one copy and
    // the centre has three: 4 + 3 = 7.
    ASSERT_EQ(mesh.get_vector_count(), 9u + 7u);
    EXPECT_NE(mesh.get_attributes().lookup(SCENE::ATTR_TEXTURE_0), nullptr);
    EXPECT_NE(mesh.get_attributes().lookup(SCENE::ATTR_TEXTURE_0 + 1), nullptr);
    EXPECT_EQ(mesh.get_attributes().lookup(SCENE::ATTR_TEXTURE_0 + 3), nullptr) << "not consecutive";
    const ATTR::Attribute* t = mesh.get_attributes().lookup(SCENE::ATTR_TEXTURE_0);
    ASSERT_EQ(t->get_listsize(), mesh.get_vector_count());
    const float* uv = reinterpret_cast<const float*>(t->get_values(0));
    // Every vector's texture vector is its (u, v), copies included.
    for (uint32_t k = 0; k < mesh.get_vector_count(); ++k) {
        EXPECT_FLOAT_EQ(uv[2 * k], mesh.get_vectors()[k].x) << k;
        EXPECT_FLOAT_EQ(uv[2 * k + 1], mesh.get_vectors()[k].y) << k;
    }
}

TEST(Ffstess_tex, flat_vertex_lists_copy_the_vector_to_their_c1_copies)
{
    auto object = TESTING::plane(1, 1);
    add_texture(object.get(), 0, 2, corners);
    SCENE::Object_tri mesh;
    SCENE::Approx approx;
    Ffs_parm_tessellator t(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(approx),
                           Bbox2d(Vector2d(0, 0), Vector2d(1, 1)), false);
    // 0x180 joins the bits 0x80 and 0x100, and a vertex with both has three copies, while one bit
    // alone asks for one.
    FFSCURVE::Curve_point both(0, 0.5, 0.25, 0x180, FFSCURVE::NO_LABEL, FFSCURVE::NO_LABEL);
    FFSCURVE::Curve_point one(0, 0.75, 1, 0x100, FFSCURVE::NO_LABEL, FFSCURVE::NO_LABEL);
    FFSCURVE::Curve_point none(0, 0, 0.5);
    // The unflagged vertex stands in the middle, so a copy's place in the tail cannot pass for its
    // vertex index: the copy at 6 belongs to vertex 2.
    const std::vector<FFSCURVE::Curve_point*> vertices = {&both, &none, &one};
    for (int k = 0; k < 3 + 4; ++k)
        mesh.add_vector(SCENE::make_vector3(0, 0, 0));
    // 4 is the number of copies, 3 + 0 + 1, and matches the vectors appended after the three
    // vertices above.
    t.state().add_textures(vertices, 4);
    const ATTR::Attribute* a = mesh.get_attributes().lookup(SCENE::ATTR_TEXTURE_0);
    ASSERT_NE(a, nullptr);
    const float* uv = reinterpret_cast<const float*>(a->get_values(0));
    // Vertices, then three copies of the first and one of the third.
    const float expected[7][2] = {{0.5f, 0.25f}, {0, 0.5f}, {0.75f, 1}, {0.5f, 0.25f},
                                  {0.5f, 0.25f}, {0.5f, 0.25f}, {0.75f, 1}};
    for (int k = 0; k < 7; ++k) {
        EXPECT_FLOAT_EQ(uv[2 * k], expected[k][0]) << k;
        EXPECT_FLOAT_EQ(uv[2 * k + 1], expected[k][1]) << k;
    }
}

TEST(Ffstess_tex, grids_that_cannot_be_read_are_left_out_with_a_warning)
{
    // A bilinear cell needs two columns and two rows. 4 elements at 4 columns give one row, and at
    // 9 columns 4 / 9 = 0 rows.
    struct Case {
        const char* name;
        uint32_t columns;
        std::vector<float> values;
    } cases[] = {
        {"row length 0", 0, corners},
        {"row length 1", 1, corners},
        {"one row", 4, corners},
        {"fewer elements than a row", 9, corners},
        {"empty", 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = TESTING::plane(1, 1);
        add_texture(object.get(), 0, c.columns, c.values);
        SCENE::Object_tri mesh;
        LOG::TESTING::Log_capture log(0xFFF);
        SCENE::Approx approx;
        approx.const_u = approx.const_v = 1;
        Ffs_parm_tessellator(&mesh, *object, nullptr, 0, DB::Tag(), GAPLIB::Approx_evaluator(approx),
                             Bbox2d(Vector2d(0, 0), Vector2d(1, 1)), false)
            .run();
        // A refused grid costs the mesh its texture space but not its triangles.
        EXPECT_GT(mesh.get_tri_count(), 0u);
        EXPECT_EQ(mesh.get_attributes().lookup(SCENE::ATTR_TEXTURE_0), nullptr);
        EXPECT_NE(log.all_text().find("left out"), std::string::npos) << log.all_text();
    }
}

} // namespace
} // namespace FFSTESS
} // namespace QV

// The attributes every welded input carries, floats per value, and the writing of partitioned
// corner values into an indexed attribute.
#include "geometry/weld/weld_attributes.h"

#include "base/log/testing/log_capture.h"
#include "geometry/geolib/testing/geolib_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace QV;
using QV::SCENE::Object_tri;

namespace {

TEST(Weld_attributes, common_ids_leave_out_and_report_what_some_input_lacks)
{
    // Ids 1000 and 1002 are on all three inputs and make up the expected result. 1001 is missing
    // from the second input, 1003 from the first and third. Only 1001 is expected in a warning:
    // 1003, which the first input lacks, is left out without one.
    const std::vector<std::vector<uint32_t>> ids_of = {{1000, 1001, 1002}, {1000, 1002, 1003}, {1000, 1001, 1002}};
    // Sized before the loop because the inputs are built from the addresses of these meshes; a
    // vector that grew meanwhile would move them.
    std::vector<Object_tri> meshes(ids_of.size());
    std::vector<GEOLIB::Welder_mesh_input> inputs;
    for (size_t k = 0; k < meshes.size(); ++k) {
        for (uint32_t id : ids_of[k])
            meshes[k].get_attributes().attach(ATTR::Attribute_ptr(
                new SCENE::Attribute_object(id, ATTR::TYPE_SCALAR, 1, 1, SCENE::OBJ_PER_OBJECT)));
        // A flag on the first only: no attribute object, so neither welded nor reported.
        if (k == 0)
            meshes[k].get_attributes().set_bool_attrib(1, true, true);
        inputs.emplace_back(SCENE::Access_object<Object_tri>(&meshes[k], nullptr));
    }
    // The capture has to exist before the call whose warnings it is to hold.
    LOG::TESTING::Log_capture log;
    std::vector<unsigned> ids;
    WELD::get_common_attribute_ids(inputs, ids);
    EXPECT_EQ(ids, (std::vector<unsigned>{1000, 1002}));
    std::vector<std::string> warnings;
    for (const auto& line : log.snapshot())
        if (line.text.find("skipping attribute") != std::string::npos)
            warnings.push_back(line.text);
    EXPECT_EQ(warnings, (std::vector<std::string>{"skipping attribute 1001, it is not available on all objects."}));

    // With no inputs at all, no id counts as common to all of them, and the list stays empty.
    std::vector<unsigned> none;
    WELD::get_common_attribute_ids({}, none);
    EXPECT_TRUE(none.empty());
}

// The count is the components of one element times the array size: a scalar array of 2 gives 2, a
// 3-vector array of 2 gives 3 * 2 = 6. A struct gives 0 although its only child is a scalar, so
// members are not summed.
TEST(Weld_attributes, floats_per_value_follow_the_type)
{
    struct Case {
        ATTR::Type type;
        unsigned int floats;
    };
    ATTR::Type structure(ATTR::TYPE_STRUCT, "s");
    structure.set_child(ATTR::Type(ATTR::TYPE_SCALAR, "x"));
    const Case cases[] = {
        {ATTR::Type(ATTR::TYPE_SCALAR, "t", 2), 2},
        {ATTR::Type(ATTR::TYPE_VECTOR3, "n", 1), 3},
        {ATTR::Type(ATTR::TYPE_VECTOR3, "d", 2), 6},
        {structure, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WELD::floats_per_value(c.type), c.floats) << ATTR::Type::type_name(c.type.get_code());
}

TEST(Weld_attributes, each_cell_writes_the_mean_of_its_corners)
{
    // Output triangle 0: corners 0 and 1 hold (0, 0, 0) and (2, 4, 6); corner 2 holds
    // (9, 9, 9), far from both.
    std::vector<float> values = {0, 0, 0, 2, 4, 6, 9, 9, 9};
    // The slots point into values, so values must neither grow nor go away while the partition is
    // in use. The three triples span 9 on each axis, above the tolerance of 7, so they cannot
    // share one cell. Corners 0 and 1 span 2, 4 and 6; corners 1 and 2 would fit as well with 7, 5
    // and 3, but the split is expected at the widest gap, the 7 along x between 2 and 9.
    std::vector<WELD::Attribute_value_ptr> slots;
    for (uint8_t c = 0; c < 3; ++c)
        slots.push_back(WELD::Attribute_value_ptr{c, 0, 1, &values[3 * c]});
    WELD::Value_partitioner partition(&slots, 3, 7.0f, 50);
    partition.build_partition();
    SCENE::Attribute_object_shared output(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, 2, 3);
    // The fill is no valid index into a list of two values, so a corner the export passed over
    // cannot be mistaken for one that was given value 0.
    output.get_indices().assign(3, 0xFFFFFFFFu);
    WELD::export_attribute(SCENE::ATTR_OBJ_NORMAL, 3, values, partition, &output);
    ASSERT_EQ(output.get_listsize(), 2u);
    const std::vector<uint32_t>& indices = output.get_indices();
    // Which cell comes first is left open: the corners are compared with each other, and the
    // values are then looked up through their indices. The mean of corners 0 and 1 is (0 + 2) / 2
    // = 1, then 2 and 3.
    EXPECT_EQ(indices[0], indices[1]);
    EXPECT_NE(indices[0], indices[2]);
    float mean[3], far[3];
    std::memcpy(mean, output.get_values(indices[0]), sizeof mean);
    std::memcpy(far, output.get_values(indices[2]), sizeof far);
    EXPECT_EQ(mean[0], 1.0f);
    EXPECT_EQ(mean[1], 2.0f);
    EXPECT_EQ(mean[2], 3.0f);
    EXPECT_EQ(far[0], 9.0f);
}

typedef qv::math::Matrix<double, 4, 4> Matrix4d;

// The translation (5, -7, 11) sits in row 3, where row vectors pick it up. A triple wrongly
// handled as a point would show it: under diagonal(2, 1, 1), (1, 1, 0) would become (7, -6, 11)
// instead of (2, 1, 0).
Matrix4d diagonal(double x, double y, double z)
{
    Matrix4d m = Matrix4d::identity();
    m(0, 0) = x;
    m(1, 1) = y;
    m(2, 2) = z;
    // A translation, which no corner value may take.
    m(3, 0) = 5;
    m(3, 1) = -7;
    m(3, 2) = 11;
    return m;
}

// Row vectors: (x, y, z) becomes (-y, x, z).
Matrix4d quarter_turn_about_z()
{
    // The zeros clear x and y from the diagonal, and the two entries below cross them over: (1, 0,
    // 0) goes to (0, 1, 0) and (0, 1, 0) to (-1, 0, 0). The translation from diagonal() stays in.
    Matrix4d m = diagonal(0, 0, 1);
    m(0, 1) = 1;
    m(1, 0) = -1;
    return m;
}

// Two triangles over four vectors, the second using vector 3.
Object_tri two_triangles()
{
    using GEOLIB_TEST::v3;
    // Unrolled by corner, the vectors come in the order 0, 1, 2, 2, 1, 3; the expected lists in
    // the tests below rest on this order.
    return GEOLIB_TEST::make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), v3(1, 1, 0)}, {{{0, 1, 2}}, {{2, 1, 3}}});
}

// Starts from an empty list, so the result holds this one mesh's corners and nothing else. Callers
// that pass no type have it written to a local that is dropped.
std::vector<float> unrolled(const Object_tri& mesh, unsigned id, const Matrix4d& m, ATTR::Type* type = nullptr)
{
    GEOLIB::Welder_mesh_input input{SCENE::Access_object<Object_tri>(&mesh, nullptr)};
    std::vector<float> values;
    ATTR::Type kept;
    WELD::unroll_vertex_attribute(input, m, id, values, type ? *type : kept);
    return values;
}

TEST(Weld_attributes, unrolled_triples_follow_their_kind_of_transform)
{
    struct Case {
        const char* what;
        unsigned id;
        Matrix4d m;
        std::vector<float> stored; // one triple per vector
        std::vector<float> corners; // the first triangle's three corners
    };
    const Case cases[] = {
        // The inverse transpose of a uniform scale of 2 halves normals, left unnormalised.
        {"normal, uniform scale", SCENE::ATTR_OBJ_NORMAL, diagonal(2, 2, 2),
         {0, 0, 1, 1, 0, 0, 0, 2, 0, 0, 0, 1}, {0, 0, 0.5f, 0.5f, 0, 0, 0, 1, 0}},
        // Stretching x leans a normal away from x: (1, 1, 0) becomes (0.5, 1, 0).
        {"normal, stretch", SCENE::ATTR_OBJ_NORMAL, diagonal(2, 1, 1),
         {1, 1, 0, 1, 0, 0, 0, 0, 4, 0, 0, 1}, {0.5f, 1, 0, 0.5f, 0, 0, 0, 0, 4}},
        {"normal, rotation", SCENE::ATTR_OBJ_NORMAL, quarter_turn_about_z(),
         {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1}, {0, 1, 0, -1, 0, 0, 0, 0, 1}},
        // A singular transform has no normal transform: stored normals pass unchanged.
        {"normal, singular", SCENE::ATTR_OBJ_NORMAL, diagonal(1, 1, 0),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"motion, stretch", SCENE::ATTR_OBJ_MOTION, diagonal(2, 1, 1),
         {1, 1, 0, 1, 0, 0, 0, 0, 4, 0, 0, 1}, {2, 1, 0, 2, 0, 0, 0, 0, 4}},
        {"motion, rotation", SCENE::ATTR_OBJ_MOTION, quarter_turn_about_z(),
         {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1}, {0, 1, 0, -1, 0, 0, 0, 0, 1}},
        {"other attribute", 2000, diagonal(2, 2, 2),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        Object_tri mesh = two_triangles();
        GEOLIB_TEST::add_per_vector(mesh, c.id, c.stored, 3);
        ATTR::Type type;
        const std::vector<float> values = unrolled(mesh, c.id, c.m, &type);
        // Two triangles of three corners, at three floats a corner. This is an assertion that ends
        // the test because the loop below indexes into values.
        ASSERT_EQ(values.size(), 18u) << c.what;
        EXPECT_EQ(type.get_arraysize(), 3u) << c.what;
        // The first triangle uses vectors 0, 1 and 2 in that order, so its nine floats line up
        // with the first nine stored ones.
        for (size_t k = 0; k < c.corners.size(); ++k)
            EXPECT_NEAR(values[k], c.corners[k], 1e-6) << c.what << " float " << k;
    }
}

TEST(Weld_attributes, unrolled_corners_read_their_own_binding)
{
    Object_tri mesh = two_triangles();
    // Per vertex through a corner index list: the second triangle's corners name values 2, 0
    // and an index beyond the values.
    auto* shared = new SCENE::Attribute_object_shared(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, 3, 6);
    const float uv[] = {0.25f, 0.5f, 1, 2, 3, 4};
    std::memcpy(shared->set_values(0), uv, sizeof uv);
    // One index per corner into the three pairs above. Index 9 names no pair, and its corner is
    // expected to read (0, 0).
    shared->get_indices() = {0, 1, 2, 2, 0, 9};
    mesh.get_attributes().attach(ATTR::Attribute_ptr(shared));
    // Per vector, with no value for vector 3.
    GEOLIB_TEST::add_per_vector(mesh, 2001, {10, 11, 12});
    // Bound per object: no corner has a value.
    mesh.get_attributes().attach(ATTR::Attribute_ptr(
        new SCENE::Attribute_object(2002, ATTR::TYPE_SCALAR, 1, 6, SCENE::OBJ_PER_OBJECT)));

    // The scale of 2 must leave texture values as stored, since they are neither normals nor
    // motion vectors.
    EXPECT_EQ(unrolled(mesh, SCENE::ATTR_TEXTURE_0, diagonal(2, 2, 2)),
              (std::vector<float>{0.25f, 0.5f, 1, 2, 3, 4, 3, 4, 0.25f, 0.5f, 0, 0}));
    // The last corner uses vector 3, for which only three values leave nothing, so it reads 0. The
    // slot is still written, which keeps the list aligned with the corners.
    EXPECT_EQ(unrolled(mesh, 2001, Matrix4d::identity()), (std::vector<float>{10, 11, 12, 12, 11, 0}));
    EXPECT_EQ(unrolled(mesh, 2002, Matrix4d::identity()), std::vector<float>(6, 0.0f));
}

TEST(Weld_attributes, unrolling_appends_and_an_absent_attribute_adds_nothing)
{
    Object_tri mesh = two_triangles();
    GEOLIB_TEST::add_per_vector(mesh, 2001, {10, 11, 12, 13});
    GEOLIB::Welder_mesh_input input{SCENE::Access_object<Object_tri>(&mesh, nullptr)};
    // The leading -1 shows whether the call appends or overwrites, and the array size of 4 shows
    // whether the type was touched. For the absent id 2500 both must come back unchanged.
    std::vector<float> values = {-1};
    ATTR::Type type(ATTR::TYPE_VECTOR3, "kept", 4);
    WELD::unroll_vertex_attribute(input, Matrix4d::identity(), 2500, values, type);
    EXPECT_EQ(values, std::vector<float>{-1});
    EXPECT_EQ(type.get_arraysize(), 4u);
    // This time the attribute exists: six corner values go in behind the -1, and the type passed
    // in is replaced by the attribute's own, a scalar.
    WELD::unroll_vertex_attribute(input, Matrix4d::identity(), 2001, values, type);
    EXPECT_EQ(values, (std::vector<float>{-1, 10, 11, 12, 12, 11, 13}));
    EXPECT_EQ(type.get_code(), ATTR::TYPE_SCALAR);
}

} // namespace

// The exact welder against a pairwise reference, its seams, materials, transforms and the
// inputs it must refuse to trust.
#include "geometry/geolib/geolib.h"

#include "base/log/testing/log_capture.h"
#include "geometry/geolib/testing/geolib_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <tuple>

using namespace QV;
using QV::GEOLIB::Geolib_module;
using QV::GEOLIB::Welder;
using QV::GEOLIB::Welder_mesh_input;
using QV::SCENE::Access_object;
using QV::SCENE::Attribute_object;
using QV::SCENE::Object_tri;
using QV::SCENE::Tri;
using QV::SCENE::Vector3;
using namespace QV::GEOLIB_TEST;

namespace {

// Copies the first float of entry i of attribute id. For the per-vector attributes used here, i is
// a vector index, so callers go through the corner list first. The attribute has to exist, because
// the lookup result is dereferenced unchecked. The copy goes through memcpy because the values are
// raw bytes.
float scalar_of(const Object_tri& mesh, uint32_t id, uint32_t i)
{
    float value;
    std::memcpy(&value, mesh.get_attributes().lookup(id)->get_values(i), sizeof value);
    return value;
}

// Wraps the mesh in an access object without a transaction and takes ownership of the returned
// mesh, so a test can hold input and output side by side.
std::unique_ptr<Object_tri> weld(const Object_tri& mesh)
{
    return std::unique_ptr<Object_tri>(Geolib_module::weld_mesh(Access_object<Object_tri>(&mesh, nullptr)));
}

// What a corner of the input looks like after welding: its position and its attribute value.
typedef std::tuple<float, float, float, float> Corner_look;

// Resolves corner to vector to position, so two meshes can be compared corner by corner although
// their vector numbering differs. Pass with_value as false for meshes without attribute 100; the
// value is then 0 on both sides and drops out of the comparison.
Corner_look look(const Object_tri& mesh, uint32_t corner, bool with_value)
{
    const Vector3& p = mesh.get_vectors()[mesh.get_corners()[corner]];
    const float value = with_value ? scalar_of(mesh, 100, mesh.get_corners()[corner]) : 0.0f;
    return Corner_look(p.x, p.y, p.z, value);
}

} // namespace

TEST(Welder, two_triangles_sharing_an_edge_become_four_vectors)
{
    // Vectors 1 and 4 are both (1, 0, 0), and 2 and 3 are both (0, 1, 0), so 6 - 2 = 4 vectors
    // remain.
    Object_tri mesh = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), v3(0, 1, 0), v3(1, 0, 0), v3(1, 1, 0)},
                                {{{0, 1, 2}}, {{3, 4, 5}}});
    std::unique_ptr<Object_tri> welded = weld(mesh);
    ASSERT_EQ(welded->get_vector_count(), 4u);
    ASSERT_EQ(welded->get_tri_count(), 2u);
    // Comparing the same corner number on both sides also requires that triangle order and the
    // starting corner of each triangle survive the weld.
    for (uint32_t c = 0; c < 6; ++c)
        EXPECT_EQ(look(*welded, c, false), look(mesh, c, false)) << c;
    EXPECT_FALSE(welded->get_vector_source().is_valid());
}

namespace {

// Canonical key of a corner for the pairwise reference: -0 is +0 and no NaN equals anything.
bool same_look(const Corner_look& a, const Corner_look& b)
{
    return std::get<0>(a) == std::get<0>(b) && std::get<1>(a) == std::get<1>(b) &&
           std::get<2>(a) == std::get<2>(b) && std::get<3>(a) == std::get<3>(b);
}

// Only the position is tested. The fourth element needs no test, as the random meshes draw it from
// small whole numbers.
bool has_nan(const Corner_look& a)
{
    return std::isnan(std::get<0>(a)) || std::isnan(std::get<1>(a)) || std::isnan(std::get<2>(a));
}

} // namespace

// Random meshes over a few positions (with -0, +0 and NaN among the coordinates) and a
// per-vector value that sometimes differs where positions meet: every corner keeps its
// position and value, and two corners share an output vector exactly when the pairwise merge
// says they are equal.
TEST(Welder, random_meshes_match_the_pairwise_merge)
{
    const float nan = std::nanf("");
    // The order matters: NaN stands last so that a modulus of 5 leaves it out and 6 lets it in,
    // and the first three entries are the ones z is drawn from.
    const float coordinates[] = {0.0f, -0.0f, 1.0f, 0.5f, -2.0f, nan};
    struct Case {
        unsigned seed;
        uint32_t vectors;
        uint32_t triangles;
        int value_kinds; // distinct per-vector values; 1 means no seams
        bool with_nan;
    };
    const Case cases[] = {{1, 60, 40, 1, false}, {2, 200, 150, 2, false}, {3, 300, 100, 3, true},
                          {4, 10, 30, 1, true}, {5, 500, 500, 4, false}};
    for (const Case& c : cases) {
        std::mt19937 random(c.seed);
        const size_t kinds = c.with_nan ? 6 : 5;
        std::vector<Vector3> vectors;
        std::vector<float> values;
        for (uint32_t i = 0; i < c.vectors; ++i) {
            // z is 0, -0 or 1 and so never NaN. Without NaN there are 4 * 4 * 2 = 32 distinct
            // positions, which makes the 60, 200 and 500 vector cases certain to have vectors that
            // meet. The order of the three draws is up to the compiler, so one seed may give
            // different meshes on different compilers; the checks below hold for any mesh.
            vectors.push_back(v3(coordinates[random() % kinds], coordinates[random() % kinds],
                                 coordinates[random() % 3]));
            values.push_back(static_cast<float>(random() % c.value_kinds));
        }
        std::vector<Tri> tris;
        // The three indices are drawn independently, so a triangle may name one vector twice, and
        // some vectors may be named by no triangle.
        for (uint32_t t = 0; t < c.triangles; ++t)
            tris.push_back(Tri{{uint32_t(random() % c.vectors), uint32_t(random() % c.vectors),
                                uint32_t(random() % c.vectors)}});
        Object_tri mesh = make_mesh(vectors, tris);
        add_per_vector(mesh, 100, values);
        std::unique_ptr<Object_tri> welded = weld(mesh);
        // Degenerate triangles have to be kept as well. The corner by corner comparison below
        // relies on it, since corner k of the output must stand for corner k of the input.
        ASSERT_EQ(welded->get_tri_count(), c.triangles) << c.seed;

        const uint32_t corners = c.triangles * 3;
        std::vector<Corner_look> before, after;
        for (uint32_t k = 0; k < corners; ++k) {
            before.push_back(look(mesh, k, true));
            after.push_back(look(*welded, k, true));
        }
        for (uint32_t k = 0; k < corners; ++k) {
            const Corner_look& b = before[k];
            const Corner_look& a = after[k];
            // The transform spreads a NaN coordinate over the whole position.
            if (has_nan(b))
                EXPECT_TRUE(has_nan(a) && std::get<3>(a) == std::get<3>(b)) << c.seed << " corner " << k;
            else
                EXPECT_TRUE(same_look(a, b)) << c.seed << " corner " << k;
        }
        // Pairwise: shared output vector exactly when equal.
        for (uint32_t i = 0; i < corners; ++i)
            for (uint32_t j = i + 1; j < corners; ++j) {
                // Output indices are compared here, not positions: equal corners left on two
                // separate vectors fail just as wrongly merged ones do.
                const bool shared = welded->get_corners()[i] == welded->get_corners()[j];
                const bool same_input = mesh.get_corners()[i] == mesh.get_corners()[j];
                // The same_input term is needed for NaN. Two corners naming the same NaN vector do
                // not look equal, as NaN differs from itself, yet they still share one output
                // vector. Two different NaN vectors satisfy neither term and must stay apart.
                const bool equal = same_look(before[i], before[j]) || same_input;
                // The loop visits each pair once; for 500 triangles that is 1500 * 1499 / 2 =
                // 1124250 pairs. ASSERT ends the test at the first mismatch instead of reporting a
                // flood of them.
                ASSERT_EQ(shared, equal) << c.seed << " corners " << i << ", " << j;
            }
        // Every output vector is named by some corner.
        std::vector<bool> used(welded->get_vector_count());
        for (uint32_t v : welded->get_corners())
            used[v] = true;
        EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << c.seed;
        // The box holds every output vector.
        for (const Vector3& p : welded->get_vectors())
            for (int axis = 0; axis < 3; ++axis)
                if (!std::isnan(p[axis])) {
                    // NaN components are left out because every ordered comparison with NaN is
                    // false, which would fail the check whatever the box holds.
                    EXPECT_TRUE(welded->get_bbox().min[axis] <= p[axis] && p[axis] <= welded->get_bbox().max[axis]);
                }
    }
}

TEST(Welder, differing_values_at_a_position_leave_seams)
{
    struct Case {
        // One value per input vector. seam_positions counts positions where values differ, not
        // extra vectors. In the third case vectors 2 and 3 both carry 2 and merge, while 1 and 4
        // carry 1 and 4 and stay apart: 5 vectors, 1 seam position.
        std::vector<float> values;
        uint32_t vectors;
        uint32_t seam_positions;
    };
    // Vectors 1 and 4, 2 and 3 meet.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, 4, 0},
        {{0, 1, 2, 3, 4, 5}, 6, 2},
        {{0, 1, 2, 2, 4, 5}, 5, 1},
    };
    for (const Case& c : cases) {
        Object_tri mesh = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), v3(0, 1, 0), v3(1, 0, 0), v3(1, 1, 0)},
                                    {{{0, 1, 2}}, {{3, 4, 5}}});
        add_per_vector(mesh, SCENE::ATTR_OBJ_NORMAL, c.values);
        Welder welder(Access_object<Object_tri>(&mesh, nullptr));
        // The seam count is already available after construction, before an output mesh is made.
        EXPECT_EQ(welder.get_seam_count(), c.seam_positions);
        std::unique_ptr<Object_tri> welded(welder.to_obj_tri(nullptr));
        ASSERT_EQ(welded->get_vector_count(), c.vectors);
        // Whether or not vectors merged, each corner must still read the value its input vector
        // had.
        for (uint32_t k = 0; k < 6; ++k)
            EXPECT_EQ(scalar_of(*welded, SCENE::ATTR_OBJ_NORMAL, welded->get_corners()[k]), c.values[mesh.get_corners()[k]]);
    }
}

TEST(Welder, unused_vectors_do_not_reach_the_output)
{
    // Vector 2 at (5, 5, 5) is the one no triangle names.
    Object_tri mesh = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(5, 5, 5), v3(0, 1, 0)}, {{{0, 1, 3}}});
    Welder welder(Access_object<Object_tri>(&mesh, nullptr));
    EXPECT_EQ(welder.get_unref_count(), 1u);
    std::unique_ptr<Object_tri> welded(welder.to_obj_tri(nullptr));
    EXPECT_EQ(welded->get_vector_count(), 3u);
    // The used vectors all have z = 0, so a box that still counted the unused vector would reach 5
    // here.
    EXPECT_EQ(welded->get_bbox().max[2], 0.0f);
}

TEST(Welder, signed_zeros_are_one_position_whatever_sorts_between_them)
{
    // The bit patterns of every positive float lie between +0 and -0.
    Object_tri mesh = make_mesh({v3(0.0f, 1, 0), v3(1, 1, 0), v3(-0.0f, 1, 0), v3(0.5f, 1, 0)},
                                {{{0, 1, 3}}, {{2, 3, 1}}});
    std::unique_ptr<Object_tri> welded = weld(mesh);
    // Vectors 0 and 2 differ only in the sign of zero and become one, while 0.5 and 1 stay
    // separate: 4 - 1 = 3.
    EXPECT_EQ(welded->get_vector_count(), 3u);
    // Corner 0 names input vector 0 (+0) and corner 3 names input vector 2 (-0).
    EXPECT_EQ(welded->get_corners()[0], welded->get_corners()[3]);
}

TEST(Welder, a_coordinate_that_is_not_a_number_welds_with_nothing)
{
    const float nan = std::nanf("");
    Object_tri mesh = make_mesh({v3(nan, 0, 0), v3(nan, 0, 0), v3(0, 0, 0), v3(0, 0, 0)},
                                {{{0, 2, 1}}, {{1, 3, 0}}});
    std::unique_ptr<Object_tri> welded = weld(mesh);
    // The two NaN vectors stay apart and the two at the origin merge: 2 + 1 = 3.
    EXPECT_EQ(welded->get_vector_count(), 3u);
    // Corners 0 and 2 name the two NaN vectors, whose inputs are the same in every coordinate;
    // corners 1 and 4 below name the two origin vectors.
    EXPECT_NE(welded->get_corners()[0], welded->get_corners()[2]);
    EXPECT_EQ(welded->get_corners()[1], welded->get_corners()[4]);
}

TEST(Welder, transform_divides_by_w_other_than_0_and_1)
{
    struct Case {
        double w_translation;
        float expected_x;
    };
    const Case cases[] = {{1.0, 4.0f}, {2.0, 2.0f}, {0.0, 4.0f}, {4.0, 1.0f}};
    for (const Case& c : cases) {
        Object_tri mesh = make_mesh({v3(4, 0, 0), v3(0, 4, 0), v3(0, 0, 4)}, {{{0, 1, 2}}});
        Welder_mesh_input input(Access_object<Object_tri>(&mesh, nullptr));
        // Element 15 becomes the w of each transformed point, so x = 4 comes out as 4 / w: 2 for w
        // = 2 and 1 for w = 4. For w = 0 no division takes place and x stays 4. The quotients are
        // exact in binary, which permits the exact comparison.
        input.m_transform[15] = c.w_translation;
        CONT::Array<Welder_mesh_input> inputs;
        inputs.append(input);
        std::unique_ptr<Object_tri> welded(Geolib_module::weld_mesh(inputs));
        EXPECT_EQ(welded->get_vectors()[welded->get_corners()[0]].x, c.expected_x) << c.w_translation;
    }
}

TEST(Welder, meshes_number_materials_by_first_use)
{
    const DB::Tag m1(11), m2(12);
    Object_tri a = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), v3(1, 1, 0)}, {{{0, 1, 2}}, {{1, 3, 2}}});
    // A's first triangle uses its index 1, which is m2, so m2 becomes output material 0. Its
    // second uses index 0, m1, which becomes 1. B's index 0 is m2 again and maps to the existing
    // 0, although the same local index meant m1 in A.
    add_materials(a, {1, 0});
    Object_tri b = make_mesh({v3(5, 0, 0), v3(6, 0, 0), v3(5, 1, 0)}, {{{0, 1, 2}}});
    add_materials(b, {0});
    Welder_mesh_input in_a(Access_object<Object_tri>(&a, nullptr));
    in_a.m_material_tags.append(m1);
    in_a.m_material_tags.append(m2);
    Welder_mesh_input in_b(Access_object<Object_tri>(&b, nullptr));
    in_b.m_material_tags.append(m2);
    CONT::Array<Welder_mesh_input> inputs;
    inputs.append(in_a);
    inputs.append(in_b);

    CONT::Array<DB::Tag> tags;
    std::unique_ptr<Object_tri> welded;
    {
        // The welder is destroyed at the end of this block, before the checks, so the mesh and the
        // tag list must not depend on its lifetime.
        Welder welder(inputs);
        welded.reset(welder.to_obj_tri(&tags));
    }
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].m_tag, m2.m_tag);
    EXPECT_EQ(tags[1].m_tag, m1.m_tag);
    // A's first, B's, then A's second.
    ASSERT_EQ(welded->get_tri_count(), 3u);
    // Corner 3 opens the second output triangle, B's, at x = 5; corner 6 opens the third, A's
    // second, whose first vector is at x = 1.
    EXPECT_EQ(welded->get_vectors()[welded->get_corners()[3]].x, 5.0f);
    EXPECT_EQ(welded->get_vectors()[welded->get_corners()[6]].x, 1.0f);
    const ATTR::Rle_uint_array* runs = materials_of(*welded);
    ASSERT_NE(runs, nullptr);
    ASSERT_EQ(runs->get_run_count(), 2u);
    EXPECT_EQ(runs->get_values()[0], 0u);
    // Ends are exclusive and cumulative: material 0 covers triangles 0 and 1, material 1 covers
    // triangle 2 alone.
    EXPECT_EQ(runs->get_ends()[0], 2u);
    EXPECT_EQ(runs->get_values()[1], 1u);
    EXPECT_EQ(runs->get_ends()[1], 3u);

    // The front end names the tags on the welded mesh.
    std::unique_ptr<Object_tri> front(Geolib_module::weld_mesh(inputs));
    const ATTR::Attribute* material = front->get_attributes().lookup(SCENE::ATTR_MATERIAL);
    ASSERT_NE(material, nullptr);
    ASSERT_EQ(material->get_arraysize(), 2u);
    uint32_t first;
    std::memcpy(&first, material->get_values(0), sizeof first);
    EXPECT_EQ(first, m2.m_tag);
}

TEST(Welder, one_mesh_keeps_its_material_indexes_list_and_flags)
{
    Object_tri mesh = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), v3(1, 1, 0)}, {{{0, 1, 2}}, {{1, 3, 2}}});
    // Index 3 requires a material list of at least 4 entries, which is the size attached below.
    // The indices must come out as 3 and 1, not renumbered to 0 and 1, or they would no longer fit
    // that list.
    add_materials(mesh, {3, 1});
    ATTR::Attribute_ptr material(new ATTR::Attribute(SCENE::ATTR_MATERIAL, ATTR::TYPE_TAG, 4));
    mesh.get_attributes().attach(material);
    mesh.get_attributes().set_bool_attrib(1, true, true); // "visible"
    std::unique_ptr<Object_tri> welded = weld(mesh);
    const ATTR::Rle_uint_array* runs = materials_of(*welded);
    ASSERT_NE(runs, nullptr);
    // Sorted by index: the second triangle first.
    EXPECT_EQ((*runs)[0], 1u);
    EXPECT_EQ((*runs)[1], 3u);
    ASSERT_NE(welded->get_attributes().lookup(SCENE::ATTR_MATERIAL), nullptr);
    EXPECT_EQ(welded->get_attributes().lookup(SCENE::ATTR_MATERIAL)->get_arraysize(), 4u);
    ASSERT_NE(welded->get_attributes().lookup(1), nullptr);
    EXPECT_EQ(welded->get_attributes().lookup(1)->get_values(0)[0], 1);
}

TEST(Welder, texture_spaces_are_renumbered_consecutively)
{
    Object_tri mesh = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)}, {{{0, 1, 2}}});
    add_per_vector(mesh, SCENE::ATTR_TEXTURE_0, {1, 2, 3});
    // Space 1 is left out on purpose. The output closes the gap, so these values move from space 2
    // to space 1 and nothing is left at space 2.
    add_per_vector(mesh, SCENE::ATTR_TEXTURE_0 + 2, {4, 5, 6});
    std::unique_ptr<Object_tri> welded = weld(mesh);
    ASSERT_NE(welded->get_attributes().lookup(SCENE::ATTR_TEXTURE_0 + 1), nullptr);
    EXPECT_EQ(welded->get_attributes().lookup(SCENE::ATTR_TEXTURE_0 + 2), nullptr);
    const uint32_t corner0 = welded->get_corners()[0];
    EXPECT_EQ(scalar_of(*welded, SCENE::ATTR_TEXTURE_0 + 1, corner0), 4.0f);
}

TEST(Welder, triangles_naming_missing_vectors_are_dropped_with_a_warning)
{
    LOG::TESTING::Log_capture log(0xFFF);
    // Index 7 is simply past the 3 vectors; 0xFFFFFFFF is the largest index, where adding one
    // would wrap to 0. The attribute added below makes such an index out of range for the values
    // as well as for the positions.
    Object_tri mesh = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)},
                                {{{0, 1, 2}}, {{0, 1, 7}}, {{0xFFFFFFFFu, 1, 2}}});
    add_per_vector(mesh, 100, {1, 2, 3});
    std::unique_ptr<Object_tri> welded = weld(mesh);
    EXPECT_EQ(welded->get_tri_count(), 1u);
    EXPECT_EQ(welded->get_vector_count(), 3u);
    EXPECT_TRUE(log.contains("2 triangles name vectors beyond its 3 vectors"));
}

TEST(Welder, front_end_skips_empty_inputs)
{
    LOG::TESTING::Log_capture log(0xFFF);
    {
        CONT::Array<Welder_mesh_input> none;
        // An empty array gives a null result, whereas an array holding only empty meshes, further
        // down, gives a mesh with no triangles. Callers have to allow for both.
        EXPECT_EQ(Geolib_module::weld_mesh(none), nullptr);
        EXPECT_TRUE(log.contains("weld_mesh: input mesh array is empty"));
    }
    Object_tri full = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)}, {{{0, 1, 2}}});
    Object_tri two_indexes;
    two_indexes.add_vector(v3(0, 0, 0));
    // Two corner indices do not make a triangle, so this mesh counts as empty even though it has a
    // vector.
    two_indexes.edit_corners() = {0, 0};
    Object_tri other = make_mesh({v3(3, 0, 0), v3(4, 0, 0), v3(3, 1, 0)}, {{{0, 1, 2}}});
    CONT::Array<Welder_mesh_input> inputs;
    inputs.append(Welder_mesh_input(Access_object<Object_tri>(&full, nullptr)));
    inputs.append(Welder_mesh_input(Access_object<Object_tri>(&two_indexes, nullptr)));
    inputs.append(Welder_mesh_input(Access_object<Object_tri>(&other, nullptr)));
    std::unique_ptr<Object_tri> welded(Geolib_module::weld_mesh(inputs));
    // The number in the message is the position in the input array, here the middle one. The
    // meshes on both sides of it are still welded: 2 triangles, and 6 vectors because they share
    // no position.
    EXPECT_TRUE(log.contains("weld_mesh: input mesh[1] has no vertices/triangles."));
    EXPECT_EQ(welded->get_tri_count(), 2u);
    EXPECT_EQ(welded->get_vector_count(), 6u);

    CONT::Array<Welder_mesh_input> empties;
    empties.append(Welder_mesh_input(Access_object<Object_tri>(&two_indexes, nullptr)));
    std::unique_ptr<Object_tri> nothing(Geolib_module::weld_mesh(empties));
    EXPECT_EQ(nothing->get_tri_count(), 0u);
    EXPECT_TRUE(log.contains("weld_mesh: all the input meshes are empty. welding skipped."));
    // The overload for a single mesh also returns an empty mesh, not null, and the lone vector
    // does not reach it.
    std::unique_ptr<Object_tri> single = weld(two_indexes);
    EXPECT_EQ(single->get_vector_count(), 0u);
    EXPECT_TRUE(log.contains("welding skipped."));
}

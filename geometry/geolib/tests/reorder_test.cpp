// Triangle and vector reordering with everything that follows the order, the material test
// and the stable sort by material.
#include "geometry/geolib/geolib.h"
#include "geometry/geolib/geolib_derivatives.h"
#include "geometry/geolib/testing/geolib_fixtures.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace QV;
using namespace QV::GEOLIB_TEST;
using QV::GEOLIB::Geolib_module;
using QV::SCENE::Attribute_object;
using QV::SCENE::Object_tri;
using QV::SCENE::Tri;
using QV::SCENE::Vector3;

namespace {

// Four triangles over eight vectors; triangle t's corners are named after t.
Object_tri four_triangles()
{
    // Each vector's x is its own index, so a position read back later tells which vector it was.
    std::vector<Vector3> vectors;
    for (int i = 0; i < 8; ++i)
        vectors.push_back(v3(float(i), 0, 0));
    return make_mesh(vectors, {Tri{{0, 1, 2}}, Tri{{1, 2, 3}}, Tri{{4, 5, 6}}, Tri{{5, 6, 7}}});
}

// Copies in one block from element 0, so count is the number of floats in the whole attribute, and
// the values must lie contiguously and number at least that many.
std::vector<float> floats_of(const ATTR::Attribute& a, uint32_t count)
{
    std::vector<float> out(count);
    std::memcpy(out.data(), a.get_values(0), count * sizeof(float));
    return out;
}

// The element count comes from values.size(), so the caller passes one float for each triangle,
// corner or vector, whichever per names. The returned pointer is the attribute that was just
// attached to the mesh.
ATTR::Attribute* add_plain(Object_tri& mesh, uint32_t id, SCENE::Object_per per, const std::vector<float>& values)
{
    auto* a = new Attribute_object(id, ATTR::TYPE_SCALAR, 1, static_cast<uint32_t>(values.size()), per);
    std::memcpy(a->set_values(0), values.data(), values.size() * sizeof(float));
    mesh.get_attributes().attach(ATTR::Attribute_ptr(a));
    return a;
}

// A permutation lists old triangles by new position: entry i names the triangle that moves to
// place i. Each case attaches data of every granularity, reorders once, then compares against
// expectations built by walking the permutation.
TEST(Reorder_triangles, corners_values_and_materials_follow_the_permutation)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> permutation;
        std::vector<uint32_t> materials;      // before, one per triangle
        // Number of equal-material stretches in the new order. For the swap across materials, {0,
        // 0, 1, 1} read through {0, 2, 1, 3} becomes {0, 1, 0, 1}, four runs; the rotation turns
        // {0, 1, 1, 0} into {1, 1, 0, 0}, two runs.
        uint64_t runs_after;
    };
    const Case cases[] = {
        {"identity", {0, 1, 2, 3}, {0, 0, 1, 1}, 2},
        {"swap within a material", {1, 0, 2, 3}, {0, 0, 1, 1}, 2},
        {"swap across materials", {0, 2, 1, 3}, {0, 0, 1, 1}, 4},
        {"reversal", {3, 2, 1, 0}, {0, 1, 1, 2}, 3},
        {"rotation merging runs", {1, 2, 3, 0}, {0, 1, 1, 0}, 2},
    };
    for (const Case& c : cases) {
        Object_tri mesh = four_triangles();
        add_materials(mesh, c.materials);
        // Kept to compare addresses after the call; equal contents in a new array would not
        // satisfy the check below.
        const ATTR::Rle_uint_array* runs_before = materials_of(mesh);
        add_plain(mesh, 1000, SCENE::OBJ_PER_PRIMITIVE, {10, 11, 12, 13});
        // The value at corner k of triangle t is 10 * t + k, so a corner moved to the wrong
        // triangle or rotated within its own shows up as a different number.
        add_plain(mesh, 1001, SCENE::OBJ_PER_VERTEX, {0, 1, 2, 10, 11, 12, 20, 21, 22, 30, 31, 32});
        // This attribute reaches its values through one index per corner. Every corner of triangle
        // t holds index t, so the index list itself has to be permuted in groups of three.
        auto* shared = new SCENE::Attribute_object_shared(1002, ATTR::TYPE_SCALAR, 1, 1, 0);
        shared->get_indices() = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
        mesh.get_attributes().attach(ATTR::Attribute_ptr(shared));
        add_plain(mesh, 1003, SCENE::OBJ_PER_VECTOR, {0, 1, 2, 3, 4, 5, 6, 7});
        // Copied by value, since the reordering rewrites the mesh's corners and the expectations
        // below need the old ones.
        const std::vector<uint32_t> corners = mesh.get_corners();

        Geolib_module::reorder_triangles(&mesh, c.permutation.data(), true);

        std::vector<uint32_t> want_corners, want_materials, want_shared;
        std::vector<float> want_primitive, want_vertex;
        // Walks new positions in order while old names the source triangle, so appending gives the
        // expected arrays directly. With the reversal, the first pass reads old triangle 3:
        // corners 5, 6, 7, per-corner values 30, 31, 32 and primitive value 13.
        for (uint32_t old : c.permutation) {
            for (int k = 0; k < 3; ++k) {
                want_corners.push_back(corners[3 * old + k]);
                want_vertex.push_back(float(10 * old + k));
                want_shared.push_back(old);
            }
            want_materials.push_back(c.materials[old]);
            want_primitive.push_back(float(10 + old));
        }
        EXPECT_EQ(mesh.get_corners(), want_corners) << c.what;
        EXPECT_EQ(material_list(mesh), want_materials) << c.what;
        EXPECT_EQ(materials_of(mesh), runs_before) << c.what << ": the run array is rewritten in place";
        EXPECT_EQ(materials_of(mesh)->get_run_count(), c.runs_after) << c.what;
        EXPECT_EQ(floats_of(*mesh.get_attributes().lookup(1000), 4), want_primitive) << c.what;
        EXPECT_EQ(floats_of(*mesh.get_attributes().lookup(1001), 12), want_vertex) << c.what;
        EXPECT_EQ(shared->get_indices(), want_shared) << c.what;
        // Reordering triangles moves no vectors, so data indexed by vector must keep its places.
        EXPECT_EQ(floats_of(*mesh.get_attributes().lookup(1003), 8), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}))
            << c.what << ": per-vector values stay";
    }
}

// With the last argument false the materials keep their positions while the triangles move beneath
// them. A permutation that is not a bijection must be rejected before anything is written, so
// corners and materials are both compared.
TEST(Reorder_triangles, materials_stay_unless_asked_and_bad_permutations_change_nothing)
{
    {
        Object_tri mesh = four_triangles();
        add_materials(mesh, {0, 0, 1, 1});
        const std::vector<uint32_t> permutation = {3, 2, 1, 0};
        Geolib_module::reorder_triangles(&mesh, permutation.data(), false);
        EXPECT_EQ(material_list(mesh), (std::vector<uint32_t>{0, 0, 1, 1}));
        // Old triangle 3 now comes first, and its first corner is vector 5; this shows that the
        // triangles did move.
        EXPECT_EQ(mesh.get_corners()[0], 5u);
    }
    // The first list repeats 0 and omits 3, the second names 4, one past the last triangle, and
    // the third uses the largest 32-bit index.
    for (const std::vector<uint32_t>& bad :
         {std::vector<uint32_t>{0, 0, 1, 2}, std::vector<uint32_t>{0, 1, 2, 4}, std::vector<uint32_t>{0, 1, 2, 0xFFFFFFFFu}}) {
        Object_tri mesh = four_triangles();
        // Four different materials, so any partial move would show in the list.
        add_materials(mesh, {0, 1, 2, 3});
        const std::vector<uint32_t> corners = mesh.get_corners();
        Geolib_module::reorder_triangles(&mesh, bad.data(), true);
        EXPECT_EQ(mesh.get_corners(), corners);
        EXPECT_EQ(material_list(mesh), (std::vector<uint32_t>{0, 1, 2, 3}));
    }
}

// The reordering still goes ahead for the corners: new triangle 0 is old triangle 1, starting at
// vector 1. Only the attribute's indices are left as they were, and the warning is the sign of it.
TEST(Reorder_triangles, a_shared_per_primitive_attribute_stays_with_a_warning)
{
    // Has to exist before the call, so that it can catch the message.
    LOG::TESTING::Log_capture log;
    Object_tri mesh = four_triangles();
    auto* shared = new SCENE::Attribute_object_shared(1002, ATTR::TYPE_SCALAR, 1, 1, 0);
    // Makes the four indices below stand for one per triangle instead of one per corner.
    shared->set_per(SCENE::OBJ_PER_PRIMITIVE);
    shared->get_indices() = {0, 1, 2, 3};
    mesh.get_attributes().attach(ATTR::Attribute_ptr(shared));
    const std::vector<uint32_t> permutation = {1, 0, 3, 2};
    Geolib_module::reorder_triangles(&mesh, permutation.data(), true);
    EXPECT_EQ(mesh.get_corners()[0], 1u);
    EXPECT_EQ(shared->get_indices(), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(log.has("Shared per-primitive attributes are currently not supported."));
}

// Spread matches the sum of index differences along the three edges of each triangle. {0, 3, 1}
// gives 3 + 2 + 1 = 6 and {1, 5, 3} gives 4 + 2 + 2 = 8, so 14. First-use order renames 0, 3, 1, 5
// to 0, 1, 2, 3, giving {0, 1, 2} and {2, 3, 1}, 4 each, so 8. The saving is 6 / 14, about 0.43 of
// the old spread: enough for 0.4, not for 0.5. Without any saving, even a gain of 0 leaves the
// mesh alone.
TEST(Reorder_vectors, first_use_order_applies_only_when_it_gains_enough)
{
    struct Case {
        const char* what;
        std::vector<Tri> tris;
        float gain;
        bool applied;
    };
    const Case cases[] = {
        {"already in first-use order", {Tri{{0, 1, 2}}, Tri{{2, 1, 3}}}, 0, false},
        {"spread 14 to 8, gain 0", {Tri{{0, 3, 1}}, Tri{{1, 5, 3}}}, 0, true},
        {"spread 14 to 8, gain 0.4", {Tri{{0, 3, 1}}, Tri{{1, 5, 3}}}, 0.4f, true},
        {"spread 14 to 8, gain 0.5", {Tri{{0, 3, 1}}, Tri{{1, 5, 3}}}, 0.5f, false},
        {"spread 14 to 8, gain 1", {Tri{{0, 3, 1}}, Tri{{1, 5, 3}}}, 1, false},
        {"reversed, spread 4 stays 4", {Tri{{3, 2, 1}}}, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<Vector3> vectors;
        for (int i = 0; i < 6; ++i)
            vectors.push_back(v3(float(i), 0, 0));
        Object_tri mesh = make_mesh(vectors, c.tris);
        add_plain(mesh, 1003, SCENE::OBJ_PER_VECTOR, {0, 1, 2, 3, 4, 5});
        // Snapshot of the old numbering, needed to pair each new index with the one it replaced.
        const Object_tri before = mesh;
        EXPECT_EQ(Geolib_module::reorder_vectors_from_triangles(&mesh, c.gain), c.applied) << c.what;
        const std::vector<float> values = floats_of(*mesh.get_attributes().lookup(1003), 6);
        // Indices may change, but each corner must still reach the same position and the same
        // per-vector value. As the values start out equal to their index, values[now] has to read
        // was.
        for (size_t k = 0; k < mesh.get_corners().size(); ++k) {
            const uint32_t now = mesh.get_corners()[k], was = before.get_corners()[k];
            EXPECT_EQ(mesh.get_vectors()[now].x, before.get_vectors()[was].x) << c.what << " corner " << k;
            EXPECT_EQ(values[now], float(was)) << c.what << " corner " << k;
        }
        if (!c.applied) {
            EXPECT_EQ(mesh.get_corners(), before.get_corners()) << c.what;
        }
    }
}

// Old vectors 6, 3, 5 become 0, 1, 2, and the unused 0, 1, 2, 4 are appended after them. The
// spread falls from 6 to 4, which is why a gain of 0 is met.
TEST(Reorder_vectors, unused_vectors_follow_in_their_old_order)
{
    std::vector<Vector3> vectors;
    for (int i = 0; i < 7; ++i)
        vectors.push_back(v3(float(i), 0, 0));
    Object_tri mesh = make_mesh(vectors, {Tri{{6, 3, 5}}});
    ASSERT_TRUE(Geolib_module::reorder_vectors_from_triangles(&mesh, 0));
    std::vector<float> xs;
    for (const Vector3& v : mesh.get_vectors())
        xs.push_back(v.x);
    // Each x is the vector's old index, so this list is the new order spelled in old indices.
    EXPECT_EQ(xs, (std::vector<float>{6, 3, 5, 0, 1, 2, 4}));
    EXPECT_EQ(mesh.get_corners(), (std::vector<uint32_t>{0, 1, 2}));
}

TEST(Reorder_vectors, meshes_it_cannot_renumber_stay)
{
    std::vector<Vector3> vectors;
    for (int i = 0; i < 7; ++i)
        vectors.push_back(v3(float(i), 0, 0));
    // The vectors belong to a parent: this mesh has none of its own to move.
    Object_tri parented(DB::Tag(7));
    parented.edit_corners() = {6, 4, 5};
    EXPECT_FALSE(Geolib_module::reorder_vectors_from_triangles(&parented, 0));
    EXPECT_EQ(parented.get_corners(), (std::vector<uint32_t>{6, 4, 5}));
    // An index beyond the vectors.
    Object_tri beyond = make_mesh(vectors, {Tri{{6, 4, 5}}, Tri{{0, 1, 7}}});
    // Valid indices end at 6, so the 7 in the second triangle makes the call refuse the whole
    // mesh, although first-use order would lower the spread from 18 to 8.
    EXPECT_FALSE(Geolib_module::reorder_vectors_from_triangles(&beyond, 0));
    EXPECT_EQ(beyond.get_corners()[0], 6u);
    Object_tri empty;
    EXPECT_FALSE(Geolib_module::reorder_vectors_from_triangles(&empty, 0));
}

// Derivatives are filled in when first asked for and depend on the numbering. Both reorderings
// must empty them while leaving the attribute object attached, since derivs is read again after
// each call.
TEST(Reorder_vectors, values_computed_on_first_use_are_dropped)
{
    // Spread 12 in this order, 8 in first-use order.
    std::vector<Vector3> vectors(7, v3(9, 9, 9));
    vectors[6] = v3(0, 0, 0);
    vectors[3] = v3(1, 0, 0);
    vectors[5] = v3(0, 1, 0);
    Object_tri mesh = make_mesh(vectors, {Tri{{6, 3, 5}}, Tri{{6, 5, 3}}});
    std::vector<float> uv;
    // Texture coordinates copy x and y, so the used triangles have a proper, non-degenerate
    // mapping to derive from.
    for (const Vector3& p : vectors) {
        uv.push_back(p.x);
        uv.push_back(p.y);
    }
    add_per_vector(mesh, SCENE::ATTR_TEXTURE_0, uv, 2);
    Geolib_module::attach_derivatives(SCENE::Access_object<Object_tri>(&mesh, nullptr), &mesh);
    SCENE::Access_object<Object_tri> access(&mesh, nullptr);
    // This request is what triggers the computation; without it there would be no values to drop.
    ASSERT_NE(access.get_derivatives(0), nullptr);
    const auto* derivs =
        static_cast<const SCENE::Attribute_object_on_demand*>(mesh.get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS));
    ASSERT_TRUE(derivs->has_values());
    ASSERT_TRUE(Geolib_module::reorder_vectors_from_triangles(&mesh, 0));
    EXPECT_FALSE(derivs->has_values());

    const std::vector<uint32_t> permutation = {1, 0};
    SCENE::Access_object<Object_tri> again(&mesh, nullptr);
    // Fills the values again, as otherwise the last check would hold without the triangle
    // reordering doing anything.
    ASSERT_NE(again.get_derivatives(0), nullptr);
    Geolib_module::reorder_triangles(&mesh, permutation.data(), true);
    EXPECT_FALSE(derivs->has_values());
}

// Sorted here does not mean ascending: {2, 0} passes because each material forms one stretch. {0,
// 1, 0} fails as 0 appears in two stretches, and {0, 3} fails with limit 3 because an index must
// be strictly below the limit.
TEST(Material_sort, runs_are_sorted_when_each_material_is_one_stretch_in_range)
{
    struct Case {
        std::vector<uint32_t> materials;
        uint32_t limit;
        bool sorted;
    };
    const Case cases[] = {
        {{0, 1, 0}, 3, false},    {{2, 0}, 3, true},       {{2, 2, 0, 1}, 3, true},
        {{0, 3}, 3, false},       {{7}, 0xFFFFFFFFu, true}, {{0xFFFFFFFFu}, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        Object_tri mesh;
        for (uint32_t t = 0; t < c.materials.size(); ++t) {
            mesh.add_vector(v3(float(t), 0, 0));
            mesh.add_tri(Tri{{t, t, t}});
        }
        add_materials(mesh, c.materials);
        EXPECT_EQ(Geolib_module::is_material_sorted(mesh, c.limit), c.sorted)
            << ::testing::PrintToString(c.materials) << " below " << c.limit;
    }
    // A mesh without materials counts as sorted, even with limit 0.
    EXPECT_TRUE(Geolib_module::is_material_sorted(four_triangles(), 0));
}

// Materials at or above the limit are replaced by 0 before sorting. For {2, 5, 0} with limit 3 the
// keys become {2, 0, 0}, so old triangles 1 and 2 come first in that order, then 0, and the
// materials read {0, 0, 2}.
TEST(Material_sort, sorting_groups_materials_in_increasing_order_and_keeps_order_within_each)
{
    struct Case {
        std::vector<uint32_t> materials;
        uint32_t limit;
        std::vector<uint32_t> order;  // old triangles, new order
        std::vector<uint32_t> after;
    };
    const Case cases[] = {
        {{1, 0, 1}, 2, {1, 0, 2}, {0, 1, 1}},
        {{0, 1, 2}, 3, {0, 1, 2}, {0, 1, 2}},
        {{2, 5, 0}, 3, {1, 2, 0}, {0, 0, 2}},
        // Large indexes get buckets only for the values met.
        {{0xFFFFFFFEu, 3, 0xFFFFFFFEu}, 0xFFFFFFFFu, {1, 0, 2}, {3, 0xFFFFFFFEu, 0xFFFFFFFEu}},
    };
    for (const Case& c : cases) {
        Object_tri mesh;
        for (uint32_t t = 0; t < c.materials.size(); ++t) {
            mesh.add_vector(v3(float(t), 0, 0));
            // All three corners hold the triangle's own number, which lets the loop after the sort
            // read the old triangle from any corner.
            mesh.add_tri(Tri{{t, t, t}});
        }
        add_materials(mesh, c.materials);
        Geolib_module::sort_triangles_by_material(&mesh, c.limit);
        std::vector<uint32_t> order;
        for (uint32_t t = 0; t < mesh.get_tri_count(); ++t)
            order.push_back(mesh.get_corners()[3 * t]);
        const std::string what = ::testing::PrintToString(c.materials);
        EXPECT_EQ(order, c.order) << what;
        EXPECT_EQ(material_list(mesh), c.after) << what;
        // The sort's result must satisfy the query with the same limit.
        EXPECT_TRUE(Geolib_module::is_material_sorted(mesh, c.limit)) << what;
    }
}

// The single run holds 4, which the lookup extends to all three triangles. As 4 is not below the
// limit 2, each becomes 0, and the rewritten runs must now span the whole mesh.
TEST(Material_sort, runs_that_miss_triangles_are_made_to_cover_them)
{
    // Runs cover one triangle of three; the lookup gives the rest the last run's value.
    Object_tri mesh;
    for (uint32_t t = 0; t < 3; ++t) {
        mesh.add_vector(v3(float(t), 0, 0));
        mesh.add_tri(Tri{{t, t, t}});
    }
    add_materials(mesh, {4});
    Geolib_module::sort_triangles_by_material(&mesh, 2);
    EXPECT_EQ(material_list(mesh), (std::vector<uint32_t>{0, 0, 0}));
}

} // namespace

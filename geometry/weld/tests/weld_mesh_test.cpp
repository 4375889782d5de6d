// The welded mesh: clusters as vectors, collapsed triangles dropped, materials carried and
// merged, attribute values welded within their tolerances, flags from the first input, and
// the grouping of mesh sets.
#include "geometry/weld/weld.h"

#include "base/log/testing/log_capture.h"
#include "geometry/geolib/geolib.h"
#include "geometry/geolib/testing/geolib_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace QV;
using QV::SCENE::Object_tri;
using QV::SCENE::Tri;
using QV::SCENE::Vector3;

namespace {

using GEOLIB_TEST::add_materials;
using GEOLIB_TEST::add_per_vector;
using GEOLIB_TEST::v3;

// Expands the run-length material indexes of a mesh to one entry per triangle, so tests can
// compare plain vectors. A mesh without the attribute gives an empty vector rather than a failure.
std::vector<uint32_t> materials_of(const Object_tri& mesh)
{
    std::vector<uint32_t> out;
    const ATTR::Attribute* a = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX);
    if (!a)
        return out;
    const ATTR::Rle_uint_array* runs = nullptr;
    // The attribute's value is itself a pointer to the run-length array, so the pointer's bytes
    // are copied out here, not the array. The array is only borrowed, and the indexes are copied
    // into out while the mesh is still alive.
    std::memcpy(&runs, a->get_values(0), sizeof runs);
    for (uint64_t t = 0; t < runs->size(); ++t)
        out.push_back((*runs)[t]);
    return out;
}

// Two unit squares side by side as four triangles, each triangle with its own three vectors.
Object_tri strip_soup(float gap)
{
    // Points 0 to 2 are the bottom row and 3 to 5 the top. The gap moves only the right edge, so 0
    // gives two exact unit squares and every other point stays put.
    const std::vector<Vector3> grid = {v3(0, 0, 0), v3(1, 0, 0), v3(2 + gap, 0, 0),
                                       v3(0, 1, 0), v3(1, 1, 0), v3(2 + gap, 1, 0)};
    // The first two triangles form the left square, the last two the right one. Point 4 at (1, 1)
    // is used by triangles 0, 1 and 3, which makes it the place where a seam can be tested.
    const std::vector<Tri> tris = {Tri{{0, 1, 4}}, Tri{{0, 4, 3}}, Tri{{1, 2, 5}}, Tri{{1, 5, 4}}};
    Object_tri soup;
    for (const Tri& t : tris) {
        Tri own;
        // A new vector is added for every corner, even where positions repeat, so corner c of
        // triangle t is vector 3 * t + c. The seam test relies on this when it picks vector 2 as
        // triangle 0's last corner.
        for (int c = 0; c < 3; ++c)
            own.v[c] = soup.add_vector(grid[t.v[c]]);
        soup.add_tri(own);
    }
    return soup;
}

TEST(Weld_mesh, a_soup_welds_into_shared_vectors_and_collapsed_triangles_go)
{
    const WELD::Attribute_weld_options options(0.2f);
    {
        const Object_tri soup = strip_soup(0);
        // Tolerance 0 still joins vectors at equal positions: the 12 vectors of the soup come down
        // to the 6 grid points, and none of the 4 triangles collapses.
        std::unique_ptr<Object_tri> welded(WELD::weld_mesh(SCENE::Access_object<Object_tri>(&soup, nullptr), false,
                                                           0.0f, options, WELD::CENTROID));
        EXPECT_EQ(welded->get_vector_count(), 6u);
        EXPECT_EQ(welded->get_tri_count(), 4u);
        EXPECT_TRUE(GEOLIB::Geolib_module::has_shared_vertices(SCENE::Access_object<Object_tri>(welded.get(), nullptr)));
        EXPECT_FALSE(welded->get_vector_source().is_valid());
    }
    {
        // A sliver: its short edge (0.05 long) falls within the tolerance and it collapses; the
        // joined vertex sits at the mean of its three corners (0, 0.05 and 0.05).
        const Object_tri sliver = GEOLIB_TEST::make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(1, 0.05f, 0), v3(0, 1, 0)},
                                          {Tri{{0, 1, 2}}, Tri{{0, 2, 3}}});
        std::unique_ptr<Object_tri> welded(WELD::weld_mesh(SCENE::Access_object<Object_tri>(&sliver, nullptr), false,
                                                           0.1f, options, WELD::CENTROID));
        EXPECT_EQ(welded->get_vector_count(), 3u);
        ASSERT_EQ(welded->get_tri_count(), 1u);
        // The mean counts corners, not distinct vectors: the vector at y = 0 is used once and the
        // one at 0.05 twice, so y is 0.1 / 3 = 0.033 and not 0.025. The dropped triangle's corners
        // therefore still contribute. Corner 1 of the surviving triangle is the joined vertex.
        EXPECT_FLOAT_EQ(welded->get_vectors()[welded->get_corners()[1]].y, 0.1f / 3);
    }
    {
        const WELD::Attribute_weld_options none;
        WELD::Tolerance_welder welder(std::vector<GEOLIB::Welder_mesh_input>{}, 0.1f, none);
        // With no input meshes the result is still a mesh object, with zero vectors and triangles,
        // so a caller need not treat an empty set as a null result.
        std::unique_ptr<Object_tri> empty(welder.to_obj_tri(nullptr, false, WELD::CENTROID));
        EXPECT_EQ(empty->get_vector_count(), 0u);
        EXPECT_EQ(empty->get_tri_count(), 0u);
    }
}

TEST(Weld_mesh, texture_values_share_where_equal_and_keep_seams)
{
    // The vertex at (1, 1) is met by three corners; u = x / 2 at all of them, or 0.75 instead
    // of 0.5 at triangle 0's (a seam: 0.25 apart, beyond the tolerance 0.2).
    for (bool seam : {false, true}) {
        Object_tri soup = strip_soup(0);
        std::vector<float> uv;
        for (uint32_t v = 0; v < soup.get_vector_count(); ++v) {
            const Vector3 p = soup.get_vectors()[v];
            const bool at_seam_vector = seam && v == 2 && p.x == 1; // triangle 0's corner at (1, 1)
            uv.push_back(at_seam_vector ? 0.75f : p.x / 2);
            uv.push_back(p.y);
        }
        add_per_vector(soup, SCENE::ATTR_TEXTURE_0, uv, 2);
        WELD::Attribute_weld_options options(0.2f);
        std::unique_ptr<Object_tri> welded(WELD::weld_mesh(SCENE::Access_object<Object_tri>(&soup, nullptr), false,
                                                           0.0f, options, WELD::CENTROID));
        // The cast itself checks nothing, so the null and class id assertions below must pass
        // before the index list is read.
        const auto* texture =
            static_cast<const SCENE::Attribute_object_shared*>(welded->get_attributes().lookup(SCENE::ATTR_TEXTURE_0));
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->get_class_id(), uint32_t(SCENE::Attribute_object_shared::CLASS_ID));
        // Without the seam the values are the combinations of u in {0, 0.5, 1} and v in {0, 1},
        // which makes 6. The seam adds (0.75, 1) as a seventh, while the other two corners at (1,
        // 1) go on sharing (0.5, 1).
        EXPECT_EQ(texture->get_listsize(), seam ? 7u : 6u) << (seam ? "seam" : "no seam");
        // Every corner still shows its own texture value.
        for (size_t k = 0; k < soup.get_corners().size(); ++k) {
            // Corner k of the soup is compared with corner k of the welded mesh. That pairing
            // needs the triangles to keep their order and none to collapse, as is the case here.
            float want[2], got[2];
            std::memcpy(want, &uv[2 * soup.get_corners()[k]], sizeof want);
            std::memcpy(got, texture->get_values(texture->get_indices()[k]), sizeof got);
            EXPECT_EQ(got[0], want[0]) << "corner " << k;
            EXPECT_EQ(got[1], want[1]) << "corner " << k;
        }
        // Aligned, the seam splits its vector.
        std::unique_ptr<Object_tri> aligned(WELD::weld_mesh(SCENE::Access_object<Object_tri>(&soup, nullptr), true,
                                                            0.0f, options, WELD::CENTROID));
        // Aligned output uses one index for both position and value, so the point with two texture
        // values needs two vectors: 6 + 1 = 7.
        EXPECT_EQ(aligned->get_vector_count(), seam ? 7u : 6u);
        EXPECT_TRUE(GEOLIB::Geolib_module::is_attribute_aligned(*aligned));
    }
}

TEST(Weld_mesh, normals_merge_within_their_tolerance_only)
{
    struct Case {
        const char* what;
        Vector3 second;
        bool shared;
    };
    // Two triangles meeting at two vertices; their per-vector normals differ by 60 degrees
    // (squared distance 1, merged under 1.41) or 90 (squared distance 2, kept apart).
    const Case cases[] = {{"60 degrees", v3(0.8660254f, 0, 0.5f), true}, {"90 degrees", v3(1, 0, 0), false}};
    for (const Case& c : cases) {
        // Vectors 3 and 4 repeat the positions of 0 and 1, so the triangles share an edge only
        // once welded. Each triangle has its own normals, which is what lets the two sides of that
        // edge disagree.
        Object_tri mesh = GEOLIB_TEST::make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 0), v3(1, 0, 0), v3(0, -1, 0)},
                                  {Tri{{0, 1, 2}}, Tri{{3, 5, 4}}});
        std::vector<float> normals;
        for (int v = 0; v < 6; ++v) {
            const Vector3 n = v < 3 ? v3(0, 0, 1) : c.second;
            normals.insert(normals.end(), {n.x, n.y, n.z});
        }
        ATTR::Attribute_ptr a(
            new SCENE::Attribute_object(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, 6, SCENE::OBJ_PER_VECTOR));
        // Six normals of three floats are written in one block of 18, which fits because the
        // attribute was created with a list size of 6.
        std::memcpy(a->set_values(0), normals.data(), normals.size() * sizeof(float));
        mesh.get_attributes().attach(a);
        WELD::Attribute_weld_options options(0.2f);
        // Perpendicular unit normals are sqrt(2) = 1.4142 apart and those at 60 degrees are 1
        // apart, so 1.41 separates the two cases. The 0.2 given to the constructor would merge
        // neither.
        options.set_tolerance(SCENE::ATTR_OBJ_NORMAL, 1.41f);
        std::unique_ptr<Object_tri> welded(WELD::weld_mesh(SCENE::Access_object<Object_tri>(&mesh, nullptr), false,
                                                           0.0f, options, WELD::CENTROID));
        // The count is 4 in both cases: without alignment, normals that stay apart do not split
        // the positions they sit on.
        EXPECT_EQ(welded->get_vector_count(), 4u) << c.what;
        const auto* n =
            static_cast<const SCENE::Attribute_object_shared*>(welded->get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL));
        ASSERT_NE(n, nullptr);
        // The corners at (0, 0, 0): triangle 0's corner 0 and triangle 1's corner 0.
        const std::vector<uint32_t>& index = n->get_indices();
        EXPECT_EQ(index[0] == index[3], c.shared) << c.what;
        // Shared: their mean, one value beside the two normals; apart: just the two.
        EXPECT_EQ(n->get_listsize(), c.shared ? 3u : 2u) << c.what;
        if (c.shared) {
            float mean[3];
            std::memcpy(mean, n->get_values(index[0]), sizeof mean);
            // The x of the mean is (0 + 0.8660254) / 2 and the z is (1 + 0.5) / 2. Its length is
            // about 0.866, so this also checks that merged normals are not renormalised.
            EXPECT_FLOAT_EQ(mean[0], 0.4330127f) << c.what;
            EXPECT_FLOAT_EQ(mean[2], 0.75f) << c.what;
        }
    }
}

TEST(Weld_mesh, materials_follow_their_triangles_and_merge_into_one_list)
{
    Object_tri a = GEOLIB_TEST::make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), v3(1, 1, 0)},
                           {Tri{{0, 1, 2}}, Tri{{1, 3, 2}}, Tri{{0, 3, 2}}});
    add_materials(a, {5, 5, 7});
    Object_tri b = GEOLIB_TEST::make_mesh({v3(5, 0, 0), v3(6, 0, 0), v3(5, 1, 0), v3(6, 1, 0)},
                           {Tri{{0, 1, 2}}, Tri{{1, 3, 2}}, Tri{{0, 3, 2}}, Tri{{0, 1, 3}}});
    std::vector<GEOLIB::Welder_mesh_input> inputs;
    inputs.emplace_back(SCENE::Access_object<Object_tri>(&a, nullptr));
    inputs.emplace_back(SCENE::Access_object<Object_tri>(&b, nullptr));
    // Only b has a material list so far, and b has no per-triangle indexes; a is the reverse, with
    // indexes 5 and 7 but no list.
    inputs[1].m_material_tags.append(DB::Tag(90));
    const WELD::Attribute_weld_options options;
    std::unique_ptr<Object_tri> plain(WELD::weld_mesh(inputs, false, 0.0f, options, false, WELD::CENTROID));
    // Without merging, a's indexes pass through unchanged and b's four triangles, which name no
    // material, get index 0.
    EXPECT_EQ(materials_of(*plain), (std::vector<uint32_t>{5, 5, 7, 0, 0, 0, 0}));

    // Eight tags make a's indexes valid: 5 names tag 85 and 7 names tag 87. The tags 81 to 84 and
    // 86 are named by no triangle and must not reach the combined list.
    for (uint32_t tag : {80u, 81u, 82u, 83u, 84u, 85u, 86u, 87u})
        inputs[0].m_material_tags.append(DB::Tag(tag));
    std::unique_ptr<Object_tri> merged(WELD::weld_mesh(inputs, false, 0.0f, options, true, WELD::CENTROID));
    // Combined list: first materials 80 and 90, then 85 and 87 as the triangles name them.
    EXPECT_EQ(materials_of(*merged), (std::vector<uint32_t>{2, 2, 3, 1, 1, 1, 1}));
    const ATTR::Attribute* list = merged->get_attributes().lookup(SCENE::ATTR_MATERIAL);
    ASSERT_NE(list, nullptr);
    // The material list is a single value whose array holds the tags, so its length is the array
    // size. The assertion also guards the fixed copy of four tags below.
    ASSERT_EQ(list->get_arraysize(), 4u);
    uint32_t tags[4];
    std::memcpy(tags, list->get_values(0), sizeof tags);
    EXPECT_EQ(std::vector<uint32_t>(tags, tags + 4), (std::vector<uint32_t>{80, 90, 85, 87}));
}

TEST(Weld_mesh, flags_come_from_the_first_input_with_a_warning_when_they_differ)
{
    Object_tri a = GEOLIB_TEST::make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)}, {Tri{{0, 1, 2}}});
    Object_tri b = GEOLIB_TEST::make_mesh({v3(5, 0, 0), v3(6, 0, 0), v3(5, 1, 0)}, {Tri{{0, 1, 2}}});
    a.get_attributes().set_bool_attrib(1, true, true);  // "visible"
    b.get_attributes().set_bool_attrib(1, false, true);
    a.get_attributes().set_bool_attrib(8, true, true);  // "shadow_cast", on the first only
    std::vector<GEOLIB::Welder_mesh_input> inputs;
    inputs.emplace_back(SCENE::Access_object<Object_tri>(&a, nullptr));
    inputs.emplace_back(SCENE::Access_object<Object_tri>(&b, nullptr));
    // The capture has to exist before the weld runs, since the expected warnings are issued during
    // it.
    LOG::TESTING::Log_capture log;
    const WELD::Attribute_weld_options options;
    std::unique_ptr<Object_tri> welded(WELD::weld_mesh(inputs, false, 0.0f, options, false, WELD::CENTROID));
    ASSERT_NE(welded->get_attributes().lookup(1), nullptr);
    EXPECT_EQ(welded->get_attributes().lookup(1)->get_values(0)[0], 1);
    EXPECT_TRUE(log.has("visible flag is not constant for all welded objects. using the flag from the first object."));
    // A flag that one input lacks counts as differing: b never sets attribute 8, yet the warning
    // is expected just as for two opposite values.
    EXPECT_TRUE(log.has("shadow_cast flag is not constant for all welded objects. using the flag from the first object."));
}

TEST(Weld_mesh, mesh_sets_group_by_their_first_mesh)
{
    // A has normals, B has them too, C has none: {A, B} and {C}.
    std::vector<Object_tri> meshes;
    for (int k = 0; k < 3; ++k)
        meshes.push_back(GEOLIB_TEST::make_mesh({v3(float(k), 0, 0), v3(float(k) + 1, 0, 0), v3(float(k), 1, 0)}, {Tri{{0, 1, 2}}}));
    for (int k = 0; k < 2; ++k)
        add_per_vector(meshes[k], SCENE::ATTR_OBJ_NORMAL, {0, 0, 1, 0, 0, 1, 0, 0, 1}, 3);
    std::vector<GEOLIB::Welder_mesh_input> inputs;
    // Each input is built from the address of an element of meshes, so that vector must be
    // complete by now; a later push_back could move the meshes.
    for (Object_tri& mesh : meshes)
        inputs.emplace_back(SCENE::Access_object<Object_tri>(&mesh, nullptr));
    const WELD::Attribute_weld_options options;
    const GEOLIB::Welder_discriminant discriminant;
    std::vector<Object_tri*> outputs;
    std::vector<std::vector<DB::Tag>> sources;
    WELD::sort_and_weld_meshes(inputs, false, 0.0f, options, outputs, sources, discriminant, WELD::CENTROID);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(sources.size(), 2u);
    // Outputs come in the order in which groups are opened: A opens the first and B joins it,
    // giving 2 triangles, then C opens the second with 1.
    EXPECT_EQ(outputs[0]->get_tri_count(), 2u);
    EXPECT_EQ(outputs[1]->get_tri_count(), 1u);
    // The outputs are handed over as raw pointers, so the caller has to delete each one.
    for (Object_tri* output : outputs)
        delete output;

    std::vector<Object_tri*> none;
    std::vector<std::vector<DB::Tag>> no_sources;
    // No meshes means no groups, so nothing is appended to the output list.
    WELD::sort_and_weld_meshes({}, false, 0.0f, options, none, no_sources, discriminant, WELD::CENTROID);
    EXPECT_TRUE(none.empty());
}

} // namespace

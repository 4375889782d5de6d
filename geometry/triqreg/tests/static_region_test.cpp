// Static regions of triangle meshes on a traversed scene: regions that together hold every
// face once (read back through their tessellation jobs), budgets, single regions, materials
// kept apart, boxes, and the stream form of the tessellation job.
#include "geometry/triqreg/triqreg.h"
#include "geometry/triqreg/triqreg_static.h"
#include "geometry/triqreg/triqreg_tess_job.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/geolib/geolib_derivatives.h"
#include "geometry/topology/topology_dual.h"
#include "geometry/triqtess/triqtess_tessellator.h"
#include "scene/element/scene_object_attr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>

namespace QV {
namespace TRIQREG {
namespace {

// Nine floats, x y z for each of three corners in turn. The array's lexicographic order lets the
// key index a std::map, and its equality is exact, so it suits positions that are copied and not
// recomputed.
typedef std::array<float, 9> Tri_key;

// A key of a triangle's corner positions that does not depend on which corner comes first.
Tri_key key_of(const SCENE::Vector3& a, const SCENE::Vector3& b, const SCENE::Vector3& c)
{
    // The three rotations of the same triangle. The winding is kept, so a triangle turned over
    // gets another key and does not match its original.
    Tri_key k[3] = {{a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z},
                    {b.x, b.y, b.z, c.x, c.y, c.z, a.x, a.y, a.z},
                    {c.x, c.y, c.z, a.x, a.y, a.z, b.x, b.y, b.z}};
    // The lexicographically smallest rotation stands for all three. For corners (1,0,0), (0,1,0),
    // (0,0,0) that is the one starting at the origin: 0,0,0, 1,0,0, 0,1,0.
    return std::min({k[0], k[1], k[2]});
}

// n x n unit squares, two triangles each, in the z = 0 plane; materials by rows when given.
SCENE::Object_tri* grid(uint32_t n, uint32_t materials = 0)
{
    // Returned as a bare pointer: the caller either puts it in a unique_ptr or hands it to a
    // Fixture, which stores it in its transaction.
    auto* mesh = new SCENE::Object_tri;
    // Vectors go row by row, n + 1 to a row, so the one at (x, y) has the index y * (n + 1) + x
    // that the faces below rely on.
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x)
            mesh->add_vector(SCENE::make_vector3(float(x), float(y), 0));
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            // Lower left corner of the square. With n = 2 and x = y = 1 it is 4, and the square
            // gives the triangles 4,5,7 and 5,8,7, both counterclockwise seen from +z.
            const uint32_t a = y * (n + 1) + x;
            mesh->add_tri(SCENE::Tri{{a, a + 1, a + n + 1}});
            mesh->add_tri(SCENE::Tri{{a + 1, a + n + 2, a + n + 1}});
        }
    mesh->bbox_recalculate(nullptr);
    // Numbers that the positions of the grid cannot give, so that a test can tell the object's
    // motion box from one computed out of a region's vectors.
    SCENE::Bbox motion;
    motion.min = SCENE::make_vector3(-1, -2, -3);
    motion.max = SCENE::make_vector3(1, 2, 3);
    mesh->set_bbox_m(motion);
    if (materials) {
        // Alternating row bands, so that one material comes back and needs the sort.
        auto* runs = new ATTR::Rle_uint_array;
        // One run per row of squares, 2 * n faces long, in the order in which the faces were
        // added. With n = 16 and two materials that is 16 runs of 32 faces, going 0, 1, 0, 1.
        for (uint32_t y = 0; y < n; ++y)
            runs->push_back(y % materials, 2 * n);
        ATTR::Attribute_ptr a(new SCENE::Attribute_object(SCENE::ATTR_OBJ_MATERIAL_INDEX, ATTR::TYPE_RLE_UINT_PTR,
                                                          1, 1, SCENE::OBJ_PER_OBJECT));
        // The attribute's value is the pointer to the runs, so the bytes of the pointer are copied
        // and not the runs. Nothing here deletes the array afterwards.
        std::memcpy(a->set_values(0), &runs, sizeof runs);
        mesh->get_attributes().attach(a);
    }
    return mesh;
}

// Sets up one traversed scene with a single leaf for the mesh and keeps the module running around
// it. Members are destroyed in reverse order, so the scene and the transaction go before the
// module does. The approximation settings it writes are global, so two fixtures with different
// budgets must not overlap in time.
struct Fixture {
    SYSTEM::Access_module<Triqreg_module> module;
    GAP::TESTING::Job_transaction transaction;
    GAP::TESTING::Scene_builder scene;
    DB::Tag mesh_tag;

    // The mesh belongs to the transaction's store from here on, and the tests don't delete it. The
    // criterion is only written into the leaf; regions are built when regions() is called.
    Fixture(SCENE::Object_tri* mesh, uint32_t budget, uint8_t method, float const_u, uint32_t materials = 1)
    {
        GAPLIB::Approx_settings settings;
        settings.static_region_size = budget;
        GAPLIB::set_approx_settings(settings);
        mesh_tag = transaction.store(mesh, "mesh");
        TRAVERSE::Leaf_object& leaf = scene.add_leaf(mesh_tag);
        leaf.m_has_approx = true;
        leaf.m_approx.method = method;
        leaf.m_approx.const_u = leaf.m_approx.const_v = const_u;
        leaf.m_materials.m_material_count = materials;
    }
    // Puts the default settings back, so that the budget of one test does not reach the next.
    ~Fixture() { GAPLIB::set_approx_settings(GAPLIB::Approx_settings()); }

    std::unique_ptr<GAP::Static_region_list> regions()
    {
        // The scene is stored at this point and not in the constructor, so a test may still change
        // scene.objects[0], such as its dual graph or its functions, between making the fixture
        // and calling regions(). Changes made after the call come too late for that list.
        const DB::Tag tag = scene.store(&transaction);
        GAPLIB::Default_gap_context context(&transaction, tag, 0);
        return std::unique_ptr<GAP::Static_region_list>(Triqreg_module::create_static_region_list(context));
    }

    // A criterion given directly: the traversal keeps meshes without displacement at the
    // default one.
    std::unique_ptr<GAP::Static_region_list> regions_with(uint8_t method, float const_u)
    {
        SCENE::Approx approx;
        approx.method = method;
        approx.const_u = approx.const_v = const_u;
        // Built from the object, the criterion and an identity matrix instead of a scene and a
        // leaf index, so nothing that was set on the leaf plays a part here.
        GAPLIB::Default_gap_context context(DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(mesh_tag), &transaction),
                                            approx, GAPLIB::Matrix4x4d::identity(), DB::Tag(), nullptr);
        return std::unique_ptr<GAP::Static_region_list>(Triqreg_module::create_static_region_list(context));
    }

    // Each region's triangles, read through its tessellation job, by position.
    std::map<Tri_key, int> triangles_of(const GAP::Static_region& region, uint32_t* count)
    {
        std::map<Tri_key, int> out;
        // Reading a job's tag as a mesh yields the result of the job, so this access is what makes
        // the region's tessellation run.
        DB::Access<SCENE::Object_tri> mesh(DB::Typed_tag<SCENE::Object_tri>(region.tess_job_tag), &transaction);
        *count = 0;
        // A job without a result gives an empty map and a count of 0, which the caller's
        // comparison with the estimate then reports.
        if (!mesh.get_ptr())
            return out;
        SCENE::Access_object<SCENE::Object_tri> view(mesh.get_ptr(), &transaction);
        const auto& v = view.get_vectors();
        const auto& c = mesh->get_corners();
        // The bound is written as t + 2 < size so that an empty corner list ends the loop at once;
        // size - 2 would wrap round in size_t.
        for (size_t t = 0; t + 2 < c.size(); t += 3) {
            // The map counts repeats of one triangle, while *count counts faces. A face held twice
            // gives an entry of 2 and raises the count by 2.
            ++out[key_of(v.at(c[t]), v.at(c[t + 1]), v.at(c[t + 2]))];
            ++*count;
        }
        return out;
    }
};

// The same map as Fixture::triangles_of, but read straight from the arrays of a mesh that is in no
// transaction, which is what the expected side of the comparison needs.
std::map<Tri_key, int> triangles_of_object(const SCENE::Object_tri& mesh)
{
    std::map<Tri_key, int> out;
    const auto& v = mesh.get_vectors();
    const auto& c = mesh.get_corners();
    for (size_t t = 0; t + 2 < c.size(); t += 3)
        ++out[key_of(v[c[t]], v[c[t + 1]], v[c[t + 2]])];
    return out;
}

TEST(Static_regions, regions_hold_every_face_once_and_keep_materials_apart)
{
    // least_regions is a lower bound and not the exact number, so the way the faces are grouped
    // may change without breaking the test.
    struct Case {
        const char* name;
        uint32_t budget;
        uint8_t method;
        float const_u;
        uint32_t materials;
        size_t least_regions;
    };
    // A budget of 2 cannot hold the three corners of even one face, yet each face must still get a
    // region: 16 * 16 * 2 = 512. In the last case everything would fit into one region, and only
    // the three materials force three.
    const Case cases[] = {
        {"level 0, small budget", 40, SCENE::Approx::PARAMETRIC, 0, 0, 10},
        {"level 0, budget below one face", 2, SCENE::Approx::PARAMETRIC, 0, 0, 16 * 16 * 2},
        {"level 0, two materials by rows", 60, SCENE::Approx::PARAMETRIC, 0, 2, 4},
        {"level 0, three materials, large budget", 100000, SCENE::Approx::PARAMETRIC, 0, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A second grid built the same way serves as the reference, since the one given to the
        // fixture is handed over to its transaction.
        const std::unique_ptr<SCENE::Object_tri> reference(grid(16, c.materials));
        const std::map<Tri_key, int> expected = triangles_of_object(*reference);
        // A grid without material runs still counts as having one material, hence the lower limit
        // of 1.
        Fixture fixture(grid(16, c.materials), c.budget, c.method, c.const_u, std::max(c.materials, 1u));
        LOG::TESTING::Log_capture log;
        const std::unique_ptr<GAP::Static_region_list> list = fixture.regions();
        ASSERT_TRUE(list);
        EXPECT_GE(list->size(), c.least_regions);
        std::map<Tri_key, int> seen;
        for (uint32_t r = 0; r < list->size(); ++r) {
            const GAP::Static_region& region = (*list)[r];
            EXPECT_TRUE(fixture.transaction.get_tag_is_job(region.tess_job_tag));
            // The mesh has no normals and nothing displaces it: the second tag is the job
            // that gives the region's triangles flat normals.
            EXPECT_TRUE(fixture.transaction.get_tag_is_job(region.hw_tess_job_tag));
            DB::Access<SCENE::Object_tri> flat(DB::Typed_tag<SCENE::Object_tri>(region.hw_tess_job_tag),
                                               &fixture.transaction);
            ASSERT_NE(flat.get_ptr(), nullptr);
            EXPECT_EQ(flat->get_tri_count(), region.triangle_estimate);
            EXPECT_NE(flat->get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL), nullptr);
            // Moving objects are culled by the whole object's motion box.
            EXPECT_EQ(region.motion_bbox.min[1], -2.0f);
            EXPECT_EQ(region.motion_bbox.max[2], 3.0f);
            uint32_t count = 0;
            const std::map<Tri_key, int> mine = fixture.triangles_of(region, &count);
            // At level 0 nothing is refined, so the estimate must be exact and not merely close.
            EXPECT_EQ(region.triangle_estimate, count);
            for (const auto& t : mine) {
                // Counts are added up over the regions. A face held by two of them ends at 2, and
                // one that was lost has no entry, so the comparison after the loop catches both.
                seen[t.first] += t.second;
                // The triangle's row gives its material; its centre lies in the region's box.
                const float cy = (t.first[1] + t.first[4] + t.first[7]) / 3;
                const float cx = (t.first[0] + t.first[3] + t.first[6]) / 3;
                // Centres lie strictly inside their square, so cutting off the fraction gives the
                // row: in row 5 they are at y = 5.33 and 5.67, both giving 5, and 5 % 2 is
                // material 1, just as grid() assigned it.
                if (c.materials) {
                    EXPECT_EQ(region.material_index, uint32_t(cy) % c.materials);
                }
                EXPECT_LE(region.bbox.min[0], cx);
                EXPECT_GE(region.bbox.max[0], cx);
                EXPECT_LE(region.bbox.min[1], cy);
                EXPECT_GE(region.bbox.max[1], cy);
            }
        }
        // Whole maps are compared, so this fails on missing, repeated, moved or turned over
        // triangles alike.
        EXPECT_EQ(seen, expected);
    }
}

TEST(Static_regions, a_small_mesh_is_one_region)
{
    // The estimates are the grid's 8 triangles times four per whole level. Level 1.9 counts as 1
    // and gives 8 * 4 = 32; level 2 gives 8 * 16 = 128.
    struct Case {
        const char* name;
        float const_u;
        bool job;
        uint32_t estimate;
    };
    // At level 0 the region names the object itself, which then needs no job.
    const Case cases[] = {{"level 0", 0, false, 8}, {"level 1.9", 1.9f, true, 32}, {"level 2", 2, true, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture(grid(2), 65536, SCENE::Approx::PARAMETRIC, c.const_u);
        const std::unique_ptr<GAP::Static_region_list> list =
            fixture.regions_with(SCENE::Approx::PARAMETRIC, c.const_u);
        ASSERT_EQ(list->size(), 1u);
        const GAP::Static_region& region = (*list)[0];
        EXPECT_EQ(fixture.transaction.get_tag_is_job(region.tess_job_tag), c.job);
        // Without a job the tag must be that of the stored mesh itself, not of a copy.
        if (!c.job) {
            EXPECT_EQ(region.tess_job_tag.get_uint(), fixture.mesh_tag.get_uint());
        }
        EXPECT_EQ(region.triangle_estimate, c.estimate);
        // The box spans the whole 2 x 2 grid, as the single region holds all of it.
        EXPECT_EQ(region.bbox.max[0], 2.0f);
    }
}

TEST(Static_regions, a_small_triangle_quad_mesh_is_one_region_whose_job_triangulates_it)
{
    // One triangle and a quad split along its diagonal into the same two triangles as the
    // triangle/quad mesh's quad rule gives; the whole-object job keeps the source's boxes.
    auto* mesh = new SCENE::Object_triquad;
    // Vectors 0 to 2 belong to the triangle and 3 to 6 to the quad. The two share none, so a
    // mix-up of their indices would change the area summed below.
    mesh->edit_vectors() = {SCENE::make_vector3(0, 0, 0), SCENE::make_vector3(1, 0, 0), SCENE::make_vector3(0, 1, 0),
                            SCENE::make_vector3(3, 0, 0), SCENE::make_vector3(4, 0, 0), SCENE::make_vector3(4, 1, 0),
                            SCENE::make_vector3(3, 1, 0)};
    mesh->add_tri({{0, 1, 2}});
    mesh->add_quad({{3, 4, 5, 6}});
    mesh->bbox_recalculate(nullptr);
    // A value that the triangles alone could not produce, so finding it in the result shows that
    // it was carried over from the source.
    mesh->set_max_displace(0.25f);
    Fixture fixture(mesh, 65536, SCENE::Approx::PARAMETRIC, 0);
    const std::unique_ptr<GAP::Static_region_list> list = fixture.regions();
    ASSERT_EQ(list->size(), 1u);
    const GAP::Static_region& region = (*list)[0];
    EXPECT_TRUE(fixture.transaction.get_tag_is_job(region.tess_job_tag));
    // One triangle plus two for the quad.
    EXPECT_EQ(region.triangle_estimate, 3u);
    DB::Access<SCENE::Object_tri> result(DB::Typed_tag<SCENE::Object_tri>(region.tess_job_tag), &fixture.transaction);
    ASSERT_TRUE(result.get_ptr());
    EXPECT_EQ(result->get_tri_count(), 3u);
    EXPECT_EQ(result->get_bbox().max.x, 4.0f);
    EXPECT_EQ(result->get_max_displace(), 0.25f);
    // The areas are signed, so the sum checks the winding as well: 0.5 for the triangle and 1.0
    // for the quad make 1.5, and a triangle that was turned over would subtract its share.
    double area = 0;
    SCENE::Access_object<SCENE::Object_tri> view(result.get_ptr(), &fixture.transaction);
    const auto& v = view.get_vectors();
    const auto& c = result->get_corners();
    for (size_t t = 0; t + 2 < c.size(); t += 3) {
        const auto &a = v.at(c[t]), &b = v.at(c[t + 1]), &d = v.at(c[t + 2]);
        area += ((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x)) / 2.0;
    }
    EXPECT_NEAR(area, 1.5, 1e-6);
}

// Gives all faces of one kind a single material by one run of that length. The id selects whether
// the runs speak for the triangles or for the quads. As in grid(), the attribute's value is the
// pointer to the runs.
void attach_runs(SCENE::Object_tri* mesh, uint32_t id, uint32_t material, uint32_t faces)
{
    auto* runs = new ATTR::Rle_uint_array;
    runs->push_back(material, faces);
    ATTR::Attribute_ptr a(new SCENE::Attribute_object(id, ATTR::TYPE_RLE_UINT_PTR, 1, 1, SCENE::OBJ_PER_OBJECT));
    std::memcpy(a->set_values(0), &runs, sizeof runs);
    mesh->get_attributes().attach(a);
}

TEST(Static_regions, quads_of_another_material_keep_a_mesh_from_being_one_region)
{
    struct Case {
        const char* name;
        // The triangle has material 1 in each case. Quads with 1 as well, or without runs of their
        // own, leave one region of material 1; quads with 0 need a region apart.
        int quad_material; // -1: no quad runs
        size_t regions;
    };
    const Case cases[] = {{"no quad runs", -1, 1}, {"same material", 1, 1}, {"other material", 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* mesh = new SCENE::Object_triquad;
        mesh->edit_vectors() = {SCENE::make_vector3(0, 0, 0), SCENE::make_vector3(1, 0, 0),
                                SCENE::make_vector3(0, 1, 0), SCENE::make_vector3(3, 0, 0),
                                SCENE::make_vector3(4, 0, 0), SCENE::make_vector3(4, 1, 0),
                                SCENE::make_vector3(3, 1, 0)};
        mesh->add_tri({{0, 1, 2}});
        mesh->add_quad({{3, 4, 5, 6}});
        mesh->bbox_recalculate(nullptr);
        attach_runs(mesh, SCENE::ATTR_OBJ_MATERIAL_INDEX, 1, 1);
        if (c.quad_material >= 0)
            attach_runs(mesh, SCENE::ATTR_OBJ_QUAD_MATERIAL_INDEX, uint32_t(c.quad_material), 1);
        // Two materials are declared on the leaf because the runs use the indices 0 and 1.
        Fixture fixture(mesh, 65536, SCENE::Approx::PARAMETRIC, 0, 2);
        const std::unique_ptr<GAP::Static_region_list> list = fixture.regions();
        ASSERT_EQ(list->size(), c.regions);
        std::vector<uint32_t> materials;
        for (uint32_t r = 0; r < list->size(); ++r)
            materials.push_back((*list)[r].material_index);
        // The order of the regions is not part of what is tested, so the materials are sorted
        // before they are compared.
        std::sort(materials.begin(), materials.end());
        if (c.regions == 2) {
            EXPECT_EQ(materials, (std::vector<uint32_t>{0, 1}));
        } else {
            EXPECT_EQ(materials, (std::vector<uint32_t>{1}));
        }
    }
}

TEST(Static_regions, a_mesh_of_exactly_the_budget_is_cut)
{
    // A 2 x 2 grid has 9 vectors: one region below a budget of 10, more at 9.
    for (uint32_t budget : {10u, 9u}) {
        Fixture fixture(grid(2), budget, SCENE::Approx::PARAMETRIC, 0);
        const std::unique_ptr<GAP::Static_region_list> list = fixture.regions();
        // The whole object is taken as one region only while its vector count is below the budget:
        // 9 < 10 holds, 9 < 9 does not.
        if (budget == 10)
            EXPECT_EQ(list->size(), 1u);
        else
            EXPECT_GT(list->size(), 1u);
    }
}

TEST(Static_regions, length_criteria_cut_by_the_estimated_refinement)
{
    // Unit squares against a length of 0.3: each face is refined by the level its diagonal
    // asks for, so the 512 faces of a 16 x 16 grid far exceed a budget of 2000 vertices;
    // unrefined, their 3 x 512 corners fit.
    struct Case {
        float length;
        bool one_region;
    };
    for (const Case& c : {Case{0.3f, false}, Case{1e36f, true}}) {
        Fixture fixture(grid(16), 2000, SCENE::Approx::LENGTH_3D, c.length);
        const std::unique_ptr<GAP::Static_region_list> list = fixture.regions_with(SCENE::Approx::LENGTH_3D, c.length);
        EXPECT_EQ(list->size() == 1, c.one_region) << c.length;
        // Summed in 64 bits, since every level multiplies the number of faces by four.
        uint64_t sum = 0;
        for (uint32_t r = 0; r < list->size(); ++r) {
            EXPECT_TRUE(fixture.transaction.get_tag_is_job((*list)[r].tess_job_tag));
            sum += (*list)[r].triangle_estimate;
        }
        // The function is given squared lengths: 2 is the square of a unit square's diagonal. Each
        // level splits a face into four, hence the shift by twice the level; a level of 3, for
        // example, would turn 512 faces into 512 << 6 = 32768.
        EXPECT_EQ(sum, 512ull << (2 * level_for(2.0f, c.length * c.length)));
    }
}

TEST(Static_regions, a_budget_of_zero_takes_the_default_with_a_warning)
{
    Fixture fixture(grid(4), 0, SCENE::Approx::PARAMETRIC, 0);
    LOG::TESTING::Log_capture log;
    // The fixture has written 0 into the settings, and the budget read back must already be the
    // default. The 25 vectors of the 4 x 4 grid then fit into one region.
    EXPECT_EQ(static_region_budget(), 65536u);
    const std::unique_ptr<GAP::Static_region_list> list = fixture.regions();
    EXPECT_EQ(list->size(), 1u);
}

TEST(Static_regions, huge_or_broken_levels_do_not_wrap)
{
    // Levels are clamped to the tessellators' deepest: estimates saturate instead of wrapping
    // round to small numbers that would pass as fitting.
    for (float const_u : {40.0f, -3.0f, NAN, 1e30f}) {
        SCOPED_TRACE(const_u);
        LOG::TESTING::Log_capture log;
        Fixture fixture(grid(2), 65536, SCENE::Approx::PARAMETRIC, const_u);
        const std::unique_ptr<GAP::Static_region_list> list = fixture.regions_with(SCENE::Approx::PARAMETRIC, const_u);
        // Only a lower bound, because a level this deep may well cut the grid into several
        // regions.
        ASSERT_GE(list->size(), 1u);
        uint64_t sum = 0;
        for (uint32_t r = 0; r < list->size(); ++r)
            sum += (*list)[r].triangle_estimate;
        // NAN compares false with everything, so it takes the else branch together with -3: both
        // count as level 0 and leave the 8 faces as they are. For the large levels 8 << 20 equals
        // 8 * 4^10. Without a clamp level 40 would need 8 * 4^40 = 2^83, more than 64 bits hold.
        if (const_u > 0)
            EXPECT_GE(sum, 8ull << 20);
        else
            EXPECT_EQ(sum, 8u);
    }
}

TEST(Static_regions, objects_without_faces_give_an_empty_list)
{
    // One vector and no triangle, so the object is not empty as such but has nothing to put into a
    // region.
    auto* mesh = new SCENE::Object_tri;
    mesh->add_vector(SCENE::make_vector3(0, 0, 0));
    Fixture fixture(mesh, 65536, SCENE::Approx::PARAMETRIC, 1);
    // The list must exist with size 0; a null pointer would not do, as it is used at once.
    EXPECT_EQ(fixture.regions()->size(), 0u);
}

TEST(Tess_job, stream_form_keeps_faces_and_refuses_short_counts)
{
    // Declared outside the block because its bytes are read after the fixture is gone: reading a
    // job back needs neither the scene nor the transaction.
    SERIAL::Buffer_serializer writer;
    {
        Fixture fixture(grid(2), 4, SCENE::Approx::PARAMETRIC, 0);
        const DB::Tag scene = fixture.scene.store(&fixture.transaction);
        GAPLIB::Default_gap_context context(&fixture.transaction, scene, 0);
        // 8 triangles: primitive numbers past them are quads.
        const uint32_t primitives[] = {3, 12, 0};
        // Primitive numbers run over the triangles first and then over the quads. Number 12 is
        // past the 8 triangles and becomes quad 12 - 8 = 4 with QUAD_BIT set; 3 and 0 stay
        // triangles. The order given is kept.
        Triquad_tess_job with_faces(context, primitives, 3);
        ASSERT_EQ(with_faces.get_faces().size(), 3u);
        EXPECT_EQ(with_faces.get_faces()[0], 3u);
        EXPECT_EQ(with_faces.get_faces()[1], 4u | QUAD_BIT);
        EXPECT_EQ(with_faces.get_faces()[2], 0u);
        with_faces.serialize(&writer);
    }
    SERIAL::Buffer_deserializer reader(nullptr);
    Triquad_tess_job back;
    ASSERT_TRUE(reader.deserialize(&back, writer.get_buffer(), writer.get_buffer_size()));
    ASSERT_EQ(back.get_faces().size(), 3u);
    EXPECT_EQ(back.get_faces()[1], 4u | QUAD_BIT);

    // A count far past the bytes that follow is refused, not allocated.
    std::vector<uint8_t> bytes(writer.get_buffer(), writer.get_buffer() + writer.get_buffer_size());
    // The stream ends with the face count and the three faces, four words of 4 bytes, so the count
    // starts 16 bytes before the end. Anything written after the faces would move it, and this
    // offset would have to follow.
    const size_t count_at = bytes.size() - 4 * 4;
    // This many 4-byte faces would take nearly 16 GiB. The number is huge in either byte order, so
    // the copy below need not care how the stream orders its bytes.
    const uint32_t huge = 0xFFFFFFF0u;
    std::memcpy(&bytes[count_at], &huge, 4);
    LOG::TESTING::Log_capture log;
    Triquad_tess_job broken;
    SERIAL::Buffer_deserializer second(nullptr);
    // What counts is that the job ends up without faces, so the result of the call itself is not
    // looked at.
    second.deserialize(&broken, bytes.data(), bytes.size());
    EXPECT_EQ(broken.get_faces().size(), 0u);
}

TEST(Tess_job, refinement_is_asked_for_by_the_table)
{
    struct Case {
        uint8_t method;
        float const_u;
        bool refine;
    };
    // A parametric level asks for refinement once its whole part is at least 1, so 0.9 and NAN do
    // not. A length of 1e36 stands for no limit with LENGTH_3D, but not with LENGTH_PIXEL, which
    // still asks.
    const Case cases[] = {{SCENE::Approx::PARAMETRIC, 0, false},   {SCENE::Approx::PARAMETRIC, 1.9f, true},
                          {SCENE::Approx::PARAMETRIC, 0.9f, false}, {SCENE::Approx::PARAMETRIC, NAN, false},
                          {SCENE::Approx::LENGTH_3D, 1e36f, false}, {SCENE::Approx::LENGTH_3D, 5, true},
                          {SCENE::Approx::LENGTH_PIXEL, 1e36f, true}, {SCENE::Approx::DIST_RATIO, 0, true}};
    for (const Case& c : cases) {
        SCENE::Approx approx;
        approx.method = c.method;
        approx.const_u = c.const_u;
        // The cast makes a failure print the method as a number; a uint8_t would be printed as a
        // character.
        EXPECT_EQ(asks_for_refinement(approx), c.refine) << int(c.method) << " " << c.const_u;
    }
}

TEST(Triqreg_module, fills_the_builder_while_it_runs)
{
    {
        // The inner block bounds the module's life: the builder must be set inside it and empty
        // again once the access has gone.
        SYSTEM::Access_module<Triqreg_module> module;
        EXPECT_TRUE(bool(GAP::get_builders().triq_static));
    }
    EXPECT_FALSE(bool(GAP::get_builders().triq_static));
}

TEST(Tess_job, region_derivatives_agree_with_those_of_the_whole_mesh)
{
    // u = x^2 / 4 makes every column of faces give other derivatives, so a border vector gets
    // the whole mesh's mean only when the faces outside its region are counted too.
    for (float level : {0.0f, 1.0f}) {
        SCOPED_TRACE(level);
        SCENE::Object_tri* mesh = grid(4);
        std::vector<float> uv;
        for (const SCENE::Vector3& p : mesh->get_vectors()) {
            // Between x = 0 and 1 the slope of u is 1/4, from 1 to 2 it is 3/4, from 2 to 3 it is
            // 5/4. A region that ends at x = 1 and looks only at its own faces would see 1/4
            // there, while the whole mesh sees both neighbouring slopes.
            uv.push_back(p.x * p.x / 4);
            uv.push_back(p.y + p.x / 3);
        }
        ATTR::Attribute_ptr texture(new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2,
                                                                uint32_t(uv.size() / 2), SCENE::OBJ_PER_VECTOR));
        std::memcpy(texture->set_values(0), uv.data(), uv.size() * sizeof(float));
        mesh->get_attributes().attach(texture);
        // The whole mesh at the same level, and its derivatives by position.
        SCENE::Access_object<SCENE::Object_tri> whole_access(mesh, nullptr);
        TRIQTESS::Parametric_tessellator whole_tess(whole_access, uint32_t(level), false);
        std::vector<uint32_t> all;
        for (uint32_t t = 0; t < mesh->get_tri_count(); ++t)
            all.push_back(t);
        whole_tess.run(all.data(), uint32_t(all.size()));
        std::unique_ptr<SCENE::Object_tri> whole(whole_tess.dump_tessellation(false));
        ASSERT_TRUE(whole);
        // Two 3-vectors per mesh vector, six floats in all. The list starts with no entries, and
        // compute_derivatives fills it.
        SCENE::Attribute_object whole_derivs(SCENE::ATTR_OBJ_DERIVS, ATTR::TYPE_VECTOR3, 2, 0, SCENE::OBJ_PER_VECTOR);
        GEOLIB::compute_derivatives(SCENE::Access_object<SCENE::Object>(whole.get(), nullptr), &whole_derivs, nullptr);
        std::map<std::pair<float, float>, std::array<float, 6>> expected;
        const float* w = reinterpret_cast<const float*>(whole_derivs.get_values(0));
        for (uint32_t v = 0; v < whole->get_vector_count(); ++v) {
            std::array<float, 6> d;
            std::copy(w + 6 * size_t(v), w + 6 * size_t(v) + 6, d.begin());
            // x and y are enough as a key because the grid lies in z = 0. Lookups need equal
            // floats, which holds here: at levels 0 and 1 the coordinates are whole or half
            // numbers, and those are exact.
            expected[{whole->get_vectors()[v].x, whole->get_vectors()[v].y}] = d;
        }

        // A budget of 12 is below the grid's 25 vectors, so the mesh is cut and gets the borders
        // between regions that this test is about.
        Fixture fixture(mesh, 12, SCENE::Approx::PARAMETRIC, level);
        TOPOLOGY::Dual_tri* dual = new TOPOLOGY::Dual_tri;
        TOPOLOGY::Dualizer(dual, SCENE::Access_object<SCENE::Object_tri>(mesh, nullptr), false);
        // The dual graph tells a region which faces lie around it. It has to be set before
        // regions() stores the scene, or the jobs would not find it.
        fixture.scene.objects[0].m_dual_graph = fixture.transaction.store(dual);
        const std::unique_ptr<GAP::Static_region_list> list = fixture.regions();
        ASSERT_GT(list->size(), 1u);
        size_t checked = 0;
        for (uint32_t r = 0; r < list->size(); ++r) {
            SCENE::Access_object<SCENE::Object_tri> region((*list)[r].tess_job_tag, &fixture.transaction);
            ASSERT_TRUE(region.get_ptr());
            const ATTR::Attribute* derivs = region.get_attribute(SCENE::ATTR_OBJ_DERIVS, true, true);
            ASSERT_TRUE(derivs);
            // The class shows that the values came from the region's own way of computing, which
            // counts outside faces, and not from the plain one.
            EXPECT_TRUE(derivs->is_type_of(Triquad_region_deriv_attr::CLASS_ID));
            ASSERT_EQ(derivs->get_listsize(), region.get_vectors().size());
            const float* d = reinterpret_cast<const float*>(derivs->get_values(0));
            for (size_t v = 0; v < region.get_vectors().size(); ++v) {
                const SCENE::Vector3& p = region.get_vectors()[v];
                // Every vector of a region must also be one of the whole mesh's; a position that
                // is off by the last bit would already end the test here.
                const auto found = expected.find({p.x, p.y});
                ASSERT_NE(found, expected.end());
                for (int k = 0; k < 6; ++k)
                    EXPECT_NEAR(d[6 * v + k], found->second[k], 1e-5f) << "vector at " << p.x << "," << p.y;
                ++checked;
            }
        }
        // Keeps the test from passing without having compared anything.
        EXPECT_GT(checked, 0u);
    }
}

TEST(Tess_job, a_displaced_region_without_neighbouring_faces_takes_the_plain_derivatives)
{
    // Without a dual graph no region finds the faces around it; with one, every region does.
    for (bool with_dual : {false, true}) {
        SCOPED_TRACE(with_dual);
        SCENE::Object_tri* mesh = grid(4);
        std::vector<float> uv, normals;
        for (const SCENE::Vector3& p : mesh->get_vectors()) {
            // Texture coordinates equal to the positions and normals straight up along z: a
            // displacement that did take effect would show in z, which the end of the test checks.
            uv.insert(uv.end(), {p.x, p.y});
            normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
        }
        ATTR::Attribute_ptr texture(new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2,
                                                                uint32_t(uv.size() / 2), SCENE::OBJ_PER_VECTOR));
        std::memcpy(texture->set_values(0), uv.data(), uv.size() * sizeof(float));
        mesh->get_attributes().attach(texture);
        ATTR::Attribute_ptr normal(new SCENE::Attribute_object(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1,
                                                               uint32_t(normals.size() / 3), SCENE::OBJ_PER_VECTOR));
        std::memcpy(normal->set_values(0), normals.data(), normals.size() * sizeof(float));
        mesh->get_attributes().attach(normal);
        Fixture fixture(mesh, 12, SCENE::Approx::PARAMETRIC, 0);
        // A displacement function the scene holds no leaf for: the regions take the displaced
        // road, and their vectors stay.
        fixture.scene.objects[0].m_materials.m_functions[0] = {1};
        if (with_dual) {
            TOPOLOGY::Dual_tri* dual = new TOPOLOGY::Dual_tri;
            TOPOLOGY::Dualizer(dual, SCENE::Access_object<SCENE::Object_tri>(mesh, nullptr), false);
            fixture.scene.objects[0].m_dual_graph = fixture.transaction.store(dual);
        }
        const std::unique_ptr<GAP::Static_region_list> list = fixture.regions();
        ASSERT_GT(list->size(), 1u);
        for (uint32_t r = 0; r < list->size(); ++r) {
            SCENE::Access_object<SCENE::Object_tri> region((*list)[r].tess_job_tag, &fixture.transaction);
            ASSERT_TRUE(region.get_ptr());
            const ATTR::Attribute* derivs = region.get_ptr()->get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS);
            ASSERT_TRUE(derivs) << "region " << r;
            // The two checks exclude each other: with a dual graph the derivatives are of the
            // region's class, without one of the class that GEOLIB uses for a mesh on its own.
            // Either way they must be there.
            EXPECT_EQ(derivs->is_type_of(Triquad_region_deriv_attr::CLASS_ID), with_dual) << "region " << r;
            EXPECT_EQ(derivs->is_type_of(GEOLIB::Triquad_deriv_attr::CLASS_ID), !with_dual) << "region " << r;
            for (const SCENE::Vector3& p : region.get_vectors())
                EXPECT_EQ(p.z, 0.0f);
        }
    }
}

TEST(Tess_job, region_meshes_get_derivatives_only_where_the_object_has_none_and_a_texture_to_take_them_from)
{
    struct Case {
        const char* name;
        uint32_t coordinates;
        bool explicit_derivatives;
        bool gets;
    };
    const Case cases[] = {
        {"two texture coordinates", 2, false, true},
        {"one texture coordinate", 1, false, false},
        {"no texture", 0, false, false},
        {"derivatives of its own", 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCENE::Object_tri* mesh = grid(4);
        const uint32_t n = mesh->get_vector_count();
        if (c.coordinates) {
            ATTR::Attribute_ptr texture(new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR,
                                                                    c.coordinates, n, SCENE::OBJ_PER_VECTOR));
            // Zeros will do, since only the presence of the texture and its number of coordinates
            // decide, not the values.
            std::memset(texture->set_values(0), 0, size_t(n) * c.coordinates * sizeof(float));
            mesh->get_attributes().attach(texture);
        }
        if (c.explicit_derivatives) {
            ATTR::Attribute_ptr derivs(
                new SCENE::Attribute_object(SCENE::ATTR_OBJ_DERIVS, ATTR::TYPE_VECTOR3, 2, n, SCENE::OBJ_PER_VECTOR));
            // 24 bytes are the two 3-vectors of one mesh vector.
            std::memset(derivs->set_values(0), 0, size_t(n) * 24);
            mesh->get_attributes().attach(derivs);
        }
        Fixture fixture(mesh, 12, SCENE::Approx::PARAMETRIC, 1);
        const std::unique_ptr<GAP::Static_region_list> list = fixture.regions();
        ASSERT_GT(list->size(), 1u);
        DB::Access<SCENE::Object_tri> region(DB::Typed_tag<SCENE::Object_tri>((*list)[0].tess_job_tag),
                                             &fixture.transaction);
        ASSERT_TRUE(region.get_ptr());
        // Looked up on the mesh itself, and null in the cases that get no derivatives, hence the
        // test for null before its class is asked for.
        const ATTR::Attribute* own = region->get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS);
        // Explicit derivatives travel with the vectors like any other attribute.
        EXPECT_EQ(own != nullptr, c.gets || c.explicit_derivatives);
        // Derivatives the object brought along must not be replaced: they are present in the
        // region, but not of the region's computing class.
        EXPECT_EQ(own && own->is_type_of(Triquad_region_deriv_attr::CLASS_ID), c.gets);
        if (c.gets) {
            // Found again by class when a swapped mesh is read back, and fresh when copied.
            for (uint32_t id : {Triquad_region_deriv_attr::CLASS_ID, SCENE::Attribute_object_on_demand::CLASS_ID,
                                SCENE::Attribute_object::CLASS_ID})
                EXPECT_TRUE(own->is_type_of(id)) << id;
            std::unique_ptr<ATTR::Attribute> copy(own->copy());
            EXPECT_EQ(copy->get_class_id(), Triquad_region_deriv_attr::CLASS_ID);
            // The copy starts without values, so it computes its own when asked. The static_cast
            // relies on the class id compared just above.
            EXPECT_FALSE(static_cast<SCENE::Attribute_object_on_demand*>(copy.get())->has_values());
            std::unique_ptr<SERIAL::Serializable> made(Triquad_region_deriv_attr::factory());
            EXPECT_EQ(made->get_class_id(), Triquad_region_deriv_attr::CLASS_ID);
        }
    }
}

} // namespace
} // namespace TRIQREG
} // namespace QV

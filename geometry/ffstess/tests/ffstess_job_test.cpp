// The job '*FTe': its serialised form keeps the two counts, a broken one is refused without
// harm, a closed transaction gives an empty mesh with its warning, and the road from a
// traversed-scene leaf through the stored job to the mesh gives the same mesh again after
// the job was swapped out and read back.
#include "geometry/ffstess/ffstess.h"
#include "geometry/ffstess/ffstess_job.h"
#include "geometry/ffstess/tests/ffstess_fixtures.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/testing/gap_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace QV {
namespace FFSTESS {
namespace {

std::vector<uint8_t> bytes_of(const SERIAL::Serializable& object)
{
    SERIAL::Buffer_serializer out;
    object.serialize(&out);
    return std::vector<uint8_t>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

// The manager is declared before the deserializer that takes its pointer, so it is destroyed after
// it.
bool read(const std::vector<uint8_t>& bytes, SERIAL::Serializable* into)
{
    std::unique_ptr<SERIAL::Deserialization_manager> manager(SERIAL::Deserialization_manager::create());
    SERIAL::Buffer_deserializer in(manager.get());
    return in.deserialize(into, bytes.data(), bytes.size());
}

Bbox2d box(double u0, double v0, double u1, double v1) { return Bbox2d(Vector2d(u0, v0), Vector2d(u1, v1)); }

TEST(Ffstess_job, serialised_form_keeps_every_field_and_both_counts)
{
    // The tags, indices and counts all differ, so two of them swapped on the way would show below.
    const Ffs_tessellation_job job(DB::Tag(17), 3, 2, DB::Tag(99), 5, box(0.25, -1, 0.75, 2), 6, 9);
    const std::vector<uint8_t> bytes = bytes_of(job);
    Ffs_tessellation_job back(DB::Tag(), 0, 0);
    ASSERT_TRUE(read(bytes, &back));
    EXPECT_EQ(back.m_scene_tag.get_uint(), 17u);
    EXPECT_EQ(back.m_leaf_index, 3u);
    EXPECT_EQ(back.m_surface, 2u);
    EXPECT_EQ(back.m_curve_tag.get_uint(), 99u);
    EXPECT_EQ(back.m_region, 5u);
    EXPECT_EQ(back.m_range.min.x, 0.25);
    EXPECT_EQ(back.m_range.max.y, 2.0);
    EXPECT_EQ(back.m_count_u, 6u) << "swapped-in length jobs keep their counts";
    EXPECT_EQ(back.m_count_v, 9u);
    // Every shorter prefix is refused; the job stays usable.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // A new target per prefix keeps what a failed read may have left behind out of the next
        // one. The loop begins with the empty buffer and stops one byte short of the full form.
        Ffs_tessellation_job cut(DB::Tag(), 0, 0);
        EXPECT_FALSE(read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)), &cut)) << n;
    }
}

TEST(Ffstess_job, a_closed_transaction_gives_an_empty_mesh_and_a_warning)
{
    DB::TESTING::Map_transaction transaction;
    transaction.abort();
    LOG::TESTING::Log_capture log(0xFFF);
    const Ffs_tessellation_job job(DB::Tag(1), 4, 7);
    std::unique_ptr<DB::Element_base> result(job.execute(&transaction));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(static_cast<SCENE::Object_tri*>(result.get())->get_tri_count(), 0u);
    EXPECT_NE(log.all_text().find("aborted ffs tessellation job with leaf index 4 surface 7"),
              std::string::npos)
        << log.all_text();
}

// A stored scene with one leaf and the transaction its jobs run in. Jobs run on the same Road see
// the same scene, so differences between their meshes come from the jobs.
struct Road {
    GAP::TESTING::Job_transaction transaction;
    GAP::TESTING::Scene_builder scene;
    DB::Tag scene_tag;
    // Takes a bare pointer that callers have released from its owner. The bounding box is set
    // before the object is stored and the leaf is filled before the scene is stored, as jobs reach
    // both through scene_tag.
    Road(SCENE::Object_ffs* object, uint8_t method, float c)
    {
        object->bbox_recalculate(nullptr);
        const DB::Tag tag = transaction.store(object, "ffs");
        TRAVERSE::Leaf_object& leaf = scene.add_leaf(tag);
        leaf.m_has_approx = true;
        leaf.m_approx.method = method;
        leaf.m_approx.const_u = leaf.m_approx.const_v = c;
        scene_tag = scene.store(&transaction);
    }
    // Calls execute() directly, so this run does not count in transaction.executed. The result
    // belongs to the caller, and the cast relies on the job returning an Object_tri.
    SCENE::Object_tri* run(const Ffs_tessellation_job& job)
    {
        return static_cast<SCENE::Object_tri*>(job.execute(&transaction));
    }
};

TEST(Ffstess_job, road_from_a_leaf_to_its_mesh_and_back_after_a_swap)
{
    // count goes in as both stored counts. Parametric: constant 1 on degree 2 gives 2 cells per
    // span, so 8 x 4 = 32 cells or 64 triangles, less 8 at each pole, leaves 48. By the counts: 4
    // cells per span each way give 16 x 8 = 128 cells or 256 triangles, less 16 at each pole,
    // leaves 224.
    struct Case {
        const char* name;
        uint8_t method;
        float constant;
        uint32_t count;
        uint32_t triangles;
    } cases[] = {
        // The sphere: 4 x 2 biquadratic spans.
        {"parametric", SCENE::Approx::PARAMETRIC, 1, 0, 2 * (4 * 2) * (2 * 2) - 2 * 4 * 2},
        {"length_3d by the counts", SCENE::Approx::LENGTH_3D, 0.1f, 2, 2 * (4 * 4) * (2 * 4) - 2 * 4 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Road road(TESTING::sphere(1.0).release(), c.method, c.constant);
        SYSTEM::Access_module<Ffstess_module> module;
        const Ffs_tessellation_job job(road.scene_tag, 0, 0, DB::Tag(), 3, box(0, 0, 1, 1), c.count, c.count);
        std::unique_ptr<SCENE::Object_tri> first(road.run(job));
        // Each pole fan loses one triangle per cell of its row.
        EXPECT_EQ(first->get_tri_count(), c.triangles);
        EXPECT_NE(first->get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL), nullptr);
        EXPECT_FLOAT_EQ(first->get_bbox().max.z, 1.0f);

        Ffs_tessellation_job swapped(DB::Tag(), 0, 0);
        ASSERT_TRUE(read(bytes_of(job), &swapped));
        std::unique_ptr<SCENE::Object_tri> second(road.run(swapped));
        // Corners and vectors are compared without tolerance: the job read back must repeat the
        // very same computation.
        EXPECT_EQ(second->get_corners(), first->get_corners());
        ASSERT_EQ(second->get_vector_count(), first->get_vector_count());
        for (uint32_t k = 0; k < first->get_vector_count(); ++k)
            EXPECT_EQ(second->get_vectors()[k], first->get_vectors()[k]);

        // Surface index 1 lies past the sphere's single surface. The job still returns a mesh,
        // without triangles.
        const Ffs_tessellation_job beyond(road.scene_tag, 0, 1, DB::Tag(), 0, box(0, 0, 1, 1), 1, 1);
        LOG::TESTING::Log_capture log(0xFFF);
        std::unique_ptr<SCENE::Object_tri> none(road.run(beyond));
        EXPECT_EQ(none->get_tri_count(), 0u) << "no such surface";
    }
}

TEST(Ffstess_job, every_method_tessellates_only_its_range)
{
    // Split ranges of one surface emit each cell once, whatever the criterion.
    for (uint8_t method : {SCENE::Approx::PARAMETRIC, SCENE::Approx::LENGTH_PIXEL, SCENE::Approx::DIST_RATIO}) {
        SCOPED_TRACE(int(method));
        Road road(TESTING::plane(2, 2).release(), method, 1);
        LOG::TESTING::Log_capture log(0xFFF);
        const Ffs_tessellation_job whole(road.scene_tag, 0, 0, DB::Tag(), 0, box(0, 0, 1, 1), 2, 2);
        // The halves meet at u = 0.5, the span border of the 2 x 2 plane. Their counts add up to
        // the whole's if no cell along it is emitted twice or dropped.
        const Ffs_tessellation_job left(road.scene_tag, 0, 0, DB::Tag(), 0, box(0, 0, 0.5, 1), 2, 2);
        const Ffs_tessellation_job right(road.scene_tag, 0, 0, DB::Tag(), 1, box(0.5, 0, 1, 1), 2, 2);
        std::unique_ptr<SCENE::Object_tri> a(road.run(whole)), b(road.run(left)), c(road.run(right));
        // Without this, three empty meshes would satisfy the sum and both loops.
        ASSERT_GT(a->get_tri_count(), 0u);
        EXPECT_EQ(b->get_tri_count() + c->get_tri_count(), a->get_tri_count());
        // x follows u on this plane, and 0.5 is exact in float, so the bounds need no tolerance.
        for (const auto& p : b->get_vectors())
            EXPECT_LE(p.x, 0.5f);
        for (const auto& p : c->get_vectors())
            EXPECT_GE(p.x, 0.5f);
    }
}

TEST(Ffstess_job, road_through_the_trim_curve_job_keeps_the_cells_inside_the_loop)
{
    for (uint8_t method : {SCENE::Approx::PARAMETRIC, SCENE::Approx::DIST_RATIO}) {
        SCOPED_TRACE(int(method));
        // A plane trimmed by a square loop of four lines around [0.25, 0.75]^2: the loop job
        // '*FCu' runs first, its tag goes with the tessellation job.
        SCENE::Object_ffs* object = TESTING::plane(1, 1).release();
        // The curves get their own parameter pair 0, 1 behind the plane's four parameters, hence
        // index 4 and count 2 below. All four lines share it.
        object->edit_parameters().push_back(0);
        object->edit_parameters().push_back(1);
        // Counter-clockwise in (u, v), with the first corner repeated at the end so that the last
        // line closes the loop.
        const double corners[5][2] = {{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}, {0.25, 0.25}};
        for (int k = 0; k < 4; ++k) {
            SCENE::Curve c;
            c.type = k == 0 ? 0 : 2;
            c.basis = SCENE::Basis(SCENE::BASIS_BEZIER, false, 1);
            c.param_index = 4;
            c.param_count = 2;
            // Each line has its own two control points, with shared corners stored twice: k = 2
            // starts at 4 and holds (0.75, 0.75) and (0.25, 0.75).
            c.ctl_index = uint32_t(2 * k);
            c.ctl_count = 2;
            c.max = 1;
            object->edit_curve_points().push_back(Vector2d(corners[k][0], corners[k][1]));
            object->edit_curve_points().push_back(Vector2d(corners[k + 1][0], corners[k + 1][1]));
            object->edit_curves().push_back(c);
        }
        object->edit_surfaces()[0].curve_count = 4;
        Road road(object, method, method == SCENE::Approx::PARAMETRIC ? 8.0f / 3 : 0.01f);
        SYSTEM::Access_module<FFSCURVE::Ffscurve_module> curves;
        GAPLIB::Default_gap_context context(&road.transaction, road.scene_tag, 0);
        // Stores the loop job and returns its tag; the job does not run until the tessellation job
        // reads the tag inside run().
        const DB::Tag loops = FFSCURVE::Ffscurve_module::create_curve_approximation_job(
            &road.transaction, DB::Tag(), context, 0);
        const Ffs_tessellation_job job(road.scene_tag, 0, 0, loops, 0, box(0, 0, 1, 1), 0, 0);
        std::unique_ptr<SCENE::Object_tri> mesh(road.run(job));
        // Parametric: 8 x 8 cells, the 4 x 4 in the middle kept. dist_ratio: the plane's single
        // cell, cut down to the square.
        if (method == SCENE::Approx::PARAMETRIC) {
            EXPECT_EQ(mesh->get_tri_count(), 2u * 16);
        }
        // Sums signed areas, half the cross product of two edges in x and y. Overlaps add and
        // flipped triangles subtract, so reaching 0.5 * 0.5 = 0.25 also checks coverage and
        // winding.
        double area = 0;
        for (uint32_t t = 0; t < mesh->get_tri_count(); ++t) {
            const uint32_t* c = mesh->get_corners().data() + 3 * t;
            const auto& a = mesh->get_vectors()[c[0]];
            const auto& b = mesh->get_vectors()[c[1]];
            const auto& d = mesh->get_vectors()[c[2]];
            area += ((double(b.x) - a.x) * (double(d.y) - a.y) - (double(b.y) - a.y) * (double(d.x) - a.x)) /
                    2;
        }
        EXPECT_NEAR(area, 0.25, 1e-6);
        for (uint32_t c : mesh->get_corners()) {
            const auto& p = mesh->get_vectors()[c];
            EXPECT_GE(p.x, 0.25f - 1e-6f);
            EXPECT_LE(p.x, 0.75f + 1e-6f);
        }
        EXPECT_EQ(road.transaction.executed, 1u) << "the loop job ran when its tag was read";
    }
}

TEST(Ffstess_job, road_from_a_nurbs_leaf_through_its_conversion_job)
{
    // The leaf holds the sphere as a rational B-spline; its preprocessing job converts it, and
    // the tessellation reads the converted object through the leaf.
    const double h = std::sqrt(0.5);
    // Degree 2 with 9 x 5 control points needs 9 + 3 = 12 and 5 + 3 = 8 knots. The doubled inner
    // knots split u into four quarter arcs and v into two.
    const double knots_u[12] = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
    const double knots_v[8] = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
    // Control points of the unit circle: even entries lie on it, odd ones are the corners of the
    // square around it, and the last repeats the first to close the ring.
    const double xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    // The profile from pole to pole as radius and height. Radius 0 at both ends draws a whole row
    // of nine points together into a pole.
    const double rz[5][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};
    auto* nurbs = new SCENE::Object_ffs;
    SCENE::Surface s;
    s.basis_u = s.basis_v = SCENE::Basis(SCENE::BASIS_BSPLINE, true, 2);
    s.u_max = s.v_max = 1;
    s.param_u = 12;
    s.param_v = 8;
    s.ctl_count = 45;
    nurbs->edit_parameters().assign(knots_u, knots_u + 12);
    nurbs->edit_parameters().insert(nurbs->edit_parameters().end(), knots_v, knots_v + 8);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 9; ++i) {
            // u runs fastest. The position is stored without its weight multiplied in: i = 1, j =
            // 1 gives (1, 1, -1) with weight 0.5.
            nurbs->add_vector(SCENE::make_vector3(float(xy[i][0] * rz[j][0]), float(xy[i][1] * rz[j][0]),
                                                  float(rz[j][1])));
            // Odd indices are arc corners with weight sqrt(0.5), the cosine of half a quarter
            // turn; odd in both directions multiplies to 0.5.
            nurbs->edit_weights().push_back(float((i % 2 ? h : 1.0) * (j % 2 ? h : 1.0)));
        }
    nurbs->edit_surfaces().push_back(s);
    nurbs->bbox_recalculate(nullptr);

    GAP::TESTING::Job_transaction transaction;
    GAP::TESTING::Scene_builder scene;
    const DB::Tag tag = transaction.store(nurbs, "nurbs");
    TRAVERSE::Leaf_object& leaf = scene.add_leaf(tag);
    GAP::Gap_module::create_preprocess_jobs(
        DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(tag), &transaction), 0, &leaf);
    leaf.m_has_approx = true;
    leaf.m_approx.method = SCENE::Approx::PARAMETRIC;
    leaf.m_approx.const_u = leaf.m_approx.const_v = 2;
    const DB::Tag scene_tag = scene.store(&transaction);
    SYSTEM::Access_module<Ffstess_module> module;
    const Ffs_tessellation_job job(scene_tag, 0, 0, DB::Tag(), 0, box(0, 0, 1, 1), 0, 0);
    std::unique_ptr<SCENE::Object_tri> mesh(static_cast<SCENE::Object_tri*>(job.execute(&transaction)));
    EXPECT_GE(transaction.executed, 1u) << "the conversion ran";
    // An empty mesh would pass the loop below without checking a vector.
    ASSERT_GT(mesh->get_tri_count(), 0u);
    for (const auto& p : mesh->get_vectors())
        EXPECT_NEAR(std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z), 1.0, 1e-5);
}

TEST(Ffstess_job, the_module_stores_shared_local_jobs_for_the_region_code)
{
    Road road(TESTING::plane(2, 2).release(), SCENE::Approx::PARAMETRIC, 1);
    SYSTEM::Access_module<Ffstess_module> module;
    GAPLIB::Default_gap_context context(&road.transaction, road.scene_tag, 0);
    // The range covers one of the plane's two spans in u. The counts 4 and 4 do not affect a
    // PARAMETRIC leaf: 3 x 6 = 18 cells make 36 triangles.
    const DB::Tag tag = Ffstess_module::create_ffs_tessellation_job(
        &road.transaction, DB::Tag(), context, 0, DB::Tag(), 2, box(0, 0, 0.5, 1), 4, 4);
    ASSERT_TRUE(tag.is_valid());
    DB::Access<SCENE::Object_tri> mesh(DB::Typed_tag<SCENE::Object_tri>(tag), &road.transaction);
    ASSERT_NE(mesh.get_ptr(), nullptr);
    // Half of 2 x 2 bicubic spans at 3 lines each: 3 x 6 cells.
    EXPECT_EQ(mesh->get_tri_count(), 2u * 3 * 6);
    EXPECT_EQ(road.transaction.executed, 1u);
}

} // namespace
} // namespace FFSTESS
} // namespace QV

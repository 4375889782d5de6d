// Free-form static regions: splitting along segment boundaries by the vertex estimate, the
// order and numbers of the regions, displacement, skipped surfaces, and region boxes that hold
// every point of their patches.
#include "geometry/ffsreg/ffsreg.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "geometry/gaplib/gaplib_settings.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace QV {
namespace FFSREG {
namespace {

// One call of the tessellation job hook, kept so that tests can check which surface and parameter
// range a region was given.
struct Recorded_job {
    uint32_t surface, region, count_u, count_v;
    Bbox2d range;
};

// Records the tessellation jobs asked for and sets the region size; puts both back after.
struct Fixture {
    std::vector<Recorded_job> jobs;
    GAP::TESTING::Job_transaction transaction;
    GAP::TESTING::Scene_builder scene;
    // Installs process-wide settings and a hook that captures this, so the fixture must stay at
    // its address while the hook is set, and two fixtures must not overlap in time.
    explicit Fixture(uint32_t region_size)
    {
        GAPLIB::Approx_settings settings;
        settings.static_region_size = region_size;
        GAPLIB::set_approx_settings(settings);
        tessellation_job_maker() = [this](DB::Transaction*, DB::Tag, const GAPLIB::Default_gap_context&,
                                          uint32_t surface, DB::Tag, uint32_t region,
                                          const Bbox2d& range, uint32_t cu, uint32_t cv) {
            jobs.push_back({surface, region, cu, cv, range});
            // No job is stored; the tag is a number made from the region, such as 1002 for region
            // 2, which lets a test match list entries to calls.
            return DB::Tag(1000 + region);
        };
    }
    ~Fixture()
    {
        // Goes back to default-constructed settings, and the hook is cleared because its captured
        // pointer ends with the fixture.
        GAPLIB::set_approx_settings(GAPLIB::Approx_settings());
        tessellation_job_maker() = nullptr;
    }
    // Stores the scene and calls the list builder directly, without going through the module
    // system. Leaves must be added before the call, and the caller owns the result.
    std::unique_ptr<GAP::Static_region_list> regions(uint32_t leaf = 0)
    {
        const DB::Tag tag = scene.store(&transaction);
        GAPLIB::Default_gap_context context(&transaction, tag, leaf);
        return std::unique_ptr<GAP::Static_region_list>(Ffsreg_module::create_static_region_list(context));
    }
};

// A flat surface of degree `degree` with nu x nv segments over [0, nu] x [0, nv].
void add_grid_surface(SCENE::Object_ffs* object, uint32_t nu, uint32_t nv, uint32_t degree = 1,
                      SCENE::Basis_type type = SCENE::BASIS_BEZIER)
{
    // Appends to the object, so several calls put several surfaces into the same shared arrays.
    SCENE::Surface s;
    s.basis_u = s.basis_v = SCENE::Basis(type, false, degree);
    s.u_min = s.v_min = 0;
    s.u_max = nu;
    s.v_max = nv;
    // Taken before the parameters are pushed, so it marks where this surface starts. After one 1 x
    // 1 surface with its 4 parameters, the next one starts at 4.
    s.param_index = uint32_t(object->get_parameters().size());
    s.param_u = nu + 1;
    s.param_v = nv + 1;
    for (uint32_t i = 0; i <= nu; ++i)
        object->edit_parameters().push_back(i);
    for (uint32_t i = 0; i <= nv; ++i)
        object->edit_parameters().push_back(i);
    // Read before the control points are added, for the same reason as param_index.
    s.ctl_index = object->get_vector_count();
    const uint32_t cols = nu * degree + 1, rows = nv * degree + 1;
    s.ctl_count = cols * rows;
    // Dividing the indices by the degree spaces the control points evenly, so the surface point at
    // (u, v) is simply (u, v, 0). Tests can therefore compare box coordinates with parameter
    // values directly.
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c)
            object->add_vector(SCENE::make_vector3(float(c) / degree, float(r) / degree, 0));
    object->edit_surfaces().push_back(s);
    // Covers the control points of all surfaces added so far, so it is repeated after each append.
    object->bbox_recalculate(nullptr);
}

TEST(Ffsreg_static, large_surface_splits_upper_halves_first)
{
    // 4 x 2 segments, one cell each: 14 vertices; 8 allowed gives 2 patches per region.
    Fixture fixture(8);
    auto* object = new SCENE::Object_ffs;
    add_grid_surface(object, 4, 2);
    auto& leaf = fixture.scene.add_leaf(fixture.transaction.store(object, "grid"));
    leaf.m_has_approx = true;
    // One subdivision per segment keeps the vertex estimate small enough to work out by hand.
    leaf.m_approx.const_u = leaf.m_approx.const_v = 1;
    auto list = fixture.regions();
    ASSERT_EQ(list->size(), 4u);
    // The u range 0 to 4 is halved twice and the upper half comes first: region 0 covers x from 3
    // to 4 and region 3 covers 0 to 1.
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ((*list)[i].bbox.min.x, float(3 - i));
        EXPECT_FLOAT_EQ((*list)[i].bbox.max.x, float(4 - i));
        // Every region spans the full height, so no cut was made in v.
        EXPECT_FLOAT_EQ((*list)[i].bbox.max.y, 2.0f);
        EXPECT_EQ((*list)[i].tess_job_tag.get_uint(), 1000 + i);
        EXPECT_EQ((*list)[i].hw_tess_job_tag.get_uint(), 1000 + i);
        // A region holds 1 x 2 patches with one cell each, and two triangles per cell give 4.
        EXPECT_EQ((*list)[i].triangle_estimate, 4u);
        EXPECT_EQ((*list)[i].material_index, 0u);
        EXPECT_DOUBLE_EQ(fixture.jobs[i].range.min.x, 3.0 - i);
    }
}

TEST(Ffsreg_static, surface_at_the_limit_stays_whole)
{
    // The estimate for this grid is 14 and the limit is inclusive: 14 keeps the surface whole, 13
    // makes it split.
    for (uint32_t limit : {14u, 13u}) {
        SCOPED_TRACE(limit);
        Fixture fixture(limit);
        auto* object = new SCENE::Object_ffs;
        add_grid_surface(object, 4, 2);
        auto& leaf = fixture.scene.add_leaf(fixture.transaction.store(object));
        leaf.m_has_approx = true;
        leaf.m_approx.const_u = leaf.m_approx.const_v = 1;
        auto list = fixture.regions();
        // Compares two conditions, so it also fails if the surface stays whole at 13.
        EXPECT_EQ(list->size() == 1, limit == 14u);
    }
}

TEST(Ffsreg_static, displaced_surfaces_stay_whole_in_the_grown_object_box)
{
    // The same grid and limit give four regions when there is no displacement, so a single region
    // here comes from the displacement.
    Fixture fixture(8);
    auto* object = new SCENE::Object_ffs;
    add_grid_surface(object, 4, 2);
    object->set_max_displace(0.5f);
    auto& leaf = fixture.scene.add_leaf(fixture.transaction.store(object));
    leaf.m_has_approx = true;
    leaf.m_approx.const_u = leaf.m_approx.const_v = 1;
    leaf.m_materials.m_material_count = 1;
    leaf.m_materials.m_functions[0] = {1};
    auto list = fixture.regions();
    ASSERT_EQ(list->size(), 1u);
    // The object box runs from 0 to 4 in x and grows by the maximum displacement of 0.5 on both
    // sides.
    EXPECT_FLOAT_EQ((*list)[0].bbox.min.x, -0.5f);
    EXPECT_FLOAT_EQ((*list)[0].bbox.max.x, 4.5f);
}

TEST(Ffsreg_static, unusable_surfaces_are_skipped_with_a_warning)
{
    // The limit is far above what these 1 x 1 surfaces need, so a usable surface gives exactly one
    // region.
    Fixture fixture(65536);
    auto* object = new SCENE::Object_ffs;
    add_grid_surface(object, 1, 1, 1, SCENE::BASIS_BSPLINE);
    add_grid_surface(object, 1, 1);
    add_grid_surface(object, 1, 1);
    // The five surfaces have 4 control points each, 20 in all, so an index of 1000 points past the
    // end of the array.
    object->edit_surfaces()[2].ctl_index = 1000;
    add_grid_surface(object, 1, 1);
    // Degree 0 is set after the surface is built, because add_grid_surface divides by the degree.
    object->edit_surfaces()[3].basis_v.degree = 0;
    add_grid_surface(object, 1, 1);
    fixture.scene.add_leaf(fixture.transaction.store(object, "mixed"));
    // Has to exist before regions() runs, as the warnings are issued while the list is built.
    LOG::TESTING::Log_capture log(0xFFF);
    auto list = fixture.regions();
    EXPECT_EQ(list->size(), 2u);
    const std::string text = log.all_text();
    EXPECT_NE(text.find("Wrong basis type: skipped surface 0 of object mixed."), std::string::npos);
    EXPECT_NE(text.find("skipped surface 2 of object mixed."), std::string::npos);
    EXPECT_NE(text.find("skipped surface 3 of object mixed."), std::string::npos);
    ASSERT_EQ(fixture.jobs.size(), 2u);
    // Jobs keep the index of the surface in the object, 1 and 4, and are not renumbered after the
    // skipped ones.
    EXPECT_EQ(fixture.jobs[0].surface, 1u);
    EXPECT_EQ(fixture.jobs[1].surface, 4u);
}

TEST(Ffsreg_static, trimming_outside_the_range_gives_no_region)
{
    Fixture fixture(65536);
    auto* object = new SCENE::Object_ffs;
    add_grid_surface(object, 2, 2);
    SCENE::Curve c;
    c.type = 0;
    c.basis = SCENE::Basis(SCENE::BASIS_BEZIER, false, 1);
    c.ctl_count = 2;
    c.param_count = 2;
    // The trimming curve is a straight line from (5, 5) to (6, 6), entirely outside the surface
    // range of [0, 2] x [0, 2].
    object->edit_curve_points() = {SCENE::Vector2d(5, 5), SCENE::Vector2d(6, 6)};
    object->edit_curves().push_back(c);
    object->edit_surfaces()[0].curve_count = 1;
    fixture.scene.add_leaf(fixture.transaction.store(object));
    EXPECT_EQ(fixture.regions()->size(), 0u);
    // Trimmed to part of the range, the job covers only that part.
    Bbox2d box = empty_range();
    // Edits the stored object through the pointer kept from its creation; the curve now runs
    // inside the range.
    object->edit_curve_points() = {SCENE::Vector2d(0.5, 0.25), SCENE::Vector2d(1.5, 1)};
    // Gives two results: box is extended by the untrimmed range, up to 2 in u, while the return
    // value is the part spanned by the curve, 0.5 to 1.5 in u and 0.25 to 1 in v.
    const Bbox2d trimmed = get_trimmed_surface_range(&box, *object, object->get_surfaces()[0]);
    EXPECT_DOUBLE_EQ(box.max.x, 2.0);
    EXPECT_DOUBLE_EQ(trimmed.min.x, 0.5);
    EXPECT_DOUBLE_EQ(trimmed.max.y, 1.0);
}

// Point of a patch by de Casteljau on its control grid (non-rational).
GAPLIB::Vector3f patch_point(const SCENE::Object_ffs& o, const SCENE::Surface& s, uint32_t su,
                             uint32_t sv, double a, double b)
{
    // Uses the u degree for both directions, which holds for surfaces made by add_grid_surface.
    // For 6 cubic segments param_u is 7 and a row has 19 control points.
    const uint32_t d = s.basis_u.degree, cols = (s.param_u - 1) * d + 1;
    std::vector<std::array<double, 3>> column;
    for (uint32_t j = 0; j <= d; ++j) {
        std::vector<std::array<double, 3>> row;
        for (uint32_t i = 0; i <= d; ++i) {
            // Patches share border points, so patch su starts at column su * d and patch sv at row
            // sv * d. In a cubic grid with 19 columns, patch (2, 1) starts at 1 * 3 * 19 + 2 * 3 =
            // 63.
            const auto& v = o.get_vectors()[s.ctl_index + (sv * d + j) * cols + su * d + i];
            row.push_back({v.x, v.y, v.z});
        }
        // Each pass blends neighbours and leaves one point fewer, until row[0] is the point at a.
        // Working in place is fine because row[i + 1] is read before the next step overwrites it.
        for (size_t n = row.size(); n > 1; --n)
            for (size_t i = 0; i + 1 < n; ++i)
                for (int c = 0; c < 3; ++c)
                    row[i][c] = (1 - a) * row[i][c] + a * row[i + 1][c];
        column.push_back(row[0]);
    }
    // The d + 1 row results act as control points of a curve in v, reduced the same way at b.
    for (size_t n = column.size(); n > 1; --n)
        for (size_t i = 0; i + 1 < n; ++i)
            for (int c = 0; c < 3; ++c)
                column[i][c] = (1 - b) * column[i][c] + b * column[i + 1][c];
    return GAPLIB::Vector3f(float(column[0][0]), float(column[0][1]), float(column[0][2]));
}

TEST(Ffsreg_static, every_patch_sample_lies_in_its_region_box)
{
    Fixture fixture(40);
    auto* object = new SCENE::Object_ffs;
    add_grid_surface(object, 6, 5, 3);
    std::mt19937 random(35110);
    std::uniform_real_distribution<float> bump(-2.0f, 2.0f);
    // Moves x by up to 0.4 and z by up to 2 but leaves y alone. The box computed for the flat grid
    // is then out of date, hence the recalculation below.
    for (auto& v : object->edit_vectors())
        v = SCENE::make_vector3(v.x + bump(random) * 0.2f, v.y, bump(random));
    object->bbox_recalculate(nullptr);
    auto& leaf = fixture.scene.add_leaf(fixture.transaction.store(object));
    leaf.m_has_approx = true;
    leaf.m_approx.const_u = leaf.m_approx.const_v = 1;
    auto list = fixture.regions();
    ASSERT_GT(list->size(), 4u);
    const SCENE::Surface& s = object->get_surfaces()[0];
    for (uint32_t r = 0; r < list->size(); ++r) {
        const Bbox2d range = fixture.jobs[r].range;
        // Regions are cut at segment borders and the parameters are whole numbers, so a range from
        // 2 to 4 in u visits segments 2 and 3.
        for (uint32_t su = uint32_t(range.min.x); su < uint32_t(range.max.x); ++su)
            for (uint32_t sv = uint32_t(range.min.y); sv < uint32_t(range.max.y); ++sv)
                for (int a = 0; a <= 10; ++a)
                    for (int b = 0; b <= 10; ++b) {
                        // Steps of a tenth from 0 to 1 include the patch borders, which
                        // neighbouring regions share and both boxes must hold.
                        const GAPLIB::Vector3f p = patch_point(*object, s, su, sv, a / 10.0, b / 10.0);
                        const GAP::Bbox3f& box = (*list)[r].bbox;
                        for (int i = 0; i < 3; ++i) {
                            EXPECT_GE(p[i], box.min[i] - 1e-5f);
                            EXPECT_LE(p[i], box.max[i] + 1e-5f);
                        }
                    }
    }
}

TEST(Ffsreg_static, static_list_job_reaches_the_builder_once_the_module_runs)
{
    Fixture fixture(65536);
    auto* object = new SCENE::Object_ffs;
    add_grid_surface(object, 2, 2);
    fixture.scene.add_leaf(fixture.transaction.store(object));
    const DB::Tag scene = fixture.scene.store(&fixture.transaction);
    // Held until the end of the test, so the module is available when the list job is created
    // through Gap_module and read below.
    SYSTEM::Access_module<Ffsreg_module> module;
    const DB::Tag tag = GAP::Gap_module::create_static_region_list_job(&fixture.transaction, scene, 0, true);
    DB::Access<GAP::Static_region_list> list(DB::Typed_tag<GAP::Static_region_list>(tag),
                                             &fixture.transaction);
    // Checked with ASSERT because the next line dereferences the list.
    ASSERT_TRUE(list.get_ptr());
    EXPECT_EQ(list->size(), 1u);
}

} // namespace
} // namespace FFSREG
} // namespace QV

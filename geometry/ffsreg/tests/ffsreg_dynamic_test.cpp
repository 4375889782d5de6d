// Free-form dynamic regions and kits: refinement by the camera-distance criterion, regions
// that tile the surface, boxes that hold every point of their range, the serialised form, and
// a bounded refinement when the criterion accepts nothing.
#include "geometry/ffsreg/ffsreg_dynamic.h"
#include "geometry/gap/testing/gap_fixtures.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace QV {
namespace FFSREG {
namespace {

// A bumpy surface of degree 3 with nu x nv segments over [0, nu] x [0, nv], size `scale`.
SCENE::Object_ffs* bumpy(uint32_t nu, uint32_t nv, float scale, bool rational, uint32_t seed)
{
    // The caller owns the returned object; the tests pass it on to transaction.store or keep it in
    // a unique_ptr.
    auto* object = new SCENE::Object_ffs;
    SCENE::Surface s;
    s.basis_u = s.basis_v = SCENE::Basis(SCENE::BASIS_BEZIER, rational, 3);
    s.u_max = nu;
    s.v_max = nv;
    // nu segments need nu + 1 boundaries. The u boundaries go first into the shared parameter
    // array and the v boundaries follow, so nu = 3, nv = 2 stores 0 1 2 3 0 1 2.
    s.param_u = nu + 1;
    s.param_v = nv + 1;
    for (uint32_t i = 0; i <= nu; ++i)
        object->edit_parameters().push_back(i);
    for (uint32_t i = 0; i <= nv; ++i)
        object->edit_parameters().push_back(i);
    // Neighbouring cubic segments share their border control points, hence 3 per segment plus one.
    // With nu = 3 and nv = 2 this is 10 x 7 = 70 points.
    const uint32_t cols = nu * 3 + 1, rows = nv * 3 + 1;
    s.ctl_count = cols * rows;
    std::mt19937 random(seed);
    // Weights stay positive, so the denominator of a rational point cannot reach zero.
    std::uniform_real_distribution<float> bump(-0.3f, 0.3f), weight(0.5f, 2.0f);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const float w = rational ? weight(random) : 1.0f;
            // Positions are stored multiplied by their weight: x = 1 with weight 2 is stored as 2,
            // and dividing by the weight gives 1 back. For a non-rational surface w is 1 and
            // nothing changes.
            object->add_vector(SCENE::make_vector3(scale * (c / 3.0f + bump(random)) * w,
                                                   scale * (r / 3.0f + bump(random)) * w,
                                                   scale * bump(random) * w));
            // Weights are appended in the order of the control points, so both arrays share one
            // index.
            if (rational)
                object->edit_weights().push_back(w);
        }
    object->edit_surfaces().push_back(s);
    // Must follow the loop above, since the box is computed from the control points added there.
    object->bbox_recalculate(nullptr);
    return object;
}

// A scene with its transaction and an optional camera. The transaction is declared first, so it is
// destroyed after the scene builder that was filled with its tags.
struct World {
    GAP::TESTING::Job_transaction transaction;
    GAP::TESTING::Scene_builder scene;
    World(bool camera, double distance)
    {
        if (!camera)
            return;
        CAMERA::Camera* c = new CAMERA::Camera;
        c->set_aperture(1);
        c->set_focal(1);
        c->set_aspect(1);
        c->set_clip_min(0.1f);
        c->set_resolution_x(100);
        c->set_resolution_y(100);
        TRAVERSE::Matrix4d world_to_camera = TRAVERSE::Matrix4d::identity();
        // Row 3 holds the translation: a distance of 3 puts the world origin at z = -3 in camera
        // space.
        world_to_camera(3, 2) = -distance;
        scene.camera_leaf =
            transaction.store(GAP::TESTING::make_camera_leaf(transaction.store(c), world_to_camera));
    }
    // Stores the scene and builds the list for leaf 0, so a leaf has to be added before the call.
    // The caller owns the list; object_tag, when given, receives the tag of the object the regions
    // were built from.
    std::unique_ptr<GAP::Dynamic_region_list> regions(DB::Tag* object_tag = nullptr)
    {
        const DB::Tag tag = scene.store(&transaction);
        GAPLIB::Dynamic_region_context context(&transaction, tag, 0);
        if (object_tag)
            *object_tag = context.m_object.get_tag();
        return std::unique_ptr<GAP::Dynamic_region_list>(create_dynamic_region_list(context));
    }
};

// Sums the parameter-space areas of the regions, not their surface areas. For one untrimmed
// surface over [0, nu] x [0, nv] a complete tiling adds up to nu * nv.
double area(const GAP::Dynamic_region_list& list)
{
    double sum = 0;
    for (uint32_t i = 0; i < list.size(); ++i) {
        const auto* r = static_cast<const Ffs_dynamic_region*>(list[i]);
        sum += (r->m_range.max.x - r->m_range.min.x) * (r->m_range.max.y - r->m_range.min.y);
    }
    return sum;
}

TEST(Ffsreg_dynamic, far_surface_is_one_region_and_near_one_is_refined)
{
    // Both worlds use the same seed and so the same surface; the camera distance is the one thing
    // that differs between them.
    World far_world(true, 10000);
    far_world.scene.add_leaf(far_world.transaction.store(bumpy(3, 2, 1, false, 1)));
    auto far_list = far_world.regions();
    ASSERT_EQ(far_list->size(), 1u);
    const auto* whole = static_cast<const Ffs_dynamic_region*>((*far_list)[0]);
    EXPECT_EQ(whole->m_range.max.x, 3.0);
    EXPECT_EQ(whole->m_range.max.y, 2.0);
    EXPECT_FALSE(whole->has_motion);

    World near_world(true, 3);
    near_world.scene.add_leaf(near_world.transaction.store(bumpy(3, 2, 1, false, 1)));
    auto near_list = near_world.regions();
    // The surface has 3 x 2 = 6 segments, so more than 6 regions means that refinement went on
    // inside segments instead of stopping at their borders.
    EXPECT_GT(near_list->size(), 6u);
    // The regions tile the domain without gaps or overlaps.
    EXPECT_NEAR(area(*near_list), 6.0, 1e-9);
}

TEST(Ffsreg_dynamic, refinement_without_a_camera_stops_at_a_fixed_depth)
{
    World world(false, 0);
    world.scene.add_leaf(world.transaction.store(bumpy(1, 1, 1, false, 2)));
    LOG::TESTING::Log_capture log(0xFFF);
    auto list = world.regions();
    // 4096 is 2 to the power 12, the count reached when one region and all its descendants are
    // halved twelve times.
    EXPECT_EQ(list->size(), 4096u);
    EXPECT_NEAR(area(*list), 1.0, 1e-9);
}

TEST(Ffsreg_dynamic, region_and_kit_boxes_hold_every_point_of_their_range)
{
    for (bool rational : {false, true}) {
        SCOPED_TRACE(rational);
        World world(true, 4);
        DB::Tag object_tag;
        world.scene.add_leaf(world.transaction.store(bumpy(2, 2, 1, rational, 3)));
        auto list = world.regions(&object_tag);
        ASSERT_GT(list->size(), 1u);
        // The object is fetched through the tag reported by regions(), so the boxes and the
        // sampled points come from the same data.
        DB::Access<SCENE::Object> object(DB::Typed_tag<SCENE::Object>(object_tag), &world.transaction);
        const auto& ffs = static_cast<const SCENE::Object_ffs&>(*object);
        GAP::Matrix4x4d transform = GAP::Matrix4x4d::identity();
        // Repeats the camera placement of World(true, 4), so the region box is requested in camera
        // space.
        transform(3, 2) = -4;
        for (uint32_t i = 0; i < list->size(); ++i) {
            const auto* region = static_cast<const Ffs_dynamic_region*>((*list)[i]);
            GAP::Bbox3f box = GAP::empty_bbox();
            region->get_bbox(object, nullptr, &transform, &box, nullptr);
            std::unique_ptr<GAP::Region_kit> kit(region->split(object, nullptr));
            GAP::Bbox3f parts[2];
            // The kit gets no transform, so its boxes are in object space, and it fills one box
            // per part; the array must have room for both.
            kit->get_bbox(object, nullptr, nullptr, parts, nullptr);
            const Bbox2d r = region->m_range;
            for (int a = 0; a <= 20; ++a)
                for (int b = 0; b <= 20; ++b) {
                    // 21 x 21 samples include the borders and corners of the range, where a box
                    // that is too tight would show first.
                    const double u = r.min.x + (r.max.x - r.min.x) * a / 20;
                    const double v = r.min.y + (r.max.y - r.min.y) * b / 20;
                    const GAPLIB::Vector3f p = evaluate_surface(ffs, 0, u, v);
                    const GAPLIB::Vector3f q = GAPLIB::transform_point(transform, p);
                    const auto* kit_ffs = static_cast<const Ffs_region_kit*>(kit.get());
                    const Bbox2d lower = kit_ffs->part_range(0);
                    // The lower part differs from the whole range in the split direction alone, so
                    // testing both upper limits works for a split in u or v. If u in [0, 1] is
                    // halved, u = 0.5 counts as part 0 and u = 0.55 as part 1.
                    const int part = (u <= lower.max.x && v <= lower.max.y) ? 0 : 1;
                    for (int k = 0; k < 3; ++k) {
                        // The region box is compared with the transformed point q and the kit box
                        // with the untransformed p. The margin of 1e-5 absorbs float rounding.
                        EXPECT_GE(q[k], box.min[k] - 1e-5f);
                        EXPECT_LE(q[k], box.max[k] + 1e-5f);
                        EXPECT_GE(p[k], parts[part].min[k] - 1e-5f);
                        EXPECT_LE(p[k], parts[part].max[k] + 1e-5f);
                    }
                }
        }
    }
}

TEST(Ffs_region_kit, halves_the_longer_direction_and_tessellates_by_level)
{
    std::unique_ptr<SCENE::Object_ffs> object(bumpy(1, 4, 1, false, 4));
    // Flattens the surface and stretches it to about 12 units along v against 1 along u, which
    // makes v the clear choice for the split.
    for (auto& v : object->edit_vectors())
        v = SCENE::make_vector3(v.x, v.y * 3, 0); // longer along v
    Bbox2d range;
    range.min = qv::math::Vector<double, 2>(0, 0);
    range.max = qv::math::Vector<double, 2>(1, 4);
    const Ffs_region_kit kit(*object, 0, range, true, false);
    EXPECT_EQ(kit.m_split_dir, 1u);
    EXPECT_EQ(kit.get_part_count(), 2);
    // The v range 0 to 4 is cut at its middle, 2, while both parts keep the full u range.
    EXPECT_EQ(kit.part_range(0).max.y, 2.0);
    EXPECT_EQ(kit.part_range(1).min.y, 2.0);
    EXPECT_EQ(kit.part_range(1).max.x, 1.0);
    GAP::TESTING::Job_transaction transaction;
    // release() hands the object to the transaction; keeping it in the unique_ptr as well would
    // give it two owners.
    const DB::Tag tag = transaction.store(object.release());
    DB::Access<SCENE::Object> access(DB::Typed_tag<SCENE::Object>(tag), &transaction);
    // Splitting off part 1 gives a kit for the upper half, which starts at v = 2 and inherits the
    // motion flag passed to the constructor above.
    std::unique_ptr<GAP::Region_kit> upper(kit.split(access, nullptr, 1));
    EXPECT_TRUE(upper->has_motion());
    EXPECT_EQ(static_cast<Ffs_region_kit*>(upper.get())->m_range.min.y, 2.0);
    std::unique_ptr<SCENE::Object_tri> level0(kit.tessellate(access, nullptr, 0, 0));
    std::unique_ptr<SCENE::Object_tri> level3(kit.tessellate(access, nullptr, 0, 3));
    // Each level halves the cells in both directions: level 0 is one cell of 2 triangles, level 3
    // is 8 x 8 cells, or 2 * 64 = 128.
    EXPECT_EQ(level0->get_tri_count(), 2u);
    EXPECT_EQ(level3->get_tri_count(), 128u);
    LOG::TESTING::Log_capture log(0xFFF);
    kit.dump();
    EXPECT_NE(log.all_text().find("Ffs_region_kit with 2 regions"), std::string::npos);
}

TEST(Ffs_dynamic_region, travels_in_its_list_by_its_class_id)
{
    // The class id is made known in two places: to the region list and, below, to the manager that
    // creates objects through the factory while reading.
    GAP::Dynamic_region_list::register_region_class(Ffs_dynamic_region::CLASS_ID);
    std::unique_ptr<SERIAL::Deserialization_manager> manager(
        SERIAL::Deserialization_manager::create());
    manager->register_class(Ffs_dynamic_region::CLASS_ID, &Ffs_dynamic_region::factory);
    Bbox2d range;
    // These values are exact in binary, so the range can be compared with EXPECT_EQ after the
    // round trip.
    range.min = qv::math::Vector<double, 2>(0.25, 1.5);
    range.max = qv::math::Vector<double, 2>(0.75, 2.0);
    GAP::Dynamic_region_list list;
    list.append(new Ffs_dynamic_region(DB::Tag(12), 3, range));
    SERIAL::Buffer_serializer out;
    list.serialize(&out);
    const std::vector<uint8_t> bytes(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
    // The terms add up to 59 bytes; the last, 32, is the four doubles of the range. The bytes
    // compared next start at 12, right after the first two terms.
    ASSERT_EQ(bytes.size(), 4u + 8 + 4 + 7 + 4 + 32);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 16),
              (std::vector<uint8_t>{0x5F, 0x70, 0x98, 0x72}));
    SERIAL::Buffer_deserializer in(manager.get());
    GAP::Dynamic_region_list back;
    ASSERT_TRUE(in.deserialize(&back, bytes.data(), bytes.size()));
    ASSERT_EQ(back.size(), 1u);
    const auto* r = static_cast<const Ffs_dynamic_region*>(back[0]);
    EXPECT_EQ(r->object_tag.get_uint(), 12u);
    EXPECT_EQ(r->m_surface, 3u);
    EXPECT_EQ(r->m_range.min.y, 1.5);
    EXPECT_EQ(r->m_range.max.x, 0.75);
}

} // namespace
} // namespace FFSREG
} // namespace QV

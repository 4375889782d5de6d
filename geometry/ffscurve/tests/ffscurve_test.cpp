// Trim-curve loops: their serialised form, boxes, resizing, and the job that approximates the
// trimming curves of one surface of a leaf.
#include "geometry/ffscurve/ffscurve.h"
#include "geometry/gap/testing/gap_fixtures.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

namespace QV {
namespace FFSCURVE {
namespace {

// Copies the bytes out, because the buffer belongs to the local serializer and ends with it.
std::vector<uint8_t> bytes_of(const SERIAL::Serializable& object)
{
    SERIAL::Buffer_serializer out;
    object.serialize(&out);
    return std::vector<uint8_t>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

TEST(Curve_approx, serialises_loops_of_points_bit_for_bit)
{
    Curve_approx empty;
    // Without loops only the count is written, as four bytes.
    EXPECT_EQ(bytes_of(empty), (std::vector<uint8_t>{0, 0, 0, 0}));
    Curve_approx one;
    one.resize(1);
    one.get_loop_ptr(0)->m_type = 0;
    one.get_loop_ptr(0)->m_points.push_back(Curve_point(1.0, 1.5, 2.5));
    const std::vector<uint8_t> expected = {
        0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1,
        0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 0x40, 0x04, 0, 0, 0, 0, 0, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(bytes_of(one), expected);
    EXPECT_EQ(one.get_size(), 32u);
    std::unique_ptr<SERIAL::Deserialization_manager> manager(
        SERIAL::Deserialization_manager::create());
    SERIAL::Buffer_deserializer in(manager.get());
    Curve_approx back;
    ASSERT_TRUE(in.deserialize(&back, expected.data(), expected.size()));
    ASSERT_EQ(back.get_nloops(), 1u);
    EXPECT_EQ(back.get_loop(0).m_points[0].m_v, 2.5);
    // Reading restores the points but leaves the box empty, with its minimum at the largest
    // double, so set_bbox has to run before the box is used.
    EXPECT_EQ(back.get_loop(0).m_bbox.min[0], DBL_MAX);
    // A point count the input cannot hold is refused.
    std::vector<uint8_t> huge = {0, 0, 0, 1, 0, 0, 0, 0, 0x0F, 0xFF, 0xFF, 0xFF};
    LOG::TESTING::Log_capture log(0xFFF);
    Curve_approx refused;
    EXPECT_FALSE(in.deserialize(&refused, huge.data(), huge.size()));
    // A refused read must not leave a partly filled element behind.
    EXPECT_EQ(refused.get_nloops(), 0u);
}

TEST(Curve_loop, box_grows_by_its_points_and_new_loops_are_untyped)
{
    Curve_loop loop(1);
    // Over no points the box comes out inverted, with the maximum at the lowest double, so
    // whichever point comes first sets both bounds.
    loop.set_bbox();
    EXPECT_EQ(loop.m_bbox.max[0], -DBL_MAX);
    loop.m_points.push_back(Curve_point(0, 1, 2));
    loop.m_points.push_back(Curve_point(1, 4, 1));
    loop.set_bbox();
    // From (1, 2) and (4, 1) each axis takes its own extremes: u runs from 1 to 4 and v from 1 to
    // 2, although no single point holds both minima.
    EXPECT_EQ(loop.m_bbox.min[0], 1.0);
    EXPECT_EQ(loop.m_bbox.max[0], 4.0);
    EXPECT_EQ(loop.m_bbox.min[1], 1.0);
    EXPECT_EQ(loop.m_bbox.max[1], 2.0);
    Curve_approx approx;
    approx.resize(1);
    approx.get_loop_ptr(0)->m_type = 0;
    // Growing the list keeps the type already set on loop 0. New loops get 4, which lies outside
    // the types 0 to 3 that the curves in these tests carry.
    approx.resize(3);
    EXPECT_EQ(approx.get_loop(0).m_type, 0);
    EXPECT_EQ(approx.get_loop(2).m_type, 4);
    EXPECT_TRUE(approx.get_loop(2).m_points.empty());
    // The flags follow from the constructor used: 1 for t alone, 3 when u and v are given too, and
    // 11 when three more values follow.
    const Curve_point full(2.0, 1, 1, 8, 5, 6);
    EXPECT_EQ(full.m_flags, 11u);
    EXPECT_EQ(Curve_point(3.0).m_flags, 1u);
}

// A unit square patch trimmed by a rational quarter circle and a straight segment.
SCENE::Object_ffs* trimmed_patch()
{
    // The caller receives the allocation; the test passes it straight to the transaction's store.
    auto* object = new SCENE::Object_ffs;
    SCENE::Surface s;
    s.basis_u = s.basis_v = SCENE::Basis(SCENE::BASIS_BEZIER, false, 1);
    s.param_u = s.param_v = 2;
    s.u_max = s.v_max = 1;
    s.ctl_count = 4;
    s.first_curve = 0;
    s.curve_count = 2;
    // The first two values serve as the u parameters of the surface and the next two as its v
    // parameters, two for each direction.
    for (double v : {0.0, 1.0, 0.0, 1.0})
        object->edit_parameters().push_back(v);
    for (int i = 0; i < 4; ++i)
        object->add_vector(SCENE::make_vector3(float(i & 1), float(i >> 1), 0));
    object->edit_surfaces().push_back(s);
    const double h = std::sqrt(0.5);
    SCENE::Curve arc;
    arc.type = 0;
    arc.basis = SCENE::Basis(SCENE::BASIS_BEZIER, true, 2);
    // Taken before the two values below are appended, so the index points at the first of them.
    arc.param_index = uint32_t(object->get_parameters().size());
    arc.param_count = 2;
    arc.max = 1;
    arc.ctl_index = 0;
    arc.ctl_count = 3;
    object->edit_parameters().push_back(0);
    object->edit_parameters().push_back(1);
    // Weighted form: (1, 0), (1, 1) * h, (0, 1).
    object->edit_curve_points() = {SCENE::Vector2d(1, 0), SCENE::Vector2d(h, h),
                                   SCENE::Vector2d(0, 1)};
    object->edit_curve_weights() = {1, h, 1};
    object->edit_curves().push_back(arc);
    SCENE::Curve line;
    line.type = 2;
    line.basis = SCENE::Basis(SCENE::BASIS_BEZIER, false, 1);
    // Both curves run from 0 to 1 with two parameters, so the line reuses the arc's entries
    // instead of adding its own.
    line.param_index = arc.param_index;
    line.param_count = 2;
    line.max = 1;
    // The line's points follow the three of the arc. It starts at (0, 1), where the arc ends, and
    // returns to (1, 0), which closes the loop.
    line.ctl_index = 3;
    line.ctl_count = 2;
    object->edit_curve_points().push_back(SCENE::Vector2d(0, 1));
    object->edit_curve_points().push_back(SCENE::Vector2d(1, 0));
    // The line is not rational, but the weight list runs parallel to the points, so it gets a
    // weight of 1 for each of its two points.
    object->edit_curve_weights().push_back(1);
    object->edit_curve_weights().push_back(1);
    object->edit_curves().push_back(line);
    return object;
}

TEST(Curve_approx_job, loops_follow_the_trimming_curves_of_the_surface)
{
    GAP::TESTING::Job_transaction transaction;
    GAP::TESTING::Scene_builder scene;
    auto& leaf = scene.add_leaf(transaction.store(trimmed_patch()));
    leaf.m_has_approx_curve = true;
    leaf.m_approx_curve.method = SCENE::Approx::PARAMETRIC;
    // The constant counts samples per degree and span: 8 * 2 = 16 for the arc of degree 2 and 8 *
    // 1 = 8 for the line.
    leaf.m_approx_curve.const_u = 8;
    const DB::Tag scene_tag = scene.store(&transaction);
    Curve_approx_job job(scene_tag, 0, 0);
    // The test owns the element that execute returns; the typed pointer below only borrows it.
    std::unique_ptr<DB::Element_base> element(job.execute(&transaction));
    auto* approx = static_cast<Curve_approx*>(element.get());
    // The arc (type 0) and the line continuing it (type 2) make one loop.
    ASSERT_EQ(approx->get_nloops(), 1u);
    const Curve_loop& loop = *approx->const_get_loop_ptr(0);
    EXPECT_EQ(loop.m_type, 0);
    // 16 samples along the arc and its end, then 8 along the line and its end.
    ASSERT_EQ(loop.m_points.size(), 17u + 9u);
    for (size_t i = 0; i < 17; ++i) {
        const Curve_point& p = loop.m_points[i];
        EXPECT_NEAR(std::hypot(p.m_u, p.m_v), 1.0, 1e-12);
        EXPECT_EQ(p.m_flags, 3u);
        EXPECT_NEAR(p.m_t, i / 16.0, 1e-15);
    }
    // The line starts at index 17 by repeating the arc's end (0, 1), so the joint is in the list
    // twice. Along the line u + v stays 1.
    for (size_t i = 17; i < loop.m_points.size(); ++i)
        EXPECT_NEAR(loop.m_points[i].m_u + loop.m_points[i].m_v, 1.0, 1e-15);
    EXPECT_NEAR(loop.m_points.back().m_u, 1.0, 1e-15);

    // Beyond the surfaces: an empty element and no message.
    LOG::TESTING::Log_capture log(0xFFF);
    // The object has one surface, so index 5 is out of range. The log is checked for this case
    // before the transaction is closed, because the same capture then receives the abort message.
    std::unique_ptr<DB::Element_base> none(Curve_approx_job(scene_tag, 0, 5).execute(&transaction));
    EXPECT_EQ(static_cast<Curve_approx*>(none.get())->get_nloops(), 0u);
    EXPECT_EQ(log.all_text().find("aborted"), std::string::npos);
    transaction.open = false;
    // Leaf 3 and surface 1 do not exist in the scene either, but the closed transaction is what
    // gets reported. Two different numbers show that the message does not swap them.
    std::unique_ptr<DB::Element_base> closed(Curve_approx_job(scene_tag, 3, 1).execute(&transaction));
    EXPECT_EQ(static_cast<Curve_approx*>(closed.get())->get_nloops(), 0u);
    EXPECT_NE(log.all_text().find(
                  "Transaction is aborted: aborted curve approximation job with leaf index 3 surface 1"),
              std::string::npos);
}

TEST(Curve_approx_job, serialised_form_adds_the_surface)
{
    const Curve_approx_job job(DB::Tag(0x1234), 7, 9);
    const std::vector<uint8_t> bytes = bytes_of(job);
    // The first 14 bytes are checked by their number alone. The last 12 hold the tag, 7 and 9, all
    // different, so a change in their order would fail the comparison.
    ASSERT_EQ(bytes.size(), 14u + 12u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 14, bytes.end()),
              (std::vector<uint8_t>{0, 0, 0x12, 0x34, 0, 0, 0, 7, 0, 0, 0, 9}));
}

} // namespace
} // namespace FFSCURVE
} // namespace QV

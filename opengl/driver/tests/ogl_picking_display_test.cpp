// Picking through the selection mode: hits come nearest first with their world positions, and
// a pick whose hits overflow the selection buffer is drawn again with more room, so that the
// nearest object is never among the dropped records.
#include "opengl/driver/ogl_picking.h"

#include "opengl/testing/ogl_test_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace QV {
namespace OPENGL {
namespace {

using V2 = qv::math::Vector<float, 2>;

class Picking_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.ready()) << gl.problem();
        target = gl.bind_rgba_target(64, 64, "picking");
        ASSERT_TRUE(target);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, 0, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override
    {
        if (target)
            target->unbind();
    }
    // A quad over the whole view at world depth z (the camera looks down -z from the origin).
    static void quad(float z)
    {
        glBegin(GL_QUADS);
        glVertex3f(-1, -1, z);
        glVertex3f(1, -1, z);
        glVertex3f(1, 1, z);
        glVertex3f(-1, 1, z);
        glEnd();
    }
    // Picks at the centre, drawing object i at depth -depths[i] in the given order, and draws
    // again as long as end_hits asks for it.
    std::vector<Ogl_picking::Hit> pick(const std::vector<float>& depths, const std::vector<unsigned>& order,
                                       int* passes)
    {
        std::vector<Ogl_picking::Hit> hits;
        *passes = 0;
        bool complete = false;
        while (!complete && *passes < 8) {
            qv::math::Matrix<double, 4, 4> matrix;
            picking.init(unsigned(depths.size()), V2(32, 32), V2(3, 3), matrix);
            for (unsigned i : order) {
                picking.set_id(i);
                quad(-depths[i]);
            }
            complete = picking.end_hits(&hits);
            ++*passes;
        }
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, 0, 10);
        glMatrixMode(GL_MODELVIEW);
        return hits;
    }

    TESTING::Ogl_test_context gl;
    std::unique_ptr<Ogl_framebuffer> target;
    Ogl_picking picking{nullptr};
};

TEST_F(Picking_test, the_nearer_of_two_comes_first_with_its_position)
{
    int passes = 0;
    const std::vector<Ogl_picking::Hit> hits = pick({5.0f, 2.0f}, {0, 1}, &passes);
    ASSERT_EQ(2u, hits.size());
    EXPECT_EQ(1, passes);
    EXPECT_EQ(1u, hits[0].name);
    EXPECT_EQ(0u, hits[1].name);
    EXPECT_LT(hits[0].depth, hits[1].depth);
    EXPECT_NEAR(-2.0, hits[0].position[2], 1e-4);
    EXPECT_NEAR(0.0, hits[0].position[0], 0.05);
    EXPECT_NEAR(-5.0, hits[1].position[2], 1e-4);
}

TEST_F(Picking_test, nothing_under_the_region_gives_no_hits)
{
    qv::math::Matrix<double, 4, 4> matrix;
    picking.init(1, V2(32, 32), V2(3, 3), matrix);
    picking.set_id(0);
    glBegin(GL_QUADS); // off to the side of the pick region
    glVertex3f(0.8f, 0.8f, -1), glVertex3f(1, 0.8f, -1), glVertex3f(1, 1, -1), glVertex3f(0.8f, 1, -1);
    glEnd();
    std::vector<Ogl_picking::Hit> hits(3);
    EXPECT_TRUE(picking.end_hits(&hits));
    EXPECT_TRUE(hits.empty());
}

TEST_F(Picking_test, buffers_hold_sixteen_integers_an_object_up_to_256)
{
    const struct {
        unsigned objects;
        std::size_t size;
    } cases[] = {{1, 16}, {16, 256}, {17, 256}, {0x10000001u, 256}};
    for (const auto& c : cases)
        EXPECT_EQ(c.size, picking.buffer_size(c.objects)) << c.objects;
}

// Among 100 objects, more hits than a first buffer holds: the nearest is drawn last, so the
// full buffer drops it and the pick must grow and go again to find it.
TEST_F(Picking_test, the_nearest_of_a_hundred_survives_a_full_buffer)
{
    std::vector<float> depths(100);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(1.5f, 9.5f);
    for (float& d : depths)
        d = spread(random);
    depths[42] = 1.0f;
    std::vector<unsigned> order(100);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), random);
    order.erase(std::find(order.begin(), order.end(), 42u));
    order.push_back(42);
    int passes = 0;
    const std::vector<Ogl_picking::Hit> hits = pick(depths, order, &passes);
    EXPECT_EQ(2, passes);
    ASSERT_EQ(100u, hits.size());
    EXPECT_EQ(42u, hits[0].name);
    for (std::size_t i = 1; i < hits.size(); ++i)
        EXPECT_LE(hits[i - 1].depth, hits[i].depth);
    // The larger buffer stays, so the next pick of as many objects needs one pass.
    EXPECT_GE(picking.buffer_size(100), 400u);
    pick(depths, order, &passes);
    EXPECT_EQ(1, passes);
}

} // namespace
} // namespace OPENGL
} // namespace QV

// Mesa's selection mode makes a result buffer that its context does not free when it is
// destroyed; it is the driver's, not ours.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\n"
           "leak:libgallium\n";
}

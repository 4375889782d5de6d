// Picking through the selection mode: hits come nearest first with their world positions, and
// a pick whose hits overflow the selection buffer is drawn again with more room, so that the
// nearest object is never among the dropped records.
#include "opengl/driver/ogl_picking.h"

#include "opengl/testing/ogl_test_context.h"
#include "scene/assembly/testing/loaded_world.h"
#include "scene/element/instance.h"
#include "scene/element/scene_object_tri.h"
#include "scene/render/data/render_scene_data.h"
#include "scene/traverse/traverse_access.h"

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


// Two instances of a square in a traversed scene, the far one drawn first: the nearer comes
// first, named by its object, with its world position and the path of its instance.
TEST_F(Picking_test, scene_picks_name_the_nearer_object_first)
{
    typedef qv::math::Matrix<double, 4, 4> Matrix4d;
    ASSEMBLY::TESTING::Loaded_world world(
        "picking", [](DB::Transaction* tx, SCENE::Assembly_base* assembly, GROUP::Group* root) {
            auto* square = new SCENE::Object_tri;
            square->add_vector(SCENE::make_vector3(-1, -1, 0));
            square->add_vector(SCENE::make_vector3(1, -1, 0));
            square->add_vector(SCENE::make_vector3(1, 1, 0));
            square->add_vector(SCENE::make_vector3(-1, 1, 0));
            square->add_tri(SCENE::Tri{{0, 1, 2}});
            square->add_tri(SCENE::Tri{{0, 2, 3}});
            const DB::Tag mesh = assembly->store_member(tx, "square", square, 0);
            // Instance transforms map world to object: these sit at z = -6 and z = -2.
            Matrix4d far_away = Matrix4d::identity(), near_by = Matrix4d::identity();
            far_away(3, 2) = 6;
            near_by(3, 2) = 2;
            root->attach(assembly->store_member(tx, "far_square", new INSTANCE::Instance(mesh, &far_away), 0));
            root->attach(assembly->store_member(tx, "near_square", new INSTANCE::Instance(mesh, &near_by), 0));
        });
    ASSERT_TRUE(world.started) << world.log.all_text();
    const DB::Tag scene = world.load_and_traverse("squares");
    ASSERT_TRUE(scene.is_valid()) << world.log.all_text();
    gl.rc()->make_current();
    const TRAVERSE::Access_scene traversed(scene, world.transaction);
    std::vector<TRAVERSE::Leaf_id> leaves;
    std::vector<double> depths;
    for (std::uint64_t i = 0; i < traversed.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL); ++i) {
        const TRAVERSE::Leaf_id id(TRAVERSE::Leaf_id::TOP_LEVEL, std::uint32_t(i));
        leaves.push_back(id);
        depths.push_back(traversed.get_leaf_object(id).get_obj2world()(3, 2));
    }
    ASSERT_EQ(2u, leaves.size());
    const std::size_t nearer = depths[0] > depths[1] ? 0 : 1;
    qv::math::Matrix<double, 4, 4> matrix;
    picking.init(2, V2(32, 32), V2(3, 3), matrix);
    for (std::size_t i : {1 - nearer, nearer}) {
        picking.set_id(unsigned(i));
        quad(float(depths[i]));
    }
    std::vector<RENDER::Pick_result> results;
    EXPECT_TRUE(picking.end(traversed, leaves, &results));
    ASSERT_EQ(2u, results.size());
    EXPECT_EQ("square", results[0].m_name);
    EXPECT_EQ("square", results[1].m_name);
    auto path_names = [&](const RENDER::Pick_result& r) {
        std::string names;
        for (const DB::Tag& tag : r.m_path)
            if (const char* name = world.transaction->tag_to_name(tag))
                names += std::string(name) + " ";
        return names;
    };
    EXPECT_NE(std::string::npos, path_names(results[0]).find("near_square")) << path_names(results[0]);
    EXPECT_NE(std::string::npos, path_names(results[1]).find("far_square")) << path_names(results[1]);
    EXPECT_NEAR(-2.0, results[0].m_position[2], 1e-4);
    EXPECT_NEAR(-6.0, results[1].m_position[2], 1e-4);
    EXPECT_FALSE(results[0].m_path.empty());
    // Without a result array the hits are still read and the buffer let go.
    picking.init(2, V2(32, 32), V2(3, 3), matrix);
    quad(-2.0f);
    EXPECT_TRUE(picking.end(traversed, leaves, nullptr));
    // A name past the list of leaves gives a result without a name or path.
    picking.init(1, V2(32, 32), V2(3, 3), matrix);
    picking.set_id(7);
    quad(-2.0f);
    EXPECT_TRUE(picking.end(traversed, leaves, &results));
    ASSERT_EQ(1u, results.size());
    EXPECT_TRUE(results[0].m_name.empty());
    EXPECT_TRUE(results[0].m_path.empty());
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

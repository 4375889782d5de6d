// The processor's side of stencil shadow volumes: which counting a box's volume needs for an
// eye (depth-fail wherever the eye may lie in it), where a light stands for its volumes, and
// the neighbours of a mesh's triangles with whether the mesh is closed.
#include "hwrender/gpurender/hw_shadow_volumes.h"

#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"
#include "scene/traverse/traverse_leaves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using QV::HWLIB::Hw_shadow_volumes;

TEST(Shadow_volumes, the_eye_in_a_box_volume_asks_for_depth_fail)
{
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    struct Case {
        const char* what;
        float eye[3];
        float light[4];
        bool inside;
    };
    const Case cases[] = {
        {"eye in the box", {0.5f, 0, 0}, {0, 10, 0, 1}, true},
        {"light in the box", {0, 20, 0}, {0, 0.5f, 0, 1}, true},
        {"eye below the box, away from the light", {0, -5, 0}, {0, 10, 0, 1}, true},
        {"eye between the light and the box", {0, 5, 0}, {0, 10, 0, 1}, false},
        {"eye beside the cone", {8, -5, 0}, {0, 10, 0, 1}, false},
        {"eye at the light", {0, 10, 0}, {0, 10, 0, 1}, true},
        // A directional light shining down: the volume is the box's column below it.
        {"eye under a box lit from above", {0.5f, -7, 0.5f}, {0, 1, 0, 0}, true},
        {"eye beside the column", {3, -7, 0}, {0, 1, 0, 0}, false},
        {"light shining away from the eye", {0, -7, 0}, {0, -1, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.inside, Hw_shadow_volumes::pos_in_bbox_vol(lo, hi, c.eye, c.light)) << c.what;
}

TEST(Shadow_volumes, a_light_stands_at_its_origin_or_towards_its_axis)
{
    QV::TRAVERSE::Leaf_light leaf;
    leaf.m_obj2world = QV::TRAVERSE::Matrix4d::identity();
    leaf.m_obj2world(2, 0) = 0.0;
    leaf.m_obj2world(2, 2) = 2.0; // a scaled axis comes out unit long
    leaf.m_obj2world(3, 0) = 4.0;
    leaf.m_obj2world(3, 1) = 5.0;
    float p[4];
    Hw_shadow_volumes::get_lightpos(leaf, 1, p);
    EXPECT_FLOAT_EQ(4.0f, p[0]);
    EXPECT_FLOAT_EQ(5.0f, p[1]);
    EXPECT_FLOAT_EQ(1.0f, p[3]);
    Hw_shadow_volumes::get_lightpos(leaf, 2, p);
    EXPECT_FLOAT_EQ(1.0f, p[2]);
    EXPECT_FLOAT_EQ(0.0f, p[0]);
    EXPECT_FLOAT_EQ(0.0f, p[3]);
}

// The unit cube with shared corners, faces counter-clockwise seen from outside.
QV::SCENE::Object_tri* cube(bool drop_a_face)
{
    auto* mesh = new QV::SCENE::Object_tri;
    for (int i = 0; i < 8; ++i)
        mesh->add_vector(QV::SCENE::make_vector3((i & 4) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 1) ? 0.5f : -0.5f));
    const std::uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                       {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (int f = drop_a_face ? 1 : 0; f < 6; ++f) {
        mesh->add_tri(QV::SCENE::Tri{{faces[f][0], faces[f][1], faces[f][2]}});
        mesh->add_tri(QV::SCENE::Tri{{faces[f][0], faces[f][2], faces[f][3]}});
    }
    return mesh;
}

TEST(Shadow_volumes, neighbours_close_a_cube_and_leave_a_box_without_its_lid_open)
{
    for (bool lid_missing : {false, true}) {
        std::unique_ptr<QV::SCENE::Object_tri> mesh(cube(lid_missing));
        const QV::SCENE::Access_object<QV::SCENE::Object_tri> object(mesh.get(), nullptr);
        bool open = !lid_missing;
        const std::vector<int> n = Hw_shadow_volumes::neighbours(object, &open);
        const std::size_t triangles = mesh->get_corner_count() / 3;
        ASSERT_EQ(3 * triangles, n.size());
        EXPECT_EQ(lid_missing, open);
        int missing = 0;
        for (std::size_t t = 0; t < triangles; ++t)
            for (int e = 0; e < 3; ++e) {
                const int across = n[3 * t + std::size_t(e)];
                if (across < 0) {
                    ++missing;
                    continue;
                }
                ASSERT_LT(std::size_t(across), triangles);
                // The neighbour names this triangle back.
                bool back = false;
                for (int k = 0; k < 3; ++k)
                    back = back || n[3 * std::size_t(across) + std::size_t(k)] == int(t);
                EXPECT_TRUE(back) << t << " " << e;
            }
        EXPECT_EQ(lid_missing ? 4 : 0, missing);
    }
}

} // namespace

// Each kind of object a scene file can hold takes the whole road: the text importer reads it
// into an assembly, the traversal starts the approximation module and the tessellators that
// serve the kind, and the two ray tracers render it. The first hit of every camera ray in
// "rt_bsp" (its depth canvas) and in "rt_rt" (its pick) is compared with Embree's first hit on
// the same tessellation, read back from the traversed scene's region meshes, so that the
// tessellators and the tracers are checked apart. A ray on which they disagree must graze an
// edge or a vertex of some triangle, which is checked in double precision.
#include "road_embree.h"
#include "road_modules.h"
#include "road_scenes.h"
#include "geometry/ffsreg/ffsreg.h"
#include "geometry/ffstess/ffstess.h"
#include "geometry/gap/gap.h"
#include "geometry/topology/topology_dual.h"
#include "geometry/sdstess/sdstess.h"
#include "geometry/triangulate/triangulate.h"
#include "geometry/triqreg/triqreg.h"
#include "impexp/core/impexp.h"
#include "impexp/qvtext/qv_importer.h"
#include "raytrace/ral/ral_scene.h"
#include "raytrace/rtrt/rtrt_module.h"
#include "raytrace/rtrt/rtrt_render_data.h"
#include "raytrace/rtrt/testing/rtrt_scenes.h"
#include "raytrace/swrc/swrc_module.h"
#include "scene/assembly/assembly_access.h"
#include "scene/element/camera.h"
#include "scene/render/testing/named_target.h"
#include "scene/render/testing/render_world.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV;

// Each registration comes with its implementation, which nothing here calls; one reference each
// keeps it linked, so that the modules that start others by name find it.
const void* volatile keep_registrations[] = {
    reinterpret_cast<const void*>(&TRIANGULATE::Triangulate_module::get_instance),
    reinterpret_cast<const void*>(&SDSTESS::Sdstess_module::get_instance),
    reinterpret_cast<const void*>(&FFSREG::Ffsreg_module::get_instance),
    reinterpret_cast<const void*>(&FFSTESS::Ffstess_module::get_instance),
};

const int W = 64, H = 48;

// The camera looks down -z from (0, 0, 8) and sees about ±4 by ±3 around the origin; the
// object stands at the origin, turned so that its depth varies across the picture. In a moving
// group it stands turned the same way inside a group that is itself turned a quarter about z
// and moved back by 0.5, so that the group's space is neither the world's nor the object's.
std::string scene_text(const std::string& object, bool moving)
{
    const std::string placed =
        "instance \"i_obj\" \"obj\" transform 0.906308 0 -0.422618 0 "
        "0.144544 0.939693 0.309976 0 0.397131 -0.342020 0.851651 0 0 0 0 1 end instance\n";
    const std::string top = moving ? "i_moving" : "i_obj";
    return "options \"opt\" end options\n"
           "camera \"cam\" resolution 64 48 focal 1 aperture 1 aspect 1.3333333 end camera\n"
           "instance \"cam_inst\" \"cam\" transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 -8 1 end instance\n"
           "material \"mat\" end material\n" +
           object + placed +
           (moving ? "instgroup \"moving\" \"i_obj\" end instgroup\n"
                     "instance \"i_moving\" \"moving\" movable on "
                     "transform 0 1 0 0 -1 0 0 0 0 0 1 0 0 0 0.5 1 end instance\n"
                   : "") +
           "instgroup \"root\" \"cam_inst\" \"" + top + "\" end instgroup\n"
           "render \"root\" \"cam_inst\" \"opt\"\n";
}

struct Kind {
    const char* name;
    const char* object;
    // Points in the object's own space where the ray from the eye must meet the surface, or,
    // inside a hole, must find nothing.
    struct Probe {
        double point[3];
        bool on_surface;
    } probes[2];
    int probe_count;
    // A closed triangle mesh of that many triangles, whose dual graph gives each of them three
    // neighbours; 0 for other kinds.
    unsigned closed_triangles = 0;
};

// The faces of an octahedron, outwards, as the control mesh of a subdivision surface.
#define OCTAHEDRON_FACES                                                                      \
    "p 0 2 4 p 2 1 4 p 1 3 4 p 3 0 4 p 2 0 5 p 1 2 5 p 3 1 5 p 0 3 5\n"

const Kind KINDS[] = {
    {"a triangle mesh",
     "object \"obj\" visible shadow\n"
     "    trilist vertex 6 p triangle 8\n"
     "    [ 2 0 0  -2 0 0  0 2 0  0 -2 0  0 0 2  0 0 -2 ]\n"
     "    [ 0 2 4  2 1 4  1 3 4  3 0 4  2 0 5  1 2 5  3 1 5  0 3 5 ]\n"
     "    end trilist\n"
     "end object\n",
     {{{0.5, 0.5, 1.0}, true}},
     1,
     8},
    {"polygons with a hole",
     "object \"obj\" visible shadow\n"
     "    group\n"
     "        -3 -2 -1.3  3 -2 0.5  3 2 1.3  -3 2 -0.5\n"
     "        -1 -1 -0.5  1 -1 0.1  1 1 0.5  -1 1 -0.1\n"
     "        -2.5 -3 -1  -0.5 -3 -0.4  -0.5 -2.4 -0.3  -2 -2.4 -0.9  -2.2 -2.7 -0.5\n"
     "        v 0 v 1 v 2 v 3 v 4 v 5 v 6 v 7 v 8 v 9 v 10 v 11 v 12\n"
     "        p 0 1 2 3 hole 4 5 6 7\n"
     "        p 8 9 10 11 12\n"
     "    end group\n"
     "end object\n",
     {{{2, 1.5, 0.9}, true}, {{0, 0, 0}, false}},
     2},
    {"a subdivision surface of quads",
     "object \"obj\" visible shadow\n"
     "    group\n"
     "        -2 -2 -2  2 -2 -2  2 2 -2  -2 2 -2\n"
     "        -2 -2 2  2 -2 2  2 2 2  -2 2 2\n"
     "        v 0 v 1 v 2 v 3 v 4 v 5 v 6 v 7\n"
     "        subdivision surface \"s\"\n"
     "            p 0 3 2 1 p 4 5 6 7 p 0 1 5 4 p 1 2 6 5 p 2 3 7 6 p 3 0 4 7\n"
     "        end subdivision surface\n"
     "        approximate subdivision surface parametric 3 \"s\"\n"
     "    end group\n"
     "end object\n",
     {},
     0},
    {"a subdivision surface of triangles with a crease",
     "object \"obj\" visible shadow\n"
     "    group\n"
     "        3 0 0  -3 0 0  0 3 0  0 -3 0  0 0 3  0 0 -3\n"
     "        v 0 v 1 v 2 v 3 v 4 v 5\n"
     "        subdivision surface \"s\"\n"
     "            " OCTAHEDRON_FACES
     "            crease 2 4 1\n"
     "        end subdivision surface\n"
     "        approximate subdivision surface parametric 3 \"s\"\n"
     "    end group\n"
     "end object\n",
     {},
     0},
    {"a bicubic surface",
     "object \"obj\" visible shadow\n"
     "    basis \"bez3\" bezier 3\n"
     "    group\n"
     "        -3 -2 0  -1 -2 0.5  1 -2 0.5  3 -2 0\n"
     "        -3 -0.667 0.5  -1 -0.667 2  1 -0.667 -1  3 -0.667 0.5\n"
     "        -3 0.667 0.5  -1 0.667 -1  1 0.667 2  3 0.667 0.5\n"
     "        -3 2 0  -1 2 0.5  1 2 0.5  3 2 0\n"
     "        v 0 v 1 v 2 v 3 v 4 v 5 v 6 v 7 v 8 v 9 v 10 v 11 v 12 v 13 v 14 v 15\n"
     "        surface \"s\" \"mat\"\n"
     "            \"bez3\" 0 1 0.0 1.0\n"
     "            \"bez3\" 0 1 0.0 1.0\n"
     "            0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"
     "        approximate surface parametric 3 3 \"s\"\n"
     "    end group\n"
     "end object\n",
     {{{0, 0, 0.46875}, true}},
     1},
    {"a bicubic surface with a hole trimmed out",
     "object \"obj\" visible shadow\n"
     "    basis \"bez3\" bezier 3\n"
     "    basis \"lin\" bezier 1\n"
     "    group\n"
     "        -3 -2 0  -1 -2 0.5  1 -2 0.5  3 -2 0\n"
     "        -3 -0.667 0.5  -1 -0.667 2  1 -0.667 -1  3 -0.667 0.5\n"
     "        -3 0.667 0.5  -1 0.667 -1  1 0.667 2  3 0.667 0.5\n"
     "        -3 2 0  -1 2 0.5  1 2 0.5  3 2 0\n"
     "        0 0 0  1 0 0  1 1 0  0 1 0  0.35 0.35 0  0.35 0.65 0  0.65 0.65 0  0.65 0.35 0\n"
     "        v 0 v 1 v 2 v 3 v 4 v 5 v 6 v 7 v 8 v 9 v 10 v 11 v 12 v 13 v 14 v 15\n"
     "        v 16 v 17 v 18 v 19 v 20 v 21 v 22 v 23\n"
     "        curve \"outer\" \"lin\" 0.0 1.0 2.0 3.0 4.0 16 17 18 19 16\n"
     "        curve \"inner\" \"lin\" 0.0 1.0 2.0 3.0 4.0 20 21 22 23 20\n"
     "        surface \"s\" \"mat\"\n"
     "            \"bez3\" 0 1 0.0 1.0\n"
     "            \"bez3\" 0 1 0.0 1.0\n"
     "            0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"
     "            trim \"outer\" 0 4\n"
     "            hole \"inner\" 0 4\n"
     "        approximate surface parametric 3 3 \"s\"\n"
     "    end group\n"
     "end object\n",
     {{{0, 0, 0.46875}, false}},
     1},
};

const int KIND_COUNT = int(sizeof(KINDS) / sizeof(KINDS[0]));

typedef qv::math::Matrix<double, 4, 4> Matrix4d;

// The first object's transformation from its space to the world's, where the probes are
// placed.
Matrix4d first_obj2world(DB::Transaction* transaction, DB::Tag scene_tag)
{
    RAL::Scene_params params;
    params.scene = scene_tag;
    RAL::Scene scene(transaction, params);
    Matrix4d m = Matrix4d::identity();
    if (scene.get_object_count() > 0)
        RAL::Object(&scene, std::uint64_t(0)).get_obj2world(&m);
    return m;
}

class Scene_road_geometry : public ::testing::TestWithParam<int> {
protected:
    Scene_road_geometry() : log(0xFFF)
    {
        EXPECT_TRUE(ROAD::road_modules_linked());
        for (const void* registration : keep_registrations)
            EXPECT_NE(registration, nullptr);
    }
    std::string write_scene(const std::string& name, const std::string& text) { return files.write(name, text); }

    // The camera leaf's matrices and its camera, as the scene's renderers read them.
    struct Eye {
        Matrix4d obj2world = Matrix4d::identity(), world2obj = Matrix4d::identity();
        float focal = 1, aperture = 1, aspect = 1;
    };
    Eye eye_of(DB::Tag scene_tag)
    {
        Eye eye;
        DB::Transaction* tx = world.transaction();
        DB::Access<TRAVERSE::Scene> scene(scene_tag, tx);
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf(scene->m_camera, tx);
        DB::Access<CAMERA::Camera> camera(leaf->m_camera.m_tag, tx);
        eye.obj2world = leaf->m_camera.m_obj2world;
        eye.world2obj = leaf->m_camera.m_world2obj;
        eye.focal = camera->get_focal();
        eye.aperture = camera->get_aperture();
        eye.aspect = camera->get_aspect();
        return eye;
    }
    // The eye ray of "rt_bsp" through raster point (x, y): from the camera through the film,
    // its direction unnormalised, so that t counts in units of it.
    static RTI::Ray bsp_ray(const Eye& eye, float x, float y)
    {
        const float a = eye.aperture / eye.focal;
        RTI::Ray ray{};
        for (int k = 0; k < 3; ++k) {
            const float right = float(eye.obj2world(0, k)), up = float(eye.obj2world(1, k)),
                        view = -float(eye.obj2world(2, k));
            const float corner = -0.5f * (a / eye.aspect) * up - 0.5f * a * right + view;
            ray.org[k] = float(eye.obj2world(3, k));
            ray.dir[k] = corner + (y * (a / eye.aspect / float(H))) * up + (x * (a / float(W))) * right;
        }
        ray.t_max = RTI::FLOAT33E38;
        return ray;
    }

    LOG::TESTING::Log_capture log;
    RENDER::TESTING::Render_world world;
    ROAD::Scene_files files{"kind"};
};

// The comparison of one renderer's first hits with Embree's on the same triangles.
struct Agreement {
    int hits = 0, misses = 0, grazing = 0, wrong = 0;
};

TEST_P(Scene_road_geometry, the_first_hits_of_both_ray_tracers_are_embrees_on_the_tessellation)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    const Kind& kind = KINDS[GetParam() % KIND_COUNT];
    const bool moving = GetParam() >= KIND_COUNT;
    SCOPED_TRACE(std::string(kind.name) + (moving ? " in a moving group" : ""));
    const std::string row = std::to_string(GetParam());
    const std::string file = write_scene(row, scene_text(kind.object, moving));

    // rt_bsp: its depth canvas against the camera-space depth of Embree's hit.
    {
        const std::string name = "kind_bsp_" + row;
        const DB::Tag scene = world.load_file(name, file, "rt_bsp");
        ASSERT_TRUE(scene.is_valid()) << log.all_text();
        Matrix4d obj2world = Matrix4d::identity();
        const std::vector<RTI::Triangle> triangles = ROAD::world_triangles(world.transaction(), scene);
        obj2world = first_obj2world(world.transaction(), scene);
        ASSERT_GT(triangles.size(), 4u) << log.all_text();
        RTI::testing::Embree_scene embree(triangles, 1);
        // The traversal gave the leaf the approximation module's jobs: its dual graph is read by
        // its tag, as the tessellators read it.
        {
            const TRAVERSE::Access_scene access(scene, world.transaction());
            const TRAVERSE::Leaf_object leaf = *access.get_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 0));
            EXPECT_TRUE(leaf.m_static_region_list.is_valid());
            // A moving group's objects are traced through the group's own tree.
            EXPECT_EQ(access.get_scene().m_movable_groups.m_count, moving ? 1u : 0u);
            EXPECT_EQ(leaf.m_movable_group, moving ? 0u : 0xFFFFFFFFu);
            if (kind.closed_triangles > 0) {
                ASSERT_TRUE(leaf.m_dual_graph.is_valid());
                DB::Access<TOPOLOGY::Dual_tri> dual(DB::Typed_tag<TOPOLOGY::Dual_tri>(leaf.m_dual_graph), world.transaction());
                ASSERT_NE(dual.get_ptr(), nullptr);
                ASSERT_EQ(dual->m_tri_dual.size(), std::size_t(kind.closed_triangles) * TOPOLOGY::TRI_WORDS);
                for (unsigned t = 0; t < kind.closed_triangles; ++t) {
                    for (unsigned k = 0; k < 3; ++k) {
                        const std::uint32_t code = dual->m_tri_dual[t * TOPOLOGY::TRI_WORDS + k];
                        EXPECT_NE(code, TOPOLOGY::NO_NEIGHBOUR) << "triangle " << t << " edge " << k;
                        EXPECT_LT(code >> 1, kind.closed_triangles) << "triangle " << t << " edge " << k;
                    }
                    // No edge is odd: open, non-manifold, collapsed or turned.
                    EXPECT_EQ(dual->m_tri_dual[t * TOPOLOGY::TRI_WORDS + 3] >> 6, 0u) << "triangle " << t;
                }
            }
        }
        // The tessellation has the object's surface where it should and its holes.
        const Eye eye = eye_of(scene);
        for (int i = 0; i < kind.probe_count; ++i) {
            const Kind::Probe& probe = kind.probes[i];
            RTI::Ray ray{};
            for (int k = 0; k < 3; ++k) {
                const double* p = probe.point;
                const double w = p[0] * obj2world(0, k) + p[1] * obj2world(1, k) + p[2] * obj2world(2, k) + obj2world(3, k);
                ray.org[k] = float(eye.obj2world(3, k));
                ray.dir[k] = float(w - eye.obj2world(3, k));
            }
            ray.t_max = RTI::FLOAT33E38;
            const RTI::Intersection hit = embree.intersect(ray);
            const bool there = hit.id >= 0 && std::fabs(hit.t - 1.0f) < 2e-3f;
            EXPECT_EQ(there, probe.on_surface)
                << "probe " << i << (hit.id >= 0 ? " hit at t " + std::to_string(hit.t) : " missed");
        }
        RENDER::TESTING::Named_target target(W, H, {{"", ATTR::TYPE_COLOR}, {"Renderer::z", ATTR::TYPE_SCALAR}});
        ASSERT_TRUE(world.module()->render(world.transaction(), name, world.camera_instance(), &target))
            << log.all_text();
        Agreement seen;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const RTI::Ray ray = bsp_ray(eye, float(x) + 0.5f, float(y) + 0.5f);
                const RTI::Intersection hit = embree.intersect(ray);
                float c[4], z[4];
                target.pixel(0, x, y, c);
                target.pixel(1, x, y, z);
                bool agree;
                if (hit.id < 0) {
                    ++seen.misses;
                    agree = c[3] == 0.0f;
                } else {
                    ++seen.hits;
                    double p[3];
                    for (int k = 0; k < 3; ++k)
                        p[k] = double(ray.org[k]) + double(hit.t) * double(ray.dir[k]);
                    const Matrix4d& m = eye.world2obj;
                    const double want = p[0] * m(0, 2) + p[1] * m(1, 2) + p[2] * m(2, 2) + m(3, 2);
                    agree = c[3] == 1.0f && std::fabs(double(z[0]) - want) <= 1e-4 * std::max(1.0, std::fabs(want));
                }
                if (agree)
                    continue;
                if (ROAD::grazes(ray, triangles, 1e-4)) {
                    ++seen.grazing;
                    continue;
                }
                if (seen.wrong++ < 5)
                    ADD_FAILURE() << "rt_bsp (" << x << ", " << y << "): alpha " << c[3] << " depth " << z[0]
                                  << ", Embree " << (hit.id < 0 ? "misses" : "hits at t " + std::to_string(hit.t));
            }
        EXPECT_EQ(seen.wrong, 0);
        EXPECT_GT(seen.hits, W * H / 20);
        EXPECT_GT(seen.misses, W * H / 10);
        EXPECT_LE(seen.grazing, W * H / 50);
    }

    // rt_rt: the nearest pick through each pixel's centre against Embree's hit point on
    // the same ray.
    {
        const std::string name = "kind_rtrt_" + row;
        const DB::Tag scene = world.load_file(name, file, "rt_rt");
        ASSERT_TRUE(scene.is_valid()) << log.all_text();
        Matrix4d obj2world = Matrix4d::identity();
        const std::vector<RTI::Triangle> triangles = ROAD::world_triangles(world.transaction(), scene);
        obj2world = first_obj2world(world.transaction(), scene);
        RTI::testing::Embree_scene embree(triangles, 1);
        RENDER::TESTING::Named_target target(W, H, {{"", ATTR::TYPE_COLOR}});
        ASSERT_TRUE(world.module()->render(world.transaction(), name, world.camera_instance(), &target))
            << log.all_text();
        const RENDER::Renderer_ptr renderer = world.module()->select_plugin("rt_rt");
        ASSERT_TRUE(renderer.get());
        const ASSEMBLY::Access_assembly assembly(name, world.transaction());
        std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(
            world.transaction(), DB::Typed_tag<RENDER::Render_scene_data>(assembly.get_render_scene_data())));
        auto* rtrt = dynamic_cast<RTRT::Render_context_rtrt*>(context.get());
        ASSERT_NE(rtrt, nullptr);
        const Eye eye = eye_of(scene);
        Agreement seen;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // A pick at raster point (x, y) traces the ray through that pixel's centre;
                // a frame of one sample per pixel traces the ray through its corner.
                std::vector<RTRT::Rtrt_pick> picks;
                rtrt->pick(world.transaction(), qv::math::Vector<float, 2>(float(x), float(y)),
                           qv::math::Vector<float, 2>(1, 1), &picks);
                const RTI::Ray ray = bsp_ray(eye, float(x) + 0.5f, float(y) + 0.5f);
                const RTI::Intersection hit = embree.intersect(ray);
                const RTI::Ray corner_ray = bsp_ray(eye, float(x), float(y));
                const bool corner_hit = embree.intersect(corner_ray).id >= 0;
                float c[4];
                target.pixel(0, x, y, c);
                bool agree = (c[3] == 1.0f) == corner_hit || ROAD::grazes(corner_ray, triangles, 1e-4);
                if (hit.id < 0) {
                    ++seen.misses;
                    agree = agree && picks.empty();
                } else if (!picks.empty()) {
                    ++seen.hits;
                    const RTRT::Rtrt_pick* nearest = &picks[0];
                    for (const RTRT::Rtrt_pick& p : picks)
                        if (p.distance < nearest->distance)
                            nearest = &p;
                    double gap = 0, length = 0;
                    for (int k = 0; k < 3; ++k) {
                        const double want = double(ray.org[k]) + double(hit.t) * double(ray.dir[k]);
                        gap += (nearest->position[k] - want) * (nearest->position[k] - want);
                        length += (want - ray.org[k]) * (want - ray.org[k]);
                    }
                    agree = agree && std::sqrt(gap) <= 1e-4 * std::max(1.0, std::sqrt(length));
                } else {
                    ++seen.hits;
                    agree = false;
                }
                if (agree)
                    continue;
                if (ROAD::grazes(ray, triangles, 1e-4)) {
                    ++seen.grazing;
                    continue;
                }
                if (seen.wrong++ < 5)
                    ADD_FAILURE() << "rt_rt (" << x << ", " << y << "): alpha " << c[3] << ", " << picks.size()
                                  << " picks, Embree " << (hit.id < 0 ? "misses" : "hits at t " + std::to_string(hit.t));
            }
        EXPECT_EQ(seen.wrong, 0);
        EXPECT_GT(seen.hits, W * H / 20);
        EXPECT_LE(seen.grazing, W * H / 50);
    }
}

std::string kind_label(const ::testing::TestParamInfo<int>& info)
{
    std::string label;
    for (const char* c = KINDS[info.param % KIND_COUNT].name; *c; ++c)
        label += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return info.param >= KIND_COUNT ? label + "_in_a_moving_group" : label;
}

// Each kind placed still, then in a moving group.
INSTANTIATE_TEST_SUITE_P(Kinds, Scene_road_geometry, ::testing::Range(0, 2 * KIND_COUNT), kind_label);

} // namespace

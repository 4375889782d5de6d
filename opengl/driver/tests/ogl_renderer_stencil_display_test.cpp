// Occlusion queries, box shadow volumes and section planes of the driver on an off-screen
// target with depth and stencil.
#include "opengl/driver/ogl_renderer.h"

#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_pixmap_format.h"
#include "opengl/ogl_rc.h"
#include "opengl/testing/ogl_test_context.h"
#include "scene/traverse/traverse_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace QV {
namespace OPENGL {
namespace {

using Box = qv::math::Bbox<float, 3>;
using V3 = qv::math::Vector<float, 3>;

class Stencil_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A test context keeps the display's driver loaded for the whole program, so that its
        // one-time allocations are not reported as leaks of an unloaded module.
        { TESTING::Ogl_test_context keep; }
        ASSERT_TRUE(driver.init(TESTING::test_display().c_str()));
        Ogl_rc* rc = driver.get_context();
        target.reset(new Ogl_framebuffer(rc, "stencil test"));
        target->attach_render_target(GL_COLOR_ATTACHMENT0,
                                     std::make_shared<Ogl_renderbuffer>(
                                         rc, Ogl_pixmap_format(HWLIB::PIXFMT_R8G8B8A8, rc->get_ogl_ext(), ATTR::TYPE_ILLEGAL),
                                         32, 32, 1));
        target->attach_render_target(GL_DEPTH_STENCIL_ATTACHMENT,
                                     std::make_shared<Ogl_renderbuffer>(
                                         rc, Ogl_pixmap_format(HWLIB::PIXFMT_D24S8, rc->get_ogl_ext(), ATTR::TYPE_ILLEGAL),
                                         32, 32, 1));
        ASSERT_TRUE(target->bind());
        ASSERT_TRUE(target->is_complete());
        glViewport(0, 0, 32, 32);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    void TearDown() override
    {
        if (target)
            target->unbind();
        target.reset();
    }
    Ogl_renderer driver;
    std::unique_ptr<Ogl_framebuffer> target;
};

TEST_F(Stencil_test, box_queries_count_what_is_in_view)
{
    glDisable(GL_DEPTH_TEST);
    const unsigned seen = driver.generate_occlusion_query(Box(V3(-0.5f, -0.5f, -0.5f), V3(0.5f, 0.5f, 0.5f)));
    const unsigned away = driver.generate_occlusion_query(Box(V3(5, 5, 0), V3(6, 6, 1)));
    ASSERT_NE(0u, seen);
    // Culling is off for the query: front and back faces each cover the box's 16 x 16 pixels.
    EXPECT_EQ(512u, driver.query_occlusion(seen));
    EXPECT_EQ(0u, driver.query_occlusion(away));
    EXPECT_TRUE(driver.discard_occlusion_query_id(seen));
    // The query leaves the colour and depth masks as they were.
    GLboolean colour[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, colour);
    EXPECT_TRUE(colour[0] && colour[3]);
}

TEST_F(Stencil_test, a_box_around_its_light_casts_no_volume)
{
    glDisable(GL_DEPTH_TEST);
    const Box box(V3(-0.5f, -0.5f, -0.5f), V3(0.5f, 0.5f, 0.5f));
    const unsigned inside = driver.box_shadow_vol_occlusion_query(box, qv::math::Vector<float, 4>(0, 0, 0, 1));
    EXPECT_EQ(0u, driver.query_occlusion(inside));
    const unsigned beside = driver.box_shadow_vol_occlusion_query(box, qv::math::Vector<float, 4>(3, 0, 0, 1));
    EXPECT_GT(driver.query_occlusion(beside), 0u);
}

TEST(Section_plane, every_normal_gets_two_unit_directions_across_it)
{
    const float normals[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {-1, 0, 0}, {1, 1, 1}, {0.001f, 1, 0}};
    for (const auto& n : normals) {
        float t1[3], t2[3];
        ASSERT_TRUE(Ogl_renderer::section_plane_axes(n, t1, t2)) << n[0] << n[1] << n[2];
        const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        auto dot = [](const float* a, const float* b) { return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2]; };
        EXPECT_NEAR(1.0, dot(t1, t1), 1e-6);
        EXPECT_NEAR(1.0, dot(t2, t2), 1e-6);
        EXPECT_NEAR(0.0, dot(t1, t2), 1e-6);
        EXPECT_NEAR(0.0, dot(t1, n) / ln, 1e-6);
        EXPECT_NEAR(0.0, dot(t2, n) / ln, 1e-6);
    }
    const float zero[3] = {0, 0, 0}, nan[3] = {std::nanf(""), 0, 0};
    float t1[3], t2[3];
    EXPECT_FALSE(Ogl_renderer::section_plane_axes(zero, t1, t2));
    EXPECT_FALSE(Ogl_renderer::section_plane_axes(nan, t1, t2));
}

TEST_F(Stencil_test, section_planes_clip_by_their_equation_and_cap_an_x_normal)
{
    TRAVERSE::Section_cull_options options;
    options.plane_normal[0] = 1;
    options.plane_origin[0] = 0.25f;
    driver.set_section_culling(options);
    EXPECT_TRUE(glIsEnabled(GL_CLIP_PLANE0));
    double equation[4] = {0, 0, 0, 0};
    glGetClipPlane(GL_CLIP_PLANE0, equation);
    EXPECT_EQ(1.0, equation[0]);
    EXPECT_EQ(0.0, equation[1]);
    EXPECT_DOUBLE_EQ(-0.25, equation[3]);
    glDisable(GL_CLIP_PLANE0);

    // Viewed along x, the cap of a plane with an x normal covers the view where the stencil
    // says an object was cut.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(90, 0, 1, 0);
    glClearStencil(200);
    glClear(GL_STENCIL_BUFFER_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 1);
    driver.render_section_plane(options);
    unsigned char pixel[4] = {0, 0, 0, 0};
    glReadPixels(16, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(255, pixel[0]) << "the cap of an x normal is drawn";
    // Where the stencil stayed 0, nothing is cut and nothing is drawn.
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT | GL_COLOR_BUFFER_BIT);
    driver.render_section_plane(options);
    glReadPixels(16, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(0, pixel[0]);
}

// A closed cube seen along -z, cut by planes across the view: where the cut opens the cube, the
// stencil of its faces calls for the cap, and only there.
TEST_F(Stencil_test, the_section_stencil_marks_where_a_plane_cuts_an_object_open)
{
    auto cube = [] {
        const float f[6][4][3] = {
            {{-.5f, -.5f, .5f}, {.5f, -.5f, .5f}, {.5f, .5f, .5f}, {-.5f, .5f, .5f}},
            {{-.5f, -.5f, -.5f}, {-.5f, .5f, -.5f}, {.5f, .5f, -.5f}, {.5f, -.5f, -.5f}},
            {{.5f, -.5f, -.5f}, {.5f, .5f, -.5f}, {.5f, .5f, .5f}, {.5f, -.5f, .5f}},
            {{-.5f, -.5f, -.5f}, {-.5f, -.5f, .5f}, {-.5f, .5f, .5f}, {-.5f, .5f, -.5f}},
            {{-.5f, .5f, -.5f}, {-.5f, .5f, .5f}, {.5f, .5f, .5f}, {.5f, .5f, -.5f}},
            {{-.5f, -.5f, -.5f}, {.5f, -.5f, -.5f}, {.5f, -.5f, .5f}, {-.5f, -.5f, .5f}},
        };
        glBegin(GL_QUADS);
        for (const auto& face : f)
            for (const auto& v : face)
                glVertex3fv(v);
        glEnd();
    };
    struct Case {
        const char* name;
        float origin_z;
        bool capped;
    };
    // Clipping keeps z <= origin: at 0.2 the near face goes, at 0.8 nothing of the cube.
    const Case cases[] = {{"cut open", 0.2f, true}, {"beyond the cube", 0.8f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRAVERSE::Section_cull_options options;
        options.plane_normal[2] = -1;
        options.plane_origin[2] = c.origin_z;
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        driver.set_section_culling(options);
        driver.begin_render_section_stencil();
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        cube();
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        driver.end_render_section_stencil();
        EXPECT_TRUE(glIsEnabled(GL_CLIP_PLANE0)) << "the section stays on for the rest of the frame";
        EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST)) << "the stencil state is the frame's again";
        glDisable(GL_DEPTH_TEST);
        glColor4f(1, 1, 1, 1);
        driver.render_section_plane(options);
        EXPECT_TRUE(glIsEnabled(GL_CLIP_PLANE0));
        glDisable(GL_CLIP_PLANE0);
        const int probes[][2] = {{16, 16}, {9, 9}, {23, 22}, {4, 16}, {28, 28}};
        for (const auto& probe : probes) {
            unsigned char pixel[4] = {0, 0, 0, 0};
            glReadPixels(probe[0], probe[1], 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
            const bool inside = probe[0] >= 8 && probe[0] < 24 && probe[1] >= 8 && probe[1] < 24;
            EXPECT_EQ(inside && c.capped ? 255 : 0, pixel[0]) << probe[0] << ", " << probe[1];
        }
    }
}

} // namespace
} // namespace OPENGL
} // namespace QV

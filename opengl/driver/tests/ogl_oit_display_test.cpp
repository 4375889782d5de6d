// Depth peeling of three overlapping transparent quads, drawn in every order, against the CPU's
// back-to-front composite; peeling stops at the first empty layer.
#include "opengl/driver/ogl_oit.h"

#include "opengl/glsl/hwshd_glsl_prog.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_pixmap_format.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_texture.h"
#include "opengl/testing/ogl_test_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace QV {
namespace OPENGL {
namespace {

const int SIZE = 64;

struct Quad {
    float x0, y0, x1, y1; // in pixels
    float depth;          // window depth, 0 near
    float colour[4];
};

// Three transparent quads whose overlaps make regions of one, two and three layers, and an
// opaque quad in front of part of the farthest one.
const Quad TRANSPARENT[3] = {
    {4, 4, 40, 40, 0.3f, {1.0f, 0.1f, 0.1f, 0.5f}},
    {20, 12, 56, 48, 0.5f, {0.1f, 0.9f, 0.2f, 0.4f}},
    {12, 24, 48, 60, 0.7f, {0.2f, 0.3f, 1.0f, 0.7f}},
};
const Quad OPAQUE = {40, 50, 64, 64, 0.6f, {0.9f, 0.9f, 0.1f, 1.0f}};
const float BACKGROUND[4] = {0.2f, 0.2f, 0.3f, 1.0f};

// Discards every fragment that is not behind the previous layer's depth; the margin covers the
// depth buffer's rounding of the previous layer.
const char* const PEEL_VERTEX = R"(#version 120
void main()
{
    gl_Position = ftransform();
}
)";
const char* const PEEL_FRAGMENT = R"(#version 120
#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRectShadow peel;
uniform bool peeling;
uniform vec4 colour;
void main()
{
    if (peeling && shadow2DRect(peel, vec3(gl_FragCoord.xy, gl_FragCoord.z - 1e-5)).r < 0.5)
        discard;
    gl_FragColor = colour;
}
)";

class Oit_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.ready()) << gl.problem();
        Ogl_rc* rc = gl.rc();
        target.reset(new Ogl_framebuffer(rc, "oit test"));
        target->attach_render_target(GL_COLOR_ATTACHMENT0,
                                     std::make_shared<Ogl_renderbuffer>(
                                         rc, Ogl_pixmap_format(HWLIB::PIXFMT_R8G8B8A8, rc->get_ogl_ext(), ATTR::TYPE_ILLEGAL),
                                         SIZE, SIZE, 1));
        target->attach_render_target(GL_DEPTH_STENCIL_ATTACHMENT,
                                     std::make_shared<Ogl_renderbuffer>(
                                         rc, Ogl_pixmap_format(HWLIB::PIXFMT_D24S8, rc->get_ogl_ext(), ATTR::TYPE_ILLEGAL),
                                         SIZE, SIZE, 1));
        ASSERT_TRUE(target->bind());
        glViewport(0, 0, SIZE, SIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, SIZE, 0, SIZE, 0, -1); // window depth = z
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        program.reset(new HWSHADER::Hwshd_glsl_prog(gl.ext(), "peel"));
        ASSERT_TRUE(program->create_program_from_string(PEEL_VERTEX, PEEL_FRAGMENT, nullptr, true));
        oit.reset(new Ogl_oit(rc));
    }
    void TearDown() override
    {
        oit.reset();
        program.reset();
        if (target)
            target->unbind();
        target.reset();
    }

    void draw(const Quad& q, bool peeling)
    {
        program->activate();
        program->set_uniform(program->get_uniform_location("peeling"), peeling);
        program->set_uniform(program->get_uniform_location("peel"), 0);
        program->set_uniform(program->get_uniform_location("colour"),
                             qv::math::Vector<float, 4>(q.colour[0], q.colour[1], q.colour[2], q.colour[3]));
        glBegin(GL_QUADS);
        glVertex3f(q.x0, q.y0, q.depth);
        glVertex3f(q.x1, q.y0, q.depth);
        glVertex3f(q.x1, q.y1, q.depth);
        glVertex3f(q.x0, q.y1, q.depth);
        glEnd();
        program->deactivate();
    }

    void draw_transparent(const std::array<int, 3>& order, bool peeling)
    {
        for (int i : order)
            draw(TRANSPARENT[i], peeling);
    }

    // The frame's peeling loop: opaque picture, the nearest layer, then layer after layer until
    // one is empty or `max` levels are used. Returns the last colour level.
    int peel(const std::array<int, 3>& order, int max)
    {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        glClearColor(BACKGROUND[0], BACKGROUND[1], BACKGROUND[2], BACKGROUND[3]);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        draw(OPAQUE, false);
        oit->init();
        EXPECT_TRUE(oit->read_color_buffer(0));
        // The frame's clear colour stays the background's: the layers must not take it up.
        EXPECT_TRUE(oit->read_z_buffer(0));
        draw_transparent(order, false);
        EXPECT_TRUE(oit->read_color_buffer(1));
        EXPECT_TRUE(oit->read_z_buffer(1));
        int buffer = 2;
        for (int level = 1;; ++level) {
            EXPECT_TRUE(oit->write_z_buffer());
            auto* layer = static_cast<Ogl_texture*>(oit->get_z_buffer(1));
            gl.ext()->glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, layer ? layer->get_handle() : 0);
            draw_transparent(order, true);
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
            EXPECT_TRUE(oit->read_color_buffer(buffer));
            EXPECT_TRUE(oit->read_z_buffer(1));
            if (!oit->test_for_alpha(buffer, 0.0f) || max < buffer + 1)
                break;
            ++buffer;
        }
        EXPECT_TRUE(oit->combine_levels(unsigned(buffer)));
        return buffer;
    }

    // The CPU's composite of pixel (x, y): the quads behind the opaque depth, far to near.
    static std::array<float, 3> expected(int x, int y)
    {
        const float px = x + 0.5f, py = y + 0.5f;
        auto covers = [&](const Quad& q) { return px > q.x0 && px < q.x1 && py > q.y0 && py < q.y1; };
        std::array<float, 3> c = {BACKGROUND[0], BACKGROUND[1], BACKGROUND[2]};
        float opaque_depth = 1.0f;
        if (covers(OPAQUE)) {
            c = {OPAQUE.colour[0], OPAQUE.colour[1], OPAQUE.colour[2]};
            opaque_depth = OPAQUE.depth;
        }
        std::array<int, 3> by_depth = {0, 1, 2};
        std::sort(by_depth.begin(), by_depth.end(),
                  [](int a, int b) { return TRANSPARENT[a].depth > TRANSPARENT[b].depth; });
        for (int i : by_depth) {
            const Quad& q = TRANSPARENT[i];
            if (!covers(q) || q.depth >= opaque_depth)
                continue;
            for (int k = 0; k < 3; ++k)
                c[std::size_t(k)] = q.colour[3] * q.colour[k] + (1 - q.colour[3]) * c[std::size_t(k)];
        }
        return c;
    }

    TESTING::Ogl_test_context gl;
    std::unique_ptr<Ogl_framebuffer> target;
    std::unique_ptr<HWSHADER::Hwshd_glsl_prog> program;
    std::unique_ptr<Ogl_oit> oit;
};

TEST_F(Oit_test, every_drawing_order_gives_the_back_to_front_composite)
{
    std::array<int, 3> order = {0, 1, 2};
    do {
        SCOPED_TRACE(::testing::Message() << order[0] << order[1] << order[2]);
        const int last = peel(order, 10);
        // Three layers, then the empty fourth that ends the peeling.
        EXPECT_EQ(4, last);
        EXPECT_EQ(5u, oit->color_level_count());
        const std::vector<unsigned char> pixels = gl.read_rgba(0, 0, SIZE, SIZE);
        int wrong = 0;
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
                const std::array<float, 3> e = expected(x, y);
                for (int k = 0; k < 3; ++k) {
                    const int got = pixels[std::size_t((y * SIZE + x) * 4 + k)];
                    const int want = int(std::lround(e[std::size_t(k)] * 255.0f));
                    if (std::abs(got - want) > 2 && ++wrong <= 5)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << k << ": " << got << " for "
                                      << want;
                }
            }
        EXPECT_EQ(0, wrong);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(Oit_test, the_level_limit_ends_the_peeling)
{
    // Two levels: the nearest layer and one peel; the farthest layer is left out.
    EXPECT_EQ(2, peel({2, 0, 1}, 2));
    const std::array<float, 3> far_only = expected(14, 58);
    const std::vector<unsigned char> pixels = gl.read_rgba(14, 58, 1, 1);
    // Only the blue quad covers (14, 58): one layer, whatever the limit.
    EXPECT_NEAR(far_only[2] * 255.0f, pixels[2], 2.0f);
}

TEST_F(Oit_test, nothing_is_done_before_init_and_sizes_keep_their_textures)
{
    EXPECT_FALSE(oit->read_color_buffer(0));
    EXPECT_FALSE(oit->read_z_buffer(0));
    EXPECT_FALSE(oit->write_z_buffer());
    EXPECT_EQ(nullptr, oit->get_z_buffer(0));
    EXPECT_EQ(nullptr, oit->get_color_buffer(-1));
    EXPECT_FALSE(oit->test_for_alpha(1, 0.0f));
    EXPECT_FALSE(oit->combine_levels(1));
    oit->init();
    EXPECT_FALSE(oit->write_z_buffer()) << "no opaque depth read yet";
    EXPECT_FALSE(oit->read_color_buffer(1)) << "a level beyond the next";
    ASSERT_TRUE(oit->read_color_buffer(0));
    HWLIB::Hw_texture* first = oit->get_color_buffer(0);
    oit->init();
    EXPECT_EQ(first, oit->get_color_buffer(0)) << "the same viewport keeps its textures";
    glViewport(0, 0, 32, 32);
    oit->init();
    EXPECT_EQ(nullptr, oit->get_color_buffer(0)) << "a new size drops them";
    glViewport(0, 0, SIZE, SIZE);
}

} // namespace
} // namespace OPENGL
} // namespace QV

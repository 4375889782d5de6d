// The sketch renderer on a box standing on a plane: layers are peeled until one is empty, the
// composition darkens each layer by the cue and draws the silhouettes; and the illustrators'
// generated programs and the pass bounds.
#include "opengl/driver/ogl_blueprint.h"

#include "opengl/ogl_rc.h"
#include "opengl/testing/ogl_test_context.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace QV {
namespace OPENGL {
namespace {

// Drives the peeling loop on a small offscreen target: requires_pass, prepare_pass, the scene
// drawn afresh, finish_pass, and at the end render_illustration, after which single pixels are
// compared with powers of the cue. The fixture sets one camera, shared by the drawing, the
// renderer and the pixel lookup. Further tests clamp the pass count to the texture units, count
// rebuilds and search the generated shader text. The last one installs the static maker before it
// creates a context and removes it afterwards.
const int SIZE = 96;
// Each layer multiplies the white ground by 0.97, so n layers leave 255 * 0.97^n: 247.4, 239.9 and
// 232.7 for one, two and three, hence the expected 247, 240 and 233.
const qv::math::Color CUE(0.97f, 0.97f, 0.97f, 1.0f);

// The box has no bottom face: one would coincide with the plane at y = 0. A ray that enters low
// through the front therefore meets the floor as its second layer.
void draw_scene()
{
    glBegin(GL_QUADS);
    glNormal3f(0, 1, 0);
    glVertex3f(-3, 0, -3), glVertex3f(-3, 0, 3), glVertex3f(3, 0, 3), glVertex3f(3, 0, -3);
    const float x0 = -0.5f, x1 = 0.5f, y0 = 0, y1 = 1, z0 = -0.5f, z1 = 0.5f;
    glNormal3f(0, 1, 0);
    glVertex3f(x0, y1, z0), glVertex3f(x0, y1, z1), glVertex3f(x1, y1, z1), glVertex3f(x1, y1, z0);
    glNormal3f(0, 0, 1);
    glVertex3f(x0, y0, z1), glVertex3f(x1, y0, z1), glVertex3f(x1, y1, z1), glVertex3f(x0, y1, z1);
    glNormal3f(0, 0, -1);
    glVertex3f(x0, y0, z0), glVertex3f(x0, y1, z0), glVertex3f(x1, y1, z0), glVertex3f(x1, y0, z0);
    glNormal3f(1, 0, 0);
    glVertex3f(x1, y0, z0), glVertex3f(x1, y1, z0), glVertex3f(x1, y1, z1), glVertex3f(x1, y0, z1);
    glNormal3f(-1, 0, 0);
    glVertex3f(x0, y0, z0), glVertex3f(x0, y0, z1), glVertex3f(x0, y1, z1), glVertex3f(x0, y1, z0);
    glEnd();
}

class Blueprint_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.ready()) << gl.problem();
        frame = gl.bind_rgba_target(SIZE, SIZE, "sketch frame");
        ASSERT_TRUE(frame);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(40, 1, 1, 50);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(0, 3, 6, 0, 0.5, 0, 0, 1, 0);
        // Taken right after gluLookAt, so the renderer is given the very camera the scene is drawn
        // with.
        glGetDoublev(GL_MODELVIEW_MATRIX, world_to_camera.elements);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    }
    void TearDown() override
    {
        // gtest calls TearDown even when SetUp stopped at a fatal assertion, so the frame may be
        // null.
        if (frame)
            frame->unbind();
    }
    // The picture's value at the window position of a world point.
    int at(const std::vector<unsigned char>& pixels, double x, double y, double z) const
    {
        // The lookup projects with the matrices and viewport current at the call, so the camera
        // from SetUp must still be in force after the illustration is drawn.
        GLdouble model[16], projection[16], wx, wy, wz;
        GLint viewport[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        gluProject(x, y, z, model, projection, viewport, &wx, &wy, &wz);
        const int px = int(wx), py = int(wy);
        EXPECT_TRUE(px >= 0 && px < SIZE && py >= 0 && py < SIZE) << wx << " " << wy;
        // EXPECT records the failure and goes on, and a fatal ASSERT cannot be used in a function
        // that returns a value; this second check keeps the index inside the array.
        if (px < 0 || px >= SIZE || py < 0 || py >= SIZE)
            return -1;
        // gluProject counts window y from the bottom, and the row is used as it is, without a
        // flip. No channel is added to the offset, so this is red; the cue tints red, green and
        // blue alike.
        return pixels[std::size_t((py * SIZE + px) * 4)];
    }

    // Members are destroyed in reverse order, so the framebuffer goes while its context still
    // exists; keep the context first.
    TESTING::Ogl_test_context gl;
    std::unique_ptr<Ogl_framebuffer> frame;
    qv::math::Matrix<double, 4, 4> world_to_camera;
};

TEST_F(Blueprint_test, layers_are_peeled_until_one_is_empty_and_composed_with_the_cue)
{
    Ogl_blueprint_renderer sketch(gl.rc(), 1, CUE);
    const qv::math::Bbox<float, 3> box(qv::math::Vector<float, 3>(-3, 0, -3), qv::math::Vector<float, 3>(3, 1, 3));
    sketch.initialize(box, world_to_camera, SIZE, SIZE, 1);
    sketch.set_fraction(0);
    sketch.set_max_number_of_passes(8);
    sketch.set_depth_complexity_cue(CUE);
    int passes = 0;
    // The limit of 20 turns a renderer that never stops into a wrong pass count instead of a hang.
    while (sketch.requires_pass() && passes < 20) {
        ASSERT_TRUE(sketch.prepare_pass());
        // Peeling picks the next layer out of the whole scene, so the same geometry is needed
        // again in each pass, between prepare_pass and finish_pass.
        draw_scene();
        sketch.finish_pass();
        ++passes;
    }
    // The box's front, its back, the plane behind it; then an empty layer.
    EXPECT_EQ(4, passes);
    // Passes are numbered from zero, so the fourth is 3. It found no pixels, which ended the loop
    // before the maximum of 8.
    EXPECT_EQ(3, sketch.last_pass());
    EXPECT_EQ(0, sketch.populated_pixels());
    sketch.render_illustration();
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    const std::vector<unsigned char> pixels = gl.read_rgba(0, 0, SIZE, SIZE);
    EXPECT_EQ(255, pixels[std::size_t(((SIZE - 2) * SIZE + 2) * 4)]) << "no layer: the white clear colour";
    EXPECT_NEAR(247, at(pixels, 1.2, 0.0, 1.5), 1) << "the plane alone: one layer under the cue";
    // The sight line from (0, 3, 6) falls 0.4 per unit of depth: from y = 0.8 on the front face it
    // reaches the back face at y = 0.4 and the plane at z = -1.5, three layers.
    EXPECT_NEAR(233, at(pixels, 0.0, 0.8, 0.5), 1) << "the box's front, its back and the plane behind";
    // Here the line is steeper and reaches the floor at about z = 0.11, still inside the box, so
    // it does not meet the back face: two layers.
    EXPECT_NEAR(240, at(pixels, 0.0, 0.2, 0.5), 1) << "the box's front and the floor inside it";
    EXPECT_LT(at(pixels, 0.5, 1.0, 0.5), 128) << "the box's top front corner is an edge";
}

TEST_F(Blueprint_test, passes_are_bound_by_the_texture_units)
{
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    Ogl_blueprint_renderer sketch(gl.rc(), 1000, CUE);
    EXPECT_EQ(units, sketch.get_max_number_of_passes());
    // The objects in focus need a unit of their own after the last edge map.
    sketch.enable_depth_masking();
    EXPECT_EQ(units - 1, sketch.get_max_number_of_passes());
    sketch.set_max_number_of_passes(1000);
    EXPECT_EQ(units - 1, sketch.get_max_number_of_passes());
    sketch.disable_depth_masking();
    sketch.set_max_number_of_passes(1000);
    EXPECT_EQ(units, sketch.get_max_number_of_passes());

    Ogl_blueprint_renderer one(gl.rc(), 1, CUE);
    // The camera stands at z = 6 and looks towards the origin, so a box from z = 20 to 30 lies
    // wholly behind it. The near distance is then expected at 0.1 with the far one beyond it,
    // which still makes a valid projection.
    const qv::math::Bbox<float, 3> behind(qv::math::Vector<float, 3>(-1, -1, 20), qv::math::Vector<float, 3>(1, 1, 30));
    one.initialize(behind, world_to_camera, SIZE, SIZE, 1);
    EXPECT_FLOAT_EQ(0.1f, one.near_distance());
    EXPECT_GT(one.far_distance(), one.near_distance());
    EXPECT_TRUE(one.requires_pass());
    ASSERT_TRUE(one.prepare_pass());
    one.finish_pass();
    EXPECT_FALSE(one.requires_pass()) << "one pass at most";
    EXPECT_EQ(0, one.last_pass());
    // Rebuilds are measured against this count: enabling the mask twice may add only one, as the
    // second call changes nothing.
    const int built = one.rebuilds();
    one.set_depth_complexity_cue(qv::math::Color(0.97f, 0.97f, 0.97f, 0.5f));
    EXPECT_EQ(built, one.rebuilds()) << "alpha alone changes nothing";
    one.enable_depth_masking();
    one.enable_depth_masking();
    EXPECT_EQ(built + 1, one.rebuilds());
}

TEST(Blueprint_illustrator, programs_are_generated_for_their_pass_count)
{
    // A white cue would multiply by one, so the source is expected to leave the multiplication
    // out.
    const std::string white = Blueprint_illustrator::fragment_source(1, qv::math::Color(1, 1, 1, 1), false);
    EXPECT_EQ(std::string::npos, white.find("*= vec4"));
    EXPECT_NE(std::string::npos, white.find("vec4 edge_composition = edge_0;\n"));
    const std::string two = Blueprint_illustrator::fragment_source(2, CUE, false);
    // The w test confines the cue to texels whose alpha is not 1.0; the others keep their colour.
    EXPECT_NE(std::string::npos, two.find("    if(edge_0.w != 1.0) edge_0 *= vec4(0.97, 0.97, 0.97, 1.0);\n"));
    EXPECT_NE(std::string::npos, two.find("edge_composition = edge_0 *  edge_1;"));
    const std::string focus = Blueprint_illustrator::fragment_source(3, CUE, true);
    // Position zero is checked, not mere presence: GLSL wants the extension directive before the
    // declarations that use it.
    EXPECT_EQ(0u, focus.find("\n#extension GL_ARB_texture_rectangle : enable\n\nuniform sampler2DRect objects_in_focus;"
                             "uniform sampler2DRect edge_map_0;\n"));
    EXPECT_NE(std::string::npos, focus.find("if(objects.a!=0.0) edge_composition = edge_composition*objects;"));
    const std::string nan = Blueprint_illustrator::fragment_source(1, qv::math::Color(std::nanf(""), 1, 1, 1), false);
    EXPECT_NE(std::string::npos, nan.find("*= vec4")) << "a NaN is no white";
}

// The sketch renderer belongs to the context: the installed maker gives every full context
// one as it is set up, of one pass; it draws a frame on that context and goes with it.
TEST(Blueprint_context, a_context_set_up_with_the_maker_owns_its_sketch_renderer)
{
    Ogl_rc::set_blueprint_maker(make_blueprint_renderer);
    {
        TESTING::Ogl_test_context gl;
        ASSERT_TRUE(gl.ready()) << gl.problem();
        auto* sketch = dynamic_cast<Ogl_blueprint_renderer*>(gl.rc()->get_blueprint_renderer());
        ASSERT_NE(nullptr, sketch);
        EXPECT_EQ(1, sketch->get_max_number_of_passes());
        auto target = gl.bind_rgba_target(SIZE, SIZE, "sketch target");
        ASSERT_TRUE(target);
        const qv::math::Bbox<float, 3> box(qv::math::Vector<float, 3>(-3, 0, -3), qv::math::Vector<float, 3>(3, 1, 3));
        sketch->initialize(box, qv::math::Matrix<double, 4, 4>::identity(), SIZE, SIZE, 1);
        int passes = 0;
        // Nothing is drawn between the two calls; the limit of 4 guards against an endless loop.
        while (sketch->requires_pass() && passes < 4) {
            ASSERT_TRUE(sketch->prepare_pass());
            sketch->finish_pass();
            ++passes;
        }
        EXPECT_GE(passes, 1);
        sketch->render_illustration();
        target->unbind();
    }
    // The maker is static and outlives the context above, so it is replaced by an empty one before
    // the plain context is created.
    Ogl_rc::set_blueprint_maker(Ogl_rc::Blueprint_maker());
    TESTING::Ogl_test_context plain;
    ASSERT_TRUE(plain.ready()) << plain.problem();
    EXPECT_EQ(nullptr, plain.rc()->get_blueprint_renderer()) << "no maker, no sketch renderer";
}

} // namespace
} // namespace OPENGL
} // namespace QV

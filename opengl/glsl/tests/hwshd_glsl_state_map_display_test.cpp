// The scene-state uniform map on the test display's driver: what each program receives when
// programs share one record, and the matrices it derives from the OpenGL stacks.
#include "opengl/glsl/hwshd_glsl_state_values.h"

#include "base/log/testing/log_capture.h"
#include "opengl/testing/ogl_test_context.h"

#include <gtest/gtest.h>

#include <cmath>

namespace QV {
namespace HWSHADER {
namespace {

typedef Hwshd_glsl_state_values V;

const char* const VERTEX = "void main() { gl_Position = ftransform(); }\n";
// Each uniform feeds the output colour, because a linker may drop one that does not matter to the
// result, and its location would then be -1.
const char* const FRAGMENT = "uniform mat4 object_to_world;\n"
                             "uniform mat4 object_to_ndc;\n"
                             "uniform mat4 ndc_to_object;\n"
                             "uniform mat4 camera_to_object;\n"
                             "uniform float flip_normal;\n"
                             "uniform int orthographic;\n"
                             "uniform vec2 camera_offset;\n"
                             "void main() {\n"
                             "    gl_FragColor = object_to_world[0] + object_to_ndc[1] +\n"
                             "        ndc_to_object[2] + camera_to_object[3] +\n"
                             "        vec4(flip_normal, float(orthographic), camera_offset);\n"
                             "}\n";

// Both programs are built from the same source but hold separate uniform values, so an upload to
// one says nothing about the other.
class State_map_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.ready()) << gl.problem();
        for (auto& p : programs) {
            p.reset(new Hwshd_glsl_prog(gl.ext(), "state"));
            ASSERT_TRUE(p->create_program_from_string(VERTEX, FRAGMENT, nullptr, true));
        }
        // Both stacks start as identity, and the matrix mode is left at GL_MODELVIEW.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    // Asks the driver for the stored value, which works whether or not the program is current. The
    // buffer has room for a mat4, whose floats come column by column, so index 12 is the x
    // translation.
    float read(const Hwshd_glsl_prog& p, const char* name, int index = 0) const
    {
        float v[16] = {};
        gl.ext()->glGetUniformfv(p.get_program_handle(), p.get_uniform_location(name), v);
        return v[index];
    }
    // Overwrites two uniforms without the map knowing. A 9 that is still there after set_uniform()
    // shows that nothing was sent. The program is left current, which the set_uniform() calls that
    // follow depend on.
    void poison(const Hwshd_glsl_prog& p) const
    {
        p.activate();
        const float junk[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
        gl.ext()->glUniformMatrix4fv(p.get_uniform_location("object_to_world"), 1, GL_FALSE, junk);
        gl.ext()->glUniform1f(p.get_uniform_location("flip_normal"), 9.0f);
    }

    OPENGL::TESTING::Ogl_test_context gl;
    std::unique_ptr<Hwshd_glsl_prog> programs[2];
};

// Matrices are stored by rows for row vectors, so the translation is in row 3. Element (3, 0) is
// float 12, the same place OpenGL has it in column order.
V::Matrix4 translation(float x)
{
    V::Matrix4 m = V::Matrix4::identity();
    m(3, 0) = x;
    return m;
}

TEST_F(State_map_test, each_program_gets_every_value_once_per_change)
{
    STLEXT::Shared_ptr<V> values(new V);
    Hwshd_glsl_scene_state_uniform_map first(values, programs[0]->get_active_uniform_variables());
    Hwshd_glsl_scene_state_uniform_map second(values, programs[1]->get_active_uniform_variables());
    // The shader declares no world_to_raster, so its entry has no location.
    EXPECT_EQ(-1, first.get_location(V::STATE_WORLD_TO_RASTER));

    // The first program's first activation sends everything, the never-set values included.
    poison(*programs[0]);
    values->set_object_to_world(translation(2.0f));
    first.set_uniform(programs[0].get());
    EXPECT_FLOAT_EQ(2.0f, read(*programs[0], "object_to_world", 12));
    EXPECT_FLOAT_EQ(0.0f, read(*programs[0], "flip_normal"));

    // The same transform for the next object clears the record's flag; a program activated
    // for the first time still needs it.
    values->set_object_to_world(translation(2.0f));
    EXPECT_FALSE(values->is_modified(V::STATE_OBJECT_TO_WORLD));
    poison(*programs[1]);
    second.set_uniform(programs[1].get());
    EXPECT_FLOAT_EQ(2.0f, read(*programs[1], "object_to_world", 12));
    EXPECT_FLOAT_EQ(0.0f, read(*programs[1], "flip_normal"));

    // Unchanged values are not sent again.
    poison(*programs[0]);
    first.set_uniform(programs[0].get());
    // The 9 written by poison() stays, although the record holds 2, because this program had
    // already received that value.
    EXPECT_FLOAT_EQ(9.0f, read(*programs[0], "object_to_world", 12));

    // A change reaches both, even after another program's upload in between.
    values->set_object_to_world(translation(5.0f));
    values->set_orthographic(1);
    // Uniform uploads go to the current program, so each one is activated before its map sends.
    programs[1]->activate();
    second.set_uniform(programs[1].get());
    // Repeating the value clears the modified flag before the first program has seen the change.
    // Going by the flag alone would leave the 9 from poison() in place instead of 5.
    values->set_object_to_world(translation(5.0f));
    programs[0]->activate();
    first.set_uniform(programs[0].get());
    EXPECT_FLOAT_EQ(5.0f, read(*programs[0], "object_to_world", 12));
    EXPECT_FLOAT_EQ(5.0f, read(*programs[1], "object_to_world", 12));
    GLint ortho = 0;
    gl.ext()->glGetUniformiv(programs[0]->get_program_handle(),
                             programs[0]->get_uniform_location("orthographic"), &ortho);
    EXPECT_EQ(1, ortho);
    programs[0]->deactivate();
    EXPECT_TRUE(gl.drain_errors().empty());
}

TEST_F(State_map_test, derived_matrices_follow_the_opengl_stacks)
{
    STLEXT::Shared_ptr<V> values(new V);
    Hwshd_glsl_scene_state_uniform_map map(values, programs[0]->get_active_uniform_variables());
    programs[0]->activate();
    map.set_uniform(programs[0].get());
    for (int i = 0; i < 16; ++i) {
        // Every fifth float of a 4x4 matrix is on the diagonal: 0, 5, 10 and 15.
        const float identity = i % 5 == 0 ? 1.0f : 0.0f;
        EXPECT_FLOAT_EQ(identity, read(*programs[0], "object_to_ndc", i)) << i;
        EXPECT_FLOAT_EQ(identity, read(*programs[0], "ndc_to_object", i)) << i;
        EXPECT_FLOAT_EQ(identity, read(*programs[0], "camera_to_object", i)) << i;
    }

    glMatrixMode(GL_PROJECTION);
    glOrtho(-2, 2, -1, 1, -4, 4);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0.5f, -0.25f, 1.0f);
    glScalef(2.0f, 2.0f, 2.0f);
    // No setter was called since the last upload, only the OpenGL stacks changed, so set_uniform()
    // has to read the stacks again each time.
    map.set_uniform(programs[0].get());
    float mv[16], pr[16], ndc[16], inv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    gl.ext()->glGetUniformfv(programs[0]->get_program_handle(),
                             programs[0]->get_uniform_location("object_to_ndc"), ndc);
    gl.ext()->glGetUniformfv(programs[0]->get_program_handle(),
                             programs[0]->get_uniform_location("ndc_to_object"), inv);
    // Column-major: object to NDC is projection x model-view, and its inverse undoes it.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float product = 0.0f, round_trip = 0.0f;
            for (int k = 0; k < 4; ++k) {
                // Element r of column c sums over k. For the x translation (c = 3, r = 0) the
                // projection scales by 2 / 4 = 0.5 and the model-view moves by 0.5, which gives
                // 0.25.
                product += pr[k * 4 + r] * mv[c * 4 + k];
                round_trip += inv[k * 4 + r] * ndc[c * 4 + k];
            }
            EXPECT_NEAR(product, ndc[c * 4 + r], 1e-5) << r << "," << c;
            EXPECT_NEAR(r == c ? 1.0f : 0.0f, round_trip, 1e-5) << r << "," << c;
        }
    // The model-view maps x to 2x + 0.5, so its inverse is (x - 0.5) / 2 and the translation is
    // -0.25.
    EXPECT_NEAR(-0.25f, read(*programs[0], "camera_to_object", 12), 1e-6);
    programs[0]->deactivate();
}

// The record holds values that were never sent, yet with every location at -1 an upload must pass
// without an OpenGL error.
TEST_F(State_map_test, a_program_without_state_uniforms_gets_nothing)
{
    Hwshd_glsl_prog plain(gl.ext(), "plain");
    ASSERT_TRUE(plain.create_program_from_string(VERTEX, "void main() { gl_FragColor = vec4(1.0); }",
                                                 nullptr, true));
    STLEXT::Shared_ptr<V> values(new V);
    Hwshd_glsl_scene_state_uniform_map map(values, plain.get_active_uniform_variables());
    for (int i = 0; i < V::STATE_COUNT; ++i)
        EXPECT_EQ(-1, map.get_location(V::Entry(i))) << V::name(i);
    plain.activate();
    map.set_uniform(&plain);
    plain.deactivate();
    EXPECT_TRUE(gl.drain_errors().empty());
}

} // namespace
} // namespace HWSHADER
} // namespace QV

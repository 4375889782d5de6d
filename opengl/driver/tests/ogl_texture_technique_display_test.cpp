// The G-buffer techniques with a stand-in for the outside CUDA ray tracer: what the tracer is
// handed, what the materials get from it, and what they get when the technique cannot run.
#include "opengl/driver/ogl_texture_technique.h"

#include "hwrender/hwshader/hwshader_manager.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_texture.h"
#include "opengl/ogl_texture_manager.h"
#include "opengl/testing/ogl_test_context.h"

#include <gtest/gtest.h>

#include <vector>

namespace QV {
namespace OPENGL {
namespace {

const int W = 32, H = 24;

// Reads what it is handed and answers with 0.25 occlusion where there is geometry; hands out
// lights `per_call` at a time, or stays put at `stall`.
class Tracer_double : public I_cuda_ray_tracer {
public:
    explicit Tracer_double(const Ogl_extensions* ext) : m_ext(ext) {}
    void occlusion(unsigned, int width, int height, float t_min, GLuint positions, GLuint normals,
                   GLuint output) override
    {
        this->t_min = t_min;
        read(positions, width * height * 4, &position_data);
        read(normals, width * height * 4, &normal_data);
        std::vector<float> out(std::size_t(width * height));
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = normal_data[4 * i + 2] > 0.5f ? 0.25f : 1.0f;
        m_ext->glBindBuffer(GL_COPY_WRITE_BUFFER, output);
        m_ext->glBufferSubData(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(out.size() * 4), out.data());
        m_ext->glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
    void shadows(unsigned, int, int, GLuint, GLuint, unsigned* next) override
    {
        ++calls;
        if (calls > 100) { // a loop that never ends is stopped here and shows as a failure
            *next = 0;
            return;
        }
        *next = stall ? stall : std::min(*next + per_call, lights);
    }

    float t_min = 0.0f;
    std::vector<float> position_data, normal_data;
    unsigned per_call = 16, lights = 0, stall = 0;
    int calls = 0;

private:
    void read(GLuint buffer, int count, std::vector<float>* out)
    {
        out->assign(std::size_t(count), -1.0f);
        m_ext->glBindBuffer(GL_COPY_READ_BUFFER, buffer);
        m_ext->glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(count * 4), out->data());
        m_ext->glBindBuffer(GL_COPY_READ_BUFFER, 0);
    }
    const Ogl_extensions* m_ext;
};

class Technique_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.ready()) << gl.problem();
        frame.width = W;
        frame.height = H;
        frame.ao_mode = true;
        frame.ao_samples = 16;
        frame.camera_to_world(3, 2) = 5.0; // the camera stands at z = 5 looking down -z
        glViewport(0, 0, W, H);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, 0.1, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslated(0, 0, -5);
    }
    HWLIB::Hw_texture* published(int key) const
    {
        HWSHADER::Hwshader_manager::Intermediate_rendering_result kind;
        kind.kind = key;
        return gl.rc()->get_shd_manager()->get_intermediate_rendering(kind);
    }
    HWLIB::Hw_texture* default_texture(int pattern) const
    {
        return gl.rc()->get_ogl_texture_manager()->get_default_texture(HWLIB::TEX_2DRECT, pattern);
    }
    // The left half of the view, at world z = 0 facing the camera.
    static void draw_left_half()
    {
        glBegin(GL_QUADS);
        glNormal3f(0, 0, 1);
        glVertex3f(-1, -1, 0), glVertex3f(0, -1, 0), glVertex3f(0, 1, 0), glVertex3f(-1, 1, 0);
        glEnd();
    }

    TESTING::Ogl_test_context gl;
    Technique_frame frame;
};

TEST_F(Technique_test, the_tracer_gets_the_g_buffer_and_the_materials_its_answer)
{
    Tracer_double tracer(gl.ext());
    Ogl_ambient_occlusion_texture_technique ao(gl.rc(), &tracer);
    ASSERT_TRUE(ao.can_be_used(frame));
    ASSERT_TRUE(ao.start(frame));
    ASSERT_TRUE(ao.prepare_pass(frame));
    glEnable(GL_DEPTH_TEST);
    draw_left_half();
    ao.finish_pass(frame);
    ao.finish();
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    EXPECT_NEAR(1000.1 * 5e-7, tracer.t_min, 1e-9);
    ASSERT_EQ(std::size_t(W * H * 4), tracer.position_data.size());
    // Pixel (4, 10) is covered: world position, window x; unit world normal, window y.
    const std::size_t covered = std::size_t(10 * W + 4) * 4, open = std::size_t(10 * W + 28) * 4;
    EXPECT_NEAR(-1.0 + 4.5 * 2 / W, tracer.position_data[covered], 1e-4);
    EXPECT_NEAR(-1.0 + 10.5 * 2 / H, tracer.position_data[covered + 1], 1e-4);
    EXPECT_NEAR(0.0, tracer.position_data[covered + 2], 1e-4);
    EXPECT_FLOAT_EQ(4.5f, tracer.position_data[covered + 3]);
    EXPECT_NEAR(1.0, tracer.normal_data[covered + 2], 1e-5);
    EXPECT_FLOAT_EQ(10.5f, tracer.normal_data[covered + 3]);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(c == 3 ? 1.0f : 0.0f, tracer.position_data[open + std::size_t(c)]);
        EXPECT_EQ(c == 3 ? 1.0f : 0.0f, tracer.normal_data[open + std::size_t(c)]);
    }
    ASSERT_EQ(ao.result(), published(Ogl_texture_technique::RESULT_AMBIENT_OCCLUSION));
    std::vector<float> texels(W * H * 4, -1.0f);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, ao.result()->get_handle());
    glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_ALPHA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    EXPECT_FLOAT_EQ(0.25f, texels[std::size_t(10 * W + 4)]);
    EXPECT_FLOAT_EQ(1.0f, texels[std::size_t(10 * W + 28)]);
}

TEST_F(Technique_test, a_g_buffer_that_cannot_be_made_stops_the_technique)
{
    Tracer_double tracer(gl.ext());
    Ogl_ambient_occlusion_texture_technique ao(gl.rc(), &tracer);
    Technique_frame huge = frame;
    huge.width = 1 << 20; // beyond every texture limit
    EXPECT_FALSE(ao.start(huge));
    EXPECT_FALSE(ao.prepare_pass(huge));
    ao.finish();
    EXPECT_EQ(default_texture(HWLIB::Hw_texture_manager::PATTERN_WHITE),
              published(Ogl_texture_technique::RESULT_AMBIENT_OCCLUSION));
    // The next frame of a usable size starts it again.
    EXPECT_TRUE(ao.start(frame));
}

TEST_F(Technique_test, without_cuda_the_techniques_add_nothing)
{
    Ogl_ambient_occlusion_texture_technique ao(gl.rc(), nullptr);
    EXPECT_FALSE(ao.can_be_used(frame));
    EXPECT_EQ(default_texture(HWLIB::Hw_texture_manager::PATTERN_WHITE),
              published(Ogl_texture_technique::RESULT_AMBIENT_OCCLUSION));
    Ogl_particle_map_access_technique final_gather(gl.rc(), Ogl_particle_map_access_technique::MAP_2);
    EXPECT_FALSE(final_gather.can_be_used(frame));
    EXPECT_EQ(default_texture(HWLIB::Hw_texture_manager::PATTERN_BLACK),
              published(Ogl_texture_technique::RESULT_FINAL_GATHER));
    const int maps[][2] = {{1, 1}, {2, 2}, {0, 0}, {3, 0}};
    for (const auto& m : maps)
        EXPECT_EQ(m[1], Ogl_particle_map_access_technique(gl.rc(), m[0]).get_intermediate_rendering_type());
    Ogl_cuda_shadows_texture_technique shadows(gl.rc(), nullptr);
    EXPECT_FALSE(shadows.can_be_used(frame));
    // Samples under one: declined without a tracer call, white occlusion.
    Tracer_double tracer(gl.ext());
    Ogl_ambient_occlusion_texture_technique few(gl.rc(), &tracer);
    Technique_frame half = frame;
    half.ao_samples = 0.5f;
    EXPECT_FALSE(few.can_be_used(half));
    half.ao_mode = false;
    half.ibl_mode = true;
    half.ibl_samples = 4;
    EXPECT_TRUE(few.can_be_used(half));
}

TEST_F(Technique_test, shadow_batches_take_sixteen_lights_each_and_end)
{
    struct Case {
        unsigned lights, per_call, stall;
        std::size_t targets;
    };
    // 40 lights: the result and two more; all in one call: the result alone; a tracer that
    // does not move on still ends.
    const Case cases[] = {{40, 16, 0, 3}, {10, 16, 0, 1}, {40, 16, 16, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lights << " lights, stall " << c.stall);
        Tracer_double tracer(gl.ext());
        tracer.lights = c.lights;
        tracer.per_call = c.per_call;
        tracer.stall = c.stall;
        Ogl_cuda_shadows_texture_technique shadows(gl.rc(), &tracer);
        Technique_frame f = frame;
        f.light_count = c.lights;
        f.cuda_shadows = true;
        ASSERT_TRUE(shadows.start(f));
        ASSERT_TRUE(shadows.prepare_pass(f));
        draw_left_half();
        shadows.finish_pass(f);
        shadows.finish();
        EXPECT_LT(tracer.calls, 10);
        EXPECT_EQ(c.targets, shadows.targets().size());
        EXPECT_EQ(c.targets, gl.rc()->get_shd_manager()->get_num_cuda_shadow_textures());
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    }
    const unsigned lights[][2] = {{0, 0}, {16, 1}, {17, 2}};
    for (const auto& l : lights)
        EXPECT_EQ(int(l[1]), Ogl_cuda_shadows_texture_technique::calc_num_target_textures(l[0]));
}

} // namespace
} // namespace OPENGL
} // namespace QV

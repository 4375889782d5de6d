// The G-buffer techniques with a stand-in for the outside CUDA ray tracer: what the tracer is
// handed, what the materials get from it, and what they get when the technique cannot run.
#include "opengl/driver/ogl_texture_technique.h"

#include "base/system/module.h"
#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"
#include "hwrender/gpurender/hw_render_data.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "opengl/driver/ogl_cuda.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_texture.h"
#include "opengl/ogl_texture_manager.h"
#include "opengl/testing/ogl_test_context.h"
#include "scene/render/render_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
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

// What the stand-ins for the outside CUDA modules answer and were asked; a registration makes
// its module with the default constructor, so they share this record.
struct Outside_cuda {
    int devices = 1;
    bool ray_tracer_starts = true;
    int asked_major = -1, asked_minor = -1;
    int occlusions = 0;
    // What the last occlusion call was handed; it answers 0.25 everywhere through `ext`.
    const Ogl_extensions* ext = nullptr;
    std::uint32_t renderer = 0;
    RENDER::IRender_context* context = nullptr;
    int width = 0, height = 0;
};
Outside_cuda g_outside;

class Cuda_double : public CUDA::Cuda_module {
public:
    bool init() { return true; }
    void exit() {}
    int get_nr_of_devices_supporting(int major, int minor) override
    {
        g_outside.asked_major = major;
        g_outside.asked_minor = minor;
        return g_outside.devices;
    }
};

// A module under the name "CUDA" that is not of its interface class.
class Not_cuda : public SYSTEM::IModule {
public:
    bool init() { return true; }
    void exit() {}
};

class Cudart_double : public CUDART::Cudart_module {
public:
    bool init() { return g_outside.ray_tracer_starts; }
    void exit() {}
    RENDER::IRenderer* create_render_plugin() override { return nullptr; }
    void occlusion(std::uint32_t renderer, RENDER::IRender_context* context, DB::Transaction*, int width,
                   int height, float, GLuint, GLuint, GLuint output) override
    {
        ++g_outside.occlusions;
        g_outside.renderer = renderer;
        g_outside.context = context;
        g_outside.width = width;
        g_outside.height = height;
        if (!g_outside.ext)
            return;
        const std::vector<float> out(std::size_t(width * height), 0.25f);
        g_outside.ext->glBindBuffer(GL_COPY_WRITE_BUFFER, output);
        g_outside.ext->glBufferSubData(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(out.size() * 4), out.data());
        g_outside.ext->glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
    void shadows(std::uint32_t, RENDER::IRender_context*, DB::Transaction*, int, int, GLuint, GLuint,
                 unsigned* next) override
    {
        *next = 0;
    }
};

// What the stand-in for the "CUKNN" module was asked and how it answers.
struct Outside_knn {
    const Ogl_extensions* ext = nullptr;
    int maps_built = 0, renderers_made = 0, renderers_deleted = 0, lookups = 0;
    DB::Tag final_gather_map, scene;
    std::uint32_t renderer = 0;
    int width = 0, height = 0;
    GLuint buffers[3] = {0, 0, 0};
    float radius = 0.0f;
    // The positions buffer the last lookup read.
    std::vector<float> positions;
};
Outside_knn g_knn;

// Writes the irradiance (0.5, 0.25, 0.125, 1) at every pixel.
class Map_renderer_double : public CUKNN::I_cuda_map_to_texture_renderer {
public:
    ~Map_renderer_double() override { ++g_knn.renderers_deleted; }
    void set_search_radius(float radius) override { g_knn.radius = radius; }
    void render(DB::Transaction*, std::uint32_t) override
    {
        ++g_knn.lookups;
        const std::size_t pixels = std::size_t(g_knn.width * g_knn.height);
        g_knn.positions.assign(4 * pixels, -1.0f);
        g_knn.ext->glBindBuffer(GL_COPY_READ_BUFFER, g_knn.buffers[0]);
        g_knn.ext->glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(g_knn.positions.size() * 4),
                                      g_knn.positions.data());
        g_knn.ext->glBindBuffer(GL_COPY_READ_BUFFER, 0);
        std::vector<float> out(4 * pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            out[4 * i] = 0.5f;
            out[4 * i + 1] = 0.25f;
            out[4 * i + 2] = 0.125f;
            out[4 * i + 3] = 1.0f;
        }
        g_knn.ext->glBindBuffer(GL_COPY_WRITE_BUFFER, g_knn.buffers[2]);
        g_knn.ext->glBufferSubData(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(out.size() * 4), out.data());
        g_knn.ext->glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
};

class Knn_double : public CUKNN::Cuknn_module {
public:
    bool init() { return true; }
    void exit() {}
    DB::Tag build_particle_map(DB::Transaction*, DB::Tag final_gather_map, std::uint32_t renderer, int) override
    {
        g_knn.final_gather_map = final_gather_map;
        g_knn.renderer = renderer;
        return DB::Tag(std::uint32_t(1000 + ++g_knn.maps_built));
    }
    CUKNN::I_cuda_map_to_texture_renderer* create_map_to_texture_renderer(DB::Tag, DB::Tag scene, DB::Tag,
                                                                          int width, int height, GLuint positions,
                                                                          GLuint normals, GLuint output) override
    {
        ++g_knn.renderers_made;
        g_knn.scene = scene;
        g_knn.width = width;
        g_knn.height = height;
        g_knn.buffers[0] = positions;
        g_knn.buffers[1] = normals;
        g_knn.buffers[2] = output;
        return new Map_renderer_double;
    }
};

// A map transaction whose edits change the stored element in place.
class Editing_transaction : public DB::TESTING::Map_transaction {
public:
    DB::Info* edit_element(DB::Tag tag) override { return get_element(tag, true); }
};

// Module ids no module of the system takes.
const SYSTEM::Module_id CUDA_ID = SYSTEM::Module_id(190), CUDA_RT_ID = SYSTEM::Module_id(191),
                        CUKNN_ID = SYSTEM::Module_id(189);

// The ray tracer is found by the names of the outside modules, and only when a running "CUDA" of
// its class has a device of compute capability 1.0 and a "CUDA_RT" runs. Without it the
// ray-traced techniques do not run and publish what adds nothing. The "CUDA" module is held
// only for the question; "CUDA_RT" as long as the tracer lives.
TEST_F(Technique_test, the_ray_tracer_is_found_by_name_only_with_a_capable_device)
{
    enum Cuda { NONE, DOUBLE, OTHER_CLASS };
    struct Case {
        const char* name;
        Cuda cuda;
        int devices;
        bool ray_tracer, starts, available;
    };
    const Case cases[] = {
        {"no CUDA modules", NONE, 0, false, true, false},
        {"no device of capability 1.0", DOUBLE, 0, true, true, false},
        {"no ray tracer", DOUBLE, 2, false, true, false},
        {"a ray tracer that does not start", DOUBLE, 1, true, false, false},
        {"a CUDA module of another class", OTHER_CLASS, 1, true, true, false},
        {"a device and a ray tracer", DOUBLE, 1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_outside = Outside_cuda();
        g_outside.devices = c.devices;
        g_outside.ray_tracer_starts = c.starts;
        std::unique_ptr<SYSTEM::Module_registration<Cuda_double>> cuda;
        std::unique_ptr<SYSTEM::Module_registration<Not_cuda>> other;
        std::unique_ptr<SYSTEM::Module_registration<Cudart_double>> ray_tracer;
        if (c.cuda == DOUBLE)
            cuda.reset(new SYSTEM::Module_registration<Cuda_double>(CUDA_ID, "CUDA", "CUDA"));
        if (c.cuda == OTHER_CLASS)
            other.reset(new SYSTEM::Module_registration<Not_cuda>(CUDA_ID, "CUDA", "CUDA"));
        if (c.ray_tracer)
            ray_tracer.reset(new SYSTEM::Module_registration<Cudart_double>(CUDA_RT_ID, "CUDA_RT", "CURT"));

        std::unique_ptr<Cuda_rt_tracer> tracer = Cuda_rt_tracer::open();
        EXPECT_EQ(c.available, tracer != nullptr);
        if (cuda) {
            EXPECT_EQ(1, g_outside.asked_major);
            EXPECT_EQ(0, g_outside.asked_minor);
            EXPECT_EQ(0u, cuda->get_reference_count());
        }
        if (ray_tracer) {
            EXPECT_EQ(c.available ? 1u : 0u, ray_tracer->get_reference_count());
        }

        // Without a renderer to read the scene through, even an available tracer cannot run:
        // the frame skips what cannot be used or started.
        Ogl_ambient_occlusion_texture_technique ao(gl.rc(), tracer.get());
        EXPECT_EQ(c.available, ao.can_be_used(frame));
        if (c.available) {
            EXPECT_FALSE(ao.start(frame));
        }
        ao.finish();
        EXPECT_EQ(default_texture(HWLIB::Hw_texture_manager::PATTERN_WHITE),
                  published(Ogl_texture_technique::RESULT_AMBIENT_OCCLUSION));
        Ogl_cuda_shadows_texture_technique shadows(gl.rc(), tracer.get());
        EXPECT_EQ(c.available, shadows.can_be_used(frame));
        if (c.available) {
            EXPECT_FALSE(shadows.start(frame));
        }
        shadows.finish();
        EXPECT_EQ(0u, gl.rc()->get_shd_manager()->get_num_cuda_shadow_textures());
        EXPECT_EQ(0, g_outside.occlusions);
        tracer.reset();
        if (ray_tracer) {
            EXPECT_EQ(0u, ray_tracer->get_reference_count());
        }
    }
}

class Context_double : public RENDER::IRender_context {
public:
    using RENDER::IRender_context::render;
    int render(DB::Transaction*, RENDER::IRender_target*, RENDER::IProgress_callback*) override { return 0; }
    void cancel_render(int) override {}
    int pick(DB::Transaction*, const qv::math::Vector<float, 2>&, const qv::math::Vector<float, 2>&,
             RENDER::Pick_result*) override
    {
        return 0;
    }
};

class Renderer_double : public RENDER::IRenderer {
public:
    explicit Renderer_double(const char* name) : m_name(name) {}
    const char* get_short_name() const override { return m_name; }
    const std::map<std::string, std::string>& get_capabilities() const override { return m_capabilities; }
    RENDER::IRender_context* create_render_context(DB::Transaction*,
                                                   DB::Typed_tag<RENDER::Render_scene_data>) override
    {
        ++contexts;
        return new Context_double;
    }
    int contexts = 0;

private:
    const char* m_name;
    std::map<std::string, std::string> m_capabilities;
};

// The render module of the test, with the renderers it is given.
class Render_registry {
public:
    Render_registry() : m_previous(RENDER::mod_render) { RENDER::mod_render = &m_registry; }
    ~Render_registry() { RENDER::mod_render = m_previous; }
    Renderer_double* add(const char* name)
    {
        auto* renderer = new Renderer_double(name);
        m_registry.add_render_plugin(RENDER::Renderer_ptr(renderer), name, name);
        return renderer;
    }

private:
    RENDER::Render_module_impl m_registry;
    RENDER::Render_module* m_previous;
};

// With CUDA, the technique reads the scene through the "cuda_rt" renderer, named exactly: the
// registry's stand-in for a missing renderer is some other renderer, whose context the ray
// tracer cannot use. The context is made once and handed to every occlusion call.
TEST_F(Technique_test, the_ray_tracer_reads_the_scene_through_the_cuda_rt_renderer)
{
    g_outside = Outside_cuda();
    g_outside.ext = gl.ext();
    SYSTEM::Module_registration<Cuda_double> cuda(CUDA_ID, "CUDA", "CUDA");
    SYSTEM::Module_registration<Cudart_double> ray_tracer(CUDA_RT_ID, "CUDA_RT", "CURT");
    std::unique_ptr<Cuda_rt_tracer> tracer = Cuda_rt_tracer::open();
    ASSERT_TRUE(tracer);
    Render_registry registry;
    Renderer_double* other = registry.add("rt_bsp");
    Ogl_ambient_occlusion_texture_technique ao(gl.rc(), tracer.get());
    ASSERT_TRUE(ao.can_be_used(frame));
    EXPECT_FALSE(ao.start(frame));
    EXPECT_EQ(0, other->contexts);

    Renderer_double* cuda_rt = registry.add("cuda_rt");
    frame.renderer = 3;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(ao.start(frame));
        ASSERT_TRUE(ao.prepare_pass(frame));
        glEnable(GL_DEPTH_TEST);
        draw_left_half();
        ao.finish_pass(frame);
        ao.finish();
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
        EXPECT_EQ(run + 1, g_outside.occlusions);
        EXPECT_EQ(1, cuda_rt->contexts);
        EXPECT_NE(nullptr, g_outside.context);
        EXPECT_EQ(3u, g_outside.renderer);
        EXPECT_EQ(W, g_outside.width);
        EXPECT_EQ(H, g_outside.height);
        ASSERT_EQ(ao.result(), published(Ogl_texture_technique::RESULT_AMBIENT_OCCLUSION));
        std::vector<float> texels(W * H, -1.0f);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, ao.result()->get_handle());
        glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_ALPHA, GL_FLOAT, texels.data());
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        EXPECT_FLOAT_EQ(0.25f, texels[std::size_t(10 * W + 4)]);
    }
    EXPECT_EQ(0, other->contexts);
}

// With CUDA and "CUKNN", the final-gather technique builds the particle map of the scene's
// final-gather map once, keeps its tag in the GPU render data and its lookup across frames, and
// builds both again once the render data lost the tag to a changed map. The lookup reads the
// G-buffer with the squared radius factor (eye depth over the view cosine) and its irradiance
// reaches the materials.
TEST_F(Technique_test, the_final_gather_lookup_is_built_once_per_map_and_reaches_the_materials)
{
    g_outside = Outside_cuda();
    g_knn = Outside_knn();
    g_knn.ext = gl.ext();
    SYSTEM::Module_registration<Cuda_double> cuda(CUDA_ID, "CUDA", "CUDA");
    SYSTEM::Module_registration<Knn_double> knn(CUKNN_ID, "CUKNN", "CKNN");
    Editing_transaction tx;
    auto* own = new HWLIB::Render_data_hwrc;
    own->m_fg_map = DB::Tag(77u);
    const DB::Typed_tag<HWLIB::Render_data_hwrc> own_tag(tx.store(own));
    auto* data = new RENDER::Render_scene_data;
    data->attach_private_renderer_data("HWRC", "data", own_tag);
    frame.transaction = &tx;
    frame.render_scene_data = DB::Typed_tag<RENDER::Render_scene_data>(tx.store(data));
    frame.scene = DB::Tag(55u);
    frame.renderer = 2;
    frame.pixel_footprint = 0.01f;
    frame.fg_radius = 3.0f;
    {
        Ogl_particle_map_access_technique final_gather(gl.rc(), Ogl_particle_map_access_technique::MAP_2);
        ASSERT_TRUE(final_gather.can_be_used(frame));
        // Without a G-buffer there are no buffers to look up into.
        Technique_frame huge = frame;
        huge.width = 1 << 20;
        EXPECT_FALSE(final_gather.start(huge));
        EXPECT_EQ(0, g_knn.maps_built + g_knn.renderers_made);
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(run);
            if (run == 2) // the render context clears the tag when the final-gather map changes
                DB::Edit<HWLIB::Render_data_hwrc>(own_tag, &tx)->m_fg_particle_map = DB::Tag();
            ASSERT_TRUE(final_gather.start(frame));
            ASSERT_TRUE(final_gather.prepare_pass(frame));
            glEnable(GL_DEPTH_TEST);
            draw_left_half();
            final_gather.finish_pass(frame);
            final_gather.finish();
            EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
            const int maps = run < 2 ? 1 : 2;
            EXPECT_EQ(maps, g_knn.maps_built);
            EXPECT_EQ(maps, g_knn.renderers_made);
            EXPECT_EQ(maps - 1, g_knn.renderers_deleted);
            EXPECT_EQ(run + 1, g_knn.lookups);
            EXPECT_EQ(DB::Tag(1000u + std::uint32_t(maps)),
                      DB::Access<HWLIB::Render_data_hwrc>(own_tag, &tx)->m_fg_particle_map);
            EXPECT_EQ(DB::Tag(77u), g_knn.final_gather_map);
            EXPECT_EQ(DB::Tag(55u), g_knn.scene);
            EXPECT_EQ(2u, g_knn.renderer);
            EXPECT_EQ(W, g_knn.width);
            EXPECT_EQ(final_gather.positions_buffer(), g_knn.buffers[0]);
            EXPECT_EQ(final_gather.normals_buffer(), g_knn.buffers[1]);
            EXPECT_EQ(final_gather.output_buffer(), g_knn.buffers[2]);
            EXPECT_FLOAT_EQ(0.03f, g_knn.radius);
            // A corner of the quad at eye e = (x, y, -5), normal (0, 0, 1), has the factor -|e|:
            // -√27 at x = -1, -√26 at x = 0, and between them it runs linearly in x. Pixel
            // (4, 10) gets the square of that.
            ASSERT_EQ(std::size_t(W * H * 4), g_knn.positions.size());
            const double x = -1.0 + 4.5 * 2 / W;
            const double factor = std::sqrt(26.0) - x * (std::sqrt(27.0) - std::sqrt(26.0));
            EXPECT_NEAR(factor * factor, g_knn.positions[std::size_t(10 * W + 4) * 4 + 3], 1e-3);
            ASSERT_EQ(final_gather.result(), published(Ogl_texture_technique::RESULT_FINAL_GATHER));
            std::vector<float> texels(W * H * 4, -1.0f);
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, final_gather.result()->get_handle());
            glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, GL_FLOAT, texels.data());
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
            const std::size_t at = std::size_t(10 * W + 4) * 4;
            EXPECT_FLOAT_EQ(0.5f, texels[at]);
            EXPECT_FLOAT_EQ(0.125f, texels[at + 2]);
        }
        // A frame of another size has other buffers: the same map gets a lookup for them.
        Technique_frame wider = frame;
        wider.width = W + 8;
        ASSERT_TRUE(final_gather.start(wider));
        EXPECT_EQ(2, g_knn.maps_built);
        EXPECT_EQ(3, g_knn.renderers_made);
        EXPECT_EQ(W + 8, g_knn.width);
    }
    EXPECT_EQ(3, g_knn.renderers_deleted);
    EXPECT_EQ(0u, knn.get_reference_count());
}

} // namespace
} // namespace OPENGL
} // namespace QV

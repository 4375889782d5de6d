// Cached triangles per second of the OpenGL driver against a bare glDrawElements loop over the
// same vertex buffers in the same run, on the test display: 256 meshes of 8,448 triangles each,
// small on a 256x256 colour and depth target so that the triangles, not the pixels, cost the
// time; the driver draws them from its vertex-buffer cache with their transforms, the peer with
// glDrawElements alone.
#include "bench/ratio_reporter.h"
#include "hwrender/gpurender/hw_mesh_arrays.h"
#include "opengl/driver/ogl_renderer.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/testing/ogl_test_context.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace QV;
typedef qv::math::Matrix<double, 4, 4> Matrix4d;

const int WIDTH = 256, HEIGHT = 256, MESHES = 256;

HWLIB::Mesh_arrays& mesh()
{
    static HWLIB::Mesh_arrays arrays;
    // The initialiser of this static runs once, on the first call, and fills arrays; later calls
    // return the same data. Both benchmarks therefore draw from one mesh.
    static const bool made = [] {
        SCENE::Object_tri sphere;
        // 64 * 66 cells with two triangles each make 8,448 triangles. The rows touching the poles
        // have one collapsed triangle per cell, 132 in all, and these are counted too.
        const unsigned rows = 64, columns = 66;
        const double pi = 3.14159265358979;
        // The last column repeats the first at an angle of 2 pi. With this seam a cell can use c +
        // 1 without wrapping round, at the price of 65 * 67 = 4,355 vertices instead of 65 * 66.
        for (unsigned r = 0; r <= rows; ++r)
            for (unsigned c = 0; c <= columns; ++c) {
                const double th = pi * r / rows, ph = 2 * pi * c / columns;
                sphere.add_vector(SCENE::make_vector3(float(std::sin(th) * std::cos(ph)), float(std::cos(th)),
                                                      float(std::sin(th) * std::sin(ph))));
            }
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned c = 0; c < columns; ++c) {
                // A row has 67 vertices, so b lies one row further than a. The first cell gives
                // the triangles 0, 1, 67 and 1, 68, 67.
                const std::uint32_t a = r * (columns + 1) + c, b = a + columns + 1;
                sphere.add_tri(SCENE::Tri{{a, a + 1, b}});
                sphere.add_tri(SCENE::Tri{{a + 1, b + 1, b}});
            }
        // Normals only: the mesh has none, so they are averaged from its faces.
        return HWLIB::setup_mesh_arrays(SCENE::Access_object<SCENE::Object_tri>(&sphere, nullptr),
                                        HWLIB::Vertex_attribute_set(), &arrays);
    }();
    (void)made;
    return arrays;
}

// Puts mesh i into a 16 by 16 grid: i = 17 goes to column 1, row 1, at -0.81 in x and y. The
// scaled spheres are 0.1 across and 0.12 apart, so they do not overlap, and they span -0.98 to
// 0.92, inside the projection. The translation sits in row 3, which the copy in bare_draw_elements
// relies on.
Matrix4d placement(int i)
{
    Matrix4d m = Matrix4d::identity();
    m(0, 0) = m(1, 1) = m(2, 2) = 0.05;
    m(3, 0) = -0.93 + 0.12 * (i % 16);
    m(3, 1) = -0.93 + 0.12 * (i / 16);
    return m;
}

// Called by both draw functions at the start of each frame, so that the two sides share viewport
// and projection and the mesh transforms start from identity.
void frame_state()
{
    glViewport(0, 0, WIDTH, HEIGHT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -2, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void driver_cached_triangles(benchmark::State& state)
{
    OPENGL::Ogl_renderer driver;
    if (!driver.init(OPENGL::TESTING::test_display().c_str())) {
        state.SkipWithError("the driver did not set up");
        return;
    }
    HWLIB::Hw_render_output_param colour;
    colour.width = WIDTH;
    colour.height = HEIGHT;
    colour.output_type = HWLIB::Hw_render_output_param::COLOR;
    colour.target_kind = 0;
    colour.format = HWLIB::PIXFMT_R8G8B8A8;
    colour.type_code = ATTR::TYPE_RGBA;
    colour.name = "result";
    // Copied from colour so that both outputs have the same size; only the kind, format and type
    // differ.
    HWLIB::Hw_render_output_param depth = colour;
    depth.output_type = HWLIB::Hw_render_output_param::DEPTH_STENCIL;
    depth.format = HWLIB::PIXFMT_D24S8;
    depth.type_code = ATTR::TYPE_INT32;
    HWLIB::Hw_render_output_set* set = driver.get_context()->set_current_output_set({colour, depth});
    if (!set || !set->activate(0)) {
        state.SkipWithError("no output set");
        return;
    }
    HWLIB::Vertex_attribute_set attributes;
    attributes.set(HWLIB::VERTEX_NORMALS);
    std::vector<HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info>> cached;
    for (int i = 0; i < MESHES; ++i) {
        HWLIB::Vbo_cache_key key;
        // Tags 1 to 256 give every mesh a key of its own, although all are filled from the same
        // arrays.
        key.tag = std::uint32_t(i + 1);
        cached.push_back(driver.cache_primitive(key, HWLIB::Intrusive_ptr<HWLIB::I_mesh_meta_data>(),
                                                HWLIB::PRIM_TRIANGLES, mesh().arrays, attributes));
        // Checked here because draw dereferences every entry without looking.
        if (!cached.back()) {
            state.SkipWithError("the vertex-buffer cache refused a mesh");
            return;
        }
    }
    auto draw = [&] {
        driver.begin_render();
        frame_state();
        driver.clear_buffers();
        for (int i = 0; i < MESHES; ++i) {
            // Pushed and popped around each mesh, so that one placement does not carry over into
            // the next.
            driver.push_transform(placement(i));
            driver.render_cached_primitive(*cached[size_t(i)], HWLIB::PRIM_TRIANGLES, attributes, 0,
                                           mesh().arrays.index_count);
            driver.pop_transform();
        }
        driver.end_render();
        glFinish();
    };
    draw();
    for (auto _ : state)
        draw();
    set->deactivate();
    // 256 meshes of 8,448 triangles make 2,162,688 items per pass. The peer counts the same way,
    // so the two rates can be compared.
    state.SetItemsProcessed(int64_t(state.iterations()) * MESHES * int64_t(mesh().arrays.index_count / 3));
}

void bare_draw_elements(benchmark::State& state)
{
    OPENGL::TESTING::Ogl_test_context gl;
    if (!gl.ready()) {
        state.SkipWithError(gl.problem().c_str());
        return;
    }
    const OPENGL::Ogl_extensions* ext = gl.ext();
    std::unique_ptr<OPENGL::Ogl_framebuffer> target = gl.bind_rgba_target(WIDTH, HEIGHT, "bare frame");
    if (!target) {
        state.SkipWithError("no target");
        return;
    }
    GLuint depth = 0;
    ext->glGenRenderbuffers(1, &depth);
    ext->glBindRenderbuffer(GL_RENDERBUFFER, depth);
    ext->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, WIDTH, HEIGHT);
    // Attaches to whichever framebuffer is bound, so it must follow bind_rgba_target and come
    // before anything else is bound. The format is the counterpart of the driver's D24S8 output.
    ext->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    GLuint buffers[2] = {};
    ext->glGenBuffers(2, buffers);
    std::vector<float> interleaved;
    // Interleaves position and normal, six floats or 24 bytes per vertex: vertex 1 takes floats 6
    // to 8 for its position and 9 to 11 for its normal. The stride of 24 and the normal offset of
    // 12 in draw depend on this layout.
    for (std::uint32_t v = 0; v < mesh().arrays.vertex_count; ++v)
        for (const float* source : {mesh().arrays.positions, mesh().arrays.normals})
            for (int k = 0; k < 3; ++k)
                interleaved.push_back(source[3 * v + k]);
    ext->glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    ext->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(interleaved.size() * 4), interleaved.data(), GL_STATIC_DRAW);
    ext->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    ext->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh().indices.size() * 4), mesh().indices.data(),
                      GL_STATIC_DRAW);
    glEnable(GL_DEPTH_TEST);
    // With lighting on, the fixed pipeline uses the normals, so the second half of each vertex is
    // not just carried along.
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    auto draw = [&] {
        frame_state();
        // Depth has to be cleared every frame: under the default "less" test, the same triangles
        // would otherwise fail against the depths left by the previous frame, and later passes
        // would do less work.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        ext->glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        ext->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, 24, nullptr);
        glNormalPointer(GL_FLOAT, 24, reinterpret_cast<const void*>(12));
        for (int i = 0; i < MESHES; ++i) {
            glPushMatrix();
            const Matrix4d m = placement(i);
            double gl_m[16];
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    gl_m[r * 4 + c] = m(r, c);
            glMultMatrixd(gl_m);
            glDrawElements(GL_TRIANGLES, GLsizei(mesh().indices.size()), GL_UNSIGNED_INT, nullptr);
            glPopMatrix();
        }
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        ext->glBindBuffer(GL_ARRAY_BUFFER, 0);
        ext->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glFinish();
    };
    // One untimed frame, as in the driver's case, so that first-use costs stay out of both
    // measurements.
    draw();
    for (auto _ : state)
        draw();
    ext->glDeleteBuffers(2, buffers);
    ext->glDeleteRenderbuffers(1, &depth);
    target->unbind();
    state.SetItemsProcessed(int64_t(state.iterations()) * MESHES * int64_t(mesh().indices.size() / 3));
}

BENCHMARK(driver_cached_triangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bare_draw_elements)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The driver's case comes first and the bare loop second. Both names carry the "/real_time"
    // suffix that UseRealTime adds.
    return vesk_bench::run_with_ratios(argc, argv, {{"driver_cached_triangles/real_time", "bare_draw_elements/real_time"}});
}

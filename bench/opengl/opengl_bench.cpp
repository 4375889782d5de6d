// The OpenGL layer against bare GL calls in the same run, on the test display:
// - uploading a 2048 x 2048 RGBA texture and reading it back through a framebuffer: the
//   layer's texture and framebuffer objects against glTexImage2D, a framebuffer object and
//   glReadPixels;
// - drawing 1M triangles from the vertex-buffer cache against one bare VBO draw.
#include "bench/ratio_reporter.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_texture.h"
#include "opengl/ogl_vbo.h"
#include "opengl/ogl_vbo_cache.h"
#include "opengl/testing/ogl_test_context.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace QV::OPENGL;

const int SIZE = 2048;
// 1,048,576. Mesh derives its row count from this, and both triangle cases multiply by it for
// their item counts, so a new value must stay a multiple of 1024 to fill whole rows.
const std::uint32_t TRIANGLES = 1u << 20;

// One context for all the cases here, made on the first call and kept until the program ends.
// Callers must check ready() before any GL call.
TESTING::Ogl_test_context& context()
{
    static TESTING::Ogl_test_context gl;
    return gl;
}

const std::vector<unsigned char>& texels()
{
    static const std::vector<unsigned char> data = [] {
        // 2048 * 2048 * 4 is 16,777,216 bytes. The cast keeps the low byte of i * 13, so i = 20
        // gives 260 and is stored as 4.
        std::vector<unsigned char> v(size_t(SIZE) * SIZE * 4);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<unsigned char>(i * 13);
        return v;
    }();
    return data;
}

void layer_upload_readback(benchmark::State& state)
{
    TESTING::Ogl_test_context& gl = context();
    if (!gl.ready()) {
        state.SkipWithError(gl.problem().c_str());
        return;
    }
    std::vector<unsigned char> back(texels().size());
    for (auto _ : state) {
        // Texture and framebuffer live for one pass, so making and deleting them is timed as well.
        // The render texture holds a plain pointer to the texture, so the framebuffer is declared
        // after it and is destroyed first.
        Ogl_texture texture(gl.rc());
        texture.create(texels().data(), GL_TEXTURE_2D, QV::HWLIB::PIXFMT_R8G8B8A8, SIZE, SIZE, 1);
        Ogl_framebuffer framebuffer(gl.rc(), "bench");
        framebuffer.attach_render_target(GL_COLOR_ATTACHMENT0,
                                         std::make_shared<Ogl_rendertexture>(gl.rc(), &texture, 1));
        framebuffer.bind();
        framebuffer.begin_readback(GL_COLOR_BUFFER_BIT, GL_COLOR_ATTACHMENT0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // With no pixel buffer in play, glReadPixels returns only when the pixels are in client
        // memory. That makes it wait for the upload and the attachment, and no glFinish is needed.
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        framebuffer.end_readback();
        framebuffer.unbind();
        benchmark::DoNotOptimize(back.data());
    }
    // Doubled because the texels travel twice per pass, once up and once back: 33,554,432 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(texels().size()) * 2);
}

void bare_upload_readback(benchmark::State& state)
{
    TESTING::Ogl_test_context& gl = context();
    if (!gl.ready()) {
        state.SkipWithError(gl.problem().c_str());
        return;
    }
    const Ogl_extensions* ext = gl.ext();
    std::vector<unsigned char> back(texels().size());
    for (auto _ : state) {
        // Names are generated and deleted inside the pass to match the layer's case, whose objects
        // also last one pass.
        GLuint texture = 0, framebuffer = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, SIZE, SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels().data());
        glBindTexture(GL_TEXTURE_2D, 0);
        ext->glGenFramebuffers(1, &framebuffer);
        ext->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        ext->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        ext->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ext->glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(texels().size()) * 2);
}

// A grid of 512 x 1024 cells, two triangles each, over the viewport.
struct Mesh {
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;
    QV::HWLIB::Prim_arrays arrays;
    Mesh()
    {
        // 1,048,576 / 2 / 512 gives 1024 rows. The loops below run to and including the last row
        // and column, so there are 513 * 1025 = 525,825 vertices for 3,145,728 indices.
        const std::uint32_t cols = 512, rows = TRIANGLES / 2 / cols;
        for (std::uint32_t y = 0; y <= rows; ++y)
            for (std::uint32_t x = 0; x <= cols; ++x) {
                // Maps column 0 to -1, 256 to 0 and 512 to 1. prepare_target loads identity
                // matrices, so these are clip coordinates already and the grid fills the viewport
                // exactly.
                positions.push_back(-1.0f + 2.0f * float(x) / float(cols));
                positions.push_back(-1.0f + 2.0f * float(y) / float(rows));
                positions.push_back(0.0f);
            }
        for (std::uint32_t y = 0; y < rows; ++y)
            for (std::uint32_t x = 0; x < cols; ++x) {
                // A row holds cols + 1 vertices, so the vertex above a is a + 513. The first cell
                // has a = 0, b = 1, c = 513 and d = 514, giving the triangles 0, 1, 514 and 0,
                // 514, 513, both counter-clockwise.
                const std::uint32_t a = y * (cols + 1) + x, b = a + 1, c = a + cols + 1, d = c + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
        arrays.vertex_count = std::uint32_t(positions.size() / 3);
        // The arrays point into the two vectors, so they are set only after the last insertion; a
        // later one could move the storage. A copied Mesh would still point into the original,
        // which is why mesh() hands out a reference to one instance.
        arrays.positions = positions.data();
        arrays.index_count = std::uint32_t(indices.size());
        arrays.indices = indices.data();
    }
};

const Mesh& mesh()
{
    static const Mesh m;
    return m;
}

// Gives both triangle cases the same state and leaves the new framebuffer bound; the caller owns
// it and unbinds it. The target has 65,536 pixels, about 16 triangles to each, so filling pixels
// stays a small part of the cost.
void prepare_target(TESTING::Ogl_test_context& gl, std::unique_ptr<Ogl_framebuffer>& framebuffer)
{
    framebuffer.reset(new Ogl_framebuffer(gl.rc(), "triangles"));
    framebuffer->attach_render_target(
        GL_COLOR_ATTACHMENT0,
        std::make_shared<Ogl_renderbuffer>(gl.rc(), Ogl_pixmap_format(25, gl.ext(), QV::ATTR::TYPE_ILLEGAL), 256, 256, 1));
    framebuffer->bind();
    glViewport(0, 0, 256, 256);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
}

void layer_cached_triangles(benchmark::State& state)
{
    TESTING::Ogl_test_context& gl = context();
    if (!gl.ready()) {
        state.SkipWithError(gl.problem().c_str());
        return;
    }
    std::unique_ptr<Ogl_framebuffer> framebuffer;
    prepare_target(gl, framebuffer);
    Vbo_builder builder(gl.rc());
    builder.configure_extensions();
    builder.enable_stream_interleaving(true);
    Vbo_cache cache(gl.rc());
    const QV::HWLIB::Vbo_cache_key key{7, 1, 1, 0, 0, 0};
    auto entry = cache.create_vbo(key, 0, nullptr);
    Vertex_buffer_object& vbo = *static_cast<Ogl_render_mesh_info*>(entry.get())->vbo;
    // The streams are described first, then the buffer is bound, allocated and filled. This
    // happens once, before the timed loop, and draw finds the result again through the same key.
    builder.configure_streams(vbo, mesh().arrays, 0);
    vbo.bind();
    vbo.allocate(GL_STATIC_DRAW);
    builder.map_and_fill_buffers(vbo, mesh().arrays);
    vbo.unbind();
    auto draw = [&cache, &key] {
        // The lookup is inside the draw on purpose: finding the entry in the cache is part of what
        // the layer costs per frame.
        auto found = cache.lookup_vbo(key);
        Vertex_buffer_object& drawn = *static_cast<Ogl_render_mesh_info*>(found.get())->vbo;
        drawn.bind();
        drawn.setup_GL_pointers();
        // With an index buffer bound, the last argument is a byte offset into it and not an
        // address, so nullptr means the first index.
        glDrawElements(GL_TRIANGLES, GLsizei(drawn.get_index_count()), drawn.index_type(), nullptr);
        drawn.disable_GL_client_states();
        drawn.unbind();
        // GL only queues commands, so without this wait a pass would time the submission and not
        // the drawing.
        glFinish();
    };
    draw(); // the driver compiles its draw path on the first call
    for (auto _ : state)
        draw();
    cache.free_all();
    framebuffer->unbind();
    state.SetItemsProcessed(int64_t(state.iterations()) * TRIANGLES);
}

void bare_vbo_triangles(benchmark::State& state)
{
    TESTING::Ogl_test_context& gl = context();
    if (!gl.ready()) {
        state.SkipWithError(gl.problem().c_str());
        return;
    }
    const Ogl_extensions* ext = gl.ext();
    std::unique_ptr<Ogl_framebuffer> framebuffer;
    prepare_target(gl, framebuffer);
    GLuint buffers[2] = {};
    ext->glGenBuffers(2, buffers);
    ext->glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    // Sizes are in bytes, four per float and per index: 6,309,900 for the positions and 12,582,912
    // for the indices.
    ext->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh().positions.size() * 4), mesh().positions.data(), GL_STATIC_DRAW);
    ext->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    ext->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh().indices.size() * 4), mesh().indices.data(),
                      GL_STATIC_DRAW);
    auto draw = [ext, &buffers] {
        ext->glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        ext->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glEnableClientState(GL_VERTEX_ARRAY);
        // The pointer call records the buffer bound to GL_ARRAY_BUFFER at that moment, so the bind
        // must come before it. Stride 0 means tightly packed, 12 bytes per vertex.
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glDrawElements(GL_TRIANGLES, GLsizei(mesh().indices.size()), GL_UNSIGNED_INT, nullptr);
        glDisableClientState(GL_VERTEX_ARRAY);
        ext->glBindBuffer(GL_ARRAY_BUFFER, 0);
        ext->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glFinish();
    };
    draw();
    for (auto _ : state)
        draw();
    ext->glDeleteBuffers(2, buffers);
    framebuffer->unbind();
    state.SetItemsProcessed(int64_t(state.iterations()) * TRIANGLES);
}

// Wall time is used because waiting for the GPU need not show up as CPU time. UseRealTime also
// appends "/real_time" to the reported names.
BENCHMARK(layer_upload_readback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bare_upload_readback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(layer_cached_triangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bare_vbo_triangles)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Each pair names the layer's case first and its bare peer second. The strings must equal the
    // reported names, suffix included, so renaming a benchmark function means changing them here
    // too.
    return vesk_bench::run_with_ratios(argc, argv,
                                       {{"layer_upload_readback/real_time", "bare_upload_readback/real_time"},
                                        {"layer_cached_triangles/real_time", "bare_vbo_triangles/real_time"}});
}

// MB/s of a 4096 x 4096 RGB PNG from file to GL texture: the editor's path (image module,
// conversion, upload) against OpenImageIO's decode and one glTexImage2D. The ratio printed is
// ours over the peer's time per image.
#include "bench/ratio_reporter.h"
#include "image/core/mipmap.h"
#include "image/module/access_image.h"
#include "image/module/image_module.h"
#include "opengl/testing/ogl_test_context.h"
#include "opengl/vesktexture/hwtex_manager_ogl.h"

#include <OpenImageIO/imageio.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace QV;

// Times the way of one generated PNG from disk into a GL texture along two paths. Both benchmarks
// use the same file and the same GL context, which are created at first use and kept, and they
// skip with an error when the context is not ready. Decoding, upload and cleanup all lie inside
// the timed loop, and main deletes the file after the runs.
const int SIZE = 4096;

const std::string& png_file()
{
    // The initializer runs once, so later calls return the name without writing again. The process
    // id keeps two runs at the same time from sharing a file.
    static const std::string file = [] {
        const std::string name = "/tmp/vktx_upload_bench_" + std::to_string(getpid()) + ".png";
        std::vector<unsigned char> pixels(std::size_t(SIZE) * SIZE * 3);
        // A gradient of x / 16 + y / 32 + 40 per channel: x = 160, y = 64, channel 1 gives 10 + 2
        // + 40 = 52. Sums above 255 wrap in the cast; the largest, 462, becomes 206.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>((i / 3 % SIZE) / 16 + (i / (3 * SIZE)) / 32 + i % 3 * 40);
        auto out = OIIO::ImageOutput::create(name);
        OIIO::ImageSpec layout(SIZE, SIZE, 3, OIIO::TypeDesc::UINT8);
        out->open(name, layout);
        out->write_image(OIIO::TypeDesc::UINT8, pixels.data());
        out->close();
        return name;
    }();
    return file;
}

OPENGL::TESTING::Ogl_test_context& context()
{
    static OPENGL::TESTING::Ogl_test_context gl;
    return gl;
}

void BM_editor_upload(benchmark::State& state)
{
    auto& gl = context();
    if (!gl.ready()) {
        state.SkipWithError(gl.problem().c_str());
        return;
    }
    const std::string& file = png_file();
    SYSTEM::Access_module<IMAGE::Image_module> images;
    for (auto _ : state) {
        IMAGE::Mipmap* loaded = nullptr;
        images->setup_from_file(file, &loaded, false, nullptr);
        std::unique_ptr<IMAGE::Mipmap> mipmap(loaded);
        IMAGE::Access_image(mipmap.get(), nullptr).load_all_tiles();
        VESKTEXTURE::Hw_texture_ogl texture(gl.ext());
        benchmark::DoNotOptimize(texture.create(*mipmap, VESKTEXTURE::Vector3(), false));
        // GL may return before the work is done, so the wait puts the whole upload inside the
        // measured time.
        glFinish();
        // Has to come while the mipmap still exists; the unique_ptr deletes it at the end of the
        // loop body, after the texture is gone.
        images->remove_mipmap(mipmap.get());
    }
    // Counts decoded pixel bytes, 50331648 per image, and not the size of the PNG.
    state.SetBytesProcessed(state.iterations() * std::int64_t(SIZE) * SIZE * 3);
}
BENCHMARK(BM_editor_upload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_oiio_gl_upload(benchmark::State& state)
{
    auto& gl = context();
    if (!gl.ready()) {
        state.SkipWithError(gl.problem().c_str());
        return;
    }
    const std::string& file = png_file();
    for (auto _ : state) {
        std::vector<unsigned char> pixels(std::size_t(SIZE) * SIZE * 3);
        auto in = OIIO::ImageInput::open(file);
        in->read_image(0, 0, 0, 3, OIIO::TypeDesc::UINT8, pixels.data());
        in->close();
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // Rows are tightly packed. At 4096 pixels a row has 12288 bytes and would also meet the
        // default alignment of 4, but a width of 4097 with 12291 bytes would not.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Set before glTexImage2D, because the smaller levels are generated when the base level is
        // specified.
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, SIZE, SIZE, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        glFinish();
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &name);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(SIZE) * SIZE * 3);
}
BENCHMARK(BM_oiio_gl_upload)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // UseRealTime adds the "/real_time" suffix to the benchmark names, so the pair has to carry
    // it.
    vesk_bench::Ratio_reporter reporter({{"BM_editor_upload/real_time", "BM_oiio_gl_upload/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::remove(png_file().c_str());
    return 0;
}

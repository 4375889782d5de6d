// The software-shader runtime beside its peers, in one run:
//   - bilinear texture lookups at the top level against OpenImageIO's texture system;
//   - Sobol points (two dimensions each) against GSL's gsl_qrng_sobol;
//   - the time to a loaded shader plug-in (private folder, spawned compiler, checked load)
//     against bare g++ run through the shell on the same source.
#include "bench/ratio_reporter.h"
#include "softshader/loader/cpp_build.h"
#include "opengl/softsamp/sobol_sampler.h"
#include "softshader/texture/cached_texture_host.h"

#include "db/core/testing/map_transaction.h"
#include "scene/element/dbimage.h"

#include <OpenImageIO/imageio.h>
#include <OpenImageIO/texture.h>

#include <gsl/gsl_qrng.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The database image, the file for OpenImageIO and the coordinates of next_st all derive from this
// side, so both lookups cover the same texels.
const unsigned texture_side = 256;

// Fills four floats per texel, row by row, from a fixed seed, so that each run samples the same
// image. The unsigned multiplication wraps modulo 2^32, which the generator relies on.
std::vector<float> texture_texels()
{
    std::vector<float> out(texture_side * texture_side * 4);
    std::uint32_t state = 12345;
    for (float& v : out) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, so the result runs from 0 to 16777215/16777216
        // and never reaches 1.
        v = float(state >> 8) / 16777216.0f;
    }
    return out;
}


// Holds one set of texels twice: as an image stored in the database for the renderer's sampler,
// and as an EXR file for OpenImageIO.
struct Texture_fixture {
    QV::DB::TESTING::Map_transaction transaction;
    QV::DB::Tag tag;
    std::string path;

    Texture_fixture()
    {
        std::vector<float> pixels = texture_texels();
        auto* image = new QV::DBIMAGE::Image(QV::ATTR::TYPE_COLOR);
        QV::DBIMAGE::Image_impl* body = image->get_img();
        body->create_level(QV::ATTR::TYPE_COLOR, texture_side, texture_side, 1, 0, 64, 64, false);
        for (unsigned y = 0; y < texture_side; ++y)
            for (unsigned x = 0; x < texture_side; ++x) {
                auto* tile = static_cast<QV::IMAGE::Image_tile*>(body->create_tile(x, y, 0, 0, false));
                // Pixels are set relative to the tile's origin: with an origin of 64, x = 70 is
                // written at 6. In the source array, texel x = 3, y = 2 starts at (2 * 256 + 3) *
                // 4 = 2060.
                tile->set_pixel(int(x) - tile->get_origin_x(), int(y) - tile->get_origin_y(),
                                &pixels[(y * texture_side + x) * 4]);
                tile->set_loaded(true);
            }
        body->set_miplevels_in_file(1);
        tag = transaction.store(image);
        // The process id keeps benchmarks running at the same time from writing one another's
        // file.
        path = "/tmp/vesk-bench-texture-" + std::to_string(getpid()) + ".exr";
        auto out = OIIO::ImageOutput::create(path);
        OIIO::ImageSpec image_layout(static_cast<int>(texture_side), static_cast<int>(texture_side), 4, OIIO::TypeDesc::FLOAT);
        out->open(path, image_layout);
        out->write_image(OIIO::TypeDesc::FLOAT, pixels.data());
        out->close();
    }
    ~Texture_fixture() { std::remove(path.c_str()); }
};

// Built on the first call and shared by both texture benchmarks, which call it ahead of their
// timed loops, so building it is not measured. The file is removed when statics are destroyed at
// exit.
Texture_fixture& texture_fixture()
{
    static Texture_fixture fixture;
    return fixture;
}

// Advances the state once and takes s from its upper 16 bits and t from its lower 16.
void next_st(std::uint32_t& state, float& s, float& t)
{
    state = state * 1664525u + 1013904223u;
    // Runs from the first texel's centre, 0.5 / 256, to just below the last one's, 255.5 / 256, so
    // a bilinear lookup needs no neighbour across the image's edge.
    s = (0.5f + float(state >> 16) * (float(texture_side - 1) / 65536.0f)) / float(texture_side);
    t = (0.5f + float(state & 0xFFFFu) * (float(texture_side - 1) / 65536.0f)) / float(texture_side);
}

void texture_lookups(benchmark::State& state)
{
    Texture_fixture& fixture = texture_fixture();
    QV::SWSHADER::Cached_texture_host host(&fixture.transaction);
    typedef qv::math::Vector<float, 2> float2;
    auto* sampler = QV::SWSHADER::create_texture_sampler<qv::math::Color, float2>(
        &host, fixture.tag, float2(1, 1), QV::SWSHADER::Texture_filter::BOX);
    sampler->add_ref();
    // The same seed as in oiio_texture_lookups, so both walk the same coordinates and pay the same
    // cost for making them.
    std::uint32_t seed = 1;
    float sum = 0;
    for (auto _ : state) {
        float s, t;
        next_st(seed, s, t);
        sum += sampler->lookup(float2(s, t)).g;
    }
    // Using the sum keeps the compiler from dropping the lookups as dead code.
    benchmark::DoNotOptimize(sum);
    sampler->release();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(texture_lookups);

void oiio_texture_lookups(benchmark::State& state)
{
    Texture_fixture& fixture = texture_fixture();
    // Asks for the shared texture system, so repeated calls of this benchmark find the tiles
    // cached by earlier ones.
    OIIO::TextureSystem* system = OIIO::TextureSystem::create(true);
    OIIO::TextureOpt options;
    options.interpmode = OIIO::TextureOpt::InterpBilinear;
    options.mipmode = OIIO::TextureOpt::MipModeNoMIP;
    options.swrap = options.twrap = OIIO::TextureOpt::WrapPeriodic;
    // The handle is resolved once, outside the loop, so that finding the file by name is not timed
    // with each lookup.
    OIIO::TextureSystem::TextureHandle* handle = system->get_texture_handle(OIIO::ustring(fixture.path));
    std::uint32_t seed = 1;
    float sum = 0;
    for (auto _ : state) {
        float s, t, result[4];
        next_st(seed, s, t);
        // The four zeros are the derivatives of s and t, which leaves a point lookup with no
        // filter footprint to widen.
        system->texture(handle, nullptr, options, s, t, 0, 0, 0, 0, 4, result);
        sum += result[1];
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(oiio_texture_lookups);

void sobol_points(benchmark::State& state)
{
    QV::SAMP::Sobol_sampler sobol;
    std::uint32_t index = 1;
    double sum = 0;
    for (auto _ : state) {
        // Both dimensions are taken at one index, so an iteration is one two-dimensional point, as
        // a single gsl_qrng_get call yields.
        sum += sobol.sample(0, index) + sobol.sample(1, index);
        ++index;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(sobol_points);

void gsl_sobol_points(benchmark::State& state)
{
    gsl_qrng* sobol = gsl_qrng_alloc(gsl_qrng_sobol, 2);
    double point[2];
    double sum = 0;
    for (auto _ : state) {
        gsl_qrng_get(sobol, point);
        sum += point[0] + point[1];
    }
    benchmark::DoNotOptimize(sum);
    gsl_qrng_free(sobol);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(gsl_sobol_points);

// The C linkage keeps the symbol's name unmangled, which lets loaded_plugin find it as
// "create_shader".
const char* const shader_source =
    "struct Shader { virtual ~Shader() {} virtual float main(float x) { return 2 * x; } };\n"
    "extern \"C\" Shader* create_shader() { return new Shader; }\n";

std::string scratch_folder()
{
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vesk-bench-soft-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "/tmp";
}

void loaded_plugin(benchmark::State& state)
{
    std::string folder = scratch_folder();
    QV::SOFTSHAD::Cpp_build_request request;
    request.settings.language = QV::SOFTSHAD::LANGUAGE_CPP;
    request.settings.language_set = true;
    request.settings.support_directory = folder;
    request.settings.temp_directory = folder;
    // The compiler options match those in bare_gpp; change both together, or the ratio also
    // measures the difference in options.
    request.settings.compiler_command = "g++ -std=c++17 -O2 -fPIC -shared -I%I -o %D %C > %O 2>&1";
    request.shader_name = "_SHDB_tag_1";
    request.source = shader_source;
    request.shader_info = "bench";
    int run = 0;
    for (auto _ : state) {
        // Declared before the library, so it is destroyed after it. Both destructions fall inside
        // the timed iteration.
        QV::SOFTSHAD::Build_directory directory;
        // The counter gives each build its own identity: process 4242 uses "4242-1-0", then
        // "4242-1-1".
        request.identity = std::to_string(getpid()) + "-1-" + std::to_string(run++);
        auto library = QV::SOFTSHAD::build_cpp_library(directory, request);
        if (!library || !library->symbol("create_shader")) {
            state.SkipWithError("the build failed");
            break;
        }
    }
    rmdir(folder.c_str());
    state.SetItemsProcessed(state.iterations());
}
// Real time is needed because the compiler runs in a child process, whose processor time is not
// counted as the benchmark's own.
BENCHMARK(loaded_plugin)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

void bare_gpp(benchmark::State& state)
{
    std::string folder = scratch_folder();
    std::string source = folder + "/s.cpp";
    // The temporary stream closes at the end of this statement, so the source is fully written
    // before g++ reads it.
    std::ofstream(source) << shader_source;
    std::string command = "g++ -std=c++17 -O2 -fPIC -shared -I" + folder + " -o " + folder +
                          "/s.so " + source + " > " + folder + "/s.log 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("g++ failed");
            break;
        }
    }
    // rmdir removes only an empty folder, so the files go first.
    for (const char* name : {"/s.cpp", "/s.so", "/s.log"})
        std::remove((folder + name).c_str());
    rmdir(folder.c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bare_gpp)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Names must match the registered ones in full: Iterations(8) and UseRealTime append
    // "/iterations:8/real_time", so changing either there means changing it here.
    vesk_bench::Ratio_reporter reporter({{"texture_lookups", "oiio_texture_lookups"},
                                         {"sobol_points", "gsl_sobol_points"},
                                         {"loaded_plugin/iterations:8/real_time", "bare_gpp/iterations:8/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}

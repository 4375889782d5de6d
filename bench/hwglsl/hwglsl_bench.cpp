// Material activations of the native GLSL path's upload core against a hand-written loop on
// the same context: for 1, 10 and 1000 programs, each activation makes one program current
// and sends it the drawn object's transform (which changes from object to object) through
// its scene-state map, which also completes the matrices taken from the OpenGL stacks; the
// peer calls glUseProgram and glUniformMatrix4fv with locations it looked up itself.
#include "bench/ratio_reporter.h"
#include "opengl/glsl/hwshd_glsl_state_values.h"
#include "opengl/testing/ogl_test_context.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace {

using namespace QV;
using HWSHADER::Hwshd_glsl_prog;
using HWSHADER::Hwshd_glsl_scene_state_uniform_map;
using HWSHADER::Hwshd_glsl_state_values;

// The last term adds nothing to the position, but it makes the shader read object_to_camera. A
// uniform that nothing reads may be dropped by the linker, and it would then be missing from the
// active uniforms that the scene-state map is built from.
const char* const VERTEX = "uniform mat4 object_to_world;\n"
                           "uniform mat4 world_to_camera;\n"
                           "uniform mat4 object_to_camera;\n"
                           "void main() {\n"
                           "    gl_Position = gl_ProjectionMatrix * (world_to_camera * (object_to_world * gl_Vertex))\n"
                           "        + 0.0 * object_to_camera[0];\n"
                           "}\n";
const char* const FRAGMENT = "uniform float flip_normal;\n"
                             "void main() { gl_FragColor = vec4(flip_normal); }\n";

// The context is created at the first call, from inside a benchmark, and is shared by all cases.
OPENGL::TESTING::Ogl_test_context& context()
{
    static OPENGL::TESTING::Ogl_test_context gl;
    return gl;
}

// The three vectors run in parallel: entry i of each belongs to program i.
struct Materials {
    std::vector<std::unique_ptr<Hwshd_glsl_prog>> programs;
    std::vector<std::unique_ptr<Hwshd_glsl_scene_state_uniform_map>> maps;
    std::vector<int> object_to_world;
    // One set of values serves all maps, so a transform set once is what the next applied map
    // reads.
    STLEXT::Shared_ptr<Hwshd_glsl_state_values> values{new Hwshd_glsl_state_values};

    explicit Materials(int count)
    {
        for (int i = 0; i < count; ++i) {
            programs.emplace_back(new Hwshd_glsl_prog(context().ext(), "bench"));
            programs.back()->create_program_from_string(VERTEX, FRAGMENT, nullptr, true);
            // The map takes the program's active uniforms, which exist only after the program has
            // been created from its sources.
            maps.emplace_back(new Hwshd_glsl_scene_state_uniform_map(
                values, programs.back()->get_active_uniform_variables()));
            object_to_world.push_back(programs.back()->get_uniform_location("object_to_world"));
        }
    }
};

// Sets are cached by count, so the project and peer cases with the same argument use the same
// programs and creation stays outside the timed loops. The benchmarks call context() first, so
// this map is constructed later and destroyed earlier than the context its programs need.
Materials& materials(int count)
{
    static std::map<int, std::unique_ptr<Materials>> all;
    std::unique_ptr<Materials>& m = all[count];
    if (!m)
        m.reset(new Materials(count));
    return *m;
}

void project_activations(benchmark::State& state)
{
    if (!context().ready()) {
        state.SkipWithError(context().problem().c_str());
        return;
    }
    Materials& m = materials(int(state.range(0)));
    qv::math::Matrix<float, 4, 4> transform = qv::math::Matrix<float, 4, 4>::identity();
    float x = 0.0f;
    for (auto _ : state) {
        for (std::size_t i = 0; i < m.programs.size(); ++i) {
            // Row 3, column 0 is element 3 * 4 + 0 = 12 of a flat array, the one the peer changes.
            transform(3, 0) = x;
            x += 1.0f;
            m.values->set_object_to_world(transform);
            // Uniform uploads go to the program in use, so activation precedes the map's upload.
            m.programs[i]->activate();
            m.maps[i]->set_uniform(m.programs[i].get());
        }
    }
    // Timing has ended with the loop; this drains queued commands so that they do not run into the
    // next case.
    glFinish();
    // An item is one activation: 50 iterations over 1000 programs count as 50000.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(m.programs.size()));
}

void peer_activations(benchmark::State& state)
{
    if (!context().ready()) {
        state.SkipWithError(context().problem().c_str());
        return;
    }
    Materials& m = materials(int(state.range(0)));
    const OPENGL::Ogl_extensions* ext = context().ext();
    float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float x = 0.0f;
    for (auto _ : state) {
        for (std::size_t i = 0; i < m.programs.size(); ++i) {
            transform[12] = x;
            x += 1.0f;
            ext->glUseProgram(m.programs[i]->get_program_handle());
            // With GL_FALSE the array is read column by column, so element 12 is the x
            // translation.
            ext->glUniformMatrix4fv(m.object_to_world[i], 1, GL_FALSE, transform);
        }
    }
    glFinish();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(m.programs.size()));
}

BENCHMARK(project_activations)->Arg(1)->Arg(10)->Arg(1000);
BENCHMARK(peer_activations)->Arg(1)->Arg(10)->Arg(1000);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Benchmark names carry their argument after a slash, so a changed Arg above needs the same
    // change here.
    vesk_bench::Ratio_reporter reporter({{"project_activations/1", "peer_activations/1"},
                                         {"project_activations/10", "peer_activations/10"},
                                         {"project_activations/1000", "peer_activations/1000"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}

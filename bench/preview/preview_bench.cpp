// The preview of a node through the "GLSL" back end against the same object drawn with a
// fixed GLSL program of the same code compiled once: frames per second of a cached preview,
// and the time from a parameter edit to the finished frame that shows it. The peer's program
// is the preview's own generated code, so the difference is what the preview adds (state,
// transforms, lights and parameter binding through names) per frame.
#include "preview/module/mod_vrender.h"
#include "preview/renderer/default_renderer.h"
#include "preview/renderer/render_options.h"
#include "preview/renderer/sample_objects.h"
#include "preview/renderer/testing/preview_context.h"

#include "base/log/testing/log_capture.h"
#include "bench/ratio_reporter.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "opengl/ext/ogl_ext.h"
#include "qv/vesk_graph.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::VRENDER;

// The size of a node preview in the graph view.
const int SIZE = 128;

// The input's name c and the node's name n recur in the uniform name kvd_n_c and in the parameter
// change of preview_edit_to_frame, so they have to be renamed together.
const char* const CLASSES = "shader Flat { input: Color c = Color(1.0, 0.5, 0.25, 1.0); output: Color result;\n"
                            "  void main() { result = c; } };\n";

// Members are destroyed in reverse order after the destructor's body has run, so the GL context in
// gl still exists while the body deletes the program and shuts the renderer down.
struct Fixture {
    QV::LOG::TESTING::Log_capture log;
    QV::GEN_GL::TESTING::Compiler_session session;
    TESTING::Preview_context gl{SIZE, SIZE};
    TESTING::Preview_scene scene{CLASSES};
    QV::VSDK::IGraph_node* node = nullptr;
    QV::VSDK::Vesk_render_options_impl* options = nullptr;
    Vesk_default_renderer& renderer = Vesk_default_renderer::get_singleton();
    QV::OPENGL::Ogl_extensions ext;
    GLuint program = 0;
    GLint colour = -1;
    // Empty while the fixture can be used. Otherwise it holds the reason, which usable() reports
    // as the benchmark's error.
    std::string problem;

    // An early return leaves the later members at their null defaults, which the destructor tests
    // for. The extensions are initialised before build_peer, which calls through them.
    Fixture()
    {
        if (!gl.ready()) {
            problem = gl.problem();
            return;
        }
        Mod_vrender::init();
        renderer.init(nullptr);
        renderer.set_backend("GLSL");
        renderer.load_scene(nullptr, nullptr, nullptr);
        node = scene.load("<node name=\"n\" class=\"Flat\"/>", "n");
        if (!node) {
            problem = "the graph does not load";
            return;
        }
        options = TESTING::make_options(node, "sphere", SIZE, SIZE);
        ext.init_gl_extensions();
        build_peer();
    }
    ~Fixture()
    {
        if (program)
            ext.glDeleteProgram(program);
        if (options)
            options->release();
        if (node)
            node->release();
        renderer.shut_down();
        Mod_vrender::exit();
    }

    void build_peer()
    {
        program = TESTING::build_fixed_program(ext, node, problem);
        // If the name is not found the location is -1, and GL silently ignores a glUniform4f to
        // it: the peer would still draw, but without following the edits.
        if (program)
            colour = ext.glGetUniformLocation(program, "kvd_n_c");
    }

    void preview_frame()
    {
        gl.clear();
        renderer.render(options, nullptr);
        // Waits until GL has finished drawing, so the time covers the whole frame and not just
        // handing over the commands.
        glFinish();
    }

    void peer_frame(float green)
    {
        gl.clear();
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        // Both matrices come from the preview's own options, and the display list is the
        // renderer's sphere, so the peer draws the same object from the same view.
        glLoadMatrixd(options->get_projection_transform());
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixd(options->get_camera_transform());
        ext.glUseProgram(program);
        // Only green varies. At 0.5 the colour equals the default of c in CLASSES.
        ext.glUniform4f(colour, 1.0f, green, 0.25f, 1.0f);
        glCallList(renderer.sample_list(SPHERE));
        ext.glUseProgram(0);
        glFinish();
    }
};

// Shared by all the benchmarks here and valid only between the two callbacks given to
// run_specified in main; usable() reads it without a null test.
Fixture* fixture = nullptr;

bool usable(benchmark::State& state)
{
    if (!fixture->problem.empty()) {
        state.SkipWithError(fixture->problem.c_str());
        return false;
    }
    return true;
}

void preview_frame(benchmark::State& state)
{
    if (!usable(state))
        return;
    // One frame before the timing starts takes the first-use work, so the loop measures a preview
    // that is already set up.
    fixture->preview_frame();
    for (auto _ : state)
        fixture->preview_frame();
    state.SetItemsProcessed(state.iterations());
}

void fixed_program_frame(benchmark::State& state)
{
    if (!usable(state))
        return;
    for (auto _ : state)
        fixture->peer_frame(0.5f);
    state.SetItemsProcessed(state.iterations());
}

void preview_edit_to_frame(benchmark::State& state)
{
    if (!usable(state))
        return;
    fixture->preview_frame();
    long round = 0;
    QV::COMPILER::Graph_value value;
    for (auto _ : state) {
        // Green steps through 0.01, 0.02 up to 0.99 and then 0.0, so two frames in a row never
        // share a value and each edit is a real change. fixed_program_edit_to_frame follows the
        // same steps.
        value.numbers = {1.0, double(++round % 100) / 100.0, 0.25, 1.0};
        fixture->renderer.interactive_parameter_change("n", "n", "c", value);
        fixture->preview_frame();
    }
    state.SetItemsProcessed(state.iterations());
}

void fixed_program_edit_to_frame(benchmark::State& state)
{
    if (!usable(state))
        return;
    long round = 0;
    for (auto _ : state)
        fixture->peer_frame(float(++round % 100) / 100.0f);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Wall-clock time is used because waiting in glFinish need not use processor time in this thread.
// It also adds /real_time to the names, which the pairs in main have to include.
BENCHMARK(preview_frame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(fixed_program_frame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(preview_edit_to_frame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(fixed_program_edit_to_frame)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    vesk_bench::Ratio_reporter reporter({{"preview_frame/real_time", "fixed_program_frame/real_time"},
                                         {"preview_edit_to_frame/real_time", "fixed_program_edit_to_frame/real_time"}});
    return vesk_bench::run_specified(
        argc, argv, reporter, [] { fixture = new Fixture; },
        [] {
            delete fixture;
            fixture = nullptr;
        });
}

// The GL driver keeps allocations for the life of the process; they are not ours to free.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    // The leak sanitizer's runtime looks this function up by its name, hence the C linkage and
    // default visibility. Each line drops leaks whose call stack matches the pattern, and
    // libgallium without an ending also matches file names that carry a version.
    return "leak:libGLX_mesa.so\n"
           "leak:libgallium\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n"
           "leak:libglapi.so\n"
           "leak:libX11.so\n";
}

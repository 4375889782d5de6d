// A node preview as the editor shows it: the canvas draws one open node whose output preview
// the built-in renderer draws through "GLSL" into the preview's texture, at the preview's
// default size on the canvas, against the same sphere drawn with a fixed GLSL program of the
// node's own code compiled once, into a texture of the same size, with the canvas drawn after
// it:
// - a frame whose preview is drawn again (what every change of the scene costs);
// - a parameter edit as a drag makes it (the model's value, the renderer's live value, the
//   change notification) up to the finished frame that shows it, against setting the fixed
//   program's uniform and drawing.
#include "bench/ratio_reporter.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "base/log/testing/log_capture.h"
#include "preview/module/mod_vrender.h"
#include "preview/renderer/default_renderer.h"
#include "preview/renderer/sample_objects.h"
#include "preview/renderer/testing/preview_context.h"
#include "prod/veskgui/gwindow/ogl_graphics_window.h"
#include "prod/veskgui/canvas/graph_view.h"
#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vgraph/node_preview/node_preview_painter.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"
#include "opengl/ext/ogl_ext.h"

#include <benchmark/benchmark.h>
#include <wx/frame.h>

#include <GL/gl.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace QV;
namespace T = VWXHELPER::TESTING;

// Builds one scene after the command line is accepted and lets four benchmark cases share it
// through a global pointer. Setup stops at its first failure and leaves a text in the scene, which
// each case checks before its loop and turns into a skip. Two cases draw through the canvas and
// the built-in renderer, the other two through plain GL calls followed by the same canvas draw.
// Every timed frame ends in glFinish, and the rates feed the ratio lines printed at the end.
const char* const CLASSES = "shader Flat { input: Color c = Color(1.0, 0.5, 0.25, 1.0); output: Color result;\n"
                            "  void main() { result = c; } };\n";

// The renderer's live values, as the parameter editor's host hands them over.
struct Live_values : VGRAPH::Interactive_change_target {
    bool interactive_parameter_change(const std::string& node, const std::string& origin, const std::string& parameter,
                                      const COMPILER::Graph_value& value) override
    {
        return renderer->interactive_parameter_change(node.c_str(), origin.c_str(), parameter.c_str(), value);
    }
    // Null until the Scene constructor has loaded the project; a setup that ends earlier leaves a
    // problem text, so no case gets here with it.
    VSDK::IVesk_renderer* renderer = nullptr;
};

// The constructor returns early instead of throwing, so the destructor also runs on a half-built
// scene. The null and -1 defaults of the members tell it what there is to free.
struct Scene {
    Scene()
    {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/vesk_preview_canvas_XXXXXX";
        if (!::mkdtemp(pattern)) {
            problem = "no scratch folder";
            return;
        }
        folder = pattern;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the project load reads it.
        std::ofstream(folder + "/flat.kvd") << CLASSES;
        frame = new wxFrame(nullptr, wxID_ANY, "preview bench", wxPoint(10, 10), wxDefaultSize);
        frame->SetClientSize(800, 600);
        view.reset(new VGRAPH::Graph_view(wxID_ANY, frame));
        frame->Show();
        wxWindow* canvas = view->get_graphics_window()->get_window();
        // The result of the wait is not used: a canvas that fails to come up is caught by the
        // is_initialized check.
        T::pump_until([canvas] { return canvas->IsShownOnScreen(); }, 3000);
        T::pump_events(50);
        view->initialize();
        if (!view->get_graphics_window()->is_initialized()) {
            problem = "no OpenGL canvas";
            return;
        }
        static_cast<VESKGUI::Gl_canvas*>(canvas)->focus_GL();
        if (COMPILER::mod_compiler)
            COMPILER::mod_compiler->add_shader_paths(VESK_SHADER_DIR);
        VRENDER::Mod_vrender::init();
        renderer.init(nullptr);
        renderer.set_backend("GLSL");
        // The names here must match the later lookups: node "n", output "result", and the class
        // and file written above.
        const std::string text = "<root><version major=\"2\" minor=\"0\"/><korvid_code file_name=\"" + folder +
                                 "/flat.kvd\"/><node name=\"n\" class=\"Flat\"><gui_data position=\"0 0\" "
                                 "open_state=\"open\"><preview_data><preview_data_element name=\"result\" "
                                 "type_name=\"Color\" show_preview=\"true\"/></preview_data></gui_data></node></root>";
        if (!renderer.load_scene_from_string(text.c_str(), nullptr, nullptr)) {
            problem = "the project does not load";
            return;
        }
        VSDK::IGraph_library* library = renderer.get_graph_library(0);
        project.set_graph_lib(VSDK::unwrap_graph_library(library));
        node = project.find_node("n");
        wrapped = node ? VSDK::wrap_library_node(library, node) : nullptr;
        if (!node || !wrapped) {
            problem = "no node";
            return;
        }
        view->set_project(&project);
        view->set_interactive_renderer(&renderer);
        view->zoom_extents(false, false);
        live.renderer = &renderer;
        record = VGRAPH::Graph_node_ui::from(node)->get_preview_data("", "result", nullptr);
        ext.init_gl_extensions();
        program = VRENDER::TESTING::build_fixed_program(ext, wrapped, problem);
        colour = program ? ext.glGetUniformLocation(program, "kvd_n_c") : -1;
        // The first draw gives the preview its texture, whose size is read next; a width of 0
        // means nothing was drawn.
        draw();
        const auto size = view->get_preview_painter()->get_texture_size(record);
        if (size.first == 0) {
            problem = "the canvas drew no preview";
            return;
        }
        m_surface = view->get_graphics_window();
        target = m_surface->create_render_target(size.first, size.second);
        texture = m_surface->create_texture(size.first, size.second, VESKGUI::Graphics_window::FORMAT_RGBA8,
                                           VESKGUI::Graphics_window::TEXTURE_2D);
        width = size.first;
        height = size.second;
        options = VRENDER::TESTING::make_options(wrapped, "sphere", int(width), int(height));
    }
    // GL objects go first, while the canvas still exists. The view then lets go of the project,
    // and the project of the renderer's library, before the renderer shuts down.
    ~Scene()
    {
        if (options)
            options->release();
        if (target)
            VESKGUI::Ogl_graphics_window::destroy_render_target(target);
        if (texture != -1)
            VESKGUI::Ogl_graphics_window::destroy_texture(texture);
        if (program)
            ext.glDeleteProgram(program);
        if (wrapped)
            wrapped->release();
        if (view)
            view->set_project(nullptr);
        project.make_placeholder_graph_lib();
        renderer.shut_down();
        VRENDER::Mod_vrender::exit();
        view.reset();
        if (frame)
            frame->Destroy();
        // wxWidgets deletes a destroyed top-level window later, from the event loop, so events are
        // pumped once more.
        T::pump_events(10);
        if (!folder.empty())
            std::system(("rm -rf '" + folder + "'").c_str());
    }

    void draw()
    {
        view->draw();
        // Waits until GL has carried out the commands; without it the timing could cover little
        // more than their submission.
        glFinish();
    }
    // The fixed program's sphere into a texture of the preview's size, then the canvas with the
    // preview it already has.
    void peer_frame(float green)
    {
        m_surface->begin_render_target(target, texture, 6);
        m_surface->push_viewport();
        m_surface->set_viewport(0, 0, int(width), int(height));
        m_surface->clear(VESKGUI::Colour(0.5f, 0.5f, 0.5f, 1), 1.0);
        // Saves the enables and the matrix mode but neither the matrices nor the current program,
        // so those are put back by hand below.
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadMatrixd(options->get_projection_transform());
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadMatrixd(options->get_camera_transform());
        ext.glUseProgram(program);
        // glUniform acts on the program in use, so this has to follow glUseProgram.
        ext.glUniform4f(colour, 1.0f, green, 0.25f, 1.0f);
        glCallList(renderer.sample_list(VRENDER::SPHERE));
        ext.glUseProgram(0);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopAttrib();
        m_surface->pop_viewport();
        m_surface->end_render_target(target);
        // The glFinish in here also waits for the sphere drawn above.
        draw();
    }

    LOG::TESTING::Log_capture log;
    GEN_GL::TESTING::Compiler_session session;
    // A reference to the singleton: the scene starts it and shuts it down but does not own it.
    VRENDER::Vesk_default_renderer& renderer = VRENDER::Vesk_default_renderer::get_singleton();
    VESKGUI::Project project;
    wxFrame* frame = nullptr;
    std::unique_ptr<VGRAPH::Graph_view> view;
    COMPILER::Graph_node* node = nullptr;
    VSDK::IGraph_node* wrapped = nullptr;
    VGRAPH::Preview_variable_data* record = nullptr;
    Live_values live;
    OPENGL::Ogl_extensions ext;
    unsigned program = 0;
    int colour = -1;
    VESKGUI::Ogl_graphics_window* m_surface = nullptr;
    void* target = nullptr;
    int texture = -1;
    unsigned width = 0, height = 0;
    VSDK::Vesk_render_options_impl* options = nullptr;
    std::string folder;
    // Empty means the scene is ready for the cases.
    std::string problem;
};

// Stays null when no wx application could be started, which usable() reports as "no display".
Scene* scene = nullptr;

bool usable(benchmark::State& state)
{
    if (!scene || !scene->problem.empty()) {
        state.SkipWithError(scene ? scene->problem.c_str() : "no display");
        return false;
    }
    return true;
}

// Frames are the items the ratios compare.
void frames(benchmark::State& state)
{
    // The reporter divides the peer's rate by the project's: 2000 canvas frames per second against
    // 3000 peer frames print as 1.50.
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void canvas_preview_frame(benchmark::State& state)
{
    if (!usable(state))
        return;
    for (auto _ : state) {
        // Without this the canvas could show the texture it already has, and the case would time
        // no preview drawing.
        scene->record->invalidate_textures();
        scene->draw();
    }
    frames(state);
}

void fixed_program_frame(benchmark::State& state)
{
    if (!usable(state))
        return;
    // 0.5 is the green of the shader's default colour, so both cases draw the same sphere colour.
    for (auto _ : state)
        scene->peer_frame(0.5f);
    frames(state);
}

void canvas_edit_to_frame(benchmark::State& state)
{
    if (!usable(state))
        return;
    // Looked up before the loop, so the search is not timed.
    COMPILER::Graph_parameter* c = scene->node->inputs().find("c");
    long round = 0;
    COMPILER::Graph_value value;
    for (auto _ : state) {
        // Green runs 0.01, 0.02 up to 0.99, then 0.00 at round 100, so each edit differs from the
        // one before.
        value.numbers = {1.0, double(++round % 100) / 100.0, 0.25, 1.0};
        VGRAPH::Command_mgr::set_parameter_value_interactive(&scene->live, scene->node, scene->node, c, value);
        scene->draw();
    }
    frames(state);
}

void fixed_program_edit_to_frame(benchmark::State& state)
{
    if (!usable(state))
        return;
    // Counts as the canvas case does, so both step through the same green values.
    long round = 0;
    for (auto _ : state)
        scene->peer_frame(float(++round % 100) / 100.0f);
    frames(state);
}

} // namespace

// UseRealTime adds "/real_time" to the run name, and the pairs in main must spell it that way to
// be found.
BENCHMARK(canvas_preview_frame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(fixed_program_frame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(canvas_edit_to_frame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(fixed_program_edit_to_frame)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    vesk_bench::Ratio_reporter reporter({{"canvas_preview_frame/real_time", "fixed_program_frame/real_time"},
                                         {"canvas_edit_to_frame/real_time", "fixed_program_edit_to_frame/real_time"}});
    return vesk_bench::run_specified(
        argc, argv, reporter,
        [] {
            // The wx application has to exist before the scene creates its frame.
            if (T::ensure_wx_app(T::Input_use::no_input))
                scene = new Scene;
        },
        [] {
            // Runs after the last case; deleting a null scene does nothing.
            delete scene;
            scene = nullptr;
        });
}

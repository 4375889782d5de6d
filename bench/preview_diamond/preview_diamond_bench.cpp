// A diamond of 30 "Math_float3_add" nodes on the canvas, each showing its preview: an edit of
// the top node's constant as a drag makes it reaches all 30 previews, up to the finished frame
// that shows them, against the same 30 programs (each node's own "GL" code compiled once) drawn
// by a plain GL loop with the new value as a uniform, each into a texture of the preview's size,
// with the canvas drawn after them. The canvas runs with the editor's frame budget, as in the
// program. Opening the project up to its first painted frame is timed as well (its goal is
// absolute: under a second), and up to the frame that shows every preview.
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

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV;
namespace T = VWXHELPER::TESTING;

// The renderer's live values, as the parameter editor's host hands them over.
struct Live_values : VGRAPH::Interactive_change_target {
    bool interactive_parameter_change(const std::string& node, const std::string& origin, const std::string& parameter,
                                      const COMPILER::Graph_value& value) override
    {
        return renderer->interactive_parameter_change(node.c_str(), origin.c_str(), parameter.c_str(), value);
    }
    VSDK::IVesk_renderer* renderer = nullptr;
};


// The diamond: layers of 1, 2, 3, 4, 5, 5, 4, 3, 2 and 1 nodes, 30 in all; each node adds two
// of the layer above (its neighbours), so the top node's "left" reaches every preview.
const int LAYERS[] = {1, 2, 3, 4, 5, 5, 4, 3, 2, 1};

std::string node_name(int layer, int index)
{
    return "n_" + std::to_string(layer) + "_" + std::to_string(index);
}

std::string diamond_project()
{
    std::string text = "<root><version major=\"2\" minor=\"0\"/><korvid_code intrinsic_nodes=\"true\"/>";
    const int count = int(sizeof LAYERS / sizeof LAYERS[0]);
    for (int layer = 0; layer < count; ++layer)
        for (int i = 0; i < LAYERS[layer]; ++i) {
            text += "<node name=\"" + node_name(layer, i) + "\" class=\"Math_float3_add\">";
            if (layer == 0) {
                text += "<input name=\"left\" value=\"0.2 0.1 0.05\"/><input name=\"right\" value=\"0.1 0.1 0.1\"/>";
            } else {
                const int above = LAYERS[layer - 1];
                const bool widening = LAYERS[layer] > above;
                const int first = widening ? std::max(0, i - 1) : i;
                const int second = widening ? std::min(i, above - 1) : i + 1;
                text += "<input name=\"left\"><attachment target_name=\"result\" target_node=\"" +
                        node_name(layer - 1, first) + "\"/></input><input name=\"right\"><attachment "
                        "target_name=\"result\" target_node=\"" + node_name(layer - 1, second) + "\"/></input>";
            }
            text += "<gui_data position=\"" + std::to_string(3 * i - 1.5 * LAYERS[layer]) + " " +
                    std::to_string(-3 * layer) + "\"><preview_data><preview_data_element name=\"result\" "
                    "type_name=\"float3\" show_preview=\"true\"/></preview_data></gui_data></node>";
        }
    return text + "</root>";
}

struct Peer_node {
    VSDK::IGraph_node* wrapped = nullptr;
    unsigned program = 0;
    int left = -1;
    void* target = nullptr;
    int texture = -1;
};

struct Scene {
    Scene()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "diamond bench", wxPoint(10, 10), wxDefaultSize);
        frame->SetClientSize(1000, 900);
        view.reset(new VGRAPH::Graph_view(wxID_ANY, frame));
        frame->Show();
        wxWindow* canvas = view->get_graphics_window()->get_window();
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
        if (!open()) {
            problem = "the diamond does not load";
            return;
        }
        draw_all();
        ext.init_gl_extensions();
        m_surface = view->get_graphics_window();
        VSDK::IGraph_library* library = renderer.get_graph_library(0);
        const auto size = view->get_preview_painter()->get_texture_size(
            VGRAPH::Graph_node_ui::from(top)->get_preview_data("", "result", nullptr));
        if (size.first == 0) {
            problem = "the canvas drew no preview";
            return;
        }
        width = size.first;
        height = size.second;
        for (COMPILER::Graph_node* node : nodes) {
            Peer_node peer;
            peer.wrapped = VSDK::wrap_library_node(library, node);
            peer.program = peer.wrapped ? VRENDER::TESTING::build_fixed_program(ext, peer.wrapped, problem) : 0;
            if (!peer.program) {
                peers.push_back(peer);
                problem = "no fixed program for " + node->get_name() + ": " + problem;
                return;
            }
            peer.left = ext.glGetUniformLocation(peer.program, "kvd_n_0_0_left");
            peer.target = m_surface->create_render_target(width, height);
            peer.texture = m_surface->create_texture(width, height, VESKGUI::Graphics_window::FORMAT_RGBA8,
                                                     VESKGUI::Graphics_window::TEXTURE_2D);
            peers.push_back(peer);
        }
        if (peers.front().left < 0)
            problem = "the top node's input is no uniform of the fixed program";
        options = VRENDER::TESTING::make_options(peers.front().wrapped, "sphere", int(width), int(height));
    }
    ~Scene()
    {
        if (options)
            options->release();
        for (Peer_node& peer : peers) {
            if (peer.target)
                VESKGUI::Ogl_graphics_window::destroy_render_target(peer.target);
            if (peer.texture != -1)
                VESKGUI::Ogl_graphics_window::destroy_texture(peer.texture);
            if (peer.program)
                ext.glDeleteProgram(peer.program);
            if (peer.wrapped)
                peer.wrapped->release();
        }
        if (view)
            view->set_project(nullptr);
        project.make_placeholder_graph_lib();
        renderer.shut_down();
        VRENDER::Mod_vrender::exit();
        view.reset();
        if (frame)
            frame->Destroy();
        T::pump_events(10);
    }

    // The project read, shown on the canvas and framed: what File > Open does before the
    // first paint.
    bool open()
    {
        view->set_project(nullptr);
        if (!renderer.load_scene_from_string(diamond_project().c_str(), nullptr, nullptr))
            return false;
        project.set_graph_lib(VSDK::unwrap_graph_library(renderer.get_graph_library(0)));
        nodes.clear();
        const int count = int(sizeof LAYERS / sizeof LAYERS[0]);
        for (int layer = 0; layer < count; ++layer)
            for (int i = 0; i < LAYERS[layer]; ++i)
                if (COMPILER::Graph_node* node = project.find_node(node_name(layer, i)))
                    nodes.push_back(node);
        if (nodes.size() != 30)
            return false;
        top = nodes.front();
        view->set_project(&project);
        view->set_interactive_renderer(&renderer);
        view->get_preview_painter()->set_frame_budget(VGRAPH::Node_preview_painter::editor_frame_budget_ms);
        view->zoom_extents(false, false);
        live.renderer = &renderer;
        return true;
    }
    void draw()
    {
        view->draw();
        glFinish();
    }
    // Frames until the budget left no preview for a later one.
    void draw_all()
    {
        for (int frame = 0; frame < 1000; ++frame) {
            draw();
            if (!view->get_preview_painter()->has_pending())
                return;
        }
    }
    // Each fixed program's sphere into a texture of the preview's size with the top node's new
    // value, then the canvas with the previews it already has.
    void peer_frame(float red)
    {
        for (const Peer_node& peer : peers) {
            m_surface->begin_render_target(peer.target, peer.texture, 6);
            m_surface->push_viewport();
            m_surface->set_viewport(0, 0, int(width), int(height));
            m_surface->clear(VESKGUI::Colour(0.5f, 0.5f, 0.5f, 1), 1.0);
            glPushAttrib(GL_ALL_ATTRIB_BITS);
            glEnable(GL_DEPTH_TEST);
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            glLoadMatrixd(options->get_projection_transform());
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadMatrixd(options->get_camera_transform());
            ext.glUseProgram(peer.program);
            ext.glUniform3f(peer.left, red, 0.1f, 0.05f);
            glCallList(renderer.sample_list(VRENDER::SPHERE));
            ext.glUseProgram(0);
            glPopMatrix();
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            glPopAttrib();
            m_surface->pop_viewport();
            m_surface->end_render_target(peer.target);
        }
        draw();
    }

    LOG::TESTING::Log_capture log;
    GEN_GL::TESTING::Compiler_session session;
    VRENDER::Vesk_default_renderer& renderer = VRENDER::Vesk_default_renderer::get_singleton();
    VESKGUI::Project project;
    wxFrame* frame = nullptr;
    std::unique_ptr<VGRAPH::Graph_view> view;
    std::vector<COMPILER::Graph_node*> nodes;
    COMPILER::Graph_node* top = nullptr;
    std::vector<Peer_node> peers;
    Live_values live;
    OPENGL::Ogl_extensions ext;
    VESKGUI::Ogl_graphics_window* m_surface = nullptr;
    unsigned width = 0, height = 0;
    VSDK::Vesk_render_options_impl* options = nullptr;
    std::string problem;
};

Scene* scene = nullptr;

bool usable(benchmark::State& state)
{
    if (!scene || !scene->problem.empty()) {
        state.SkipWithError(scene ? scene->problem.c_str() : "no display");
        return false;
    }
    return true;
}

// Edits are the items the ratios compare; each edit changes all 30 previews.
void edits(benchmark::State& state)
{
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The top constant edited as a drag edits it, up to the frame that shows every preview anew.
void diamond_edit_to_frame(benchmark::State& state)
{
    if (!usable(state))
        return;
    COMPILER::Graph_parameter* left = scene->top->inputs().find("left");
    const VGRAPH::Node_preview_painter& painter = *scene->view->get_preview_painter();
    long round = 0;
    unsigned long renders = 0, frames = 0;
    COMPILER::Graph_value value;
    for (auto _ : state) {
        value.numbers = {double(++round % 100) / 100.0, 0.1, 0.05};
        const unsigned before = painter.get_render_count();
        VGRAPH::Command_mgr::set_parameter_value_interactive(&scene->live, scene->top, scene->top, left, value);
        // Until every preview shows the new value: frames drawn while previews are still
        // being built count towards the edit.
        for (int frame = 0; frame < 100 && painter.get_render_count() - before < scene->nodes.size(); ++frame) {
            scene->draw();
            ++frames;
        }
        renders += painter.get_render_count() - before;
    }
    edits(state);
    state.counters["renders_per_edit"] = double(renders) / double(state.iterations());
    state.counters["frames_per_edit"] = double(frames) / double(state.iterations());
}

void fixed_programs_edit_to_frame(benchmark::State& state)
{
    if (!usable(state))
        return;
    long round = 0;
    for (auto _ : state)
        scene->peer_frame(float(++round % 100) / 100.0f);
    edits(state);
}

// The project opened up to its first painted frame with all 30 previews.
void diamond_open_to_painted(benchmark::State& state)
{
    if (!usable(state))
        return;
    for (auto _ : state) {
        if (!scene->open()) {
            state.SkipWithError("the diamond does not load again");
            return;
        }
        scene->draw();
    }
    edits(state);
}

// The project opened up to the frame that shows every preview.
void diamond_open_to_every_preview(benchmark::State& state)
{
    if (!usable(state))
        return;
    for (auto _ : state) {
        if (!scene->open()) {
            state.SkipWithError("the diamond does not load again");
            return;
        }
        scene->draw_all();
    }
    edits(state);
}

} // namespace

BENCHMARK(diamond_edit_to_frame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fixed_programs_edit_to_frame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(diamond_open_to_painted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(diamond_open_to_every_preview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    vesk_bench::Ratio_reporter reporter({{"diamond_edit_to_frame/real_time", "fixed_programs_edit_to_frame/real_time"}});
    return vesk_bench::run_specified(
        argc, argv, reporter,
        [] {
            if (T::ensure_wx_app(T::Input_use::no_input))
                scene = new Scene;
        },
        [] {
            delete scene;
            scene = nullptr;
        });
}

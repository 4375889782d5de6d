// The graph canvas on the test display, in a window of 1280 by 800 pixels:
// - drawing a graph of N nodes in chains of wired nodes, framed whole (far away, bars only)
//   and at the default zoom (near, rows and labels), against the surface's primitives drawing
//   each node's body, bars, border, title and one wire directly, without the canvas's walk,
//   appearance or clipping;
// - hit testing a point where no node lies, which looks at every node and every wire, against
//   a linear scan of the nodes' rectangles.
// Every case counts nodes as items, so the printed ratios compare nodes per second; a flat
// hit-test rate over N means the cost per node does not grow with the graph. Drawing cases
// also report frames per second.
#include "bench/ratio_reporter.h"
#include "base/disk/disk.h"
#include "prod/veskgui/canvas/graph_view.h"
#include "prod/veskgui/vskin/testing/canvas_fixture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"
#include "shadergraph/model/compiler_library.h"

#include <benchmark/benchmark.h>
#include <wx/frame.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Graph_library;
using QV::COMPILER::Graph_node;
using QV::VESKGUI::Colour;
using QV::VESKGUI::Graphics_window;
using QV::VESKGUI::Matrix4;
namespace T = QV::VWXHELPER::TESTING;

class Font_host : public QV::VESKGUI::Graphics_window_host {
public:
    std::string find_texture_file(const std::string& name) override
    {
        const std::string path = std::string(VESK_FONT_TEXTURE_DIR) + "/" + name;
        return QV::DISK::access(path.c_str(), false, true) ? path : std::string();
    }
};

// One shown canvas over a graph of n nodes: rows of 40, three units apart, each node fed by
// its left neighbour.
struct Scene {
    explicit Scene(int n)
    {
        frame = new wxFrame(nullptr, wxID_ANY, "canvas bench", wxPoint(10, 10), wxDefaultSize);
        frame->SetClientSize(1280, 800);
        view.reset(new Graph_view(wxID_ANY, frame, &host));
        frame->Show();
        wxWindow* canvas = view->get_graphics_window()->get_window();
        T::pump_until([canvas] { return canvas->IsShownOnScreen(); }, 3000);
        T::pump_events(50);
        view->initialize();
        auto* c = fixture.make_class("Mix", {"a", "b"}, {"result"});
        Graph_node* previous = nullptr;
        for (int i = 0; i < n; ++i) {
            Graph_node* node = library.add_node(c->create_instance("mix_" + std::to_string(i)));
            set_position(Graph_node_ui::from(node), Vec2(float(i % 40) * 3, -float(i / 40) * 3));
            if (previous && i % 40)
                node->set_input_attachment("a", previous, "result", false);
            previous = node;
        }
        project.set_graph_lib(&library);
        view->set_project(&project);
    }
    ~Scene()
    {
        view.reset();
        frame->Destroy();
        T::pump_events(10);
    }
    bool ready() const { return view->get_graphics_window()->is_initialized(); }

    Font_host host;
    QV::VSKIN::TESTING::Canvas_fixture fixture;
    Graph_library library;
    QV::VESKGUI::Project project;
    wxFrame* frame;
    std::unique_ptr<Graph_view> view;
};

bool have_display(benchmark::State& state)
{
    if (T::ensure_wx_app(T::Input_use::no_input))
        return true;
    state.SkipWithError("no display");
    return false;
}

void frame_rates(benchmark::State& state, int nodes)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * nodes);
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void canvas_draw(benchmark::State& state, bool framed)
{
    if (!have_display(state))
        return;
    const int n = int(state.range(0));
    Scene scene(n);
    if (!scene.ready()) {
        state.SkipWithError("no OpenGL canvas");
        return;
    }
    if (framed)
        scene.view->zoom_extents(false, false);
    for (auto _ : state)
        scene.view->draw();
    frame_rates(state, n);
}

void canvas_draw_framed(benchmark::State& state) { canvas_draw(state, true); }
void canvas_draw_near(benchmark::State& state) { canvas_draw(state, false); }

// The same boxes and wires straight through the surface's primitives.
void primitives_draw(benchmark::State& state, bool framed)
{
    if (!have_display(state))
        return;
    const int n = int(state.range(0));
    Scene scene(n);
    if (!scene.ready()) {
        state.SkipWithError("no OpenGL canvas");
        return;
    }
    if (framed)
        scene.view->zoom_extents(false, false);
    Viewport root;
    Node_list list;
    scene.view->setup_root_viewport(root, list);
    Graphics_window* w = scene.view->get_graphics_window();
    const Colour grey(0.4f, 0.4f, 0.4f, 1), bar(1, 1, 0.8f, 1), border(0.3f, 0.3f, 0.3f, 1), black(0, 0, 0, 1);
    for (auto _ : state) {
        w->begin_draw();
        root.set_graphics_window_viewport(w, true, Colour(0.75f, 0.75f, 0.75f, 1), 1);
        for (Graph_node* node : list) {
            const Graph_node_ui* ui = Graph_node_ui::from(node);
            Matrix4 m = Matrix4::identity();
            m(3, 0) = position_of(ui).x;
            m(3, 1) = position_of(ui).y;
            w->set_model_transform(m);
            w->draw_rectangle(Graphics_window::STYLE_FILLED, grey, -1, -1, 2, 2, 1);
            w->draw_rectangle(Graphics_window::STYLE_FILLED, bar, -1, 0.8f, 2, 0.2f, 1);
            w->draw_rectangle(Graphics_window::STYLE_FILLED, bar, -1, -1, 2, 0.2f, 1);
            w->draw_rectangle(Graphics_window::STYLE_SOLID, border, -1, -1, 2, 2, 2);
            w->draw_text(Graphics_window::FONT_SANS_SERIF, black, false, node->get_name().c_str(), -0.9f, 0.8f, 0.2f,
                         1.6f);
            w->draw_spline(Colour(0.2f, 0.2f, 0.2f, 1), Vec2(-1, 0), Vec2(-1, 0), Vec2(-2, 0), Vec2(-1, 0), 3.5f, false,
                           false, false);
        }
        w->end_draw();
    }
    frame_rates(state, n);
}

void primitives_draw_framed(benchmark::State& state) { primitives_draw(state, true); }
void primitives_draw_near(benchmark::State& state) { primitives_draw(state, false); }

void canvas_hit_test(benchmark::State& state)
{
    if (!have_display(state))
        return;
    const int n = int(state.range(0));
    Scene scene(n);
    scene.view->zoom_extents(false, false);
    // Between two rows of nodes, where only the walk over every node and wire answers.
    Viewport root;
    Node_list list;
    scene.view->setup_root_viewport(root, list);
    const Vec2 s = root.to_screen(Vec2(1.5f, -1.5f));
    int width, height;
    scene.view->get_client_size(width, height);
    const int x = int(s.x), y = height - 1 - int(s.y);
    for (auto _ : state) {
        Hit_record hit;
        benchmark::DoNotOptimize(scene.view->hit_test(x, y, hit));
        hit.free_viewport();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void rectangle_scan(benchmark::State& state)
{
    const int n = int(state.range(0));
    struct Box {
        float x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    for (int i = 0; i < n; ++i) {
        const float x = float(i % 40) * 3, y = -float(i / 40) * 3;
        boxes.push_back({x - 1, y - 1, x + 1, y + 1});
    }
    const float px = 1.5f, py = -1.5f;
    for (auto _ : state) {
        int found = -1;
        for (int i = n - 1; i >= 0; --i) {
            const Box& b = boxes[size_t(i)];
            if (px >= b.x0 && px <= b.x1 && py >= b.y0 && py <= b.y1) {
                found = i;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

BENCHMARK(canvas_draw_framed)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(primitives_draw_framed)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(canvas_draw_near)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(primitives_draw_near)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(canvas_hit_test)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(rectangle_scan)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter({{"canvas_draw_framed/1000", "primitives_draw_framed/1000"},
                                         {"canvas_draw_near/1000", "primitives_draw_near/1000"},
                                         {"canvas_hit_test/100", "rectangle_scan/100"},
                                         {"canvas_hit_test/1000", "rectangle_scan/1000"},
                                         {"canvas_hit_test/10000", "rectangle_scan/10000"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}

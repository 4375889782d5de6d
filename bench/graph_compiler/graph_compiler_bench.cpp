// The graph compiler over graphs of built-in nodes: chains, balanced fan-in trees, chains of
// diamonds (each node read twice, so a walk without its visited set would grow exponentially)
// and chains of packaged classes nested three levels deep (seven nodes each), by node count,
// reported per node, with the time per node of large graphs over that of small ones; and the recompile after one parameter edit of a 16-node
// chain beside glslangValidator checking the fragment program generated from that graph,
// which the preview runs next. The ratio says how much of that road the compile takes.
#include "base/log/testing/log_capture.h"
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/graph_compiler/graph_compiler.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/compiler_library.h"

#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV;
using namespace QV::COMPILER;

struct Session {
    Session()
    {
        LOG::TESTING::start_quiet_logger();
        Mod_compiler::init();
        std::vector<Korvid_error> errors;
        // The built-in classes come with the compiler's services.
        Graph_read_options options;
        options.services = mod_compiler->get_graph_library_services();
        library = graph_library_from_string("<root><korvid_code intrinsic_nodes=\"true\"/></root>", options, &errors);
        if (library)
            add = library->lookup_class("Math_float3_add");
    }
    ~Session()
    {
        for (auto level = levels.rbegin(); level != levels.rend(); ++level)
            (*level)->remove_all_nodes();
        levels.clear();
        library.reset();
        Mod_compiler::exit();
    }
    // Packaged classes: the first adds its input to itself, each further one sums two
    // instances of the one before.
    Ambrel_node_class* nested(int depth)
    {
        while (static_cast<int>(levels.size()) < depth) {
            const Graph_type_ptr type = add->outputs()[0].get_type();
            auto level = std::make_unique<Ambrel_node_class>("Level" + std::to_string(levels.size() + 1), false);
            level->append_parameter(true, Graph_parameter(type, "v"));
            level->append_parameter(false, Graph_parameter(type, "o"));
            Graph_node* sum = level->add_node(add->create_instance("sum"));
            if (levels.empty()) {
                sum->inputs().find("left")->add_attachment("", nullptr, "v", false);
                sum->inputs().find("right")->add_attachment("", nullptr, "v", false);
            } else {
                for (const char* side : {"left", "right"}) {
                    Graph_node* child = level->add_node(levels.back()->create_instance(std::string("inner_") + side));
                    child->inputs().find("v")->add_attachment("", nullptr, "v", false);
                    sum->inputs().find(side)->add_attachment("", child, "o", false);
                }
            }
            level->outputs()[0].add_attachment("", sum, "result", false);
            levels.push_back(std::move(level));
        }
        return levels[static_cast<size_t>(depth) - 1].get();
    }
    std::unique_ptr<Graph_library> library;
    Graph_node_class* add = nullptr;
    std::vector<std::unique_ptr<Ambrel_node_class>> levels;
};

Session& session()
{
    static Session made;
    return made;
}

using Nodes = std::vector<std::unique_ptr<Graph_node>>;

Graph_node* make(Nodes& nodes)
{
    nodes.push_back(session().add->create_instance("n" + std::to_string(nodes.size())));
    return nodes.back().get();
}

void wire(Graph_node* to, const char* input, Graph_node* from)
{
    to->inputs().find(input)->add_attachment("", from, "result", false);
}

// Each node adds the one before to itself: count nodes in a line.
Graph_node* chain(Nodes& nodes, int count)
{
    Graph_node* last = make(nodes);
    for (int i = 1; i < count; ++i) {
        Graph_node* next = make(nodes);
        wire(next, "left", last);
        last = next;
    }
    return last;
}

// Leaves summed pairwise up to one root: count nodes in all.
Graph_node* fan_in(Nodes& nodes, int count)
{
    std::vector<Graph_node*> level;
    for (int i = 0; i < (count + 1) / 2; ++i)
        level.push_back(make(nodes));
    while (level.size() > 1) {
        std::vector<Graph_node*> up;
        for (size_t i = 0; i + 1 < level.size(); i += 2) {
            Graph_node* sum = make(nodes);
            wire(sum, "left", level[i]);
            wire(sum, "right", level[i + 1]);
            up.push_back(sum);
        }
        if (level.size() % 2)
            up.push_back(level.back());
        level = up;
    }
    return level.front();
}

// Each node reads the one before on both inputs.
Graph_node* diamonds(Nodes& nodes, int count)
{
    Graph_node* last = make(nodes);
    for (int i = 1; i < count; ++i) {
        Graph_node* next = make(nodes);
        wire(next, "left", last);
        wire(next, "right", last);
        last = next;
    }
    return last;
}

// Instances of the three-level packaged class in a line: count / 7 of them.
Graph_node* packaged(Nodes& nodes, int count)
{
    Ambrel_node_class* level = session().nested(3);
    Graph_node* last = nullptr;
    for (int i = 0; i < std::max(1, count / 7); ++i) {
        nodes.push_back(level->create_instance("p" + std::to_string(i)));
        if (last)
            nodes.back()->inputs().find("v")->add_attachment("", last, "o", false);
        last = nodes.back().get();
    }
    return last;
}

SYNTAX_TREE::Compilation_unit* compile(const Graph_node* root)
{
    GRAPH_COMPILER::Graph_compiler compiler(mod_compiler->get_graph_compiler_units());
    return compiler.compile(root, GRAPH_COMPILER::Graph_compiler::Options(), nullptr);
}

template <Graph_node* (*Shape)(Nodes&, int)> void graph_compile(benchmark::State& state)
{
    if (!session().add) {
        state.SkipWithError("no built-in classes");
        return;
    }
    Nodes nodes;
    const Graph_node* root = Shape(nodes, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        SYNTAX_TREE::Compilation_unit* unit = compile(root);
        if (!unit) {
            state.SkipWithError("the graph did not compile");
            break;
        }
        unit->release();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(state.range(0)));
    destroy_newest_first(nodes);
}

void graph_chain(benchmark::State& state) { graph_compile<chain>(state); }
void graph_fan_in(benchmark::State& state) { graph_compile<fan_in>(state); }
void graph_diamonds(benchmark::State& state) { graph_compile<diamonds>(state); }
void graph_packaged(benchmark::State& state) { graph_compile<packaged>(state); }

// The preview's road: one value changed, the graph compiled again.
void graph_recompile_after_edit(benchmark::State& state)
{
    if (!session().add) {
        state.SkipWithError("no built-in classes");
        return;
    }
    Nodes nodes;
    const Graph_node* root = chain(nodes, 16);
    Graph_value value;
    value.numbers = {0.0, 0.5, 1.0};
    for (auto _ : state) {
        value.numbers[0] += 0.125;
        nodes.front()->set_input_value("right", value);
        SYNTAX_TREE::Compilation_unit* unit = compile(root);
        if (!unit) {
            state.SkipWithError("the graph did not compile");
            break;
        }
        unit->release();
    }
    state.SetItemsProcessed(state.iterations());
    destroy_newest_first(nodes);
}

void glslang_checks_output(benchmark::State& state)
{
    if (!session().add || !GEN_GL::TESTING::have_glslang()) {
        state.SkipWithError("no built-in classes or no glslangValidator");
        return;
    }
    Nodes nodes;
    SYNTAX_TREE::Compilation_unit* unit = compile(chain(nodes, 16));
    const GEN_GL::TESTING::Gl_code code =
        GEN_GL::TESTING::generate_gl(unit, {{"shader_type", "surface"}, {"glsl_version", "120"}});
    if (unit)
        unit->release();
    if (!code.made) {
        state.SkipWithError("no GLSL was generated");
        return;
    }
    for (auto _ : state) {
        std::string log;
        if (!GEN_GL::TESTING::glslang_accepts(code.fragment, "frag", &log)) {
            state.SkipWithError(("glslang refuses the program: " + log).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    destroy_newest_first(nodes);
}

BENCHMARK(graph_chain)->Arg(4)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(graph_fan_in)->Arg(4)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(graph_diamonds)->Arg(4)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(graph_packaged)->Arg(7)->Arg(28)->Arg(112)->Unit(benchmark::kMillisecond);
BENCHMARK(graph_recompile_after_edit)->Unit(benchmark::kMillisecond)->UseRealTime();
// The validator runs in a process of its own: wall time is what it costs.
BENCHMARK(glslang_checks_output)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Besides the edit against the validator, the time per node of large graphs against that
    // of small ones of the same shape: flat growth keeps these near or below 1.
    vesk_bench::Ratio_reporter reporter(std::vector<vesk_bench::Ratio_pair>{
        {"graph_recompile_after_edit/real_time", "glslang_checks_output/real_time"},
        {"graph_chain/1024", "graph_chain/64"},
        {"graph_fan_in/256", "graph_fan_in/16"},
        {"graph_diamonds/256", "graph_diamonds/16"},
        {"graph_packaged/112", "graph_packaged/28"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

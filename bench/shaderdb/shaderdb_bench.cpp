// The shader database's code generation for a scene shader of 50 instances (request checks,
// loading lookups, attachment repair, compile and GLSL generation) against the graph compiler
// compiling the same node and generating its GLSL alone.
#include "../ratio_reporter.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/function.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_access_vesk.h"
#include "shaderdb/shaderdb_mgr.h"
#include "shaderdb/shaderdb_shader_key.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV;
using QV::DB::Tag;

// Scales the three colour channels by k and sets alpha to 1. In a chain of 50 the first instance
// starts from the white default, so the last one yields about 0.605 (0.99 to the power 50) in each
// channel. The names Step, c and result are repeated as text in the scene below and must stay the
// same there.
const char* const STEP = "shader Step { input: Color c = Color(1.0, 1.0, 1.0, 1.0); float k = 0.99;\n"
                         "  output: Color result; void main() { result = Color(c.r * k, c.g * k, c.b * k, 1.0); } };\n";
const int NODES = 50;

// A scene of a chain of NODES instances, loaded into the shader database once.
struct Scene {
    // Stores the source, then the declaration that refers to it, then the instances from the
    // bottom of the chain up. The order matters because each step needs the tag that storing the
    // previous one returned.
    Scene()
    {
        LOG::TESTING::start_quiet_logger();
        // The cast gives null if the module's database is of another class; loaded then stays
        // false and the benchmarks report an error instead of running.
        manager = dynamic_cast<SHADERDB::Graph_library_manager*>(module->get_shaderdb());
        auto* source = new FUNCSOURCE::Function_source_code;
        source->set_source_code(STEP);
        source->set_source_type(".kvd");
        const Tag source_tag = t.store(source);
        auto* decl = new FUNCDECL::Function_decl;
        decl->set_name("Step");
        decl->set_source_code(DB::Typed_tag<FUNCSOURCE::Function_source_code>(source_tag));
        decl->add_output(new ATTR::Attribute(ATTR::TYPE_COLOR, "result"));
        const Tag decl_tag = t.store(decl, "Step");
        // Still invalid in the first round, so the first instance gets no attachment and keeps the
        // default of c. The other 49 each attach c to the result of the instance stored just
        // before.
        Tag below;
        for (int i = 0; i < NODES; ++i) {
            auto* function = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(decl_tag));
            if (below.is_valid()) {
                auto* c = new ATTR::Attribute(ATTR::TYPE_COLOR, "c");
                c->add_attachment(ATTR::Attachment(nullptr, below, "result", false));
                function->get_input().attach(ATTR::Attribute_ptr(c));
            }
            below = t.store(function);
        }
        // The instance stored last is the one no other attaches to, so generating code for it
        // takes in the whole chain.
        top = below;
        request.set_opt_shader_tag(top);
        request.set_opt_shader_name(SHADERDB::get_shader_inst_name(&t, top));
        request.set_opt_shader_type("surface");
        loaded = manager && manager->load_shader_instance(top, &t);
    }

    // Declared first because members are built in this order and destroyed in reverse: the module
    // is there before the constructor body asks it for the manager, and goes only after the
    // transaction and the request.
    SYSTEM::Access_module<SHADERDB::Shaderdb_module> module;
    SHADERDB::Graph_library_manager* manager = nullptr;
    DB::TESTING::Map_transaction t;
    SHADERDB::Shaderdb_options request;
    Tag top;
    bool loaded = false;
};

// Made on first use and dropped before the process ends, while the compiler still runs.
std::unique_ptr<Scene> g_scene;

// Both benchmarks share one scene, and whichever runs first builds it, before its timing loop.
// Nothing guards the check, so the first call must not come from several threads at once.
Scene& scene()
{
    if (!g_scene)
        g_scene.reset(new Scene);
    return *g_scene;
}

void shaderdb_generate_material(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.loaded) {
        state.SkipWithError("the scene did not load");
        return;
    }
    for (auto _ : state) {
        SHADERDB::Interface_ptr<VSDK::IGenerated_shader> shader(s.manager->generate_shader(&s.t, "GL", s.request));
        if (!shader) {
            state.SkipWithError("no code");
            return;
        }
        benchmark::DoNotOptimize(shader.get());
    }
    // Counts 50 instances a round, as graph_compiler_alone does, so the items per second of both
    // are instances per second.
    state.SetItemsProcessed(state.iterations() * NODES);
}
BENCHMARK(shaderdb_generate_material)->Unit(benchmark::kMillisecond);

void graph_compiler_alone(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.loaded) {
        state.SkipWithError("the scene did not load");
        return;
    }
    // Declared before the node and the loop's objects, so it is destroyed after all of them.
    SHADERDB::Vesk_block block;
    VSDK::IVesk_compiler* compiler = SHADERDB::get_vesk_access().get_compiler();
    // Looks up by the request's name the node that loading the scene made, which is why loaded is
    // checked first. The lookup stays outside the timing.
    SHADERDB::Interface_ptr<VSDK::IGraph_node> node(
        s.manager->get_library()->get_node(s.request.get_opt_shader_name().c_str()));
    for (auto _ : state) {
        // Options, errors and unit are made afresh each round and count in the time. Shader name
        // and type are those of the request in the other benchmark, so both generate for the same
        // shader.
        SHADERDB::Interface_ptr<VSDK::ICompiler_options> options(compiler->create_options());
        options->set("shader_name", s.request.get_opt_shader_name().c_str());
        options->set("shader_type", "surface");
        options->set("primary_output", "result");
        SHADERDB::Interface_ptr<VSDK::ICompiler_errors> errors(compiler->create_errors());
        SHADERDB::Interface_ptr<VSDK::ICompilation_unit> unit(compiler->compile(node.get(), errors.get(), options.get()));
        if (!unit) {
            state.SkipWithError("no unit");
            return;
        }
        SHADERDB::Interface_ptr<VSDK::Interface> made(unit->generate_shader("GL", options.get()));
        benchmark::DoNotOptimize(made.get());
    }
    state.SetItemsProcessed(state.iterations() * NODES);
}
BENCHMARK(graph_compiler_alone)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Neither benchmark takes arguments, so the names carry no size suffix.
    vesk_bench::Ratio_reporter reporter(
        std::vector<vesk_bench::Ratio_pair>{{"shaderdb_generate_material", "graph_compiler_alone"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must come before main returns, as the global pointer would otherwise free the scene during
    // static destruction. If a filter left out both benchmarks the pointer is null and this does
    // nothing.
    g_scene.reset();
    benchmark::Shutdown();
    return 0;
}

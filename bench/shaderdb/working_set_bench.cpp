// The working set's update of an unchanged traversed scene of 1k and 10k instances sharing 1 to
// 100 codes, against a plain rebuild of the same grouping in an unordered map: the instances
// listed, keyed and their parameters collected and compared per code afresh each time. Time per
// instance should stay flat as the instances grow.
#include "../ratio_reporter.h"

#include "base/log/testing/log_capture.h"
#include "shaderdb/shaderdb_collect_shaders.h"
#include "shaderdb/shaderdb_working_set.h"
#include "shaderdb/testing/scene_fixture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace QV;
using QV::DB::Tag;
using namespace QV::SHADERDB::TESTING;

// `instances` instances of `codes` declarations, each on an object of its own.
struct Scene {
    Scene(int instances, int codes)
    {
        LOG::TESTING::start_quiet_logger();
        std::vector<Tag> decls;
        for (int c = 0; c < codes; ++c)
            decls.push_back(f.declare(("d" + std::to_string(c)).c_str(),
                                      {scalar("ks", 0.5f), scalar("kd", 0.5f), color("tint", 1, 1, 1)}));
        for (int i = 0; i < instances; ++i) {
            const Tag instance = f.instance(decls[static_cast<std::size_t>(i % codes)],
                                            {scalar("ks", static_cast<float>(i % 7)), scalar("kd", 0.25f)});
            f.add_object(f.add_leaf(instance));
        }
    }
    Scene_fixture f;
};

// Both sides run on the same scenes: 1k and 10k instances sharing 1, 10 or 100 codes.
void scene_sizes(benchmark::internal::Benchmark* b)
{
    for (int instances : {1000, 10000})
        for (int codes : {1, 10, 100})
            b->Args({instances, codes});
    b->Unit(benchmark::kMillisecond);
}

void working_set_update(benchmark::State& state)
{
    const int instances = static_cast<int>(state.range(0));
    Scene scene(instances, static_cast<int>(state.range(1)));
    const TRAVERSE::Access_scene access = scene.f.access();
    SHADERDB::Shader_working_set set;
    set.update_shader_set(access);
    for (auto _ : state) {
        set.update_shader_set(access);
        benchmark::DoNotOptimize(set.get_version());
    }
    state.SetItemsProcessed(state.iterations() * instances);
}
BENCHMARK(working_set_update)->Apply(scene_sizes);

// The peer: every update lists the instances, keys them, collects their parameters into an
// unordered map by code and marks what is equal in all instances of a code.
void unordered_map_rebuild(benchmark::State& state)
{
    const int instances = static_cast<int>(state.range(0));
    Scene scene(instances, static_cast<int>(state.range(1)));
    const TRAVERSE::Access_scene access = scene.f.access();
    struct Instance {
        SHADERDB::Shader_key key;
        std::vector<SHADERDB::Parameter_info> parameters;
    };
    for (auto _ : state) {
        std::vector<SHADERDB::Shader_key> keys;
        struct Collect : SHADERDB::DETAIL::Shader_receiver {
            std::vector<SHADERDB::Shader_key>* keys;
            void add_shader(const SHADERDB::Shader_key& key) override { keys->push_back(key); }
        } receiver;
        receiver.keys = &keys;
        SHADERDB::DETAIL::collect_shaders(receiver, access);
        std::unordered_map<std::string, std::vector<Instance>> codes;
        for (const SHADERDB::Shader_key& key : keys) {
            const SHADERDB::Shader_code_key code(key, access);
            std::string text = std::to_string(code.get_declaration().get_uint()) + "." +
                               std::to_string(code.get_version());
            for (const SHADERDB::Optional_string* part :
                 {&code.get_graph_key(), &code.get_parameter_key(), &code.get_upstream_versions()})
                text += std::string("|") + (part->is_present() ? part->c_str() : "");
            Instance instance{key, {}};
            SHADERDB::DETAIL::Parameter_array_receiver parameters(&instance.parameters);
            SHADERDB::collect_leaf_parameters(parameters, key, access);
            codes[text].push_back(std::move(instance));
        }
        for (auto& code : codes) {
            std::vector<Instance>& group = code.second;
            const std::size_t n = group.front().parameters.size();
            std::vector<char> flags(n, 1);
            for (const Instance& other : group)
                for (std::size_t i = 0; i < n && i < other.parameters.size(); ++i)
                    if (other.parameters[i].m_value != group.front().parameters[i].m_value)
                        flags[i] = 0;
            for (Instance& member : group)
                for (std::size_t i = 0; i < n && i < member.parameters.size(); ++i)
                    member.parameters[i].m_is_constant = flags[i] != 0;
        }
        benchmark::DoNotOptimize(codes.size());
    }
    state.SetItemsProcessed(state.iterations() * instances);
}
BENCHMARK(unordered_map_rebuild)->Apply(scene_sizes);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<vesk_bench::Ratio_pair> pairs;
    for (const char* args : {"1000/1", "1000/10", "1000/100", "10000/1", "10000/10", "10000/100"})
        pairs.push_back({std::string("working_set_update/") + args, std::string("unordered_map_rebuild/") + args});
    vesk_bench::Ratio_reporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}

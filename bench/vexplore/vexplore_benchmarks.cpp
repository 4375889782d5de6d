// One keystroke in the toolbox's search field over a library of 10000 shaders in 200 folders:
// the direct search walking the tree, and filtering the tree's view down to the found names,
// each against a plain linear scan over a vector of the same names doing the same matching.
// Loading a saved tree of 10000 shaders in one folder, each looked up by its path and added,
// against filling a map of the same names. Every case counts the shaders it looks at as items,
// so the printed ratios compare rates.
#include "bench/ratio_reporter.h"
#include "prod/veskgui/itemview/vexplore_abstract_item_view.h"
#include "prod/veskgui/itemview/vexplore_default_tree_model.h"
#include "prod/veskgui/itemview/vexplore_shader_db_direct_search.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/vexplore_util.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace QV::VEXPLORE;

const int FOLDERS = 200;
const int SHADERS_PER_FOLDER = 50;
const int SHADERS = FOLDERS * SHADERS_PER_FOLDER;

const char* const STEMS[] = {"noise", "marble", "wood", "brick", "texture", "phong",
                             "lambert", "glass", "metal", "cloud"};

std::string shader_name(int i)
{
    return std::string(STEMS[i % 10]) + "_" + std::to_string(i / 10) + (i % 3 ? "d" : "x");
}

// A view that takes the notifications and does no work, so the model's own cost is measured.
class Quiet_view : public Vexplore_abstract_item_view
{
public:
    void update_insert_row_element(const Vexplore_model_index&, int, int, bool) override
    {
        ++changes;
    }
    void update_erase_row_element(const Vexplore_model_index&, int, int) override { ++changes; }
    void update_update_row_element(const Vexplore_model_index&) override {}
    int get_current_selection_vector(std::vector<Vexplore_model_index>&) override { return 0; }
    bool set_current_selection_vector(const std::vector<Vexplore_model_index>&, bool) override
    {
        return true;
    }
    void clear_selection() override {}
    long changes = 0;
};

struct Library {
    Library()
    {
        const Vexplore_model_index root = model.get_root();
        for (int f = 0; f < FOLDERS; ++f) {
            Vexplore_model_index folder;
            Vexplore_standard_item* item = model.append_row_element_n_peek_data(root, folder);
            item->set_display_name("folder " + std::to_string(f));
            item->set_nodetype_id("directory");
            for (int s = 0; s < SHADERS_PER_FOLDER; ++s) {
                Vexplore_model_index shader;
                const std::string name = shader_name(f * SHADERS_PER_FOLDER + s);
                model.append_row_element_n_peek_data(folder, shader)->set_display_name(name);
                names.push_back(name);
            }
        }
        model.set_view_ref(&view);
    }
    Vexplore_default_tree_model model;
    Quiet_view view;
    std::vector<std::string> names;
};

Library& library()
{
    static Library* l = new Library;
    return *l;
}

const std::vector<std::string> KEYWORDS{"noise", "7d"};

void direct_search(benchmark::State& state)
{
    Library& l = library();
    Vexplore_shader_db_direct_search engine;
    engine.set_tree_model_ref(&l.model);
    for (auto _ : state) {
        std::vector<std::string> io = KEYWORDS;
        benchmark::DoNotOptimize(engine.search(io, -1, false, false));
    }
    state.SetItemsProcessed(state.iterations() * SHADERS);
}

// What one would write without the framework: fold and test each name of a flat vector.
std::vector<std::string> linear_search(const std::vector<std::string>& names)
{
    std::vector<std::string> found;
    std::unordered_set<std::string> seen;
    for (const std::string& name : names) {
        const std::string lower = vexplore_to_lower(name);
        bool all = true;
        for (const std::string& key : KEYWORDS)
            all = all && lower.find(key) != std::string::npos;
        if (all && seen.insert(name).second)
            found.push_back(name);
    }
    return found;
}

void linear_scan_search(benchmark::State& state)
{
    Library& l = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(linear_search(l.names));
    state.SetItemsProcessed(state.iterations() * SHADERS);
}

// Filter to the found names, then show everything again: two walks of the tree a keystroke.
void filter_view(benchmark::State& state)
{
    Library& l = library();
    const std::vector<std::string> found = linear_search(l.names);
    for (auto _ : state) {
        l.model.filter_view(&found);
        l.model.filter_view(nullptr);
    }
    benchmark::DoNotOptimize(l.view.changes);
    state.SetItemsProcessed(state.iterations() * SHADERS);
}

void linear_scan_filter(benchmark::State& state)
{
    Library& l = library();
    const std::vector<std::string> found = linear_search(l.names);
    std::vector<char> hidden(l.names.size(), 0);
    long changes = 0;
    for (auto _ : state) {
        const std::unordered_set<std::string> keep(found.begin(), found.end());
        for (std::size_t i = 0; i < l.names.size(); ++i) {
            const char wanted_hidden = keep.count(l.names[i]) ? 0 : 1;
            changes += hidden[i] != wanted_hidden;
            hidden[i] = wanted_hidden;
        }
        for (std::size_t i = 0; i < l.names.size(); ++i) {
            changes += hidden[i];
            hidden[i] = 0;
        }
    }
    benchmark::DoNotOptimize(changes);
    state.SetItemsProcessed(state.iterations() * SHADERS);
}

// What the tree view is loaded from at start-up: every shader of one large folder added by its
// path, each add looking the path up first.
void load_one_large_folder(benchmark::State& state)
{
    std::vector<Vexplore_shader_view_pathinfo> records;
    for (int i = 0; i < SHADERS; ++i)
        records.emplace_back("/root/big/" + shader_name(i), "/", "noicon", "node_class", "",
                             Vexplore_color(0, 0, 0, 255), false);
    const Vexplore_shader_view_pathinfo folder("/root/big", "/", "noicon", "directory", "",
                                               Vexplore_color(0, 0, 0, 255), false);
    for (auto _ : state) {
        Vexplore_shader_tree_model model;
        Quiet_view view;
        model.set_view_ref(&view);
        std::string error;
        model.add_shader_view_pathinfo(folder, -1, error, false);
        for (const Vexplore_shader_view_pathinfo& record : records)
            model.add_shader_view_pathinfo(record, -1, error, false);
        benchmark::DoNotOptimize(view.changes);
        model.set_view_ref(nullptr);
    }
    state.SetItemsProcessed(state.iterations() * SHADERS);
}

// The same names kept in order with a lookup by name: a vector and a map beside it.
void map_of_names(benchmark::State& state)
{
    std::vector<std::string> names;
    for (int i = 0; i < SHADERS; ++i)
        names.push_back(shader_name(i));
    for (auto _ : state) {
        std::vector<std::string> order;
        std::map<std::string, std::size_t> rows;
        for (const std::string& name : names)
            if (rows.emplace(name, order.size()).second)
                order.push_back(name);
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * SHADERS);
}

BENCHMARK(direct_search)->Unit(benchmark::kMicrosecond);
BENCHMARK(linear_scan_search)->Unit(benchmark::kMicrosecond);
BENCHMARK(filter_view)->Unit(benchmark::kMicrosecond);
BENCHMARK(linear_scan_filter)->Unit(benchmark::kMicrosecond);
BENCHMARK(load_one_large_folder)->Unit(benchmark::kMillisecond);
BENCHMARK(map_of_names)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter(
        {{"direct_search", "linear_scan_search"},
         {"filter_view", "linear_scan_filter"},
         {"load_one_large_folder", "map_of_names"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}

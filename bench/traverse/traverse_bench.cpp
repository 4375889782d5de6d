// Object-leaf reads through PAGER::get and its eight-page cache against indexing a
// std::vector<Leaf_object> of the same records, in one run. "Hits" read in sequence over the
// whole table (one slow lookup per page of 1024) and at random within the eight pages the cache
// holds; "misses" read at random over the whole table, so that nearly every read opens a page.
// --leaves=N sets the table size (10^6 by default). The ratios (pager time / vector time)
// are printed at the end.
#include "bench/ratio_reporter.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "scene/traverse/traverse_leaves.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace QV::TRAVERSE;

uint64_t g_leaves = 1000000;
const size_t READS = 1 << 16;

struct World {
    QV::SERIAL::Deserialization_manager* manager = nullptr;
    QV::DBTX::Database_impl* db = nullptr;
    QV::DB::Transaction* transaction = nullptr;
    Object_vector table;
    std::vector<Leaf_object> peer;
    std::vector<uint64_t> cached;  // random indexes within the first eight pages
    std::vector<uint64_t> anywhere; // random indexes over the whole table
};

World* g_world = nullptr;

void set_up()
{
    g_world = new World;
    World& w = *g_world;
    w.manager = QV::SERIAL::Deserialization_manager::create();
    w.db = new QV::DBTX::Database_impl(w.manager, 4, false);
    w.transaction = w.db->get_global_scope()->start_transaction();
    register_leaf_classes(w.manager);
    // One edit per page: an edit makes a new version of its page, so filling record by record
    // through push_back would keep a page copy per record until the transaction ends.
    QV::PAGER::Created_pages run;
    QV::PAGER::resize(w.table, run, w.transaction, g_leaves);
    w.peer.reserve(g_leaves);
    for (uint64_t i = 0; i < g_leaves; ++i) {
        Leaf_object object;
        object.m_label = static_cast<int32_t>(i);
        object.m_inheritance_node = static_cast<uint32_t>(i);
        w.peer.push_back(object);
    }
    const uint64_t n = Object_vector::PAGE_SIZE;
    for (uint64_t p = 0; p < w.table.m_pages.size(); ++p) {
        Object_vector::Page::Edit page(w.table.m_pages[p], w.transaction);
        for (uint64_t k = 0; k < n && p * n + k < g_leaves; ++k)
            page->m_entries[k] = w.peer[p * n + k];
    }
    std::mt19937_64 random(67);
    const uint64_t window = std::min<uint64_t>(g_leaves, 8 * Object_vector::PAGE_SIZE);
    for (size_t i = 0; i < READS; ++i) {
        w.cached.push_back(random() % window);
        w.anywhere.push_back(random() % g_leaves);
    }
}

void tear_down()
{
    World* w = g_world;
    g_world = nullptr;
    w->peer.clear();
    w->transaction->commit();
    w->transaction->unpin();
    w->db->close();
    QV::SERIAL::Deserialization_manager::release(w->manager);
    delete w;
}

// Sums fields a reader would use, so that nothing is optimised away.
inline uint64_t use(const Leaf_object& object)
{
    return uint64_t(object.m_label) + object.m_inheritance_node;
}

void pager_sequential(benchmark::State& state)
{
    Object_vector::Page::Access_cache cache(g_world->transaction);
    uint64_t sum = 0;
    for (auto _ : state) {
        for (uint64_t i = 0; i < g_leaves; ++i)
            sum += use(QV::PAGER::get(g_world->table, cache, i));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g_leaves));
}
BENCHMARK(pager_sequential);

void vector_sequential(benchmark::State& state)
{
    const std::vector<Leaf_object>& peer = g_world->peer;
    uint64_t sum = 0;
    for (auto _ : state) {
        for (uint64_t i = 0; i < g_leaves; ++i)
            sum += use(peer[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g_leaves));
}
BENCHMARK(vector_sequential);

void pager_random(benchmark::State& state, const std::vector<uint64_t>& indexes)
{
    Object_vector::Page::Access_cache cache(g_world->transaction);
    uint64_t sum = 0;
    for (auto _ : state) {
        for (uint64_t i : indexes)
            sum += use(QV::PAGER::get(g_world->table, cache, i));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(indexes.size()));
}

void vector_random(benchmark::State& state, const std::vector<uint64_t>& indexes)
{
    const std::vector<Leaf_object>& peer = g_world->peer;
    uint64_t sum = 0;
    for (auto _ : state) {
        for (uint64_t i : indexes)
            sum += use(peer[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(indexes.size()));
}

void pager_random_hits(benchmark::State& state)
{
    pager_random(state, g_world->cached);
    // Hits take the quick path only while the eight pages have quick slots of their own.
    std::set<uint32_t> slots;
    for (size_t p = 0; p < 8 && p < g_world->table.m_pages.size(); ++p)
        slots.insert(g_world->table.m_pages[p].get_uint() & 7);
    state.counters["quick_slots"] = double(slots.size());
}
void vector_random_hits(benchmark::State& state) { vector_random(state, g_world->cached); }
void pager_random_misses(benchmark::State& state) { pager_random(state, g_world->anywhere); }
void vector_random_misses(benchmark::State& state) { vector_random(state, g_world->anywhere); }
BENCHMARK(pager_random_hits);
BENCHMARK(vector_random_hits);
BENCHMARK(pager_random_misses);
BENCHMARK(vector_random_misses);

} // namespace

int main(int argc, char** argv)
{
    vesk_bench::take_count_option(argc, argv, "--leaves=", g_leaves);
    vesk_bench::Ratio_reporter reporter({{"pager_sequential", "vector_sequential"},
                                         {"pager_random_hits", "vector_random_hits"},
                                         {"pager_random_misses", "vector_random_misses"}});
    return vesk_bench::run_specified(argc, argv, reporter, set_up, tear_down);
}

#include "raytrace/bsp/tri_run_cache.h"

#include "raytrace/bsp/triangle_bsp.h"
#include "raytrace/bsp/tri_runs.h"

#include <algorithm>
#include <thread>

namespace QV {
namespace BSP {

namespace {

std::uint64_t power_of_two_at_least(unsigned long n)
{
    std::uint64_t p = 1;
    while (p < n && p < (std::uint64_t(1) << 31))
        p <<= 1;
    return p;
}

} // namespace

Triangle_run_cache::Triangle_run_cache(Triangle_vertex_cache& vertices, unsigned long size)
    : m_entries(power_of_two_at_least(size)), m_front(m_entries.size(), NONE), m_vertices(vertices)
{
    for (std::uint32_t e = 0; e < m_entries.size(); ++e)
        append(e);
}

void Triangle_run_cache::unlink(std::uint32_t e)
{
    Entry& x = m_entries[e];
    if (x.older != NONE)
        m_entries[x.older].newer = x.newer;
    else
        m_oldest = x.newer;
    if (x.newer != NONE)
        m_entries[x.newer].older = x.older;
    else
        m_newest = x.older;
    x.older = x.newer = NONE;
}

void Triangle_run_cache::append(std::uint32_t e)
{
    Entry& x = m_entries[e];
    x.older = m_newest;
    x.newer = NONE;
    if (m_newest != NONE)
        m_entries[m_newest].newer = e;
    else
        m_oldest = e;
    m_newest = e;
}

const std::uint32_t* Triangle_run_cache::get(Bsp_geometry& scene, const Triangle_bsp* tree,
                                             const Triangle_run_key& key)
{
    m_scene = &scene;
    m_tree = tree;
    std::uint32_t& line = m_front[key.node & (m_front.size() - 1)];
    // A repeated request: the recency order is left as it is.
    if (line != NONE && m_entries[line].key == key) {
        ++m_hits;
        return m_entries[line].words.data();
    }
    std::uint32_t e;
    const auto found = m_index.find(key);
    if (found != m_index.end()) {
        ++m_hits;
        e = found->second;
        unlink(e);
    } else {
        e = m_oldest;
        unlink(e);
        Entry& victim = m_entries[e];
        if (victim.key.is_valid()) {
            m_index.erase(victim.key);
            std::vector<std::uint32_t>().swap(victim.words);
        }
        set_value(key, victim.words);
        victim.key = key;
        m_index.emplace(key, e);
        ++m_fills;
    }
    append(e);
    line = e;
    return m_entries[e].words.data();
}

void Triangle_run_cache::set_value(const Triangle_run_key& key, std::vector<std::uint32_t>& words)
{
    const Triangle_bsp& tree = *m_tree;
    const std::uint64_t count = key.word0 & 0x3FFFFFFFu;
    const Triangle_bsp::Arguments& a = tree.get_arguments();
    if (key.word0 & 0x40000000u) {
        const std::uint32_t* folded = tree.get_moving_run_data() + key.word1;
        const std::uint64_t stored = folded[0];
        std::vector<std::uint32_t>& steps = m_steps;
        const std::uint64_t now = moving_run_steps(*m_scene, a.assembly, a.time_begin,
                                                   a.time_end, tree.get_keys(), count, folded,
                                                   &steps);
        // Geometry whose motion changed under the tree gives a run that no ray meets, sized
        // by the scene rather than by the stored word.
        const std::uint64_t size = now == stored ? stored : 1 + 2 * count;
        if (words.size() < size)
            words.resize(size, 0u);
        if (now != stored) {
            std::fill(words.begin(), words.begin() + size, 0u);
            words[0] = static_cast<std::uint32_t>(size);
            return;
        }
        unfold_moving_triangle_run(m_vertices, *m_scene, a.assembly, a.time_begin, a.time_end,
                                   tree.get_keys(), count, a.space == 0, folded, steps,
                                   words.data(), size);
        return;
    }
    const std::uint64_t needed = 12 * count;
    if (words.size() < needed)
        words.resize(needed, 0u);
    unfold_static_triangle_run(m_vertices, *m_scene, a.assembly, tree.get_keys(), count,
                               a.space == 0, tree.get_static_run_data() + key.word1,
                               words.data());
}

Local_cache_set_pool& Local_cache_set_pool::instance()
{
    static Local_cache_set_pool pool;
    return pool;
}

namespace {
// The pool exists before any rendering thread starts.
const Local_cache_set_pool::Create_instance create_pool;
} // namespace

std::size_t Local_cache_set_pool::max_sets()
{
    return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

std::unique_ptr<Local_cache_set> Local_cache_set_pool::take(const Cache_set_state& state)
{
    std::unique_ptr<Local_cache_set> set;
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto i = m_sets.begin(); i != m_sets.end(); ++i)
        if ((*i)->state == state) {
            set = std::move(*i);
            m_sets.erase(i);
            return set;
        }
    if (!m_sets.empty())
        m_sets.pop_back();
    return std::make_unique<Local_cache_set>(state);
}

void Local_cache_set_pool::give_back(std::unique_ptr<Local_cache_set> set)
{
    if (!set)
        return;
    set->vertex_cache.print_statistics();
    set->run_cache.print_statistics();
    set->vertex_cache.reset_statistics();
    set->run_cache.reset_statistics();
    std::unique_ptr<Local_cache_set> dropped;
    std::lock_guard<std::mutex> hold(m_lock);
    m_sets.push_front(std::move(set));
    if (m_sets.size() > max_sets()) {
        dropped = std::move(m_sets.back());
        m_sets.pop_back();
    }
}

void Local_cache_set_pool::delete_cache_sets()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_sets.clear();
}

std::size_t Local_cache_set_pool::size() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sets.size();
}

} // namespace BSP
} // namespace QV

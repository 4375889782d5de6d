// The unfolded runs of folded leaves a ray tracing thread visited last, and the process-wide
// pool that hands a thread's caches to the next intersector over the same scene state, so
// that later frames and threads start warm.
#ifndef RAYTRACE_BSP_TRI_RUN_CACHE_H
#define RAYTRACE_BSP_TRI_RUN_CACHE_H

#include "raytrace/bsp/tri_vertex_cache.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace QV {
namespace BSP {

class Triangle_bsp;

// A leaf of one tree. Trees carry a serial unique in the process for every tree built or
// read, which names the tree as its element's tag version would, but also for trees that
// are not stored; the two leaf words come along for filling.
struct Triangle_run_key {
    std::uint64_t tree = 0;
    std::uint32_t word0 = 0;
    std::uint32_t word1 = 0;
    std::uint64_t node = ~0ull;

    bool is_valid() const { return !(tree == 0 && node == ~0ull); }
    bool operator==(const Triangle_run_key& o) const { return tree == o.tree && node == o.node; }
    bool operator<(const Triangle_run_key& o) const
    {
        return tree != o.tree ? tree < o.tree : node < o.node;
    }
};

class Triangle_run_cache {
public:
    // size entries and size front lines; size a power of two (rounded up otherwise).
    Triangle_run_cache(Triangle_vertex_cache& vertices, unsigned long size);
    Triangle_run_cache(const Triangle_run_cache&) = delete;
    Triangle_run_cache& operator=(const Triangle_run_cache&) = delete;

    // The unfolded run of the key's leaf of the tree, valid until its entry is reused.
    const std::uint32_t* get(Bsp_geometry& scene, const Triangle_bsp* tree,
                             const Triangle_run_key& key);
    // Unfolds the key's leaf of the current tree into words, which grow but never shrink.
    void set_value(const Triangle_run_key& key, std::vector<std::uint32_t>& words);

    std::uint64_t get_mem_size() const { return 128; }
    // Requests answered without unfolding, and runs unfolded.
    std::uint64_t get_num_hits() const { return m_hits; }
    std::uint64_t get_num_fills() const { return m_fills; }
    void reset_statistics() { m_hits = m_fills = 0; }
    void print_statistics() const {}

private:
    struct Entry {
        Triangle_run_key key;
        std::vector<std::uint32_t> words;
        std::uint32_t older = NONE;
        std::uint32_t newer = NONE;
    };
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;

    void unlink(std::uint32_t e);
    void append(std::uint32_t e);

    std::vector<Entry> m_entries;
    std::map<Triangle_run_key, std::uint32_t> m_index;
    std::uint32_t m_oldest = NONE;
    std::uint32_t m_newest = NONE;
    std::vector<std::uint32_t> m_front;
    // Motion samples of the triangles of the moving run being unfolded.
    std::vector<std::uint32_t> m_steps;
    Triangle_vertex_cache& m_vertices;
    Bsp_geometry* m_scene = nullptr;
    const Triangle_bsp* m_tree = nullptr;
    std::uint64_t m_hits = 0;
    std::uint64_t m_fills = 0;
};

// What a cache set's contents depend on: the scene and the versions of its topology, of the
// transforms of its static objects and of its traversed form. Geometry that cannot say gives
// no state and its sets are never shared.
struct Cache_set_state {
    std::uint64_t words[5] = {0, 0, 0, 0, 0};
    bool operator==(const Cache_set_state& o) const
    {
        for (int i = 0; i < 5; ++i)
            if (words[i] != o.words[i])
                return false;
        return true;
    }
};

struct Local_cache_set {
    static constexpr unsigned long VERTEX_LINES = 0x20000;
    static constexpr unsigned long RUNS = 512;

    explicit Local_cache_set(const Cache_set_state& s)
        : vertex_cache(VERTEX_LINES), run_cache(vertex_cache, RUNS), state(s)
    {
    }
    Triangle_vertex_cache vertex_cache;
    Triangle_run_cache run_cache;
    Cache_set_state state;
};

class Local_cache_set_pool {
public:
    static Local_cache_set_pool& instance();

    // A set filled for this state, else a new one; one set that did not match is destroyed
    // per miss, the one returned longest ago.
    std::unique_ptr<Local_cache_set> take(const Cache_set_state& state);
    // Logs and resets the set's statistics and keeps it for the next take. The pool holds
    // at most max_sets() sets: each holds some 18 MB of vertices, and a burst of threads
    // should not pin that many for good.
    void give_back(std::unique_ptr<Local_cache_set> set);
    void delete_cache_sets();

    std::size_t size() const;
    static std::size_t max_sets();

    struct Create_instance {
        Create_instance() { instance(); }
    };

private:
    Local_cache_set_pool() = default;

    mutable std::mutex m_lock;
    std::list<std::unique_ptr<Local_cache_set>> m_sets;
};

} // namespace BSP
} // namespace QV

#endif

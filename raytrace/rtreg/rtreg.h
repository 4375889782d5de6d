// The module of the ray-traced regions ("RTRE"): counters of on-demand tessellation by
// statistics level (0 to 4 for whole regions, 4 + depth for envelopes), generated triangles
// and envelope children, cache hits, misses and flushes of triangle hierarchies; the
// configured envelope stack size; and its handle on the cache module. Counters are bumped
// from every render thread without a lock; at exit the module logs them.
#ifndef RAYTRACE_RTREG_RTREG_H
#define RAYTRACE_RTREG_RTREG_H

#include "base/system/module.h"

#include <atomic>
#include <cstdint>

namespace QV {
namespace CACHE {
class Cache_module;
}
namespace RTREG {

class Mod_rtreg : public SYSTEM::Module {
public:
    static const unsigned int LEVELS = 256;
    // The levels that occur, summed and reported.
    static const unsigned int USED_LEVELS = 13;

    Mod_rtreg();
    ~Mod_rtreg() override;

    // Creates the instance, takes the cache module and reads "stacksize" (128 to 1024, else
    // 128; a value that is no number, or too large to convert, falls back with a warning).
    static bool init();
    static void exit();
    // The cache module the module holds while it runs, else null.
    static CACHE::Cache_module* get_cache_module();

    // Counting: a level at or beyond LEVELS is not counted.
    void add_tessellation(unsigned int level) { bump(m_tessellations, level); }
    void add_triangles(unsigned int n) { m_triangles.fetch_add(n, std::memory_order_relaxed); }
    void add_regions(unsigned int n) { m_regions.fetch_add(n, std::memory_order_relaxed); }
    void add_tess_hit(int level) { bump(m_tess_hits, static_cast<unsigned int>(level)); }
    void add_tess_miss(int level) { bump(m_tess_misses, static_cast<unsigned int>(level)); }
    void add_tess_flush() { m_tess_flushes.fetch_add(1, std::memory_order_relaxed); }

    std::uint64_t get_tessellations(unsigned int level) const
    {
        return level < LEVELS ? m_tessellations[level].load(std::memory_order_relaxed) : 0;
    }
    std::uint64_t get_triangles() const { return m_triangles.load(std::memory_order_relaxed); }
    std::uint64_t get_regions() const { return m_regions.load(std::memory_order_relaxed); }
    std::uint64_t get_tess_hits() const { return sum(m_tess_hits); }
    std::uint64_t get_tess_misses() const { return sum(m_tess_misses); }
    std::uint64_t get_tess_flushes() const { return m_tess_flushes.load(std::memory_order_relaxed); }
    int get_stack_size() const { return m_stack_size; }

    void dump_stats() const;

private:
    typedef std::atomic<std::uint64_t> Counter;

    static void bump(Counter* counters, unsigned int level)
    {
        if (level < LEVELS)
            counters[level].fetch_add(1, std::memory_order_relaxed);
    }
    static std::uint64_t sum(const Counter* counters)
    {
        std::uint64_t total = 0;
        for (unsigned int l = 0; l < USED_LEVELS; ++l)
            total += counters[l].load(std::memory_order_relaxed);
        return total;
    }

    Counter m_tessellations[LEVELS];
    Counter m_triangles{0};
    Counter m_regions{0};
    Counter m_tess_hits[LEVELS];
    Counter m_tess_misses[LEVELS];
    Counter m_tess_flushes{0};
    int m_stack_size = 0;
};

// The one instance; null before init and after exit.
extern Mod_rtreg* mod_rtreg;

} // namespace RTREG
} // namespace QV

#endif

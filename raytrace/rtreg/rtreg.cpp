/*
 * Holds the state that region tessellation shares across the process: counters per level, a stack
 * size and access to the cache module. init creates the object behind mod_rtreg, opens the cache
 * access and settles the stack size; exit logs the counters before it frees both. Neither takes a
 * lock, so they must not run against each other or while other threads use the module.
 */
#include "raytrace/rtreg/rtreg.h"

#include "base/config/config.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "sched/cache/cache.h"

#include <memory>

namespace QV {
namespace RTREG {

// Null before init and again after exit; those two own the object.
Mod_rtreg* mod_rtreg = nullptr;

namespace {

// Held through a pointer so that init and exit, not static construction and destruction, decide
// how long the access lasts.
std::unique_ptr<SYSTEM::Access_module<CACHE::Cache_module>> s_cache_module;

// Also the lower limit: a smaller configured size is raised to it.
const int DEFAULT_STACK_SIZE = 128;
const int MAX_STACK_SIZE = 1024;

// Share of hits among all lookups: 3 hits and 1 miss give 0.75. With no lookups the divisor
// becomes 1, so the result is 0 and not NaN.
float efficiency(std::uint64_t hits, std::uint64_t misses)
{
    const std::uint64_t all = hits + misses;
    return static_cast<float>(hits) / static_cast<float>(all > 0 ? all : 1);
}

} // namespace

Mod_rtreg::Mod_rtreg() : SYSTEM::Module(SYSTEM::M_RTREG, "RTRE")
{
    // Covers all LEVELS, although dump_stats prints only the first USED_LEVELS. Relaxed order is
    // enough, as no other thread can know the object yet.
    for (unsigned int l = 0; l < LEVELS; ++l) {
        m_tessellations[l].store(0, std::memory_order_relaxed);
        m_tess_hits[l].store(0, std::memory_order_relaxed);
        m_tess_misses[l].store(0, std::memory_order_relaxed);
    }
}

Mod_rtreg::~Mod_rtreg() = default;

// A repeated call keeps the object and its counters but settles the stack size again.
bool Mod_rtreg::init()
{
    if (!mod_rtreg)
        mod_rtreg = new Mod_rtreg;
    if (!s_cache_module)
        s_cache_module.reset(new SYSTEM::Access_module<CACHE::Cache_module>);

    // Stands for no size given; the lower limit below turns it into 128.
    int stack_size = 0;
    {
        SYSTEM::Access_module<CONFIG::Config_module> config;
        if (config.get_status() == SYSTEM::INITIALIZED && config->get_configuration()) {
            const CONFIG::Config_registry& registry = *config->get_configuration();
            // Warns only when a value is present but cannot be read. A readable number out of
            // range is adjusted silently: 64 becomes 128 and 4096 becomes 1024.
            if (!CONFIG::update_value(registry, "stacksize", stack_size) &&
                !registry.get_value("stacksize").empty() && LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_RTREG, LOG::ILogger::RENDER, 1,
                                      "The configured \"stacksize\" is no usable number; using "
                                      "%d.",
                                      DEFAULT_STACK_SIZE);
        }
    }
    if (stack_size < DEFAULT_STACK_SIZE)
        stack_size = DEFAULT_STACK_SIZE;
    if (stack_size > MAX_STACK_SIZE)
        stack_size = MAX_STACK_SIZE;
    mod_rtreg->m_stack_size = stack_size;
    mod_rtreg->set_status(1);
    return true;
}

// Null before init and after exit.
CACHE::Cache_module* Mod_rtreg::get_cache_module()
{
    return s_cache_module ? s_cache_module->get() : nullptr;
}

void Mod_rtreg::exit()
{
    // The counters live in the object, so they are logged before it is deleted. A second exit
    // finds null pointers and does nothing.
    if (mod_rtreg)
        mod_rtreg->dump_stats();
    s_cache_module.reset();
    delete mod_rtreg;
    mod_rtreg = nullptr;
}

void Mod_rtreg::dump_stats() const
{
    if (!LOG::mod_log || (get_triangles() == 0 && get_regions() == 0))
        return;
    LOG::ILogger* log = LOG::mod_log;
    const SYSTEM::Module_id id = SYSTEM::M_RTREG;
    const LOG::ILogger::Category cat = LOG::ILogger::RENDER;
    for (unsigned int l = 0; l < USED_LEVELS; ++l) {
        const std::uint64_t n = get_tessellations(l);
        if (n == 0)
            continue;
        // The casts match %llu, since the type behind uint64_t differs between platforms.
        log->stat(id, cat, "  L%d tessellations           : %llu", static_cast<int>(l),
                  static_cast<unsigned long long>(n));
        log->stat(id, cat, "  L%d tess cache efficiency   : %f", static_cast<int>(l),
                  static_cast<double>(efficiency(m_tess_hits[l].load(std::memory_order_relaxed),
                                                 m_tess_misses[l].load(std::memory_order_relaxed))));
    }
    log->stat(id, cat, "  generated triangles        : %llu",
              static_cast<unsigned long long>(get_triangles()));
    log->stat(id, cat, "  generated regions          : %llu",
              static_cast<unsigned long long>(get_regions()));
    log->stat(id, cat, "  tessellation hits          : %llu",
              static_cast<unsigned long long>(get_tess_hits()));
    log->stat(id, cat, "  tessellation misses        : %llu",
              static_cast<unsigned long long>(get_tess_misses()));
    log->stat(id, cat, "  tessellation flushes       : %llu",
              static_cast<unsigned long long>(get_tess_flushes()));
    // Worked out from the overall hits and misses, not as a mean of the level figures, so busy
    // levels weigh more.
    log->stat(id, cat, "  tess cache efficiency      : %f",
              static_cast<double>(efficiency(get_tess_hits(), get_tess_misses())));
}

} // namespace RTREG
} // namespace QV

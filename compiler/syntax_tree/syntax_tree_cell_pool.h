#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace QV {
namespace SYNTAX_TREE {

// Every pool made so far, so that all of them can be trimmed at once.
class Cell_pools {
public:
    static void add(void (*trim)())
    {
        Cell_pools& pools = instance();
        std::lock_guard<std::mutex> hold(pools.m_lock);
        pools.m_trims.push_back(trim);
    }

    static void trim_all()
    {
        Cell_pools& pools = instance();
        std::vector<void (*)()> trims;
        {
            std::lock_guard<std::mutex> hold(pools.m_lock);
            trims = pools.m_trims;
        }
        for (void (*trim)() : trims)
            trim();
    }

private:
    static Cell_pools& instance()
    {
        static Cell_pools* pools = new Cell_pools;
        return *pools;
    }

    std::mutex m_lock;
    std::vector<void (*)()> m_trims;
};

// Where the pools' slabs come from: regions shared by the pools of every size, aligned to the
// system's huge pages and offered to it for huge pages, so that a build filling many slabs
// takes a fault per huge page instead of one per page, and the process leaves its slabs as
// fast at exit. The pools of all sizes fill the regions side by side, so a huge page is shared
// by the slabs of several sizes rather than held half empty by one. Once a pool is trimmed,
// the process wants its free pages back more than it wants speed: the regions go over to
// small pages, which a trim can give back one by one and the system does not merge again.
class Slab_source {
public:
    // A slab of `bytes` (a divisor of the region's size), never given back.
    static char* take(size_t bytes)
    {
        Slab_source& source = instance();
        std::lock_guard<std::mutex> hold(source.m_lock);
        if (static_cast<size_t>(source.m_end - source.m_at) < bytes)
            source.map_region();
        char* slab = source.m_at;
        source.m_at += bytes;
        return slab;
    }

    // From now on the regions, made and to be made, keep to small pages, and the part of the
    // newest region no slab took yet holds none: a huge page brought it in with the slab
    // before it, though nothing was ever written there.
    static void keep_small_pages()
    {
        Slab_source& source = instance();
        std::lock_guard<std::mutex> hold(source.m_lock);
        if (!source.m_small) {
            source.m_small = true;
#ifdef MADV_NOHUGEPAGE
            for (char* region : source.m_regions)
                madvise(region, REGION_BYTES, MADV_NOHUGEPAGE);
#endif
        }
        // After the advice, so that no huge page takes the part in again. No pool has a slab
        // there, so no thread touches it meanwhile; slabs taken from it later are zeroed pages.
        const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const uintptr_t from = (reinterpret_cast<uintptr_t>(source.m_at) + page - 1) / page * page;
        const uintptr_t to = reinterpret_cast<uintptr_t>(source.m_end) / page * page;
        if (to > from)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    }

    // Bytes of the part of the newest region no slab took yet that the system holds in memory.
    static size_t untaken_resident_bytes()
    {
        Slab_source& source = instance();
        std::lock_guard<std::mutex> hold(source.m_lock);
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const uintptr_t from = (reinterpret_cast<uintptr_t>(source.m_at) + page - 1) / page * page;
        const uintptr_t to = reinterpret_cast<uintptr_t>(source.m_end) / page * page;
        if (to <= from)
            return 0;
        std::vector<unsigned char> in_core((to - from) / page);
        if (mincore(reinterpret_cast<void*>(from), to - from, in_core.data()) != 0)
            return 0;
        size_t resident = 0;
        for (unsigned char pages : in_core)
            resident += (pages & 1) ? page : 0;
        return resident;
    }

private:
    static constexpr size_t HUGE_PAGE_BYTES = size_t(2) << 20;
    static constexpr size_t REGION_BYTES = size_t(16) << 20;

    static Slab_source& instance()
    {
        // Never destroyed, as the pools it serves are not.
        static Slab_source* source = new Slab_source;
        return *source;
    }

    // Called with the lock held.
    void map_region()
    {
        m_regions.reserve(m_regions.size() + 1);
        // Mapped a huge page over, so that an aligned region fits; the ends around it go back.
        const size_t mapped_bytes = REGION_BYTES + HUGE_PAGE_BYTES;
        void* mapped = mmap(nullptr, mapped_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
        const uintptr_t aligned = (start + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
        char* region = reinterpret_cast<char*>(aligned);
        if (aligned > start)
            munmap(mapped, aligned - start);
        if (start + mapped_bytes > aligned + REGION_BYTES)
            munmap(region + REGION_BYTES, start + mapped_bytes - (aligned + REGION_BYTES));
        // A system without huge pages refuses the advice; the region serves with small ones.
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
        madvise(region, REGION_BYTES, m_small ? MADV_NOHUGEPAGE : MADV_HUGEPAGE);
#endif
        m_regions.push_back(region);
        m_at = region;
        m_end = region + REGION_BYTES;
    }

    std::mutex m_lock;
    std::vector<char*> m_regions;
    // The part of the newest region no slab took yet.
    char* m_at = nullptr;
    char* m_end = nullptr;
    bool m_small = false;
};

// Equal cells carved from slabs mapped from the system, one pool per cell size; the process
// keeps one pool of each size for ever (instance()).
// Each thread keeps its free cells in a list of its own, so that making and freeing a node
// takes no lock; freed cells beyond a few batches go back to a shared stock in whole batches,
// so that a thread that only frees (trees made on one thread, deleted on another) never hoards
// them. trim() gives the system the pages that only free cells cover, which is what lets the
// editor shrink once the trees of its start-up compiles are gone.
template <size_t CELL_SIZE>
class Cell_pool {
    static_assert(CELL_SIZE >= sizeof(void*) && CELL_SIZE % alignof(void*) == 0,
                  "a free cell holds the link to the next one");

public:
    static Cell_pool& instance()
    {
        // Never destroyed: nodes of static trees may be freed after every other static is gone.
        static Cell_pool* pool = [] {
            Cell_pools::add([] { instance().trim(); });
            return new Cell_pool;
        }();
        return *pool;
    }

    void* take()
    {
        Local& local = t_local;
        if (!local.head)
            refill(&local);
        Free_cell* cell = local.head;
        local.head = cell->next;
        --local.count;
        return cell;
    }

    void give(void* pointer)
    {
        Free_cell* cell = static_cast<Free_cell*>(pointer);
        Local& local = t_local;
        if (local.exited) {
            // The thread's own list is gone: the cell goes straight to the stock.
            std::lock_guard<std::mutex> hold(m_lock);
            cell->next = nullptr;
            m_stock.push_back({cell, 1});
            return;
        }
        if (!local.reaper_made)
            make_reaper(&local);
        cell->next = local.head;
        local.head = cell;
        if (++local.count >= 3 * BATCH_CELLS)
            hand_back(&local, BATCH_CELLS);
    }

    // Gives the system every page that free cells of the stock and of the calling thread cover
    // whole; the cells on them are carved again, from zeroed pages, when they are next wanted.
    // The cells that stay free are handed out lowest address first from then on, so that
    // later trees fill the slabs' fronts and leave their ends to drop. Cells other threads
    // keep in their own lists (a few batches each) stay where they are.
    void trim()
    {
        Slab_source::keep_small_pages();
        Local* local = t_local.exited ? nullptr : &t_local;
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<char*> cells;
        for (const Batch& batch : m_stock)
            for (Free_cell* cell = batch.head; cell; cell = cell->next)
                cells.push_back(reinterpret_cast<char*>(cell));
        if (local) {
            for (Free_cell* cell = local->head; cell; cell = cell->next)
                cells.push_back(reinterpret_cast<char*>(cell));
            local->head = nullptr;
            local->count = 0;
        }
        m_stock.clear();
        std::sort(cells.begin(), cells.end());
        const uintptr_t page = page_bytes();
        std::vector<char*> kept;
        kept.reserve(cells.size());
        for (size_t first = 0; first < cells.size();) {
            size_t end = first + 1;
            while (end < cells.size() && cells[end] == cells[end - 1] + CELL_SIZE)
                ++end;
            // Cells [first, end) lie back to back: the pages inside them go, with every cell
            // that reaches into one of those pages.
            const uintptr_t run = reinterpret_cast<uintptr_t>(cells[first]);
            const uintptr_t run_end = run + (end - first) * CELL_SIZE;
            const uintptr_t drop = (run + page - 1) / page * page;
            const uintptr_t drop_end = run_end / page * page;
            size_t dropped_first = end, dropped_end = end;
            if (drop_end > drop) {
                dropped_first = first + (drop - run) / CELL_SIZE;
                dropped_end = first + (drop_end - run + CELL_SIZE - 1) / CELL_SIZE;
                if (madvise(reinterpret_cast<void*>(drop), drop_end - drop, MADV_DONTNEED) == 0)
                    m_dropped.push_back({cells[dropped_first], dropped_end - dropped_first});
                else
                    dropped_first = dropped_end = end;
            }
            for (size_t i = first; i < end; ++i)
                if (i < dropped_first || i >= dropped_end)
                    kept.push_back(cells[i]);
            first = end;
        }
        // The stock is taken from its back: the lowest batch goes last.
        for (size_t end = kept.size(); end > 0;) {
            const size_t begin = end > BATCH_CELLS ? end - BATCH_CELLS : 0;
            Free_cell* head = nullptr;
            for (size_t i = end; i-- > begin;) {
                Free_cell* cell = reinterpret_cast<Free_cell*>(kept[i]);
                cell->next = head;
                head = cell;
            }
            m_stock.push_back({head, end - begin});
            end = begin;
        }
        // Dropped runs are carved again lowest first, like the stock.
        std::sort(m_dropped.begin(), m_dropped.end(),
                  [](const Run& a, const Run& b) { return a.start > b.start; });
        // Cells never handed out hold nothing, yet their pages may be in memory: made ready
        // ahead, or brought in with the huge page of the cells before them. Those pages go back
        // too, and the cells are carved from zeroed pages when they are wanted. The page the
        // last cells of a refill reach into stays, as the refill links them after letting the
        // lock go.
        const uintptr_t fresh = (reinterpret_cast<uintptr_t>(m_fresh) + page - 1) / page * page;
        const uintptr_t fresh_end = reinterpret_cast<uintptr_t>(m_fresh_end) / page * page;
        if (fresh_end > fresh)
            madvise(reinterpret_cast<void*>(fresh), fresh_end - fresh, MADV_DONTNEED);
        if (m_next)
            madvise(m_next, SLAB_CELLS * CELL_SIZE / page * page, MADV_DONTNEED);
    }

    // Has the system make ready the pages of up to `bytes` of cells not yet handed out, from
    // `from` on (or from the first cell not handed out, once refills have passed `from`), so
    // that the threads that take them meet pages already there; past the newest slab's end,
    // the next slab is mapped and made ready before it is wanted. Returns where the next call
    // goes on, and in `covered` the bytes of fresh cells handed out or made ready by then.
    // Making a page ready leaves its bytes as they are, so cells other threads took from it
    // meanwhile are not disturbed.
    char* ready_ahead(char* from, size_t bytes, size_t* covered)
    {
        char* end = nullptr;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_fresh == m_fresh_end)
                map_slab();
            if (!within(from, m_fresh, m_fresh_end) && !(m_next && within(from, m_next, m_next + SLAB_CELLS * CELL_SIZE)))
                from = m_fresh;
            if (from == m_fresh_end) {
                if (!m_next)
                    m_next = map_pages();
                from = m_next;
            }
            char* const slab_end = within(from, m_fresh, m_fresh_end) ? m_fresh_end : m_next + SLAB_CELLS * CELL_SIZE;
            end = from + std::min<size_t>(bytes, slab_end - from);
            *covered = m_fresh_handed + (slab_end == m_fresh_end ? end - m_fresh : (m_fresh_end - m_fresh) + (end - m_next));
        }
#ifdef MADV_POPULATE_WRITE
        const uintptr_t page = page_bytes();
        const uintptr_t first = reinterpret_cast<uintptr_t>(from) / page * page;
        const uintptr_t last = (reinterpret_cast<uintptr_t>(end) + page - 1) / page * page;
        if (madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) != 0)
            return nullptr;
        return end;
#else
        return nullptr;
#endif
    }

    // Bytes of the pool's slabs the system holds in memory.
    size_t resident_bytes()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const size_t page = page_bytes();
        std::vector<unsigned char> in_core(SLAB_BYTES / page + 1);
        size_t resident = 0;
        for (char* slab : m_slabs) {
            if (mincore(slab, SLAB_BYTES, in_core.data()) != 0)
                continue;
            for (size_t i = 0; i < SLAB_BYTES / page; ++i)
                resident += (in_core[i] & 1) ? page : 0;
        }
        return resident;
    }

private:
    // Slabs are mapped from the system, not taken from the heap: a large heap block makes
    // the heap sort all its small free blocks first, and the lexer frees many of those. A
    // batch moves this many cells between a thread and the stock.
    static constexpr size_t SLAB_BYTES = size_t(1) << 20;
    static constexpr size_t SLAB_CELLS = SLAB_BYTES / CELL_SIZE;
    static constexpr size_t BATCH_CELLS = 512;

    struct Free_cell {
        Free_cell* next;
    };
    struct Batch {
        Free_cell* head;
        size_t count;
    };
    // Cells back to back whose pages went back to the system.
    struct Run {
        char* start;
        size_t count;
    };
    // Plain data, so that reaching it costs one thread-local lookup with no guard, and it
    // stays readable after the thread's destructors ran: cells freed then see `exited`.
    struct Local {
        Free_cell* head;
        size_t count;
        bool exited;
        bool reaper_made;
    };
    // Made on the thread's first use of its list; at the thread's end it hands the list back.
    struct Reaper {
        ~Reaper()
        {
            Local& local = t_local;
            local.exited = true;
            Cell_pool& pool = instance();
            while (local.head)
                pool.hand_back(&local, BATCH_CELLS);
        }
    };

    static void make_reaper(Local* local)
    {
        static thread_local Reaper reaper;
        (void)reaper;
        local->reaper_made = true;
    }

    Cell_pool() = default;

    static size_t page_bytes()
    {
        static const size_t bytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        return bytes;
    }

    // Links `count` cells from `start` into the thread's list.
    static void carve(Local* local, char* start, size_t count)
    {
        // A batch at a time: linking a whole slab would touch all its pages, and a short
        // compile uses a small part of the slab of most sizes.
        Free_cell* head = nullptr;
        for (size_t i = count; i-- > 0;) {
            Free_cell* cell = reinterpret_cast<Free_cell*>(start + i * CELL_SIZE);
            cell->next = head;
            head = cell;
        }
        local->head = head;
        local->count = count;
    }

    void refill(Local* local)
    {
        if (!local->reaper_made && !local->exited)
            make_reaper(local);
        char* start = nullptr;
        size_t count = 0;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_stock.empty()) {
                Batch batch = m_stock.back();
                m_stock.pop_back();
                local->head = batch.head;
                local->count = batch.count;
                return;
            }
            if (!m_dropped.empty()) {
                Run& run = m_dropped.back();
                start = run.start;
                count = std::min(BATCH_CELLS, run.count);
                run.start += count * CELL_SIZE;
                run.count -= count;
                if (run.count == 0)
                    m_dropped.pop_back();
            } else {
                if (m_fresh == m_fresh_end)
                    map_slab();
                start = m_fresh;
                count = std::min<size_t>(BATCH_CELLS, (m_fresh_end - m_fresh) / CELL_SIZE);
                m_fresh += count * CELL_SIZE;
                m_fresh_handed += count * CELL_SIZE;
            }
        }
        // The cells are this thread's once taken off the pool: they are linked after the lock
        // is let go, as linking touches their pages for the first time, and a parse and the
        // library built beside it, refilling at once, waited for each other's page faults.
        carve(local, start, count);
    }

    static bool within(const char* at, const char* begin, const char* end)
    {
        const uintptr_t place = reinterpret_cast<uintptr_t>(at);
        return place >= reinterpret_cast<uintptr_t>(begin) && place <= reinterpret_cast<uintptr_t>(end);
    }

    static char* map_pages() { return Slab_source::take(SLAB_BYTES); }

    // Called with the lock held. A slab mapped ahead (ready_ahead()) is the next one.
    void map_slab()
    {
        m_slabs.reserve(m_slabs.size() + 1);
        m_fresh = m_next ? m_next : map_pages();
        m_next = nullptr;
        m_fresh_end = m_fresh + SLAB_CELLS * CELL_SIZE;
        m_slabs.push_back(m_fresh);
    }

    // Moves `count` cells (or all of them when the list holds fewer) to the stock.
    void hand_back(Local* local, size_t count)
    {
        Free_cell* head = local->head;
        if (!head)
            return;
        Free_cell* tail = head;
        size_t taken = 1;
        while (taken < count && tail->next) {
            tail = tail->next;
            ++taken;
        }
        local->head = tail->next;
        local->count -= taken;
        tail->next = nullptr;
        std::lock_guard<std::mutex> hold(m_lock);
        m_stock.push_back({head, taken});
    }

    static thread_local Local t_local;

    std::mutex m_lock;
    std::vector<Batch> m_stock;
    std::vector<Run> m_dropped;
    std::vector<char*> m_slabs;
    // The part of the newest slab not yet handed out.
    char* m_fresh = nullptr;
    char* m_fresh_end = nullptr;
    // A slab mapped before the newest one ran out, by ready_ahead().
    char* m_next = nullptr;
    size_t m_fresh_handed = 0;
};

template <size_t CELL_SIZE>
thread_local typename Cell_pool<CELL_SIZE>::Local Cell_pool<CELL_SIZE>::t_local = {nullptr, 0, false,
                                                                                 false};

} // namespace SYNTAX_TREE
} // namespace QV

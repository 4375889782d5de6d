// The pools tree cells come from give their wholly free pages back to the system when trimmed,
// and cells taken after that are whole and leave the live ones untouched.
#include "compiler/syntax_tree/syntax_tree_cell_pool.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

using QV::SYNTAX_TREE::Cell_pool;

namespace {

enum class Order { FORWARD, BACKWARD, ODD_THEN_EVEN, SHUFFLED };

struct Case {
    const char* name;
    Order order;
    // Every keep_every-th cell stays live through the trim (0: none).
    size_t keep_every;
};

const Case cases[] = {
    {"forward", Order::FORWARD, 0},
    {"backward", Order::BACKWARD, 0},
    {"odd_then_even", Order::ODD_THEN_EVEN, 0},
    {"shuffled", Order::SHUFFLED, 0},
    {"shuffled_keeping_some", Order::SHUFFLED, 997},
    {"odd_then_even_keeping_many", Order::ODD_THEN_EVEN, 13},
};

const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));

unsigned char mark(size_t cell, size_t byte)
{
    return static_cast<unsigned char>(cell * 31 + byte * 7 + 1);
}

template <size_t SIZE>
void fill(unsigned char* cell, size_t number)
{
    for (size_t b = 0; b < SIZE; ++b)
        cell[b] = mark(number, b);
}

template <size_t SIZE>
bool intact(const unsigned char* cell, size_t number)
{
    for (size_t b = 0; b < SIZE; ++b)
        if (cell[b] != mark(number, b))
            return false;
    return true;
}

std::vector<size_t> free_order(Order order, size_t count)
{
    std::vector<size_t> indexes;
    switch (order) {
    case Order::FORWARD:
        for (size_t i = 0; i < count; ++i)
            indexes.push_back(i);
        break;
    case Order::BACKWARD:
        for (size_t i = count; i-- > 0;)
            indexes.push_back(i);
        break;
    case Order::ODD_THEN_EVEN:
        for (size_t i = 1; i < count; i += 2)
            indexes.push_back(i);
        for (size_t i = 0; i < count; i += 2)
            indexes.push_back(i);
        break;
    case Order::SHUFFLED:
        for (size_t i = 0; i < count; ++i)
            indexes.push_back(i);
        std::shuffle(indexes.begin(), indexes.end(), std::mt19937(7));
        break;
    }
    return indexes;
}

template <size_t SIZE>
void run(const Case& c)
{
    SCOPED_TRACE(std::string(c.name) + ", cells of " + std::to_string(SIZE));
    Cell_pool<SIZE>& pool = Cell_pool<SIZE>::instance();
    // More than two slabs' worth, so that runs cross from one slab into the next.
    const size_t count = (size_t(5) << 20) / (2 * SIZE);
    std::vector<unsigned char*> cells(count);
    for (size_t i = 0; i < count; ++i) {
        cells[i] = static_cast<unsigned char*>(pool.take());
        fill<SIZE>(cells[i], i);
    }
    const size_t filled = pool.resident_bytes();
    ASSERT_GE(filled, count * SIZE);

    std::vector<bool> live(count, false);
    size_t kept = 0;
    for (size_t i : free_order(c.order, count)) {
        if (c.keep_every && i % c.keep_every == 0) {
            live[i] = true;
            ++kept;
            continue;
        }
        pool.give(cells[i]);
    }
    pool.trim();
    // A live cell keeps at most two pages; each run of free cells may keep the part pages at
    // its ends, and the stock's lists keep a page each.
    const size_t slabs = filled / (size_t(1) << 20) + 2;
    EXPECT_LE(pool.resident_bytes(), (2 * kept + 2 * kept + 4 * slabs) * page);

    for (size_t i = 0; i < count; ++i) {
        if (live[i]) {
            ASSERT_TRUE(intact<SIZE>(cells[i], i)) << "live cell " << i << " changed by the trim";
        }
    }

    // Taken again, the freed cells are distinct and whole, and writing them spares the live ones.
    std::vector<unsigned char*> again;
    for (size_t i = 0; i < count; ++i) {
        if (live[i])
            continue;
        cells[i] = static_cast<unsigned char*>(pool.take());
        again.push_back(cells[i]);
        fill<SIZE>(cells[i], i);
    }
    std::vector<unsigned char*> all(cells);
    std::sort(all.begin(), all.end());
    for (size_t i = 1; i < all.size(); ++i)
        ASSERT_GE(static_cast<size_t>(all[i] - all[i - 1]), SIZE) << "cells overlap";
    for (size_t i = 0; i < count; ++i)
        ASSERT_TRUE(intact<SIZE>(cells[i], i)) << "cell " << i;
    // Nothing new was mapped: the dropped cells were carved again.
    EXPECT_LE(pool.resident_bytes(), filled + 4 * slabs * page);

    for (unsigned char* cell : cells)
        pool.give(cell);
    pool.trim();
    EXPECT_LE(pool.resident_bytes(), 4 * slabs * page);
}

TEST(Cell_pool, trimmed_pools_hand_back_free_pages_and_reuse_them_whole)
{
    // One size divides a page, the other leaves cells across page ends.
    for (const Case& c : cases) {
        run<128>(c);
        run<72>(c);
    }
}

// Every size a record may ask for gets a cell it fills whole, on both sides of every class's
// bound, the scope's own class among them; neighbours keep their bytes.
TEST(Tree_cells, records_of_every_size_get_cells_they_fill_whole)
{
    using Scope = QV::SYNTAX_TREE::Environment::Scope;
    const size_t sizes[] = {1,   8,   32,  33,  56,  57,  64,
                            65,  96,  97,  128, 129, 136, sizeof(Scope) - 8,
                            sizeof(Scope), sizeof(Scope) + 8, 192, 193, 248, 256, 257};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::vector<unsigned char*> cells;
        for (size_t k = 0; k < 64; ++k) {
            cells.push_back(static_cast<unsigned char*>(QV::SYNTAX_TREE::take_tree_cell(size)));
            std::memset(cells.back(), static_cast<int>((k + size) & 0xFF), size);
        }
        for (size_t k = 0; k < cells.size(); ++k) {
            const unsigned char want = static_cast<unsigned char>((k + size) & 0xFF);
            ASSERT_TRUE(std::all_of(cells[k], cells[k] + size,
                                    [want](unsigned char byte) { return byte == want; }))
                << "cell " << k;
        }
        for (unsigned char* cell : cells)
            QV::SYNTAX_TREE::give_tree_cell(cell, size);
    }
}

TEST(Cell_pool, cells_freed_by_a_thread_that_ended_are_trimmed)
{
    Cell_pool<88>& pool = Cell_pool<88>::instance();
    std::thread worker([&pool] {
        std::vector<void*> cells;
        for (int i = 0; i < 30000; ++i) {
            cells.push_back(pool.take());
            std::memset(cells.back(), 0x5A, 88);
        }
        for (void* cell : cells)
            pool.give(cell);
    });
    worker.join();
    ASSERT_GE(pool.resident_bytes(), size_t(30000) * 88);
    pool.trim();
    EXPECT_LE(pool.resident_bytes(), 16 * page);
}

TEST(Cell_pool, trims_while_other_threads_make_and_free_cells_leave_their_cells_whole)
{
    Cell_pool<104>& pool = Cell_pool<104>::instance();
    std::atomic<bool> stop{false};
    std::atomic<int> broken{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&pool, &stop, &broken, w] {
            std::mt19937 random(static_cast<unsigned>(w));
            std::vector<std::pair<unsigned char*, size_t>> cells;
            size_t made = 0;
            for (int round = 0; round < 200 || !stop.load(); ++round) {
                const size_t target = random() % 6000;
                while (cells.size() < target) {
                    auto* cell = static_cast<unsigned char*>(pool.take());
                    fill<104>(cell, made);
                    cells.emplace_back(cell, made++);
                }
                std::shuffle(cells.begin(), cells.end(), random);
                while (cells.size() > target / 2) {
                    if (!intact<104>(cells.back().first, cells.back().second))
                        broken.fetch_add(1);
                    pool.give(cells.back().first);
                    cells.pop_back();
                }
            }
            for (auto& cell : cells) {
                if (!intact<104>(cell.first, cell.second))
                    broken.fetch_add(1);
                pool.give(cell.first);
            }
        });
    }
    for (int i = 0; i < 200; ++i)
        pool.trim();
    stop = true;
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(broken.load(), 0);
}

} // namespace

// Pages made ready ahead of the cells, across slab ends, while another thread takes and fills
// cells: every cell is handed out once and keeps what was written to it.
TEST(Cell_pool, cells_made_ready_ahead_while_another_thread_takes_them_stay_whole)
{
    Cell_pool<120>& pool = Cell_pool<120>::instance();
    const size_t count = 25000; // a little under three slabs
    std::atomic<int> broken{0};
    std::vector<unsigned char*> cells(count);
    std::thread taker([&] {
        for (size_t i = 0; i < count; ++i) {
            cells[i] = static_cast<unsigned char*>(pool.take());
            fill<120>(cells[i], i);
        }
        for (size_t i = 0; i < count; ++i)
            if (!intact<120>(cells[i], i))
                broken.fetch_add(1);
    });
    char* at = nullptr;
    size_t covered = 0;
    for (size_t readied = 0; readied < count * 120; readied += 64 * 1024) {
        at = pool.ready_ahead(at, 64 * 1024, &covered);
        ASSERT_NE(at, nullptr) << "the system made no pages ready";
    }
    taker.join();
    EXPECT_EQ(broken.load(), 0);
    std::vector<unsigned char*> sorted = cells;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << "a cell was handed out twice";
    EXPECT_GE(pool.resident_bytes(), count * 120);
    for (unsigned char* cell : cells)
        pool.give(cell);
}

// A pool made ready ahead of any take maps its slabs then, and hands their cells out in order.
TEST(Cell_pool, cells_made_ready_before_any_take_come_from_the_slabs_made_ready)
{
    Cell_pool<136>& pool = Cell_pool<136>::instance();
    const size_t bytes = (size_t(1) << 20) * 3 / 2; // into a second slab
    char* at = nullptr;
    size_t covered = 0;
    for (size_t readied = 0; readied < bytes; readied += 64 * 1024)
        ASSERT_NE(at = pool.ready_ahead(at, 64 * 1024, &covered), nullptr);
    std::vector<void*> cells;
    for (size_t i = 0; i < bytes / 136; ++i) {
        cells.push_back(pool.take());
        std::memset(cells.back(), 0x3C, 136);
    }
    EXPECT_GE(pool.resident_bytes(), bytes / 136 * 136);
    std::vector<void*> sorted = cells;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
    for (void* cell : cells)
        pool.give(cell);
}

// Pages made ready ahead for cells that were never handed out go back at a trim, as do those of
// a slab mapped ahead, and their cells come back whole when they are taken after all.
TEST(Cell_pool, pages_made_ready_for_cells_never_taken_go_back_when_trimmed)
{
    Cell_pool<152>& pool = Cell_pool<152>::instance();
    const size_t bytes = (size_t(1) << 20) * 3 / 2; // the first slab and the one mapped after it
    char* at = nullptr;
    size_t covered = 0;
    for (size_t readied = 0; readied < bytes; readied += 64 * 1024)
        ASSERT_NE(at = pool.ready_ahead(at, 64 * 1024, &covered), nullptr);
    std::vector<unsigned char*> cells;
    for (size_t i = 0; i < 100; ++i) {
        cells.push_back(static_cast<unsigned char*>(pool.take()));
        fill<152>(cells.back(), i);
    }
    ASSERT_GE(pool.resident_bytes(), size_t(1) << 20) << "the first slab was not made ready";
    pool.trim();
    // The live cells' pages stay, with the page the last batch taken reaches into.
    EXPECT_LE(pool.resident_bytes(), 2 * (100 * 152 / page + 2) * page);
    for (size_t i = 0; i < cells.size(); ++i)
        ASSERT_TRUE(intact<152>(cells[i], i)) << "live cell " << i << " changed by the trim";
    const size_t live = cells.size();
    for (size_t i = live; i < live + bytes / 152; ++i) {
        cells.push_back(static_cast<unsigned char*>(pool.take()));
        fill<152>(cells.back(), i);
    }
    for (size_t i = 0; i < cells.size(); ++i)
        ASSERT_TRUE(intact<152>(cells[i], i)) << "cell " << i;
    for (unsigned char* cell : cells)
        pool.give(cell);
}

// The first slab a cell is carved from brings in, where the system gives huge pages, the whole
// huge page around it, with the part of the region no slab took yet; a trim gives that part
// back. Run in a process of its own, as a trim earlier in this one leaves the regions on small
// pages, which bring nothing in beside them.
TEST(Cell_pool, a_trim_gives_back_the_pages_of_the_region_no_slab_took_yet)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            Cell_pool<168>& pool = Cell_pool<168>::instance();
            std::vector<unsigned char*> cells;
            for (size_t i = 0; i < 100; ++i) {
                cells.push_back(static_cast<unsigned char*>(pool.take()));
                fill<168>(cells.back(), i);
            }
            const size_t before = QV::SYNTAX_TREE::Slab_source::untaken_resident_bytes();
            pool.trim();
            const size_t after = QV::SYNTAX_TREE::Slab_source::untaken_resident_bytes();
            bool whole = true;
            for (size_t i = 0; i < cells.size(); ++i)
                whole = whole && intact<168>(cells[i], i);
            std::fprintf(stderr, "untaken pages held: %zu bytes before the trim, %zu after%s\n", before, after,
                         whole ? "" : "; live cells changed");
            std::exit(after == 0 && whole ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "untaken pages held");
}

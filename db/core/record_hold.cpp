#include "db/core/record_hold.h"

#include <algorithm>

namespace QV {
namespace DB {

namespace {

// One thread's slots, on lines of their own. Blocks are never freed: a thread that ends gives
// its block up for the next thread to take, and a hold still naming a slot of it (a handle
// handed to another thread) keeps that slot until it lets go.
struct alignas(64) Block {
    std::atomic<const Info*> slots[Record_hold::SLOTS];
    std::atomic<bool> owned{true};
    Block* next = nullptr;
    Block()
    {
        for (std::atomic<const Info*>& slot : slots)
            slot.store(nullptr, std::memory_order_relaxed);
    }
};

std::atomic<Block*> g_blocks{nullptr};

Block* take_block()
{
    for (Block* block = g_blocks.load(std::memory_order_acquire); block; block = block->next) {
        bool expected = false;
        if (!block->owned.load(std::memory_order_relaxed) &&
            block->owned.compare_exchange_strong(expected, true, std::memory_order_acquire))
            return block;
    }
    Block* block = new Block;
    Block* head = g_blocks.load(std::memory_order_relaxed);
    do
        block->next = head;
    while (!g_blocks.compare_exchange_weak(head, block, std::memory_order_release,
                                           std::memory_order_relaxed));
    return block;
}

// Trivial, so that holds taken by other thread-local objects' destructors find them still
// there: a thread that ended pins instead.
thread_local Block* t_block = nullptr;
thread_local bool t_ended = false;

struct Thread_end {
    ~Thread_end()
    {
        t_ended = true;
        if (t_block)
            t_block->owned.store(false, std::memory_order_release);
        t_block = nullptr;
    }
};

Block* own_block()
{
    if (t_block || t_ended)
        return t_block;
    // Made at the first hold on each thread, and so destroyed when that thread ends.
    thread_local Thread_end end;
    (void)end;
    return t_block = take_block();
}

} // namespace

bool Record_hold::take(const Info* info)
{
    release();
    Block* block = own_block();
    if (!block)
        return false;
    for (std::atomic<const Info*>& slot : block->slots)
        if (!slot.load(std::memory_order_relaxed)) {
            // Sequentially consistent: the record's element is read after this store becomes
            // visible, and one that frees the element looks at the slots after taking it out.
            slot.store(info, std::memory_order_seq_cst);
            m_slot = &slot;
            m_info = const_cast<Info*>(info);
            return true;
        }
    return false;
}

bool Record_hold::is_held(const Info* info)
{
    for (Block* block = g_blocks.load(std::memory_order_acquire); block; block = block->next)
        for (const std::atomic<const Info*>& slot : block->slots)
            if (slot.load(std::memory_order_seq_cst) == info)
                return true;
    return false;
}

unsigned int Record_hold::count(const Info* info)
{
    unsigned int n = 0;
    for (Block* block = g_blocks.load(std::memory_order_acquire); block; block = block->next)
        for (const std::atomic<const Info*>& slot : block->slots)
            n += slot.load(std::memory_order_seq_cst) == info;
    return n;
}

void Record_hold::snapshot(std::vector<const Info*>* held)
{
    held->clear();
    for (Block* block = g_blocks.load(std::memory_order_acquire); block; block = block->next)
        for (const std::atomic<const Info*>& slot : block->slots)
            if (const Info* info = slot.load(std::memory_order_seq_cst))
                held->push_back(info);
    std::sort(held->begin(), held->end());
    held->erase(std::unique(held->begin(), held->end()), held->end());
}

bool Record_hold::contains(const std::vector<const Info*>& held, const Info* info)
{
    return !held.empty() && std::binary_search(held.begin(), held.end(), info);
}

} // namespace DB
} // namespace QV

// Hands out the tags new elements are stored under, from a pool of free ranges. Blocks of
// 8192 tags come from the one counter of the cluster's synchronizer; a host alone is its own
// synchronizer and takes every block here.
#pragma once

#include "db/core/types.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace QV {
namespace DBTX {

class Net_link;

class Tag_manager {
public:
    static const uint32_t BLOCK_SIZE = 8192;
    // Block k holds the tags 8192k+1 to 8192k+8192 (the last one ends at 0xFFFFFFFF).
    static const uint32_t NR_OF_BLOCKS = 524288;

    explicit Tag_manager(Net_link* net);

    // A new tag; 0 only when the tag space is used up.
    DB::Tag allocate_tag();
    // Gives a tag of one of this host's blocks back; others, and tags already free, are
    // ignored.
    void release_tag(DB::Tag tag);
    // Moves the next block start past a tag seen in use elsewhere.
    void register_tag(DB::Tag tag);
    void set_lowest_tag(DB::Tag tag);
    // The first tag of the next block this host would take; beyond 0xFFFFFFFF when none is
    // left.
    uint64_t get_next_block_start();
    size_t get_nr_of_ranges();
    bool get_local_tag_flag(DB::Tag tag);
    Net_link* get_net() const { return m_net; }

private:
    void add_local_block(uint64_t first);
    DB::Tag allocate_tag_from_pool();

    Net_link* m_net;
    std::mutex m_lock;
    // First tag -> last tag of each free range; ranges never overlap.
    std::map<uint32_t, uint32_t> m_pool;
    std::vector<bool> m_local_blocks;
    // 64 bits wide so that the last block does not wrap around to tag 1.
    uint64_t m_next_block_start = 1;
};

} // namespace DBTX
} // namespace QV

// Hands out the tags new elements are stored under, from a pool of free ranges. Blocks of
// 8192 tags come from the one counter of the cluster's synchronizer; a host alone is its own
// synchronizer and takes every block here. After a change of synchronizer the new one
// rebuilds the counter from every other host's report before it hands out a block again.
#pragma once

#include "db/core/types.h"
#include "sched/jobs/brief_lock.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace QV {
namespace MSG {
class Iovector;
}
namespace DBTX {

class Net_link;

class Tag_manager {
public:
    static const uint32_t BLOCK_SIZE = 8192;
    // Block k holds the tags 8192k+1 to 8192k+8192 (the last one ends at 0xFFFFFFFF).
    static const uint32_t NR_OF_BLOCKS = 524288;
    // Blocks a synchronizer skips when it ends a recovery without the report of a host that
    // left, past what that host may have handed out standing in.
    static const uint32_t RECOVERY_BLOCK_GAP = 64;

    explicit Tag_manager(Net_link* net);

    // A new tag; 0 when the tag space is used up, or when no block came from the synchronizer
    // within the block wait (set_block_wait) (an error says what was waited for).
    DB::Tag allocate_tag();
    // Far above what a recovery takes, below what a caller would wait before it took the
    // host for hung.
    static constexpr double BLOCK_WAIT = 30.0;
    void set_block_wait(double seconds);
    // count new tags into tags, as count calls of allocate_tag would give them, taking the
    // lock once while this host's free ranges last.
    void allocate_tags(DB::Tag* tags, size_t count);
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

    // TAGS_ALLOCATE_REQ, TAGS_ALLOCATE_CONF and TAGS_REPORT_IND from host; malformed ones,
    // and answers that do not come from the synchronizer, are dropped.
    void tags_allocate_req_pdu_callback(const MSG::Iovector* message, uint32_t host);
    void tags_allocate_conf_pdu_callback(const MSG::Iovector* message, uint32_t host);
    void tags_report_ind_pdu_callback(const MSG::Iovector* message, uint32_t host);
    // Another host joined or left.
    void membership_callback(unsigned int host, bool joined);
    // Told again that this host is the synchronizer: the others dropped it and took it back.
    void synchronizer_callback();
    // The others dropped this host and took it back: a synchronizer that stood in for it, or
    // one chosen while it was away, never heard of its free tags and may have handed them
    // out, so they are let go, and every new tag comes from a block granted from now on.
    void taken_back();
    // The synchronizer took this host back after it had dropped it: what this host asked
    // meanwhile was lost, and is asked again.
    void ask_again();
    // Sends the synchronizer this host's report once more: one that took this host for gone
    // while it awaited the reports awaits it again.
    void report_again();
    // While the synchronizer waits for reports, it hands out no block.
    bool is_recovering();
    size_t get_nr_of_waiting();

private:
    struct Waiting {
        uint32_t m_host; // 0: a thread of this host
        bool* m_woken;
    };
    void add_local_block(uint64_t first);
    DB::Tag allocate_tag_from_pool();
    // allocate_tag once the pool was found empty: a block is taken or waited for.
    DB::Tag allocate_tag_after_block();
    // Lock held: a block for host, or 0 when the tag space is used up.
    uint32_t take_block();
    void answer(uint32_t host, uint32_t first);
    // Lock held, in a cluster: the net names this host the synchronizer already, and the
    // change has not reached this manager yet. Its counter is then the one from before the
    // others' reports, and no block comes from it until the change starts the recovery, whose
    // end wakes whoever waits.
    bool change_unseen() const;
    void wake_all();
    void recovery_finished();
    void drop_pool();
    void send_report(uint32_t synchronizer);

    Net_link* m_net;
    // Held for a few instructions by every store that makes a tag; a block wait releases it.
    SCHED::Brief_mutex m_lock;
    // Last tag -> first tag of each free range; ranges never overlap.
    std::map<uint32_t, uint32_t> m_pool;
    std::vector<bool> m_local_blocks;
    // 64 bits wide so that the last block does not wrap around to tag 1.
    uint64_t m_next_block_start = 1;
    std::deque<Waiting> m_waiting;
    std::condition_variable_any m_woken;
    bool m_request_outstanding = false;
    double m_block_wait = BLOCK_WAIT;
    // The synchronizer answered that no block is left.
    bool m_exhausted = false;
    bool m_armed = false;
    uint32_t m_last_synchronizer = 0;
    std::set<uint32_t> m_members;
    std::set<uint32_t> m_pending_reports;
    // Hosts that left before their report came, since this host became the synchronizer:
    // one that joins again is awaited once more, as its leave may have been no more than a
    // new incarnation seen late.
    std::set<uint32_t> m_unreported;
    // Hosts seen to leave and not back since. Of those, one that a synchronizer taken back
    // saw leave before it heard it is the synchronizer again may have stood in.
    std::set<uint32_t> m_away;
};

} // namespace DBTX
} // namespace QV

// Questions to the cluster about tags this host holds no versions of: a host that joined, or
// came back from a hang, after a version was announced never heard of it, and asks the oldest
// host, which has been a member the longest. One question per tag is out at a time; every
// reader of the tag waits for the same answer.
//
// A host the others dropped and took back also missed what changed of the tags it knew: each
// of those is asked about once more, at its first read after the take-back, so that the cost
// is one question per tag used again and a host that never lapsed pays nothing. Such a host
// asks another host even when it is the oldest itself: what was stored while it was away only
// the hosts that stayed know of, and hosts away with it (of lower ids, say) know no more: it
// asks the one the cluster manager says has been a member the longest without a break.
//
// An unknown tag is answered with no versions, and the asked host may leave: a wait ends with
// the answer, with the asked host leaving, or after a limit, so that a reader never waits for
// ever.
#pragma once

#include "db/core/types.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace QV {
namespace DBTX {

class Net_link;

class Tag_questions {
public:
    // Seconds a reader waits for an answer about a tag.
    static constexpr double LIMIT = 2.0;

    explicit Tag_questions(Net_link* net) : m_net(net) {}

    // Asks about tag (unless a question about it is out already) and waits for the answer;
    // false when nobody can be asked or none came.
    bool ask(DB::Tag tag, double seconds = LIMIT);
    // Asks about tag if it is one this host knew when it was last taken back and has not
    // asked about since; returns at once otherwise.
    void refresh(DB::Tag tag, double seconds = LIMIT);
    // The others dropped this host and took it back: the tags it knows of are to be asked
    // about again.
    void taken_back(std::vector<uint32_t> known);
    // What this host believed of the tags it knows is out of date (it let versions go that
    // still count): each is asked about again, as after a take-back.
    void ask_again(std::vector<uint32_t> known);
    // Whether an answer about tag from host answers this host's refresh of it: its owners
    // are then the asked host's, not what this host believed before it was dropped.
    bool is_refreshing(DB::Tag tag, uint32_t host);
    // Host told the versions of tag: its readers look again. A refresh waits for the host it
    // asked: another host's word, given to all for a question of someone else's, may come
    // from one that was away as well and knows no more than this host believed.
    void answered(DB::Tag tag, uint32_t host);
    // Readers waiting for an answer from host give up.
    void host_left(uint32_t host);
    size_t get_nr_of_questions();
    // Readers waiting for an answer about tag.
    unsigned int get_nr_of_waiters(DB::Tag tag);
    // Tags still to be asked about again.
    size_t get_nr_of_stale();
    // Whether the others took this host back after they had dropped it.
    bool is_taken_back() const { return m_taken_back.load(); }

private:
    struct Question {
        uint32_t host = 0;
        unsigned int waiters = 0;
        bool ended = false;
        bool answered = false;
        bool left = false;
        bool refresh = false;
    };

    // The host questions go to, 0 when there is none.
    uint32_t host_to_ask() const;
    bool wait_for_answer(DB::Tag tag, double seconds, bool refresh);
    // Where tag is among the stale ones, or the end when it is not or was asked about.
    size_t find_stale(uint32_t tag) const;

    Net_link* m_net;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<uint32_t, Question> m_questions;
    // The tags known at the take-back, in order, about 5 bytes each however many there are;
    // m_tries counts the questions about each that went unanswered, DONE once one was
    // answered or TRIES were.
    static constexpr uint8_t TRIES = 3;
    static constexpr uint8_t DONE = 0xFF;
    std::vector<uint32_t> m_stale;
    std::vector<uint8_t> m_tries;
    size_t m_unasked = 0;
    // Read without the lock on every read: false on a host that never lapsed.
    std::atomic<bool> m_any_stale{false};
    std::atomic<bool> m_taken_back{false};
};

} // namespace DBTX
} // namespace QV

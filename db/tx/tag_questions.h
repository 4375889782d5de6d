// Questions to the cluster about tags this host holds no versions of: a host that joined, or
// came back from a hang, after a version was announced never heard of it, and asks the oldest
// host, which has been a member the longest. One question per tag is out at a time; every
// reader of the tag waits for the same answer.
//
// An unknown tag is not answered, and the asked host may leave: a wait ends with the answer,
// with the asked host leaving, or after a limit, so that a reader never waits for ever.
#pragma once

#include "db/core/types.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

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
    // The versions of tag arrived: its readers look again.
    void answered(DB::Tag tag);
    // Readers waiting for an answer from host give up.
    void host_left(uint32_t host);
    size_t get_nr_of_questions();
    // Readers waiting for an answer about tag.
    unsigned int get_nr_of_waiters(DB::Tag tag);

private:
    struct Question {
        uint32_t host = 0;
        unsigned int waiters = 0;
        bool ended = false;
        bool answered = false;
    };

    Net_link* m_net;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<uint32_t, Question> m_questions;
};

} // namespace DBTX
} // namespace QV

// A first-in first-out list of messages (iovector references), in which element data
// received from another host is collected until the stream of an entry is complete.
#ifndef SCHED_DBNET_MESSAGE_LIST_H
#define SCHED_DBNET_MESSAGE_LIST_H

#include "sched/msg/iovector.h"

#include <cstdint>
#include <deque>

namespace QV {
namespace DBNET {

class Message_list {
public:
    Message_list() = default;
    ~Message_list()
    {
        for (MSG::Iovector* message : m_messages)
            message->unpin();
    }
    Message_list(const Message_list&) = delete;
    Message_list& operator=(const Message_list&) = delete;

    // Appends, taking one reference of its own.
    void enqueue(MSG::Iovector* message)
    {
        message->pin();
        m_messages.push_back(message);
    }
    // Removes the first message and hands its reference to the caller; null when empty.
    MSG::Iovector* get_next()
    {
        if (m_messages.empty())
            return nullptr;
        MSG::Iovector* first = m_messages.front();
        m_messages.pop_front();
        return first;
    }
    std::uint32_t count() const { return static_cast<std::uint32_t>(m_messages.size()); }
    // Enqueues every message, in order, into other.
    void duplicate(Message_list* other) const
    {
        for (MSG::Iovector* message : m_messages)
            other->enqueue(message);
    }

private:
    std::deque<MSG::Iovector*> m_messages;
};

} // namespace DBNET
} // namespace QV

#endif

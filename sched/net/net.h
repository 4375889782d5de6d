// Channels and the message logger of the optional network module ("NET"), which carries
// messages between hosts. The module lives outside the system; what the database, the
// scheduler and the data module pass and rely on is fixed here.
#ifndef SCHED_NET_NET_H
#define SCHED_NET_NET_H

#include "base/system/module.h"
#include "sched/event/event.h"

namespace QV {
namespace MSG {
class Iovector;
}
namespace NET {

enum Message_type { MESSAGE_UNICAST = 0, MESSAGE_GLOBAL = 1, MESSAGE_CLUSTER = 2 };

// Protocol numbers of the dumpers and of logged messages.
enum Protocol { PROTOCOL_DATABASE = 1, PROTOCOL_SCHEDULER = 3 };

// One channel number to one host, to the own cluster or to all hosts. The user sets the read
// and write callbacks; the channel owns them and deletes a callback when it is replaced.
class Channel {
public:
    Channel() : m_read_callback(nullptr), m_write_callback(nullptr) {}
    virtual ~Channel()
    {
        delete m_read_callback;
        delete m_write_callback;
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void set_read_callback(EVENT::Event0_base* callback)
    {
        if (callback != m_read_callback)
            delete m_read_callback;
        m_read_callback = callback;
    }
    void set_write_callback(EVENT::Event0_base* callback)
    {
        if (callback != m_write_callback)
            delete m_write_callback;
        m_write_callback = callback;
    }
    EVENT::Event0_base* get_read_callback() const { return m_read_callback; }
    EVENT::Event0_base* get_write_callback() const { return m_write_callback; }

    // Gives the channel back to the cluster manager.
    virtual void release() = 0;
    virtual bool can_send() = 0;
    // Queues the message; the caller keeps its reference (the channel takes its own for what
    // it holds on to). False when the channel takes no more for now.
    virtual bool send(MSG::Iovector* message, bool flush) = 0;
    virtual void enable_write_callback() = 0;
    virtual void disable_write_callback() = 0;
    // One message, whose reference passes to the caller, and its sender; false when none is
    // left. Read callbacks call it until it returns false.
    virtual bool receive(MSG::Iovector** message, unsigned int* sender) = 0;
    virtual void enable_read_callback() = 0;

private:
    EVENT::Event0_base* m_read_callback;
    EVENT::Event0_base* m_write_callback;
};

// Turns one protocol's messages into text for the message log.
class Message_dumper {
public:
    virtual ~Message_dumper() {}
    virtual const char* get_prefix() = 0;
    // A new iovector (one reference for the caller) holding the message as text.
    virtual MSG::Iovector* dump(MSG::Iovector* message) = 0;
};

class Message_logger {
public:
    virtual ~Message_logger() {}
    // Takes ownership of the dumper.
    virtual void add_dumper(unsigned int protocol, Message_dumper* dumper) = 0;
    virtual void log(unsigned int protocol, MSG::Iovector* message, unsigned int host,
                     Message_type type, bool sent) = 0;
    // Number of messages written, below 0 on failure.
    virtual int dump(const char* file_name) = 0;
};

class Net_module : public SYSTEM::IModule {
public:
    static const char* get_registration_name() { return "NET"; }
    virtual Message_logger* get_message_logger() = 0;
};

} // namespace NET
} // namespace QV

#endif

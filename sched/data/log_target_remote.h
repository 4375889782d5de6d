// Remote logging: the log lines of every host go to one log host of the cluster. Each host
// announces its log priority to every other host on channel 4 as it sees that host join, and
// to all again when the others dropped it and took it back; the host with the highest
// priority (ties to the lower host id, and to the global synchronizer before the rest)
// receives the lines of all others.
//
// Messages, big-endian: the first on a channel in each direction is the sender's priority
// (4 bytes); every later one is a log line: severity (4 bytes), code (4 bytes), the prefix
// with its terminating zero, the text with its terminating zero.
//
// The host table is guarded by a lock of its own: message() runs on every logging thread
// while the membership and read callbacks change the table on the system thread.
//
// With a selector, message() only queues the line, and the selector's thread sends it: a
// line may be logged by the cluster manager itself while it holds its own lock, which a send
// from within message() would take again; and the lines behind a host that does not keep up
// are bounded (MAX_OUTBOX), the ones beyond staying local.
//
// What other hosts send is checked before anything is allocated for it: an announcement is
// exactly 4 bytes; a line is at most MAX_MESSAGE bytes, holds both terminating zeros and a
// known severity; anything else is refused with a debug line. Control characters of received
// lines are shown as '?', so that a line cannot rewrite the terminal or pose as several. A
// line received from another host is never sent on again, so that two hosts that for a
// moment choose each other do not pass one line back and forth.
#pragma once

#include "base/log/log.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QV {
namespace CLUSTER {
class Cluster_manager;
}
namespace MSG {
class Deferred_callback;
class Iovector;
class Selector;
}
namespace NET {
class Channel;
}
namespace DATA {

class Log_target_remote;

// Where a line received from another host goes: severity, code, prefix, text.
typedef std::function<void(int, int, const std::string&, const std::string&)> Remote_line_sink;

// One other host: its channel and its announced priority.
class Log_host {
public:
    // Replaces the channel's read callback and enables reading.
    Log_host(Log_target_remote* target, uint32_t host, NET::Channel* channel);
    // Gives the channel back.
    ~Log_host();
    Log_host(const Log_host&) = delete;
    Log_host& operator=(const Log_host&) = delete;

    uint32_t get_host() const { return m_host; }
    uint32_t get_priority() const { return m_priority; }
    NET::Channel* get_channel() const { return m_channel; }
    // The channel takes more again: the queued lines go on.
    void on_write();
    // Takes every message waiting: the host's priority (4 bytes, first, and again when the
    // host announces it again), and lines, which are taken also before the first priority.
    void on_read();

private:
    // False when the message was refused.
    bool read_announcement(MSG::Iovector* message);
    bool read_line(MSG::Iovector* message);

    bool m_announced = false;
    Log_target_remote* m_target;
    uint32_t m_host;
    uint32_t m_priority = 0;
    NET::Channel* m_channel;
};

class Log_target_remote : public LOG::ILog_target {
public:
    // Registers for the cluster's membership; received lines go to sink (dropped when empty).
    // Without a selector, lines are sent by the thread that logs them.
    Log_target_remote(CLUSTER::Cluster_manager* cluster, uint32_t priority,
                      Remote_line_sink sink = Remote_line_sink(),
                      MSG::Selector* selector = nullptr);
    ~Log_target_remote() override;

    bool message(SYSTEM::Module_id module, LOG::ILogger::Category category, int code,
                 int severity, const char* header, const char* text,
                 bool already_handled) override;

    void global_membership_callback(unsigned int host, bool joined);
    // Chooses the host that receives this host's lines.
    void update_log_host();
    uint32_t get_log_host() const;
    uint32_t get_priority() const { return m_priority; }

    // Longest prefix and text a line carries; longer ones are cut.
    static constexpr size_t MAX_TEXT = 8192;
    // The longest line message taken from another host.
    static constexpr size_t MAX_MESSAGE = 8 + 2 * (MAX_TEXT + 1);
    // Bytes of lines queued for sending; lines beyond are not taken.
    static constexpr size_t MAX_OUTBOX = 1 << 20;

    // What the cluster manager's callbacks reach the target through.
    struct Link;
    void synchronizer_callback();
    // The others dropped this host and took it back: it announces its priority again.
    void take_back_callback();

private:
    friend class Log_host;
    void received_line(int severity, int code, const std::string& prefix,
                       const std::string& text);
    void update_log_host_locked();
    // Without the lock: the channel may log.
    void announce(NET::Channel* channel);
    // On the selector's thread: sends the queued lines while their channels take them.
    void flush_outbox();

    struct Outgoing {
        uint32_t host;
        MSG::Iovector* line; // one reference
        bool flush;
    };

    CLUSTER::Cluster_manager* m_cluster;
    // Cut by the destructor: the cluster manager keeps the callbacks, and may outlive us.
    std::shared_ptr<Link> m_link;
    mutable std::mutex m_lock;
    // By host id: ids grow without bound over a cluster's life, so they index no array.
    std::map<uint32_t, std::unique_ptr<Log_host>> m_hosts;
    uint32_t m_log_host = 0;
    uint32_t m_priority;
    Remote_line_sink m_sink;
    std::deque<Outgoing> m_outbox;
    size_t m_outbox_bytes = 0;
    std::unique_ptr<MSG::Deferred_callback> m_flush;
};

} // namespace DATA
} // namespace QV

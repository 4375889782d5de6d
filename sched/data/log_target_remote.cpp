/*
 * Carries log lines between the hosts of a cluster and chooses the host that receives them.
 * message() packs a line into one buffer for that host and queues it for flush_outbox(), or sends
 * it at once when there is no deferred callback. In the other direction, on_read() sorts what a
 * host sent into announcements, which may change the choice, and lines, which go to the sink.
 * Cluster callbacks reach the target through a shared Link, so they may fire after it is gone. The
 * host table, the chosen host and the outbox are shared between threads under m_lock.
 */
#include "sched/data/log_target_remote.h"

#include "sched/event/event.h"
#include "sched/msg/iovector.h"
#include "sched/msg/selector.h"
#include "sched/net/cluster.h"

#include <cstring>

namespace QV {
namespace DATA {

namespace {

const unsigned int LOG_CHANNEL = CLUSTER::CHANNEL_LOG;

uint32_t read_u32(const unsigned char* p)
{
    // Each byte is widened before its shift: a byte of 128 or more shifted by 24 would not fit a
    // signed int.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void write_u32(char* p, uint32_t v)
{
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}

// Set while a line received from another host is handed to the log: the lines of that call
// are not sent on again.
thread_local bool t_relaying = false;

void debug_refused(const char* format, unsigned long long size, unsigned int host)
{
    // The log module may be absent; the refusal then goes unreported.
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_DATA, LOG::ILogger::DB, format, size, host);
}

// Received text as it is shown: control characters become '?'.
std::string shown(const char* text, size_t length)
{
    std::string out(text, length);
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, from comparing as negative and being
    // replaced. "a\nb" becomes "a?b".
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

} // namespace

// Shared by the target and its registered events, so it outlives either. The lock is held for the
// whole of a callback, which makes the destructor wait for a running one; a null target means that
// it is gone.
struct Log_target_remote::Link {
    std::mutex lock;
    Log_target_remote* target;
};

namespace {
class Membership_event : public CLUSTER::Host_callback {
public:
    explicit Membership_event(std::shared_ptr<Log_target_remote::Link> link)
        : m_link(std::move(link))
    {
    }
    void handle(unsigned int host, bool joined) override;

private:
    std::shared_ptr<Log_target_remote::Link> m_link;
};

// The synchronizer changed, or (taken_back) the others dropped this host and took it back.
class Cluster_event : public EVENT::Event0_base {
public:
    Cluster_event(std::shared_ptr<Log_target_remote::Link> link, bool taken_back)
        : m_link(std::move(link)), m_taken_back(taken_back)
    {
    }
    void handle() override;

private:
    std::shared_ptr<Log_target_remote::Link> m_link;
    bool m_taken_back;
};
} // namespace

Log_host::Log_host(Log_target_remote* target, uint32_t host, NET::Channel* channel)
    : m_target(target), m_host(host), m_channel(channel)
{
    if (!m_channel)
        return;
    // One callback for both message kinds: replacing the running callback from within it
    // would free the object that is calling.
    m_channel->set_read_callback(new EVENT::Event0<Log_host>(this, &Log_host::on_read));
    m_channel->enable_read_callback();
    m_channel->set_write_callback(new EVENT::Event0<Log_host>(this, &Log_host::on_write));
}

// Both callbacks point at this object, so they are removed before the channel is given back.
Log_host::~Log_host()
{
    if (!m_channel)
        return;
    m_channel->disable_write_callback();
    m_channel->set_write_callback(nullptr);
    m_channel->set_read_callback(nullptr);
    m_channel->release();
}

void Log_host::on_write()
{
    // Stays off until flush_outbox() again finds a channel full and enables it. The sending itself
    // is left to the deferred callback.
    m_channel->disable_write_callback();
    if (m_target->m_flush)
        m_target->m_flush->signal();
}

void Log_host::on_read()
{
    MSG::Iovector* received = nullptr;
    unsigned int sender = 0;
    // One signal may stand for several messages.
    while (m_channel->receive(&received, &sender)) {
        MSG::Iovector_ref message(received);
        if (!message)
            continue;
        // A line is never 4 bytes long, an announcement always is. A host that was seen to
        // leave and come back may not have seen this host leave: lines it queued before it
        // learnt so come ahead of its new announcement.
        const uint64_t size = message->total_size();
        // Before the first announcement, a 7-byte message is refused as a bad announcement, while
        // one of 10 bytes or more is tried as a line. Afterwards the 7 bytes go to read_line(),
        // which refuses them as too short.
        if (size == 4 || (!m_announced && size < 10))
            read_announcement(message.get());
        else
            read_line(message.get());
    }
}

bool Log_host::read_announcement(MSG::Iovector* message)
{
    const uint64_t size = message->total_size();
    if (size != 4) {
        debug_refused("Refused a log priority announcement of %llu bytes from host %u.",
                      static_cast<unsigned long long>(size), m_host);
        return false;
    }
    unsigned char bytes[4];
    uint64_t at = 0;
    // The 4 bytes may be spread over several parts, such as 1 and 3. The parts add up to exactly
    // 4, as checked above, so the copy cannot run past the array.
    for (uint32_t part = 0; part < message->count() && at < 4; ++part) {
        const uint64_t length = message->size(part);
        std::memcpy(bytes + at, message->data(part), static_cast<size_t>(length));
        at += length;
    }
    // The priority is read under this lock by whichever thread chooses the log host, and the new
    // choice is made before the lock is released.
    std::lock_guard<std::mutex> hold(m_target->m_lock);
    m_priority = read_u32(bytes);
    m_announced = true;
    m_target->update_log_host_locked();
    return true;
}

bool Log_host::read_line(MSG::Iovector* message)
{
    // The length is checked before a byte is copied.
    const uint64_t size = message->total_size();
    // The shortest line is 10 bytes: severity, code and the two zeros of an empty prefix and an
    // empty text.
    if (size < 10 || size > Log_target_remote::MAX_MESSAGE) {
        debug_refused("Refused a log line of %llu bytes from host %u.",
                      static_cast<unsigned long long>(size), m_host);
        return false;
    }
    // The searches below need the bytes in one piece; the reference keeps them alive until the
    // strings are copied.
    MSG::Iovector_ref whole(message->flatten());
    const char* bytes = whole->data(0);
    const unsigned char* head = reinterpret_cast<const unsigned char*>(bytes);
    // A value above 0x7FFFFFFF turns negative here and is refused by the range check below.
    const int severity = static_cast<int>(read_u32(head));
    const int code = static_cast<int>(read_u32(head + 4));
    const char* rest = bytes + 8;
    const size_t left = static_cast<size_t>(size - 8);
    // Prefix "hdr" and text "from 1" make 19 bytes: the first zero is at offset 11, the text
    // starts at 12 and its zero is at 18, the last byte. A missing zero, or bytes after the second
    // one, refuses the line.
    const char* end_prefix = static_cast<const char*>(std::memchr(rest, 0, left));
    const char* text = end_prefix ? end_prefix + 1 : nullptr;
    const char* end_text =
        text ? static_cast<const char*>(std::memchr(text, 0, bytes + size - text)) : nullptr;
    if (!end_text || end_text + 1 != bytes + size) {
        debug_refused("Refused a log line of %llu bytes from host %u: its prefix and text do "
                      "not end where it does.",
                      static_cast<unsigned long long>(size), m_host);
        return false;
    }
    if (severity < 0 || severity >= LOG::SEV_COUNT) {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_DATA, LOG::ILogger::DB,
                                "Refused a log line of severity %d from host %u.", severity,
                                m_host);
        return false;
    }
    m_target->received_line(severity, code, shown(rest, static_cast<size_t>(end_prefix - rest)),
                            shown(text, static_cast<size_t>(end_text - text)));
    return true;
}

Log_target_remote::Log_target_remote(CLUSTER::Cluster_manager* cluster, uint32_t priority,
                                     Remote_line_sink sink, MSG::Selector* selector)
    : m_cluster(cluster), m_priority(priority), m_sink(std::move(sink))
{
    if (!m_cluster)
        return;
    // With a null selector or one of another type the cast gives null, m_flush stays empty, and
    // message() sends directly.
    if (MSG::Selector_impl* loop = dynamic_cast<MSG::Selector_impl*>(selector)) {
        m_flush.reset(new MSG::Deferred_callback(loop));
        m_flush->set_callback(
            new EVENT::Event0<Log_target_remote>(this, &Log_target_remote::flush_outbox));
    }
    // The link and m_flush are set up before the callbacks are registered, since a membership
    // event creates entries whose write callback uses m_flush.
    m_link = std::make_shared<Link>();
    m_link->target = this;
    m_cluster->add_membership_callback(new Membership_event(m_link));
    // The log host follows the synchronizer when that changes without a host leaving.
    m_cluster->add_synchronizer_callback(new Cluster_event(m_link, false));
    m_cluster->add_take_back_callback(new Cluster_event(m_link, true));
}

// The link is cut first, so that no membership event can add entries while the rest is torn down.
// The target must not be destroyed from within one of these events: the link's lock is already
// held there.
Log_target_remote::~Log_target_remote()
{
    if (m_link) {
        std::lock_guard<std::mutex> cut(m_link->lock);
        m_link->target = nullptr;
    }
    m_flush.reset();
    std::lock_guard<std::mutex> hold(m_lock);
    // Each queued line still holds the reference that flush_outbox() would have given back.
    for (Outgoing& line : m_outbox)
        line.line->unpin();
    m_outbox.clear();
    m_hosts.clear();
}

namespace {
void Membership_event::handle(unsigned int host, bool joined)
{
    std::lock_guard<std::mutex> hold(m_link->lock);
    if (m_link->target)
        m_link->target->global_membership_callback(host, joined);
}

void Cluster_event::handle()
{
    std::lock_guard<std::mutex> hold(m_link->lock);
    if (!m_link->target)
        return;
    if (m_taken_back)
        m_link->target->take_back_callback();
    else
        m_link->target->synchronizer_callback();
}
} // namespace

void Log_target_remote::synchronizer_callback()
{
    update_log_host();
}

void Log_target_remote::global_membership_callback(unsigned int host, bool joined)
{
    if (!m_cluster || host == 0 || host == m_cluster->get_own_id())
        return;
    if (!joined) {
        std::lock_guard<std::mutex> hold(m_lock);
        // Erased before choosing, so that the departed host cannot win again. Lines already queued
        // for it stay in the outbox until flush_outbox() discards them.
        m_hosts.erase(host);
        update_log_host_locked();
        return;
    }
    NET::Channel* channel = m_cluster->get_channel(LOG_CHANNEL, host);
    if (!channel)
        return;
    {
        // No choice is made on a join: the new entry has priority 0 until its announcement
        // arrives, and read_announcement() then chooses.
        std::lock_guard<std::mutex> hold(m_lock);
        // The old entry goes first: it gives back the channel the new one then takes, and
        // would otherwise clear the new one's read callback.
        std::unique_ptr<Log_host>& slot = m_hosts[host];
        slot.reset();
        slot.reset(new Log_host(this, host, channel));
    }
    announce(channel);
}

void Log_target_remote::take_back_callback()
{
    // The others forgot this host's priority when they dropped it, and it saw nobody join.
    // Hosts come and go only on this thread: the channels stay while they are used here.
    std::vector<NET::Channel*> channels;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& entry : m_hosts)
            if (entry.second && entry.second->get_channel())
                channels.push_back(entry.second->get_channel());
    }
    for (NET::Channel* channel : channels)
        announce(channel);
}

void Log_target_remote::announce(NET::Channel* channel)
{
    MSG::Iovector* announcement = MSG::Iovector::create(1, 4);
    write_u32(announcement->data(0), m_priority);
    channel->send(announcement, true);
    // Gives back the reference from create(); sending does not use it up.
    announcement->unpin();
}

void Log_target_remote::update_log_host()
{
    std::lock_guard<std::mutex> hold(m_lock);
    update_log_host_locked();
}

// The caller holds m_lock, which cannot be taken twice. With priorities 0, 5 and 5 at hosts 1 to 3
// and host 1 as synchronizer, host 1 picks 2, host 2 ties with 3 and picks itself, and host 3 ties
// with 2 and picks 2.
void Log_target_remote::update_log_host_locked()
{
    if (!m_cluster)
        return;
    // The synchronizer is the starting candidate. When it is this host it has no entry, so best
    // stays 0 and the own priority is compared at the end.
    uint32_t candidate = m_cluster->get_global_synchronizer_id();
    uint32_t best = 0;
    auto synchronizer = m_hosts.find(candidate);
    if (synchronizer != m_hosts.end() && synchronizer->second)
        best = synchronizer->second->get_priority();
    // Only a strictly higher priority displaces the candidate. The map runs by ascending id, so
    // among equal hosts the lowest is kept.
    for (const auto& entry : m_hosts) {
        const std::unique_ptr<Log_host>& host = entry.second;
        if (host && host->get_priority() > best) {
            candidate = host->get_host();
            best = host->get_priority();
        }
    }
    const uint32_t own = m_cluster->get_own_id();
    if (m_priority > best)
        m_log_host = own;
    else if (m_priority == best)
        m_log_host = own < candidate ? own : candidate;
    else
        m_log_host = candidate;
}

uint32_t Log_target_remote::get_log_host() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_log_host;
}

// True means that the line was queued or sent, false that it was not taken.
bool Log_target_remote::message(SYSTEM::Module_id module, LOG::ILogger::Category category,
                                int code, int severity, const char* header, const char* text,
                                bool already_handled)
{
    (void)module;
    (void)category;
    (void)already_handled;
    // Tested before the lock: the sink may log what it was given, which leads back here on the
    // same thread.
    if (t_relaying)
        return false;
    std::unique_lock<std::mutex> hold(m_lock);
    auto target = m_hosts.find(m_log_host);
    if (!m_cluster || m_log_host == 0 || m_log_host == m_cluster->get_own_id() ||
        target == m_hosts.end() || !target->second)
        return false;
    // A null header or text counts as empty. At most 8192 bytes of each are taken, so the longest
    // line is 8 + 2 * 8193 = 16394 bytes, exactly the MAX_MESSAGE that a receiver accepts.
    const size_t prefix_length = header ? strnlen(header, MAX_TEXT) : 0;
    const size_t text_length = text ? strnlen(text, MAX_TEXT) : 0;
    const size_t size = 8 + prefix_length + 1 + text_length + 1;
    if (m_flush && m_outbox_bytes + size > MAX_OUTBOX)
        return false;
    MSG::Iovector* line = MSG::Iovector::create(1, size);
    char* p = line->data(0);
    write_u32(p, static_cast<uint32_t>(severity));
    write_u32(p + 4, static_cast<uint32_t>(code));
    // Skipped when empty because the pointer may then be null, which memcpy does not allow even
    // for zero bytes.
    if (prefix_length)
        std::memcpy(p + 8, header, prefix_length);
    p[8 + prefix_length] = 0;
    if (text_length)
        std::memcpy(p + 9 + prefix_length, text, text_length);
    p[9 + prefix_length + text_length] = 0;
    if (m_flush) {
        // The host is stored with the line, so a later change of log host does not redirect it.
        // Severities 0 and 1 ask for a flush.
        m_outbox.push_back(Outgoing{m_log_host, line, severity <= 1});
        m_outbox_bytes += size;
        hold.unlock();
        m_flush->signal();
        return true;
    }
    // Sent with the lock still held, which keeps a departure from erasing the entry and releasing
    // its channel meanwhile.
    target->second->get_channel()->send(line, severity <= 1);
    line->unpin();
    return true;
}

void Log_target_remote::flush_outbox()
{
    // The cluster manager is called without this target's lock: it may log, and its lines
    // come here.
    for (;;) {
        Outgoing next{0, nullptr, false};
        NET::Channel* channel = nullptr;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_outbox.empty())
                return;
            // Copied but not yet removed: if the channel is full the line stays at the front and
            // the order is kept.
            next = m_outbox.front();
            auto host = m_hosts.find(next.host);
            if (host != m_hosts.end() && host->second)
                channel = host->second->get_channel();
        }
        // Hosts leave only on this thread: the channel stays while it is used here.
        if (channel && !channel->can_send()) {
            // Once the channel takes more, on_write() signals m_flush, which runs this method
            // again from the same line.
            channel->enable_write_callback();
            return;
        }
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // Still the line copied above, although the lock was released in between: message()
            // only appends at the back.
            m_outbox.pop_front();
            m_outbox_bytes -= static_cast<size_t>(next.line->total_size());
        }
        // The lines of a host that left go nowhere.
        if (channel)
            channel->send(next.line, next.flush);
        // Given back whether or not the line was sent.
        next.line->unpin();
    }
}

void Log_target_remote::received_line(int severity, int code, const std::string& prefix,
                                      const std::string& text)
{
    if (!m_sink)
        return;
    // Per thread, so lines that other threads log during the sink call are still sent to the log
    // host.
    t_relaying = true;
    m_sink(severity, code, prefix, text);
    t_relaying = false;
}

} // namespace DATA
} // namespace QV

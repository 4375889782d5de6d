#include "sched/net/mesh/mesh_cluster.h"

#include "base/log/log.h"
#include "sched/msg/iovector.h"
#include "sched/msg/selector.h"
#include "sched/net/mesh/etcd.h"
#include "sched/net/mesh/frame.h"
#include "sched/net/mesh/handshake.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace QV {
namespace NET {
namespace MESH {

namespace {

const SYSTEM::Module_id M_NET = static_cast<SYSTEM::Module_id>(9);
// A frame not acknowledged within this time is sent again, with all after it.
const double RETRANSMIT_AFTER = 0.1;
// Frames after a gap that a host keeps until the gap is filled.
const std::size_t MAX_EARLY_FRAMES = 4096;
const double REDIAL_AFTER = 0.2;
const double HANDSHAKE_LIMIT = 3.0;
const double TICK = 0.02;
// How long a host's start waits for each answer of etcd. A loaded machine's etcd can take
// seconds, and a start that gave up leaves the host out of its cluster; an etcd that is not
// there at all refuses the connection at once.
const double START_ANSWER_LIMIT = 10.0;
// Received bytes after which an acknowledgement goes at once; below, it waits for a frame to
// ride with or for the next tick, well within the other side's retransmission time.
const std::uint64_t ACK_AFTER_BYTES = 65536;
// Bytes a link holds for writing before the queue waits for the socket.
const std::size_t LINK_BUFFER = 1u << 20;
// Before a peer is admitted its frames are handshake frames, and only so many streams may
// wait for admission at once: a stranger can hold neither memory nor sockets for long.
const std::uint32_t HANDSHAKE_FRAME_LIMIT = 256;
const std::size_t MAX_PENDING = 64;
// Streams of one address waiting for admission: strangers at one address cannot take the
// room of the hosts dialing meanwhile, which each hold one stream to this host.
const std::size_t MAX_PENDING_PER_ADDRESS = 8;
// Streams accepted in one turn of the selector: a stranger opening streams as fast as they are
// closed holds up nothing else the selector serves.
const int MAX_ACCEPTS_PER_TURN = 16;
// What arrives for a channel this host has not opened is held for a module that opens it a
// little later, within these bounds over all such channels; a peer can make only so many of
// them. Beyond, messages are dropped: a peer sending to channels nobody here reads must not
// make this host hold its traffic for good.
const std::size_t MAX_UNOPENED_MESSAGES = 4096;
const std::uint64_t MAX_UNOPENED_BYTES = 16u * 1024u * 1024u;
const std::size_t MAX_UNOPENED_CHANNELS_PER_PEER = 64;
// Channels a peer's drops are named for, each once; past them one line says so.
const std::size_t MAX_DROPS_TOLD_PER_PEER = 64;

void log_warning(const char* format, const std::string& text)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(M_NET, LOG::ILogger::NET, 1, format, text.c_str());
}

void log_debug(const char* format, const std::string& text)
{
    if (LOG::mod_log)
        LOG::mod_log->debug(M_NET, LOG::ILogger::NET, format, text.c_str());
}

bool set_nonblocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

std::uint64_t fresh_incarnation()
{
    std::uint64_t value = 0;
    while (value == 0)
        if (!random_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value))
            value = static_cast<std::uint64_t>(TIME::get_time() * 1e6) ^
                    (static_cast<std::uint64_t>(getpid()) << 40);
    return value;
}

} // namespace

bool read_secret_file(const char* path, std::string* secret, std::string* error)
{
    // No symbolic links: the secret is read from the file that was named.
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("Cannot open the cluster secret file ") + path + ": " +
                 std::strerror(errno) + ".";
        return false;
    }
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    if (!ok || !S_ISREG(info.st_mode)) {
        *error = std::string("The cluster secret file ") + path + " is no regular file.";
    } else if ((info.st_mode & 077) != 0) {
        *error = std::string("The cluster secret file ") + path +
                 " may be read by others than its owner.";
        ok = false;
    } else if (info.st_size < 16 || info.st_size > 4096) {
        *error = std::string("The cluster secret file ") + path +
                 " must hold 16 to 4096 bytes.";
        ok = false;
    }
    if (ok && S_ISREG(info.st_mode)) {
        std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t have = 0;
        while (have < bytes.size()) {
            const ssize_t n = read(fd, &bytes[have], bytes.size() - have);
            if (n <= 0)
                break;
            have += static_cast<std::size_t>(n);
        }
        bytes.resize(have);
        while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
            bytes.pop_back();
        if (bytes.size() < 16) {
            *error = std::string("The cluster secret file ") + path +
                     " must hold 16 to 4096 bytes.";
            ok = false;
        } else {
            *secret = bytes;
        }
    } else {
        ok = false;
    }
    close(fd);
    return ok;
}

bool options_from_environment(Mesh_options* options, bool* configured, std::string* error)
{
    *configured = false;
    const char* endpoint = std::getenv("VESK_CLUSTER_ETCD");
    if (!endpoint || !*endpoint)
        return true;
    *configured = true;
    options->etcd_endpoint = endpoint;
    if (const char* name = std::getenv("VESK_CLUSTER_NAME")) {
        if (!is_valid_cluster_name(name)) {
            *error = std::string("The cluster name \"") + name +
                     "\" is not 1 to 64 letters, digits, '_', '-' or '.'.";
            return false;
        }
        options->cluster_name = name;
    }
    const char* secret = std::getenv("VESK_CLUSTER_SECRET_FILE");
    if (!secret || !*secret) {
        *error = "A cluster needs its secret: VESK_CLUSTER_SECRET_FILE is not set.";
        return false;
    }
    if (!read_secret_file(secret, &options->secret, error))
        return false;
    if (const char* ttl = std::getenv("VESK_CLUSTER_LEASE_TTL")) {
        char* end = nullptr;
        const long value = std::strtol(ttl, &end, 10);
        if (!end || *end || value < 1 || value > 3600) {
            *error = std::string("VESK_CLUSTER_LEASE_TTL \"") + ttl +
                     "\" is no number of seconds from 1 to 3600.";
            return false;
        }
        options->lease_ttl = static_cast<int>(value);
    }
    if (const char* id = std::getenv("VESK_CLUSTER_HOST_ID")) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(id, &end, 10);
        if (!end || *end || value < 1 || value > 0xFFFFFFFEul) {
            *error = std::string("VESK_CLUSTER_HOST_ID \"") + id + "\" is no host id.";
            return false;
        }
        options->requested_id = static_cast<std::uint32_t>(value);
    }
    return true;
}

// --- the implementation -----------------------------------------------------------------

class Mesh_channel;

struct Out_frame {
    std::uint64_t sequence;
    std::string frame;
    double ready_at;
};

class Mesh_cluster_manager::Impl {
public:
    struct Link;
    struct Peer {
        std::uint32_t id = 0;
        Member_record record;
        std::unique_ptr<Link> link;
        std::uint64_t next_sequence = 1;
        std::deque<Out_frame> unacked;
        std::uint64_t queued_bytes = 0;
        std::uint64_t acked = 0;
        std::uint64_t sent_upto = 0;
        double last_progress = 0.0;
        std::uint64_t expected = 1;
        std::map<std::uint64_t, std::string> early;
        std::uint64_t early_bytes = 0;
        bool ack_due = false;
        std::uint64_t unacknowledged_bytes = 0;
        double next_dial = 0.0;
        bool over_limit = false;
        // Channels not opened here that this peer's messages made.
        std::size_t unopened_made = 0;
        std::set<std::pair<std::uint8_t, std::uint32_t>> drops_told;
        bool more_drops_told = false;
    };
    struct Link {
        Impl* impl = nullptr;
        std::unique_ptr<MSG::Socket> socket;
        Frame_reader reader;
        std::unique_ptr<Handshake> handshake;
        std::string out;
        std::size_t out_position = 0;
        bool connecting = false;
        bool admitted = false;
        bool outgoing = false;
        // Of an accepted stream: the address it came from.
        std::string source;
        std::uint32_t peer_id = 0;
        double started = 0.0;

        void on_read() { impl->link_readable(this); }
        void on_write() { impl->link_writable(this); }
    };
    template <class C>
    struct Told {
        std::unique_ptr<C> callback;
        std::set<std::uint32_t> hosts;
        std::uint32_t synchronizer = 0;
    };

    Impl(MSG::Selector_impl* selector, const Mesh_options& options);
    ~Impl();

    int start();
    Mesh_channel* channel(std::uint8_t kind, std::uint32_t number, std::uint32_t host);
    bool send(std::uint8_t kind, std::uint32_t number, std::uint32_t host, MSG::Iovector* message,
              bool flush);
    bool can_send(std::uint8_t kind, std::uint32_t host);

    // Selector thread.
    void snapshot_arrived();
    void take_in_lapse();
    void reconcile();
    void flush_all();
    void tick();
    void reap();
    void accept_ready();
    // Frees a slot for a new stream waiting for admission; false when every waiting stream has
    // greeted as a member.
    bool make_room();
    void link_readable(Link* link);
    void link_writable(Link* link);

    // Under m_lock, selector thread.
    void dial(Peer* peer, double now);
    void close_link(std::unique_ptr<Link> link);
    void fail_link(Link* link, const std::string& reason);
    void admit(Link* link);
    // ack_anyway: the acknowledgement goes even with nothing to ride with.
    void pump(Peer* peer, double now, bool ack_anyway = false);
    // Moves what is due of the peer's queue (and its acknowledgement) to its link; false
    // without an admitted link.
    bool gather(Peer* peer, double now, bool ack_anyway);
    // A message sent with flush from another thread than the selector's is written by that
    // thread, with whatever is queued before it, when nothing waits for the socket: a request
    // saves the hand-over to the selector's thread. False when the selector must take over a
    // busy, full or failed stream, as it alone touches the socket's callbacks.
    bool write_directly(Peer* peer, double now);
    void write_out(Link* link);
    void drop_peer(std::uint32_t id);
    void reset_stream(Peer* peer);
    void handle_frame(Link* link, std::uint8_t type, const std::string& payload);
    void deliver(Peer* peer, const std::string& payload);
    // Whether a message of size bytes for a channel not opened here (made by it when absent)
    // is held; a drop is logged once per peer and channel.
    bool hold_unopened(Peer* peer, std::uint8_t kind, std::uint32_t number, bool absent,
                       std::uint64_t size);
    // What a departed peer left in channels not opened here goes, and so do those channels
    // when they are left empty.
    void drop_unopened_from(std::uint32_t id);
    // The channel no longer counts against the peer that made it.
    void forget_maker(Mesh_channel* channel);
    void writable_again();
    Peer* peer_of(Link* link);
    std::vector<std::uint32_t> targets(std::uint8_t kind, std::uint32_t host);

    // Takes a lease and files this host under it; false, with m_error, when etcd refused.
    bool file_under_fresh_lease(Etcd_client* client, bool* created);
    // Files this host's record under lease: fresh, only when its key does not exist (*created
    // says whether it did not), then signed for the key etcd created; else put again, signed
    // for the creation last seen.
    bool file_own(Etcd_client* client, std::int64_t lease, bool fresh, bool* created);

    // etcd thread.
    void etcd_loop();
    // The members whose entries carry the proof of the secret, and the etcd revision that
    // created each one's entry; each entry without the proof is warned of once. *own_signed:
    // this host's entry is there with its proof.
    bool read_members(Etcd_client* client, std::map<std::uint32_t, Member_record>* members,
                      std::map<std::uint32_t, std::int64_t>* filed, bool* own_signed);
    bool register_own(Etcd_client* client, std::int64_t lease, bool fresh_id);
    // Waits, bounded, until the selector has taken in that the others dropped this host.
    void hand_over_lapse();
    // Whether a list of members just read settles that this host is alone (etcd thread).
    void judge_alone(const std::map<std::uint32_t, Member_record>& members, double now);

    MSG::Selector_impl* m_selector;
    Mesh_options m_options;
    mutable std::mutex m_lock;
    std::string m_error;
    // Read without m_lock: the log asks for it, and the mesh logs while it holds the lock.
    std::atomic<std::uint32_t> m_own_id{0};
    std::uint64_t m_incarnation = 0;
    Member_record m_own_record;
    bool m_own_dirty = false;
    std::int64_t m_lease = 0;
    // When the lease the host filed itself under at start was asked for: etcd counts its time
    // from then, however long the filing took afterwards.
    double m_lease_asked_at = 0.0;
    // The creation revision of this host's key in etcd, which its record's proof covers
    // (start(), then the etcd thread alone).
    std::int64_t m_own_revision = 0;
    // Entries without the proof, by id and creation: when each was first seen, and whether it
    // was warned of (etcd thread).
    std::map<std::pair<std::uint32_t, std::int64_t>, std::pair<double, bool>> m_unvouched;
    // A list that shows this host alone may be passing when the others' memberships ran out
    // (they may only have been slow to renew under load, and the list shows a leave alike) or
    // this host's own did: then only a list read a lease time after the first such one, still
    // alone, settles it (etcd thread; the answer is read by the database's threads). A host
    // that rejoins with its old id may find the others so from the start.
    bool m_alone_doubted = false;
    double m_alone_since = -1.0;
    std::atomic<bool> m_alone_confirmed{true};
    bool m_started = false;
    std::uint16_t m_port = 0;

    std::unique_ptr<MSG::Socket> m_listen;
    std::map<std::uint32_t, Peer> m_peers;
    std::vector<std::unique_ptr<Link>> m_pending;
    std::vector<std::unique_ptr<Link>> m_graveyard;
    std::map<std::uint32_t, Member_record> m_members;
    // The etcd revision that created each member's entry: a host whose membership ran out is
    // filed anew under a later one, however low its id.
    std::map<std::uint32_t, std::int64_t> m_filed;
    std::set<std::uint32_t> m_connected;
    std::uint32_t m_synchronizer = 0;
    // The host whose leave is being told before its join, as it came back with a new
    // incarnation; 0 when none.
    std::uint32_t m_returning = 0;
    std::map<std::tuple<std::uint8_t, std::uint32_t, std::uint32_t>, std::unique_ptr<Mesh_channel>>
        m_channels;
    std::set<std::string> m_interned;
    // Held in channels not opened here.
    std::size_t m_unopened_messages = 0;
    std::uint64_t m_unopened_bytes = 0;
    // Hosts heard from since the last flush, in the order they were heard: their answers are
    // written before what goes to the others.
    std::vector<std::uint32_t> m_answer_first;

    std::vector<Told<CLUSTER::Host_callback>> m_membership;
    std::vector<Told<CLUSTER::Host_callback>> m_cluster_membership;
    std::vector<Told<CLUSTER::Host_callback>> m_connection;
    std::vector<Told<EVENT::Event0_base>> m_synchronizer_callbacks;
    std::vector<std::unique_ptr<EVENT::Event0_base>> m_take_back_callbacks;

    Fault_hook m_hook;
    std::mt19937_64 m_random{1};

    // From the etcd thread to the selector.
    bool m_snapshot_ready = false;
    std::map<std::uint32_t, Member_record> m_snapshot;
    std::map<std::uint32_t, std::int64_t> m_snapshot_filed;
    // The etcd thread found this host's lease gone: the selector starts every stream afresh
    // and tells the callbacks before the host files itself again (under m_wake_lock).
    bool m_lapse_pending = false;

    MSG::Deferred_callback m_snapshot_deferred;
    MSG::Deferred_callback m_reconcile_deferred;
    MSG::Deferred_callback m_flush_deferred;
    MSG::Deferred_callback m_reap_deferred;
    MSG::Timer m_tick;

    std::thread m_etcd_thread;
    std::mutex m_wake_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
};

class Mesh_channel : public Channel {
public:
    Mesh_channel(Mesh_cluster_manager::Impl* impl, MSG::Selector_impl* selector, std::uint8_t kind,
                 std::uint32_t number, std::uint32_t host)
        : m_impl(impl), m_kind(kind), m_number(number), m_host(host), m_read(selector),
          m_write(selector)
    {
        m_read.set_callback(new EVENT::Event0<Mesh_channel>(this, &Mesh_channel::run_read));
        m_write.set_callback(new EVENT::Event0<Mesh_channel>(this, &Mesh_channel::run_write));
    }
    ~Mesh_channel() override
    {
        m_read.unsignal();
        m_write.unsignal();
        for (auto& entry : m_inbox)
            entry.first->unpin();
    }

    void release() override {}
    bool can_send() override { return m_impl->can_send(m_kind, m_host); }
    bool send(MSG::Iovector* message, bool flush) override
    {
        return m_impl->send(m_kind, m_number, m_host, message, flush);
    }
    void enable_write_callback() override
    {
        m_write_enabled = true;
        if (can_send())
            m_write.signal();
    }
    void disable_write_callback() override { m_write_enabled = false; }
    bool receive(MSG::Iovector** message, unsigned int* sender) override
    {
        std::lock_guard<std::mutex> guard(m_impl->m_lock);
        if (m_inbox.empty())
            return false;
        *message = m_inbox.front().first;
        *sender = m_inbox.front().second;
        m_inbox.pop_front();
        return true;
    }
    void enable_read_callback() override
    {
        bool waiting = false;
        {
            std::lock_guard<std::mutex> guard(m_impl->m_lock);
            m_read_enabled = true;
            waiting = !m_inbox.empty();
        }
        if (waiting)
            m_read.signal();
    }

    // Under the manager's lock.
    bool opened() const { return m_opened; }
    void open() { m_opened = true; }
    // The peer whose message made the channel before it was opened here (0: none).
    std::uint32_t maker() const { return m_maker; }
    void set_maker(std::uint32_t id) { m_maker = id; }
    std::size_t held() const { return m_inbox.size(); }
    std::uint64_t held_bytes() const
    {
        std::uint64_t bytes = 0;
        for (const auto& entry : m_inbox)
            bytes += entry.first->total_size();
        return bytes;
    }
    // Drops what the sender left; adds the count and bytes dropped.
    void drop_from(std::uint32_t sender, std::size_t* count, std::uint64_t* bytes)
    {
        for (auto it = m_inbox.begin(); it != m_inbox.end();) {
            if (it->second == sender) {
                ++*count;
                *bytes += it->first->total_size();
                it->first->unpin();
                it = m_inbox.erase(it);
            } else {
                ++it;
            }
        }
    }
    void deliver(MSG::Iovector* message, std::uint32_t sender)
    {
        m_inbox.emplace_back(message, sender);
        if (m_read_enabled)
            m_read.signal();
    }
    void writable()
    {
        if (m_write_enabled)
            m_write.signal();
    }

private:
    void run_read()
    {
        if (EVENT::Event0_base* callback = get_read_callback())
            callback->handle();
    }
    void run_write()
    {
        if (!m_write_enabled)
            return;
        if (EVENT::Event0_base* callback = get_write_callback())
            callback->handle();
    }

    Mesh_cluster_manager::Impl* m_impl;
    std::uint8_t m_kind;
    std::uint32_t m_number;
    std::uint32_t m_host;
    std::deque<std::pair<MSG::Iovector*, std::uint32_t>> m_inbox;
    bool m_opened = false;
    std::uint32_t m_maker = 0;
    bool m_read_enabled = false;
    std::atomic<bool> m_write_enabled{false};
    MSG::Deferred_callback m_read;
    MSG::Deferred_callback m_write;
};

Mesh_cluster_manager::Impl::Impl(MSG::Selector_impl* selector, const Mesh_options& options)
    : m_selector(selector), m_options(options), m_snapshot_deferred(selector),
      m_reconcile_deferred(selector), m_flush_deferred(selector), m_reap_deferred(selector)
{
    m_snapshot_deferred.set_callback(new EVENT::Event0<Impl>(this, &Impl::snapshot_arrived));
    m_reconcile_deferred.set_callback(new EVENT::Event0<Impl>(this, &Impl::reconcile));
    m_flush_deferred.set_callback(new EVENT::Event0<Impl>(this, &Impl::flush_all));
    m_reap_deferred.set_callback(new EVENT::Event0<Impl>(this, &Impl::reap));
    m_tick.set_selector(selector);
    m_tick.set_callback(new EVENT::Event0<Impl>(this, &Impl::tick));
    char name[256] = {0};
    if (gethostname(name, sizeof name - 1) == 0 && is_valid_property("host_name", name))
        m_own_record.properties["host_name"] = name;
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    m_own_record.properties["cpu_count"] = std::to_string(cpus > 0 ? cpus : 1);
    m_own_record.properties["gpu_count"] = "0";
}

Mesh_cluster_manager::Impl::~Impl()
{
    {
        std::lock_guard<std::mutex> guard(m_wake_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_etcd_thread.joinable())
        m_etcd_thread.join();
    if (m_lease) {
        // Leave at once rather than when the lease runs out.
        Etcd_client client(m_options.etcd_endpoint, 1.0);
        client.revoke_lease(m_lease);
    }
    m_tick.stop();
    m_snapshot_deferred.unsignal();
    m_reconcile_deferred.unsignal();
    m_flush_deferred.unsignal();
    m_reap_deferred.unsignal();
    m_peers.clear();
    m_pending.clear();
    m_graveyard.clear();
    m_channels.clear();
}

int Mesh_cluster_manager::Impl::start()
{
    if (m_started)
        return 0;
    if (!m_selector) {
        m_error = "The cluster manager has no selector.";
        return -1;
    }
    if (m_options.secret.size() < 16) {
        m_error = "The cluster secret must hold at least 16 bytes.";
        return -1;
    }
    if (!is_valid_cluster_name(m_options.cluster_name)) {
        m_error = "The cluster name \"" + m_options.cluster_name + "\" is not valid.";
        return -1;
    }
    MSG::Address address = m_options.listen_address;
    MSG::Ip_version version = address.get_ip_version();
    if (version != MSG::IP_V4 && version != MSG::IP_V6) {
        address = MSG::Address(MSG::IP_V4);
        version = MSG::IP_V4;
    }
    const int fd = socket(version == MSG::IP_V6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int one = 1;
    if (fd < 0 || !set_nonblocking(fd) ||
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(fd, address.get_sockaddr(), address.get_sockaddr_length()) != 0 ||
        listen(fd, 64) != 0) {
        m_error = std::string("Cannot listen at ") + address.to_string() + ": " +
                  std::strerror(errno) + ".";
        if (fd >= 0)
            close(fd);
        return -1;
    }
    sockaddr_storage bound;
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    MSG::Address listening(*reinterpret_cast<sockaddr*>(&bound));
    m_port = listening.get_port();
    MSG::Address advertised = listening;
    bool unspecified = true;
    for (int i = 0; i < (version == MSG::IP_V6 ? 16 : 4); ++i)
        unspecified = unspecified && advertised.get_addr()[i] == 0;
    if (unspecified) {
        advertised.get_one_own_address_by_version(version);
        advertised.set_port(m_port);
    }
    m_listen.reset(new MSG::Socket(m_selector));
    if (!m_listen->set_fd(fd)) {
        close(fd);
        m_error = "The selector takes no more sockets.";
        return -1;
    }
    m_listen->set_read_callback(new EVENT::Event0<Impl>(this, &Impl::accept_ready));
    m_listen->enable_read_callback();

    std::string text = advertised.to_string();
    // to_string writes "address:port" or "[address]:port"; the record keeps them apart.
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos)
        text = text.substr(0, colon);
    if (!text.empty() && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    m_incarnation = fresh_incarnation();
    m_own_record.address = text;
    m_own_record.port = m_port;
    m_own_record.incarnation = m_incarnation;

    Etcd_client client(m_options.etcd_endpoint, START_ANSWER_LIMIT);
    if (m_options.requested_id) {
        std::uint32_t next = 0;
        if (!client.peek_counter(counter_key(m_options.cluster_name), &next)) {
            m_error = client.get_error();
            return -1;
        }
        if (m_options.requested_id >= next) {
            m_error = "Host id " + std::to_string(m_options.requested_id) +
                      " was never handed out in cluster " + m_options.cluster_name + ".";
            return -1;
        }
        m_own_id = m_options.requested_id;
        m_own_record.joined = next;
        m_alone_doubted = true;
        m_alone_confirmed.store(false);
    } else {
        std::uint32_t id = 0;
        if (!client.next_id(counter_key(m_options.cluster_name), &id)) {
            m_error = client.get_error();
            return -1;
        }
        m_own_id = id;
    }
    bool created = false;
    if (!file_under_fresh_lease(&client, &created))
        return -1;
    if (!created) {
        m_error = "Host id " + std::to_string(m_own_id) + " is in use by a live host.";
        m_own_id = 0;
        return -1;
    }
    m_random.seed(m_incarnation);
    m_started = true;
    m_tick.start(TICK, TICK);
    m_etcd_thread = std::thread([this] { etcd_loop(); });
    return 0;
}

bool Mesh_cluster_manager::Impl::file_under_fresh_lease(Etcd_client* client, bool* created)
{
    // The lease is taken just before the filing, yet on a loaded machine a short one can run
    // out before etcd gets to the filing: then a fresh one is taken, a few times.
    const int attempts = 5;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        m_lease_asked_at = TIME::get_monotonic_time();
        if (!client->grant_lease(m_options.lease_ttl, &m_lease)) {
            m_error = client->get_error();
            m_lease = 0;
            return false;
        }
        if (file_own(client, m_lease, true, created))
            return true;
        if (!client->lease_lost()) {
            m_error = client->get_error();
            return false;
        }
        m_lease = 0;
    }
    m_error = "The lease of host " + std::to_string(m_own_id) +
              " ran out before etcd filed the host under it, " + std::to_string(attempts) +
              " times: " + client->get_error() + " Leases of " +
              std::to_string(m_options.lease_ttl) + " s are too short for this etcd.";
    return false;
}

bool Mesh_cluster_manager::Impl::file_own(Etcd_client* client, std::int64_t lease, bool fresh,
                                          bool* created)
{
    Member_record record;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        record = m_own_record;
        m_own_dirty = false;
    }
    const std::string key = member_key(m_options.cluster_name, m_own_id);
    if (fresh) {
        // Filed without its proof first, as the proof covers the creation etcd gives the key;
        // the others pass over it until the signed record follows at once.
        std::int64_t revision = 0;
        if (!client->create(key, encode_member(record), lease, created, &revision))
            return false;
        if (!*created)
            return true;
        m_own_revision = revision;
    }
    record.proof =
        member_proof(m_options.secret, m_options.cluster_name, m_own_id, lease, m_own_revision,
                     record);
    return client->put(key, encode_member(record), lease);
}

bool Mesh_cluster_manager::Impl::read_members(Etcd_client* client,
                                              std::map<std::uint32_t, Member_record>* members,
                                              std::map<std::uint32_t, std::int64_t>* filed,
                                              bool* own_signed)
{
    *own_signed = false;
    std::vector<Etcd_kv> kvs;
    if (!client->range_prefix(members_prefix(m_options.cluster_name), &kvs))
        return false;
    const double now = TIME::get_monotonic_time();
    std::map<std::pair<std::uint32_t, std::int64_t>, std::pair<double, bool>> unvouched;
    for (const Etcd_kv& kv : kvs) {
        const std::uint32_t id = id_of_member_key(m_options.cluster_name, kv.key);
        Member_record record;
        std::string error;
        if (id == 0 || !decode_member(kv.value, &record, &error)) {
            log_debug("Ignoring a malformed member entry: %s", error);
            continue;
        }
        if (id == m_own_id)
            // A record put anew (its key had gone) is signed for its new creation next.
            m_own_revision = kv.create_revision;
        if (!is_vouched_member(m_options.secret, m_options.cluster_name, id, kv, record)) {
            // Whoever can write to etcd can file an entry, but only a host holding the secret
            // can sign one: an entry without the proof would otherwise be taken for a member,
            // the synchronizer even, that never answers. A host's own entry lacks it only for
            // the moment between its filing and its signing.
            const auto slot = std::make_pair(id, kv.create_revision);
            auto seen = m_unvouched.find(slot);
            std::pair<double, bool> state =
                seen == m_unvouched.end() ? std::make_pair(now, false) : seen->second;
            if (id != m_own_id && !state.second &&
                now - state.first >= std::max(1.0, m_options.poll_interval * 4)) {
                state.second = true;
                log_warning("%s", "The etcd entry of host " + std::to_string(id) +
                                      " is ignored: it carries no proof of the cluster's "
                                      "secret, so no host of this cluster filed it.");
            }
            unvouched[slot] = state;
            continue;
        }
        if (id == m_own_id)
            *own_signed = true;
        (*members)[id] = record;
        (*filed)[id] = kv.create_revision;
    }
    m_unvouched = std::move(unvouched);
    return true;
}

bool Mesh_cluster_manager::Impl::register_own(Etcd_client* client, std::int64_t lease,
                                              bool fresh)
{
    bool created = true;
    return file_own(client, lease, fresh, &created) && created;
}

void Mesh_cluster_manager::Impl::etcd_loop()
{
    Etcd_client client(m_options.etcd_endpoint, std::max(0.5, m_options.lease_ttl / 3.0));
    const double renew_every = std::max(0.1, m_options.lease_ttl / 3.0);
    // When the last renewal that etcd took was sent: etcd keeps the lease for the lease time
    // from when it took it, so this host counts itself out no later than the others do. The
    // first is the grant at start: a filing that took long leaves the first renewal due at once.
    double renewed_at = m_lease_asked_at;
    double next_renewal = renewed_at + renew_every;
    bool reported = false;
    // The lease whose loss the selector took in: a filing that fails is tried again without
    // starting the streams afresh once more.
    std::int64_t lapsed = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(m_wake_lock);
            if (m_stop)
                return;
        }
        const double now = TIME::get_monotonic_time();
        std::int64_t lease = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            lease = m_lease;
        }
        bool ok = true;
        if (now >= next_renewal) {
            bool alive = true;
            ok = client.keep_alive(lease, &alive);
            if (ok && alive && lapsed == lease) {
                // Counted out while etcd could not be reached, though etcd kept the lease: the
                // others may still know the old incarnation, which the new one replaces.
                ok = client.revoke_lease(lease);
                alive = false;
            }
            if (!ok && lapsed != lease &&
                TIME::get_monotonic_time() - renewed_at >= m_options.lease_ttl) {
                // The others dropped this host when its lease ran out, and chose another
                // synchronizer if it was theirs: it goes on only as a host they dropped.
                char seconds[32];
                std::snprintf(seconds, sizeof seconds, "%.1f",
                              TIME::get_monotonic_time() - renewed_at);
                log_warning("%s", std::string("etcd could not be reached for ") + seconds +
                                      " s: this host counts itself out of the cluster until "
                                      "etcd answers again. " + client.get_error());
                lapsed = lease;
                hand_over_lapse();
            }
            if (ok && !alive) {
                // The others saw this host die (it hung or lost etcd): it comes back under a
                // new lease and a new incarnation, so that no stream goes on where it broke.
                // The others hear of the new incarnation only once this host has dropped the
                // old streams: what they send it then is not lost to a reset.
                if (lapsed != lease) {
                    lapsed = lease;
                    hand_over_lapse();
                }
                std::int64_t renewed = 0;
                ok = client.grant_lease(m_options.lease_ttl, &renewed) &&
                     register_own(&client, renewed, true);
                if (ok) {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_lease = renewed;
                }
            }
            if (ok) {
                next_renewal = now + renew_every;
                renewed_at = now;
            }
        }
        bool dirty = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            dirty = m_own_dirty;
            lease = m_lease;
        }
        if (ok && dirty)
            ok = register_own(&client, lease, false);
        std::map<std::uint32_t, Member_record> members;
        std::map<std::uint32_t, std::int64_t> filed;
        bool own_signed = false;
        if (ok)
            ok = read_members(&client, &members, &filed, &own_signed);
        if (ok && !own_signed) {
            // The lease ran out before it was renewed (this host hung): the next renewal finds
            // so, and a list without this host is never shown. A record lost otherwise is
            // filed again under the lease.
            next_renewal = now;
            std::lock_guard<std::mutex> guard(m_lock);
            m_own_dirty = true;
        } else if (ok) {
            reported = false;
            // Before the selector takes the list in: the database sees this host alone only
            // with the answer for that list already given.
            judge_alone(members, TIME::get_monotonic_time());
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_snapshot = std::move(members);
                m_snapshot_filed = std::move(filed);
                m_snapshot_ready = true;
            }
            m_snapshot_deferred.signal();
        } else if (!reported) {
            reported = true;
            log_warning("The cluster's member list cannot be read: %s", client.get_error());
        }
        std::unique_lock<std::mutex> guard(m_wake_lock);
        m_wake.wait_for(guard, std::chrono::duration<double>(m_options.poll_interval),
                        [this] { return m_stop; });
        if (m_stop)
            return;
    }
}

void Mesh_cluster_manager::Impl::judge_alone(const std::map<std::uint32_t, Member_record>& members,
                                             double now)
{
    const bool alone = members.size() == 1 && members.count(m_own_id);
    if (!alone) {
        m_alone_doubted = true;
        m_alone_since = -1.0;
        m_alone_confirmed.store(false);
        return;
    }
    if (m_alone_doubted && m_alone_since < 0.0)
        m_alone_since = now;
    if (m_alone_doubted && now - m_alone_since >= m_options.lease_ttl)
        m_alone_doubted = false;
    m_alone_confirmed.store(!m_alone_doubted);
}

void Mesh_cluster_manager::Impl::hand_over_lapse()
{
    // The others may have lapsed as this host did, and file themselves again soon.
    m_alone_doubted = true;
    m_alone_since = -1.0;
    m_alone_confirmed.store(false);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // No peer admits a stream to the old incarnation from now on.
        m_incarnation = fresh_incarnation();
        m_own_record.incarnation = m_incarnation;
    }
    std::unique_lock<std::mutex> guard(m_wake_lock);
    m_lapse_pending = true;
    m_snapshot_deferred.signal();
    // However long a loaded machine holds the selector up: a lapse given up on would leave the
    // old streams open and the take-back untold, and this host filed again as if it knew.
    // Only a stop, which the selector no longer serves, ends the wait sooner.
    m_wake.wait(guard, [this] { return m_stop || !m_lapse_pending; });
    m_lapse_pending = false;
}

void Mesh_cluster_manager::Impl::take_in_lapse()
{
    {
        std::lock_guard<std::mutex> wake(m_wake_lock);
        if (!m_lapse_pending)
            return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& entry : m_peers) {
            close_link(std::move(entry.second.link));
            reset_stream(&entry.second);
        }
        for (auto& link : m_pending)
            close_link(std::move(link));
        m_pending.clear();
        // Dropped as the synchronizer, this host was replaced by another for a while: the
        // others went through two changes of synchronizer and this host through none, though
        // it lost what they sent it meanwhile. It is told again, so that it takes up their
        // state as any new synchronizer does.
        if (m_synchronizer == m_own_id)
            for (auto& told : m_synchronizer_callbacks)
                told.synchronizer = 0;
    }
    reconcile();
    // Before this host files itself again: what the callbacks send goes out on the fresh
    // streams, which the others admit only once they saw this host join again.
    for (std::size_t i = 0;; ++i) {
        EVENT::Event0_base* callback = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (i >= m_take_back_callbacks.size())
                break;
            callback = m_take_back_callbacks[i].get();
        }
        callback->handle();
    }
    {
        std::lock_guard<std::mutex> wake(m_wake_lock);
        m_lapse_pending = false;
    }
    m_wake.notify_all();
}

void Mesh_cluster_manager::Impl::reset_stream(Peer* peer)
{
    peer->next_sequence = 1;
    peer->unacked.clear();
    peer->queued_bytes = 0;
    peer->acked = 0;
    peer->sent_upto = 0;
    peer->expected = 1;
    peer->early.clear();
    peer->early_bytes = 0;
    peer->ack_due = false;
    peer->unacknowledged_bytes = 0;
    peer->over_limit = false;
}

void Mesh_cluster_manager::Impl::close_link(std::unique_ptr<Link> link)
{
    if (!link)
        return;
    if (link->socket) {
        link->socket->disable_read_callback();
        link->socket->disable_write_callback();
        if (link->socket->get_fd() >= 0)
            shutdown(link->socket->get_fd(), SHUT_RDWR);
    }
    // Not deleted here: this may run inside the link's own socket callback.
    m_graveyard.push_back(std::move(link));
    m_reap_deferred.signal();
}

void Mesh_cluster_manager::Impl::reap()
{
    std::vector<std::unique_ptr<Link>> dead;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        dead.swap(m_graveyard);
    }
}

void Mesh_cluster_manager::Impl::drop_peer(std::uint32_t id)
{
    auto found = m_peers.find(id);
    if (found == m_peers.end())
        return;
    close_link(std::move(found->second.link));
    m_peers.erase(found);
    m_connected.erase(id);
    drop_unopened_from(id);
}

void Mesh_cluster_manager::Impl::drop_unopened_from(std::uint32_t id)
{
    for (auto it = m_channels.begin(); it != m_channels.end();) {
        Mesh_channel* channel = it->second.get();
        if (channel->opened()) {
            ++it;
            continue;
        }
        std::size_t count = 0;
        std::uint64_t bytes = 0;
        channel->drop_from(id, &count, &bytes);
        m_unopened_messages -= count;
        m_unopened_bytes -= bytes;
        if (channel->held() == 0) {
            forget_maker(channel);
            it = m_channels.erase(it);
            continue;
        }
        if (channel->maker() == id)
            channel->set_maker(0);
        ++it;
    }
}

void Mesh_cluster_manager::Impl::snapshot_arrived()
{
    take_in_lapse();
    std::vector<std::uint32_t> returning;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_snapshot_ready)
            return;
        m_snapshot_ready = false;
        std::map<std::uint32_t, Member_record> members = std::move(m_snapshot);
        m_snapshot.clear();
        m_filed = std::move(m_snapshot_filed);
        m_snapshot_filed.clear();
        std::vector<std::uint32_t> gone;
        for (auto& entry : m_peers) {
            auto now_there = members.find(entry.first);
            if (now_there == members.end() ||
                now_there->second.incarnation != entry.second.record.incarnation)
                gone.push_back(entry.first);
        }
        for (std::uint32_t id : gone)
            drop_peer(id);
        for (auto& entry : members) {
            if (entry.first == m_own_id)
                continue;
            Peer& peer = m_peers[entry.first];
            peer.id = entry.first;
            peer.record = entry.second;
        }
        // A host that came back with a new incarnation is a new member: its leave is told
        // before its join. Each leave is followed by its own join before the next host's
        // leave: a synchronizer awaiting the others' reports must not see them all gone at
        // once, as one taken back after it hung does when they renewed their records
        // meanwhile, and end its recovery with no report at all.
        for (std::uint32_t id : gone)
            if (members.count(id) && m_members.count(id))
                returning.push_back(id);
        m_members = members;
        m_synchronizer = synchronizer_of(m_members);
        const double now = TIME::get_monotonic_time();
        for (auto& entry : m_peers)
            if (m_members.count(entry.first) &&
                std::find(returning.begin(), returning.end(), entry.first) == returning.end())
                dial(&entry.second, now);
    }
    reconcile();
    for (std::uint32_t id : returning) {
        // The join goes with the record the leave was told for: told as one whose join
        // follows, the leave keeps the managers awaiting the host's report, and a join that
        // did not follow would keep them awaiting it for ever. Should the host be gone by
        // then, the next snapshot tells its leave as a plain one.
        Member_record record;
        for (bool joined : {false, true}) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (!joined) {
                    auto peer = m_peers.find(id);
                    if (peer == m_peers.end())
                        break;
                    record = peer->second.record;
                    m_members.erase(id);
                } else {
                    m_members[id] = record;
                }
                m_synchronizer = synchronizer_of(m_members);
                m_returning = joined ? 0 : id;
            }
            reconcile();
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_returning = 0;
    }
    // A peer that is no member yet (one whose join a callback above held up) joins now.
    bool again = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& entry : m_peers)
            again = again || !m_members.count(entry.first);
        if (again) {
            for (auto& entry : m_peers)
                m_members[entry.first] = entry.second.record;
            m_synchronizer = synchronizer_of(m_members);
        }
    }
    if (again)
        reconcile();
}

void Mesh_cluster_manager::Impl::reconcile()
{
    // One call at a time, outside the lock: a callback may add callbacks or send.
    for (;;) {
        CLUSTER::Host_callback* host_callback = nullptr;
        EVENT::Event0_base* plain_callback = nullptr;
        std::uint32_t host = 0;
        bool joined = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            std::set<std::uint32_t> members;
            for (auto& entry : m_members)
                members.insert(entry.first);
            std::set<std::uint32_t> connected = m_connected;
            if (m_members.count(m_own_id))
                connected.insert(m_own_id);
            auto find_change = [&](std::vector<Told<CLUSTER::Host_callback>>& list,
                                   const std::set<std::uint32_t>& wanted, bool own_first) {
                for (auto& told : list) {
                    for (std::uint32_t id : told.hosts)
                        if (!wanted.count(id)) {
                            told.hosts.erase(id);
                            host_callback = told.callback.get();
                            host = id;
                            joined = false;
                            return true;
                        }
                    if (own_first && wanted.count(m_own_id) && !told.hosts.count(m_own_id)) {
                        told.hosts.insert(m_own_id);
                        host_callback = told.callback.get();
                        host = m_own_id;
                        joined = true;
                        return true;
                    }
                    for (std::uint32_t id : wanted)
                        if (!told.hosts.count(id)) {
                            told.hosts.insert(id);
                            host_callback = told.callback.get();
                            host = id;
                            joined = true;
                            return true;
                        }
                }
                return false;
            };
            if (!find_change(m_membership, members, true) &&
                !find_change(m_cluster_membership, members, true) &&
                !find_change(m_connection, connected, true)) {
                for (auto& told : m_synchronizer_callbacks)
                    if (m_synchronizer != 0 && told.synchronizer != m_synchronizer) {
                        told.synchronizer = m_synchronizer;
                        plain_callback = told.callback.get();
                        break;
                    }
            }
        }
        if (host_callback)
            host_callback->handle(host, joined);
        else if (plain_callback)
            plain_callback->handle();
        else
            return;
    }
}

void Mesh_cluster_manager::Impl::dial(Peer* peer, double now)
{
    // The higher id dials: a pair of hosts keeps one stream.
    if (peer->link || peer->id >= m_own_id || now < peer->next_dial || !m_started)
        return;
    MSG::Address address;
    std::string text = peer->record.address;
    if (text.find(':') != std::string::npos)
        text = "[" + text + "]";
    text += ":" + std::to_string(peer->record.port);
    if (address.set_from_string(text.c_str()) != 0 ||
        (address.get_ip_version() != MSG::IP_V4 && address.get_ip_version() != MSG::IP_V6)) {
        peer->next_dial = now + REDIAL_AFTER;
        return;
    }
    const int fd = socket(address.get_ip_version() == MSG::IP_V6 ? AF_INET6 : AF_INET,
                          SOCK_STREAM, 0);
    if (fd < 0 || !set_nonblocking(fd)) {
        if (fd >= 0)
            close(fd);
        peer->next_dial = now + REDIAL_AFTER;
        return;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, address.get_sockaddr(), address.get_sockaddr_length()) != 0 &&
        errno != EINPROGRESS) {
        close(fd);
        peer->next_dial = now + REDIAL_AFTER;
        return;
    }
    std::unique_ptr<Link> link(new Link);
    link->impl = this;
    link->socket.reset(new MSG::Socket(m_selector));
    if (!link->socket->set_fd(fd)) {
        close(fd);
        peer->next_dial = now + REDIAL_AFTER;
        return;
    }
    link->connecting = true;
    link->outgoing = true;
    link->reader.set_max_length(HANDSHAKE_FRAME_LIMIT);
    link->peer_id = peer->id;
    link->started = now;
    const std::uint64_t incarnation = peer->record.incarnation;
    const std::uint32_t expected = peer->id;
    link->handshake.reset(new Handshake(
        Handshake::CONNECTOR, m_options.secret, m_options.cluster_name, m_own_id, m_incarnation,
        [expected, incarnation](std::uint32_t id, std::uint64_t peer_incarnation) {
            return id == expected && peer_incarnation == incarnation;
        }));
    Link* raw = link.get();
    link->socket->set_read_callback(new EVENT::Event0<Link>(raw, &Link::on_read));
    link->socket->set_write_callback(new EVENT::Event0<Link>(raw, &Link::on_write));
    link->socket->enable_write_callback();
    peer->link = std::move(link);
}

void Mesh_cluster_manager::Impl::accept_ready()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (int turn = 0; turn < MAX_ACCEPTS_PER_TURN; ++turn) {
        sockaddr_storage from{};
        socklen_t from_length = sizeof from;
        const int fd = accept(m_listen->get_fd(), reinterpret_cast<sockaddr*>(&from), &from_length);
        if (fd < 0)
            return;
        if (!set_nonblocking(fd)) {
            close(fd);
            continue;
        }
        std::string source;
        if (from.ss_family == AF_INET)
            source.assign(reinterpret_cast<const char*>(
                              &reinterpret_cast<const sockaddr_in*>(&from)->sin_addr),
                          sizeof(in_addr));
        else if (from.ss_family == AF_INET6)
            source.assign(reinterpret_cast<const char*>(
                              &reinterpret_cast<const sockaddr_in6*>(&from)->sin6_addr),
                          sizeof(in6_addr));
        const std::size_t same = static_cast<std::size_t>(
            std::count_if(m_pending.begin(), m_pending.end(),
                          [&source](const std::unique_ptr<Link>& l) { return l->source == source; }));
        if (same >= MAX_PENDING_PER_ADDRESS || (m_pending.size() >= MAX_PENDING && !make_room())) {
            close(fd);
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::unique_ptr<Link> link(new Link);
        link->impl = this;
        link->reader.set_max_length(HANDSHAKE_FRAME_LIMIT);
        link->socket.reset(new MSG::Socket(m_selector));
        if (!link->socket->set_fd(fd)) {
            close(fd);
            continue;
        }
        link->started = TIME::get_monotonic_time();
        link->source = source;
        link->handshake.reset(new Handshake(
            Handshake::ACCEPTOR, m_options.secret, m_options.cluster_name, m_own_id, m_incarnation,
            [this](std::uint32_t id, std::uint64_t incarnation) {
                // Only members heard of in etcd, and only those that dial this host.
                auto found = m_members.find(id);
                return id > m_own_id && found != m_members.end() &&
                       found->second.incarnation == incarnation;
            }));
        Link* raw = link.get();
        link->socket->set_read_callback(new EVENT::Event0<Link>(raw, &Link::on_read));
        link->socket->set_write_callback(new EVENT::Event0<Link>(raw, &Link::on_write));
        link->socket->enable_read_callback();
        m_pending.push_back(std::move(link));
    }
}

bool Mesh_cluster_manager::Impl::make_room()
{
    // A host that dials sends its greeting at once and is answered within a turn or two;
    // strangers from many addresses can keep every slot with streams that never greet. So a
    // new stream takes the slot of the oldest one that has not greeted yet: the greeting names
    // a member, and its incarnation, which only etcd tells.
    auto oldest = m_pending.end();
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
        if ((*it)->handshake && (*it)->handshake->get_peer_id() == 0 &&
            (oldest == m_pending.end() || (*it)->started < (*oldest)->started))
            oldest = it;
    if (oldest == m_pending.end())
        return false;
    std::unique_ptr<Link> gone = std::move(*oldest);
    m_pending.erase(oldest);
    close_link(std::move(gone));
    return true;
}

Mesh_cluster_manager::Impl::Peer* Mesh_cluster_manager::Impl::peer_of(Link* link)
{
    if (!link->admitted)
        return nullptr;
    auto found = m_peers.find(link->peer_id);
    if (found == m_peers.end() || found->second.link.get() != link)
        return nullptr;
    return &found->second;
}

void Mesh_cluster_manager::Impl::fail_link(Link* link, const std::string& reason)
{
    if (!reason.empty())
        log_debug("Closing a link to another host: %s", reason);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
        if (it->get() == link) {
            std::unique_ptr<Link> gone = std::move(*it);
            m_pending.erase(it);
            close_link(std::move(gone));
            return;
        }
    for (auto& entry : m_peers)
        if (entry.second.link.get() == link) {
            close_link(std::move(entry.second.link));
            entry.second.next_dial = TIME::get_monotonic_time() + REDIAL_AFTER;
            return;
        }
}

void Mesh_cluster_manager::Impl::admit(Link* link)
{
    const std::uint32_t id = link->handshake->get_peer_id();
    auto found = m_peers.find(id);
    if (found == m_peers.end()) {
        fail_link(link, "the admitted host is no member any more");
        return;
    }
    Peer& peer = found->second;
    if (!link->outgoing) {
        std::unique_ptr<Link> owned;
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
            if (it->get() == link) {
                owned = std::move(*it);
                m_pending.erase(it);
                break;
            }
        if (!owned)
            return;
        // A new stream from a host replaces the one it had: that one broke on its side.
        close_link(std::move(peer.link));
        peer.link = std::move(owned);
    }
    link->admitted = true;
    link->peer_id = id;
    link->handshake.reset();
    link->reader.set_max_length(MAX_FRAME_LENGTH);
    // Whatever the other side has not acknowledged goes again on the new stream.
    peer.sent_upto = peer.acked;
    peer.last_progress = TIME::get_monotonic_time();
    peer.ack_due = true;
    m_connected.insert(id);
    m_reconcile_deferred.signal();
    pump(&peer, TIME::get_monotonic_time(), true);
}

void Mesh_cluster_manager::Impl::write_out(Link* link)
{
    while (link->out_position < link->out.size()) {
        const ssize_t n = ::send(link->socket->get_fd(), link->out.data() + link->out_position,
                                 link->out.size() - link->out_position, MSG_NOSIGNAL);
        if (n > 0) {
            link->out_position += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            link->socket->enable_write_callback();
            return;
        }
        fail_link(link, std::string("write failed: ") + std::strerror(errno));
        return;
    }
    link->out.clear();
    link->out_position = 0;
    if (!link->connecting)
        link->socket->disable_write_callback();
}

void Mesh_cluster_manager::Impl::pump(Peer* peer, double now, bool ack_anyway)
{
    Link* link = peer->link.get();
    if (gather(peer, now, ack_anyway) && link->out_position < link->out.size())
        write_out(link);
}

bool Mesh_cluster_manager::Impl::write_directly(Peer* peer, double now)
{
    Link* link = peer->link.get();
    if (!link || !link->admitted || link->out_position < link->out.size())
        return false;
    gather(peer, now, false);
    while (link->out_position < link->out.size()) {
        const ssize_t n = ::send(link->socket->get_fd(), link->out.data() + link->out_position,
                                 link->out.size() - link->out_position, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        link->out_position += static_cast<std::size_t>(n);
    }
    link->out.clear();
    link->out_position = 0;
    return true;
}

bool Mesh_cluster_manager::Impl::gather(Peer* peer, double now, bool ack_anyway)
{
    Link* link = peer->link.get();
    if (!link || !link->admitted)
        return false;
    const std::size_t before = link->out.size();
    if (!peer->unacked.empty() && peer->sent_upto < peer->unacked.front().sequence - 1)
        peer->sent_upto = peer->unacked.front().sequence - 1;
    if (peer->sent_upto == peer->acked)
        peer->last_progress = now;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    while (!peer->unacked.empty() && link->out.size() - link->out_position < LINK_BUFFER) {
        const std::uint64_t first = peer->unacked.front().sequence;
        const std::uint64_t index = peer->sent_upto + 1 - first;
        if (index >= peer->unacked.size())
            break;
        const Out_frame& frame = peer->unacked[static_cast<std::size_t>(index)];
        if (frame.ready_at > now)
            break;
        peer->sent_upto = frame.sequence;
        if (m_hook.loss > 0 && chance(m_random) < m_hook.loss)
            continue;
        link->out += frame.frame;
        if (m_hook.duplicate > 0 && chance(m_random) < m_hook.duplicate)
            link->out += frame.frame;
    }
    // An acknowledgement of its own would wake the other host once more for every message
    // it sent (a broadcast answered by every host): it rides with the next frames, or goes
    // with the tick or once much is unacknowledged.
    if (peer->ack_due && (ack_anyway || link->out.size() > before ||
                          peer->unacknowledged_bytes >= ACK_AFTER_BYTES)) {
        link->out += make_ack_frame(peer->expected - 1);
        peer->ack_due = false;
        peer->unacknowledged_bytes = 0;
    }
    return true;
}

void Mesh_cluster_manager::Impl::link_writable(Link* link)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (link->connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(link->socket->get_fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
            error != 0) {
            fail_link(link, std::string("connect failed: ") + std::strerror(error));
            return;
        }
        link->connecting = false;
        link->out += link->handshake->start();
        if (link->handshake->get_state() == Handshake::FAILED) {
            fail_link(link, link->handshake->get_failure());
            return;
        }
        link->socket->enable_read_callback();
    }
    write_out(link);
    if (Peer* peer = peer_of(link))
        pump(peer, TIME::get_monotonic_time());
}

void Mesh_cluster_manager::Impl::link_readable(Link* link)
{
    std::lock_guard<std::mutex> guard(m_lock);
    char buffer[65536];
    bool closed = false;
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = recv(link->socket->get_fd(), buffer, sizeof buffer, 0);
        if (n > 0) {
            link->reader.feed(buffer, static_cast<std::size_t>(n));
            if (static_cast<std::size_t>(n) < sizeof buffer)
                break;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            break;
        closed = true;
        break;
    }
    std::uint8_t type = 0;
    std::string payload;
    // The link may close while frames are handled: look it up again each time.
    for (;;) {
        const Frame_reader::Status status = link->reader.next(&type, &payload);
        if (status == Frame_reader::NEED_MORE)
            break;
        if (status == Frame_reader::BAD) {
            fail_link(link, link->reader.error());
            return;
        }
        bool alive = false;
        for (auto& l : m_pending)
            alive = alive || l.get() == link;
        for (auto& entry : m_peers)
            alive = alive || entry.second.link.get() == link;
        if (!alive)
            return;
        handle_frame(link, type, payload);
    }
    bool alive = false;
    for (auto& l : m_pending)
        alive = alive || l.get() == link;
    for (auto& entry : m_peers)
        alive = alive || entry.second.link.get() == link;
    if (!alive)
        return;
    if (closed) {
        fail_link(link, "the other host closed the stream");
        return;
    }
    // Written after the channels' callbacks ran (they come first among the deferred ones):
    // the acknowledgement goes in one write with the answers they send, instead of a frame
    // of its own that wakes the other host once more.
    if (Peer* peer = peer_of(link)) {
        if (std::find(m_answer_first.begin(), m_answer_first.end(), peer->id) ==
            m_answer_first.end())
            m_answer_first.push_back(peer->id);
        m_flush_deferred.signal();
    }
}

void Mesh_cluster_manager::Impl::handle_frame(Link* link, std::uint8_t type,
                                              const std::string& payload)
{
    if (!link->admitted) {
        std::string answer;
        const Handshake::State state = link->handshake->receive(type, payload, &answer);
        link->out += answer;
        if (state == Handshake::FAILED) {
            log_warning("A host was refused: %s", link->handshake->get_failure());
            // The answer (if any) is not sent: a refused host learns nothing.
            fail_link(link, std::string());
            return;
        }
        if (!answer.empty())
            write_out(link);
        if (state == Handshake::ADMITTED)
            admit(link);
        return;
    }
    Peer* peer = peer_of(link);
    if (!peer)
        return;
    std::string error;
    if (type == FRAME_ACK) {
        std::uint64_t sequence = 0;
        if (!parse_ack(payload, &sequence, &error)) {
            fail_link(link, error);
            return;
        }
        if (sequence >= peer->next_sequence) {
            fail_link(link, "the other host acknowledged what was never sent");
            return;
        }
        if (sequence > peer->acked) {
            while (!peer->unacked.empty() && peer->unacked.front().sequence <= sequence) {
                peer->queued_bytes -= peer->unacked.front().frame.size();
                peer->unacked.pop_front();
            }
            peer->acked = sequence;
            if (peer->sent_upto < sequence)
                peer->sent_upto = sequence;
            peer->last_progress = TIME::get_monotonic_time();
            if (peer->over_limit && peer->queued_bytes < m_options.queue_limit / 2) {
                peer->over_limit = false;
                writable_again();
            }
        }
        return;
    }
    if (type != FRAME_DATA) {
        fail_link(link, "a frame of unknown type " + std::to_string(type));
        return;
    }
    Data_header header;
    std::size_t offset = 0;
    if (!parse_data(payload, &header, &offset, &error)) {
        fail_link(link, error);
        return;
    }
    peer->ack_due = true;
    peer->unacknowledged_bytes += payload.size();
    if (header.sequence < peer->expected)
        return; // a duplicate
    if (header.sequence > peer->expected) {
        // After a gap: kept (within bounds) until the sender fills the gap.
        if (peer->early.size() < MAX_EARLY_FRAMES &&
            peer->early_bytes + payload.size() <= m_options.queue_limit &&
            peer->early.emplace(header.sequence, payload).second)
            peer->early_bytes += payload.size();
        return;
    }
    deliver(peer, payload);
    ++peer->expected;
    while (!peer->early.empty() && peer->early.begin()->first <= peer->expected) {
        auto first = peer->early.begin();
        if (first->first == peer->expected) {
            deliver(peer, first->second);
            ++peer->expected;
        }
        peer->early_bytes -= first->second.size();
        peer->early.erase(first);
    }
}

void Mesh_cluster_manager::Impl::deliver(Peer* peer, const std::string& payload)
{
    Data_header header;
    std::size_t offset = 0;
    std::string error;
    if (!parse_data(payload, &header, &offset, &error))
        return;
    const std::uint32_t host = header.kind == MESSAGE_UNICAST ? peer->id : 0;
    auto key = std::make_tuple(header.kind, header.channel, host);
    const std::size_t size = payload.size() - offset;
    auto found = m_channels.find(key);
    const bool absent = found == m_channels.end();
    if (absent || !found->second->opened()) {
        if (!hold_unopened(peer, header.kind, header.channel, absent, size))
            return;
        if (absent) {
            found = m_channels
                        .emplace(key, std::unique_ptr<Mesh_channel>(new Mesh_channel(
                                          this, m_selector, header.kind, header.channel, host)))
                        .first;
            found->second->set_maker(peer->id);
            ++peer->unopened_made;
        }
        ++m_unopened_messages;
        m_unopened_bytes += size;
    }
    std::unique_ptr<Mesh_channel>& slot = found->second;
    MSG::Iovector* message = MSG::Iovector::create(1, size);
    if (size)
        std::memcpy(message->data(0), payload.data() + offset, size);
    slot->deliver(message, peer->id);
}

void Mesh_cluster_manager::Impl::forget_maker(Mesh_channel* channel)
{
    auto maker = m_peers.find(channel->maker());
    if (maker != m_peers.end() && maker->second.unopened_made > 0)
        --maker->second.unopened_made;
    channel->set_maker(0);
}

bool Mesh_cluster_manager::Impl::hold_unopened(Peer* peer, std::uint8_t kind,
                                               std::uint32_t number, bool absent,
                                               std::uint64_t size)
{
    if (m_unopened_messages < MAX_UNOPENED_MESSAGES &&
        m_unopened_bytes + size <= MAX_UNOPENED_BYTES &&
        (!absent || peer->unopened_made < MAX_UNOPENED_CHANNELS_PER_PEER))
        return true;
    const char* what = kind == MESSAGE_UNICAST  ? ""
                       : kind == MESSAGE_GLOBAL ? "global "
                                                : "cluster ";
    if (peer->drops_told.size() < MAX_DROPS_TOLD_PER_PEER) {
        if (peer->drops_told.emplace(kind, number).second)
            log_debug("%s",
                      "Messages from host " + std::to_string(peer->id) + " for " + what +
                          "channel " + std::to_string(number) +
                          ", not opened on this host, are dropped: it holds as much as it "
                          "keeps for channels nobody opened.");
    } else if (!peer->more_drops_told) {
        peer->more_drops_told = true;
        log_debug("%s", "Messages from host " + std::to_string(peer->id) +
                            " for more channels not opened on this host are dropped; they are "
                            "not named.");
    }
    return false;
}

void Mesh_cluster_manager::Impl::writable_again()
{
    for (auto& entry : m_channels)
        entry.second->writable();
}

void Mesh_cluster_manager::Impl::flush_all()
{
    std::lock_guard<std::mutex> guard(m_lock);
    const double now = TIME::get_monotonic_time();
    // A broadcast answering one host's request reaches that host first, not after one write
    // to every host of a lower id.
    std::vector<std::uint32_t> first;
    first.swap(m_answer_first);
    for (std::uint32_t id : first) {
        auto found = m_peers.find(id);
        if (found != m_peers.end())
            pump(&found->second, now);
    }
    for (auto& entry : m_peers)
        if (std::find(first.begin(), first.end(), entry.first) == first.end())
            pump(&entry.second, now);
}

void Mesh_cluster_manager::Impl::tick()
{
    std::lock_guard<std::mutex> guard(m_lock);
    const double now = TIME::get_monotonic_time();
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (now - (*it)->started > HANDSHAKE_LIMIT) {
            std::unique_ptr<Link> gone = std::move(*it);
            it = m_pending.erase(it);
            close_link(std::move(gone));
        } else {
            ++it;
        }
    }
    for (auto& entry : m_peers) {
        Peer& peer = entry.second;
        if (peer.link && !peer.link->admitted && now - peer.link->started > HANDSHAKE_LIMIT) {
            close_link(std::move(peer.link));
            peer.next_dial = now + REDIAL_AFTER;
        }
        if (!peer.link && m_members.count(peer.id))
            dial(&peer, now);
        if (peer.link && peer.link->admitted && !peer.unacked.empty() &&
            peer.sent_upto >= peer.unacked.front().sequence &&
            now - peer.last_progress > RETRANSMIT_AFTER) {
            peer.sent_upto = peer.acked;
            peer.last_progress = now;
        }
        pump(&peer, now, true);
    }
}

std::vector<std::uint32_t> Mesh_cluster_manager::Impl::targets(std::uint8_t kind,
                                                               std::uint32_t host)
{
    std::vector<std::uint32_t> out;
    if (kind == MESSAGE_UNICAST) {
        if (m_peers.count(host))
            out.push_back(host);
        return out;
    }
    for (auto& entry : m_peers)
        out.push_back(entry.first);
    return out;
}

bool Mesh_cluster_manager::Impl::can_send(std::uint8_t kind, std::uint32_t host)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (std::uint32_t id : targets(kind, host))
        if (m_peers[id].queued_bytes >= m_options.queue_limit)
            return false;
    return true;
}

bool Mesh_cluster_manager::Impl::send(std::uint8_t kind, std::uint32_t number, std::uint32_t host,
                                      MSG::Iovector* message, bool flush)
{
    if (!message)
        return true;
    const std::uint64_t size = message->total_size();
    if (size > MAX_MESSAGE_SIZE) {
        if (LOG::mod_log)
            LOG::mod_log->error(M_NET, LOG::ILogger::NET, 2,
                                "A message of %llu bytes is above the limit of %u and is not sent.",
                                static_cast<unsigned long long>(size),
                                static_cast<unsigned int>(MAX_MESSAGE_SIZE));
        return false;
    }
    std::string body;
    body.reserve(static_cast<std::size_t>(size));
    for (std::uint32_t part = 0; part < message->count(); ++part)
        body.append(message->data(part), static_cast<std::size_t>(message->size(part)));
    bool accepting = true;
    // The selector's own callbacks leave the writing to the flush that follows them, so that
    // what they send in one turn goes out together; so does a sender that has more to come
    // (a burst is written in few calls by the selector).
    const bool direct = flush && !m_selector->is_delivering();
    // Nothing queued (a host alone, or no host to send to): no flush to wake the selector for.
    bool hand_over = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const double now = TIME::get_monotonic_time();
        const double ready = now + m_hook.delay;
        for (std::uint32_t id : targets(kind, host)) {
            Peer& peer = m_peers[id];
            Data_header header{number, kind, peer.next_sequence++};
            Out_frame frame{header.sequence, make_data_frame(header, body.data(), body.size()),
                            ready};
            peer.queued_bytes += frame.frame.size();
            peer.unacked.push_back(std::move(frame));
            if (peer.queued_bytes >= m_options.queue_limit) {
                peer.over_limit = true;
                accepting = false;
            }
            if (!direct || !write_directly(&peer, now))
                hand_over = true;
        }
    }
    if (hand_over)
        m_flush_deferred.signal();
    return accepting;
}

Mesh_channel* Mesh_cluster_manager::Impl::channel(std::uint8_t kind, std::uint32_t number,
                                                  std::uint32_t host)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::unique_ptr<Mesh_channel>& slot = m_channels[std::make_tuple(kind, number, host)];
    if (!slot)
        slot.reset(new Mesh_channel(this, m_selector, kind, number, host));
    if (!slot->opened()) {
        // What was held for it is the reader's now, no longer counted against the bounds.
        m_unopened_messages -= slot->held();
        m_unopened_bytes -= slot->held_bytes();
        forget_maker(slot.get());
        slot->open();
    }
    return slot.get();
}

// --- the manager --------------------------------------------------------------------------

Mesh_cluster_manager::Mesh_cluster_manager(MSG::Selector_impl* selector,
                                           const Mesh_options& options)
    : m_impl(new Impl(selector, options))
{
}

Mesh_cluster_manager::~Mesh_cluster_manager() = default;

int Mesh_cluster_manager::start()
{
    const int result = m_impl->start();
    if (result < 0 && LOG::mod_log)
        LOG::mod_log->error(M_NET, LOG::ILogger::NET, 3, "The host cannot join the cluster: %s",
                            m_impl->m_error.c_str());
    return result;
}

NET::Channel* Mesh_cluster_manager::get_global_channel(unsigned int channel)
{
    return m_impl->channel(MESSAGE_GLOBAL, channel, 0);
}

NET::Channel* Mesh_cluster_manager::get_cluster_channel(unsigned int channel)
{
    return m_impl->channel(MESSAGE_CLUSTER, channel, 0);
}

NET::Channel* Mesh_cluster_manager::get_channel(unsigned int channel, unsigned int host)
{
    if (host == 0 || host == get_own_id())
        return nullptr;
    return m_impl->channel(MESSAGE_UNICAST, channel, host);
}

unsigned int Mesh_cluster_manager::get_own_id()
{
    return m_impl->m_own_id.load();
}

unsigned int Mesh_cluster_manager::get_global_synchronizer_id()
{
    std::lock_guard<std::mutex> guard(m_impl->m_lock);
    return m_impl->m_synchronizer;
}

unsigned int Mesh_cluster_manager::get_cluster_synchronizer_id()
{
    return get_global_synchronizer_id();
}

bool Mesh_cluster_manager::is_in_our_cluster(unsigned int host)
{
    std::lock_guard<std::mutex> guard(m_impl->m_lock);
    return m_impl->m_members.count(host) != 0;
}

TIME::Time Mesh_cluster_manager::get_synchronized_time()
{
    // The hosts' clocks are kept in step by the system (NTP).
    return TIME::get_time();
}

void Mesh_cluster_manager::set_host_property(const char* name, const char* value)
{
    if (!name)
        return;
    const std::string text = value ? value : "";
    if (!is_valid_property(name, text)) {
        log_warning("The host property \"%s\" is not kept: its name or value is not valid.", name);
        return;
    }
    std::lock_guard<std::mutex> guard(m_impl->m_lock);
    m_impl->m_own_record.properties[name] = text;
    m_impl->m_own_dirty = true;
}

const char* Mesh_cluster_manager::get_host_property(unsigned int host, const char* name)
{
    if (!name)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_impl->m_lock);
    const Member_record* record = nullptr;
    if (host == m_impl->m_own_id && host != 0) {
        record = &m_impl->m_own_record;
    } else {
        auto found = m_impl->m_members.find(host);
        if (found == m_impl->m_members.end())
            return nullptr;
        record = &found->second;
    }
    auto property = record->properties.find(name);
    if (property == record->properties.end())
        return nullptr;
    // Interned, so the text stays valid whatever later lists bring.
    return m_impl->m_interned.insert(property->second).first->c_str();
}

bool Mesh_cluster_manager::is_network_active()
{
    std::lock_guard<std::mutex> guard(m_impl->m_lock);
    return m_impl->m_started;
}

void Mesh_cluster_manager::add_connection_callback(CLUSTER::Host_callback* callback)
{
    {
        std::lock_guard<std::mutex> guard(m_impl->m_lock);
        m_impl->m_connection.emplace_back();
        m_impl->m_connection.back().callback.reset(callback);
    }
    m_impl->m_reconcile_deferred.signal();
}

void Mesh_cluster_manager::add_membership_callback(CLUSTER::Host_callback* callback)
{
    {
        std::lock_guard<std::mutex> guard(m_impl->m_lock);
        m_impl->m_membership.emplace_back();
        m_impl->m_membership.back().callback.reset(callback);
    }
    m_impl->m_reconcile_deferred.signal();
}

void Mesh_cluster_manager::add_synchronizer_callback(EVENT::Event0_base* callback)
{
    {
        std::lock_guard<std::mutex> guard(m_impl->m_lock);
        m_impl->m_synchronizer_callbacks.emplace_back();
        m_impl->m_synchronizer_callbacks.back().callback.reset(callback);
    }
    m_impl->m_reconcile_deferred.signal();
}

void Mesh_cluster_manager::add_cluster_membership_callback(CLUSTER::Host_callback* callback)
{
    {
        std::lock_guard<std::mutex> guard(m_impl->m_lock);
        m_impl->m_cluster_membership.emplace_back();
        m_impl->m_cluster_membership.back().callback.reset(callback);
    }
    m_impl->m_reconcile_deferred.signal();
}

bool Mesh_cluster_manager::is_alone_confirmed()
{
    return m_impl->m_alone_confirmed.load();
}

unsigned int Mesh_cluster_manager::get_longest_member(unsigned int except)
{
    std::lock_guard<std::mutex> guard(m_impl->m_lock);
    unsigned int longest = 0;
    std::int64_t earliest = 0;
    for (const auto& entry : m_impl->m_filed)
        if (entry.first != except && m_impl->m_members.count(entry.first) &&
            (longest == 0 || entry.second < earliest)) {
            longest = entry.first;
            earliest = entry.second;
        }
    return longest;
}

bool Mesh_cluster_manager::is_returning(unsigned int host)
{
    std::lock_guard<std::mutex> guard(m_impl->m_lock);
    return host != 0 && m_impl->m_returning == host;
}

void Mesh_cluster_manager::add_take_back_callback(EVENT::Event0_base* callback)
{
    std::lock_guard<std::mutex> guard(m_impl->m_lock);
    m_impl->m_take_back_callbacks.emplace_back(callback);
}

void Mesh_cluster_manager::set_fault_hook(const Fault_hook& hook)
{
    std::lock_guard<std::mutex> guard(m_impl->m_lock);
    m_impl->m_hook = hook;
    m_impl->m_random.seed(hook.seed);
}

std::string Mesh_cluster_manager::get_error() const
{
    std::lock_guard<std::mutex> guard(m_impl->m_lock);
    return m_impl->m_error;
}

std::uint16_t Mesh_cluster_manager::get_listen_port() const
{
    return m_impl->m_port;
}

} // namespace MESH
} // namespace NET
} // namespace QV

/*
 * Carries the database's messages between this host and the cluster over three kinds of channel:
 * one per host, one to all hosts and one to the cluster. Whole messages go straight to a channel,
 * while entries are queued in a serializer and streamed in chunks as the channel signals that it
 * can take more. Received pieces of an entry are joined per sender and handed to the receiver as
 * one list; other messages pass to it as they are. The host records follow the cluster's
 * membership and connection callbacks, and whoever looks one up holds the host manager's lock
 * while using it. The thread begun by start() does the streaming, and the destructor ends it
 * before the records and channels go. Without a cluster the queries answer for a single host with
 * id 1.
 */
#include "sched/dbnet/dbnet_manager.h"

#include "sched/http/handlers.h"

#include "base/log/log.h"
#include "sched/dbnet/pdu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace QV {
namespace DBNET {

// --- dumper ---------------------------------------------------------------------------

MSG::Iovector* Dbnet_message_dumper::dump(MSG::Iovector* message)
{
    const char* text = Pdu::dump(message);
    MSG::Iovector* result = MSG::Iovector::create(1, 0);
    // strlen leaves the terminating zero out of the dumped text.
    result->set(0, text, std::strlen(text));
    return result;
}

// --- host -----------------------------------------------------------------------------

Host::Host(Host_manager* manager, std::uint32_t id, NET::Channel* channel,
           NET::Message_logger* logger, MSG::Selector_impl* selector)
    : m_manager(manager), m_id(id), m_channel(channel), m_deferred(selector)
{
    // The record of this host itself comes without a channel. It still counts in lookups and walks
    // over the hosts, but send() and transmit() pass it by.
    if (m_channel) {
        m_channel->set_read_callback(new EVENT::Event0<Host>(this, &Host::read_callback));
        m_channel->enable_read_callback();
        m_channel->set_write_callback(new EVENT::Event0<Host>(this, &Host::write_callback));
    }
    m_deferred.set_callback(new EVENT::Event0<Host>(this, &Host::deferred_write_callback));
    m_serializer.reset(
        new Net_serializer(m_channel, logger, id, NET::MESSAGE_UNICAST, &m_deferred));
}

Host::~Host()
{
    // The database's network thread may be streaming for this host right now: that ends
    // before the stream goes, and before the channel is left, so it enables nothing after.
    m_deferred.unsignal();
    if (m_channel) {
        // The channel outlives the record (the transport keeps it for the host's return) and
        // may still hold a write or read signal: nothing of it may reach this record.
        m_channel->disable_write_callback();
        m_channel->set_read_callback(nullptr);
        m_channel->set_write_callback(nullptr);
        m_channel->release();
    }
    m_serializer.reset();
    // The lists hold streams whose last piece has not come. A finished list was handed on and its
    // pointer cleared, so none is deleted twice.
    delete m_multicast_list;
    delete m_unicast_list;
}

// Reads until the channel is empty, because one signal may stand for several messages. Each
// message is unpinned once it is handled, so a receiver that keeps it longer needs a pin of its
// own.
void Host::read_callback()
{
    MSG::Iovector* message = nullptr;
    unsigned int sender = 0;
    while (m_channel && m_channel->receive(&message, &sender)) {
        m_manager->get_dbnet()->receive_unicast_pdu(message, sender);
        message->unpin();
    }
}

// Only passes the signal on: the chunk is sent later from the selector's loop, not from within the
// channel's callback.
void Host::write_callback()
{
    m_deferred.signal();
}

// While send_chunk() returns true the write callback stays on and the next signal brings the next
// chunk. On false it is turned off, or the channel would go on signalling with nothing to send.
void Host::deferred_write_callback()
{
    if (!m_serializer->send_chunk() && m_channel)
        m_channel->disable_write_callback();
}

// --- host manager ---------------------------------------------------------------------

Host_manager::Host_manager(Dbnet_manager* dbnet, CLUSTER::Cluster_manager* cluster,
                           MSG::Selector_impl* selector)
    : m_dbnet(dbnet), m_cluster(cluster), m_selector(selector)
{
    // Both callbacks may report the same host, in either order; create_host() and remove_host()
    // therefore accept a host that is already there or already gone.
    if (m_cluster) {
        m_cluster->add_connection_callback(new EVENT::Event2<Host_manager, unsigned int, bool>(
            this, &Host_manager::connection_callback));
        m_cluster->add_membership_callback(new EVENT::Event2<Host_manager, unsigned int, bool>(
            this, &Host_manager::membership_callback));
    }
}

Host_manager::~Host_manager()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_hosts.clear();
}

// Takes the lowest id in the ordered map, so with hosts 2 and 5 the answer is 2. The caller holds
// m_lock. When the map is empty the last value stays.
void Host_manager::update_oldest()
{
    if (!m_hosts.empty())
        m_oldest = m_hosts.begin()->first;
}

void Host_manager::membership_callback(unsigned int host, bool joined)
{
    // The synchronizer too: a host that joins as the synchronizer is sent the reports the
    // others owe it at once, before its link is up, and its channel holds them until then.
    if (!joined)
        remove_host(host);
    else
        create_host(host);
    // Locked only now, because create_host() and remove_host() take the same mutex themselves and
    // it is not recursive.
    std::lock_guard<std::mutex> guard(m_lock);
    update_oldest();
}

// A new connection also makes sure that the synchronizer has a record, and does so first: when
// host 3 connects under synchronizer 1, records 1 and 3 are created in that order.
void Host_manager::connection_callback(unsigned int host, bool connected)
{
    if (!connected) {
        remove_host(host);
        return;
    }
    const std::uint32_t synchronizer = m_cluster ? m_cluster->get_global_synchronizer_id() : 1;
    if (host != synchronizer)
        create_host(synchronizer);
    create_host(host);
}

// Does nothing for id 0, which stands for no single host, or for a host that has a record. The old
// record must stay, since it may hold queued entries and a half-received stream.
void Host_manager::create_host(std::uint32_t host)
{
    if (host == 0)
        return;
    // The check and the insertion share one lock, so two callbacks for the same host cannot both
    // create a record.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_hosts.count(host))
        return;
    NET::Channel* channel = nullptr;
    if (m_cluster && host != m_cluster->get_own_id())
        channel = m_cluster->get_channel(CLUSTER::CHANNEL_DATABASE, host);
    m_hosts[host].reset(new Host(this, host, channel, m_dbnet->get_logger(), m_selector));
}

void Host_manager::remove_host(std::uint32_t host)
{
    // Taken down outside the lock: the record waits for the network thread's streaming.
    std::unique_ptr<Host> gone;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_hosts.find(host);
        if (found == m_hosts.end())
            return;
        // Once the record is out of the map no lookup finds it, and users of an earlier lookup
        // held the lock until they were done. It is destroyed when the function returns, after the
        // guard's block has ended.
        gone = std::move(found->second);
        m_hosts.erase(found);
    }
}

// Takes no lock itself. The caller holds get_lock() for as long as it uses the pointer, because
// remove_host() may destroy the record as soon as the lock is free.
Host* Host_manager::find_host(std::uint32_t host)
{
    if (host == 0)
        return nullptr;
    auto found = m_hosts.find(host);
    return found == m_hosts.end() ? nullptr : found->second.get();
}

std::uint32_t Host_manager::get_host_count()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<std::uint32_t>(m_hosts.size());
}

std::uint32_t Host_manager::get_oldest_host()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_oldest;
}

// May return this host's own id, as it has a record too. With three hosts and a random number of
// 7, 7 % 3 = 1 picks the second lowest id. The test for an empty map also prevents a division by
// zero.
std::uint32_t Host_manager::get_random_host()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_hosts.empty())
        return 0;
    auto it = m_hosts.begin();
    std::advance(it, static_cast<std::size_t>(std::rand()) % m_hosts.size());
    return it->first;
}

// Finds the lowest id above the given one, or 0 at the end. Starting from 0, hosts 1, 3 and 7 are
// visited as 1, 3, 7, 0. The search goes by value, so a walk goes on correctly even if the host it
// stands on has left.
std::uint32_t Host_manager::get_next_host(std::uint32_t after)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_hosts.upper_bound(after);
    return found == m_hosts.end() ? 0 : found->first;
}

// --- manager --------------------------------------------------------------------------

class Dbnet_manager::Page_handler : public HTTP::Request_handler {
public:
    Page_handler(Dbnet_manager* manager, const std::string& url) : m_manager(manager), m_url(url) {}
    bool handle(HTTP::Connection* connection) override
    {
        HTTP::Request* request = connection ? connection->get_request() : nullptr;
        const char* url = request ? request->get_url() : nullptr;
        // Only the exact URL matches; for anything else false reports the request as not handled.
        if (!url || m_url != url)
            return false;
        return m_manager->dump_messages_page_handler(connection);
    }

private:
    Dbnet_manager* m_manager;
    std::string m_url;
};

Dbnet_manager::Dbnet_manager(CLUSTER::Cluster_manager* cluster, Message_receiver* receiver,
                             const char* page_prefix, HTTP::Server* server,
                             NET::Message_logger* logger)
    : m_cluster(cluster), m_receiver(receiver), m_msg_module(), m_selector(nullptr),
      m_logger(logger)
{
    // The selector comes first because the deferred signals and each host record are tied to it.
    m_selector = m_msg_module->create_selector();
    m_global_deferred.set_selector(m_selector);
    m_cluster_deferred.set_selector(m_selector);
    // m_hosts stays null without a cluster, and the query methods below use that to answer for a
    // lone host.
    if (m_cluster)
        m_hosts.reset(new Host_manager(this, m_cluster, m_selector));
    if (m_logger)
        m_logger->add_dumper(NET::PROTOCOL_DATABASE, new Dbnet_message_dumper);
    // A host alone has its page too: the menu links to it on every host.
    if (server)
        server->install_request_handler(
            new Page_handler(this, std::string(page_prefix ? page_prefix : "") + "dump_messages.html"));
    if (!m_cluster)
        return;
    m_global_channel = m_cluster->get_global_channel(CLUSTER::CHANNEL_DATABASE);
    if (m_global_channel) {
        m_global_channel->set_read_callback(
            new EVENT::Event0<Dbnet_manager>(this, &Dbnet_manager::global_read_callback));
        m_global_channel->set_write_callback(
            new EVENT::Event0<Dbnet_manager>(this, &Dbnet_manager::global_write_callback));
        m_global_deferred.set_callback(
            new EVENT::Event0<Dbnet_manager>(this, &Dbnet_manager::global_deferred_write_callback));
        // Reading is enabled only after the callbacks are set, so the first signal already finds
        // its handler.
        m_global_channel->enable_read_callback();
        m_global_serializer.reset(new Net_serializer(m_global_channel, m_logger, 0,
                                                     NET::MESSAGE_GLOBAL, &m_global_deferred));
    }
    // This channel gets no serializer: transmit() streams only to one host or to all, and the
    // cluster is sent whole messages through send_to_cluster().
    m_cluster_channel = m_cluster->get_cluster_channel(CLUSTER::CHANNEL_DATABASE);
    if (m_cluster_channel) {
        m_cluster_channel->set_read_callback(
            new EVENT::Event0<Dbnet_manager>(this, &Dbnet_manager::cluster_read_callback));
        m_cluster_channel->set_write_callback(
            new EVENT::Event0<Dbnet_manager>(this, &Dbnet_manager::cluster_write_callback));
        m_cluster_deferred.set_callback(new EVENT::Event0<Dbnet_manager>(
            this, &Dbnet_manager::cluster_deferred_write_callback));
        m_cluster_channel->enable_read_callback();
    }
}

Dbnet_manager::~Dbnet_manager()
{
    // The selector's thread runs the hosts' and the global serializer's streaming; it ends
    // before they go.
    m_selector->finish();
    // Waiting for a thread that never started would never end.
    if (m_started) {
        m_ended.wait();
        join();
    }
    // The records go while the selector still exists, because their deferred signals are tied to
    // it.
    m_hosts.reset();
    m_global_serializer.reset();
    if (m_global_channel) {
        // The callbacks point to this object, so they are taken off before the channel is
        // released.
        m_global_channel->set_read_callback(nullptr);
        m_global_channel->set_write_callback(nullptr);
        m_global_channel->release();
    }
    if (m_cluster_channel) {
        m_cluster_channel->set_read_callback(nullptr);
        m_cluster_channel->set_write_callback(nullptr);
        m_cluster_channel->release();
    }
    // The deferred signals are cleared and detached before the selector is deleted, and the
    // selector goes before the module that created it.
    m_global_deferred.unsignal();
    m_cluster_deferred.unsignal();
    m_global_deferred.set_selector(nullptr);
    m_cluster_deferred.set_selector(nullptr);
    delete m_selector;
    m_msg_module.reset();
}

// Notes success in m_started, which tells the destructor whether there is a thread to wait for.
int Dbnet_manager::start()
{
    const int result = THREAD::Thread::start();
    if (result == 0)
        m_started = true;
    return result;
}

// Runs on the new thread until finish() ends the loop, then signals m_ended, for which the
// destructor waits.
void Dbnet_manager::run()
{
    m_selector->loop();
    m_ended.signal();
}

// A host without a cluster is host 1. The synchronizer queries fall back to 1 as well, so a lone
// host counts as its own global synchronizer.
std::uint32_t Dbnet_manager::get_own_id()
{
    return m_cluster ? m_cluster->get_own_id() : 1;
}

bool Dbnet_manager::is_returning(std::uint32_t host)
{
    return m_cluster && m_cluster->is_returning(host);
}

bool Dbnet_manager::is_alone_confirmed()
{
    return !m_cluster || m_cluster->is_alone_confirmed();
}

std::uint32_t Dbnet_manager::get_global_synchronizer_id()
{
    return m_cluster ? m_cluster->get_global_synchronizer_id() : 1;
}

std::uint32_t Dbnet_manager::get_cluster_synchronizer_id()
{
    return m_cluster ? m_cluster->get_cluster_synchronizer_id() : 1;
}

bool Dbnet_manager::is_global_synchronizer()
{
    return get_own_id() == get_global_synchronizer_id();
}

bool Dbnet_manager::is_network_active()
{
    return m_cluster ? m_cluster->is_network_active() : false;
}

bool Dbnet_manager::is_in_our_cluster(std::uint32_t host)
{
    return m_cluster ? m_cluster->is_in_our_cluster(host) : host == 1;
}

bool Dbnet_manager::check_host_existing(std::uint32_t host)
{
    if (!m_hosts)
        return host == 1;
    // The lock covers only the lookup. The answer may be out of date by the time the caller acts
    // on it, so send() and transmit() look the host up again.
    std::lock_guard<std::mutex> guard(m_hosts->get_lock());
    return m_hosts->find_host(host) != nullptr;
}

// A member that the cluster names but that has no record here is reported as 0, the same as no
// member at all.
std::uint32_t Dbnet_manager::get_longest_member(std::uint32_t except)
{
    const std::uint32_t host = m_cluster ? m_cluster->get_longest_member(except) : 0;
    return host != 0 && check_host_existing(host) ? host : 0;
}

std::uint32_t Dbnet_manager::get_oldest_host()
{
    return m_hosts ? m_hosts->get_oldest_host() : 1;
}

std::uint32_t Dbnet_manager::get_random_host()
{
    return m_hosts ? m_hosts->get_random_host() : 1;
}

std::uint32_t Dbnet_manager::get_next_host(std::uint32_t after)
{
    // Keeps to the walk of Host_manager::get_next_host() with host 1 alone: 0 leads to 1, and 1
    // leads to 0, the end.
    if (!m_hosts)
        return after < 1 ? 1 : 0;
    return m_hosts->get_next_host(after);
}

std::uint32_t Dbnet_manager::get_nr_of_hosts()
{
    return m_hosts ? m_hosts->get_host_count() : 1;
}

void Dbnet_manager::log(MSG::Iovector* message, std::uint32_t host, NET::Message_type type,
                        bool sent)
{
    if (m_logger)
        m_logger->log(NET::PROTOCOL_DATABASE, message, host, type, sent);
}

// Id 0 sends to all hosts over the global channel. A message to a host without a record, or to
// this host itself, is dropped silently and not logged.
void Dbnet_manager::send(MSG::Iovector* message, std::uint32_t host, bool flush)
{
    if (!m_cluster || !message)
        return;
    if (host == 0) {
        if (!m_global_channel)
            return;
        log(message, 0, NET::MESSAGE_GLOBAL, true);
        m_global_channel->send(message, flush);
        return;
    }
    // Held across the send, so that remove_host() cannot release the channel meanwhile. The caller
    // must therefore not hold this lock already.
    std::lock_guard<std::mutex> guard(m_hosts->get_lock());
    Host* target = m_hosts->find_host(host);
    if (!target || !target->get_channel())
        return;
    log(message, host, NET::MESSAGE_UNICAST, true);
    target->get_channel()->send(message, flush);
}

void Dbnet_manager::send_to_cluster(MSG::Iovector* message, bool flush)
{
    if (!m_cluster || !m_cluster_channel || !message)
        return;
    log(message, 0, NET::MESSAGE_CLUSTER, true);
    m_cluster_channel->send(message, flush);
}

// Takes over the source in every case: either a serializer queues it or it is released here, so
// the caller must not use it afterwards on the strength of its own claim.
void Dbnet_manager::transmit(Entry_source* source, bool job, std::uint32_t host)
{
    if (!source)
        return;
    if (m_cluster) {
        if (host == 0) {
            if (m_global_serializer) {
                m_global_serializer->enqueue(source, job);
                return;
            }
        } else {
            // Keeps the record, and with it the serializer, alive until the source is queued.
            std::lock_guard<std::mutex> guard(m_hosts->get_lock());
            Host* target = m_hosts->find_host(host);
            if (target && target->get_channel()) {
                target->get_serializer()->enqueue(source, job);
                return;
            }
        }
    }
    // Reached without a cluster, without a global serializer, for an unknown host and for this
    // host itself.
    source->release();
}

void Dbnet_manager::handle_received(MSG::Iovector* message, std::uint32_t sender, bool multicast)
{
    // One byte is enough to read the type. A message too short even for that goes to the receiver
    // like any other type.
    const Pdu type(message, 1);
    if (type.is_complete() && type.get_type() == DATA_IND)
        data_ind_pdu_callback(message, sender, multicast);
    else if (m_receiver)
        m_receiver->receive_pdu(message, sender, multicast);
}

void Dbnet_manager::global_read_callback()
{
    MSG::Iovector* message = nullptr;
    unsigned int sender = 0;
    while (m_global_channel && m_global_channel->receive(&message, &sender)) {
        log(message, sender, NET::MESSAGE_GLOBAL, false);
        // The true marks the message as multicast, so its pieces join the sender's multicast
        // stream and not the unicast one.
        handle_received(message, sender, true);
        message->unpin();
    }
}

void Dbnet_manager::cluster_read_callback()
{
    MSG::Iovector* message = nullptr;
    unsigned int sender = 0;
    while (m_cluster_channel && m_cluster_channel->receive(&message, &sender)) {
        handle_received(message, sender, true);
        log(message, sender, NET::MESSAGE_CLUSTER, false);
        message->unpin();
    }
}

void Dbnet_manager::receive_unicast_pdu(MSG::Iovector* message, std::uint32_t sender)
{
    log(message, sender, NET::MESSAGE_UNICAST, false);
    handle_received(message, sender, false);
}

namespace {
// The format must take exactly one unsigned value, the host id.
void debug_cut_stream(const char* format, std::uint32_t host)
{
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_MSG, LOG::ILogger::NET, format, host);
}
} // namespace

// Adds one piece of an entry to the sender's stream and, with the last piece, hands the whole list
// to the receiver. Each sender has one stream for multicast and one for unicast, so pieces
// arriving in turns do not mix. Pieces are dropped when there is no cluster, the header is
// incomplete or the sender has no record.
void Dbnet_manager::data_ind_pdu_callback(MSG::Iovector* message, std::uint32_t sender,
                                          bool multicast)
{
    const Pdu header(message, DATA_IND_HEADER_SIZE);
    if (!header.is_complete() || !m_hosts)
        return;
    Message_list* complete = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_hosts->get_lock());
        Host* host = m_hosts->find_host(sender);
        if (!host)
            return;
        // Both are references: the assignments below change the host's own list and the stored
        // count, which the lock protects.
        Message_list*& list = host->list_for(multicast);
        std::uint64_t& bytes = m_stream_bytes[multicast ? 1 : 0][sender];
        // Where the link to the sender started afresh (one of the two was dropped and taken
        // back), the stream was cut inside an entry: neither part may pass for a whole one.
        if (header.get_u8(20) & DATA_FLAG_FIRST) {
            // Remembers that this sender marks the start of its entries. Only then does a piece
            // without the mark and without a list prove that a start was lost; from other senders
            // such a piece begins a stream.
            m_marking_hosts.insert(sender);
            if (list) {
                debug_cut_stream("the end of an element from host %u was lost; it is dropped",
                                 sender);
                delete list;
                list = nullptr;
            }
        } else if (!list && m_marking_hosts.count(sender)) {
            debug_cut_stream("the start of an element from host %u was lost; it is dropped",
                             sender);
            // No list is created, so the remaining pieces of the cut entry end here too, until one
            // with the first flag arrives.
            return;
        }
        // Flattened, the message is a single part and size(0) is its whole length. The header was
        // checked to be complete, so the subtraction cannot go below zero.
        MSG::Iovector_ref flat(message->flatten());
        const std::uint64_t body = flat->size(0) - DATA_IND_HEADER_SIZE;
        // A stream begins with no bytes counted: one that a departure cut off went with the
        // host's entry and counts no more.
        if (!list)
            bytes = 0;
        // Read once, so the test and the warning use the same value even if the limit changes
        // meanwhile. With a limit of 100 and 90 bytes counted, a body of 10 is still taken, while
        // one of 11 drops the whole stream.
        const std::uint64_t limit = m_max_stream_bytes.load();
        if (bytes + body > limit) {
            if (LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_MSG, LOG::ILogger::NET, 20,
                                      "element data from host %u exceeds %llu bytes, dropped",
                                      sender, static_cast<unsigned long long>(limit));
            delete list;
            list = nullptr;
            bytes = 0;
            return;
        }
        bytes += body;
        if (!list)
            list = new Message_list;
        MSG::Iovector_ref part(MSG::Iovector::create(1, 0));
        part->set(0, flat.get(), 0);
        // Each part starts behind its header, so the list holds nothing but the entry's data.
        part->skip_bytes(0, DATA_IND_HEADER_SIZE);
        list->enqueue(part.get());
        if (!(header.get_u8(20) & DATA_FLAG_END))
            return;
        // Detaching the list under the lock makes it safe from the host's destructor. The receiver
        // is called after the lock is free, so it may itself call send() or check_host_existing(),
        // which take the same lock.
        complete = list;
        list = nullptr;
        bytes = 0;
    }
    std::uint32_t owners[4];
    // The four owners are consecutive 32-bit fields at offsets 24, 28, 32 and 36. They and the
    // values below are read from the last piece's header; those of earlier pieces are not kept.
    for (int i = 0; i < 4; ++i)
        owners[i] = header.get_u32(24 + 4 * i);
    const std::uint8_t flags = header.get_u8(20);
    // The receiver takes over the list; without one it is deleted here.
    if (m_receiver)
        m_receiver->receive_data(sender, header.get_u32(16), header.get_u32(4), header.get_u32(8),
                                 header.get_u32(12), (flags & DATA_FLAG_JOB) != 0,
                                 (flags & DATA_FLAG_RESULT) != 0, owners, complete);
    else
        delete complete;
}

void Dbnet_manager::global_write_callback()
{
    m_global_deferred.signal();
}

void Dbnet_manager::cluster_write_callback()
{
    m_cluster_deferred.signal();
}

// Streams one chunk to all hosts under the same rule as for a single host: the write callback goes
// off once send_chunk() returns false.
void Dbnet_manager::global_deferred_write_callback()
{
    if (m_global_serializer && !m_global_serializer->send_chunk() && m_global_channel)
        m_global_channel->disable_write_callback();
}

// Nothing is streamed to the cluster channel, so a write signal has no work to do and is simply
// turned off.
void Dbnet_manager::cluster_deferred_write_callback()
{
    if (m_cluster_channel)
        m_cluster_channel->disable_write_callback();
}

// Returns true whatever the outcome, as the page is written in each case and a failed dump is
// reported in its text.
bool Dbnet_manager::dump_messages_page_handler(HTTP::Connection* connection)
{
    if (HTTP::Response* response = connection->get_response())
        response->set_header("Content-Type", "text/html");
    connection->printf("<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n<HTML><HEAD>\r\n"
                       "<TITLE>Old Messages</TITLE>\r\n</HEAD><BODY>\r\n<H1>Old Messages</H1>\r\n");
    if (!m_logger) {
        connection->printf("Logging is not enabled.\r\n");
    } else if (!connection->is_action_allowed()) {
        // Dumping writes a file: only a form posted from this page does it, never a plain
        // visit or a page of another site.
        HTTP::Request* request = connection->get_request();
        const char* url = request ? request->get_url() : nullptr;
        HTTP::print_action_button(connection, url ? url : "", "Dump the recorded messages");
        connection->printf("\r\n");
    } else {
        char name[64];
        // The longest name has 5 + 10 + 4 = 19 characters and a terminating zero, well within the
        // buffer. The id keeps hosts that share a working directory from writing to the same file.
        std::snprintf(name, sizeof name, "dump-%u.txt", get_own_id());
        const int count = m_logger->dump(name);
        // Only a negative count means failure; 0 is a successful dump without messages.
        if (count >= 0)
            connection->printf("%d messages where dumped to \"%s\".\r\n", count, name);
        else
            connection->printf("Could not dump to \"%s\".\r\n", name);
    }
    connection->printf("</BODY></HTML>\r\n");
    return true;
}

} // namespace DBNET
} // namespace QV

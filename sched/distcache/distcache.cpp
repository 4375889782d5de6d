/*
 * Keeps stored objects as ready-made messages, sends them to the other hosts and turns the
 * messages of those hosts into calls on registered receivers. Incoming data runs from a channel's
 * read callback through process_message, which checks size and sender, to handle_message, which
 * creates, holds or destroys an entry. Store messages without a receiver wait until
 * register_receiver takes them. Membership events send the kept messages to joining hosts and drop
 * what leaving hosts stored. The maps and the queue share one mutex, while a second lock in
 * Cache_link ties membership callbacks to the cache's lifetime.
 */
#include "sched/distcache/distcache.h"

#include "base/log/log.h"
#include "sched/event/event.h"
#include "sched/msg/iovector.h"
#include "sched/net/cluster.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace QV {
namespace DISTCACHE {

namespace {

// A remove message is exactly this long, 9 bytes. A store adds the class id and so has at least 13
// bytes, with an empty body.
const size_t HEADER_SIZE = 1 + 8;
const size_t STORE_HEADER_SIZE = HEADER_SIZE + 4;

// Reads the most significant byte first, so seven bytes giving 0, 0, 0, 0, 0, 0, 1 and a last byte
// 2 yield 1 * 256 + 2 = 258. The cast to unsigned char matters where char is signed: a byte of
// 0x80 or more would otherwise extend its sign over the higher bits. The caller guarantees eight
// readable bytes.
uint64_t read_u64(const char* p)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}

uint32_t read_u32(const char* p)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}

// format takes the value, then the sending host.
void debug_refused(const char* format, unsigned long long value, unsigned int host)
{
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_DATA, LOG::ILogger::DB, format, value, host);
}

// The false becomes the kind byte 0, and the cast fixes the id at 8 bytes whatever uint64_t maps
// to. The result must stay HEADER_SIZE long, since handle_message refuses any other length. The
// caller takes over the message; send_remove wraps it in a Message_ptr.
MSG::Iovector* make_remove(uint64_t id)
{
    SERIAL::Buffer_serializer writer;
    writer.write(false);
    writer.write(static_cast<SERIAL::u64>(id));
    MSG::Iovector* message = MSG::Iovector::create(1, writer.get_buffer_size());
    std::memcpy(message->data(0), writer.get_buffer(), writer.get_buffer_size());
    return message;
}

} // namespace

// Membership callbacks are owned by the cluster manager, which may outlive the cache: they
// reach it through this link, which the cache cuts when it ends.
struct Cache_link {
    // Held for the whole of a callback, so the destructor waits for a running one and later ones
    // find cache null. It is taken before the cache's own lock, never while that one is held.
    std::mutex lock;
    Distributed_cache* cache;
};

namespace {
// One class serves both kinds of membership; the flag given at registration decides which method
// of the cache is called. Sharing the link keeps it alive for as long as the event exists, even
// after the cache is gone.
class Membership_event : public CLUSTER::Host_callback {
public:
    Membership_event(std::shared_ptr<Cache_link> link, bool global)
        : m_link(std::move(link)), m_global(global)
    {
    }
    void handle(unsigned int host, bool joined) override
    {
        std::lock_guard<std::mutex> hold(m_link->lock);
        if (!m_link->cache)
            return;
        if (m_global)
            m_link->cache->global_membership_callback(host, joined);
        else
            m_link->cache->cluster_membership_callback(host, joined);
    }

private:
    std::shared_ptr<Cache_link> m_link;
    bool m_global;
};

class Take_back_event : public EVENT::Event0_base {
public:
    explicit Take_back_event(std::shared_ptr<Cache_link> link) : m_link(std::move(link)) {}
    void handle() override
    {
        std::lock_guard<std::mutex> hold(m_link->lock);
        if (m_link->cache)
            m_link->cache->taken_back();
    }

private:
    std::shared_ptr<Cache_link> m_link;
};
} // namespace

// A Message_ptr stands for one pin on the message. Letting it go gives back that pin instead of
// deleting the message, so other holders of a pin are not affected.
void Distributed_cache::Message_release::operator()(MSG::Iovector* message) const
{
    if (message)
        message->unpin();
}

// One other host: the channel to it, whose read callback hands its messages to the cache.
class Distributed_cache::Host {
public:
    // The channel's callback points at this object, so a Host may be neither copied nor moved, and
    // its destructor has to take the callback away.
    Host(Distributed_cache* owner, unsigned int id) : m_owner(owner), m_id(id) {}
    ~Host() { detach(); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void attach(NET::Channel* channel)
    {
        // Attaching the channel already held skips detach, which would release the very channel
        // about to be used. A null channel leaves the host without one, and send_stored then does
        // nothing.
        if (channel != m_channel)
            detach();
        m_channel = channel;
        if (!m_channel)
            return;
        m_channel->set_read_callback(new EVENT::Event0<Host>(this, &Host::read_callback));
        m_channel->enable_read_callback();
    }
    // The host id used for the entries comes from each received message, not from m_id.
    void read_callback() { m_owner->process_message(m_channel); }
    NET::Channel* get_channel() const { return m_channel; }
    unsigned int get_id() const { return m_id; }

private:
    void detach()
    {
        if (!m_channel)
            return;
        // The callback goes first, as it points at this Host and must not stay on a channel that
        // has been given back.
        m_channel->set_read_callback(nullptr);
        m_channel->release();
        m_channel = nullptr;
    }

    Distributed_cache* m_owner;
    unsigned int m_id;
    NET::Channel* m_channel = nullptr;
};

Distributed_cache::Distributed_cache(unsigned int channel, CLUSTER::Cluster_manager* cluster,
                                     SERIAL::Deserialization_manager* manager)
    : m_cluster(cluster), m_manager(manager), m_channel(static_cast<uint8_t>(channel))
{
    // Without a cluster manager there is no link and both channels stay null, so later sends are
    // skipped and the destructor has nothing to cut.
    if (!m_cluster)
        return;
    m_link = std::make_shared<Cache_link>();
    m_link->cache = this;
    m_global = m_cluster->get_global_channel(m_channel);
    m_cluster_channel = m_cluster->get_cluster_channel(m_channel);
    if (m_global) {
        m_global->set_read_callback(
            new EVENT::Event0<Distributed_cache>(this, &Distributed_cache::global_read));
        m_global->enable_read_callback();
    }
    if (m_cluster_channel) {
        m_cluster_channel->set_read_callback(
            new EVENT::Event0<Distributed_cache>(this, &Distributed_cache::cluster_read));
        m_cluster_channel->enable_read_callback();
    }
    // All three events share one link, so setting its cache pointer to null stops them together.
    // The link therefore has to be filled in before they are registered.
    m_cluster->add_membership_callback(new Membership_event(m_link, true));
    m_cluster->add_cluster_membership_callback(new Membership_event(m_link, false));
    m_cluster->add_take_back_callback(new Take_back_event(m_link));
}

Distributed_cache::~Distributed_cache()
{
    if (m_link) {
        // This lock ends with the block, before m_lock is taken. Callbacks take the link's lock
        // and then m_lock, so waiting for the link's lock while holding m_lock could deadlock.
        std::lock_guard<std::mutex> cut(m_link->lock);
        m_link->cache = nullptr;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    for (NET::Channel* channel : {m_global, m_cluster_channel})
        if (channel) {
            channel->set_read_callback(nullptr);
            channel->release();
        }
    m_global = m_cluster_channel = nullptr;
    m_unconsumed.clear();
    // Each Host gives up its read callback and its channel as it is destroyed.
    m_hosts.clear();
    m_received.clear();
    m_stored.clear();
    m_receivers.clear();
}

// After recording the receiver, hands it the held store messages of its class in the order they
// arrived. A null receiver is recorded too, but counts as none everywhere, so new stores of the
// class go on being held.
void Distributed_cache::register_receiver(unsigned int class_id, IObject_receiver* receiver)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_receivers[class_id] = receiver;
    if (!receiver)
        return;
    for (auto held = m_unconsumed.begin(); held != m_unconsumed.end();) {
        if (held->class_id != class_id) {
            ++held;
            continue;
        }
        // The message is moved out first because the erase destroys the queue entry, while its
        // bytes are still needed below.
        Message_ptr message = std::move(held->message);
        const unsigned int host = held->host;
        const uint64_t object_id = held->object_id;
        held = m_unconsumed.erase(held);
        // Held messages have a single part, so total_size is the same number that handle_message
        // added as size.
        m_unconsumed_bytes -= message->total_size();
        // The same object may be held twice if its store was repeated. Once the first has been
        // created, the second is dropped here.
        if (!m_received.count(std::make_pair(host, object_id)))
            create_received(host, object_id, class_id, receiver, message->data(0),
                            static_cast<size_t>(message->size(0)));
    }
}

void Distributed_cache::unregister_receiver(unsigned int class_id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Entries already created stay recorded, and the receiver is not told. If their removal
    // arrives while no receiver is registered, only the record goes.
    m_receivers.erase(class_id);
}

// Runs under m_lock. The removal takes the same channel as the store did, so it reaches the hosts
// that were sent the object.
void Distributed_cache::send_remove(const Stored_object& entry)
{
    NET::Channel* channel = entry.cluster_only ? m_cluster_channel : m_global;
    if (!m_cluster || !channel)
        return;
    Message_ptr message(make_remove(entry.id));
    channel->send(message.get(), true);
}

void Distributed_cache::store_object(SERIAL::Serializable* object, bool cluster_only)
{
    if (!object)
        return;
    // The lock is held through serialize below, and std::mutex is not recursive, so an object must
    // not call the cache while it is being written.
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_stored.find(object);
    if (found != m_stored.end()) {
        // The other hosts drop the old id before they learn the new one.
        send_remove(found->second);
        m_stored.erase(found);
    }
    // A stored object gets a fresh id every time. Receiving hosts ignore a store for an id they
    // already have, so changed contents sent under the old id would be lost.
    Stored_object entry{cluster_only, m_next_id++, Message_ptr()};
    if (m_cluster) {
        SERIAL::Buffer_serializer writer;
        // The order here is the layout that handle_message reads: kind at offset 0, id at 1, class
        // id at 9, body from 13. A body of 20 bytes makes a message of 33.
        writer.write(true);
        writer.write(static_cast<SERIAL::u64>(entry.id));
        writer.write(static_cast<SERIAL::u32>(object->get_class_id()));
        object->serialize(&writer);
        entry.message.reset(MSG::Iovector::create(1, writer.get_buffer_size()));
        std::memcpy(entry.message->data(0), writer.get_buffer(), writer.get_buffer_size());
        NET::Channel* channel = cluster_only ? m_cluster_channel : m_global;
        // When the channel is null the message is still kept, and hosts that join later get it
        // through send_stored.
        if (channel)
            channel->send(entry.message.get(), true);
    }
    m_stored.emplace(object, std::move(entry));
}

void Distributed_cache::remove_object(SERIAL::Serializable* object)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_stored.find(object);
    // An object that was never stored, or was already removed, is ignored and nothing is sent.
    if (found == m_stored.end())
        return;
    send_remove(found->second);
    m_stored.erase(found);
}

void Distributed_cache::global_read()
{
    process_message(m_global);
}

void Distributed_cache::cluster_read()
{
    process_message(m_cluster_channel);
}

// Empties the channel one message at a time. The cache's lock is taken per message and not held
// while receiving, so other calls can get in between.
void Distributed_cache::process_message(NET::Channel* channel)
{
    if (!channel)
        return;
    const unsigned int own = m_cluster ? m_cluster->get_own_id() : 0;
    MSG::Iovector* received = nullptr;
    unsigned int host = 0;
    while (channel->receive(&received, &host)) {
        // Takes over the received message at once, so every continue below gives it back.
        Message_ptr message(received);
        if (!message)
            continue;
        const uint64_t size = message->total_size();
        // The total over all parts is checked before flattening, so an oversized message is not
        // copied. The lower limit lets handle_message read the kind and id without checking again.
        if (size > MAX_MESSAGE_SIZE || size < HEADER_SIZE) {
            debug_refused("Refused a distributed cache message of %llu bytes from host %u.",
                          static_cast<unsigned long long>(size), host);
            continue;
        }
        // An own id of 0 turns this filter off, since 0 is also the value used without a cluster
        // manager.
        if (host == own && own != 0)
            continue; // our own objects are not received again
        // Parsing reads only part 0, so a message in several parts is first joined into one.
        // flatten runs before reset gives up the old message.
        if (message->count() != 1)
            message.reset(message->flatten());
        std::lock_guard<std::mutex> hold(m_lock);
        handle_message(host, message->data(0), static_cast<size_t>(message->size(0)),
                       message.get());
    }
}

void Distributed_cache::handle_message(unsigned int host, const char* bytes, size_t size,
                                       MSG::Iovector* message)
{
    const unsigned char kind = static_cast<unsigned char>(bytes[0]);
    if (kind > 1) {
        debug_refused("Refused a distributed cache message of kind %llu from host %u.", kind,
                      host);
        return;
    }
    const uint64_t object_id = read_u64(bytes + 1);
    const auto key = std::make_pair(host, object_id);
    if (kind == 0) {
        // A removal has no body, so even one byte beyond the 9 makes it invalid.
        if (size != HEADER_SIZE) {
            debug_refused("Refused a distributed cache removal of %llu bytes from host %u.",
                          static_cast<unsigned long long>(size), host);
            return;
        }
        auto found = m_received.find(key);
        if (found != m_received.end()) {
            // The record holds the class id rather than a receiver pointer, so the receiver
            // registered now is the one asked, and none is called if it has gone. The false says
            // that the object was removed, not that its host left.
            auto receiver = m_receivers.find(found->second.class_id);
            if (receiver != m_receivers.end() && receiver->second)
                receiver->second->destroy_object(found->second.handle, false);
            m_received.erase(found);
        }
        // Removed before a receiver took it: it must not be made when one registers.
        for (auto held = m_unconsumed.begin(); held != m_unconsumed.end();) {
            if (held->host == host && held->object_id == object_id) {
                m_unconsumed_bytes -= held->message->total_size();
                held = m_unconsumed.erase(held);
            } else {
                ++held;
            }
        }
        return;
    }
    if (size < STORE_HEADER_SIZE) {
        debug_refused("Refused a distributed cache store of %llu bytes from host %u.",
                      static_cast<unsigned long long>(size), host);
        return;
    }
    const unsigned int class_id = read_u32(bytes + HEADER_SIZE);
    // A repeated store keeps the first entry; the receiver is not asked to make a second
    // one that nothing would destroy.
    if (m_received.count(key))
        return;
    auto receiver = m_receivers.find(class_id);
    if (receiver != m_receivers.end() && receiver->second) {
        create_received(host, object_id, class_id, receiver->second, bytes, size);
        return;
    }
    // Both limits count the new message: the 4096th is still held and the next refused, and the
    // bytes may reach 16777216 exactly. As a single message may be that large too, one of full
    // size is held only while the queue is empty.
    if (m_unconsumed.size() >= MAX_UNCONSUMED_MESSAGES ||
        m_unconsumed_bytes + size > MAX_UNCONSUMED_BYTES) {
        debug_refused("Refused a distributed cache object of class 0x%08llx from host %u: "
                      "too many wait for a receiver.",
                      static_cast<unsigned long long>(class_id), host);
        return;
    }
    // The caller's Message_ptr gives back its own pin when the loop pass ends, so the queue needs
    // one of its own.
    message->pin();
    m_unconsumed.push_back(Unconsumed_object{host, class_id, object_id, Message_ptr(message)});
    m_unconsumed_bytes += size;
}

void Distributed_cache::create_received(unsigned int host, uint64_t object_id,
                                        unsigned int class_id, IObject_receiver* receiver,
                                        const char* bytes, size_t size)
{
    // Both callers pass a message of at least STORE_HEADER_SIZE bytes, so the subtraction below
    // cannot wrap. For a message of 33 bytes the reader sees the 20 of the body.
    SERIAL::Buffer_deserializer reader(m_manager);
    reader.reset(reinterpret_cast<const SERIAL::u8*>(bytes) + STORE_HEADER_SIZE,
                 size - STORE_HEADER_SIZE);
    const uint64_t handle = receiver->create_object(class_id, &reader);
    // Whether the body was complete shows only after the receiver has read it, so the entry is
    // made first and destroyed again on failure. It is then not recorded, and a later store of the
    // same id is tried anew.
    if (!reader.is_valid()) {
        // What the receiver made of a body cut short is not kept.
        receiver->destroy_object(handle, false);
        debug_refused("Dropped distributed cache object %llu from host %u: its receiver could "
                      "not read it.",
                      static_cast<unsigned long long>(object_id), host);
        return;
    }
    m_received.emplace(std::make_pair(host, object_id), Received_object{handle, class_id});
}

Distributed_cache::Host* Distributed_cache::host_entry(unsigned int host)
{
    // Indexing adds an empty pointer for an unknown host, which is filled at once. A new Host has
    // no channel until attach is called.
    std::unique_ptr<Host>& entry = m_hosts[host];
    if (!entry)
        entry.reset(new Host(this, host));
    return entry.get();
}

void Distributed_cache::send_stored(NET::Channel* channel, bool cluster_only)
{
    if (!channel)
        return;
    // The pointers refer to entries inside the map and stay valid because the caller holds m_lock
    // until sending is done.
    std::vector<const Stored_object*> entries;
    for (const auto& stored : m_stored)
        if (stored.second.cluster_only == cluster_only && stored.second.message)
            entries.push_back(&stored.second);
    // The map is ordered by object address. Ids only grow, so sorting by them restores the order
    // of storing: 4, 1, 3 is sent as 1, 3, 4.
    std::sort(entries.begin(), entries.end(),
              [](const Stored_object* a, const Stored_object* b) { return a->id < b->id; });
    for (const Stored_object* entry : entries)
        channel->send(entry->message.get(), true);
}

void Distributed_cache::forget_received(unsigned int first_host, unsigned int last_host)
{
    // Keys sort by host and then by id, so the range runs from id 0 of the first host to the
    // largest id of the last. For host 5 alone, that covers everything stored by 5 and nothing by
    // 4 or 6.
    const auto first = m_received.lower_bound(std::make_pair(first_host, uint64_t(0)));
    const auto last = m_received.upper_bound(
        std::make_pair(last_host, std::numeric_limits<uint64_t>::max()));
    for (auto received = first; received != last; ++received) {
        auto receiver = m_receivers.find(received->second.class_id);
        if (receiver != m_receivers.end() && receiver->second)
            receiver->second->destroy_object(received->second.handle, true);
    }
    // Erased in one go after the loop, so that the iterators stay valid while receivers are being
    // called.
    m_received.erase(first, last);
    // What they stored for classes without receiver would otherwise be made later, and
    // never destroyed.
    for (auto held = m_unconsumed.begin(); held != m_unconsumed.end();) {
        if (held->host >= first_host && held->host <= last_host) {
            m_unconsumed_bytes -= held->message->total_size();
            held = m_unconsumed.erase(held);
        } else {
            ++held;
        }
    }
}

void Distributed_cache::global_membership_callback(unsigned int host, bool joined)
{
    if (!m_cluster || host == m_cluster->get_own_id())
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    if (joined) {
        // The channel is attached before sending, as the stored objects go out on it to this host
        // alone. Cluster-only objects are left to cluster_membership_callback.
        Host* entry = host_entry(host);
        entry->attach(m_cluster->get_channel(m_channel, host));
        send_stored(entry->get_channel(), false);
        return;
    }
    // The receivers' entries go first; erasing the Host then drops its callback and releases the
    // channel.
    forget_received(host, host);
    m_hosts.erase(host);
}

void Distributed_cache::cluster_membership_callback(unsigned int host, bool joined)
{
    // Leaving the cluster changes nothing here; received entries are dropped when the global
    // callback reports that the host left.
    if (!m_cluster || !joined || host == m_cluster->get_own_id())
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    // A cluster join ahead of the global one still finds the host reachable.
    Host* entry = host_entry(host);
    // A channel attached by the global join is kept, so the two callbacks may come in either
    // order.
    if (!entry->get_channel())
        entry->attach(m_cluster->get_channel(m_channel, host));
    send_stored(entry->get_channel(), true);
}

void Distributed_cache::taken_back()
{
    if (!m_cluster)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    // The others destroyed what this host stored when they dropped it, and send theirs again
    // as they see it join; removals they sent meanwhile never came, so what was heard from
    // them before is stale.
    forget_received(0, std::numeric_limits<unsigned int>::max());
    // The kept messages are sent again unchanged, so each object keeps its id. They go to the
    // shared channels rather than to one host, as all the others dropped them.
    send_stored(m_global, false);
    send_stored(m_cluster_channel, true);
}

// Looks the object up by address, so an equal copy is not found. The output is left untouched when
// the answer is false.
bool Distributed_cache::get_object_id(const SERIAL::Serializable* object, uint64_t* id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_stored.find(object);
    if (found == m_stored.end())
        return false;
    *id = found->second.id;
    return true;
}

size_t Distributed_cache::get_nr_of_stored_objects()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stored.size();
}

size_t Distributed_cache::get_nr_of_received_objects()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_received.size();
}

size_t Distributed_cache::get_nr_of_unconsumed_messages()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_unconsumed.size();
}

// Null means either that nothing is registered for the class or that a null receiver was.
IObject_receiver* Distributed_cache::get_receiver(unsigned int class_id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_receivers.find(class_id);
    return found == m_receivers.end() ? nullptr : found->second;
}

bool Distributed_cache::get_received_handle(unsigned int host, uint64_t object_id,
                                            uint64_t* handle)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_received.find(std::make_pair(host, object_id));
    if (found == m_received.end())
        return false;
    *handle = found->second.handle;
    return true;
}

IDistributed_cache* factory(unsigned int channel, CLUSTER::Cluster_manager* cluster,
                            SERIAL::Deserialization_manager* manager)
{
    return new Distributed_cache(channel, cluster, manager);
}

} // namespace DISTCACHE
} // namespace QV

// The distributed cache: a host stores a small serialisable object and every other host of
// the cluster, now or when it joins later, hands it to the receiver registered for its class
// id; when the storing host removes it or leaves, the receivers destroy their entries. A host
// the others dropped and took back (it hung) stores its objects again for all.
//
// Messages, big-endian, one per message on channel number `channel` of the cluster manager:
//   store:  kind 1 (1 byte), object id (8 bytes), class id (4 bytes), the object's body;
//   remove: kind 0 (1 byte), object id (8 bytes).
// Object ids are unique per storing host; a receiving host knows an object by (sending host,
// object id).
//
// Everything read from other hosts is checked before it is used: a message of a size or kind
// that no sender writes is refused with a debug line; store messages held for a class that
// has no receiver yet are bounded in number and bytes, so a sender cannot fill the memory
// with them; and a body the receiver could not read completely is not kept.
//
// One lock guards everything. Receivers' create_object and destroy_object run with it held
// and must not call back into the cache. Without a cluster manager the cache only keeps the
// stored objects and their ids.
#pragma once

#include "base/serial/serial.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace QV {
namespace CLUSTER {
class Cluster_manager;
}
namespace MSG {
class Iovector;
}
namespace NET {
class Channel;
}
namespace DISTCACHE {

struct Cache_link;

// Implemented by the users on the receiving hosts.
class IObject_receiver {
public:
    virtual ~IObject_receiver() {}
    // Reads the object's body and answers the handle of the receiver's entry for it.
    virtual uint64_t create_object(unsigned int class_id, SERIAL::Deserializer* deserializer) = 0;
    // host_left: the storing host left the cluster rather than removing the object.
    virtual void destroy_object(unsigned long long handle, bool host_left) = 0;
};

class IDistributed_cache {
public:
    virtual ~IDistributed_cache() {}
    // The receiver is not owned; a second registration for a class id replaces the first.
    virtual void register_receiver(unsigned int class_id, IObject_receiver* receiver) = 0;
    virtual void unregister_receiver(unsigned int class_id) = 0;
    // The object stays the caller's and must live until it is removed. It is serialised now:
    // later changes reach the other hosts only when it is stored again.
    virtual void store_object(SERIAL::Serializable* object, bool cluster_only) = 0;
    virtual void remove_object(SERIAL::Serializable* object) = 0;
};

class Distributed_cache : public IDistributed_cache {
public:
    // Store messages held for classes without receiver, over all senders.
    static constexpr size_t MAX_UNCONSUMED_MESSAGES = 4096;
    static constexpr uint64_t MAX_UNCONSUMED_BYTES = 16u * 1024u * 1024u;
    // The largest message taken from another host.
    static constexpr uint64_t MAX_MESSAGE_SIZE = 16u * 1024u * 1024u;

    // With a cluster manager the cache listens on the global and cluster channels and for
    // the hosts coming and going; manager reads the objects' bodies (may be null).
    Distributed_cache(unsigned int channel, CLUSTER::Cluster_manager* cluster,
                      SERIAL::Deserialization_manager* manager = nullptr);
    // Gives the channels back; receivers are not told.
    ~Distributed_cache() override;
    Distributed_cache(const Distributed_cache&) = delete;
    Distributed_cache& operator=(const Distributed_cache&) = delete;

    void register_receiver(unsigned int class_id, IObject_receiver* receiver) override;
    void unregister_receiver(unsigned int class_id) override;
    void store_object(SERIAL::Serializable* object, bool cluster_only) override;
    void remove_object(SERIAL::Serializable* object) override;

    // Takes every message waiting on the channel.
    void process_message(NET::Channel* channel);
    void global_membership_callback(unsigned int host, bool joined);
    void cluster_membership_callback(unsigned int host, bool joined);
    // The others dropped this host and took it back: it stores its objects again for all,
    // and destroys what it had received, which they send it again.
    void taken_back();

    unsigned int get_channel() const { return m_channel; }
    CLUSTER::Cluster_manager* get_cluster_manager() const { return m_cluster; }
    // The id the stored object travels under; false when it is not stored.
    bool get_object_id(const SERIAL::Serializable* object, uint64_t* id);
    size_t get_nr_of_stored_objects();
    size_t get_nr_of_received_objects();
    size_t get_nr_of_unconsumed_messages();
    IObject_receiver* get_receiver(unsigned int class_id);
    // The receiver's handle of the object (host, object id); false when none is recorded.
    bool get_received_handle(unsigned int host, uint64_t object_id, uint64_t* handle);

private:
    struct Message_release {
        void operator()(MSG::Iovector* message) const;
    };
    typedef std::unique_ptr<MSG::Iovector, Message_release> Message_ptr;

    struct Stored_object {
        bool cluster_only;
        uint64_t id;
        // Kept for hosts that join later; null without a cluster manager.
        Message_ptr message;
    };
    struct Received_object {
        uint64_t handle;
        unsigned int class_id;
    };
    struct Unconsumed_object {
        unsigned int host;
        unsigned int class_id;
        uint64_t object_id;
        Message_ptr message;
    };
    class Host;

    void global_read();
    void cluster_read();
    // Under the lock: one message from host.
    void handle_message(unsigned int host, const char* bytes, size_t size,
                        MSG::Iovector* message);
    // Under the lock: hands a store message's body to the receiver and records the entry.
    void create_received(unsigned int host, uint64_t object_id, unsigned int class_id,
                         IObject_receiver* receiver, const char* bytes, size_t size);
    Host* host_entry(unsigned int host);
    // Sends the kept store messages of the stored objects whose cluster-only flag is
    // cluster_only on the channel, in the order they were stored.
    void send_stored(NET::Channel* channel, bool cluster_only);
    // Destroys what hosts first_host to last_host stored here, held stores included.
    void forget_received(unsigned int first_host, unsigned int last_host);
    void send_remove(const Stored_object& entry);

    std::mutex m_lock;
    // Cut by the destructor: the membership callbacks reach the cache through it.
    std::shared_ptr<Cache_link> m_link;
    CLUSTER::Cluster_manager* m_cluster;
    SERIAL::Deserialization_manager* m_manager;
    std::map<unsigned int, IObject_receiver*> m_receivers;
    std::map<const SERIAL::Serializable*, Stored_object> m_stored;
    std::map<std::pair<unsigned int, uint64_t>, Received_object> m_received;
    std::map<unsigned int, std::unique_ptr<Host>> m_hosts;
    NET::Channel* m_global = nullptr;
    NET::Channel* m_cluster_channel = nullptr;
    std::deque<Unconsumed_object> m_unconsumed;
    uint64_t m_unconsumed_bytes = 0;
    uint8_t m_channel;
    uint64_t m_next_id = 0;
};

// The data module's cache on channel number channel; owned by the caller.
IDistributed_cache* factory(unsigned int channel, CLUSTER::Cluster_manager* cluster,
                            SERIAL::Deserialization_manager* manager = nullptr);

} // namespace DISTCACHE
} // namespace QV

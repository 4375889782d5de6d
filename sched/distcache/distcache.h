// The distributed cache: a host stores a small serialisable object and every other host of
// the cluster, now or when it joins later, hands it to the receiver registered for its class
// id; when the storing host removes it or leaves, the receivers destroy their entries.
//
// Replication to other hosts comes with the cluster paths. On a host alone the cache keeps
// the stored objects and their ids, and there is nobody to send them to.
#pragma once

#include "base/serial/serial.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace QV {
namespace CLUSTER {
class Cluster_manager;
}
namespace DISTCACHE {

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
    // The object stays the caller's and must live until it is removed.
    virtual void store_object(SERIAL::Serializable* object, bool cluster_only) = 0;
    virtual void remove_object(SERIAL::Serializable* object) = 0;
};

class Distributed_cache : public IDistributed_cache {
public:
    Distributed_cache(unsigned int channel, CLUSTER::Cluster_manager* cluster);
    ~Distributed_cache() override;

    void register_receiver(unsigned int class_id, IObject_receiver* receiver) override;
    void unregister_receiver(unsigned int class_id) override;
    void store_object(SERIAL::Serializable* object, bool cluster_only) override;
    void remove_object(SERIAL::Serializable* object) override;

    unsigned int get_channel() const { return m_channel; }
    CLUSTER::Cluster_manager* get_cluster_manager() const { return m_cluster; }
    // The id the stored object travels under; false when it is not stored.
    bool get_object_id(const SERIAL::Serializable* object, uint64_t* id);
    size_t get_nr_of_stored_objects();
    IObject_receiver* get_receiver(unsigned int class_id);

private:
    struct Stored_object {
        bool cluster_only;
        uint64_t id;
    };

    std::mutex m_lock;
    CLUSTER::Cluster_manager* m_cluster;
    std::map<unsigned int, IObject_receiver*> m_receivers;
    std::map<const SERIAL::Serializable*, Stored_object> m_stored;
    uint8_t m_channel;
    uint64_t m_next_id = 0;
};

// The data module's cache on channel number channel; owned by the caller.
IDistributed_cache* factory(unsigned int channel, CLUSTER::Cluster_manager* cluster);

} // namespace DISTCACHE
} // namespace QV

// The scene database as the rest of the system reaches it: scopes, names, listeners,
// statistics and status. The data module makes the one database of a process with create().
#pragma once

#include "db/core/assembly_manager.h"
#include "db/core/scope.h"
#include "db/core/transaction.h"
#include "db/core/types.h"

#include <cstdint>
#include <string>

namespace QV {
namespace MSG {
class Selector;
}
namespace CLUSTER {
class Cluster_manager;
}
namespace HTTP {
class Server;
}
namespace NET {
class Message_logger;
}
namespace EVENT {
class Event0_base;
}
namespace SERIAL {
class Deserialization_manager;
}
namespace SCHED {
class IScheduler;
}
namespace DB {

// Told when a tag's version list is made here and when garbage collection deletes it.
class ITag_listener {
public:
    virtual void add_tag(Tag tag) { (void)tag; }
    virtual void remove_tag(Tag tag) { (void)tag; }
};

// Told when an element version is filed with its element and when it is collected. Called
// while database locks are held: a listener must not call back into the database.
class IElement_listener {
public:
    virtual void add_element(Tag_version version, const char* name, Element_base* element)
    {
        (void)version;
        (void)name;
        (void)element;
    }
    virtual void remove_element(Tag_version version, const char* name, Element_base* element)
    {
        (void)version;
        (void)name;
        (void)element;
    }
};

struct Database_statistics {
    uint32_t nr_of_stored_tags = 0;
    uint32_t nr_of_received_updates = 0;
    uint32_t nr_of_received_objects = 0;
    uint32_t nr_of_received_transactions = 0;
    uint32_t nr_of_created_transactions = 0;
    uint32_t nr_of_known_hosts = 0;
};

class Database {
public:
    // The caller owns the result and destroys it with close().
    static Database* create(MSG::Selector* selector, CLUSTER::Cluster_manager* cluster,
                            SERIAL::Deserialization_manager* deserializer,
                            unsigned int redundancy_level, const char* admin_path,
                            HTTP::Server* server, NET::Message_logger* logger);

    virtual void close() = 0;
    // The keeper of flushed assembly members (not owned); null until one registers.
    virtual void register_assembly_manager(Assembly_manager_interface* manager) = 0;
    // The global scope, not pinned.
    virtual Scope* get_global_scope() = 0;
    // The confirmed scope with that id, not pinned; null when there is none.
    virtual Scope* lookup_scope(uint32_t id) = 0;
    virtual void lock(Tag tag) = 0;
    virtual void unlock(Tag tag) = 0;
    virtual void check_is_locked(Tag tag) = 0;
    // Waits until tag is notified on any host or time_limit seconds have passed; true when
    // notified, and also when a host left the cluster meanwhile (it may have been the one to
    // notify), so that the caller looks again at what it waits for.
    virtual bool wait_for_notify(Tag tag, double time_limit) = 0;
    // Wakes the threads waiting on tag here and on every other host.
    virtual void notify(Tag tag) = 0;
    // The smallest stored name greater than name in strcmp order, empty when none.
    virtual std::string get_next_name(const char* name) = 0;
    virtual void register_element_listener(IElement_listener* listener) = 0;
    virtual void unregister_element_listener(IElement_listener* listener) = 0;
    virtual void register_tag_listener(ITag_listener* listener) = 0;
    virtual void unregister_tag_listener(ITag_listener* listener) = 0;
    virtual Database_statistics get_statistics() = 0;
    // 0 not joined yet, 1 joined with ownership transfers pending, 2 ready.
    virtual int get_database_status() = 0;
    // Where reads of job tags run their jobs (not owned); null detaches the scheduler, after
    // which reads of jobs that have not run yet give no element.
    virtual void set_job_scheduler(SCHED::IScheduler* scheduler) = 0;
    // Called once the database has joined its cluster; at once on a host without cluster
    // manager. Not owned.
    virtual void set_ready_event(EVENT::Event0_base* event) = 0;
    // The transaction with that id, pinned for the caller, or null when there is none.
    virtual Transaction* get_transaction(MATH::Wrap_counter id) = 0;
    // Cancels the fragmented jobs of every transaction, in id order.
    virtual void cancel_all_fragmented_jobs() = 0;

protected:
    virtual ~Database() {}
};

} // namespace DB
} // namespace QV

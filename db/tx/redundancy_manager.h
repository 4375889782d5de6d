// Keeps the number of owners of every version at the redundancy level, or at the number of
// hosts where the cluster has fewer: it picks the owners of a new version and, after a host
// joined or left, sweeps every version, replacing owners that left and adding owners where
// there are too few by asking another host to take ownership over. A host alone keeps all its
// versions.
#pragma once

#include "db/core/info.h"
#include "sched/msg/iovector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace QV {
namespace MSG {
class Selector;
class Timer;
}
namespace DBTX {

class Database_impl;
class Net_link;

struct Transfer_request {
    uint32_t request_id = 0;
    uint32_t scope_id = 0;
    MATH::Wrap_counter transaction_id;
    uint32_t version = 0;
    DB::Tag tag;
    uint32_t old_host = 0; // 0: an owner is only added
    uint32_t new_host = 0;
    uint32_t attempt = 0;
    // Every owner of the version had left: the asked host is to hold its data, and a refusal
    // passes the request on to the next host by id.
    bool ownerless = false;
};

class Redundancy_manager {
public:
    // A replacement is asked of at most this many hosts in turn before the sweep gives up on
    // it until the next one.
    static constexpr uint32_t MAX_ATTEMPTS = 20;

    // database may be null (owners are then only ever this host); selector null: the sweep
    // runs only when timer_callback is called.
    Redundancy_manager(MSG::Selector* selector, Database_impl* database, Net_link* net,
                       unsigned int tags_per_step, unsigned int redundancy_level);
    ~Redundancy_manager();

    void select_owners(DB::Info* info);
    unsigned int get_redundancy_level() const { return m_redundancy_level; }
    unsigned int get_tags_per_step() const { return m_tags_per_step; }
    // While the sweep runs or a transfer waits for its answer.
    bool are_transfers_pending();

    // One step of the sweep: up to tags-per-step tags.
    void timer_callback();
    bool is_sweeping();
    void membership_callback(unsigned int host, bool joined);

    // A tag answer told what the sender knows of info's owners (filed into info already):
    // told is where the version's data stood there. A host that missed the departure of its
    // owners, the end of the search for its data, or the new owners found, catches up; the
    // lowest host looks again for the data when a host reports it ownerless, and tells the
    // owners it knows of to a host that had none.
    void owners_told(DB::Info* info, DB::Info::Owner_loss told);

    void transfer_owner_req_pdu_callback(const MSG::Iovector* message, uint32_t sender);
    void transfer_owner_conf_pdu_callback(const MSG::Iovector* message, uint32_t sender);
    void transfer_owner_ind_pdu_callback(const MSG::Iovector* message, uint32_t sender);

    // What the administration pages show.
    DB::Tag get_current_tag();
    std::vector<uint32_t> get_failed_hosts();
    std::vector<Transfer_request> get_transfer_requests();

private:
    // The number of owners a version should have now.
    unsigned int wanted_owners();
    // A host that is neither this one nor an owner of info, 0 when none is found.
    uint32_t pick_new_owner(DB::Info* info);
    void assign_new_owner(DB::Info* info, uint32_t old_host, uint32_t attempt);
    // Files a transfer request and sends it to host.
    void send_request(DB::Info* info, uint32_t old_host, uint32_t host, uint32_t attempt,
                      bool ownerless);
    void check_info(DB::Info* info);
    // Raises a version to its number of owners; this host is its first owner.
    void fill_owners(DB::Info* info);
    // A version every owner of which left, on the lowest host of the cluster: it takes the
    // version over when it holds the data, else asks the other hosts for it in id order. Any
    // other host reports the version to the lowest one, which may never have heard of it.
    void recover_ownerless(DB::Info* info, uint32_t old_host);
    // Whether this host decides for versions without owners.
    bool is_lowest();
    // Tells the lowest host of info, and where its data stands here.
    void report_to_lowest(DB::Info* info);
    // Asks the next host by id above after that may hold the data of an ownerless version;
    // when none is left, the data is gone and every host is told.
    void ask_next_holder(DB::Info* info, uint32_t old_host, uint32_t after);
    // Tells every host that host replaces old_host as an owner of info (host 0: no host
    // does, the data is gone).
    void tell_new_owner(DB::Info* info, uint32_t old_host, uint32_t host);
    void start_sweep();
    void end_sweep();
    bool is_failed(uint32_t host) const;
    void send(MSG::Iovector* message, uint32_t host);

    Database_impl* m_database;
    Net_link* m_net;
    unsigned int m_tags_per_step;
    unsigned int m_redundancy_level;
    std::unique_ptr<MSG::Timer> m_timer;
    // Guards everything below; owners of versions change under the version's own lock.
    std::recursive_mutex m_lock;
    bool m_sweeping = false;
    // A host that had left is back while this sweep runs: it may hold data that the others
    // found lost, so the lowest host looks for the data of those versions once more, and
    // when the host back is the lowest one the others report those versions to it.
    bool m_lost_recheck = false;
    DB::Tag m_current_tag;
    std::vector<uint32_t> m_failed_hosts;
    uint32_t m_request_counter = 0;
    std::map<uint32_t, Transfer_request> m_requests;
};

} // namespace DBTX
} // namespace QV

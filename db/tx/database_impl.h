// The database of this host: owns every manager, hands out tags, owners and empty elements,
// and runs garbage collection on a timer of the monotonic clock.
#pragma once

#include "db/core/database.h"
#include "db/tx/info_container.h"
#include "db/tx/lock_manager.h"
#include "db/tx/net_link.h"
#include "db/tx/notify_manager.h"
#include "db/tx/redundancy_manager.h"
#include "db/tx/scope.h"
#include "db/tx/tag_questions.h"
#include "db/tx/tag_manager.h"
#include "db/tx/transaction_manager.h"
#include "db/tx/web_interface.h"
#include "db/frag/fragment_scheduler.h"
#include "db/tx/fragment_link.h"
#include "sched/dbnet/message_list.h"
#include "sched/dbnet/messages.h"
#include "sched/msg/selector.h"

#include <atomic>
#include <deque>
#include <map>
#include <set>
#include <vector>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace QV {
namespace DBTX {

// The configuration value "check_serializer": stored elements go through a serialise and
// deserialise round trip. Off when the key is missing or cannot be read as a bool.
bool read_check_serializer();

class Database_impl : public DB::Database, public DBNET::Message_receiver {
public:
    // run_collector: run garbage collection on a timer, on the selector when one is given
    // (the timer belongs to its thread), else on a thread of its own; tests that step the
    // collection themselves leave it off.
    Database_impl(SERIAL::Deserialization_manager* deserializer, unsigned int redundancy_level,
                  bool run_collector, MSG::Selector* selector = nullptr,
                  CLUSTER::Cluster_manager* cluster = nullptr, const char* admin_path = "/db/",
                  HTTP::Server* server = nullptr, NET::Message_logger* logger = nullptr);
    ~Database_impl() override;

    void close() override;
    void register_assembly_manager(DB::Assembly_manager_interface* manager) override;
    DB::Scope* get_global_scope() override;
    DB::Scope* lookup_scope(uint32_t id) override;
    void lock(DB::Tag tag) override;
    void unlock(DB::Tag tag) override;
    void check_is_locked(DB::Tag tag) override;
    bool wait_for_notify(DB::Tag tag, double time_limit) override;
    void notify(DB::Tag tag) override;
    std::string get_next_name(const char* name) override;
    void register_element_listener(DB::IElement_listener* listener) override;
    void unregister_element_listener(DB::IElement_listener* listener) override;
    void register_tag_listener(DB::ITag_listener* listener) override;
    void unregister_tag_listener(DB::ITag_listener* listener) override;
    DB::Database_statistics get_statistics() override;
    int get_database_status() override;
    void set_job_scheduler(SCHED::IScheduler* scheduler) override;
    void set_ready_event(EVENT::Event0_base* event) override;
    DB::Transaction* get_transaction(MATH::Wrap_counter id) override;
    void cancel_all_fragmented_jobs() override;

    // Messages from other hosts.
    void receive_pdu(MSG::Iovector* message, uint32_t host, bool multicast) override;
    void receive_data(uint32_t host, uint32_t tag, uint32_t scope_id, uint32_t transaction_id,
                      uint32_t version, bool job, bool result, const uint32_t* owners,
                      DBNET::Message_list* list) override;

    DB::Transaction* create_transaction(Scope_impl* scope);
    // Whether versions are replicated to and taken from other hosts, and scopes, tag blocks
    // and locks come from the synchronizer. On when the database is made with a cluster
    // manager (Database::create); tests of one host's handlers choose.
    void set_replication(bool on)
    {
        m_replication.store(on);
        m_net.set_clustered(on);
    }
    bool get_replication() const { return m_replication.load(); }

    // Handlers of the messages the database answers itself; each is given the message (which
    // stays the caller's) and the sender. Malformed messages are dropped.
    void join_req_pdu_callback(const MSG::Iovector* message, uint32_t host);
    // The join answer goes to every host; sent to this host alone, after it joined, it tells
    // that the synchronizer took it back after it had dropped it.
    void join_ind_pdu_callback(const MSG::Iovector* message, uint32_t host, bool multicast = true);
    void tag_info_req_pdu_callback(const MSG::Iovector* message, uint32_t host);
    void tag_info_ind_pdu_callback(const MSG::Iovector* message, uint32_t host);
    // A version as a tag answer gives it, with where its data stands once its owners left.
    static DBNET::Version_record describe_version(const DB::Info* info);
    void name_info_req_pdu_callback(const MSG::Iovector* message, uint32_t host);
    void name_info_ind_pdu_callback(const MSG::Iovector* message, uint32_t host);
    void transaction_update_ind_pdu_callback(MSG::Iovector* message, uint32_t host,
                                             bool multicast);
    void update_ind_pdu_callback(const MSG::Iovector* message, uint32_t host);
    void send_element_req_pdu_callback(const MSG::Iovector* message, uint32_t host,
                                       bool multicast);
    void receive_conf_pdu_callback(const MSG::Iovector* message, uint32_t host);
    // Messages only the synchronizer takes, which wait here until this host is the
    // synchronizer the managers know of (at most this many).
    static constexpr size_t MAX_HELD_FOR_SYNCHRONIZER = 4096;
    size_t get_nr_of_held_for_synchronizer();
    // Tells host (0: all hosts) the scopes and transactions a joining host must know; a host
    // taken back after it was dropped is told alone, and also the latest ends.
    void send_join_indication_pdu(uint32_t host, bool again = false);
    // Requests for element data of other hosts that wait here for the data, at most this
    // many at once: a peer asking for versions that never come must not make this host run
    // out of memory.
    static constexpr size_t MAX_HELD_REQUESTS = 65536;
    size_t get_nr_of_held_requests();

    DB::Tag allocate_tag();
    void allocate_tags(DB::Tag* tags, size_t count);
    void free_tag(DB::Tag tag);
    // Tags below lowest belong to an emulation layer that function resolves; new tags start
    // at lowest.
    typedef void* (*Tag_emulator)(DB::Tag tag);
    void set_tag_emulator(DB::Tag lowest, Tag_emulator function);
    Tag_emulator get_tag_emulator() const { return m_tag_emulator; }
    DB::Tag get_lowest_tag() const { return m_lowest_tag; }
    void select_owners(DB::Info* info);
    // Sends a version to its owners and takes the caller's pin over; with job set a job
    // version's job rather than its result.
    void transmit(DB::Info* info, bool job = false);
    // For a new version not filed yet: pinned for transmit only where a network may take it
    // (answers whether it was), else known to the cache without a pin. transmit_new sends it
    // once filed as transmit would have, pinning it then if a network came up meanwhile.
    bool pin_new(DB::Info* info);
    void transmit_new(DB::Info* info, bool pinned);
    DB::Element_base* construct_empty_element(unsigned int class_id);
    bool get_check_serializer() const { return m_check_serializer; }
    void set_check_serializer(bool check) { m_check_serializer = check; }
    // The element as it comes back from its serialised form (the original is destroyed).
    DB::Element_base* round_trip(DB::Element_base* element);
    DB::Job_base* round_trip(DB::Job_base* job);
    // Asks host for the element (with job set, the job) of info; false when it cannot be
    // asked (no network).
    bool request_element(DB::Info* info, uint32_t host, bool job = false);
    // Asks the first owner of info's version that is another host still in the cluster;
    // false when there is none.
    bool request_element_from_owner(DB::Info* info);
    // Received data of info's version that could not be read when it came, because its class
    // had no factory here yet (a host joins before the modules it starts afterwards register
    // theirs): read now into the record when the class is registered meanwhile. True when the
    // record got its element (or job) so.
    bool read_held_data(DB::Info* info);
    // How many versions' data waits so for its class.
    size_t get_nr_of_held_data();
    // Whether data of info's version (its job for a job version) waits here for its class: a
    // copy this host holds, read at the first need. Takes no record lock.
    bool has_held_data(const DB::Info* info);
    SCHED::IScheduler* get_job_scheduler() const { return m_scheduler.load(); }
    Fragment_scheduler* get_fragment_scheduler() { return m_fragments.get(); }
    SERIAL::Deserialization_manager* get_deserialization_manager() const { return m_deserializer; }
    DB::Assembly_manager_interface* get_assembly_manager() const { return m_assembly_manager; }
    Web_interface* get_web_interface() { return m_web.get(); }

    Net_link* get_net() { return &m_net; }
    Scope_manager* get_scope_manager() { return m_scopes.get(); }
    Transaction_manager* get_transaction_manager() { return m_transactions.get(); }
    Info_container* get_info_container() { return m_container.get(); }
    Tag_manager* get_tag_manager() { return m_tags.get(); }
    Lock_manager* get_lock_manager() { return m_locks.get(); }
    Redundancy_manager* get_redundancy_manager() { return m_redundancy.get(); }
    Tag_questions* get_tag_questions() { return m_questions.get(); }
    // Versions of a transaction taken for aborted here may have gone, though it committed:
    // each tag known here is asked about again at its next read.
    void ask_known_tags_again();

    // Cluster callbacks: a host connected (true) or went; a host joined (true) or left.
    void connection_callback(unsigned int host, bool connected);
    void membership_callback(unsigned int host, bool joined);
    // The synchronizer was named (the first call) or changed: every manager that keeps state
    // on it rebuilds that state.
    void synchronizer_callback();
    // The cluster manager's notice that the others dropped this host and took it back.
    void taken_back_callback();
    bool is_joined() const { return m_joined.load(); }

    // One collection step on the selector's thread; the timer is started again.
    void garbage_collection_timer_callback();
    // One collection step: the versions no transaction can see any more go, and with them
    // the received data kept for their classes. The delay until the next step.
    double collect_garbage();
    // Every second on the selector's thread: the transaction rate.
    void statistics_timer_callback();

    // The requests for the data of a version that this host sent (and awaits) and those it
    // received and holds until it has the data, for the administration pages.
    struct Send_element_request {
        uint32_t scope_id, transaction_id, version, tag;
        bool job;
        uint32_t host; // the host asked, or the host that asked
        bool received;
    };
    std::vector<Send_element_request> get_send_element_requests();

private:
    // A request for the data of one exact version that this host answers once it has it.
    struct Held_request {
        uint32_t tag, scope_id, transaction_id, version;
        bool job;
        uint32_t host;
        // Null while the version itself is not known here; else the record, pinned by the
        // request.
        DB::Info_ptr info;
    };
    struct Request_key {
        uint32_t tag, scope_id, transaction_id, version;
        bool job;
        bool operator<(const Request_key& other) const
        {
            if (tag != other.tag)
                return tag < other.tag;
            if (scope_id != other.scope_id)
                return scope_id < other.scope_id;
            if (transaction_id != other.transaction_id)
                return transaction_id < other.transaction_id;
            if (version != other.version)
                return version < other.version;
            return job < other.job;
        }
    };

    void collector();
    void report_ready();
    static bool is_manager_type(unsigned int type);
    static bool is_synchronizer_type(unsigned int type);
    void dispatch_manager_pdu(MSG::Iovector* message, uint32_t host, unsigned int type);
    void hold_for_synchronizer(MSG::Iovector* message, uint32_t host);
    // Tells the hosts of the cluster that the version exists, under the next update number.
    void announce(DB::Info* info);
    void apply_update_ind(const DBNET::Update_ind& message);
    void hold_request(Held_request request);
    // The requests held for that version, taken out.
    std::vector<Held_request> take_held_requests(const Request_key& key);
    void drop_requests_of(uint32_t host);
    // Forgets the questions for element data asked of host (0: of every host), so that the
    // next reader asks again; the second with m_requests_lock held.
    void forget_questions_to(uint32_t host);
    void forget_requests_to(uint32_t host);
    // The synchronizer's answer came again after this host was dropped and taken back.
    void rejoined(const DBNET::Join_ind& answer, uint32_t host);
    // Taken back after it was dropped: what it knew of each tag is asked about again.
    void catch_up();
    // The tags this host holds versions of.
    std::vector<uint32_t> known_tags();
    // The synchronizer's word that this host was taken back: catch_up unless the cluster
    // manager's notice did so already for this take-back. Under m_view_lock.
    void caught_up_or_catch_up();
    // Streams the record's element (or job) to host; the caller's pin passes with it.
    void transmit_to(DB::Info* info, bool job, uint32_t host);
    // Answers every request held for the version now that info has its data.
    void answer_held_requests(DB::Info* info, const Request_key& key, bool job);
    // Received data waiting for its class to be registered, with the host it came from.
    struct Held_data {
        uint32_t host = 0;
        std::unique_ptr<DBNET::Message_list> data;
    };
    // What became of received data: read into the record, kept for a class not registered
    // yet, or not readable at all.
    enum class Taken { READ, HELD, REFUSED };
    // Reads the data into info (a job's job when job_data, else an element); data of a class
    // without a factory yet is kept under key instead.
    Taken take_data(DB::Info* info, const Request_key& key, uint32_t host, bool job_data,
                    std::unique_ptr<DBNET::Message_list> data);
    // Drops the kept data of versions that are gone.
    void prune_held_data();

    std::unique_ptr<DBNET::Dbnet_manager> m_dbnet;
    Net_link m_net;
    SERIAL::Deserialization_manager* m_deserializer;
    std::unique_ptr<Scope_manager> m_scopes;
    std::unique_ptr<Transaction_manager> m_transactions;
    std::unique_ptr<Info_container> m_container;
    std::unique_ptr<Lock_manager> m_locks;
    std::unique_ptr<Notify_manager> m_notify;
    std::unique_ptr<Redundancy_manager> m_redundancy;
    Fragment_link m_fragment_link{this};
    std::unique_ptr<Fragment_scheduler> m_fragments;
    std::unique_ptr<Web_interface> m_web;
    std::atomic<SCHED::IScheduler*> m_scheduler{nullptr};
    DB::Assembly_manager_interface* m_assembly_manager = nullptr;
    std::unique_ptr<Tag_manager> m_tags;
    std::unique_ptr<Tag_questions> m_questions;
    DB::Database_statistics m_statistics;
    std::atomic<uint32_t> m_received_updates{0};
    std::atomic<uint32_t> m_received_objects{0};
    std::atomic<uint32_t> m_update_number{0};
    std::atomic<bool> m_replication{false};
    // Handlers run one message at a time; readers asking other hosts come from any thread.
    std::mutex m_handler_lock;
    // Orders the scope, tag and lock managers' messages with their synchronizer callbacks.
    std::mutex m_view_lock;
    std::deque<std::pair<STLEXT::Intrusive_ptr<MSG::Iovector>, uint32_t>> m_held_for_synchronizer;
    // The cluster manager's take-back notice came, and the synchronizer's word of the same
    // take-back did not yet. Under m_view_lock.
    bool m_noticed_take_back = false;
    std::mutex m_requests_lock;
    std::multimap<Request_key, Held_request> m_held_requests;
    // The versions asked for, each with the host asked.
    std::map<Request_key, uint32_t> m_sent_requests;
    // Guards m_held_data; m_nr_of_held_data lets readers pass by without it.
    std::mutex m_held_data_lock;
    std::map<Request_key, Held_data> m_held_data;
    std::atomic<size_t> m_nr_of_held_data{0};
    CLUSTER::Cluster_manager* m_cluster;
    // Hosts seen leaving: one that joins again (under its old id) lost what it sent and what
    // it was sent meanwhile. Membership callbacks alone use it.
    std::set<uint32_t> m_dropped;
    std::atomic<EVENT::Event0_base*> m_ready_event{nullptr};
    std::atomic<bool> m_joined{false};
    std::atomic<bool> m_ready_reported{false};
    bool m_check_serializer = false;
    Tag_emulator m_tag_emulator = nullptr;
    DB::Tag m_lowest_tag;

    std::mutex m_collector_lock;
    std::condition_variable m_collector_wake;
    bool m_stopping = false;
    std::thread m_collector;
    std::unique_ptr<MSG::Timer> m_gc_timer;
    std::unique_ptr<MSG::Timer> m_statistics_timer;
};

} // namespace DBTX
} // namespace QV

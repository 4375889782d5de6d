// The fragment scheduler's view of its database and the cluster: the members as the
// database's membership callback reports them, the transactions of its transaction manager
// and the database's network layer.
#pragma once

#include "db/frag/fragment_scheduler.h"

#include <mutex>
#include <set>

namespace QV {
namespace DBTX {

class Database_impl;

class Fragment_link : public Fragment_host {
public:
    explicit Fragment_link(Database_impl* database) : m_database(database) {}

    uint32_t get_own_id() override;
    // Only while versions are replicated: other hosts cannot see this host's transactions
    // before that.
    uint32_t get_nr_of_hosts() override;
    bool is_member(uint32_t host) override;
    void send(MSG::Iovector* message, uint32_t host) override;
    DB::Transaction* find_transaction(MATH::Wrap_counter id, bool* ended) override;
    std::vector<DB::Update> get_received_updates(DB::Transaction* transaction) override;
    void wait_for_updates(DB::Transaction* transaction, DB::Update_list* list) override;
    SERIAL::Deserialization_manager* get_deserialization_manager() override;

    void membership_callback(uint32_t host, bool joined);
    // The database goes: fragments still running here send nothing any more.
    void close();

private:
    Database_impl* m_database;
    std::mutex m_lock;
    std::set<uint32_t> m_members;
    std::mutex m_send_lock;
    bool m_closed = false;
};

} // namespace DBTX
} // namespace QV

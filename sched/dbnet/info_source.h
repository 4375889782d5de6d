// A database version record as the network serializer reads it.
#ifndef SCHED_DBNET_INFO_SOURCE_H
#define SCHED_DBNET_INFO_SOURCE_H

#include "db/core/info.h"
#include "sched/dbnet/net_serializer.h"

namespace QV {
namespace DBNET {

// Takes over one pin of the record; release() gives it back and deletes the source.
class Info_source : public Entry_source {
public:
    explicit Info_source(DB::Info* info) : m_info(info) {}
    std::uint32_t get_tag() const override { return m_info->get_tag().get_uint(); }
    std::uint32_t get_scope_id() const override { return m_info->m_scope_id; }
    std::uint32_t get_transaction_id() const override { return m_info->m_transaction_id.get_uint(); }
    std::uint32_t get_version() const override { return m_info->m_version; }
    bool is_job() const override { return m_info->is_job(); }
    const SERIAL::Serializable* get_object(bool job) const override
    {
        if (job)
            return m_info->get_job();
        return m_info->get_element();
    }
    const Message_list* get_received_data(bool) const override { return nullptr; }
    void get_owners(std::uint32_t owners[4]) const override
    {
        for (unsigned int i = 0; i < 4; ++i)
            owners[i] = i < DB::Info::MAX_OWNERS ? m_info->get_owners()[i] : 0;
    }
    void lock() override { m_info->m_lock.lock(); }
    void unlock() override { m_info->m_lock.unlock(); }
    void release() override
    {
        m_info->unpin();
        delete this;
    }

private:
    DB::Info* m_info;
};

} // namespace DBNET
} // namespace QV

#endif

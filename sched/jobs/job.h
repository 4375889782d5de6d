// Jobs: database entries whose element is computed on first read instead of stored. The
// storing code builds a job, stores it under a tag, and the first read of the tag makes the
// scheduler run it once and keep its result element.
//
// Every concrete job class derives from Job_template<T, ID> (or from one of the job bases that
// are themselves template instances), which supplies the class id, copy, size and the factory
// the owning module registers with the deserialisation manager. A job class overrides one of
// the two execute operations; both are const because the scheduler and the cluster read the
// job's flags while it runs.
#pragma once

#include "base/serial/serial.h"
#include "db/core/job_base.h"
#include "db/core/types.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace QV {
namespace DB {
class Element_base;
class Transaction;
}
namespace SCHED {

// What a worker thread hands to the jobs and fragments it runs.
struct Job_execution_context {
    uint32_t thread_id = 0xFFFFFFFFu;
    int32_t device_index = -1;
    int32_t cuda_device = -1;
};

class Job : public DB::Job_base {
public:
    ~Job() override {}

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override
    {
        serializer->write(m_iscreated);
        serializer->write(m_isshared);
        serializer->write(m_isflushable);
        serializer->write(m_isparent);
        serializer->write(m_islocal);
        serializer->write(m_iseditable);
        serializer->write(m_needs_gpu);
        serializer->write(m_host_stickiness);
        serializer->write(m_single_depend);
        serializer->write(m_net_advise);
        serializer->write(static_cast<SERIAL::u32>(m_magic_number));
        return this + 1;
    }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override
    {
        deserializer->read(&m_iscreated);
        deserializer->read(&m_isshared);
        deserializer->read(&m_isflushable);
        deserializer->read(&m_isparent);
        deserializer->read(&m_islocal);
        deserializer->read(&m_iseditable);
        deserializer->read(&m_needs_gpu);
        deserializer->read(&m_host_stickiness);
        deserializer->read(&m_single_depend);
        deserializer->read(&m_net_advise);
        SERIAL::u32 magic = 0;
        deserializer->read(&magic);
        m_magic_number = magic;
        return this + 1;
    }

    // Fills at most max tags of elements the job will read; they travel with the job.
    unsigned int pre_exec(DB::Tag* tags, unsigned int max) override
    {
        (void)tags;
        (void)max;
        return 0;
    }
    // The result element, owned by the caller; never null. A class that overrides neither
    // form ends the process when it is run.
    virtual DB::Element_base* execute(DB::Transaction* transaction) const
    {
        (void)transaction;
        std::abort();
    }
    // What worker threads call; forwards to the one-argument form by default.
    virtual DB::Element_base* execute(DB::Transaction* transaction,
                                      const Job_execution_context* context) const
    {
        (void)context;
        return execute(transaction);
    }
    Job* copy() const override = 0;
    virtual size_t get_size() const = 0;

    void set_iscreated(bool value) override { m_iscreated = value; }
    void set_isshared(bool value) { m_isshared = value; }
    bool get_isshared() const override { return m_isshared; }
    void set_isflushable(bool value) { m_isflushable = value; }
    bool get_isflushable() const override { return m_isflushable; }
    void set_isparent(bool value) { m_isparent = value; }
    bool get_isparent() const override { return m_isparent; }
    void set_islocal(bool value) { m_islocal = value; }
    bool get_islocal() const { return m_islocal; }
    void set_iseditable(bool value) { m_iseditable = value; }
    bool get_iseditable() const { return m_iseditable; }
    void set_needs_gpu(bool value) { m_needs_gpu = value; }
    bool get_needs_gpu() const { return m_needs_gpu; }
    void set_host_stickiness(bool value) { m_host_stickiness = value; }
    bool get_host_stickiness() const { return m_host_stickiness; }
    void set_single_depend(bool value) { m_single_depend = value; }
    bool get_single_depend() const { return m_single_depend; }
    void set_net_advise(bool value) { m_net_advise = value; }
    bool get_net_advise() const { return m_net_advise; }
    void set_magic_number(uint32_t value) override { m_magic_number = value; }
    uint32_t get_magic_number() const { return m_magic_number; }

private:
    bool m_iscreated = false;
    bool m_isshared = false;
    bool m_isflushable = true;
    bool m_isparent = false;
    bool m_islocal = false;
    bool m_iseditable = false;
    bool m_needs_gpu = false;
    bool m_host_stickiness = false;
    bool m_single_depend = false;
    bool m_net_advise = false;
    uint32_t m_magic_number = 0;
};

// Binds class id ID to the job class T, which derives from Job_template<T, ID, B>.
template <class T, unsigned int ID, class B = Job>
class Job_template : public B {
public:
    static const unsigned int CLASS_ID = ID;

    ~Job_template() override {}
    SERIAL::u32 get_class_id() const override { return ID; }
    Job* copy() const override { return new T(static_cast<const T&>(*this)); }
    size_t get_size() const override { return sizeof(T); }

    // A default-constructed T, registered under ID with the deserialisation manager.
    static SERIAL::Serializable* factory() { return new T; }
};

} // namespace SCHED
} // namespace QV

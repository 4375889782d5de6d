// A task split into independent fragments that run in parallel. A transaction's
// execute_fragmented runs every fragment and returns when all are done; fragments run on the
// calling thread and the scheduler's workers, and, for a job that may leave its host, on
// other hosts, whose results come back through execute_fragment_remote and
// receive_remote_result.
#pragma once

#include "base/serial/serial.h"

#include <cstdint>

namespace QV {
namespace SCHED {
struct Job_execution_context;
}
namespace DB {

class Transaction;

class Fragmented_job : public SERIAL::Serializable {
public:
    ~Fragmented_job() override {}

    SERIAL::u32 get_class_id() const override { return 0; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer*) const override { return nullptr; }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer*) override { return nullptr; }

    virtual bool is_local_only() { return true; }
    virtual bool needs_gpu() { return false; }
    // index is in 0..count-1; count is the total of the execution. Called from several
    // threads at once, one index each.
    virtual void execute_fragment(Transaction* transaction, uint64_t index, uint64_t count)
    {
        (void)transaction;
        (void)index;
        (void)count;
    }
    virtual void execute_fragment(Transaction* transaction, uint64_t index, uint64_t count,
                                  const SCHED::Job_execution_context* context)
    {
        (void)context;
        execute_fragment(transaction, index, count);
    }
    // The transaction of the execution ended: fragments not started yet may be skipped.
    virtual void cancel() {}
    virtual void execute_fragment_remote(SERIAL::Serializer* serializer,
                                         Transaction* transaction, uint64_t index,
                                         uint64_t count)
    {
        (void)serializer;
        (void)transaction;
        (void)index;
        (void)count;
    }
    virtual void execute_fragment_remote(SERIAL::Serializer* serializer,
                                         Transaction* transaction, uint64_t index,
                                         uint64_t count,
                                         const SCHED::Job_execution_context* context)
    {
        (void)context;
        execute_fragment_remote(serializer, transaction, index, count);
    }
    virtual void receive_remote_result(SERIAL::Deserializer* deserializer,
                                       Transaction* transaction, uint64_t index, uint64_t count)
    {
        (void)deserializer;
        (void)transaction;
        (void)index;
        (void)count;
    }
    virtual void assign_fragments_to_hosts(unsigned int* hosts, uint64_t count)
    {
        (void)hosts;
        (void)count;
    }
    virtual bool implements_fragment_to_host_assignment() const { return false; }
};

} // namespace DB
} // namespace QV

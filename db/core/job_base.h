// What the database itself needs of a job. Jobs are the scheduler's classes, built above the
// database; a version record owns its job through this base, whose only subclass is
// QV::SCHED::Job, so that the database may hand every job it holds to the scheduler as one.
#pragma once

#include "base/serial/serial.h"
#include "db/core/types.h"

namespace QV {
namespace SCHED {
class Job;
}
namespace DB {

class Job_base : public SERIAL::Serializable {
public:
    ~Job_base() override {}

    // A new copy of the job, owned by the caller.
    virtual Job_base* copy() const = 0;
    // Executed once for every transaction that sees the version instead of once per
    // transaction.
    virtual bool get_isshared() const = 0;
    virtual bool get_isflushable() const = 0;
    virtual bool get_isparent() const = 0;
    virtual void set_iscreated(bool value) = 0;
    virtual void set_magic_number(uint32_t value) = 0;
    // Fills at most max tags of elements the job will read; they travel with the job.
    virtual unsigned int pre_exec(Tag* tags, unsigned int max) = 0;

private:
    friend class SCHED::Job;
    Job_base() {}
};

} // namespace DB
} // namespace QV

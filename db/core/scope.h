// A scope of the database's visibility tree. A transaction of a scope sees the versions of the
// scope and of its ancestors up to the global scope (id 0, privacy level 0).
#pragma once

#include "db/core/types.h"

#include <cstdint>

namespace QV {
namespace DB {

class Transaction;

class Scope {
public:
    virtual void pin() = 0;
    // The last unpin deletes the scope; its versions go with garbage collection.
    virtual void unpin() = 0;
    // A new scope below this one; the caller holds its creation pin. Null when none could be
    // made (no id left, or in a cluster no answer from the synchronizer in time): the log
    // says why.
    virtual Scope* create_child(Privacy_level privacy_level) = 0;
    virtual uint32_t get_id() const = 0;
    virtual Scope* get_parent() const = 0;
    virtual Privacy_level get_privacy_level() const = 0;
    // A new open transaction of this scope, with one pin for the caller.
    virtual Transaction* start_transaction() = 0;

protected:
    virtual ~Scope() {}
};

} // namespace DB
} // namespace QV

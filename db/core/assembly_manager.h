// What the database asks of the manager that keeps flushed members of assemblies on disk: an
// element written once can be dropped from memory and read back from its offset later.
#pragma once

#include "db/core/element.h"
#include "db/core/types.h"

#include <cstdint>

namespace QV {
namespace DB {

struct Flush_statistics {
    uint64_t number_of_flushed_elements = 0;
    uint64_t flushed_size = 0;
    uint64_t number_of_loaded_elements = 0;
    uint64_t loaded_size = 0;
};

class Assembly_manager_interface {
public:
    // The offset at which element of tag (a member of assembly) was written, -1 when nothing
    // was written; the caller keeps the element.
    virtual int64_t flush(Tag tag, Tag assembly, Element_base* element) = 0;
    // The element written at offset, owned by the caller; null on failure.
    virtual Element_base* load(Tag tag, Tag assembly, long long offset) = 0;
    virtual Flush_statistics get_statistics() = 0;
    virtual ~Assembly_manager_interface() {}
};

} // namespace DB
} // namespace QV

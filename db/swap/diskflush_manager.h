// The swap manager: keeps the flushed members of assemblies in one swap file per assembly and
// host, named "<directory>/<assembly tag>-<host id>.swap". An empty directory means flushing
// is off. Writing and reading the files comes later; until then nothing is written, every
// flush answers -1 and the element stays in memory.
#pragma once

#include "base/stlext/pointers.h"
#include "db/core/assembly_manager.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace QV {
namespace DISKFLUSH {

class Diskflush_manager : public DB::Assembly_manager_interface, private STLEXT::Non_copyable {
public:
    // The caller owns the result; an empty directory leaves flushing off.
    static Diskflush_manager* factory(const std::string& directory, uint32_t host_id = 1);

    Diskflush_manager(const std::string& directory, uint32_t host_id);
    ~Diskflush_manager() override {}

    int64_t flush(DB::Tag tag, DB::Tag assembly, DB::Element_base* element) override;
    DB::Element_base* load(DB::Tag tag, DB::Tag assembly, long long offset) override;
    DB::Flush_statistics get_statistics() override;

    const std::string& get_directory() const { return m_directory; }
    bool is_enabled() const { return !m_directory.empty(); }
    // The swap file of assembly on this host.
    std::string get_file_name(DB::Tag assembly) const;

    // Longest swap file name.
    static const size_t MAX_PATH = 2048;

private:
    std::mutex m_lock;
    std::string m_directory;
    uint32_t m_host_id;
    DB::Flush_statistics m_statistics;
};

} // namespace DISKFLUSH
} // namespace QV

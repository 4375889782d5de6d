#include "db/swap/diskflush_manager.h"

#include <cstdio>

namespace QV {
namespace DISKFLUSH {

Diskflush_manager* Diskflush_manager::factory(const std::string& directory, uint32_t host_id)
{
    return new Diskflush_manager(directory, host_id);
}

Diskflush_manager::Diskflush_manager(const std::string& directory, uint32_t host_id)
    : m_directory(directory), m_host_id(host_id)
{
}

std::string Diskflush_manager::get_file_name(DB::Tag assembly) const
{
    char name[MAX_PATH];
    std::snprintf(name, sizeof name, "%s/%u-%u.swap", m_directory.c_str(), assembly.get_uint(),
                  m_host_id);
    return name;
}

int64_t Diskflush_manager::flush(DB::Tag tag, DB::Tag assembly, DB::Element_base* element)
{
    (void)tag;
    (void)assembly;
    (void)element;
    std::lock_guard<std::mutex> hold(m_lock);
    return -1;
}

DB::Element_base* Diskflush_manager::load(DB::Tag tag, DB::Tag assembly, long long offset)
{
    (void)tag;
    (void)assembly;
    (void)offset;
    return nullptr;
}

DB::Flush_statistics Diskflush_manager::get_statistics()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_statistics;
}

} // namespace DISKFLUSH
} // namespace QV

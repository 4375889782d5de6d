#include "db/jobtx/caching_transaction.h"

#include "base/log/log.h"

#include <cstdlib>

namespace QV {
namespace DB {

void Caching_transaction::drop(Cache_entry* entry)
{
    if (!entry->m_version)
        return;
    if (entry->m_edited)
        m_wrapped->finish_edit(entry->m_version.release(), entry->m_journal); // takes the pin
    else
        entry->m_version.reset();
}

void Caching_transaction::flush_cache()
{
    for (auto& item : m_cache)
        drop(&item.second);
    m_cache.clear();
}

Info* Caching_transaction::get_element(Tag tag, bool wait)
{
    auto found = m_cache.find(tag.get_uint());
    if (found != m_cache.end() && found->second.m_version) {
        found->second.m_version->pin(); // the caller's
        return found->second.m_version.get();
    }
    Info* info = m_wrapped->get_element(tag, wait);
    // A missing version is not remembered: a later read asks again.
    if (!info)
        return nullptr;
    info->pin(); // the entry's; the caller has the one the read gave
    m_cache[tag.get_uint()].m_version.reset(info);
    return info;
}

Info* Caching_transaction::edit_element(Tag tag)
{
    Cache_entry& entry = m_cache[tag.get_uint()];
    if (entry.m_version && entry.m_edited) {
        ++entry.m_open_edits;
        entry.m_version->pin(); // the caller's
        return entry.m_version.get();
    }
    Info* info = m_wrapped->edit_element(tag);
    if (!info) {
        if (!entry.m_version)
            m_cache.erase(tag.get_uint());
        return nullptr;
    }
    entry.m_version.reset(info); // the edit's own pin, kept for the real finish_edit
    entry.m_edited = true;
    ++entry.m_open_edits;
    info->pin(); // the caller's
    return info;
}

void Caching_transaction::finish_edit(Info* info, Journal_type journal)
{
    auto found = m_cache.find(info->get_tag().get_uint());
    if (found == m_cache.end() || found->second.m_version.get() != info) {
        m_wrapped->finish_edit(info, journal);
        return;
    }
    --found->second.m_open_edits;
    found->second.m_journal |= journal;
    const Info_ptr callers(info); // its pin goes here; the entry keeps the edit's
}

void Caching_transaction::store(Tag tag, Element_base* element, const char* name,
                                Tag assembly_tag, Privacy_level privacy_level,
                                Journal_type journal, Privacy_level store_level)
{
    auto found = m_cache.find(tag.get_uint());
    if (found != m_cache.end()) {
        if (found->second.m_open_edits > 0) {
            if (LOG::mod_log)
                LOG::mod_log->fatal(SYSTEM::M_DB, LOG::ILogger::DB, 1,
                                    "Trying to store a tag which is currently being edited");
            std::abort();
        }
        drop(&found->second);
        m_cache.erase(found);
    }
    m_wrapped->store(tag, element, name, assembly_tag, privacy_level, journal, store_level);
}

} // namespace DB
} // namespace QV

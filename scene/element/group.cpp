/*
 * Keeps an ordered list of tags and lets the scene database save, log, list and change it. attach
 * and detach edit the list, while bundle and get_scene_element_references hand its tags out. The
 * stream helpers write a count followed by the tags and read the same layout back; they work on a
 * plain vector, so other tag lists can use them too.
 */
#include "scene/element/group.h"

#include "base/serial/serial.h"

#include <algorithm>

namespace QV {
namespace GROUP {

void grow_for_one_more(std::vector<DB::Tag>& members)
{
    if (members.size() < members.capacity())
        return;
    // A full vector of capacity 8 grows to 12. At capacity 0 or 1 the factor alone adds nothing,
    // so size + 1 takes over and gives 1 or 2.
    const size_t grown = members.capacity() + members.capacity() / 2;
    members.reserve(std::max(grown, members.size() + 1));
}

bool read_members(SERIAL::Deserializer* deserializer, std::vector<DB::Tag>& members,
                  const char* what)
{
    members.clear();
    SERIAL::u32 count = 0;
    deserializer->read(&count);
    // The count has to pass before resize uses it, so that a damaged stream cannot size the
    // vector.
    if (!deserializer->is_valid() || !deserializer->check_count(count, 4, what))
        return false;
    members.resize(count);
    for (SERIAL::u32 i = 0; i < count && deserializer->is_valid(); ++i)
        deserializer->read(&members[i]);
    if (!deserializer->is_valid()) {
        members.clear();
        return false;
    }
    return true;
}

void write_members(SERIAL::Serializer* serializer, const std::vector<DB::Tag>& members)
{
    serializer->write(static_cast<SERIAL::u32>(members.size()));
    for (const DB::Tag& tag : members)
        serializer->write(tag);
}

const SERIAL::Serializable* Group::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    write_members(serializer, m_members);
    return this + 1;
}

SERIAL::Serializable* Group::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    // A failed read leaves the group empty, whatever it held before.
    read_members(deserializer, m_members, "group members");
    return this + 1;
}

void Group::dump() const
{
    if (LOG::ILogger* log = SCENE::logger())
        log->info(SYSTEM::M_GROUP, LOG::ILogger::DB, "   Group: %d items",
                  static_cast<int>(m_members.size()));
}

DB::Journal_type Group::get_journal_flags() const
{
    return SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE | SCENE::JOURNAL_CHANGE_NON_SHADER_ATTRIBUTE |
           SCENE::JOURNAL_CHANGE_SHADER | SCENE::JOURNAL_CHANGE_GEOMETRY |
           SCENE::JOURNAL_CHANGE_TOPOLOGY;
}

unsigned int Group::bundle(DB::Tag* results, unsigned int size) const
{
    unsigned int n = 0;
    // Stops at the smaller of size and the member count: with size 2 and five members it copies
    // two tags and returns 2.
    for (; n < size && n < m_members.size(); ++n)
        results[n] = m_members[n];
    return n;
}

void Group::get_scene_element_references(std::set<DB::Tag>* result) const
{
    // Entries with tag 0 are no references and are skipped; the set folds duplicates into one.
    for (const DB::Tag& tag : m_members)
        if (tag.is_valid())
            result->insert(tag);
}

void Group::attach(DB::Tag tag)
{
    grow_for_one_more(m_members);
    m_members.push_back(tag);
}

void Group::detach(DB::Tag tag)
{
    // At most one entry goes and the rest keep their order: detaching 7 from 7, 3, 7 leaves 3, 7.
    auto found = std::find(m_members.begin(), m_members.end(), tag);
    if (found == m_members.end()) {
        if (LOG::ILogger* log = SCENE::logger())
            log->warning(SYSTEM::M_GROUP, LOG::ILogger::TRAC, 1,
                         "removing nonexisting group member");
        return;
    }
    m_members.erase(found);
}

} // namespace GROUP
} // namespace QV

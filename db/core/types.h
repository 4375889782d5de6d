// Tags and change sets of the scene database. Header-only, so that the serialiser can write
// tags without linking the database.
#pragma once

#include <cstdint>
#include <functional>

namespace QV {
namespace DB {

// Handle of a database element or job; 0 names nothing.
struct Tag {
    uint32_t m_tag;

    Tag() : m_tag(0) {}
    explicit Tag(uint32_t tag) : m_tag(tag) {}
    bool is_valid() const { return m_tag != 0; }
    uint32_t get_uint() const { return m_tag; }

    bool operator==(const Tag& o) const { return m_tag == o.m_tag; }
    bool operator!=(const Tag& o) const { return m_tag != o.m_tag; }
    bool operator<(const Tag& o) const { return m_tag < o.m_tag; }
};

// Set of change kinds carried with every edit.
struct Journal_type {
    uint32_t m_type;

    Journal_type() : m_type(0) {}
    explicit Journal_type(uint32_t type) : m_type(type) {}
    uint32_t get_type() const { return m_type; }

    Journal_type operator|(const Journal_type& o) const { return Journal_type(m_type | o.m_type); }
    Journal_type operator&(const Journal_type& o) const { return Journal_type(m_type & o.m_type); }
    Journal_type& operator|=(const Journal_type& o)
    {
        m_type |= o.m_type;
        return *this;
    }
    bool operator==(const Journal_type& o) const { return m_type == o.m_type; }
    bool operator!=(const Journal_type& o) const { return m_type != o.m_type; }
};

static const Journal_type JOURNAL_NONE(0u);
static const Journal_type JOURNAL_ALL(0xFFFFFFFFu);

} // namespace DB
} // namespace QV

namespace std {
template <>
struct hash<QV::DB::Tag> {
    size_t operator()(const QV::DB::Tag& tag) const { return tag.m_tag; }
};
} // namespace std

// Tags, typed tags, tag versions, change sets and privacy levels of the scene database.
// Header-only, so that the serialiser can write tags without linking the database.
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

// A tag that also says, in its type, which element class it is expected to name.
template <class T>
struct Typed_tag : public Tag {
    Typed_tag() {}
    explicit Typed_tag(uint32_t tag) : Tag(tag) {}
    Typed_tag(const Tag& tag) : Tag(tag) {}
};

// One stored version of an entry: the tag, the id of the transaction that made the version
// and the per-tag version number. All zero when no version is meant.
struct Tag_version {
    uint32_t m_tag = 0;
    uint32_t m_transaction_id = 0;
    uint32_t m_version = 0;

    Tag_version() {}
    Tag_version(Tag tag, uint32_t transaction_id, uint32_t version)
        : m_tag(tag.get_uint()), m_transaction_id(transaction_id), m_version(version)
    {
    }
    bool operator==(const Tag_version& o) const
    {
        return m_tag == o.m_tag && m_transaction_id == o.m_transaction_id &&
               m_version == o.m_version;
    }
    bool operator!=(const Tag_version& o) const { return !(*this == o); }
    // Tags as unsigned numbers, then transaction ids in wrap-around order, then versions.
    bool operator<(const Tag_version& o) const
    {
        if (m_tag != o.m_tag)
            return m_tag < o.m_tag;
        if (m_transaction_id != o.m_transaction_id)
            return static_cast<int32_t>(m_transaction_id - o.m_transaction_id) < 0;
        return m_version < o.m_version;
    }
};

// Set of change kinds carried with every store and edit.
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

typedef uint8_t Privacy_level;

} // namespace DB
} // namespace QV

namespace std {
template <>
struct hash<QV::DB::Tag> {
    size_t operator()(const QV::DB::Tag& tag) const { return tag.m_tag; }
};
} // namespace std

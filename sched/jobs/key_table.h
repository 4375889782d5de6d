// A table from 64-bit keys to values in one array: open addressing with linear probing, and
// removal that moves the following entries back instead of leaving marks. Every advise, read
// and removal of a job looks its record up; a node-based hash map allocated and freed a node
// for each job and followed a pointer per look-up. The caller locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace QV {
namespace SCHED {

template <class Value>
class Key_table {
public:
    static constexpr size_t MIN_CAPACITY = 64;
    // The least a table that grew beyond it shrinks back to.
    static constexpr size_t KEPT_CAPACITY = 4096;

    Key_table() : m_slots(MIN_CAPACITY) {}

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    size_t capacity() const { return m_slots.size(); }

    // The value of key, made (value-initialised) when there was none; *added tells which.
    // The reference holds until the table is next changed.
    Value& find_or_insert(uint64_t key, bool* added)
    {
        // At most half full, so that a search ends after a few slots.
        if ((m_size + 1) * 2 > m_slots.size())
            rehash(m_slots.size() * 2);
        size_t i = home(key);
        for (;;) {
            Slot& slot = m_slots[i];
            if (!slot.used) {
                slot.used = true;
                slot.key = key;
                ++m_size;
                *added = true;
                m_last = i;
                note_change(false);
                return slot.value;
            }
            if (slot.key == key) {
                *added = false;
                m_last = i;
                return slot.value;
            }
            i = (i + 1) & mask();
        }
    }

    Value* find(uint64_t key)
    {
        for (size_t i = home(key);; i = (i + 1) & mask()) {
            Slot& slot = m_slots[i];
            if (!slot.used)
                return nullptr;
            if (slot.key == key)
                return &slot.value;
        }
    }

    // The value in the slot after the one the last find_or_insert answered, null when that
    // slot is free. Keys of consecutive tags sit side by side, so it is mostly the next tag's:
    // a reader walking a batch can ask for that record's lines while it deals with this one.
    Value* after_last()
    {
        Slot& slot = m_slots[(m_last + 1) & mask()];
        return slot.used ? &slot.value : nullptr;
    }

    // False when key was not there.
    bool erase(uint64_t key)
    {
        size_t hole = home(key);
        for (;; hole = (hole + 1) & mask()) {
            if (!m_slots[hole].used)
                return false;
            if (m_slots[hole].key == key)
                break;
        }
        // Each entry after the hole, up to the next free slot, moves into it unless its own
        // home lies cyclically after the hole and not after the entry: then a search for it
        // would start past the hole and still find it where it is.
        for (size_t next = (hole + 1) & mask(); m_slots[next].used; next = (next + 1) & mask()) {
            const size_t want = home(m_slots[next].key);
            const bool stays = hole <= next ? (hole < want && want <= next)
                                            : (hole < want || want <= next);
            if (stays)
                continue;
            m_slots[hole].key = m_slots[next].key;
            m_slots[hole].value = std::move(m_slots[next].value);
            hole = next;
        }
        m_slots[hole].used = false;
        m_slots[hole].value = Value();
        --m_size;
        note_change(true);
        return true;
    }

    // Some value in the table, null when it is empty.
    Value* any()
    {
        if (m_size == 0)
            return nullptr;
        for (Slot& slot : m_slots)
            if (slot.used)
                return &slot.value;
        return nullptr;
    }

    template <class Visit>
    void for_each(Visit visit) const
    {
        for (const Slot& slot : m_slots)
            if (slot.used)
                visit(slot.key, slot.value);
    }

private:
    struct Slot {
        uint64_t key = 0;
        Value value{};
        bool used = false;
    };

    size_t mask() const { return m_slots.size() - 1; }

    // A table that held a burst of jobs gives its memory back once it has stayed mostly empty
    // for as many insertions and removals as it has slots, in one step at a removal, down to
    // a size that batches of a few thousand jobs fit in. Shrinking as soon as most were gone
    // made a host storing burst after burst of the same size grow the table again in every
    // burst, moving every record several times; waiting that long pays for the rehash.
    // Insertions only count, so that the reference find_or_insert answers stays good.
    void note_change(bool may_shrink)
    {
        if (m_slots.size() <= KEPT_CAPACITY || m_size * 16 >= m_slots.size()) {
            m_small_turns = 0;
            return;
        }
        ++m_small_turns;
        if (!may_shrink || m_small_turns < m_slots.size())
            return;
        m_small_turns = 0;
        size_t capacity = KEPT_CAPACITY;
        while (capacity < m_size * 4)
            capacity *= 2;
        rehash(capacity);
    }
    // Keys of consecutive tags, as a batch of jobs makes them, go to runs of RUN slots side by
    // side: advising, reading and removing such a batch then walks the array instead of
    // missing a line per job. The runs are spread by Fibonacci hashing of the rest of the key,
    // so that tags with a stride do not pile up.
    static constexpr uint64_t RUN = 8;
    size_t home(uint64_t key) const
    {
        const uint64_t mixed = (key / RUN) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>((mixed >> 32 ^ mixed) * RUN + key % RUN) & mask();
    }

    void rehash(size_t capacity)
    {
        std::vector<Slot> old(capacity);
        old.swap(m_slots);
        for (Slot& slot : old) {
            if (!slot.used)
                continue;
            size_t i = home(slot.key);
            while (m_slots[i].used)
                i = (i + 1) & mask();
            m_slots[i].used = true;
            m_slots[i].key = slot.key;
            m_slots[i].value = std::move(slot.value);
        }
    }

    std::vector<Slot> m_slots;
    size_t m_size = 0;
    // The slot the last find_or_insert answered.
    size_t m_last = 0;
    // Insertions and removals in a row that left the table mostly empty.
    size_t m_small_turns = 0;
};

} // namespace SCHED
} // namespace QV

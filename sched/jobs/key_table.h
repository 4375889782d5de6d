// A table from 64-bit keys to values in one array: open addressing with linear probing, kept
// in Robin Hood order (along a run, entries lie in the order of their home slots), and
// removal that moves the following entries back instead of leaving marks. The order lets a
// removal stop at the first entry that is at home, where plain linear probing had to look
// at every entry up to the next free slot, and a search for a missing key stop early. Every advise, read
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
        ask_for_next_run(key);
        size_t i = home(key);
        for (uint32_t distance = 1;; ++distance, i = (i + 1) & mask()) {
            Slot& slot = m_slots[i];
            if (slot.distance != 0 && slot.key == key) {
                *added = false;
                return slot.value;
            }
            // A free slot, or an entry nearer its home than the key would be here: the key
            // is not in the table, and takes this place.
            if (slot.distance < distance) {
                place(i, key, Value(), distance);
                ++m_size;
                *added = true;
                note_change(false);
                return m_slots[i].value;
            }
        }
    }

    Value* find(uint64_t key)
    {
        const size_t i = locate(key);
        return i == NONE ? nullptr : &m_slots[i].value;
    }

    // False when key was not there.
    bool erase(uint64_t key)
    {
        const size_t i = locate(key);
        if (i == NONE)
            return false;
        erase_at(i);
        return true;
    }

    // Moves the value of key out into *value and removes the entry, in one search: a removal
    // of a job found its slot twice. False when key was not there.
    bool take(uint64_t key, Value* value)
    {
        const size_t i = locate(key);
        if (i == NONE)
            return false;
        *value = std::move(m_slots[i].value);
        erase_at(i);
        return true;
    }

    // Some value in the table, null when it is empty.
    Value* any()
    {
        if (m_size == 0)
            return nullptr;
        for (Slot& slot : m_slots)
            if (slot.distance != 0)
                return &slot.value;
        return nullptr;
    }

    template <class Visit>
    void for_each(Visit visit) const
    {
        for (const Slot& slot : m_slots)
            if (slot.distance != 0)
                visit(slot.key, slot.value);
    }

private:
    struct Slot {
        uint64_t key = 0;
        Value value{};
        // One more than the entry's distance from its home slot; 0 for a free slot.
        uint32_t distance = 0;
    };
    static constexpr size_t NONE = ~size_t(0);

    size_t mask() const { return m_slots.size() - 1; }

    void erase_at(size_t hole)
    {
        // The entries after the hole move one place back, up to the first that is at home or
        // a free slot: in Robin Hood order no entry beyond those has its home at or before
        // the hole.
        for (size_t next = (hole + 1) & mask(); m_slots[next].distance > 1;
             next = (next + 1) & mask()) {
            m_slots[hole].key = m_slots[next].key;
            m_slots[hole].value = std::move(m_slots[next].value);
            m_slots[hole].distance = m_slots[next].distance - 1;
            hole = next;
        }
        m_slots[hole].distance = 0;
        m_slots[hole].value = Value();
        --m_size;
        note_change(true);
    }

    // The slot of key, NONE when it is not there: the search ends at an entry nearer its home
    // than key would be there.
    size_t locate(uint64_t key) const
    {
        ask_for_next_run(key);
        size_t i = home(key);
        for (uint32_t distance = 1;; ++distance, i = (i + 1) & mask()) {
            const Slot& slot = m_slots[i];
            if (slot.distance < distance)
                return NONE;
            if (slot.key == key)
                return i;
        }
    }

    // Puts an entry at slot i, distance from its home, moving the entries from there on one
    // place further along, each swapped for the one it meets that is nearer its home.
    void place(size_t i, uint64_t key, Value value, uint32_t distance)
    {
        for (;; ++distance, i = (i + 1) & mask()) {
            Slot& slot = m_slots[i];
            if (slot.distance == 0) {
                slot.key = key;
                slot.value = std::move(value);
                slot.distance = distance;
                return;
            }
            if (slot.distance < distance) {
                std::swap(slot.key, key);
                std::swap(slot.value, value);
                std::swap(slot.distance, distance);
            }
        }
    }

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

    // At the first key of a run, asks for the lines of the next run's slots: a caller walking
    // consecutive keys, as a batch of jobs is advised, read and removed, looks there soon,
    // and in a table larger than the processor's nearer caches that is a miss per line. Asked
    // for at the run's last key, only its first line, the line had not come when it was
    // read, and the run's other lines (eight slots span three or four) were missed.
    void ask_for_next_run(uint64_t key) const
    {
        if (key % RUN != 0)
            return;
        // A run's slots lie side by side from a multiple of RUN: the run never wraps.
        const char* first = reinterpret_cast<const char*>(&m_slots[home(key + RUN)]);
        for (size_t line = 0; line < RUN * sizeof(Slot); line += 64)
            __builtin_prefetch(first + line, 1);
        __builtin_prefetch(first + RUN * sizeof(Slot) - 1, 1);
    }

    void rehash(size_t capacity)
    {
        std::vector<Slot> old(capacity);
        old.swap(m_slots);
        for (Slot& slot : old)
            if (slot.distance != 0)
                insert_new(slot.key, std::move(slot.value));
    }

    // An entry for a key known not to be in the table.
    void insert_new(uint64_t key, Value value)
    {
        size_t i = home(key);
        uint32_t distance = 1;
        while (m_slots[i].distance >= distance) {
            i = (i + 1) & mask();
            ++distance;
        }
        place(i, key, std::move(value), distance);
    }

    std::vector<Slot> m_slots;
    size_t m_size = 0;
    // Insertions and removals in a row that left the table mostly empty.
    size_t m_small_turns = 0;
};

} // namespace SCHED
} // namespace QV

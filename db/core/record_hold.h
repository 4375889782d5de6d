// Holds of version records by readers, without a pin.
//
// A pin is a count in the record, and taking and dropping it writes the record's line: among
// many records, each read then waits for that line to come in exclusively and leaves it
// dirty. A hold writes only a slot of the reading thread's own: the thread names the record
// there, and whoever would free the record or its element looks through every thread's slots
// first and leaves a named record alone, as it leaves a pinned one.
//
// A hold is taken while the record cannot go (inside the store's shared lock, or while another
// hold or a pin keeps it); a collector that looks at the slots after it took the store's lock
// alone sees every hold taken before. Something that frees an element without that lock takes
// the element out of the record first and then looks at the slots, while a reader names the
// record first and then reads the element: either the reader finds no element, or the one
// freeing finds the hold and puts the element back.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace QV {
namespace DB {

class Element_base;
class Info;

class Record_hold {
public:
    // Slots per thread; a thread that holds more records at once pins the others.
    static const unsigned int SLOTS = 16;

    Record_hold() = default;
    ~Record_hold() { release(); }
    Record_hold(const Record_hold&) = delete;
    Record_hold& operator=(const Record_hold&) = delete;

    // Names info in a free slot of the calling thread; false, holding nothing, when it has
    // none. Ordered before every read of the record that follows.
    bool take(const Info* info);
    // From any thread: the slot may be of another one.
    void release()
    {
        if (m_slot) {
            m_slot->store(nullptr, std::memory_order_release);
            m_slot = nullptr;
            m_info = nullptr;
            m_element = nullptr;
            m_class_id = 0;
        }
    }
    // The element the holder read once the hold was seen, and its class id when the store
    // knew it (0 when not): a reader then needs neither the record's line nor a virtual call
    // to use it.
    void set_element(Element_base* element, unsigned int class_id)
    {
        m_element = element;
        m_class_id = class_id;
    }
    Element_base* get_element() const { return m_element; }
    unsigned int get_class_id() const { return m_class_id; }
    Info* get() const { return m_info; }
    explicit operator bool() const { return m_info != nullptr; }

    // Whether any thread holds info now. Looks through every slot: for one record at a time,
    // where a flush frees its element.
    static bool is_held(const Info* info);
    // How many holds name info; for tests and the administration pages.
    static unsigned int count(const Info* info);
    // Every record held now, sorted and without duplicates: a collector that takes it once its
    // lock keeps new holds out asks `contains` for each record it would free.
    static void snapshot(std::vector<const Info*>* held);
    static bool contains(const std::vector<const Info*>& held, const Info* info);

private:
    std::atomic<const Info*>* m_slot = nullptr;
    Info* m_info = nullptr;
    Element_base* m_element = nullptr;
    unsigned int m_class_id = 0;
};

} // namespace DB
} // namespace QV

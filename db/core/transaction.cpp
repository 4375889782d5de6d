#include "db/core/transaction.h"

#include "base/log/log.h"
#include "base/serial/serial.h"

namespace QV {
namespace DB {

// The one initial pin belongs to the creator. Tags start at 1 because 0 names nothing.
Local_transaction::Local_transaction(SERIAL::Deserialization_manager* manager)
    : m_manager(manager), m_pins(1), m_open(true), m_next_tag(1)
{
}

Local_transaction::~Local_transaction()
{
    for (auto& entry : m_entries)
        delete entry.second.element;
}

void Local_transaction::pin()
{
    m_pins.fetch_add(1);
}

void Local_transaction::unpin()
{
    // fetch_sub answers the count before the subtraction, so 1 means this was the last pin. No
    // member may be touched after the delete.
    if (m_pins.fetch_sub(1) == 1)
        delete this;
}

Tag Local_transaction::store(Element_base* element, const char* name, Tag tag,
                             unsigned char privacy_level, unsigned char store_level)
{
    (void)tag;
    (void)privacy_level;
    (void)store_level;
    std::lock_guard<std::mutex> guard(m_lock);
    const Tag result(m_next_tag++);
    // Runs with m_lock held, so prepare_store must not call back into a method that takes this
    // lock. A null element still gets a tag and may have a name, but access_element answers null
    // for it.
    if (element)
        element->prepare_store(this, result);
    Entry& entry = m_entries[result.m_tag];
    entry.element = element;
    if (name) {
        entry.name = name;
        entry.has_name = true;
    }
    return result;
}

const char* Local_transaction::tag_to_name(Tag tag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_entries.find(tag.m_tag);
    if (found == m_entries.end() || !found->second.has_name)
        return nullptr;
    // Points into the entry's own string, so the caller must not use it after the transaction is
    // gone.
    return found->second.name.c_str();
}

Element_base* Local_transaction::access_element(Tag tag)
{
    // Closing leaves the stored elements in place for accesses that already hold them; it just
    // stops new ones.
    if (!is_open())
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_entries.find(tag.m_tag);
    if (found == m_entries.end() || !found->second.element)
        return nullptr;
    ++found->second.pins;
    return found->second.element;
}

void Local_transaction::release_element(Tag tag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_entries.find(tag.m_tag);
    // The check for zero keeps the unsigned count from wrapping.
    if (found != m_entries.end() && found->second.pins)
        --found->second.pins;
}

unsigned int Local_transaction::get_element_pins(Tag tag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_entries.find(tag.m_tag);
    return found == m_entries.end() ? 0 : found->second.pins;
}

Element_base* Local_transaction::construct_empty_element(unsigned int class_id)
{
    if (!m_manager)
        return nullptr;
    SERIAL::Serializable* object = m_manager->construct(class_id);
    Element_base* element = dynamic_cast<Element_base*>(object);
    // The object was made for this call, so one that is no element is destroyed here instead of
    // being lost.
    if (!element)
        delete object;
    return element;
}

// ---------------------------------------------------------------------------------------------

Access_base::Access_base()
    : m_tag(), m_transaction(nullptr), m_element(nullptr), m_class_id(0), m_stand_in(false)
{
}

Access_base::Access_base(const Access_base& other) : Access_base()
{
    set_access(other);
}

Access_base& Access_base::operator=(const Access_base& other)
{
    if (this != &other)
        set_access(other);
    return *this;
}

Access_base::~Access_base()
{
    release();
}

void Access_base::release()
{
    // The element pin goes back before the transaction pin, because unpin may destroy the
    // transaction and its entries.
    if (m_element && m_transaction) {
        if (m_stand_in)
            delete m_element;
        else
            m_transaction->release_element(m_tag);
    } else if (m_element && m_stand_in) {
        delete m_element;
    }
    if (m_transaction)
        m_transaction->unpin();
    m_element = nullptr;
    m_transaction = nullptr;
    m_tag = Tag();
    m_stand_in = false;
}

const Element_base* Access_base::set_access(Tag tag, Transaction* transaction,
                                            unsigned int class_id, bool)
{
    // Pinned before release: if this access holds the last pin on the same transaction, releasing
    // first would destroy it.
    if (transaction)
        transaction->pin();
    release();
    m_tag = tag;
    m_transaction = transaction;
    m_class_id = class_id;
    if (!tag.is_valid() || !transaction)
        return nullptr;
    m_element = transaction->access_element(tag);
    if (!m_element) {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_DB, LOG::ILogger::DB,
                                "Access will return empty element (transaction no longer open "
                                "or fragmented jobs have been cancelled).");
        m_element = transaction->construct_empty_element(class_id);
        m_stand_in = m_element != nullptr;
    }
    return m_element;
}

const Element_base* Access_base::set_access(const Access_base& other)
{
    if (&other == this)
        return m_element;
    if (other.m_transaction)
        other.m_transaction->pin();
    Transaction* transaction = other.m_transaction;
    const Tag tag = other.m_tag;
    Element_base* element = other.m_element;
    const bool stand_in = other.m_stand_in;
    release();
    m_tag = tag;
    m_transaction = transaction;
    m_class_id = other.m_class_id;
    if (element && stand_in) {
        // A stand-in belongs to one access; this one gets its own.
        m_element = element->copy();
        m_stand_in = true;
    } else if (element && transaction) {
        // Takes a second pin on the same entry. If the transaction has closed since, the copy
        // keeps the element's current values instead of starting empty.
        m_element = transaction->access_element(tag);
        if (!m_element) {
            m_element = element->copy();
            m_stand_in = true;
        }
    }
    return m_element;
}

} // namespace DB
} // namespace QV

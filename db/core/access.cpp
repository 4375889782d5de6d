#include "db/core/access.h"

#include "base/log/log.h"

#include <string>
#include <utility>

namespace QV {
namespace DB {

Access_base::Access_base()
    : m_transaction(nullptr), m_journal(JOURNAL_NONE), m_element(nullptr),
      m_owned(false), m_editing(false)
{
}

Access_base::~Access_base()
{
    release();
}

void Access_base::release()
{
    if (m_info)
        m_info.reset();
    else if (m_hold)
        m_hold.release();
    else if (m_owned)
        delete m_element;
    m_element = nullptr;
    m_owned = false;
    m_editing = false;
}

Tag_version Access_base::get_tag_version() const
{
    const Info* info = get_info();
    if (!info)
        return Tag_version();
    return Tag_version(m_tag, info->m_transaction_id.get_uint(), info->m_version);
}

Element_base* Access_base::check_class(Element_base* element, unsigned int class_id)
{
    if (!element || element->is_type_of(class_id))
        return element;
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 11,
                            "Access of tag %u as class %s refused: its element is of class %s.",
                            m_tag.get_uint(), Element_base::class_id_name(class_id).c_str(),
                            element->get_class_name().c_str());
    return nullptr;
}

const Element_base* Access_base::set_access(Tag tag, Transaction* transaction,
                                            unsigned int class_id, bool wait)
{
    release();
    m_tag = tag;
    if (transaction)
        m_transaction = transaction;
    if (!tag.is_valid() || !m_transaction)
        return nullptr;
    Info* info = m_transaction->read_element(tag, wait, &m_hold);
    if (info) {
        Element_base* element = nullptr;
        if (m_hold) {
            // The store hands the element over with the hold, read after the hold was seen,
            // and with it the element's class where it knew it: the usual read of exactly
            // that class reads neither the record nor calls the element.
            element = m_hold.get_element();
            if (element && class_id != 0 && class_id == m_hold.get_class_id()) {
                m_element = element;
                return m_element;
            }
        } else {
            m_info.reset(info);
        }
        if (!element)
            element = info->get_element();
        m_element = check_class(element, class_id);
        if (!m_element && element)
            release();
        return m_element;
    }
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_DB, LOG::ILogger::DB,
                            "Access will return empty element (transaction no longer open or "
                            "fragmented jobs have been cancelled).");
    m_element = m_transaction->construct_empty_element(class_id);
    if (m_element && !m_element->is_type_of(class_id)) {
        delete m_element;
        m_element = nullptr;
    }
    m_owned = m_element != nullptr;
    return m_element;
}

const Element_base* Access_base::set_access(const Access_base& other)
{
    if (&other == this)
        return m_element;
    // An open edit is not published yet: a read handle cannot share it. A version other
    // holds is pinned here while other's hold still keeps it: a second hold taken now could
    // be missed by a collector looking at the slots as other lets go.
    Info_ptr info = other.m_editing ? Info_ptr()
                    : other.m_hold  ? STLEXT::pinned(other.m_hold.get())
                                    : other.m_info;
    release();
    m_tag = other.m_tag;
    m_transaction = other.m_transaction;
    m_journal = other.m_journal;
    m_element = info ? other.m_element : nullptr;
    m_info = std::move(info);
    return m_element;
}

Element_base* Access_base::set_edit(Tag tag, Transaction* transaction, unsigned int class_id,
                                    Journal_type journal)
{
    finish_edit();
    release();
    m_tag = tag;
    m_journal = journal;
    if (transaction)
        m_transaction = transaction;
    if (!tag.is_valid() || !m_transaction)
        return nullptr;
    m_info.reset(m_transaction->edit_element(tag));
    if (m_info) {
        m_editing = m_info->m_open_edit;
        m_element = check_class(m_info->get_element(), class_id);
        if (!m_element && m_info->get_element()) {
            // Refused: the edit is finished unchanged so that its version is not left open.
            finish_edit();
            m_tag = tag;
        }
        return m_element;
    }
    m_element = m_transaction->construct_empty_element(class_id);
    if (m_element && !m_element->is_type_of(class_id)) {
        delete m_element;
        m_element = nullptr;
    }
    m_owned = m_element != nullptr;
    return m_element;
}

void Access_base::finish_edit()
{
    if (!m_info)
        return;
    Info_ptr info = std::move(m_info);
    m_element = nullptr;
    // A read access to a job's result has nothing to publish: its pin just goes.
    if (m_editing && m_transaction)
        m_transaction->finish_edit(info.release(), m_journal);
    m_editing = false;
}

} // namespace DB
} // namespace QV

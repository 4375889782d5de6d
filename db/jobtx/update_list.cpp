/*
 * Tracks the highest update number required of a host, in a vector searched from the front. Adding
 * can raise a stored number but not lower it. Presence and removal accept equal numbers, and a
 * higher number stands for all lower ones, which is how one list can cancel the entries of
 * another.
 */
#include "db/jobtx/update_list.h"

#include <algorithm>

namespace QV {
namespace DB {

bool Update_list::add_update(uint32_t host, uint32_t number)
{
    for (Update& item : m_items)
        if (item.m_host == host) {
            if (item.m_number >= number)
                return false;
            item.m_number = number;
            return true;
        }
    // Capacity grows by half, so 4 becomes 6; for 0 and 1 the size + 1 term is what makes it grow,
    // to 1 and 2.
    if (m_items.size() == m_items.capacity())
        m_items.reserve(std::max(m_items.capacity() * 3 / 2, m_items.size() + 1));
    m_items.push_back(Update{host, number});
    return true;
}

bool Update_list::remove_update(uint32_t host, uint32_t number)
{
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        if (it->m_host == host) {
            if (it->m_number > number)
                return false;
            m_items.erase(it);
            return true;
        }
    return false;
}

bool Update_list::is_present(uint32_t host, uint32_t number) const
{
    for (const Update& item : m_items)
        if (item.m_host == host)
            return item.m_number >= number;
    return false;
}

void Update_list::update(const Update_list& other)
{
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(),
                                 [&](const Update& item) {
                                     return other.is_present(item.m_host, item.m_number);
                                 }),
                  m_items.end());
}

Update_list& Update_list::operator=(const Update_list& other)
{
    if (this == &other)
        return *this;
    m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
    return *this;
}

} // namespace DB
} // namespace QV

#include "preview/shared/vwxhelper/core/vwxhelper_wxidmanager.h"

#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

namespace QV {
namespace VWXHELPER {

Vwxhelper_wxidmanager* Vwxhelper_wxidmanager::m_p_wxidmanager = nullptr;

Vwxhelper_wxidmanager* Vwxhelper_wxidmanager::instance()
{
    if (!m_p_wxidmanager)
        m_p_wxidmanager = new Vwxhelper_wxidmanager();
    return m_p_wxidmanager;
}

int Vwxhelper_wxidmanager::get_wxid(int repository_number, const std::string& name)
{
    ++m_last_wxid;
    // The toolkit refuses menu and window ids above this; a long session with many context
    // menus gets there, and a refused id stops the program in the toolkit's assertion.
    if (m_last_wxid > LAST_WXID) {
        Vwxhelper_log::instance()->out("Warning! Vwxhelper_wxidmanager::get_next_wxid: toolkit "
                                       "ids ran out, counting again from " +
                                       std::to_string(FIRST_WXID) + ".\n");
        m_last_wxid = FIRST_WXID;
    }
    if (!m_trace)
        return m_last_wxid;
    const std::string key = std::to_string(repository_number) + ":" + std::to_string(m_last_wxid);
    if (m_trace_table.is_defined(key))
        Vwxhelper_log::instance()->out("Error! Vwxhelper_wxidmanager::get_next_wxid: "
                                       "Fatal. Duplicated UID!\n");
    m_trace_table.insert(key, CONT::Dictionary_value(name));
    Vwxhelper_log::instance()->vout("Vwxhelper_wxidmanager::get_next_wxid: generated [" + key +
                                    " -> " + name + "]\n");
    return m_last_wxid;
}

int Vwxhelper_wxidmanager::get_repository_uid() { return ++m_last_repository; }

} // namespace VWXHELPER
} // namespace QV

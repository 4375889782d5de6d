// Hands out toolkit ids for widgets and numbers for repositories. Ids are only allocated,
// never looked up; the name given with a request serves tracing alone. Ids start at 18403
// and are not reused until the toolkit's range is used up (see LAST_WXID).
#ifndef PREVIEW_SHARED_VWXHELPER_CORE_VWXHELPER_WXIDMANAGER_H
#define PREVIEW_SHARED_VWXHELPER_CORE_VWXHELPER_WXIDMANAGER_H

#include "base/attr/dict/dictionary.h"

#include <string>

namespace QV {
namespace VWXHELPER {

class Vwxhelper_wxidmanager
{
public:
    static constexpr int FIRST_WXID = 18403;
    // The largest id the toolkit takes for menus and windows.
    static constexpr int LAST_WXID = 32766;

    static Vwxhelper_wxidmanager* instance();

    int get_wxid(int repository_number, const std::string& name);
    int get_repository_uid();
    void set_id_trace_mode(bool on) { m_trace = on; }
    const CONT::Dictionary& peek_trace_table() const { return m_trace_table; }

private:
    Vwxhelper_wxidmanager() : m_last_wxid(18402), m_last_repository(0), m_trace(false) {}

    static Vwxhelper_wxidmanager* m_p_wxidmanager;

    int m_last_wxid;
    int m_last_repository;
    bool m_trace;
    CONT::Dictionary m_trace_table;
};

} // namespace VWXHELPER
} // namespace QV

#endif

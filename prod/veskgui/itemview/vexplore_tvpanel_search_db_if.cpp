/*
 * Keeps the settings shared by the search engines in one dictionary, seeded with a search that
 * ignores case. Setting merges the caller's keys into it and getting merges it into the caller's
 * dictionary; neither call empties the receiving side first.
 */
#include "prod/veskgui/itemview/vexplore_tvpanel_search_db_if.h"

namespace QV {
namespace VEXPLORE {

const char* const VEXPLORE_SEARCH_CASE_SENSITIVE_KEY =
    "veskinternal::Vexplore_tvpanel_search_db_if::is_search_case_sensitive";

Vexplore_shader_db_search_base::Vexplore_shader_db_search_base() : m_model(nullptr)
{
    m_configuration.insert(VEXPLORE_SEARCH_CASE_SENSITIVE_KEY, CONT::Dictionary_value(false));
}

int Vexplore_shader_db_search_base::set_configuration(const CONT::Dictionary& configuration)
{
    return static_cast<int>(m_configuration.insert_all(configuration));
}

int Vexplore_shader_db_search_base::get_configuration(CONT::Dictionary& configuration)
{
    return static_cast<int>(configuration.insert_all(m_configuration));
}

} // namespace VEXPLORE
} // namespace QV

/*
 * Filters the class names of a shader library by keywords, without touching a tree model. The
 * search takes the keywords from the same vector that later receives the names, and asks is_match
 * about each class name.
 */
#include "prod/veskgui/itemview/vexplore_shader_db_graphlib_search.h"

#include "prod/veskgui/itemview/vexplore_util.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

namespace QV {
namespace VEXPLORE {

bool Vexplore_shader_db_graphlib_search::is_match(const std::string& name,
                                                  const std::vector<std::string>& keywords,
                                                  bool exact, bool match_all)
{
    if (name.empty())
        return false;
    const std::string lower_name = vexplore_to_lower(name);
    bool flag = false;
    bool first = true;
    for (const std::string& keyword : keywords) {
        const bool occurs = lower_name.find(vexplore_to_lower(keyword)) != std::string::npos;
        // Occurrence ignores case, equality does not: with exact set, the keyword glass occurs in
        // Glass but does not count.
        const bool counts = occurs && (!exact || keyword == name);
        if (!match_all) {
            if (counts)
                return true;
        } else {
            // With match_all the first keyword alone can raise the flag, and a keyword that does
            // not occur lowers it for good; exact therefore bears on the first keyword only. An
            // empty keyword list leaves it false.
            if (first && counts)
                flag = true;
            if (!occurs)
                flag = false;
        }
        first = false;
    }
    return match_all && flag;
}

int Vexplore_shader_db_graphlib_search::search(std::vector<std::string>& keywords_in_results_out,
                                               int, bool exact, bool match_all)
{
    m_results.clear();
    if (!m_library) {
        VWXHELPER::Vwxhelper_log::instance()->warning(
            "Vexplore_shader_db_graphlib_search::search: no Veskgui_library_manager resident.\n");
        return 0;
    }
    for (const std::string& name : m_library->get_kvd_class_names())
        if (is_match(name, keywords_in_results_out, exact, match_all))
            m_results.push_back(name);
    for (const std::string& name : m_library->get_ambrel_class_names())
        if (is_match(name, keywords_in_results_out, exact, match_all))
            m_results.push_back(name);
    keywords_in_results_out = m_results;
    return static_cast<int>(m_results.size());
}

} // namespace VEXPLORE
} // namespace QV

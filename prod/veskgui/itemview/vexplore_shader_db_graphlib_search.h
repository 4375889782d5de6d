// The search engine that ignores the tree and matches the keywords against the class names
// of the editor's shader library: the Korvid source classes first, then the Ambrel classes.
//
// The library is handed over through Vexplore_shader_class_library_if by whoever owns it
// (the editor's library manager), so the engine reaches no global of the editor.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_DB_GRAPHLIB_SEARCH_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_DB_GRAPHLIB_SEARCH_H

#include "prod/veskgui/itemview/vexplore_tvpanel_search_db_if.h"

namespace QV {
namespace VEXPLORE {

// The class names of the shader library, each list in the library's order.
class Vexplore_shader_class_library_if
{
public:
    virtual ~Vexplore_shader_class_library_if() {}
    virtual std::vector<std::string> get_kvd_class_names() const = 0;
    virtual std::vector<std::string> get_ambrel_class_names() const = 0;
};

class Vexplore_shader_db_graphlib_search : public Vexplore_shader_db_search_base
{
public:
    Vexplore_shader_db_graphlib_search() : m_library(nullptr) {}
    // Not owned; null means no library.
    void set_library_ref(const Vexplore_shader_class_library_if* library) { m_library = library; }
    const Vexplore_shader_class_library_if* peek_library_ref() const { return m_library; }

    // max_results plays no part. A name of a Korvid class and of an Ambrel class comes twice.
    int search(std::vector<std::string>& keywords_in_results_out, int max_results, bool exact,
               bool match_all) override;
    void add_to_result_vec(const std::string& name) override { m_results.push_back(name); }
    std::string to_string() override { return "NIN"; }

    // Whether name passes the keywords.
    static bool is_match(const std::string& name, const std::vector<std::string>& keywords,
                         bool exact, bool match_all);

private:
    const Vexplore_shader_class_library_if* m_library;
};

} // namespace VEXPLORE
} // namespace QV

#endif

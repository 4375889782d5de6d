// The search engine that walks the toolbox tree: the display names of the shaders (not
// folders) whose names hold every keyword, each name once.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_DB_DIRECT_SEARCH_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_DB_DIRECT_SEARCH_H

#include "prod/veskgui/itemview/vexplore_tvpanel_search_db_if.h"

namespace QV {
namespace VEXPLORE {

class Vexplore_shader_db_direct_search : public Vexplore_shader_db_search_base
{
public:
    // The limit counts every found item, folders and repeated names included, before they
    // are dropped; exact and match_all play no part. Without a tree model nothing is found.
    int search(std::vector<std::string>& keywords_in_results_out, int max_results, bool exact,
               bool match_all) override;
    void add_to_result_vec(const std::string&) override {}
    std::string to_string() override;
};

} // namespace VEXPLORE
} // namespace QV

#endif

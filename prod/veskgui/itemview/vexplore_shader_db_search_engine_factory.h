// Makes a search engine by its class name and configures it; null for an unknown name.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_DB_SEARCH_ENGINE_FACTORY_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_DB_SEARCH_ENGINE_FACTORY_H

#include "prod/veskgui/itemview/vexplore_tvpanel_search_db_if.h"

#include <memory>
#include <string>

namespace QV {
namespace VEXPLORE {

// "Vexplore_shader_db_direct_search" or "Vexplore_shader_db_graphlib_search", exactly.
std::unique_ptr<Vexplore_tvpanel_search_db_if> get_shader_db_search_engine(
    const std::string& name, const CONT::Dictionary& configuration);

} // namespace VEXPLORE
} // namespace QV

#endif

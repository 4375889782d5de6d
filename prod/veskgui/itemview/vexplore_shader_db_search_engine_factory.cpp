/*
 * Maps a class name to a newly made search engine, which the caller owns, and hands it the
 * configuration. The tree model or shader library to be searched is still for the caller to set.
 */
#include "prod/veskgui/itemview/vexplore_shader_db_search_engine_factory.h"

#include "prod/veskgui/itemview/vexplore_shader_db_direct_search.h"
#include "prod/veskgui/itemview/vexplore_shader_db_graphlib_search.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

namespace QV {
namespace VEXPLORE {

std::unique_ptr<Vexplore_tvpanel_search_db_if> get_shader_db_search_engine(
    const std::string& name, const CONT::Dictionary& configuration)
{
    std::unique_ptr<Vexplore_tvpanel_search_db_if> engine;
    if (name == "Vexplore_shader_db_direct_search")
        engine.reset(new Vexplore_shader_db_direct_search);
    else if (name == "Vexplore_shader_db_graphlib_search")
        engine.reset(new Vexplore_shader_db_graphlib_search);
    // An unknown name is logged and gives the null pointer; the configuration is then not used.
    if (!engine) {
        VWXHELPER::Vwxhelper_log::instance()->error(
            "Error! get_shader_db_search_engine:no such shader db search engine [" + name +
            "]\n");
        return engine;
    }
    engine->set_configuration(configuration);
    return engine;
}

} // namespace VEXPLORE
} // namespace QV

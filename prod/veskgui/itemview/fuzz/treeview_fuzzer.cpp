// Tree-view toolbox file text as found in the user's data folder: read into records, which
// must read back as path-info list text and rebuild a toolbox tree that writes a file the
// reader accepts again.
#include "prod/veskgui/itemview/vexplore_pathinfo_serializer.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/vexplore_traverse_modelsave.h"
#include "prod/veskgui/itemview/vexplore_treeview_reader.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace QV::VEXPLORE;
    static bool quiet = QV::VWXHELPER::Vwxhelper_log::instance()->set_output_device("null:");
    (void)quiet;
    std::map<std::string, std::string> broken;
    Vexplore_treeview_reader reader;
    reader.set_broken_shaders_ref(&broken);
    if (!reader.parse_treeview_string(std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    std::vector<Vexplore_shader_view_pathinfo> records;
    if (!deserialize_pathinfo_vector(reader.get_str(), records))
        std::abort();
    Vexplore_shader_tree_model model;
    std::string error;
    for (const Vexplore_shader_view_pathinfo& record : records)
        model.add_shader_view_pathinfo(record, -1, error, false);
    Vexplore_traverse_modelsave save;
    save.set_model_ref(&model);
    save.start();
    Vexplore_default_tree_model::traverse_strategy_depth_first(&save, model.peek_tree_item(model.get_root()), 0);
    save.finish();
    Vexplore_treeview_reader again;
    if (!again.parse_treeview_string(save.get_string()))
        std::abort();
    return 0;
}

// Path-info list text from the copy buffer, a drop or a stored tree state: read, and every
// record read written back and read again to the same record, but for empty last path
// components, which the path text cannot carry. Then the records are put into a shader tree
// model as the panel restores them.
#include "prod/veskgui/itemview/vexplore_pathinfo_serializer.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> trimmed(std::vector<std::string> path)
{
    while (!path.empty() && path.back().empty())
        path.pop_back();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace QV::VEXPLORE;
    static bool quiet = [] {
        QV::VWXHELPER::Vwxhelper_log::instance()->set_capture(nullptr);
        QV::VWXHELPER::Vwxhelper_log::instance()->set_output_device("null:");
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<Vexplore_shader_view_pathinfo> records;
    deserialize_pathinfo_vector(text, records);
    for (const Vexplore_shader_view_pathinfo& record : records) {
        Vexplore_shader_view_pathinfo again;
        // A field holding "%" or a line break cannot come from a record that was read.
        if (!again.deserialize(record.serialize()) ||
            trimmed(again.get_path()) != trimmed(record.get_path()))
            std::abort();
        Vexplore_shader_view_pathinfo same_path(record);
        same_path.set_path(again.get_path());
        if (same_path.serialize() != again.serialize())
            std::abort();
    }
    Vexplore_shader_tree_model model;
    std::string error;
    for (const Vexplore_shader_view_pathinfo& record : records)
        model.add_shader_view_pathinfo(record, -1, error, false);
    std::vector<Vexplore_shader_view_pathinfo> all;
    model.get_directory_pathinfo(Vexplore_shader_view_pathinfo(), all, error, false);
    if (all.empty())
        std::abort();
    return 0;
}

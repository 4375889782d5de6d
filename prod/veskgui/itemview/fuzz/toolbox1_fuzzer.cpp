// A version-1 palette toolbox as found on disk: converted into path infos, whose list text
// must read back to as many records.
#include "prod/veskgui/itemview/vexplore_pathinfo_serializer.h"
#include "prod/veskgui/itemview/vexplore_toolbox1_reader.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace QV::VEXPLORE;
    static bool quiet = QV::VWXHELPER::Vwxhelper_log::instance()->set_output_device("null:");
    (void)quiet;
    Vexplore_toolbox1_reader reader;
    const bool read = reader.parse_from_string(std::string(reinterpret_cast<const char*>(data), size),
                                               "file:fuzz.tbx");
    if (!read && reader.get_last_error().empty())
        std::abort();
    std::vector<Vexplore_shader_view_pathinfo> records;
    if (!deserialize_pathinfo_vector(reader.get_serialized_pathinfo(), records) ||
        records.size() != reader.peek_pathinfo_vec().size())
        std::abort();
    Vexplore_toolbox1_reader other;
    std::set<std::string> failed;
    other.override_collapsed_map_state(reader.peek_collapsed_map(), failed);
    return 0;
}

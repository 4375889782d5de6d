// A scene's render data from untrusted bytes, as another host or the disk gives it. A sound
// input writes back to a form that reads to the same bytes; a stream that breaks off leaves
// render data that names nothing.
#include "raytrace/swrc/fuzz/fuzz_check.h"
#include "raytrace/swrc/swrc_render_data.h"

#include <set>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::SWRC::Render_data_swrc render_data;
    (void)QV::SWRC::FUZZ::read_and_rewrite(data, size, &render_data);

    QV::SERIAL::Buffer_deserializer in(nullptr);
    in.reset(data, size);
    QV::SWRC::Render_data_swrc direct;
    direct.deserialize(&in);
    if (!in.is_valid()) {
        std::set<QV::DB::Tag> references;
        direct.get_references(&references);
        if (direct.get_scene().is_valid() || !references.empty())
            std::abort();
    }
    return 0;
}

// Any text, with its interface parameters connected to a few made-up types, is rewritten or
// refused with a listing; a rewrite never loses a line of the text.
#include "hwrender/cg/cg_interfaces.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<QV::CGRT::Interface_connection> connections = {
        {"__light_shaders", {"point_light", "", "dim_light"}},
        {"__environment_shader", {"flat_env"}},
        {"a", {"b"}},
        {"__light_shaders[0].__shadow_shader", {"flat_env"}},
        {"__light_shaders[2].__shadow_shader", {""}},
        {"__cuda_shadow_textures", {"", ""}}};
    const QV::CGRT::Interface_rewrite out = QV::CGRT::rewrite_interfaces(text, connections);
    if (out.ok == !out.listing.empty())
        std::abort();
    if (!out.ok)
        return 0;
    if (std::count(out.source.begin(), out.source.end(), '\n') < std::count(text.begin(), text.end(), '\n'))
        std::abort();
    return 0;
}

// The GPU renderer's settings as a configuration file gives them. The input is split at NUL
// bytes into texts: the first is the tile split, then keys and values in turns; a value whose
// first byte is 'i' or 'f' is given as that kind of number, anything else as the text. The
// split must come out at least one by one, and every setting must keep a value of its kind.
#include "hwrender/gpurender/hw_tiling.h"
#include "hwrender/gpurender/hwlib_module.h"

#include "base/config/config.h"
#include "base/log/testing/log_capture.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    std::vector<std::string> texts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            texts.emplace_back();
        else
            texts.back().push_back(char(data[i]));
    }
    int split[2] = {1, 1};
    QV::HWRC::parse_tile_split(texts[0], split);
    if (split[0] < 1 || split[1] < 1)
        __builtin_trap();
    static const char* const keys[] = {"light_icon_size", "small_region_threshold", "use_bvh_occlusion_culling",
                                       "allow_occlusion_queries_on_multiple_gpus", "use_shadow_volume",
                                       "oc_coverage_threshold", "use_light_lists", "shadow_map_face_cull"};
    QV::CONFIG::Config_registry_impl registry;
    for (size_t i = 1; i + 1 < texts.size(); i += 2) {
        const std::string key = texts[i].empty() ? std::string() : std::string(keys[size_t(texts[i][0]) % 8]);
        const std::string& value = texts[i + 1];
        if (!value.empty() && value[0] == 'i')
            registry.overwrite_value(key, int(std::strtol(value.c_str() + 1, nullptr, 10)));
        else if (!value.empty() && value[0] == 'f')
            registry.overwrite_value(key, float(std::strtod(value.c_str() + 1, nullptr)));
        else
            registry.overwrite_value(key, value);
    }
    QV::HWLIB::Hw_config_impl config;
    QV::HWLIB::read_hw_config(registry, &config);
    config.reconsider_occlusion_query_allowance(1);
    if (!config.occlusion_queries_allowed_on_multiple_gpus() && config.m_multi_gpu_queries == 0)
        __builtin_trap();
    return 0;
}

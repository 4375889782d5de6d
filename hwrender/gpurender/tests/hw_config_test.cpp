// The GPU renderer's settings as the configuration gives them: each kind of value per field,
// the defaults for what does not fit, the one-way occlusion-query allowance, and the names of
// the shading languages.
#include "hwrender/gpurender/hwlib_module.h"

#include "base/config/config.h"

#include <gtest/gtest.h>

#include <string>

namespace QV {
namespace HWLIB {
namespace {

// Feeds values of different types through a configuration registry into the renderer's settings
// and reads them back through the getters. A value that a field cannot take must leave that field
// at its default, so the defaults are checked first. The second test calls the occlusion-query
// allowance and the language names directly, without a registry.
TEST(Hw_config, settings_take_the_kinds_of_value_their_fields_take)
{
    const Hw_config_impl defaults;
    EXPECT_FLOAT_EQ(defaults.get_light_icon_size(), 1.0f);
    EXPECT_TRUE(defaults.use_bvh_occlusion_culling());
    EXPECT_FALSE(defaults.occlusion_queries_allowed_on_multiple_gpus());
    EXPECT_TRUE(defaults.use_shadow_volume());
    EXPECT_TRUE(defaults.use_light_lists());

    struct Case {
        const char* key;
        // The type held matters as much as the value: the int 2 is not taken for the icon size,
        // while the float 3 is.
        detail::any value;
        float icon;
        bool shadow_volume;
        int coverage;
    };
    // A string counts only if all of it parses, so "2.5x" leaves 1.0. For the shadow switch 0.9
    // and -4 both give false, so being nonzero is not enough. The threshold drops the fraction,
    // 12.7 to 12, and keeps negative values.
    const Case cases[] = {
        {"light_icon_size", 2, 1.0f, true, 1},
        {"light_icon_size", std::string("2.5"), 2.5f, true, 1},
        {"light_icon_size", std::string("2.5x"), 1.0f, true, 1},
        {"light_icon_size", 3.0f, 3.0f, true, 1},
        {"use_shadow_volume", std::string("0"), 1.0f, false, 1},
        {"use_shadow_volume", 0.9f, 1.0f, false, 1},
        {"use_shadow_volume", -4, 1.0f, false, 1},
        {"use_shadow_volume", std::string("yes"), 1.0f, true, 1},
        {"oc_coverage_threshold", 12.7f, 1.0f, true, 12},
        {"oc_coverage_threshold", std::string("-3"), 1.0f, true, -3},
    };
    for (const Case& c : cases) {
        // A new registry and config per row keep rows apart, so the two settings a row does not
        // name must still show their defaults.
        CONFIG::Config_registry_impl registry;
        registry.add_value(c.key, c.value);
        Hw_config_impl config;
        read_hw_config(registry, &config);
        EXPECT_FLOAT_EQ(config.get_light_icon_size(), c.icon) << c.key;
        EXPECT_EQ(config.use_shadow_volume(), c.shadow_volume) << c.key;
        EXPECT_EQ(config.oc_coverage_threshold(), c.coverage) << c.key;
    }
}

TEST(Hw_config, one_gpu_worker_allows_occlusion_queries_and_nothing_takes_them_back)
{
    Hw_config_impl two;
    two.reconsider_occlusion_query_allowance(2);
    EXPECT_FALSE(two.occlusion_queries_allowed_on_multiple_gpus());
    Hw_config_impl one;
    one.reconsider_occlusion_query_allowance(1);
    EXPECT_TRUE(one.occlusion_queries_allowed_on_multiple_gpus());
    // The same object is asked again with 2, which on a fresh config leaves the allowance off;
    // here it must stay on.
    one.reconsider_occlusion_query_allowance(2);
    EXPECT_TRUE(one.occlusion_queries_allowed_on_multiple_gpus());

    EXPECT_STREQ(get_shader_language_name(0), "cgfx");
    EXPECT_STREQ(get_shader_language_name(1), "native");
    EXPECT_STREQ(get_shader_language_name(2), "ffp");
    EXPECT_STREQ(get_shader_language_name(3), "undefined");
    EXPECT_STREQ(get_shader_language_name(-1), "undefined");
}

} // namespace
} // namespace HWLIB
} // namespace QV

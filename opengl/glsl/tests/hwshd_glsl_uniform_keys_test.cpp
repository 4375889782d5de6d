// The uniform names a generated material program declares for what the material feeds.
#include "opengl/glsl/hwshd_glsl_uniform_keys.h"

#include <gtest/gtest.h>

namespace QV {
namespace HWSHADER {
namespace {

TEST(Glsl_uniform_keys, remapping)
{
    // Runs of underscores shrink to one, and those at either end disappear: "___x___y___" becomes
    // "x_y", and a name of underscores alone becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        {"_SHDB_tag_12", "SHDB_tag_12"}, {"a__b", "a_b"}, {"a_", "a"}, {"a__", "a"},
        {"__", ""}, {"", ""}, {"plain", "plain"}, {"___x___y___", "x_y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, remap_shader_name(c.first)) << c.first;
    // The leading "light_" is dropped before the underscores are reduced; a name without it is
    // only remapped.
    EXPECT_EQ("spot_1", remap_light_name("light_spot__1"));
    EXPECT_EQ("SHDB_tag_3", remap_light_name("_SHDB_tag_3"));
    EXPECT_EQ("_SHDB_tag_12", shader_instance_name(12));
    // Tag 0 has a fixed name of its own instead of a number.
    EXPECT_EQ("NULL_TAG_shader_inst", shader_instance_name(0));
}

TEST(Glsl_uniform_keys, parameter_keys_for_resolution_and_refresh)
{
    struct Case {
        const char* owner;
        const char* parameter;
        const char* key;
    };
    // A key is "kvd_", the remapped owner, an underscore and the parameter, with any index or
    // field kept. An empty owner adds no second underscore.
    const Case cases[] = {
        {"_SHDB_tag_12", "base_color", "kvd_SHDB_tag_12_base_color"},
        {"_SHDB_tag_12", "colors[2]", "kvd_SHDB_tag_12_colors[2]"},
        {"_SHDB_tag_9", "k", "kvd_SHDB_tag_9_k"},
        {"_SHDB_tag_9", "s.field", "kvd_SHDB_tag_9_s.field"},
        {"", "tint", "kvd_tint"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key, shader_parameter_uniform_key(c.owner, c.parameter)) << c.parameter;
    // The callback gets the name without its index, so "base_color[1]" asks for "base_color" and
    // the "[1]" is put back after "diffuse". An empty answer keeps the parameter's own name.
    const Internal_name internal = [](const std::string&, const std::string& base) {
        return base == "base_color" ? std::string("diffuse") : std::string();
    };
    EXPECT_EQ("kvd_SHDB_tag_12_diffuse[1]",
              shader_parameter_uniform_key("_SHDB_tag_12", "base_color[1]", internal));
    EXPECT_EQ("kvd_SHDB_tag_12_other", shader_parameter_uniform_key("_SHDB_tag_12", "other", internal));
    EXPECT_EQ("kvd_light2_", light_state_prefix(2));
    EXPECT_EQ("kvd_light1", default_light_name(1));
    EXPECT_EQ("kvd_light1_SHDB_tag_4_glsl_kvd_light_inst_1",
              default_light_parameter_prefix("_SHDB_tag_4", 1));
}

} // namespace
} // namespace HWSHADER
} // namespace QV

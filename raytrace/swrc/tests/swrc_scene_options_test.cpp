// The render core's scene options read from traversed options that do not set them, and the
// names of the shading state's values.
#include "raytrace/swrc/swrc_scene_options.h"
#include "raytrace/swrc/swrc_state_vars.h"

#include "base/attr/attr_module.h"
#include "base/log/testing/log_capture.h"
#include "base/system/module.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_options.h"

#include <gtest/gtest.h>

namespace {

using namespace QV;

// Nothing is set on the options here, so a read that succeeds can only be reporting a default.
// add_scene_options() has to run before the first read.
TEST(Swrc_scene_options, unset_options_read_their_defaults)
{
    LOG::TESTING::Log_capture log(0xFFF);
    SYSTEM::Access_module<ATTR::Attr_module> attr;
    ASSERT_NE(attr.get(), nullptr);
    SWRC::add_scene_options();
    const TRAVERSE::Leaf_options options;

    const struct {
        const char* name;
        bool value;
    } flags[] = {{"use_glossy_dl_mis", true},       {"ext_map_update_mode", false}, {"ext_user_pixel_mask", false},
                 {"ext_tonemap_per_sample", false}, {"ext_fg_resample", false},     {"ext_ibl_map_update", true}};
    for (const auto& c : flags) {
        // Starts as the opposite of the expected default, so a read that returns true without
        // writing is caught: for use_glossy_dl_mis the value begins as false and has to become
        // true.
        bool value = !c.value;
        EXPECT_TRUE(TRAVERSE::get_scene_option(options, c.name, value)) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    for (const char* name : {"ext_ao_view_independent_rays", "ext_ibl_view_independent_rays"}) {
        // 7 differs from the expected 0, so an output left untouched fails the comparison below.
        int value = 7;
        EXPECT_TRUE(TRAVERSE::get_scene_option(options, name, value)) << name;
        EXPECT_EQ(value, 0) << name;
    }
    const struct {
        const char* name;
        float value;
    } scalars[] = {{"ext_fg_filegamma", 1.0f}, {"ext_ibl_max_error", 0.02f},   {"ext_ibl_diffuse", 1.0f},
                   {"ext_ibl_glossy", 1.0f},   {"ext_ibl_specular", 0.125f},   {"ext_ibl_desaturation", 0.0f},
                   {"ext_ibl_gamma", 1.0f}};
    for (const auto& c : scalars) {
        // No default in the table is negative, so -5 can't pass for one. The comparison is exact,
        // which means 0.02f has to come back as that very float.
        float value = -5.0f;
        EXPECT_TRUE(TRAVERSE::get_scene_option(options, c.name, value)) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    // Read at another type, an option is refused rather than read at the wrong size.
    float wrong = 3.0f;
    EXPECT_FALSE(TRAVERSE::get_scene_option(options, "ext_ao_view_independent_rays", wrong));
    EXPECT_EQ(wrong, 3.0f);
}

TEST(Swrc_state_vars, names_give_their_ids)
{
    // The table samples six names. The count at the end covers the rest, so adding or removing a
    // name means changing that number too.
    const SWRC::State_var_map& map = SWRC::get_state_var_map();
    const struct {
        const char* name;
        std::uint32_t id;
    } cases[] = {{"origin", 0},        {"dot_nd", 28},       {"texture_coordinate", 1000},
                 {"texture_dv", 13000}, {"z", 0x80000001u}, {"normal_color", 0x80000003u}};
    for (const auto& c : cases) {
        const auto found = map.find(c.name);
        // Stops the test on a missing name, since the next line dereferences the iterator.
        ASSERT_NE(found, map.end()) << c.name;
        // Compared as unsigned because ids such as 0x80000001 lie above the largest signed 32-bit
        // value.
        EXPECT_EQ(std::uint32_t(found->second), c.id) << c.name;
    }
    EXPECT_EQ(map.count("no_such_variable"), 0u);
    EXPECT_EQ(map.size(), 17u);
}

} // namespace

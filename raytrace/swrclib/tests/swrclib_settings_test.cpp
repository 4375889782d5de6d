// The settings of the module "SWLB" as the configuration gives them, and the module's start
// and stop.
#include "raytrace/swrclib/swrclib.h"

#include "base/config/config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace QV {
namespace SWRCLIB {
namespace {

using QV::detail::any;

// A row stores one value under one key and judges the settings read back; the name labels a
// failing row through SCOPED_TRACE.
struct Case {
    const char* name;
    const char* key;
    any value;
    // A predicate instead of an expected value, so a row can look at two fields: "lights text"
    // wants the lights flag set and the camera flag still clear.
    std::function<bool(const Swrclib_settings&)> holds;
};

TEST(Swrclib_settings, configuration_values_are_taken_only_in_forms_that_mean_something)
{
    // Rows with an unusable value expect 0.0f or false, which is also what the settings hold when
    // the key is absent, as "other key" shows for the two flags.
    const Case table[] = {
        {"offset float", "min_safe_offset", any(0.25f), [](const Swrclib_settings& s) { return s.min_safe_offset == 0.25f; }},
        {"offset text", "min_safe_offset", any(std::string("0.125")), [](const Swrclib_settings& s) { return s.min_safe_offset == 0.125f; }},
        {"offset word", "min_safe_offset", any(std::string("far")), [](const Swrclib_settings& s) { return s.min_safe_offset == 0.0f; }},
        {"offset bool", "min_safe_offset", any(true), [](const Swrclib_settings& s) { return s.min_safe_offset == 0.0f; }},
        // A negative or infinite offset would make leaving rays re-hit or miss everything.
        {"offset negative", "min_safe_offset", any(-1.0f), [](const Swrclib_settings& s) { return s.min_safe_offset == 0.0f; }},
        {"offset infinite", "min_safe_offset", any(std::string("inf")), [](const Swrclib_settings& s) { return s.min_safe_offset == 0.0f; }},
        {"offset nan", "min_safe_offset", any(std::string("nan")), [](const Swrclib_settings& s) { return s.min_safe_offset == 0.0f; }},
        {"camera bool", "assume_camera_in_vacuum", any(true), [](const Swrclib_settings& s) { return s.assume_camera_in_vacuum; }},
        {"camera float one", "assume_camera_in_vacuum", any(1.0f), [](const Swrclib_settings& s) { return s.assume_camera_in_vacuum; }},
        {"camera float zero", "assume_camera_in_vacuum", any(0.0f), [](const Swrclib_settings& s) { return !s.assume_camera_in_vacuum; }},
        {"camera text", "assume_camera_in_vacuum", any(std::string("on")), [](const Swrclib_settings& s) { return s.assume_camera_in_vacuum; }},
        {"camera word", "assume_camera_in_vacuum", any(std::string("maybe")), [](const Swrclib_settings& s) { return !s.assume_camera_in_vacuum; }},
        {"lights text", "assume_lights_in_vacuum", any(std::string("true")), [](const Swrclib_settings& s) { return s.assume_lights_in_vacuum && !s.assume_camera_in_vacuum; }},
        {"other key", "assume_vacuum", any(true), [](const Swrclib_settings& s) { return !s.assume_camera_in_vacuum && !s.assume_lights_in_vacuum; }},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // Registry and settings are new for every row, so a value accepted in one row cannot
        // satisfy the predicate of the next.
        CONFIG::Config_registry_impl registry;
        registry.add_value(c.key, c.value);
        Swrclib_settings settings;
        read_settings(registry, &settings);
        EXPECT_TRUE(c.holds(settings));
    }
}

TEST(Swrclib_module, start_sets_the_module_pointer_and_stop_clears_it)
{
    // The test needs a process in which the module is not running yet; the getter below must
    // answer 0.0f even while the module pointer is null.
    ASSERT_EQ(mod_swrclib, nullptr);
    EXPECT_EQ(get_min_safe_offset(), 0.0f);
    // Static, so that the lambda can count without a capture. The initializer has to be set before
    // init(), which runs it once.
    static int initialised = 0;
    Mod_swrclib::set_state_initializer([] { ++initialised; });
    EXPECT_TRUE(Mod_swrclib::init());
    ASSERT_NE(mod_swrclib, nullptr);
    // Converted to std::string so that the characters are compared and not the pointers.
    EXPECT_EQ(std::string(mod_swrclib->get_name()), "SWLB");
    EXPECT_EQ(mod_swrclib->min_safe_offset, 0.0f);
    EXPECT_FALSE(mod_swrclib->assume_camera_in_vacuum);
    EXPECT_EQ(initialised, 1);
    Mod_swrclib::exit();
    // Takes the counting lambda out again, so a later start in this process does not run it.
    Mod_swrclib::set_state_initializer(nullptr);
    EXPECT_EQ(mod_swrclib, nullptr);
}

} // namespace
} // namespace SWRCLIB
} // namespace QV

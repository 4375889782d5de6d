// The library's settings as configuration values of every kind give them, and the table of
// allowed scattering types the module logs.

#include "base/config/config.h"
#include "raytrace/ptlib/ptlib_settings.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using namespace QV;
using QV::detail::any;

// Each row pairs a value with whether it is accepted and the number it must give. The text rows
// bracket the 32-bit limit: 4294967295 fits and one more is refused.
TEST(Ptlib_settings, values_of_each_kind_are_taken_or_refused)
{
    const struct
    {
        const char* what;
        any value;
        bool taken;
        // Used only by rows that are taken; in refused rows the 0 is a filler.
        std::uint32_t result;
    } cases[] = {
        {"unsigned", any(5u), true, 5},
        {"int", any(7), true, 7},
        {"negative int", any(-1), false, 0},
        {"text", any(std::string("7")), true, 7},
        {"text in blanks", any(std::string(" 12 ")), true, 12},
        {"largest text", any(std::string("4294967295")), true, 4294967295u},
        {"text too large", any(std::string("4294967296")), false, 0},
        {"not a number", any(std::string("abc")), false, 0},
        {"trailing letters", any(std::string("7x")), false, 0},
        {"signed text", any(std::string("-3")), false, 0},
        {"empty text", any(std::string("")), false, 0},
        {"float truncates", any(3.9f), true, 3},
        {"negative float", any(-1.0f), false, 0},
        {"float not a number", any(std::numeric_limits<float>::quiet_NaN()), false, 0},
        {"float too large", any(1e20f), false, 0},
        {"bool", any(true), false, 0},
        {"nothing", any(), false, 0},
    };
    for (const auto& c : cases) {
        // The marker shows whether a refused value leaves the output untouched, where a plain zero
        // could hide a write.
        std::uint32_t out = 0xABCDu;
        EXPECT_EQ(PTLIB::read_unsigned_value(c.value, &out), c.taken) << c.what;
        EXPECT_EQ(out, c.taken ? c.result : 0xABCDu) << c.what;
    }
}

// An unreadable entry must cost only its own setting: the two good values around it still arrive.
TEST(Ptlib_settings, the_registry_overrides_only_what_it_can_read)
{
    CONFIG::Config_registry_impl registry;
    registry.add_value("allow_scatter", any(std::string("7")));
    registry.add_value("light_subpath_max", any(3.9f));
    registry.add_value("eye_subpath_max", any(std::string("many")));
    PTLIB::Ptlib_settings s;
    PTLIB::read_settings(&registry, &s);
    EXPECT_EQ(s.allowed_scattering, 7u);
    EXPECT_EQ(s.light_subpath_max, 3u);
    // The text "many" is no number, so the initial 20 stays.
    EXPECT_EQ(s.eye_subpath_max, 20u);

    CONFIG::Config_registry_impl bad;
    bad.add_value("allow_scatter", any(std::string("all")));
    PTLIB::Ptlib_settings d;
    PTLIB::read_settings(&bad, &d);
    EXPECT_EQ(d.allowed_scattering, 0x777u);
    // A null registry is accepted and changes nothing, so the settings from the call before are
    // still there.
    PTLIB::read_settings(nullptr, &d);
    EXPECT_EQ(d.allowed_scattering, 0x777u);
}

TEST(Ptlib_settings, the_table_marks_the_allowed_types)
{
    // The low three bits fill the first row: 7 is 1 + 2 + 4, which marks diff, glos and spec of
    // refl.
    EXPECT_EQ(PTLIB::scattering_table(7), "allowed scattering type: 7\n     | diff glos spec \n"
                                          "----------------------\nrefl |  X    X    X\ntrns |  -    -    -\n"
                                          "emit |  -    -    -");
    const std::string all = PTLIB::scattering_table(0x777);
    // The search starts at "refl" because the ruled line above it is made of dashes and would
    // match.
    EXPECT_EQ(all.find('-', all.find("refl")), std::string::npos);
    // Each row has its own hex digit: 0x40 is the third bit of the trns digit, and 0x100 the first
    // bit of the emit digit.
    EXPECT_NE(PTLIB::scattering_table(0x100 | 0x40).find("trns |  -    -    X\nemit |  X    -    -"),
              std::string::npos);
}

} // namespace

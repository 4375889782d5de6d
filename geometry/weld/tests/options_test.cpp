// Per-attribute weld tolerances: what an id gets after the ways its tolerance can be set and
// reset, and that changing the default leaves ids with their own tolerance alone.
#include "geometry/weld/weld_options.h"

#include <gtest/gtest.h>

#include <functional>

using QV::WELD::Attribute_weld_options;

namespace {

TEST(Attribute_weld_options, ids_take_their_own_tolerance_or_the_default)
{
    struct Case {
        const char* name;
        std::function<void(Attribute_weld_options&)> edit;
        // Tolerances of ids 37, 38 and 0xFFFFFFFF afterwards.
        float t37, t38, tmax;
    };
    const Case cases[] = {
        {"fresh", [](Attribute_weld_options&) {}, 0.2f, 0.2f, 0.2f},
        {"one id set", [](Attribute_weld_options& o) { o.set_tolerance(37, 1.41f); }, 1.41f, 0.2f, 0.2f},
        {"default changed after",
         [](Attribute_weld_options& o) {
             o.set_tolerance(37, 1.41f);
             o.set_default_tolerance(0.5f);
         },
         1.41f, 0.5f, 0.5f},
        {"set twice keeps the later",
         [](Attribute_weld_options& o) {
             o.set_tolerance(37, 1.41f);
             o.set_tolerance(37, 0.01f);
         },
         0.01f, 0.2f, 0.2f},
        {"reset goes back to the default",
         [](Attribute_weld_options& o) {
             o.set_tolerance(37, 1.41f);
             o.reset_to_default(37);
             o.set_default_tolerance(0.3f);
         },
         0.3f, 0.3f, 0.3f},
        {"reset of an id never set changes nothing",
         [](Attribute_weld_options& o) {
             o.set_tolerance(37, 1.41f);
             o.reset_to_default(38);
         },
         1.41f, 0.2f, 0.2f},
        {"the largest id is an id like any", [](Attribute_weld_options& o) { o.set_tolerance(0xFFFFFFFFu, 0); },
         0.2f, 0.2f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Attribute_weld_options options(0.2f);
        c.edit(options);
        EXPECT_EQ(options.get_tolerance(37), c.t37);
        EXPECT_EQ(options.get_tolerance(38), c.t38);
        EXPECT_EQ(options.get_tolerance(0xFFFFFFFFu), c.tmax);
        // A copy answers the same and is its own.
        Attribute_weld_options copy = options;
        copy.set_tolerance(37, 9.0f);
        EXPECT_EQ(options.get_tolerance(37), c.t37);
        EXPECT_EQ(copy.get_tolerance(38), c.t38);
    }
}

} // namespace

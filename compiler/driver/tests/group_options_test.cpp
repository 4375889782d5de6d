// How a group compile reads its lights from the options.
#include "compiler/driver/compiler_options.h"
#include "compiler/driver/vesk_compiler_impl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QV::COMPILER::split_light_names;

TEST(Group_options, LightNames)
{
    const struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"key, fill,,rim", {"key", "fill", "rim"}},
        {"key light ,fill", {"key light ", "fill"}},
        {" key", {" key"}},
        {",,", {}},
        {"", {}},
        {"a,   b", {"a", "b"}},
        {"a,", {"a"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_light_names(c.text), c.names) << c.text;
    EXPECT_TRUE(split_light_names(nullptr).empty());
}

TEST(Group_options, LightStatesFromDefaultsAndKeys)
{
    QV::COMPILER::Compiler_options* options = new QV::COMPILER::Compiler_options;
    options->set("internal_space", "world");
    options->set("light_state0_type", "1");
    options->set("light_state2_spread", "0.25");
    options->set("light_state2_distance_limit", "50");
    options->set("light_state3_type", "3"); // beyond the lights: not read
    const auto states = QV::COMPILER::read_light_states(*options, 3);
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].light_type, 1);
    EXPECT_FLOAT_EQ(states[0].light_spread, 0.5235988f);
    EXPECT_EQ(states[1].light_type, 0);
    EXPECT_FLOAT_EQ(states[1].light_distance_limit, 1000.0f);
    EXPECT_FLOAT_EQ(states[2].light_spread, 0.25f);
    EXPECT_FLOAT_EQ(states[2].light_distance_limit, 50.0f);
    for (const auto& state : states) {
        EXPECT_TRUE(state.world_space);
        EXPECT_FLOAT_EQ(state.light_direction[2], -1.0f);
        EXPECT_FLOAT_EQ(state.light_area, 1.0f);
    }
    options->set("internal_space", "object");
    EXPECT_FALSE(QV::COMPILER::read_light_states(*options, 1)[0].world_space);
    options->release();
}

} // namespace

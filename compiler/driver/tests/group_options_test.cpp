// How a group compile reads its lights from the options.
#include "compiler/driver/compiler_options.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/vesk_compiler_impl.h"
#include "base/log/log.h"
#include "base/system/testing/decimal_comma_locale.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_library.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using QV::COMPILER::split_light_names;

// Pins the splitting rules one case at a time. Commas separate names, spaces straight after a
// comma are skipped and empty pieces vanish, so "key, fill,,rim" gives three names. Other spaces
// belong to the name: "key light " keeps its trailing one and " key" its leading one, so such a
// name has to match a node exactly as written.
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
    // A null text is a valid argument and means no names, just like an empty one.
    EXPECT_TRUE(split_light_names(nullptr).empty());
}

// Each light is configured by keys that carry its index, counted from zero, and a field without a
// key keeps its default. The count passed in, not the keys present, decides how many states come
// back.
TEST(Group_options, LightStatesFromDefaultsAndKeys)
{
    QV::COMPILER::Compiler_options* options = new QV::COMPILER::Compiler_options;
    options->set("internal_space", "world");
    options->set("light_state0_type", "1");
    options->set("light_state2_spread", "0.25");
    options->set("light_state2_distance_limit", "50");
    options->set("light_state3_type", "3"); // beyond the lights: not read
    const auto states = QV::COMPILER::read_light_states(*options, 3);
    // The checks below index the vector, so a wrong size has to end the test here.
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].light_type, 1);
    // Light 0 was given only a type, so its spread is still the default: setting one field leaves
    // the others of that light alone.
    EXPECT_FLOAT_EQ(states[0].light_spread, 0.5235988f);
    EXPECT_EQ(states[1].light_type, 0);
    EXPECT_FLOAT_EQ(states[1].light_distance_limit, 1000.0f);
    EXPECT_FLOAT_EQ(states[2].light_spread, 0.25f);
    EXPECT_FLOAT_EQ(states[2].light_distance_limit, 50.0f);
    // These fields had no key of their own in any light. The world space flag comes from the
    // single internal_space option, which all the states share.
    for (const auto& state : states) {
        EXPECT_TRUE(state.world_space);
        EXPECT_FLOAT_EQ(state.light_direction[2], -1.0f);
        EXPECT_FLOAT_EQ(state.light_area, 1.0f);
    }
    // Setting a key again replaces its value, and the next read sees it, so nothing is kept from
    // the earlier read.
    options->set("internal_space", "object");
    EXPECT_FALSE(QV::COMPILER::read_light_states(*options, 1)[0].world_space);
    options->release();
}

// Option texts use a decimal point whatever the locale of the process. A parser that followed a
// comma locale would stop at the point and read "0.25" as 0 and "12.5" as 12.
TEST(Group_options, LightStatesReadTheirNumbersInTheCLocale)
{
    QV::COMPILER::Compiler_options* options = new QV::COMPILER::Compiler_options;
    options->set("light_state0_spread", "0.25");
    options->set("light_state0_distance_limit", "12.5");
    options->set("light_state1_spread", "none");
    // Declared outside the block so that the values read under the comma locale can be checked
    // after the locale object is gone.
    std::vector<QV::GRAPH_COMPILER::Light_state_values> states;
    {
        QV::SYSTEM::TESTING::Decimal_comma_locale locale;
        ASSERT_TRUE(locale.active()) << locale.problem();
        char probe[16];
        // Proves that the comma locale is really in force. Without this the test would pass on a
        // machine where the switch had no effect.
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        ASSERT_STREQ(probe, "0,5");
        states = QV::COMPILER::read_light_states(*options, 2);
    }
    ASSERT_EQ(states.size(), 2u);
    EXPECT_FLOAT_EQ(states[0].light_spread, 0.25f);
    EXPECT_FLOAT_EQ(states[0].light_distance_limit, 12.5f);
    // A text that is no number reads as zero. It does not fall back to the default spread, which
    // is what a missing key would give.
    EXPECT_FLOAT_EQ(states[1].light_spread, 0.0f);
    options->release();
}

// The settings of a group compile come out of its options in one record, with the scene's
// shaders found in the library by name.
class Group_compile_options : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_started);
        // The process id keeps test processes that run at the same time from writing each other's
        // file.
        m_path = std::string(VESK_TEST_BINARY_DIR) + "/group_options_" + std::to_string(getpid()) + ".kvd";
        // The temporary stream is closed at the end of this statement, so the whole text is on
        // disk before the library reads it.
        std::ofstream(m_path) << SHADERS;
        std::vector<QV::COMPILER::Korvid_error> errors;
        ASSERT_TRUE(library->read_korvid(m_path, errors)) << (errors.empty() ? "" : errors[0].first().text);
        // Four instances of the same class: the tests tell them apart by name only, so one shader
        // is enough to play lights, environment and volume.
        for (const char* name : {"key", "fill", "sky", "fog"})
            ASSERT_NE(library->add_node(library->lookup_class("Tone")->create_instance(name)), nullptr);
        options = new QV::COMPILER::Compiler_options;
    }
    // The library goes before the compiler module because it was built on that module's services,
    // and the log stops last because it was started first.
    void TearDown() override
    {
        options->release();
        library.reset();
        std::remove(m_path.c_str());
        QV::COMPILER::Mod_compiler::exit();
        QV::LOG::Vsdk_log::exit();
    }
    QV::GRAPH_COMPILER::Graph_compiler::Options decoded() const
    {
        // Decodes afresh on each call, so a test can change an option and look again. The nodes in
        // the result are the library's own and must not be used after it is reset.
        return QV::COMPILER::group_compile_options(*options, *library);
    }
    QV::COMPILER::Graph_node* node(const char* name) const { return library->lookup_node(name); }

    static constexpr const char* SHADERS =
        "shader Tone { input: float k = 1.0; output: float r; void main() { r = k; } };\n";
    // The log comes first, and the compiler is not started if the log fails.
    static bool start() { return QV::LOG::Vsdk_log::init() && QV::COMPILER::Mod_compiler::init(); }
    // Members are initialized in the order they are declared, so this has to stay above the
    // library, whose initializer reads mod_compiler.
    bool m_started = start();
    // The empty services let construction finish when the start failed, so that SetUp can report
    // it.
    std::unique_ptr<QV::COMPILER::Graph_library> library = std::make_unique<QV::COMPILER::Graph_library>(
        QV::COMPILER::mod_compiler ? QV::COMPILER::mod_compiler->get_graph_library_services()
                                   : QV::COMPILER::Graph_library_services());
    QV::COMPILER::Compiler_options* options = nullptr;
    std::string m_path;
};

TEST_F(Group_compile_options, NothingAskedLeavesTheDefaults)
{
    const auto settings = decoded();
    EXPECT_EQ(settings.environment_node, nullptr);
    EXPECT_EQ(settings.volume_node, nullptr);
    EXPECT_TRUE(settings.light_nodes.empty());
    EXPECT_TRUE(settings.light_states.empty());
    EXPECT_FALSE(settings.lights_enabled);
    EXPECT_EQ(settings.instance_path, nullptr);
    EXPECT_FALSE(settings.resolve_unsized_arrays || settings.preserve_light_loop || settings.ignore_literal ||
                 settings.environment_swizzle_yz || settings.compile_as_brdf);
    EXPECT_EQ(settings.external_light_count, 0);
    EXPECT_TRUE(settings.external_light_function.empty() && settings.external_shadow_function.empty() &&
                settings.light_index_function.empty());
}

// An unknown name leaves no gap among the nodes but keeps its place among the states. Here "key"
// is light_nodes[1] while its state is light_states[2], so the two vectors cannot be walked with
// one index.
TEST_F(Group_compile_options, SceneShadersAreFoundByNameAndUnknownLightsDropped)
{
    options->set("environment", "sky");
    options->set("volume", "fog");
    options->set("lights", "fill, nowhere,key");
    options->set("light_state2_type", "2");
    const auto settings = decoded();
    EXPECT_EQ(settings.environment_node, node("sky"));
    EXPECT_EQ(settings.volume_node, node("fog"));
    EXPECT_EQ(settings.light_nodes, (std::vector<QV::COMPILER::Graph_node*>{node("fill"), node("key")}));
    // One state per named light, found or not, as the options number them.
    ASSERT_EQ(settings.light_states.size(), 3u);
    EXPECT_EQ(settings.light_states[2].light_type, 2);
    EXPECT_TRUE(settings.lights_enabled);
}

// Lights are enabled by at least one name left after splitting, even if no node has it, or by a
// non-empty external light function. A list of bare commas or an empty function name does not
// count.
TEST_F(Group_compile_options, LightLoopsFollowTheNamesAndTheExternalLight)
{
    const struct {
        const char* lights;
        const char* external;
        bool enabled;
    } cases[] = {
        {"nowhere", nullptr, true}, {nullptr, "host_light", true}, {nullptr, "", false}, {",,", nullptr, false},
    };
    for (const auto& c : cases) {
        // Each case starts from a new options object, or the lights of one case would still be set
        // in the next. TearDown releases the last one.
        options->release();
        options = new QV::COMPILER::Compiler_options;
        if (c.lights)
            options->set("lights", c.lights);
        if (c.external)
            options->set("external_light_function", c.external);
        const auto settings = decoded();
        EXPECT_EQ(settings.lights_enabled, c.enabled) << (c.lights ? c.lights : "-") << " / "
                                                      << (c.external ? c.external : "-");
        // Holds for the enabled cases too, since "nowhere" is not in the library.
        EXPECT_TRUE(settings.light_nodes.empty());
    }
}

TEST_F(Group_compile_options, FlagsAndTextsArriveAsWritten)
{
    for (const char* key : {"preserve_light_loop", "resolve_unsized_arrays", "ignore_literal", "environment_swizzle_yz"})
        options->set(key, "true");
    options->set("external_shadow_function", "shadow_of");
    options->set("external_light_function", "light_of");
    options->set("external_light_count", "4");
    options->set("light_index_function", "pick_light");
    const auto settings = decoded();
    EXPECT_TRUE(settings.preserve_light_loop);
    EXPECT_TRUE(settings.resolve_unsized_arrays);
    EXPECT_TRUE(settings.ignore_literal);
    EXPECT_TRUE(settings.environment_swizzle_yz);
    EXPECT_EQ(settings.external_shadow_function, "shadow_of");
    EXPECT_EQ(settings.external_light_function, "light_of");
    EXPECT_EQ(settings.external_light_count, 4);
    EXPECT_EQ(settings.light_index_function, "pick_light");
    // Anything but "true" is off.
    options->set("ignore_literal", "yes");
    EXPECT_FALSE(decoded().ignore_literal);
}

} // namespace

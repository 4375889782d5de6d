/*
 * Checks that starting the module leaves its default settings in the Settings singleton, that an
 * earlier registration of the deletion choice survives the start, and that exit() takes the module
 * instance away. Both tests share that singleton, so each calls exit() first and puts
 * on_project_node_deletion into a known state before init() runs.
 */
#include "prod/veskgui/vgraph/mod_vgraph.h"

#include "base/system/module_ids.h"
#include "preview/shared/vsettings/vsettings.h"

#include <gtest/gtest.h>

namespace {

using QV::VGRAPH::Mod_vgraph;
using QV::VSETTINGS::Settings;

TEST(Mod_vgraph_test, registers_the_editor_settings)
{
    Mod_vgraph::exit();
    // init() keeps a value it finds under this key, as the next test shows, so a leftover from
    // that test would replace the default expected below.
    Settings::instance()->peek_dict().erase("on_project_node_deletion");
    ASSERT_TRUE(Mod_vgraph::init());
    ASSERT_TRUE(Mod_vgraph::instance());
    EXPECT_EQ(Mod_vgraph::instance()->get_id(), QV::SYSTEM::M_VGRAPH);
    Settings* settings = Settings::instance();
    float gamma = 0;
    EXPECT_TRUE(settings->get("preview_gamma", gamma));
    EXPECT_FLOAT_EQ(gamma, 1.8f);
    const struct {
        const char* key;
        const char* value;
    } texts[] = {
        {"external_editor_args", "%S"},
        {"external_editor", "[path to editor executable]"},
        {"on_project_node_deletion", "Delete shader classes automatically"},
    };
    for (const auto& t : texts) {
        std::string value;
        EXPECT_TRUE(settings->get(t.key, value)) << t.key;
        EXPECT_EQ(value, t.value) << t.key;
    }
    const struct {
        const char* key;
        bool value;
    } flags[] = {{"auto_reload_kvd", true}, {"use_external_editor", false}, {"preview_gamma_enabled", false}};
    for (const auto& f : flags) {
        // Starts as the opposite of the expected flag, so a get() that returned true without
        // writing would still fail.
        bool value = !f.value;
        EXPECT_TRUE(settings->get(f.key, value)) << f.key;
        EXPECT_EQ(value, f.value) << f.key;
    }
    Mod_vgraph::exit();
    EXPECT_FALSE(Mod_vgraph::instance());
}

TEST(Mod_vgraph_test, keeps_an_earlier_registration_of_the_deletion_choice)
{
    Mod_vgraph::exit();
    Settings::instance()->register_setting("on_project_node_deletion", Settings::STRING,
                                           "Prompt to confirm shader class deletion");
    ASSERT_TRUE(Mod_vgraph::init());
    std::string value;
    EXPECT_TRUE(Settings::instance()->get("on_project_node_deletion", value));
    EXPECT_EQ(value, "Prompt to confirm shader class deletion");
    Mod_vgraph::exit();
}

} // namespace

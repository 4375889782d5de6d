#include "softshader/loader/shader_system_impl.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <memory>

namespace QV {
namespace SOFTSHAD {
namespace {

TEST(Shader_system_impl, ids_follow_first_registration_and_restart_when_empty)
{
    Shader_system_impl system;
    EXPECT_EQ(system.register_string("a"), 0u);
    EXPECT_EQ(system.register_string("b"), 1u);
    EXPECT_EQ(system.register_string("a"), 0u);
    system.deregister_string("a");
    EXPECT_EQ(system.register_string("a"), 0u) << "still registered once, so the id stays";
    system.deregister_string("a");
    system.deregister_string("a");
    EXPECT_EQ(system.registered_count(), 1u);
    EXPECT_EQ(system.register_string("c"), 2u) << "ids of removed texts are not reused";
    system.deregister_string("never");
    EXPECT_EQ(system.registered_count(), 2u);
    system.deregister_string("b");
    system.deregister_string("c");
    EXPECT_EQ(system.register_string("d"), 0u) << "numbering starts again once none is left";
    system.deregister_string("d");
}

TEST(Shader_system_impl, destruction_warns_about_texts_left_registered)
{
    LOG::TESTING::Log_capture log(0xFFF);
    {
        Shader_system_impl system;
        system.register_string("x");
        system.register_string("y");
    }
    EXPECT_TRUE(log.has("2 strings not deregistered")) << log.all_text();
    LOG::TESTING::Log_capture quiet(0xFFF);
    { Shader_system_impl system; }
    EXPECT_TRUE(quiet.texts().empty());
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV

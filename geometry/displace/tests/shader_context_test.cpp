// The displacer's shading context: it hands out displacement states from its pool and takes
// the switch of compiled shaders from a running configuration, without ever starting one.
#include "geometry/displace/displace_shader_context.h"

#include "base/config/config.h"
#include "base/system/module.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace QV;

bool config_running()
{
    const SYSTEM::Module_registration_entry* entry = SYSTEM::Module_registration_entry::find("CONFIG");
    return entry && entry->get_status() == SYSTEM::INITIALIZED;
}

TEST(Displace_shader_context, states_come_back_to_the_pool)
{
    std::unique_ptr<DISPLACE::Shader_context> context(DISPLACE::shader_context_factory(nullptr, DB::Tag()));
    DISPLACE::Displace_shader_state* state = context->alloc_displace_state();
    ASSERT_NE(state, nullptr);
    state->add_ref();
    EXPECT_EQ(context->free_state_count(), 0u);
    state->release();
    EXPECT_EQ(context->free_state_count(), 1u);
    DISPLACE::Displace_shader_state* again = context->alloc_displace_state();
    EXPECT_EQ(again, state);
    again->add_ref();
    again->release();
}

TEST(Displace_shader_context, use_builtin_shaders_of_a_running_configuration_turns_compiled_shaders_off)
{
    ASSERT_FALSE(config_running());
    {
        // Without a running configuration the compiled shaders stay on.
        const DISPLACE::Shader_context context(nullptr, DB::Tag());
        EXPECT_TRUE(context.use_sw_shaders());
        EXPECT_FALSE(config_running());
    }
    SYSTEM::Access_module<CONFIG::Config_module> config;
    config->get_configuration()->overwrite_value("use_builtin_shaders", ::QV::detail::any(true));
    EXPECT_FALSE(DISPLACE::Shader_context(nullptr, DB::Tag()).use_sw_shaders());
    config->get_configuration()->overwrite_value("use_builtin_shaders", ::QV::detail::any(std::string("0")));
    EXPECT_TRUE(DISPLACE::Shader_context(nullptr, DB::Tag()).use_sw_shaders());
    config->get_configuration()->overwrite_value("use_builtin_shaders", ::QV::detail::any());
}

} // namespace

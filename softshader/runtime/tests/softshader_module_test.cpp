/*
 * Checks how the softshader module gives back shader and BRDF instances, starts and stops, keeps
 * its settings when it has no builder, and reads the carpaint_h switch. The test shaders and BRDFs
 * count their destruction in an atomic that the test owns, so the count can be read after the
 * object is gone. Module tests take their own Access_module, which holds the module for the length
 * of the test.
 */
#include "softshader/runtime/softshader_module.h"
#include "softshader/runtime/testing/test_shaders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/config/config.h"
#include "base/stlext/pointers.h"
#include "db/core/types.h"
#include "softshader/runtime/brdf_deleter.h"

namespace {

using QV::SHADER::Brdf;
using QV::SHADER::Shader;
using QV::SOFTSHAD::Shader_holder;
using QV::SOFTSHAD::Softshader_module;
using QV::SOFTSHAD::Software_shader;
using QV::STLEXT::Shared_ptr;
using QV::SWBUILTIN::Brdf_deleter;
using QV::SYSTEM::Access_module;
using ::testing::ElementsAre;

using QV::SOFTSHAD::TESTING::Test_brdf;
using QV::SOFTSHAD::TESTING::Test_shader;
using QV::SOFTSHAD::TESTING::Test_software_shader;

TEST(Softshader_module, free_shader_instance_destroys_and_ignores_an_empty_holder)
{
    Access_module<Softshader_module> softshader;
    std::atomic<int> destroyed{0};
    // This call must leave the counter at 0; the check for exactly 1 further down covers both
    // calls.
    softshader->free_shader_instance(Shader_holder());
    Shader_holder holder(new Test_shader(&destroyed));
    softshader->free_shader_instance(std::move(holder));
    // The holder is empty after the call, so the module took the pointer over and did not just
    // look at it.
    EXPECT_EQ(holder.get(), nullptr);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(Softshader_module, free_brdfshader_instance_hands_the_brdf_back)
{
    Access_module<Softshader_module> softshader;
    std::atomic<int> destroyed{0};
    Test_software_shader software_shader;
    Test_brdf* brdf = new Test_brdf(&destroyed);
    softshader->free_brdfshader_instance(std::unique_ptr<Brdf>(brdf), &software_shader);
    // The BRDF is already destroyed here, so the pointer serves only as an address to compare.
    EXPECT_THAT(software_shader.m_released, ElementsAre(brdf));
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(Brdf_deleter, destroys_through_the_virtual_destructor_and_ignores_null)
{
    std::atomic<int> destroyed{0};
    {
        Shared_ptr<Brdf> holder(new Test_brdf(&destroyed), Brdf_deleter());
        Shared_ptr<Brdf> copy(holder);
        // The copy still owns the BRDF. The deleter runs when the copy leaves the inner scope.
        holder.reset();
        EXPECT_EQ(destroyed.load(), 0);
    }
    EXPECT_EQ(destroyed.load(), 1);
    Brdf_deleter()(nullptr);
}

TEST(Softshader_module, free_brdfshader_instance_without_a_software_shader_leaves_the_brdf_alone)
{
    Access_module<Softshader_module> softshader;
    std::atomic<int> destroyed{0};
    Test_brdf* brdf = new Test_brdf(&destroyed);
    // The unique_ptr gives up its BRDF without destroying it, so the test still has to delete it
    // below.
    softshader->free_brdfshader_instance(std::unique_ptr<Brdf>(brdf), nullptr);
    EXPECT_EQ(destroyed.load(), 0);
    delete brdf;
}

TEST(Softshader_module, starts_without_the_traversal_module)
{
    Access_module<Softshader_module> softshader;
    EXPECT_EQ(softshader.get_status(), QV::SYSTEM::INITIALIZED);
    // Dropping the only access taken here is what stops the module.
    softshader.reset();
    EXPECT_EQ(softshader.get_status(), QV::SYSTEM::UNINITIALIZED);
}

TEST(Softshader_module, without_a_builder_it_keeps_its_configuration_and_builds_nothing)
{
    // Set before the module is accessed, so that it starts without a builder.
    QV::SOFTSHAD::set_software_shader_builder_factory(nullptr);
    Access_module<Softshader_module> softshader;
    EXPECT_EQ(softshader->get_system(), nullptr);
    EXPECT_EQ(softshader->get_shaderdb(), nullptr);
    EXPECT_EQ(softshader->create_shader(nullptr, QV::DB::Tag()), nullptr);

    EXPECT_EQ(softshader->get_config().get_shader_language(1), 1) << "unset: the caller's default";
    softshader->set_shader_language(QV::SOFTSHAD::LANGUAGE_CPP);
    softshader->set_cplusplus_compiler("g++ %C");
    softshader->set_temp_directory(nullptr);
    QV::SOFTSHAD::Sw_shader_settings copy = softshader->get_config();
    // Once a language is set the argument no longer counts: the default of 1 is passed, and 0
    // comes back.
    EXPECT_EQ(copy.get_shader_language(1), 0);
    EXPECT_EQ(copy.compiler_command, "g++ %C");
    // A null directory is stored as an empty text.
    EXPECT_EQ(copy.temp_directory, "");
    copy.compiler_command = "changed";
    EXPECT_EQ(softshader->get_config().compiler_command, "g++ %C") << "the module hands out copies";
}

TEST(Builtin_brdf_switch, reads_carpaint_h_as_an_int_a_truncated_float_or_a_decimal_text)
{
    using QV::detail::any;
    // Floats lose their fraction towards zero, so 1.9 gives 1 and -1.9 gives -1. Numbers too large
    // for an int give 0 and not the nearest limit, and a text counts only if all of it is a
    // number.
    const struct
    {
        const char* name;
        any value;
        int expected;
    } cases[] = {
        {"int", any(3), 3},
        {"negative int", any(-2), -2},
        {"float", any(1.9f), 1},
        {"negative float", any(-1.9f), -1},
        {"huge float", any(1e20f), 0},
        {"text", any(std::string("7")), 7},
        {"text with a tail", any(std::string("7x")), 0},
        {"empty text", any(std::string()), 0},
        {"text past int", any(std::string("99999999999")), 0},
        {"bool", any(true), 0},
        {"nothing", any(), 0},
    };
    for (const auto& c : cases) {
        // A new registry for each row keeps the value of one row from reaching the next.
        QV::CONFIG::Config_registry_impl registry;
        // The empty row adds no value, so it tests a registry that lacks the name.
        if (!c.value.empty())
            registry.add_value("carpaint_h", c.value);
        EXPECT_EQ(QV::SOFTSHAD::builtin_brdf_switch_from(&registry), c.expected) << c.name;
    }
    EXPECT_EQ(QV::SOFTSHAD::builtin_brdf_switch_from(nullptr), 0);
}

} // namespace

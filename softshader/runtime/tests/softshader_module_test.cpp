#include "softshader/runtime/softshader_module.h"
#include "softshader/runtime/testing/test_shaders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/stlext/pointers.h"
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
    softshader->free_shader_instance(Shader_holder());
    Shader_holder holder(new Test_shader(&destroyed));
    softshader->free_shader_instance(std::move(holder));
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
    EXPECT_THAT(software_shader.m_released, ElementsAre(brdf));
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(Brdf_deleter, destroys_through_the_virtual_destructor_and_ignores_null)
{
    std::atomic<int> destroyed{0};
    {
        Shared_ptr<Brdf> holder(new Test_brdf(&destroyed), Brdf_deleter());
        Shared_ptr<Brdf> copy(holder);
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
    softshader->free_brdfshader_instance(std::unique_ptr<Brdf>(brdf), nullptr);
    EXPECT_EQ(destroyed.load(), 0);
    delete brdf;
}

TEST(Softshader_module, starts_without_the_traversal_module)
{
    Access_module<Softshader_module> softshader;
    EXPECT_EQ(softshader.get_status(), QV::SYSTEM::INITIALIZED);
    softshader.reset();
    EXPECT_EQ(softshader.get_status(), QV::SYSTEM::UNINITIALIZED);
}

} // namespace

/*
 * Checks that shaders and BSDFs shared through the deleters are freed exactly when a traversal
 * module runs and holds a software-shader module. A table of module combinations covers both
 * deleters, and further tests cover how the traversal module gains and loses the software-shader
 * module, late shutdown and concurrent release. Destruction is observed through a counter that
 * each test object is given. Where a deleter is expected to do nothing, the test deletes the
 * object itself.
 */
#include "scene/traverse/korvid_deleters.h"
#include "softshader/runtime/testing/test_shaders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/stlext/pointers.h"
#include "base/stlext/testing/concurrent_rounds.h"
#include "scene/traverse/traverse_module.h"
#include "softshader/runtime/softshader_module.h"

namespace {

using QV::SHADER::Brdf;
using QV::SHADER::Shader;
using QV::SOFTSHAD::Softshader_module;
using QV::SOFTSHAD::Software_shader;
using QV::STLEXT::Shared_ptr;
using QV::SYSTEM::Access_module;
using QV::TRAVERSE::Korvid_brdf_deleter;
using QV::TRAVERSE::Korvid_shader_deleter;
using QV::TRAVERSE::Traverse_module;
using QV::TESTING::run_in_rounds;
using ::testing::ElementsAre;

using QV::SOFTSHAD::TESTING::Test_brdf;
using QV::SOFTSHAD::TESTING::Test_shader;
using QV::SOFTSHAD::TESTING::Test_software_shader;

// Which of the two modules run while the last shared reference goes.
struct Module_setup
{
    const char* name;
    bool traversal;
    bool softshader;
    // The expected outcome, true only in the row where both modules run.
    bool freed;
};

class Deleter_table : public ::testing::TestWithParam<Module_setup>
{
protected:
    // The traversal module is bound first, so in the row with both it has to notice a
    // software-shader module that starts after it.
    void SetUp() override
    {
        if (GetParam().traversal)
            m_traversal.bind();
        if (GetParam().softshader)
            m_softshader.bind();
    }

    // Constructed with true, the handles wait for bind() in SetUp, which lets a row leave a module
    // out.
    Access_module<Traverse_module> m_traversal{true};
    Access_module<Softshader_module> m_softshader{true};
};

TEST_P(Deleter_table, shader_deleter_frees_through_the_held_module_only)
{
    std::atomic<int> destroyed{0};
    Test_shader* shader = new Test_shader(&destroyed);
    {
        Shared_ptr<Shader> holder(shader, Korvid_shader_deleter());
        Shared_ptr<Shader> copy(holder);
    }
    // Two references shared the shader and both are gone here, so a count of 2 would mean the
    // deleter ran once per reference.
    EXPECT_EQ(destroyed.load(), GetParam().freed ? 1 : 0);
    if (!GetParam().freed) {
        delete shader;
        EXPECT_EQ(destroyed.load(), 1);
    }
}

TEST_P(Deleter_table, brdf_deleter_returns_the_brdf_to_its_software_shader)
{
    std::atomic<int> destroyed{0};
    // Declared outside the holder's scope because the deleter keeps a plain pointer to it and uses
    // it when the holder goes.
    Test_software_shader software_shader;
    Test_brdf* brdf = new Test_brdf(&destroyed);
    {
        Shared_ptr<Brdf> holder;
        holder.reset(brdf, Korvid_brdf_deleter(&software_shader));
    }
    if (GetParam().freed) {
        // Only addresses are compared, since the BSDF has already been destroyed.
        EXPECT_THAT(software_shader.m_released, ElementsAre(brdf));
        EXPECT_EQ(destroyed.load(), 1);
    } else {
        EXPECT_TRUE(software_shader.m_released.empty());
        EXPECT_EQ(destroyed.load(), 0);
        delete brdf;
    }
}

// The row's name becomes part of the test's name, so it may contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Modules, Deleter_table,
    ::testing::Values(Module_setup{"none", false, false, false},
                      Module_setup{"traversal_without_softshader", true, false, false},
                      Module_setup{"softshader_without_traversal", false, true, false},
                      Module_setup{"traversal_then_softshader", true, true, true}),
    [](const ::testing::TestParamInfo<Module_setup>& info) { return info.param.name; });

// The traversal module starts first here, so its pointer must follow the other module: null, then
// set while the inner scope lasts, then null again.
TEST(Traverse_module, holds_the_softshader_module_while_it_runs)
{
    EXPECT_EQ(Traverse_module::get_module_instance(), nullptr);
    Access_module<Traverse_module> traversal;
    ASSERT_EQ(traversal.get_status(), QV::SYSTEM::INITIALIZED);
    EXPECT_EQ(Traverse_module::get_module_instance(), traversal.get());
    EXPECT_EQ(traversal->get_softshader_module(), nullptr);
    {
        Access_module<Softshader_module> softshader;
        ASSERT_EQ(softshader.get_status(), QV::SYSTEM::INITIALIZED);
        EXPECT_EQ(traversal->get_softshader_module(), softshader.get());
    }
    EXPECT_EQ(traversal->get_softshader_module(), nullptr);
    traversal.reset();
    EXPECT_EQ(Traverse_module::get_module_instance(), nullptr);
}

// The opposite start order: the module is already running and must be found at start-up, yet still
// be let go when it stops first.
TEST(Traverse_module, finds_a_softshader_module_that_started_before_it)
{
    Access_module<Softshader_module> softshader;
    ASSERT_EQ(softshader.get_status(), QV::SYSTEM::INITIALIZED);
    Access_module<Traverse_module> traversal;
    ASSERT_EQ(traversal.get_status(), QV::SYSTEM::INITIALIZED);
    EXPECT_EQ(traversal->get_softshader_module(), softshader.get());
    softshader.reset();
    EXPECT_EQ(traversal->get_softshader_module(), nullptr);
}

// The shader outlives the software-shader module while the traversal module keeps running.
// Dropping the copy inside the scope frees nothing, because holder still has a reference.
TEST(Korvid_shader_deleter, after_the_softshader_module_is_gone_leaves_the_shader_alone)
{
    std::atomic<int> destroyed{0};
    Access_module<Traverse_module> traversal;
    Test_shader* shader = new Test_shader(&destroyed);
    Shared_ptr<Shader> holder(shader, Korvid_shader_deleter());
    {
        Access_module<Softshader_module> softshader;
        Shared_ptr<Shader> copy(holder);
    }
    holder.reset();
    EXPECT_EQ(destroyed.load(), 0);
    delete shader;
}

TEST(Korvid_shader_deleter, last_copies_dropped_by_many_threads_free_exactly_once)
{
    Access_module<Traverse_module> traversal;
    Access_module<Softshader_module> softshader;
    const int thread_count = 8;
    std::atomic<int> destroyed{0};
    std::vector<Shared_ptr<Shader>> copies(thread_count);
    // The origin goes at the end of the set-up step, leaving exactly eight references. Thread t
    // drops only copies[t], so the threads meet only at the shared count, and whichever is last
    // runs the deleter.
    run_in_rounds(
        thread_count, 200,
        [&](int) {
            destroyed = 0;
            Shared_ptr<Shader> origin(new Test_shader(&destroyed), Korvid_shader_deleter());
            for (auto& copy : copies)
                copy = origin;
        },
        [&](int t) { copies[t].reset(); },
        [&](int round) { EXPECT_EQ(destroyed.load(), 1) << "round " << round; });
}

TEST(Korvid_brdf_deleter, remembers_the_software_shader)
{
    Test_software_shader software_shader;
    EXPECT_EQ(Korvid_brdf_deleter(&software_shader).get_software_shader(), &software_shader);
    EXPECT_EQ(Korvid_brdf_deleter().get_software_shader(), nullptr);
}

// Both modules run, so the BSDF does reach the software-shader module. With a null software shader
// there is nothing to return it to, and it must survive.
TEST(Korvid_brdf_deleter, without_a_software_shader_leaves_the_brdf_alone)
{
    Access_module<Traverse_module> traversal;
    Access_module<Softshader_module> softshader;
    std::atomic<int> destroyed{0};
    Test_brdf* brdf = new Test_brdf(&destroyed);
    {
        Shared_ptr<Brdf> holder(brdf, Korvid_brdf_deleter());
    }
    EXPECT_EQ(destroyed.load(), 0);
    delete brdf;
}

} // namespace

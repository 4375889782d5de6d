/*
 * Exercises the shader system's two services, numbering registered strings and creating built-in
 * BSDF models by id. The string tests follow one registration count per text through repeated
 * calls, down to the warning on destruction. The model test passes in adapters that count their
 * releases, which shows who owns an adapter after a refused or a successful request.
 */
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
    // The text is registered twice at this point, so two calls are needed to remove it and leave
    // just "b".
    system.deregister_string("a");
    system.deregister_string("a");
    EXPECT_EQ(system.registered_count(), 1u);
    EXPECT_EQ(system.register_string("c"), 2u) << "ids of removed texts are not reused";
    // Deregistering an unknown text is ignored; "b" and "c" still make two.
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
    // This capture starts after the warning, so it sees just the empty system, which must end
    // silently.
    LOG::TESTING::Log_capture quiet(0xFFF);
    { Shader_system_impl system; }
    EXPECT_TRUE(quiet.texts().empty());
}

// Counts its releases; writes nothing.
class Released_adapter : public Kvd_brdf_adapter
{
public:
    explicit Released_adapter(int* releases) : m_releases(releases) {}
    void main(State*, Brdf_state*) override {}
    void release() const override
    {
        // The count goes up before the deletion because m_releases is itself a member of the
        // object.
        ++*m_releases;
        delete this;
    }

private:
    int* m_releases;
};

TEST(Shader_system_impl, every_builtin_id_gives_its_model_once_the_gated_one_is_switched_on)
{
    // Each id's model told apart by the state size its BSDF asks for.
    const std::uint64_t sizes[16] = {44, 48, 52, 156, 20, 20, 52, 208, 208, 20, 224, 64, 44, 48, 60, 52};
    Shader_system_impl system;
    int releases = 0;
    Released_adapter* kept = new Released_adapter(&releases);
    // The gated id is refused on a fresh system, as are 0 and 17, which lie just outside the range
    // 1 to 16.
    EXPECT_EQ(system.get_builtin_brdf(Shader_system_impl::GATED_BRDF_ID, kept), nullptr);
    EXPECT_EQ(system.get_builtin_brdf(0, kept), nullptr);
    EXPECT_EQ(system.get_builtin_brdf(17, kept), nullptr);
    EXPECT_EQ(releases, 0) << "an adapter not taken stays with the caller";
    kept->release();

    for (int on : {0, 1}) {
        system.set_builtin_brdf_switch(on);
        for (unsigned id = 1; id <= 16; ++id) {
            if (id == Shader_system_impl::GATED_BRDF_ID && !on)
                continue;
            // The reset also discards the count left by the release of kept.
            releases = 0;
            Brdf* brdf = system.get_builtin_brdf(id, new Released_adapter(&releases));
            ASSERT_NE(brdf, nullptr) << id;
            // Ids start at 1 and the table at 0, so id 4 is compared with sizes[3], which is 156.
            EXPECT_EQ(brdf->get_state_size(), sizes[id - 1]) << id;
            system.release_builtin_brdf(brdf);
            // A successful request passes the adapter on, and releasing the model must release it
            // exactly once.
            EXPECT_EQ(releases, 1) << id;
        }
    }
    system.release_builtin_brdf(nullptr);
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV

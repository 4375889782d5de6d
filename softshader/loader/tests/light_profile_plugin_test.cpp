// A generated shader that reads a light profile, built and loaded, and run on a state of a
// context over a database that holds the profile: its lookups reach the profile's grid, in
// candela and normalised, as the runtime's own lookup gives them.
#include "softshader/loader/cpp_build.h"
#include "softshader/loader/shader_plugin.h"
#include "softshader/loader/tests/build_test_support.h"

#include "base/log/testing/log_capture.h"
#include "base/path/path.h"
#include "compiler/back_cpp/testing/swrc_test_support.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "sched/jobs/sched_impl.h"
#include "scene/element/lightprofile.h"
#include "scene/element/testing/sample_elements.h"
#include "softshader/runtime/shader_state.h"
#include "softshader/texture/texture_shader_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace QV {
namespace SOFTSHAD {
namespace {

using namespace TEST_SUPPORT;

// Red carries the lookup in candela, green and blue the normalised one, so one run returns both.
// The input and output names are those that Block answers to.
const char* const SOURCE = R"(
shader Beam {
    input:
        Light_profile profile;
        float phi = 0.0;
        float theta = 0.0;
    output:
        Color result;
    void main()
    {
        Color candela = profile.lookup(phi, theta);
        Color normalised = profile.lookup(phi, theta, "normalized");
        result = Color(candela.r, normalised.g, normalised.b, 1.0);
    }
};
)";

// Serves as input and output block at once: get_field hands out pointers to its own members, and
// null for a name it does not know.
class Block : public Data_block {
public:
    ~Block() override {}
    void* get_field(const char* name) override
    {
        const std::string n = name ? name : "";
        if (n == "profile")
            return &profile;
        if (n == "phi")
            return &phi;
        if (n == "theta")
            return &theta;
        return n == "result" ? static_cast<void*>(result) : nullptr;
    }
    void set_result(const char*) override {}
    Light_profile_tag profile = 0;
    float phi = 0.0f;
    float theta = 0.0f;
    // Starts at -1, a value that neither run expects, so a shader that writes nothing is not taken
    // for one that found zero.
    float result[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
};

class Thread_context : public SWSHADER::Texture_shader_context {
public:
    using SWSHADER::Texture_shader_context::Texture_shader_context;
    // The hook through which the context gets its states: it supplies the runtime's Shader_state,
    // bound to this context.
    SHADER::Pool<SHADER::State>::Pooled* create_shader_state() override { return new SWSHADER::Shader_state(this); }
};

TEST(Light_profile_plugin, a_built_shader_reads_the_profile_through_its_state)
{
    LOG::TESTING::Log_capture log(0xFFF);
    SYSTEM::Access_module<SWSHADER::Swshader_module> runtime;
    SYSTEM::Access_module<PATH::Path_module> paths;
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    auto* db = new DBTX::Database_impl(manager, 4, false);
    std::unique_ptr<SCHED::Sched_impl> scheduler(
        new SCHED::Sched_impl(nullptr, nullptr, db, nullptr, "/sched/", nullptr, 1, 1));
    // Done before the profile is stored, so that the database knows the element classes it will
    // hold.
    SCENE::TESTING::register_all(manager);
    db->set_job_scheduler(scheduler.get());
    DB::Transaction* t = db->get_global_scope()->start_transaction();
    // A failed ASSERT returns from the enclosing function. Inside this lambda it leaves only the
    // lambda, so the transaction and the database are still closed in order below. The context,
    // library and scratch directory are locals here and are gone by then.
    [&] {
        const std::string file =
            std::string(VESK_TEST_SOURCE_DIR) + "/../../../scene/element/fuzz/ies_seeds/type_c_full.ies";
        const DB::Tag profile = t->reserve_tag();
        t->store(profile, new LIGHTPROFILE::Lightprofile("IES", file, 2, 1, 0, 0, DB::Tag()), nullptr, DB::Tag(), 0,
                 DB::JOURNAL_ALL, 255);
        float phi = 0, theta = 0, dphi = 0, dtheta = 0;
        float candela = 0, normalised = 0;
        {
            // Kept in a scope of its own so that the access ends before the shader is built and
            // run.
            DB::Access<LIGHTPROFILE::Lightprofile> access(profile, t);
            ASSERT_NE(access.get_ptr(), nullptr);
            access->get_starting_angles(&phi, &theta, t);
            access->get_deltas(&dphi, &dtheta, t);
            // Half a step in phi and one and a half in theta put the lookup between grid points.
            // With a start of 0 and a step of 10 it would be at 5 and 15.
            phi += dphi / 2;
            theta += dtheta * 1.5f;
            // The third argument chooses the unit: true gives candela, false the normalised value.
            candela = access->sample(phi, theta, true, t);
            normalised = access->sample(phi, theta, false, t);
        }
        // A value of 0 would look like a failed lookup, and equal values would hide an exchange of
        // the two units, so both cases are ruled out before the build.
        ASSERT_GT(normalised, 0.0f) << log.all_text();
        ASSERT_GT(candela, normalised);

        GEN_GL::TESTING::Compiler_session session;
        ASSERT_TRUE(session.running());
        std::string messages;
        auto unit = session.compile(SOURCE, false, &messages);
        ASSERT_TRUE(unit) << messages;
        const GEN_SWRC::TESTING::Swrc_code code =
            GEN_SWRC::TESTING::generate_swrc(unit.get(), {{"primary_output", "result"}, {"shader_name", "Beam"}});
        ASSERT_TRUE(code.made) << log.all_text();
        Scratch scratch;
        Cpp_build_request request;
        request.settings.language = LANGUAGE_CPP;
        request.settings.language_set = true;
        request.settings.support_directory = VESK_RUNTIME_INCLUDE_DIR;
        request.settings.temp_directory = scratch.path();
        request.settings.compiler_command = "g++ -std=c++17 -O2 -fPIC -shared -I%I -o %D %C > %O 2>&1";
        request.shader_name = "Beam";
        // The process id keeps test runs going on at the same time from using the same identity.
        request.identity = std::to_string(getpid()) + "-profile";
        request.source = code.code;
        request.shader_info = "'Beam'";
        Build_directory directory;
        std::unique_ptr<Checked_library> library = build_cpp_library(directory, request);
        ASSERT_TRUE(library) << log.all_text();
        std::unique_ptr<Shader_plugin_library> taken =
            Shader_plugin_library::take(std::move(library), "softshader_Beam", "the library", request.shader_info);
        ASSERT_TRUE(taken) << log.all_text();

        Thread_context context(t);
        SWSHADER::Shader_state* state = context.alloc_state();
        // Held across both shader runs and paired with the release at the end of the lambda.
        state->add_ref();
        Block block;
        // The shader receives the profile as a bare tag number, which the state resolves through
        // the context's transaction.
        block.profile = profile.get_uint();
        block.phi = phi;
        block.theta = theta;
        Shader* shader = taken->plugin()->new_instance(nullptr, &block);
        ASSERT_NE(shader, nullptr);
        shader->initialize_uniform(state);
        shader->main(state, &block);
        shader->release();
        // Candela values are larger than normalised ones, as asserted above, and get a wider
        // tolerance.
        EXPECT_NEAR(block.result[0], candela, 1e-4f);
        EXPECT_NEAR(block.result[1], normalised, 1e-6f);
        EXPECT_NEAR(block.result[2], normalised, 1e-6f);

        // A block without a profile looks nothing up.
        Block none;
        shader = taken->plugin()->new_instance(nullptr, &none);
        ASSERT_NE(shader, nullptr);
        shader->main(state, &none);
        shader->release();
        // The zeros replace the initial -1, so the shader did run and write its result.
        EXPECT_EQ(none.result[0], 0.0f);
        EXPECT_EQ(none.result[1], 0.0f);
        state->release();
    }();
    t->commit();
    t->unpin();
    // Taken apart against the order of construction: the database lets go of the scheduler before
    // that shuts down, and the deserialization manager goes last because the database was created
    // with it.
    db->set_job_scheduler(nullptr);
    scheduler->shutdown();
    db->close();
    SERIAL::Deserialization_manager::release(manager);
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV

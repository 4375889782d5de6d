// Cg contexts without a display: the runtime context ends with its owner, and contexts used on
// several threads at once each describe their own errors.
#include "hwrender/cgfx/cg_context.h"
#include "hwrender/cgfx/cg_error.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace QV {
namespace HWSHADER {
namespace {

TEST(Cg_context, The_runtime_context_ends_with_its_owner)
{
    CGcontext handle = nullptr;
    {
        Cg_context context(nullptr);
        // The raw handle outlives the block, so the test can still ask Cg about it once the owner
        // is gone.
        handle = context.get_cgcontext();
        ASSERT_TRUE(cgIsContext(handle));
        void* data = nullptr;
        EXPECT_EQ(cgGetErrorHandler(&data), cgErrorHandler);
    }
    EXPECT_FALSE(cgIsContext(handle));
    // Cg keeps one error handler for the whole process, not one per context, so its removal is
    // checked apart from the handle.
    EXPECT_EQ(cgGetErrorHandler(nullptr), nullptr);
}

TEST(Cg_context, Contexts_on_several_threads_describe_their_own_errors)
{
    LOG::TESTING::Log_capture log;
    const int rounds = 40;
    // Runs on both threads. The context is local to the call, while the captured log is shared.
    auto work = [&](const char* site) {
        Cg_context context(nullptr);
        for (int i = 0; i < rounds; ++i) {
            Cg_error_scope scope(*context.get_error_context(), site, "");
            // The missing semicolon makes the compile fail, so one round gives one error that
            // names the scope's site.
            EXPECT_EQ(cgCreateEffect(context.get_cgcontext(), "float4 c\n", nullptr), nullptr);
        }
    };
    std::thread a(work, "first_site");
    std::thread b(work, "second_site");
    a.join();
    b.join();
    int first = 0, second = 0, other = 0;
    for (const std::string& text : log.texts(LOG::SEV_ERROR)) {
        // Lines without this prefix do not name a caller. Text mixed up between the threads would
        // land in other.
        if (text.compare(0, 4, "... ") != 0)
            continue;
        if (text == "... Caller<first_site>")
            ++first;
        else if (text == "... Caller<second_site>")
            ++second;
        else
            ++other;
    }
    EXPECT_EQ(first, rounds);
    EXPECT_EQ(second, rounds);
    EXPECT_EQ(other, 0);
}

} // namespace
} // namespace HWSHADER
} // namespace QV

// The parse state apart from the scanner: variables, message counts and file names.
#include "impexp/qvtext/qv_context.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/testing/impexp_testing.h"
#include "scene/element/group.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using QV::IMPQV::Context;
using QV::IMPQV::Import_env;
namespace IMPQV = QV::IMPQV;

TEST(Qv_context, variables_and_message_counts)
{
    auto registry = QV::IMPEXP::Registry::create();
    Import_env env(*registry);
    Context context(env);
    EXPECT_EQ(context.get_variable("v"), nullptr);
    // A null name is answered like an unknown one, with null.
    EXPECT_EQ(context.get_variable(nullptr), nullptr);
    context.set_variable("v", "1");
    context.set_variable("v", "2");
    EXPECT_STREQ(context.get_variable("v"), "2");
    // Storing null takes the variable back to the state of one that was not set.
    context.set_variable("v", nullptr);
    EXPECT_EQ(context.get_variable("v"), nullptr);

    // The result is the number of times this pair of level and message was issued before, so the
    // first call gives 0 and the second 1. Level 5 is not counted: its repeat still gives 0.
    EXPECT_EQ(context.issue_msg(1, 40), 0);
    EXPECT_EQ(context.issue_msg(1, 40), 1);
    EXPECT_EQ(context.issue_msg(2, 40), 0); // each level counts for itself
    EXPECT_EQ(context.issue_msg(1, 41), 0);
    EXPECT_EQ(context.issue_msg(5, 40), 0);
    EXPECT_EQ(context.issue_msg(5, 40), 0);
}

TEST(Qv_context, file_names_and_the_open_files_warning)
{
    struct Case {
        const char* path;
        const char* directory;
        const char* file;
    };
    // The cut comes after the last slash or backslash, and the directory keeps that separator. A
    // name without a separator comes back whole in both halves, as "a.qv" shows.
    const Case cases[] = {{"dir\\sub/a.qv", "dir\\sub/", "a.qv"}, {"a.qv", "a.qv", "a.qv"},
                          {"/", "/", ""}, {"x\\y", "x\\", "y"}};
    for (const Case& c : cases) {
        const auto parts = IMPQV::split_file_name(c.path);
        EXPECT_EQ(parts.first, c.directory) << c.path;
        EXPECT_EQ(parts.second, c.file) << c.path;
    }

    QV::LOG::TESTING::Log_capture log(0xFFF);
    // The process id keeps test runs that go on at the same time from sharing a file.
    const std::string path = ::testing::TempDir() + "qvctx_" + std::to_string(getpid()) + ".qv";
    // The unnamed stream is destroyed at the end of this statement, so the text is written and the
    // file closed before push_file opens it.
    std::ofstream(path) << "x\n";
    auto registry = QV::IMPEXP::Registry::create();
    Import_env env(*registry);
    {
        Context context(env);
        ASSERT_TRUE(context.push_file(path.c_str()));
        EXPECT_EQ(context.get_current_directory(), IMPQV::split_file_name(path.c_str()).first);
        // A push that fails must leave the stack as it was, with the one file opened above still
        // on it.
        EXPECT_FALSE(context.push_file((path + ".missing").c_str()));
        EXPECT_EQ(context.get_stack_size(), 1u);
        EXPECT_EQ(context.ch, '\n'); // every push leaves a fresh line
    }
    // The context goes out of scope with its file still pushed, and the warning is expected by
    // then. The check therefore has to stand after the closing brace.
    EXPECT_TRUE(log.contains("There are still 1 files open without proper closing."));
    std::remove(path.c_str());
}

TEST(Qv_context, the_scene_tracker_stores_into_the_assembly)
{
    QV::DB::TESTING::Map_transaction t;
    QV::IMPEXP::TESTING::Storing_assembly room(&t, QV::DB::Tag(77));
    auto registry = QV::IMPEXP::Registry::create();
    Import_env env(*registry);
    Context context(env, &room);
    context.init(&t);
    context.activate_assembly();
    context.push_namespace("room");
    context.scene_tracker.make_element_persistent(new QV::GROUP::Group, "::root", 0);
    // With namespace "room" pushed, the element named "::root" reaches the assembly as
    // "room::root".
    EXPECT_EQ(room.names, std::vector<std::string>{"room::root"});
    EXPECT_TRUE(context.pop_namespace());
    EXPECT_FALSE(context.pop_namespace());
}

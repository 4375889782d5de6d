// The import environment: its stack of search-path contexts, and how the folder of an
// opened file becomes a context of its own.
#include "impexp/qvtext/import_env.h"

#include "base/log/testing/log_capture.h"
#include "base/path/spath/search_path_context.h"
#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using QV::DB::Tag;
using QV::IMPQV::Import_env;
using QV::LOG::TESTING::Log_capture;
namespace IMPQV = QV::IMPQV;
typedef std::vector<std::string> Dirs;

TEST(Import_env, the_context_stack)
{
    // The log is captured from the first line because this half provokes a warning on purpose. The
    // quiet capture further down starts after that warning, so its check covers only what the
    // second environment does.
    Log_capture log(0xFFF);
    auto registry = QV::IMPEXP::Registry::create();
    Import_env env(*registry);
    EXPECT_EQ(env.get_path_context(), Tag());
    // Popping an empty stack has to be harmless. The two pushes after it must then behave as on a
    // fresh environment.
    env.pop_context();
    env.set_path_context(Tag(5));
    // A second set stacks on the first instead of replacing it: 7 covers 5, and one pop uncovers 5
    // again. The warning is about a valid tag being set over another valid one.
    env.set_path_context(Tag(7));
    EXPECT_TRUE(log.contains("Resetting a valid local search path context"));
    EXPECT_EQ(env.get_path_context(), Tag(7));
    env.pop_context();
    EXPECT_EQ(env.get_path_context(), Tag(5));

    Log_capture quiet(0xFFF);
    Import_env other(*registry);
    // A null tag on top does not count as a valid context, so setting 7 over it must not warn.
    other.set_path_context(Tag());
    other.set_path_context(Tag(7));
    EXPECT_FALSE(quiet.contains("Resetting"));
    // Without the search-path module nothing is pushed or made relative.
    other.create_new_context("/scenes/sub/");
    EXPECT_EQ(other.get_path_context(), Tag(7));
    Dirs paths{"/scenes/sub"};
    other.make_paths_relative(paths);
    EXPECT_EQ(paths, Dirs{"/scenes/sub"});
}

TEST(Import_env, common_parts_and_same_directories)
{
    Log_capture log(0xFFF);
    struct Case {
        const char* path;
        Dirs dirs;
        const char* result;
    };
    // The longest matching directory wins, and the result starts one character after it. For
    // "/scenes/sub", "/scenes" takes 7 characters and the separator one more, leaving "sub". For
    // "/a/bc/d", "/a/b" takes 4 and the next character, here "c", goes as well, leaving "/d". With
    // no match the path comes back whole.
    const Case cases[] = {
        {"/scenes/sub", {"/scenes", "/sc"}, "sub"},
        {"/scenes/sub", {"/other"}, "/scenes/sub"},
        {"/scenes/sub", {"/scenes/sub"}, "/scenes/sub"}, // a whole-path match does not count
        {"/a/bc/d", {"/a/b"}, "/d"},                      // characters, not components
        {"/scenes/sub", {"", "/scenes/sub/longer"}, "/scenes/sub"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IMPQV::find_longest_common_part(c.path, c.dirs), c.result) << c.path;
    EXPECT_TRUE(log.contains("No currently set path has the same root as the absolute path /scenes/sub"));

    struct Same {
        const char* a;
        const char* b;
        bool same;
    };
    // One trailing slash or backslash is disregarded on either side. "/x/y//" still ends in a
    // slash after that, so it differs from "/x/y". Letter case counts.
    const Same pairs[] = {{"/x/y/", "/x/y", true}, {"/x/y\\", "/x/y/", true},
                          {"/x/y//", "/x/y", false}, {"/X/y", "/x/y", false}};
    for (const Same& p : pairs) {
        const std::string a = p.a;
        EXPECT_EQ(IMPQV::Same_dir(a)(p.b), p.same) << p.a << " " << p.b;
    }
}

namespace {

class Context_transaction : public QV::DB::TESTING::Map_transaction {
public:
    Context_transaction()
    {
        // Makes blank elements for the one class this test stores and gives null for any other
        // class id.
        empty_factory = [](unsigned int class_id) -> QV::DB::Element_base* {
            return class_id == QV::SEARCH_PATH::Context::CLASS_ID ? new QV::SEARCH_PATH::Context
                                                                  : nullptr;
        };
    }
};

} // namespace

TEST(Import_env, a_folder_not_in_force_gets_a_context)
{
    Log_capture log(0xFFF);
    // mkdtemp writes the final name over the X characters, so this must be a writable array, and
    // root may only be copied from it after the call.
    char pattern[] = "/tmp/qvenv_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ASSERT_EQ(mkdir((root + "/scenes").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/scenes/sub").c_str(), 0700), 0);
    {
        QV::SYSTEM::Access_module<QV::SEARCH_PATH::Search_path_module> spath;
        // This puts root itself in force, apart from the contexts on the environment's stack. The
        // later call with root and a trailing slash depends on it.
        ASSERT_TRUE(spath->create_local_context({root}));
        Context_transaction t;
        const Tag scenes = spath->create_context(&t, {root + "/scenes"}, Tag());
        auto registry = QV::IMPEXP::Registry::create();
        Import_env env(*registry);
        env.set_transaction(&t);
        env.set_path_context(scenes);

        // The folder lies below "/scenes", which is in force, but is not itself one of the
        // directories. It therefore gets a context holding the relative "sub", with the scenes
        // context as its parent.
        env.create_new_context(root + "/scenes/sub/");
        const Tag sub = env.get_path_context();
        ASSERT_NE(sub, scenes);
        {
            QV::DB::Access<QV::SEARCH_PATH::Context> made(sub, &t);
            ASSERT_NE(made.get_ptr(), nullptr);
            EXPECT_EQ(made->get_dirs(), Dirs{"sub"});
            EXPECT_EQ(made->get_parent(), scenes);
        }
        // A folder that is one of the directories in force pushes nothing.
        env.create_new_context(root + "/");
        EXPECT_EQ(env.get_path_context(), sub);
        // A single pop must lead back to scenes. Had the call for root pushed a context, this pop
        // would have stopped at sub.
        env.pop_context();
        EXPECT_EQ(env.get_path_context(), scenes);
    }
    // rmdir removes only empty directories, so the innermost goes first. The scope above has
    // already ended, so the module and the transaction are gone by now.
    rmdir((root + "/scenes/sub").c_str());
    rmdir((root + "/scenes").c_str());
    rmdir(root.c_str());
}

/*
 * Checks how the preprocessor puts the tokens of other files in place of include directives and
 * how it resolves import names. The fixture joins one scratch directory, one host and one
 * dependency set through the options, so a test writes its files and sets the search path before
 * the preprocess() call that needs them. A name goes to the host as written first; if that finds
 * nothing, it is asked for again beside the including file. Tests then compare tokens, messages,
 * host requests and dependencies, and some pin the limits on nesting, file count and total bytes.
 */
#include "preprocessor_test_support.h"

#include <gtest/gtest.h>

using namespace pp_test;

namespace {

class PreprocessorInclude : public ::testing::Test {
protected:
    // The scratch directory takes the running test's name, so tests of this fixture do not share
    // files.
    PreprocessorInclude()
        : dir(::testing::UnitTest::GetInstance()->current_test_info()->name())
    {
        // The options hold bare pointers to the fixture's own members. Requests and dependencies
        // therefore add up over several preprocess() calls in one test.
        options.host = &host;
        options.dependencies = &dependencies;
    }

    Scratch_dir dir;
    Test_host host;
    std::set<std::string> dependencies;
    Options options;
};

TEST_F(PreprocessorInclude, FileOnTheShaderPathIsReadInPlaceOfTheDirective)
{
    std::string inc = dir.write("lib/inc.kvd", "int a;\n#define FROM_INC 5\n");
    host.search_path.push_back(dir.path() + "/lib");
    Result run = preprocess("x\n#include <inc.kvd>\nFROM_INC y\n", options);
    ASSERT_FALSE(run.failed) << run.message();
    EXPECT_EQ(run.text(), "x int a ; 5 y");
    // The dependency is the path the host found, not the name written between the angle brackets.
    EXPECT_EQ(dependencies, (std::set<std::string>{inc}));
    // The included tokens carry the included file's own positions.
    EXPECT_EQ(run.tokens[1].line, 1);
    EXPECT_EQ(run.tokens[1].column, 1);
    // The host receives the bare name and applies the search path itself. A hit on the first
    // request means there is no second one beside the including file.
    EXPECT_EQ(host.read_requests, (std::vector<std::string>{"inc.kvd"}));
}

TEST_F(PreprocessorInclude, FileBesideTheIncludingFileIsFoundThere)
{
    std::string inc = dir.write("src/beside.kvd", "b\n");
    // main.kvd is never written to disk: only the directory part of its name matters, since its
    // text is handed to preprocess() directly.
    std::string name = dir.path() + "/src/main.kvd";
    options.file_name = name.c_str();
    Result run = preprocess("a\n#include <beside.kvd>\nc\n", options);
    ASSERT_FALSE(run.failed) << run.message();
    EXPECT_EQ(run.text(), "a b c");
    // The order is part of the rule: the name as written comes first, and the path beside the
    // includer is tried after that fails. The search path is empty here, so the first request
    // finds nothing.
    EXPECT_EQ(host.read_requests, (std::vector<std::string>{"beside.kvd", inc}));
    EXPECT_EQ(dependencies, (std::set<std::string>{inc}));
}

TEST_F(PreprocessorInclude, BackslashesOfTheIncludingNameAreSeparators)
{
    std::string inc = dir.write("win/beside.kvd", "w\n");
    // The host sees a backslash as an ordinary character of a POSIX file name, so the file is
    // found only if the directory part has been recognised and joined in a form the disk knows.
    std::string name = dir.path() + "\\win\\main.kvd";
    options.file_name = name.c_str();
    Result run = preprocess("#include <beside.kvd>\n", options);
    ASSERT_FALSE(run.failed) << run.message();
    EXPECT_EQ(run.text(), "w");
}

TEST_F(PreprocessorInclude, NestedIncludesAreSearchedBesideEachIncludedFile)
{
    dir.write("lib/sub/outer.kvd", "o1\n#include <inner.kvd>\no2\n");
    std::string inner = dir.write("lib/sub/inner.kvd", "i\n");
    std::string outer = dir.path() + "/lib/sub/outer.kvd";
    host.search_path.push_back(dir.path() + "/lib");
    Result run = preprocess("#include <sub/outer.kvd>\nend\n", options);
    ASSERT_FALSE(run.failed) << run.message();
    EXPECT_EQ(run.text(), "o1 i o2 end");
    // The second request for inner.kvd is built from the name in the outer directive,
    // "sub/outer.kvd", not from the full path where that file was found. It gives "sub/inner.kvd",
    // which the host again resolves through lib.
    EXPECT_EQ(host.read_requests,
              (std::vector<std::string>{"sub/outer.kvd", "inner.kvd", "sub/inner.kvd"}));
    EXPECT_EQ(dependencies, (std::set<std::string>{outer, inner}));
}

TEST_F(PreprocessorInclude, MissingFileIsReportedWithThePathBesideTheIncludingFile)
{
    std::string name = dir.path() + "/main.kvd";
    options.file_name = name.c_str();
    Result run = preprocess("a\n  #include <nope.kvd>\n", options);
    ASSERT_TRUE(run.failed);
    // When both lookups fail, the message shows the last path tried, which is the one beside the
    // including file.
    EXPECT_EQ(run.message(), "failed to open file: '" + dir.path() + "/nope.kvd'");
    EXPECT_EQ(run.errors[0].line, 2);
    // Offsets count from 0 over the whole text: "a" and its line end take 0 and 1, the two blanks
    // 2 and 3, so the directive starts at 4. It is 19 characters long, and the end offset is one
    // past the last of them.
    EXPECT_EQ(run.errors[0].start_offset, 4);
    EXPECT_EQ(run.errors[0].end_offset, 4 + 19);
    EXPECT_STREQ(run.errors[0].file, name.c_str());
    EXPECT_TRUE(dependencies.empty());

    // Options() names no host, but preprocess() then supplies a default one with an empty search
    // path. The file name "t.kvd" has no directory, so the message shows the bare name.
    Result bare = preprocess("#include <nope.kvd>\n", Options());
    EXPECT_EQ(bare.message(), "failed to open file: 'nope.kvd'");
}

TEST_F(PreprocessorInclude, WithoutHostNothingCanBeIncluded)
{
    // The preprocessor is set up by hand because preprocess() always installs a host. The missing
    // host must give the same message as a missing file, both thrown and recorded once in the
    // error list.
    std::istringstream in("#include <x.kvd>\n");
    Korvid_lexer lexer(in);
    lexer.setTabsize(1);
    Korvid_preprocessor pp("t.kvd", &lexer);
    EXPECT_THROW(pp.nextToken(), Korvid_preprocessor::PreprocessorException);
    ASSERT_EQ(pp.get_error_list()->size(), 1u);
    EXPECT_EQ(message_text((*pp.get_error_list())[0]), "failed to open file: 'x.kvd'");
}

TEST_F(PreprocessorInclude, StdlibNameIsSearchedLikeAnyOther)
{
    std::string path = dir.write("lib/stdlib.kvd", "s\n");
    host.search_path.push_back(dir.path() + "/lib");
    Result run = preprocess("#include <stdlib.kvd>\n", options);
    ASSERT_FALSE(run.failed) << run.message();
    EXPECT_EQ(run.text(), "s");
    EXPECT_EQ(dependencies, (std::set<std::string>{path}));
}

TEST_F(PreprocessorInclude, MessagesInsideAnIncludedFileNameThatFile)
{
    dir.write("lib/bad.kvd", "a\n#pragma x\n");
    host.search_path.push_back(dir.path() + "/lib");
    Result run = preprocess("#include <bad.kvd>\n", options);
    ASSERT_TRUE(run.failed);
    // The message uses the name from the directive, not the path on disk, and counts lines within
    // the included file.
    EXPECT_EQ(run.message(), "bad.kvd:2: error: unknown preprocessor directive \"pragma\"");
}

TEST_F(PreprocessorInclude, ConditionalsMustBeClosedWithinTheirFile)
{
    host.search_path.push_back(dir.path() + "/lib");
    dir.write("lib/open_true.kvd", "#if 1\na\n");
    dir.write("lib/open_false.kvd", "#if 0\na\n");
    dir.write("lib/open_ifdef.kvd", "#ifndef Q\n");
    // These two go the other way: a branch or an end in the included file must not touch the #if
    // that is open in its includer.
    dir.write("lib/close.kvd", "#endif\n");
    dir.write("lib/else.kvd", "#else\n");
    dir.write("lib/balanced.kvd", "#if 1\nb\n#endif\n");
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"#include <open_true.kvd>\n#endif\n",
         "open_true.kvd:3: error: preprocessor encountered an unexpected end of file"},
        {"#include <open_false.kvd>\n#endif\n",
         "open_false.kvd:3: error: preprocessor encountered an unexpected end of file"},
        {"#include <open_ifdef.kvd>\n#endif\n",
         "open_ifdef.kvd:2: error: preprocessor encountered an unexpected end of file"},
        {"#if 1\n#include <close.kvd>\n#endif\n", "close.kvd:1: error: unexpected #endif"},
        {"#if 1\n#include <else.kvd>\n#endif\n", "else.kvd:1: error: unexpected #else or #elif"},
    };
    for (const Case& c : cases) {
        Result run = preprocess(c.text, options);
        EXPECT_TRUE(run.failed) << c.text;
        EXPECT_EQ(run.message(), c.message) << c.text;
    }
    // The inner #endif closes just the inner #if. The outer #if 1 is still open and taken, so its
    // #else branch with "no" is skipped.
    Result ok = preprocess("#if 1\n#include <balanced.kvd>\n#else\nno\n#endif\nz\n", options);
    ASSERT_FALSE(ok.failed) << ok.message();
    EXPECT_EQ(ok.text(), "b z");
}

TEST_F(PreprocessorInclude, NothingRunsOnFromAnIncludedFileIntoItsIncluder)
{
    host.search_path.push_back(dir.path() + "/lib");
    // None of these files ends with a line end, so the end of the file itself has to finish the
    // string, the directive or the argument list.
    dir.write("lib/string.kvd", "\"ab\"");
    dir.write("lib/define.kvd", "#define D d");
    dir.write("lib/call.kvd", "#define F(x) x\nF(1");
    Result strings = preprocess("#include <string.kvd>\n\"cd\"\n", options);
    ASSERT_FALSE(strings.failed) << strings.message();
    // The strings stay two tokens although nothing but the file boundary and a directive line lies
    // between them.
    EXPECT_EQ(strings.text(), "\"ab\" \"cd\"");
    Result define = preprocess("#include <define.kvd>\nnext D\n", options);
    ASSERT_FALSE(define.failed) << define.message();
    EXPECT_EQ(define.text(), "next d");
    Result call = preprocess("#include <call.kvd>\n)\n", options);
    ASSERT_TRUE(call.failed);
    EXPECT_EQ(call.message(), "call.kvd:2: error: preprocessor encountered an unexpected end of file");
}

TEST_F(PreprocessorInclude, IncludeCyclesAreReported)
{
    host.search_path.push_back(dir.path() + "/lib");
    dir.write("lib/self.kvd", "s\n#include <self.kvd>\n");
    dir.write("lib/ping.kvd", "#include <pong.kvd>\n");
    dir.write("lib/pong.kvd", "\n#include <ping.kvd>\n");
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"#include <self.kvd>\n", "self.kvd:2: error: recursive include of file 'self.kvd'"},
        {"#include <ping.kvd>\n", "pong.kvd:2: error: recursive include of file 'ping.kvd'"},
    };
    for (const Case& c : cases) {
        Result run = preprocess(c.text, options);
        EXPECT_TRUE(run.failed) << c.text;
        EXPECT_EQ(run.message(), c.message) << c.text;
    }
}

TEST_F(PreprocessorInclude, IncludeDepthIsBounded)
{
    host.search_path.push_back(dir.path() + "/lib");
    // The chain must be longer than the limit of 200, so that the missing f260 is never reached.
    // f0 is the first nested file and f199 the two hundredth, hence the directive in f199 that
    // asks for f200 is refused.
    for (int i = 0; i < 260; ++i)
        dir.write("lib/f" + std::to_string(i) + ".kvd",
                  "#include <f" + std::to_string(i + 1) + ".kvd>\n");
    Result run = preprocess("#include <f0.kvd>\n", options);
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.message(), "f199.kvd:1: error: includes nested deeper than 200 files at 'f200.kvd'");

    // The same file included twice one after the other is no cycle.
    dir.write("lib/twice.kvd", "t\n");
    Result twice = preprocess("#include <twice.kvd>\n#include <twice.kvd>\n", options);
    ASSERT_FALSE(twice.failed) << twice.message();
    EXPECT_EQ(twice.text(), "t t");
}

// Each of a chain of tiny files includes the next one twice: every level doubles the work, so
// one parse is bounded in the files it includes, however shallow the chain.
TEST_F(PreprocessorInclude, IncludeFanOutIsBounded)
{
    host.search_path.push_back(dir.path() + "/lib");
    // Without a limit this would be 1 + 2 + 4 + ... + 2^21 = 4194303 inclusions at a depth of only
    // 22. Each file has at most 38 bytes, so 4096 of them stay far below the byte limit too, and
    // the file count is what stops the run.
    for (int i = 0; i < 21; ++i) {
        const std::string next = "#include <g" + std::to_string(i + 1) + ".kvd>\n";
        dir.write("lib/g" + std::to_string(i) + ".kvd", next + next);
    }
    dir.write("lib/g21.kvd", "x\n");
    Result run = preprocess("#include <g0.kvd>\n", options);
    ASSERT_TRUE(run.failed);
    // Only the start of the name is compared, so the test does not depend on which file of the
    // chain meets the limit.
    EXPECT_NE(run.message().find("error: more than 4096 included files in one parse at 'g"),
              std::string::npos)
        << run.message();
}

// Included texts are bounded in their total size too: a parse costs memory per source byte.
TEST_F(PreprocessorInclude, IncludedBytesAreBounded)
{
    host.search_path.push_back(dir.path() + "/lib");
    dir.write("lib/big.kvd", "/*" + std::string(3u << 19, ' ') + "*/\n");
    Result run = preprocess("#include <big.kvd>\n#include <big.kvd>\n#include <big.kvd>\n",
                            options);
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.message(),
              "t.kvd:3: error: more than 4194304 bytes of source in one parse at 'big.kvd'");
}

TEST_F(PreprocessorInclude, IncludeInsideALineReachesTheParser)
{
    host.search_path.push_back(dir.path() + "/lib");
    dir.write("lib/inc.kvd", "never\n");
    Result run = preprocess("a #include <inc.kvd>\n", options);
    ASSERT_FALSE(run.failed);
    // The three tokens are "a", the directive itself and the end of input. A directive that does
    // not begin its line is passed on without opening the file.
    ASSERT_EQ(run.tokens.size(), 3u);
    EXPECT_EQ(run.tokens[1].type, T::INCLUDE);
    EXPECT_TRUE(dependencies.empty());
}

TEST_F(PreprocessorInclude, LexerErrorInAnIncludedFilePassesThrough)
{
    host.search_path.push_back(dir.path() + "/lib");
    dir.write("lib/lexbad.kvd", "a \"open\n");
    Result run = preprocess("#include <lexbad.kvd>\n", options);
    EXPECT_TRUE(run.failed);
    // An unclosed string is the lexer's error: it arrives as an exception of its own kind and adds
    // nothing to the preprocessor's error list.
    EXPECT_TRUE(run.messages.empty());
    EXPECT_FALSE(run.lexer_error.empty());
}

TEST_F(PreprocessorInclude, ImportNamesBecomeFullPaths)
{
    // Empty files are enough, because an import is only located and its content is not read here.
    std::string on_path = dir.write("lib/mod.kvd", "");
    std::string beside = dir.write("src/near.kvd", "");
    host.search_path.push_back(dir.path() + "/lib");
    std::string name = dir.path() + "/src/main.kvd";
    options.file_name = name.c_str();
    Result run = preprocess("#import <mod.kvd>\n#import <near.kvd>\n#import <gone.kvd>\n", options);
    ASSERT_FALSE(run.failed) << run.message();
    ASSERT_EQ(run.tokens.size(), 4u);
    EXPECT_EQ(run.tokens[0].type, T::IMPORT);
    EXPECT_EQ(run.tokens[0].text, on_path);
    EXPECT_EQ(run.tokens[1].text, beside);
    // A name that cannot be resolved keeps the whole directive as its text and gives no error.
    EXPECT_EQ(run.tokens[2].text, "#import <gone.kvd>");
    // mod.kvd is found at once and needs one request. The other two are asked for a second time
    // beside main.kvd, where only near.kvd exists.
    EXPECT_EQ(host.find_requests,
              (std::vector<std::string>{"mod.kvd", "near.kvd", dir.path() + "/src/near.kvd",
                                        "gone.kvd", dir.path() + "/src/gone.kvd"}));
    EXPECT_TRUE(dependencies.empty());
    EXPECT_TRUE(run.messages.empty());
}

} // namespace

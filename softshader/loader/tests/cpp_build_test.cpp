/*
 * Takes shader source through the whole C++ build: settings and request become file names and a
 * command line, the compiler runs, and the library is loaded and called. `settings_for` and
 * `request_for` supply a working build, and each test changes the one thing it is about. Outcomes
 * are read from three places: the returned library, the captured log and the files left in the
 * build folder. Most tests expect that folder to be empty afterwards; tracing is the case that
 * keeps files.
 */
#include "softshader/loader/cpp_build.h"
#include "softshader/loader/tests/build_test_support.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

namespace QV {
namespace SOFTSHAD {
namespace {

using namespace TEST_SUPPORT;
using LOG::TESTING::Log_capture;

const char* const good_template = "g++ -std=c++17 -O0 -fPIC -shared -I%I -o %D %C > %O 2>&1";

// A null command leaves the template empty, which the configuration test uses as a fault. A second
// call on the same Scratch is fine: mkdir then fails without effect and the header is written
// again with the same text.
Sw_shader_settings settings_for(const Scratch& scratch, const char* command = good_template)
{
    Sw_shader_settings settings;
    settings.language = LANGUAGE_CPP;
    settings.language_set = true;
    // The doubled slash is deliberate; the first build test expects a single one on the command
    // line.
    settings.support_directory = scratch.path() + "//include";
    settings.temp_directory = scratch.path();
    settings.compiler_command = command ? command : "";
    mkdir((scratch.path() + "/include").c_str(), 0700);
    write_text(scratch.path() + "/include/support.h", "inline int base() { return 40; }\n");
    return settings;
}

Cpp_build_request request_for(const Sw_shader_settings& settings, const std::string& source)
{
    Cpp_build_request request;
    request.settings = settings;
    // Together with the user, the identity and this name form the file names: for user "ann" the
    // source is "ann-4711-42-3-_SHDB_tag_42.cpp".
    request.shader_name = "_SHDB_tag_42";
    request.identity = "4711-42-3";
    request.source = source;
    request.declaration = "declare shader";
    request.shader_info = "instance:'f' tag<42>";
    return request;
}

// Compiles only if the support directory reaches the compiler; base() gives 40, so answer()
// returns 42.
const char* const good_source =
    "#include \"support.h\"\nextern \"C\" int answer() { return base() + 2; }\n";

TEST(Cpp_build, builds_and_loads_a_shader_and_leaves_nothing_behind)
{
    Scratch scratch;
    Log_capture log(0xFFF);
    Build_directory directory;
    std::unique_ptr<Checked_library> library;
    {
        // The slash, two dots and slash of this user each become an underscore, which gives
        // "ann____x" in the file names. The override ends with the block, once the build is done.
        Env_override user("USER", "ann/../x");
        library = build_cpp_library(directory, request_for(settings_for(scratch), good_source));
    }
    ASSERT_TRUE(library) << log.all_text();
    auto answer = reinterpret_cast<int (*)()>(library->symbol("answer"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer(), 42);
    std::string compiling;
    for (const std::string& text : log.texts())
        if (text.compare(0, 11, "compiling: ") == 0)
            compiling = text;
    // The support directory's doubled slash is normalised; files carry the reduced user.
    EXPECT_NE(compiling.find("-I" + scratch.path() + "/include "), std::string::npos) << compiling;
    EXPECT_NE(compiling.find(directory.path() + "/ann____x-4711-42-3-_SHDB_tag_42.cpp"),
              std::string::npos)
        << compiling;
    // The library is still loaded and was called above; its file is no longer needed once it is
    // open.
    EXPECT_TRUE(list_folder(directory.path()).empty());
    EXPECT_EQ(log.count_severity(LOG::SEV_ERROR), 0);
}

TEST(Cpp_build, tracing_keeps_all_four_files)
{
    Scratch scratch;
    Log_capture log(0xFFF);
    Build_directory directory;
    Sw_shader_settings settings = settings_for(scratch);
    settings.korvid_trace = true;
    Env_override user("USER", "ann");
    // The returned library is dropped at the end of the statement, so it is unloaded before the
    // second build replaces its file.
    ASSERT_TRUE(build_cpp_library(directory, request_for(settings, good_source)));
    std::string prefix = directory.path() + "/ann-4711-42-3-_SHDB_tag_42";
    for (const char* ending : {".cpp", ".so", ".log", ".qv"})
        EXPECT_TRUE(exists(prefix + ending)) << ending;
    EXPECT_EQ(read_text(prefix + ".qv"), "declare shader");
    // A second build of the same identity replaces the files of the first.
    ASSERT_TRUE(build_cpp_library(directory, request_for(settings, good_source)))
        << log.all_text();
    // The kept files are unlinked so that the build folder is empty when `directory` goes.
    for (const std::string& name : list_folder(directory.path()))
        unlink((directory.path() + "/" + name).c_str());
}

TEST(Cpp_build, a_compile_error_reports_the_compiler_and_the_source_lines)
{
    Scratch scratch;
    Log_capture log(0xFFF);
    Build_directory directory;
    // The fault is in the second line; the report has to show it with both neighbours, numbered
    // from 1.
    std::string source = "int a;\nint b = ;\nint c;\n";
    EXPECT_FALSE(build_cpp_library(directory, request_for(settings_for(scratch), source)));
    std::vector<std::string> errors = log.texts(LOG::SEV_ERROR);
    ASSERT_FALSE(errors.empty());
    // The summary naming the shader has to come first among the errors, before the compiler's own
    // messages.
    EXPECT_EQ(errors[0], "Cannot C++ compile shader instance:'f' tag<42>.");
    EXPECT_TRUE(log.has("<begin-of all C++ Compiler messages>"));
    EXPECT_TRUE(log.has("<begin-of detailed C++ Compiler error messages>"));
    EXPECT_TRUE(log.contains("C++ compiler error:  "));
    EXPECT_TRUE(log.has("  [1] int a;"));
    EXPECT_TRUE(log.has("  [2] int b = ;"));
    EXPECT_TRUE(log.has("  [3] int c;"));
    EXPECT_TRUE(log.has("<begin compiler command line>"));
    EXPECT_TRUE(list_folder(directory.path()).empty());
}

TEST(Cpp_build, a_library_without_exit_status_zero_is_a_failure)
{
    Scratch scratch;
    Log_capture log(0xFFF);
    Build_directory directory;
    // The command makes the library and then fails: the library must not be taken.
    Sw_shader_settings settings = settings_for(scratch, "sh -c 'cp \"$0\" \"$1\"; exit 4' %C %D");
    // The words after the script become its $0 and $1, here the source and the library path. A
    // file therefore lies in the library's place when status 4 comes back, and only the status
    // tells that the build failed.
    EXPECT_FALSE(build_cpp_library(directory, request_for(settings, good_source)));
    EXPECT_TRUE(log.has("Cannot C++ compile shader instance:'f' tag<42>."));
    EXPECT_TRUE(log.has("the compiler command exited with status 4")) << log.all_text();
    EXPECT_TRUE(list_folder(directory.path()).empty());
}

TEST(Cpp_build, a_compiler_over_its_time_limit_is_stopped)
{
    Scratch scratch;
    Log_capture log(0xFFF);
    Build_directory directory;
    Sw_shader_settings settings = settings_for(scratch, "sleep 600");
    // The limit counts in seconds, so the ten-minute sleep is stopped after one.
    settings.compile_time_limit = 1;
    EXPECT_FALSE(build_cpp_library(directory, request_for(settings, good_source)));
    EXPECT_TRUE(log.has("the compiler command was stopped after the time limit of 1 seconds"))
        << log.all_text();
}

TEST(Cpp_build, configuration_faults_stop_before_any_compile)
{
    struct Case {
        const char* what;
        bool support;
        const char* command;
        int language;
        // The error numbers expected in the log, in their order. An empty list means that the
        // build fails without logging an error, as for LANGUAGE_LLVM, and a number may come twice,
        // as for the unclosed quote.
        std::vector<int> numbers;
    } cases[] = {
        {"no support directory", false, good_template, LANGUAGE_CPP, {20}},
        {"no template", true, nullptr, LANGUAGE_CPP, {25}},
        {"llvm", true, good_template, LANGUAGE_LLVM, {}},
        {"unknown language", true, good_template, 7, {21, 24}},
        {"bad template", true, "g++ 'open", LANGUAGE_CPP, {5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        Log_capture log(0xFFF);
        Build_directory directory;
        Sw_shader_settings settings = settings_for(scratch, c.command);
        if (!c.support)
            settings.support_directory.clear();
        settings.language = c.language;
        EXPECT_FALSE(build_cpp_library(directory, request_for(settings, good_source)));
        std::vector<int> numbers;
        for (const LOG::TESTING::Log_line& line : log.with_severity(LOG::SEV_ERROR))
            numbers.push_back(line.number);
        EXPECT_EQ(numbers, c.numbers) << log.all_text();
        // The "compiling: " message announces the command, so its absence shows that the build
        // stopped before that point.
        EXPECT_FALSE(log.contains("compiling: "));
    }
}

TEST(Cpp_build, strings_of_a_build)
{
    Scratch scratch;
    Log_capture log(0xFFF);
    Env_override user("USER", "ann");
    DETAIL::Shader_compile_strings strings;
    Sw_shader_settings settings = settings_for(scratch);
    // "/priv" need not exist, since only strings are put together. The stem ends in "-" and the
    // shader name follows it, so the four files differ only in their endings.
    ASSERT_TRUE(DETAIL::build_strings(settings, "/priv", "_SHDB_tag_42", "4711-42-3", strings));
    EXPECT_EQ(strings.file_stem, "ann-4711-42-3-");
    EXPECT_EQ(strings.path_prefix, "/priv/ann-4711-42-3-");
    EXPECT_EQ(strings.source_file, "/priv/ann-4711-42-3-_SHDB_tag_42.cpp");
    EXPECT_EQ(strings.library_file, "/priv/ann-4711-42-3-_SHDB_tag_42.so");
    EXPECT_EQ(strings.log_file, "/priv/ann-4711-42-3-_SHDB_tag_42.log");
    EXPECT_EQ(strings.declaration_file, "/priv/ann-4711-42-3-_SHDB_tag_42.qv");
    settings.language = LANGUAGE_LLVM;
    // The call returns false for this language but still fills in the strings, and the source path
    // then has no ending.
    EXPECT_FALSE(DETAIL::build_strings(settings, "/priv", "_SHDB_tag_42", "4711-42-3", strings));
    EXPECT_EQ(strings.source_file, "/priv/ann-4711-42-3-_SHDB_tag_42");
}

TEST(Cpp_build, the_compiler_test)
{
    Scratch scratch;
    Log_capture log(0xFFF);
    Build_directory directory;
    EXPECT_TRUE(DETAIL::test_cpp_compiler(directory, settings_for(scratch), false));
    EXPECT_TRUE(list_folder(directory.path()).empty());
    // The command `false` does nothing but exit with status 1, so the compiler test has to fail.
    // The last argument decides whether that failure is logged.
    EXPECT_FALSE(DETAIL::test_cpp_compiler(directory, settings_for(scratch, "false"), false));
    // Has to stand before the next call, because the captured messages add up and that call logs
    // this very text.
    EXPECT_FALSE(log.contains("Cannot compile C++ shader"));
    EXPECT_FALSE(DETAIL::test_cpp_compiler(directory, settings_for(scratch, "false"), true));
    EXPECT_TRUE(log.has("Cannot compile C++ shader \"test-shader\" "));
    // Clears whatever the failing runs left, so that the build folder can be removed.
    for (const std::string& name : list_folder(directory.path()))
        unlink((directory.path() + "/" + name).c_str());
}

TEST(Cpp_build, an_unreadable_log_reports_nothing)
{
    Log_capture log(0xFFF);
    // Without a readable log, the source lines and the command line are left out too, so not a
    // single message appears.
    DETAIL::log_cpp_compile_errors("/nonexistent/x.log", "int a;", "g++");
    EXPECT_TRUE(log.texts().empty());
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV

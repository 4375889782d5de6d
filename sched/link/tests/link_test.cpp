/*
 * Tests the link module by opening small fixture libraries and looking at three things: the
 * returned handle, the path after the call, and the log lines the module wrote. The fixture
 * installs a recording log target before each test body and holds the module through a counted
 * access object. The fixture libraries export the same function with different return values, so
 * the value tells which file was really opened.
 */
#include "sched/link/link.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using QV::LINK::Dynamic_library;
using QV::LINK::Link_module;
using QV::SYSTEM::Access_module;

// Records the link module's lines only.
class Capture : public QV::LOG::TESTING::Recording_target {
public:
    Capture() { only_modules({QV::SYSTEM::M_LINK}); }
};

class LinkTest : public ::testing::Test {
protected:
    // The two assertions stop a test whose log target or module did not start, since its later
    // checks on captured lines would mean nothing.
    void SetUp() override
    {
        installed.emplace(capture, 0xFFF, QV::LOG::TESTING::Logger_end::STOP);
        ASSERT_TRUE(installed->running());
        ASSERT_EQ(link.get_status(), QV::SYSTEM::INITIALIZED);
    }
    // The module is released while the log target is still installed, so the target outlasts the
    // test's use of the module.
    void TearDown() override
    {
        link.reset();
        installed.reset();
    }

    // Gives -1 when the symbol is missing, which differs from the values 1 and 2 the fixture
    // libraries are expected to return. The library must still be open during the call, because
    // the function's code lives in it.
    int value_of(Dynamic_library* library)
    {
        auto fn = reinterpret_cast<int (*)()>(library->get_symbol("link_fixture_value"));
        return fn ? fn() : -1;
    }

    Capture capture;
    std::optional<QV::LOG::TESTING::Installed_target> installed;
    Access_module<Link_module> link;
};

TEST_F(LinkTest, PlatformNames)
{
    EXPECT_EQ(link->get_platforms(),
              (std::vector<std::string>{"linux-x86", "linux-x86-64", "nt-x86", "nt-x86-64",
                                        "macosx-x86", "macosx-x86-64", "macosx-ppc", "macosx-ppc-64"}));
    // The expected name is fixed, so this check holds only on 64-bit x86 Linux.
    EXPECT_EQ(QV::LINK::Link_module_impl::get_platform_name(), "linux-x86-64");
}

TEST_F(LinkTest, OpensLibraryAndFindsSymbols)
{
    std::string path = LINK_FIXTURE_PLAIN_PATH;
    std::unique_ptr<Dynamic_library> library(link->load_library(path, false, true));
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(path, LINK_FIXTURE_PLAIN_PATH);  // no variant exists, the path stays
    EXPECT_EQ(value_of(library.get()), 1);
    EXPECT_EQ(library->get_symbol("no_such_symbol"), nullptr);
    EXPECT_EQ(library->get_symbol(nullptr), nullptr);
}

TEST_F(LinkTest, PrefersPlatformVariant)
{
    // The plain name is passed in, but the path must come back as the variant and the function
    // must return 2, the variant's value. The substitution leaves exactly one line, at debug
    // severity.
    std::string path = LINK_FIXTURE_VARIANT_PLAIN_PATH;
    std::unique_ptr<Dynamic_library> library(link->load_library(path, false, true));
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(path, LINK_FIXTURE_VARIANT_PATH);
    EXPECT_EQ(value_of(library.get()), 2);
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].severity, QV::LOG::SEV_DEBUG);
    EXPECT_EQ(capture.lines[0].text, std::string("substituting platform variant \"") +
                                         LINK_FIXTURE_VARIANT_PATH + "\" for \"" +
                                         LINK_FIXTURE_VARIANT_PLAIN_PATH + "\"");
}

TEST_F(LinkTest, SameNameTwiceIsRefused)
{
    // The first load has to succeed although another test opens the same path, so the record of
    // opened names must not carry over between tests.
    std::string path = LINK_FIXTURE_PLAIN_PATH;
    std::unique_ptr<Dynamic_library> library(link->load_library(path, false, true));
    ASSERT_NE(library, nullptr);
    library.reset();  // closing does not make the name loadable again
    capture.lines.clear();
    std::string again = LINK_FIXTURE_PLAIN_PATH;
    EXPECT_EQ(link->load_library(again, false, true), nullptr);
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].severity, QV::LOG::SEV_WARNING);
    EXPECT_EQ(capture.lines[0].number, 13);
    EXPECT_EQ(capture.lines[0].text, std::string("loading ") + LINK_FIXTURE_PLAIN_PATH +
                                         ": this dynamic library was already loaded.");
    // The refusal is the same with error reports switched off; only the warning disappears.
    capture.lines.clear();
    EXPECT_EQ(link->load_library(again, false, false), nullptr);
    EXPECT_TRUE(capture.lines.empty());
}

TEST_F(LinkTest, MissingLibrary)
{
    std::string path = "/nonexistent/dir/libnothing.so";
    EXPECT_EQ(link->load_library(path, false, true), nullptr);
    EXPECT_EQ(path, "/nonexistent/dir/libnothing.so");
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].number, 14);
    // Only the start of the message is compared, because the rest is the reason for the failure
    // and its wording is not fixed here.
    EXPECT_EQ(capture.lines[0].text.rfind("loading /nonexistent/dir/libnothing.so: ", 0), 0u);
    // A failed open is not recorded: a later attempt reports again.
    capture.lines.clear();
    EXPECT_EQ(link->load_library(path, false, true), nullptr);
    EXPECT_EQ(capture.lines.size(), 1u);
}

}  // namespace

/*
 * Checks that the code compiler runs a new compile at each call and returns that compile's error
 * texts in order. A fake source compiler holds the result for each path and counts the compiles,
 * so the test can change a file between two calls. A path the fake does not hold and a null
 * compiler each give one message instead of an empty list.
 */
#include "prod/veskgui/vgraph/code_editor/korvid_code_compiler.h"

#include "shadergraph/model/testing/graph_fixture.h"

#include <gtest/gtest.h>

namespace {

using QV::COMPILER::Korvid_message;
using QV::COMPILER::Korvid_source_info;
using QV::VGRAPH::Korvid_code_compiler;

Korvid_source_info with_errors(const std::vector<std::string>& texts)
{
    Korvid_source_info info;
    for (const std::string& text : texts) {
        Korvid_message message;
        message.text = text;
        info.errors.push_back(message);
    }
    return info;
}

TEST(Korvid_code_compiler_test, every_compile_reads_the_file_afresh_and_answers_its_errors)
{
    QV::COMPILER::TESTING::Fake_source_compiler fake;
    Korvid_code_compiler compiler(&fake);
    // /work/a.kvd comes back without errors after a row with two: an answer kept by path would
    // repeat the old errors.
    const struct {
        const char* path;
        std::vector<std::string> errors;
    } cases[] = {
        {"/work/a.kvd", {"/work/a.kvd:3: error: undeclared 'x'", "/work/a.kvd:7: error: missing ';'"}},
        {"/work/a.kvd", {}},
        {"/work/b.kvd", {"/work/b.kvd:1: error: unclosed comment"}},
        {"/work/a.kvd", {}},
    };
    // Starts from the fake's present count, so that just the compiles made in the loop matter.
    int compiles = fake.compile_count;
    for (const auto& c : cases) {
        fake.sources[c.path] = with_errors(c.errors);
        EXPECT_EQ(compiler.compile(c.path), c.errors) << c.path;
        EXPECT_EQ(fake.compile_count, ++compiles) << "no compile is answered from an earlier one";
    }
    EXPECT_EQ(compiler.compile("/work/missing.kvd"),
              std::vector<std::string>({"Unable to open file '/work/missing.kvd'."}));
}

TEST(Korvid_code_compiler_test, without_a_compiler_it_says_so)
{
    Korvid_code_compiler compiler(nullptr);
    EXPECT_EQ(compiler.compile("/work/a.kvd"),
              std::vector<std::string>({"No Korvid compiler is available to compile '/work/a.kvd'"}));
}

} // namespace

// The checking rules over units built from Korvid text: one small shader per message, with
// its exact code, line and text, and valid constructs that pass without any message.
#include "compiler/syntax_tree/syntax_tree_rules.h"

#include "base/log/testing/log_capture.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/testing/checked_unit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::SYNTAX_TREE;
using QV::SYNTAX_TREE::TESTING::Checked_units;
using QV::SYNTAX_TREE::TESTING::Unit;
using QV::SYNTAX_TREE::TESTING::message_texts;

class Rules_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_units = new Checked_units; }
    static void TearDownTestSuite()
    {
        delete s_units;
        s_units = nullptr;
    }
    static Checked_units* s_units;
};

Checked_units* Rules_test::s_units = nullptr;

TEST_F(Rules_test, Smoke)
{
    std::vector<std::string> parse_errors;
    Unit unit = s_units->compile("float f(float x) { float y = x + 1.0; return y * 2; }\n",
                                 true, &parse_errors);
    ASSERT_TRUE(unit) << (parse_errors.empty() ? "" : parse_errors[0]);
    for (const std::string& m : message_texts(*unit))
        ADD_FAILURE() << m;
}

} // namespace

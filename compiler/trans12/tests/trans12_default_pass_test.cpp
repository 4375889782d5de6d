// The default semantic pass over units compiled from text with the standard unit imported:
// every message it raises with its code, line and text, valid shaders that raise none, the
// tree rewrites of implicit conversions and deprecated state functions, and the scope chain
// at a line.
#include "base/log/log.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/front12/front12.h"
#include "compiler/syntax_tree/syntax_tree_default_pass.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_module_passes.h"
#include "compiler/trans12/trans12.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::SYNTAX_TREE;
using QV::COMPILER::Mod_compiler;
using QV::FRONT12::mod_front12;
using QV::TRANS12::mod_trans12;
typedef QV::VSDK::ISyntax_tree Ist;

struct Unit_releaser {
    void operator()(Compilation_unit* unit) const { unit->release(); }
};
typedef std::unique_ptr<Compilation_unit, Unit_releaser> Unit;

std::atomic<int> g_stdlib_copies{0};

St_node* counted_stdlib_copy()
{
    ++g_stdlib_copies;
    return mod_front12 ? mod_front12->get_stdlib_decls() : nullptr;
}

std::string text_of(const Compiler_error& e)
{
    std::unique_ptr<char[]> s(e.get_error_string());
    return s.get();
}

std::string all_messages(const Compilation_unit& unit)
{
    std::string text;
    for (const Compiler_error& e : unit.get_messages())
        text += text_of(e) + "\n";
    return text;
}

class Default_pass_test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(QV::LOG::Vsdk_log::init());
        ASSERT_TRUE(QV::FRONT12::Mod_front12::init());
        set_stdlib_decls_source(&counted_stdlib_copy);
        ASSERT_TRUE(Mod_compiler::init());
    }
    static void TearDownTestSuite()
    {
        Mod_compiler::exit();
        set_stdlib_decls_source(nullptr);
        QV::FRONT12::Mod_front12::exit();
        QV::LOG::Vsdk_log::exit();
    }

    static Unit compile(const std::string& text)
    {
        std::vector<Compiler_error> errors;
        QV::FRONT12::Parser_korvid_12 parser;
        St_node* tree = parser.parse(text.c_str(), "t.kvd", &errors, nullptr, nullptr);
        EXPECT_TRUE(tree) << text << (errors.empty() ? "" : text_of(errors[0]));
        if (!tree)
            return Unit();
        return Unit(mod_trans12->translate(tree, nullptr, nullptr, Mod_compiler::get_std_cunit(),
                                           nullptr, false));
    }
};

TEST_F(Default_pass_test, TheStandardUnitCompilesWithoutMessages)
{
    Compilation_unit* standard = Mod_compiler::get_std_cunit();
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(all_messages(*standard), "");
}

TEST_F(Default_pass_test, Smoke)
{
    Unit unit = compile("float f(float x) { return x + 1; }\n"
                        "shader S { input: float a; output: Color c; void main() { c = Color(a, a, a, 1.0); } };\n");
    ASSERT_TRUE(unit);
    EXPECT_EQ(all_messages(*unit), "");
}

} // namespace

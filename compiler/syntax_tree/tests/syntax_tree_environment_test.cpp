/*
 * Checks how an Environment declares names in nested scopes and finds them again, with and without
 * argument types. The fixture's function() declares an overload together with its parameter scope,
 * arguments() turns type names into an argument list, and tests pass both to find_declaration or
 * to Scope::evaluate_match. Lookups start at env.m_current and go outwards, so the order of
 * declarations and of push_scope and pop_scope calls decides the answers. Other tests cover
 * identifiers, dumps, and copies and assignments of scopes and whole environments.
 */
#include "compiler/syntax_tree/syntax_tree_module.h"

#include "base/log/testing/log_capture.h"
#include "compiler/syntax_tree/tests/syntax_tree_comp_unit_test_trees.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
namespace {

using VSDK::IType;
typedef Environment::Scope Scope;

class Environment_test : public ::testing::Test {
protected:
    IType* type(const char* name) { return mod_syntax_tree->lookup_builtin_type(name); }

    // A function of the current scope with parameters of the given types and modes, declared
    // the way the compilation unit declares them from source.
    Declaration* function(const char* name, const std::vector<const char*>& types,
                          unsigned modes = Declaration::KIND_MODE_IN)
    {
        Declaration* f = env.declare(nullptr, name, type("float"));
        f->m_kind |= Declaration::KIND_FUNCTION;
        // declare_parameter is not told which function it serves, so f has to be registered with
        // the enclosing scope before the parameter scope opens.
        env.m_current->set_last_function(f);
        env.push_scope(nullptr);
        for (const char* t : types) {
            Declaration* p = env.declare_parameter(nullptr, "p", type(t));
            p->m_kind |= modes | Declaration::KIND_CONST_REFERENCE;
        }
        // Back in the scope that holds f, so that the next function() call declares its overload
        // beside it. The parameter scope stays behind as a child, so tests that count
        // get_children() see one child per function.
        env.pop_scope();
        return f;
    }

    std::vector<const IType*> arguments(const std::vector<const char*>& names)
    {
        std::vector<const IType*> types;
        for (const char* name : names)
            types.push_back(type(name));
        return types;
    }

    // Members are constructed in this order and destroyed in reverse, so module is there before
    // env and outlives it; env's declarations refer to types that mod_syntax_tree hands out.
    TEST::Module_scope module;
    Environment env;
};

TEST_F(Environment_test, ScoresPickTheBestOverload)
{
    Declaration* by_float = function("f", {"float"});
    Declaration* by_int = function("f", {"int"});
    // An exact argument scores 2, an int passed to a float parameter 1, and a call that cannot
    // match -1. So the int call weighs 1 for f(float) against 2 for f(int) and takes the latter,
    // while the float call has f(float) as its one match.
    EXPECT_EQ(Scope::evaluate_match(by_float, arguments({"int"})), 1);
    EXPECT_EQ(Scope::evaluate_match(by_int, arguments({"int"})), 2);
    EXPECT_EQ(Scope::evaluate_match(by_int, arguments({"float"})), -1);
    struct Case {
        std::vector<const char*> arguments;
        Declaration* expected;
    };
    const Case cases[] = {
        {{"int"}, by_int},
        {{"float"}, by_float},
        {{"bool"}, nullptr},
        {{"int", "int"}, nullptr},
    };
    for (const Case& c : cases) {
        bool overloaded = false;
        std::vector<Declaration*> ambiguous;
        EXPECT_EQ(env.find_declaration("f", arguments(c.arguments), overloaded, &ambiguous),
                  c.expected);
        // The flag is set for the two rows without a match too: it tells that f has several
        // candidates, not that one was chosen.
        EXPECT_TRUE(overloaded);
        EXPECT_TRUE(ambiguous.empty());
    }
}

// Each overload takes one int exactly and converts the other to float, so by symmetry neither can
// score higher. The first one declared is returned, and the list gets both in the order of
// declaration.
TEST_F(Environment_test, TiesReturnTheFirstAndListEvery)
{
    Declaration* first = function("f", {"float", "int"});
    Declaration* second = function("f", {"int", "float"});
    LOG::TESTING::Log_capture log(0xFFF);
    bool overloaded = false;
    std::vector<Declaration*> ambiguous;
    EXPECT_EQ(env.find_declaration("f", arguments({"int", "int"}), overloaded, &ambiguous), first);
    EXPECT_TRUE(overloaded);
    EXPECT_EQ(ambiguous, (std::vector<Declaration*>{first, second}));
    EXPECT_TRUE(log.contains("ambiguous: f(float, int)"));
    EXPECT_TRUE(log.contains("ambiguous: f(int, float)"));
}

// Lookups remember their answers per scope; what a scope declares later must change them.
TEST_F(Environment_test, AnswersFollowDeclarationsMadeAfterAnEarlierCall)
{
    auto find = [&](const char* name, const std::vector<const char*>& types) {
        bool overloaded = false;
        return env.find_declaration(name, arguments(types), overloaded, nullptr);
    };
    Declaration* by_float = function("f", {"float"});
    EXPECT_EQ(find("f", {"int"}), by_float);
    EXPECT_EQ(find("f", {"int"}), by_float);
    // From here on f(int) is the exact match; getting by_float again would mean that a remembered
    // answer outlived the new declaration.
    Declaration* by_int = function("f", {"int"});
    EXPECT_EQ(find("f", {"int"}), by_int);
    EXPECT_EQ(find("f", {"float"}), by_float);

    // A parameter declared after the call was answered.
    Declaration* g = env.declare(nullptr, "g", type("float"));
    g->m_kind |= Declaration::KIND_FUNCTION;
    env.m_current->set_last_function(g);
    // g has no parameters yet, so one argument is too many, and the answer that may be remembered
    // is a miss.
    EXPECT_EQ(find("g", {"int"}), nullptr);
    env.push_scope(nullptr);
    // The parameter lands in a scope below the one that answered for g, yet it has to change the
    // answer given there.
    env.declare_parameter(nullptr, "p", type("int"))->m_kind |= Declaration::KIND_MODE_IN;
    env.pop_scope();
    EXPECT_EQ(find("g", {"int"}), g);

    // An inner scope declaring the name after a call answered from the outer one.
    env.push_scope(nullptr);
    EXPECT_EQ(find("f", {"int"}), by_int);
    Declaration* inner = function("f", {"int"});
    EXPECT_EQ(find("f", {"int"}), inner);
    env.pop_scope();
    EXPECT_EQ(find("f", {"int"}), by_int);
}

// A repeated call may be answered from memory, which must not skip the side effects: the list of
// ties is filled and the log written each time. The capture and the list are new in each round, so
// round 0 cannot satisfy the checks of round 1.
TEST_F(Environment_test, TiesAnsweredAgainAreListedAndLoggedAgain)
{
    Declaration* first = function("f", {"float", "int"});
    Declaration* second = function("f", {"int", "float"});
    for (int round = 0; round < 2; ++round) {
        LOG::TESTING::Log_capture log(0xFFF);
        bool overloaded = false;
        std::vector<Declaration*> ambiguous;
        EXPECT_EQ(env.find_declaration("f", arguments({"int", "int"}), overloaded, &ambiguous), first);
        EXPECT_TRUE(overloaded);
        EXPECT_EQ(ambiguous, (std::vector<Declaration*>{first, second})) << "round " << round;
        EXPECT_TRUE(log.contains("ambiguous: f(int, float)")) << "round " << round;
    }
}

// The standard unit's scopes are shared by compiles on several threads.
TEST_F(Environment_test, ThreadsLookingInOneScopeGetTheSameAnswers)
{
    Declaration* by_float = function("f", {"float"});
    Declaration* by_int = function("f", {"int"});
    Declaration* pair = function("f", {"float", "float"});
    const std::vector<const IType*> one_int = arguments({"int"}), one_float = arguments({"float"}),
                                    two = arguments({"int", "float"});
    // One counter per thread: each thread writes its own element alone, so the counters need no
    // lock, and they are read after the joins.
    std::vector<int> wrong(6, 0);
    std::vector<std::thread> threads;
    // No lookup of f is made before the threads start, so several may work out the first answers
    // at the same time. t is captured by value because the loop goes on changing it.
    for (size_t t = 0; t < wrong.size(); ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 500; ++k) {
                bool overloaded = false;
                wrong[t] += env.find_declaration("f", one_int, overloaded, nullptr) != by_int;
                wrong[t] += env.find_declaration("f", one_float, overloaded, nullptr) != by_float;
                wrong[t] += env.find_declaration("f", two, overloaded, nullptr) != pair;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(6, 0));
}

// A call looks for functions that accept its arguments and passes over the variable named f in the
// inner scope; a lookup by name alone stops at that variable. The variant for the current scope
// finds nothing, as the function is one scope further out.
TEST_F(Environment_test, InnerNonMatchesDoNotHideOuterMatches)
{
    Declaration* outer = function("f", {"int"});
    env.push_scope(nullptr);
    Declaration* variable = env.declare(nullptr, "f", type("int"));
    variable->m_kind |= Declaration::KIND_LOCAL;
    bool overloaded = false;
    EXPECT_EQ(env.find_declaration("f", arguments({"int"}), overloaded, nullptr), outer);
    EXPECT_FALSE(overloaded);
    EXPECT_EQ(env.find_declaration("f"), variable);
    EXPECT_EQ(env.find_declaration_at_current_scope("f", arguments({"int"})), nullptr);
    env.pop_scope();
}

// A call's lookup passes scopes that declare other names without searching them; it must
// still find every name wherever it is declared, including names declared after a lookup
// missed them and names of a copied environment.
TEST_F(Environment_test, CallsFindEveryNameThroughScopesThatDeclareOthers)
{
    const int names = 300;
    std::vector<Declaration*> outer, inner;
    // The string behind c_str() ends with the statement, so a declaration has to keep its own copy
    // of the name.
    for (int k = 0; k < names; ++k)
        outer.push_back(function(("f" + std::to_string(k)).c_str(), {"int"}));
    env.push_scope(nullptr);
    for (int k = 0; k < names; ++k)
        inner.push_back(function(("operator" + std::string(k % 2 ? "+" : "*") + std::to_string(k)).c_str(), {"int"}));
    // Two empty scopes on top, so that each search starts where nothing is declared and has to go
    // three levels out to reach the f names.
    env.push_scope(nullptr);
    env.push_scope(nullptr);
    bool overloaded = false;
    int wrong = 0;
    for (int k = 0; k < names; ++k) {
        wrong += env.find_declaration(("f" + std::to_string(k)).c_str(), arguments({"int"}), overloaded, nullptr) != outer[k];
        wrong += env.find_declaration(("operator" + std::string(k % 2 ? "+" : "*") + std::to_string(k)).c_str(),
                                      arguments({"int"}), overloaded, nullptr) != inner[k];
        wrong += env.find_declaration(("g" + std::to_string(k)).c_str(), arguments({"int"}), overloaded, nullptr) != nullptr;
    }
    EXPECT_EQ(wrong, 0);
    // Declared in the innermost scope after a lookup of it missed.
    EXPECT_EQ(env.find_declaration("late", arguments({"int"}), overloaded, nullptr), nullptr);
    Declaration* late = function("late", {"int"});
    EXPECT_EQ(env.find_declaration("late", arguments({"int"}), overloaded, nullptr), late);
    env.pop_scope();
    env.pop_scope();
    env.pop_scope();
    // Declared in the scope of many names, whose misses it remembers, after lookups of it
    // missed there; and one missed after the scope stopped remembering misses.
    EXPECT_EQ(env.find_declaration("g7", arguments({"int"}), overloaded, nullptr), nullptr);
    // g7 has been missed twice by now, so a remembered miss would hide the new function.
    Declaration* g7 = function("g7", {"int"});
    EXPECT_EQ(env.find_declaration("g7", arguments({"int"}), overloaded, nullptr), g7);
    // The answers are ignored: the loop is there for its 1500 misses in the root scope, h1400
    // among them.
    for (int k = 0; k < 1500; ++k)
        env.find_declaration(("h" + std::to_string(k)).c_str(), arguments({"int"}), overloaded, nullptr);
    Declaration* h1400 = function("h1400", {"int"});
    EXPECT_EQ(env.find_declaration("h1400", arguments({"int"}), overloaded, nullptr), h1400);
    EXPECT_EQ(env.find_declaration("h1401", arguments({"int"}), overloaded, nullptr), nullptr);
    Environment copy(env);
    int wrong_in_copy = 0;
    for (int k = 0; k < names; ++k) {
        Declaration* found = copy.find_declaration(("f" + std::to_string(k)).c_str(), arguments({"int"}), overloaded, nullptr);
        // Counts a name that is not found, and equally one that leads to env's own declaration,
        // since the copy must have its own.
        wrong_in_copy += !found || found == outer[k];
    }
    EXPECT_EQ(wrong_in_copy, 0);
}

TEST_F(Environment_test, VariadicAndEmptyParameterLists)
{
    Declaration* any = function("v", {"float"});
    // With -1, extra arguments of other types are accepted and add nothing: one float scores 2,
    // and so does float, int, bool. The declared parameter still needs its argument, so an empty
    // call does not match.
    any->m_variadic = -1;
    Declaration* none = function("n", {});
    EXPECT_EQ(Scope::evaluate_match(any, arguments({"float"})), 2);
    EXPECT_EQ(Scope::evaluate_match(any, arguments({"float", "int", "bool"})), 2);
    EXPECT_EQ(Scope::evaluate_match(any, arguments({})), -1);
    // 0 is a match with no arguments to score, distinct from the -1 of a mismatch; a lookup that
    // took 0 for failure would miss n.
    EXPECT_EQ(Scope::evaluate_match(none, arguments({})), 0);
    bool overloaded = false;
    EXPECT_EQ(env.find_declaration("n", arguments({}), overloaded, nullptr), none);
}

TEST_F(Environment_test, ModesDecideTheNumericConversions)
{
    // An out parameter of integer type takes a floating argument, one of mode in does not;
    // a parameter without mode bits allows both directions.
    struct Case {
        const char* parameter;
        unsigned modes;
        const char* argument;
        int score;
    };
    // For an out parameter the value goes from the parameter to the argument, so int to float is
    // the allowed direction and float to int is not; mode in reverses this. Conversions score 1
    // here and the equal types of the last row 2.
    const Case cases[] = {
        {"int", Declaration::KIND_MODE_OUT, "float", 1},
        {"int", Declaration::KIND_MODE_IN, "float", -1},
        {"float", Declaration::KIND_MODE_OUT, "int", -1},
        {"float", 0, "int", 1},
        {"int", 0, "float", 1},
        {"texture2D", Declaration::KIND_MODE_IN, "String", 1},
        {"float", Declaration::KIND_MODE_IN, "String", -1},
        {"float", Declaration::KIND_MODE_IN, "float", 2},
    };
    for (const Case& c : cases) {
        // Each case adds one more g to the scope, which does not matter because evaluate_match
        // judges a single declaration without a lookup.
        Declaration* f = function("g", {c.parameter}, c.modes);
        EXPECT_EQ(Scope::evaluate_match(f, arguments({c.argument})), c.score)
            << c.parameter << " " << c.modes << " " << c.argument;
    }
}

TEST_F(Environment_test, IdentifiersAndDepths)
{
    // An identifier is the scope's identifier, an underscore and the entry's position: the root is
    // 0, so its first entry is 0_0.
    Declaration* first = env.declare(nullptr, "a", nullptr);
    EXPECT_STREQ(first->get_id(), "0_0");
    EXPECT_EQ(first->get_scope_depth(), 0);
    // A popped scope keeps its number: this one is 0_0, so the next is 0_1. The second x declared
    // there gets a position of its own, 2, and becomes 0_1_2.
    env.push_scope(nullptr);
    env.pop_scope();
    env.push_scope(nullptr);
    env.declare(nullptr, "x", nullptr);
    env.declare(nullptr, "y", nullptr);
    Declaration* third = env.declare(nullptr, "x", nullptr);
    EXPECT_STREQ(third->get_id(), "0_1_2");
    EXPECT_EQ(third->get_scope_depth(), 1);
    EXPECT_EQ(env.m_current->id(), "0_1");
    EXPECT_EQ(env.m_current->find_id(1)->source_name(), "y");
    EXPECT_EQ(env.pop_scope(), env.get_root());
    // Popping the root leaves no current scope.
    EXPECT_EQ(env.pop_scope(), nullptr);
    EXPECT_EQ(env.m_current, nullptr);
}

// A declaration's identifier and declared name share one string: neither may take the
// other's bytes, whatever their lengths, in copies too.
TEST_F(Environment_test, DeclarationsKeepTheirIdentifierAndNameWhateverTheirLengths)
{
    // shallow has the identifier 0_0. Each of the 40 scopes below it adds two characters, which
    // brings deep to 83.
    Scope* shallow = env.push_scope(nullptr);
    for (int depth = 0; depth < 40; ++depth)
        env.push_scope(nullptr);
    Scope* deep = env.m_current;
    ASSERT_GT(deep->id().size(), 64u);
    const std::string long_name(90, 'n');
    for (Scope* scope : {shallow, deep})
        for (const std::string& name : {std::string(), std::string("x"), std::string("fifteen_chars_x"),
                                         std::string("sixteen_chars_xy"), long_name}) {
            SCOPED_TRACE("depth " + std::to_string(scope->depth()) + ", name of " +
                         std::to_string(name.size()));
            Declaration* made = scope->declare(nullptr, name.c_str(), type("int"));
            EXPECT_EQ(made->source_name(), name);
            EXPECT_EQ(made->get_id(), scope->id() + "_" + std::to_string(made->m_id));
            EXPECT_EQ(scope->find_declaration_at_this_scope(name.c_str()), made);
            const Declaration copy(*made);
            EXPECT_EQ(copy.source_name(), name);
            EXPECT_STREQ(copy.get_id(), made->get_id());
        }
    Declaration* unnamed = shallow->declare(nullptr, nullptr, type("int"));
    EXPECT_EQ(unnamed->source_name(), "");
    // Made without a scope, a declaration uses the string it is given both as its name and as the
    // prefix of its identifier.
    const Declaration built_in(7, "builtin", 0, nullptr, type("int"));
    EXPECT_STREQ(built_in.get_id(), "builtin_7");
    EXPECT_EQ(built_in.source_name(), "builtin");
}

TEST_F(Environment_test, DeclarationPredicates)
{
    Declaration* variable = env.declare(nullptr, "v", type("float"));
    // Declared in the root scope and still not global, so the kind bits count here and not the
    // depth.
    variable->m_kind |= Declaration::KIND_LOCAL;
    Declaration* f = function("f", {"int"});
    const Declaration* parameter = static_cast<Declaration*>(f->get_parameter(0));
    EXPECT_FALSE(variable->is_global());
    EXPECT_TRUE(f->is_global());
    ASSERT_NE(parameter, nullptr);
    EXPECT_FALSE(parameter->is_global());
    EXPECT_TRUE(parameter->is_const_reference());
    EXPECT_EQ(f->get_parameter(1), nullptr);
    EXPECT_EQ(f->get_parameter(7), nullptr);
    f->release();
    // Two releases without a matching retain leave the count at 1 and f usable: release() does not
    // decide how long a declaration lives.
    f->release();
    EXPECT_EQ(f->reference(), 1);
    EXPECT_EQ(f->get_interface(0), nullptr);
    EXPECT_EQ(f->get_syntax_tree(), nullptr);

    // A declaration copied on its own is cut loose: a parameter loses its owner and a function its
    // parameters. Copying a whole Environment links them again.
    Declaration copy(*parameter);
    EXPECT_EQ(copy.m_owner, nullptr);
    Declaration function_copy(*f);
    EXPECT_EQ(function_copy.get_parameter_count(), 0u);
}

TEST_F(Environment_test, DumpLines)
{
    Declaration* f = function("f", {"float"}, Declaration::KIND_MODE_OUT);
    f->m_variadic = 2;
    LOG::TESTING::Log_capture log(0xFFF);
    f->dump(0);
    std::vector<std::string> texts;
    for (const auto& line : log.lines)
        texts.push_back(line.text);
    const std::vector<std::string> expected = {
        "id 0",   "type float",   "global", "function", "parameter", "\tid 0", "\ttype float",
        "\tout const reference parameter of function 0 at position 0", "\t...<2>"};
    EXPECT_EQ(texts, expected);

    Declaration untyped(3, "0", 0, nullptr, nullptr);
    // Assigned, not added, so that no other kind bit contributes lines to the four expected.
    untyped.m_kind = Declaration::KIND_VERSION;
    LOG::TESTING::Log_capture second(0xFFF);
    untyped.dump(1);
    ASSERT_EQ(second.lines.size(), 4u);
    EXPECT_EQ(second.lines[1].text, "\ttype (null)");
    EXPECT_EQ(second.lines[3].text, "deprecated");
}

TEST_F(Environment_test, CopiesKeepIdentifiersAndRelinkParameters)
{
    function("f", {"float", "int"});
    env.push_scope(nullptr);
    env.declare(nullptr, "inner", type("int"));
    env.pop_scope();
    Environment copy(env);
    EXPECT_EQ(copy.m_current, copy.get_root());
    Declaration* f = copy.find_declaration("f");
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f, env.find_declaration("f"));
    ASSERT_EQ(f->get_parameter_count(), 2u);
    // Owner and parameters must point at each other inside the copy; a pointer left on env's f
    // would fail here.
    EXPECT_EQ(f->m_parameters[0]->m_owner, f);
    EXPECT_EQ(f->m_parameters[1]->m_position, 1);
    EXPECT_STREQ(f->m_parameters[1]->get_id(), "0_0_1");
    ASSERT_EQ(copy.get_root()->get_children().size(), 2u);
    EXPECT_STREQ(copy.get_root()->get_children()[1]->find_declaration_at_this_scope("inner")->get_id(),
                 "0_1_0");

    // Scope assignment: the root's entries, and empty children.
    Scope root(0, nullptr, nullptr);
    // Unlike copying an Environment, assigning a Scope takes over the root's own entries but
    // leaves its two children empty, so inner is gone.
    root = *env.get_root();
    ASSERT_NE(root.find_declaration_at_this_scope("f"), nullptr);
    ASSERT_EQ(root.get_children().size(), 2u);
    EXPECT_EQ(root.get_children()[1]->find_declaration_at_this_scope("inner"), nullptr);
}

// An assigned scope keeps nothing of what its old entries taught it: neither the place of the
// entry declared last, nor the answers and definition checks made over those entries.
TEST_F(Environment_test, AnAssignedScopeDeclaresAndChecksDefinitionsAfresh)
{
    Scope* root = env.get_root();
    // Checks f through the scope added last, which is the parameter scope of the latest function()
    // call. The result is false when an f with the same parameter types was defined before, as for
    // second after first.
    auto defines_anew = [&] {
        return root->get_children().back()->define_function(nullptr, "f", nullptr);
    };
    auto find = [&](const char* name, const std::vector<const char*>& types) {
        bool overloaded = false;
        return env.find_declaration(name, arguments(types), overloaded, nullptr);
    };
    for (int round = 0; round < 2; ++round) {
        Declaration* first = function("f", {"float"});
        EXPECT_TRUE(defines_anew()) << "round " << round;
        Declaration* second = function("f", {"float"});
        EXPECT_FALSE(defines_anew()) << "round " << round;
        Declaration* by_int = function("f", {"int"});
        EXPECT_TRUE(defines_anew()) << "round " << round;
        EXPECT_EQ(root->find("f"), (std::vector<Declaration*>{first, second, by_int})) << "round " << round;
        EXPECT_EQ(find("f", {"int"}), by_int) << "round " << round;
        EXPECT_EQ(find("f", {"float"}), first) << "round " << round;
        EXPECT_EQ(find("g", {"int"}), nullptr) << "round " << round;

        // The assignment replaces the entries inside the same root object, so env goes on using
        // it. Round 1 then has to repeat the results of round 0, with first counting as a new
        // definition again.
        const Scope empty(0, nullptr, nullptr);
        *root = empty;
        EXPECT_TRUE(root->find("f").empty());
        EXPECT_EQ(find("f", {"int"}), nullptr) << "round " << round;
    }
}

TEST_F(Environment_test, DeepScopeChainsAreCopiedAndDestroyedWithoutRecursion)
{
    // At 200000 levels, a copy or destructor that called itself once per level would be likely to
    // exhaust the stack.
    const int depth = 200000;
    for (int k = 0; k < depth; ++k)
        env.push_scope(nullptr);
    env.declare(nullptr, "deep", nullptr);
    Environment copy(env);
    // Covers assignment beside copy construction. Both local environments are destroyed when the
    // test returns and env with the fixture, so three such chains are taken down.
    Environment assigned;
    assigned = copy;
    const Scope* scope = assigned.get_root();
    int levels = 0;
    // Each scope on the way has one child, so following the first child reaches the bottom, where
    // deep was declared.
    while (!scope->get_children().empty()) {
        scope = scope->get_children()[0].get();
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_NE(scope->find_declaration_at_this_scope("deep"), nullptr);
}

} // namespace
} // namespace SYNTAX_TREE
} // namespace QV

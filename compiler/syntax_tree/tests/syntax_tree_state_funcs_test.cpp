/*
 * Checks that the built-in state functions and methods are entered as declarations in a unit's
 * environment and can then be found by overload lookup. The fixture opens the module scope,
 * creates a unit and builds the declarations once per test. One test walks the root scope by id
 * and adds up what it finds, and the other passes argument type names through the lookup and looks
 * at whether a declaration comes back.
 */
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/tests/syntax_tree_comp_unit_test_trees.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
namespace {

using VSDK::IType;

class State_funcs_test : public ::testing::Test {
protected:
    State_funcs_test() { unit.build_env_state_funcs(); }

    std::vector<const IType*> arguments(const std::vector<const char*>& names)
    {
        std::vector<const IType*> types;
        for (const char* name : names)
            types.push_back(mod_syntax_tree->lookup_builtin_type(name));
        return types;
    }
    Declaration* call(const char* name, const std::vector<const char*>& types)
    {
        // The lookup needs somewhere to report this flag, but these tests judge the returned
        // declaration alone, where null means that no declaration fits.
        bool overloaded = false;
        return unit.m_environment.find_declaration(name, arguments(types), overloaded, nullptr);
    }

    // Members are constructed in this order and destroyed in reverse, so the module scope is open
    // before the unit exists and closes after it has gone.
    TEST::Module_scope module;
    Compilation_unit unit;
};

TEST_F(State_funcs_test, EveryDeclarationIsEnteredInTheRootScope)
{
    const Environment::Scope* root = unit.m_environment.get_root();
    // The root holds the 205 declarations and, one scope each, their parameters.
    EXPECT_EQ(root->get_children().size(), 205u);
    int functions = 0, methods = 0, deprecated = 0, untyped = 0;
    // Ids are expected to run from 0 to 204 without a gap. The flags add up as 0 or 1, and the
    // totals below agree with the count, as 42 functions and 163 methods make 205.
    for (int id = 0; id < 205; ++id) {
        const Declaration* d = root->find_id(id);
        ASSERT_NE(d, nullptr) << id;
        functions += d->is_function();
        methods += d->is_method();
        deprecated += d->is_deprecated();
        // Parameter types and return types share one counter, so a single zero proves that none of
        // them was left unresolved.
        for (const Declaration* p : d->m_parameters)
            untyped += p->m_type == nullptr;
        untyped += d->m_type == nullptr;
    }
    EXPECT_EQ(functions, 42);
    EXPECT_EQ(methods, 163);
    EXPECT_EQ(deprecated, 7);
    EXPECT_EQ(untyped, 0);

    const Declaration* trace = root->find_declaration_at_this_scope("$trace");
    ASSERT_NE(trace, nullptr);
    // The last two of the six parameters form a group that a call may repeat. Six arguments pass
    // it once and eight pass it twice.
    EXPECT_EQ(trace->m_variadic, 2);
    ASSERT_EQ(trace->get_parameter_count(), 6u);
    EXPECT_TRUE(trace->m_parameters[5]->has_mode_out());
    EXPECT_FALSE(trace->m_parameters[5]->has_mode_in());
    EXPECT_STREQ(trace->m_parameters[5]->m_type->get_name(), "<Any>");
    const Declaration* light = root->find_declaration_at_this_scope("Light_iterator::get_light_parameter");
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(light->m_parameters[2]->has_mode_in() && light->m_parameters[2]->has_mode_out());
    // A method receives its object as parameter 0, so its written parameters start at index 1, as
    // with far below.
    EXPECT_EQ(light->m_parameters[0]->source_name(), "self");
    EXPECT_EQ(root->find_declaration_at_this_scope("Irradiance_options::set_far")
                  ->m_parameters[1]
                  ->source_name(),
              "far");
    // Each declaration opens a scope for its parameters. Building must end back in the root, or
    // later declarations would land inside one of those scopes.
    EXPECT_EQ(unit.m_environment.m_current, root);
}

TEST_F(State_funcs_test, CallsResolveThroughOverloadLookup)
{
    struct Case {
        const char* name;
        std::vector<const char*> arguments;
        bool found;
    };
    // With only four arguments $trace is not found, so its repeating pair has to appear at least
    // once. The types float, Color and int are accepted for its <Any> parameter. For the sampler
    // methods the object type comes first in the argument list.
    const Case cases[] = {
        {"$trace", {"Ray", "Ray", "Ray", "Trace_options"}, false},
        {"$trace", {"Ray", "Ray", "Ray", "Trace_options", "String", "float"}, true},
        {"$trace", {"Ray", "Ray", "Ray", "Trace_options", "String", "Color", "String", "int"},
         true},
        {"$error", {"String"}, true},
        {"$error", {"String", "int", "float3"}, true},
        {"$error", {}, false},
        {"$clear_ray_data", {}, true},
        {"Texture2D_sampler_float3::lookup", {"Texture2D_sampler_float3", "float2"}, true},
        {"Texture1D_sampler_color::lookup", {"Texture1D_sampler_color", "float", "float", "float"},
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(c.name, c.arguments) != nullptr, c.found) << c.name << " "
                                                                 << c.arguments.size();
    Declaration* lookup = call("Texture2D_sampler_float3::lookup", {"Texture2D_sampler_float3", "float2"});
    ASSERT_NE(lookup, nullptr);
    EXPECT_STREQ(lookup->m_type->get_name(), "float3");
}

} // namespace
} // namespace SYNTAX_TREE
} // namespace QV
